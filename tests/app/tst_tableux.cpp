// The shot table, the board, the reference-image chooser and the table
// import as a user meets them in the application's main window, signed in to
// the local backend (KORVANA_TEST_NEEDS_BACKEND): clicks on cells, keys where
// the keyboard is, the menus the cells drop down.

#include "app/MainWindowHarness.h"
#include "support/InspectionImage.h"
#include "support/TestSupport.h"

#include "export/widgets/ImportSheet.h"
#include "foundation/LanguagePreferences.h"
#include "shots/board/BoardController.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/editing/widgets/ReferenceImagePicker.h"
#include "shots/editing/widgets/TagField.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/TableStyle.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/CellPainters.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "shots/widgets/SelectPicker.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/ControlPaint.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WindowTranslucency.h"
#include "window/widgets/Overlays.h"
#include "workspace/ShotAreaController.h"
#include "workspace/widgets/ShotArea.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>

#include <cmath>
#include <functional>

using namespace apptest;
using model::Shot;
using shots::table::NativeShotTable;
using workspace::ShotArea;

namespace {

void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(focusOr(window), key, mods);
}

ShotArea *shotArea(MainWindowHarness &h)
{
    return h.root() ? qobject_cast<ShotArea *>(h.root()->detail()->current()) : nullptr;
}

// The project open in table mode; its native table once it lists every shot.
NativeShotTable *openTable(MainWindowHarness &h, model::Project *p)
{
    h.controller()->openProject(p);
    h.controller()->setMode(workspace::AuthoringMode::Table);
    NativeShotTable *table = nullptr;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        ShotArea *area = shotArea(h);
        table = area ? area->findChild<NativeShotTable *>() : nullptr;
        if (table && table->isVisible() && table->rows()->rowCount() == p->liveShots().size()
            && area->controller()->canEdit())
            break;
        QTest::qWait(20);
    }
    return table;
}

// The middle of a cell in the table's viewport.
QPoint cellPoint(NativeShotTable *table, int row, const QString &column)
{
    auto *c = table->coordinator();
    const QRectF cell = c->cellFrame(c->columnIndex(column), row);
    return (cell.center() - table->view()->visibleRect().topLeft()).toPoint();
}

void clickCell(NativeShotTable *table, int row, const QString &column)
{
    QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, cellPoint(table, row, column));
}

// The widget of the open cell editor that has the window's keyboard.
QWidget *editorInput(NativeShotTable *table)
{
    QWidget *host = table->view()->editorHost();
    QWidget *focus = table->window()->focusWidget();
    return host && host->isVisible() && focus && host->isAncestorOf(focus) ? focus : nullptr;
}

// The offscreen platform activates every window shown, floating panels
// included; a window manager keeps the main window active. Brings it back
// as one would.
bool activate(QWidget *window)
{
    // Asked again while waiting: a pop-up that opens meanwhile (a menu, a
    // toast's window) may take the activation first.
    QElapsedTimer t;
    t.start();
    while (QGuiApplication::focusWindow() != window->windowHandle() && t.elapsed() < 20000) {
        window->raise();
        window->activateWindow();
        QTest::qWait(50);
    }
    return QGuiApplication::focusWindow() == window->windowHandle();
}

// Makes the main window the active one, or else `other`, another window of
// the application (a small tool window): a cell clicked then gives its editor
// the main window's own focus without the application's focus.
void activateMainOr(MainWindowHarness &h, QWidget &other, bool mainActive)
{
    if (mainActive) {
        QVERIFY(activate(h.window));
        return;
    }
    other.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    other.resize(40, 40);
    other.show();
    other.activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == &other);
}

// The shown text of each chip of the tags cell of a row, as drawn.
QStringList shownChips(NativeShotTable *table, int row)
{
    auto *c = table->coordinator();
    const QRectF column = c->columnRect(c->columnIndex(QStringLiteral("col.tags")));
    QStringList out;
    for (const auto &chip : shots::table::placeTagChips(c->shot(row)->tags(),
                                                        QRectF(column.x(), 0, column.width(), c->rowHeight() - 1)))
        out << chip.shownText;
    return out;
}

} // namespace

