/*
 * Puts bytes into a hidden temporary file beside the destination and renames it over the
 * destination at commit, so the destination holds either its old content or the complete new one.
 * A writer goes through open(), its writes and commit(); cancelWriting() or the destructor removes
 * a temporary file that was not renamed. m_fd and m_temporary carry the state between these steps,
 * while m_error keeps the first failure and makes later writes and the rename stop.
 * writeFileAtomically() runs the whole sequence for bytes already in memory.
 */
#include "foundation/FileWrite.h"

#include "foundation/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

QString FileWriteError::message() const
{
    switch (kind) {
    case Kind::none: return {};
    case Kind::noName: return L("没有文件名");
    case Kind::isFolder: return L("目标是文件夹");
    case Kind::notRegularFile: return L("目标不是普通文件，没有覆盖它");
    case Kind::diskFull: return L("磁盘空间不足");
    case Kind::noPermission: return L("没有写入权限");
    case Kind::inUse: return L("文件正被占用");
    case Kind::other: break;
    }
    return systemReason;
}

// A used-up quota counts as a full disk and a read-only file system as missing permission. The
// system's text is kept for every kind, though message() falls back on it only for Kind::other.
FileWriteError fileWriteErrorFromErrno(int error)
{
    using Kind = FileWriteError::Kind;
    Kind kind = Kind::other;
    switch (error) {
    case ENOSPC:
    case EDQUOT: kind = Kind::diskFull; break;
    case EACCES:
    case EPERM:
    case EROFS: kind = Kind::noPermission; break;
    case EBUSY:
    case ETXTBSY: kind = Kind::inUse; break;
    case EISDIR: kind = Kind::isFolder; break;
    default: break;
    }
    return {kind, qt_error_string(error)};
}

namespace {

// The file a destination stands for: the final target of a symbolic link
// (also of one that points at nothing yet), else the destination itself.
QString resolvedTarget(const QString &destination)
{
    const QFileInfo info(destination);
    // rename() would replace a link itself, not the file it points at, so the link has to be
    // resolved before the temporary file gets its folder.
    if (!info.isSymLink())
        return info.absoluteFilePath();
    // Empty when the link points at nothing yet; the path taken from the link is used then, and
    // commit() creates the file there.
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return QFileInfo(info.symLinkTarget()).absoluteFilePath();
}

// Fills *existing only when *exists ends up true. A missing file is no failure; neither is a
// missing folder at this point, which shows up when open() tries to create the temporary file.
FileWriteError checkTarget(const QString &target, struct stat *existing, bool *exists)
{
    using Kind = FileWriteError::Kind;
    *exists = false;
    const QByteArray local = QFile::encodeName(target);
    if (::stat(local.constData(), existing) != 0) {
        if (errno == ENOENT)
            return {};
        return fileWriteErrorFromErrno(errno);
    }
    *exists = true;
    if (S_ISDIR(existing->st_mode))
        return {Kind::isFolder, qt_error_string(EISDIR)};
    if (!S_ISREG(existing->st_mode))
        return {Kind::notRegularFile, {}};
    return {};
}

mode_t currentUmask()
{
    // /proc tells it without changing it (umask() would, for every thread).
    QFile status(QStringLiteral("/proc/self/status"));
    // The value is octal: "Umask:\t0022" gives 022 after the six characters of the label are cut
    // off.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        }
    }
    // Used when /proc gives no such line; a new file then gets 0666 & ~022 = 0644.
    return 022;
}

} // namespace

FileWriteError checkWriteDestination(const QString &destination)
{
    // Nothing is created by this check, so a folder that does not allow new files is noticed only
    // by open().
    if (destination.isEmpty())
        return {FileWriteError::Kind::noName, {}};
    struct stat st{};
    bool exists = false;
    return checkTarget(resolvedTarget(destination), &st, &exists);
}

AtomicFileWriter::AtomicFileWriter(const QString &destination) : m_destination(destination) {}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::fail(const FileWriteError &error)
{
    // Later failures are often consequences of the first, so only the first is kept.
    if (!m_error.failed())
        m_error = error;
}

// Can be called repeatedly: each half resets its own marker. After a successful commit() both
// markers are already cleared, so the destructor removes nothing.
void AtomicFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
}

