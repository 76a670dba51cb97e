// The application's main window as a user meets it: its menu bar, its undo
// stack, the shot workspace with the native table and its floating card, the
// search and the sheets, driven by keys and clicks offscreen, signed in to
// the local backend (KORVANA_TEST_NEEDS_BACKEND).

#include "support/InspectionImage.h"
#include "app/MainWindowHarness.h"
#include "support/ColorContrast.h"
#include "support/TestSupport.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/UndoManager.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendTransport.h"
#include "shots/board/BoardController.h"
#include "shots/board/ShotListController.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/board/widgets/ShotCardPresenter.h"
#include "shots/editing/widgets/ReferenceImagePicker.h"
#include "shots/editing/widgets/WindowUndo.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/columns/widgets/BatchBar.h"
#include "shots/columns/widgets/BatchTagsPanel.h"
#include "shots/columns/widgets/FilterPanel.h"
#include "shots/editing/widgets/TagField.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/TextField.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"
#include "window/widgets/HeaderRow.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/SearchPanel.h"
#include "window/widgets/Sidebar.h"
#include "window/widgets/AccountMenu.h"
#include "workspace/ShotAreaController.h"
#include "workspace/widgets/ShotArea.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QScopeGuard>
#include <cmath>
#include <QScrollBar>
#include <QTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include "export/SaveFile.h"
#include "export/widgets/ImportSheet.h"
#include "export/widgets/ShareSheet.h"
#include "ui/theme/Buttons.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>

using namespace apptest;
using model::Shot;
using workspace::ShotArea;

namespace {

// Presses a key where the keyboard is now, as a user would.
void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(focusOr(window), key, mods);
}

// Typing any text, Chinese included, as an input method delivers it.
void typeText(QWidget *w, const QString &text)
{
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(w, &typed);
}

// The offscreen platform activates every window shown, floating panels
// included, and gives nothing back when they close; a window manager keeps
// the main window active. Brings it back as one would.
void activate(QWidget *window)
{
    window->activateWindow();
    QTRY_VERIFY(QGuiApplication::focusWindow() == window->windowHandle());
}

QMenu *menuNamed(QMainWindow *w, const QString &objectName)
{
    return w->menuBar()->findChild<QMenu *>(objectName);
}

