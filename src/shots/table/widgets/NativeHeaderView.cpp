/*
 * Draws the column titles and turns pointer input on them into resizing, reordering, fitting, a
 * column menu and in-place renaming. A press picks one mode by storing a column id in m_resizing
 * or m_moving; moves then feed that mode, and the release ends it and hands the result to the
 * coordinator, which holds the columns and their rectangles. Column rectangles are in content
 * coordinates, so painting subtracts m_scrollX and hit tests add it through contentX(). A moved
 * title near an edge starts a timer that scrolls the surface. The rename field ends through
 * finish(), which runs its callbacks once at most.
 */
#include "shots/table/widgets/NativeHeaderView.h"

#include "foundation/Text.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/TableStyle.h"
#include "shots/table/TableSurface.h"
#include "shots/table/widgets/EdgeScroll.h"
#include "shots/table/widgets/TableDrawing.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace P = shots::table::TablePalette;

namespace shots::table {

namespace {

// Compared with graphemeCount(), not with QString::size(), so a character made of several code
// units is not cut in half.
constexpr int kMaxTitle = 20;

} // namespace

// ---- rename field ---------------------------------------------------------------------

HeaderRenameField::HeaderRenameField(const QString &text, const QString &placeholder, const QRectF &frame, bool dark,
                                     QWidget *parent)
    : QLineEdit(text, parent)
    , m_dark(dark)
{
    setPlaceholderText(placeholder);
    setFont(tableHeaderFont());
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Set to the opposite first, because setDark() returns early when nothing changes and the
    // palette would then keep its default colours.
    m_dark = !dark;
    setDark(dark);
    // The text sits at the same height while drawn, edited and selected.
    const QFontMetricsF fm(tableHeaderFont());
    const qreal h = std::ceil(fm.ascent() + fm.descent() + fm.leading()) + 1;
    // Splits the height the text leaves over: a frame 30 high with a text height of 18 gives 6
    // above and below. A frame lower than the text gives 0 rather than a negative margin.
    const int vertical = std::max(0, int(std::round((frame.height() - h) / 2)));
    setTextMargins(5, vertical, 5, vertical);
    setGeometry(frame.toRect());
    // The limit counts the title as it is kept: white space and line breaks
    // around it are trimmed when it is applied, so they count for nothing
    // here either (a title typed after a space keeps all 20 characters).
    connect(this, &QLineEdit::textEdited, this, [this](const QString &t) {
        // Example: a space followed by 21 letters has leading = 1, so the text becomes that space
        // plus the first 20 letters. White space after the title is dropped in that case.
        // setText() does not emit textEdited, so this handler does not call itself.
        const QString title = foundation::text::trimWhitespaceAndNewlines(t);
        if (foundation::text::graphemeCount(title) > kMaxTitle) {
            const int cursor = cursorPosition();
            const qsizetype leading = t.indexOf(title);
            setText(t.left(leading) + foundation::text::graphemePrefix(title, kMaxTitle));
            // setText() moves the cursor to the end, so it is put back where it was, or at the end
            // of the shortened text if that comes sooner.
            setCursorPosition(std::min(cursor, int(this->text().size())));
        }
    });
    // Watches the whole application, because a click on a widget that takes no focus would not
    // cause a focusOutEvent() here.
    qApp->installEventFilter(this);
}

void HeaderRenameField::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    QPalette pal = palette();
    pal.setColor(QPalette::Text, P::text.resolve(dark));
    // The base is transparent so that the rounded box drawn in paintEvent() shows behind the text.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, P::tertiaryText.resolve(dark));
    setPalette(pal);
    update();
}

HeaderRenameField::~HeaderRenameField()
{
    // finish() has done this already for a field that ended normally; this covers one destroyed
    // together with its parent while still open. Removing the filter twice does no harm.
    qApp->removeEventFilter(this);
}

