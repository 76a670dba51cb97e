#pragma once

// The one state holder of a shot table: its inputs, its columns and widths,
// its rows, the in-cell edit, row drags, the header menu and rename, clicks
// and hover, thumbnails and reference-image actions, paste and drop, and the
// hover shot card. The view (NativeShotTableView) draws what the coordinator
// holds and forwards input to it; everything here is headless and can be
// driven by tests without a widget.
//
// Rows come from a ShotTableModel (an item model over the store's row
// signals): a change of a shot's fields redraws its row, a change of the
// identity or order of the shots reloads the rows; the other inputs arrive
// through update().
//
// Main thread only. Deferred steps hold the coordinator weakly.

#include "foundation/Delays.h"
#include "model/ProjectCustomColumn.h"
#include "model/ShotStatus.h"
#include "shots/columns/ShotColumn.h"
#include "shots/columns/TableArrangement.h"
#include "shots/table/ColumnWidths.h"
#include "shots/table/ShotCardHost.h"
#include "shots/table/TableMenu.h"
#include "shots/table/TableSurface.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace foundation { class Settings; }
namespace model {
class Project;
class Shot;
} // namespace model
namespace store { class Store; }
namespace shots::editing { class ShotUndo; class ReferenceImageAdding; }

namespace shots::table {

class RowImageLoader;
class ShotTableModel;

using columns::ShotColumn;
using columns::TableArrangement;

// Everything the host gives the table; replaced as a whole on every update.
struct NativeShotTableInputs
{
    QPointer<model::Project> project;
    QList<ShotColumn> columns;      // visible built-in columns, in order
    bool showContent = true;
    bool showThumbnail = true;
    std::function<model::Shot *()> selectedShot;
    std::function<void(model::Shot *)> setSelectedShot;
    std::function<QList<TableMenuEntry>(model::Shot *)> menu;
    std::function<void(const QList<ShotColumn> &)> onRevealColumns;
    QPointer<store::Store> modelContext;
    bool canEdit = true;
    bool canStatus = true;
    std::function<void()> onDenied;
    bool filterActive = false;
    bool manageMode = false;
    std::function<QSet<QUuid>()> checked;
    std::function<void(const QSet<QUuid> &)> setChecked;
    // What did not go in of images pasted on a shot, handed as a way to
    // word it: it gives the text in the interface language of the moment
    // (an alert that shows it says it anew when the language changes).
    std::function<void(const std::function<QString()> &)> onPasteError;
    // Likewise of files chosen or dropped on a shot.
    std::function<void(const std::function<QString()> &)> onAddFilesError;
    std::function<void(const QList<ShotColumn> &)> onColumnOrderChange;
    std::function<void(const QString &)> onHideColumn;
    std::function<void(model::Shot *, int)> onOpenLightbox;
    QList<model::ProjectCustomColumn> customColumns;
    std::function<void(const QString &)> onAddCustomColumn; // empty: not offered
    std::function<void(const QString &, const QString &)> onRenameCustomColumn;
    std::function<void(const QString &)> onDeleteCustomColumn;
    std::function<void(const QString &)> onEditCustomOptions;
    // Makes an option of a select column (column id, name) and answers its
    // id; the function it is given is called with that id should the option
    // go again (its push refused).
    std::function<std::optional<QString>(const QString &, const QString &, std::function<void(const QString &)>)>
        onCreateCustomOption;
    // The signed-in user's id in lower case: the arrangement is kept per account.
    QString accountKey;
};

// One table column as the view lays it out.
struct TableColumnInfo
{
    QString id;
    QString title;
    double width = 60;
    double minWidth = 0;
    double maxWidth = 100000;
    bool resizable = true;
    double leadingInset = 0;
};

class NativeShotTableCoordinator : public QObject
{
    Q_OBJECT
public:
    enum class ThumbControl { fullscreen, upload, remove, prev, next };
    struct PlacedControl
    {
        ThumbControl kind;
        QRectF rect;
    };
    enum class RowPart { frozen, scrolling, whole };

    explicit NativeShotTableCoordinator(ShotTableModel *rows, QObject *parent = nullptr);
    ~NativeShotTableCoordinator() override;

