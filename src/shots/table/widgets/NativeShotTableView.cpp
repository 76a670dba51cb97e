// The shot table's view: its construction, appearance, and the geometry of
// the TableSurface (visible rows, redraws, scroll bars, scrolling into
// view). The rest lives by concern in TableViewPainting.cpp (rows and
// animated thumbnails), TableViewPointer.cpp (pointer and keys),
// TableViewDrops.cpp (row drags and file drops) and TableViewPanels.cpp
// (editors, menus, rename field, file chooser, spinner).

#include "shots/table/widgets/NativeShotTableView.h"

#include "media/FrameClock.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeHeaderView.h"
#include "shots/table/widgets/TableAccessibility.h"
#include "shots/table/widgets/TableOverlays.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QCursor>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

namespace shots::table {

namespace {

// Scrolls the least that brings [from, to] into a page of `page` pixels.
void revealSpan(QScrollBar *bar, double from, double to, int page)
{
    // A span that already fits leaves the bar alone. With the bar at 100 and a page of 200, a span
    // from 280 to 320 scrolls to 120. Rounding goes down at the start and up at the end, so a
    // fraction of a pixel is not cut off.
    if (from < bar->value())
        bar->setValue(int(std::floor(from)));
    else if (to > bar->value() + page)
        bar->setValue(int(std::ceil(to - page)));
}

} // namespace

NativeShotTableView::NativeShotTableView(NativeShotTableCoordinator *coordinator, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_coordinator(coordinator)
    , m_renderer(coordinator)
    , m_dragToken(QUuid::createUuid().toByteArray())
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    // Qt does not clear the viewport before painting, so the row painting has to fill it
    // completely.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Off until setHorizontalScrollerShown() turns it on; the bar's range and value work while it
    // is hidden.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dark = ui::Theme::isDark();
    m_header = new NativeHeaderView(coordinator, this);
    m_header->setDark(m_dark);
    // Leaves a strip above the viewport for the header, which is a child of the scroll area and so
    // stays put when the rows scroll.
    setViewportMargins(0, NativeHeaderView::height, 0, 0);
    m_menu = new ui::ContextMenuController(this);
    // Done after the header is made, because surface calls such as redrawHeader() and
    // resizingColumn() use m_header without a check.
    m_coordinator->setSurface(this);
    connect(m_coordinator, &NativeShotTableCoordinator::rowImagesInvalidated, this, [this] {
        m_renderer.clear();
        viewport()->update();
    });
    connect(m_coordinator, &NativeShotTableCoordinator::overflowChanged, this, [this] { viewport()->update(); });
    // Put off to the next turn of the event loop, so the refresh runs after the signal's direct
    // listeners are done.
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { refreshAppearance(); }); });
    installTableAccessibility();
}

NativeShotTableView::~NativeShotTableView()
{
    // The frame clock is shared and outlives the view, so a request still pending there must be
    // cancelled.
    if (m_gifClockId)
        media::FrameClock::instance().cancel(m_gifClockId);
    removeEditMonitors();
    // The coordinator is dismantled while it still has its surface, and loses the pointer to it
    // afterwards. It outlives the view, so a pointer left in place would dangle.
    m_coordinator->dismantle();
    m_coordinator->setSurface(nullptr);
}

bool NativeShotTableView::isDark() const
{
    return m_dark;
}

QString NativeShotTableView::rowDragFormat()
{
    return QStringLiteral("application/x-korvana-shot-row");
}

// Drawn at random once per view, so it stays the same for the view's life and differs between two
// tables.
QByteArray NativeShotTableView::rowDragToken() const
{
    return m_dragToken;
}

CellEditorHost *NativeShotTableView::editorHost() const
{
    return m_editor;
}

QWidget *NativeShotTableView::spinner() const
{
    return m_spinner;
}

QWidget *NativeShotTableView::dropLine() const
{
    return m_dropLine;
}

// With the bars at 200 and 300, the viewport point (10, 5) is the content point (210, 305);
// toViewport() goes the other way.
QPointF NativeShotTableView::toContent(const QPointF &p) const
{
    return p + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF NativeShotTableView::toViewport(const QPointF &p) const
{
    return p - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void NativeShotTableView::refreshAppearance()
{
    m_dark = ui::Theme::isDark();
    m_header->setDark(m_dark);
    // Rows already rendered carry the old colours, so they are dropped before the repaint.
    m_renderer.clear();
    if (m_dropLine)
        m_dropLine->dark = m_dark;
    m_coordinator->refreshAppearance();
    viewport()->update();
}

void NativeShotTableView::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    // Palette and style changes also come without a switch between light and dark; comparing with
    // m_dark keeps those from clearing the rendered rows.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        if (ui::Theme::isDark() != m_dark)
            refreshAppearance();
}

// ---- geometry ---------------------------------------------------------------------------------

QRectF NativeShotTableView::visibleRect() const
{
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                  viewport()->height());
}

