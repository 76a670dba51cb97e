/*
 * Drives the image widgets and the lightbox with pictures and GIFs that each test writes into a
 * temporary documents folder, then checks what is shown, cached, timed and clicked. Loading ends
 * after the path is set, so the tests wait on signals or retry until a state is reached before
 * they read pixels or players. Tests share the picture caches, the frame clock, the decode
 * counters and the theme and language settings, so they compare differences or put back what they
 * changed. Cache keys are built from the path and the pixel bound, so different pictures need
 * different file names.
 */
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "support/InspectionImage.h"
#include "../GifTestData.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "media/DecodePool.h"
#include "media/FrameClock.h"
#include "media/GifFrames.h"
#include "media/GifPlayer.h"
#include "media/ReferenceImageLoading.h"
#include "media/widgets/ImageLightbox.h"
#include "media/widgets/ImageViews.h"
#include "model/ReferenceImages.h"
#include "support/TestSupport.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QImageReader>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace media;

// The image views (stills through the cache, GIFs by player and by frame
// set on the shared clock) and the lightbox.
class TestImageViews : public QObject
{
    Q_OBJECT

    QTemporaryDir m_docs;

    // A folder inside the temporary one. It does not exist at first; the two store helpers create
    // it, or a deeper folder if the name has one.
    QString documents() const { return m_docs.filePath(QStringLiteral("Documents")); }

    // Writes the bytes as they are and returns the full path. A file of the same name is
    // overwritten. The QFile closes when the function returns, so the data is on disk before the
    // caller hands the path to a view.
    QString store(const QString &name, const QByteArray &data)
    {
        const QString path = documents() + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    // One flat colour, so a test can judge any pixel of the result. The suffix of the name picks
    // the file format, so it must be one that Qt can write.
    QString storeImage(const QString &name, QSize size, QColor color)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(color);
        const QString path = documents() + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        img.save(path);
        return path;
    }

    // A GIF of `count` solid frames, colours cycling red, green, blue, with the given delays.
    QByteArray colourCycle(int count, int delayCs)
    {
        // Palette entry 0 is black and is skipped: frame 0 takes entry 1 (red), frame 2 entry 3
        // (blue), and frame 3 is red again. Delays are in hundredths of a second, so 5 means 50
        // ms.
        QList<giftest::Frame> frames;
        for (int i = 0; i < count; ++i)
            frames << giftest::solid(QRect(0, 0, 20, 10), 1 + i % 3, delayCs);
        return giftest::makeGif(QSize(20, 10), {Qt::black, Qt::red, Qt::green, Qt::blue}, frames);
    }

    // Takes a QPointF because the lightbox's rectangle centres may fall between pixels; the
    // position is rounded and is relative to the widget.
    static void click(QWidget *w, QPointF pos)
    {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, pos.toPoint());
    }

