/*
 * Drives a theme whose current appearance is shared by the whole process: a test switches it, then
 * reads back colours and signals and compares them with fixed values or with each other. Because
 * of that shared state, init() puts the appearance back to light before each test function and
 * data row, and the tests that count signals rely on this start. The functions ending in _data
 * supply the rows that their namesakes fetch by column name. The symbol tests work on pixels
 * instead, drawing into images and counting what was painted. Two tests also go through wider
 * state, the application palette and the stored settings.
 */
#include <QTest>

#include "support/InspectionImage.h"
#include "support/TestSupport.h"
#include "foundation/Settings.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QStandardPaths>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QRawFont>

using namespace ui;
using namespace foundation;

// The palette in both appearances, status colours, refusal texts and symbol glyphs.
class TestTheme : public QObject
{
    Q_OBJECT
public:
    // Runs before the first test function, so QStandardPaths lookups made during the tests resolve
    // to test locations and not to the user's own directories.
    TestTheme() { QStandardPaths::setTestModeEnabled(true); }

    using Getter = std::function<QColor()>;
    // Pairs a name for failure messages with a getter, not a colour, because the value has to be
    // read again after each switch of appearance. A palette colour is covered by the pair test
    // only once it is listed here.
    static QList<std::pair<QString, Getter>> paletteColors()
    {
        // Border and accent go through lambdas that call them with no arguments, so their default
        // form is the one tested.
        return {{"background", &Theme::background}, {"card", &Theme::card},
                {"surface", &Theme::surface}, {"fillStrong", &Theme::fillStrong},
                {"fill", &Theme::fill}, {"border", [] { return Theme::border(); }},
                {"accent", [] { return Theme::accent(); }}, {"onAccent", &Theme::onAccent},
                {"ink", &Theme::ink}, {"secondary", &Theme::secondary},
                {"muted", &Theme::muted}, {"monogramBackground", &Theme::monogramBackground},
                {"monogramInk", &Theme::monogramInk}, {"success", &Theme::success},
                {"fieldBackground", &Theme::fieldBackground},
                {"fieldBorder", &Theme::fieldBorder}, {"danger", &Theme::danger}};
    }

private slots:
    // Qt Test calls this before every test function and every data row. Switching to dark is
    // therefore a real change at the start of a test, which the signal counts below need.
    void init() { Theme::setAppearanceSetting(QStringLiteral("light")); }

    // Every colour of the palette resolves in both appearances, opaque, to
    // its pair's variant for that appearance.
    void everyPairResolvesInBothAppearances()
    {
        for (const auto &[name, get] : paletteColors()) {
            QColor dark, light;
            Theme::setAppearanceSetting("dark");
            QVERIFY(Theme::isDark());
            // The getter must run between the two switches, since it answers for the appearance in
            // force at the moment of the call.
            dark = get();
            Theme::setAppearanceSetting("light");
            QVERIFY(!Theme::isDark());
            light = get();
            QVERIFY2(dark.isValid() && light.isValid(), qPrintable(name));
            QCOMPARE(dark.alpha(), 255);
            QCOMPARE(light.alpha(), 255);
            // Only the success green is the same in both.
            QVERIFY2((dark == light) == (name == QLatin1String("success")), qPrintable(name));
        }
        // A pair resolves explicitly as the theme does.
        Theme::setAppearanceSetting("dark");
        QCOMPARE(Palette::ink.color(), Palette::ink.resolve(true));
        // The getter follows the current appearance while resolve() is told which one to use, true
        // meaning dark. Comparing both ties the getter to the right half of the pair.
        QCOMPARE(Theme::ink(), Palette::ink.resolve(true));
        Theme::setAppearanceSetting("light");
        QCOMPARE(Theme::ink(), Palette::ink.resolve(false));
        // Half of 255 is 127.5 and 128 is expected, so an opacity that was cut down to 127 would
        // fail.
        QCOMPARE(Palette::border.color(0.5).alpha(), 128);
    }

