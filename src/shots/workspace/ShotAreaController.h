#pragma once

// The state and rules of the shot area of one open project: the authoring
// mode (a binding to the window's), the selected shot (a binding), what the
// signed-in user may do (the backend's level once fetched, the local rule
// over owner and memberships until then), the column layout of the user and
// project (ColumnLayoutController), the filter (ShotFilterController), the
// table's select mode and checked shots, the custom columns, the alerts, the
// lightbox, and the hand-over between the schedule and the board.
//
// The widgets (ShotArea) show it and forward input; start() is called when
// the area comes on screen, stop() when it leaves.
//
// The area always gives the shot undo registrar an undo manager: the
// window's, or its own when the window has none, so that a deletion from the
// table or the board can always be undone.

#include "shots/workspace/CustomColumnsController.h"
#include "shots/workspace/MenuRow.h"

#include "model/PermissionLevel.h"
#include "shots/columns/ColumnLayoutController.h"
#include "shots/columns/ShotColumn.h"
#include "ui/controls/Binding.h"
#include "window/AuthoringMode.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend { class AuthService; }
namespace foundation { class KeyedTask; class Settings; class UndoManager; }
namespace model { class Project; class Shot; }
namespace store { class Store; }
namespace shots::editing { class ShotUndo; }
namespace shots::columns {
class ColumnPickerController;
class ShotBatchController;
class ShotFilterController;
class ShotUndoOperations;
}

namespace shots::workspace {

// The signed-in session as the area needs it.
struct AreaSession
{
    QUuid userId;
    QString accessToken;
    QString refreshToken;
};

// What the main window gives.
struct ShotAreaParams
{
    model::Project *project = nullptr;
    store::Store *context = nullptr;
    ui::Binding<window::AuthoringMode> mode;                      // the window's authoring mode
    ui::Binding<QPointer<model::Shot>> selectedShot; // the window's selected shot
    bool sidebarVisible = true;
    std::function<void(model::Shot *)> onOpenComments;
    std::function<void()> onExportFiltered;
};

// The services behind the area; every member has a default.
struct ShotAreaServices
{
    std::function<std::optional<AreaSession>()> session; // default: signed out
    std::function<QCoro::Task<model::PermissionLevel>(model::Project *)> fetchPermission; // default: MembershipSync
    std::optional<columns::LayoutStorage> layoutStorage; // default: on the backend
    CustomColumnsController::Push pushColumns;           // default: CustomColumnSync
    editing::ShotUndo *undo = nullptr;                   // default: the shared registrar
    foundation::Settings *settings = nullptr;            // default: the shared settings
    std::function<void(model::Shot *, model::Project *)> exportCard; // default: ShotCardExporter
};


class ShotAreaController : public QObject
{
    Q_OBJECT
public:
    using Mode = window::AuthoringMode;
    using Params = ShotAreaParams;
    using Services = ShotAreaServices;

    explicit ShotAreaController(Params params, Services services = {}, QObject *parent = nullptr);
    ~ShotAreaController() override;

    model::Project *project() const { return m_project; }
    store::Store *context() const { return m_context; }
    editing::ShotUndo &undo() const;
    foundation::Settings &settings() const;

    // ---- on screen
    void start();
    void stop();
    bool isStarted() const { return m_started; }
    // The window's scene became active: the layout is refreshed from the backend.
    void sceneBecameActive();
    // The session changed (sign-in, sign-out, another user).
    void sessionChanged();
    std::optional<AreaSession> session() const;
    // The window's undo manager (none: the area's own).
    void setUndoManager(foundation::UndoManager *manager);
    foundation::UndoManager *undoManager() const;

    // ---- mode and selection (the window's, through the bindings)
    Mode mode() const;
    void setMode(Mode mode);
    // The window changed the mode or the selection itself.
    void modeDidChange();
    model::Shot *selectedShot() const;
    void setSelectedShot(model::Shot *shot);
    void selectedShotDidChange();
    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible);

    // ---- permission
    model::PermissionLevel effectivePermission() const;
    std::optional<model::PermissionLevel> syncedPermission() const { return m_syncedPermission; }
    bool canEdit() const;
    bool canStatus() const;
    // The deny action every screen of the area gets: the no-permission alert.
    void deny();
    std::function<void()> denyAction();

    // ---- alerts
    bool isNoPermissionShown() const { return m_showNoPerm; }
    void setNoPermissionShown(bool shown);
    // "没有编辑权限" with the refusal text for "镜头内容" and the level.
    static QString noPermissionTitle();
    QString noPermissionMessage() const;
    const std::optional<QString> &pasteError() const { return m_pasteError; }
    void setPasteError(const std::optional<QString> &text);

    // ---- tabs, add shot, header
    void selectMode(Mode mode);
    void addShot();
    // The menu command "kvAddShot".
    void handleAddShotCommand();
    // A click on the header row: the selection is cleared.
    void clearSelection();
    bool showsAddShotButton() const { return mode() == Mode::Table; }
    bool showsToolbar() const { return mode() == Mode::Table || mode() == Mode::Board; }
    // The "mac.openInspectorOnAddShot" preference (default true).
    bool openInspectorOnAddShot() const;

