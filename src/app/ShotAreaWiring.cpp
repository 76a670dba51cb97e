/*
 * Supplies the factories that build the shot table, the idea board and the whole shot workspace,
 * and keeps them in step with their controllers. State flows from RootController into the ShotArea
 * through accessors and its changed signal, then from the ShotAreaController into the table as a
 * fresh Inputs value per update. Edits go back through the callbacks in those inputs.
 * installNativeShotTable() has to run before a workspace needs its table; MainWindow calls it
 * before it creates the gate.
 */
#include "app/ShotAreaWiring.h"

#include "cloudsync/MembershipSync.h"
#include "foundation/Text.h"
#include "foundation/UndoManager.h"
#include "home/widgets/IdeaBoardWeb.h"
#include "shots/board/CustomColumnsController.h"
#include "shots/board/widgets/BoardKit.h"
#include "shots/board/widgets/ShotCardPresenter.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/editing/ReferenceImageAdding.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "ui/theme/ContextMenu.h"
#include "window/RootController.h"
#include "workspace/ShotAreaController.h"
#include "workspace/widgets/ShotArea.h"
#include "workspace/widgets/ShotWorkspace.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace app {

using shots::table::NativeShotTable;
using workspace::ShotArea;
using workspace::ShotAreaController;
using shots::board::ShotCardPresenter;

namespace {

// The board's floating card, as the table drives it.
class TableCardHost : public QObject, public shots::table::ShotCardHost
{
public:
    // The presenter is a child of this host, and the host a child of the table, so the card's
    // presenter goes when the table does.
    explicit TableCardHost(QObject *parent) : QObject(parent), m_presenter(new ShotCardPresenter(this)) {}
    ShotCardPresenter *presenter() const { return m_presenter; }

    bool isShowing() const override { return m_presenter->isShown(); }
    // A hidden card answers with no shot, whatever the presenter would report, so the table can't
    // take an earlier shot for the current one.
    std::optional<QUuid> shotId() const override { return m_presenter->isShown() ? m_presenter->shotId() : std::nullopt; }
    Mode mode() const override
    {
        // The two Mode enums are separate types, mapped here and back in show(). Any presenter
        // mode other than Hover counts as pinned, so a new mode would need its own case in both
        // places.
        return m_presenter->mode() == ShotCardPresenter::Mode::Hover ? Mode::hover : Mode::pinned;
    }
    void show(model::Shot *shot, model::Project *project, Mode mode, const QPointF &anchor,
              Callbacks callbacks) override
    {
        // `callbacks` arrived by value, so its functions can be moved into the request without
        // touching the caller's copy.
        ShotCardPresenter::Request r;
        r.shot = shot;
        r.project = project;
        r.mode = mode == Mode::hover ? ShotCardPresenter::Mode::Hover : ShotCardPresenter::Mode::Pinned;
        r.anchor = anchor;
        r.onFullscreen = std::move(callbacks.fullScreen);
        r.onHover = std::move(callbacks.hover);
        r.onStep = std::move(callbacks.step);
        m_presenter->show(r);
    }
    void close() override { m_presenter->close(); }

private:
    ShotCardPresenter *m_presenter;
};

// Plain fields such as columns, canEdit and manageMode are a snapshot and stay as they are until
// the next update. The selection and the checked rows are functions instead, so they read the
// area's value at the time of the call. The closures hold `area` as a plain pointer, so it must
// outlive the table's use of them.
NativeShotTable::Inputs tableInputs(ShotAreaController *area)
{
    NativeShotTable::Inputs in;
    in.project = area->project();
    in.columns = area->visibleColumns();
    in.showContent = area->columnLayout().showContent;
    in.showThumbnail = area->columnLayout().showThumbnail;
    in.selectedShot = [area] { return area->selectedShot(); };
    in.setSelectedShot = [area](model::Shot *shot) { area->setSelectedShot(shot); };
    in.menu = [area](model::Shot *shot) {
        // The menu is built when it is asked for, so its entries follow the shot's state at that
        // moment. It passes through two conversions: area entries to UI entries, then to the
        // table's own type.
        return NativeShotTable::fromUiEntries(shots::board::toMenuEntries(area->shotMenu(shot)));
    };
    in.onRevealColumns = [area](const QList<shots::columns::ShotColumn> &c) { area->revealColumns(c); };
    in.modelContext = area->context();
    in.canEdit = area->canEdit();
    in.canStatus = area->canStatus();
    in.onDenied = area->denyAction();
    // An area without a filter controller counts as unfiltered.
    in.filterActive = area->filter() && area->filter()->state().isActive();
    in.manageMode = area->isManageMode();
    // Without a batch controller nothing is checked, and setChecked below ignores what it is
    // given.
    in.checked = [area] { return area->batch() ? area->batch()->selection() : QSet<QUuid>{}; };
    in.setChecked = [area](const QSet<QUuid> &ids) {
        if (area->batch())
            area->batch()->setSelection(ids);
    };
    in.onPasteError = [area](const std::function<QString()> &wording) { area->setPasteErrorWording(wording); };
    // Shares the paste error's setter; the extra argument marks the images as coming from files.
    in.onAddFilesError = [area](const std::function<QString()> &wording) {
        area->setPasteErrorWording(wording, ShotAreaController::ImageSource::files);
    };
    in.onColumnOrderChange = [area](const QList<shots::columns::ShotColumn> &c) { area->reorderColumns(c); };
    in.onHideColumn = [area](const QString &id) { area->hideColumn(id); };
    in.onOpenLightbox = [area](model::Shot *shot, int start) { area->openLightbox(shot, start); };
    in.customColumns = area->visibleCustomColumns();
    // An area without this controller leaves the custom-column callbacks unset. Otherwise they
    // hold a QPointer, because the table may keep them after the controller is gone; a late call
    // then does nothing.
    if (auto *columns = area->customColumns()) {
        QPointer<shots::board::CustomColumnsController> cc(columns);
        // Offered only to members who may edit.
        if (area->canEdit())
            in.onAddCustomColumn = [cc](const QString &type) {
                if (cc)
                    cc->addColumn(type);
            };
        in.onRenameCustomColumn = [cc](const QString &id, const QString &name) {
            if (cc)
                cc->rename(id, name);
        };
        in.onDeleteCustomColumn = [cc](const QString &id) {
            if (cc)
                cc->requestDelete(id);
        };
        in.onEditCustomOptions = [cc](const QString &id) {
            if (cc)
                cc->requestEditOptions(id);
        };
        in.onCreateCustomOption = [cc](const QString &id, const QString &name,
                                       std::function<void(const QString &)> whenWithdrawn) -> std::optional<QString> {
            // When the controller is gone no option is created, and `whenWithdrawn` is dropped
            // without being called.
            return cc ? cc->createOption(id, name, std::move(whenWithdrawn)) : std::nullopt;
        };
    }
    // Without a session the key keeps its default value.
    if (const auto session = area->session())
        in.accountKey = foundation::text::uuidLower(session->userId);
    return in;
}

} // namespace