void HeaderRenameField::paintEvent(QPaintEvent *e)
{
    {
        // This painter lives in its own block: it must be gone before QLineEdit::paintEvent()
        // opens another on the same widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(P::surface.resolve(m_dark));
        p.setPen(QPen(P::ink.resolve(m_dark, 0.55), 1));
        // Half a pixel inwards, so that the 1 pixel pen falls on whole pixels and is not cut at
        // the widget's border.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    QLineEdit::paintEvent(e);
}

void HeaderRenameField::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        finish();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void HeaderRenameField::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // The line edit's own context menu takes the focus with PopupFocusReason; without this check,
    // opening it would end the renaming.
    if (e->reason() != Qt::PopupFocusReason)
        finish();
}

bool HeaderRenameField::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_finished && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        // An application filter also sees events sent to objects that are not widgets, such as a
        // QWindow; the cast gives null for those and both branches below skip them.
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->isWindow() == false && w != this && !isAncestorOf(w)) {
            const QPoint local = mapFromGlobal(me->globalPosition().toPoint());
            // Queued, so the press is delivered before the field hides and its callbacks run. One
            // press can pass here several times on its way up the parents; m_finished makes the
            // later calls do nothing.
            if (w->window() != window() || !rect().contains(local))
                QMetaObject::invokeMethod(this, &HeaderRenameField::finish, Qt::QueuedConnection);
        } else if (w && w->isWindow() && w != window()) {
            // A press on another top-level window ends the renaming too. One that goes to the
            // field's own window object is left alone.
            QMetaObject::invokeMethod(this, &HeaderRenameField::finish, Qt::QueuedConnection);
        }
    }
    return false; // the click still reaches its target
}

void HeaderRenameField::cancel()
{
    // Must be set before finish(), which decides by this flag whether the text is committed.
    m_cancelled = true;
    finish();
}

// The one way out for commit and cancel alike. onCommit is skipped after a cancel, while onFinish
// runs in both cases and after the commit.
void HeaderRenameField::finish()
{
    if (m_finished)
        return;
    // Set before hide(): hiding a focused field sends it a focusOutEvent(), which calls finish()
    // again.
    m_finished = true;
    qApp->removeEventFilter(this);
    const QString value = text();
    hide();
    // Not deleted at once, because this usually runs inside one of the field's own event handlers.
    deleteLater();
    if (!m_cancelled && onCommit)
        onCommit(value);
    if (onFinish)
        onFinish();
}

// ---- header -----------------------------------------------------------------------------

