/*
 * Drives sheets, alert cards, ghost buttons and dialog chrome through real widgets, sent events
 * and grabbed pictures. A Window holds a root with a SheetPresenter and a presenting view; sheets
 * are made over such a view, switched with setPresented(), setItem() or setMessage(), and the
 * outcome is read back from the presenter's stack, layers and cards. Tests that depend on the
 * keyboard wait for their window to become active, because QApplication::focusWidget() is null
 * until then. The appearance setting is shared by the whole process: light is the baseline, and
 * tests that switch it set it back. A method ending in _data supplies the rows for the method of
 * the same name without the suffix.
 */
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <QScrollArea>
#include <QScrollBar>

#include "support/InspectionImage.h"
#include "support/TestSupport.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace ui;

// In-window sheets (stack replace/append/remove, bindings, backdrop, Escape,
// chromeless), the alert card's layout and key rules, the one-call helpers.
namespace {
// Plain content without a layout or a focusable control. A bare QWidget has no size hint of its
// own, so the minimum size is what gives it an extent. It is returned without a parent; the sheet
// or presenter entry it is handed to has to take it over.
QWidget *box(int w = 200, int h = 120)
{
    auto *b = new QWidget;
    b->setMinimumSize(w, h);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

// The stage for one test: a shown root of 720 x 480 with a presenter and a small view to present
// from. The two pointers are children of root, which is a value member, so they go when the Window
// goes out of scope.
struct Window
{
    QWidget root;
    QWidget *presenting;
    SheetPresenter *presenter;
    Window()
    {
        root.resize(720, 480);
        presenting = new QWidget(&root);
        presenting->setGeometry(10, 10, 100, 30);
        presenter = new SheetPresenter(&root);
        root.show();
        // Activation is only requested here and arrives later through the event loop. A test that
        // reads the focus has to call qWaitForWindowActive() itself.
        root.activateWindow();
    }
    // Identifiers in stack order, the lowest entry first, so a comparison checks order as well as
    // membership.
    QStringList ids() const
    {
        QStringList out;
        for (const auto &e : presenter->stack())
            out << e.id;
        return out;
    }
};

void clickAt(QWidget *w, const QPoint &p)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, p);
}

// Compares channel by channel with the bound included, and leaves alpha out. With tolerance 2, a
// red of 200 matches 198 to 202, but one channel beyond the bound is enough to make the colours
// differ.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Saves a grab of the widget for looking at, after the backdrop has reached its final shade. If
// that never happens the macro returns first and no picture is written.
void picture(QWidget *w, const QString &name)
{
    // Once the backdrop has faded in (22 % black over the window background).
    const QColor bg = Theme::background();
    // Black at 22 % leaves 78 % of the background: a red of 250 would become 195. Only red is
    // compared, at a point next to the window's corner and so away from a centred card.
    const int expected = qRound(bg.red() * 0.78);
    QTRY_VERIFY(qAbs(w->grab().toImage().pixelColor(2, 2).red() - expected) <= 2);
    testsupport::saveInspection(w->grab(), QStringLiteral("/") + name);
}
} // namespace

class TestSheets : public QObject
{
    Q_OBJECT
public:
    // Moves QStandardPaths to its test locations before a test runs, so that whatever is stored
    // under them stays apart from the user's own files.
    TestSheets() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    // Fixes the baseline, so that colours compared later do not depend on the appearance of the
    // machine.
    void initTestCase() { Theme::setAppearanceSetting("light"); }

    void contentTallerThanTheWindowScrolls()
    {
        // Rows of wrapping text that need more height than the window gives:
        // the card stops 28 from the window edges and the content keeps the
        // height it needs (rows never overlap), scrolling inside the card.
        Window w;
        // Room for the card is 400 - 2 * 28 = 344, less than the fourteen wrapped rows need, which
        // forces the scrolling case.
        w.root.resize(720, 400);
        auto *sheet = new Sheet(w.presenting, [] {
            auto *c = new QWidget;
            c->setFixedWidth(500);
            auto *v = new QVBoxLayout(c);
            for (int i = 0; i < 14; ++i) {
                // The text is longer than one line at a content width of 500, so each label's
                // height depends on its width. Such rows are the ones that would be squeezed if
                // the card used a plain size hint.
                auto *l = new QLabel(QStringLiteral("第 %1 行：画面内容里在下面新建一镜；镜号、时长里下一镜同一格").arg(i), c);
                l->setObjectName(QStringLiteral("row"));
                l->setWordWrap(true);
                v->addWidget(l);
            }
            return c;
        });
        sheet->setPresented(true);
        QWidget *card = w.presenter->cardOf(sheet->id());
        QVERIFY(card);
        // Layout requests are posted events; they have to be delivered before the geometry means
        // anything.
        QApplication::processEvents();
        QCOMPARE(card->height(), 400 - 2 * 28);
        const auto rows = card->findChildren<QLabel *>(QStringLiteral("row"));
        // Guards the loop below, which would check nothing if the name lookup came back empty.
        QCOMPARE(rows.size(), 14);
        for (int i = 1; i < rows.size(); ++i) {
            const QRect above = rows[i - 1]->geometry(), below = rows[i]->geometry();
            QVERIFY2(below.top() >= above.bottom(), qPrintable(QStringLiteral("row %1 overlaps").arg(i)));
            // A label lower than its height for the given width would cut off its last line, even
            // where the rows do not overlap.
            QVERIFY(rows[i]->height() >= rows[i]->heightForWidth(rows[i]->width()));
        }
        auto *scroll = card->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // Scrolled to the end, the bottom of the last row is taken in viewport coordinates. It has
        // to lie within the visible height, otherwise the end of the content could not be reached.
        const QPoint lastBottom = rows.last()->mapTo(scroll->viewport(), QPoint(0, rows.last()->height()));
        QVERIFY(lastBottom.y() <= scroll->viewport()->height());
        // A window large enough: no scrolling needed.
        w.root.resize(720, 1000);
        QApplication::processEvents();
        // The limit is now 1000 - 2 * 28 = 944. The new scroll range may need more than one pass
        // of the event loop, hence the retrying comparison.
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    }

