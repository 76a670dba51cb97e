#pragma once

// Overlay scroll bars for any scroll area: the area's own scroll bars are
// turned off and thin bars are drawn over the content's edges instead; they
// appear while the content scrolls (or the pointer is on them) and fade out
// after a short rest. Content keeps its full width, and clicks and wheel
// events away from a shown bar reach the content.
//
//   OverlayScrollers::apply(scrollArea);   // idempotent

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;
class QVariantAnimation;
class QTimer;

namespace ui {

class OverlayScrollBar : public QWidget
{
    Q_OBJECT
public:
    OverlayScrollBar(QAbstractScrollArea *area, Qt::Orientation orientation);
    Qt::Orientation orientation() const { return m_orientation; }
    // Shows the bar now and schedules it to fade out.
    void flash();
    qreal opacity() const { return m_opacity; }
    QRectF thumbRect() const;
    void place();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollBar *bar() const;
    void fadeTo(qreal target);
    QPointer<QAbstractScrollArea> m_area;
    Qt::Orientation m_orientation;
    qreal m_opacity = 0;
    bool m_hover = false;
    bool m_dragging = false;
    qreal m_dragOffset = 0;
    QVariantAnimation *m_fade;
    QTimer *m_rest;
};

namespace OverlayScrollers {
// Makes `area` use overlay scroll bars. A second call only re-applies the
// policies (no new bars, no re-layout). Does nothing for a null area.
void apply(QAbstractScrollArea *area);
// The overlay bar of `area` in `orientation`, or null.
OverlayScrollBar *bar(QAbstractScrollArea *area, Qt::Orientation orientation);
} // namespace OverlayScrollers

} // namespace ui
