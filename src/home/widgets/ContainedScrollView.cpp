/*
 * Scrolls a child list on its own and draws a slim knob in place of the real scroll bars, which
 * are switched off. The vertical bar still holds the offset: the wheel handler writes it and the
 * knob reads it. Pointer and wheel handlers set one shared opacity, either at once or through the
 * fade animation, and setting it repaints the knob. Resizing the area puts the knob's strip back
 * on the trailing edge.
 */
#include "home/widgets/ContainedScrollView.h"

#include "ui/controls/ClearScrollArea.h"
#include "ui/theme/Theme.h"

#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

namespace home {

// The thin knob drawn over the list's trailing edge; it takes no clicks.
class ContainedScrollView::Scroller : public QWidget
{
public:
    explicit Scroller(ContainedScrollView *area) : QWidget(area), m_area(area)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_area->m_opacity <= 0 || !m_area->widget())
            return;
        const qreal content = m_area->widget()->height();
        const qreal visible = m_area->viewport()->height();
        if (content <= visible)
            return;
        // Knob length is the visible share of the content, but at least 24. With area and viewport
        // 200 high and content 800, the knob is 50, travel is 150, and offset 300 of 600 puts it
        // at 75.
        const qreal knob = std::max(24.0, height() * visible / content);
        const qreal travel = height() - knob;
        const qreal max = content - visible;
        const qreal y = max > 0 ? travel * m_area->scrollOffset() / max : 0;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_area->m_opacity);
        p.setPen(Qt::NoPen);
        QColor c = ui::Theme::ink();
        c.setAlphaF(0.35);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(1.5, y + 1, width() - 3, knob - 2), (width() - 3) / 2.0, (width() - 3) / 2.0);
    }

private:
    ContainedScrollView *m_area;
};

ContainedScrollView::ContainedScrollView(QWidget *parent)
    : QScrollArea(parent), m_scroller(new Scroller(this)), m_fade(new QVariantAnimation(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    ui::clearScrollBackground(this);
    m_fade->setDuration(150);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOpacity(v.toReal()); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_scroller, qOverload<>(&QWidget::update));
    placeScroller();
}

bool ContainedScrollView::overflows() const
{
    if (!widget())
        return false;
    return widget()->height() > viewport()->height() + 1;
}

int ContainedScrollView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void ContainedScrollView::wheelEvent(QWheelEvent *e)
{
    if (!overflows()) {
        QScrollArea::wheelEvent(e);
        return;
    }
    // A fade still running would overwrite the full opacity on its next tick, so it stops first.
    m_fade->stop();
    setOpacity(1);
    // A wheel step of 120 becomes 16 pixels; from offset 10, one step up gives -6, which the clamp
    // turns into 0.
    const qreal delta = !e->pixelDelta().isNull() ? e->pixelDelta().y() : e->angleDelta().y() / 120.0 * 16.0;
    const int maxY = widget()->height() - viewport()->height();
    const int y = verticalScrollBar()->value();
    const int newY = std::clamp(int(std::lround(y - delta)), 0, std::max(0, maxY));
    verticalScrollBar()->setValue(newY);
    e->accept();
}

void ContainedScrollView::enterEvent(QEnterEvent *e)
{
    QScrollArea::enterEvent(e);
    fadeTo(overflows() ? 1 : 0);
}

void ContainedScrollView::leaveEvent(QEvent *e)
{
    QScrollArea::leaveEvent(e);
    fadeTo(0);
}

void ContainedScrollView::resizeEvent(QResizeEvent *e)
{
    QScrollArea::resizeEvent(e);
    placeScroller();
}

void ContainedScrollView::fadeTo(qreal opacity)
{
    // Starting from the current opacity lets a fade that is cut short turn round without a jump.
    m_fade->stop();
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(opacity);
    m_fade->start();
}

void ContainedScrollView::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    m_scroller->update();
}

void ContainedScrollView::placeScroller()
{
    // The strip is a child of the area, beside the viewport, so it must be raised to be seen above
    // the list.
    m_scroller->setGeometry(width() - 8, 0, 8, height());
    m_scroller->raise();
}

} // namespace home

#include "moc_ContainedScrollView.cpp"