    void contentOfFixedWidthKeepsItsWidth()
    {
        // Long wrapping texts make the layout's own hint wider than the
        // content's fixed width: the card takes the fixed width and the
        // height the texts need at it (nothing is cut below).
        Window w;
        // High enough that the window's limit plays no part: a scroll range above zero would then
        // mean that the card chose too small a height.
        w.root.resize(900, 900);
        auto *sheet = new Sheet(w.presenting, [] {
            auto *c = new QWidget;
            c->setFixedWidth(300);
            auto *v = new QVBoxLayout(c);
            for (int i = 0; i < 3; ++i) {
                auto *row = new QHBoxLayout;
                auto *l = new QLabel(QStringLiteral("After unlinking you can no longer sign in with this number, "
                                                    "but you can still sign in with email."), c);
                l->setWordWrap(true);
                // The stretch gives the label the width left beside the button, so its wrapping,
                // and with it the row's height, depends on the real card width.
                row->addWidget(l, 1);
                row->addWidget(new QPushButton(QStringLiteral("Unlink"), c));
                v->addLayout(row);
            }
            auto *last = new QPushButton(QStringLiteral("Done"), c);
            last->setObjectName(QStringLiteral("last"));
            v->addWidget(last);
            return c;
        });
        sheet->setPresented(true);
        QWidget *card = w.presenter->cardOf(sheet->id());
        QVERIFY(card);
        QApplication::processEvents();
        auto *last = card->findChild<QPushButton *>(QStringLiteral("last"));
        QVERIFY(last);
        // Checks the premise and not the card: if the layout asked for 300 or less, the width
        // comparison below would hold without the fixed width having been honoured.
        QVERIFY2(last->parentWidget()->layout()->sizeHint().width() > 300, "the test needs a wider hint");
        QCOMPARE(card->width(), 300);
        auto *scroll = card->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // Mapped into the card, because the button's own geometry is relative to the content
        // inside the scroll area and would not show a cut at the card's edge.
        const QPoint bottom = last->mapTo(card, QPoint(0, last->height()));
        QVERIFY2(bottom.y() <= card->height(), qPrintable(QStringLiteral("%1 > %2").arg(bottom.y()).arg(card->height())));
    }

