/*
 * Tests the popover on two levels: the static card and inset geometry, and a Popover whose
 * presented flag opens and closes its controller's panel. The content is made by a factory when
 * the popover is presented, and the panel is the card plus uneven insets for the shadow. Closing
 * by a click elsewhere or by Escape sets the flag back to false, whereas hiding the anchor removes
 * the panel and leaves the flag set. A closed panel goes on living while it fades, even after its
 * owner is deleted. The translucency override is global and has to be reset by the case that sets
 * it.
 */
#include <QSignalSpy>
#include <QTest>

#include "support/InspectionImage.h"
#include "support/TestSupport.h"
#include "ui/theme/Popover.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/WindowTranslucency.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace ui;

// Popover placement and flips, insets, closing rules and the binding.
namespace {
using Edge = PopoverController::Edge;
using Align = PopoverController::Alignment;

// A plain widget without a layout has no useful size hint, so the fixed size is what the card
// takes its dimensions from.
QWidget *content(int w, int h)
{
    auto *c = new QWidget;
    c->setFixedSize(w, h);
    return c;
}
} // namespace

class TestPopover : public QObject
{
    Q_OBJECT
public:
    TestPopover() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void initTestCase() { Theme::setAppearanceSetting("light"); }

    // Edge 1 is the bottom and 0 the top; alignment 0, 1 and 2 are leading, center and trailing.
    // The gap to the anchor is 6, and the card keeps 8 from the frame, so it must end by 992
    // across and 792 down.
    void placement_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("align");
        QTest::addColumn<QRectF>("expected");
        const QRectF a(400, 300, 100, 30);
        // Trailing lines up the right edges: 400 + 100 - 200 = 300. The top is 300 + 30 + 6 = 336.
        QTest::newRow("bottom trailing") << a << QSizeF(200, 100) << 1 << 2 << QRectF(300, 336, 200, 100);
        QTest::newRow("bottom leading") << a << QSizeF(200, 100) << 1 << 0 << QRectF(400, 336, 200, 100);
        QTest::newRow("bottom center") << a << QSizeF(200, 100) << 1 << 1 << QRectF(350, 336, 200, 100);
        QTest::newRow("top") << a << QSizeF(200, 100) << 0 << 0 << QRectF(400, 194, 200, 100);
        QTest::newRow("bottom near bottom flips above") << QRectF(400, 740, 100, 30) << QSizeF(200, 100) << 1 << 0 << QRectF(400, 634, 200, 100);
        // Below ends at 916 and above starts at -126, so neither side fits. The card then keeps
        // its preferred side and is pushed up to 800 - 8 - 500 = 292. A floating menu flips here
        // without checking the other side.
        QTest::newRow("bottom, room nowhere: stays below, pushed up") << QRectF(400, 380, 100, 30) << QSizeF(200, 500) << 1 << 0 << QRectF(400, 292, 200, 500);
        // Pushing up would give 800 - 8 - 900 = -108; vertically the top limit wins, so the title
        // end of the card stays visible.
        QTest::newRow("bottom, taller than frame: top 8 in") << QRectF(400, 380, 100, 30) << QSizeF(200, 900) << 1 << 0 << QRectF(400, 8, 200, 900);
        QTest::newRow("top near top flips below") << QRectF(400, 20, 100, 30) << QSizeF(200, 100) << 0 << 0 << QRectF(400, 56, 200, 100);
        QTest::newRow("top, room nowhere: stays above, top 8 in") << QRectF(400, 380, 100, 30) << QSizeF(200, 500) << 0 << 0 << QRectF(400, 8, 200, 500);
        // Horizontally the order is reversed: the right limit has the last word, and the card
        // starts at -108, left of the frame.
        QTest::newRow("wider than frame: right bound wins") << a << QSizeF(1100, 100) << 1 << 0 << QRectF(1000 - 1100 - 8, 336, 1100, 100);
        // Trailing would start at 50 - 200 = -150, which the left limit brings to 8.
        QTest::newRow("left edge") << QRectF(0, 300, 50, 30) << QSizeF(200, 100) << 1 << 2 << QRectF(8, 336, 200, 100);
    }
    void placement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, size);
        QFETCH(int, edge);
        QFETCH(int, align);
        QFETCH(QRectF, expected);
        const QRectF V(0, 0, 1000, 800);
        // The alignment is cast straight from the table's number, so reordering the enum would
        // change the meaning of the rows.
        QCOMPARE(PopoverController::cardFrame(size, anchor, edge ? Edge::Bottom : Edge::Top,
                                                 Align(align), V),
                 expected);
    }

    // The side facing the anchor gets just the gap of 6, so the panel ends where the anchor begins
    // and does not cover it. A card ending at 294 plus 6 reaches the anchor's top at 300, and a
    // card at 336 less 6 reaches its bottom at 330.
    void insets()
    {
        const QRectF anchor(400, 300, 100, 30);
        QCOMPARE(PopoverController::insetsFor(QRectF(400, 194, 200, 100), anchor), QMarginsF(26, 26, 26, 6));
        QCOMPARE(PopoverController::insetsFor(QRectF(400, 336, 200, 100), anchor), QMarginsF(26, 6, 26, 36));
    }

    void withoutCompositingThePanelIsTheCard()
    {
        // Where no compositing manager runs, a transparent margin shows black:
        // the panel is then exactly the card, opaque, its corners masked off.
        setWindowTranslucencyOverride(false);
        QWidget window;
        window.resize(600, 400);
        auto *anchor = new QPushButton("anchor", &window);
        anchor->setGeometry(100, 100, 80, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *pop = new Popover(anchor, Edge::Bottom, Align::Leading, [] { return content(180, 90); });
        pop->setPresented(true);
        auto *c = pop->controller();
        QVERIFY(c->isOpen());
        QCOMPARE(c->insets(), QMarginsF());
        QCOMPARE(c->panel()->size(), QSize(180, 90));
        QVERIFY(!c->panel()->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!c->panel()->mask().isEmpty());
        QVERIFY(!c->panel()->mask().contains(QPoint(0, 0)));       // a corner is cut
        QVERIFY(c->panel()->mask().contains(QPoint(90, 45)));
        // Controller frames are in screen coordinates, so the anchor's rectangle is mapped there
        // before the comparison.
        const QRectF a(QPointF(anchor->mapToGlobal(QPoint(0, 0))), QSizeF(anchor->size()));
        QTRY_COMPARE(c->cardFrame(), QRectF(a.left(), a.bottom() + 6, 180, 90));
        // A resize while open has to honour the missing insets too; with the shadow margin added,
        // the panel would come out at 252 by 162.
        c->resize(QSizeF(200, 120));
        QCOMPARE(c->panel()->size(), QSize(200, 120));
        pop->setPresented(false);

        // A floating menu likewise: no shadow margin.
        auto *box = content(60, 40);
        // A margin of 20 is asked for but dropped, so the panel equals the 60 by 40 content. With
        // compositing on, the same request gives 60 + 40 = 100 by 40 + 40 = 80.
        FloatingMenuHandle menu(box, QRectF(a.left(), a.bottom(), 0, 0), QSizeF(60, 40), 4, 20, false, false, {});
        QCOMPARE(menu.panel()->size(), QSize(60, 40));
        QCOMPARE(menu.panel()->margin(), 0.0);
        QVERIFY(!menu.panel()->isTranslucent());
        menu.close(false);
        // Clears the process-wide override so that the platform's own answer counts again.
        setWindowTranslucencyOverride(std::nullopt);

        // With compositing: the margin for the shadows is back.
        setWindowTranslucencyOverride(true);
        FloatingMenuHandle shadowed(content(60, 40), QRectF(a.left(), a.bottom(), 0, 0), QSizeF(60, 40), 4, 20, false,
                                    false, {});
        QCOMPARE(shadowed.panel()->size(), QSize(100, 80));
        QVERIFY(shadowed.panel()->testAttribute(Qt::WA_TranslucentBackground));
        setWindowTranslucencyOverride(std::nullopt);
    }

    void bindingOpensAndOutsideClickCloses()
    {
        QWidget window;
        window.resize(600, 400);
        auto *anchor = new QPushButton("anchor", &window);
        anchor->setGeometry(100, 100, 80, 30);
        auto *other = new QPushButton("other", &window);
        other->setGeometry(400, 300, 80, 30);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *pop = new Popover(anchor, Edge::Bottom, Align::Leading, [] { return content(180, 90); });
        pop->setPresented(true);
        auto *c = pop->controller();
        QVERIFY(c->isOpen());
        const QRectF a(QPointF(anchor->mapToGlobal(QPoint(0, 0))), QSizeF(anchor->size()));
        QTRY_COMPARE(c->cardFrame(), QRectF(a.left(), a.bottom() + 6, 180, 90));
        // The insets add 26 + 26 = 52 to the width and 6 + 36 = 42 to the height for a card below
        // its anchor.
        QCOMPARE(c->panel()->size(), QSize(180 + 52, 90 + 42));
        // A click on the anchor does not close through the monitor.
        QTest::mousePress(anchor, Qt::LeftButton);
        QVERIFY(c->isOpen());
        QTest::mouseRelease(anchor, Qt::LeftButton);
        // A click inside the popover neither.
        QTest::mouseClick(c->panel(), Qt::LeftButton, {}, QPoint(60, 40));
        QVERIFY(c->isOpen());
        // Elsewhere in the window: closes, the binding follows, the click lands.
        QSignalSpy clicked(other, &QPushButton::clicked);
        QTest::mouseClick(other, Qt::LeftButton);
        // Checked without waiting: unlike a floating menu, the popover counts as closed as soon as
        // the click has been delivered, even though its panel may still be fading.
        QVERIFY(!c->isOpen());
        QVERIFY(!pop->isPresented());
        QCOMPARE(clicked.count(), 1);
    }

    // Escape closes an open popover whether the keyboard is in its panel or
    // still in the window under it (a popover that takes no typing leaves
    // the focus there); it is taken, so the window does not see it too.
    void escapeClosesFromPanelOrWindow()
    {
        QWidget window;
        window.resize(600, 400);
        auto *anchor = new QPushButton("anchor", &window);
        anchor->setGeometry(100, 100, 80, 30);
        window.show();
        auto *pop = new Popover(anchor, Edge::Bottom, Align::Leading, [] { return content(100, 60); });
        pop->setPresented(true);
        QTest::keyClick(pop->controller()->panel(), Qt::Key_Escape);
        QVERIFY(!pop->isPresented());
        QVERIFY(!pop->controller()->isOpen());
        // Presenting again right after a close must work while the first panel may still be fading
        // out.
        pop->setPresented(true);
        QVERIFY(pop->controller()->isOpen());
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!pop->isPresented());
        QVERIFY(!pop->controller()->isOpen());
    }

    void bindingRules()
    {
        QWidget window;
        window.resize(600, 400);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(100, 100, 80, 30);
        int closes = 0;
        auto *pop = new Popover(anchor, Edge::Top, Align::Center, [] { return content(100, 60); });
        // Counts just the changes to false, which is how a close shows up in the binding.
        connect(pop, &Popover::presentedChanged, [&](bool p) { if (!p) ++closes; });
        // Not on screen yet: the binding returns to false.
        pop->setPresented(true);
        QVERIFY(!pop->isPresented());
        window.show();
        pop->setPresented(true);
        QVERIFY(pop->controller()->isOpen());
        // Binding false: fades out without onClose running again.
        closes = 0;
        pop->setPresented(false);
        QVERIFY(!pop->controller()->isOpen());
        QCOMPARE(closes, 1);
        // Opening again while open replaces the panel, without onClose.
        pop->setPresented(true);
        int notified = 0;
        pop->controller()->show(&window, QRectF(10, 10, 10, 10), Edge::Bottom, Align::Leading,
                                content(50, 50), [&] { ++notified; });
        QVERIFY(pop->controller()->isOpen());
        QVERIFY(pop->isPresented()); // the old panel's onClose did not run
        // The presenting view goes away: the panel vanishes, the binding stays.
        pop->setPresented(false);
        // The panel being replaced here was shown for the window. Closing and presenting again
        // gives one that belongs to the anchor, so that hiding the anchor is what takes it down.
        pop->setPresented(true);
        QPointer<QWidget> panel = pop->controller()->panel();
        anchor->hide();
        QVERIFY(!pop->controller()->isOpen());
        QVERIFY(pop->isPresented());
        QVERIFY(!panel || !panel->isVisible());
    }

    void contentResizesPanel()
    {
        QWidget window;
        window.resize(600, 400);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(100, 100, 80, 30);
        window.show();
        QWidget *c = nullptr;
        // The factory runs inside setPresented(true), so the captured pointer is null before that
        // call and refers to the live content after it.
        auto *pop = new Popover(anchor, Edge::Bottom, Align::Leading, [&] {
            c = content(100, 60);
            return c;
        });
        pop->setPresented(true);
        c->setFixedSize(160, 120);
        // The card follows its content's new size, and the insets stay as they were: 212 by 162.
        // This may take a turn of the event loop, hence the polling.
        QTRY_COMPARE(pop->controller()->panel()->size(), QSize(160 + 52, 120 + 42));
    }

    // A popover closed (fading out) just before its owner goes away: its
    // content may still change size while the panel fades; the card then
    // no longer reaches for the controller that went with the owner.
    void fadingCardOutlivesItsOwner()
    {
        QWidget window;
        window.resize(600, 400);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(100, 100, 80, 30);
        window.show();
        QPointer<QWidget> c;
        auto *pop = new Popover(anchor, Edge::Bottom, Align::Leading, [&] {
            // The guarded pointer lets the case check that the content still exists; the factory
            // itself has to return the raw pointer.
            c = content(100, 60);
            return c.data();
        });
        pop->setPresented(true);
        QPointer<QWidget> panel = pop->controller()->panel();
        QVERIFY(panel && c);
        pop->setPresented(false);
        delete anchor; // the owner goes with the popover and its controller
        // The panel is not a child of the anchor, so it outlives this delete and finishes its fade
        // alone. The resize that follows therefore reaches a card whose controller is gone.
        QVERIFY(panel);
        c->setFixedSize(160, 120);
        // With no owner left, the panel has to delete itself when the fade ends.
        QTRY_VERIFY(!panel);
    }

    void picture()
    {
        for (const char *mode : {"light", "dark"}) {
            Theme::setAppearanceSetting(mode);
            QWidget window;
            window.resize(400, 300);
            auto *anchor = new QWidget(&window);
            anchor->setGeometry(40, 40, 80, 24);
            window.show();
            auto *pop = new Popover(anchor, Edge::Bottom, Align::Leading, [] {
                auto *c = new QWidget;
                auto *l = new QVBoxLayout(c);
                l->setContentsMargins(12, 10, 12, 10);
                auto *label = new QLabel(QString::fromUtf8("2026 年 2 月"));
                label->setFont(Theme::font(14, QFont::Medium));
                l->addWidget(label);
                c->setFixedSize(220, 140);
                return c;
            });
            pop->setPresented(true);
            QWidget *panel = pop->controller()->panel();
            // Waits for the fade-in to finish, so the picture is taken of a settled panel.
            QTRY_COMPARE(panel->windowOpacity(), 1.0);
            QImage img(panel->size(), QImage::Format_ARGB32);
            // The fill stands in for the window behind: the render leaves out the panel's
            // background, so the shadows are drawn over the theme colour.
            img.fill(Theme::background());
            QPainter p(&img);
            panel->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            p.end();
            testsupport::saveInspection(img, QString("/popover_%1.png").arg(mode));
            pop->setPresented(false);
        }
        // Undoes the dark mode of the last round, since the setting outlives this case.
        Theme::setAppearanceSetting("light");
    }
};

// Builds the application before the test object; the moc include that follows supplies the
// meta-object code for the class declared here.
QTEST_MAIN(TestPopover)
#include "tst_popover.moc"
