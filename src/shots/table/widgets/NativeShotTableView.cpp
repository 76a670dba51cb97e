#include "shots/table/widgets/NativeShotTableView.h"

#include "media/FrameClock.h"
#include "media/GifFrames.h"
#include "model/Shot.h"
#include "shots/editing/ReferenceImageAdding.h"
#include "shots/editing/widgets/ReferenceImagePicker.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/RowImageLoader.h"
#include "shots/table/TableStyle.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeHeaderView.h"
#include "shots/table/widgets/TableAccessibility.h"
#include "shots/widgets/SelectPicker.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <limits>

using model::Shot;
namespace P = shots::table::TablePalette;

namespace shots::table {

// ---- small widgets ------------------------------------------------------------------------

// The spinner over a thumbnail while images are added.
class UploadSpinner : public QWidget
{
public:
    explicit UploadSpinner(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_timer.setInterval(60);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(QColor(128, 128, 128, 70), 2.2));
        p.drawEllipse(r);
        p.setPen(QPen(QColor(90, 90, 90), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// The line between rows while a row is dragged: a 2-pt bar and a ringed dot.
class DropLine : public QWidget
{
public:
    explicit DropLine(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    bool dark = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(P::ink.resolve(dark));
        p.drawRoundedRect(QRectF(4, 3, std::max(0, width() - 4), 2), 1, 1);
        p.setBrush(P::surface.resolve(dark));
        p.setPen(QPen(P::ink.resolve(dark), 2));
        p.drawEllipse(QRectF(1, 1, 6, 6));
    }
};

namespace {

QList<ui::MenuEntry> toUiEntries(const QList<TableMenuEntry> &entries)
{
    QList<ui::MenuEntry> out;
    for (const TableMenuEntry &e : entries) {
        switch (e.kind) {
        case TableMenuEntry::Kind::Divider:
            out << ui::MenuEntry::makeDivider();
            break;
        case TableMenuEntry::Kind::Submenu:
            out << ui::MenuEntry::makeSubmenu(e.title, toUiEntries(e.submenu));
            break;
        case TableMenuEntry::Kind::Action:
            out << ui::MenuEntry::makeAction(e.title, e.action, std::nullopt, e.destructive);
            break;
        }
    }
    return out;
}

} // namespace

// ---- the view -------------------------------------------------------------------------------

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
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dark = ui::Theme::isDark();
    m_header = new NativeHeaderView(coordinator, this);
    m_header->setDark(m_dark);
    setViewportMargins(0, NativeHeaderView::height, 0, 0);
    m_menu = new ui::ContextMenuController(this);
    m_coordinator->setSurface(this);
    connect(m_coordinator, &NativeShotTableCoordinator::rowImagesInvalidated, this, [this] {
        m_renderer.clear();
        viewport()->update();
    });
    connect(m_coordinator, &NativeShotTableCoordinator::overflowChanged, this, [this] { viewport()->update(); });
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { refreshAppearance(); }); });
    installTableAccessibility();
}

NativeShotTableView::~NativeShotTableView()
{
    if (m_gifClockId)
        media::FrameClock::instance().cancel(m_gifClockId);
    removeEditMonitors();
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

QByteArray NativeShotTableView::rowDragToken() const
{
    return m_dragToken;
}

QWidget *NativeShotTableView::spinner() const
{
    return m_spinner;
}

QWidget *NativeShotTableView::dropLine() const
{
    return m_dropLine;
}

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
    m_renderer.clear();
    if (m_dropLine)
        m_dropLine->dark = m_dark;
    m_coordinator->refreshAppearance();
    viewport()->update();
}

void NativeShotTableView::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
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
    updateScrollBars();
    viewport()->update();
    notifyTableAccessibilityReset(this);
}

void NativeShotTableView::layoutChanged()
{
    updateScrollBars();
    m_header->update();
    viewport()->update();
    if (m_editor)
        placeEditor(m_editorFrame);
    if (m_spinner)
        m_spinner->setGeometry(QRectF(toViewport(m_spinnerFrame.topLeft()), m_spinnerFrame.size()).toRect());
}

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
    if (r.isNull())
        return;
    QScrollBar *v = verticalScrollBar();
    if (r.top() < v->value())
        v->setValue(int(std::floor(r.top())));
    else if (r.bottom() > v->value() + viewport()->height())
        v->setValue(int(std::ceil(r.bottom() - viewport()->height())));
}

