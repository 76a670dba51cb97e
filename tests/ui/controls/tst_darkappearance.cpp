// Every text input of the kit follows the appearance: typed text, placeholder,
// caret (drawn in the text colour) and selection, also when the appearance
// changes after the control was made; plain Qt line edits and text edits get
// the theme's palette as well.

#include "support/InspectionImage.h"
#include "support/TestSupport.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

using namespace ui;

namespace {

// Builds a new widget without a parent; the caller adds it to a layout, and the host then owns it.
// Each kind named in a `_data` table needs a branch here, since any other name gives nullptr.
QWidget *makeInput(const QString &kind)
{
    if (kind == QLatin1String("TextField"))
        return new TextField;
    if (kind == QLatin1String("TextEditor"))
        return new TextEditor;
    if (kind == QLatin1String("QLineEdit"))
        return new QLineEdit;
    if (kind == QLatin1String("QTextEdit"))
        return new QTextEdit;
    if (kind == QLatin1String("ComboField"))
        return new ComboField;
    return nullptr;
}

// The widget whose palette draws the text.
QWidget *textWidget(QWidget *w)
{
    // For a ComboField the palette to check is that of the inner widget from field(), not that of
    // the combo itself. Any other widget comes back unchanged.
    if (auto *combo = qobject_cast<ComboField *>(w))
        return combo->field();
    return w;
}

// Where the picture holds text: the lightest and the darkest pixel that are
// not the background colour `bg`.
struct Extremes
{
    // Both start values lie outside the lightness range 0 to 255, so the first counted pixel
    // replaces them. With no counted pixel they stay -1 and 256.
    int lightest = -1;
    int darkest = 256;
    int count = 0;
};

Extremes textPixels(const QImage &img, const QColor &bg)
{
    Extremes e;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Only lightness is compared, so a hue as light as the background counts as
            // background. The margin of 40 also drops faint glyph edges: on a background of 30, a
            // pixel of 69 is skipped and one of 70 is counted.
            if (qAbs(c.lightness() - bg.lightness()) < 40)
                continue;
            ++e.count;
            e.lightest = std::max(e.lightest, c.lightness());
            e.darkest = std::min(e.darkest, c.lightness());
        }
    return e;
}

} // namespace

// Colours are checked at two levels: palettes read back from live widgets, and pixels of grabbed
// pictures. The appearance is one setting shared by the whole process, so each test switches it
// for itself and init() puts it back to light before the next one. Expected colours come from
// Palette or Theme, not from literals, so a changed theme colour needs no change here.
class TestDarkAppearance : public QObject
{
    Q_OBJECT
private slots:
    // Test mode moves the standard paths to separate locations, away from the user's own files.
    // QtTest runs this once, ahead of the first init().
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each data row as well as each test, so a row that ended in dark does not decide
    // how the next one starts.
    void init() { Theme::setAppearanceSetting(QStringLiteral("light")); }
    // init() only runs ahead of a test, so the appearance left by the last one is put back here.
    void cleanupTestCase() { Theme::setAppearanceSetting(QStringLiteral("light")); }

    void inputsFollowTheAppearance_data()
    {
        QTest::addColumn<QString>("kind");
        // The row name is also the value, so a failure names the widget kind.
        for (const char *k : {"TextField", "TextEditor", "QLineEdit", "QTextEdit", "ComboField"})
            QTest::newRow(k) << QString::fromLatin1(k);
    }
    void inputsFollowTheAppearance()
    {
        QFETCH(QString, kind);
        // Made in the light appearance, then switched: nothing may keep the
        // colours it was made with.
        QWidget host;
        auto *v = new QVBoxLayout(&host);
        QWidget *input = makeInput(kind);
        v->addWidget(input);
        // Shown while still light, so the switches below have to reach a widget that is already on
        // screen.
        host.show();
        // Dark comes first because the widget was made in light. Going back and then to dark again
        // covers both directions and a repeated switch.
        for (bool dark : {true, false, true}) {
            Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // Fetched anew in each pass: a QPalette is a value, and a copy taken before the switch
            // would keep the old colours.
            const QPalette pal = textWidget(input)->palette();
            QCOMPARE(pal.color(QPalette::Active, QPalette::Text), Palette::ink.resolve(dark));
            QCOMPARE(pal.color(QPalette::Active, QPalette::PlaceholderText), Palette::muted.resolve(dark));
            QCOMPARE(pal.color(QPalette::Active, QPalette::Highlight), Palette::textSelection.resolve(dark));
            // Selected text keeps the ink colour, so a selection shows by its highlight alone.
            QCOMPARE(pal.color(QPalette::Active, QPalette::HighlightedText), Palette::ink.resolve(dark));
        }
    }

