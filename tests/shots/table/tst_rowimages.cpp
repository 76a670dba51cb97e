#include <QTest>

#include "media/DecodePool.h"
#include "media/ReferenceImageLoading.h"
#include "model/ReferenceImages.h"
#include "foundation/Delays.h"
#include "shots/table/RowImageLoader.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

using shots::table::RowImageLoader;

// Thumbnails of the table's rows load off the main thread; a path whose
// image is not there (its download failed) is asked for again only after a
// pause, and then loads once it is there.
class TestRowImages : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_images;

private Q_SLOTS:
    void initTestCase()
    {
        model::referenceImages::setDocumentsFolder(m_dir.filePath("Documents"));
        m_images = m_dir.filePath("Documents/ReferenceImages");
        QVERIFY(QDir().mkpath(m_images));
    }

    void loadsOffTheMainThreadOnce()
    {
        RowImageLoader loader;
        const QString path = m_images + "/a.png";
        QImage img(1600, 900, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(path));
        QSignalSpy loaded(&loader, &RowImageLoader::thumbnailLoaded);
        QVERIFY(!loader.thumbnail(path));
        QVERIFY(!loader.thumbnail(path)); // one load per path
        QCOMPARE(loader.pendingLoads(), 1);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(loaded.count(), 1);
        const std::optional<QImage> thumb = loader.thumbnail(path);
        QVERIFY(thumb);
        QCOMPARE(std::max(thumb->width(), thumb->height()), RowImageLoader::stillPixels);
        QVERIFY(loader.isThumbnailCached(path));
    }

    void failedLoadRetriedAfterAPause()
    {
        // The pause runs on the delay clock, which the test moves.
        foundation::DelayClock::setManual(true);
        auto realTime = qScopeGuard([] { foundation::DelayClock::setManual(false); });
        RowImageLoader loader;
        const QString path = m_images + "/later.png";
        QSignalSpy due(&loader, &RowImageLoader::retryDue);
        QVERIFY(!loader.thumbnail(path));
        QTRY_COMPARE(loader.pendingLoads(), 0);
        QVERIFY(loader.isWaitingForRetry(path));
        // Drawing again during the pause starts nothing.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!loader.thumbnail(path));
        QCOMPARE(loader.pendingLoads(), 0);
        foundation::DelayClock::advance(std::chrono::milliseconds(RowImageLoader::firstRetryMs - 1));
        QCOMPARE(due.count(), 0);
        QVERIFY(loader.isWaitingForRetry(path));
        QVERIFY(!loader.thumbnail(path));
        QCOMPARE(loader.pendingLoads(), 0);
        foundation::DelayClock::advance(std::chrono::milliseconds(1));
        QCOMPARE(due.count(), 1);
        QCOMPARE(due.first().first().toString(), path);
        QVERIFY(!loader.isWaitingForRetry(path));
        // The file arrived meanwhile: the next draw loads it.
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(path));
        QSignalSpy loaded(&loader, &RowImageLoader::thumbnailLoaded);
        QVERIFY(!loader.thumbnail(path));
        QVERIFY(loaded.wait(5000));
        QVERIFY(loader.thumbnail(path));
    }

    void loadsOfPathsNoLongerShownAreCancelled()
    {
        // Forty large thumbnails asked for at once; before most of them are
        // decoded the rows showing them leave the screen.
        QStringList paths;
        QImage img(2400, 1800, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        for (int i = 0; i < 40; ++i) {
            paths << m_images + QStringLiteral("/scroll%1.png").arg(i);
            QVERIFY(i == 0 ? img.save(paths.last()) : QFile::copy(paths.first(), paths.last()));
        }
        RowImageLoader loader;
        QSet<QString> shown(paths.begin(), paths.end());
        loader.setWanted([&shown](const QString &p) { return shown.contains(p); });
        QSignalSpy loaded(&loader, &RowImageLoader::thumbnailLoaded);
        for (const QString &p : paths)
            QVERIFY(!loader.thumbnail(p));
        QCOMPARE(loader.pendingLoads(), 40);
        // The view scrolls: only the last row is on screen now.
        shown = {paths.last()};
        loader.sweep();
        QCOMPARE(loader.cancelledLoads(), 39);
        QCOMPARE(loader.pendingLoads(), 1);
        QTRY_VERIFY(loader.isThumbnailCached(paths.last()));
        // What waited in the queue never ran and what ran stopped: the pool
        // is soon idle, and none of the others was stored.
        QTRY_COMPARE_WITH_TIMEOUT(media::decodePool().activeThreadCount(), 0, 20000);
        int cached = 0;
        for (const QString &p : paths)
            cached += loader.isThumbnailCached(p) ? 1 : 0;
        QCOMPARE(cached, 1);
        QCOMPARE(loaded.count(), 1);
        // A cancelled path is neither failed nor forgotten: asked again, it loads.
        QVERIFY(!loader.isWaitingForRetry(paths.first()));
        shown.insert(paths.first());
        QVERIFY(!loader.thumbnail(paths.first()));
        QTRY_VERIFY(loader.isThumbnailCached(paths.first()));
    }

    // Each failure doubles the pause, up to its bound.
    void pauseGrowsAndIsBounded()
    {
        foundation::DelayClock::setManual(true);
        auto realTime = qScopeGuard([] { foundation::DelayClock::setManual(false); });
        RowImageLoader loader;
        const QString path = m_images + "/never.png";
        QSignalSpy due(&loader, &RowImageLoader::retryDue);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QVERIFY(!loader.thumbnail(path));
            QTRY_COMPARE(loader.pendingLoads(), 0);
            QVERIFY(loader.isWaitingForRetry(path));
            const int pause = RowImageLoader::firstRetryMs << (attempt - 1);
            foundation::DelayClock::advance(std::chrono::milliseconds(pause - 1));
            QCOMPARE(due.count(), attempt - 1);
            QVERIFY(loader.isWaitingForRetry(path));
            foundation::DelayClock::advance(std::chrono::milliseconds(1));
            QCOMPARE(due.count(), attempt);
            QVERIFY(!loader.isWaitingForRetry(path));
        }
        QVERIFY(RowImageLoader::maxRetryMs <= 5 * 60 * 1000);
    }
};

QTEST_MAIN(TestRowImages)
#include "tst_rowimages.moc"
