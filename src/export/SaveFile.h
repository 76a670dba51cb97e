#pragma once

// The last step of every export: the finished file (written by its exporter
// into a private temporary folder) copied to the place the user chose. The
// chosen file is replaced atomically: it is written next to itself under a
// temporary name and renamed over only when the copy is complete, so a
// failed copy leaves an older file there untouched.

#include <QString>

namespace exporting {

// True when `destination` now holds the bytes of `source`.
bool saveExportedFile(const QString &source, const QString &destination);

} // namespace exporting