    // A content that fills its own background shows nothing of it beyond
    // the card's rounded corners: every pixel that the curve leaves partly
    // or wholly outside shows the backdrop or the card's smoothed edge, in
    // both appearances (no square steps of the content's colour).
    void cornersShowNothingOutsideTheCurve_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    // Grabs the window and walks a 14 x 14 square at each corner of the card. Pixels outside the
    // curve must not show the red content; pixels well inside must show it unchanged, which proves
    // that the content was drawn at all.
    void cornersShowNothingOutsideTheCurve()
    {
        QFETCH(QString, appearance);
        Theme::setAppearanceSetting(appearance);
        // A failing check returns from the method at once; the guard puts the light appearance
        // back on that path too, so later tests keep their baseline.
        const auto restore = qScopeGuard([] { Theme::setAppearanceSetting("light"); });
        // Pure red, so that a leaking pixel stands apart from the backdrop and the card's edge in
        // both appearances.
        const QColor content(255, 0, 0);
        Window w;
        auto *sheet = new Sheet(w.presenting, [content] {
            auto *c = new QWidget;
            c->setFixedSize(300, 200);
            c->setAutoFillBackground(true);
            QPalette pal = c->palette();
            pal.setColor(QPalette::Window, content);
            c->setPalette(pal);
            return c;
        });
        sheet->setPresented(true);
        QWidget *card = w.presenter->cardOf(sheet->id());
        QVERIFY(card);
        QApplication::processEvents();
        QTest::qWait(250); // the backdrop's fade
        const QImage img = w.root.grab().toImage();
        testsupport::saveInspection(img, QStringLiteral("/sheet_corners_") + appearance + ".png");
        // The picture is of the root, so the card's rectangle has to be in root coordinates as
        // well.
        const QRect g(card->mapTo(&w.root, QPoint(0, 0)), card->size());
        // The corner radius the card is expected to have. The 14 steps of the loops cover exactly
        // the square in which the curve runs.
        const qreal r = 14;
        int outside = 0, inside = 0;
        for (int dy = 0; dy < 14; ++dy) {
            // One offset is tested at four corners. Offset 0,0 gives hypot(14, 14) = 19.8,
            // outside; 5,5 gives 12.7, in the band from 11 to 14 that is left unchecked for the
            // smoothed edge; 7,7 gives 9.9, inside.
            for (int dx = 0; dx < 14; ++dx) {
                // Distances of the pixel's outer corner to the curve's centre.
                const qreal far = std::hypot(r - dx, r - dy);
                // QRect::right() and bottom() name the last pixel inside the rectangle, so
                // subtracting dx and dy mirrors the top left offsets without a correction of one.
                const QList<QPoint> corners{g.topLeft() + QPoint(dx, dy), QPoint(g.right() - dx, g.top() + dy),
                                            QPoint(g.left() + dx, g.bottom() - dy), g.bottomRight() - QPoint(dx, dy)};
                for (const QPoint &pt : corners) {
                    const QColor shown = img.pixelColor(pt);
                    if (far > r) {
                        ++outside;
                        // The wide tolerance rejects colours that are mostly content, while an
                        // edge pixel passes once one channel is more than 40 away from the pure
                        // red.
                        QVERIFY2(!near(shown, content, 40), qPrintable(QStringLiteral("content colour at %1,%2 (%3)")
                                                                            .arg(pt.x()).arg(pt.y()).arg(shown.name())));
                    } else if (far < r - 3) {
                        ++inside;
                        QVERIFY2(near(shown, content, 2), qPrintable(QStringLiteral("%1,%2 (%3) in %4,%5 %6x%7")
                                                                        .arg(pt.x()).arg(pt.y()).arg(shown.name())
                                                                        .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
                    }
                }
            }
        }
        // Makes sure that both branches really ran. By the distances above a corner has 57 pixels
        // outside and 83 inside, so four corners give 228 and 332.
        QVERIFY(outside > 40 && inside > 40);
    }

    void stackReplaceAppendRemove_data()
    {
        QTest::addColumn<QStringList>("ops"); // "+id" present, "-id" dismiss
        QTest::addColumn<QStringList>("expected");
        // The rows give the stack from bottom to top. Presenting a known id keeps its place, while
        // dismissing it first loses the place: "+a +b +a" ends as a, b, but "+a +b -a +a" ends as
        // b, a. Dismissing an unknown id changes nothing.
        QTest::newRow("append") << QStringList{"+a", "+b"} << QStringList{"a", "b"};
        QTest::newRow("replace in place") << QStringList{"+a", "+b", "+a"} << QStringList{"a", "b"};
        QTest::newRow("remove middle") << QStringList{"+a", "+b", "+c", "-b"} << QStringList{"a", "c"};
        QTest::newRow("remove unknown") << QStringList{"+a", "-z"} << QStringList{"a"};
        QTest::newRow("remove then append") << QStringList{"+a", "+b", "-a", "+a"} << QStringList{"b", "a"};
    }
    // Works on the presenter directly, without a Sheet, so that only the rules of the stack are
    // tested.
    void stackReplaceAppendRemove()
    {
        QFETCH(QStringList, ops);
        QFETCH(QStringList, expected);
        Window w;
        // Holds the latest content per id; for a replaced id the second box overwrites the first.
        // The guarded pointers turn null if a content is deleted, so they do not dangle.
        QHash<QString, QPointer<QWidget>> contents;
        for (const QString &op : ops) {
            const QString id = op.mid(1);
            if (op.startsWith('+')) {
                SheetPresenter::Entry e;
                e.id = id;
                e.content = box();
                contents[id] = e.content;
                w.presenter->present(e);
            } else {
                w.presenter->dismiss(id);
            }
        }
        QCOMPARE(w.ids(), expected);
        // The replaced or removed contents go away; each shown one is in its card.
        for (const QString &id : expected)
            QCOMPARE(w.presenter->stack().at(expected.indexOf(id)).content.data(), contents[id].data());
        // Later entries lie above earlier ones.
        if (expected.size() == 2) {
            // Children of one parent are painted in list order, the last on top. The replace row
            // matters most here: the layer of "a" has to end up under that of "b" although its
            // content came later.
            QWidget *lower = w.presenter->layerOf(expected[0]);
            QWidget *upper = w.presenter->layerOf(expected[1]);
            const auto kids = w.root.children();
            QVERIFY(kids.indexOf(lower) < kids.indexOf(upper));
        }
    }

    // Follows one sheet through two presentations. The content function runs when the sheet is
    // presented, not when it is constructed, and the counter shows that a second presentation
    // builds new content.
    void bindingDrivesEntry()
    {
        Window w;
        int built = 0;
        auto *sheet = new Sheet(w.presenting, [&] { ++built; return box(); });
        QVERIFY(w.ids().isEmpty());
        sheet->setPresented(true);
        QCOMPARE(w.ids(), QStringList{sheet->id()});
        QCOMPARE(built, 1);
        // The content closes itself through its sheet.
        QWidget *content = w.presenter->stack().first().content;
        // Content needs no pointer to its sheet: the static call finds the sheet from the widget,
        // and closing this way also resets the sheet's own flag, not just the stack.
        QVERIFY(SheetPresenter::dismissSheetOf(content));
        QVERIFY(!sheet->isPresented());
        QVERIFY(w.ids().isEmpty());
        // Presenting again reuses the same id.
        const QString id = sheet->id();
        sheet->setPresented(true);
        // The id belongs to the sheet and not to a single presentation, so it can be kept across
        // closing and reopening.
        QCOMPARE(w.ids(), QStringList{id});
        QCOMPARE(built, 2);
    }

    // The entry in the stack depends on two things, the flag and the visibility of the presenting
    // view. Hiding the view takes the entry away and leaves the flag, which is why showing it
    // again brings the sheet back without another call.
    void presentingViewHiddenAndShown()
    {
        Window w;
        auto *sheet = new Sheet(w.presenting, [] { return box(); });
        sheet->setPresented(true);
        w.presenting->hide();
        QVERIFY(w.ids().isEmpty());
        QVERIFY(sheet->isPresented()); // the binding keeps its value
        w.presenting->show();
        QCOMPARE(w.ids(), QStringList{sheet->id()});
        // w.presenting dangles from here on and must not be used again. Root no longer lists the
        // deleted child, so it is not deleted a second time with the Window.
        delete w.presenting; // presenting view destroyed: the entry goes
        QVERIFY(w.ids().isEmpty());
    }

    // Builds its own root, because Window shows its root in the constructor and so leaves no
    // moment in which a sheet can be presented before the first show.
    void alreadyTrueWhenFirstShown()
    {
        QWidget root;
        root.resize(400, 300);
        auto *presenter = new SheetPresenter(&root);
        auto *view = new QWidget(&root);
        auto *sheet = new Sheet(view, [] { return box(); });
        sheet->setPresented(true);
        QVERIFY(presenter->stack().isEmpty()); // not on screen yet
        root.show();
        // Read straight after show(), without running the event loop: the entry has to be made
        // while the view is being shown.
        QCOMPARE(presenter->stack().size(), 1);
    }

    // Without a presenter the flag still takes its value and nothing fails. forWidget() answers
    // null in that case, so its callers have to check it.
    void noPresenterShowsNothing()
    {
        QWidget lone;
        lone.show();
        auto *sheet = new Sheet(&lone, [] { return box(); });
        sheet->setPresented(true);
        QVERIFY(sheet->isPresented());
        QVERIFY(!SheetPresenter::forWidget(&lone));
    }

    void backdropClick_data()
    {
        QTest::addColumn<bool>("dismissOnBackdrop");
        QTest::newRow("dismisses") << true;
        QTest::newRow("swallowed") << false;
    }
    // Both rows click the backdrop at a point above a button of the window. The button must stay
    // untouched either way; the setting only decides whether the sheet closes or the click is
    // swallowed.
    void backdropClick()
    {
        QFETCH(bool, dismissOnBackdrop);
        Window w;
        auto *below = new QPushButton("below", &w.root);
        below->setGeometry(0, 400, 100, 40);
        below->show();
        QSignalSpy clicked(below, &QPushButton::clicked);
        auto *sheet = new Sheet(w.presenting, [] { return box(); }, dismissOnBackdrop);
        sheet->setPresented(true);
        QWidget *layer = w.presenter->layerOf(sheet->id());
        QVERIFY(layer);
        // The button covers x 0 to 99 and y 400 to 439, so 50,420 is its middle, provided the
        // layer starts at the root's origin. The click goes to the layer itself.
        clickAt(layer, QPoint(50, 420)); // over the button below
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(sheet->isPresented(), !dismissOnBackdrop);
        // A click on the card never dismisses.
        if (!dismissOnBackdrop) {
            // Only checked with the setting off, since in the other row the sheet is already
            // closed and has no card.
            QWidget *card = w.presenter->cardOf(sheet->id());
            clickAt(card, QPoint(10, 10));
            QVERIFY(sheet->isPresented());
        }
    }

    void escapeInsideCardCloses()
    {
        Window w;
        // Filled in by the content function, which runs inside setPresented(); before that call
        // the pointer is null.
        QLineEdit *edit = nullptr;
        auto *sheet = new Sheet(w.presenting, [&] {
            auto *c = new QWidget;
            auto *l = new QVBoxLayout(c);
            edit = new QLineEdit(c);
            l->addWidget(edit);
            return c;
        });
        sheet->setPresented(true);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        // Presenting moves the keyboard to the control in the content without a click or a call by
        // the content.
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!sheet->isPresented());
    }

    // A control of the card that holds the keyboard and is then disabled
    // (a send button once its text went) leaves the keyboard in the card,
    // not with a control behind the backdrop: Escape still closes the sheet
    // and nothing typed reaches the window below.
    void keyboardStaysInTheCardWhenItsControlGoes_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("disabled") << false;
        QTest::newRow("hidden") << true;
    }
    // Qt moves the focus along the window's chain when the focused widget is disabled or hidden.
    // The line edit below is there as a place where it could land by mistake; the presenter has to
    // keep it inside the layer.
    void keyboardStaysInTheCardWhenItsControlGoes()
    {
        QFETCH(bool, hide);
        Window w;
        auto *below = new QLineEdit(&w.root);
        below->setGeometry(10, 60, 200, 30);
        below->show();
        QPushButton *send = nullptr;
        auto *sheet = new Sheet(w.presenting, [&] {
            auto *c = new QWidget;
            c->setMinimumSize(200, 120);
            send = new QPushButton(QStringLiteral("send"), c);
            return c;
        });
        sheet->setPresented(true);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        QCOMPARE(QApplication::focusWidget(), send);
        if (hide)
            send->hide();
        else
            send->setEnabled(false);
        QWidget *layer = w.presenter->layerOf(sheet->id());
        QVERIFY(QApplication::focusWidget());
        // Either the layer itself or something in it may hold the keyboard: the only control of
        // this content has just gone, so the layer is a valid holder.
        QVERIFY(QApplication::focusWidget() == layer || layer->isAncestorOf(QApplication::focusWidget()));
        // Typed into whatever holds the focus, as a user would; text turning up in the field below
        // would show that the keyboard had left the sheet.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        QCOMPARE(below->text(), QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!sheet->isPresented());
    }

