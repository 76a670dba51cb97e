// The private folder of a file made and then handed on: owner only, gone
// with the handle; what processes that ended left behind is cleared, what
// running ones hold is not.

#include "foundation/ScratchFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace foundation;

class TestScratchFile : public QObject
{
    Q_OBJECT
private slots:
    void goneWithTheHandle()
    {
        auto file = ScratchFile::create(QStringLiteral("a/b-拍摄计划.pdf"));
        QVERIFY(file);
        const QString path = file->path();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("a_b-拍摄计划.pdf"));
        QVERIFY(QFileInfo(path).path().startsWith(QDir::tempPath() + QStringLiteral("/korvana-export-")
                                                  + QString::number(::getpid()) + u'-'));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        f.close();
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(file->folder()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 077, 0u); // the owner's only
        const QString folder = file->folder();
        file.reset();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void staleFoldersAreCleared()
    {
        QTemporaryDir root;
        // The id of a process that has ended.
        QProcess done;
        done.start(QStringLiteral("true"));
        QVERIFY(done.waitForStarted(30000));
        const qint64 gone = done.processId();
        QVERIFY(done.waitForFinished(30000));
        auto make = [&root](const QString &name) {
            const QString path = root.filePath(name);
            QDir().mkpath(path);
            QFile f(path + QStringLiteral("/x.pdf"));
            f.open(QIODevice::WriteOnly);
            return path;
        };
        // A process that has ended: gone, whatever is inside.
        const QString ended = make(QStringLiteral("korvana-export-%1-AbC123").arg(gone));
        // This process and a running one (pid 1): kept.
        const QString own = make(QStringLiteral("korvana-export-%1-AbC123").arg(::getpid()));
        const QString running = make(QStringLiteral("korvana-export-1-AbC123"));
        // An older version's without a process id: kept while recent, gone
        // once a day old.
        const QString recent = make(QStringLiteral("korvana-export-Zz9Yy8"));
        const QString old = make(QStringLiteral("korvana-export-Qq7Ww6"));
        const utimbuf dayAgo{::time(nullptr) - 2 * 24 * 3600, ::time(nullptr) - 2 * 24 * 3600};
        QCOMPARE(::utime(QFile::encodeName(old).constData(), &dayAgo), 0);
        // Somebody else's name: kept.
        const QString other = make(QStringLiteral("korvana-exports"));

        QCOMPARE(clearStaleScratchFolders(root.path()), 2);
        QVERIFY(!QFileInfo::exists(ended));
        QVERIFY(!QFileInfo::exists(old));
        for (const QString &kept : {own, running, recent, other})
            QVERIFY2(QFileInfo::exists(kept + QStringLiteral("/x.pdf")), qPrintable(kept));
    }
};

QTEST_GUILESS_MAIN(TestScratchFile)
#include "tst_scratchfile.moc"
