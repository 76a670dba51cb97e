// The long storyboard image: image boxes by orientation, the quarter-step
// scale and its tiles, the meta line and durations, a rendered PNG of the
// right size whose cards show their reference images, and a bitmap that
// cannot be allocated failing cleanly instead of crashing.

#include "support/InspectionImage.h"
#include "export/ExportSnapshot.h"
#include "export/ExportText.h"
#include "export/LongImage.h"
#include "model/ReferenceImages.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace exporting;
using namespace exporting::longimage;

namespace {

// Fills in only the number, the status and the content; size, scene, movement, duration, tags and
// image paths keep their defaults, so each test sets just the values it checks.
ShotSnapshot shotWith(const QString &number, const QString &content)
{
    ShotSnapshot s;
    s.number = number;
    s.status = model::ShotStatus::pending;
    s.statusLabel = QStringLiteral("待拍");
    s.content = content;
    return s;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data, and once if there
// is none. The class has no members: the slots depend on each other only through what they set by
// free functions, the documents folder and the bitmap limit.
class TestLongImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected boxes fit within 120 by 150 pt. The width is 120 unless the height would then
    // pass 150: 3:4 would need 120 / 0.75 = 160, so the height stays at 150 and the width becomes
    // 150 * 0.75 = 112.5. An aspect of 0 gets the 16:9 box.
    void boxes_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QSizeF>("box");
        QTest::newRow("16:9") << 16.0 / 9 << QSizeF(120, 67.5);
        QTest::newRow("9:16") << 9.0 / 16 << QSizeF(84.375, 150);
        QTest::newRow("1:1") << 1.0 << QSizeF(120, 120);
        QTest::newRow("4:5") << 0.8 << QSizeF(120, 150);
        QTest::newRow("3:4") << 0.75 << QSizeF(112.5, 150);
        QTest::newRow("4:3") << 4.0 / 3 << QSizeF(120, 90);
        QTest::newRow("1.85:1") << 1.85 << QSizeF(120, 120 / 1.85);
        QTest::newRow("unrecognised") << 0.0 << QSizeF(120, 67.5);
    }
    void boxes()
    {
        QFETCH(double, aspect);
        QFETCH(QSizeF, box);
        const QSizeF got = imageBox(aspect);
        QVERIFY(qFuzzyCompare(got.width(), box.width()) && qFuzzyCompare(got.height(), box.height()));
    }