void NativeShotTableView::scrollRectToVisible(const QRectF &r)
{
    QScrollBar *h = horizontalScrollBar();
    if (r.left() < h->value())
        h->setValue(int(std::floor(r.left())));
    else if (r.right() > h->value() + viewport()->width())
        h->setValue(int(std::ceil(r.right() - viewport()->width())));
    QScrollBar *v = verticalScrollBar();
    if (r.top() < v->value())
        v->setValue(int(std::floor(r.top())));
    else if (r.bottom() > v->value() + viewport()->height())
        v->setValue(int(std::ceil(r.bottom() - viewport()->height())));
}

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
    updateHeaderGeometry();
    updateScrollBars();
    m_coordinator->visibleAreaChanged();
    const double w = viewport()->width();
    if (std::fabs(w - m_lastViewportWidth) > 0.5) {
        m_lastViewportWidth = w;
        QPointer<NativeShotTableCoordinator> c(m_coordinator);
        QTimer::singleShot(0, this, [c] {
            if (c)
                c->layoutColumns();
        });
    }
}

void NativeShotTableView::scrollContentsBy(int dx, int dy)
{
    viewport()->update();
    if (dy != 0)
        m_coordinator->visibleAreaChanged();
    if (dx != 0) {
        m_header->setScrollX(horizontalScrollBar()->value());
        m_coordinator->syncHorizontalOffset();
    }
    if (m_editor)
        placeEditor(m_editorFrame);
    if (m_spinner)
        m_spinner->setGeometry(QRectF(toViewport(m_spinnerFrame.topLeft()), m_spinnerFrame.size()).toRect());
    if (m_dropLine && m_dropLine->isVisible() && m_dropRow >= 0)
        placeDropLine(m_dropRow);
}

// ---- painting -----------------------------------------------------------------------------------

void NativeShotTableView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect area = event->rect();
    p.fillRect(area, P::surface.resolve(m_dark));
    const double sx = horizontalScrollBar()->value();
    const double sy = verticalScrollBar()->value();
    const double H = m_coordinator->rowHeight();
    const int count = m_coordinator->rowCount();
    if (count == 0 || H <= 0) {
        Q_EMIT rowsPainted();
        return;
    }
    const double W = std::max<double>(viewport()->width(), m_coordinator->tableWidth());
    const qreal dpr = viewport()->devicePixelRatioF();
    const int first = std::max(0, int(std::floor((sy + area.top()) / H)));
    const int last = std::min(count - 1, int(std::floor((sy + area.bottom()) / H)));
    const bool overflow = m_coordinator->overflow();
    const double frozenWidth = m_coordinator->frozenWidth();
    const double hOffset = m_coordinator->hOffset();
    const bool gifFrozen = overflow && m_coordinator->frozenIds().contains(columnId::thumb());
    const double now = media::FrameClock::instance().now();
    double nextDeadline = std::numeric_limits<double>::infinity();
    const std::optional<QUuid> selected = m_coordinator->selectedId();
    QSet<QUuid> shownGifs;
    for (int row = first; row <= last; ++row) {
        const Shot *shot = m_coordinator->shot(row);
        if (!shot)
            continue;
        const double y = row * H - sy;
        const RowRenderer::RowLook look = m_renderer.lookOf(row, W, dpr, m_dark, selected);
        const QColor bg = m_renderer.background(look);
        p.fillRect(QRectF(-sx, y, W, H), bg);
        const QImage base = m_renderer.cells(look, overflow ? RowRenderer::RowPart::scrolling
                                                            : RowRenderer::RowPart::whole);
        if (!base.isNull())
            p.drawImage(QPointF(-sx, y), base);
        if (!gifFrozen) {
            paintGif(p, row, look, false, -sx, y, now, &nextDeadline);
            if (m_gifs.contains(shot->remoteId()))
                shownGifs.insert(shot->remoteId());
        }
        const bool hover = m_renderer.showsHover(look);
        if (!overflow) {
            if (hover) {
                const QImage o = m_renderer.overlay(look, RowRenderer::RowPart::whole);
                if (!o.isNull())
                    p.drawImage(QPointF(-sx, y), o);
            }
            continue;
        }
        if (hover) {
            const QImage o = m_renderer.overlay(look, RowRenderer::RowPart::scrolling);
            if (!o.isNull())
                p.drawImage(QPointF(-sx, y), o);
        }
        // The pinned columns, moved with the scroll offset so they stay in view.
        const double fx = -sx + hOffset;
        p.save();
        p.setClipRect(QRectF(fx, y, frozenWidth, H), Qt::IntersectClip);
        p.fillRect(QRectF(fx, y, frozenWidth, H), bg);
        const QImage frozen = m_renderer.cells(look, RowRenderer::RowPart::frozen);
        if (!frozen.isNull())
            p.drawImage(QPointF(fx, y), frozen);
        if (gifFrozen) {
            paintGif(p, row, look, true, fx, y, now, &nextDeadline);
            if (m_gifs.contains(shot->remoteId()))
                shownGifs.insert(shot->remoteId());
        }
        if (hover) {
            const QImage o = m_renderer.overlay(look, RowRenderer::RowPart::frozen);
            if (!o.isNull())
                p.drawImage(QPointF(fx, y), o);
        }
        if (hOffset > 0)
            p.fillRect(QRectF(fx + frozenWidth - 1, y, 1, H), P::separator.resolve(m_dark, 0.78));
        p.restore();
    }
    // A row that left the screen forgets its animation, as a recycled row view would.
    if (area == viewport()->rect()) {
        for (auto it = m_gifs.begin(); it != m_gifs.end();) {
            if (!shownGifs.contains(it.key()))
                it = m_gifs.erase(it);
            else
                ++it;
        }
    }
    if (std::isfinite(nextDeadline))
        scheduleGifFrame(nextDeadline);
    Q_EMIT rowsPainted();
}

