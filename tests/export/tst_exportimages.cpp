// The reference images of the export renderers: each image decoded once
// and handed out again (the same bitmap, so a PDF embeds it once), at most
// a few kept for a later use and the others decoded again, missing images
// as none; a thumbnail the table or the board holds used instead of the
// file.

#include "export/ExportImages.h"

#include "media/ReferenceImageLoading.h"
#include "model/ReferenceImages.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace exporting;

class TestExportImages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString picture(const QString &name, QColor colour)
    {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        image.save(path, "JPG", 90);
        return path;
    }

private slots:
    void initTestCase() { model::referenceImages::setDocumentsFolder(m_dir.path()); }

    void eachImageDecodedOnce_data()
    {
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("decodes");
        QTest::newRow("kept for later uses") << 16 << 3;
        QTest::newRow("none kept: decoded again") << 0 << 5;
    }
    void eachImageDecodedOnce()
    {
        QFETCH(int, kept);
        QFETCH(int, decodes);
        const QString a = picture(QStringLiteral("a.jpg"), QColor(200, 0, 0));
        const QString b = picture(QStringLiteral("b.jpg"), QColor(0, 200, 0));
        const QString c = picture(QStringLiteral("c.jpg"), QColor(0, 0, 200));
        const QSize cell(384, 216);
        ImagePrefetcher images({{a, cell}, {b, cell}, {a, cell}, {QString(), cell}, {c, cell}, {a, cell},
                                {m_dir.filePath(QStringLiteral("missing.jpg")), cell}},
                               0, kept);
        QCOMPARE(images.decodeCount(), decodes + 1); // and the missing file's
        QList<std::optional<QImage>> got;
        for (qsizetype i = 0; i < images.size(); ++i)
            got.append(images.take(i));
        QVERIFY(got.at(0) && got.at(1) && got.at(2) && got.at(4) && got.at(5));
        QVERIFY(!got.at(3) && !got.at(6));
        QCOMPARE(qRed(got.at(0)->pixel(10, 10)) > 150, true);
        QCOMPARE(qGreen(got.at(1)->pixel(10, 10)) > 150, true);
        QCOMPARE(qBlue(got.at(4)->pixel(10, 10)) > 150, true);
        // One bitmap for every use when it could be kept.
        QCOMPARE(got.at(2)->cacheKey() == got.at(0)->cacheKey(), kept > 0);
        QCOMPARE(got.at(5)->cacheKey() == got.at(0)->cacheKey(), kept > 0);
        QCOMPARE(got.at(2)->pixel(10, 10), got.at(0)->pixel(10, 10));
    }

    // The table's thumbnail serves the export instead of the file.
    void heldThumbnailServes()
    {
        const QString path = picture(QStringLiteral("held.jpg"), QColor(200, 0, 0));
        QImage blue(512, 384, QImage::Format_RGB32);
        blue.fill(QColor(0, 0, 255));
        media::refImageCache().setObject(media::referenceImageCacheKey(path, 512), blue, blue.sizeInBytes());
        const auto image = loadFilledImage(path, QSize(384, 216));
        media::refImageCache().remove(media::referenceImageCacheKey(path, 512));
        QVERIFY(image);
        QCOMPARE(image->pixel(10, 10), qRgb(0, 0, 255));
        // Without it, the file.
        QVERIFY(qRed(loadFilledImage(path, QSize(384, 216))->pixel(10, 10)) > 150);
    }
};

QTEST_MAIN(TestExportImages)
#include "tst_exportimages.moc"
