#pragma once

// The main window's content after sign-in. It lays out, from the bottom up:
// the header row across the top, the sidebar column (264 pt) and the detail
// area beside it; the sidebar toggle; the account menu, the notifications
// panel, the search overlay and the toast; the settings layer; and the
// window's in-window sheets above everything. Native window decorations
// stay: the header is the first row of the content, not part of a title bar.
//
// All state is the RootController's; the view binds to it and forwards
// input. The shot area of an open project comes from a factory the
// application sets (a plain placeholder without one).
//
//   auto *view = new RootView(services, parent);
//   view->setShotAreaFactory([](const ShotAreaRequest &r) { return new ShotArea(...); });

#include "window/RootController.h"
#include "window/widgets/Overlays.h"

#include <QHash>
#include <QWidget>
#include <functional>

namespace ui { class Sheet; class SheetPresenter; class Transition; }

namespace window {

class AccountMenuOverlay;
class HeaderRow;
class SearchOverlay;
class Sidebar;
class SidebarToggle;

class RootView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 920;
    static constexpr int minimumHeight = 600;

    explicit RootView(const RootServices &services, QWidget *parent = nullptr);
    ~RootView() override;

    RootController *controller() const { return m_controller; }
    void setShotAreaFactory(ShotAreaFactory factory);

    HeaderRow *header() const { return m_header; }
    Sidebar *sidebar() const { return m_sidebar; }
    SidebarToggle *sidebarToggle() const { return m_toggle; }
    DetailArea *detail() const { return m_detail; }
    AccountMenuOverlay *accountMenu() const { return m_accountMenu; }
    NotificationsOverlay *notificationsOverlay() const { return m_notifications; }
    SearchOverlay *searchOverlay() const { return m_search; }
    ToastView *toast() const { return m_toast; }
    SettingsLayer *settingsLayer() const { return m_settings; }
    ui::SheetPresenter *sheetPresenter() const { return m_presenter; }
    // The sidebar's sliding in and out.
    ui::Transition *sidebarTransition() const { return m_sidebarTransition; }
    // The sheet binding of a name ("share", "comments", "shortcuts",
    // "newProject", "teamMembers", "teamSettings", "permission", "activity",
    // "joinProject", "createTeam", "teamTransfer", "editProject",
    // "deleteProject", "headerDelete", "leaveProject", "removeFromTeam").
    ui::Sheet *sheet(const QString &name) const { return m_sheets.value(name).sheet; }
    // Every pending change of the controller shown now (tests).
    void flush();

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct SheetBinding
    {
        ui::Sheet *sheet = nullptr;
        std::function<bool()> presented;
        std::function<void()> clear;
        std::function<QString()> identity;
        QString shownIdentity;
        // Closed only to be shown again for another item: what presents it stays.
        bool switching = false;
    };
    void onChanged(RootController::Field field);
    void escape();
    void relayout();
    void setUpSheets();
    void setUpAlerts();
    void addSheet(const QString &name, std::function<QWidget *()> content, bool dismissOnBackdrop,
                  std::function<bool()> presented, std::function<void()> clear,
                  std::function<QString()> identity = {});
    // Shows the sheet while `presented` holds; every way of closing it calls `clear`.
    void bindSheet(const QString &name, ui::Sheet *sheet, std::function<bool()> presented, std::function<void()> clear,
                   std::function<QString()> identity = {});
    void syncSheets();
    void scheduleRefresh();
    void refreshAll();
    void updateTitle();

    RootController *m_controller;
    HeaderRow *m_header = nullptr;
    Sidebar *m_sidebar = nullptr;
    DetailArea *m_detail = nullptr;
    SidebarToggle *m_toggle = nullptr;
    AccountMenuOverlay *m_accountMenu = nullptr;
    NotificationsOverlay *m_notifications = nullptr;
    SearchOverlay *m_search = nullptr;
    ToastView *m_toast = nullptr;
    SettingsLayer *m_settings = nullptr;
    QWidget *m_warmup = nullptr;
    ui::SheetPresenter *m_presenter = nullptr;
    ui::Transition *m_sidebarTransition = nullptr;
    QHash<QString, SheetBinding> m_sheets;
    QStringList m_sheetOrder;
    bool m_refreshQueued = false;
    bool m_shown = false;
};

} // namespace window