bool AtomicFileWriter::open(OpenMode mode)
{
    // ReadWrite contains the ReadOnly bit and is refused as well.
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly)) {
        fail({FileWriteError::Kind::other, QStringLiteral("invalid open mode")});
        return false;
    }
    m_error = {};
    if (m_destination.isEmpty()) {
        fail({FileWriteError::Kind::noName, {}});
        return false;
    }
    m_target = resolvedTarget(m_destination);
    struct stat existing{};
    bool exists = false;
    if (const FileWriteError refused = checkTarget(m_target, &existing, &exists); refused.failed()) {
        fail(refused);
        return false;
    }
    const QFileInfo target(m_target);
    const QString folder = target.absolutePath();
    // A name of its own beside the target: same file system, so the rename
    // is atomic; hidden, so nobody opens it half-written.
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        // "a.jpg" gives ".a.jpg.<random>.part". Cutting the name to 64 characters leaves room for
        // the additions: at most 64 * 3 bytes in UTF-8 plus 20 others make 212, below the usual
        // limit of 255 bytes.
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(target.fileName().left(64))
                                 .arg(QRandomGenerator::global()->generate64(), 0, 36);
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // O_EXCL guarantees a file made by this call. A name already taken leads to another
        // attempt with a new random number, while any other error ends the loop at once.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = path;
        } else if (errno != EEXIST) {
            fail(fileWriteErrorFromErrno(errno));
            return false;
        }
    }
    if (m_fd < 0) {
        fail(fileWriteErrorFromErrno(EEXIST));
        return false;
    }
    // The mask 07777 also carries over the set-id and sticky bits. They are set on the descriptor
    // because the mode given to open() is reduced by the umask.
    const mode_t bits = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    (void)::fchmod(m_fd, bits);
    return QIODevice::open(WriteOnly | Unbuffered);
}

qint64 AtomicFileWriter::readData(char *, qint64)
{
    return -1;
}

// Gives the full size or -1, never a partial count. Bytes written before a failure stay in the
// temporary file until it is discarded.
qint64 AtomicFileWriter::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || m_error.failed())
        return -1;
    qint64 done = 0;
    while (done < size) {
        // The system may take fewer bytes than offered: if 6 of 10 are taken, the next round
        // offers the last 4 from data + 6.
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // No progress without an error: nothing more fits.
        fail(fileWriteErrorFromErrno(n < 0 ? errno : ENOSPC));
        return -1;
    }
    return done;
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0) {
        fail({FileWriteError::Kind::other, QStringLiteral("not open")});
        QIODevice::close();
        return false;
    }
    // The sync has to come before the rename, or a crash could leave the new name on a file whose
    // data never reached the disk.
    if (!m_error.failed()) {
        // Some file systems report a full disk only here.
        if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
            fail(fileWriteErrorFromErrno(errno));
    }
    const int fd = m_fd;
    // Cleared before closing, so that discard() below cannot close the same number again after
    // another thread has been given it.
    m_fd = -1;
    if (::close(fd) != 0 && !m_error.failed() && errno != EINTR)
        fail(fileWriteErrorFromErrno(errno));
    if (!m_error.failed()) {
        // The target may have become something else meanwhile.
        struct stat existing{};
        bool exists = false;
        if (const FileWriteError refused = checkTarget(m_target, &existing, &exists); refused.failed())
            fail(refused);
        else if (::rename(m_temporary.constData(), QFile::encodeName(m_target).constData()) != 0)
            fail(fileWriteErrorFromErrno(errno));
        else
            m_temporary.clear();
    }
    // Does nothing after a successful rename, since m_temporary is empty by then; after a failure
    // it removes the temporary file.
    discard();
    QIODevice::close();
    return !m_error.failed();
}

void AtomicFileWriter::cancelWriting()
{
    discard();
    if (isOpen())
        QIODevice::close();
}

FileWriteError writeFileAtomically(const QString &destination, const QByteArray &bytes)
{
    AtomicFileWriter out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return out.writeError();
    if (out.write(bytes) != bytes.size()) {
        // The error is copied out before the writer is cancelled and destroyed.
        const FileWriteError error = out.writeError().failed()
            ? out.writeError()
            : FileWriteError{FileWriteError::Kind::other, QStringLiteral("short write")};
        out.cancelWriting();
        return error;
    }
    out.commit();
    return out.writeError();
}

} // namespace foundation
