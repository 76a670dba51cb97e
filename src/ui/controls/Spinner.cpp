/*
 * Draws a faint ring with a 100-degree arc, turned by an endless animation that stores an angle
 * and asks for a repaint at each step. Show and hide events start and stop it, so a hidden spinner
 * costs no repaints.
 */
#include "ui/controls/Spinner.h"

#include "ui/theme/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace ui {

Spinner::Spinner(int size, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(Theme::onAccent()), m_anim(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(360.0);
    m_anim->setDuration(900);
    m_anim->setLoopCount(-1);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toReal();
        update();
    });
}

void Spinner::showEvent(QShowEvent *) { m_anim->start(); }
void Spinner::hideEvent(QHideEvent *) { m_anim->stop(); }

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Size 16 gives a 2-pt stroke; size 8 would give 1, so the 1.5 minimum applies.
    const qreal w = std::max(1.5, m_size / 8.0);
    QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QPen track(QColor(m_color.red(), m_color.green(), m_color.blue(), 60), w);
    p.setPen(track);
    p.drawEllipse(r);
    QPen arc(m_color, w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign makes the arc
    // turn clockwise.
    p.drawArc(r, int(-m_angle * 16), 100 * 16);
}

} // namespace ui

#include "moc_Spinner.cpp"
