// The segmented choice of the project sheet (the type and the tabs).

#include "projects/widgets/ProjectSheets.h"

#include "ui/theme/Theme.h"

#include <QFontMetricsF>

using namespace ui;

namespace projects {

SegmentedPicker::SegmentedPicker(std::function<QStringList()> labels, QWidget *parent)
    : ui::SegmentedBar(2, 2, parent), m_labels(std::move(labels))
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

// The selection is set before the signal, so a receiver of picked() finds the new index. A click
// on the selected segment is still reported, while setSelected() alone emits nothing.
void SegmentedPicker::segmentClicked(int index)
{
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
    // Segments are equally wide, sized for the longest label: three labels with a widest of 30
    // give 3 * 54 + 4 = 166.
    return QSize(int(labels.size() * (widest + 24) + 4), 30);
}

} // namespace projects