    // ---- wiring
    void setSurface(TableSurface *surface);
    // The view scrolled or changed size: loads of images no visible row
    // shows are cancelled.
    void visibleAreaChanged();
    // Whether a visible row shows the path (any of its shot's images).
    bool isImageOnScreen(const QString &path) const;
    TableSurface *surface() const { return m_surface; }
    ShotTableModel *rowsModel() const { return m_model; }
    // Defaults: foundation::Settings::instance(), ShotUndo::instance(),
    // ReferenceImageAdding::instance().
    void setSettings(foundation::Settings *settings);
    void setShotUndo(editing::ShotUndo *undo);
    editing::ShotUndo *shotUndo() const;
    void setImageAdding(editing::ReferenceImageAdding *adding);
    // Not owned; the shot card of the workspace.
    void setCardHost(ShotCardHost *host) { m_cardHost = host; }
    ShotCardHost *cardHost() const { return m_cardHost; }
    RowImageLoader *loader() const { return m_loader; }

    // ---- update cycle
    void update(const NativeShotTableInputs &inputs);
    const NativeShotTableInputs &inputs() const { return m_inputs; }
    QString structure() const { return m_structure; }
    // Ends an open edit, closes the menus, the spinner (the view goes away).
    void dismantle();

    // ---- rows
    int rowCount() const { return int(m_shots.size()); }
    model::Shot *shot(int row) const;
    const QList<QUuid> &ids() const { return m_ids; }
    int rowOf(const QUuid &id) const;
    std::optional<QUuid> selectedId() const { return m_selectedId; }
    void setSelectedShot(model::Shot *shot);

    // ---- columns and geometry
    const QList<TableColumnInfo> &columns() const { return m_columns; }
    int columnIndex(const QString &id) const;
    QRectF columnRect(int index) const; // the whole column height
    double tableWidth() const;
    double tableHeight() const { return m_rowHeight * rowCount(); }
    double rowHeight() const { return m_rowHeight; }
    QRectF rowRect(int row) const;
    QRectF cellFrame(int column, int row) const;
    int rowAt(double y) const;
    int columnAt(double x) const; // unshifted layout
    // The column under x, pinned columns being drawn shifted by hOffset.
    std::optional<QString> columnIdAtX(double x) const;
    // A header position (x in content coordinates) to the column it shows.
    int headerColumnAt(double x) const;
    std::optional<model::ProjectCustomColumn> customColumn(const QString &id) const;

    QStringList visibleColumnIds() const;
    void rebuildColumns(bool showContent);
    void loadColumnPreferences(const QUuid &projectId);
    const TableArrangement &arrangement() const { return m_arrangement; }
    QString projectKey() const { return m_projectKey; }
    const QList<ShotColumn> &builtinColumns() const { return m_builtins; }
    const QList<model::ProjectCustomColumn> &customColumns() const { return m_customColumns; }
    bool showContent() const { return m_showContent; }
    bool showThumbnail() const { return m_showThumbnail; }

    // ---- widths (the view's header calls the first three)
    bool shouldReorderColumn(int from, int to) const;
    void columnDidMove(int from, int to);
    void columnDidResize(int index, double width, bool byUser);
    double sizeToFitColumn(int index);
    double defaultWidthFor(const QString &key) const;
    double autoWidthFor(const QString &id);
    double columnWidthFor(const QString &id);
    bool isManualWidth(const QString &id) const;
    const WidthPrefs &widthPreferences() const { return m_prefs; }
    void layoutColumns();
    void scheduleLayout();
    void syncHorizontalOffset();
    void updateRowHeight();
    void updateFrozenColumns(double viewportWidth);
    void flushPersist();
    bool persistPending() const { return m_persistTimer.isActive(); }
    const QSet<QString> &frozenIds() const { return m_frozenIds; }
    double frozenWidth() const;
    double hOffset() const { return m_hOffset; }
    bool overflow() const { return m_overflow; }
    QSizeF thumbSize() const { return m_thumbSize; }
    double ratio() const { return m_ratio; }
    TextWidths &textWidths() { return m_textWidths; }

    // ---- state read by drawing
    bool manageMode() const { return m_inputs.manageMode; }
    bool filterActive() const { return m_inputs.filterActive; }
    bool canEdit() const { return m_inputs.canEdit; }
    bool canStatus() const { return m_inputs.canStatus; }
    const QSet<QUuid> &checked() const { return m_checked; }
    int hoveredRow() const { return m_hoveredRow; }
    int hoverBadgeRow() const { return m_hoverBadgeRow; }
    int hoverThumbRow() const { return m_hoverThumbRow; }
    QList<ShotColumn> hiddenColumnsWithContent(const model::Shot &shot) const;

    // ---- cell actions
    void toggleChecked(model::Shot *shot);
    void activateCell(int row, const QString &columnId);

