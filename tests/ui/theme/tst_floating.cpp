/*
 * Drives floating panels and the context menu built on them with real widgets and synthetic mouse,
 * key and leave events, then checks geometry, open state and callback counts. Pure geometry is
 * tested through static functions and data tables; the rest opens a handle or controller and
 * presses in or around it. Dismissal by an outside press or by deactivation happens on a later
 * event loop turn, so those cases spin the loop or poll before checking. Panel coordinates include
 * the shadow margin, while visible frames are in screen coordinates and cover the content alone.
 * The appearance setting is shared by all cases and is put back to light after the pictures.
 */
#include <QSignalSpy>
#include <QTest>

#include "support/InspectionImage.h"
#include "support/TestSupport.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QStandardPaths>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using namespace ui;

// Floating panels: placement and flips, outside clicks, pass-through frames,
// closing rules; the context menu's sizes, submenus and actions.
namespace {
// Returns a widget without a parent; the cases hand it straight to a handle and never delete it
// themselves. Auto-fill has to be on, because a child widget does not otherwise paint its
// palette's Window colour.
QWidget *contentBox(const QColor &c = Qt::gray)
{
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    return w;
}

// Sends a move with no button held directly to the widget, so hover handling runs before this
// returns and does not depend on where the real cursor is. The event may live on the stack because
// sendEvent() delivers synchronously and takes no ownership.
void hoverAt(QWidget *w, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

void savePicture(QWidget *panel, const QString &name)
{
    // The image is filled first because rendering with DrawChildren alone leaves out the window
    // background: wherever the panel paints nothing, such as its margin, the theme background
    // shows instead of uninitialised pixels.
    QImage img(panel->size(), QImage::Format_ARGB32);
    img.fill(Theme::background());
    QPainter p(&img);
    panel->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    // The painter must let go of the image before it is saved.
    p.end();
    testsupport::saveInspection(img, QStringLiteral("/") + name);
}
} // namespace

class TestFloating : public QObject
{
    Q_OBJECT
public:
    // Runs before the first slot, so files reached through QStandardPaths go to the test locations
    // and not to the user's own settings.
    TestFloating() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    // A fixed appearance keeps the cases independent of the desktop's light or dark mode.
    void initTestCase() { Theme::setAppearanceSetting("light"); }