void NativeShotTableView::paintGif(QPainter &p, int row, const RowRenderer::RowLook &look, bool frozenHost,
                                   double originX, double y, double now, double *nextDeadline)
{
    const Shot *shot = m_coordinator->shot(row);
    if (!shot)
        return;
    const QUuid id = shot->remoteId();
    const std::optional<QString> path = m_coordinator->shownImagePath(*shot);
    const std::optional<QRectF> thumb = m_coordinator->thumbnailRect(look.height);
    std::shared_ptr<const media::GifFrames> frames =
        path && thumb ? m_coordinator->loader()->gifFrames(path) : nullptr;
    if (!frames || frames->images.isEmpty()) {
        m_gifs.remove(id);
        return;
    }
    GifSlot &slot = m_gifs[id];
    if (slot.path != *path || slot.frozen != frozenHost || slot.startMs == 0) {
        // A new image, or the layer moved between the row and the pinned part: from the first frame.
        slot.path = *path;
        slot.frozen = frozenHost;
        slot.startMs = now;
    }
    int index = 0;
    if (frames->images.size() > 1) {
        const double t = std::fmod((now - slot.startMs) / 1000.0, frames->duration);
        index = frames->imageAt(t);
        const double ends = frames->endOf(index);
        *nextDeadline = std::min(*nextDeadline, now + std::max(1.0, (ends - t) * 1000.0));
    }
    const QRectF r = thumb->adjusted(1, 1, -1, -1).translated(originX, y);
    const QImage tile = m_renderer.tiles().tile(*path + u'#' + QString::number(index), frames->images.at(index),
                                                r.size(), look.dpr, 7);
    p.save();
    if (shot->status() == model::ShotStatus::cancelled)
        p.setOpacity(0.48);
    p.drawImage(r.topLeft(), tile);
    p.restore();
}

