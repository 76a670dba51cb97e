// The dark appearance in the workspace of an open project
// (KORVANA_TEST_NEEDS_BACKEND): in the application's main window, every
// sheet, popover and panel of the shot table, the board, the schedule, the
// call sheet and the project's sheets (comments, activity, share) is opened
// as the user opens it, and every text field and list it shows draws its
// text readably on a dark ground: started in dark, and with the appearance
// switched to dark while the surface shows.

#include "app/FieldContrast.h"
#include "app/MainWindowHarness.h"
#include "cloudsync/CloudSyncTestUtil.h"

#include "collab/widgets/CommentsSheet.h"
#include "foundation/Localization.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"
#include "shootdays/callsheet/widgets/LocationPickerSheet.h"
#include "shots/board/BoardController.h"
#include "shots/board/CustomColumnsController.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/board/widgets/ShotCardPresenter.h"
#include "shots/board/widgets/ShotCardView.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeHeaderView.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "shots/widgets/SelectOptionsEditor.h"
#include "shots/widgets/SelectPicker.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "window/widgets/Overlays.h"
#include "workspace/AuthoringMode.h"
#include "workspace/widgets/ShotArea.h"

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QJsonObject>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

using namespace apptest;
using shots::table::NativeShotTable;
using workspace::AuthoringMode;
using workspace::ShotArea;

