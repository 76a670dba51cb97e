/*
 * Builds the desktop entry and writes it, the icon files and the mimeapps.list default into the
 * current user's data and config folders. registerUrlScheme() works in that order and stops at the
 * first failure, so the default is set only once the entry it names is on disk. The entry and the
 * list both go through writeIfChanged(), so a repeated launch with the same executable path leaves
 * them untouched.
 */
#include "app/DesktopIntegration.h"

#include "app/AppIcon.h"
#include "foundation/AppInfo.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace app {

namespace DesktopIntegration {

namespace {

// Desktop-entry Exec quoting: the path is wrapped in double quotes, with the
// reserved characters escaped.
QString quotedExec(const QString &path)
{
    // One pass over the path, so an added backslash is not escaped again: /opt/a$b becomes
    // "/opt/a\$b", quotes included.
    QString escaped;
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return u'"' + escaped + u'"';
}

bool writeIfChanged(const QString &path, const QByteArray &content)
{
    // A file that is missing or can't be read counts as different. QSaveFile replaces the old file
    // only in commit(), which also reports an earlier failed write, so the result of write() needs
    // no check of its own.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    existing.close();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(content);
    return out.commit();
}

} // namespace

QString desktopEntry(const QString &executable)
{
    // The three values are filled in by one arg() call, so a "%2" inside the path is not replaced
    // in turn. "%u" has no number and stays in the text for the launcher, which puts the link
    // there.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=%3\n"
               "GenericName=Storyboard and shoot planning\n"
               "Exec=%1 %u\n"
               "Icon=korvana\n"
               "Terminal=false\n"
               "Categories=AudioVideo;Video;Office;\n"
               "MimeType=%2;\n"
               "NoDisplay=false\n")
        .arg(quotedExec(executable), QLatin1String(kSchemeMimeType), foundation::productName());
}

bool registerUrlScheme(const QString &executable)
{
    const QString appsDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                            + QStringLiteral("/applications");
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (appsDir.isEmpty() || configDir.isEmpty() || !QDir().mkpath(appsDir) || !QDir().mkpath(configDir))
        return false;

    if (!writeIfChanged(appsDir + u'/' + QLatin1String(kDesktopFileName), desktopEntry(executable).toUtf8()))
        return false;
    // The entry's icon ("korvana") in the user's icon theme folder.
    if (!AppIcon::install(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)))
        return false;

    // mimeapps.list: add our default under [Default Applications] unless the
    // scheme already has a handler there.
    const QString listPath = configDir + QStringLiteral("/mimeapps.list");
    QStringList lines;
    {
        QFile f(listPath);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            lines = QString::fromUtf8(f.readAll()).split(u'\n');
    }
    // A file ending in a newline splits into a last empty string. Dropping these lets the single
    // newline added at the end restore the same ending.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    const QString key = QLatin1String(kSchemeMimeType) + u'=';
    // Index of the section's header line, -1 until found; sectionEnd is the next header's index,
    // or the line count when no header follows.
    int section = -1;
    int sectionEnd = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines.at(i).trimmed();
        if (t.startsWith(u'[')) {
            if (section >= 0) {
                sectionEnd = i;
                break;
            }
            if (t == QLatin1String("[Default Applications]"))
                section = i;
        } else if (section >= 0 && t.startsWith(key)) {
            return true; // the user's choice stays
        }
    }
    const QString entry = key + QLatin1String(kDesktopFileName);
    if (section < 0) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("[Default Applications]") << entry;
    } else {
        // After the last non-empty line of the section.
        int at = sectionEnd;
        // With the header at 0, an entry at 1, a blank at 2 and the next header at 3, this steps
        // from 3 back to 2. It stops right after the header when the section is empty.
        while (at > section + 1 && lines.at(at - 1).trimmed().isEmpty())
            --at;
        lines.insert(at, entry);
    }
    return writeIfChanged(listPath, (lines.join(u'\n') + u'\n').toUtf8());
}

} // namespace DesktopIntegration

} // namespace app
