// The segmented choice of the project sheet (the type and the tabs).

#include "projects/widgets/ProjectSheets.h"

#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>

using namespace ui;

namespace projects {

SegmentedPicker::SegmentedPicker(std::function<QStringList()> labels, QWidget *parent)
    : QWidget(parent), m_labels(std::move(labels))
{
    setFixedHeight(26 + 4);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedPicker::setSelected(int index)
{
    if (m_selected == index)
        return;
    m_selected = index;
    update();
}

QRectF SegmentedPicker::segmentRect(int index) const
{
    const int n = qMax<qsizetype>(1, m_labels().size());
    const qreal w = (width() - 4 - 2 * (n - 1)) / qreal(n);
    return QRectF(2 + index * (w + 2), 2, w, 26);
}

void SegmentedPicker::click(int index)
{
    if (index < 0 || index >= m_labels().size())
        return;
    setSelected(index);
    Q_EMIT picked(index);
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetricsF fm(Theme::font(13, QFont::Medium));
    qreal widest = 0;
    const QStringList labels = m_labels();
    for (const QString &l : labels)
        widest = qMax(widest, fm.horizontalAdvance(l));
    return QSize(int(labels.size() * (widest + 24) + 4), 30);
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::surface());
    p.drawPath(Paint::roundedRect(QRectF(rect()), 8));
    const QStringList labels = m_labels();
    p.setFont(Theme::font(13, QFont::Medium));
    for (int i = 0; i < labels.size(); ++i) {
        const QRectF r = segmentRect(i);
        if (i == m_selected) {
            Paint::softShadow(&p, r, 6, QColor(0, 0, 0, int(255 * 0.06)), 1, QPointF(0, 0.5));
            Paint::card(&p, r, 6, Theme::card(), Theme::border(), 1);
        }
        p.setPen(i == m_selected ? Theme::ink() : Theme::secondary());
        p.drawText(r, Qt::AlignCenter, labels.at(i));
    }
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent *e)
{
    const QStringList labels = m_labels();
    for (int i = 0; i < labels.size(); ++i)
        if (segmentRect(i).contains(e->position()))
            click(i);
}

} // namespace projects
