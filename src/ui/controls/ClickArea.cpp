/*
 * Pointer events drive a hover flag for subclasses' painting, and left releases become clicks.
 */
#include "ui/controls/ClickArea.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace ui {

ClickArea::ClickArea(QWidget *parent) : QWidget(parent) {}

void ClickArea::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void ClickArea::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

void ClickArea::mouseReleaseEvent(QMouseEvent *e)
{
    // Qt sends the release to the pressed widget even after dragging off it; the bounds test
    // cancels that click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace ui

#include "moc_ClickArea.cpp"