    // The rows are the height times the scale: 50,000 pt at 2.25 gives 112,500 rows. The scale is
    // 3 for the shorter pages and down to 1 for the longest one here.
    void scale_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("tiles");
        QTest::newRow("10,000 pt") << 10000.0 << 3.0 << 30000 << 2;
        QTest::newRow("50,000 pt") << 50000.0 << 2.25 << 112500 << 8;
        QTest::newRow("300,000 pt") << 300000.0 << 1.0 << 300000 << 20;
        QTest::newRow("short") << 500.0 << 3.0 << 1500 << 1;
    }
    void scale()
    {
        QFETCH(double, height);
        QFETCH(double, scale);
        QFETCH(int, rows);
        QFETCH(int, tiles);
        const double s = scaleFor(height);
        QCOMPARE(s, scale);
        QCOMPARE(int(std::ceil(height * s)), rows);
        // Rounds up, so a last tile that is only partly filled still counts.
        QCOMPARE((rows + tileRows - 1) / tileRows, tiles);
        // The width rounds up too: 390 * 2.25 = 877.5 becomes 878, where int() would cut it to
        // 877, hence the separate case. The other scales are whole numbers.
        QCOMPARE(int(std::ceil(pageWidth * s)), height == 50000.0 ? 878 : int(390 * scale));
    }

    void texts()
    {
        QCOMPARE(longimage::durationText(12.0), QStringLiteral("12 秒"));
        // A whole number of seconds has no decimals, any other value here shows six.
        QCOMPARE(longimage::durationText(2.5), QStringLiteral("2.500000 秒"));
        QCOMPARE(longimage::durationText(std::nullopt), QString());
        ShotSnapshot s = shotWith(QStringLiteral("1"), QString());
        s.size = QStringLiteral(" \t");
        // An ideographic space counts as blank like the space and tab above, so neither value
        // leaves a part or a separator in the line. The movement stays blank for the second check
        // as well.
        s.movement = QStringLiteral("\u3000");
        QCOMPARE(metaLine(s), QString());
        s.size = QStringLiteral(" 特写 ");
        s.shootingScene = QStringLiteral("咖啡店");
        s.duration = 3;
        QCOMPARE(metaLine(s), QStringLiteral("特写 · 咖啡店 · 3 秒"));
    }

    // A scene named in a right-to-left script stands before the duration
    // after it, and a tag in one before the next tag, as they are listed:
    // the lines laid out as the image lays them out.
    void rightToLeftValuesKeepTheirPlaces_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("after");
        QTest::newRow("meta line") << QStringLiteral("meta") << QStringLiteral("47");
        QTest::newRow("tags") << QStringLiteral("tags") << QStringLiteral("2024");
    }
    void rightToLeftValuesKeepTheirPlaces()
    {
        QFETCH(QString, line);
        QFETCH(QString, after);
        const QString hebrew = QStringLiteral("\u05dc\u05d9\u05dc\u05d4");
        ShotSnapshot s = shotWith(QStringLiteral("1"), QString());
        QString text;
        if (line == QLatin1String("meta")) {
            s.shootingScene = hebrew;
            s.duration = 47;
            text = metaLine(s);
        } else {
            // The tag of digits follows the Hebrew one. Digits have no strong direction of their
            // own, so without something to keep the values apart they would join the right-to-left
            // run and stand to its left.
            s.tags = {hebrew, after};
            text = tagsLine(s);
        }
        QTextLayout layout(text, exportFont(9.5), exportMeasureDevice());
        QTextOption option;
        // The direction comes from the first strong character, so a line that begins with Hebrew
        // could turn around as a whole.
        option.setTextDirection(Qt::LayoutDirectionAuto);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine row = layout.createLine();
        // Wide enough for the whole text to stay in one row, as the positions below are all read
        // from that row.
        row.setLineWidth(10000);
        layout.endLayout();
        const qsizetype h = text.indexOf(hebrew);
        const qsizetype a = text.indexOf(after);
        QVERIFY(h >= 0 && a >= 0);
        // Within a right-to-left run x falls as the index grows, so the right edge is searched
        // over every cursor position instead of being read at the last one. The left edge of the
        // later value is found the same way.
        qreal hebrewRight = 0;
        for (qsizetype i = h; i <= h + hebrew.size(); ++i)
            hebrewRight = std::max(hebrewRight, row.cursorToX(int(i)));
        qreal afterLeft = row.cursorToX(int(a));
        for (qsizetype i = a; i <= a + after.size(); ++i)
            afterLeft = std::min(afterLeft, row.cursorToX(int(i)));
        QVERIFY2(hebrewRight <= afterLeft + 0.01, qPrintable(QStringLiteral("%1 %2").arg(hebrewRight).arg(afterLeft)));
    }

    void renders()
    {
        QTemporaryDir dir;
        model::referenceImages::setDocumentsFolder(dir.path()); // images are read from the application's own folders only
        QImage photo(800, 600, QImage::Format_RGB32);
        photo.fill(QColor(20, 60, 220));
        const QString photoPath = dir.filePath(QStringLiteral("p.jpg"));
        QVERIFY(photo.save(photoPath));

        StoryboardSnapshot snap;
        snap.project.name = QStringLiteral("春日广告片");
        snap.project.typeLabel = QStringLiteral("广告");
        snap.project.ratioText = QStringLiteral("16:9");
        // The first card has the same photo three times, the second a file that does not exist,
        // the others no image. The missing one must not stop the rendering.
        for (int i = 0; i < 6; ++i) {
            ShotSnapshot s = shotWith(QString::number(i + 1), QStringLiteral("清晨阳光落在桌面上，镜头缓缓推进 %1").arg(i));
            if (i == 0)
                s.imagePaths = {photoPath, photoPath, photoPath};
            if (i == 1)
                s.imagePaths = {dir.filePath(QStringLiteral("missing.jpg"))};
            snap.shots << s;
        }
        const double h = pageHeight(snap);
        QVERIFY(h > 6 * 95);
        const auto png = renderLongStoryboardPng(snap);
        QVERIFY(png);
        QImage out;
        QVERIFY(out.loadFromData(*png, "PNG"));
        // 390 pt at scale 3.
        QCOMPARE(out.width(), 1170);
        if (const QByteArray o = qgetenv("KORVANA_TEST_OUTPUT"); !o.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(o));
            out.save(QString::fromLocal8Bit(o) + QStringLiteral("/long-image.png"), nullptr, testsupport::inspectionPngQuality);
        }
        // Three stacked blue boxes in the first card, on the page's own background.
        QCOMPARE(out.pixelColor(2, 2), QColor(246, 245, 242));
        // Counts rows along one column, 14 + 60 = 74 pt from the left, which is pixel 222. The
        // colour bounds leave room for what JPEG does to the photo's blue. Three boxes of 67.5 * 3
        // = 202.5 rows make about 607, within 570 to 615; two would give only 405.
        int blueRows = 0;
        for (int y = 0; y < out.height(); ++y) {
            const QColor c = out.pixelColor(int(3 * (14 + 60)), y);
            if (c.blue() > 180 && c.red() < 60)
                ++blueRows;
        }
        // Each box is 67.5 pt tall at scale 3 (rounded corners cut a little).
        QVERIFY2(blueRows > 3 * 190 && blueRows < 3 * 205, qPrintable(QString::number(blueRows)));

        // The empty list: header, one rule, footer.
        StoryboardSnapshot none = snap;
        none.shots.clear();
        QVERIFY(renderLongStoryboardPng(none));
    }

    void bitmapThatCannotBeAllocated()
    {
        StoryboardSnapshot snap;
        snap.project.name = QStringLiteral("大项目");
        for (int i = 0; i < 20; ++i)
            snap.shots << shotWith(QString::number(i + 1), QStringLiteral("画面"));
        // Less than a single row of 390 pixels at three bytes each (1170), so no page fits.
        setBitmapByteLimitForTesting(1000);
        const auto png = renderLongStoryboardPng(snap);
        // Set back before the check, because a failing QVERIFY returns at once and would leave the
        // limit on for whatever renders next.
        setBitmapByteLimitForTesting(0);
        QVERIFY(!png);
    }
};

// The tests measure and draw text, which needs a GUI application object, so the guiless main would
// not do.
QTEST_MAIN(TestLongImage)
#include "tst_longimage.moc"