void installNativeShotTable()
{
    // Each MainWindow calls this, but the factories are static to ShotArea, so the first call
    // serves every window.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    ShotArea::setIdeaBoardFactory([](const QString &projectId, const QString &accessToken,
                                     const QString &refreshToken, QWidget *parent) -> QWidget * {
        return new home::IdeaBoardWeb(projectId, accessToken, refreshToken, parent);
    });
    // Store, undo, settings and card host are all set before the first feed() at the end, so the
    // table has them when its first inputs arrive. Image adding is replaced only for an area whose
    // undo is not the shared instance; otherwise the table keeps what it has.
    ShotArea::setTableFactory([](ShotAreaController *area, QWidget *parent) -> QWidget * {
        auto *table = new NativeShotTable(parent);
        table->setStore(area->context());
        // The cell edits of a window go up through its own shot sync (a
        // second signed-in window has one of its own, with its own account).
        table->coordinator()->setShotUndo(&area->undo());
        // Its arrangement and widths live in the window's settings, beside
        // the column layout that carries them.
        table->coordinator()->setSettings(&area->settings());
        // Images added in the table go up the same way.
        if (&area->undo() != &shots::editing::ShotUndo::instance())
            table->coordinator()->setImageAdding(new shots::editing::ReferenceImageAdding(&area->undo(), table));
        // The hover card, Space and the arrow keys' stepping.
        auto *card = new TableCardHost(table);
        card->setObjectName(QStringLiteral("tableCardHost"));
        table->setCardHost(card);
        QPointer<NativeShotTable> guard(table);
        // Inputs are carried over once per event-loop turn, however many of
        // the area's values moved in it.
        auto *pending = new QTimer(table);
        // Starting a running timer only restarts it. If a change emits layoutChanged, shotsChanged
        // and selectedShotChanged in a row, `feed` runs once, after all three.
        pending->setSingleShot(true);
        pending->setInterval(0);
        // The rows are filtered again only when the filter itself changed.
        auto shownFilter = std::make_shared<std::optional<shots::columns::ShotFilterState>>();
        // This closure is copied into the timer's connection and also called directly below. The
        // last filter state sits behind a shared pointer so that both copies compare against the
        // same value.
        auto feed = [guard, area, shownFilter] {
            if (!guard)
                return;
            // `shownFilter` starts empty, and an empty optional differs from every state, so the
            // first feed passes the filter on even if it is inactive. The filter is set before
            // update(), so the new inputs meet the current filter.
            if (area->filter() && *shownFilter != area->filter()->state()) {
                *shownFilter = area->filter()->state();
                guard->setFilterState(**shownFilter);
            }
            guard->update(tableInputs(area));
        };
        QObject::connect(pending, &QTimer::timeout, table, feed);
        // `pending` is a child of the table, and the connections below use the table as context,
        // so none of them can start the timer after the table is gone.
        auto later = [pending] { pending->start(); };
        QObject::connect(area, &ShotAreaController::layoutChanged, table, later);
        QObject::connect(area, &ShotAreaController::permissionChanged, table, later);
        QObject::connect(area, &ShotAreaController::manageModeChanged, table, later);
        QObject::connect(area, &ShotAreaController::shotsChanged, table, later);
        QObject::connect(area, &ShotAreaController::selectedShotChanged, table, later);
        // The filter, batch and custom-column controllers are looked up once, here. One that the
        // area creates later would not trigger an update through its own signal.
        if (auto *f = area->filter())
            QObject::connect(f, &shots::columns::ShotFilterController::stateChanged, table, later);
        if (auto *b = area->batch())
            QObject::connect(b, &shots::columns::ShotBatchController::selectionChanged, table, later);
        if (auto *c = area->customColumns())
            QObject::connect(c, &shots::board::CustomColumnsController::columnsChanged, table, later);
        // Called directly, so the table already has its project and columns when it is returned
        // instead of waiting for the event loop.
        feed();
        return table;
    });
}

