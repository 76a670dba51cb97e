#pragma once

// What the project sheets (ProjectSheets.h) share: their labels and the round
// mark of a choice.

#include <QLabel>

class QPainter;
class QRectF;
namespace ui { struct ColorPair; }

namespace projects {

// A label in the given font and colour pair (the colour follows the appearance).
QLabel *textLabel(const QString &text, const QFont &font, const ui::ColorPair &color, QWidget *parent);

// The round mark of a choice: the accent disc with a check when chosen,
// else an empty ring of width `ring`.
void paintChoiceMark(QPainter &p, const QRectF &mark, bool selected, qreal ring);

} // namespace projects