namespace {

ShotArea *shotArea(MainWindowHarness &h)
{
    return h.root() ? qobject_cast<ShotArea *>(h.root()->detail()->current()) : nullptr;
}

// The project open in table mode; its native table once it lists every shot.
NativeShotTable *openTable(MainWindowHarness &h, model::Project *p)
{
    h.controller()->openProject(p);
    h.controller()->setMode(AuthoringMode::Table);
    NativeShotTable *table = nullptr;
    const bool shown = waitFor([&] {
        ShotArea *area = shotArea(h);
        table = area ? area->findChild<NativeShotTable *>() : nullptr;
        return table && table->isVisible() && table->rows()->rowCount() == p->liveShots().size()
               && area->controller()->canEdit();
    }, 20000);
    return shown ? table : nullptr;
}

// Runs the action of the table menu entry with this title.
bool runEntry(const QList<shots::table::TableMenuEntry> &entries, const QString &title)
{
    for (const auto &e : entries)
        if (e.title == title && e.action) {
            e.action();
            return true;
        }
    return false;
}

// The sheet on top of the window's stack, or null.
QWidget *topSheet(MainWindowHarness &h)
{
    const auto &stack = h.root()->sheetPresenter()->stack();
    return stack.isEmpty() ? nullptr : stack.last().content.data();
}

// A visible button of `scope` with this text.
QAbstractButton *buttonWithText(QWidget *scope, const QString &text)
{
    for (QAbstractButton *b : scope->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// Text typed into a field as an input method commits it.
void typeInto(QWidget *field, const QString &text)
{
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(field, &typed);
}

} // namespace

class TestDarkWorkspace : public QObject
{
    Q_OBJECT

    // A second user made a member of the project on the backend, and the
    // window's copy of the project told.
    void addMember(MainWindowHarness &h, model::Project *p)
    {
        if (m_member.id().isNull())
            m_member = synctest::newUser(this, "member", QStringLiteral("场记小周"));
        QTRY_VERIFY_WITH_TIMEOUT(!synctest::serviceSelect(QStringLiteral("projects"),
                                                          QStringLiteral("id=eq.") + synctest::lower(p->remoteId()))
                                      .isEmpty(),
                                 20000);
        backendtest::await(sharedClient()
                               ->from(QStringLiteral("memberships"))
                               .insert(QJsonObject{{"project_id", synctest::lower(p->remoteId())},
                                                   {"user_id", synctest::lower(m_member.id())},
                                                   {"permission", "viewer"},
                                                   {"display_name", QStringLiteral("场记小周")}})
                               .execute());
        backendtest::await(h.controller()->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(p->members().cbegin(), p->members().cend(),
                                             [](const model::Membership *m) { return m->isLive(); }),
                                 20000);
    }

    synctest::TestUser m_member;

private slots:
    void initTestCase()
    {
        if (!prepareWindowTest())
            QSKIP("no backend fixture");
    }

    void cleanup() { ui::Theme::setAppearanceSetting(QStringLiteral("light")); }

    void everyFieldOfTheWorkspaceReadsInDark_data()
    {
        QTest::addColumn<FieldSweep::Dark>("dark");
        QTest::newRow("started in dark") << FieldSweep::Dark::AtStart;
        QTest::newRow("switched to dark before") << FieldSweep::Dark::SwitchedBefore;
        QTest::newRow("switched to dark while open") << FieldSweep::Dark::SwitchedWhileOpen;
    }
    void everyFieldOfTheWorkspaceReadsInDark()
    {
        QFETCH(FieldSweep::Dark, dark);
        ui::Theme::setAppearanceSetting(FieldSweep::startingAppearance(dark));
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        FieldSweep::windowShown(dark);
        FieldSweep sweep(dark, QStringLiteral("workspace_") + QString::number(int(dark)));
        model::Project *p = h.project(QStringLiteral("夜色 ") + QString::fromLatin1(QTest::currentDataTag()),
                                      {QStringLiteral("门口"), QStringLiteral("走廊"), QStringLiteral("天台")});
        // Tags the tags cell suggests.
        for (model::Shot *s : p->orderedShots()) {
            s->setTags({QStringLiteral("夜景")});
            s->setNeedsSync(true);
        }
        QVERIFY(!h.store()->save());
        NativeShotTable *table = openTable(h, p);
        QVERIFY(table);
        ShotArea *area = shotArea(h);
        auto *coordinator = table->coordinator();
        auto *view = table->view();

        // The table with its toolbar's popovers (filter, columns).
        sweep.checkWithNested(QStringLiteral("table"), area);

        // Each kind of cell editor, and the preset menu of the combo cells.
        for (const char *column : {"content", "num", "col.size", "col.duration", "col.tags", "col.note"}) {
            const QString id = QString::fromLatin1(column);
            if (coordinator->columnIndex(id) < 0 && id == QLatin1String("col.note"))
                continue; // not shown by default
            QVERIFY2(coordinator->columnIndex(id) >= 0, column);
            coordinator->editCellDeferred(0, id);
            shots::table::CellEditorHost *host = nullptr;
            QVERIFY2(waitFor([&] { return (host = view->editorHost()) && host->isVisible(); }), column);
            if (ui::ComboField *combo = host->combo())
                combo->openMenu();
            QWidget *input = host->textEdit() ? static_cast<QWidget *>(host->textEdit()) : host->lineEdit();
            QVERIFY2(input, column);
            sweep.check(QStringLiteral("cell editor ") + id, {input});
            coordinator->endEditing();
            QTRY_VERIFY(!view->editorHost());
        }

        // The status menu of a row, the menu of a column header.
        coordinator->showStatusMenu(0);
        QTRY_VERIFY(view->statusMenuHandle() && view->statusMenuHandle()->isOpen());
        sweep.check(QStringLiteral("status menu"));
        view->statusMenuHandle()->close(true);
        const int contentColumn = coordinator->columnIndex(QStringLiteral("content"));
        coordinator->showHeaderMenu(contentColumn);
        QTRY_VERIFY(view->isMenuOpen());
        sweep.check(QStringLiteral("header menu"));
        view->menuController()->closeAll();
        QTRY_VERIFY(!view->isMenuOpen());

        // A select column added from the header menu, and its options
        // edited from its own header menu.
        QVERIFY(runEntry(coordinator->headerMenuEntries(contentColumn), foundation::L("添加单选列")));
        QTRY_VERIFY_WITH_TIMEOUT(p->activeCustomColumns().size() == 1, 20000);
        const model::ProjectCustomColumn column = p->activeCustomColumns().first();
        const QString columnKey = QStringLiteral("custom:") + column.id;
        QTRY_VERIFY(coordinator->columnIndex(columnKey) >= 0);
        // The column's title renamed in its header.
        coordinator->beginRename(columnKey);
        QPointer<QLineEdit> rename;
        QTRY_VERIFY((rename = view->header()->findChild<QLineEdit *>()) && rename->isVisible());
        sweep.check(QStringLiteral("header rename"), {rename});
        if (rename)
            QTest::keyClick(rename, Qt::Key_Escape);
        QTRY_VERIFY(!rename || !rename->isVisible());

        QVERIFY(runEntry(coordinator->headerMenuEntries(coordinator->columnIndex(columnKey)), foundation::L("编辑选项…")));
        shots::SelectOptionsEditor *editor = nullptr;
        QTRY_VERIFY((editor = findShown<shots::SelectOptionsEditor>()));
        QTRY_VERIFY(editor->isLoaded());
        QAbstractButton *add = buttonWithText(editor, foundation::L("添加选项"));
        QVERIFY(add);
        for (const QString &name : {QStringLiteral("雨衣"), QStringLiteral("Umbrella")}) {
            QTest::mouseClick(add, Qt::LeftButton);
            QWidget *row = nullptr;
            QTRY_VERIFY((row = editor->rowWidget(editor->options().size() - 1)) && row->isVisible());
            auto *field = row->findChild<ui::TextField *>();
            QVERIFY(field);
            field->setFocus();
            typeInto(field, name);
        }
        QWidget *firstRow = editor->rowWidget(0);
        firstRow->findChild<ui::TextField *>()->clearFocus();
        sweep.check(QStringLiteral("option editor"), {firstRow->findChild<ui::TextField *>(),
                                                      editor->rowWidget(1)->findChild<ui::TextField *>()});
        // The colour swatches of an option, closed by a click beside them.
        QWidget *dot = firstRow->layout()->itemAt(1)->widget();
        QTest::mouseClick(dot, Qt::LeftButton);
        QTRY_VERIFY(shownPopoverPanel());
        sweep.check(QStringLiteral("option editor colours"));
        QTest::mouseClick(firstRow, Qt::LeftButton, {}, QPoint(firstRow->width() / 2, 1));
        QTRY_VERIFY(!shownPopoverPanel());
        QPushButton *save = nullptr;
        for (QPushButton *b : editor->findChildren<QPushButton *>())
            if (b->text() == foundation::L("保存"))
                save = b;
        QVERIFY(save);
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY(!findShown<shots::SelectOptionsEditor>());
        QTRY_VERIFY_WITH_TIMEOUT(p->activeCustomColumns().first().options.value_or(QList<model::ProjectCustomColumn::Option>()).size() == 2,
                                 20000);

        // The option menu of a select cell (with its search field).
        coordinator->showOptionMenu(0, p->activeCustomColumns().first());
        shots::SelectPicker *picker = nullptr;
        QTRY_VERIFY((picker = findShown<shots::SelectPicker>()));
        sweep.check(QStringLiteral("option menu"), {picker->findChild<QLineEdit *>()});
        view->statusMenuHandle()->close(true);
        QTRY_VERIFY(!findShown<shots::SelectPicker>());

        // Select mode: the batch bar and its popovers (move to, tags).
        area->controller()->toggleSelectMode();
        for (model::Shot *s : p->orderedShots())
            area->controller()->batch()->toggleChecked(s->remoteId());
        QTRY_VERIFY(area->batchBar() && area->batchBar()->isVisible());
        sweep.checkWithNested(QStringLiteral("batch bar"), area->batchBar());
        area->controller()->toggleSelectMode();

        // The board and the floating card of a shot.
        h.controller()->setMode(AuthoringMode::Board);
        shots::board::ShotBoard *board = nullptr;
        QTRY_VERIFY((board = area->board()) && board->isVisible());
        sweep.checkWithNested(QStringLiteral("board"), board);
        board->controller()->openCard(p->orderedShots().first());
        QTRY_VERIFY(board->cardPresenter()->isShown());
        sweep.checkWithNested(QStringLiteral("shot card"), board->cardPresenter()->view());
        board->cardPresenter()->close();

        // The schedule.
        h.controller()->setMode(AuthoringMode::Schedule);
        QTest::qWait(50);
        sweep.checkWithNested(QStringLiteral("schedule"), shotArea(h));

        // The call sheet of a shoot day, its place picker and crew picker.
        h.controller()->setMode(AuthoringMode::CallSheet);
        shootdays::callsheet::CallSheetView *sheetView = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheetView = findShown<shootdays::callsheet::CallSheetView>()), 20000);
        shootdays::callsheet::CallSheetController *day = sheetView->controller();
        day->createShootDay();
        QTRY_VERIFY_WITH_TIMEOUT(day->activeDay(), 20000);
        day->addBlankPerson(day->activeDay());
        QTest::qWait(50);
        sweep.checkWithNested(QStringLiteral("call sheet"), sheetView);
        // The place picker with the answers of a search.
        day->setLocationPickerShown(true);
        shootdays::callsheet::LocationPickerSheet *place = nullptr;
        QTRY_VERIFY((place = findShown<shootdays::callsheet::LocationPickerSheet>()));
        place->searchField()->setFocus();
        typeInto(place->searchField(), QStringLiteral("上海"));
        QTest::keyClick(place->searchField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!place->resultRows().isEmpty(), 20000);
        sweep.check(QStringLiteral("place search"), {place->searchField()});
        day->setLocationPickerShown(false);
        QTRY_VERIFY(!findShown<shootdays::callsheet::LocationPickerSheet>());
        auto *addPerson = sheetView->findChild<QAbstractButton *>(QStringLiteral("addPersonButton"));
        QVERIFY(addPerson);
        QTest::mouseClick(addPerson, Qt::LeftButton);
        QWidget *crewPicker = nullptr;
        QTRY_VERIFY((crewPicker = findShown<QWidget>(QStringLiteral("memberPicker"))));
        sweep.check(QStringLiteral("crew picker"));
        day->setMemberPickerShown(false);
        QTRY_VERIFY(!findShown<QWidget>(QStringLiteral("memberPicker")));

        // The project's sheets: comments (with the mention list, which
        // offers another member of the project), activity, share.
        addMember(h, p);
        if (QTest::currentTestFailed())
            return;
        h.controller()->setMode(AuthoringMode::Table);
        h.controller()->openComments(p->orderedShots().first());
        collab::CommentsSheet *comments = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((comments = findShown<collab::CommentsSheet>()), 20000);
        sweep.check(QStringLiteral("comments"), {comments->editor()});
        comments->editor()->setFocus();
        QTest::keyClicks(comments->editor(), QStringLiteral("@"));
        // The list offers the other member of the project.
        QTRY_VERIFY_WITH_TIMEOUT(comments->picker() && comments->picker()->isVisible(), 10000);
        sweep.check(QStringLiteral("comments mention list"), {comments->editor()});
        h.controller()->setCommentShot(nullptr);
        QTRY_VERIFY(!findShown<collab::CommentsSheet>());

        h.controller()->setShowActivity(true);
        QWidget *activity = nullptr;
        QTRY_VERIFY((activity = topSheet(h)) && activity->isVisible());
        sweep.checkWithNested(QStringLiteral("activity"), activity);
        h.controller()->setShowActivity(false);
        QTRY_VERIFY(!topSheet(h));

        h.controller()->setShowShare(true);
        QWidget *share = nullptr;
        QTRY_VERIFY((share = topSheet(h)) && share->isVisible());
        sweep.checkWithNested(QStringLiteral("share"), share);
        h.controller()->setShowShare(false);
        QTRY_VERIFY(!topSheet(h));

        QVERIFY2(sweep.report(), qPrintable(QStringLiteral("%1 problems (above)").arg(sweep.problems().size())));
    }
};

QTEST_MAIN(TestDarkWorkspace)
#include "tst_darkworkspace.moc"
