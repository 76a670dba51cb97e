#include "ui/controls/SegmentedBar.h"

#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

namespace {
// Room a label keeps inside its segment, both sides together: at least
// (before it is set smaller), and when the segment is sized by its label.
constexpr qreal kLabelPadding = 8;
constexpr qreal kComfortPadding = 20;
} // namespace

SegmentedBar::SegmentedBar(qreal inset, qreal gap, QWidget *parent) : QWidget(parent), m_inset(inset), m_gap(gap) {}

QRectF SegmentedBar::segmentRect(int index) const
{
    const QStringList labels = segmentLabels();
    const int n = qMax<qsizetype>(1, labels.size());
    const qreal room = width() - 2 * m_inset - m_gap * (n - 1);
    const qreal equal = room / n;
    // Segments share the width equally while every label fits its share.
    // When one does not (a longer label in some language) and all of them
    // fit side by side, each segment is as wide as its label and the rest
    // is shared; only when even that is too narrow are they sized by their
    // labels and set smaller alike.
    QList<qreal> natural;
    qreal total = 0;
    bool allFit = true;
    const QFontMetricsF metrics(Theme::font(13, QFont::Medium));
    for (const QString &label : labels) {
        const qreal w = metrics.horizontalAdvance(label) + kComfortPadding;
        natural.append(w);
        total += w;
        allFit = allFit && w <= equal;
    }
    QList<qreal> widths(n, equal);
    if (!allFit && total > 0) {
        for (int i = 0; i < n; ++i)
            widths[i] = total <= room ? natural.at(i) + (room - total) / n : room * natural.at(i) / total;
    }
    qreal x = m_inset;
    for (int i = 0; i < index && i < n; ++i)
        x += widths.at(i) + m_gap;
    const qreal w = index >= 0 && index < n ? widths.at(index) : equal;
    return QRectF(x, m_inset, w, height() - 2 * m_inset);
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
        const qreal room = r.width() - kLabelPadding;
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