// The backend's layout records of a project for the signed-in user.
QCoro::Task<> fetchLayoutRecord(QJsonValue *out, QString projectId)
{
    QJsonObject params;
    params.insert(QString::fromLatin1("p_project_id"), projectId);
    *out = co_await apptest::sharedClient()->rpc(QString::fromLatin1("get_shot_table_layout_preferences"), params);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    static ShotArea *shotArea(MainWindowHarness &h)
    {
        return h.root() ? qobject_cast<ShotArea *>(h.root()->detail()->current()) : nullptr;
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
    }
    void cleanup()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    // A card deleted on the board comes back with Ctrl+Z, and goes again
    // with Ctrl+Shift+Z; the Edit menu names the step and is enabled only
    // while there is one.
    void boardDeleteUndoneFromTheWindow()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("雨夜"), {QStringLiteral("推门"), QStringLiteral("回头"),
                                                                QStringLiteral("车票")});
        QMenu *edit = menuNamed(h.window, QStringLiteral("editMenu"));
        QVERIFY(edit);
        QAction *undo = h.window->windowUndo()->undoAction();
        QAction *redo = h.window->windowUndo()->redoAction();
        QVERIFY(edit->actions().contains(undo) && edit->actions().contains(redo));
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());

        h.controller()->openProject(p);
        h.controller()->setMode(workspace::AuthoringMode::Board);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->board());
        // The workspace registers on the window's stack.
        QCOMPARE(area->controller()->undoManager(), h.window->undoManager());
        QTRY_VERIFY(area->controller()->canEdit());
        auto *grid = area->board()->grid();
        QTRY_VERIFY(grid->lastPaintedCards() == 3);

        // Right click on the second card, then "删除镜头".
        const QPoint second = grid->cardRect(1).center().toPoint() - QPoint(grid->horizontalScrollBar()->value(),
                                                                             grid->verticalScrollBar()->value());
        QTest::mousePress(grid->viewport(), Qt::RightButton, {}, second);
        QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, second);
        ui::ContextMenuPanel *panel = nullptr;
        QTRY_VERIFY((panel = apptest::openMenuPanel(grid->menu())));
        int row = -1;
        for (int i = 0; i < panel->entries().size(); ++i)
            if (panel->entries().at(i).title == QStringLiteral("删除镜头"))
                row = i;
        QVERIFY(row >= 0);
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rowRect(row).center().toPoint());
        QTRY_COMPARE(p->liveShots().size(), 2);
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("撤销 删除镜头"));

        h.window->activateWindow();
        press(h.window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(p->liveShots().size(), 3);
        QCOMPARE(p->orderedShots().at(1)->content(), QStringLiteral("回头"));
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        QCOMPARE(redo->text(), QStringLiteral("重做 删除镜头"));

        press(h.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(p->liveShots().size(), 2);
        press(h.window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(p->liveShots().size(), 3);
        press(h.window, Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE(p->liveShots().size(), 2);
        // The pushes of these steps settle (two deletions ending in one turn
        // once resumed their waiter twice: a crash).
        QTest::qWait(1500);

        // Signing out empties the window's history.
        h.controller()->signOut();
        QTRY_VERIFY(!h.root());
        QVERIFY(!h.window->undoManager()->canUndo());
        QVERIFY(!undo->isEnabled());
    }

    // A text field with something of its own to undo takes Ctrl+Z first.
    void textEditorUndoesFirst()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("港口"), {QStringLiteral("码头"), QStringLiteral("灯塔")});
        h.controller()->openProject(p);
        h.controller()->setMode(workspace::AuthoringMode::Board);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->board());
        QTRY_VERIFY(area->controller()->canEdit());
        area->board()->controller()->remove(p->orderedShots().at(0));
        QCOMPARE(p->liveShots().size(), 1);

        // The search field: typed text is undone there, the deleted shot stays deleted.
        h.controller()->setShowSearch(true);
        auto *field = h.root()->searchOverlay()->panel()->field();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(field->text(), QStringLiteral("ab"));
        press(h.window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(field->text().size() < 2);
        QCOMPARE(p->liveShots().size(), 1);
        // With nothing left in the field, the window's step is next.
        while (field->isUndoAvailable())
            press(h.window, Qt::Key_Z, Qt::ControlModifier);
        press(h.window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(p->liveShots().size(), 2);
    }

    // The board's hover ring marks the card under the resting pointer, also
    // when the cards move under it: scrolled, or shots deleted at the end
    // while the board shows its last row; it goes when the pointer moves
    // onto the scroll bar.
    void boardHoverFollowsTheCardsUnderThePointer()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        QStringList contents;
        for (int i = 0; i < 40; ++i)
            contents << QStringLiteral("镜头 %1").arg(i + 1);
        model::Project *p = h.project(QStringLiteral("长廊"), contents);
        h.controller()->openProject(p);
        h.controller()->setMode(workspace::AuthoringMode::Board);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->board() && area->board()->isVisible());
        QTRY_VERIFY(area->controller()->canEdit());
        shots::board::BoardGrid *grid = area->board()->grid();
        QTRY_COMPARE(area->board()->controller()->shots().size(), 40);
        const int columns = grid->geometry().columns;
        const int rowStep = int(std::ceil(grid->geometry().cardHeight + shots::board::BoardGrid::spacing));
        QVERIFY(grid->verticalScrollBar()->maximum() > 2 * rowStep);

        const QPoint at = grid->cardRect(0).center().toPoint();
        QTest::mouseMove(grid->viewport(), at);
        QTRY_COMPARE(grid->hoveredIndex(), std::optional<int>(0));
        // Scrolled by a row under the resting pointer: the next row's card.
        grid->verticalScrollBar()->setValue(rowStep);
        QCOMPARE(grid->indexAt(at), columns);
        QCOMPARE(grid->hoveredIndex(), std::optional<int>(columns));

        // At the end of the board, a row of shots deleted: the board scrolls
        // back by a row and the ring goes to the card now under the pointer.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        const int before = 39;
        const QPoint last =
            grid->cardRect(before).center().toPoint() - QPoint(0, grid->verticalScrollBar()->value());
        QTest::mouseMove(grid->viewport(), last);
        QTRY_COMPARE(grid->hoveredIndex(), std::optional<int>(before));
        const QList<Shot *> shots = p->orderedShots();
        for (int i = 0; i < columns; ++i)
            area->board()->controller()->remove(shots.at(i));
        QTRY_COMPARE(area->board()->controller()->shots().size(), 40 - columns);
        QCOMPARE(grid->indexAt(last), before - columns);
        QCOMPARE(grid->hoveredIndex(), std::optional<int>(before - columns));

        // The pointer goes straight from a card onto the scroll bar: no card
        // is under it any more, and the ring goes.
        QScrollBar *bar = grid->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QTest::mouseMove(bar, bar->rect().center());
        QTRY_COMPARE(grid->hoveredIndex(), std::nullopt);
    }

    // The table's floating card: Space opens it for the selected shot, ↓
    // steps to the next shot, Escape closes the card and keeps the
    // selection; resting on a number cell shows the hover card.
    void tableShotCard()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("街角"), {QStringLiteral("路灯"), QStringLiteral("雨伞"),
                                                                QStringLiteral("背影")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        shots::table::NativeShotTable *table = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && (table = area->findChild<shots::table::NativeShotTable *>()));
        QTRY_COMPARE(table->rows()->rowCount(), 3);
        auto *presenter = table->findChild<shots::board::ShotCardPresenter *>();
        QVERIFY(presenter);

        const QList<Shot *> shots = p->orderedShots();
        h.controller()->setSelectedShot(shots.at(0));
        table->view()->setFocus();
        QTRY_VERIFY(table->view()->hasFocus());
        QTRY_VERIFY(table->coordinator()->selectedId() == std::optional<QUuid>(shots.at(0)->remoteId()));
        press(h.window, Qt::Key_Space);
        QTRY_VERIFY(presenter->isShown());
        QCOMPARE(presenter->shotId(), std::optional<QUuid>(shots.at(0)->remoteId()));
        QCOMPARE(presenter->mode(), shots::board::ShotCardPresenter::Mode::Pinned);

        press(h.window, Qt::Key_Down);
        QTRY_COMPARE(presenter->shotId(), std::optional<QUuid>(shots.at(1)->remoteId()));
        QCOMPARE(h.controller()->selectedShot(), shots.at(1));

        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!presenter->isShown());
        QCOMPARE(h.controller()->selectedShot(), shots.at(1)); // the card went, the selection stays
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!h.controller()->selectedShot()); // the next Escape is the window's

        // Resting on the number cell of the third row: the hover card.
        auto *c = table->coordinator();
        const int num = c->columnIndex(QStringLiteral("num"));
        QVERIFY(num >= 0);
        const QRectF cell = c->cellFrame(num, 2);
        const QPoint inView = (cell.center() - table->view()->visibleRect().topLeft()).toPoint();
        QTest::mouseMove(table->view()->viewport(), inView);
        QTRY_COMPARE(c->hoverNumberRow(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(presenter->isShown(), 30000);
        QCOMPARE(presenter->mode(), shots::board::ShotCardPresenter::Mode::Hover);
        QCOMPARE(presenter->shotId(), std::optional<QUuid>(shots.at(2)->remoteId()));

        // A right click there opens the row menu: the hover card gives way
        // and no card comes up over the open menu, also when the pointer
        // rests on another number cell meanwhile.
        QTest::mouseClick(table->view()->viewport(), Qt::RightButton, {}, inView);
        QTRY_VERIFY(table->view()->isMenuOpen());
        QVERIFY(!presenter->isShown());
        QVERIFY(!c->isCardShowPending());
        const QPoint other = (c->cellFrame(num, 1).center() - table->view()->visibleRect().topLeft()).toPoint();
        QTest::mouseMove(table->view()->viewport(), other);
        QTRY_COMPARE(c->hoverNumberRow(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!c->isCardShowPending(), 30000);
        QVERIFY(table->view()->isMenuOpen());
        QVERIFY(!presenter->isShown());
        table->view()->closeMenus();
    }

    // A click on a search result opens it (the row it came from goes away
    // while its own click is handled).
    void searchResultClick()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("海边日落"), {QStringLiteral("浪花拍岸"), QStringLiteral("海鸥")});
        h.project(QStringLiteral("城市夜景"), {QStringLiteral("霓虹")});
        h.controller()->setShowSearch(true);
        auto *panel = h.root()->searchOverlay()->panel();
        QTRY_VERIFY(panel->field()->hasFocus());
        typeText(panel->field(), QStringLiteral("海"));
        QTRY_VERIFY(panel->shotRowCount() > 0);
        QWidget *shotRow = panel->shotRows().first();
        QTest::mouseClick(shotRow, Qt::LeftButton, {}, shotRow->rect().center());
        QTRY_COMPARE(h.controller()->selectedProject(), p);
        QVERIFY(!h.controller()->showSearch());
        QTRY_VERIFY(h.controller()->selectedShot());
        QCOMPARE(h.controller()->selectedShot()->content(), QStringLiteral("海鸥"));
        QCOMPARE(h.controller()->mode(), workspace::AuthoringMode::Table);

        // And a project row.
        h.controller()->setShowSearch(true);
        QTRY_VERIFY(panel->field()->hasFocus());
        typeText(panel->field(), QStringLiteral("城市"));
        QTRY_COMPARE(panel->projectRowCount(), 1);
        QWidget *projectRow = panel->projectRows().first();
        QTest::mouseClick(projectRow, Qt::LeftButton, {}, projectRow->rect().center());
        QTRY_COMPARE(h.controller()->selectedProject()->name(), QStringLiteral("城市夜景"));
        QTest::qWait(20); // the deferred deletions run
    }

    // A shot of the open project that the table's filter hides, opened from
    // the search: the filter's conditions go (its order stays) and the shot
    // is selected on a row that shows.
    void searchRevealsAShotTheFilterHides()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("山谷晨雾"), {QStringLiteral("雾中小路"), QStringLiteral("远山")});
        h.controller()->setSelectedProject(p);
        h.controller()->setMode(workspace::AuthoringMode::Table);
        QTRY_VERIFY(h.controller()->openShotList() && h.controller()->openShotList()->project() == p);
        shots::columns::ShotFilterController *filter = h.controller()->openShotList()->filter();
        shots::columns::ShotFilterState narrowed;
        narrowed.search = QStringLiteral("雾");
        narrowed.sortMode = shots::columns::ShotSortMode::updated;
        filter->setState(narrowed);
        QCOMPARE(filter->shots().size(), 1);

        h.controller()->setShowSearch(true);
        auto *panel = h.root()->searchOverlay()->panel();
        QTRY_VERIFY(panel->field()->hasFocus());
        typeText(panel->field(), QStringLiteral("远山"));
        QTRY_COMPARE(panel->shotRowCount(), 1);
        QWidget *shotRow = panel->shotRows().first();
        QTest::mouseClick(shotRow, Qt::LeftButton, {}, shotRow->rect().center());
        QTRY_VERIFY(h.controller()->selectedShot());
        QCOMPARE(h.controller()->selectedShot()->content(), QStringLiteral("远山"));
        QCOMPARE(filter->state().search, QString());
        QCOMPARE(filter->state().sortMode, shots::columns::ShotSortMode::updated);
        QCOMPARE(filter->shots().size(), 2);
        QVERIFY(filter->shots().contains(h.controller()->selectedShot()));
    }

    // Escape closes what is nearest first: the columns picker, the
    // shortcuts card, an open cell editor; only then the selection.
    // The first click on "筛选" opens its panel.
    void escapeAndToolbar()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("走廊"), {QStringLiteral("脚步"), QStringLiteral("门缝")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        shots::table::NativeShotTable *table = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && (table = area->findChild<shots::table::NativeShotTable *>()));
        QTRY_COMPARE(table->rows()->rowCount(), 2);
        QTRY_VERIFY(area->controller()->canEdit());
        const QList<Shot *> shots = p->orderedShots();
        h.controller()->setSelectedShot(shots.at(1));
        const auto buttons = area->toolbar()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(buttons.size(), 3); // 筛选, 选择, 列

        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QTRY_VERIFY(area->controller()->showFilter());
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!area->controller()->showFilter());
        QCOMPARE(h.controller()->selectedShot(), shots.at(1));

        QTest::mouseClick(buttons.at(2), Qt::LeftButton);
        QTRY_VERIFY(area->controller()->showColumnsPicker());
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!area->controller()->showColumnsPicker());
        QCOMPARE(h.controller()->selectedShot(), shots.at(1));

        press(h.window, Qt::Key_Slash, Qt::ControlModifier);
        QTRY_VERIFY(h.controller()->showShortcuts());
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!h.controller()->showShortcuts());
        QCOMPARE(h.controller()->selectedShot(), shots.at(1));

        // An open cell editor ends with Escape; the selection stays.
        auto *c = table->coordinator();
        c->activateCell(0, QStringLiteral("content"));
        QTRY_VERIFY(c->editing());
        activate(h.window);
        QTRY_VERIFY(qobject_cast<QTextEdit *>(QApplication::focusWidget()));
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!c->editing());
        QVERIFY(h.controller()->selectedShot());
        // Nothing else open: Escape clears the selection.
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!h.controller()->selectedShot());
    }

    // Escape with the notifications list open closes the list; the shot
    // selected behind it stays selected until the next Escape.
    void escapeClosesTheNotificationsFirst()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("天台"), {QStringLiteral("风"), QStringLiteral("衣角")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)));
        h.controller()->setSelectedShot(p->orderedShots().at(0));
        h.controller()->toggleNotifications();
        QVERIFY(h.controller()->showNotifications());
        QTRY_VERIFY(h.root()->notificationsOverlay()->isVisible());

        activate(h.window);
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!h.controller()->showNotifications());
        QTRY_VERIFY(!h.root()->notificationsOverlay()->isVisible());
        QCOMPARE(h.controller()->selectedShot(), p->orderedShots().at(0));
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!h.controller()->selectedShot());
    }

    // "导出筛选结果" in the filter panel opens the share sheet for the
    // filtered shots.
    void exportFilteredOpensTheShareSheet()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("集市"), {QStringLiteral("摊位"), QStringLiteral("灯笼"),
                                                                QStringLiteral("人群")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->toolbar()->isVisible());
        const auto buttons = area->toolbar()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        shots::columns::ShotFilterPanel *panel = nullptr;
        QTRY_VERIFY((panel = findShown<shots::columns::ShotFilterPanel>()));
        QTest::mouseClick(panel->searchField(), Qt::LeftButton);
        typeText(panel->searchField(), QStringLiteral("灯"));
        QTRY_COMPARE(area->controller()->shots().size(), 1);
        const QRectF exportButton = panel->partRect(shots::columns::ShotFilterPanel::Part::ExportButton);
        QVERIFY(!exportButton.isEmpty());
        QTest::mouseClick(panel, Qt::LeftButton, {}, exportButton.center().toPoint());
        QTRY_VERIFY(h.controller()->showShare());
        QVERIFY(!area->controller()->showFilter());
        QTRY_VERIFY(h.root()->sheet(QStringLiteral("share"))->isPresented());
        const auto scope = h.controller()->shareScopeShots();
        QVERIFY(scope.has_value());
        QCOMPARE(scope->size(), 1);
        QCOMPARE(scope->first()->content(), QStringLiteral("灯笼"));
    }

    // The storyboard PDF's save dialog stays while the share sheet closes
    // (a click beside it): the place chosen then still gets the PDF, and a
    // place that cannot take it is told by the window's toast.
    void storyboardPdfSavedAfterTheShareSheetClosed_data()
    {
        QTest::addColumn<bool>("folder"); // a folder is chosen
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void storyboardPdfSavedAfterTheShareSheetClosed()
    {
        QFETCH(bool, folder);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("渡口"), {QStringLiteral("船"), QStringLiteral("桥")});
        h.controller()->openProject(p);
        QTRY_VERIFY(shotArea(h));
        std::function<void(std::optional<QString>)> answer;
        exporting::setDestinationChooser([&answer](const QString &, exporting::ExportFileType,
                                                   std::function<void(std::optional<QString>)> a) {
            answer = std::move(a);
        });
        auto unchoose = qScopeGuard([] { exporting::setDestinationChooser({}); });
        h.controller()->setShowShare(true);
        QPointer<exporting::ShareSheet> sheet;
        QTRY_VERIFY((sheet = h.root()->findChild<exporting::ShareSheet *>()) && sheet->isVisible());
        QWidget *pdfRow = sheet->exportRow(1);
        QTest::mouseClick(pdfRow, Qt::LeftButton, {}, pdfRow->rect().center());
        QTRY_VERIFY(answer);
        h.controller()->setShowShare(false);
        QTRY_VERIFY(!sheet);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("渡口.pdf"));
        if (folder) {
            QVERIFY(QDir().mkdir(path));
            QVERIFY(!h.controller()->transientToast());
            answer(path);
            QTRY_COMPARE(h.controller()->transientToast(), std::optional<QString>(QStringLiteral("文件没有保存：目标是文件夹")));
            const auto back = qScopeGuard([] {
                foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
            });
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
            QCOMPARE(h.controller()->transientToast(),
                     std::optional<QString>(QStringLiteral("The file wasn't saved: It's a folder")));
            return;
        }
        answer(path);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 20000);
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
        QVERIFY(!h.controller()->transientToast());
    }

    // A preset list follows ↓ and ↑, and Return takes the highlighted preset.
    void presetListFollowsTheArrowKeys()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("天台"), {QStringLiteral("俯拍")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        shots::table::NativeShotTable *table = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && (table = area->findChild<shots::table::NativeShotTable *>()));
        QTRY_COMPARE(table->rows()->rowCount(), 1);
        QTRY_VERIFY(area->controller()->canEdit());
        Shot *shot = p->orderedShots().first();
        table->coordinator()->activateCell(0, QStringLiteral("col.size"));
        ui::ComboField *combo = nullptr;
        QTRY_VERIFY((combo = findShown<ui::ComboField>()) && combo->field()->hasFocus());
        QTRY_VERIFY(combo->isMenuOpen());
        activate(h.window);
        QTRY_COMPARE(QApplication::focusWidget(), combo->field());
        QVERIFY(combo->isMenuOpen());
        const QStringList presets = combo->presets();
        QVERIFY(presets.size() >= 3);
        press(h.window, Qt::Key_Down);
        press(h.window, Qt::Key_Down);
        press(h.window, Qt::Key_Down);
        press(h.window, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), combo->field()); // the menu took no keys
        QVERIFY(combo->isMenuOpen());
        press(h.window, Qt::Key_Return);
        QTRY_COMPARE(shot->size(), presets.at(1));
        QVERIFY(!combo->isMenuOpen());
    }

    // A preset cell opened while another window of the application is the
    // active one shows its list all the same; Return gives a focal length
    // its normal form and closes the list, the field keeping the keys.
    void presetListOpensWithItsCellWhileAnotherWindowIsActive()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("码头"), {QStringLiteral("远眺")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        shots::table::NativeShotTable *table = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && (table = area->findChild<shots::table::NativeShotTable *>()));
        QTRY_COMPARE(table->rows()->rowCount(), 1);
        QTRY_VERIFY(area->controller()->canEdit());
        Shot *shot = p->orderedShots().first();
        QWidget other;
        other.resize(240, 120);
        other.show();
        activate(&other);
        table->coordinator()->activateCell(0, QStringLiteral("col.focalLength"));
        ui::ComboField *combo = nullptr;
        QTRY_VERIFY((combo = findShown<ui::ComboField>()));
        QTRY_VERIFY(combo->isMenuOpen());

        activate(h.window);
        QTRY_COMPARE(QApplication::focusWidget(), combo->field());
        QVERIFY(combo->isMenuOpen());
        QTest::keyClicks(combo->field(), QStringLiteral("85"));
        press(h.window, Qt::Key_Return);
        QCOMPARE(shot->focalLength(), std::optional<QString>(QStringLiteral("85mm")));
        QCOMPARE(combo->field()->text(), QStringLiteral("85mm"));
        QTRY_VERIFY(!combo->isMenuOpen());
        QCOMPARE(QApplication::focusWidget(), combo->field());
    }

    // The batch tags panel takes one tag after another with Return; the
    // batch bar stands 32 pt above the bottom of the list.
    void batchTagsOneAfterAnother()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("山路"), {QStringLiteral("车灯"), QStringLiteral("弯道")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->findChild<shots::table::NativeShotTable *>());
        QTRY_VERIFY(area->controller()->canEdit());
        const auto buttons = area->toolbar()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
        QTest::mouseClick(buttons.at(1), Qt::LeftButton); // 选择
        QTRY_VERIFY(area->controller()->isManageMode());
        QSet<QUuid> all;
        for (Shot *s : p->orderedShots())
            all.insert(s->remoteId());
        area->controller()->batch()->setSelection(all);
        auto *bar = qobject_cast<shots::columns::ShotBatchBar *>(area->batchBar());
        QTRY_VERIFY(bar && bar->isVisible());
        const QMargins shadow = shots::columns::ShotBatchBar::shadowMargins();
        QCOMPARE(area->tableFrame()->height() - (bar->geometry().bottom() + 1 - shadow.bottom()),
                 ShotArea::batchBarBottomGap);

        QTest::mouseClick(bar->tagsButton(), Qt::LeftButton);
        shots::columns::BatchTagsPanel *panel = nullptr;
        QTRY_VERIFY((panel = findShown<shots::columns::BatchTagsPanel>()));
        QTRY_VERIFY(QApplication::focusWidget() == panel->tagField()->input());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("dusk"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(panel->tagField()->tags(), QStringList{QStringLiteral("dusk")});
        QTRY_VERIFY(QApplication::focusWidget() == panel->tagField()->input());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("rain"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(panel->tagField()->tags(), (QStringList{QStringLiteral("dusk"), QStringLiteral("rain")}));
    }

    // A batch edit of many shots from the window's batch bar goes to the
    // backend as one call: a status for every checked shot, their deletion
    // (the bar's delete button), and its undo (Ctrl+Z); the backend then
    // holds what the window shows.
    void batchEditsOfManyShotsGoInOneCall()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        QStringList contents;
        for (int i = 1; i <= 40; ++i)
            contents << QStringLiteral("镜头 %1").arg(i);
        model::Project *p = h.project(QStringLiteral("整批"), contents);
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->findChild<shots::table::NativeShotTable *>());
        QTRY_VERIFY(area->controller()->canEdit());
        // The window pushes the new project and its shots first.
        auto inStep = [p] {
            if (p->needsSync())
                return false;
            for (Shot *s : p->liveShots())
                if (s->hasUnsyncedChanges())
                    return false;
            return backend::SyncStatus::instance().activeOperations() == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(inStep(), 60000);
        const QString projectId = foundation::text::uuidLower(p->remoteId());
        auto serverStatuses = [&projectId] {
            const auto reply = backendtest::rawRequest(
                "GET", QUrl(backendtest::api() + QStringLiteral("/rest/v1/shots?select=status&project_id=eq.") + projectId),
                backendtest::serviceKey().toUtf8());
            QStringList out;
            for (const QJsonValue &v : QJsonDocument::fromJson(reply.body).array())
                out << v.toObject().value(QLatin1String("status")).toString();
            return out;
        };
        QCOMPARE(serverStatuses().size(), 40);

        QStringList calls;
        QObject listening; // the counting ends with the test
        connect(sharedClient()->transport()->network(), &QNetworkAccessManager::finished, &listening,
                [&calls](QNetworkReply *r) {
                    // The calls that write shots (listings may come and go).
                    static const QStringList writes{QStringLiteral("push_shots"), QStringLiteral("upsert_shot"),
                                                    QStringLiteral("set_shot_status"), QStringLiteral("delete_shot")};
                    const QString name = r->url().path().section(u'/', -1);
                    if (r->url().path().startsWith(QLatin1String("/rest/v1/rpc/")) && writes.contains(name))
                        calls << name;
                });

        const auto buttons = area->toolbar()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
        QTest::mouseClick(buttons.at(1), Qt::LeftButton); // 选择
        QTRY_VERIFY(area->controller()->isManageMode());
        QSet<QUuid> all;
        for (Shot *s : p->orderedShots())
            all.insert(s->remoteId());
        area->controller()->batch()->setSelection(all);
        auto *bar = qobject_cast<shots::columns::ShotBatchBar *>(area->batchBar());
        QTRY_VERIFY(bar && bar->isVisible());

        // The status chip's pick.
        area->controller()->batch()->applyStatus(model::ShotStatus::shot);
        QTRY_VERIFY_WITH_TIMEOUT(inStep(), 60000);
        QCOMPARE(calls, QStringList{QStringLiteral("push_shots")});
        QCOMPARE(serverStatuses(), QStringList(40, QStringLiteral("shot")));

        calls.clear();
        QTest::mouseClick(bar->deleteButton(), Qt::LeftButton);
        QTRY_COMPARE(p->liveShots().size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(h.store()->pendingDeletions(QStringLiteral("shot")).isEmpty()
                                     && backend::SyncStatus::instance().activeOperations() == 0,
                                 60000);
        QCOMPARE(calls, QStringList{QStringLiteral("push_shots")});
        QVERIFY(serverStatuses().isEmpty());

        calls.clear();
        h.window->activateWindow();
        press(h.window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(p->liveShots().size(), 40);
        QTRY_VERIFY_WITH_TIMEOUT(inStep(), 60000);
        QCOMPARE(calls, QStringList{QStringLiteral("push_shots")});
        QCOMPARE(serverStatuses(), QStringList(40, QStringLiteral("shot")));
        QCOMPARE(p->orderedShots().at(39)->content(), QStringLiteral("镜头 40"));
    }

    // Switching the language with a project open: every header button is as
    // wide as its new text; at the window's smallest size the English tabs
    // all show (the toolbar and the add-shot button give up their titles).
    // Started in dark, the header's project name reads against the
    // header: its text is light on the dark ground (and dark on light).
    void headerNameReadsAtAStartInEitherAppearance_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void headerNameReadsAtAStartInEitherAppearance()
    {
        QFETCH(QString, appearance);
        ui::Theme::setAppearanceSetting(appearance);
        const auto restore = qScopeGuard([] { ui::Theme::setAppearanceSetting(QStringLiteral("light")); });
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("夜航"), {QStringLiteral("舷窗")});
        h.controller()->openProject(p);
        window::TitlePill *pill = nullptr;
        QTRY_VERIFY((pill = h.window->findChild<window::TitlePill *>()) && pill->isVisible()
                    && pill->name() == QStringLiteral("夜航"));
        QCoreApplication::processEvents();
        const QImage img = h.window->grab().toImage();
        const QRect r(pill->mapTo(h.window, QPoint(0, 0)), pill->size());
        const QColor ground = img.pixelColor(r.left() + 2, r.top() + 2);
        const int nameWidth = QFontMetrics(ui::Theme::font(14, QFont::Medium, -0.3)).horizontalAdvance(pill->name());
        double best = 1;
        for (int x = r.left() + 8; x < r.left() + 8 + nameWidth; ++x)
            for (int y = r.top(); y <= r.bottom(); ++y) {
                best = std::max(best, testsupport::contrastRatio(img.pixelColor(x, y), ground));
            }
        QVERIFY2(best >= 7, qPrintable(QStringLiteral("%1 on %2").arg(best).arg(ground.name())));
        QCOMPARE(testsupport::relativeLuminance(ground) < 0.2, appearance == QLatin1String("dark"));
    }

    void headerFollowsTheLanguage()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("车站"), {QStringLiteral("站台")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->toolbar()->isVisible());
        auto fits = [&]() -> QString {
            // The page of the open project, as it is now.
            area = shotArea(h);
            if (!area)
                return QStringLiteral("the project's page is gone");
            // Nothing clipped: each button holds its label's full size hint, the
            // tab bar is as wide as its tabs, and nothing overlaps. The area is
            // looked up each time: the window may build its views anew.
            area = shotArea(h);
            if (!area || !area->toolbar()) {
                QWidget *cur = h.root() ? h.root()->detail()->current() : nullptr;
                return QStringLiteral("no shot area: ") + QString::fromLatin1(cur ? cur->metaObject()->className() : "none")
                    + QStringLiteral(" selected=") + (h.controller()->selectedProject() ? h.controller()->selectedProject()->name() : QStringLiteral("none"))
                    + QStringLiteral(" deleted=") + QString::number(p->isDeleted());
            }
            for (QAbstractButton *b : area->toolbar()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
                QWidget *label = b->findChild<QWidget *>();
                if (!label)
                    continue;
                if (label->width() < label->sizeHint().width())
                    return QStringLiteral("toolbar label clipped");
            }
            if (area->tabBar()->width() < area->tabBar()->sizeHint().width())
                return QStringLiteral("tabs clipped");
            const QRect add(area->addShotButton()->mapTo(area, QPoint()), area->addShotButton()->size());
            const QRect tabs(area->tabBar()->mapTo(area, QPoint()), area->tabBar()->size());
            if (add.width() < area->addShotButton()->sizeHint().width())
                return QStringLiteral("add-shot button clipped");
            if (add.intersects(area->toolbar()->geometry()))
                return QStringLiteral("add-shot button under the toolbar");
            if (tabs.right() >= add.left())
                return QStringLiteral("tabs under the add-shot button");
            return QString();
        };
        auto check = [&](const char *tag) {
            QTRY_VERIFY2(fits().isEmpty(), qPrintable(QString::fromLatin1(tag) + QStringLiteral(": ") + fits()));
        };
        check("zh-Hans");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTest::qWait(50);
        check("en");
        // The smallest window.
        h.window->resize(h.window->minimumSize());
        QTRY_COMPARE(h.root()->width(), 920);
        QTest::qWait(50);
        check("en, smallest");
        testsupport::saveInspection(h.window->grab(), QStringLiteral("/mainwindow-smallest-en.png"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Traditional);
        QTest::qWait(50);
        check("zh-Hant, smallest");
    }

    // Counts on screen take the form of their number in English ("1 shot",
    // "2 shots"); Chinese has one form. The sidebar's card of the open
    // project follows a change of language at once.
    void countsTakeTheFormOfTheirNumber()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("单镜"), {QStringLiteral("一")});
        h.controller()->openProject(p);
        QTRY_VERIFY(shotArea(h));
        QWidget *card = h.root()->sidebar()->currentProjectCard();
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(card->accessibleDescription(), QStringLiteral("1 个镜头"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_COMPARE(card->accessibleDescription(), QStringLiteral("1 shot"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Traditional);
        QTRY_COMPARE(card->accessibleDescription(), QStringLiteral("1 個鏡頭"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        model::Project *two = h.project(QStringLiteral("双镜"), {QStringLiteral("一"), QStringLiteral("二")});
        h.controller()->openProject(two);
        QTRY_COMPARE(card->accessibleDescription(), QStringLiteral("2 shots"));
    }

    // The account menu as a user meets it in English: its rows show their
    // whole titles ("Appearance" beside "Follow system"), Escape closes it,
    // and the next click on the account button opens it again.
    void accountMenuEscapeAndTitles()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        window::AccountButton *button = h.root()->sidebar()->accountButton();
        window::AccountMenuOverlay *menu = h.root()->accountMenu();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        const QFontMetricsF fm(ui::Theme::font(14));
        for (window::AccountMenuRow *row : {menu->appearanceRow(), menu->feedbackRow(), menu->settingsRow(),
                                            menu->aboutRow(), menu->signOutRow()}) {
            QVERIFY2(row->titleRect().width() >= fm.horizontalAdvance(row->title()), qPrintable(row->title()));
        }
        QCOMPARE(menu->appearanceRow()->title(), QStringLiteral("Appearance"));
        QVERIFY(!menu->appearanceRow()->shownTrailing().isEmpty());

        activate(h.window);
        press(h.window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        QVERIFY(!h.controller()->showAccountMenu());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());

        // A change of language reaches the open menu.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        QTRY_COMPARE(menu->appearanceRow()->title(), QStringLiteral("外观"));
        QCOMPARE(menu->signOutRow()->title(), QStringLiteral("退出登录"));
        QCOMPARE(menu->appearanceChoices().first()->title(), QStringLiteral("跟随系统"));
    }

    // The sidebar toggle sits whole in the content's corner, below the
    // window's menu bar (it was placed in window coordinates, half under it).
    void sidebarToggleBelowTheMenuBar()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        QWidget *toggle = h.root()->sidebarToggle();
        QVERIFY(h.window->menuBar()->isVisible() && h.window->menuBar()->height() > 0);
        QTRY_COMPARE(QRectF(toggle->geometry()).center(), QPointF(26, 26));
        const QRect inWindow(toggle->mapTo(h.window, QPoint()), toggle->size());
        QVERIFY(inWindow.top() >= h.window->menuBar()->geometry().bottom());
    }

    // The title is the open project's name, "Velotide" with none open.
    void windowTitle()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        QCOMPARE(h.window->windowTitle(), QStringLiteral("Velotide"));
        // The image chooser is made ahead, a few seconds after start.
        QTRY_VERIFY_WITH_TIMEOUT(shots::editing::referenceImageDialog(), app::MainWindow::imageChooserWarmUpMs + 3000);
        QVERIFY(!shots::editing::referenceImageDialog()->isVisible());
        model::Project *p = h.project(QStringLiteral("片名"), {QStringLiteral("一")});
        h.controller()->openProject(p);
        QTRY_COMPARE(h.window->windowTitle(), QStringLiteral("片名"));
        h.controller()->goBack();
        QTRY_COMPARE(h.window->windowTitle(), QStringLiteral("Velotide"));
    }

    // Qt's own texts (standard buttons) speak the interface language.
    void qtTextsFollowTheLanguage()
    {
        app::followInterfaceLanguage();
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QDialogButtonBox english(QDialogButtonBox::Cancel);
        QCOMPARE(english.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Traditional);
        QDialogButtonBox traditional(QDialogButtonBox::Cancel);
        QCOMPARE(traditional.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QDialogButtonBox apply(QDialogButtonBox::Apply);
        QCOMPARE(apply.button(QDialogButtonBox::Apply)->text(), QStringLiteral("套用"));
    }

    // Ctrl+, opens the settings, as the account menu says.
    void settingsShortcut()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        QVERIFY(!h.controller()->showSettings());
        press(h.window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(h.controller()->showSettings());
    }

    // The new-project sheet takes what was typed when its button is clicked,
    // also after the focus left the name field (the create button takes no
    // focus, so only a move to another field ends the name's editing before
    // the click).
    void newProjectByClick()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        press(h.window, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(h.controller()->showNewProject());
        ui::TextField *name = nullptr;
        QTRY_VERIFY((name = findShown<ui::TextField>(QStringLiteral("projectNameField"))));
        QTest::mouseClick(name, Qt::LeftButton);
        QTRY_VERIFY(name->hasFocus());
        QTest::keyClicks(name, QStringLiteral("Night Market"));
        auto *client = findShown<ui::TextField>(QStringLiteral("projectClientField"));
        QVERIFY(client);
        QTest::mouseClick(client, Qt::LeftButton);
        QTRY_VERIFY(client->hasFocus());
        QCOMPARE(name->text(), QStringLiteral("Night Market"));
        QTest::keyClicks(client, QStringLiteral("Quenlo"));
        auto *create = findShown<QAbstractButton>(QStringLiteral("saveProject"));
        QVERIFY(create && create->isEnabled());
        QTest::mouseClick(create, Qt::LeftButton);
        QTRY_VERIFY(h.controller()->selectedProject());
        QCOMPARE(h.controller()->selectedProject()->name(), QStringLiteral("Night Market"));
        QCOMPARE(h.controller()->selectedProject()->client(), QStringLiteral("Quenlo"));
    }

    // The table layout of a project made in the window goes up at its first
    // push: the project reaches the backend before its layout record.
    void newProjectsLayoutIsTakenAtOnce()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        backend::SyncStatus::instance().setLastError(std::nullopt);
        press(h.window, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(h.controller()->showNewProject());
        ui::TextField *name = nullptr;
        QTRY_VERIFY((name = findShown<ui::TextField>(QStringLiteral("projectNameField"))));
        QTest::mouseClick(name, Qt::LeftButton);
        QTRY_VERIFY(name->hasFocus());
        QTest::keyClicks(name, QStringLiteral("Layout Night"));
        QTest::mouseClick(findShown<QAbstractButton>(QStringLiteral("saveProject")), Qt::LeftButton);
        QTRY_VERIFY(h.controller()->selectedProject());
        const QString id = foundation::text::uuidLower(h.controller()->selectedProject()->remoteId());
        const auto layoutStored = [&id] {
            QJsonValue answer;
            backendtest::await(fetchLayoutRecord(&answer, id));
            return answer.isArray() && !answer.toArray().isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(layoutStored(), 30000);
        const std::optional<QString> error = backend::SyncStatus::instance().lastError();
        QVERIFY2(!error || !error->contains(QStringLiteral("表格列布局没有同步")), qPrintable(error.value_or(QString())));
    }

    // "导入分镜表" in the window's new-project sheet: the import sheet opens
    // over it, its rows are kept, and the project is created with one shot
    // per row, in row order.
    void newProjectFromAnImportedTable()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        press(h.window, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(h.controller()->showNewProject());
        QAbstractButton *importEntry = nullptr;
        QTRY_VERIFY((importEntry = findShown<QAbstractButton>(QStringLiteral("importStoryboard"))));
        QTest::mouseClick(importEntry, Qt::LeftButton);
        exporting::ImportSheet *import = nullptr;
        QTRY_VERIFY((import = h.window->findChild<exporting::ImportSheet *>()) && import->isVisible());
        import->editor()->setPlainText(QStringLiteral("镜号,画面内容,时长,标签\n1,推门,1:30,\"夜，外景\"\n2,回头,2.5,\n"));
        QTRY_VERIFY(import->importButton()->isEnabled());
        QTest::mouseClick(import->importButton(), Qt::LeftButton);
        ui::TextField *name = nullptr;
        QTRY_VERIFY((name = findShown<ui::TextField>(QStringLiteral("projectNameField"))));
        QTest::mouseClick(name, Qt::LeftButton);
        QTRY_VERIFY(name->hasFocus());
        QVERIFY(!name->text().isEmpty()); // the import names a nameless project
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QStringLiteral("Spring TVC"));
        auto *create = findShown<QAbstractButton>(QStringLiteral("saveProject"));
        QVERIFY(create && create->isEnabled());
        QTest::mouseClick(create, Qt::LeftButton);
        QTRY_VERIFY(h.controller()->selectedProject());
        model::Project *created = h.controller()->selectedProject();
        QCOMPARE(created->name(), QStringLiteral("Spring TVC"));
        const QList<model::Shot *> shots = created->orderedShots();
        QCOMPARE(shots.size(), 2);
        QCOMPARE(shots.at(0)->content(), QStringLiteral("推门"));
        QCOMPARE(shots.at(0)->durationSec(), std::optional<double>(90));
        QCOMPARE(shots.at(0)->tags(), (QStringList{QStringLiteral("夜"), QStringLiteral("外景")}));
        QCOMPARE(shots.at(1)->content(), QStringLiteral("回头"));
        QCOMPARE(shots.at(1)->durationSec(), std::optional<double>(2.5));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
