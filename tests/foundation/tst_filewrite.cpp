// Writing a chosen file: atomic replacement, destinations that are not
// regular files refused and left as they are, symbolic links followed,
// failures with what failed (a short write never passes for success).

#include "foundation/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace foundation;
using Kind = FileWriteError::Kind;

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The entries of a folder, hidden ones included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A Unix socket bound at the path (kept open for the test's length).
int bindSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray local = QFile::encodeName(path);
    if (fd < 0 || size_t(local.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, local.constData(), size_t(local.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestFileWrite : public QObject
{
    Q_OBJECT
private slots:
    void replacesARegularFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("分镜表.csv"));
        QVERIFY(put(path, "old"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const FileWriteError error = writeFileAtomically(path, QByteArray("new bytes"));
        QVERIFY2(!error.failed(), qPrintable(error.message()));
        QCOMPARE(contents(path), QByteArray("new bytes"));
        // The file keeps its permission bits; nothing else is left behind.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions(QFile::ReadGroup));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("分镜表.csv")});
    }

    void followsASymbolicLink()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.png"));
        const QString link = dir.filePath(QStringLiteral("link.png"));
        QVERIFY(put(target, {}));
        QVERIFY(QFile::link(target, link));
        QVERIFY(!writeFileAtomically(link, "png").failed());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(contents(target), QByteArray("png"));
    }

    // Something that is not a regular file is refused with a message and
    // left exactly as it is.
    void refusesWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder") << "folder" << int(Kind::isFolder) << "目标是文件夹";
        QTest::newRow("pipe") << "pipe" << int(Kind::notRegularFile) << "目标不是普通文件，没有覆盖它";
        QTest::newRow("socket") << "socket" << int(Kind::notRegularFile) << "目标不是普通文件，没有覆盖它";
        QTest::newRow("link to a pipe") << "link to a pipe" << int(Kind::notRegularFile)
                                        << "目标不是普通文件，没有覆盖它";
        QTest::newRow("no name") << "no name" << int(Kind::noName) << "没有文件名";
    }
    void refusesWhatIsNotARegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("export.pdf"));
        int socket = -1;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("socket")) {
            socket = bindSocket(path);
            QVERIFY(socket >= 0);
        } else if (kind == QLatin1String("link to a pipe")) {
            const QString pipe = dir.filePath(QStringLiteral("pipe"));
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            QVERIFY(QFile::link(pipe, path));
        } else {
            path.clear();
        }
        const QStringList before = entries(dir.path());
        struct stat was{};
        ::lstat(QFile::encodeName(path).constData(), &was);

        QCOMPARE(int(checkWriteDestination(path).kind), expected);
        const FileWriteError error = writeFileAtomically(path, QByteArray(4096, 'x'));
        if (socket >= 0)
            ::close(socket);
        QCOMPARE(int(error.kind), expected);
        QCOMPARE(error.message(), message);
        // Nothing replaced, nothing left behind.
        QCOMPARE(entries(dir.path()), before);
        if (!path.isEmpty()) {
            struct stat is{};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &is), 0);
            QCOMPARE(is.st_ino, was.st_ino);
            QCOMPARE(is.st_mode & S_IFMT, was.st_mode & S_IFMT);
        }
    }

    // A write the file system cuts short (here the process's file size
    // limit: the first write is partial, the next fails) is a failure with
    // its reason; the older file stays and no partial file is left.
    void shortWriteFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("长图.png"));
        QVERIFY(put(path, "older"));

        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const FileWriteError error = writeFileAtomically(path, QByteArray(1024 * 1024, 'p'));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        QVERIFY(error.failed());
        QCOMPARE(int(error.kind), int(Kind::other));
        QCOMPARE(error.message(), qt_error_string(EFBIG));
        QCOMPARE(contents(path), QByteArray("older"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("长图.png")});
    }

    // A place the user may not write to (sysfs refuses new files, also to
    // root).
    void noPermission()
    {
        if (!QFileInfo(QStringLiteral("/sys/kernel")).isDir())
            QSKIP("no /sys here");
        const FileWriteError error = writeFileAtomically(QStringLiteral("/sys/kernel/korvana-export.csv"), "x");
        QCOMPARE(int(error.kind), int(Kind::noPermission));
        QCOMPARE(error.message(), QStringLiteral("没有写入权限"));
    }

    // What failed, from the system's error number.
    void reasons_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk full") << ENOSPC << "磁盘空间不足";
        QTest::newRow("quota") << EDQUOT << "磁盘空间不足";
        QTest::newRow("permission") << EACCES << "没有写入权限";
        QTest::newRow("not permitted") << EPERM << "没有写入权限";
        QTest::newRow("read-only disk") << EROFS << "没有写入权限";
        QTest::newRow("busy") << EBUSY << "文件正被占用";
        QTest::newRow("text file busy") << ETXTBSY << "文件正被占用";
        QTest::newRow("other") << EIO << qt_error_string(EIO);
    }
    void reasons()
    {
        QFETCH(int, error);
        QFETCH(QString, message);
        QCOMPARE(fileWriteErrorFromErrno(error).message(), message);
        QVERIFY(!message.contains(QLatin1String("Unknown error")));
    }
};

QTEST_GUILESS_MAIN(TestFileWrite)
#include "tst_filewrite.moc"
