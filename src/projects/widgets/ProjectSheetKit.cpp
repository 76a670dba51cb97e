/*
 * Gives the project sheets one way to make a styled label and to draw the round mark of a choice.
 */
#include "projects/widgets/ProjectSheetKit.h"

#include "ui/theme/DialogChrome.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QPainter>

using ui::Theme;

namespace projects {

QLabel *textLabel(const QString &text, const QFont &font, const ui::ColorPair &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    ui::styleLabel(l, font, color);
    return l;
}

void paintChoiceMark(QPainter &p, const QRectF &mark, bool selected, qreal ring)
{
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(mark);
        ui::Symbols::paint(&p, mark, QStringLiteral("checkmark"), 11, Theme::onAccent());
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::border(), ring));
        // A pen stroke is centred on its path, so the ring is inset by half its width to stay
        // inside the mark. With a mark 18 wide and a ring of 2, the ellipse is 16 wide and its
        // stroke spans the full 18.
        p.drawEllipse(mark.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
}

} // namespace projects

#include "moc_ProjectSheets.cpp"