void NativeShotTableView::scheduleGifFrame(double deadline)
{
    media::FrameClock &clock = media::FrameClock::instance();
    if (m_gifClockId && deadline >= m_gifDeadline - 0.5)
        return;
    if (m_gifClockId)
        clock.cancel(m_gifClockId);
    m_gifDeadline = deadline;
    m_gifClockId = clock.schedule(deadline, this, [this] {
        m_gifClockId = 0;
        // Only the animated thumbnails are drawn again.
        const auto [first, last] = visibleRowRange();
        const double H = m_coordinator->rowHeight();
        const std::optional<QRectF> thumb = m_coordinator->thumbnailRect(H);
        if (!thumb)
            return;
        const bool frozen = m_coordinator->overflow() && m_coordinator->frozenIds().contains(columnId::thumb());
        const double sx = horizontalScrollBar()->value();
        const double x = frozen ? -sx + m_coordinator->hOffset() : -sx;
        for (int row = first; row <= last; ++row) {
            const Shot *s = m_coordinator->shot(row);
            if (s && m_gifs.contains(s->remoteId()))
                viewport()->update(
                    thumb->translated(x, row * H - verticalScrollBar()->value()).toAlignedRect());
        }
    });
}

QImage NativeShotTableView::rowSnapshot(int row)
{
    const double W = std::max<double>(viewport()->width(), m_coordinator->tableWidth());
    const RowRenderer::RowLook look =
        m_renderer.lookOf(row, W, viewport()->devicePixelRatioF(), m_dark, m_coordinator->selectedId());
    const QImage cells = m_renderer.cells(look, RowRenderer::RowPart::whole);
    return RowRenderer::render(W, look.height, look.dpr, [&](QPainter &p) {
        p.fillRect(QRectF(0, 0, W, look.height), P::surface.resolve(m_dark));
        if (!cells.isNull())
            p.drawImage(QPointF(0, 0), cells);
    });
}

// ---- pointer --------------------------------------------------------------------------------------

bool NativeShotTableView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    return QAbstractScrollArea::viewportEvent(event);
}

void NativeShotTableView::trackPointer(const QPointF &pos)
{
    const QPointF p = toContent(pos);
    const int row = m_coordinator->rowAt(p.y());
    m_coordinator->setHoveredRow(row);
    const std::optional<QString> column = row >= 0 ? m_coordinator->columnIdAtX(p.x()) : std::nullopt;
    m_coordinator->setHoverThumbRow(column == columnId::thumb() ? row : -1);
    bool overBadge = false;
    if (column == columnId::num() && row >= 0) {
        const QPointF inRow(p.x(), p.y() - m_coordinator->rowRect(row).top());
        overBadge = m_coordinator->isOverHiddenContentBadge(row, inRow);
    }
    m_coordinator->setHoverBadgeRow(overBadge ? row : -1);
    m_coordinator->hoverNumberCell(column == columnId::num() && !overBadge ? row : -1);
    const std::optional<QString> tip =
        overBadge ? m_coordinator->hiddenContentTooltip(row) : m_coordinator->contentToolTip(row, p.x());
    const QString text = tip.value_or(QString());
    if (viewport()->toolTip() != text)
        viewport()->setToolTip(text);
    if (overBadge) {
        viewport()->setCursor(Qt::PointingHandCursor);
        m_badgeCursor = true;
    } else if (m_badgeCursor) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_badgeCursor = false;
    }
}

void NativeShotTableView::clearPointer()
{
    m_coordinator->setHoveredRow(-1);
    m_coordinator->setHoverThumbRow(-1);
    m_coordinator->hoverNumberCell(-1);
    m_coordinator->setHoverBadgeRow(-1);
    if (m_badgeCursor) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_badgeCursor = false;
    }
    viewport()->setToolTip(QString());
}

void NativeShotTableView::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressRow >= 0 && (e->buttons() & Qt::LeftButton)) {
        if ((e->position() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const int row = m_pressRow;
            m_pressRow = -1;
            startRowDrag(row);
        }
        return;
    }
    trackPointer(e->position());
}

void NativeShotTableView::leaveEvent(QEvent *e)
{
    QAbstractScrollArea::leaveEvent(e);
    clearPointer();
}

void NativeShotTableView::wheelEvent(QWheelEvent *e)
{
    QAbstractScrollArea::wheelEvent(e);
    // The hover follows the rows that move under a still pointer.
    const QPoint local = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(local))
        trackPointer(local);
}

