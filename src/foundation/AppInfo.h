#pragma once

// The application's information record: a few keys compiled into the
// program from the build (the version shown on the about page and sent
// with product feedback). Keys follow the names the screens ask for:
//
//   "CFBundleShortVersionString"  the version, e.g. "0.1.0"
//   "CFBundleVersion"             the build number, e.g. "1"
//
// A key that is missing, or whose value is not text, reads as absent; the
// screens decide what that shows. Tests hand screens a record of their own.

#include <QString>
#include <QVariantHash>

#include <optional>

namespace foundation {

// The product's name wherever a person reads it: window titles, the
// application menu, dialogs, the desktop entry, the about page, the sign-in
// screen and the documents the exports write. What only the machine reads
// keeps the internal name "Korvana" (the data and settings folders, the store
// file, the keyring entries, the binary), so that existing data stays found.
inline QString productName()
{
    return QStringLiteral("Velotide");
}

struct AppInfo
{
    QVariantHash values;

    static constexpr const char *shortVersionKey = "CFBundleShortVersionString";
    static constexpr const char *buildKey = "CFBundleVersion";

    // The record of this program.
    static const AppInfo &main();

    // The text under a key; none when it is missing or not text.
    std::optional<QString> string(const QString &key) const;
};

} // namespace foundation