    // ---- schedule and board hand-over
    void openShotFromSchedule(model::Shot *shot);
    void returnToSchedule();
    void scheduleDidRestoreScroll();
    std::optional<QUuid> scheduleBoardShotId() const { return m_scheduleBoardShotId; }
    std::optional<QUuid> scheduleScrollRestoreShotId() const { return m_scheduleScrollRestoreShotId; }
    QSet<QString> scheduleCollapsed() const { return m_scheduleCollapsed; }
    void setScheduleCollapsed(const QSet<QString> &collapsed);

    // ---- toolbar, select mode
    bool showFilter() const { return m_showFilter; }
    void setShowFilter(bool on);
    bool showColumnsPicker() const { return m_showColumnsPicker; }
    void setShowColumnsPicker(bool on);
    bool isManageMode() const { return m_manageMode; }
    void setManageMode(bool on);
    void toggleSelectMode();
    // The filter panel's export: closes the panel, then opens the share sheet.
    void exportFiltered();

    // ---- the shot list (filtered and sorted, shared by table and board)
    QList<model::Shot *> shots() const;
    columns::ShotFilterController *filter() const { return m_filter.get(); }
    columns::ColumnLayoutController *layout() const { return m_layout.get(); }
    columns::ColumnPickerController *picker() const { return m_picker.get(); }
    columns::ShotBatchController *batch() const { return m_batch.get(); }
    CustomColumnsController *customColumns() const { return m_columns.get(); }

    // ---- the column layout
    const columns::ShotColumnLayout &columnLayout() const;
    void applyColumnLayout(const columns::ShotColumnLayout &layout);
    bool isColumnLayoutInPlace() const;
    QList<columns::ShotColumn> visibleColumns() const;
    void revealColumns(const QList<columns::ShotColumn> &columns);
    void reorderColumns(const QList<columns::ShotColumn> &columns);
    void hideColumn(const QString &columnId);
    QList<model::ProjectCustomColumn> visibleCustomColumns() const;
    bool isCustomColumnVisible(const QString &key) const;
    void setCustomColumnVisible(const QString &key, bool visible);
    void setShowThumbnail(bool on);
    void setShowContent(bool on);

    // ---- menus and shot actions
    QList<MenuRow> shotMenu(model::Shot *shot);
    void exportCard(model::Shot *shot);
    void openComments(model::Shot *shot);

    // ---- lightbox
    struct Lightbox
    {
        QPointer<model::Shot> shot;
        int start = 0;
    };
    void openLightbox(model::Shot *shot, int start);
    void closeLightbox();
    bool isLightboxOpen() const { return bool(m_lightbox); }
    QStringList lightboxPaths() const;
    QString lightboxTitle() const;
    int lightboxStart() const;

Q_SIGNALS:
    void modeChanged();
    void selectedShotChanged();
    void sidebarVisibleChanged();
    void permissionChanged();
    void noPermissionShownChanged();
    void pasteErrorChanged();
    void scheduleChanged();
    void popoversChanged();
    void manageModeChanged();
    void layoutChanged();
    void layoutInPlaceChanged();
    void shotsChanged();
    void lightboxChanged();
    // A shot was added from the header or the menu command (the table starts
    // editing its content through "kv.table.focusContent").
    void shotAdded(model::Shot *shot);

private:
    void openLayout();
    void publishShots();
    QCoro::Task<> fetchPermission(QPointer<model::Project> project);

    QPointer<model::Project> m_project;
    QPointer<store::Store> m_context;
    Params m_params;
    Services m_services;
    Mode m_mode = Mode::Table;
    QPointer<model::Shot> m_selectedShot;
    bool m_sidebarVisible = true;
    bool m_started = false;

    std::optional<model::PermissionLevel> m_syncedPermission;
    quint64 m_permissionGeneration = 0;
    bool m_showNoPerm = false;
    std::optional<QString> m_pasteError;
    std::optional<QUuid> m_scheduleBoardShotId;
    std::optional<QUuid> m_scheduleScrollRestoreShotId;
    QSet<QString> m_scheduleCollapsed;
    bool m_showFilter = false;
    bool m_showColumnsPicker = false;
    bool m_manageMode = false;
    std::optional<Lightbox> m_lightbox;
    std::optional<QUuid> m_layoutUser; // the user whose layout is open

    std::unique_ptr<foundation::UndoManager> m_ownUndo;
    QPointer<foundation::UndoManager> m_windowUndo;
    std::unique_ptr<columns::ShotFilterController> m_filter;
    std::unique_ptr<columns::ColumnLayoutController> m_layout;
    std::unique_ptr<columns::ColumnPickerController> m_picker;
    std::unique_ptr<columns::ShotUndoOperations> m_batchOps;
    std::unique_ptr<columns::ShotBatchController> m_batch;
    std::unique_ptr<CustomColumnsController> m_columns;
    QMetaObject::Connection m_addShotSubscription;
};

} // namespace shots::workspace
