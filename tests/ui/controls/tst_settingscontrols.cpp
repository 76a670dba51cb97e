// Settings controls: group dividers, row growth and spacing, button looks and
// colours in both appearances, segmented writes and movement, switch, link
// row, picker menu size / pick / outside click, keyboard and accessible names.

#include "support/InspectionImage.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/ControlPaint.h"
#include "ui/controls/LinkOpening.h"
#include "support/TestSupport.h"
#include "ui/theme/Alert.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QAccessible>
#include <QClipboard>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

using namespace ui;

namespace {

// Takes a bare name such as settings-group; the leading slash and the .png are added here. A test
// that runs once per appearance must add the appearance to the name, as groupLook does, so that
// its light and dark pictures do not share one name.
void save(QWidget *w, const QString &name)
{
    testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Each pair is the stored value, then the title shown. The order matters to the tests: from
// zh-Hans, Down must reach zh-Hant, and system must come first for Up to have nowhere to go. The
// count matters too, as pickerMenu expects a menu 158 high: five rows of 30 plus the 8 that an
// empty menu measures.
QList<SettingsOption> fiveOptions()
{
    return {{QStringLiteral("system"), QStringLiteral("跟随系统")},
            {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
            {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文")},
            {QStringLiteral("en"), QStringLiteral("English")},
            {QStringLiteral("ja"), QStringLiteral("日本語")}};
}

// Compares the row with itself instead of with a named colour, so it holds in either appearance.
// The row must already have its final size, since the last pixel line is looked up from the image
// height.
bool hasDividerAtBottom(QWidget *row)
{
    // The bottom line differs from the row's background just above it.
    const QImage img = row->grab().toImage();
    const int x = 4; // left of any text or control
    return img.pixel(x, img.height() - 1) != img.pixel(x, img.height() - 4);
}

// Draws w alone onto a transparent image (no window background).
QImage renderAlone(QWidget *w)
{
    // The widget must have been sized before this, as the image takes its size. The format keeps
    // an alpha channel, which the callers read to tell a faded or see-through pixel from an opaque
    // one.
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Clearing it makes alpha 0 mean that the widget painted
    // nothing there, which sharedColours relies on just above the divider.
    img.fill(Qt::transparent);
    // The default flags would draw the window background and the children. Passing none leaves
    // what the widget's own paint event draws, so a label inside a row cannot cover a pixel under
    // test.
    w->render(&img, {}, {}, QWidget::RenderFlags());
    return img;
}

// Colour c, made opaque, within 2 of hex in every channel (premultiplied
// images round).
bool near(QColor c, const QString &hex)
{
    const QColor e(hex);
    // Alpha is left out, so callers compare it on their own. The margin covers the premultiplied
    // round trip: a channel of 34 at alpha 115 is stored as 15 and comes back as 33, one off
    // though the colour is right.
    return qAbs(c.red() - e.red()) <= 2 && qAbs(c.green() - e.green()) <= 2 && qAbs(c.blue() - e.blue()) <= 2;
}

// Sends the enter event straight to the widget, so neither a shown window nor the real pointer is
// needed. No leave event follows: the widget stays hovered for the rest of the test.
void hoverOn(QWidget *w)
{
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(w, &enter);
}

} // namespace

// Qt Test runs the private slots as tests, once per data row where a _data slot exists. The
// controls work on local variables through Bindings, so a test can change a value through the
// control or behind its back and check both directions. Appearance and link opener are shared by
// the whole process: init resets the first, and the tests that replace the second put an empty one
// back at their end.
class TestSettingsControls : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row. Several of them leave the dark appearance set, so a
    // test that needs dark has to ask for it itself.
    void init() { Theme::setAppearanceSetting(QStringLiteral("light")); }
    // init does not run again after the last test, so the light appearance is put back once more
    // here.
    void cleanupTestCase() { Theme::setAppearanceSetting(QStringLiteral("light")); }

    // The colour table of the button in both appearances, and what it paints:
    // fill at the top edge of the box, the whole button at 45 % when disabled.
    void buttonColours_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("kind"); // p prominent, d destructive, n neither; + both
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("border"); // empty: none
        // light: ink 171717, card FFFFFF, surface F1F0EC, border DCD8D2, accent 050505,
        // onAccent FFFFFF, danger C4473F; dark: EEEEE5, 222221, 191918, 3B3A37, F7F7F4, 111110, F07A70
        QTest::newRow("light plain") << "light" << "n" << false << true << "#171717" << "#ffffff" << "#dcd8d2";
        // Against the row above, hovering changes the fill from card to surface; text and border
        // stay.
        QTest::newRow("light plain hovered") << "light" << "n" << true << true << "#171717" << "#f1f0ec" << "#dcd8d2";
        // Disabled wins over hovered: the fill is the card colour again. The names still give full
        // colours here, because the fading is checked on the painted pixels instead.
        QTest::newRow("light plain hovered disabled") << "light" << "n" << true << false << "#171717" << "#ffffff" << "#dcd8d2";
        QTest::newRow("light destructive") << "light" << "d" << false << true << "#c4473f" << "#ffffff" << "#dcd8d2";
        QTest::newRow("light destructive hovered") << "light" << "d" << true << true << "#c4473f" << "#f1f0ec" << "#dcd8d2";
        // A prominent button has the accent fill without a border, and hovering does not change
        // it.
        QTest::newRow("light prominent hovered") << "light" << "p" << true << true << "#ffffff" << "#050505" << "";
        // With both flags set, prominent decides all three colours and the danger colour does not
        // appear.
        QTest::newRow("light prominent+destructive") << "light" << "+" << false << true << "#ffffff" << "#050505" << "";
        // The dark rows follow the same rules with the dark values, which catches a colour that
        // was fixed instead of read from the current appearance.
        QTest::newRow("dark plain") << "dark" << "n" << false << true << "#eeeee5" << "#222221" << "#3b3a37";
        QTest::newRow("dark plain hovered") << "dark" << "n" << true << true << "#eeeee5" << "#191918" << "#3b3a37";
        QTest::newRow("dark plain hovered disabled") << "dark" << "n" << true << false << "#eeeee5" << "#222221" << "#3b3a37";
        QTest::newRow("dark destructive hovered") << "dark" << "d" << true << true << "#f07a70" << "#191918" << "#3b3a37";
        QTest::newRow("dark prominent") << "dark" << "p" << false << true << "#111110" << "#f7f7f4" << "";
        QTest::newRow("dark prominent+destructive hovered") << "dark" << "+" << true << true << "#111110" << "#f7f7f4" << "";
    }
    void buttonColours()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, kind);
        QFETCH(bool, hovered);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        QFETCH(QString, fill);
        QFETCH(QString, border);
        Theme::setAppearanceSetting(appearance);
        SettingsButton b(QStringLiteral("保存设置"));
        // The kind "+" sets both flags, so these two lines are not alternatives.
        b.setProminent(kind == "p" || kind == "+");
        b.setDestructive(kind == "d" || kind == "+");
        b.setEnabled(enabled);
        if (hovered)
            hoverOn(&b);
        // The button is not in a layout and is not shown, so it needs its size set by hand before
        // it can be painted.
        b.resize(b.sizeHint());
        QCOMPARE(b.height(), 28);
        QCOMPARE(b.textColor().name(), text);
        QCOMPARE(b.fillColor().name(), fill);
        // name() leaves alpha out, so a fully transparent border would still give a colour name.
        // Alpha 0 is therefore turned into the empty string that the table uses for no border.
        QCOMPARE(b.borderColor().alpha() == 0 ? QString() : b.borderColor().name(), border);
        const QImage img = renderAlone(&b);
        // The middle of the width keeps clear of the corners. Row 0 holds the border where there
        // is one and the fill otherwise.
        const QColor top = img.pixelColor(b.width() / 2, 0);   // the border row
        const QColor inside = img.pixelColor(b.width() / 2, 3); // fill, above the text
        // 45 % of 255 is 114.75, so a disabled button should show about 115.
        const int alpha = enabled ? 255 : 115;
        QVERIFY2(qAbs(inside.alpha() - alpha) <= 2, qPrintable(QString::number(inside.alpha())));
        QVERIFY2(near(inside, fill), qPrintable(inside.name()));
        if (enabled) // (disabled, the border is laid over the faded fill)
            QVERIFY2(near(top, border.isEmpty() ? fill : border), qPrintable(top.name()));
    }

    // The expected names carry no alpha; the test checks that apart, with danger opaque and the
    // divider at 70 %.
    void sharedColours_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("danger");
        QTest::addColumn<QString>("divider");
        QTest::newRow("light") << "light" << "#c4473f" << "#dcd8d2";
        QTest::newRow("dark") << "dark" << "#f07a70" << "#3b3a37";
    }
    void sharedColours()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, danger);
        QFETCH(QString, divider);
        Theme::setAppearanceSetting(appearance);
        QCOMPARE(Theme::danger().name(), danger);
        QCOMPARE(Theme::danger().alpha(), 255);
        QCOMPARE(Theme::divider().name(), divider);
        // The alpha is stored as a whole number inside QColor, so 0.7 does not come back exactly
        // and needs a small margin.
        QVERIFY(qAbs(Theme::divider().alphaF() - 0.7) < 0.001);
        // The divider a row draws along its bottom edge is that colour.
        SettingsRow row(QStringLiteral("标题"), nullptr);
        // A height of 54 puts the last pixel line at 53, which the checks below read. With no
        // control given, the row holds its title alone.
        row.resize(300, 54);
        const QImage img = renderAlone(&row);
        // 70 % of 255 is 178.5, so 177 to 179 are accepted. This works because renderAlone puts
        // nothing behind the line that it could blend with.
        QVERIFY(qAbs(img.pixelColor(150, 53).alpha() - 178) <= 1);
        QVERIFY2(near(img.pixelColor(150, 53), divider), qPrintable(img.pixelColor(150, 53).name()));
        // One line higher nothing is painted: the divider is a single pixel high and the row fills
        // no background of its own.
        QCOMPARE(img.pixelColor(150, 52).alpha(), 0);
    }

    // The row: 12 pt above and below, at least 52 pt from the text column to
    // the control (20 pt spacing on both sides of a spacer of at least 12),
    // the control centred vertically.
    void rowGeometry()
    {
        // The title and detail are too long for one line at 260 wide, so the measures are taken on
        // a row whose text column is taller than its button. With a short title the centring would
        // prove little.
        QWidget page;
        auto *v = new QVBoxLayout(&page);
        v->setContentsMargins(0, 0, 0, 0);
        auto *button = new SettingsButton(QStringLiteral("管理"));
        auto *row = new SettingsRow(QStringLiteral("一个很长很长的标题，会在窄的行里折成好几行文字"), button,
                                    {QStringLiteral("说明文字也很长，同样会折行显示在标题下面")}, true);
        v->addWidget(row);
        v->addStretch(1);
        page.resize(260, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWidget *column = nullptr;
        // The text column has no accessor here, so it is found as the parent of the label whose
        // text begins like the title.
        for (QLabel *l : row->findChildren<QLabel *>())
            if (l->text().startsWith(QStringLiteral("一个")))
                column = l->parentWidget();
        QVERIFY(column);
        // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge.
        // The expected 52 is 20 + 12 + 20, the spacer squeezed to its minimum.
        QCOMPARE(button->x() - (column->geometry().right() + 1), 52);
        QCOMPARE(column->y(), 12);
        // bottom() is also the last pixel inside, hence the extra 1 before comparing with the
        // padding of 12.
        QCOMPARE(row->height() - column->geometry().bottom() - 1, 12);
        // The centre of a QRect is rounded to a whole pixel, so an odd and an even height may
        // differ by one.
        QVERIFY(qAbs(button->geometry().center().y() - row->height() / 2) <= 1);
        // Lack of width is taken from the text, which wraps; the control keeps the size it asks
        // for.
        QCOMPARE(button->size(), button->sizeHint());
    }

    // Keys reach every control; a click on a control leaves the focus where
    // it was (a text field keeps it).
    void keyboard_data()
    {
        // Each row names a control, the key sent to it and the word that keyboard() builds from
        // the state afterwards, so that one comparison serves all five kinds.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("button space") << "button" << int(Qt::Key_Space) << "ran";
        // Return is no activation key for a button, unlike for the link row below. The empty word
        // means that the action did not run.
        QTest::newRow("button return does nothing") << "button" << int(Qt::Key_Return) << "";
        QTest::newRow("toggle space") << "toggle" << int(Qt::Key_Space) << "on";
        QTest::newRow("segmented right") << "segmented" << int(Qt::Key_Right) << "b";
        QTest::newRow("segmented left at the first") << "segmented" << int(Qt::Key_Left) << "a";
        QTest::newRow("link return") << "link" << int(Qt::Key_Return) << "opened";
        QTest::newRow("link space") << "link" << int(Qt::Key_Space) << "opened";
        // Down steps from zh-Hans to the next option and writes it while the menu stays closed.
        QTest::newRow("picker down") << "picker" << int(Qt::Key_Down) << "zh-Hant";
        // At either end the step stops and does not wrap: with system already chosen, Up leaves
        // it. keyboard() starts this row from system for that reason.
        QTest::newRow("picker up at the first") << "picker" << int(Qt::Key_Up) << "system";
        QTest::newRow("picker space opens") << "picker" << int(Qt::Key_Space) << "open";
    }
    void keyboard()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, expected);
        QString result;
        bool on = false;
        QVariant seg = QStringLiteral("a");
        // Up has to start on the first option to test the end of the list; the other picker keys
        // start on the second.
        QVariant lang = control == "picker" && key == Qt::Key_Up ? QStringLiteral("system") : QStringLiteral("zh-Hans");
        QList<QUrl> opened;
        // Records the address and reports success, so no browser starts. It holds a reference to a
        // local list, which is why it must be replaced before the test returns.
        ui::setLinkOpener([&](const QUrl &u) {
            opened << u;
            return true;
        });
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        // A neighbour that can hold the focus. It shows whether a click on the control takes the
        // focus away, and it is where Tab sets off from later.
        auto *field = new QLineEdit;
        v->addWidget(field);
        QWidget *w = nullptr;
        if (control == "button")
            w = new SettingsButton(QStringLiteral("检查更新"), std::nullopt, [&] { result = "ran"; });
        else if (control == "toggle")
            w = new SettingsToggle(Binding<bool>::to(&on));
        else if (control == "segmented")
            w = new SettingsSegmented({{QStringLiteral("a"), QStringLiteral("甲")}, {QStringLiteral("b"), QStringLiteral("乙")}},
                                      Binding<QVariant>::to(&seg));
        else if (control == "link")
            w = new SettingsLinkRow(QStringLiteral("官网"), std::nullopt, std::nullopt, QStringLiteral("https://korvana.cn"));
        else
            w = new SettingsPicker(fiveOptions(), Binding<QVariant>::to(&lang), 140);
        v->addWidget(w, 0, Qt::AlignLeft);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QCOMPARE(w->focusPolicy(), Qt::TabFocus);
        // The point near the left edge lies on the first segment of the segmented control, so this
        // click chooses what is already chosen and no movement of the pill disturbs the pictures
        // taken below.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
        QVERIFY(field->hasFocus());
        // Undo what the click did.
        result.clear();
        // The values are reset behind the control, through the variables it is bound to. Without
        // this the toggle would start on and Space would turn it off, against the expected word.
        on = false;
        seg = QStringLiteral("a");
        opened.clear();
        // The click opened the picker's menu, and press() closes it again. Left open, it would
        // make the Up and Down rows report "open" instead of the chosen value.
        if (auto *p = qobject_cast<SettingsPicker *>(w); p && p->isMenuOpen())
            p->press();
        lang = control == "picker" && key == Qt::Key_Up ? QStringLiteral("system") : QStringLiteral("zh-Hans");

        // Taken after the reset, so that the focus ring is the one thing that can differ in the
        // comparisons below.
        const QImage unfocused = w->grab().toImage();
        w->setFocus(Qt::OtherFocusReason); // focus not from the keyboard: no ring
        QCOMPARE(w->grab().toImage(), unfocused);
        // The focus goes back to the field first, so that the control receives it anew through a
        // real Tab key, the case in which the ring must show.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(w->hasFocus());
        QVERIFY(w->grab().toImage() != unfocused); // the focus ring
        {
            // The window losing and regaining the keyboard keeps the ring.
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            // These events are sent by hand because the window does not really lose the keyboard.
            // The second one arrives with a reason other than Tab, so the ring must be remembered
            // from before and not worked out from that reason alone.
            QApplication::sendEvent(w, &out);
            QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(w, &in);
            QVERIFY(w->grab().toImage() != unfocused);
        }
        QTest::keyClick(w, Qt::Key(key));
        if (control == "toggle")
            result = on ? "on" : "off";
        else if (control == "segmented")
            result = seg.toString();
        else if (control == "link")
            result = opened.size() == 1 ? "opened" : "";
        else if (control == "picker") {
            auto *p = static_cast<SettingsPicker *>(w);
            // An open menu hides the bound value from the result, so the Up and Down rows also
            // prove that those keys leave the menu closed.
            result = p->isMenuOpen() ? "open" : lang.toString();
            if (p->isMenuOpen()) {
                QTest::keyClick(w, Qt::Key_Space); // no key closes the menu
                QVERIFY(p->isMenuOpen());
            }
        }
        QCOMPARE(result, expected);
        // The opener set above refers to a list that ends with this test.
        ui::setLinkOpener({});
    }

    // A switch reports its bound state as its checked state, and the row's
    // title is the accessible name of a switch, segmented choice or picker.
    void accessibleNames()
    {
        // The controls are given no accessible name here; the names compared below come from the
        // titles of the rows that hold them.
        bool on = true;
        QVariant seg = QStringLiteral("dark");
        auto *toggle = new SettingsToggle(Binding<bool>::to(&on));
        auto *segmented = new SettingsSegmented({{QStringLiteral("light"), QStringLiteral("浅色")},
                                                 {QStringLiteral("dark"), QStringLiteral("深色")}},
                                                Binding<QVariant>::to(&seg));
        auto *button = new SettingsButton(QStringLiteral("检查更新"));
        SettingsGroup group;
        group.addRow(new SettingsRow(QStringLiteral("自动检查更新"), toggle));
        group.addRow(new SettingsRow(QStringLiteral("主题"), segmented));
        group.addRow(new SettingsRow(QStringLiteral("更新"), button, {}, true));
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        QCOMPARE(toggle->accessibleName(), QStringLiteral("自动检查更新"));
        QCOMPARE(segmented->accessibleName(), QStringLiteral("主题"));
        // A segmented choice speaks its row title as the name and the title of the chosen segment
        // as the description.
        QCOMPARE(segmented->accessibleDescription(), QStringLiteral("深色"));
        QCOMPARE(button->accessibleName(), QString()); // a button speaks its own label
        // Qt keeps this interface in its cache for as long as the widget lives, so the same
        // pointer is asked again after each change and must not be deleted.
        QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(ai);
        QCOMPARE(ai->text(QAccessible::Name), QStringLiteral("自动检查更新"));
        QVERIFY(ai->state().checked);
        // Writing the variable tells the control nothing. repaint() paints at once, and the new
        // state is expected right after it, without waiting for the event loop.
        on = false; // changed elsewhere
        toggle->repaint();
        QVERIFY(!ai->state().checked);
        // The click writes the opposite of the value just changed behind the switch, so true here
        // shows that it did not work from an old copy.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(on);
        QVERIFY(ai->state().checked);
    }

    // A change of the bound value, from a click or from elsewhere, moves the
    // pill and cross-fades the two labels over 0.15 s; a press on one segment
    // released on another chooses nothing.
    void segmentedMovement()
    {
        Theme::setAppearanceSetting(QStringLiteral("dark"));
        QVariant value = QStringLiteral("system");
        int writes = 0;
        // A hand-made binding that counts its setter calls. Plain assignments to value go past the
        // setter and leave the count alone.
        Binding<QVariant> b{[&] { return value; }, [&](const QVariant &v) { value = v; ++writes; }};
        SettingsSegmented s({{QStringLiteral("system"), QStringLiteral("跟随系统")},
                             {QStringLiteral("light"), QStringLiteral("浅色")},
                             {QStringLiteral("dark"), QStringLiteral("深色")}},
                            b);
        s.resize(s.sizeHint());
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        // The first showing places the pill on the chosen segment straight away, with no slide
        // from elsewhere.
        QCOMPARE(s.pillRect(), s.segmentRect(0));
        QVERIFY(!s.isAnimating());
        QCOMPARE(s.labelColor(0), Theme::ink());
        QCOMPARE(s.labelColor(1), Theme::secondary());

        value = QStringLiteral("dark"); // not through the control
        // The paint is what notices the new value and starts the movement. No events are processed
        // before the next checks, so they still see the starting point.
        s.repaint();
        // The pill sets off from where it was, the labels not yet swapped.
        QVERIFY(s.isAnimating());
        QCOMPARE(s.pillRect(), s.segmentRect(0));
        QCOMPARE(s.labelColor(0), Theme::ink());
        QCOMPARE(s.labelColor(2), Theme::secondary());
        // Waiting this way keeps the event loop running, which the animation needs to advance.
        QTRY_VERIFY(!s.isAnimating());
        QCOMPARE(s.pillRect(), s.segmentRect(2));
        QCOMPARE(s.labelColor(2), Theme::ink());
        QCOMPARE(s.labelColor(0), Theme::secondary());
        const QImage img = renderAlone(&s);
        // Three pixels in from the segment's edge lies left of its label, and 15 is half the
        // control's height of 30. The pill shows the card colour there, and the track beside it
        // the surface colour.
        QColor pill = img.pixelColor(s.segmentRect(2).left() + 3, 15);
        QCOMPARE(pill.name(), Theme::card().name());
        QCOMPARE(img.pixelColor(s.segmentRect(0).left() + 3, 15).name(), Theme::surface().name());
        save(&s, QStringLiteral("settings-segmented-dark"));

        QTest::mousePress(&s, Qt::LeftButton, {}, s.segmentRect(0).center().toPoint());
        QTest::mouseRelease(&s, Qt::LeftButton, {}, s.segmentRect(1).center().toPoint());
        // Still 0 although the value did change: that change was the direct assignment above, and
        // the press and release on different segments did not call the setter.
        QCOMPARE(writes, 0);
        QCOMPARE(value, QVariant(QStringLiteral("dark")));
    }

    // Every control in a group, light and dark, rendered for a look; the
    // group's heading and a plain button in the appearance's colours.
    void groupLook_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void groupLook()
    {
        QFETCH(QString, appearance);
        Theme::setAppearanceSetting(appearance);
        bool flag = true;
        QVariant look = QStringLiteral("dark");
        QVariant lang = QStringLiteral("en");
        QWidget page;
        // A plain page would keep the system's window colour. Filling it with the theme's card
        // colour lets the saved picture look right in both appearances.
        page.setAutoFillBackground(true);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, Theme::card());
        page.setPalette(pal);
        auto *v = new QVBoxLayout(&page);
        v->setContentsMargins(24, 20, 24, 20);
        auto *group = new SettingsGroup(QStringLiteral("通用"));
        auto *plain = new SettingsButton(QStringLiteral("管理"), QStringLiteral("pencil"));
        auto *danger = new SettingsButton(QStringLiteral("注销账号"));
        danger->setDestructive(true);
        auto *prominent = new SettingsButton(QStringLiteral("更新密码"));
        prominent->setProminent(true);
        auto *busy = new SettingsButton(QStringLiteral("保存"), QStringLiteral("checkmark"));
        // Busy together with an icon, so that the saved picture shows the spinner where the
        // checkmark would be.
        busy->setBusy(true);
        auto *buttons = new QWidget;
        auto *h = new QHBoxLayout(buttons);
        h->setContentsMargins(0, 0, 0, 0);
        for (auto *b : {plain, danger, prominent, busy})
            h->addWidget(b);
        group->addRow(new SettingsRow(QStringLiteral("按钮"), buttons, {QStringLiteral("普通、危险、主要、处理中")}));
        group->addRow(new SettingsRow(QStringLiteral("自动检查更新"), new SettingsToggle(Binding<bool>::to(&flag)),
                                      {QStringLiteral("启动及运行期间至多每小时自动查找一次新版本")}));
        group->addRow(new SettingsRow(QStringLiteral("主题"),
                                      new SettingsSegmented({{QStringLiteral("system"), QStringLiteral("跟随系统")},
                                                             {QStringLiteral("light"), QStringLiteral("浅色")},
                                                             {QStringLiteral("dark"), QStringLiteral("深色")}},
                                                            Binding<QVariant>::to(&look))));
        group->addRow(new SettingsRow(QStringLiteral("界面语言"), new SettingsPicker(fiveOptions(), Binding<QVariant>::to(&lang), 140),
                                      {QStringLiteral("不改变项目内容。")}));
        group->addRow(new SettingsLinkRow(QStringLiteral("官网"), std::nullopt, QStringLiteral("korvana.cn"),
                                          QStringLiteral("https://korvana.cn"), false));
        // The last argument marks the final row, which then draws no line below it; the link row
        // before it passes false.
        group->addRow(new SettingsLinkRow(QStringLiteral("备案号"), std::nullopt, QStringLiteral("沪ICP备2026000000号"),
                                          QStringLiteral("https://beian.miit.gov.cn/"), true));
        v->addWidget(group);
        page.resize(640, page.sizeHint().height());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage img = page.grab().toImage();
        // Mapped to the page because the picture is of the whole page. Three pixels below the top
        // edge is past the border and above the text, as in buttonColours.
        const QPoint fill = plain->mapTo(&page, QPoint(plain->width() / 2, 3));
        QCOMPARE(img.pixelColor(fill).name(), Theme::card().name());
        const QPoint accent = prominent->mapTo(&page, QPoint(prominent->width() / 2, 3));
        QCOMPARE(img.pixelColor(accent).name(), Theme::accent().name());
        save(&page, QStringLiteral("settings-controls-") + appearance);
    }

    // The group does not work out which row comes last. Whoever builds it has to flag the final
    // row, and the last check shows what happens when the flag is taken away.
    void groupDividers()
    {
        QWidget page;
        page.setAttribute(Qt::WA_TranslucentBackground);
        auto *v = new QVBoxLayout(&page);
        auto *group = new SettingsGroup(QStringLiteral("通用"));
        QList<SettingsRow *> rows;
        bool flag = true;
        QVariant appearance = QStringLiteral("system");
        rows << new SettingsRow(QStringLiteral("自动检查更新"), new SettingsToggle(Binding<bool>::to(&flag)),
                                   {QStringLiteral("有新版本时提醒你")});
        rows << new SettingsRow(QStringLiteral("外观"),
                                   new SettingsSegmented({{QStringLiteral("system"), QStringLiteral("跟随系统")},
                                                             {QStringLiteral("light"), QStringLiteral("浅色")},
                                                             {QStringLiteral("dark"), QStringLiteral("深色")}},
                                                            Binding<QVariant>::to(&appearance)));
        // The final true is that flag. The two rows above leave it at its default and therefore
        // keep their line.
        rows << new SettingsRow(QStringLiteral("账号"), new SettingsButton(QStringLiteral("退出登录")), {}, true);
        for (auto *r : rows)
            group->addRow(r);
        v->addWidget(group);
        page.resize(480, page.sizeHint().height());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        save(&page, QStringLiteral("settings-group"));
        QVERIFY(hasDividerAtBottom(rows[0]));
        QVERIFY(hasDividerAtBottom(rows[1]));
        QVERIFY(!hasDividerAtBottom(rows[2]));
        for (auto *r : rows)
            QVERIFY(r->height() >= 54);
        // Forgetting `last`: a line under the final row too.
        rows[2]->setLast(false);
        QVERIFY(hasDividerAtBottom(rows[2]));
    }

    void rowGrowsWithDetail()
    {
        QWidget page;
        auto *v = new QVBoxLayout(&page);
        v->setContentsMargins(0, 0, 0, 0);
        // Twelve characters repeated eight times give 96, far more than one line of a 360 wide row
        // can hold.
        const QString longText = QStringLiteral("这是一段很长的说明文字，").repeated(8);
        auto *row = new SettingsRow(QStringLiteral("说明"), new SettingsButton(QStringLiteral("好")),
                                       {longText}, true);
        v->addWidget(row);
        v->addStretch(1);
        page.resize(360, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The height may settle over several layout passes after the window is shown, so the check
        // is tried again. A row with short text has the minimum height of 54.
        QTRY_VERIFY(row->height() > 54);
        // The detail label shows all of its text: its height fits its wrapped lines.
        QLabel *detail = nullptr;
        for (QLabel *l : row->findChildren<QLabel *>())
            if (l->text() == longText)
                detail = l;
        QVERIFY(detail);
        // heightForWidth() gives the height the wrapped text needs at the label's present width.
        // Anything less would cut off the last lines, even in a row that had grown.
        QVERIFY(detail->height() >= detail->heightForWidth(detail->width()));
        save(&page, QStringLiteral("settings-row-long-detail"));
    }

    void buttonLooks()
    {
        SettingsButton both(QStringLiteral("删除"));
        both.setProminent(true);
        both.setDestructive(true);
        // The same rule as in the colour table, here checked against the theme functions instead
        // of written-out values.
        QCOMPARE(both.textColor(), Theme::onAccent());
        QCOMPARE(both.fillColor(), Theme::accent());
        QCOMPARE(both.borderColor().alpha(), 0);
        QCOMPARE(both.sizeHint().height(), 28);

        SettingsButton destructive(QStringLiteral("删除项目"));
        destructive.setDestructive(true);
        QCOMPARE(destructive.textColor(), Theme::danger());
        QCOMPARE(destructive.borderColor(), Theme::border());

        SettingsButton plain(QStringLiteral("编辑"), QStringLiteral("pencil"));
        plain.setEnabled(false);
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(&plain, &enter);
        // Hovering is recorded while the button is disabled, though it does not show. Enabling the
        // button two lines below therefore brings up the hover fill with no new enter event.
        QVERIFY(plain.isHovered());
        QCOMPARE(plain.fillColor(), Theme::card()); // a disabled button shows no hover fill
        plain.setEnabled(true);
        QCOMPARE(plain.fillColor(), Theme::surface());

        // Busy with an icon: spinner replaces the icon, the action stays live.
        int runs = 0;
        SettingsButton busy(QStringLiteral("保存"), QStringLiteral("checkmark"), [&] { ++runs; });
        busy.setBusy(true);
        busy.resize(busy.sizeHint());
        // The click lands in the middle of the button, so the size must be set first. Being busy
        // does not block the action, so a caller that must not run twice has to guard against it
        // or disable the button.
        QTest::mouseClick(&busy, Qt::LeftButton);
        QCOMPARE(runs, 1);

        QWidget strip;
        auto *h = new QHBoxLayout(&strip);
        auto *a = new SettingsButton(QStringLiteral("主要"));
        a->setProminent(true);
        auto *b = new SettingsButton(QStringLiteral("删除"), QStringLiteral("trash"));
        b->setDestructive(true);
        auto *c = new SettingsButton(QStringLiteral("普通"), QStringLiteral("pencil"));
        auto *d = new SettingsButton(QStringLiteral("停用"));
        d->setEnabled(false);
        auto *e = new SettingsButton(QStringLiteral("处理中"));
        e->setBusy(true);
        for (auto *w : {a, b, c, d, e})
            h->addWidget(w);
        strip.resize(strip.sizeHint());
        save(&strip, QStringLiteral("settings-buttons"));
    }

    void segmentedWritesEveryClick()
    {
        int writes = 0;
        QVariant value = QStringLiteral("a");
        // The count is what tells the first click apart: it writes the value already there, so the
        // value alone would not show that anything happened.
        Binding<QVariant> b{[&] { return value; }, [&](const QVariant &v) { value = v; ++writes; }};
        SettingsSegmented s({{QStringLiteral("a"), QStringLiteral("甲")}, {QStringLiteral("b"), QStringLiteral("乙")}},
                               b);
        s.resize(s.sizeHint());
        QCOMPARE(s.sizeHint().height(), 30);
        // The segment is 4 lower than the control, and a control with no options is 4 wide: what
        // remains in each direction is the margin around the segments.
        QCOMPARE(s.segmentRect(0).height(), 26.0);
        QTest::mouseClick(&s, Qt::LeftButton, {}, s.segmentRect(0).center().toPoint());
        QCOMPARE(writes, 1);
        QCOMPARE(value, QVariant(QStringLiteral("a")));
        QTest::mouseClick(&s, Qt::LeftButton, {}, s.segmentRect(1).center().toPoint());
        QCOMPARE(writes, 2);
        QCOMPARE(value, QVariant(QStringLiteral("b")));
        QTRY_VERIFY(true);
        save(&s, QStringLiteral("settings-segmented"));
        // No options: only the empty track.
        SettingsSegmented empty({}, b);
        QCOMPARE(empty.sizeHint(), QSize(4, 30));
    }

    // Both directions are clicked, since a switch that could only write true would pass the first
    // check. The disabled click at the end must leave the value as it was.
    void toggle()
    {
        bool on = false;
        SettingsToggle t(Binding<bool>::to(&on));
        QTest::mouseClick(&t, Qt::LeftButton);
        QVERIFY(on);
        save(&t, QStringLiteral("settings-toggle-on"));
        QTest::mouseClick(&t, Qt::LeftButton);
        QVERIFY(!on);
        save(&t, QStringLiteral("settings-toggle-off"));
        t.setEnabled(false);
        QTest::mouseClick(&t, Qt::LeftButton);
        QVERIFY(!on);
    }

    void linkRow()
    {
        QList<QUrl> opened;
        ui::setLinkOpener([&](const QUrl &u) {
            opened << u;
            return true;
        });
        SettingsLinkRow good(QStringLiteral("隐私政策"), QStringLiteral("我们如何使用数据"), QStringLiteral("korvana.cn"),
                                QStringLiteral("https://korvana.cn/privacy"), true);
        // The row is not in a layout, so it gets a size by hand before the click. The click at x
        // 20 is on the title side, well away from the address at the right: the row as a whole is
        // the target.
        good.resize(420, good.sizeHint().height());
        QTest::mouseClick(&good, Qt::LeftButton, {}, QPoint(20, good.height() / 2));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://korvana.cn/privacy"))});
        save(&good, QStringLiteral("settings-linkrow"));
        // The space in the host and the broken percent escape make this address unusable.
        // activate() then returns false without calling the opener.
        SettingsLinkRow bad(QStringLiteral("坏链接"), std::nullopt, std::nullopt, QStringLiteral("http://exa mple.com/%zz"));
        QVERIFY(!bad.activate());
        SettingsLinkRow empty(QStringLiteral("空"), std::nullopt, std::nullopt, QString());
        QVERIFY(!empty.activate());
        // Neither the malformed nor the empty address reached the opener; the one entry is from
        // the click on the good row.
        QCOMPARE(opened.size(), 1);

        // No browser starts: the address goes to the clipboard and the row's
        // window says so, with the address.
        ui::setLinkOpener([&](const QUrl &u) {
            opened << u;
            return false;
        });
        // Emptied first, so that the address found there later must have come from this
        // activation.
        QGuiApplication::clipboard()->clear();
        // activate() still returns true: the address was usable and was handed on, and the failed
        // start is dealt with by the clipboard and the message.
        QVERIFY(good.activate());
        QCOMPARE(opened.size(), 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://korvana.cn/privacy"));
        // The object that holds the message is looked up among the row's children, and it must
        // have a message before the text is read.
        auto *links = good.findChild<ui::LinkOpener *>();
        QVERIFY(links && links->alert()->message());
        QVERIFY(links->alert()->message()->contains(QStringLiteral("https://korvana.cn/privacy")));
        ui::setLinkOpener({});
    }

    void pickerMenu()
    {
        QVariant value = QStringLiteral("en");
        int writes = 0;
        // Counts the writes, so that closing the menu without a choice can be told from choosing
        // the same value again.
        Binding<QVariant> b{[&] { return value; }, [&](const QVariant &v) { value = v; ++writes; }};
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        auto *picker = new SettingsPicker(fiveOptions(), b, 140);
        // The alignment keeps the picker at its own size in the corner; without it the layout
        // could stretch it across the window and the width checks would mean little.
        v->addWidget(picker, 0, Qt::AlignLeft | Qt::AlignTop);
        v->addStretch(1);
        window.resize(400, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(picker->selectedTitle(), QStringLiteral("English"));
        QCOMPARE(picker->height(), 28);
        QVERIFY(picker->width() >= 140);
        save(picker, QStringLiteral("settings-picker"));

        picker->press();
        QVERIFY(picker->isMenuOpen());
        FloatingMenuHandle *h = picker->menuHandle();
        // Five options of 30 each plus 8 make 158. The width is that of the button, with 140 as
        // the least, and the menu starts 6 below the picker's anchor.
        QCOMPARE(h->visibleFrame().height(), 158.0);
        QCOMPARE(h->visibleFrame().width(), qMax<qreal>(picker->width(), 140));
        QCOMPARE(h->visibleFrame().top(), picker->anchor().bottom() + 6);
        save(h->content(), QStringLiteral("settings-picker-menu"));
        // A second press closes without writing.
        picker->press();
        QVERIFY(!picker->isMenuOpen());
        QCOMPARE(writes, 0);

        // Picking the selected option still writes and closes.
        picker->press();
        // Picking does not compare with the current value: choosing en again counts as one write,
        // as a click on the chosen segment does.
        picker->pick(QStringLiteral("en"));
        QCOMPARE(writes, 1);
        QVERIFY(!picker->isMenuOpen());
        picker->press();
        picker->pick(QStringLiteral("ja"));
        QCOMPARE(value, QVariant(QStringLiteral("ja")));
        QCOMPARE(picker->selectedTitle(), QStringLiteral("日本語"));

        // An outside right-click closes the menu; the click still arrives.
        picker->press();
        QVERIFY(picker->isMenuOpen());
        // The menu hangs below the picker in the top left corner and ends well above 350, so this
        // point is outside both.
        QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(350, 350));
        // The menu may close a few events after the click, so the check is tried again for a
        // while.
        QTRY_VERIFY(!picker->isMenuOpen());

        // Hidden picker: the menu goes too.
        picker->press();
        QVERIFY(picker->isMenuOpen());
        // The menu has to follow its picker at once here; left behind, it would float over a
        // window that no longer shows what it belongs to.
        picker->hide();
        QVERIFY(!picker->isMenuOpen());
    }

    // A real click is a press and, events later, a release: the press on the
    // button already counts as a click outside the open menu.
    void pickerSecondClickCloses()
    {
        QVariant value = QStringLiteral("en");
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        auto *picker = new SettingsPicker(fiveOptions(), Binding<QVariant>::to(&value), 140);
        v->addWidget(picker, 0, Qt::AlignLeft | Qt::AlignTop);
        window.resize(400, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Events are processed between press and release, as with a real hand. If the press closes
        // the menu as an outside click, the release must not take the picker for closed and open
        // it again.
        auto click = [picker] {
            QTest::mousePress(picker, Qt::LeftButton);
            QCoreApplication::processEvents();
            QTest::mouseRelease(picker, Qt::LeftButton);
            QCoreApplication::processEvents();
        };
        click();
        QVERIFY(picker->isMenuOpen());
        click();
        QVERIFY(!picker->isMenuOpen());
        // The third click must open the menu once more, so whatever suppresses the reopening on
        // the second click may not last beyond it.
        click();
        QVERIFY(picker->isMenuOpen());
    }

    void pickerMenuFitsLongLabels()
    {
        // A label longer than the button: the menu widens so that it shows
        // whole beside the tick (rows inset 4, text 10 from the row's edges).
        QVariant value = QStringLiteral("view");
        const QList<SettingsOption> options{{QStringLiteral("view"), QStringLiteral("View only")},
                                            {QStringLiteral("status"), QStringLiteral("Can change status of every shot")},
                                            {QStringLiteral("edit"), QStringLiteral("Can edit")}};
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        // The least width is 60, far below what the second label needs, so the button's width
        // cannot satisfy the check by chance.
        auto *picker = new SettingsPicker(options, Binding<QVariant>::to(&value), 60);
        v->addWidget(picker, 0, Qt::AlignLeft | Qt::AlignTop);
        window.resize(500, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        picker->press();
        FloatingMenuHandle *h = picker->menuHandle();
        QVERIFY(h);
        const qreal text = ui::controlpaint::textWidth(options.at(1).second, Theme::font(14));
        const qreal tick = ui::controlpaint::symbolWidth(QStringLiteral("checkmark"), 12);
        // From left to right: row inset 4, padding 10, the text, a gap of 8, the tick, padding 10,
        // inset 4. That is 36 plus text and tick. The tick counts even though the long option is
        // not the chosen one, since choosing it must not cut its label.
        QVERIFY2(h->visibleFrame().width() >= 4 + 10 + text + 8 + tick + 10 + 4,
                 qPrintable(QString::number(h->visibleFrame().width())));
        QVERIFY(h->visibleFrame().width() > picker->width());
        // Short labels keep the button's width.
        SettingsPicker narrow({{QStringLiteral("a"), QStringLiteral("A")}}, Binding<QVariant>::to(&value), 150);
        // menuSize() can be asked without opening the menu. The bound value is not among these
        // options, which does not affect the width.
        QCOMPARE(narrow.menuSize().width(), 150.0);
        // Closes the menu while the window and the bound variable still exist.
        picker->press();
    }

    // The bound value matches no option. The picker then shows an empty title instead of falling
    // back to the first option, and with no options at all the menu height is the 8 left around
    // the rows.
    void pickerEmptyAndUnknown()
    {
        QVariant value = QStringLiteral("zz");
        SettingsPicker p(fiveOptions(), Binding<QVariant>::to(&value), 100);
        QCOMPARE(p.selectedTitle(), QString());
        SettingsPicker empty({}, Binding<QVariant>::to(&value), 100);
        QCOMPARE(empty.menuSize().height(), 8.0);
    }

    void pickerMenuHoverRule()
    {
        // Built on its own with an empty callback, since no row is picked here. The chosen option
        // does not count as hovered, so nothing is at the start.
        SettingsPickerMenu m(fiveOptions(), QStringLiteral("en"), {});
        QVERIFY(!m.hovered());
        m.enterRow(1);
        QCOMPARE(m.hovered(), std::optional<int>(1));
        m.enterRow(2);
        // When the pointer moves between rows, the enter of the new row can come before the leave
        // of the old one. Clearing on any leave would then lose the highlight of row 2, so a leave
        // counts only for the row that is hovered.
        m.leaveRow(1); // late leave of the previous row: ignored
        QCOMPARE(m.hovered(), std::optional<int>(2));
        m.leaveRow(2);
        QVERIFY(!m.hovered());
    }
};

// Creates the QApplication that widgets need and runs the slots. The include below it is required
// because a class with Q_OBJECT is declared in this .cpp, so its generated code has to be compiled
// along with it.
QTEST_MAIN(TestSettingsControls)
#include "tst_settingscontrols.moc"