    // Rows stream their values in column order and with the exact column type, so a gap is written
    // 6.0 and not 6. The expected points keep 8 from the bounds: with B, a panel must lie between
    // 8 and 992 across and between 8 and 792 down.
    void placement_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("gap");
        QTest::addColumn<bool>("above");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QPointF>("expected");
        const QRectF B(0, 0, 1000, 800);
        // Left edges line up and the top is anchor bottom plus gap: 100 + 20 + 6 = 126.
        QTest::newRow("below fits") << QRectF(100, 100, 50, 20) << QSizeF(200, 100) << 6.0 << false << B << QPointF(100, 126);
        QTest::newRow("point anchor, 2 below") << QRectF(300, 200, 0, 0) << QSizeF(168, 66) << 2.0 << false << B << QPointF(300, 202);
        // Below would end at 760 + 20 + 6 + 100 = 886, past 792, so the panel goes above: 760 - 6
        // - 100 = 654.
        QTest::newRow("no room below flips above") << QRectF(100, 760, 50, 20) << QSizeF(200, 100) << 6.0 << false << B << QPointF(100, 654);
        QTest::newRow("above fits") << QRectF(100, 300, 50, 20) << QSizeF(124, 136) << 8.0 << true << B << QPointF(100, 156);
        // Above would start at 30 - 8 - 136 = -114, so the panel goes below: 30 + 20 + 8 = 58.
        QTest::newRow("no room above flips below") << QRectF(100, 30, 50, 20) << QSizeF(124, 136) << 8.0 << true << B << QPointF(100, 58);
        QTest::newRow("right edge pulls left") << QRectF(950, 100, 0, 0) << QSizeF(200, 100) << 0.0 << false << B << QPointF(792, 100);
        // The right limit gives 1000 - 8 - 1200 = -208, but the left limit is applied last and
        // wins with 8. A popover card settles the same conflict the other way round.
        QTest::newRow("wider than bounds starts left") << QRectF(50, 100, 0, 0) << QSizeF(1200, 100) << 0.0 << false << B << QPointF(8, 100);
        QTest::newRow("taller than bounds keeps top") << QRectF(100, 100, 0, 0) << QSizeF(100, 900) << 0.0 << false << B << QPointF(100, 8);
        // Below ends at 406 + 700 = 1106, so it flips to 380 - 6 - 700 = -326 and is then clamped
        // to 8. Staying below and being pushed up would have given 92.
        QTest::newRow("no room either side") << QRectF(100, 380, 50, 20) << QSizeF(100, 700) << 6.0 << false << B << QPointF(100, 8);
        // Above starts at 10 - 6 - 300 = -296, so it flips to 10 + 20 + 6 = 36. It ends at 336,
        // well within 792, so the flip alone decides the result.
        QTest::newRow("flip above then clamp bottom") << QRectF(100, 10, 50, 20) << QSizeF(100, 300) << 6.0 << true << B << QPointF(100, 36);
        // The limits are measured from the bounds' own origin and not from zero: 200 + 8 = 208.
        QTest::newRow("left of offset bounds") << QRectF(150, 200, 0, 0) << QSizeF(100, 100) << 0.0 << false << QRectF(200, 100, 600, 500) << QPointF(208, 200);
        // Below ends at 80 + 760 = 840 and flips to 60 - 760 = -700, which is clamped to 8. The
        // result is 8 and not 32, the pushed-up position below, because the flip happens without
        // asking whether the other side has room.
        QTest::newRow("flip is not checked") << QRectF(100, 60, 20, 20) << QSizeF(100, 760) << 0.0 << false << B << QPointF(100, 8);
    }
    void placement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, size);
        QFETCH(qreal, gap);
        QFETCH(bool, above);
        QFETCH(QRectF, bounds);
        QFETCH(QPointF, expected);
        QCOMPARE(FloatingMenuHandle::place(anchor, size, gap, above, bounds), expected);
    }

    // Tells the two rectangles apart: the visible frame is what place() positions, and the panel
    // is that frame grown by the margin on all four sides.
    void panelIsMarginPlusContentAndDoesNotActivate()
    {
        QWidget host;
        host.setGeometry(40, 40, 600, 400);
        host.show();
        host.activateWindow();
        // The host has to be active before the panel opens, or the later activeWindow() check
        // would say nothing about the panel leaving the focus alone.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        FloatingMenuHandle h(contentBox(), QRectF(100, 100, 40, 20), QSizeF(120, 80), 6, 32,
                                false, false, nullptr);
        QVERIFY(h.isOpen());
        // 120 + 2 * 32 = 184 and 80 + 2 * 32 = 144. The content sits at (100, 126), so the panel
        // starts 32 further left and up, at (68, 94).
        QCOMPARE(h.panel()->size(), QSize(184, 144));
        QCOMPARE(h.visibleFrame(), QRectF(100, 126, 120, 80));
        QCOMPARE(h.panel()->geometry().topLeft(), QPoint(68, 94));
        QVERIFY(h.panel()->windowFlags() & Qt::Tool);
        QVERIFY(h.panel()->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(QApplication::activeWindow(), &host);
        // The host window bounds the placement.
        QCOMPARE(h.bounds(), QRectF(host.frameGeometry()).intersected(
                                 QRectF(QGuiApplication::primaryScreen()->availableGeometry())));
    }

    // With -5 taken literally the panel would be smaller than its content; counted as zero, panel
    // and visible frame coincide.
    void negativeMarginCountsAsZero()
    {
        FloatingMenuHandle h(contentBox(), QRectF(100, 100, 0, 0), QSizeF(120, 80), 0, -5,
                                false, false, nullptr);
        QCOMPARE(QRectF(h.panel()->geometry()), h.visibleFrame());
    }

    // The distance is measured outward from the content's left edge, so negative values are
    // inside. The rows put the tolerance between 3 and 5: a near miss on the margin is forgiven,
    // and a press further out closes although it still hits the panel's own window.
    void outsideClicks_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("closes");
        QTest::newRow("inside") << -10 << false;
        QTest::newRow("3 pt outside (on margin)") << 3 << false;
        QTest::newRow("5 pt outside (on margin)") << 5 << true;
        QTest::newRow("20 pt outside (on margin)") << 20 << true;
    }
    void outsideClicks()
    {
        QFETCH(int, distance);
        QFETCH(bool, closes);
        int closed = 0;
        FloatingMenuHandle h(contentBox(), QRectF(200, 200, 0, 0), QSizeF(120, 80), 0, 32,
                                false, false, [&] { ++closed; });
        // Press on the panel left of the content, `distance` from its left edge.
        QWidget *panel = h.panel();
        // The content starts at x = 32 in panel coordinates, so distance 5 presses at x = 27 and
        // distance -10 at x = 42. The height 60 lies within the content's 32 to 112, so the
        // horizontal distance alone counts.
        QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(32 - distance, 60));
        // The close is queued for a later turn, so the loop is spun before the state is read. The
        // rows that stay open need this as well, or they would pass before a close had its chance
        // to run.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(!h.isOpen(), closes);
        QCOMPARE(closed, closes ? 1 : 0);
    }

    // An outside press is watched but not swallowed: the button under it still gets a complete
    // click. The handle must therefore survive the press itself and close afterwards.
    void outsideClickReachesItsTargetAndClosesLater()
    {
        QWidget host;
        host.setGeometry(40, 40, 600, 400);
        auto *button = new QPushButton("x", &host);
        button->setGeometry(400, 300, 80, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        int closed = 0;
        FloatingMenuHandle h(contentBox(), QRectF(100, 100, 0, 0), QSizeF(120, 80), 6, 0,
                                false, false, [&] { ++closed; });
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(h.isOpen()); // deferred to the next turn
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QTRY_VERIFY(!h.isOpen());
        QCOMPARE(closed, 1);
    }

    // Presses at (540, 390) on the screen, well clear of the content, which covers (100, 106) to
    // (220, 186). A right press counts as an outside click just like a left one.
    void rightClickCloses()
    {
        QWidget host;
        host.setGeometry(40, 40, 600, 400);
        host.show();
        FloatingMenuHandle h(contentBox(), QRectF(100, 100, 0, 0), QSizeF(120, 80), 6, 0,
                                false, false, nullptr);
        QTest::mousePress(&host, Qt::RightButton, {}, QPoint(500, 350));
        QTRY_VERIFY(!h.isOpen());
    }

    void passthroughFramesAskedAtEachClick()
    {
        QWidget host;
        // At the screen origin, positions in the host and on the screen agree, so the press at
        // (410, 310) can be compared directly with the frame below.
        host.setGeometry(0, 0, 700, 500);
        host.show();
        FloatingMenuHandle h(contentBox(), QRectF(100, 100, 0, 0), QSizeF(120, 80), 0, 0,
                                false, false, nullptr);
        QRectF keep(400, 300, 50, 50);
        // The callback captures the rectangle by reference and returns it afresh. Changing the
        // variable later is enough to change the outcome of the next press, which a list stored
        // once by the handle would miss.
        h.setPassthroughFrames([&] { return QList<QRectF>{keep}; });
        QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(410, 310));
        // Gives a queued close the chance to run before the menu is checked to be still open.
        QCoreApplication::processEvents();
        QVERIFY(h.isOpen());
        keep = QRectF(0, 0, 1, 1); // replaced: the next click closes
        QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(410, 310));
        QTRY_VERIFY(!h.isOpen());
    }

    // Escape leaves a bare floating panel open whether it is sent to the panel or to the window
    // below; a popover differs and closes on both.
    void keysDoNotClose()
    {
        QWidget host;
        host.show();
        FloatingMenuHandle h(contentBox(), QRectF(100, 100, 0, 0), QSizeF(120, 80), 0, 0,
                                false, false, nullptr);
        QTest::keyClick(&host, Qt::Key_Escape);
        QTest::keyClick(h.panel(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(h.isOpen());
    }

    // A handle closes once. The flag of that first close decides whether the callback runs, so
    // close(true) after close(false) stays silent.
    void closeNotifiesAtMostOnce()
    {
        int closed = 0;
        FloatingMenuHandle h(contentBox(), QRectF(100, 100, 0, 0), QSizeF(10, 10), 0, 0, false,
                                false, [&] { ++closed; });
        h.close(false);
        QCOMPARE(closed, 0);
        QVERIFY(!h.isOpen());
        h.close(true);
        QCOMPARE(closed, 0);

        int n = 0;
        // The lambda needs the handle's address before the handle exists, so it goes through a
        // pointer that is set right after construction and before the first close.
        FloatingMenuHandle *self = nullptr;
        FloatingMenuHandle h3(contentBox(), QRectF(100, 100, 0, 0), QSizeF(10, 10), 0, 0, false,
                                 false, [&] { ++n; self->close(true); }); // re-entrant close
        self = &h3;
        // The callback calls close(true) on the same handle while this call is still in progress.
        // The handle must already count as closed by then, or the two would call each other
        // without end; n stays 1.
        h3.close(true);
        h3.close(true);
        QCOMPARE(n, 1);
    }

    void destroyedHandleClosesItsPanel()
    {
        int closed = 0;
        auto *h = new FloatingMenuHandle(contentBox(), QRectF(100, 100, 0, 0), QSizeF(60, 60),
                                            0, 0, false, false, [&] { ++closed; });
        // Guarded, because the panel may be destroyed at once or some turns after its handle.
        // Directly after the delete it must be gone or hidden, and eventually it must be gone.
        QPointer<QWidget> panel = h->panel();
        QVERIFY(panel && panel->isVisible());
        delete h;
        QVERIFY(!panel || !panel->isVisible());
        QTRY_VERIFY(panel.isNull());
        // No filter left behind: an outside click runs nothing.
        QWidget host;
        host.show();
        QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
        QCOMPARE(closed, 0);
        // Looks through every top-level widget of the process, so a widget of this name left
        // behind by an earlier case fails here too.
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget *w : tops)
            QVERIFY(w->objectName() != QLatin1String("MacFloatingPanel"));
    }

    // Emits the application's own state signal, since that is what the handle reacts to. The state
    // must be active beforehand so that the signal stands for a real change.
    void applicationDeactivationCloses()
    {
        auto *host = new QWidget;
        host->setGeometry(40, 40, 300, 200);
        host->show();
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host));
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        FloatingMenuHandle h(contentBox(), QRectF(60, 60, 0, 0), QSizeF(60, 60), 0, 0, false,
                                false, nullptr);
        // The offscreen platform keeps its state; deliver the change as the
        // window system does when another application takes the focus.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(h.isOpen()); // closes on the next turn
        QTRY_VERIFY(!h.isOpen());
        delete host;
    }

    // --- context menu -------------------------------------------------------

    void menuSizes_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("dividers");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<bool>("submenu");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::newRow("only dividers") << 0 << 3 << false << false << 168.0 << 37.0;
        QTest::newRow("nothing") << 0 << 0 << false << false << 168.0 << 10.0;
        QTest::newRow("short rows") << 3 << 1 << false << false << 168.0 << 103.0;
        QTest::newRow("short rows with dot and submenu") << 2 << 0 << true << true << 168.0 << 66.0;
    }
    void menuSizes()
    {
        QFETCH(int, rows);
        QFETCH(int, dividers);
        QFETCH(bool, dot);
        QFETCH(bool, submenu);
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QList<MenuEntry> entries;
        // The first row becomes the submenu when one is wanted; the dot goes to the action rows,
        // so the last data row has one of each kind.
        for (int i = 0; i < rows; ++i)
            entries << (i == 0 && submenu ? MenuEntry::makeSubmenu("a", {})
                                          : MenuEntry::makeAction("a", nullptr,
                                                dot ? std::optional<QColor>(Qt::red) : std::nullopt));
        for (int i = 0; i < dividers; ++i)
            entries << MenuEntry::makeDivider();
        QCOMPARE(ContextMenuPanel::contentSize(entries), QSizeF(width, height));
    }
    void longTitleWidensMenu()
    {
        // Sixty wide characters push the title past the 168 minimum, so the width follows the text
        // and the extras become visible.
        const QString title(60, QChar(u'镜'));
        const QFontMetricsF fm(Theme::font(14));
        const qreal base = qCeil(fm.horizontalAdvance(title)) + 58;
        QCOMPARE(ContextMenuPanel::contentSize({MenuEntry::makeAction(title, nullptr)}).width(), base);
        // The dot's 16 and the submenu arrow's 14 come from different rows, and the arrow belongs
        // to the short one. Both are still added to the longest title, so the extras are reserved
        // for the menu as a whole and not row by row.
        QCOMPARE(ContextMenuPanel::contentSize({MenuEntry::makeAction(title, nullptr, QColor(Qt::red)),
                                                   MenuEntry::makeSubmenu("x", {})}).width(),
                 base + 16 + 14);
    }

    void emptyOrZeroRectShowsNothing()
    {
        ContextMenuController c;
        c.show({MenuEntry::makeAction("a", nullptr)}, QPointF(100, 100));
        QVERIFY(c.root() && c.root()->isOpen());
        // Showing an empty list is not a no-op: the menu already open is closed, and root() turns
        // null.
        c.show({}, QPointF(100, 100));
        QVERIFY(!c.root());
        c.show({MenuEntry::makeAction("a", nullptr)}, QRectF(), true);
        QVERIFY(!c.root());
        c.show({MenuEntry::makeAction("a", nullptr)}, QRectF(300, 300, 40, 20), true);
        QVERIFY(c.root());
        // Opens above the rectangle, 8 pt away.
        QCOMPARE(c.root()->visibleFrame().bottom(), 300.0 - 8);
    }

    // Row rectangles are passed in by hand in screen coordinates, so the submenu's place is
    // checked against them and not against the panel's own layout.
    void submenuHoverRules()
    {
        QWidget host;
        host.setGeometry(0, 0, 780, 580);
        host.show();
        ContextMenuController c;
        const QList<MenuEntry> entries = {
            MenuEntry::makeAction("Plain", nullptr),
            MenuEntry::makeSubmenu("Status", {MenuEntry::makeAction("A", nullptr),
                                                 MenuEntry::makeAction("B", nullptr)}),
            MenuEntry::makeSubmenu("Other", {MenuEntry::makeAction("C", nullptr)})};
        c.show(entries, QPointF(100, 100));
        QVERIFY(c.root());
        QCOMPARE(c.root()->visibleFrame().topLeft(), QPointF(100, 102));
        const QRectF row(105, 133, 158, 28);
        c.hover(entries[1], row);
        QVERIFY(c.sub());
        QCOMPARE(c.subOwner(), entries[1].id);
        FloatingMenuHandle *first = c.sub();
        // The submenu starts 10 right of the row, at 263 + 10 = 273, and 5 above it, at 133 - 5 =
        // 128. The 5 matches the menu's top padding, which brings its first row level with the row
        // that owns it.
        QCOMPARE(c.sub()->visibleFrame().topLeft(), QPointF(row.right() + 10, row.top() - 5));
        c.hover(entries[1], row); // same entry: stays
        // The pointer comparison shows that the submenu was kept; closing and reopening it on
        // repeated hover would pass a check of position alone.
        QCOMPARE(c.sub(), first);
        c.hover(entries[2], row.translated(0, 28)); // another submenu replaces it
        QVERIFY(c.sub());
        QCOMPARE(c.sub()->visibleFrame().top(), row.top() + 28 - 5);
        QCOMPARE(c.subOwner(), entries[2].id);
        c.hover(entries[0], row.translated(0, -28)); // a plain row closes it
        QVERIFY(!c.sub());
        QVERIFY(!c.subOwner());
        QVERIFY(c.root());
    }

    // The submenu starts at x = 273, right of the root's content that ends at 268. A press in it
    // is thus outside the root, and only the exemption between the two menus keeps the root open.
    void clicksBetweenMenusKeepEachOther()
    {
        QWidget host;
        host.setGeometry(0, 0, 780, 580);
        host.show();
        ContextMenuController c;
        const QList<MenuEntry> entries = {
            MenuEntry::makeSubmenu("Status", {MenuEntry::makeAction("A", nullptr)})};
        c.show(entries, QPointF(100, 100));
        c.hover(entries[0], QRectF(105, 107, 158, 28));
        QVERIFY(c.sub());
        // A press inside the submenu's content: neither closes.
        QWidget *subPanel = c.sub()->panel();
        QTest::mousePress(subPanel, Qt::LeftButton, {}, QPoint(40, 40));
        QCoreApplication::processEvents();
        QVERIFY(c.root() && c.sub());
        // A press elsewhere closes both (the root's onClose closes the submenu).
        QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(600, 500));
        QTRY_VERIFY(!c.root());
        QVERIFY(!c.sub());
    }

    // A menu opened from a button: the press of a second click on the button
    // closes the menu as a click outside it, and its release must not open
    // it again. A click on another button opens that one's menu, and a press
    // released elsewhere leaves the next click on the button working.
    void secondClickOnTheMenuButton()
    {
        QWidget host;
        host.setGeometry(40, 40, 600, 400);
        auto *first = new QPushButton("first", &host);
        first->setGeometry(40, 300, 80, 30);
        auto *second = new QPushButton("second", &host);
        second->setGeometry(200, 300, 80, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        ContextMenuController c;
        QPushButton *opened = nullptr;
        for (QPushButton *b : {first, second})
            connect(b, &QPushButton::clicked, &c, [&c, &opened, b] {
                opened = b;
                c.show({MenuEntry::makeAction("A", nullptr)},
                       QRectF(QPointF(b->mapToGlobal(QPoint(0, 0))), QSizeF(b->size())), false);
            });
        // The loop must run between press and release. That lets the queued close finish before
        // clicked arrives, which is the order a real user produces and the one that could reopen
        // the menu.
        const auto click = [](QPushButton *b) {
            QTest::mousePress(b, Qt::LeftButton);
            QCoreApplication::processEvents(); // the outside press closes on the next turn
            QTest::mouseRelease(b, Qt::LeftButton);
            QCoreApplication::processEvents();
        };
        click(first);
        QVERIFY(c.root() && c.root()->isOpen());
        click(first);
        QVERIFY(!c.root());
        // The declined opening is used up by one click, so the third click opens the menu again.
        click(first);
        QVERIFY(c.root() && c.root()->isOpen());
        click(second);
        QCOMPARE(opened, second);
        QVERIFY(c.root() && c.root()->isOpen());
        // Pressed on the button, released away from it: closed, and nothing
        // held against the next click.
        QTest::mousePress(second, Qt::LeftButton);
        QCoreApplication::processEvents();
        QTest::mouseRelease(&host, Qt::LeftButton, {}, QPoint(500, 50));
        QCoreApplication::processEvents();
        QVERIFY(!c.root());
        click(second);
        QVERIFY(c.root() && c.root()->isOpen());
    }

    // The action looks at the controller while it runs and must find both menus gone already. An
    // action may then open a dialog or another menu without the old ones in its way.
    void actionClosesBothThenRuns()
    {
        ContextMenuController c;
        bool rootOpenDuringAction = true;
        int ran = 0;
        const QList<MenuEntry> entries = {MenuEntry::makeSubmenu(
            "Status", {MenuEntry::makeAction("A", [&] {
                ++ran;
                rootOpenDuringAction = c.root() != nullptr || c.sub() != nullptr;
            })})};
        c.show(entries, QPointF(100, 100));
        c.hover(entries[0], QRectF(105, 107, 158, 28));
        auto *subPanel = qobject_cast<ContextMenuPanel *>(c.sub()->content());
        QVERIFY(subPanel);
        // The row is taken from the panel itself, so the click stays on target if the paddings
        // change.
        const QPoint rowCenter = subPanel->rowRect(0).center().toPoint();
        QTest::mouseClick(subPanel, Qt::LeftButton, {}, rowCenter);
        QCOMPARE(ran, 1);
        QVERIFY(!rootOpenDuringAction);
    }

    // Works on a bare panel without handle or controller. The panel copes with a missing
    // activation callback, and entry ids survive the copy into it, which is why they can be
    // compared with the local list.
    void panelHoverKeepsSubmenuRowHighlighted()
    {
        QList<QString> hovered;
        const QList<MenuEntry> entries = {MenuEntry::makeAction("Plain", nullptr),
                                             MenuEntry::makeSubmenu("Sub", {})};
        ContextMenuPanel panel(entries, nullptr,
                                  [&](const MenuEntry &e, const QRectF &) { hovered << e.title; });
        panel.show();
        hoverAt(&panel, panel.rowRect(0).center().toPoint());
        QCOMPARE(panel.hovered(), entries[0].id);
        hoverAt(&panel, panel.rowRect(1).center().toPoint());
        QCOMPARE(panel.hovered(), entries[1].id);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&panel, &leave);
        QCOMPARE(panel.hovered(), entries[1].id); // stays while moving into the submenu
        // One report per row entered: the leave event neither clears the highlight nor reports
        // anything.
        QCOMPARE(hovered, (QList<QString>{"Plain", "Sub"}));
    }

    // The entries are asked for at each right press, so the flag captured by reference switches
    // the same attached controller from showing nothing to showing a menu.
    void rightClickCatcher()
    {
        QWidget view;
        view.resize(200, 100);
        view.show();
        bool empty = true;
        ContextMenuController *c = ContextMenu::attach(&view, [&] {
            return empty ? QList<MenuEntry>() : QList<MenuEntry>{MenuEntry::makeAction("a", nullptr)};
        });
        QTest::mousePress(&view, Qt::RightButton, {}, QPoint(20, 20));
        QVERIFY(!c->root());
        empty = false;
        QTest::mousePress(&view, Qt::RightButton, {}, QPoint(20, 20));
        QVERIFY(c->root());
        // The menu opens 2 below the press point, so a press at (20, 20) gives (20, 22) in the
        // view.
        QCOMPARE(c->root()->visibleFrame().topLeft(), QPointF(view.mapToGlobal(QPoint(20, 22))));
        // Hiding the view takes its menu down at once, without a turn of the event loop.
        view.hide();
        QVERIFY(!c->root());
    }

    void pictures()
    {
        for (const char *mode : {"light", "dark"}) {
            Theme::setAppearanceSetting(mode);
            ContextMenuController c;
            const QList<MenuEntry> entries = {
                MenuEntry::makeAction(QString::fromUtf8("复制镜头"), nullptr),
                MenuEntry::makeSubmenu(QString::fromUtf8("拍摄状态"),
                                          {MenuEntry::makeAction(QString::fromUtf8("待拍"), nullptr, Theme::statusColor("pending")),
                                           MenuEntry::makeAction(QString::fromUtf8("已拍"), nullptr, Theme::statusColor("shot"))}),
                MenuEntry::makeDivider(),
                MenuEntry::makeAction(QString::fromUtf8("删除镜头"), nullptr, std::nullopt, true)};
            c.show(entries, QPointF(100, 100));
            auto *panel = qobject_cast<ContextMenuPanel *>(c.root()->content());
            // A real move over the submenu row makes the panel report to its controller, so this
            // also covers the path from the event to the open submenu.
            hoverAt(panel, panel->rowRect(1).center().toPoint());
            QVERIFY(c.sub());
            savePicture(c.root()->panel(), QString("floating_context_menu_%1.png").arg(mode));
            savePicture(c.sub()->panel(), QString("floating_context_submenu_%1.png").arg(mode));
        }
        Theme::setAppearanceSetting("light");
    }
};

// Creates the application object before the test object. The moc include after it is required
// because a class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestFloating)
#include "tst_floating.moc"