    // What the appearances are for: dark text on light surfaces and light
    // text on dark ones, with the three text levels ink > secondary > muted
    // in contrast, and the accent readable against its own text colour.
    void textReadsOnItsSurfaces_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void textReadsOnItsSurfaces()
    {
        QFETCH(bool, dark);
        Theme::setAppearanceSetting(dark ? "dark" : "light");
        // Lightness is the HSL value from 0 to 255, the mean of the largest and smallest channel.
        // The light background #f6f5f2 has channels from 242 to 246 and so gives 244.
        const auto l = [](const QColor &c) { return c.lightness(); };
        // Contrast here is a plain difference of lightness, not an accessibility ratio, so the
        // limits below are steps out of 255.
        const auto contrast = [&](const QColor &a, const QColor &b) { return qAbs(l(a) - l(b)); };
        if (dark) {
            QVERIFY(l(Theme::ink()) > 200);
            QVERIFY(l(Theme::background()) < 40);
        } else {
            QVERIFY(l(Theme::ink()) < 40);
            QVERIFY(l(Theme::background()) > 220);
        }
        // The checks form a chain on each surface: muted must be more than 60 away, secondary
        // further than muted, and ink further than secondary and beyond 180. Changing one surface
        // or text colour can break any link.
        for (const QColor &surface : {Theme::background(), Theme::card(), Theme::surface(), Theme::fieldBackground()}) {
            QVERIFY(contrast(Theme::ink(), surface) > 180);
            QVERIFY(contrast(Theme::ink(), surface) > contrast(Theme::secondary(), surface));
            QVERIFY(contrast(Theme::secondary(), surface) > contrast(Theme::muted(), surface));
            QVERIFY(contrast(Theme::muted(), surface) > 60);
        }
        QVERIFY(contrast(Theme::accent(), Theme::onAccent()) > 200);
        // Cards and fields stand out from the window, borders from cards.
        QVERIFY(Theme::card() != Theme::background());
        QVERIFY(contrast(Theme::border(), Theme::card()) > 15);
        QVERIFY(contrast(Theme::danger(), Theme::card()) > 50);
    }

    void dividerIsBorderAtSeventyPercent()
    {
        Theme::setAppearanceSetting("dark");
        QColor d = Theme::divider();
        // The colour channels are compared without alpha, which the next check covers on its own.
        QCOMPARE(d.rgb() & 0xFFFFFF, QColor("#3b3a37").rgb() & 0xFFFFFF);
        // Alpha is stored as an integer, so 0.7 may not come back exactly. Rounding to whole
        // percent absorbs that.
        QCOMPARE(qRound(d.alphaF() * 100), 70);
    }

    void switchingAppearanceSignalsAndRepaints()
    {
        // Created after init() has set light, so the spy counts only the switches made here. The
        // counts are read straight after each call, which requires the signal to be emitted before
        // the setter returns.
        QSignalSpy spy(Theme::instance(), &Theme::appearanceChanged);
        Theme::setAppearanceSetting("dark");
        QCOMPARE(spy.count(), 1);
        // The signal's first argument tells whether the new appearance is dark.
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        Theme::setAppearanceSetting("dark"); // same resolution: no signal
        QCOMPARE(spy.count(), 1);
        Theme::setAppearanceSetting("light");
        QCOMPARE(spy.count(), 2);
        QCOMPARE(Theme::background().name(), QString("#f6f5f2"));
    }