class TestTableUx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
    }

    // Return in the tags cell adds the tag and keeps the editor for the
    // next one; Escape ends the edit with both tags on the shot. Each chip
    // shows its whole tag at the column's own width.
    void tagsCellTakesOneTagAfterAnother()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("山路"), {QStringLiteral("车灯"), QStringLiteral("弯道")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        Shot *shot = p->orderedShots().at(0);

        clickCell(table, 0, QStringLiteral("col.tags"));
        QWidget *input = nullptr;
        QTRY_VERIFY((input = editorInput(table)));
        QVERIFY(activate(h.window));
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(input, QStringLiteral("hero"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(shot->tags(), QStringList{QStringLiteral("hero")});
        // The editor stays, the keyboard in it.
        QVERIFY(activate(h.window));
        QTRY_VERIFY((input = editorInput(table)) && input->hasFocus());
        QVERIFY(table->coordinator()->editing());
        QTest::keyClicks(input, QStringLiteral("dusk"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(shot->tags(), (QStringList{QStringLiteral("hero"), QStringLiteral("dusk")}));
        QVERIFY(activate(h.window));
        QTRY_VERIFY((input = editorInput(table)) && input->hasFocus());
        QTest::keyClick(input, Qt::Key_Escape);
        QTRY_VERIFY(!table->coordinator()->editing());
        QCOMPARE(shot->tags(), (QStringList{QStringLiteral("hero"), QStringLiteral("dusk")}));

        // A lone "hero" at the column's width is shown whole.
        Shot *second = p->orderedShots().at(1);
        clickCell(table, 1, QStringLiteral("col.tags"));
        QTRY_VERIFY((input = editorInput(table)));
        QVERIFY(activate(h.window));
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(input, QStringLiteral("hero"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(second->tags(), QStringList{QStringLiteral("hero")});
        QVERIFY(activate(h.window));
        QTRY_VERIFY((input = editorInput(table)) && input->hasFocus());
        QTest::keyClick(input, Qt::Key_Escape);
        QTRY_VERIFY(!table->coordinator()->editing());
        QTRY_COMPARE(shownChips(table, 1), QStringList{QStringLiteral("hero")});
    }

    // Choosing 2.39:1 where the table's columns fit at 16:9 keeps them in
    // the table: no sideways scrolling, the tags column whole; editing its
    // tags leaves the table where it was.
    void cinemaRatioFitsTheTable()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        h.window->resize(1400, 900);
        QTRY_COMPARE(h.window->size(), QSize(1400, 900));
        model::Project *p = h.project(QStringLiteral("宽银幕"), {QStringLiteral("海面"), QStringLiteral("灯塔")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        auto *c = table->coordinator();
        QTRY_VERIFY(c->columnIndex(QStringLiteral("col.tags")) >= 0);
        // The window just wide enough for the columns at 16:9.
        const auto needed = [c] {
            double sum = 0;
            for (const auto &col : c->columns())
                if (col.id != QLatin1String("spacer") && col.id != QLatin1String("content"))
                    sum += col.width;
            return sum + 220;
        };
        const int spare = int(table->view()->visibleRect().width() - needed());
        QVERIFY(spare > 20);
        h.window->resize(1400 - spare + 8, 900);
        // Room for the columns with less to spare than a 2.39:1 frame is
        // wider than a 16:9 one (49 pt).
        QTRY_VERIFY(table->view()->visibleRect().width() > needed() + 4
                    && table->view()->visibleRect().width() < needed() + 40);
        QTRY_VERIFY(!c->overflow());
        const QSizeF landscapeThumb = c->thumbSize();

        p->setOrientation(model::ProjectOrientation::cinema);
        QVERIFY(!h.store()->save());
        QTRY_VERIFY(c->thumbSize() != landscapeThumb);
        QTest::qWait(100);
        QVERIFY(!c->overflow());
        QVERIFY(!table->view()->horizontalScrollBar()->isVisible());
        const QRectF tags = c->columnRect(c->columnIndex(QStringLiteral("col.tags")));
        QVERIFY2(tags.right() <= table->view()->visibleRect().right() + 0.5,
                 qPrintable(QStringLiteral("%1 > %2").arg(tags.right()).arg(table->view()->visibleRect().right())));
        // The frame keeps the 16:9 width and gets lower.
        QCOMPARE(c->thumbSize().width(), landscapeThumb.width());
        QVERIFY(std::abs(c->thumbSize().height() - landscapeThumb.width() / 2.39) < 0.5);

        clickCell(table, 1, QStringLiteral("col.tags"));
        QWidget *input = nullptr;
        QTRY_VERIFY((input = editorInput(table)));
        QVERIFY(activate(h.window));
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(input, QStringLiteral("night"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(p->orderedShots().at(1)->tags(), QStringList{QStringLiteral("night")});
        QVERIFY(activate(h.window));
        QTRY_VERIFY((input = editorInput(table)) && input->hasFocus());
        QTest::keyClick(input, Qt::Key_Escape);
        QTRY_VERIFY(!c->editing());
        QTest::qWait(100);
        QCOMPARE(table->view()->horizontalScrollBar()->value(), 0);
        QCOMPARE(table->view()->visibleRect().x(), 0.0);
    }

    // A content cell's editor goes when the edit ends by Escape, also while the application counts its window
    // inactive (a window manager keeps the main window focused while a
    // panel of the application was the last one activated): no editor and
    // no caret stay behind, and the table has the keyboard.
    void contentEditorLeavesNoCaret_data()
    {
        QTest::addColumn<bool>("windowActive");
        QTest::newRow("window active") << true;
        QTest::newRow("another window active") << false;
    }
    void contentEditorLeavesNoCaret()
    {
        QFETCH(bool, windowActive);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("晨光"), {QStringLiteral("窗台"), QStringLiteral("咖啡")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        auto *c = table->coordinator();
        QWidget other;
        activateMainOr(h, other, windowActive);
        if (QTest::currentTestFailed())
            return;
        clickCell(table, 0, QStringLiteral("content"));
        QWidget *input = nullptr;
        QTRY_VERIFY((input = editorInput(table)));
        QVERIFY(qobject_cast<QTextEdit *>(input));
        QCOMPARE(input->hasFocus(), windowActive);
        QTest::keyClicks(input, QStringLiteral("x"));
        QTRY_COMPARE(p->orderedShots().at(0)->content(), QStringLiteral("窗台x"));
        QTest::keyClick(input, Qt::Key_Escape);
        QTRY_VERIFY(!c->editing());
        QTRY_VERIFY(!table->view()->editorHost());
        for (QTextEdit *edit : table->findChildren<QTextEdit *>())
            QVERIFY(!edit->isVisible());
        QCOMPARE(h.window->focusWidget(), table->view());
        QCOMPARE(p->orderedShots().at(0)->content(), QStringLiteral("窗台x"));
    }

    // A preset cell's editor goes with the first Escape, its preset list
    // with it, and what was typed stays. Also while the application counts
    // its window inactive (a window manager keeps the keyboard on it while
    // another window of the application was the last one activated): the
    // field then never hears that it has the focus, and Escape still ends
    // the edit.
    void presetEditorEndsOnEscape_data()
    {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<QString>("column");
        QTest::newRow("framing, window active") << true << QStringLiteral("col.size");
        QTest::newRow("framing, another window active") << false << QStringLiteral("col.size");
        QTest::newRow("movement, another window active") << false << QStringLiteral("col.movement");
        QTest::newRow("focal length, another window active") << false << QStringLiteral("col.focalLength");
    }
    void presetEditorEndsOnEscape()
    {
        QFETCH(bool, windowActive);
        QFETCH(QString, column);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("码头"), {QStringLiteral("渔船"), QStringLiteral("海鸥")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        auto *c = table->coordinator();
        Shot *shot = p->orderedShots().at(0);
        const auto value = [&] {
            if (column == QLatin1String("col.size"))
                return shot->size();
            if (column == QLatin1String("col.movement"))
                return shot->movement();
            return shot->focalLength().value_or(QString());
        };
        const QString before = value();
        QWidget other;
        activateMainOr(h, other, windowActive);
        if (QTest::currentTestFailed())
            return;
        clickCell(table, 0, column);
        QWidget *input = nullptr;
        QTRY_VERIFY((input = editorInput(table)));
        ui::ComboField *combo = table->view()->editorHost()->combo();
        QVERIFY(combo);
        if (windowActive) {
            // The list drops down (its panel may take the activation here).
            QTRY_VERIFY(combo->isMenuOpen());
            QVERIFY(activate(h.window));
            QTRY_VERIFY(input->hasFocus());
        }
        QTest::keyClick(input, Qt::Key_End);
        QTest::keyClicks(input, QStringLiteral("x"));
        QTRY_COMPARE(value(), before + QStringLiteral("x"));
        QTest::keyClick(input, Qt::Key_Escape);
        QTRY_VERIFY(!c->editing());
        QTRY_VERIFY(!table->view()->editorHost());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<ui::FloatingPanel *>(w) || !w->isVisible());
        QCOMPARE(h.window->focusWidget(), table->view());
        QCOMPARE(value(), before + QStringLiteral("x"));
    }

    // The one-line editors of the duration and the shot number show where
    // the typing goes with the frame of the preset cells' editor: a 1-pt
    // border around a field as high as that editor, centred in the cell, in
    // either appearance.
    void oneLineEditorsShowTheFrameOfTheOthers_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void oneLineEditorsShowTheFrameOfTheOthers()
    {
        QFETCH(QString, appearance);
        ui::Theme::setAppearanceSetting(appearance);
        const auto restore = qScopeGuard([] { ui::Theme::setAppearanceSetting(QStringLiteral("light")); });
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("站台"), {QStringLiteral("列车进站")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        auto *c = table->coordinator();
        // The preset editor's frame first, as the measure of the others.
        for (const char *id : {"col.size", "col.duration", "num"}) {
            const QString column = QString::fromLatin1(id);
            c->editCellDeferred(0, column);
            shots::table::CellEditorHost *host = nullptr;
            QTRY_VERIFY2((host = table->view()->editorHost()) && host->isVisible(), id);
            QWidget *field = host->combo() ? static_cast<QWidget *>(host->combo()) : host->lineEdit();
            QVERIFY2(field, id);
            QCoreApplication::processEvents();
            QWidget *viewport = table->view()->viewport();
            const QRect frame(field->mapTo(viewport, QPoint(0, 0)), field->size());
            const QRect cell = host->geometry();
            const QImage img = viewport->grab().toImage();
            testsupport::saveInspection(img, QStringLiteral("/cell_editor_frame_%1_%2.png").arg(id, appearance));
            QCOMPARE(frame.height(), ui::FieldStyle::compactHeight);
            QVERIFY2(qAbs(frame.center().y() - cell.center().y()) <= 1, id);
            QVERIFY2(frame.left() >= cell.left() && frame.right() <= cell.right(), id);
            // Each side shows the border over the row's ground (taken just
            // above the frame, inside the cell).
            const QColor ground = img.pixelColor(frame.center().x(), frame.top() - 4);
            const QColor border = ui::FieldStyle::compactBorderColor();
            const qreal a = border.alphaF();
            const QColor expected = QColor::fromRgbF(border.redF() * a + ground.redF() * (1 - a),
                                                     border.greenF() * a + ground.greenF() * (1 - a),
                                                     border.blueF() * a + ground.blueF() * (1 - a));
            const QList<QPoint> sides = {{frame.center().x(), frame.top()},
                                         {frame.center().x(), frame.bottom()},
                                         {frame.left(), frame.center().y()},
                                         {frame.right(), frame.center().y()}};
            for (const QPoint &at : sides) {
                const QColor seen = img.pixelColor(at);
                const int off = std::max({qAbs(seen.red() - expected.red()), qAbs(seen.green() - expected.green()),
                                          qAbs(seen.blue() - expected.blue())});
                QVERIFY2(off <= 6, qPrintable(QStringLiteral("%1 at (%2, %3): %4, the frame is %5 on %6")
                                                  .arg(column).arg(at.x()).arg(at.y())
                                                  .arg(seen.name(), expected.name(), ground.name())));
            }
            c->endEditing();
            QTRY_VERIFY(!table->view()->editorHost());
        }
    }

    // The list a cell's editor drops down (the presets of framing, the
    // suggestions of the tags) lies on a rounded card: its window's corners
    // outside the card show nothing of the window (no square of its ground,
    // which reads as black in dark), with a compositor and without one, in
    // either appearance.
    void presetMenuCornersOutsideItsCard_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("compositor");
        for (const char *column : {"col.size", "col.tags"}) {
            const QString id = QString::fromLatin1(column);
            QTest::addRow("%s, dark, no compositor", column) << id << QStringLiteral("dark") << false;
            QTest::addRow("%s, light, no compositor", column) << id << QStringLiteral("light") << false;
            QTest::addRow("%s, dark, compositor", column) << id << QStringLiteral("dark") << true;
        }
    }
    void presetMenuCornersOutsideItsCard()
    {
        QFETCH(QString, column);
        QFETCH(QString, appearance);
        QFETCH(bool, compositor);
        ui::Theme::setAppearanceSetting(appearance);
        ui::setWindowTranslucencyOverride(compositor);
        const auto restore = qScopeGuard([] {
            ui::setWindowTranslucencyOverride(std::nullopt);
            ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        });
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("灯塔"), {QStringLiteral("海面")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        table->coordinator()->editCellDeferred(0, column);
        // The editor and its list closed before the window goes, also when a
        // check fails.
        const auto endEditing = qScopeGuard([table] { table->coordinator()->endEditing(); });
        shots::table::CellEditorHost *host = nullptr;
        QTRY_VERIFY((host = table->view()->editorHost()) && host->isVisible() && (host->combo() || host->tagField()));
        std::function<ui::FloatingMenuHandle *()> handle;
        if (ui::ComboField *combo = host->combo()) {
            combo->openMenu();
            handle = [combo] { return combo->menuHandle(); };
        } else {
            // A tag typed: the list offers to add it.
            shots::editing::TagField *tags = host->tagField();
            QTRY_VERIFY(tags->input()->hasFocus());
            QTest::keyClicks(tags->input(), QStringLiteral("dusk"));
            handle = [tags] { return tags->menuHandle(); };
        }
        ui::FloatingPanel *panel = nullptr;
        QTRY_VERIFY(handle() && (panel = handle()->panel()) && panel->isVisible() && handle()->content()
                    && handle()->content()->isVisible());
        QCOMPARE(panel->isTranslucent(), compositor);
        QCoreApplication::processEvents();

        // The panel's window as the window system is given it, over nothing.
        QImage img(panel->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        panel->render(&img);
        testsupport::saveInspection(img, QStringLiteral("/preset_menu_corners_%1.png")
                                             .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')));
        const QList<QPoint> corners = {{0, 0}, {img.width() - 1, 0}, {0, img.height() - 1},
                                       {img.width() - 1, img.height() - 1}};
        for (const QPoint &at : corners) {
            const QColor seen = img.pixelColor(at);
            QVERIFY2(seen.alpha() == 0, qPrintable(QStringLiteral("corner (%1, %2) of %3×%4 shows %5 (alpha %6)")
                                                       .arg(at.x()).arg(at.y()).arg(img.width()).arg(img.height())
                                                       .arg(seen.name()).arg(seen.alpha())));
        }
        // Within the card: its own colour, opaque.
        const QColor inside = img.pixelColor(img.width() / 2, 3);
        QCOMPARE(inside.alpha(), 255);
        const QColor card = ui::Theme::card();
        QVERIFY2(qAbs(inside.red() - card.red()) <= 8 && qAbs(inside.green() - card.green()) <= 8
                     && qAbs(inside.blue() - card.blue()) <= 8,
                 qPrintable(inside.name() + QStringLiteral(" / ") + card.name()));
    }

    // The presets of the framing cell in English: the list is as wide as
    // the longest preset as shown (its translation, not the stored value),
    // so that each reads whole.
    void presetMenuFitsItsWordsInEnglish()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        const auto restore = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("Pier"), {QStringLiteral("Boats")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        table->coordinator()->editCellDeferred(0, QStringLiteral("col.size"));
        shots::table::CellEditorHost *host = nullptr;
        QTRY_VERIFY((host = table->view()->editorHost()) && host->isVisible() && host->combo());
        ui::ComboField *combo = host->combo();
        combo->openMenu();
        QTRY_VERIFY(combo->menuHandle() && combo->menuHandle()->content() && combo->menuHandle()->content()->isVisible());
        const int width = combo->menuHandle()->content()->width();
        QVERIFY(!combo->presets().isEmpty());
        for (const QString &preset : combo->presets()) {
            const QString shown = combo->displayOf(preset);
            QVERIFY2(shown != preset, qPrintable(shown)); // shown in English
            // The row's insets (5 + 10 on each side) and room for the tick.
            const qreal need = ui::controlpaint::textWidth(shown, ui::Theme::font(13, QFont::Medium)) + 54;
            QVERIFY2(need <= width, qPrintable(QStringLiteral("\"%1\" needs %2 in a list %3 wide").arg(shown).arg(need).arg(width)));
        }
        table->coordinator()->endEditing();
        QTRY_VERIFY(!table->view()->editorHost());
    }

    // The menu of a select cell whose column has no options yet says how
    // to make the first: the line reads whole in every interface language
    // (wrapped where its words need it), inside the menu's list, also once
    // the language changed while the menu shows.
    void selectMenuEmptyLineReadsWhole_data()
    {
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("language");
        const int hans = int(foundation::AppLanguage::Simplified), hant = int(foundation::AppLanguage::Traditional),
                  en = int(foundation::AppLanguage::English);
        QTest::newRow("zh-Hans") << hans << hans;
        QTest::newRow("zh-Hant") << hant << hant;
        QTest::newRow("en") << en << en;
        QTest::newRow("en, switched to while open") << hans << en;
    }
    void selectMenuEmptyLineReadsWhole()
    {
        QFETCH(int, opened);
        QFETCH(int, language);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(opened));
        const auto restore = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("机位表 ") + QString::fromLatin1(QTest::currentDataTag()),
                                      {QStringLiteral("一")});
        const model::ProjectCustomColumn column{QStringLiteral("cam"), QStringLiteral("机位"), QStringLiteral("select"),
                                                std::nullopt, QList<model::ProjectCustomColumn::Option>()};
        p->setCustomColumns({column});
        QVERIFY(!h.store()->save());
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        auto *c = table->coordinator();
        QTRY_VERIFY(c->columnIndex(QStringLiteral("custom:cam")) >= 0);
        c->showOptionMenu(0, column);
        // (Looked for anew each time: the menu may be made again while the
        // window settles, e.g. once the project's columns come back.)
        shots::SelectPicker *picker = nullptr;
        QLabel *line = nullptr;
        const auto lineShown = [&] {
            line = nullptr;
            if ((picker = findShown<shots::SelectPicker>()))
                for (QLabel *l : picker->findChildren<QLabel *>())
                    if (l->isVisible() && l->text() == picker->emptyMessage())
                        line = l;
            return line != nullptr;
        };
        QTRY_VERIFY2(lineShown(), qPrintable(QStringLiteral("no label shows \"%1\"")
                                                 .arg(picker ? picker->emptyMessage() : QStringLiteral("(no menu)"))));
        if (language != opened) {
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
            QTRY_VERIFY(lineShown() && line->text() == foundation::L("输入名称新建第一个选项"));
        }
        QCOMPARE(picker->rowKinds(), (QStringList{QStringLiteral("empty"), QStringLiteral("edit")}));
        QCOMPARE(line->text(), foundation::L("输入名称新建第一个选项"));
        // Its words need no more than the label's inside, and the label lies
        // within what the list shows, the list within the menu's window.
        const auto cut = [&]() -> QString {
            if (!lineShown())
                return QStringLiteral("no line");
            const QRect inside = line->contentsRect();
            const QRect need = line->fontMetrics().boundingRect(inside, Qt::TextWordWrap | int(line->alignment()), line->text());
            const QString sizes = QStringLiteral("\"%1\" needs %2×%3 in %4×%5")
                                      .arg(line->text()).arg(need.width()).arg(need.height())
                                      .arg(inside.width()).arg(inside.height());
            if (need.width() > inside.width() || need.height() > inside.height())
                return sizes;
            if (!line->wordWrap() && line->fontMetrics().horizontalAdvance(line->text()) > inside.width())
                return sizes + QStringLiteral(" on one line");
            QScrollArea *list = nullptr;
            for (QWidget *w = line->parentWidget(); w && !list; w = w->parentWidget())
                list = qobject_cast<QScrollArea *>(w);
            if (!list)
                return QStringLiteral("no list");
            if (!list->viewport()->rect().contains(QRect(line->mapTo(list->viewport(), QPoint(0, 0)), line->size())))
                return sizes + QStringLiteral(", outside the list");
            if (!picker->window()->rect().contains(QRect(list->mapTo(picker->window(), QPoint(0, 0)), list->size())))
                return sizes + QStringLiteral(", the list outside the menu");
            return QString();
        };
        // (Once the layouts that follow a change of language have run.)
        QTRY_VERIFY2(cut().isEmpty(), qPrintable(cut()));
        testsupport::saveInspection(picker->window()->grab(),
                                    QStringLiteral("/select_menu_empty_%1.png")
                                        .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^A-Za-z-]+")), QStringLiteral("_"))));
        table->view()->closeStatusMenu();
    }

    // In English at 1400 × 900, with a 2.39:1 frame and tags on the shots,
    // the default columns fit the table (measured with the interface's own
    // Noto fonts): no sideways scrolling, the tags column whole; editing a
    // shot's tags leaves the table where it was, the frames column in view.
    void englishCinemaTableFits()
    {
        QCOMPARE(QFontInfo(shots::table::tableHeaderFont()).family(), QStringLiteral("Noto Sans"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        const auto restore = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        h.window->resize(1400, 900);
        QTRY_COMPARE(h.window->size(), QSize(1400, 900));
        model::Project *p = h.project(QStringLiteral("Lighthouse"),
                                      {QStringLiteral("Waves at dawn"), QStringLiteral("Keeper climbs the stairs")});
        p->orderedShots().at(0)->setTags({QStringLiteral("hero"), QStringLiteral("drone")});
        p->setOrientation(model::ProjectOrientation::cinema);
        QVERIFY(!h.store()->save());
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        auto *c = table->coordinator();
        QTRY_VERIFY(c->columnIndex(QStringLiteral("col.tags")) >= 0);
        QTest::qWait(100);
        const auto fits = [&] {
            const QRectF tags = c->columnRect(c->columnIndex(QStringLiteral("col.tags")));
            return !c->overflow() && !table->view()->horizontalScrollBar()->isVisible()
                && tags.right() <= table->view()->visibleRect().right() + 0.5;
        };
        QString widths;
        for (const auto &col : c->columns())
            widths += QStringLiteral("%1=%2 ").arg(col.id).arg(col.width);
        QVERIFY2(fits(), qPrintable(widths + QStringLiteral("in %1").arg(table->view()->visibleRect().width())));

        clickCell(table, 1, QStringLiteral("col.tags"));
        QWidget *input = nullptr;
        QTRY_VERIFY((input = editorInput(table)));
        QVERIFY(activate(h.window));
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(input, QStringLiteral("golden hour"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(p->orderedShots().at(1)->tags(), QStringList{QStringLiteral("golden hour")});
        QVERIFY(activate(h.window));
        QTRY_VERIFY((input = editorInput(table)) && input->hasFocus());
        QTest::keyClick(input, Qt::Key_Escape);
        QTRY_VERIFY(!c->editing());
        QTest::qWait(100);
        QVERIFY(fits());
        QCOMPARE(table->view()->horizontalScrollBar()->value(), 0);
        QCOMPARE(table->view()->visibleRect().x(), 0.0);
    }

    // The board has no add-shot button; the menu's "加镜头" (Ctrl+Shift+N)
    // adds a shot there, and the card shows on the board. In table mode
    // the button adds one and opens its content for typing.
    void addShotOnTheBoard()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("码头"), {QStringLiteral("缆绳"), QStringLiteral("海鸥")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        ShotArea *area = shotArea(h);
        QVERIFY(area->addShotButton()->isVisible());
        QTest::mouseClick(area->addShotButton(), Qt::LeftButton);
        QTRY_COMPARE(p->liveShots().size(), 3);
        QTRY_VERIFY(editorInput(table));
        QCOMPARE(table->coordinator()->editing()->second, QStringLiteral("content"));
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!table->coordinator()->editing());

        area->controller()->selectMode(workspace::AuthoringMode::Board);
        QTRY_VERIFY(area->board() && area->board()->isVisible());
        QVERIFY(!area->addShotButton()->isVisible());
        QTRY_COMPARE(area->board()->grid()->lastPaintedCards(), 3);
        h.window->activateWindow();
        press(h.window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(p->liveShots().size(), 4);
        QTRY_COMPARE(area->board()->grid()->lastPaintedCards(), 4);
        QCOMPARE(h.controller()->mode(), workspace::AuthoringMode::Board);
    }

    // The reference-image chooser opens in the pictures folder, then in the
    // folder of the last choice, each time with an empty name field; its
    // completion list goes with it.
    void referenceImageChooserFolders()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(!pictures.isEmpty());
        QVERIFY(QDir().mkpath(pictures));
        QTemporaryDir elsewhere;
        const QString image = elsewhere.filePath(QStringLiteral("harbor-light.png"));
        QImage px(8, 6, QImage::Format_RGB32);
        px.fill(Qt::darkCyan);
        QVERIFY(px.save(image));

        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("灯塔"), {QStringLiteral("海面"), QStringLiteral("礁石")});
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);

        clickCell(table, 0, QStringLiteral("thumb"));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shots::editing::referenceImageDialog()) && dialog->isVisible());
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(pictures).canonicalPath());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QTRY_VERIFY(name->hasFocus());
        QCOMPARE(name->text(), QString());
        // Typed as a path: the completion list comes up under the field.
        QTest::keyClicks(name, elsewhere.path() + QStringLiteral("/harbor"));
        QAbstractItemView *popup = name->completer() ? name->completer()->popup() : nullptr;
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
        QTest::keyClicks(popup, QStringLiteral("-light.png"));
        QTRY_COMPARE(name->text(), image);
        QTest::keyClick(name, Qt::Key_Return);
        if (dialog->isVisible() && popup->isVisible())
            QTest::keyClick(popup, Qt::Key_Return); // the list took the first Return
        QTRY_VERIFY(!dialog->isVisible());
        QTRY_COMPARE(p->orderedShots().at(0)->refImagePaths().size(), 1);
        QVERIFY(!popup->isVisible());

        // The next choice starts in that folder with nothing typed.
        clickCell(table, 1, QStringLiteral("thumb"));
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(elsewhere.path()).canonicalPath());
        QCOMPARE(name->text(), QString());
        dialog->reject();
        QTRY_VERIFY(!dialog->isVisible());
    }

    // The table import: Escape on an open mapping menu closes that menu
    // only; the sheet keeps its file and mapping. The new project is named
    // after the file.
    void importKeepsItsSheetAndNamesTheProject()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("rain-night.v2.csv"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("镜号,画面内容,备注\n1,推门,夜\n2,回头,\n").toUtf8());
        }
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        press(h.window, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(h.controller()->showNewProject());
        QAbstractButton *importEntry = nullptr;
        QTRY_VERIFY((importEntry = findShown<QAbstractButton>(QStringLiteral("importStoryboard"))));
        QTest::mouseClick(importEntry, Qt::LeftButton);
        exporting::ImportSheet *import = nullptr;
        QTRY_VERIFY((import = h.window->findChild<exporting::ImportSheet *>()) && import->isVisible());

        ui::SettingsButton *choose = nullptr;
        for (auto *b : import->findChildren<ui::SettingsButton *>())
            if (b->text() == QStringLiteral("选择 CSV 文件"))
                choose = b;
        QVERIFY(choose);
        // The file dialog answers with the file.
        exporting::ImportSheet::setFileChooser(
            [file](QWidget *, std::function<void(const QString &)> chosen) { chosen(file); });
        QTest::mouseClick(choose, Qt::LeftButton);
        exporting::ImportSheet::setFileChooser({});
        QTRY_VERIFY(import->controller()->table().has_value());
        QTRY_VERIFY(import->importButton()->isEnabled());

        ui::SettingsPicker *picker = nullptr;
        QTRY_VERIFY(!(import->mappingSection()->findChildren<ui::SettingsPicker *>()).isEmpty());
        picker = import->mappingSection()->findChildren<ui::SettingsPicker *>().at(2);
        QTest::mouseClick(picker, Qt::LeftButton);
        QTRY_VERIFY(picker->isMenuOpen());
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!picker->isMenuOpen());
        QTest::qWait(300);
        QVERIFY(import->isVisible());
        QVERIFY(import->controller()->table().has_value());
        QCOMPARE(import->controller()->sourceName(), QStringLiteral("rain-night.v2"));

        QTest::mouseClick(import->importButton(), Qt::LeftButton);
        ui::TextField *projectName = nullptr;
        QTRY_VERIFY((projectName = findShown<ui::TextField>(QStringLiteral("projectNameField"))));
        QTRY_COMPARE(projectName->text(), QStringLiteral("rain-night.v2"));
        auto *create = findShown<QAbstractButton>(QStringLiteral("saveProject"));
        QVERIFY(create && create->isEnabled());
        QTest::mouseClick(create, Qt::LeftButton);
        QTRY_VERIFY(h.controller()->selectedProject());
        QCOMPARE(h.controller()->selectedProject()->name(), QStringLiteral("rain-night.v2"));
        QCOMPARE(h.controller()->selectedProject()->orderedShots().size(), 2);
    }
};

QTEST_MAIN(TestTableUx)
#include "tst_tableux.moc"
