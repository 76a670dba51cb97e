/*
 * Coordinates one project's shot area: it builds the filter, column layout, picker, batch and
 * custom column controllers, joins their signals to its own, and keeps mode and selection in step
 * with the window through bindings. start() installs an undo manager, opens the filter and begins
 * the asynchronous permission fetch; stop() voids a fetch still running and closes the filter.
 * Many setters return early on an equal value, which also ends loops between controllers that echo
 * each other's changes. Column edits copy the current layout, change the copy and pass it whole to
 * applyColumnLayout().
 */
#include "shots/workspace/ShotAreaController.h"

#include "shots/workspace/ShotActions.h"
#include "shots/workspace/ShotCardExport.h"
#include "shots/workspace/CardTexts.h"

#include "cloudsync/MembershipSync.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "foundation/UndoManager.h"
#include "model/Project.h"
#include "model/Shot.h"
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

namespace shots::workspace {

namespace {
// The first three are notification names, the last a settings key. The add command comes in over
// the bus; the focus note goes out with the new shot's remote id, the rename note with the column
// key.
constexpr char kvAddShot[] = "kvAddShot";
constexpr char focusContentNote[] = "kv.table.focusContent";
constexpr char renameColumnNote[] = "kv.table.renameColumn";
constexpr char openInspectorKey[] = "mac.openInspectorOnAddShot";
} // namespace

// The project and context are read from params before it is moved from. That holds because
// m_project and m_context are declared before m_params, and members are initialised in declaration
// order.
ShotAreaController::ShotAreaController(Params params, Services services, QObject *parent)
    : QObject(parent), m_project(params.project), m_context(params.context), m_params(std::move(params)),
      m_services(std::move(services))
{
    // The starting values go straight into the members. The setters would write back to the
    // window, and setSelectedShot() would also reach m_batch, which does not exist yet.
    m_sidebarVisible = m_params.sidebarVisible;
    if (m_params.mode.get)
        m_mode = m_params.mode.get();
    if (m_params.selectedShot.get)
        m_selectedShot = m_params.selectedShot.get();

    // The controllers lend each other raw pointers: the picker holds the layout, the batch holds
    // the operations and the filter. Their members are declared lender first, so destruction in
    // reverse order removes a borrower before what it borrows. Keep that order when adding one.
    m_filter = std::make_unique<cols::ShotFilterController>();
    m_filter->setProject(m_project);
    connect(m_filter.get(), &cols::ShotFilterController::stateChanged, this, &ShotAreaController::shotsChanged);
    connect(m_filter.get(), &cols::ShotFilterController::contentsChanged, this, &ShotAreaController::shotsChanged);

    cols::LayoutStorage storage = m_services.layoutStorage ? *m_services.layoutStorage
                                                           : cols::LayoutStorage::onBackend();
    m_layout = std::make_unique<cols::ColumnLayoutController>(std::move(storage), settings());
    connect(m_layout.get(), &cols::ColumnLayoutController::layoutChanged, this, &ShotAreaController::layoutChanged);
    m_picker = std::make_unique<cols::ColumnPickerController>(m_layout.get());

    m_batchOps = std::make_unique<cols::ShotUndoOperations>(undo(), m_context);
    m_batch = std::make_unique<cols::ShotBatchController>(m_project, m_batchOps.get());
    m_batch->setFilter(m_filter.get());
    m_batch->setOnDenied(denyAction());
    // Given as a callback so that the user is looked up when asked for and a later sign-in is
    // picked up. The id has the same lower-case form that effectivePermission() uses.
    m_batch->setUserId([this]() -> std::optional<QString> {
        const auto s = session();
        if (!s)
            return std::nullopt;
        return foundation::text::uuidLower(s->userId);
    });
    // Select mode and the current shot are kept both here and in the batch controller, and each
    // side tells the other. This route ends at the equality test in setManageMode(), the next at
    // the comparison before setSelectedShot().
    connect(m_batch.get(), &cols::ShotBatchController::manageModeChanged, this,
            [this] { setManageMode(m_batch->isManageMode()); });
    connect(m_batch.get(), &cols::ShotBatchController::currentShotChanged, this, [this] {
        if (m_batch->currentShot() != selectedShot())
            setSelectedShot(m_batch->currentShot());
    });

    m_columns = std::make_unique<CustomColumnsController>(m_project, m_context);
    // This controller asks for the level through a callback, while the batch controller holds a
    // copy that has to be pushed again on permissionChanged.
    m_columns->setPermission([this] { return effectivePermission(); });
    m_columns->setOnDenied(denyAction());
    m_columns->setUndo(&undo());
    if (m_services.pushColumns)
        m_columns->setPush(m_services.pushColumns);
    m_columns->setOnShowColumn([this](const QString &key) { setCustomColumnVisible(key, true); });
    m_columns->setOnRenameRequest([](const QString &key) {
        foundation::NotificationBus::instance().post(QString::fromLatin1(renameColumnNote), key);
    });
    // Custom column changes arrive by two routes, from the columns controller here and from the
    // project's own JSON property below. Both refill the picker and signal layoutChanged, because
    // visibleCustomColumns() is computed from the project's list as well as from the layout.
    connect(m_columns.get(), &CustomColumnsController::columnsChanged, this, [this] {
        m_picker->setCustomColumns(m_project ? m_project->activeCustomColumns() : QList<model::ProjectCustomColumn>());
        Q_EMIT layoutChanged();
    });
    if (m_project) {
        connect(m_project.data(), &model::Project::customColumnsJSONChanged, this, [this] {
            m_picker->setCustomColumns(m_project ? m_project->activeCustomColumns()
                                                 : QList<model::ProjectCustomColumn>());
            Q_EMIT layoutChanged();
        });
        m_picker->setCustomColumns(m_project->activeCustomColumns());
    }

    // Passes a new level on to the parts that store it. Without edit rights the picker's add
    // action is replaced by an empty function.
    connect(this, &ShotAreaController::permissionChanged, this, [this] {
        m_batch->setPermission(effectivePermission());
        if (canEdit())
            m_picker->setOnAddColumn([this](const QString &type) { m_columns->addColumn(type); });
        else
            m_picker->setOnAddColumn({});
    });
    // Emitted by hand to run the handler above once, so that the batch controller and the picker
    // start with the current level instead of waiting for the first change.
    Q_EMIT permissionChanged();

    m_addShotSubscription = foundation::NotificationBus::instance().subscribe(
        QString::fromLatin1(kvAddShot), this, [this](const foundation::Notification &) { handleAddShotCommand(); });

    openLayout();
}

// The undo registrar may be shared and outlive this area, so it must not keep a pointer to
// m_ownUndo, which is destroyed with the members right after this body. A window's manager is left
// in place.
ShotAreaController::~ShotAreaController()
{
    stop();
    if (undo().manager() == m_ownUndo.get())
        undo().setManager(nullptr);
}

editing::ShotUndo &ShotAreaController::undo() const
{
    return m_services.undo ? *m_services.undo : editing::ShotUndo::instance();
}

foundation::Settings &ShotAreaController::settings() const
{
    return m_services.settings ? *m_services.settings : foundation::Settings::instance();
}

std::optional<AreaSession> ShotAreaController::session() const
{
    return m_services.session ? m_services.session() : std::nullopt;
}

// ---- on screen

void ShotAreaController::start()
{
    // A second start() without a stop() does nothing, so the filter is not opened twice and no
    // extra fetch begins.
    if (m_started)
        return;
    m_started = true;
    setUndoManager(m_windowUndo);
    m_filter->open();
    // The returned task is dropped on purpose: a QCoro task starts running at once and finishes by
    // itself, so start() does not wait for the answer.
    fetchPermission(m_project);
}

void ShotAreaController::stop()
{
    if (!m_started)
        return;
    m_started = false;
    // Raising the generation makes a fetch in flight stale. If it began as number 1, the counter
    // is now 2 and its answer is thrown away when it arrives.
    ++m_permissionGeneration;
    m_filter->close();
    m_layout->flush();
}

void ShotAreaController::sceneBecameActive()
{
    m_layout->refresh();
}

// Only a different user matters here; new tokens for the same user leave the layout alone. The
// permission signal is needed because the local rule in effectivePermission() depends on the user
// id.
void ShotAreaController::sessionChanged()
{
    const auto s = session();
    const std::optional<QUuid> user = s ? std::optional<QUuid>(s->userId) : std::nullopt;
    if (user == m_layoutUser)
        return;
    openLayout();
    Q_EMIT permissionChanged();
}

// Opens the layout of the signed-in user for this project, or falls back to the initial layout
// when either is missing. The in-place state is read before and after, so its signal fires only on
// a real change, while layoutChanged is always sent.
void ShotAreaController::openLayout()
{
    const auto s = session();
    const bool wasInPlace = isColumnLayoutInPlace();
    if (!s || !m_project) {
        m_layoutUser.reset();
        m_layout->close();
        m_layout->change(cols::ShotColumnLayout::initial());
    } else {
        m_layoutUser = s->userId;
        m_layout->open(m_project->remoteId(), s->userId);
    }
    if (wasInPlace != isColumnLayoutInPlace())
        Q_EMIT layoutInPlaceChanged();
    Q_EMIT layoutChanged();
}

// A null manager selects the area's own, which is created on first need and then kept.
// m_windowUndo stores the argument before the fallback is chosen, so undoManager() can tell the
// two apart.
void ShotAreaController::setUndoManager(foundation::UndoManager *manager)
{
    m_windowUndo = manager;
    if (!manager) {
        if (!m_ownUndo)
            m_ownUndo = std::make_unique<foundation::UndoManager>();
        manager = m_ownUndo.get();
    }
    undo().setManager(manager);
}

foundation::UndoManager *ShotAreaController::undoManager() const
{
    return m_windowUndo ? m_windowUndo.data() : m_ownUndo.get();
}

// Asks for the user's level and stores it as m_syncedPermission. The project is taken as a
// QPointer by value, so the coroutine keeps its own copy and sees null if the project is deleted
// while it waits.
QCoro::Task<> ShotAreaController::fetchPermission(QPointer<model::Project> project)
{
    if (!project)
        co_return;
    QPointer<ShotAreaController> self(this);
    const quint64 generation = ++m_permissionGeneration;
    PermissionLevel level = PermissionLevel::viewOnly;
    if (m_services.fetchPermission) {
        // The function is copied into the coroutine, since m_services goes away with the
        // controller and the callable must last through the wait.
        auto fetch = m_services.fetchPermission;
        level = co_await fetch(project.data());
    } else {
        cloudsync::SyncContext ctx(m_context.data());
        level = co_await cloudsync::MembershipSync::fetchPermission(ctx, project.data());
    }
    // After the wait, this may be gone, so self has to be tested before any member is read. The
    // other tests drop an answer overtaken by a newer fetch or by stop(), and one for a project
    // that is no longer current.
    if (!self || generation != m_permissionGeneration || project != m_project)
        co_return;
    // An empty optional never equals a level, so the first answer is always stored and signalled,
    // even if it matches the local rule.
    if (m_syncedPermission == level)
        co_return;
    m_syncedPermission = level;
    Q_EMIT permissionChanged();
}

// ---- mode and selection

ShotAreaController::Mode ShotAreaController::mode() const
{
    return m_mode;
}

// The window's binding is written first, even when the local mode already matches. If the window
// answers at once through modeDidChange(), m_mode is updated there and the test below returns, so
// modeChanged is sent once.
void ShotAreaController::setMode(Mode mode)
{
    if (m_params.mode.set)
        m_params.mode.set(mode);
    if (m_mode == mode)
        return;
    m_mode = mode;
    // Switching mode leaves select mode and closes the popovers.
    setManageMode(false);
    setShowFilter(false);
    setShowColumnsPicker(false);
    Q_EMIT modeChanged();
}

// Takes over a mode the window has already set. It reads the binding without writing it, so the
// change is not sent back, but it does the same clean-up as setMode().
void ShotAreaController::modeDidChange()
{
    if (m_params.mode.get && m_params.mode.get() != m_mode) {
        const Mode m = m_params.mode.get();
        m_mode = m;
        setManageMode(false);
        setShowFilter(false);
        setShowColumnsPicker(false);
        Q_EMIT modeChanged();
    }
}

model::Shot *ShotAreaController::selectedShot() const
{
    return m_selectedShot.data();
}

void ShotAreaController::setSelectedShot(model::Shot *shot)
{
    if (m_params.selectedShot.set)
        m_params.selectedShot.set(QPointer<Shot>(shot));
    if (m_selectedShot == shot)
        return;
    // Stored before the batch controller is told: its currentShotChanged handler then finds both
    // selections equal and does not call back in here.
    m_selectedShot = shot;
    m_batch->setCurrentShot(shot);
    Q_EMIT selectedShotChanged();
}

void ShotAreaController::selectedShotDidChange()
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

void ShotAreaController::setSidebarVisible(bool visible)
{
    if (m_sidebarVisible == visible)
        return;
    m_sidebarVisible = visible;
    Q_EMIT sidebarVisibleChanged();
}

// ---- permission

PermissionLevel ShotAreaController::effectivePermission() const
{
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

bool ShotAreaController::canEdit() const
{
    return mayEdit(effectivePermission());
}

bool ShotAreaController::canStatus() const
{
    return mayChangeStatus(effectivePermission());
}

void ShotAreaController::deny()
{
    setNoPermissionShown(true);
}

// The returned function holds a guarded pointer, so copies kept by menus or other controllers do
// nothing once the area is gone.
std::function<void()> ShotAreaController::denyAction()
{
    QPointer<ShotAreaController> self(this);
    return [self] {
        if (self)
            self->deny();
    };
}

void ShotAreaController::setNoPermissionShown(bool shown)
{
    if (m_showNoPerm == shown)
        return;
    m_showNoPerm = shown;
    Q_EMIT noPermissionShownChanged();
}

QString ShotAreaController::noPermissionTitle()
{
    return L("没有编辑权限");
}

// Only the view-only and status-only levels have their own wording; any other level gets the
// general advice to refresh.
QString ShotAreaController::noPermissionMessage() const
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

void ShotAreaController::setPasteError(const std::optional<QString> &text)
{
    if (m_pasteError == text)
        return;
    m_pasteError = text;
    Q_EMIT pasteErrorChanged();
}

// ---- tabs, add shot

void ShotAreaController::selectMode(Mode m)
{
    switch (m) {
    case Mode::Board:
        setMode(Mode::Board);
        return;
    case Mode::Schedule:
        if (m_scheduleBoardShotId)
            returnToSchedule();
        else
            setMode(Mode::Schedule);
        return;
    case Mode::Table:
    case Mode::CallSheet:
    case Mode::IdeaBoard:
        if (m_scheduleBoardShotId || m_scheduleScrollRestoreShotId) {
            m_scheduleBoardShotId.reset();
            m_scheduleScrollRestoreShotId.reset();
            Q_EMIT scheduleChanged();
        }
        setMode(m);
        return;
    }
}

// Permission is tested before the project, so a user without edit rights gets the alert even when
// no project is left. The shot is created through the undo registrar, which can return null;
// nothing is announced then.
void ShotAreaController::addShot()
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
    foundation::NotificationBus::instance().post(QString::fromLatin1(focusContentNote),
                                                 QVariant::fromValue(shot->remoteId()));
    Q_EMIT shotAdded(shot);
}

// The command is ignored outside the table and the board.
void ShotAreaController::handleAddShotCommand()
{
    if (mode() == Mode::Table || mode() == Mode::Board)
        addShot();
}

void ShotAreaController::clearSelection()
{
    setSelectedShot(nullptr);
}

bool ShotAreaController::openInspectorOnAddShot() const
{
    return settings().boolValue(QString::fromLatin1(openInspectorKey)).value_or(true);
}

// ---- schedule and board

void ShotAreaController::openShotFromSchedule(Shot *shot)
{
    if (!shot)
        return;
    m_filter->clear();
    setSelectedShot(nullptr);
    m_scheduleScrollRestoreShotId.reset();
    m_scheduleBoardShotId = shot->remoteId();
    Q_EMIT scheduleChanged();
    setMode(Mode::Board);
}

// The id moves from the board slot to the scroll slot, where it stays until
// scheduleDidRestoreScroll() or a tab change clears it. This also happens before the mode switch,
// so the schedule can read it on showing.
void ShotAreaController::returnToSchedule()
{
    m_scheduleScrollRestoreShotId = m_scheduleBoardShotId;
    m_scheduleBoardShotId.reset();
    Q_EMIT scheduleChanged();
    setSelectedShot(nullptr);
    setMode(Mode::Schedule);
}

void ShotAreaController::scheduleDidRestoreScroll()
{
    if (!m_scheduleScrollRestoreShotId)
        return;
    m_scheduleScrollRestoreShotId.reset();
    Q_EMIT scheduleChanged();
}

void ShotAreaController::setScheduleCollapsed(const QSet<QString> &collapsed)
{
    if (m_scheduleCollapsed == collapsed)
        return;
    m_scheduleCollapsed = collapsed;
    Q_EMIT scheduleChanged();
}

// ---- toolbar

void ShotAreaController::setShowFilter(bool on)
{
    if (m_showFilter == on)
        return;
    m_showFilter = on;
    Q_EMIT popoversChanged();
}

void ShotAreaController::setShowColumnsPicker(bool on)
{
    if (m_showColumnsPicker == on)
        return;
    m_showColumnsPicker = on;
    Q_EMIT popoversChanged();
}

void ShotAreaController::setManageMode(bool on)
{
    if (m_manageMode == on)
        return;
    // The flag is set before the batch controller is told, because its signal leads back into this
    // method and must meet the equality test. Leaving select mode also empties the checked shots.
    m_manageMode = on;
    m_batch->setManageMode(on);
    if (!on)
        m_batch->setSelection({});
    Q_EMIT manageModeChanged();
}

// Selecting needs only the right to change status, which is weaker than the edit right addShot()
// asks for.
void ShotAreaController::toggleSelectMode()
{
    if (!canStatus()) {
        deny();
        return;
    }
    setManageMode(!m_manageMode);
}

void ShotAreaController::exportFiltered()
{
    setShowFilter(false);
    if (m_params.onExportFiltered)
        m_params.onExportFiltered();
}

QList<Shot *> ShotAreaController::shots() const
{
    return m_filter->shots();
}

// ---- column layout

const cols::ShotColumnLayout &ShotAreaController::columnLayout() const
{
    return m_layout->layout();
}

void ShotAreaController::applyColumnLayout(const cols::ShotColumnLayout &layout)
{
    m_layout->change(layout);
}

// Tells whether the layout on show belongs to the current user and project. Signed out counts as
// in place, since the initial layout is then the right one; signed in without a project does not.
bool ShotAreaController::isColumnLayoutInPlace() const
{
    const auto s = session();
    if (!s)
        return true;
    return m_layout->isOpen() && m_project && m_layout->userId() == s->userId
        && m_layout->projectId() == m_project->remoteId();
}

QList<cols::ShotColumn> ShotAreaController::visibleColumns() const
{
    return columnLayout().visibleColumns();
}

// Adds columns to the visible set, then rebuilds the list in the stored order. With A and C
// visible, B given and the order C, B, A, the result is C, B, A.
void ShotAreaController::revealColumns(const QList<cols::ShotColumn> &given)
{
    cols::ShotColumnLayout l = columnLayout();
    QList<cols::ShotColumn> visible = cols::ShotColumnLayout::decodeVisible(l.columnsRaw);
    for (const auto &c : given) {
        if (!visible.contains(c))
            visible.append(c);
    }
    QList<cols::ShotColumn> list;
    for (const auto &c : cols::ShotColumnLayout::decodeOrder(l.orderRaw)) {
        if (visible.contains(c))
            list.append(c);
    }
    l.columnsRaw = cols::ShotColumnLayout::encodeVisible(list);
    applyColumnLayout(l);
}

// Rearranges only the given columns among the slots they already hold, so hidden columns stay put.
// With the order A, B, C, D and D, B given, B's slot takes D and D's slot takes B: A, D, C, B.
void ShotAreaController::reorderColumns(const QList<cols::ShotColumn> &given)
{
    cols::ShotColumnLayout l = columnLayout();
    QList<cols::ShotColumn> full = cols::ShotColumnLayout::decodeOrder(l.orderRaw);
    qsizetype next = 0;
    for (auto &c : full) {
        if (given.contains(c) && next < given.size())
            c = given.at(next++);
    }
    l.orderRaw = cols::ShotColumnLayout::encodeOrder(full);
    applyColumnLayout(l);
}

void ShotAreaController::hideColumn(const QString &id)
{
    cols::ShotColumnLayout l = columnLayout();
    // Custom ids must be caught first, or the last branch would cut into their prefix. That branch
    // drops the first four characters and parses the rest; an id that matches nothing leaves the
    // layout unchanged.
    if (id.startsWith(QLatin1String("custom:"))) {
        l.setCustomVisible(id, false);
    } else if (id == QLatin1String("content")) {
        l.showContent = false;
    } else if (id == QLatin1String("thumb")) {
        l.showThumbnail = false;
    } else if (const auto column = cols::ShotColumn::fromRawValue(QStringView(id).mid(4))) {
        QList<cols::ShotColumn> visible = cols::ShotColumnLayout::decodeVisible(l.columnsRaw);
        visible.removeAll(*column);
        l.columnsRaw = cols::ShotColumnLayout::encodeVisible(visible);
    }
    applyColumnLayout(l);
}

QList<model::ProjectCustomColumn> ShotAreaController::visibleCustomColumns() const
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

// A column the layout has never recorded counts as visible, so newly added ones show up. With a
// and b known and only a visible, b is hidden, while an unrecorded c is shown.
bool ShotAreaController::isCustomColumnVisible(const QString &key) const
{
    const auto &l = columnLayout();
    return l.customVisible.contains(key) || !l.customKnown.contains(key);
}

void ShotAreaController::setCustomColumnVisible(const QString &key, bool visible)
{
    cols::ShotColumnLayout l = columnLayout();
    l.setCustomVisible(key, visible);
    applyColumnLayout(l);
}

void ShotAreaController::setShowThumbnail(bool on)
{
    cols::ShotColumnLayout l = columnLayout();
    l.showThumbnail = on;
    applyColumnLayout(l);
}

void ShotAreaController::setShowContent(bool on)
{
    cols::ShotColumnLayout l = columnLayout();
    l.showContent = on;
    applyColumnLayout(l);
}

// ---- menus

void ShotAreaController::exportCard(Shot *shot)
{
    if (!shot)
        return;
    // The shot's own project is preferred, with the area's as the fallback.
    if (m_services.exportCard)
        m_services.exportCard(shot, shot->project() ? shot->project() : m_project.data());
    else
        ShotCardExporter::instance().start(shot, shot->project() ? shot->project() : m_project.data());
}

void ShotAreaController::openComments(Shot *shot)
{
    if (shot && m_params.onOpenComments)
        m_params.onOpenComments(shot);
}

// Builds the rows from a snapshot of the level and the inspector setting, so the menu should be
// requested afresh each time it opens. The callbacks go through a guarded pointer because rows can
// outlive the area.
QList<MenuRow> ShotAreaController::shotMenu(Shot *shot)
{
    QPointer<ShotAreaController> self(this);
    ShotMenuContext c;
    c.project = m_project;
    c.context = m_context;
    c.level = effectivePermission();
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

void ShotAreaController::openLightbox(Shot *shot, int start)
{
    if (!shot)
        return;
    m_lightbox = Lightbox{shot, start};
    Q_EMIT lightboxChanged();
}

void ShotAreaController::closeLightbox()
{
    if (!m_lightbox)
        return;
    m_lightbox.reset();
    Q_EMIT lightboxChanged();
}

// Read from the shot on each call, so image changes show through. The shot is held weakly: if it
// is deleted, the list is empty although the lightbox still counts as open.
QStringList ShotAreaController::lightboxPaths() const
{
    if (!m_lightbox || !m_lightbox->shot)
        return {};
    return imagePaths(*m_lightbox->shot);
}

QString ShotAreaController::lightboxTitle() const
{
    if (!m_lightbox || !m_lightbox->shot)
        return {};
    return Lf("镜号 %@", m_lightbox->shot->shotNumber());
}

int ShotAreaController::lightboxStart() const
{
    if (!m_lightbox)
        return 0;
    const int count = int(lightboxPaths().size());
    // Keeps the index within the current paths: start 5 with three images gives 2, a negative
    // start gives 0. The inner max keeps the upper bound at 0 for an empty list, as std::clamp
    // requires bounds in order.
    return std::clamp(m_lightbox->start, 0, std::max(0, count - 1));
}

} // namespace shots::workspace