void NativeShotTableView::mousePressEvent(QMouseEvent *e)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF p = toContent(e->position());
    const int row = m_coordinator->rowAt(p.y());
    if (e->button() == Qt::RightButton) {
        if (row >= 0)
            m_coordinator->showRowMenu(row, m_coordinator->columnIdAtX(p.x()));
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (row >= 0 && m_coordinator->canDragRows() && m_coordinator->columnIdAtX(p.x()) == columnId::lead()) {
        // The row handle starts a row drag.
        m_pressRow = row;
        m_pressPos = e->position();
        return;
    }
    if (row >= 0)
        m_coordinator->rowClick(row, QPointF(p.x(), p.y() - m_coordinator->rowRect(row).top()), p.x());
    else
        m_coordinator->rowClick(-1, QPointF(), p.x());
}

void NativeShotTableView::mouseReleaseEvent(QMouseEvent *)
{
    // A press on the row handle that did not become a drag is a click: it
    // selects the row, as a click on the handle does when rows cannot be dragged.
    const int row = m_pressRow;
    m_pressRow = -1;
    if (row >= 0 && row < m_coordinator->rowCount())
        m_coordinator->setSelectedShot(m_coordinator->shot(row));
}

void NativeShotTableView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        mousePressEvent(e);
        return;
    }
    const QPointF p = toContent(e->position());
    const int row = m_coordinator->rowAt(p.y());
    if (row >= 0 && !m_coordinator->manageMode() && m_coordinator->columnIdAtX(p.x()) == columnId::thumb()) {
        m_coordinator->doubleClickThumbnail(row);
        return;
    }
    mousePressEvent(e);
}