NativeHeaderView::NativeHeaderView(NativeShotTableCoordinator *coordinator, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
{
    // Without tracking, moves arrive only while a button is held, and the divider under a free
    // pointer could not light up.
    setMouseTracking(true);
    setFixedHeight(height);
    // Qt then skips clearing the background, so paintEvent() has to cover the whole widget, as its
    // first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

QSize NativeHeaderView::sizeHint() const
{
    return QSize(100, height);
}

void NativeHeaderView::setScrollX(double x)
{
    if (x == m_scrollX)
        return;
    m_scrollX = x;
    // Placed from the stored content frame, not from where the field is now, so rounding does not
    // add up over many scrolls. A frame at 300 scrolled by 120 lands at 180.
    if (m_rename)
        m_rename->move(int(std::round(m_renameFrame.x() - m_scrollX)), int(std::round(m_renameFrame.y())));
    update();
}

void NativeHeaderView::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    // A title being renamed turns with the table.
    if (m_rename)
        m_rename->setDark(dark);
    update();
}

int NativeHeaderView::resizingColumn() const
{
    // The id is looked up on each call, so the index stays right after the columns change under
    // the drag.
    return m_resizing.isEmpty() ? -1 : m_coordinator->columnIndex(m_resizing);
}

void NativeHeaderView::resizeEvent(QResizeEvent *)
{
    // The height stays 38 whatever is asked.
    if (QWidget::height() != height)
        resize(width(), height);
}

// A column of width 0 has no divider, since it would lie on its neighbour's. The column's own
// `resizable` flag is not looked at here; the code that starts a drag or sets the cursor checks it
// as well.
bool NativeHeaderView::isResizable(int column) const
{
    const QList<TableColumnInfo> &cols = m_coordinator->columns();
    if (column < 0 || column >= cols.size())
        return false;
    const QString &id = cols.at(column).id;
    return columnId::isSizable(id) && cols.at(column).width > 0;
}

// The first match in column order wins when two dividers are in reach. With a right edge at 200
// and a tolerance of 4, x = 203 hits and x = 205 does not.
std::optional<int> NativeHeaderView::dividerAt(double x, double tolerance) const
{
    for (int i = 0; i < m_coordinator->columns().size(); ++i) {
        if (!isResizable(i))
            continue;
        if (std::fabs(m_coordinator->columnRect(i).right() - x) <= tolerance)
            return i;
    }
    return std::nullopt;
}

// Paints from back to front: scrolled titles, dividers, pinned titles, the moved title, the bottom
// line. The order matters, since each layer covers what lies beneath it.
void NativeHeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor bg = blend(P::background.resolve(m_dark), P::surface.resolve(m_dark), 0.22);
    p.fillRect(rect(), bg);
    const QList<TableColumnInfo> &cols = m_coordinator->columns();
    const double H = height;
    TextStyle title;
    title.font = tableHeaderFont();
    title.color = P::secondaryText.resolve(m_dark, 0.82);
    auto drawTitle = [&](int i, double x) {
        const TableColumnInfo &c = cols.at(i);
        const QRectF r(x + c.leadingInset, 0, std::max(c.width - c.leadingInset, 0.0), H);
        drawHeaderTitle(p, m_coordinator->shownTitle(i), title, r);
    };
    for (int i = 0; i < cols.size(); ++i)
        drawTitle(i, m_coordinator->columnRect(i).x() - m_scrollX);
    for (int b = 0; b < cols.size(); ++b) {
        // The last column gets no divider, nor does one that stands before the trail or spacer
        // column.
        if (!isResizable(b) || b + 1 >= cols.size())
            continue;
        const QString &next = cols.at(b + 1).id;
        if (next == columnId::trail() || next == columnId::spacer())
            continue;
        // The line takes the column's last pixel: a right edge at 200 scrolled by 50 gives x =
        // 149.
        const double x = m_coordinator->columnRect(b).right() - 1 - m_scrollX;
        // The hovered divider is longer as well as stronger: 22 high (8 to 30) against 14 (12 to
        // 26) in the 38 high header.
        if (m_hoverDivider == b)
            p.fillRect(QRectF(x, 8, 1, H - 16), P::tertiaryText.resolve(m_dark, 0.7));
        else
            p.fillRect(QRectF(x, 12, 1, H - 24), P::separator.resolve(m_dark, 0.9));
    }
    const double offset = m_coordinator->hOffset();
    if (offset > 0) {
        const double frozen = m_coordinator->frozenWidth();
        const double x0 = offset - m_scrollX;
        // Hides the scrolled titles under the pinned block before the pinned ones are drawn again
        // on top.
        p.fillRect(QRectF(x0, 0, frozen, H), bg);
        for (int i = 0; i < cols.size(); ++i)
            if (m_coordinator->frozenIds().contains(cols.at(i).id))
                drawTitle(i, m_coordinator->columnRect(i).x() + offset - m_scrollX);
        p.fillRect(QRectF(x0 + frozen - 1, 0, 1, H), P::separator.resolve(m_dark, 0.78));
    }
    // The index is checked besides the flag, because the moved column can disappear while its
    // title is held.
    if (const int moving = m_coordinator->columnIndex(m_moving); m_moveActive && moving >= 0) {
        // The title being moved follows the pointer.
        const TableColumnInfo &c = cols.at(moving);
        // m_moveX is a position in the widget, so no scroll is subtracted. A column 100 wide with
        // the pointer at 250 is drawn from 200 to 300.
        const QRectF r(m_moveX - c.width / 2, 2, c.width, H - 4);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(P::separator.resolve(m_dark), 1));
        p.setBrush(P::surface.resolve(m_dark, 0.92));
        p.drawRoundedRect(r, 6, 6);
        p.restore();
        drawHeaderTitle(p, c.title, title, r.adjusted(c.leadingInset, 0, 0, 0));
    }
    p.fillRect(QRectF(0, H - 1, width(), 1), P::separator.resolve(m_dark, 0.78));
}

