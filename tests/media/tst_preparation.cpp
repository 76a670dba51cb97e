/*
 * Exercises how a new reference image is turned into the data, extension and content type to
 * upload, and how the idea-inbox list is kept in memory and on disk. Most cases build their input
 * in memory, write it into a temporary folder and pass it through a coroutine that a helper waits
 * for on the event loop. The result's size, type and bytes are then compared with computed values,
 * often for pasted data as well as for a file. The cache case follows a fixed sequence, because
 * each step relies on what the one before stored or cleared.
 */
#include <QBuffer>
#include <QStandardPaths>
#include <QTest>

#include "GifTestData.h"
#include "media/GifDecoder.h"
#include "media/IdeaInboxListCache.h"
#include "media/ReferenceImagePreparation.h"

#include <QImageReader>
#include <QTemporaryDir>

using namespace media;

// The stored forms of new reference images (GIF passed through or
// re-encoded, everything else a bounded JPEG) and the idea-inbox list cache.
class TestPreparation : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The file is closed by the destructor of f on return, so callers can read the path at once. A
    // name used twice overwrites the earlier file.
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    // Gives an empty array when Qt has no writer for the format, since save() then writes nothing.
    static QByteArray encode(const QImage &img, const char *format)
    {
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        img.save(&b, format);
        return out;
    }

    // Asks the reader for the size without decoding the whole picture; unreadable data gives an
    // invalid QSize, which matches no expected size.
    static QSize sizeOf(const QByteArray &data)
    {
        QBuffer b;
        b.setData(data);
        b.open(QIODevice::ReadOnly);
        return QImageReader(&b).size();
    }

    struct Result
    {
        std::optional<UploadTriple> triple;
        QStringList progress;
    };

    Result prepareFile(const QString &path, const QString &suffix = {})
    {
        Result r;
        bool done = false;
        // The lambda object holds the captures the coroutine uses after it suspends, so it has to
        // be a named local that lives until done is set.
        auto run = [&]() -> QCoro::Task<> {
            r.triple = co_await prepareReferenceImageUpload(
                path, [&](const std::optional<QString> &t) { r.progress << t.value_or(QStringLiteral("<none>")); },
                suffix);
            done = true;
        };
        run();
        // QTRY_VERIFY_WITH_TIMEOUT spins the event loop, which lets the coroutine resume. On
        // failure the macro executes a plain return, which would not compile in a function
        // returning Result, hence the void lambda around it.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 60000); }();
        return r;
    }

    std::optional<UploadTriple> preparePasted(const QByteArray &data)
    {
        std::optional<UploadTriple> out;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            out = co_await preparePastedReferenceImage(data);
            done = true;
        };
        run();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 60000); }();
        return out;
    }

    // Pseudo-random green over repeating red and blue ramps. The fixed seed makes every call with
    // the same size return the same picture, and the unsigned multiplication wraps by definition.
    static QImage noise(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = qRgb(x % 256, seed >> 24, y % 256);
            }
        }
        return img;
    }

