#pragma once

// The state and rules of the workspace of one open project: the shot list
// its views share (shots::board::ShotListController: selection, permission,
// column layout, filter, select mode, custom columns, alerts, lightbox,
// menus), the authoring mode (a binding to the window's), the sidebar, the
// add-shot command, and the hand-over between the schedule and the board.
//
// The widgets (ShotArea) show it and forward input; start() is called when
// the area comes on screen, stop() when it leaves.

#include "shots/board/ShotListController.h"
#include "workspace/AuthoringMode.h"

#include <QSet>

namespace workspace {

using AreaSession = shots::board::ShotListSession;
using ShotAreaServices = shots::board::ShotListServices;

// What the main window gives.
struct ShotAreaParams
{
    model::Project *project = nullptr;
    store::Store *context = nullptr;
    ui::Binding<AuthoringMode> mode;                    // the window's authoring mode
    ui::Binding<QPointer<model::Shot>> selectedShot; // the window's selected shot
    bool sidebarVisible = true;
    std::function<void(model::Shot *)> onOpenComments;
    std::function<void()> onExportFiltered;
};

class ShotAreaController : public shots::board::ShotListController
{
    Q_OBJECT
public:
    using Mode = AuthoringMode;
    using Params = ShotAreaParams;

    explicit ShotAreaController(Params params, Services services = {}, QObject *parent = nullptr);
    ~ShotAreaController() override;

    // ---- mode (the window's, through the binding)
    Mode mode() const;
    void setMode(Mode mode);
    // The window changed the mode itself.
    void modeDidChange();
    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible);

    // ---- tabs, add shot, header
    void selectMode(Mode mode);
    // The menu command "kvAddShot".
    void handleAddShotCommand();
    bool showsAddShotButton() const { return mode() == Mode::Table; }
    bool showsToolbar() const { return mode() == Mode::Table || mode() == Mode::Board; }

    // ---- schedule and board hand-over
    void openShotFromSchedule(model::Shot *shot);
    void returnToSchedule();
    void scheduleDidRestoreScroll();
    std::optional<QUuid> scheduleBoardShotId() const { return m_scheduleBoardShotId; }
    std::optional<QUuid> scheduleScrollRestoreShotId() const { return m_scheduleScrollRestoreShotId; }
    QSet<QString> scheduleCollapsed() const { return m_scheduleCollapsed; }
    void setScheduleCollapsed(const QSet<QString> &collapsed);
    // The board's focus is the shot opened from the schedule; its way back
    // is the schedule.
    std::optional<QUuid> boardFocusShotId() const override { return m_scheduleBoardShotId; }
    void returnFromBoardFocus() override { returnToSchedule(); }

Q_SIGNALS:
    void modeChanged();
    void sidebarVisibleChanged();
    void scheduleChanged();

private:
    void leaveModeState();
    ui::Binding<Mode> m_modeBinding;
    Mode m_mode = Mode::Table;
    bool m_sidebarVisible = true;
    std::optional<QUuid> m_scheduleBoardShotId;
    std::optional<QUuid> m_scheduleScrollRestoreShotId;
    QSet<QString> m_scheduleCollapsed;
    QMetaObject::Connection m_addShotSubscription;
};

} // namespace workspace