    void darkTextIsLighterThanItsField_data()
    {
        QTest::addColumn<QString>("kind");
        // The test fills in text through casts to QLineEdit and QTextEdit. A kind that fits
        // neither would stay empty and miss the pixel count.
        for (const char *k : {"TextField", "TextEditor", "QLineEdit"})
            QTest::newRow(k) << QString::fromLatin1(k);
    }
    void darkTextIsLighterThanItsField()
    {
        QFETCH(QString, kind);
        QWidget host;
        // The host has to paint its own Window colour, because the comparisons below take that
        // colour as the field.
        host.setAutoFillBackground(true);
        auto *v = new QVBoxLayout(&host);
        QWidget *input = makeInput(kind);
        v->addWidget(input);
        host.resize(260, 80);
        host.show();
        Theme::setAppearanceSetting(QStringLiteral("dark"));
        // The screen draws the field box: the kit's inputs sit on it.
        QPalette hp = host.palette();
        // Read after the switch to dark; taken earlier, it would put a light box behind dark-mode
        // text.
        hp.setColor(QPalette::Window, Theme::fieldBackground());
        host.setPalette(hp);
        if (auto *f = qobject_cast<QLineEdit *>(input))
            f->setText(QStringLiteral("Korvana 分镜 0123"));
        else if (auto *e = qobject_cast<QTextEdit *>(input))
            e->setPlainText(QStringLiteral("Korvana 分镜 0123"));
        // Lets pending layout and palette events run before the picture is taken.
        QApplication::processEvents();
        const QImage img = host.grab().toImage();
        testsupport::saveInspection(img, QStringLiteral("/dark_input_%1.png").arg(kind));
        // This corner lies in the layout's margin, outside the input, so it shows the bare host
        // background.
        const QColor field = img.pixelColor(2, 2);
        const Extremes e = textPixels(img, field);
        // Must come before the lightness checks: with nothing counted, `darkest` would still be
        // 256 and pass its check without any text drawn.
        QVERIFY2(e.count > 20, qPrintable(QString::number(e.count)));
        // Text is light on the dark field: its strongest pixels are far lighter
        // than the field, none is darker than it.
        QVERIFY2(e.lightest > field.lightness() + 120, qPrintable(QStringLiteral("%1 vs %2").arg(e.lightest).arg(field.lightness())));
        QVERIFY2(e.darkest >= field.lightness() - 10 || e.darkest > 200,
                 qPrintable(QStringLiteral("dark ink %1 on %2").arg(e.darkest).arg(field.lightness())));
    }

    void selectionAndPlaceholderInDark()
    {
        Theme::setAppearanceSetting(QStringLiteral("dark"));
        QWidget host;
        auto *v = new QVBoxLayout(&host);
        auto *withText = new TextField;
        auto *empty = new TextField;
        empty->setPlaceholder(QStringLiteral("邮箱 Email"));
        v->addWidget(withText);
        v->addWidget(empty);
        host.resize(260, 90);
        host.show();
        QApplication::setActiveWindow(&host);
        // Qt draws the selection with the Active colours only in an active window, and focus takes
        // effect only there, so the test waits before it selects.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        withText->setFocus();
        withText->setText(QStringLiteral("selected text"));
        // Comes after setText(), which clears any selection.
        withText->selectAll();
        QApplication::processEvents();
        const QImage sel = withText->grab().toImage();
        int tinted = 0;
        const QColor tint = Palette::textSelection.resolve(true);
        // Only exact matches count, so glyph pixels and blended edges are left out. More than 50
        // pixels must show the plain selection colour.
        for (int y = 0; y < sel.height(); ++y)
            for (int x = 0; x < sel.width(); ++x)
                tinted += sel.pixelColor(x, y) == tint;
        QVERIFY2(tinted > 50, qPrintable(QString::number(tinted)));
        // The placeholder is drawn muted, never black.
        const QImage ph = empty->grab().toImage();
        int mutedish = 0, black = 0;
        for (int y = 0; y < ph.height(); ++y)
            for (int x = 0; x < ph.width(); ++x) {
                const QColor c = ph.pixelColor(x, y);
                // A transparent pixel reads as lightness 0 and would be counted as black, so
                // see-through parts of the picture are skipped.
                if (c.alpha() < 200)
                    continue;
                // Lightness from 30 to 90 counts as neither, which leaves room for glyph edges
                // blended with the background.
                mutedish += c.lightness() > 90;
                black += c.lightness() < 30;
            }
        QVERIFY2(mutedish > 10 && black == 0, qPrintable(QStringLiteral("%1 %2").arg(mutedish).arg(black)));
    }

    void labelsOfTheKitFollowTheAppearance()
    {
        ComboField combo;
        combo.setPlaceholder(QStringLiteral("焦段"));
        combo.setPlaceholderFont(Theme::font(13));
        combo.resize(200, 30);
        combo.show();
        // The label is found by the placeholder text it shows, so the text set above and the one
        // compared below must stay the same.
        QLabel *label = nullptr;
        for (QLabel *l : combo.findChildren<QLabel *>())
            if (l->text() == QStringLiteral("焦段"))
                label = l;
        QVERIFY(label);
        // The combo was made in light, so dark comes first to force a real change.
        for (bool dark : {true, false}) {
            Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            QCOMPARE(label->palette().color(QPalette::WindowText), Palette::muted.resolve(dark));
        }
    }

