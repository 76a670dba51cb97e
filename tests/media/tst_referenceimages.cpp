/*
 * Checks how reference images are found, decoded and cached for display. Pictures with known sizes
 * and colours are written below a temporary documents folder, which initTestCase registers before
 * the other tests run, and are then decoded at a bound, at full size or cropped to a frame. The
 * image cache returned by refImageCache() is shared by the tests, so entries placed in it by one
 * stay visible to the next unless removed. The last tests cover the cache's limits and the choice
 * of a project's cover.
 */
#include <QTest>

#include "media/ReferenceImageLoading.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"

#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

using namespace media;

// Cache keys, decoding at a bound, at full size and to fill a frame (also
// from a thumbnail the cache holds), the limits checked before decoding, the
// cache's bounds and the project cover.
class TestReferenceImages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_docs;

    // Only a path; the folder is created by writeImage when it first needs it.
    QString documents() const { return m_docs.filePath(QStringLiteral("Documents")); }

    // The transformation is recorded as metadata and the pixels are written as given, so a reader
    // has to apply it to get the intended view. The format is passed explicitly and does not
    // depend on the extension of the name.
    QString writeImage(const QString &name, const QImage &img, const char *format,
                       QImageIOHandler::Transformations t = QImageIOHandler::TransformationNone)
    {
        const QString path = documents() + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImageWriter w(path, format);
        w.setTransformation(t);
        w.write(img);
        return path;
    }

    // Red grows to the right and green downwards. The integer division keeps both below 255: at a
    // width of 400 the last column has 399 * 255 / 400 = 254.
    static QImage gradient(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = qRgb(x * 255 / w, y * 255 / h, 90);
        }
        return img;
    }

    // The checksum PNG requires after each chunk, worked out bit by bit without a table.
    static quint32 crc32(const QByteArray &data)
    {
        quint32 c = 0xffffffffu;
        for (char ch : data) {
            c ^= quint8(ch);
            // 0u - (c & 1u) is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    }

    // A PNG whose header claims a size, without pixel data.
    static QByteArray pngHeader(quint32 w, quint32 h)
    {
        // The type is kept together with the fields because the checksum covers both, but not the
        // length written before them.
        QByteArray ihdr("IHDR");
        // PNG stores numbers with the highest byte first, whatever the byte order of the machine.
        for (quint32 v : {w, h}) {
            ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
        }
        // Eight bits per channel, RGB colour, then the standard compression and filter methods and
        // no interlacing.
        ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
        QByteArray out("\x89PNG\r\n\x1a\n", 8);
        // The length counts the fields only: 4 + 4 bytes for the size and 5 for the rest make 13,
        // or 0x0d.
        out.append(QByteArray::fromHex("0000000d"));
        out.append(ihdr);
        const quint32 c = crc32(ihdr);
        out.append(char(c >> 24)).append(char(c >> 16)).append(char(c >> 8)).append(char(c));
        return out;
    }

private slots:
    // Qt Test calls this before the other slots; decoding files below documents() depends on it.
    void initTestCase() { model::referenceImages::setDocumentsFolder(documents()); }

    // Full size uses the path alone and each bound adds its own suffix, so one picture can have
    // several entries side by side. cachedFilling relies on this when it places two thumbnails of
    // the same path.
    void cacheKeys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("bound"); // -1: none
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "/a/b.jpg" << -1 << "/a/b.jpg";
        QTest::newRow("bounded") << "/a/b.jpg" << 512 << "/a/b.jpg@512";
        QTest::newRow("storage key") << "p/s/x.png" << 160 << "p/s/x.png@160";
    }
    void cacheKeys()
    {
        QFETCH(QString, path);
        QFETCH(int, bound);
        QFETCH(QString, key);
        QCOMPARE(referenceImageCacheKey(path, bound < 0 ? std::nullopt : std::optional<int>(bound)), key);
    }

    // Only the end of the path counts, in either letter case.
    void gifPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("gif");
        QTest::newRow("lower") << "a/b.gif" << true;
        QTest::newRow("upper") << "a/b.GIF" << true;
        QTest::newRow("other extension") << "a/b.png" << false;
        QTest::newRow("gif in the middle") << "a/b.gif.png" << false;
    }
    void gifPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, gif);
        QCOMPARE(isGIFPath(path), gif);
    }

    void decodeAtBoundAndFullSize()
    {
        const QString path = writeImage(QStringLiteral("photo.jpg"), gradient(4000, 3000), "jpeg");
        auto thumb = decodeReferenceImage(path, 160);
        QVERIFY(thumb);
        // The bound is for the longer side: 3000 * 160 / 4000 = 120.
        QCOMPARE(thumb->size(), QSize(160, 120));
        QCOMPARE(thumb->devicePixelRatio(), 1.0);
        auto full = decodeReferenceImage(path, std::nullopt);
        QVERIFY(full);
        QCOMPARE(full->size(), QSize(4000, 3000));
        // A bound larger than the image does not enlarge it.
        QCOMPARE(decodeReferenceImage(path, 8000)->size(), QSize(4000, 3000));

        // The EXIF orientation is applied.
        const QString rotated = writeImage(QStringLiteral("rot.jpg"), gradient(400, 200), "jpeg",
                                           QImageIOHandler::TransformationRotate90);
        // 400x200 is stored and a quarter turn makes it 200x400 as shown. The bound of 100 then
        // applies to the height, which gives 50x100.
        QCOMPARE(decodeReferenceImage(rotated, std::nullopt)->size(), QSize(200, 400));
        QCOMPARE(decodeReferenceImage(rotated, 100)->size(), QSize(50, 100));
    }

    // A picture decoded to fill a frame: centred, the overflow cut, never
    // enlarged, at most half as large again as the frame on a side (a JPEG
    // at its reduced size, without a second scaling), the orientation
    // applied. The picture as shown: bands across the top and the bottom
    // (cut off in a wider frame), red on the left and yellow on the right.
    void decodeFilling_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("rotated");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("camera JPEG, an eighth") << "jpeg" << QSize(4000, 3000) << false << QSize(500, 281);
        QTest::newRow("stored JPEG, a quarter") << "jpeg" << QSize(1600, 1200) << false << QSize(400, 225);
        QTest::newRow("turned JPEG") << "jpeg" << QSize(4000, 3000) << true << QSize(500, 281);
        QTest::newRow("PNG") << "png" << QSize(1200, 900) << false << QSize(384, 216);
        QTest::newRow("small JPEG, not enlarged") << "jpeg" << QSize(240, 180) << false << QSize(240, 135);
    }
    void decodeFilling()
    {
        QFETCH(QString, format);
        QFETCH(QSize, shown);
        QFETCH(bool, rotated);
        QFETCH(QSize, expected);
        QImage picture(shown, QImage::Format_RGB32);
        QPainter p(&picture);
        // Cutting 4:3 to 16:9 removes a quarter of the height, an eighth at each end: 375 of 3000
        // rows at the top and at the bottom. That is just the height of the bands, so a centred
        // cut leaves none of them.
        const int band = shown.height() / 8;
        p.fillRect(QRect(0, 0, shown.width() / 2, shown.height()), QColor(220, 30, 30));
        p.fillRect(QRect(shown.width() / 2, 0, shown.width() - shown.width() / 2, shown.height()), QColor(240, 220, 20));
        p.fillRect(QRect(0, 0, shown.width(), band), QColor(20, 40, 220));
        p.fillRect(QRect(0, shown.height() - band, shown.width(), band), QColor(20, 200, 40));
        p.end();
        // Turned back by 90 degrees before storing, so that the recorded turn of 90 restores the
        // picture as shown.
        const QImage stored = rotated ? picture.transformed(QTransform().rotate(-90)) : picture;
        const QString path = writeImage(QStringLiteral("fill.") + format, stored, qPrintable(format),
                                        rotated ? QImageIOHandler::TransformationRotate90
                                                : QImageIOHandler::TransformationNone);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto image = decodeImageFilling(f.readAll(), QSize(384, 216));
        QVERIFY(image);
        QCOMPARE(image->size(), expected);
        QCOMPARE(image->format(), QImage::Format_RGB32);
        // The tolerance of 50 per channel absorbs JPEG loss and scaling. The four colours stay
        // distinct under it: red and yellow differ by 190 in green, and both bands differ from
        // them by at least 200 in red.
        auto near = [](QRgb c, QColor want) {
            return std::abs(qRed(c) - want.red()) < 50 && std::abs(qGreen(c) - want.green()) < 50
                && std::abs(qBlue(c) - want.blue()) < 50;
        };
        const int w = image->width(), h = image->height();
        // Rows close to the top and bottom edges would show a band if the cut were off centre. The
        // columns at an eighth and seven eighths stay clear of the seam between red and yellow.
        for (int y : {2, h / 2, h - 3}) {
            QVERIFY2(near(image->pixel(w / 8, y), QColor(220, 30, 30)), qPrintable(QString::number(y)));
            QVERIFY2(near(image->pixel(w * 7 / 8, y), QColor(240, 220, 20)), qPrintable(QString::number(y)));
        }
    }

    // A thumbnail the table or the board holds serves when it fills the
    // frame without enlarging; a smaller one does not.
    void cachedFilling()
    {
        // No file is written at this path, so whatever is returned can only come from the cache.
        const QString path = documents() + QStringLiteral("/held.jpg");
        QImage blue(512, 384, QImage::Format_RGB32);
        blue.fill(QColor(0, 0, 255));
        refImageCache().setObject(referenceImageCacheKey(path, 160), blue.scaled(160, 120), 1);
        // 160x120 would have to be enlarged to cover 384x216, so it is not used.
        QVERIFY(!cachedImageFilling(path, QSize(384, 216)));
        refImageCache().setObject(referenceImageCacheKey(path, 512), blue, 1);
        const auto held = cachedImageFilling(path, QSize(384, 216));
        QVERIFY(held);
        // 512x384 covers the frame and is only cut, not scaled down: 512 * 216 / 384 = 288.
        QCOMPARE(held->size(), QSize(512, 288));
        QCOMPARE(held->pixel(10, 10), qRgb(0, 0, 255));
        // Another path's thumbnail is not this one's.
        QVERIFY(!cachedImageFilling(documents() + QStringLiteral("/held.jp"), QSize(384, 216)));
        // The cache outlives this test, so both entries are taken out again.
        refImageCache().remove(referenceImageCacheKey(path, 160));
        refImageCache().remove(referenceImageCacheKey(path, 512));
    }

    void refusedSources_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << QString();
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/x.jpg");
        QTest::newRow("bare name") << QStringLiteral("nothing-here.jpg");
        QTest::newRow("storage key not cached") << QStringLiteral("p/s/none.jpg");
        QTest::newRow("key with dots") << QStringLiteral("../../etc/passwd");
    }
    // Each source must give an empty optional, without waiting for a download.
    void refusedSources()
    {
        QFETCH(QString, path);
        QVERIFY(!decodeReferenceImage(path, 100));
    }

    void limitsBeforeDecoding()
    {
        // Not an image at all, a header claiming 40000 x 40000, and a file
        // outside the application's folders.
        const QString junk = documents() + QStringLiteral("/junk.png");
        // The folder must already exist here; writeImage creates it in the earlier decoding tests.
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello");
        f.close();
        QVERIFY(!decodeReferenceImage(junk, std::nullopt));
        QVERIFY(!decodeImageData(pngHeader(40000, 40000), 100));
        QVERIFY(!decodeImageData(pngHeader(20000, 20000), 100)); // 400 megapixels
        QTemporaryDir outside;
        const QString elsewhere = outside.filePath(QStringLiteral("x.png"));
        QVERIFY(gradient(10, 10).save(elsewhere));
        // A valid image, refused for its location alone: once the path is allowed, the same call
        // succeeds.
        QVERIFY(!decodeReferenceImage(elsewhere, std::nullopt));
        model::referenceImages::allowUserChosenFile(elsewhere);
        QVERIFY(decodeReferenceImage(elsewhere, std::nullopt));
    }

    void storageKeyFromLocalCache()
    {
        // A storage key resolves to its downloaded copy; nothing is fetched when it is there.
        const auto cached = model::remoteReferenceImageCacheUrl(QStringLiteral("p1/s1/a.png"), true);
        QVERIFY(cached);
        // Stands in for an earlier download by placing the picture where the loader looks for it.
        QVERIFY(gradient(30, 20).save(*cached, "PNG"));
        bool done = false;
        std::optional<QImage> img;
        // Named so that its captures outlive the suspended coroutine; the test waits for done
        // before they go out of scope.
        auto run = [&]() -> QCoro::Task<> {
            img = co_await loadReferenceImage(QStringLiteral("p1/s1/a.png"));
            done = true;
        };
        run();
        QTRY_VERIFY(done);
        QVERIFY(img);
        QCOMPARE(img->size(), QSize(30, 20));
        // Loaded without a bound, so the entry is under the bare key.
        QVERIFY(refImageCache().contains(QStringLiteral("p1/s1/a.png")));
        // A second load is a cache hit: the same bitmap.
        done = false;
        std::optional<QImage> again;
        auto run2 = [&]() -> QCoro::Task<> {
            again = co_await loadReferenceImage(QStringLiteral("p1/s1/a.png"));
            done = true;
        };
        run2();
        QTRY_VERIFY(done);
        // QImage copies share one cacheKey until one is modified, while a second decoding would
        // produce a new one.
        QCOMPARE(again->cacheKey(), img->cacheKey());

        done = false;
        auto run3 = [&]() -> QCoro::Task<> {
            // img still holds the first bitmap, so the check below shows that an empty path really
            // yields an empty result.
            img = co_await loadReferenceImage(QString());
            done = true;
        };
        run3();
        QTRY_VERIFY(done);
        QVERIFY(!img);
    }

    void cacheBounds()
    {
        // Each entry is given a cost of 16 bytes, yet 200 are kept with a cost limit of 0: zero
        // means no limit by cost, leaving the count as the only bound.
        ImageCache cache(200, 0);
        QImage img(2, 2, QImage::Format_RGB32);
        for (int i = 0; i < 201; ++i)
            cache.setObject(QString::number(i), img, img.sizeInBytes());
        QCOMPARE(cache.count(), 200);
        // The 201st insertion pushes out exactly one entry, the oldest.
        QVERIFY(!cache.contains(QStringLiteral("0")));
        QVERIFY(cache.contains(QStringLiteral("200")));
        QCOMPARE(refImageCache().countLimit(), 200);
        // Unlike the cache above, the shared one is also bounded by cost.
        QVERIFY(refImageCache().costLimit() > 0);
    }

    void projectCover()
    {
        using model::Shot;
        // Declared before the store, so it is destroyed after it and the folder outlives the open
        // database.
        QTemporaryDir dir;
        store::Store store;
        // A returned value means that opening failed.
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
        auto *projectPtr = new model::Project(QStringLiteral("P"), model::ProjectType::ad,
                                              model::ProjectOrientation::landscape, QString(), std::nullopt,
                                              QDateTime::currentDateTimeUtc());
        store.insert(projectPtr);
        model::Project &project = *projectPtr;
        // Builds a shot, attaches it to the project and only then inserts it. The order passed in
        // is independent of the order of creation.
        auto make = [&](int order, QStringList paths, std::optional<QString> single) {
            Shot::Values v;
            v.order = order;
            v.refImagePaths = paths;
            v.refImagePath = single;
            auto *s = new Shot(v);
            s->setProject(&project);
            store.insert(s);
            return s;
        };
        // A project without shots has no cover.
        QVERIFY(!coverImagePath(project));
        make(2, {QStringLiteral("b1"), QStringLiteral("b2")}, std::nullopt);
        make(1, {}, std::nullopt);
        make(3, {QStringLiteral("c1")}, std::nullopt);
        // The shot of order 1 comes first but has no image, so it is passed over. Order 2 is next,
        // and the first of its two paths is taken.
        QCOMPARE(coverImagePath(project), std::optional<QString>(QStringLiteral("b1")));
    }
};

QTEST_MAIN(TestReferenceImages)
#include "tst_referenceimages.moc"
