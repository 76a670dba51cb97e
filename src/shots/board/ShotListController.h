#pragma once

// The shot list of one open project as its views share it (the table, the
// board and the floating card): the selected shot (a binding), what the
// signed-in user may do (the backend's level once fetched, the local rule
// over owner and memberships until then), the column layout of the user and
// project (ColumnLayoutController), the filter (ShotFilterController), the
// select mode and checked shots, the custom columns, the alerts, the
// lightbox, and the shot menus.
//
// The project's workspace (workspace::ShotAreaController) builds on it with
// the authoring mode and the hand-over between the views; a board opened on
// a shot handed over from another view asks boardFocusShotId().
//
// start() is called when the list comes on screen, stop() when it leaves.
// The list always gives the shot undo registrar an undo manager: the
// window's, or its own when the window has none, so that a deletion from the
// table or the board can always be undone.

#include "shots/board/CustomColumnsController.h"
#include "shots/board/MenuRow.h"

#include "model/PermissionLevel.h"
#include "shots/columns/ColumnLayoutController.h"
#include "shots/columns/ShotColumn.h"
#include "ui/controls/Binding.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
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

namespace shots::board {

// The signed-in session as the list needs it.
struct ShotListSession
{
    QUuid userId;
    QString accessToken;
    QString refreshToken;
};

// What the window gives.
struct ShotListParams
{
    model::Project *project = nullptr;
    store::Store *context = nullptr;
    ui::Binding<QPointer<model::Shot>> selectedShot; // the window's selected shot
    std::function<void(model::Shot *)> onOpenComments;
    std::function<void()> onExportFiltered;
};

// The services behind the list; every member has a default.
struct ShotListServices
{
    std::function<std::optional<ShotListSession>()> session; // default: signed out
    std::function<QCoro::Task<model::PermissionLevel>(model::Project *)> fetchPermission; // default: MembershipSync
    std::optional<columns::LayoutStorage> layoutStorage; // default: on the backend
    CustomColumnsController::Push pushColumns;           // default: CustomColumnSync
    editing::ShotUndo *undo = nullptr;                   // default: the shared registrar
    foundation::Settings *settings = nullptr;            // default: the shared settings
    std::function<void(model::Shot *, model::Project *)> exportCard; // default: ShotCardExporter
};

class ShotListController : public QObject
{
    Q_OBJECT
public:
    using Services = ShotListServices;

    explicit ShotListController(ShotListParams params, Services services = {}, QObject *parent = nullptr);
    ~ShotListController() override;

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
    std::optional<ShotListSession> session() const;
    // The window's undo manager (none: the list's own).
    void setUndoManager(foundation::UndoManager *manager);
    foundation::UndoManager *undoManager() const;

    // ---- selection (the window's, through the binding)
    model::Shot *selectedShot() const;
    void setSelectedShot(model::Shot *shot);
    // The window changed the selection itself.
    void selectedShotDidChange();

    // ---- permission
    model::PermissionLevel effectivePermission() const;
    std::optional<model::PermissionLevel> syncedPermission() const { return m_syncedPermission; }
    bool canEdit() const;
    bool canStatus() const;
    // The deny action every view of the list gets: the no-permission alert.
    void deny();
    std::function<void()> denyAction();

    // ---- alerts
    bool isNoPermissionShown() const { return m_showNoPerm; }
    void setNoPermissionShown(bool shown);
    // "没有编辑权限" with the refusal text for "镜头内容" and the level.
    static QString noPermissionTitle();
    QString noPermissionMessage() const;
    // What did not go in of reference images added to a shot, and whether
    // they were pasted or came from files (chosen or dropped): the alert's
    // title names the way they were added.
    // The text is kept as a way to word it: it is said in the interface
    // language of the moment.
    enum class ImageSource { clipboard, files };
    std::optional<QString> pasteError() const;
    std::function<QString()> pasteErrorWording() const { return m_pasteError; }
    ImageSource pasteErrorSource() const { return m_pasteErrorSource; }
    // A fixed text, or none.
    void setPasteError(const std::optional<QString> &text, ImageSource source = ImageSource::clipboard);
    // A text worded anew in the language of the moment each time it is read.
    void setPasteErrorWording(std::function<QString()> wording, ImageSource source = ImageSource::clipboard);

    // ---- add shot, selection
    void addShot();
    // A click on the header row: the selection is cleared.
    void clearSelection();
    // The "mac.openInspectorOnAddShot" preference (default true).
    bool openInspectorOnAddShot() const;

    // ---- a shot handed to the board by another view
    // The shot the board was opened on from another view (the board scrolls
    // to it and shows the way back); none here. boardFocusChanged() tells
    // that it may have changed.
    virtual std::optional<QUuid> boardFocusShotId() const;
    // Leaves the board for the view that handed the shot over.
    virtual void returnFromBoardFocus();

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
    model::Shot *lightboxShot() const { return m_lightbox ? m_lightbox->shot.data() : nullptr; }
    QStringList lightboxPaths() const;
    QString lightboxTitle() const;
    int lightboxStart() const;

Q_SIGNALS:
    void selectedShotChanged();
    void permissionChanged();
    void noPermissionShownChanged();
    void pasteErrorChanged();
    void boardFocusChanged();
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
    // The user's own membership level in another project as the store holds
    // it (none: the owner, no membership row there, or signed out).
    std::optional<model::PermissionLevel> ownMembershipLevel(const model::Project *project) const;
    void openLayout();
    QCoro::Task<> fetchPermission(QPointer<model::Project> project);

    QPointer<model::Project> m_project;
    QPointer<store::Store> m_context;
    ShotListParams m_params;
    Services m_services;
    QPointer<model::Shot> m_selectedShot;
    bool m_started = false;

    std::optional<model::PermissionLevel> m_syncedPermission;
    quint64 m_permissionGeneration = 0;
    // What the user's own rights in the project follow, as the store holds
    // it: their membership, the project's owner, team and visibility, their
    // role in that team and its default level. Another level brought by the
    // store (another member promoted or demoted them) asks the backend again.
    QString ownAccessKey() const;
    void followOwnAccess();
    QString m_accessKey; // ownAccessKey() when the permission was last asked
    bool m_showNoPerm = false;
    std::function<QString()> m_pasteError;
    ImageSource m_pasteErrorSource = ImageSource::clipboard;
    bool m_showFilter = false;
    bool m_showColumnsPicker = false;
    bool m_manageMode = false;
    std::optional<Lightbox> m_lightbox;
    QMetaObject::Connection m_lightboxShotGone;
    std::optional<QUuid> m_layoutUser; // the user whose layout is open

    std::unique_ptr<foundation::UndoManager> m_ownUndo;
    QPointer<foundation::UndoManager> m_windowUndo;
    std::unique_ptr<columns::ShotFilterController> m_filter;
    std::unique_ptr<columns::ColumnLayoutController> m_layout;
    std::unique_ptr<columns::ColumnPickerController> m_picker;
    std::unique_ptr<columns::ShotUndoOperations> m_batchOps;
    std::unique_ptr<columns::ShotBatchController> m_batch;
    std::unique_ptr<CustomColumnsController> m_columns;
};

} // namespace shots::board
