#pragma once

// Reading image files: only regular files, only within a size limit.

#include <QByteArray>
#include <QString>

#include <optional>

namespace media {

// The bytes of a regular file of at most maxBytes; none otherwise (missing,
// a folder or device, too large, unreadable).
std::optional<QByteArray> readRegularFile(const QString &filePath, qint64 maxBytes);

// The bytes behind a stored reference-image path (localReferenceImageUrl:
// the application's own folders or a file the user chose), within
// model::referenceImages::maxFileBytes. Never downloads.
std::optional<QByteArray> readReferenceImageBytes(const QString &storedPath);

// Writes bytes atomically (temporary file, then rename), creating the folder.
bool writeFileAtomically(const QString &filePath, const QByteArray &data);

} // namespace media
