#pragma once

// Writing a file the user chose (every export, the shot card, the caches):
// the bytes go to a file of their own beside the destination and are
// renamed over it only when all of them are on disk, so a failed write
// leaves whatever stood there untouched and never reports success.
//
//   foundation::AtomicFileWriter out(path);
//   if (!out.open(QIODevice::WriteOnly)) return out.writeError();   // refused or not creatable
//   out.write(...);                                                  // short writes are finished, errors kept
//   if (!out.commit()) return out.writeError();                      // the first failure, with its reason
//
// A destination that exists but is not a regular file (a device, a folder,
// a socket, a pipe) is refused before anything is created: it is never
// replaced. A symbolic link is followed: its target is written, as the
// user's editors do. An existing file keeps its permission bits; a new one
// gets the usual ones (0666 less the umask).
//
// Failures keep their kind, so that a screen can say what failed ("磁盘空间
// 不足", "没有写入权限", "文件正被占用") instead of the system's generic text.
// Any thread; one writer per thread.

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace foundation {

struct FileWriteError
{
    enum class Kind {
        none,
        noName,         // an empty destination
        isFolder,       // the destination is a folder
        notRegularFile, // a device, socket or pipe: refused, left as it is
        diskFull,       // no space left (or the quota is used up)
        noPermission,   // not allowed to write there (or a read-only disk)
        inUse,          // the file or its place is busy
        other,          // anything else: systemReason says what
    };
    Kind kind = Kind::none;
    QString systemReason; // the system's text for the failure

    bool failed() const { return kind != Kind::none; }
    // What failed, in the interface language: "磁盘空间不足", "没有写入权限",
    // "文件正被占用", "目标不是普通文件，没有覆盖它", "目标是文件夹", "没有文件名",
    // else the system's text.
    QString message() const;
};

// The kind of an errno value of a failed open, write, sync or rename.
FileWriteError fileWriteErrorFromErrno(int error);

class AtomicFileWriter : public QIODevice
{
public:
    explicit AtomicFileWriter(const QString &destination);
    ~AtomicFileWriter() override; // never committed: the temporary file is removed
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // WriteOnly (Unbuffered is implied). False when the destination is
    // refused or no file can be created beside it (see writeError()).
    bool open(OpenMode mode) override;
    // Syncs, closes and renames the file over the destination; false (and
    // the temporary file removed) when any write or step failed.
    bool commit();
    // Drops what was written; the destination stays as it was.
    void cancelWriting();
    bool isSequential() const override { return true; }

    // The first failure, none while all is well.
    const FileWriteError &writeError() const { return m_error; }
    // The file that is replaced on commit (the symbolic link's target).
    QString targetPath() const { return m_target; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(const FileWriteError &error);
    void discard();

    QString m_destination;
    QString m_target;
    QByteArray m_temporary; // local 8-bit path of the file being written
    int m_fd = -1;
    FileWriteError m_error;
};

// Checks a destination before anything is written: refused kinds only
// (no name, a folder, a device or other file that is not a regular one).
FileWriteError checkWriteDestination(const QString &destination);

// Writes the bytes to the destination atomically (see above).
FileWriteError writeFileAtomically(const QString &destination, const QByteArray &bytes);

} // namespace foundation