bool NativeShotTableView::hasWindow() const
{
    return window() != nullptr;
}

QPointF NativeShotTableView::mapToGlobal(const QPointF &content) const
{
    return viewport()->mapToGlobal(toViewport(content));
}

QPointF NativeShotTableView::cursorPosition() const
{
    return QCursor::pos();
}

int NativeShotTableView::resizingColumn() const
{
    return m_header->resizingColumn();
}

// With rows 50 high, scrolled to 100 in a viewport 200 high, this gives rows 2 to 5. The 1 taken
// off the bottom edge keeps out row 6, which starts just below at 300. With no rows the result is
// {0, -1}, so a loop from first to last does not run.
QPair<int, int> NativeShotTableView::visibleRowRange() const
{
    const double h = m_coordinator->rowHeight();
    const int count = m_coordinator->rowCount();
    if (count == 0 || h <= 0)
        return {0, -1};
    const double top = verticalScrollBar()->value();
    const int first = std::max(0, int(std::floor(top / h)));
    const int last = std::min(count - 1, int(std::floor((top + viewport()->height() - 1) / h)));
    return {first, last};
}

QList<int> NativeShotTableView::visibleRows() const
{
    QList<int> out;
    const auto [first, last] = visibleRowRange();
    for (int r = first; r <= last; ++r)
        out << r;
    return out;
}

QRect NativeShotTableView::noteRoomArea() const
{
    return viewport()->geometry();
}

// Collects where text stands in the visible rows, clipped to what can be seen and given in this
// widget's coordinates, not the viewport's.
QList<QRect> NativeShotTableView::noteRoomTexts() const
{
    QList<QRect> out;
    const double H = m_coordinator->rowHeight();
    if (H <= 0)
        return out;
    auto &renderer = const_cast<RowRenderer &>(m_renderer);
    const double sx = horizontalScrollBar()->value();
    const double sy = verticalScrollBar()->value();
    // A row is laid out at the table's width, but at least as wide as the viewport when the
    // columns do not fill it.
    const double W = std::max<double>(viewport()->width(), m_coordinator->tableWidth());
    const qreal dpr = viewport()->devicePixelRatioF();
    const bool overflow = m_coordinator->overflow();
    const QRectF shown(QPointF(0, 0), QSizeF(viewport()->size()));
    const QPoint origin = viewport()->geometry().topLeft();
    // Moves row-relative rectangles to their place, cuts them to `clip`, drops those with nothing
    // left and adds the viewport's origin, which lies below the header.
    const auto add = [&](const QList<QRectF> &rects, QPointF at, const QRectF &clip) {
        for (const QRectF &r : rects) {
            const QRectF v = r.translated(at) & clip;
            if (!v.isEmpty())
                out << v.toAlignedRect().translated(origin);
        }
    };
    const std::optional<QUuid> selected = m_coordinator->selectedId();
    for (int row : visibleRows()) {
        const RowRenderer::RowLook look = renderer.lookOf(row, W, dpr, m_dark, selected);
        // Row 4 at a height of 60, scrolled by 200, starts at 240 - 200 = 40.
        const double y = row * H - sy;
        // Without overflow there are no separately pinned columns to consider, so the row is taken
        // in one piece.
        if (!overflow) {
            add(renderer.textRects(look, RowRenderer::RowPart::whole), QPointF(-sx, y), shown);
            continue;
        }
        add(renderer.textRects(look, RowRenderer::RowPart::scrolling), QPointF(-sx, y), shown);
        // The pinned columns, where the rows show them.
        const double fx = -sx + m_coordinator->hOffset();
        // Pinned texts are clipped to the pinned band as well as to the viewport. With a scroll
        // and an offset of 120 each, the band starts at 0.
        const QRectF band(fx, y, m_coordinator->frozenWidth(), H);
        add(renderer.textRects(look, RowRenderer::RowPart::frozen), QPointF(fx, y), band & shown);
    }
    return out;
}

// Rows out of sight are skipped, since they are painted when they scroll into view. The rectangle
// is rounded outwards, so rows with a fractional height leave no stale edge.
void NativeShotTableView::redrawRow(int row)
{
    const auto [first, last] = visibleRowRange();
    if (row < first || row > last)
        return;
    const double h = m_coordinator->rowHeight();
    viewport()->update(QRectF(0, row * h - verticalScrollBar()->value(), viewport()->width(), h).toAlignedRect());
}

void NativeShotTableView::redrawAllRows()
{
    viewport()->update();
}

void NativeShotTableView::redrawHeader()
{
    m_header->update();
}