    // ---- hidden-content badge (row coordinates: x as content, y from the row's top)
    QRectF badgeRect() const;
    bool isOverHiddenContentBadge(int row, QPointF point) const;
    std::optional<QString> hiddenContentTooltip(int row) const;

    // ---- pointer, clicks, keys (called by the view)
    void setRowIndex(int *field, int row);
    void setHoveredRow(int row);
    void setHoverBadgeRow(int row);
    // x in content coordinates; `point` in row coordinates (unshifted x).
    void rowClick(int row, QPointF point, double x);
    void doubleClickThumbnail(int row);
    // The content's tooltip when it does not fit its cell.
    std::optional<QString> contentToolTip(int row, double x) const;
    void showRowMenu(int row, const std::optional<QString> &columnId);
    // Keys outside an edit; true when handled.
    bool tableKey(int key, Qt::KeyboardModifiers modifiers);
    void refreshAppearance();

    // ---- editing
    std::optional<QPair<QUuid, QString>> editing() const { return m_editing; }
    bool isEditingCell(const model::Shot *shot, const QString &columnId) const;
    bool isEditing(const model::Shot *shot) const;
    QStringList editableColumnIds() const;
    void beginEditing(int row, const QString &columnId);
    void endEditing();
    void editCellDeferred(int row, const QString &columnId);
    void repositionEditor();
    // Closes an open status or option menu whose shot or column left the
    // table (another member deleted it): a pick there would change a cell
    // that is no longer shown. So too a row's menu without its row and the
    // header menu without its column.
    void closeMenuOfGoneCell();
    void layoutEditor();
    void editorContentHeight(qreal height);
    QRectF editorFrame() const { return m_editorFrame; }
    // Keys while an edit is open; true when consumed.
    bool editorKey(int key, Qt::KeyboardModifiers modifiers, bool editorCanUndo, bool editorCanRedo);
    // A click anywhere while an edit is open (the view reports whether it hit
    // the table or the editor).
    void editClick(bool inTable, bool inEditor);
    void scrollColumnToVisible(int index);
    int editToken() const { return m_editGeneration; }

    // ---- menus of status and select cells
    void showStatusMenu(int row);
    void showOptionMenu(int row, const model::ProjectCustomColumn &column);
    bool isStatusMenuOpen() const { return m_statusMenuOpen; }

    // ---- header
    void showHeaderMenu(int column);
    QList<TableMenuEntry> headerMenuEntries(int column);
    void togglePin(const QString &columnId);
    void beginRename(const QString &columnId);
    // `opened`: the title the rename field showed when it opened (none: not
    // from the field); a custom column's title left so renames nothing.
    void applyRename(const QString &columnId, const QString &title, const std::optional<QString> &opened = {});
    void startPendingRename();
    std::optional<QString> pendingRenameKey() const { return m_pendingRenameKey; }
    bool isRenaming() const { return m_renaming; }
    // The title a header cell shows ("" while its rename field is open).
    QString shownTitle(int column) const;

    // ---- row drag and drop
    bool canDragRows() const;
    // The text a dragged row carries (its shot id), or none.
    std::optional<QString> pasteboardTextForRow(int row) const;
    void dragBegan(int row);
    void dragEnded();
    std::optional<int> draggedRow() const { return m_draggedRow; }
    // A row drag over insertion index r (0 above the first row … count below
    // the last): true when a move is offered there.
    bool validateRowDrop(int proposedRow);
    bool acceptRowDrop(int row);
    // A drag of files from elsewhere: the row that would receive them, or none.
    std::optional<int> validateFileDrop(int proposedRow, bool hasImageFiles);
    bool acceptFileDrop(int row, const QStringList &files);
    void dragExited();

    // ---- thumbnails
    struct ThumbState
    {
        QStringList paths;
        int shown = 0;
    };
    static QStringList imagePaths(const model::Shot &shot);
    int shownImageIndex(const model::Shot &shot) const;
    std::optional<QString> shownImagePath(const model::Shot &shot) const;
    // Shows `chosen` again where a change of the shot's images (a pull)
    // moved it; false when it is gone. Nothing chosen: the index stands.
    bool showImageAgain(const model::Shot &shot, const std::optional<QString> &chosen);
    std::optional<QRectF> thumbnailRect(double rowHeight) const; // row coordinates
    QList<PlacedControl> thumbControls(const model::Shot &shot, const QRectF &thumb) const;
    QString thumbOverlayKey(const model::Shot &shot, int row) const;
    void handleThumbnailClick(model::Shot *shot, QPointF point);
    void performThumbControl(ThumbControl control, model::Shot *shot);
    QList<TableMenuEntry> thumbnailMenu(model::Shot *shot);
    void scheduleCoverCommit(model::Shot *shot);
    void deleteAllReferenceImages(model::Shot *shot);
    void setHoverThumbRow(int row);
    bool isCoverCommitPending(const QUuid &id) const { return m_coverCommits.contains(id); }
    std::optional<QString> lastThumbPath(const QUuid &id) const;
    void setLastThumbPath(const QUuid &id, const QString &path);

