/*
 * Draws a menu's rows and maps the pointer to them, with rowRect() as the one source of geometry
 * for painting, hovering and picking. Mouse moves store the hovered row and repaint when it
 * changes; a release looks the row up afresh and calls pick(). MenuRowButton borrows the same fill
 * for rows that are separate widgets.
 */
#include "ui/controls/MenuRows.h"

#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

void MenuRows::paintRowFill(QPainter &p, const QRectF &row, bool hovered, bool selected)
{
    const QColor fill = hovered ? Theme::fill() : selected ? Palette::fillStrong.color(0.58) : QColor(Qt::transparent);
    if (fill.alpha() == 0)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(Paint::roundedRect(row, 8));
}

MenuRows::MenuRows(int width, int rowHeight, QWidget *parent)
    : QWidget(parent), m_width(width), m_rowHeight(rowHeight)
{
    // Without tracking, moves arrive only while a button is held, and no row would light up under
    // a resting hand.
    setMouseTracking(true);
}

QRectF MenuRows::rowRect(int index) const
{
    // With rows 34 high the tops lie at 5, 40 and 75.
    return QRectF(5, 5 + index * (m_rowHeight + 1.0), width() - 10, m_rowHeight);
}

QSize MenuRows::sizeHint() const
{
    const int n = rowCount();
    // Must agree with rowRect(): three rows of 34 give 10 + 102 + 2 = 114, and the last ends at
    // 109, 5 above the edge.
    return {m_width, 10 + n * m_rowHeight + qMax(0, n - 1)};
}

void MenuRows::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Paint::card(&p, QRectF(rect()), 12, Theme::card(), Theme::border(), 1);
    for (int i = 0; i < rowCount(); ++i) {
        const QRectF r = rowRect(i);
        paintRowFill(p, r, m_hover == i, isRowSelected(i));
        paintRow(p, i, r);
    }
}

void MenuRows::mouseMoveEvent(QMouseEvent *e)
{
    std::optional<int> h;
    for (int i = 0; i < rowCount(); ++i) {
        // In the gap between rows nothing matches, so the hover clears there.
        if (rowRect(i).contains(e->position()))
            h = i;
    }
    if (h != m_hover) {
        m_hover = h;
        update();
    }
}

void MenuRows::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_anyButton && e->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < rowCount(); ++i) {
        if (rowRect(i).contains(e->position())) {
            pick(i);
            return;
        }
    }
}

void MenuRows::leaveEvent(QEvent *)
{
    m_hover.reset();
    update();
}

MenuRowButton::MenuRowButton(QWidget *parent) : HoverButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuRowButton::paintFill(QPainter &p, bool selected) const
{
    MenuRows::paintRowFill(p, QRectF(rect()), isHovered(), selected);
}

} // namespace ui

#include "moc_MenuRows.cpp"
