#pragma once

// Animated appearance of a layer of the window: a progress value from 0
// (gone) to 1 (shown) that runs with a given time and curve whenever the
// layer is asked to show or hide, and an effect that draws a widget (its
// children included) faded and scaled about its centre while it runs.
//
//   auto *t = new ui::Transition(320, QEasingCurve::OutBack, this);
//   connect(t, &ui::Transition::progressChanged, this, [this](qreal p) { ... });
//   t->setShown(true);        // runs from the current progress to 1
//
// Animations never block: the state behind a layer changes at once; only
// what is drawn follows.

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QObject>

class QVariantAnimation;

namespace ui {

class Transition : public QObject
{
    Q_OBJECT
public:
    Transition(int durationMs, QEasingCurve showCurve, QObject *parent = nullptr,
               QEasingCurve hideCurve = QEasingCurve::OutCubic);

    // Runs towards 1 (shown) or 0 (gone) from wherever it is.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    // Where the layer is now (may pass 1 a little with an overshooting curve).
    qreal progress() const { return m_progress; }
    bool isRunning() const;
    // Jumps to the end without animating.
    void finish();

Q_SIGNALS:
    void progressChanged(qreal progress);
    // The run towards `shown` has ended.
    void finished(bool shown);

private:
    QVariantAnimation *m_animation;
    QEasingCurve m_showCurve;
    QEasingCurve m_hideCurve;
    bool m_shown = false;
    qreal m_progress = 0;
};

// Draws the widget faded and scaled about its centre.
class ScaleFadeEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setScale(qreal scale);
    void setOpacity(qreal opacity);
    qreal scale() const { return m_scale; }
    qreal opacity() const { return m_opacity; }

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_scale = 1;
    qreal m_opacity = 1;
};

} // namespace ui