    // ---- paste and files
    bool canPasteImages() const;
    void pasteImagesIntoTarget();
    void addReferenceImageFiles(const QStringList &files, model::Shot *shot);
    std::optional<QUuid> pasteTargetId() const { return m_pasteTargetId; }
    std::optional<QUuid> uploadingId() const { return m_uploadingId; }
    void openFileChooser(model::Shot *shot);

    // ---- shot card
    void hoverNumberCell(int row);
    void showShotCard(int row, ShotCardHost::Mode mode);
    bool toggleShotCard();
    bool stepShotCard(int delta);
    void closeHoverCardIfIdle();
    // Stops a hover card about to show.
    void cancelHoverCardShow();
    int hoverNumberRow() const { return m_hoverNumberRow; }
    bool isCardShowPending() const { return m_hoverCardTimer.isActive(); }

    // ---- accessibility
    std::optional<QString> rowAccessibilityLabel(int row) const;

    // ---- caches and keys for the row renderer
    QString columnSignature() const;
    // Type, options (names and colours) of the custom columns shown, and the
    // interface language: what a row's pixels depend on besides the row.
    QString lookSignature() const { return m_lookSignature; }
    QString rowSignature(const model::Shot &shot) const;

    // Delays (ms).
    static constexpr int coverCommitDelayMs = 800;
    static constexpr int persistDelayMs = 300;
    static constexpr int pendingRenameDelayMs = 250;
    static constexpr int cardDelayMs = 600;
    static constexpr int cardSwitchDelayMs = 150;
    static constexpr int cardLeaveCellDelayMs = 250;
    static constexpr int cardLeaveCardDelayMs = 200;

Q_SIGNALS:
    // The row images are no longer valid (column order, pins, appearance).
    void rowImagesInvalidated();
    // The shown image of a path is there (thumbnail or GIF frames).
    void imagesChanged();
    // An edit began or ended (tests, accessibility).
    void editingChanged();
    // A tooltip over the table changed (the view asks contentToolTip again).
    void overflowChanged(bool overflow);

private:
    friend class CoordinatorTest;
    // The settings given, else the shared ones.
    foundation::Settings &settingsInUse() const;
    // Whether a content position lies over the pinned columns, which are
    // drawn shifted by the horizontal offset.
    bool isOverPinnedColumns(double x) const;
    void syncRows(bool reloadAlways);
    void scheduleRowSync();
    void rowsChanged(int first, int last);
    void applyPendingContentFocus();
    // Opens the cell's editor on the next turn, on the shot's row then
    // (rows may move meanwhile: another member's change arrives).
    void beginEditingSoon(const QUuid &shotId, const QString &columnId);
    void redrawShot(const model::Shot *shot);
    void redrawRowsShowing(const QString &path, bool coverOnly);
    void arrangementChanged(const QVariant &object);
    void loadWidths();
    void schedulePersist();
    void recomputeColumnX();
    WidthInputs widthInputs() const;
    void invalidateAutoWidths();
    std::optional<QRectF> editorRectFor(int row, const QString &columnId) const;
    std::optional<EditorSpec> editorFor(model::Shot *shot, const QString &columnId);
    void registerCellEditUndo(const QUuid &id, const QString &columnId);
    // One "编辑镜头" step from the cell's text before a change to its text now
    // (none when they are the same).
    void registerCellStep(model::Shot *shot, const QString &columnId, const QString &start);
    // The undo and redo of a cell edit (the table may be gone by then); the
    // shot is found by its id when it was deleted and brought back since.
    static void commitCellEdit(QPointer<NativeShotTableCoordinator> self, QPointer<editing::ShotUndo> undo,
                               const QString &value, const QString &previous, QPointer<model::Shot> shot,
                               const QUuid &shotId, const QString &columnId, QPointer<store::Store> context);
    void moveEditor(int delta);
    void moveEditorDown();
    void insertShotBelow();
    void applyReferenceImageList(model::Shot *shot, const QStringList &paths, const QString &actionName);
    void commitShownImageAsCover(const QUuid &id);
    void addTaskFinished(const QUuid &id, std::function<QString()> wording, bool fromFiles);
    void showUploadSpinner(int row);
    void hideUploadSpinner();
    // The spinner of the running add over the row its shot is in now (the
    // rows or the columns moved), or gone while the shot has no row.
    void repositionUploadSpinner();
    void denied();