// The modes exclude each other: a resize comes first, then a pending or active move, and hovering
// is handled when neither is under way.
void NativeHeaderView::mouseMoveEvent(QMouseEvent *e)
{
    const double x = contentX(e->position().x());
    if (!m_resizing.isEmpty()) {
        const int index = m_coordinator->columnIndex(m_resizing);
        if (index < 0) {
            m_resizing.clear(); // the column is gone
            return;
        }
        // Counted from the press, not from the last move, so a pointer that went past a limit must
        // come back to the same place before the width changes again. A start width of 120 pressed
        // at 300 and now at 340 asks for 160.
        const double w = m_resizeStartWidth + (x - m_resizeStartX);
        const TableColumnInfo &c = m_coordinator->columns().at(index);
        m_coordinator->columnDidResize(index, qBound(c.minWidth, w, c.maxWidth), true);
        return;
    }
    if (!m_moving.isEmpty()) {
        if (!m_moveActive && std::fabs(x - m_moveStartX) >= QApplication::startDragDistance()) {
            // The target -1 asks whether the column may be moved at all, before there is a place
            // for it. A refusal drops the move until the next press.
            m_moveActive = m_coordinator->shouldReorderColumn(m_coordinator->columnIndex(m_moving), -1);
            if (!m_moveActive)
                m_moving.clear();
        }
        if (m_moveActive) {
            m_moveX = e->position().x();
            followMove();
            update();
        }
        return;
    }
    // The highlight reaches one pixel further than the grab distance of 4 used below and on a
    // press.
    const std::optional<int> divider = dividerAt(x, 5);
    if (divider != m_hoverDivider) {
        m_hoverDivider = divider;
        update();
    }
    const std::optional<int> grab = dividerAt(x, 4);
    const bool canResize = grab && *grab < m_coordinator->columns().size()
                           && m_coordinator->columns().at(*grab).resizable;
    setCursor(canResize ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void NativeHeaderView::leaveEvent(QEvent *)
{
    if (m_hoverDivider) {
        m_hoverDivider.reset();
        update();
    }
}

void NativeHeaderView::mousePressEvent(QMouseEvent *e)
{
    // A move whose release never came (the window lost the pointer) scrolls no more.
    stopMoveScroll();
    m_moveActive = false;
    const double x = contentX(e->position().x());
    if (e->button() == Qt::RightButton) {
        // A pinned title drawn over the scrolled ones addresses its own column.
        const int column = m_coordinator->headerColumnAt(x);
        if (column >= 0)
            m_coordinator->showHeaderMenu(column);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // Dividers are tested before titles, so a press within 4 pixels of a resizable edge resizes
    // and does not lift the title.
    if (const std::optional<int> divider = dividerAt(x, 4);
        divider && m_coordinator->columns().at(*divider).resizable) {
        m_resizing = m_coordinator->columns().at(*divider).id;
        m_resizeStartX = x;
        m_resizeStartWidth = m_coordinator->columns().at(*divider).width;
        return;
    }
    const int column = m_coordinator->headerColumnAt(x);
    if (column >= 0 && columnId::isArrangeable(m_coordinator->columns().at(column).id)) {
        m_moving = m_coordinator->columns().at(column).id;
        // This only arms the move; the title is lifted once the pointer has gone the start drag
        // distance, so a plain click reorders nothing.
        m_moveStartX = x;
        m_moveActive = false;
    }
}

void NativeHeaderView::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_resizing.isEmpty()) {
        // Cleared before the layout, so that resizingColumn() already answers -1 while the columns
        // are laid out.
        m_resizing.clear();
        m_coordinator->layoutColumns();
        update();
        return;
    }
    if (!m_moving.isEmpty()) {
        stopMoveScroll();
        // m_moving is emptied before the coordinator is called, so the move is over for whatever
        // that call sets off.
        const int from = m_coordinator->columnIndex(std::exchange(m_moving, QString()));
        const bool active = m_moveActive;
        m_moveActive = false;
        if (active) {
            // The target is the column now under the pointer, with any scrolling during the drag
            // counted in. The coordinator is asked again, this time with the real target.
            const int to = m_coordinator->headerColumnAt(contentX(e->position().x()));
            if (to >= 0 && to != from && m_coordinator->shouldReorderColumn(from, to))
                m_coordinator->columnDidMove(from, to);
        }
        update();
    }
}

namespace {
// The fastest a moved title scrolls the columns, per tick.
constexpr double moveScrollFastest = 24;
} // namespace

// Example without pinned columns, for a header 800 wide: the bands are 32 deep, so the pointer at
// 8 gives -(24 / 32 * 24) = -18 and at 792 gives 18. The result is 0 between the bands and where
// the table is already scrolled to that end.
double NativeHeaderView::moveScrollStep() const
{
    TableSurface *surface = m_coordinator->surface();
    if (!m_moveActive || !surface)
        return 0;
    const QRectF visible = surface->visibleRect();
    const double maxX = std::max(0.0, m_coordinator->tableWidth() - visible.width());
    // Pinned titles stay at the left edge while scrolled: the band starts past them.
    const double left = m_coordinator->hOffset() > 0 ? m_coordinator->frozenWidth() : 0;
    return edgescroll::step(m_moveX, left, width(), moveScrollFastest, visible.x() > 0, visible.x() < maxX);
}

// Runs on each move of a lifted title: it starts the timer on entering a band and stops it on
// leaving.
void NativeHeaderView::followMove()
{
    if (moveScrollStep() == 0) {
        stopMoveScroll();
        return;
    }
    edgescroll::keepTicking(m_moveScroll, this, &NativeHeaderView::moveScrollTick);
}

void NativeHeaderView::moveScrollTick()
{
    // Worked out anew on each tick, because a resting pointer sends no moves while the scroll
    // position goes on changing.
    const double step = moveScrollStep();
    TableSurface *surface = m_coordinator->surface();
    if (step == 0 || !surface) {
        stopMoveScroll();
        return;
    }
    const double maxX = std::max(0.0, m_coordinator->tableWidth() - surface->visibleRect().width());
    // The last step is cut short at the end: from 10 with a step of -18 the table goes to 0, and
    // the next tick then gets step 0 and stops the timer.
    surface->scrollToX(std::clamp(surface->visibleRect().x() + step, 0.0, maxX));
    update();
}

void NativeHeaderView::stopMoveScroll()
{
    if (m_moveScroll)
        m_moveScroll->stop();
}

// Overrides the default, which would treat the second press as a new mouse press and start another
// drag.
void NativeHeaderView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const double x = contentX(e->position().x());
    if (const std::optional<int> divider = dividerAt(x, 4)) {
        // No resize may be under way while the column is fitted, or the next move would set the
        // width from the old press again.
        m_resizing.clear();
        m_coordinator->sizeToFitColumn(*divider);
        update();
    }
}

// `frame` is in content coordinates: it is kept unscrolled for setScrollX(), and the field gets a
// copy shifted by the current scroll.
void NativeHeaderView::openRenameField(const QRectF &frame, const QString &text, const QString &placeholder,
                                       std::function<void(const QString &)> onCommit, std::function<void()> onFinish)
{
    closeRenameField();
    m_renameFrame = frame;
    auto *field = new HeaderRenameField(text, placeholder, frame.translated(-m_scrollX, 0), m_dark, this);
    // The callbacks are in place before the field takes the focus, since losing it again can
    // already finish the renaming.
    field->onCommit = std::move(onCommit);
    field->onFinish = std::move(onFinish);
    m_rename = field;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    update();
}

void NativeHeaderView::closeRenameField()
{
    // Removed without committing (the coordinator opens another one).
    if (m_rename && !m_rename->isFinished()) {
        // finish() would run both callbacks, so they are removed first.
        m_rename->onCommit = nullptr;
        m_rename->onFinish = nullptr;
        m_rename->finish();
    }
    // Forgotten at once: the finished field lives on until its deferred deletion and must not be
    // taken for an open one.
    m_rename = nullptr;
}

} // namespace shots::table

#include "moc_NativeHeaderView.cpp"
