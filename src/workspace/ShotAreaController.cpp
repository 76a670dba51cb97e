/*
 * Keeps the workspace's authoring mode in step with the window's binding and runs the hand-over
 * between schedule and board. setMode() writes the binding, modeDidChange() reads it, and both
 * clear the old mode's leftovers before modeChanged goes out. The hand-over is two optional shot
 * ids: one is set while the board shows a shot opened from the schedule, the other while the
 * schedule still has to scroll back to it.
 */
#include "workspace/ShotAreaController.h"

#include "foundation/NotificationBus.h"
#include "model/Shot.h"
#include "shots/board/CustomColumnsController.h"
#include "shots/columns/ShotFilterController.h"

using model::Shot;

namespace workspace {

namespace {
constexpr char kvAddShot[] = "kvAddShot";

shots::board::ShotListParams listParams(const ShotAreaParams &params)
{
    return {.project = params.project,
            .context = params.context,
            .selectedShot = params.selectedShot,
            .onOpenComments = params.onOpenComments,
            .onExportFiltered = params.onExportFiltered};
}
} // namespace

ShotAreaController::ShotAreaController(Params params, Services services, QObject *parent)
    : ShotListController(listParams(params), std::move(services), parent), m_modeBinding(std::move(params.mode)),
      m_sidebarVisible(params.sidebarVisible)
{
    // Without a getter the mode stays at the member's default, Table.
    if (m_modeBinding.get)
        m_mode = m_modeBinding.get();
    // The board follows every change of the hand-over.
    connect(this, &ShotAreaController::scheduleChanged, this, &ShotListController::boardFocusChanged);
    m_addShotSubscription = foundation::NotificationBus::instance().subscribe(
        QString::fromLatin1(kvAddShot), this, [this](const foundation::Notification &) { handleAddShotCommand(); });
}

ShotAreaController::~ShotAreaController() = default;

// ---- mode

ShotAreaController::Mode ShotAreaController::mode() const
{
    return m_mode;
}

void ShotAreaController::setMode(Mode mode)
{
    // The binding is written before the cached mode. If the setter leads back into
    // modeDidChange(), that call has already updated m_mode and emitted, and the comparison below
    // ends this one without a second signal.
    if (m_modeBinding.set)
        m_modeBinding.set(mode);
    if (m_mode == mode)
        return;
    m_mode = mode;
    leaveModeState();
    Q_EMIT modeChanged();
}

void ShotAreaController::leaveModeState()
{
    // Switching mode leaves select mode and closes the popovers; the table's
    // options editor and column deletion question go with the table (left
    // open, the same column's editor or question would not open again).
    setManageMode(false);
    setShowFilter(false);
    setShowColumnsPicker(false);
    if (auto *columns = customColumns()) {
        columns->setEditingOptions(std::nullopt);
        columns->setDeleting(std::nullopt);
    }
}

void ShotAreaController::modeDidChange()
{
    if (m_modeBinding.get && m_modeBinding.get() != m_mode) {
        const Mode m = m_modeBinding.get();
        m_mode = m;
        leaveModeState();
        Q_EMIT modeChanged();
    }
}

void ShotAreaController::setSidebarVisible(bool visible)
{
    if (m_sidebarVisible == visible)
        return;
    m_sidebarVisible = visible;
    Q_EMIT sidebarVisibleChanged();
}

// ---- tabs, add shot

void ShotAreaController::selectMode(Mode m)
{
    switch (m) {
    case Mode::Board:
        setMode(Mode::Board);
        return;
    case Mode::Schedule:
        // While a shot opened from the schedule is on the board, the schedule tab is the way back,
        // so the scroll restore is prepared too.
        if (m_scheduleBoardShotId)
            returnToSchedule();
        else
            setMode(Mode::Schedule);
        return;
    case Mode::Table:
    case Mode::CallSheet:
    case Mode::IdeaBoard:
        // Leaving for one of these views ends the hand-over, so a later visit to the schedule
        // starts without a scroll restore.
        if (m_scheduleBoardShotId || m_scheduleScrollRestoreShotId) {
            m_scheduleBoardShotId.reset();
            m_scheduleScrollRestoreShotId.reset();
            Q_EMIT scheduleChanged();
        }
        setMode(m);
        return;
    }
}

void ShotAreaController::handleAddShotCommand()
{
    if (mode() == Mode::Table || mode() == Mode::Board)
        addShot();
}

// ---- schedule and board

void ShotAreaController::openShotFromSchedule(Shot *shot)
{
    if (!shot)
        return;
    filter()->clear();
    setSelectedShot(nullptr);
    m_scheduleScrollRestoreShotId.reset();
    // The id is set before the mode changes, so a board built on modeChanged already finds its
    // focus shot.
    m_scheduleBoardShotId = shot->remoteId();
    Q_EMIT scheduleChanged();
    setMode(Mode::Board);
}

void ShotAreaController::returnToSchedule()
{
    // The id moves over before setMode(), because the schedule view takes the restore id when it
    // is built.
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

} // namespace workspace

#include "moc_ShotAreaController.cpp"
