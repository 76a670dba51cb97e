/*
 * Checks which reference-image paths are accepted and where they lead: storage keys go to places
 * in the download cache, stored paths to readable files, and image lists to history entries.
 * initTestCase builds one temporary tree, with the documents folder under "app" and a folder
 * "outside" beside it, and the path tests work on that shared tree, so files and links made by one
 * slot stay there for the slots after it. The set of user-chosen files and the selected language
 * also outlast a single slot. The history tests at the end compare plain lists and touch no files.
 */
#include <QStandardPaths>
#include <QTest>

#include "foundation/LanguagePreferences.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"

#include <QTemporaryDir>

using namespace model;
using namespace store;
using namespace foundation;

using namespace referenceImages;
using namespace ReferenceImageHistory;

// Reference-image paths: storage keys, local files, the download cache and
// the history of a shot's image list.
class TestPaths : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;    // stands for the file system outside the app
    // Set in initTestCase, which Qt Test runs before the other slots, so localFile_data can
    // already build its rows from it.
    QString m_documents;

    // QVERIFY returns from this helper only: if the file can't be opened the test is marked as
    // failed, but the caller carries on with its next line.
    static void write(const QString &path, const QByteArray &bytes = "img")
    {
        // QFile::open creates no folders, so the parents have to exist before it is called.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        // Sends QStandardPaths to its test locations, so a lookup of a standard folder does not
        // land in the user's own data. It has to come before any such lookup.
        QStandardPaths::setTestModeEnabled(true);
        m_documents = m_root.filePath("app/Documents");
        QDir().mkpath(m_documents);
        setDocumentsFolder(m_documents);
        write(m_documents + "/shots/a.jpg");
        // Lies where the cache expects the key "p1/s1/img.png"; the "downloaded key" row of
        // localFile_data finds it again by that key alone.
        write(m_documents + "/RemoteReferenceImages/p1/s1/img.png");
        // These files exist and can be read, so when a test is refused one of them the reason is
        // its location, not a missing file.
        write(m_root.filePath("outside/secret.txt"), "secret");
        write(m_root.filePath("outside/chosen.png"));
    }

    void cacheLocation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("key") << "p1/s1/img.png" << true;
        QTest::newRow("bare name") << "img.png" << true;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        // Counted from the cache folder, p1 goes one level down and the three ".." go up past the
        // cache and the documents folder into "app".
        QTest::newRow("dot dot") << "p1/../../../outside/secret.txt" << false;
        QTest::newRow("leading dot dot") << "../x.png" << false;
        QTest::newRow("only dot dot") << ".." << false;
        QTest::newRow("dot component") << "p1/./img.png" << false;
        QTest::newRow("empty component") << "p1//img.png" << false;
        QTest::newRow("trailing slash") << "p1/s1/" << false;
        QTest::newRow("backslash") << "p1\\..\\x.png" << false;
        QTest::newRow("newline") << "p1/a\nb.png" << false;
        // The NUL is added as a QChar because a "\0" inside the literal would end the string
        // there, leaving the harmless key "p1/a".
        QTest::newRow("nul") << QString("p1/a") + QChar(0) + "b.png" << false;
        QTest::newRow("empty") << "" << false;
        // Two dots are refused only as a whole path component; inside a file name they are
        // ordinary characters.
        QTest::newRow("dots in name") << "p1/a..b.png" << true;
    }
    void cacheLocation()
    {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        const auto url = remoteReferenceImageCacheUrl(key, false);
        QCOMPARE(url.has_value(), valid);
        QCOMPARE(isSafeStorageKey(key), valid);
        if (valid)
            QCOMPARE(*url, cacheFolder() + "/" + key);
        // Hostile keys create nothing, not even with create folder set.
        const QStringList before = QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The listing covers just the top level of the temporary tree. Valid keys do create
        // folders here, but below "app", so the same comparison holds for them too.
        QCOMPARE(remoteReferenceImageCacheUrl(key, true).has_value(), valid);
        QCOMPARE(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void createFolderMakesParents()
    {
        // With the flag set the parent folder s9 is created, while the image itself is not: the
        // caller gets a path it can write to.
        const auto url = remoteReferenceImageCacheUrl("p9/s9/new.gif", true);
        QVERIFY(url);
        QVERIFY(QFileInfo(QFileInfo(*url).absolutePath()).isDir());
        QVERIFY(!QFile::exists(*url));
    }

    void linkInsideCacheCannotLeadOut()
    {
        QDir().mkpath(cacheFolder());
        // The key "escape/secret.txt" has the same form as a valid key, so checking its text is
        // not enough. The refusal depends on following the link and seeing that the target lies
        // outside the cache.
        QVERIFY(QFile::link(m_root.filePath("outside"), cacheFolder() + "/escape"));
        QVERIFY(!remoteReferenceImageCacheUrl("escape/secret.txt", false));
        QVERIFY(!localReferenceImageUrl("escape/secret.txt"));
    }

    void localFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // relative to the temp root; "" = none
        QTest::newRow("own absolute path") << m_documents + "/shots/a.jpg" << "app/Documents/shots/a.jpg";
        // An absolute path saved on another machine is rebased: what follows its "Documents/",
        // here "shots/a.jpg", is looked up below this machine's documents folder.
        QTest::newRow("other machine's documents") << "/Users/someone/Library/Containers/x/Data/Documents/shots/a.jpg" << "app/Documents/shots/a.jpg";
        QTest::newRow("relative below documents") << "shots/a.jpg" << "app/Documents/shots/a.jpg";
        QTest::newRow("downloaded key") << "p1/s1/img.png" << "app/Documents/RemoteReferenceImages/p1/s1/img.png";
        QTest::newRow("key not downloaded") << "p2/s1/img.png" << "";
        QTest::newRow("file outside the app") << m_root.filePath("outside/secret.txt") << "";
        QTest::newRow("system file") << "/etc/passwd" << "";
        // Rebasing alone would leave "../../outside/secret.txt", which from app/Documents leads to
        // the existing secret file. The check therefore has to look at the resolved path, after
        // rebasing.
        QTest::newRow("escape through documents") << "/x/Documents/../../outside/secret.txt" << "";
        QTest::newRow("dot dot relative") << "../outside/secret.txt" << "";
        QTest::newRow("folder is not a file") << "shots" << "";
        QTest::newRow("empty") << "" << "";
    }
    void localFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const auto url = localReferenceImageUrl(path);
        if (expected.isEmpty()) {
            QVERIFY2(!url, qPrintable(url.value_or(QString())));
        } else {
            QVERIFY(url);
            // Both sides are made canonical because the temporary folder may itself be reached
            // through a link, in which case equal files have different path texts.
            QCOMPARE(QFileInfo(*url).canonicalFilePath(), QFileInfo(m_root.filePath(expected)).canonicalFilePath());
        }
    }

    void userChosenFileIsAllowed()
    {
        const QString chosen = m_root.filePath("outside/chosen.png");
        // Has to run before allowUserChosenFile: the permission is remembered after that call, and
        // this line shows that the location is refused without it.
        QVERIFY(!localReferenceImageUrl(chosen));
        allowUserChosenFile(chosen);
        QCOMPARE(localReferenceImageUrl(chosen), std::optional<QString>(chosen));
        // Only that file, not its neighbours.
        QVERIFY(!localReferenceImageUrl(m_root.filePath("outside/secret.txt")));
    }

    void oversizedFileIsRefused()
    {
        const QString big = m_documents + "/shots/big.png";
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte over the limit, made by resizing instead of writing that much data. The file
        // lies in the shots folder, where a.jpg is accepted, so its size is what gets it refused.
        QVERIFY(f.resize(maxFileBytes + 1));
        f.close();
        QVERIFY(!localReferenceImageUrl(big));
    }

    void gifData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("gif");
        // Input shorter than a signature has to give false without reading past its end, while the
        // bare six bytes of "GIF87a" below are already enough.
        QTest::newRow("three bytes") << QByteArray("GIF") << false;
        QTest::newRow("GIF89a") << QByteArray("GIF89a....") << true;
        QTest::newRow("GIF87a") << QByteArray("GIF87a") << true;
        QTest::newRow("GIF90") << QByteArray("GIF90") << false;
        QTest::newRow("png") << QByteArray("\x89PNG") << false;
    }
    void gifData()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, gif);
        QCOMPARE(isGIFData(bytes), gif);
    }

    void classify_data()
    {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QStringList>("to");
        // The kind travels as an int, so the enum needs no metatype for the table; classify casts
        // it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("removed") << QStringList{"a", "b"} << QStringList{"a"} << int(Kind::removed) << 1;
        QTest::newRow("added") << QStringList{"a"} << QStringList{"a", "b"} << int(Kind::added) << 1;
        QTest::newRow("replaced") << QStringList{"a", "b"} << QStringList{"a", "c"} << int(Kind::replaced) << 0;
        // The same images in another order count as a cover change when the first one differs. In
        // the next row "a" stays first, so it is a plain reorder.
        QTest::newRow("cover") << QStringList{"a", "b"} << QStringList{"b", "a"} << int(Kind::coverChanged) << 0;
        QTest::newRow("reordered") << QStringList{"a", "b", "c"} << QStringList{"a", "c", "b"} << int(Kind::reordered) << 0;
        // Membership decides, not length: "a" is gone and "b" is new, so this is a replacement
        // although the list got shorter. In the next row no path disappears, so dropping the
        // duplicate is not a removal.
        QTest::newRow("dup to other") << QStringList{"a", "a"} << QStringList{"b"} << int(Kind::replaced) << 0;
        QTest::newRow("dup collapse") << QStringList{"a", "a"} << QStringList{"a"} << int(Kind::reordered) << 0;
        QTest::newRow("both empty") << QStringList{} << QStringList{} << int(Kind::reordered) << 0;
        // The count is of list entries, not of distinct paths: both "x" entries are gone, which
        // gives 2.
        QTest::newRow("removed counts each") << QStringList{"a", "x", "x"} << QStringList{"a"} << int(Kind::removed) << 2;
    }
    void classify()
    {
        QFETCH(QStringList, from);
        QFETCH(QStringList, to);
        QFETCH(int, kind);
        QFETCH(int, count);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(ReferenceImageHistory::classify(Change{from, to}), (Classification{Kind(kind), count}));
    }

    void activityTexts()
    {
        // The language belongs to a shared instance and is read when a text is made, so it is
        // selected before each group and left on Simplified for later slots.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(activityText({Kind::removed, 2}), QString::fromUtf8("删除了 2 张参考图"));
        QCOMPARE(notRestoredText(2), QString::fromUtf8("图册已满，2 张图片未恢复"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QCOMPARE(activityText({Kind::added, 3}), QStringLiteral("added 3 reference images"));
        QCOMPARE(activityText({Kind::added, 1}), QStringLiteral("added 1 reference image"));
        QCOMPARE(notRestoredText(1), QStringLiteral("The gallery is full; 1 image was not restored"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }

    void mergeRestored()
    {
        // The second "a" and the empty entry are dropped, "c" is held back because the second list
        // names it, and "b" is already there. Only "d" is added, and none of these omissions
        // raises the count.
        QCOMPARE(ReferenceImageHistory::mergeRestored({"a", "b", "a", ""}, {"c"}, {"c", "d", "b"}, 9),
                 (Merged{{"a", "b", "d"}, 0}));
        const QStringList eight{"1", "2", "3", "4", "5", "6", "7", "8"};
        // Eight images plus "x" fill the limit of nine, so "y" and "z" are counted as left out.
        // With a limit of 0 below, the count also includes "a" from the first list.
        QCOMPARE(ReferenceImageHistory::mergeRestored(eight, {}, {"x", "y", "z"}, shotImageLimit),
                 (Merged{eight + QStringList{"x"}, 2}));
        QCOMPARE(ReferenceImageHistory::mergeRestored({"a"}, {}, {"b"}, 0), (Merged{{}, 2}));
    }

    void historyPaths()
    {
        // An optional that holds an empty path still gives one entry, whereas nullopt gives none.
        // A non-empty list takes precedence over the single path.
        QCOMPARE(paths({}, QString()), QStringList{QString()});
        QCOMPARE(paths({}, std::nullopt), QStringList());
        QCOMPARE(paths({"a", "b"}, QStringLiteral("z")), (QStringList{"a", "b"}));
        Shot::Values v;
        v.refImagePath = QString();
        Shot shot(v);
        QCOMPARE(paths(shot), QStringList{QString()});
        shot.setReferenceImagePaths({"p/s/1.png", "p/s/2.png"});
        QCOMPARE(paths(shot), (QStringList{"p/s/1.png", "p/s/2.png"}));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
