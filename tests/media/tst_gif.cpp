/*
 * Runs GIF data built in memory through the decoder, the player, the frame sets and the
 * re-encoder, and compares pixels, delays and sizes with values worked out by hand. Frames are
 * described as palette indices, written to bytes and opened again, so an expected colour can be
 * traced back to its index. Slots ending in _data supply the rows for the slot of the same name,
 * which runs once per row. The player test also needs files on disk, which go into a temporary
 * documents folder registered before the first test. The clock test works on a process-wide
 * instance and has to put it back on real time.
 */
#include <QBuffer>
#include <QScopeGuard>
#include <QTest>

#include "GifTestData.h"
#include "foundation/Async.h"
#include "media/FrameClock.h"
#include "media/GifDecoder.h"
#include "media/GifEncoder.h"
#include "media/GifFrames.h"
#include "media/GifPlayer.h"
#include "media/ReferenceImagePreparation.h"
#include "model/ReferenceImages.h"

#include <QTemporaryDir>

#include <limits>

using namespace media;
using namespace giftest;

// Decoding (compositing, delays, limits), the player's frame cache, frame
// sets for looping playback, re-encoding and the shared clock.
class TestGif : public QObject
{
    Q_OBJECT

    QTemporaryDir m_docs;

    // Frames refer to these by position: 0 black, 1 red, 2 green, 3 blue, 4 white, 5 yellow.
    // Reordering the list changes the expected colours in the tests below.
    const QList<QColor> palette{Qt::black, Qt::red, Qt::green, Qt::blue, Qt::white, Qt::yellow};

