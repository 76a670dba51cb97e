#pragma once

// What the team sheets (TeamSheets.h) build with: the 1-pt rule, the rounded
// box behind a group of controls, the scrolling body of a sheet and its
// height, and the sheet's background.

#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;
class QLayout;
class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace teams {

// A 1-pt rule across the sheet (in the divider colour, else the border's).
class TeamSheetRule : public QWidget
{
public:
    explicit TeamSheetRule(QWidget *parent, bool divider = false);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_divider;
};

// A widget that paints a rounded rectangle behind its children.
class TeamRoundedBox : public QWidget
{
public:
    TeamRoundedBox(const ui::ColorPair &fill, qreal radius, QWidget *parent, bool bordered = false);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ui::ColorPair m_fill;
    qreal m_radius;
    bool m_bordered;
};

// A button the sheet draws itself, its text in 14-pt medium: no focus, the
// pointing hand, as wide as its text and `padding`, `height` high.
class TeamTextButton : public QAbstractButton
{
public:
    TeamTextButton(int padding, int height, QWidget *parent);
    QSize sizeHint() const override;

protected:
    static QFont textFont();
    // The accent fill (radius 8) over `r`, then the pen in the colour on the
    // accent and, when `withText`, the text centred on the button.
    void paintAccent(QPainter &p, const QRectF &r, bool withText);

private:
    int m_padding;
    int m_height;
};

// Starts a sheet drawn as one column (no margins, no spacing) with a header
// band: a row inside `margins`, `spacing` apart, with the 1-pt rule below it.
// The caller fills the band's row and adds the rest to `column`.
struct TeamSheetColumn
{
    QVBoxLayout *column;
    QHBoxLayout *header;
};
TeamSheetColumn layOutTeamSheet(QWidget *sheet, const QMargins &margins, int spacing);

// A sheet's scrolling body: frameless, without a horizontal scroll bar. The
// caller fills a content widget made on it, then hands it over with
// finishScrollBody() (clear backgrounds, overlay scroll bars).
QScrollArea *newScrollBody(QWidget *sheet);
void finishScrollBody(QScrollArea *scroll, QWidget *content);
// The height a sheet asks for: its layout's items, a scroll body at the full
// height of its content.
int sheetContentHeight(const QLayout *layout);

void paintSheetBackground(QWidget *sheet, const QColor &color);

using ui::followLanguage;

} // namespace teams