void NativeShotTableView::reloadData()
{
    // The ranges come first: fewer rows can pull the scroll position back, and the repaint should
    // use the new one.
    updateScrollBars();
    viewport()->update();
    notifyTableAccessibilityReset(this);
}

void NativeShotTableView::layoutChanged()
{
    updateScrollBars();
    m_header->update();
    viewport()->update();
    // The editor and the spinner keep their frames in content coordinates and are placed again
    // from them whenever the layout or scroll position changes.
    if (m_editor)
        placeEditor(m_editorFrame);
    placeSpinner();
}

void NativeShotTableView::placeSpinner()
{
    if (m_spinner)
        m_spinner->setGeometry(QRectF(toViewport(m_spinnerFrame.topLeft()), m_spinnerFrame.size()).toRect());
}

// Sizes are rounded up, so the last fraction of a pixel can be reached: a table 1000.2 high in a
// viewport of 400 scrolls to 601. A table smaller than the viewport gets the range 0 to 0. Setting
// a range also pulls the current value into it, which can cause a scroll.
void NativeShotTableView::updateScrollBars()
{
    const int vh = viewport()->height();
    const int vw = viewport()->width();
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_coordinator->tableHeight())) - vh));
    verticalScrollBar()->setPageStep(vh);
    verticalScrollBar()->setSingleStep(std::max(1, int(m_coordinator->rowHeight() / 3)));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_coordinator->tableWidth())) - vw));
    horizontalScrollBar()->setPageStep(vw);
    horizontalScrollBar()->setSingleStep(20);
}

// The header takes the strip that the viewport margin leaves free, and the viewport's width, so it
// ends where a vertical scroll bar begins.
void NativeShotTableView::updateHeaderGeometry()
{
    const QRect vp = viewport()->geometry();
    m_header->setGeometry(vp.x(), vp.y() - NativeHeaderView::height, vp.width(), NativeHeaderView::height);
}

void NativeShotTableView::setHorizontalScrollerShown(bool shown)
{
    setHorizontalScrollBarPolicy(shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void NativeShotTableView::scrollRowToVisible(int row)
{
    const QRectF r = m_coordinator->rowRect(row);
    // A null rectangle means there is no row to show, and the scroll position stays as it is.
    if (r.isNull())
        return;
    revealSpan(verticalScrollBar(), r.top(), r.bottom(), viewport()->height());
}

void NativeShotTableView::scrollRectToVisible(const QRectF &r)
{
    revealSpan(horizontalScrollBar(), r.left(), r.right(), viewport()->width());
    revealSpan(verticalScrollBar(), r.top(), r.bottom(), viewport()->height());
}

// The bar keeps the value within its range, and a real change comes back through
// scrollContentsBy(), which moves the header along.
void NativeShotTableView::scrollToX(double x)
{
    horizontalScrollBar()->setValue(int(std::round(x)));
}

void NativeShotTableView::focusTable()
{
    setFocus(Qt::OtherFocusReason);
}

void NativeShotTableView::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
}

void NativeShotTableView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Runs after the base class, since the header and the scroll ranges are taken from the
    // viewport's new size.
    updateHeaderGeometry();
    updateScrollBars();
    m_coordinator->visibleAreaChanged();
    const double w = viewport()->width();
    // The columns depend on the width, so a change of height alone does not lay them out again.
    if (std::fabs(w - m_lastViewportWidth) > 0.5) {
        m_lastViewportWidth = w;
        // The layout waits until this resize is done, because it can show or hide the scroll bar
        // and so resize the viewport again. The guarded pointer covers a coordinator that is gone
        // by then.
        QPointer<NativeShotTableCoordinator> c(m_coordinator);
        QTimer::singleShot(0, this, [c] {
            if (c)
                c->layoutColumns();
        });
    }
}

// The whole viewport is repainted and no child widget is shifted by Qt here, so the editor, the
// spinner and the drop line are each placed again by hand.
void NativeShotTableView::scrollContentsBy(int dx, int dy)
{
    viewport()->update();
    // Sideways scrolling leaves the same rows in view, so the coordinator hears about the visible
    // area for vertical moves.
    if (dy != 0)
        m_coordinator->visibleAreaChanged();
    if (dx != 0) {
        // The header has its new position before the coordinator brings the pinned columns' offset
        // in line with it.
        m_header->setScrollX(horizontalScrollBar()->value());
        m_coordinator->syncHorizontalOffset();
    }
    if (m_editor)
        placeEditor(m_editorFrame);
    placeSpinner();
    // During a row drag the line stays with its target row while the rows scroll beneath the
    // pointer.
    if (m_dropLine && m_dropLine->isVisible() && m_dropRow >= 0)
        placeDropLine(m_dropRow);
}

} // namespace shots::table

#include "moc_NativeShotTableView.cpp"
