/*
 * Measures and paints wrapped text. Both functions lay the text out afresh through layOut(), so
 * equal text, font and width give the same line breaks in the measured size and in the painting.
 * Nothing is kept between calls.
 */
#include "ui/theme/ToastText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ui::toasttext {

namespace {

// Lays the text out in lines of at most width; returns the block's height.
qreal layOut(QTextLayout &layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

QSizeF size(const QString &text, const QFont &font, qreal maxWidth)
{
    // A zero or negative width becomes 1, so the layout still has a positive line width.
    const qreal width = std::max<qreal>(maxWidth, 1);
    QTextLayout layout(text, font);
    const qreal height = layOut(layout, width);
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    // Rounding up keeps a fractional width from losing its last part: 120.3 becomes 121. The font
    // height is the lower bound for the height.
    return {std::ceil(std::min(widest, width)), std::ceil(std::max(height, QFontMetricsF(font).height()))};
}

void draw(QPainter *p, const QRectF &rect, const QString &text, const QFont &font, Qt::Alignment horizontal)
{
    QTextLayout layout(text, font);
    const qreal height = layOut(layout, std::max<qreal>(rect.width(), 1));
    // A block 30 high in a rect 40 high starts 5 down; one 50 high starts at the top and runs over
    // below.
    const qreal top = rect.y() + std::max<qreal>(0, (rect.height() - height) / 2);
    // Each line on its own, so that centring holds for every line.
    p->save();
    p->setFont(font);
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        qreal x = 0;
        if (horizontal & Qt::AlignHCenter)
            x = (rect.width() - line.naturalTextWidth()) / 2;
        else if (horizontal & Qt::AlignRight)
            x = rect.width() - line.naturalTextWidth();
        // The line adds its own y from layOut(), so every line gets the same top.
        line.draw(p, QPointF(rect.x() + x, top));
    }
    p->restore();
}

} // namespace ui::toasttext
