/*
 * Wraps layout items into lines, in either of two styles. The static measure and place work on
 * plain sizes and share their line-breaking rules, so the height reported for a width matches the
 * frames later set. The layout's overrides feed them the size hints of the non-empty items:
 * sizeHint measures without a width, heightForWidth with one, and setGeometry places the items.
 * Items are owned from addItem until takeAt hands them out or the destructor deletes them.
 */
#include "ui/controls/FlowLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// One line of the words style: the indexes of its children, its width
// (each child's width plus the spacing after it) and its height.
struct FlowLine
{
    QList<int> items;
    qreal width = 0;
    qreal height = 0;
};

QList<FlowLine> wordLines(const QList<QSizeF> &ideal, qreal maxWidth, qreal spacing)
{
    QList<FlowLine> lines;
    FlowLine open;
    for (int i = 0; i < ideal.size(); ++i) {
        const QSizeF &s = ideal.at(i);
        // open.width already holds the gap after each child: with spacing 4, two 30-wide children
        // need 34 + 30 = 64. An empty line takes any child, so an overwide one stands alone.
        if (open.width + s.width() > maxWidth && !open.items.isEmpty()) {
            lines.append(open);
            open = FlowLine();
        }
        open.items.append(i);
        open.width += s.width() + spacing;
        open.height = std::max(open.height, s.height());
    }
    if (!open.items.isEmpty())
        lines.append(open);
    return lines;
}

} // namespace

FlowLayout::FlowLayout(qreal spacing, qreal lineSpacing, QWidget *parent, Style style)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing), m_style(style)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself alive.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QSizeF FlowLayout::measure(const QList<QSizeF> &ideal, std::optional<qreal> proposedWidth, qreal spacing,
                           qreal lineSpacing, Style style)
{
    // An infinite width never forces a break, so everything stays on one line.
    const qreal available = proposedWidth ? *proposedWidth : std::numeric_limits<qreal>::infinity();
    if (style == Style::words) {
        const QList<FlowLine> lines = wordLines(ideal, available, spacing);
        qreal widest = 0;
        qreal height = 0;
        for (const FlowLine &l : lines) {
            widest = std::max(widest, l.width);
            height += l.height;
        }
        if (!lines.isEmpty())
            height += lineSpacing * qreal(lines.size() - 1);
        // The widest line includes its trailing gap: two 30-wide children with spacing 4 measure
        // 68, or 66 if only 66 was proposed.
        return QSizeF(std::min(available, widest), height);
    }
    qreal x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const QSizeF &s : ideal) {
        const qreal w = std::min(s.width(), available);
        // With 100 available and spacing 6, widths 40, 40 and 30 put the third at x = 92; 92 + 30
        // exceeds 100, so it starts a new line.
        if (x > 0 && x + w > available) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        widest = std::max(widest, x + w);
        x += w + spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    return QSizeF(proposedWidth ? *proposedWidth : widest, y + lineHeight);
}

QList<QRectF> FlowLayout::place(const QList<QSizeF> &ideal, const QRectF &bounds, qreal spacing, qreal lineSpacing,
                                Style style)
{
    QList<QRectF> out;
    if (style == Style::words) {
        // Sized up front because frames are stored by child index.
        out.resize(ideal.size());
        qreal y = bounds.top();
        for (const FlowLine &l : wordLines(ideal, bounds.width(), spacing)) {
            qreal x = bounds.left();
            for (int i : l.items) {
                const QSizeF &s = ideal.at(i);
                out[i] = QRectF(x, y + (l.height - s.height()) / 2, s.width(), s.height());
                x += s.width() + spacing;
            }
            y += l.height + lineSpacing;
        }
        return out;
    }
    qreal x = bounds.left(), y = bounds.top(), lineHeight = 0;
    for (const QSizeF &s : ideal) {
        const qreal w = std::min(bounds.width(), s.width());
        // Must stay the same test as in measure, or heightForWidth would reserve the wrong height.
        if (x > bounds.left() && x + w > bounds.right()) {
            y += lineHeight + lineSpacing;
            x = bounds.left();
            lineHeight = 0;
        }
        out.append(QRectF(x, y, w, s.height()));
        x += w + spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    return out;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    // The caller now owns the item.
    return item;
}

QList<QSizeF> FlowLayout::idealSizes() const
{
    QList<QSizeF> out;
    for (QLayoutItem *item : m_items) {
        // Empty items, such as hidden widgets, take neither room nor a gap. setGeometry must
        // filter by the same test, since it pairs frames with items by index.
        if (item->isEmpty())
            continue;
        out.append(QSizeF(item->sizeHint()));
    }
    return out;
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QSizeF s = measure(idealSizes(), std::nullopt, m_spacing, m_lineSpacing, m_style);
    return QSize(int(std::ceil(s.width())) + m.left() + m.right(), int(std::ceil(s.height())) + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    qreal w = 0, h = 0;
    for (const QSizeF &s : idealSizes()) {
        // A child asks for at most 40 of width, so widths 25 and 120 give a minimum of 40.
        w = std::max(w, std::min<qreal>(s.width(), 40));
        h = std::max(h, s.height());
    }
    return QSize(int(std::ceil(w)) + m.left() + m.right(), int(std::ceil(h)) + m.top() + m.bottom());
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QSizeF s = measure(idealSizes(), qreal(width - m.left() - m.right()), m_spacing, m_lineSpacing, m_style);
    return int(std::ceil(s.height())) + m.top() + m.bottom();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRectF bounds = QRectF(rect).marginsRemoved(QMarginsF(contentsMargins()));
    QList<QLayoutItem *> visible;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            visible.append(item);
    }
    const QList<QRectF> frames = place(idealSizes(), bounds, m_spacing, m_lineSpacing, m_style);
    // Rounds outwards so that no fraction is cut off: 10.5 to 30.5 becomes 10 to 31.
    for (int i = 0; i < visible.size(); ++i)
        visible.at(i)->setGeometry(frames.at(i).toAlignedRect());
}

} // namespace ui

#include "moc_FlowLayout.cpp"
