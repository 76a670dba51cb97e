/*
 * Builds the scroll area, its content widget and the column layout, and returns all three so that
 * the caller can fill the column.
 */
#include "review/widgets/SheetBody.h"

#include "ui/theme/OverlayScrollers.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace review {

SheetBody makeSheetBody(QWidget *sheet)
{
    auto *scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With the horizontal bar off and the content resized to the viewport, parts should wrap to
    // the width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    scroll->setWidget(body);
    body->setAutoFillBackground(false); // setWidget() switched it on
    ui::OverlayScrollers::apply(scroll);
    return {scroll, body, column};
}

} // namespace review