private slots:
    void initTestCase()
    {
        // Test mode comes first, so that any standard location asked for afterwards, such as one
        // behind the settings path on the next line, is the test one and not the user's own.
        // Removing the settings file then makes each run start from defaults.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(foundation::Settings::defaultFilePath());
        model::referenceImages::setDocumentsFolder(documents());
    }

    void stillImageThroughTheCache()
    {
        const QString path = storeImage(QStringLiteral("still.png"), QSize(800, 400), Qt::red);
        RefImageView view;
        auto *placeholder = new QWidget;
        view.setPlaceholder(placeholder);
        view.resize(200, 200);
        view.setContentMode(ContentMode::Fill);
        view.setMaxPixel(160);
        view.show();
        // The spy exists before the path is set, so the signal cannot be missed however early it
        // comes.
        QSignalSpy shown(&view, &RefImageView::imageShown);
        view.setPath(path);
        QVERIFY(shown.wait());
        // The bound applies to the longer side and keeps the proportions: 800 x 400 with a bound
        // of 160 gives 160 x 80. The same bound is part of the cache key checked below.
        QCOMPARE(view.image().size(), QSize(160, 80));
        QVERIFY(placeholder->isHidden());
        QVERIFY(refImageCache().contains(path + QStringLiteral("@160")));
        const QImage grabbed = view.grab().toImage();
        QCOMPARE(QColor(grabbed.pixel(100, 100)), QColor(Qt::red)); // fill covers the square

        // Another view of the same key shows the cached bitmap.
        RefImageView other;
        // The bound must match the first view's, or the key would differ and a second bitmap would
        // be decoded. Equal cacheKey values mean that both QImages share one pixel buffer. This
        // view is never shown, so loading does not depend on being visible.
        other.setMaxPixel(160);
        QSignalSpy otherShown(&other, &RefImageView::imageShown);
        other.setPath(path);
        QTRY_COMPARE(other.image().cacheKey(), view.image().cacheKey());

        // Empty path: the placeholder again.
        view.setPath(QString());
        QTRY_VERIFY(view.image().isNull());
        QVERIFY(placeholder->isVisible());
    }

    void gifPathsPickTheirPlayer()
    {
        // The upper-case suffix checks that a GIF is recognised whatever the case of its
        // extension.
        const QString gif = store(QStringLiteral("anim.GIF"), colourCycle(3, 5));
        RefImageView view;
        view.resize(100, 50);
        view.show();
        view.setPath(gif);
        // Read straight after setPath, before any event runs: the kind of view is chosen at once,
        // while its player arrives later and has to be waited for.
        QVERIFY(view.animatedView());
        QVERIFY(!view.layerView());
        QTRY_VERIFY(view.animatedView()->player());
        // No bound was set on the view, so this is the default for a playing GIF; the frame set
        // below uses a smaller default, 640, visible in its key.
        QCOMPARE(view.animatedView()->player()->bound(), 1600);

        // Changing the flag swaps the inner view at once and carries the current path over, with
        // no new call to setPath.
        view.setLayerGIF(true);
        QVERIFY(!view.animatedView());
        QVERIFY(view.layerView());
        QCOMPARE(view.layerView()->currentKey(), std::optional<QString>(gif + QStringLiteral("@640")));
        QTRY_VERIFY(view.layerView()->frames());
    }

    void animatedGifFollowsDelays()
    {
        // Frames of 0.05 s on the frame clock, which the test moves; a still
        // GIF stops after its frame.
        FrameClock &clock = FrameClock::instance();
        // The clock is one shared instance. The guard gives it back its real time even when a
        // check fails and leaves the function early; otherwise later animations would stand still.
        clock.setManual(true);
        auto realTime = qScopeGuard([&clock] { clock.setManual(false); });
        const QString path = store(QStringLiteral("cycle.gif"), colourCycle(3, 5));
        AnimatedGifView view;
        view.resize(40, 20);
        view.show();
        QList<int> order;
        QList<double> times;
        connect(&view, &AnimatedGifView::frameShown, this, [&](int i) {
            order << i;
            times << clock.now();
        });
        view.setSource(path, 100);
        QTRY_COMPARE(order, QList<int>{0});
        for (int shown = 1; shown < 7; ++shown) {
            // Each frame stays for its delay, and the next one follows then.
            QTRY_VERIFY(clock.pendingCount() > 0);
            // 49 ms is one short of the 50 ms delay, so nothing may change yet; the next 1 ms
            // makes the frame due. Waiting for a pending request first matters: time moved before
            // the view has asked for its next frame would not count towards that frame.
            clock.advance(49);
            QCoreApplication::processEvents();
            QCOMPARE(order.size(), shown);
            clock.advance(1);
            QTRY_COMPARE(order.size(), shown + 1);
        }
        QCOMPARE(order, (QList<int>{0, 1, 2, 0, 1, 2, 0}));
        // Exact equality is possible because the clock moves only by the test's own steps, so 49 +
        // 1 gives 50.0 with no jitter.
        for (int i = 1; i < 7; ++i)
            QCOMPARE(times[i] - times[i - 1], 50.0);
        view.setSource(std::nullopt, 100);
        // An absent source clears the picture and ends the playing. The clock then moves 1000 ms,
        // enough for twenty frames, to show that no request was left behind.
        QTRY_VERIFY(view.current().isNull());
        const int shown = order.size();
        clock.advance(1000);
        QCoreApplication::processEvents();
        QCOMPARE(order.size(), shown); // stopped

        AnimatedGifView still;
        QList<int> stillOrder;
        connect(&still, &AnimatedGifView::frameShown, this, [&](int i) { stillOrder << i; });
        still.setSource(store(QStringLiteral("one.gif"), colourCycle(1, 5)), 100);
        QTRY_COMPARE(stillOrder, QList<int>{0});
    }

    void layerGifSharesFramesAndTheClock()
    {
        // Three frames of 40 ms each. The clock runs in real time here, so the test waits for an
        // index to come up and does not count steps.
        const QString path = store(QStringLiteral("layer.gif"), colourCycle(3, 4));
        LayerGifView a, b;
        for (LayerGifView *v : {&a, &b}) {
            v->resize(40, 20);
            v->show();
        }
        QSignalSpy first(&a, &LayerGifView::firstFrameShown);
        a.configure(path, 64, true);
        QVERIFY(first.wait());
        QVERIFY(gifFramesCache().contains(path + QStringLiteral("@64")));
        // The fill flag differs from the first view's but is not part of the key, so both views
        // hold the same frame set. It is there with no wait because the first view has already put
        // it in the cache.
        b.configure(path, 64, false); // from the cache at once
        QCOMPARE(b.frames(), a.frames());
        QVERIFY(a.isAnimating());
        QTRY_VERIFY(a.shownIndex() == 2);

        // Only the fill flag: no reload.
        const auto frames = a.frames();
        a.configure(path, 64, false);
        QVERIFY(!a.isFill());
        QCOMPARE(a.frames(), frames);

        // Hidden: it stops asking the clock, and resumes when shown.
        a.hide();
        QVERIFY(!a.isAnimating());
        a.show();
        QVERIFY(a.isAnimating());

        // A path that turns absent clears the view.
        a.configure(std::nullopt, 64, false);
        QVERIFY(!a.isAnimating());
        QVERIFY(a.shownImage().isNull());
        QVERIFY(!a.currentKey());
        // Mouse events pass through to the widget beneath, so a card under the animation still
        // gets its clicks.
        QVERIFY(a.testAttribute(Qt::WA_TransparentForMouseEvents));

        // One frame: a still picture, no animation.
        LayerGifView one;
        one.show();
        QSignalSpy oneShown(&one, &LayerGifView::firstFrameShown);
        one.configure(store(QStringLiteral("still.gif"), colourCycle(1, 4)), 64, false);
        QVERIFY(oneShown.wait());
        QVERIFY(!one.isAnimating());
    }

    void hostileGifsShowPlaceholderOrStill_data()
    {
        QTest::addColumn<bool>("layer");
        QTest::newRow("player") << false;
        QTest::newRow("frame set") << true;
    }
    // Runs the same two files through both ways of showing a GIF. At four bytes a pixel, the
    // refused screen would need about 16 GiB for one frame. The second file's 4096 x 4096 screen
    // takes 64 MiB a frame, so 2,000 whole frames would come to 125 GiB, though its frame records
    // cover only 64 x 64.
    void hostileGifsShowPlaceholderOrStill()
    {
        QFETCH(bool, layer);
        // A 65535 x 65535 screen is refused: the placeholder stays.
        const QString huge = store(QStringLiteral("huge.gif"),
                                   giftest::hostileGif(QSize(65535, 65535), giftest::frameRecord(QSize(1, 1)), 1));
        RefImageView view;
        auto *placeholder = new QWidget;
        view.setPlaceholder(placeholder);
        view.setLayerGIF(layer);
        view.resize(160, 120);
        view.show();
        view.setPath(huge);
        if (layer) {
            // A refused file has to end its loading as well: a view that stayed in the loading
            // state would never get past this wait. Only after it does the absence of frames mean
            // a refusal and not a slow load.
            QTRY_VERIFY(!view.layerView()->isLoading());
            QVERIFY(!view.layerView()->frames());
        } else {
            QTRY_VERIFY(!view.animatedView()->isRunning());
            QVERIFY(!view.animatedView()->player());
            QVERIFY(view.animatedView()->current().isNull());
        }
        QVERIFY(placeholder->isVisible());

        // 2,000 frames on the largest screen allowed: too costly to play, so
        // its first frame is shown and nothing more is decoded.
        const QString costly = store(QStringLiteral("costly.gif"),
                                     giftest::hostileGif(QSize(4096, 4096), giftest::frameRecord(QSize(64, 64)), 2000));
        // The same view is used again, so this also checks that a refused file does not keep the
        // next path from loading.
        view.setPath(costly);
        if (layer) {
            QTRY_VERIFY_WITH_TIMEOUT(view.layerView()->frames(), 20000);
            QCOMPARE(view.layerView()->frames()->images.size(), 1);
            QVERIFY(!view.layerView()->isAnimating());
            QVERIFY(!view.layerView()->shownImage().isNull());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(view.animatedView()->player(), 20000);
            QVERIFY(view.animatedView()->player()->isStill());
            QTRY_VERIFY(!view.animatedView()->isRunning());
            QCOMPARE(view.animatedView()->shownIndex(), 0);
            QVERIFY(!placeholder->isVisible());
        }
    }

    void hostileGifsKeepTheInterfaceResponsive()
    {
        // Twelve cards showing a file near the 64 MiB cap whose frames would
        // decode for many minutes (each card reads and opens it on its own): every decoding runs off the main thread, each card
        // settles on a still, and the players keep nothing of the files.
        const QByteArray data = giftest::nearCapGif(model::referenceImages::maxFileBytes);
        const QString capped = store(QStringLiteral("cap.gif"), data);
        const QStringList paths(12, capped);
        // Resident memory of this process in bytes: the second field of statm counts pages, taken
        // here as 4096 bytes each. The file exists on Linux only.
        const auto rss = [] {
            QFile f(QStringLiteral("/proc/self/statm"));
            f.open(QIODevice::ReadOnly);
            return f.readAll().split(' ').value(1).toLongLong() * 4096;
        };
        // Taken while the test's own copy of the file data is already in memory, so that copy is
        // not charged to the views.
        const qint64 before = rss();

        QWidget host;
        host.resize(800, 600);
        QList<RefImageView *> views;
        for (int i = 0; i < paths.size(); ++i) {
            auto *v = new RefImageView(&host);
            // Four columns and three rows, 200 apart: card 5 sits at (200, 200). All twelve fit
            // inside the 800 x 600 host, so every card is on screen and loads.
            v->setGeometry((i % 4) * 200, (i / 4) * 200, 180, 180);
            v->setMaxPixel(640);
            v->setPath(paths.at(i));
            views << v;
        }
        host.show();
        qint64 peak = 0;
        QTimer memory;
        memory.setInterval(20);
        // Samples every 20 ms on the main thread, so it gets its turns only while the event loop
        // runs, as it does inside the waiting macro below. The peak is the highest sample seen; a
        // shorter spike can fall between two samples.
        QObject::connect(&memory, &QTimer::timeout, [&] { peak = std::max(peak, rss() - before); });
        memory.start();
        const DecodeCounts decodedBefore = decodeCounts();
        const auto settled = [&] {
            for (RefImageView *v : views) {
                // All three conditions are needed: the inner view must exist, must have stopped,
                // and must hold a player. A view that is not running but has no player has not
                // settled on its still.
                if (!v->animatedView() || v->animatedView()->isRunning() || !v->animatedView()->player())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 60000);
        memory.stop();
        for (RefImageView *v : views) {
            QVERIFY(v->animatedView()->player()->isStill());
            QVERIFY(!v->animatedView()->current().isNull());
        }
        // Every decoding ran off the main thread.
        const DecodeCounts decoded = decodeCounts();
        // The counters are compared with their earlier values because other tests in this process
        // decode too. The main thread's count may not move at all, while the other threads must
        // add at least one decoding for each of the twelve cards.
        QCOMPARE(decoded.onMainThread, decodedBefore.onMainThread);
        QVERIFY(decoded.elsewhere >= decodedBefore.elsewhere + 12);
        // At most one file per decode thread is in memory at a time; none
        // stays (unlimited, every player kept its 64 MB file for life).
        const qint64 mib = 1024 * 1024;
        // Allows 80 MiB for each decode thread plus one share to spare: with 4 threads the peak
        // must stay under 400 MiB. Twelve files of about 64 MiB held at once would be near 768
        // MiB. The next check allows 100 MiB to remain afterwards, less than two such files.
        QVERIFY2(peak < (decodePool().maxThreadCount() + 1) * 80 * mib, qPrintable(QString::number(peak / mib)));
        QVERIFY2(rss() - before < 100 * mib, qPrintable(QString::number((rss() - before) / mib)));
    }

    void stillAboveTheAllocationLimitShownScaled()
    {
        // The lightbox decodes at full size; beyond Qt's allocation limit
        // (lowered here to 8 MB) the image comes scaled instead of not at all.
        const int limit = QImageReader::allocationLimit();
        // The limit counts for every image read in the process, so the guard below must restore it
        // on each way out of the test.
        QImageReader::setAllocationLimit(8);
        auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        const QString path = storeImage(QStringLiteral("large.png"), QSize(2400, 1800), Qt::darkGreen);
        RefImageView view;
        view.resize(400, 300);
        view.show();
        QSignalSpy shown(&view, &RefImageView::imageShown);
        view.setPath(path);
        QVERIFY(shown.wait(20000));
        // At full size the picture needs 2400 x 1800 x 4 bytes, about 16.5 MiB, twice the limit.
        // The scaled one must fit into 8 MiB and keep the 4:3 shape; the rounding on the next line
        // forgives sides cut to whole pixels.
        QVERIFY(qint64(view.image().width()) * view.image().height() * 4 <= 8ll * 1024 * 1024);
        QCOMPARE(qRound(view.image().width() * 3.0 / view.image().height()), 4);
    }

    void lightboxNavigation()
    {
        const QStringList paths{storeImage(QStringLiteral("l1.png"), QSize(300, 200), Qt::red),
                                storeImage(QStringLiteral("l2.png"), QSize(200, 300), Qt::green),
                                storeImage(QStringLiteral("l3.png"), QSize(200, 200), Qt::blue)};
        QWidget host;
        host.resize(900, 640);
        int closed = 0;
        auto *box = new ImageLightbox(paths, QStringLiteral("镜头 03"), [&] { ++closed; }, 2, &host);
        host.show();
        QCOMPARE(box->geometry(), host.rect());
        // The index counts from 0 and the counter from 1, so a start at index 2 of three pictures
        // reads 3 / 3.
        QCOMPARE(box->counterText(), QStringLiteral("3 / 3"));
        QCOMPARE(box->imageMargins(), QMargins(112, 104, 112, 88));
        QVERIFY(box->previousButton() && box->nextButton());
        // Navigation wraps at both ends: next from index 2 goes to 0, and previous from 0 goes
        // back to 2. The arrow keys below do the same.
        box->next();
        QCOMPARE(box->index(), 0);
        box->previous();
        QCOMPARE(box->index(), 2);
        QTest::keyClick(box, Qt::Key_Right);
        QCOMPARE(box->index(), 0);
        QTest::keyClick(box, Qt::Key_Left);
        QCOMPARE(box->index(), 2);
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier); // with a modifier: nothing
        QCOMPARE(box->index(), 2);
        click(box, box->dotRect(1).center());
        QCOMPARE(box->index(), 1);
        QCOMPARE(box->imageView()->path(), std::optional<QString>(paths[1]));

        // The arrows sit 28 pt in and are centred; the close button at the right of the top bar.
        QCOMPARE(box->previousButton()->geometry(), QRect(28, 298, 44, 44));
        // The vertical position comes from centring: (640 - 44) / 2 = 298. The left edge is 900 -
        // 28 - 44 = 828, which leaves the same 28 at the right as the previous button has at the
        // left.
        QCOMPARE(box->nextButton()->geometry(), QRect(900 - 28 - 44, 298, 44, 44));
        QCOMPARE(box->closeButton()->geometry(), QRect(900 - 28 - 34, 48, 34, 34));
        QVERIFY(box->titleRect().center().x() == 450);

        // A click on the image (once shown) does nothing; beside it, the backdrop closes.
        QTRY_VERIFY(!box->imageView()->image().isNull());
        // The hit rectangle follows the picture's size, so the picture must have arrived before
        // the rectangle is used.
        click(box, box->imageHitRect().center());
        QCOMPARE(closed, 0);
        click(box, QPointF(box->imageHitRect().left() - 5, 400));
        QCOMPARE(closed, 1);
        // The callback only counts. The lightbox neither hides nor deletes itself, so it can be
        // closed again here; taking it away is left to whoever created it.
        QTest::keyClick(box, Qt::Key_Escape);
        QCOMPARE(closed, 2);
        box->closeButton()->click();
        QCOMPARE(closed, 3);
    }

    // A click on the backdrop beside a narrow picture closes the lightbox,
    // a click on the picture does not: for an animated GIF as for a still.
    void lightboxBackdropBesideThePicture_data()
    {
        QTest::addColumn<bool>("gif");
        QTest::newRow("still") << false;
        QTest::newRow("gif") << true;
    }
    void lightboxBackdropBesideThePicture()
    {
        QFETCH(bool, gif);
        const QString path = gif ? store(QStringLiteral("narrow.gif"),
                                         giftest::makeGif(QSize(20, 100), {Qt::black, Qt::red, Qt::green},
                                                          {giftest::solid(QRect(0, 0, 20, 100), 1, 10),
                                                           giftest::solid(QRect(0, 0, 20, 100), 2, 10)}))
                                 : storeImage(QStringLiteral("narrow.png"), QSize(20, 100), Qt::red);
        QWidget host;
        host.resize(900, 640);
        int closed = 0;
        auto *box = new ImageLightbox({path}, QString(), [&] { ++closed; }, 0, &host);
        host.show();
        RefImageView *view = box->imageView();
        // A still fills the view's own image, a GIF fills the current frame of the inner view, so
        // either one means that a picture is there to be hit.
        QTRY_VERIFY(!view->image().isNull() || (view->animatedView() && !view->animatedView()->current().isNull()));
        // The picture is 94 wide in the middle of the 756-wide area.
        click(box, QPointF(450, 340));
        QCOMPARE(closed, 0);
        // With one picture the side margins are 72, so the area runs from x = 72 to 828, and the
        // picture covers about 403 to 497. A click at 200 is inside the area but off the picture:
        // the test fails if the whole area counts as the picture.
        click(box, QPointF(200, 340));
        QCOMPARE(closed, 1);
    }

    void lightboxWithOneOrNoImage()
    {
        QWidget host;
        host.resize(800, 600);
        int closed = 0;
        auto *one = new ImageLightbox({storeImage(QStringLiteral("o.png"), QSize(50, 50), Qt::red)}, QString(),
                                      [&] { ++closed; }, 0, &host);
        host.show();
        QVERIFY(!one->previousButton());
        QCOMPARE(one->imageMargins(), QMargins(72, 104, 72, 64));
        QVERIFY(one->titleRect().isEmpty());
        QTest::keyClick(one, Qt::Key_Right);
        QCOMPARE(one->index(), 0);
        // QRect::right() is the last pixel inside, left + width - 1, hence the extra 1: the button
        // ends at 771 in a host 800 wide.
        QCOMPARE(one->closeButton()->geometry().right(), 800 - 28 - 1);
        delete one;

        auto *none = new ImageLightbox({}, QStringLiteral("镜头 01"), [&] { ++closed; }, 0, &host);
        none->show();
        QVERIFY(!none->imageView()->path());
        // With an empty list there is nothing to step through; a wrap by the number of pictures
        // would divide by zero, so the index has to stay 0.
        none->next();
        QCOMPARE(none->index(), 0);
        none->closeButton()->click();
        QCOMPARE(closed, 1);

        // An index outside the list shows no image; the counter follows it.
        auto *outside = new ImageLightbox({QStringLiteral("a"), QStringLiteral("b")}, QString(), [] {}, 5, &host);
        QVERIFY(!outside->imageView()->path());
        // The index is kept as given and not limited to the list: 5 + 1 gives the 6, beside a list
        // of two.
        QCOMPARE(outside->counterText(), QStringLiteral("6 / 2"));
    }

    void lightboxPictures_data()
    {
        QTest::addColumn<QString>("appearance");
        // The language travels as an int and is cast back in the test, so the enum needs no
        // metatype registration for the data table.
        QTest::addColumn<int>("language");
        QTest::newRow("light zh-Hans") << "light" << int(foundation::AppLanguage::Simplified);
        QTest::newRow("dark zh-Hant") << "dark" << int(foundation::AppLanguage::Traditional);
        QTest::newRow("dark en") << "dark" << int(foundation::AppLanguage::English);
    }
    void lightboxPictures()
    {
        QFETCH(QString, appearance);
        QFETCH(int, language);
        // Appearance and language are set before the lightbox is built, so it is created under the
        // settings of this row.
        ui::Theme::setAppearanceSetting(appearance);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        QImage photo(1200, 800, QImage::Format_RGB32);
        // Red grows from left to right and blue from top to bottom over a fixed green, so a
        // flipped or cropped picture can be told in the saved shot.
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 1200; ++x)
                photo.setPixel(x, y, qRgb(x * 255 / 1200, 120, y * 255 / 800));
        const QString path = documents() + QStringLiteral("/photo.png");
        photo.save(path);
        QWidget host;
        host.resize(960, 640);
        // One file listed four times is enough for four dots and a counter, with a single picture
        // to load.
        auto *box = new ImageLightbox({path, path, path, path}, QStringLiteral("镜头 12 · 远景"), [] {}, 1, &host);
        host.show();
        QTRY_VERIFY(!box->imageView()->image().isNull());
        const QImage shot = host.grab().toImage();
        testsupport::saveInspection(shot, QStringLiteral("/lightbox-") + QTest::currentDataTag() + ".png");
        // Backdrop black at 0.93 over the host; the selected dot bright, the others dim.
        QVERIFY(QColor(shot.pixel(5, 5)).lightness() < 30);
        const QColor on(shot.pixel(box->dotRect(1).center().toPoint()));
        const QColor off(shot.pixel(box->dotRect(0).center().toPoint()));
        QVERIFY2(on.lightness() > 200 && off.lightness() < 120, qPrintable(on.name() + off.name()));
        QCOMPARE(box->counterText(), QStringLiteral("2 / 4"));
        // Both settings outlive the test function, so they are put back for the next row and for
        // later tests.
        ui::Theme::setAppearanceSetting(QStringLiteral("system"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }
};

// Builds the QApplication that widgets need and runs the private slots as tests. The class with
// Q_OBJECT sits in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestImageViews)
#include "tst_imageviews.moc"
