/*
 * Keeps one hover flag from the enter and leave events and paints the rounded highlight from it.
 */
#include "ui/controls/RowHover.h"

#include "ui/theme/Theme.h"

#include <QPainter>

namespace ui {

RowHover::RowHover(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

void RowHover::paint(QPainter &p, const QRectF &rect, bool hovered)
{
    if (!hovered)
        return;
    // Gives the caller's pen, brush and hints back, since rows without a widget share their
    // painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::fillStrong());
    p.drawRoundedRect(rect, 8, 8);
    p.restore();
}

void RowHover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_hover);
}

void RowHover::enterEvent(QEnterEvent *) { setHover(true); }
void RowHover::leaveEvent(QEvent *) { setHover(false); }

void RowHover::setHover(bool on)
{
    // A repeated state neither repaints nor emits.
    if (m_hover == on)
        return;
    m_hover = on;
    update();
    emit hoverChanged(on);
}

} // namespace ui

#include "moc_RowHover.cpp"
