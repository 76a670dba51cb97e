/*
 * Runs the shot list of one project: it builds the filter, column layout, batch and custom column
 * controllers, joins them by signals, and holds the selection, permission, undo and lightbox state
 * they share. Permission starts from a local rule until fetchPermission answers; permissionChanged
 * then passes the new level to the batch controller and column picker. Layout edits copy the
 * current layout, alter the copy and hand it back through applyColumnLayout. The constructor wires
 * the parts and opens the layout, start() opens the filter and asks for the permission, and stop()
 * ends both and flushes the layout.
 */
#include "shots/board/ShotListController.h"

#include "shots/board/CardTexts.h"
#include "shots/board/ShotActions.h"
#include "shots/board/ShotCardExport.h"

#include "cloudsync/CustomColumnSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "foundation/UndoManager.h"
#include "model/Membership.h"
#include "model/OwnAccess.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "store/Store.h"
#include "shots/columns/ColumnIds.h"
#include "shots/columns/ColumnPickerController.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/columns/ShotBatchOperations.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/editing/ShotUndo.h"

using foundation::L;
using foundation::Lf;
using model::PermissionLevel;
using model::Shot;
namespace cols = shots::columns;

namespace shots::board {

namespace {
constexpr char focusContentNote[] = "kv.table.focusContent";
constexpr char renameColumnNote[] = "kv.table.renameColumn";
constexpr char openInspectorKey[] = "mac.openInspectorOnAddShot";

// A project the backend does not have yet (just made on this machine) goes
// up before what belongs to it: its layout record, its custom columns. The
// backend refuses those for want of a membership otherwise (a column added
// meanwhile was taken away again).
QCoro::Task<> pushProjectFirst(QPointer<model::Project> project, QPointer<store::Store> store)
{
    // The caller's store wins; the project's own store is the fallback. With neither, or with a
    // project that is gone, deleted or already synced, this returns without pushing and the caller
    // carries on.
    store::Store *target = store ? store.data() : (project ? project->store() : nullptr);
    if (project && project->isLive() && project->needsSync() && target)
        co_await cloudsync::ProjectSync::markChangedAndPush(cloudsync::SyncContext(target), project);
}

// Parameters are taken by value so the coroutine frame keeps its own copies while it is suspended.
// projectId is a plain value, so the save still has its key if the project object dies during the
// first push.
QCoro::Task<> saveLayoutAfterItsProject(std::function<QCoro::Task<>(QUuid, cols::ShotTableLayoutPreferences)> save,
                                        QPointer<model::Project> project, QPointer<store::Store> store,
                                        QUuid projectId, cols::ShotTableLayoutPreferences preferences)
{
    co_await pushProjectFirst(project, store);
    co_await save(projectId, std::move(preferences));
}

QCoro::Task<> pushColumnsAfterTheirProject(CustomColumnsController::Columns columns, model::Project *projectArg,
                                           store::Store *context, std::optional<CustomColumnsController::Columns> base)
{
    // The raw pointers are wrapped before the first suspension. If the project or store is
    // destroyed during the project push, data() yields null below instead of a dangling pointer.
    QPointer<model::Project> project(projectArg);
    QPointer<store::Store> store(context);
    co_await pushProjectFirst(project, store);
    co_await cloudsync::CustomColumnSync::instance().push(std::move(columns), project.data(), store.data(),
                                                          std::move(base));
}
} // namespace

// m_project and m_context are read from params before it is moved into m_params. Members
// initialise in declaration order, not in the order written here, so the class must keep declaring
// those two ahead of m_params.
ShotListController::ShotListController(ShotListParams params, Services services, QObject *parent)
    : QObject(parent), m_project(params.project), m_context(params.context), m_params(std::move(params)),
      m_services(std::move(services))
{
    // The starting selection is read straight into the field, without a signal or a write back to
    // the binding.
    if (m_params.selectedShot.get)
        m_selectedShot = m_params.selectedShot.get();

    m_filter = std::make_unique<cols::ShotFilterController>();
    m_filter->setProject(m_project);
    connect(m_filter.get(), &cols::ShotFilterController::stateChanged, this, &ShotListController::shotsChanged);
    connect(m_filter.get(), &cols::ShotFilterController::contentsChanged, this, &ShotListController::shotsChanged);

    cols::LayoutStorage storage = m_services.layoutStorage ? *m_services.layoutStorage
                                                           : cols::LayoutStorage::onBackend();
    // An injected storage is used exactly as given. The backend's save is wrapped so that a
    // project still waiting for its first upload goes up before its layout record.
    if (!m_services.layoutStorage && storage.save) {
        // The init-capture copies the original save before the assignment replaces it, so the
        // wrapper calls the backend's function and not itself.
        storage.save = [save = storage.save, project = QPointer<model::Project>(m_project),
                        store = QPointer<store::Store>(m_context)](QUuid id, cols::ShotTableLayoutPreferences p) {
            return saveLayoutAfterItsProject(save, project, store, id, std::move(p));
        };
    }
    m_layout = std::make_unique<cols::ColumnLayoutController>(std::move(storage), settings());
    connect(m_layout.get(), &cols::ColumnLayoutController::layoutChanged, this, &ShotListController::layoutChanged);
    m_picker = std::make_unique<cols::ColumnPickerController>(m_layout.get());

    m_batchOps = std::make_unique<cols::ShotUndoOperations>(undo(), m_context);
    m_batch = std::make_unique<cols::ShotBatchController>(m_project, m_batchOps.get());
    m_batch->setFilter(m_filter.get());
    m_batch->setOnDenied(denyAction());
    // The session is read at each call, so a change of user takes effect without setting this
    // callback again.
    m_batch->setUserId([this]() -> std::optional<QString> {
        const auto s = session();
        if (!s)
            return std::nullopt;
        return foundation::text::uuidLower(s->userId);
    });
    // This runs in both directions: setManageMode() also calls the batch controller. It stores
    // m_manageMode before that call, so an echo arriving here finds the value equal and stops.
    connect(m_batch.get(), &cols::ShotBatchController::manageModeChanged, this,
            [this] { setManageMode(m_batch->isManageMode()); });
    // The comparison breaks the same kind of loop for the selection: setSelectedShot() updates
    // m_selectedShot before it tells the batch controller, so the returning signal finds both
    // sides equal.
    connect(m_batch.get(), &cols::ShotBatchController::currentShotChanged, this, [this] {
        if (m_batch->currentShot() != selectedShot())
            setSelectedShot(m_batch->currentShot());
    });

    m_columns = std::make_unique<CustomColumnsController>(m_project, m_context);
    m_columns->setPermission([this] { return effectivePermission(); });
    m_columns->setOnDenied(denyAction());
    m_columns->setUndo(&undo());
    m_columns->setPush(m_services.pushColumns ? m_services.pushColumns
                                              : CustomColumnsController::Push(&pushColumnsAfterTheirProject));
    m_columns->setOnShowColumn([this](const QString &key) { setCustomColumnVisible(key, true); });
    m_columns->setOnRenameRequest([](const QString &key) {
        foundation::NotificationBus::instance().post(QString::fromLatin1(renameColumnNote), key);
    });
    // The picker keeps its own list of custom columns, so it is refilled before layoutChanged
    // makes views read the layout again.
    connect(m_columns.get(), &CustomColumnsController::columnsChanged, this, [this] {
        m_picker->setCustomColumns(m_project ? m_project->activeCustomColumns() : QList<model::ProjectCustomColumn>());
        Q_EMIT layoutChanged();
    });
    // Columns can also change on the project itself without passing through m_columns, so the
    // project's own signal refills the picker too. The call after the connection supplies the
    // initial list.
    if (m_project) {
        connect(m_project.data(), &model::Project::customColumnsJSONChanged, this, [this] {
            m_picker->setCustomColumns(m_project ? m_project->activeCustomColumns()
                                                 : QList<model::ProjectCustomColumn>());
            Q_EMIT layoutChanged();
        });
        m_picker->setCustomColumns(m_project->activeCustomColumns());
    }

    // The list listens to its own signal so that each source of a permission change updates the
    // batch controller and the picker by one route. Without edit rights the picker gets an empty
    // add-column action.
    connect(this, &ShotListController::permissionChanged, this, [this] {
        m_batch->setPermission(effectivePermission());
        if (canEdit())
            m_picker->setOnAddColumn([this](const QString &type) { m_columns->addColumn(type); });
        else
            m_picker->setOnAddColumn({});
    });
    // Emitted once by hand to seed the batch controller and picker. No backend answer exists yet,
    // so the level comes from the local rule in effectivePermission().
    Q_EMIT permissionChanged();

    // The rights follow the user's own level while the list is open (the
    // first answer of the backend would otherwise stay for the list's life).
    if (m_context)
        model::watchOwnAccessRows(m_context.data(), this, [this] { followOwnAccess(); });

    openLayout();
}

ShotListController::~ShotListController()
{
    stop();
    // Column changes still on their way to the backend go on without the
    // list (another project opened meanwhile): a change made while an
    // earlier one was out would otherwise never leave this machine, and the
    // project would take no other member's columns again.
    if (m_columns && m_columns->isPushing()) {
        // Ownership leaves the unique_ptr here, and the object deletes itself once its pushes
        // settle. The permission and show-column callbacks capture this list directly, so they
        // must be cleared before the list is gone.
        CustomColumnsController *columns = m_columns.release();
        columns->setPermission({});
        columns->setOnDenied({});
        columns->setOnShowColumn({});
        columns->setOnRenameRequest({});
        connect(columns, &CustomColumnsController::pushesSettled, columns, &QObject::deleteLater);
    }
    undo().clearStepGuard(this);
    // The undo service can outlive the list, so it must not keep pointing at m_ownUndo, which dies
    // with it. The comparison leaves a manager installed by someone else in place.
    if (undo().manager() == m_ownUndo.get())
        undo().setManager(nullptr);
}

editing::ShotUndo &ShotListController::undo() const
{
    return m_services.undo ? *m_services.undo : editing::ShotUndo::instance();
}

foundation::Settings &ShotListController::settings() const
{
    return m_services.settings ? *m_services.settings : foundation::Settings::instance();
}

std::optional<ShotListSession> ShotListController::session() const
{
    return m_services.session ? m_services.session() : std::nullopt;
}

// ---- on screen

void ShotListController::start()
{
    if (m_started)
        return;
    m_started = true;
    // Installs the remembered window manager again, or the list's own one when there is none,
    // since the undo service may have been given another manager while this list was off screen.
    setUndoManager(m_windowUndo);
    // Steps of this project's shots taken before the user lost the right
    // (made here earlier, or before another member changed it) are refused
    // like every other change.
    undo().setStepGuard(this, [this](const model::Project *project, bool statusOnly) {
        // Returning true lets the step go ahead. A step without a project has no level to check,
        // so it passes.
        if (!project)
            return true;
        if (project != m_project) {
            // A step of a project no longer on screen: refused where the
            // store holds the user's own level there and it no longer
            // allows the step (lowered by the owner since).
            const std::optional<model::PermissionLevel> level = ownMembershipLevel(project);
            // A missing level means there is no membership row to object with, for instance
            // because the user owns the project, so the step passes. With a level of
            // canChangeStatus, a status-only step is judged by mayChangeStatus and any other step
            // by mayEdit.
            if (!level || (statusOnly ? mayChangeStatus(*level) : mayEdit(*level)))
                return true;
            deny();
            return false;
        }
        if (statusOnly ? canStatus() : canEdit())
            return true;
        deny();
        return false;
    });
    m_filter->open();
    fetchPermission(m_project);
}

// Looks up the level in the local store without asking the backend. An empty result covers no
// session, the owner and a user without a membership row; the step guard treats these alike as no
// objection.
std::optional<model::PermissionLevel> ShotListController::ownMembershipLevel(const model::Project *project) const
{
    const auto s = session();
    if (!s || !project)
        return std::nullopt;
    const QString user = foundation::text::uuidLower(s->userId);
    if (project->isOwnedBy(user))
        return std::nullopt;
    if (const model::Membership *own = model::ownMembership(*project, user))
        return own->permission();
    return std::nullopt;
}

void ShotListController::stop()
{
    if (!m_started)
        return;
    m_started = false;
    // Raising the generation makes a permission answer still under way stale, so fetchPermission()
    // drops it when it resumes.
    ++m_permissionGeneration;
    m_filter->close();
    m_layout->flush();
}

void ShotListController::sceneBecameActive()
{
    m_layout->refresh();
}

void ShotListController::sessionChanged()
{
    const auto s = session();
    const std::optional<QUuid> user = s ? std::optional<QUuid>(s->userId) : std::nullopt;
    // A session change that keeps the same user leaves the open layout alone; otherwise a mere
    // refresh of the session would reload it.
    if (user == m_layoutUser)
        return;
    openLayout();
    Q_EMIT permissionChanged();
}

void ShotListController::openLayout()
{
    const auto s = session();
    // Taken before the layout is switched, but already measured against the new session. When user
    // A is replaced by B, the layout still belongs to A, so this is false, and opening B's layout
    // can then raise layoutInPlaceChanged.
    const bool wasInPlace = isColumnLayoutInPlace();
    if (!s || !m_project) {
        m_layoutUser.reset();
        m_layout->close();
        // Without a session or project there is no stored layout to load, so the list falls back
        // to the initial one.
        m_layout->change(cols::ShotColumnLayout::initial());
    } else {
        m_layoutUser = s->userId;
        m_layout->open(m_project->remoteId(), s->userId);
    }
    if (wasInPlace != isColumnLayoutInPlace())
        Q_EMIT layoutInPlaceChanged();
    Q_EMIT layoutChanged();
}

void ShotListController::setUndoManager(foundation::UndoManager *manager)
{
    // The window's manager is remembered even when null, so that start() can install the same
    // choice again. The list's own manager is made at the first need and then reused, which keeps
    // it the same object across later calls.
    m_windowUndo = manager;
    if (!manager) {
        if (!m_ownUndo)
            m_ownUndo = std::make_unique<foundation::UndoManager>();
        manager = m_ownUndo.get();
    }
    undo().setManager(manager);
}

foundation::UndoManager *ShotListController::undoManager() const
{
    return m_windowUndo ? m_windowUndo.data() : m_ownUndo.get();
}

QCoro::Task<> ShotListController::fetchPermission(QPointer<model::Project> project)
{
    if (!project)
        co_return;
    QPointer<ShotListController> self(this);
    // Each request takes a new number and only the newest may store its answer. If request 4 is
    // still out when request 5 starts, the answer to 4 finds the counter at 5 and is dropped.
    const quint64 generation = ++m_permissionGeneration;
    // The key is recorded before the wait. If the user's access rows change meanwhile, the key
    // differs afterwards and followOwnAccess() at the end asks again; once it stays the same, the
    // asking stops.
    m_accessKey = ownAccessKey();
    PermissionLevel level = PermissionLevel::viewOnly;
    if (m_services.fetchPermission) {
        // A local copy of the callable lives in the coroutine frame, so it stays valid even if the
        // controller and its services are destroyed during the wait.
        auto fetch = m_services.fetchPermission;
        level = co_await fetch(project.data());
    } else {
        cloudsync::SyncContext ctx(m_context.data());
        level = co_await cloudsync::MembershipSync::fetchPermission(ctx, project.data());
    }
    // self is tested first because the other two checks read members, which must not be touched
    // once the controller is gone.
    if (!self || generation != m_permissionGeneration || project != m_project)
        co_return;
    // An empty optional differs from any level, so the first answer is announced even if it equals
    // the local rule's result.
    if (m_syncedPermission != level) {
        m_syncedPermission = level;
        Q_EMIT permissionChanged();
    }
    // A change the store brought while the backend was asked.
    if (self)
        followOwnAccess();
}

// Condenses what the store holds about the user's access to this project into a string that can be
// compared. The team takes part only when the project's team id parses and a live team with that
// id is in the store.
QString ShotListController::ownAccessKey() const
{
    if (!m_project)
        return {};
    const auto s = session();
    const model::Team *team = nullptr;
    const std::optional<QUuid> teamId = foundation::text::parseUuid(
        foundation::text::trimWhitespaceAndNewlines(m_project->teamId().value_or(QString())));
    if (teamId && m_context) {
        for (const model::Team *t : m_context->fetch<model::Team>()) {
            if (t->isLive() && t->remoteId() == *teamId) {
                team = t;
                break;
            }
        }
    }
    return model::ownAccessKey(*m_project, s ? foundation::text::uuidLower(s->userId) : QString(), team);
}

void ShotListController::followOwnAccess()
{
    // Before the first answer the local rule decides and the answer is
    // awaited; off screen nothing is asked (the next showing asks anew).
    if (!m_started || !m_syncedPermission || !m_project)
        return;
    // Store changes that leave the user's own access as it was produce the same key and cost no
    // backend request.
    if (ownAccessKey() == m_accessKey)
        return;
    fetchPermission(m_project);
}

// ---- selection

model::Shot *ShotListController::selectedShot() const
{
    return m_selectedShot.data();
}

void ShotListController::setSelectedShot(model::Shot *shot)
{
    // The binding is written before the equality check, so the outside holder receives the value
    // even when this controller already has it.
    if (m_params.selectedShot.set)
        m_params.selectedShot.set(QPointer<Shot>(shot));
    if (m_selectedShot == shot)
        return;
    m_selectedShot = shot;
    m_batch->setCurrentShot(shot);
    Q_EMIT selectedShotChanged();
}

// The opposite direction of setSelectedShot(): the outside value has changed and is read in. It is
// not written back, which would send the change round again.
void ShotListController::selectedShotDidChange()
{
    if (!m_params.selectedShot.get)
        return;
    Shot *s = m_params.selectedShot.get();
    if (s == m_selectedShot)
        return;
    m_selectedShot = s;
    m_batch->setCurrentShot(s);
    Q_EMIT selectedShotChanged();
}

// ---- permission

PermissionLevel ShotListController::effectivePermission() const
{
    // The backend's answer outranks the local rule once there is one. Before that, no project
    // means view-only, and otherwise the project judges by the user id, which stays empty without
    // a session.
    if (m_syncedPermission)
        return *m_syncedPermission;
    if (!m_project)
        return PermissionLevel::viewOnly;
    const auto s = session();
    std::optional<QString> user;
    if (s)
        user = foundation::text::uuidLower(s->userId);
    return m_project->permissionForUser(user);
}

bool ShotListController::canEdit() const
{
    return mayEdit(effectivePermission());
}

bool ShotListController::canStatus() const
{
    return mayChangeStatus(effectivePermission());
}

void ShotListController::deny()
{
    setNoPermissionShown(true);
}

std::function<void()> ShotListController::denyAction()
{
    // The callback is handed to menus and controllers that may outlive the list, so it holds a
    // guarded pointer and does nothing once the list is gone.
    QPointer<ShotListController> self(this);
    return [self] {
        if (self)
            self->deny();
    };
}

void ShotListController::setNoPermissionShown(bool shown)
{
    if (m_showNoPerm == shown)
        return;
    m_showNoPerm = shown;
    Q_EMIT noPermissionShownChanged();
}

QString ShotListController::noPermissionTitle()
{
    return L("没有编辑权限");
}

QString ShotListController::noPermissionMessage() const
{
    // The theme's refusal text (the same keys as ui::Theme::permissionDeniedMessage).
    const PermissionLevel level = effectivePermission();
    const QString action = L("镜头内容");
    if (level == PermissionLevel::viewOnly)
        return Lf("你在这个项目里是「仅查看」权限，可以浏览但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。", action);
    if (level == PermissionLevel::canChangeStatus)
        return Lf("你在这个项目里是「可改状态」权限，可以修改镜头拍摄状态，但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。",
                  action);
    return L("当前操作无法完成，请刷新权限后重试。");
}

std::optional<QString> ShotListController::pasteError() const
{
    if (!m_pasteError)
        return std::nullopt;
    // The wording is evaluated at each call, so a callable that translates its text follows the
    // current interface language.
    return m_pasteError();
}

void ShotListController::setPasteError(const std::optional<QString> &text, ImageSource source)
{
    // Clearing an error that is not there changes nothing: no signal goes out and the recorded
    // source stays as it was.
    if (!text && !m_pasteError)
        return;
    setPasteErrorWording(text ? std::function<QString()>([t = *text] { return t; }) : std::function<QString()>(),
                         source);
}

void ShotListController::setPasteErrorWording(std::function<QString()> wording, ImageSource source)
{
    m_pasteError = std::move(wording);
    m_pasteErrorSource = source;
    Q_EMIT pasteErrorChanged();
}

// ---- add shot

void ShotListController::addShot()
{
    if (!canEdit()) {
        deny();
        return;
    }
    if (!m_project)
        return;
    Shot *shot = undo().addShot(m_project, m_context);
    if (!shot)
        return;
    // Views that receive this note get the shot's remote id instead of a pointer, so they look the
    // shot up themselves. The note goes out before shotAdded.
    foundation::NotificationBus::instance().post(QString::fromLatin1(focusContentNote),
                                                 QVariant::fromValue(shot->remoteId()));
    Q_EMIT shotAdded(shot);
}

void ShotListController::clearSelection()
{
    setSelectedShot(nullptr);
}

bool ShotListController::openInspectorOnAddShot() const
{
    // A user who has never set this preference counts as having it on.
    return settings().boolValue(QString::fromLatin1(openInspectorKey)).value_or(true);
}

// ---- a shot handed to the board

std::optional<QUuid> ShotListController::boardFocusShotId() const
{
    return std::nullopt;
}

void ShotListController::returnFromBoardFocus()
{
}

// ---- toolbar

void ShotListController::setShowFilter(bool on)
{
    if (m_showFilter == on)
        return;
    m_showFilter = on;
    Q_EMIT popoversChanged();
}

void ShotListController::setShowColumnsPicker(bool on)
{
    if (m_showColumnsPicker == on)
        return;
    m_showColumnsPicker = on;
    Q_EMIT popoversChanged();
}

void ShotListController::setManageMode(bool on)
{
    if (m_manageMode == on)
        return;
    // Stored before the batch controller is told, because its manageModeChanged comes back to this
    // method. Leaving the mode also drops the selection, so the next round starts with nothing
    // selected.
    m_manageMode = on;
    m_batch->setManageMode(on);
    if (!on)
        m_batch->setSelection({});
    Q_EMIT manageModeChanged();
}

void ShotListController::toggleSelectMode()
{
    // Leaving select mode is never refused (the right may have gone while
    // it was on).
    if (!m_manageMode && !canStatus()) {
        deny();
        return;
    }
    setManageMode(!m_manageMode);
}

void ShotListController::exportFiltered()
{
    setShowFilter(false);
    if (m_params.onExportFiltered)
        m_params.onExportFiltered();
}

QList<Shot *> ShotListController::shots() const
{
    return m_filter->shots();
}

// ---- column layout

const cols::ShotColumnLayout &ShotListController::columnLayout() const
{
    return m_layout->layout();
}

void ShotListController::applyColumnLayout(const cols::ShotColumnLayout &layout)
{
    m_layout->change(layout);
}

// Tells whether the layout shown belongs to the current user and project. Without a session the
// answer is true, since the initial layout is then the one meant to be shown; with one, the layout
// must be open under the same user id and project id.
bool ShotListController::isColumnLayoutInPlace() const
{
    const auto s = session();
    if (!s)
        return true;
    return m_layout->isOpen() && m_project && m_layout->userId() == s->userId
        && m_layout->projectId() == m_project->remoteId();
}

QList<cols::ShotColumn> ShotListController::visibleColumns() const
{
    return columnLayout().visibleColumns();
}

void ShotListController::revealColumns(const QList<cols::ShotColumn> &given)
{
    cols::ShotColumnLayout l = columnLayout();
    QList<cols::ShotColumn> visible = cols::ShotColumnLayout::decodeVisible(l.columnsRaw);
    for (const auto &c : given) {
        if (!visible.contains(c))
            visible.append(c);
    }
    // The visible set is rebuilt in the saved column order, so a revealed column takes its usual
    // place and not the end. With order A B C D, visible A D and B revealed, the list A D B
    // becomes A B D.
    QList<cols::ShotColumn> list;
    for (const auto &c : cols::ShotColumnLayout::decodeOrder(l.orderRaw)) {
        if (visible.contains(c))
            list.append(c);
    }
    l.columnsRaw = cols::ShotColumnLayout::encodeVisible(list);
    applyColumnLayout(l);
}

void ShotListController::reorderColumns(const QList<cols::ShotColumn> &given)
{
    cols::ShotColumnLayout l = columnLayout();
    QList<cols::ShotColumn> full = cols::ShotColumnLayout::decodeOrder(l.orderRaw);
    qsizetype next = 0;
    // The given columns are dealt out over the slots they already occupy, and columns not given
    // keep theirs. With order A B C D and given D A C, slot B is skipped and the result is D B A
    // C. The check on next stops the reading at the end of given.
    for (auto &c : full) {
        if (given.contains(c) && next < given.size())
            c = given.at(next++);
    }
    l.orderRaw = cols::ShotColumnLayout::encodeOrder(full);
    applyColumnLayout(l);
}

void ShotListController::hideColumn(const QString &id)
{
    cols::ShotColumnLayout l = columnLayout();
    if (id.startsWith(QLatin1String("custom:"))) {
        l.setCustomVisible(id, false);
    } else if (id == QLatin1String("content")) {
        l.showContent = false;
    } else if (id == QLatin1String("thumb")) {
        // Any other id has its first four characters cut off as a prefix, and the rest must be a
        // column's raw value. An id that matches nothing leaves the copy unchanged.
        l.showThumbnail = false;
    } else if (const auto column = cols::ShotColumn::fromRawValue(QStringView(id).mid(4))) {
        QList<cols::ShotColumn> visible = cols::ShotColumnLayout::decodeVisible(l.columnsRaw);
        visible.removeAll(*column);
        l.columnsRaw = cols::ShotColumnLayout::encodeVisible(visible);
    }
    applyColumnLayout(l);
}

QList<model::ProjectCustomColumn> ShotListController::visibleCustomColumns() const
{
    QList<model::ProjectCustomColumn> out;
    if (!m_project)
        return out;
    for (const auto &c : m_project->activeCustomColumns()) {
        if (isCustomColumnVisible(QStringLiteral("custom:") + c.id))
            out.append(c);
    }
    return out;
}

bool ShotListController::isCustomColumnVisible(const QString &key) const
{
    const auto &l = columnLayout();
    // A column is hidden only if the layout knows it and does not list it as visible, so a newly
    // made column shows up by itself. With known a, b and visible a: a is shown, b is hidden, and
    // a new c is shown.
    return l.customVisible.contains(key) || !l.customKnown.contains(key);
}

void ShotListController::setCustomColumnVisible(const QString &key, bool visible)
{
    cols::ShotColumnLayout l = columnLayout();
    l.setCustomVisible(key, visible);
    applyColumnLayout(l);
}

void ShotListController::setShowThumbnail(bool on)
{
    cols::ShotColumnLayout l = columnLayout();
    l.showThumbnail = on;
    applyColumnLayout(l);
}

void ShotListController::setShowContent(bool on)
{
    cols::ShotColumnLayout l = columnLayout();
    l.showContent = on;
    applyColumnLayout(l);
}

// ---- menus

void ShotListController::exportCard(Shot *shot)
{
    if (!shot)
        return;
    // The shot's own project is preferred, and the list's project stands in when the shot has
    // none.
    if (m_services.exportCard)
        m_services.exportCard(shot, shot->project() ? shot->project() : m_project.data());
    else
        ShotCardExporter::instance().start(shot, shot->project() ? shot->project() : m_project.data());
}

void ShotListController::openComments(Shot *shot)
{
    if (shot && m_params.onOpenComments)
        m_params.onOpenComments(shot);
}

QList<MenuRow> ShotListController::shotMenu(Shot *shot)
{
    QPointer<ShotListController> self(this);
    ShotMenuContext c;
    c.project = m_project;
    c.context = m_context;
    // level is fixed when the menu is built, while levelNow asks again when called, so an entry
    // can notice rights lost while the menu was open. Once the list is gone, levelNow answers
    // view-only.
    c.level = effectivePermission();
    c.levelNow = [self] { return self ? self->effectivePermission() : model::PermissionLevel(model::PermissionLevel::viewOnly); };
    c.openInspectorOnAdd = openInspectorOnAddShot();
    c.onDenied = denyAction();
    c.isSelected = [self](const Shot *s) { return self && self->selectedShot() == s; };
    c.setSelection = [self](Shot *s) {
        if (self)
            self->setSelectedShot(s);
    };
    c.onOpenComments = m_params.onOpenComments;
    c.exportCard = [self](Shot *s, model::Project *) {
        if (self)
            self->exportCard(s);
    };
    c.undo = &undo();
    return shotContextMenu(shot, c);
}

// ---- lightbox

void ShotListController::openLightbox(Shot *shot, int start)
{
    if (!shot)
        return;
    // The watch on the previously shown shot is dropped first; otherwise the deletion of that shot
    // would close the lightbox now open on another one.
    disconnect(m_lightboxShotGone);
    m_lightbox = Lightbox{shot, start};
    // The lightbox goes with its shot: deleted by another member (or with
    // its project), it would stay open over images of a shot that is gone.
    m_lightboxShotGone = whenShotGone(shot, this, [this] { closeLightbox(); });
    Q_EMIT lightboxChanged();
}

void ShotListController::closeLightbox()
{
    if (!m_lightbox)
        return;
    disconnect(m_lightboxShotGone);
    m_lightbox.reset();
    Q_EMIT lightboxChanged();
}

// The paths are read from the shot at each call and not kept, so images added or removed while the
// lightbox is open show up at the next call.
QStringList ShotListController::lightboxPaths() const
{
    if (!m_lightbox || !m_lightbox->shot)
        return {};
    return imagePaths(*m_lightbox->shot);
}

QString ShotListController::lightboxTitle() const
{
    if (!m_lightbox || !m_lightbox->shot)
        return {};
    return Lf("镜号 %@", m_lightbox->shot->shotNumber());
}

int ShotListController::lightboxStart() const
{
    if (!m_lightbox)
        return 0;
    const int count = int(lightboxPaths().size());
    // The requested index is held within the images that exist now. With 3 images a start of 5
    // becomes 2; with none the upper bound is max(0, -1) = 0, which keeps the clamp range valid
    // and gives 0.
    return std::clamp(m_lightbox->start, 0, std::max(0, count - 1));
}

} // namespace shots::board

#include "moc_ShotListController.cpp"
