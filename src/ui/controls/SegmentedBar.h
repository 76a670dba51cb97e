#pragma once

// A segmented choice drawn in one widget: segments `gap` apart inside an
// `inset`, on the surface colour (radius 8); the selected segment a raised
// card (radius 6, a soft shadow) with its label in ink, the others in the
// secondary colour, 13-pt medium. A release of a mouse button over a segment
// clicks it. Subclasses give the labels and the selection and act on a click.

#include <QStringList>
#include <QWidget>

namespace ui {

class SegmentedBar : public QWidget
{
    Q_OBJECT
public:
    QRectF segmentRect(int index) const;
    // Clicks segment `index` (nothing outside the segments).
    void click(int index);

protected:
    SegmentedBar(qreal inset, qreal gap, QWidget *parent);
    virtual QStringList segmentLabels() const = 0;
    // The selected segment, or -1.
    virtual int selectedSegment() const = 0;
    // Segment `index` (a valid one) was clicked.
    virtual void segmentClicked(int index) = 0;

    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    qreal m_inset;
    qreal m_gap;
};

} // namespace ui
