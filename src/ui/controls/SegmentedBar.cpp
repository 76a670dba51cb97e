#include "ui/controls/SegmentedBar.h"

#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

SegmentedBar::SegmentedBar(qreal inset, qreal gap, QWidget *parent) : QWidget(parent), m_inset(inset), m_gap(gap) {}

QRectF SegmentedBar::segmentRect(int index) const
{
    const int n = qMax<qsizetype>(1, segmentLabels().size());
    const qreal w = (width() - 2 * m_inset - m_gap * (n - 1)) / n;
    return QRectF(m_inset + index * (w + m_gap), m_inset, w, height() - 2 * m_inset);
}

void SegmentedBar::click(int index)
{
    if (index < 0 || index >= segmentLabels().size())
        return;
    segmentClicked(index);
}

void SegmentedBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::surface());
    p.drawPath(Paint::roundedRect(QRectF(rect()), 8));
    const QStringList labels = segmentLabels();
    const int selected = selectedSegment();
    const QFont font = Theme::font(13, QFont::Medium);
    for (int i = 0; i < labels.size(); ++i) {
        const QRectF r = segmentRect(i);
        if (i == selected) {
            Paint::softShadow(&p, r, 6, QColor(0, 0, 0, 15), 1, QPointF(0, 0.5));
            Paint::card(&p, r, 6, Theme::card(), Theme::border(), 1);
        }
        // A label wider than its segment (a longer language) is set smaller,
        // down to three quarters of the size, and only then cut with "…".
        const qreal room = r.width() - 8;
        QFont f = font;
        QString text = labels.at(i);
        const qreal natural = QFontMetricsF(f).horizontalAdvance(text);
        if (natural > room && room > 0) {
            f.setPixelSize(qMax(1, int(f.pixelSize() * qMax(0.75, room / natural))));
            text = QFontMetricsF(f).elidedText(text, Qt::ElideRight, room);
        }
        p.setFont(f);
        p.setPen(i == selected ? Theme::ink() : Theme::secondary());
        p.drawText(r, Qt::AlignCenter, text);
    }
}

void SegmentedBar::mouseReleaseEvent(QMouseEvent *e)
{
    const QStringList labels = segmentLabels();
    for (int i = 0; i < labels.size(); ++i) {
        if (segmentRect(i).contains(e->position())) {
            click(i);
            return;
        }
    }
}

} // namespace ui

#include "moc_SegmentedBar.cpp"