    // inputs and wiring
    ShotTableModel *m_model;
    TableSurface *m_surface = nullptr;
    foundation::Settings *m_settings = nullptr;
    QPointer<editing::ShotUndo> m_undo;
    QPointer<editing::ReferenceImageAdding> m_adding;
    ShotCardHost *m_cardHost = nullptr;
    RowImageLoader *m_loader;
    NativeShotTableInputs m_inputs;

    // rows
    QList<model::Shot *> m_shots;
    QList<QUuid> m_ids;
    QHash<QUuid, int> m_rowOfId;
    std::optional<QUuid> m_selectedId;
    QSet<QUuid> m_checked;
    bool m_rowSyncScheduled = false;
    bool m_layoutScheduled = false;

    // columns
    QString m_structure;
    // The structure without the project's custom columns: what stays when
    // another member changes them.
    QString m_structureBesidesCustom;
    QList<ShotColumn> m_builtins;
    QList<model::ProjectCustomColumn> m_customColumns;
    QString m_lookSignature;
    bool m_showContent = true;
    bool m_showThumbnail = true;
    QList<TableColumnInfo> m_columns;
    QList<double> m_columnX;
    QString m_projectKey;
    TableArrangement m_arrangement;
    double m_ratio = 16.0 / 9.0;
    QSizeF m_thumbSize{142, 80};
    double m_rowHeight = 100;

    // widths
    WidthPrefs m_prefs;
    TextWidths m_textWidths;
    QHash<QString, double> m_autoWidths; // per column id; dropped when the rows' texts change
    bool m_overflow = false;
    double m_hOffset = 0;
    bool m_applyingLayout = false;
    QSet<QString> m_frozenIds;
    QTimer m_persistTimer;
    QString m_persistKey;
    WidthPrefs m_persistPrefs;
    QMap<QString, double> m_persistWidths;

    // pointer
    int m_hoveredRow = -1;
    int m_hoverBadgeRow = -1;
    int m_hoverThumbRow = -1;

    // editing
    std::optional<QPair<QUuid, QString>> m_editing;
    // The store the open editor's shot belongs to (its editing state's key).
    const store::Store *m_editingStore = nullptr;
    int m_editGeneration = 0;
    std::optional<QString> m_editStartValue;
    // The edited shot itself: the edit's step is registered for it also when
    // the edit took it out of the listed rows (a filter it no longer passes).
    QPointer<model::Shot> m_editingShot;
    bool m_editorOpen = false;
    double m_editorBaseX = 0;
    std::optional<QRectF> m_editorCellRect;
    qreal m_editorContentHeight = 0;
    QRectF m_editorFrame;
    std::optional<QUuid> m_pendingContentFocus;
    bool m_statusMenuOpen = false;
    // The open menu is a select column's option menu (it needs the edit
    // right; the status menu needs the status right).
    bool m_optionMenuShown = false;
    // The cell the open status or option menu was opened on.
    QUuid m_menuShot;
    QUuid m_rowMenuShot; // the shot of the row menu opened last (none for the header's)
    QString m_headerMenuColumn; // the column of the header menu opened last (empty for a row's)
    QString m_menuColumn;

    // header
    std::optional<QString> m_pendingRenameKey;
    bool m_renaming = false;
    std::optional<QPair<QString, QString>> m_renameHidden; // column id, old title

    // drag
    std::optional<int> m_draggedRow;
    QUuid m_draggedId; // the shot being dragged

    // thumbnails and images
    QHash<QUuid, int> m_previewIndex;
    QHash<QUuid, foundation::DelayTimer *> m_coverCommits;
    QHash<QUuid, QString> m_lastThumbPath;
    std::optional<QUuid> m_pasteTargetId;
    std::optional<QUuid> m_uploadingId;
    bool m_spinnerShown = false;
    QRectF m_spinnerFrame;

    // card
    QTimer m_hoverCardTimer;
    int m_hoverCardWorkRow = -1;
    int m_hoverNumberRow = -1;
    bool m_mouseInCard = false;

    QList<QMetaObject::Connection> m_modelConnections;
    QMetaObject::Connection m_projectConnection;
};

} // namespace shots::table
