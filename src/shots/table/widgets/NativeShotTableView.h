#pragma once

// The view of the shot table: a scroll area whose viewport shows the rows as
// cached bitmaps (RowRenderer), with the header above it. It draws what the
// coordinator holds and turns input into calls on it: pointer tracking
// (hovered row, thumbnail controls, the hidden-columns badge with its cursor
// and tooltip, the shot card of the number cell), clicks, the row menu, keys,
// paste, row drags with the drop line, and file drops. It is the
// coordinator's TableSurface: editors, menus, the rename field, the file
// chooser and the upload spinner are made here.

#include "shots/table/TableSurface.h"
#include "shots/table/widgets/RowRenderer.h"
#include "ui/controls/LengthLimit.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <optional>

class QMimeData;
class QTimer;

namespace ui {
class ContextMenuController;
class FloatingMenuHandle;
} // namespace ui

namespace shots::table {

class CellEditorHost;
class DropLine;
class NativeHeaderView;
class NativeShotTableCoordinator;
class UploadSpinner;

class NativeShotTableView : public QAbstractScrollArea, public TableSurface, public ui::NoteRoom
{
    Q_OBJECT
    Q_INTERFACES(ui::NoteRoom)
public:
    explicit NativeShotTableView(NativeShotTableCoordinator *coordinator, QWidget *parent = nullptr);
    ~NativeShotTableView() override;

    NativeShotTableCoordinator *coordinator() const { return m_coordinator; }
    NativeHeaderView *header() const { return m_header; }
    RowRenderer &renderer() { return m_renderer; }
    CellEditorHost *editorHost() const;
    ui::ContextMenuController *menuController() const { return m_menu; }
    ui::FloatingMenuHandle *statusMenuHandle() const { return m_statusMenu.get(); }
    QWidget *spinner() const;
    QWidget *dropLine() const;
    bool isDark() const;
    // Rows on screen, first to last (inclusive); empty range as (0, -1).
    QPair<int, int> visibleRowRange() const;

    // The image a dragged row carries (the row over the table's surface colour).
    QImage rowSnapshot(int row);

    // Paste from the application clipboard into the last clicked thumbnail's shot.
    bool canPaste() const;
    void paste();

    // The marker a row drag of this view carries (tests build drops with it).
    static QString rowDragFormat();
    QByteArray rowDragToken() const;
    QMimeData *rowDragData(int row) const;

    // Which GIF frame each visible animated thumbnail shows (tests).
    int animatedThumbnails() const { return int(m_gifs.size()); }

    // ---- NoteRoom: a cell editor's note stays over the rows (not the
    // header), clear of the texts of the cells on screen.
    QRect noteRoomArea() const override;
    QList<QRect> noteRoomTexts() const override;

    // ---- TableSurface
    QRectF visibleRect() const override;
    bool hasWindow() const override;
    QPointF mapToGlobal(const QPointF &content) const override;
    QPointF cursorPosition() const override;
    int resizingColumn() const override;
    QList<int> visibleRows() const override;
    void redrawRow(int row) override;
    void redrawAllRows() override;
    void redrawHeader() override;
    void reloadData() override;
    void layoutChanged() override;
    void setHorizontalScrollerShown(bool shown) override;
    void scrollRowToVisible(int row) override;
    void scrollRectToVisible(const QRectF &rect) override;
    void scrollToX(double x) override;
    void focusTable() override;
    void openEditor(const EditorSpec &spec) override;
    void placeEditor(const QRectF &frame) override;
    void closeEditor() override;
    void showMenu(const QList<TableMenuEntry> &entries, const QPointF &global) override;
    void closeMenus() override;
    bool isMenuOpen() const override;
    void showStatusMenu(const QRectF &anchor, model::ShotStatus current,
                        std::function<void(model::ShotStatus)> onPick, std::function<void()> onClose) override;
    void showOptionMenu(const QRectF &anchor, const OptionMenu &menu) override;
    void closeStatusMenu() override;
    void openRenameField(const QRectF &frame, const QString &text, const QString &placeholder,
                         std::function<void(const QString &)> onCommit, std::function<void()> onFinish) override;
    void closeRenameField() override;
    void chooseImageFiles(std::function<void(const QStringList &)> done) override;
    void showSpinner(const QRectF &frame) override;
    void hideSpinner() override;
    void placeDropLine(int row) override;
    void hideDropLine() override;

Q_SIGNALS:
    // A frame of the rows was painted (benchmark and tests).
    void rowsPainted();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void dragEnterEvent(QDragEnterEvent *) override;
    void dragMoveEvent(QDragMoveEvent *) override;
    void dragLeaveEvent(QDragLeaveEvent *) override;
    void dropEvent(QDropEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *) override;

private:
    struct GifSlot
    {
        QString path;
        bool frozen = false;
        double startMs = 0;
    };
    QPointF toContent(const QPointF &viewportPoint) const;
    QPointF toViewport(const QPointF &contentPoint) const;
    void updateScrollBars();
    void updateHeaderGeometry();
    void trackPointer(const QPointF &viewportPos);
    void clearPointer();
    void startRowDrag(int row);
    bool isOwnRowDrag(const QMimeData *mime) const;
    int proposedDropRow(double viewportY) const;
    // The row image files dropped at this height go to: the row there, else the last.
    int fileDropRow(double viewportY) const;
    // A drag held near the top or bottom edge scrolls the rows (as far as a
    // drop is wanted there): the pointer need not move for it.
    void followDrag(const QPointF &viewportPos, bool rowDrag, bool hasFiles, bool accepted);
    int dragScrollStep() const;
    void dragScrollTick();
    void stopDragScroll();
    // What runs when the status or option picker closes: the caller's
    // callback, then the handle is let go.
    std::function<void()> statusMenuClosed(std::function<void()> onClose);
    void placeSpinner();
    void paintGif(QPainter &p, int row, const RowRenderer::RowLook &look, bool frozenHost, double originX, double y,
                  double now, double *nextDeadline);
    void scheduleGifFrame(double deadline);
    void installEditMonitors();
    void removeEditMonitors();
    void refreshAppearance();

    NativeShotTableCoordinator *m_coordinator;
    RowRenderer m_renderer;
    NativeHeaderView *m_header;
    ui::ContextMenuController *m_menu;
    std::unique_ptr<ui::FloatingMenuHandle> m_statusMenu;
    QPointer<CellEditorHost> m_editor;
    QRectF m_editorFrame;
    UploadSpinner *m_spinner = nullptr;
    QRectF m_spinnerFrame;
    DropLine *m_dropLine = nullptr;
    int m_dropRow = -1;
    bool m_monitors = false;
    bool m_badgeCursor = false;
    bool m_dark = false;
    double m_lastViewportWidth = 0;
    // The shot whose row handle is pressed (rows may change under the press).
    std::optional<QUuid> m_pressShot;
    QPointF m_pressPos;
    QHash<QUuid, GifSlot> m_gifs;
    int m_gifClockId = 0;
    double m_gifDeadline = 0;
    QByteArray m_dragToken;
    QTimer *m_dragScroll = nullptr;
    QPointF m_dragPos;
    bool m_dragIsRow = false;
    bool m_dragHasFiles = false;
};

} // namespace shots::table