    void unknownOrSystemFollowsPalette_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("dark");
        QTest::newRow("system light") << "system" << "#f0f0f0" << false;
        QTest::newRow("system dark") << "system" << "#202020" << true;
        // A value that is not recognised behaves like "system", so the dark window colour decides.
        // The two rows after it show that an explicit choice wins over the window colour.
        QTest::newRow("unknown value follows dark system") << "sepia" << "#202020" << true;
        QTest::newRow("light over dark system") << "light" << "#202020" << false;
        QTest::newRow("dark over light system") << "dark" << "#f0f0f0" << true;
    }
    void unknownOrSystemFollowsPalette()
    {
        QFETCH(QString, setting);
        QFETCH(QString, window);
        QFETCH(bool, dark);
        const QPalette saved = QApplication::palette();
        QPalette p = saved;
        p.setColor(QPalette::Window, QColor(window));
        // The palette is set before the appearance, so that "system" resolves against the new
        // window colour. It belongs to the whole application, hence the saved copy put back at the
        // end.
        QApplication::setPalette(p);
        Theme::setAppearanceSetting(setting);
        QCOMPARE(Theme::isDark(), dark);
        QApplication::setPalette(saved);
    }

    void statusColours_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("hex");
        QTest::newRow("pending") << "pending" << "#f5a623";
        QTest::newRow("shot") << "shot" << "#34c759";
        QTest::newRow("reshoot") << "reshoot" << "#4791ff";
        QTest::newRow("cancelled") << "cancelled" << "#9a9a9a";
    }
    void statusColours()
    {
        QFETCH(QString, raw);
        QFETCH(QString, hex);
        Theme::setAppearanceSetting("dark");
        // name() returns lower-case #rrggbb, so the expected values in the rows must be written in
        // lower case too.
        QCOMPARE(Theme::statusColor(raw).name(), hex);
        Theme::setAppearanceSetting("light");
        QCOMPARE(Theme::statusColor(raw).name(), hex);
    }
    void storedAppearanceTakesEffect()
    {
        QSignalSpy spy(Theme::instance(), &Theme::appearanceChanged);
        Settings::instance().setString("mac.appearance", "dark");
        // Here the change arrives through the settings and not through a direct call, so the check
        // keeps processing events and retrying until the theme has followed or the time runs out.
        QTRY_VERIFY(Theme::isDark());
        QCOMPARE(Theme::appearanceSetting(), QString("dark"));
        QCOMPARE(Theme::background().name(), QString("#111110"));
        Settings::instance().setString("mac.appearance", "light");
        QTRY_VERIFY(!Theme::isDark());
        QCOMPARE(spy.count(), 2);
    }
    void refusalTextByLevel()
    {
        QVERIFY(Theme::permissionDeniedMessage(QString::fromUtf8("镜头内容"), 0).contains(QString::fromUtf8("镜头内容")));
        QVERIFY(!Theme::permissionDeniedMessage(QString::fromUtf8("镜头内容"), 2)
                     .contains(QString::fromUtf8("镜头内容")));
    }
    void statusColourOfUnknownRawValueIsInvalid()
    {
        // The lookup is case-sensitive: "pending" has a colour, "Pending" yields an invalid one.
        QVERIFY(!Theme::statusColor(QStringLiteral("Pending")).isValid());
    }
    void shotStatusEqualsSuccess()
    {
        for (const char *s : {"dark", "light"}) {
            Theme::setAppearanceSetting(s);
            // Holds in both appearances because success is the one palette colour that does not
            // vary between them.
            QCOMPARE(Theme::statusColor("shot"), Theme::success());
        }
    }

    void refusalTexts_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("viewOnly") << 0
            << QString::fromUtf8("你在这个项目里是「仅查看」权限，可以浏览但不能新增或修改通告单。如需编辑，请联系项目所有者调整权限。");
        QTest::newRow("canChangeStatus") << 1
            << QString::fromUtf8("你在这个项目里是「可改状态」权限，可以修改镜头拍摄状态，但不能新增或修改通告单。如需编辑，请联系项目所有者调整权限。");
        // Levels 2 and 3 share one general text that leaves out the subject, whereas levels 0 and
        // 1 build the subject into the sentence. The whole string is compared, punctuation
        // included.
        QTest::newRow("canEdit") << 2 << QString::fromUtf8("当前操作无法完成，请刷新权限后重试。");
        QTest::newRow("projectAdmin") << 3 << QString::fromUtf8("当前操作无法完成，请刷新权限后重试。");
    }
    void refusalTexts()
    {
        QFETCH(int, level);
        QFETCH(QString, expected);
        QCOMPARE(Theme::permissionDeniedMessage(QString::fromUtf8("通告单"), level), expected);
    }

    void fontSizesArePixels()
    {
        QFont f = Theme::font(14, QFont::Medium);
        // pixelSize() returns -1 for a font sized in points, so this also fails if the unit
        // changes.
        QCOMPARE(f.pixelSize(), 14);
        QCOMPARE(f.weight(), QFont::Medium);
    }

    void symbolsDrawTintedGlyphs_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : {"checkmark", "chevron.down", "chevron.left", "chevron.right", "xmark",
                              "calendar", "envelope", "lock", "iphone", "eye", "eye.slash", "arrow.left"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void symbolsDrawTintedGlyphs()
    {
        QFETCH(QString, name);
        QVERIFY(Symbols::contains(name));
        QVERIFY(!Symbols::fontFamily().isEmpty());
        const QRawFont raw = QRawFont::fromFont(Symbols::font(13));
        // Asks the physical font itself for the character, so a glyph borrowed from a fallback
        // font would not count.
        QVERIFY2(raw.supportsCharacter(Symbols::glyph(name)), qPrintable(name));
        const QColor tint("#4791ff");
        QImage img = symbolPixmap(name, 13, tint).toImage();
        QCOMPARE(img.width(), qRound(Symbols::boxSide(13)));
        int painted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                QColor c = img.pixelColor(x, y);
                if (c.alpha() > 0)
                    ++painted;
                // Only fully opaque pixels must match the tint exactly. Antialiased edge pixels
                // are partly transparent, and their colour can shift by rounding.
                if (c.alpha() == 255)
                    QCOMPARE(c.rgb() & 0xFFFFFF, tint.rgb() & 0xFFFFFF);
            }
        QVERIFY(painted > 4);
    }
    void unknownSymbolDrawsNothing()
    {
        QVERIFY(!Symbols::contains("no.such.symbol"));
        QImage img = symbolPixmap("no.such.symbol", 13, Qt::red).toImage();
        QCOMPARE(img.pixelColor(img.width() / 2, img.height() / 2).alpha(), 0);
    }

    void symbolSheetPicture()
    {
        // A contact sheet of every symbol, for looking at and checked below.
        const QStringList names = Symbols::names();
        const int cols = 8, cell = 90;
        // Rows are rounded up: 12 names give (12 + 7) / 8 = 2 rows and an image 80 pixels high.
        QImage img(cols * cell, ((names.size() + cols - 1) / cols) * 40, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        for (int i = 0; i < names.size(); ++i) {
            QRectF r((i % cols) * cell, (i / cols) * 40, cell, 40);
            // Each 40-pixel row holds the glyph in its top 24 pixels and the caption in the next
            // 14. Name 10 lands in column 2, row 1, with its corner at (180, 40).
            paintSymbol(&p, QRectF(r.x(), r.y(), cell, 24), names[i], 14, Qt::black);
            p.setFont(Theme::font(8));
            p.setPen(Qt::darkGray);
            p.drawText(QRectF(r.x(), r.y() + 24, cell, 14), Qt::AlignCenter, names[i]);
        }
        // Painting has to be finished before the image is saved and its pixels are read.
        p.end();
        QVERIFY(testsupport::saveInspection(img, "/theme_symbols.png"));
        // Every name of the table draws a glyph in its cell.
        for (int i = 0; i < names.size(); ++i) {
            // Covers the glyph band only, so caption text cannot pass for a glyph. QRect's
            // bottom() is the last row inside, so for name 10 the inclusive loops scan rows 40 to
            // 63 and the caption starts at 64.
            const QRect glyphCell((i % cols) * cell, (i / cols) * 40, cell, 24);
            int inked = 0;
            for (int y = glyphCell.top(); y <= glyphCell.bottom(); ++y)
                for (int x = glyphCell.left(); x <= glyphCell.right(); ++x)
                    inked += img.pixelColor(x, y).lightness() < 128;
            QVERIFY2(inked > 4, qPrintable(names.at(i)));
        }
    }
};

// Creates the QApplication that the palette, fonts and pixmaps need before it runs the tests. The
// moc output is included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
