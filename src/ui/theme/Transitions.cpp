/*
 * Drives a progress value between hidden and shown, and paints a widget scaled and faded.
 * Transition forwards each animation value as progressChanged() and reports the end of a run with
 * finished(). ScaleFadeEffect has no link to it here: a caller passes the progress on through the
 * setters, which repaint only on a real change.
 */
#include "ui/theme/Transitions.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace ui {

Transition::Transition(int durationMs, QEasingCurve showCurve, QObject *parent, QEasingCurve hideCurve)
    : QObject(parent), m_animation(new QVariantAnimation(this)), m_showCurve(showCurve), m_hideCurve(hideCurve)
{
    m_animation->setDuration(durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        Q_EMIT progressChanged(m_progress);
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Sets the exact end value, which the equality test in setShown() relies on.
        m_progress = m_shown ? 1.0 : 0.0;
        Q_EMIT progressChanged(m_progress);
        Q_EMIT finished(m_shown);
    });
}

void Transition::setShown(bool shown)
{
    // Repeating the current target neither restarts a run nor emits signals.
    if (shown == m_shown && (isRunning() || m_progress == (shown ? 1.0 : 0.0)))
        return;
    m_shown = shown;
    m_animation->stop();
    m_animation->setEasingCurve(shown ? m_showCurve : m_hideCurve);
    // Starting from the current progress avoids a jump: hiding at 0.6 runs from 0.6 to 0, over the
    // full duration.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_animation->start();
}

bool Transition::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void Transition::finish()
{
    if (!isRunning())
        return;
    // Stopping midway does not make the animation emit finished(), so the end is reported by hand
    // below.
    m_animation->stop();
    m_progress = m_shown ? 1.0 : 0.0;
    Q_EMIT progressChanged(m_progress);
    Q_EMIT finished(m_shown);
}

void ScaleFadeEffect::setScale(qreal scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    update();
}

void ScaleFadeEffect::setOpacity(qreal opacity)
{
    // Clamped before the comparison, so an overshoot to 1.05 counts as 1.
    opacity = std::clamp<qreal>(opacity, 0, 1);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void ScaleFadeEffect::draw(QPainter *painter)
{
    if (m_opacity <= 0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    const QPointF centre = source.center();
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling about the centre: with the centre at 50 and scale 0.9, an edge at 0 moves to 5 and
    // one at 100 to 95.
    painter->translate(centre);
    painter->scale(m_scale, m_scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace ui

#include "moc_Transitions.cpp"