    // Files go under the folder that initTestCase registers, since GifPlayer::open refuses paths
    // outside the application's folders. QFile does not create missing folders, hence mkpath.
    QString storeFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_docs.filePath(QStringLiteral("Documents/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    // fromRgba keeps the alpha value, which the QColor constructor taking a QRgb ignores; the
    // check for a cleared area depends on it.
    static QColor at(const QImage &img, int x, int y) { return QColor::fromRgba(img.pixel(x, y)); }

private slots:
    void initTestCase()
    {
        model::referenceImages::setDocumentsFolder(m_docs.filePath(QStringLiteral("Documents")));
    }

    void delayRule_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("cs");
        QTest::addColumn<double>("seconds");
        // Without a control block the delay of 50 must be ignored. With one, delays below 2
        // hundredths become 0.1 s, and from 2 up they are taken as they are.
        QTest::newRow("no control block") << false << 50 << 0.1;
        QTest::newRow("zero") << true << 0 << 0.1;
        QTest::newRow("0.01 s") << true << 1 << 0.1;
        QTest::newRow("exactly 0.02 s") << true << 2 << 0.02;
        QTest::newRow("0.5 s") << true << 50 << 0.5;
    }
    void delayRule()
    {
        QFETCH(bool, control);
        QFETCH(int, cs);
        QFETCH(double, seconds);
        QCOMPARE(gifFrameDelay(control, cs), seconds);
        // The same through a file.
        Frame f = solid(QRect(0, 0, 2, 2), 1, cs);
        f.controlBlock = control;
        auto dec = GifDecoder::open(makeGif(QSize(2, 2), palette, {f, solid(QRect(0, 0, 2, 2), 2)}));
        QVERIFY(dec);
        QCOMPARE(dec->delays().first(), seconds);
    }

    void capacity_data()
    {
        QTest::addColumn<qint64>("frameBytes");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("capacity");
        // The expected numbers fit one rule: whole frames in 16 MiB less one, at most the frame
        // count less one, and at least 1. Here 16,777,216 / 480,000 gives 34, less one is 33.
        QTest::newRow("400x300, 100 frames") << qint64(480000) << 100 << 33;
        QTest::newRow("two frames") << qint64(1000) << 2 << 1;
        QTest::newRow("one frame") << qint64(1000) << 1 << 1;
        QTest::newRow("frame above 16 MiB") << qint64(16777217) << 50 << 1;
        // One whole frame fits, less one is 0, and the lower bound makes it 1.
        QTest::newRow("exactly 16 MiB") << qint64(16777216) << 50 << 1;
        // Memory would allow millions of 4-byte frames; the frame count less one sets the limit of
        // 9.
        QTest::newRow("tiny frames, few frames") << qint64(4) << 10 << 9;
    }
    void capacity()
    {
        QFETCH(qint64, frameBytes);
        QFETCH(int, frames);
        QFETCH(int, capacity);
        QCOMPARE(GifPlayer::capacityFor(frameBytes, frames), capacity);
    }

    void compositing()
    {
        // 0: red canvas. 1: blue 2x2 at (1,1) with one transparent pixel,
        // disposed "previous". 2: green pixel at (0,0), disposed "background".
        // 3: white pixel at (3,3) on what 1 and 2 left.
        Frame f1 = solid(QRect(1, 1, 2, 2), 3, 10, DISPOSE_PREVIOUS);
        // Pixels are listed row by row, so entry 3 is the lower right of the 2 x 2 block, canvas
        // position (2, 2). Index 5 would be yellow but is declared transparent and must not show.
        f1.pixels[3] = 5;
        f1.transparent = 5;
        const QByteArray gif = makeGif(QSize(4, 4), palette,
                                       {solid(QRect(0, 0, 4, 4), 1), f1, solid(QRect(0, 0, 1, 1), 2, 10, DISPOSE_BACKGROUND),
                                        solid(QRect(3, 3, 1, 1), 4)});
        auto dec = GifDecoder::open(gif);
        QVERIFY(dec);
        QCOMPARE(dec->frameCount(), 4);
        QCOMPARE(dec->canvasSize(), QSize(4, 4));

        // Frame 1 is asked for without frame 0, so the decoder has to composite frame 0 by itself
        // first. The deep copy keeps the picture apart from later work on the canvas.
        QImage f = dec->frame(1).copy();
        QCOMPARE(at(f, 1, 1), QColor(Qt::blue));
        QCOMPARE(at(f, 2, 2), QColor(Qt::red)); // transparent pixel shows the frame below
        QCOMPARE(at(f, 0, 0), QColor(Qt::red));

        f = dec->frame(2).copy();
        QCOMPARE(at(f, 1, 1), QColor(Qt::red)); // frame 1 restored what it covered
        QCOMPARE(at(f, 0, 0), QColor(Qt::green));

        f = dec->frame(3).copy();
        // Disposal to the background leaves the pixel transparent; it brings back neither the red
        // below nor a palette colour.
        QCOMPARE(at(f, 0, 0).alpha(), 0); // frame 2's area cleared
        QCOMPARE(at(f, 3, 3), QColor(Qt::white));
        QCOMPARE(at(f, 1, 0), QColor(Qt::red));

        // Going back restarts from the first frame.
        f = dec->frame(1).copy();
        QCOMPARE(at(f, 1, 1), QColor(Qt::blue));
        // The white pixel of frame 3 must be gone again, which shows that the canvas was rebuilt
        // and not just drawn over.
        QCOMPARE(at(f, 3, 3), QColor(Qt::red));
    }

    void interlacedLocalTableAndClipping()
    {
        Frame f;
        f.rect = QRect(0, 0, 1, 10);
        for (int r = 0; r < 10; ++r)
            f.pixels << (r % 2 ? 1 : 2);
        // Ten interlaced rows are stored as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. Shown in stored order
        // they would be five blue rows and then five yellow ones instead of alternating.
        f.interlace = true;
        // In the shared palette indices 1 and 2 are red and green, so yellow and blue prove that
        // the frame's own table was used.
        f.localColors = {Qt::black, Qt::yellow, Qt::blue};
        // Of this 5 x 5 block only column 2 in rows 8 and 9 lies on the 3 x 10 canvas.
        Frame over = solid(QRect(2, 8, 5, 5), 4); // beyond the canvas: clipped
        auto dec = GifDecoder::open(makeGif(QSize(3, 10), palette, {f, over}));
        QVERIFY(dec);
        QImage img = dec->frame(0).copy();
        for (int r = 0; r < 10; ++r)
            QCOMPARE(at(img, 0, r), r % 2 ? QColor(Qt::yellow) : QColor(Qt::blue));
        img = dec->frame(1).copy();
        QCOMPARE(at(img, 2, 9), QColor(Qt::white));
    }

    // The frames' LZW data is decoded by our own code: every pixel as giflib
    // reads it, for each code size, runs longer than a row, a full code
    // table and interlaced rows.
    void decodesAsGiflib_data()
    {
        QTest::addColumn<int>("colours"); // a power of two: the code size
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<bool>("interlace");
        QTest::newRow("2 colours, stripes") << 2 << QSize(97, 61) << 0 << false;
        QTest::newRow("4 colours, noise") << 4 << QSize(131, 40) << 1 << false;
        QTest::newRow("16 colours, noise, interlaced") << 16 << QSize(64, 77) << 1 << true;
        // LZW codes end at 12 bits, 4096 entries. 120,000 pixels of noise repeat little, so the
        // table fills up and is cleared on the way.
        QTest::newRow("256 colours, noise (table full, cleared)") << 256 << QSize(400, 300) << 1 << false;
        // With a single colour each code covers one pixel more than the one before, so about 876
        // codes hold all 384,000 pixels and row ends fall inside a run.
        QTest::newRow("256 colours, one colour (runs across rows)") << 256 << QSize(1920, 200) << 2 << false;
        QTest::newRow("256 colours, gradient, 1 px wide") << 256 << QSize(1, 700) << 3 << true;
    }

    void decodesAsGiflib()
    {
        QFETCH(int, colours);
        QFETCH(QSize, size);
        QFETCH(int, pattern);
        QFETCH(bool, interlace);
        QList<QColor> table;
        for (int i = 0; i < colours; ++i)
            table << QColor::fromHsv((i * 47) % 360, 200, 60 + (i * 13) % 190);
        Frame f;
        f.rect = QRect(QPoint(0, 0), size);
        f.interlace = interlace;
        quint32 seed = 12345;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // A fixed seed gives the same noise in each run, and the unsigned arithmetic wraps
                // by definition. The upper bits are used because the low bits of such a generator
                // repeat after short periods.
                seed = seed * 1103515245u + 12345u;
                const int noise = int((seed >> 16) % quint32(colours));
                const int values[4] = {(x / 3 + y) % colours, noise, colours - 1, (y / 2) % colours};
                f.pixels << values[pattern];
            }
        }
        // A colour table of `colours` entries sets the code size.
        QByteArray data;
        {
            int err = 0;
            GifFileType *gif = EGifOpen(&data, writeBytes, &err);
            EGifSetGifVersion(gif, true);
            QList<GifColorType> c;
            for (const QColor &q : table)
                c << GifColorType{GifByteType(q.red()), GifByteType(q.green()), GifByteType(q.blue())};
            ColorMapObject *map = GifMakeMapObject(colours, c.data());
            EGifPutScreenDesc(gif, size.width(), size.height(), 8, 0, map);
            // EGifPutScreenDesc keeps its own copy of the map, so this one is still ours to free.
            GifFreeMapObject(map);
            EGifPutImageDesc(gif, 0, 0, size.width(), size.height(), interlace, nullptr);
            QList<int> rows;
            // giflib writes lines in the order it is given them, even with the interlace flag set,
            // so the four passes are laid out here: rows 0, 8, 16 and so on, then 4, 12, then 2,
            // 6, then the odd ones.
            for (int p = 0; p < (interlace ? 4 : 1); ++p) {
                const int offsets[4] = {0, 4, 2, 1};
                const int steps[4] = {8, 8, 4, 2};
                for (int r = interlace ? offsets[p] : 0; r < size.height(); r += interlace ? steps[p] : 1)
                    rows << r;
            }
            for (int r : rows) {
                QByteArray line(size.width(), '\0');
                for (int x = 0; x < size.width(); ++x)
                    line[x] = char(f.pixels.at(r * size.width() + x));
                EGifPutLine(gif, reinterpret_cast<GifPixelType *>(line.data()), size.width());
            }
            // Closing writes the end of the file, so the data is complete only after this block.
            EGifCloseFile(gif, &err);
        }
        auto dec = GifDecoder::open(data);
        QVERIFY(dec);
        const QImage ours = dec->frame(0).copy();
        QCOMPARE(ours.size(), size);
        // giflib's own reading of the same file (rows in file order).
        struct Reader
        {
            const QByteArray *data;
            qsizetype pos = 0;
        } reader{&data};
        int err = 0;
        // giflib takes a plain function pointer, so the lambda captures nothing and reaches its
        // position through UserData. At the end of the data it returns fewer bytes than asked,
        // which giflib takes as a read error.
        GifFileType *gif = DGifOpen(&reader, [](GifFileType *g, GifByteType *buf, int n) {
            auto *r = static_cast<Reader *>(g->UserData);
            const int k = int(std::min<qsizetype>(n, r->data->size() - r->pos));
            memcpy(buf, r->data->constData() + r->pos, size_t(k));
            r->pos += k;
            return k;
        }, &err);
        QVERIFY(gif);
        QCOMPARE(DGifSlurp(gif), GIF_OK);
        const SavedImage &image = gif->SavedImages[0];
        int mismatches = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // giflib's slurp puts interlaced rows in their places.
                const int idx = image.RasterBits[y * size.width() + x];
                // The index giflib reads is held against the one written, and our pixel against
                // the table's colour. Counting the differences lets the file be closed before the
                // test can fail.
                if (idx != f.pixels.at(y * size.width() + x) || ours.pixel(x, y) != table.at(idx).rgb())
                    ++mismatches;
            }
        }
        DGifCloseFile(gif, &err);
        QCOMPARE(mismatches, 0);
    }

    void refusedData_data()
    {
        // Lengths are passed explicitly where needed: the huge-canvas row contains zero bytes, at
        // which a plain C string would end.
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("png signature") << QByteArray("\x89PNG\r\n\x1a\n0000000000", 18);
        QTest::newRow("header only") << QByteArray("GIF89a");
        // Logical screen of 65535 x 65535: refused before any pixel is decoded.
        QTest::newRow("huge canvas") << QByteArray("GIF89a\xff\xff\xff\xff\x00\x00\x00;", 14);
    }
    void refusedData()
    {
        QFETCH(QByteArray, data);
        // The three entry points must agree, so that data the decoder refuses cannot get in
        // through the player or a frame set.
        QVERIFY(!GifDecoder::open(data));
        QVERIFY(!GifPlayer::openData(data, 100));
        QVERIFY(!GifFrames::loadData(data, 100));
    }

    void playerLookupsAndCache()
    {
        const QByteArray gif = makeAnimation(QSize(64, 48), 12, 5);
        const QString path = storeFile(QStringLiteral("anim.gif"), gif);
        auto player = GifPlayer::open(path, 32);
        QVERIFY(player);
        QCOMPARE(player->frameCount(), 12);
        QCOMPARE(player->firstFrame().size(), QSize(32, 24));
        QCOMPARE(player->delays().size(), 12);
        QCOMPARE(player->delay(3), 0.05);
        // An index past the end has no delay of its own and gets the 0.1 s default, while the
        // frame lookup below returns a null image.
        QCOMPARE(player->delay(99), 0.1);
        QCOMPARE(player->cacheCapacity(), 11);
        QVERIFY(player->frame(-1).isNull());
        QVERIFY(player->frame(12).isNull());
        // Equal data pointers show that frame 0 is the first frame held by the player and not a
        // second decoding. That is why 11 cache places are enough for 12 frames. constBits is
        // needed because bits would detach a shared image.
        QCOMPARE(player->frame(0).constBits(), player->firstFrame().constBits());
        for (int i = 1; i < 12; ++i)
            QCOMPARE(player->frame(i).size(), QSize(32, 24));
        QCOMPARE(player->cachedFrames(), 11);

        // A bound of 0 decodes 1-pixel frames.
        auto tiny = GifPlayer::open(path, 0);
        QVERIFY(tiny);
        QCOMPARE(tiny->firstFrame().size(), QSize(1, 1));

        // A PNG under a .gif name is refused; so is a file outside the application's folders.
        QImage png(4, 4, QImage::Format_RGB32);
        png.fill(Qt::red);
        QByteArray pngData;
        QBuffer b(&pngData);
        b.open(QIODevice::WriteOnly);
        png.save(&b, "PNG");
        QVERIFY(!GifPlayer::open(storeFile(QStringLiteral("fake.gif"), pngData), 32));
        // The bytes are the same valid GIF that was accepted above, so here only the location can
        // be the reason for refusal.
        QTemporaryDir outside;
        QFile o(outside.filePath(QStringLiteral("x.gif")));
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write(gif);
        o.close();
        QVERIFY(!GifPlayer::open(o.fileName(), 32));
    }

    void playerKeepsUnder16MiB()
    {
        // 1000x1000 frames: 4 MB each, so capacity 3; the cache evicts oldest first.
        const QByteArray gif = makeAnimation(QSize(1000, 1000), 8, 4);
        auto player = GifPlayer::openData(gif, 1000);
        QVERIFY(player);
        // 16,777,216 / 4,000,000 gives 4 whole frames, less one is 3.
        QCOMPARE(player->cacheCapacity(), 3);
        for (int i = 1; i < 8; ++i)
            QVERIFY(!player->frame(i).isNull());
        QCOMPARE(player->cachedFrames(), 3);
        QVERIFY(player->cachedBytes() < GifPlayer::frameCacheBytes);
        // Lookups from several threads at once are serialised.
        QList<QThread *> threads;
        std::atomic<int> good{0};
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop changes it. The other
            // captures are references, which holds because the threads are waited for before these
            // variables go away.
            threads << QThread::create([&, t] {
                // 3 and 8 share no factor, so each thread asks for all eight frames, for example
                // 0, 3, 6, 1, 4, 7, 2, 5, with jumps back that the cache cannot always answer.
                for (int i = 0; i < 8; ++i)
                    if (!player->frame((i * 3 + t) % 8).isNull())
                        ++good;
            });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            // A QThread must have finished before it is deleted.
            t->wait();
            delete t;
        }
        QCOMPARE(good.load(), 32);
        QVERIFY(player->cachedFrames() <= 3);
    }

    void frameSetsThinLargeGifs()
    {
        // 100 frames of 400x300 at 2 cs: 480,000 bytes per thumbnail, so
        // every 4th frame is kept (ceil(48,000,000 / 12,582,912) = 4).
        const QByteArray gif = makeAnimation(QSize(400, 300), 100, 2);
        auto set = GifFrames::loadData(gif, 400);
        QVERIFY(set);
        QCOMPARE(GifFrames::stepFor(480000, 100), 4);
        QCOMPARE(set->images.size(), 25);
        QVERIFY(qAbs(set->duration - 2.0) < 1e-9); // 100 x 0.02 s, playing time kept
        QCOMPARE(set->keyTimes.first(), 0.0);
        // Key times are fractions of the duration: the second image is source frame 4, which
        // starts at 0.08 s, and 0.08 / 2.0 = 0.04.
        QVERIFY(qAbs(set->keyTimes.at(1) - 0.04) < 1e-9);
        QCOMPARE(set->cost, qint64(25) * 480000);
        QCOMPARE(set->imageAt(0.0), 0);
        // imageAt takes seconds: image 1 starts at 0.08 s, so 0.09 falls into it. Past the end, at
        // 2.01, the first image shows again.
        QCOMPARE(set->imageAt(0.09), 1);
        QCOMPARE(set->imageAt(2.01), 0);

        // A small GIF keeps every frame; its duration is at least 0.05 s.
        auto small = GifFrames::loadData(makeGif(QSize(2, 2), palette, {solid(QRect(0, 0, 2, 2), 1, 2)}), 100);
        QVERIFY(small);
        QCOMPARE(small->images.size(), 1);
        QCOMPARE(small->duration, 0.05);
    }

    void frameSetCacheRespectsCost()
    {
        GifFramesCache cache(0, 1000);
        auto a = std::make_shared<GifFrames>();
        cache.setObject(QStringLiteral("a@1"), a, 600);
        cache.setObject(QStringLiteral("b@1"), a, 300);
        QVERIFY(cache.object(QStringLiteral("a@1"))); // a is now the most recent
        // 600 + 300 + 300 is above 1000, so the entry unused for longest has to go. The lookup has
        // just made that b, and 900 is left.
        cache.setObject(QStringLiteral("c@1"), a, 300);
        QVERIFY(!cache.contains(QStringLiteral("b@1")));
        QVERIFY(cache.contains(QStringLiteral("a@1")));
        cache.setObject(QStringLiteral("huge@1"), a, 2000); // larger than the limit: not kept
        QVERIFY(!cache.contains(QStringLiteral("huge@1")));
        QVERIFY(cache.totalCost() <= 1000);
        QCOMPARE(gifFramesCache().costLimit(), qint64(100663296));
        // The bound is part of the key, so one file decoded at two sizes takes two entries.
        QCOMPARE(gifFramesKey(QStringLiteral("p/q.gif"), 512), QStringLiteral("p/q.gif@512"));
    }

    void reencodeKeepsPlayingTime()
    {
        QList<Frame> frames;
        // The delay of 1 hundredth is read as 0.1 s by the delay rule, and the colours run red,
        // green, blue, white, red.
        for (int i = 0; i < 5; ++i)
            frames << solid(QRect(0, 0, 40, 30), 1 + i % 4, 1);
        const QByteArray gif = makeGif(QSize(40, 30), palette, frames);
        const auto out = reencodeGIF(gif, 20, 2);
        QVERIFY(out);
        auto dec = GifDecoder::open(*out);
        QVERIFY(dec);
        // Every second frame is kept: 0, 2 and 4. Frames 1 and 3 hand their time to the one
        // before, which gives 0.2, 0.2 and 0.1 s.
        QCOMPARE(dec->frameCount(), 3);
        QCOMPARE(dec->canvasSize(), QSize(20, 15));
        QCOMPARE(dec->delays(), (QList<double>{0.2, 0.2, 0.1}));
        const QColor c = at(dec->frame(1), 10, 7); // source frame 2, blue (up to the 15-bit quantisation)
        QVERIFY2(c.blue() >= 240 && c.red() < 8 && c.green() < 8, qPrintable(c.name()));
        QVERIFY(!reencodeGIF(QByteArray("not a gif"), 20, 1));
        // 0.001 s is raised to 2 hundredths, the shortest delay that the delay rule plays as
        // written.
        QCOMPARE(GifEncoder::centiseconds(0.001), 2);
    }

    // Frames merged by a re-encoding at half the rate whose delays add up
    // past what a GIF can hold (655.35 s) play for that longest delay. The
    // sum was written cut to its low 16 bits: 800 s became 144.64 s, and
    // 655.36 s became none at all (played as 0.1 s).
    void reencodeCapsMergedDelays_data()
    {
        QTest::addColumn<int>("delayCs");
        QTest::addColumn<double>("merged");
        QTest::newRow("800 s") << 40000 << 655.35;
        // The delay is per source frame and two are merged: 2 x 32768 = 65536 is one above the
        // 16-bit maximum, while 2 x 32767 = 65534 in the next row still fits.
        QTest::newRow("655.36 s") << 32768 << 655.35;
        QTest::newRow("655.34 s") << 32767 << 655.34;
    }
    void reencodeCapsMergedDelays()
    {
        QFETCH(int, delayCs);
        QFETCH(double, merged);
        QList<Frame> frames;
        for (int i = 0; i < 3; ++i)
            frames << solid(QRect(0, 0, 40, 30), 1 + i % 4, delayCs);
        const auto out = reencodeGIF(makeGif(QSize(40, 30), palette, frames), 20, 2);
        QVERIFY(out);
        auto dec = GifDecoder::open(*out);
        QVERIFY(dec);
        QCOMPARE(dec->frameCount(), 2);
        // The third frame has nothing to merge with and keeps its own delay, 400 s in the first
        // row.
        QCOMPARE(dec->delays(), (QList<double>{merged, delayCs / 100.0}));
        // Far too large a value must be capped before it becomes an integer, and NaN, which
        // compares false with everything, has to end at the minimum.
        QCOMPARE(GifEncoder::centiseconds(1e12), GifEncoder::maxCentiseconds);
        QCOMPARE(GifEncoder::centiseconds(std::numeric_limits<double>::quiet_NaN()), 2);
    }

    void sharedClockOrdersAndCancels()
    {
        FrameClock &clock = FrameClock::instance();
        QStringList order;
        QObject ctx;
        {
            // By hand: each call runs when the clock reaches its deadline,
            // and not before; a call scheduled by a call runs in the same
            // advance when it falls due within it.
            clock.setManual(true);
            // A failing check returns from the test early. The guard still puts the shared clock
            // back on real time, without which later users of it would wait for an advance that
            // never comes.
            auto realTime = qScopeGuard([&clock] { clock.setManual(false); });
            const double t0 = clock.now();
            QList<double> at;
            // Scheduled first but due last, so the order shows that deadlines decide and not the
            // order of the calls.
            clock.schedule(t0 + 30, &ctx, [&] { order << "b"; at << clock.now() - t0; });
            clock.schedule(t0 + 10, &ctx, [&] {
                order << "a";
                at << clock.now() - t0;
                clock.schedule(t0 + 20, &ctx, [&] { order << "a2"; at << clock.now() - t0; });
            });
            const int dropped = clock.schedule(t0 + 20, &ctx, [&] { order << "x"; });
            clock.cancel(dropped);
            {
                // This context object is destroyed before its deadline at 15, and its call must be
                // dropped with it.
                QObject gone;
                clock.schedule(t0 + 15, &gone, [&] { order << "gone"; });
            }
            clock.advance(9);
            QCOMPARE(order, QStringList());
            clock.advance(1);
            QCOMPARE(order, (QStringList{"a"}));
            // Moves from 10 to 25, past a2 at 20, which was only scheduled during the previous
            // step. The cancelled x was due at 20 as well and must stay out.
            clock.advance(15);
            QCOMPARE(order, (QStringList{"a", "a2"}));
            clock.advance(15);
            QCOMPARE(order, (QStringList{"a", "a2", "b"}));
            QCOMPARE(at.size(), 3);
            // Inside a call the clock shows that call's deadline, 10, 20 or 30, and not the end of
            // the advance, which was 25 or 40 for the later two.
            for (int i = 0; i < 3; ++i)
                QCOMPARE(at.at(i), 10.0 * (i + 1));
            QCOMPARE(clock.now() - t0, 40.0);
            QCOMPARE(clock.pendingCount(), 0);

            // Left again, the clock goes on from where it was moved to.
            clock.setManual(false);
            QVERIFY(clock.now() >= t0 + 40);
        }

        // On the monotonic clock, the timer runs what falls due.
        order.clear();
        const double t1 = clock.now();
        clock.schedule(t1 + 30, &ctx, [&] { order << "b"; });
        clock.schedule(t1 + 10, &ctx, [&] { order << "a"; });
        // QTRY_COMPARE keeps the event loop running while it waits, which the clock's timer needs
        // in order to fire.
        QTRY_COMPARE(order, (QStringList{"a", "b"}));

        foundation::CancellationToken token;
        // Starts as true so that the false checked below can only come from sleepUntil.
        bool result = true;
        bool finished = false;
        // The captures live in the lambda object and not in the coroutine, so run has to stay
        // alive until finished is set.
        auto run = [&]() -> QCoro::Task<> {
            result = co_await clock.sleepUntil(clock.now() + 10000, token);
            finished = true;
        };
        // A QCoro task starts at once and runs up to its co_await, so the sleep is already pending
        // when the token is cancelled. The deadline is far off and cannot be what ends it.
        run();
        token.cancel();
        QTRY_VERIFY(finished);
        QVERIFY(!result);
        QCOMPARE(clock.pendingCount(), 0);
    }
};

QTEST_MAIN(TestGif)
#include "tst_gif.moc"
