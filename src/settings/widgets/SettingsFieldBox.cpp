/*
 * Draws a rounded card and lays a frameless text field over it, so the border seen is the card's
 * own.
 */
#include "settings/widgets/SettingsFieldBox.h"

#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace settings {

SettingsFieldBox::SettingsFieldBox(QSize size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(9, 0, 9, 0);
    m_field = new ui::TextField(this);
    m_field->setFontSpec(14);
    m_field->setFrame(false);
    h->addWidget(m_field);
}

void SettingsFieldBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in on each side centres the 1-wide border on whole pixels; without it the
    // widget's edge would clip half the stroke.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.fillPath(path, ui::Theme::card());
    p.setPen(QPen(ui::Theme::border(), 1));
    p.drawPath(path);
}

} // namespace settings