window::ShotAreaFactory shotWorkspaceFactory(foundation::UndoManager *undo)
{
    // The returned factory may be kept longer than the manager lives; the guarded pointer then
    // passes null to the workspace instead of a dangling address.
    QPointer<foundation::UndoManager> manager(undo);
    return [manager](const window::ShotAreaRequest &request) -> QWidget * {
        window::RootController *c = request.controller;
        // A request without a controller or an open project gets no workspace.
        if (!c || !request.project)
            return nullptr;
        workspace::ShotWorkspaceArgs args;
        args.project = request.project;
        args.context = c->store();
        args.auth = c->auth();
        // Mode and selected shot are passed as getter and setter pairs, so RootController stays
        // their only holder and the workspace has no second copy to keep equal.
        args.mode = {[c] { return c->mode(); }, [c](const workspace::AuthoringMode &m) { c->setMode(m); }};
        // Wrapped in QPointer, so a shot deleted while someone holds the value reads as null.
        args.selectedShot = {[c] { return QPointer<model::Shot>(c->selectedShot()); },
                             [c](const QPointer<model::Shot> &s) { c->setSelectedShot(s); }};
        // Only the starting value; later changes arrive through the changed signal below.
        args.sidebarVisible = c->sidebarVisible();
        args.onOpenComments = [c](model::Shot *shot) { c->openComments(shot); };
        args.onExportFiltered = [c] { c->exportFiltered(); };
        args.undoManager = manager.data();
        args.shots = &c->shotSync();
        args.settings = &c->settings();
        args.client = c->client();
        // The guarded pointer covers a request made after the controller is gone, which is
        // answered with viewOnly. A coroutine lambda's captures live in the lambda object, not in
        // the frame, so `c` is read before the first suspension; keep later code from reading it
        // after the await.
        args.fetchPermission = [c = QPointer<window::RootController>(c)](model::Project *p)
            -> QCoro::Task<model::PermissionLevel> {
            if (!c)
                co_return model::PermissionLevel::viewOnly;
            co_return co_await cloudsync::MembershipSync::fetchPermission(c->syncContext(), p);
        };
        ShotArea *area = workspace::createShotWorkspace(args, request.parent);
        // The project's sheets (activity, comments) go by the rights the
        // shot list holds.
        c->setOpenShotList(area->controller());
        using Field = window::RootController::Field;
        // With `area` as context the connection ends with the workspace, so a controller that
        // lives on won't call into a deleted area.
        QObject::connect(c, &window::RootController::changed, area, [area, c](Field field) {
            // For mode and selected shot the area is only told to look again, as it reads both
            // through the accessors in `args`. The sidebar was given as a plain value, so its new
            // value is handed over.
            switch (field) {
            case Field::Mode: area->modeDidChange(); break;
            case Field::SelectedShot: area->selectedShotDidChange(); break;
            case Field::SidebarVisible: area->setSidebarVisible(c->sidebarVisible()); break;
            default: break;
            }
        });
        // The area is also the widget the window shows; its parent is the one named in the
        // request.
        return area;
    };
}

} // namespace app