    // Fields and lists in a scroll area that shows what lies behind it (a
    // sheet's card) draw on that card in either appearance, the widget it
    // scrolls given before or after the area is cleared: nothing restyles
    // them with the system's light palette.
    void fieldsInAClearScrollAreaFollowTheAppearance_data()
    {
        QTest::addColumn<bool>("contentFirst");
        QTest::addColumn<bool>("dark");
        for (bool contentFirst : {true, false})
            for (bool dark : {true, false})
                QTest::addRow("%s, %s", contentFirst ? "content set first" : "content set after",
                              dark ? "dark" : "light")
                    << contentFirst << dark;
    }
    void fieldsInAClearScrollAreaFollowTheAppearance()
    {
        QFETCH(bool, contentFirst);
        QFETCH(bool, dark);
        // Everything is built in light, so the dark rows test a change on finished widgets.
        Theme::setAppearanceSetting(QStringLiteral("light"));
        // The card behind the area.
        QWidget card;
        card.setAutoFillBackground(true);
        QPalette cp = card.palette();
        cp.setColor(QPalette::Window, Theme::card());
        card.setPalette(cp);
        auto *v = new QVBoxLayout(&card);
        auto *area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        v->addWidget(area);
        auto *content = new QWidget;
        auto *c = new QVBoxLayout(content);
        auto *field = new TextField;
        field->setText(QStringLiteral("雨衣 Umbrella"));
        auto *list = new QListWidget;
        list->addItem(QStringLiteral("上海"));
        list->setFrameShape(QFrame::NoFrame);
        // A list's viewport fills itself with the Base colour by default, which would hide the
        // card.
        list->viewport()->setAutoFillBackground(false);
        c->addWidget(field);
        c->addWidget(list);
        // QScrollArea::setWidget() turns on the content's background filling. When it runs after
        // the area was cleared, that filling has to be undone again, which is why both orders are
        // tested.
        if (contentFirst) {
            area->setWidget(content);
            clearScrollBackground(area);
        } else {
            clearScrollBackground(area);
            area->setWidget(content);
        }
        card.resize(300, 200);
        card.show();
        Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // A colour set by hand does not follow the appearance, so the card is given its new colour
        // after the switch.
        cp.setColor(QPalette::Window, Theme::card());
        card.setPalette(cp);
        QApplication::processEvents();
        QVERIFY(!content->autoFillBackground());
        const QImage img = card.grab().toImage();
        testsupport::saveInspection(img, QStringLiteral("/clear_scroll_%1_%2.png").arg(contentFirst).arg(dark));
        // Four pixels in from the right edge, beyond the end of the short text, so only the
        // background is sampled.
        const QPoint inField = field->mapTo(&card, QPoint(field->width() - 4, field->height() / 2));
        QCOMPARE(img.pixelColor(inField), Theme::card());
        // The bottom right corner of the list lies below its single row.
        const QPoint inList = list->mapTo(&card, QPoint(list->width() - 4, list->height() - 4));
        QCOMPARE(img.pixelColor(inList), Theme::card());
        // This point lies in the content's layout margin, outside both the field and the list.
        const QPoint inContent = content->mapTo(&card, QPoint(content->width() - 2, content->height() - 2));
        QCOMPARE(img.pixelColor(inContent), Theme::card());
    }

    void applicationPaletteStaysTheSystems()
    {
        // "System" reads the application palette: the theme leaves it alone
        // and gives widgets its own.
        const QColor before = QApplication::palette().color(QPalette::Window);
        Theme::setAppearanceSetting(QStringLiteral("dark"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), before);
        QLineEdit edit;
        // A widget that is never shown is not polished by itself; this completes it so that its
        // palette can be read.
        edit.ensurePolished();
        QCOMPARE(edit.palette().color(QPalette::Window), Palette::background.resolve(true));
        // Tool tips have a static palette of their own, so it is checked apart from the widgets.
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipText), Palette::ink.resolve(true));
        // A palette set for the whole application (a system theme change)
        // drops class palettes: the theme puts its own back.
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
        QApplication::setPalette(p);
        QLineEdit fresh;
        fresh.ensurePolished();
        // Retried, because the theme may put its palette back only once the event loop runs. The
        // older `edit` is read directly after that.
        QTRY_COMPARE(fresh.palette().color(QPalette::Text), Palette::ink.resolve(true));
        QCOMPARE(edit.palette().color(QPalette::Text), Palette::ink.resolve(true));
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDarkAppearance)
#include "tst_darkappearance.moc"
