/*
 * Checks that scroll areas get overlay scroll bars in place of the native ones and that a focused
 * one-line editor loses its own background. The scroll bar cases apply the overlays to a shown
 * area, fetch a bar by orientation and then scroll or drag. Showing, fading and background
 * clearing take effect over later event loop turns, so the checks poll for them.
 */
#include <QTest>

#include "support/InspectionImage.h"
#include "support/TestSupport.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>

using namespace ui;

// Overlay scroll bars and the field-editor background.
class TestOverlays : public QObject
{
    Q_OBJECT
public:
    TestOverlays() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    void initTestCase() { Theme::setAppearanceSetting("light"); }

    void overlayBarsReplaceNativeOnes()
    {
        QScrollArea area;
        auto *content = new QWidget;
        content->setFixedSize(300, 1200);
        area.setWidget(content);
        area.resize(320, 240);
        area.show();
        OverlayScrollers::apply(&area);
        QCOMPARE(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        OverlayScrollBar *v = OverlayScrollers::bar(&area, Qt::Vertical);
        QVERIFY(v);
        // Applying again adds nothing.
        OverlayScrollers::apply(&area);
        // One bar for each orientation, so a second apply() that created new ones would give 4.
        QCOMPARE(area.findChildren<OverlayScrollBar *>().size(), 2);
        QCOMPARE(OverlayScrollers::bar(&area, Qt::Vertical), v);
        // Hidden at rest, shown while scrolling, then fades out.
        QVERIFY(!v->isVisible());
        area.verticalScrollBar()->setValue(300);
        QTRY_VERIFY(v->isVisible());
        QVERIFY(v->thumbRect().height() >= 24);
        // The bar rests and fades before it hides, so the wait is far longer than the macro's
        // default of 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!v->isVisible(), 30000);
        // The viewport keeps the full width (nothing beside the content).
        QCOMPARE(area.viewport()->width(), area.width() - 2 * area.frameWidth());
    }

    void dragMovesContent()
    {
        QScrollArea area;
        auto *content = new QWidget;
        content->setFixedSize(300, 2000);
        area.setWidget(content);
        area.resize(320, 200);
        area.show();
        OverlayScrollers::apply(&area);
        OverlayScrollBar *v = OverlayScrollers::bar(&area, Qt::Vertical);
        // Brings the bar up without scrolling. The value is still 0 when the drag starts, so a
        // value above 0 afterwards comes from the drag alone.
        v->flash();
        QTRY_VERIFY(v->isVisible());
        const QPoint thumb = v->thumbRect().center().toPoint();
        QTest::mousePress(v, Qt::LeftButton, {}, thumb);
        // A move carries no changed button but must list the left one as held, or it would be a
        // hover and not a drag. The distance of 80 is measured from the thumb's centre, where the
        // press grabbed it.
        QMouseEvent move(QEvent::MouseMove, QPointF(thumb + QPoint(0, 80)),
                         QPointF(v->mapToGlobal(thumb + QPoint(0, 80))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &move);
        QTest::mouseRelease(v, Qt::LeftButton, {}, thumb + QPoint(0, 80));
        QVERIFY(area.verticalScrollBar()->value() > 0);
        QImage img = area.grab().toImage();
        testsupport::saveInspection(img, "/overlay_scrollbar.png");
    }

    void nullAreaIsIgnored()
    {
        OverlayScrollers::apply(nullptr);
        QVERIFY(!OverlayScrollers::bar(nullptr, Qt::Vertical));
    }

    void fieldEditorBackground()
    {
        QWidget window;
        auto *edit = new QLineEdit(&window);
        auto *text = new QTextEdit(&window);
        text->move(0, 40);
        window.show();
        window.activateWindow();
        // Keyboard focus takes effect only in an active window, and the clearing acts on whichever
        // editor has the focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        Theme::clearFieldEditorBackground();
        // The frame is still there right after the call, which shows that the work is queued and
        // not done in place.
        QVERIFY(edit->hasFrame()); // one turn later
        QTRY_VERIFY(!edit->hasFrame());
        QCOMPARE(edit->palette().color(QPalette::Base).alpha(), 0);
        // A multi-line editor keeps its background.
        text->setFocus();
        const QColor before = text->palette().color(QPalette::Base);
        Theme::clearFieldEditorBackground();
        // Two turns give the queued clearing time to run; without them the unchanged colour would
        // prove nothing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(text->palette().color(QPalette::Base), before);
    }
};

QTEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
