/*
 * Drives the avatar functions and the one shared AvatarCache with pictures painted and encoded in
 * memory, so no picture files are needed beforehand. The cache's directory is moved into a
 * temporary one before the first test, and its memory, files and counters then carry over from
 * test to test. Tests therefore clear the memory or compare counters with a starting value where
 * that matters. Table tests take their rows from the method of the same name ending in _data.
 * Coroutines are started without being awaited, and the test spins the event loop until they have
 * delivered their results.
 */
#include <QTest>

#include "media/AvatarCache.h"
#include "media/AvatarCrop.h"
#include "media/AvatarInitial.h"
#include "media/AvatarSync.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

using namespace media;

// The headless avatar pieces: initials, disk cache names, the decode limits,
// storing a picture ahead and reading it back from disk, and the crop
// arithmetic.
class TestAvatarPieces : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The writer fills the returned array through the buffer. A failure ends the whole run with
    // qFatal, because QVERIFY expands to a plain return and cannot be used in a function that
    // returns a value.
    static QByteArray encoded(const QImage &image, const char *format)
    {
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        QImageWriter w(&buf, format);
        if (!w.write(image))
            qFatal("encode failed");
        return out;
    }

    // RGB32 has no alpha channel and takes four bytes per pixel, so these pictures are opaque.
    static QImage filled(int w, int h, QColor c)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }

private slots:
    // Qt Test runs this once before all other slots. The directory must be set here, since later
    // tests write into it and list its contents.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        AvatarCache::instance().setDiskDirectory(m_dir.filePath(QStringLiteral("KorvanaAvatars")));
    }

    // The two results differ on purpose: the initial skips leading blanks and is upper-cased,
    // while the first character is taken as it stands. A blank name thus gives "?" and a space, an
    // empty one "?" and an empty string.
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("first");
        QTest::newRow("lower latin after spaces") << QStringLiteral("  beta") << QStringLiteral("B") << QStringLiteral(" ");
        // Upper-casing can lengthen the text, so an initial may be more than one character.
        QTest::newRow("sharp s: full case mapping") << QStringLiteral(" ßeta") << QStringLiteral("SS") << QStringLiteral(" ");
        QTest::newRow("chinese unchanged") << QStringLiteral("王小明") << QStringLiteral("王") << QStringLiteral("王");
        QTest::newRow("blank") << QStringLiteral(" \t\n\u3000") << QStringLiteral("?") << QStringLiteral(" ");
        QTest::newRow("empty") << QString() << QStringLiteral("?") << QString();
        // This emoji is three code points held together by a zero-width joiner; cutting after the
        // first would leave a different picture.
        QTest::newRow("emoji stays whole") << QStringLiteral("👩‍🎤 Kim") << QStringLiteral("👩‍🎤") << QStringLiteral("👩‍🎤");
        // The letter and its accent are separate code points here. The base letter is upper-cased
        // and the accent stays attached.
        QTest::newRow("combining mark stays") << QStringLiteral("e\u0301lan") << QStringLiteral("E\u0301")
                                              << QStringLiteral("e\u0301");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QFETCH(QString, first);
        QCOMPARE(avatarInitial(name), initial);
        QCOMPARE(firstCharacter(name), first);
    }

    // Accepted paths become one flat file name, with each slash turned into an underscore.
    void cacheNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file"); // empty: no file
        const QString team = QStringLiteral("teams/0b7a4b9e-4a5e-4f0e-9d2a-2f4c2b1c3d4e/9f2b6c1a-1111-4c2e-8a3b-5d6e7f8a9b0c.jpg");
        QTest::newRow("team picture") << team << QString(team).replace(u'/', u'_');
        QTest::newRow("user picture") << QStringLiteral("8c1d/avatar.jpg") << QStringLiteral("8c1d_avatar.jpg");
        // Refused because a/b/c.jpg would also become a_b_c.jpg, and two pictures would then share
        // one file.
        QTest::newRow("underscore could collide") << QStringLiteral("a_b/c.jpg") << QString();
        QTest::newRow("percent") << QStringLiteral("a%2Fb.jpg") << QString();
        QTest::newRow("backslash") << QStringLiteral("a\\b.jpg") << QString();
        QTest::newRow("control character") << QStringLiteral("a/b\n.jpg") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("dot segment") << QStringLiteral("a/./b.jpg") << QString();
        QTest::newRow("dot-dot segment") << QStringLiteral("../b.jpg") << QString();
        QTest::newRow("only dot-dot") << QStringLiteral("..") << QString();
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QString();
        QTest::newRow("empty segment") << QStringLiteral("a//b.jpg") << QString();
        // 196 letters plus the four of ".jpg" make exactly 200, the longest name accepted; the
        // next row is one over.
        QTest::newRow("200 characters") << QString(196, u'a') + QStringLiteral(".jpg") << QString(196, u'a') + QStringLiteral(".jpg");
        QTest::newRow("201 characters") << QString(197, u'a') + QStringLiteral(".jpg") << QString();
    }
    void cacheNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, file);
        const auto name = avatarCacheFileName(path);
        // A refused path must be refused by the write as well, so a caller that skips the name
        // check still creates no file.
        if (file.isEmpty()) {
            QVERIFY2(!name, qPrintable(name.value_or(QString())));
            QVERIFY(!AvatarCache::instance().writeToDisk(path, QByteArray("x")));
        } else {
            QCOMPARE(name.value_or(QString()), file);
            const auto full = AvatarCache::instance().diskFilePath(path);
            QVERIFY(full);
            // The file has to lie directly in the cache directory, neither in a subdirectory nor
            // outside it.
            QCOMPARE(QFileInfo(*full).dir().absolutePath(), QDir(AvatarCache::instance().diskDirectory()).absolutePath());
        }
    }

    // Oversized or unknown pictures are refused before decoding; large ones
    // are kept at the bound.
    void decodeLimits()
    {
        // A 2:1 picture keeps its shape: the longer side ends at the bound and the shorter one at
        // half of it.
        const QByteArray small = encoded(filled(600, 300, Qt::red), "PNG");
        const auto image = decodeAvatarBytes(small);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(AvatarCache::imageBound, AvatarCache::imageBound / 2));

        QVERIFY(!decodeAvatarBytes(QByteArray("this is not a picture")));
        QVERIFY(!decodeAvatarBytes(QByteArray()));
        // One byte over the limit is enough to be refused.
        QVERIFY(!decodeAvatarBytes(QByteArray(AvatarCache::maxFileBytes + 1, 'x')));

        // A PNG header that claims 20000 x 20000 pixels: refused by its size alone.
        QByteArray bomb = encoded(filled(2, 2, Qt::blue), "PNG");
        // PNG stores its numbers with the highest byte first: 20000 is 0x4E20, so the loop yields
        // 00 00 4E 20.
        auto be32 = [](quint32 v) {
            QByteArray b(4, 0);
            for (int i = 0; i < 4; ++i)
                b[i] = char((v >> (24 - 8 * i)) & 0xff);
            return b;
        };
        // The width sits at byte 16, after the 8-byte signature and the 4-byte length and 4-byte
        // type of the first chunk; the height follows at byte 20.
        bomb.replace(16, 4, be32(20000));
        bomb.replace(20, 4, be32(20000));
        QVERIFY(!decodeAvatarBytes(bomb));
        QVERIFY(!decodeAvatarPicture(bomb));

        // A chosen file: a regular file within the limit, read at full size.
        const QString file = m_dir.filePath(QStringLiteral("pick.png"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Unlike the bytes decoded for the cache, a picked picture must come back unscaled,
        // because the crop is cut from its full pixels.
        f.write(encoded(filled(4000, 3000, Qt::green), "PNG"));
        f.close();
        const auto picked = readAvatarPicture(file);
        QVERIFY(picked);
        QCOMPARE(picked->size(), QSize(4000, 3000));
        // A directory exists but is not a regular file, so it fails just as a missing path does.
        QVERIFY(!readAvatarPicture(m_dir.path()));
        QVERIFY(!readAvatarPicture(m_dir.filePath(QStringLiteral("missing.png"))));
    }

    // Stored ahead: in memory at once and on disk under the path's file
    // name, written atomically (no temporary file left), readable again.
    void storeAheadAndReadBack()
    {
        AvatarCache &cache = AvatarCache::instance();
        const QString path = QStringLiteral("teams/aaaa/bbbb.jpg");
        const QByteArray jpeg = *squareAvatarJPEG(filled(900, 600, QColor(10, 200, 30)), 512);
        // Bytes that do not decode are turned down as a whole: no picture in memory, and, as the
        // directory listing below shows, no file either.
        QVERIFY(!cache.storeAhead(QStringLiteral("teams/x/y.jpg"), QByteArray("no picture")));
        QVERIFY(!cache.memoryImage(QStringLiteral("teams/x/y.jpg")));
        QVERIFY(cache.storeAhead(path, jpeg));
        QVERIFY(cache.memoryImage(path));
        const QString file = cache.diskDirectory() + QStringLiteral("/teams_aaaa_bbbb.jpg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file holds the very bytes handed in, not a re-encoded picture.
        QCOMPARE(f.readAll(), jpeg);
        // Expects exactly one file, so a test that runs earlier must not leave one in the cache
        // directory.
        QCOMPARE(QDir(cache.diskDirectory()).entryList(QDir::Files), QStringList{QStringLiteral("teams_aaaa_bbbb.jpg")});

        // Without this the reads below could be answered from memory and would not reach the disk.
        cache.clearMemory();
        QVERIFY(!cache.memoryImage(path));
        // The counter belongs to the shared cache, so only its growth is compared.
        const int reads = cache.diskReadsStarted();
        std::optional<QImage> a, b;
        // The flags tell a finished read from a pending one; an empty optional alone could mean
        // either.
        bool doneA = false, doneB = false;
        // Two readers of one path share one read.
        [](std::optional<QImage> *out, bool *done, QString p) -> QCoro::Task<> {
            *out = co_await AvatarCache::instance().readFromDisk(p);
            *done = true;
        }(&a, &doneA, path);
        // Pointers and path are passed as parameters because those are kept in the coroutine's
        // frame. Captures would live in the temporary lambda, which is gone before the coroutine
        // resumes.
        [](std::optional<QImage> *out, bool *done, QString p) -> QCoro::Task<> {
            *out = co_await AvatarCache::instance().readFromDisk(p);
            *done = true;
        }(&b, &doneB, path);
        QTRY_VERIFY(doneA && doneB);
        QVERIFY(a && b);
        QCOMPARE(cache.diskReadsStarted(), reads + 1);
        QCOMPARE(a->size(), QSize(AvatarCache::imageBound, AvatarCache::imageBound));
        // A disk read also puts the picture back into memory.
        QVERIFY(cache.memoryImage(path));

        // A path that gets no file reads nothing from disk.
        bool doneC = false;
        // Empty is both the starting value and the expected answer, so the check counts only once
        // doneC is set.
        std::optional<QImage> c;
        [](std::optional<QImage> *out, bool *done) -> QCoro::Task<> {
            *out = co_await AvatarCache::instance().readFromDisk(QStringLiteral("../teams_aaaa_bbbb.jpg"));
            *done = true;
        }(&c, &doneC);
        QTRY_VERIFY(doneC);
        QVERIFY(!c);
    }

    // A picture in the circle of a view: a square of ceil(diameter) points
    // at the screen's ratio, transparent outside the circle, the picture
    // filling it by its shorter side (a wide picture loses its sides: red
    // left half, blue right half meet in the middle).
    void circles_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<qreal>("diameter");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<int>("side");
        QTest::newRow("32 at 1x") << QSize(256, 256) << 32.0 << 1.0 << 32;
        // The diameter is rounded up before the ratio is applied: 22.5 becomes 23, times 2 gives
        // 46. Multiplying first would give 45.
        QTest::newRow("22.5 at 2x") << QSize(256, 256) << 22.5 << 2.0 << 46;
        QTest::newRow("wide, 40 at 1.5x") << QSize(512, 256) << 40.0 << 1.5 << 60;
        QTest::newRow("small picture enlarged") << QSize(16, 16) << 64.0 << 1.0 << 64;
    }

    // The source is red throughout, and a wide one gets a blue right half, so the colours at both
    // edges show which part of the picture was kept.
    void circles()
    {
        QFETCH(QSize, picture);
        QFETCH(qreal, diameter);
        QFETCH(qreal, dpr);
        QFETCH(int, side);
        QImage source(picture, QImage::Format_RGB32);
        source.fill(QColor(200, 0, 0));
        if (picture.width() > picture.height()) {
            QPainter p(&source);
            p.fillRect(QRect(picture.width() / 2, 0, picture.width() / 2, picture.height()), QColor(0, 0, 200));
        }
        const QImage c = circleAvatarImage(source, diameter, dpr);
        QCOMPARE(c.size(), QSize(side, side));
        QCOMPARE(c.devicePixelRatio(), dpr);
        QCOMPARE(c.format(), QImage::Format_ARGB32_Premultiplied);
        // The corners of the square lie outside the circle and must be fully transparent.
        QCOMPARE(qAlpha(c.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(c.pixel(side - 1, side - 1)), 0);
        // Sample points well inside the circle on its middle row, away from the softened edge. For
        // side 60 they are x = 10 and x = 49, about 20 pixels from the centre with a radius of 30.
        const int mid = side / 2, inset = side / 6;
        QCOMPARE(c.pixelColor(inset, mid).alpha(), 255);
        QCOMPARE(c.pixelColor(inset, mid).red(), 200);
        if (picture.width() > picture.height())
            QCOMPARE(c.pixelColor(side - 1 - inset, mid).blue(), 200); // the right half, not squeezed
        else
            QCOMPARE(c.pixelColor(side - 1 - inset, mid).red(), 200);
    }

    // Circles are made once per picture, diameter and ratio, however many
    // ask at once; another size is another circle; clearing the memory
    // drops them.
    void circlesAreShared()
    {
        AvatarCache &cache = AvatarCache::instance();
        const QImage picture = filled(256, 256, Qt::darkGreen);
        const int made = cache.circlesMade();
        QList<QImage> got;
        // Picture and diameter are taken by value, so each coroutine keeps its own while it waits.
        auto ask = [](QList<QImage> *out, QImage pic, qreal d) -> QCoro::Task<> {
            out->append(co_await AvatarCache::instance().circle(pic, d, 1.0));
        };
        // Four requests but two distinct sizes, started before any result is awaited, hence two
        // circles made below.
        for (qreal d : {24.0, 24.0, 24.0, 40.0})
            ask(&got, picture, d);
        QTRY_COMPARE(got.size(), 4);
        QCOMPARE(cache.circlesMade(), made + 2);
        QCOMPARE(cache.memoryCircle(picture, 24, 1.0)->size(), QSize(24, 24));
        QCOMPARE(cache.memoryCircle(picture, 40, 1.0)->size(), QSize(40, 40));
        QVERIFY(!cache.memoryCircle(picture, 40, 2.0));
        // Equal pixels are not enough for a match: this image was created separately and counts as
        // a different picture.
        QVERIFY(!cache.memoryCircle(filled(256, 256, Qt::darkGreen), 24, 1.0)); // another picture
        cache.clearMemory(); // sign-out: the circles go with the pictures
        QVERIFY(!cache.memoryCircle(picture, 24, 1.0));
    }

    // The memory cache is bounded in bytes: old pictures go first.
    void memoryIsBounded()
    {
        AvatarCache &cache = AvatarCache::instance();
        cache.clearMemory();
        const QImage big = filled(AvatarCache::imageBound, AvatarCache::imageBound, Qt::gray);
        const qint64 each = big.sizeInBytes();
        // Ten more pictures than the limit has room for, so storing them all must push some out.
        const int n = int(AvatarCache::memoryLimitBytes / each) + 10;
        for (int i = 0; i < n; ++i) {
            // A deep copy gives every entry its own pixels; plain copies of a QImage would share
            // one buffer.
            QImage copy = big.copy();
            cache.storeInMemory(QStringLiteral("p/%1").arg(i), copy);
        }
        QVERIFY(cache.memoryBytes() <= AvatarCache::memoryLimitBytes);
        QVERIFY(!cache.memoryImage(QStringLiteral("p/0")));
        QVERIFY(cache.memoryImage(QStringLiteral("p/%1").arg(n - 1)));
        // Leaves the shared cache empty for whatever runs next.
        cache.clearMemory();
    }

    // The crop window is 300 points wide and high, and the fitted picture covers it with its
    // shorter side. Each axis may move by half of what sticks out: 600 wide at zoom 1 allows (600
    // - 300) / 2 = 150 points either way, while 300 high allows none.
    void crop_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSizeF>("fitted");
        QTest::addColumn<QPointF>("drag");     // then released
        QTest::addColumn<qreal>("zoom");        // slider, after the drag
        QTest::addColumn<QPointF>("resting");
        QTest::addColumn<QRect>("cut");
        QTest::newRow("landscape centred") << QSize(2000, 1000) << QSizeF(600, 300) << QPointF() << 1.0 << QPointF()
                                           << QRect(500, 0, 1000, 1000);
        // Dragging right uncovers the left part: 400 is cut back to 150 points, which is 500
        // pixels at 1000 / 300 pixels per point, so the cut moves from x = 500 to 0.
        QTest::newRow("landscape far right") << QSize(2000, 1000) << QSizeF(600, 300) << QPointF(400, 80) << 1.0
                                             << QPointF(150, 0) << QRect(0, 0, 1000, 1000);
        QTest::newRow("landscape far left") << QSize(2000, 1000) << QSizeF(600, 300) << QPointF(-999, -40) << 1.0
                                            << QPointF(-150, 0) << QRect(1000, 0, 1000, 1000);
        QTest::newRow("square cannot move at zoom 1") << QSize(800, 800) << QSizeF(300, 300) << QPointF(50, 50) << 1.0
                                                      << QPointF() << QRect(0, 0, 800, 800);
        // At zoom 2 the 800 pixels span 600 points, so the window covers 400 of them, starting at
        // (800 - 400) / 2 = 200.
        QTest::newRow("square zoom 2 re-limits") << QSize(800, 800) << QSizeF(300, 300) << QPointF() << 2.0
                                                 << QPointF() << QRect(200, 200, 400, 400);
        QTest::newRow("portrait") << QSize(1000, 3000) << QSizeF(300, 900) << QPointF(0, -500) << 1.0
                                  << QPointF(0, -300) << QRect(0, 2000, 1000, 1000);
        // With the zoom held at 6, the 600 pixels span 1800 points and the window sees 100 of
        // them, from 250 on.
        QTest::newRow("zoom beyond 6 stops at 6") << QSize(600, 600) << QSizeF(300, 300) << QPointF() << 9.0
                                                  << QPointF() << QRect(250, 250, 100, 100);
    }
    void crop()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSizeF, fitted);
        QFETCH(QPointF, drag);
        QFETCH(qreal, zoom);
        QFETCH(QPointF, resting);
        QFETCH(QRect, cut);
        AvatarCropState s(pixels);
        QCOMPARE(s.fittedSize(), fitted);
        s.dragChanged(drag);
        QCOMPARE(s.offset(), drag); // follows freely while dragging
        // Releasing pulls the offset back within its limits and returns the resting place.
        const QPointF rest = s.dragEnded();
        if (zoom != 1.0)
            s.setZoom(zoom);
        QCOMPARE(s.scale(), qMin<qreal>(zoom, AvatarCropState::maxScale));
        // After a zoom the offset is read again, since setZoom may have changed it; otherwise the
        // value returned on release is compared.
        QCOMPARE(zoom != 1.0 ? s.offset() : rest, resting);
        // A missing rectangle turns into an empty one, which matches no row and so fails the test.
        QCOMPARE(s.cropRect().value_or(QRect()), cut);
        QImage img(pixels, QImage::Format_RGB32);
        img.fill(Qt::white);
        QCOMPARE(s.crop(img).size(), cut.size());
    }

    void pinchAndFallbacks()
    {
        AvatarCropState s(QSize(2000, 1000));
        // Halving would leave the window partly uncovered, so the zoom stays at its lower bound of
        // 1.
        s.pinchChanged(0.5);
        QCOMPARE(s.scale(), 1.0);
        s.pinchChanged(3);
        QCOMPARE(s.scale(), 3.0);
        QCOMPARE(s.offset(), QPointF()); // a pinch moves nothing
        // Ending the pinch makes 3 the base for the next one; 3 x 4 = 12 then stops at 6.
        s.pinchEnded();
        s.pinchChanged(4); // from the last zoom: 3 x 4, limited
        QCOMPARE(s.scale(), 6.0);
        // No bitmap: handed back unchanged.
        AvatarCropState none(QSize(0, 0));
        // An empty picture has no sides to fit, so the size falls back to the window's own 300 x
        // 300.
        QCOMPARE(none.fittedSize(), QSizeF(300, 300));
        QVERIFY(!none.cropRect());
        QVERIFY(none.crop(QImage()).isNull());
        // The picked value: a new id every time.
        const QImage img = filled(4, 4, Qt::red);
        QVERIFY(PickedAvatar::make(img).id != PickedAvatar::make(img).id);
    }
};

// Starts a QCoreApplication without a GUI, which still provides the event loop that the coroutines
// need. The moc output is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestAvatarPieces)
#include "tst_avatarpieces.moc"
