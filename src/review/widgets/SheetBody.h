#pragma once

// The scrolling body of the review sheets: a transparent, frameless
// vertical scroll area over the sheet's card colour, holding one column with
// 24 points of margin and 20 points between its parts.

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace review {

struct SheetBody
{
    QScrollArea *scroll;
    QWidget *body;
    QVBoxLayout *column;
};

SheetBody makeSheetBody(QWidget *sheet);

} // namespace review
