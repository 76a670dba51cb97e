#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "GifTestData.h"
#include "foundation/Async.h"
#include "media/DecodePool.h"
#include "media/GifDecoder.h"
#include "media/GifFrames.h"
#include "media/GifPlayer.h"
#include "media/ReferenceImageLoading.h"
#include "media/ReferenceImagePreparation.h"
#include "model/ReferenceImages.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QImageReader>
#include <QTemporaryDir>

#include <atomic>

using namespace media;
using namespace giftest;

namespace {

// Resident memory of this process, and its peak since the last reset, in
// bytes (Linux).
qint64 statusBytes(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts a new peak: the kernel resets the peak resident size to the
// present one. False where that is not possible.
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

enum Outcome { refused, still, plays };

QByteArray png(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(30, 120, 200));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

QByteArray jpeg(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(200, 120, 30));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 80);
    return out;
}

} // namespace

// Images come from any collaborator: a GIF that would take minutes of
// decoding or hundreds of megabytes is refused (placeholder) or shown as a
// still before any costly decoding, within loose time and memory bounds;
// decoding runs on the media library's own bounded pool and stops when
// nobody waits for it any more; still images too large for Qt's allocation
// limit are decoded scaled instead of not at all.
class TestHostileImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileGifs_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qint64>("minBytes");
        QTest::addColumn<qint64>("maxBytes");

        // Two 1 x 1 frames on an 8192 x 4880 screen: a 160 MB canvas for
        // under 1 KiB of file.
        QTest::newRow("tiny file, 8192x4880 screen")
            << hostileGif(QSize(8192, 4880), frameRecord(QSize(1, 1)), 2) << int(refused) << qint64(700)
            << qint64(1024);
        QTest::newRow("65535x65535 screen")
            << hostileGif(QSize(65535, 65535), frameRecord(QSize(1, 1)), 1) << int(refused) << qint64(0)
            << qint64(1024);
        // 2,000 tiny frames on the largest screen allowed: each costs a
        // whole canvas to composite and scale (33 billion pixels).
        QTest::newRow("2,000 frames on a 4096x4096 screen")
            << hostileGif(QSize(4096, 4096), frameRecord(QSize(1, 1)), 2000) << int(still) << qint64(0)
            << qint64(200'000);
        // 5,000 full frames of 1000 x 1000 that compress to almost nothing.
        QTest::newRow("5,000 frames of 1000x1000")
            << hostileGif(QSize(1000, 1000), frameRecord(QSize(1000, 1000)), 5000) << int(still) << qint64(0)
            << qint64(20'000'000);
        QTest::newRow("file near the 64 MiB cap")
            << nearCapGif(model::referenceImages::maxFileBytes) << int(still) << qint64(model::referenceImages::maxFileBytes - 2'000'000)
            << model::referenceImages::maxFileBytes;
        // A long but fair GIF plays.
        QTest::newRow("300 frames of 480x360")
            << hostileGif(QSize(480, 360), frameRecord(QSize(480, 360)), 300) << int(plays) << qint64(0)
            << qint64(10'000'000);
    }

    void hostileGifs()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, outcome);
        QFETCH(qint64, minBytes);
        QFETCH(qint64, maxBytes);
        QVERIFY2(data.size() >= minBytes && data.size() <= maxBytes, qPrintable(QString::number(data.size())));

        const bool peakKnown = resetPeak();
        const qint64 before = statusBytes("VmRSS:");

        // The player (cards, lightbox).
        std::shared_ptr<GifPlayer> player = GifPlayer::openData(data, 1600);
        if (outcome == refused) {
            QVERIFY(!player);
        } else {
            QVERIFY(player);
            QVERIFY(!player->firstFrame().isNull());
            QCOMPARE(player->isStill(), outcome == still);
            QCOMPARE(player->frameCount() > 1, outcome == plays);
            QVERIFY(player->memoryBytes() <= GifPlayer::maxMemoryBytes);
        }
        // The frame set (board cards, table rows).
        std::shared_ptr<const GifFrames> frames = GifFrames::loadData(data, 440);
        if (outcome == refused) {
            QVERIFY(!frames);
        } else {
            QVERIFY(frames);
            QCOMPARE(frames->images.size() > 1, outcome == plays);
        }
        // The still (the table's thumbnail under the animation; the full size for the floating card).
        QCOMPARE(decodeImageData(data, 512).has_value(), outcome != refused);
        QCOMPARE(decodeImageData(data, std::nullopt).has_value(), outcome != refused);
        // Not re-encoded for an upload beyond the work limit.
        if (outcome != plays)
            QVERIFY(!reencodeGIF(data, 720, 1));

        // Unlimited, the slowest of these took minutes of processor time
        // and the tiny file a 160 MB canvas: whatever plays no animation is
        // refused by its header or beyond the decoder's work limit, so that
        // no more than its first frame is ever decoded.
        if (outcome != plays) {
            const auto decoder = GifDecoder::open(data);
            QVERIFY(!decoder || !decoder->withinWorkLimit());
        }
        if (peakKnown && before > 0) {
            const qint64 peak = statusBytes("VmHWM:") - before;
            QVERIFY2(peak < 100ll * 1024 * 1024, qPrintable(QString::number(peak)));
        }
        // While it lives, a player holds within its cap.
        if (player) {
            for (int i = 1; i < std::min(player->frameCount(), 40); ++i)
                QVERIFY(!player->frame(i).isNull());
            QVERIFY(player->memoryBytes() <= GifPlayer::maxMemoryBytes);
        }
    }

    // A GIF within the decoder's limits can still be seconds of decoding:
    // full-HD frames of a few kilobytes each (the shape of an optimised
    // screen capture). One file's frame set takes at most its processor-time
    // budget (and a frame more) and then shows frame 0 as a still; so does a
    // file that at the pace of its first frames would take more than twice
    // the budget; a file within the budget plays. The decoding reads the
    // processor time from a clock the test drives: each frame costs
    // `msPerFrame` on it (0: the thread's own processor time).
    void frameSetProcessorTimeIsBounded_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("budget");
        QTest::addColumn<double>("msPerFrame");
        QTest::addColumn<int>("outcome"); // -1: a still or playing, by the machine's speed
        const QByteArray heavy = hostileGif(QSize(1920, 1080), frameRecord(QSize(1920, 1080)), 240);
        const double budget = GifFrames::cpuBudgetMs;
        QTest::newRow("240 full-HD frames, over the budget") << heavy << budget << 10.0 << int(still);
        QTest::newRow("240 full-HD frames, far over the budget") << heavy << budget << 100.0 << int(still);
        QTest::newRow("240 full-HD frames, the thread's own time") << heavy << budget << 0.0 << -1;
        const QByteArray fair = hostileGif(QSize(480, 360), frameRecord(QSize(480, 360)), 30);
        QTest::newRow("30 frames of 480x360") << fair << budget << 10.0 << int(plays);
        QTest::newRow("30 frames of 480x360, no time left") << fair << 0.0 << 10.0 << int(still);
    }

    void frameSetProcessorTimeIsBounded()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, budget);
        QFETCH(double, msPerFrame);
        QFETCH(int, outcome);
        QVERIFY2(data.size() < 800'000, qPrintable(QString::number(data.size())));
        auto decoder = GifDecoder::open(data);
        QVERIFY(decoder && decoder->withinWorkLimit());
        // The clock moves by one frame's cost each time the decoding reads it
        // (between frames).
        static double step = 0;
        static int reads = 0;
        step = msPerFrame;
        reads = 0;
        if (msPerFrame > 0)
            setProcessorClock([] { return ++reads * step; });
        auto realClock = qScopeGuard([] { setProcessorClock(nullptr); });
        std::shared_ptr<const GifFrames> frames = GifFrames::loadData(data, 440, {}, budget);
        setProcessorClock(nullptr);
        QVERIFY(frames && !frames->images.isEmpty());
        if (outcome != -1)
            QCOMPARE(frames->images.size() > 1, outcome == plays);
        if (frames->images.size() == 1)
            QCOMPARE(frames->cost, frames->images.first().sizeInBytes());
        if (msPerFrame > 0) {
            // The time it took on its clock: at most the budget and a frame.
            const double spent = (reads - 1) * step;
            QVERIFY2(spent <= budget + step, qPrintable(QString::number(spent)));
            if (outcome == still && budget > 0 && 240 * msPerFrame > 2 * budget)
                QVERIFY2(spent < budget, qPrintable(QString::number(spent))); // given up early
        }
    }

    void decoderLimitsAndWork()
    {
        // The work counts every frame's stored rectangle (decoded whole even
        // beyond the canvas) and a canvas per frame.
        auto dec = GifDecoder::open(hostileGif(QSize(10, 10), frameRecord(QSize(40, 30)), 3));
        QVERIFY(dec);
        QCOMPARE(dec->frameCount(), 3);
        QCOMPARE(dec->workPixels(), qint64(3) * (40 * 30 + 10 * 10));
        QCOMPARE(dec->firstFrameWork(), qint64(40 * 30 + 10 * 10));
        QVERIFY(dec->withinWorkLimit());
        QCOMPARE(dec->peakWorkingBytes(), qint64(4 * 10 * 10));
        // The largest screen allowed, and one pixel row more; a long thin
        // screen is as good as a square one of its area.
        QVERIFY(GifDecoder::open(hostileGif(QSize(4096, 4096), frameRecord(QSize(1, 1)), 1)));
        QVERIFY(!GifDecoder::open(hostileGif(QSize(4096, 4097), frameRecord(QSize(1, 1)), 1)));
        QVERIFY(GifDecoder::open(hostileGif(QSize(60000, 8), frameRecord(QSize(60000, 8)), 1)));
        // A frame larger than that ends the file before it: none is left.
        QVERIFY(!GifDecoder::open(hostileGif(QSize(64, 64), frameRecord(QSize(4097, 4096)), 2)));
        // A memory estimate above the cap, known before decoding.
        auto big = GifDecoder::open(hostileGif(QSize(4000, 4000), frameRecord(QSize(4000, 4000)), 3));
        QVERIFY(big);
        QVERIFY(GifPlayer::memoryEstimate(*big, 1000, 4000) > GifPlayer::maxMemoryBytes);
        QVERIFY(GifPlayer::memoryEstimate(*big, 1000, 400) < GifPlayer::maxMemoryBytes);
        // So at full size it is a still, at a small bound it plays.
        const QByteArray bigData = hostileGif(QSize(4000, 4000), frameRecord(QSize(4000, 4000)), 3);
        QVERIFY(GifPlayer::openData(bigData, 4000)->isStill());
        QCOMPARE(GifPlayer::openData(bigData, 400)->frameCount(), 3);
    }

    void cancelledDecodingStops()
    {
        // Between frames a frame-set decode asks whether anyone still waits.
        const QByteArray gif = hostileGif(QSize(480, 360), frameRecord(QSize(480, 360)), 300);
        int asked = 0;
        QVERIFY(!GifFrames::loadData(gif, 440, [&] { return ++asked > 3; }));
        QCOMPARE(asked, 4);
        // A still decode stops at its next read.
        QVERIFY(!decodeImageData(png(QSize(300, 200)), 100, [] { return true; }));
        QVERIFY(decodeImageData(png(QSize(300, 200)), 100, [] { return false; }));
    }

    void stillsAboveTheAllocationLimitAreScaled_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("png") << png(QSize(2400, 1800));
        QTest::newRow("jpeg") << jpeg(QSize(2400, 1800));
    }
    void stillsAboveTheAllocationLimitAreScaled()
    {
        QFETCH(QByteArray, data);
        // 2400 x 1800 x 4 bytes is about 16.5 MB, above a limit of 8 MB; the
        // image comes at about a quarter of the limit (809 x 606).
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(8);
        auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        {
            QBuffer b(&data);
            QImageReader plain(&b);
            QVERIFY(plain.read().isNull()); // what Qt does on its own
        }
        const std::optional<QImage> full = decodeImageData(data, std::nullopt);
        QVERIFY(full);
        QVERIFY(qint64(full->width()) * full->height() * 4 <= 8ll * 1024 * 1024);
        QVERIFY(full->width() >= 600);
        QCOMPARE(qRound(full->width() * 3.0 / full->height()), 4); // the aspect stays
        QCOMPARE(fullDecodeSize(QSize(2400, 1800)), full->size());
        QCOMPARE(fullDecodeSize(QSize(1000, 800)), QSize(1000, 800));
        // A thumbnail is decoded at its bound as before.
        const std::optional<QImage> thumb = decodeImageData(data, 160);
        QVERIFY(thumb);
        QCOMPARE(thumb->size(), QSize(160, 120));
    }

    void decodingHasItsOwnBoundedPool()
    {
        DecodeQueue &pool = decodePool();
        QVERIFY(pool.maxThreadCount() >= 1 && pool.maxThreadCount() <= 4);
        QVERIFY(pool.maxThreadCount() < std::max(2, QThreadPool::globalInstance()->maxThreadCount()));

        // Twelve costly frame sets at once: they run on the decode pool,
        // never more at a time than its threads, and the main thread goes on.
        const QByteArray gif = hostileGif(QSize(480, 360), frameRecord(QSize(480, 360)), 300);
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<int> offGlobalPool{0};
        int done = 0;
        int seenOnPool = 0;
        auto one = [&]() -> QCoro::Task<> {
            const auto job = [&, gif] {
                // On a thread of Qt's global pool: Qt's own pixel work for
                // the image stays on it instead of queueing there.
                if (!QThreadPool::globalInstance()->contains(QThread::currentThread()))
                    ++offGlobalPool;
                const int now = ++running;
                int m = most.load();
                while (now > m && !most.compare_exchange_weak(m, now)) {
                }
                auto set = GifFrames::loadData(gif, 440);
                --running;
                return set != nullptr;
            };
            if (co_await runDecoding(job, foundation::TaskPriority::Utility))
                ++done;
        };
        const DecodeCounts decodedBefore = decodeCounts();
        for (int i = 0; i < 12; ++i)
            one();
        QTimer sample;
        sample.setInterval(5);
        QObject::connect(&sample, &QTimer::timeout, [&] { seenOnPool = std::max(seenOnPool, pool.activeThreadCount()); });
        sample.start();
        QTRY_COMPARE_WITH_TIMEOUT(done, 12, 60000);
        sample.stop();
        QVERIFY(seenOnPool > 0);
        QVERIFY(seenOnPool <= pool.maxThreadCount());
        QVERIFY(most.load() <= pool.maxThreadCount());
        QCOMPARE(offGlobalPool.load(), 0);
        // All twelve decoded off the main thread.
        const DecodeCounts decoded = decodeCounts();
        QCOMPARE(decoded.onMainThread, decodedBefore.onMainThread);
        QVERIFY(decoded.elsewhere >= decodedBefore.elsewhere + 12);

        // Work whose waiter is gone returns at once from the queue.
        foundation::CancellationToken token;
        token.cancel();
        int skipped = 0;
        auto cancelled = [&]() -> QCoro::Task<> {
            const auto job = [gif, token]() -> bool {
                if (token.isCancelled())
                    return false;
                return GifFrames::loadData(gif, 440) != nullptr;
            };
            if (!co_await runDecoding(job, foundation::TaskPriority::Utility))
                ++skipped;
        };
        const DecodeCounts beforeCancelled = decodeCounts();
        for (int i = 0; i < 50; ++i)
            cancelled();
        QTRY_COMPARE(skipped, 50);
        // None of them decoded anything.
        const DecodeCounts afterCancelled = decodeCounts();
        QCOMPARE(afterCancelled.onMainThread + afterCancelled.elsewhere,
                 beforeCancelled.onMainThread + beforeCancelled.elsewhere);
    }

    void refusedGifIsNotUploadedAsGif()
    {
        // A screen no reader of ours shows is no GIF to store (nor a JPEG:
        // its first frame cannot be decoded either).
        auto triple = QCoro::waitFor(
            preparePastedReferenceImage(hostileGif(QSize(65535, 65535), frameRecord(QSize(1, 1)), 1)));
        QVERIFY(!triple);
        // The tiny file with the huge screen is refused the same way.
        QVERIFY(!QCoro::waitFor(
            preparePastedReferenceImage(hostileGif(QSize(8192, 4880), frameRecord(QSize(1, 1)), 2))));
    }
};

QTEST_MAIN(TestHostileImages)
#include "tst_hostileimages.moc"
