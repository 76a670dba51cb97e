/*
 * Tracks whether the pointer is over the button and schedules a repaint whenever it enters or
 * leaves.
 */
#include "ui/controls/HoverButton.h"

#include <QEnterEvent>

namespace ui {

HoverButton::HoverButton(QWidget *parent) : QAbstractButton(parent) {}

void HoverButton::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void HoverButton::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

} // namespace ui

#include "moc_HoverButton.cpp"