    // With nothing holding the keyboard before the sheet came up, closing it
    // leaves the keyboard with the window, not with the control that
    // follows the sheet's in the window's chain.
    void keyboardGoesBackToTheWindowWhenNothingHeldIt()
    {
        Window w;
        auto *below = new QLineEdit(&w.root);
        below->setGeometry(10, 60, 200, 30);
        below->show();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        if (QWidget *f = QApplication::focusWidget())
            f->clearFocus(); // (activation hands it to the first control)
        QVERIFY(!QApplication::focusWidget());
        QLineEdit *field = nullptr;
        auto *sheet = new Sheet(w.presenting, [&] {
            auto *c = new QWidget;
            (new QVBoxLayout(c))->addWidget(field = new QLineEdit(c));
            return c;
        });
        sheet->setPresented(true);
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!sheet->isPresented());
        QVERIFY(QApplication::focusWidget() != below);
        // The root stands in when no widget has the focus, because QTest needs a widget to send
        // keys to.
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : &w.root, QStringLiteral("x"));
        QCOMPARE(below->text(), QString());
    }

    // The keyboard goes back to the control that held it before the sheets
    // came up (a table keeps its arrows after an alert), through a second
    // sheet on top and after one replaced in place.
    void focusGoesBackWhenTheLastSheetCloses()
    {
        Window w;
        // Placed ahead of the table in the tab order on purpose: if the focus were merely handed
        // to the window's first control, it would land here and the last comparison would fail.
        auto *search = new QLineEdit(&w.root); // first in the window's tab order
        search->setGeometry(10, 100, 200, 30);
        search->show();
        auto *table = new QLineEdit(&w.root);
        table->setGeometry(10, 60, 200, 30);
        table->show();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        table->setFocus();
        QCOMPARE(QApplication::focusWidget(), table);
        auto editSheet = [] {
            auto *c = new QWidget;
            (new QVBoxLayout(c))->addWidget(new QLineEdit(c));
            return c;
        };
        auto *first = new Sheet(w.presenting, editSheet);
        auto *second = new Sheet(w.presenting, editSheet);
        first->setPresented(true);
        QVERIFY(QApplication::focusWidget() != table);
        // By now a field inside the sheet holds the focus. Presenting again must not record that
        // field as the one to return to, or the table would be forgotten.
        first->setPresented(true); // replaced in place
        second->setPresented(true);
        // Escape reaches only the top sheet. The keyboard then belongs to the first sheet, and the
        // table gets it back only when that one closes too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!second->isPresented());
        QVERIFY(w.presenter->layerOf(first->id())->isAncestorOf(QApplication::focusWidget())
                || QApplication::focusWidget() == w.presenter->layerOf(first->id()));
        first->setPresented(false);
        QCOMPARE(QApplication::focusWidget(), table);
    }

    // With the focus on the backdrop (no control of the content can take
    // it), Escape is offered to the content first: a content that keeps
    // itself open keeps the sheet open; one that lets it pass is closed.
    void escapeOnTheBackdropAsksTheContent()
    {
        Window w;
        // Counts the Escapes it is offered. Accepting the event ends its way here; passing it to
        // QWidget::keyPressEvent() leaves it ignored, which tells the layer that it may close the
        // sheet.
        struct Refusing : QWidget
        {
            bool refuse = true;
            int escapes = 0;
            void keyPressEvent(QKeyEvent *e) override
            {
                if (e->key() == Qt::Key_Escape) {
                    ++escapes;
                    if (refuse) {
                        e->accept();
                        return;
                    }
                }
                QWidget::keyPressEvent(e);
            }
        };
        Refusing *content = nullptr;
        auto *sheet = new Sheet(w.presenting, [&] {
            content = new Refusing;
            content->setMinimumSize(200, 120);
            return content;
        });
        sheet->setPresented(true);
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        QWidget *layer = w.presenter->layerOf(sheet->id());
        // A plain QWidget takes no keyboard focus by default, so the layer holds it and the key
        // has to be passed on to the content.
        QCOMPARE(QApplication::focusWidget(), layer);
        QTest::keyClick(layer, Qt::Key_Escape);
        QVERIFY(sheet->isPresented());
        // Exactly one: a single key press must not reach the content twice, once from the layer
        // and once on its way through the parents.
        QCOMPARE(content->escapes, 1);
        content->refuse = false;
        QTest::keyClick(layer, Qt::Key_Escape);
        QCOMPARE(content->escapes, 2);
        QVERIFY(!sheet->isPresented());
    }

    void stackedSheetsTopBackdropTakesClicks()
    {
        Window w;
        auto *a = new Sheet(w.presenting, [] { return box(); }, true);
        auto *second = new QWidget(&w.root);
        second->show();
        // Presented from a second view, so two independent sheets share the presenter. Both allow
        // closing by the backdrop; if one click acted on both layers, the lower sheet would close
        // as well.
        auto *b = new Sheet(second, [] { return box(); }, true);
        a->setPresented(true);
        b->setPresented(true);
        QCOMPARE(w.ids(), (QStringList{a->id(), b->id()}));
        clickAt(w.presenter->layerOf(b->id()), QPoint(5, 5));
        QVERIFY(!b->isPresented());
        QVERIFY(a->isPresented());
    }

    // A chromeless sheet, the fourth argument, is in the stack but has no layer. The window
    // therefore keeps its clicks, and Escape does not close the sheet; dismissSheetOf() still
    // does.
    void chromelessLeavesWindowClickable()
    {
        Window w;
        auto *below = new QPushButton("below", &w.root);
        below->setGeometry(0, 400, 100, 40);
        below->show();
        QSignalSpy clicked(below, &QPushButton::clicked);
        auto *sheet = new Sheet(w.presenting, [] { return box(60, 40); }, false, true);
        sheet->setPresented(true);
        QVERIFY(!w.presenter->layerOf(sheet->id()));
        QWidget *content = w.presenter->stack().first().content;
        // With no card around it, the content itself is what has to be centred in the root.
        QCOMPARE(content->geometry().center(), w.root.rect().center());
        clickAt(below, QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        QTest::keyClick(&w.root, Qt::Key_Escape);
        QVERIFY(sheet->isPresented());
        QVERIFY(SheetPresenter::dismissSheetOf(content));
        QVERIFY(!sheet->isPresented());
    }

    // Here the value is the switch: setting an item presents content built from it, and dismissal
    // clears the item. Setting an equal value builds nothing, a different one replaces the content
    // under the same id.
    void itemForm()
    {
        Window w;
        QStringList built;
        auto *sheet = new SheetItem(w.presenting, [&](const QVariant &v) {
            built << v.toString();
            return box();
        });
        sheet->setItem(QVariant("p1"));
        QCOMPARE(built, QStringList{"p1"});
        sheet->setItem(QVariant("p1")); // same identity: not rebuilt
        QCOMPARE(built, QStringList{"p1"});
        auto *other = new Sheet(new QWidget(&w.root), [] { return box(); });
        // A child added to a window that is already visible stays hidden until it is shown, and a
        // sheet over a hidden view gets no entry.
        other->presentingView()->show();
        other->setPresented(true);
        sheet->setItem(QVariant("p2")); // swapped in place, below the other sheet
        QCOMPARE(built, (QStringList{"p1", "p2"}));
        // The swapped content keeps its place at the bottom although it was built after the other
        // sheet appeared.
        QCOMPARE(w.ids(), (QStringList{sheet->id(), other->id()}));
        QVERIFY(SheetPresenter::dismissSheetOf(w.presenter->stack().first().content));
        // Dismissal through the content has to empty the item; left in place, it would claim a
        // sheet that is no longer shown.
        QVERIFY(!sheet->item());
        QCOMPARE(w.ids(), QStringList{other->id()});
    }

    // --- alerts -------------------------------------------------------------

    void alertKeys_data()
    {
        QTest::addColumn<QString>("roles"); // c = cancel, n = normal, d = destructive
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("ran");   // indexes of the actions that ran
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("cancel+destructive Return") << "cd" << int(Qt::Key_Return) << "1" << true;
        QTest::newRow("cancel+destructive Escape") << "cd" << int(Qt::Key_Escape) << "0" << true;
        QTest::newRow("cancel only Return") << "c" << int(Qt::Key_Return) << "" << true;
        QTest::newRow("cancel only Escape") << "c" << int(Qt::Key_Escape) << "0" << true;
        QTest::newRow("two normals+cancel Return") << "nnc" << int(Qt::Key_Return) << "" << false;
        QTest::newRow("two normals+cancel Enter") << "nnc" << int(Qt::Key_Enter) << "" << false;
        QTest::newRow("two normals+cancel Escape") << "nnc" << int(Qt::Key_Escape) << "2" << true;
        QTest::newRow("none Return") << "" << int(Qt::Key_Return) << "" << true;
        QTest::newRow("none Escape") << "" << int(Qt::Key_Escape) << "" << true;
        QTest::newRow("two cancels Escape runs first") << "cnc" << int(Qt::Key_Escape) << "0" << true;
        QTest::newRow("normal+cancel Return runs normal") << "nc" << int(Qt::Key_Return) << "0" << true;
        QTest::newRow("other key passes") << "nc" << int(Qt::Key_A) << "" << false;
    }
    // Builds the actions from the role letters, sends one key and compares one string holding both
    // the dismissal and the action, so that their order is checked along with what ran.
    void alertKeys()
    {
        QFETCH(QString, roles);
        QFETCH(int, key);
        QFETCH(QString, ran);
        QFETCH(bool, dismissed);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        QString order;
        QList<AlertAction> actions;
        for (int i = 0; i < roles.size(); ++i) {
            // A letter other than c or d counts as normal.
            const auto role = roles[i] == 'c' ? AlertAction::Role::cancel
                            : roles[i] == 'd' ? AlertAction::Role::destructive
                                              : AlertAction::Role::normal;
            // The index is captured by value, as each action has to keep its own number after the
            // loop has moved on.
            actions << AlertAction{QString("A%1").arg(i), role, [&order, i] { order += QString::number(i); }};
        }
        // The alert is only prepared here. It stays closed until setPresented(true), which leaves
        // time to connect to its signal first.
        Sheet *alert = showAlert(w.presenting, "Title", QString("Message"), actions);
        QObject::connect(alert, &Sheet::presentedChanged, [&](bool p) {
            if (!p)
                order += "x"; // dismiss runs before the action
        });
        alert->setPresented(true);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w.root,
                        Qt::Key(key));
        // For "cd" with Return the string is "x1": closed first, then action 1. Where the alert
        // stays open nothing is added at all.
        QCOMPARE(order, dismissed ? "x" + ran : ran);
        QCOMPARE(alert->isPresented(), !dismissed);
    }

    // Keys that reach the card's window count even when the application has
    // not marked that window active (the window system gave it the keyboard
    // first): Return confirms, Escape cancels.
    void alertKeysWithoutActiveWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("ran");
        QTest::newRow("Return") << int(Qt::Key_Return) << "1";
        QTest::newRow("Escape") << int(Qt::Key_Escape) << "0";
    }
    // Takes the active window away from the application while the alert is open, then sends the
    // key to the widget that held the focus before.
    void alertKeysWithoutActiveWindow()
    {
        QFETCH(int, key);
        QFETCH(QString, ran);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        QString order;
        Sheet *alert = showAlert(w.presenting, "T", std::nullopt,
                                 {{"Cancel", AlertAction::Role::cancel, [&] { order += "0"; }},
                                  {"Delete", AlertAction::Role::destructive, [&] { order += "1"; }}});
        alert->setPresented(true);
        // Has to be read before setActiveWindow(nullptr), which also clears the application's
        // focus widget.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && focus->window() == &w.root);
        QApplication::setActiveWindow(nullptr);
        QTest::keyClick(focus, Qt::Key(key));
        QCOMPARE(order, ran);
        QVERIFY(!alert->isPresented());
    }

    // The counterpart of the test before it: a key that goes to another top level window belongs
    // to that window and must not confirm the alert.
    void alertIgnoresKeysOfOtherWindows()
    {
        Window w;
        int ran = 0;
        Sheet *alert = showAlert(w.presenting, "T", std::nullopt,
                                   {{"OK", AlertAction::Role::normal, [&] { ++ran; }}});
        alert->setPresented(true);
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::keyClick(&other, Qt::Key_Return);
        QCOMPARE(ran, 0);
        QVERIFY(alert->isPresented());
    }

    // Looks at two cards directly, without a presenter. Two actions share a row whose destructive
    // button is the default; three make a column that has no default, which matches Return doing
    // nothing in alertKeys().
    void alertLayouts()
    {
        Window w;
        AlertCard row("T", QString(), {{"Cancel", AlertAction::Role::cancel, {}},
                                          {"Delete", AlertAction::Role::destructive, {}}}, {});
        QVERIFY(!row.usesColumn());
        QVERIFY(!row.hasMessage()); // empty message: no message line
        QCOMPARE(row.buttons().size(), 2);
        QCOMPARE(row.buttons()[0]->text(), QString("Cancel"));
        QCOMPARE(row.defaultButton(), row.buttons()[1]);
        // Showing a widget activates its layout; the sizes and positions below are not final
        // before that.
        row.show();
        QCOMPARE(row.width(), 400);
        QCOMPARE(row.buttons()[1]->height(), 32);
        // Trailing edge: 24 pt inset.
        QCOMPARE(row.buttons()[1]->geometry().right() + 1, 400 - 24);
        QImage img = row.grab().toImage();
        // Four pixels in and half way down a button of height 32: clear of its corners and of the
        // centred text, so the sample is pure fill.
        const QPoint inDelete = row.buttons()[1]->geometry().topLeft() + QPoint(4, 16);
        QCOMPARE(img.pixelColor(inDelete).name(), Theme::danger().name());

        AlertCard column("T", QString("M"), {{"One", AlertAction::Role::normal, {}},
                                                {"Two", AlertAction::Role::normal, {}},
                                                {"Cancel", AlertAction::Role::cancel, {}}}, {});
        QVERIFY(column.usesColumn());
        QVERIFY(!column.defaultButton());
        QCOMPARE(column.buttons()[2]->text(), QString("Cancel"));
        column.show();
        // In a column the buttons span the card between two insets of 24: 400 - 48 = 352.
        QCOMPARE(column.buttons()[0]->width(), 400 - 48);
    }

    // A click follows the same order as the keys, dismissal first and action second. An action may
    // thus present something else without its own alert still being in the stack.
    void alertButtonClickDismissesThenRuns()
    {
        Window w;
        QString order;
        Sheet *alert = showAlert(w.presenting, "T", std::nullopt,
                                   {{"OK", AlertAction::Role::normal, [&] { order += "a"; }}});
        QObject::connect(alert, &Sheet::presentedChanged, [&](bool p) { if (!p) order += "x"; });
        alert->setPresented(true);
        // The alert's content in the stack is the AlertCard itself, so the cast gives access to
        // its buttons.
        auto *card = qobject_cast<AlertCard *>(w.presenter->stack().first().content.data());
        QTest::mouseClick(card->buttons().first(), Qt::LeftButton);
        QCOMPARE(order, QString("xa"));
        // Alerts ignore clicks on the backdrop.
        alert->setPresented(true);
        clickAt(w.presenter->layerOf(alert->id()), QPoint(5, 5));
        QVERIFY(alert->isPresented());
    }

    // The value is asked for on presenting. Without one the alert takes its flag back to false and
    // adds no entry, so the same alert can be tried again once there is a value.
    void alertWithoutValueLeavesNoBackdrop()
    {
        Window w;
        std::optional<QVariant> value;
        Sheet *alert = showAlert(
            w.presenting, "T", [&] { return value; },
            [](const QVariant &v) { return std::optional<QString>(v.toString()); },
            [](const QVariant &) { return QList<AlertAction>{}; });
        alert->setPresented(true);
        QVERIFY(w.ids().isEmpty());
        QVERIFY(!alert->isPresented());
        // Nothing blocks the window.
        const auto kids = w.root.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // A direct child passes if it is the presenting view, is hidden, or does not fill the
        // root. What is ruled out is a visible widget over the whole window, which would swallow
        // its clicks.
        for (QWidget *k : kids)
            QVERIFY(k == w.presenting || !k->isVisible() || k->geometry() != w.root.rect());
        // With a value the message and actions are built from it.
        value = QVariant("Weather failed");
        alert->setPresented(true);
        auto *card = qobject_cast<AlertCard *>(w.presenter->stack().first().content.data());
        QVERIFY(card && card->hasMessage());
    }

    // A card built from a value is worded anew while it shows when the
    // language changes: title, message and buttons, and a button then does
    // what its new words say. The value stays; a list of other actions
    // leaves the buttons as they are.
    void valueAlertFollowsTheLanguage()
    {
        Window w;
        QString language = "zh";
        QString ran;
        bool otherActions = false;
        Sheet *alert = showAlert(
            w.presenting, std::function<QString()>([&] { return language == "zh" ? QString("举报") : QString("Report"); }),
            [] { return std::optional<QVariant>(QVariant(7)); },
            [&](const QVariant &v) { return std::optional<QString>(language + QString::number(v.toInt())); },
            [&](const QVariant &) {
                const QString reason = language == "zh" ? QString("垃圾信息") : QString("Spam");
                // The action keeps its own copy of the words it was built with. What it writes to
                // ran therefore tells whether a button was given a new action or only a new text.
                QList<AlertAction> actions{{reason, AlertAction::Role::normal, [&ran, reason] { ran = reason; }},
                                           {reason + "2", AlertAction::Role::normal, {}},
                                           {language == "zh" ? QString("取消") : QString("Cancel"),
                                            AlertAction::Role::cancel, {}}};
                // Drops the cancel, leaving two actions against the three buttons shown, so that
                // the new list no longer fits the card.
                if (otherActions)
                    actions.removeLast();
                return actions;
            });
        alert->setPresented(true);
        auto *card = qobject_cast<AlertCard *>(w.presenter->stack().first().content.data());
        QVERIFY(card);
        QCOMPARE(card->buttons().first()->text(), QString("垃圾信息"));

        language = "en";
        QEvent change(QEvent::LanguageChange);
        // sendEvent() delivers before it returns, so the card can be checked without waiting.
        QCoreApplication::sendEvent(w.presenting, &change);
        QCOMPARE(w.presenter->stack().first().content.data(), card); // worded in place
        QCOMPARE(card->title(), QString("Report"));
        QCOMPARE(card->message(), QString("en7"));
        QStringList texts;
        for (QAbstractButton *b : card->buttons())
            texts << b->text();
        QCOMPARE(texts, (QStringList{"Spam", "Spam2", "Cancel"}));

        otherActions = true;
        language = "zh";
        QCoreApplication::sendEvent(w.presenting, &change);
        QCOMPARE(card->title(), QString("举报"));
        // The title follows the language back to Chinese, while the buttons keep the English
        // words, since the list no longer matches them.
        QCOMPARE(card->buttons().first()->text(), QString("Spam"));

        QTest::mouseClick(card->buttons().first(), Qt::LeftButton);
        // "Spam" shows that the click ran the action belonging to the words on the button, not one
        // from the list that was turned down.
        QCOMPARE(ran, QString("Spam"));
        QVERIFY(!alert->isPresented());

        // Alerts made anew over one view leave nothing on it when they go.
        const qsizetype children = w.presenting->children().size();
        for (int i = 0; i < 5; ++i)
            delete showAlert(w.presenting, std::function<QString()>([] { return QString("T"); }),
                             [] { return std::optional<QVariant>(); }, {}, {});
        QCOMPARE(w.presenting->children().size(), children);
    }

    // The optional message is the switch: a text opens the alert, nullopt closes it, and closing
    // by key or button resets it to nullopt. A new text while the alert is open leaves the card in
    // place.
    void messageAlert()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        MessageAlert *alert = showMessageAlert(w.presenting, "天气获取失败", "好");
        alert->setMessage(QString("first"));
        QCOMPARE(w.ids().size(), 1);
        // A guarded pointer, so a card that was deleted and rebuilt could not pass for the same
        // one at a reused address.
        QPointer<QWidget> shown = w.presenter->stack().first().content.data();
        alert->setMessage(QString("second")); // not rebuilt while shown
        QCOMPARE(w.presenter->stack().first().content.data(), shown.data());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w.root, Qt::Key_Escape);
        QVERIFY(!alert->message());
        QVERIFY(w.ids().isEmpty());
        alert->setMessage(QString("again"));
        auto *card = qobject_cast<AlertCard *>(w.presenter->stack().first().content.data());
        QCOMPARE(card->buttons().size(), 1);
        // A single button is the default one, so Return confirms it.
        QCOMPARE(card->defaultButton(), card->buttons().first());
        QTest::mouseClick(card->buttons().first(), Qt::LeftButton);
        QVERIFY(!alert->message());
        alert->setMessage(QString("closing by clearing"));
        alert->setMessage(std::nullopt);
        QVERIFY(w.ids().isEmpty());
        // A shown alert takes another title and button text at once (the
        // interface language changed); its message stays.
        alert->setMessage(QString("shown"));
        // Fetched again, since the earlier card went with its presentation.
        card = qobject_cast<AlertCard *>(w.presenter->stack().first().content.data());
        alert->setTitle("Weather Unavailable");
        alert->setButtonTitle("OK");
        QCOMPARE(card->title(), QString("Weather Unavailable"));
        QCOMPARE(card->buttons().first()->text(), QString("OK"));
        QCOMPARE(alert->message(), QString("shown"));
        alert->setMessage(std::nullopt);
    }

    // --- ghost button, dialog chrome ---------------------------------------

    void ghostFills()
    {
        GhostButton b;
        b.setSymbol("xmark", 13, Palette::muted);
        b.setFixedSize(28, 28);
        QCOMPARE(b.currentFill().alpha(), 0);
        b.setActive(true);
        QCOMPARE(b.currentFill(), Theme::fillStrong());
        b.setEnabled(false); // active keeps its strong fill when disabled
        QCOMPARE(b.currentFill(), Theme::fillStrong());
        b.setActive(false);
        QCOMPARE(b.currentFill().alpha(), 0);
        // The button is still disabled at this point: being down gives the strong fill regardless
        // of that.
        b.setDown(true);
        QCOMPARE(b.currentFill(), Theme::fillStrong());
    }

    void ghostHoverFadesIn()
    {
        QWidget host;
        auto *b = new GhostButton(&host);
        b->setLabel("Edit", Theme::font(13), Palette::ink);
        b->setPadding(QMargins(8, 4, 8, 4));
        b->resize(b->sizeHint());
        host.show();
        // A made-up enter event with local, window and global positions; the test does not depend
        // on where the real pointer is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(b->mapToGlobal(QPoint(2, 2))));
        QCoreApplication::sendEvent(b, &enter);
        // The hover colour is reached step by step, so the comparison retries. Disabling, checked
        // below without a wait, has to clear the fill at once.
        QTRY_COMPARE(b->currentFill(), Theme::fill());
        b->setEnabled(false); // no hover fill when disabled
        QCOMPARE(b->currentFill().alpha(), 0);
    }

    // Dialog chrome and alert cards as drawn, in both appearances: their
    // geometry and colours sampled from the pictures (kept for looking at).
    void dialogChromeAndCardPictures()
    {
        for (const char *mode : {"light", "dark"}) {
            // Set before the Window and its widgets exist, so that they are built and painted in
            // this appearance.
            Theme::setAppearanceSetting(mode);
            Window w;
            QPalette pal = w.root.palette();
            // picture() expects the shaded Theme background at the window's corner; the default
            // palette would give another colour and the wait would run out.
            pal.setColor(QPalette::Window, Theme::background());
            w.root.setPalette(pal);
            w.root.setAutoFillBackground(true);
            auto *sheet = new Sheet(w.presenting, [] {
                auto *c = new QWidget;
                c->setFixedWidth(440);
                auto *l = new QVBoxLayout(c);
                l->setContentsMargins(0, 0, 0, 0);
                l->setSpacing(0);
                auto *trailing = new GhostButton;
                trailing->setSymbol("ellipsis", 13, Palette::muted);
                trailing->setFixedSize(28, 28);
                l->addWidget(new SheetHeader(QString::fromUtf8("新建项目"),
                                                QString::fromUtf8("填写基本信息"), [] {}, trailing));
                auto *body = new QWidget;
                auto *bl = new QVBoxLayout(body);
                bl->setContentsMargins(20, 16, 20, 16);
                bl->addWidget(new FieldLabel(QString::fromUtf8("项目名称")));
                // Leaves an empty area in the body, from which the card's own colour can be
                // sampled below the header.
                bl->addSpacing(60);
                l->addWidget(body);
                auto *footer = new SheetFooter;
                footer->addWidget(new DialogSecondaryButton(QString::fromUtf8("取消")));
                auto *busy = new DialogPrimaryButton(QString::fromUtf8("创建"));
                busy->setBusy(true);
                footer->addWidget(busy);
                auto *del = new DialogPrimaryButton(QString::fromUtf8("删除"));
                del->setDestructive(true);
                footer->addWidget(del);
                l->addWidget(footer);
                return c;
            });
            sheet->setPresented(true);
            picture(&w.root, QString("sheet_dialog_%1.png").arg(mode));
            {
                // The dialog: 440 wide, centred, the card colour below its header;
                // the destructive button filled with danger, the busy one with accent.
                const QImage img = w.root.grab().toImage();
                auto *header = w.root.findChild<SheetHeader *>();
                QVERIFY(header);
                // The header sits directly in the content, so its parent is the 440 wide widget
                // that the checks are about.
                QWidget *card = header->parentWidget();
                const QRect cr(card->mapTo(&w.root, QPoint(0, 0)), card->size());
                QCOMPARE(cr.width(), 440);
                // A width of 440 centred in 720 covers x 140 to 579; QRect::center() rounds that
                // down to 359, while half the window is 360. The tolerance of one takes up this
                // difference.
                QVERIFY(qAbs(cr.center().x() - w.root.width() / 2) <= 1);
                const int headerBottom = header->mapTo(&w.root, QPoint(0, header->height())).y();
                QVERIFY(near(img.pixelColor(cr.right() - 30, headerBottom + 30), Theme::card(), 2));
                int filled = 0;
                for (auto *b : w.root.findChildren<DialogPrimaryButton *>()) {
                    // Five pixels in at half height: past the rounded edge and before the text, so
                    // the sample shows the fill.
                    const QPoint at = b->mapTo(&w.root, QPoint(5, b->height() / 2));
                    const QColor fill = b->text() == QString::fromUtf8("删除") ? Theme::danger() : Theme::accent();
                    QVERIFY2(near(img.pixelColor(at), fill, 8), qPrintable(b->text() + img.pixelColor(at).name()));
                    ++filled;
                }
                // Both buttons must have been found, as the loop would pass without a single
                // comparison if findChildren() returned nothing.
                QCOMPARE(filled, 2);
            }

            Sheet *alert = showAlert(w.presenting, QString::fromUtf8("删除这个拍摄日？"),
                                       QString::fromUtf8("当天的场次、人员到场和备注会一起删除，镜头本身不受影响。"),
                                       {{QString::fromUtf8("取消"), AlertAction::Role::cancel, {}},
                                        {QString::fromUtf8("删除"), AlertAction::Role::destructive, {}}});
            alert->setPresented(true);
            picture(&w.root, QString("sheet_alert_%1.png").arg(mode));
            {
                // Two actions with a message: one row, centred, cancel first.
                AlertCard *card = nullptr;
                // Picks the card that is on screen; one that still exists but is hidden is passed
                // over.
                for (AlertCard *c : w.root.findChildren<AlertCard *>())
                    if (c->isVisible())
                        card = c;
                QVERIFY(card);
                QVERIFY(card->hasMessage());
                QVERIFY(!card->usesColumn());
                const QList<QAbstractButton *> buttons = card->buttons();
                QCOMPARE(buttons.size(), 2);
                QCOMPARE(buttons.at(0)->y(), buttons.at(1)->y());
                QVERIFY(buttons.at(0)->x() + buttons.at(0)->width() <= buttons.at(1)->x());
                const QRect cr(card->mapTo(&w.root, QPoint(0, 0)), card->size());
                QVERIFY(qAbs(cr.center().x() - w.root.width() / 2) <= 1);
                // Six pixels in from the left edge at half height lies in the card's margin, where
                // neither text nor a button is drawn.
                QVERIFY(near(w.root.grab().toImage().pixelColor(cr.left() + 6, cr.center().y()), Theme::card(), 2));
            }
            alert->setPresented(false);
            Sheet *column = showAlert(w.presenting, QString::fromUtf8("没有编辑权限"), std::nullopt,
                                        {{QString::fromUtf8("保存"), AlertAction::Role::normal, {}},
                                         {QString::fromUtf8("不保存"), AlertAction::Role::destructive, {}},
                                         {QString::fromUtf8("取消"), AlertAction::Role::cancel, {}}});
            // The dialog closes before the column alert opens, so the next picture shows the alert
            // over the window alone.
            sheet->setPresented(false);
            column->setPresented(true);
            picture(&w.root, QString("sheet_alert_column_%1.png").arg(mode));
            {
                // Three actions without a message: a column of equal buttons in
                // display order, the destructive title in danger.
                AlertCard *card = nullptr;
                for (AlertCard *c : w.root.findChildren<AlertCard *>())
                    if (c->isVisible())
                        card = c;
                QVERIFY(card);
                QVERIFY(card->usesColumn());
                const QList<QAbstractButton *> buttons = card->buttons();
                QCOMPARE(buttons.size(), 3);
                QCOMPARE(buttons.at(1)->text(), QString::fromUtf8("不保存"));
                // Equal spacing is checked against the first gap. For i = 1 the gap is compared
                // with itself; the real check comes at i = 2.
                for (int i = 1; i < 3; ++i) {
                    QCOMPARE(buttons.at(i)->x(), buttons.at(0)->x());
                    QCOMPARE(buttons.at(i)->width(), buttons.at(0)->width());
                    QCOMPARE(buttons.at(i)->y() - buttons.at(i - 1)->y(), buttons.at(1)->y() - buttons.at(0)->y());
                }
                const QImage img = buttons.at(1)->grab().toImage();
                int danger = 0, ink = 0;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x) {
                        // near() gives a bool, which adds 0 or 1 to the count. The tolerance of 20
                        // also takes in glyph pixels that are almost solid.
                        danger += near(img.pixelColor(x, y), Theme::danger(), 20);
                        ink += near(img.pixelColor(x, y), Theme::ink(), 20);
                    }
                // At least ten pixels in danger prove that the title was drawn in that colour, and
                // none in ink prove that it was not drawn in the normal text colour.
                QVERIFY2(danger >= 10 && ink == 0, qPrintable(QStringLiteral("%1 %2").arg(danger).arg(ink)));
            }
        }
        Theme::setAppearanceSetting("light");
    }
};

// Creates the QApplication that widgets need and runs the private slots in the order of their
// declaration. The include after it is required because a class with Q_OBJECT is defined in a
// source file, so its moc output has to be compiled here.
QTEST_MAIN(TestSheets)
#include "tst_sheets.moc"