private slots:
    // The longer side is bounded at 1600 and the other follows in proportion: 2880x1800 gives 1800
    // * 1600 / 2880 = 1000, and 1700x100 gives 94.1, rounded to 94. 1000x800 is already within the
    // bound and stays.
    void stillsBecomeBoundedJpeg_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("output");
        QTest::newRow("PNG screenshot 2880x1800") << "PNG" << QSize(2880, 1800) << QSize(1600, 1000);
        QTest::newRow("1000x800 keeps its size") << "PNG" << QSize(1000, 800) << QSize(1000, 800);
        QTest::newRow("portrait JPEG") << "JPEG" << QSize(1200, 3200) << QSize(600, 1600);
        QTest::newRow("TIFF") << "TIFF" << QSize(2000, 500) << QSize(1600, 400);
        QTest::newRow("WebP") << "WEBP" << QSize(1700, 100) << QSize(1600, 94);
    }
    void stillsBecomeBoundedJpeg()
    {
        QFETCH(QString, format);
        QFETCH(QSize, input);
        QFETCH(QSize, output);
        QImage img(input, QImage::Format_ARGB32);
        img.fill(QColor(20, 120, 200, 128));
        const QByteArray data = encode(img, format.toLatin1().constData());
        // The TIFF and WebP writers are Qt plugins; without one the row fails here with a clear
        // message rather than later as an unreadable image.
        QVERIFY2(!data.isEmpty(), "no writer for the format");
        const Result r = prepareFile(write(QStringLiteral("still.") + format.toLower(), data));
        QVERIFY(r.triple);
        QCOMPARE(r.triple->extension, QStringLiteral("jpg"));
        QCOMPARE(r.triple->contentType, QStringLiteral("image/jpeg"));
        // The two bytes every JPEG stream starts with, so the content is checked and not just the
        // declared type.
        QVERIFY(r.triple->data.startsWith("\xff\xd8"));
        QCOMPARE(sizeOf(r.triple->data), output);
        QVERIFY(r.progress.isEmpty());
        // Pasted data of the same image gives the same form.
        const auto pasted = preparePasted(data);
        QVERIFY(pasted);
        QCOMPARE(sizeOf(pasted->data), output);
    }

    // Qt::transparent has black colour channels, so dropping the alpha without painting on white
    // would give black. The threshold of 245 instead of 255 leaves room for JPEG loss.
    void transparentAreasOnWhite()
    {
        QImage img(10, 10, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        const auto jpeg = referenceJPEGData(encode(img, "PNG"));
        QVERIFY(jpeg);
        QImage back = QImage::fromData(*jpeg);
        QVERIFY(QColor(back.pixel(5, 5)).lightness() > 245);
    }

    // Pins both sides of the size limit: exactly gifSizeLimit bytes is still passed through, one
    // more is re-encoded.
    void gifAtTheLimitPassesThrough()
    {
        const QByteArray small = giftest::makeAnimation(QSize(60, 40), 3, 10);
        // Keeps the animation small, as the padding length below is the limit minus this size and
        // must not be negative.
        QVERIFY(small.size() < 65536);
        QByteArray atLimit = small;
        atLimit.append(QByteArray(gifSizeLimit - small.size(), '\0')); // bytes after the trailer
        QCOMPARE(atLimit.size(), gifSizeLimit);
        Result r = prepareFile(write(QStringLiteral("limit.gif"), atLimit));
        QVERIFY(r.triple);
        QCOMPARE(r.triple->extension, QStringLiteral("gif"));
        QCOMPARE(r.triple->contentType, QStringLiteral("image/gif"));
        QCOMPARE(r.triple->data, atLimit); // unchanged
        QVERIFY(r.progress.isEmpty());

        // One byte more: re-encoded at 720 px (here: smaller already), with the progress text.
        QByteArray over = atLimit;
        over.append('\0');
        r = prepareFile(write(QStringLiteral("over.gif"), over), QStringLiteral("（1/3）"));
        QVERIFY(r.triple);
        QCOMPARE(r.triple->extension, QStringLiteral("gif"));
        // The padding is not part of any frame, so re-encoding drops it and the result is small
        // again.
        QVERIFY(r.triple->data.size() < gifSizeLimit);
        // Exactly one report is expected, with the suffix placed before the ellipsis.
        QCOMPARE(r.progress, QStringList{QStringLiteral("正在压缩 GIF（1/3）…")});
        auto dec = GifDecoder::open(r.triple->data);
        QVERIFY(dec);
        // At this size no frame is dropped: all three remain, and their delay of 10 hundredths
        // reads back as 0.1 s.
        QCOMPARE(dec->frameCount(), 3);
        QCOMPARE(dec->delays(), (QList<double>{0.1, 0.1, 0.1}));

        // Pasted, the same happens without a progress text.
        const auto pasted = preparePasted(over);
        QVERIFY(pasted);
        QCOMPARE(pasted->extension, QStringLiteral("gif"));
    }

    void largeGifShrinksToBoundAndHalfRate()
    {
        // Noise frames of 900 x 900 compress badly: over the limit as they
        // are and at 720 px; at 480 px with every other frame they fit.
        media::GifEncoder enc(QSize(900, 900));
        // Turning the square noise by a quarter each time keeps the canvas at 900x900 but makes
        // successive frames differ, so little can be saved between them.
        for (int i = 0; i < 22; ++i)
            enc.addFrame(noise(900, 900).transformed(QTransform().rotate(90 * (i % 4))), 0.05);
        const QByteArray big = *enc.finish();
        QVERIFY2(big.size() > gifSizeLimit, qPrintable(QString::number(big.size())));
        const auto at720 = reencodeGIF(big, 720, 1);
        QVERIFY(at720);
        const Result r = prepareFile(write(QStringLiteral("big.gif"), big));
        QVERIFY(r.triple);
        // Whether 720 px suffices depends on how well the encoder compresses, so both outcomes are
        // accepted. If it fits, the prepared size must equal this direct re-encoding; if not, the
        // smaller form is checked: 22 frames at every other one leave 11.
        if (at720->size() <= gifSizeLimit) {
            QCOMPARE(r.triple->data.size(), at720->size());
        } else {
            QCOMPARE(r.triple->extension, QStringLiteral("gif"));
            auto dec = GifDecoder::open(r.triple->data);
            QVERIFY(dec);
            QCOMPARE(dec->canvasSize(), QSize(480, 480));
            QCOMPARE(dec->frameCount(), 11);
            QCOMPARE(dec->delays().first(), 0.1); // two frames of 0.05 s
        }
    }

    void gifsThatCannotBeReencodedBecomeJpeg()
    {
        // Frames that together are beyond the decoder's work limit: the
        // re-encoding is refused, the first frame is stored as a JPEG
        // (without a second attempt).
        QByteArray gif = giftest::hostileGif(QSize(4096, 2048), giftest::frameRecord(QSize(4096, 2048)), 80);
        QVERIFY(!GifDecoder::open(gif)->withinWorkLimit());
        // Pads to one byte over the limit, since a smaller GIF would be passed through and never
        // reach the re-encoding.
        gif.append(QByteArray(gifSizeLimit + 1 - gif.size(), '\0'));
        const Result r = prepareFile(write(QStringLiteral("costly.gif"), gif));
        QVERIFY(r.triple);
        QCOMPARE(r.triple->extension, QStringLiteral("jpg"));
        // 4096x2048 bounded at 1600 gives 2048 * 1600 / 4096 = 800.
        QCOMPARE(sizeOf(r.triple->data), QSize(1600, 800));
    }

    // PNG data under a .gif name comes out as a JPEG, so the content decides and not the
    // extension. At 300x200 it is within the bound and keeps its size.
    void notAGifByName()
    {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::red);
        const Result r = prepareFile(write(QStringLiteral("fake.gif"), encode(img, "PNG")));
        QVERIFY(r.triple);
        QCOMPARE(r.triple->extension, QStringLiteral("jpg"));
        QCOMPARE(sizeOf(r.triple->data), QSize(300, 200));
    }

    // Each input that cannot be used must give an empty optional.
    void unreadableInputs()
    {
        QVERIFY(!prepareFile(m_dir.filePath(QStringLiteral("missing.png"))).triple);
        QVERIFY(!prepareFile(m_dir.path()).triple); // a folder
        QVERIFY(!prepareFile(write(QStringLiteral("text.png"), "just text")).triple);
        QVERIFY(!preparePasted(QByteArray()));
        // Within the limit a GIF is passed through undecoded, but only one
        // that the application's decoder can open (its records are read,
        // no pixel): a signature alone, or a screen beyond the decoder's
        // limits, would be stored and never shown.
        QVERIFY(!preparePasted(QByteArray("GIF89a and then nothing")));
        // 65535 is the largest side the 16-bit size fields of a GIF can hold.
        QVERIFY(!preparePasted(giftest::hostileGif(QSize(65535, 65535), giftest::frameRecord(QSize(1, 1)), 1)));
        // The counterpart from the same builder: with an ordinary 40x30 screen the data is
        // accepted as a GIF.
        QCOMPARE(preparePasted(giftest::hostileGif(QSize(40, 30), giftest::frameRecord(QSize(40, 30)), 2))->extension,
                 QStringLiteral("gif"));
    }

    void ideaInboxListCache()
    {
        // Has to come before any cache call: it switches QStandardPaths to separate test
        // locations, so that the purge does not touch a user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        IdeaInboxListCache::purge(); // nothing there: no message, no failure
        QVERIFY(IdeaInboxListCache::store(QStringLiteral("User-A"), "[1]"));
        // Stored as "User-A" and found as "user-a": the letter case of the user does not matter.
        QCOMPARE(IdeaInboxListCache::load(QStringLiteral("user-a")), std::optional<QByteArray>("[1]"));
        // Empties the copy in memory, so the next load can only succeed from the file.
        IdeaInboxListCache::memory() = {};
        QCOMPARE(IdeaInboxListCache::load(QStringLiteral("User-A")), std::optional<QByteArray>("[1]")); // from disk
        QVERIFY(!IdeaInboxListCache::load(QStringLiteral("someone-else")));
        // One byte over maxListBytes, under a key shaped like a relative path: nothing may be
        // stored.
        QVERIFY(!IdeaInboxListCache::store(QStringLiteral("../../x"), QByteArray(IdeaInboxListCache::maxListBytes + 1, 'x')));
        const QString dir = IdeaInboxListCache::cacheDirectory();
        QVERIFY(QDir(dir).exists());
        QVERIFY(QDir(dir).entryList(QDir::Files).first().endsWith(QLatin1String(".json")));
        IdeaInboxListCache::purge();
        // Purging removes the folder itself, and the load after it must find nothing in memory
        // either.
        QVERIFY(!QDir(dir).exists());
        QVERIFY(!IdeaInboxListCache::load(QStringLiteral("User-A")));
    }
};

// The class is declared in a .cpp file, so the moc output is included below; without it the
// Q_OBJECT members would be undefined.
QTEST_MAIN(TestPreparation)
#include "tst_preparation.moc"