void NativeShotTableView::keyPressEvent(QKeyEvent *e)
{
    if (m_coordinator->tableKey(e->key(), e->modifiers())) {
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        paste();
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) && !m_coordinator->editing()) {
        // The table's own selection moves with the arrows.
        const int count = m_coordinator->rowCount();
        const std::optional<QUuid> selected = m_coordinator->selectedId();
        int row = selected ? m_coordinator->rowOf(*selected) : -1;
        row = e->key() == Qt::Key_Down ? row + 1 : (row < 0 ? count - 1 : row - 1);
        if (row >= 0 && row < count) {
            m_coordinator->setSelectedShot(m_coordinator->shot(row));
            scrollRowToVisible(row);
        }
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

bool NativeShotTableView::canPaste() const
{
    return m_coordinator->canPasteImages();
}

void NativeShotTableView::paste()
{
    m_coordinator->pasteImagesIntoTarget();
}

// ---- row drag and file drops --------------------------------------------------------------------

QMimeData *NativeShotTableView::rowDragData(int row) const
{
    const std::optional<QString> text = m_coordinator->pasteboardTextForRow(row);
    if (!text)
        return nullptr;
    auto *mime = new QMimeData;
    mime->setText(*text);
    mime->setData(rowDragFormat(), m_dragToken);
    return mime;
}

bool NativeShotTableView::isOwnRowDrag(const QMimeData *mime) const
{
    return mime && mime->hasFormat(rowDragFormat()) && mime->data(rowDragFormat()) == m_dragToken;
}

int NativeShotTableView::proposedDropRow(double viewportY) const
{
    const double y = toContent(QPointF(0, viewportY)).y();
    const double h = m_coordinator->rowHeight();
    if (h <= 0)
        return 0;
    return qBound(0, int(std::floor((y + h / 2) / h)), m_coordinator->rowCount());
}

void NativeShotTableView::startRowDrag(int row)
{
    QMimeData *mime = rowDragData(row);
    if (!mime)
        return;
    m_coordinator->dragBegan(row);
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const QImage snapshot = rowSnapshot(row);
    if (!snapshot.isNull()) {
        drag->setPixmap(QPixmap::fromImage(snapshot));
        const QPointF origin = toViewport(m_coordinator->rowRect(row).topLeft());
        drag->setHotSpot((m_pressPos - origin).toPoint());
    }
    drag->exec(Qt::MoveAction);
    m_coordinator->dragEnded();
}

void NativeShotTableView::dragEnterEvent(QDragEnterEvent *e)
{
    dragMoveEvent(e);
}

void NativeShotTableView::dragMoveEvent(QDragMoveEvent *e)
{
    const QMimeData *mime = e->mimeData();
    if (isOwnRowDrag(mime)) {
        if (m_coordinator->validateRowDrop(proposedDropRow(e->position().y()))) {
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else {
            e->ignore();
        }
        return;
    }
    const QStringList files = editing::imageFilesOf(mime);
    const QPointF p = toContent(e->position());
    int row = m_coordinator->rowAt(p.y());
    if (row < 0)
        row = m_coordinator->rowCount() - 1;
    if (m_coordinator->validateFileDrop(row, !files.isEmpty())) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void NativeShotTableView::dragLeaveEvent(QDragLeaveEvent *e)
{
    QAbstractScrollArea::dragLeaveEvent(e);
    m_coordinator->dragExited();
    hideDropLine();
}

void NativeShotTableView::dropEvent(QDropEvent *e)
{
    const QMimeData *mime = e->mimeData();
    if (isOwnRowDrag(mime)) {
        const bool ok = m_coordinator->acceptRowDrop(proposedDropRow(e->position().y()));
        e->setDropAction(ok ? Qt::MoveAction : Qt::IgnoreAction);
        e->accept();
        return;
    }
    const QPointF p = toContent(e->position());
    int row = m_coordinator->rowAt(p.y());
    if (row < 0)
        row = m_coordinator->rowCount() - 1;
    const bool ok = m_coordinator->acceptFileDrop(row, editing::imageFilesOf(mime));
    e->setDropAction(ok ? Qt::CopyAction : Qt::IgnoreAction);
    e->accept();
}

void NativeShotTableView::placeDropLine(int row)
{
    if (!m_dropLine) {
        m_dropLine = new DropLine(viewport());
        m_dropLine->dark = m_dark;
    }
    m_dropRow = row;
    const int count = m_coordinator->rowCount();
    double y = 0;
    if (row < count)
        y = m_coordinator->rowRect(row).top();
    else if (count > 0)
        y = m_coordinator->rowRect(count - 1).bottom();
    const QRectF v = visibleRect();
    const QRectF frame(v.x() + 12, y - 4, std::max(0.0, v.width() - 24), 8);
    m_dropLine->setGeometry(QRectF(toViewport(frame.topLeft()), frame.size()).toRect());
    m_dropLine->show();
    m_dropLine->raise();
}

void NativeShotTableView::hideDropLine()
{
    m_dropRow = -1;
    if (m_dropLine)
        m_dropLine->hide();
}

// ---- editors, menus, panels ---------------------------------------------------------------------

void NativeShotTableView::openEditor(const EditorSpec &spec)
{
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
    }
    m_editor = new CellEditorHost(spec, viewport());
    m_editor->installEventFilter(this);
    m_editor->show();
    m_editor->raise();
    installEditMonitors();
}

void NativeShotTableView::placeEditor(const QRectF &frame)
{
    m_editorFrame = frame;
    if (!m_editor)
        return;
    m_editor->place(QRectF(toViewport(frame.topLeft()), frame.size()));
    m_editor->raise();
}

void NativeShotTableView::closeEditor()
{
    removeEditMonitors();
    if (!m_editor)
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == m_editor || m_editor->isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
    CellEditorHost *host = m_editor;
    m_editor = nullptr;
    host->hide();
    host->deleteLater();
}

void NativeShotTableView::installEditMonitors()
{
    if (m_monitors)
        return;
    qApp->installEventFilter(this);
    m_monitors = true;
}

void NativeShotTableView::removeEditMonitors()
{
    if (!m_monitors)
        return;
    qApp->removeEventFilter(this);
    m_monitors = false;
}

bool NativeShotTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::Enter) {
        // An editor over the table hides the rows under it from the pointer.
        clearPointer();
        return false;
    }
    if (!m_monitors || !m_coordinator->editing())
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != window())
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            // Taken here (not by the window's undo action) when the table ends
            // the edit first and undoes on the window's history.
            const bool redo = key->matches(QKeySequence::Redo);
            const bool editorHas = m_editor && (redo ? m_editor->canRedo() : m_editor->canUndo());
            if (!editorHas) {
                event->accept();
                return true;
            }
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        int code = key->key();
        Qt::KeyboardModifiers mods = key->modifiers();
        if (key->matches(QKeySequence::Redo)) {
            code = Qt::Key_Z;
            mods = Qt::ControlModifier | Qt::ShiftModifier;
        } else if (key->matches(QKeySequence::Undo)) {
            code = Qt::Key_Z;
            mods = Qt::ControlModifier;
        }
        const bool canUndo = m_editor && m_editor->canUndo();
        const bool canRedo = m_editor && m_editor->canRedo();
        if (m_coordinator->editorKey(code, mods, canUndo, canRedo))
            return true;
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton)
            return false;
        const QPoint global = me->globalPosition().toPoint();
        const bool inTable = rect().contains(mapFromGlobal(global));
        const bool inEditor = m_editor && m_editor->rect().contains(m_editor->mapFromGlobal(global));
        m_coordinator->editClick(inTable, inEditor);
        return false;
    }
    default:
        return false;
    }
}

