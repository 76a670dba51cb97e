/*
 * Makes private temporary folders tagged with the process id and sweeps up those whose process has
 * gone. create() and clearStaleScratchFolders() depend on one naming pattern, so the prefix, the
 * id and the six-character suffix have to change in both together.
 */
#include "foundation/ScratchFile.h"

#include "foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

const QString scratchPrefix = QStringLiteral("korvana-export-");

} // namespace

std::optional<ScratchFile> ScratchFile::create(const QString &fileName)
{
    // Process 4242 gets a folder such as "korvana-export-4242-a1B2c3"; QTemporaryDir fills in the
    // six X characters.
    auto folder = std::make_unique<QTemporaryDir>(
        QDir::temp().filePath(scratchPrefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    if (!folder->isValid())
        return std::nullopt;
    QString name = text::safeFileName(fileName);
    if (name.isEmpty())
        name = QStringLiteral("export");
    ScratchFile out;
    // Taken before the move below, which leaves the local folder pointer null. Only the folder
    // exists so far; the caller creates the file.
    out.m_path = folder->filePath(name);
    out.m_folder = std::move(folder);
    return out;
}

// Defined here because the header only forward-declares QTemporaryDir, and unique_ptr needs the
// complete type to delete it.
ScratchFile::ScratchFile(ScratchFile &&) noexcept = default;
ScratchFile &ScratchFile::operator=(ScratchFile &&) noexcept = default;
ScratchFile::~ScratchFile() = default;

QString ScratchFile::folder() const
{
    return m_folder ? m_folder->path() : QString();
}

int clearStaleScratchFolders(const QString &root)
{
    static const QRegularExpression name(QStringLiteral("^korvana-export-(?:(\\d+)-)?[A-Za-z0-9]{6}$"));
    const QDir dir(root.isEmpty() ? QDir::tempPath() : root);
    int removed = 0;
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue;
        // Only this user's own folders, never a link to somewhere else.
        struct stat st{};
        const QString path = dir.filePath(entry);
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (!m.captured(1).isEmpty()) {
            bool ok = false;
            const qint64 pid = m.captured(1).toLongLong(&ok);
            // This process's own folders may be in use, and kill() treats zero and negative ids as
            // process groups.
            if (!ok || pid <= 0 || pid == ::getpid())
                continue;
            // Signal 0 sends nothing and only checks that the process exists; ESRCH alone proves
            // it is gone, while EPERM means it runs under another user.
            if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
                continue; // its process still runs (or cannot be asked)
        } else if (::time(nullptr) - st.st_mtime < 24 * 3600) {
            continue; // an older version's, perhaps still in use: once a day old
        }
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace foundation
