#pragma once

// A scroll area for a short list inside a page that scrolls itself. While
// the list is taller than the area (by more than 1 pt) every wheel event
// over it moves only the list (pixel deltas as given, wheel steps at 16 pt
// per line), clamped at both ends, and never reaches the page; a list that
// fits hands the event on as any scroll area does. Its thin scroller is
// hidden until the pointer rests on an overflowing list (fading in and out
// over 0.15 s) or the list is scrolled.

#include <QScrollArea>

class QVariantAnimation;

namespace home {

class ContainedScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit ContainedScrollView(QWidget *parent = nullptr);

    bool overflows() const;
    qreal scrollerOpacity() const { return m_opacity; }
    int scrollOffset() const;

protected:
    void wheelEvent(QWheelEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void fadeTo(qreal opacity);
    void setOpacity(qreal opacity);
    void placeScroller();

    class Scroller;
    Scroller *m_scroller;
    QVariantAnimation *m_fade;
    qreal m_opacity = 0;
};

} // namespace home