void NativeShotTableView::showMenu(const QList<TableMenuEntry> &entries, const QPointF &global)
{
    m_menu->show(toUiEntries(entries), global);
}

void NativeShotTableView::closeMenus()
{
    m_menu->closeAll();
}

void NativeShotTableView::showStatusMenu(const QRectF &anchor, model::ShotStatus current,
                                         std::function<void(model::ShotStatus)> onPick, std::function<void()> onClose)
{
    closeStatusMenu();
    auto *picker = new ui::StatusPicker(current, std::move(onPick));
    QPointer<NativeShotTableView> self(this);
    m_statusMenu = std::make_unique<ui::FloatingMenuHandle>(
        picker, anchor, QSizeF(124, 136), 6, 0, false, false, [self, onClose] {
            if (onClose)
                onClose();
            if (self)
                self->m_statusMenu.reset();
        });
}

void NativeShotTableView::showOptionMenu(const QRectF &anchor, const OptionMenu &menu)
{
    closeStatusMenu();
    auto *picker = new shots::SelectPicker(menu.column, menu.current, menu.canEdit);
    picker->setOnPick(menu.onPick);
    picker->setOnCreate(menu.onCreate);
    picker->setOnEditOptions(menu.onEditOptions);
    QPointer<NativeShotTableView> self(this);
    const auto onClose = menu.onClose;
    m_statusMenu = std::make_unique<ui::FloatingMenuHandle>(
        picker, anchor, QSizeF(shots::SelectPicker::kWidth, menu.height), 6, 0, false, true, [self, onClose] {
            if (onClose)
                onClose();
            if (self)
                self->m_statusMenu.reset();
        });
}

void NativeShotTableView::closeStatusMenu()
{
    if (m_statusMenu) {
        auto handle = std::move(m_statusMenu);
        handle->close(false);
    }
}

void NativeShotTableView::openRenameField(const QRectF &frame, const QString &text, const QString &placeholder,
                                          std::function<void(const QString &)> onCommit,
                                          std::function<void()> onFinish)
{
    m_header->openRenameField(frame, text, placeholder, std::move(onCommit), std::move(onFinish));
}

void NativeShotTableView::closeRenameField()
{
    m_header->closeRenameField();
}

void NativeShotTableView::chooseImageFiles(std::function<void(const QStringList &)> done)
{
    editing::chooseReferenceImageFiles(this, std::move(done));
}

void NativeShotTableView::showSpinner(const QRectF &frame)
{
    hideSpinner();
    m_spinnerFrame = frame;
    m_spinner = new UploadSpinner(viewport());
    m_spinner->setGeometry(QRectF(toViewport(frame.topLeft()), frame.size()).toRect());
    m_spinner->show();
    m_spinner->raise();
}

void NativeShotTableView::hideSpinner()
{
    if (!m_spinner)
        return;
    m_spinner->hide();
    m_spinner->deleteLater();
    m_spinner = nullptr;
}

} // namespace shots::table
