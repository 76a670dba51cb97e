#pragma once

// What the sections of the call-sheet page (CallSheetParts.h) build with:
// labels in the kit's fonts and colours, the header band of a card, the thin
// rules, the caption and rows of the floating pickers, the
// line a card shows while it lists nothing, and the binding of a field to one
// text of the active day.

#include "shootdays/callsheet/CallSheetController.h"
#include "ui/controls/Binding.h"
#include "ui/theme/Theme.h"

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLayout;
class QVBoxLayout;

namespace shootdays::callsheet::parts {

// A label in the system font at the given size; its text shows as plain text
// (shot contents, scene and member names are never read as markup).
QLabel *makeLabel(QWidget *parent, qreal size, QFont::Weight weight, qreal tracking = 0);
// A one-line label whose text ends in "…" where it is cut (scene names,
// shot contents); it may shrink to the ellipsis alone. text() is the whole text.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent) : QLabel(parent) {}
    // The text as drawn at the current width.
    QString shownText() const;
    // One line high, whatever line breaks the text holds (they are drawn
    // as spaces).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};
QLabel *makeElidedLabel(QWidget *parent, qreal size, QFont::Weight weight, qreal tracking = 0);

// Sets the widget's text colours (window text and text) to the pair's
// colour, now and again whenever the appearance flips.
void tint(QWidget *w, const ui::ColorPair &pair, qreal opacity = 1);
// Shows the symbol in the pair's colour, now and after every flip of the appearance.
void setSymbol(QLabel *label, const QString &symbol, qreal size, const ui::ColorPair &colour);

// Gives the label the text `wording` makes, now and again whenever the
// interface language changes: the page retranslates in place (its scroll
// position, open pickers and fields being typed in stay).
void followWording(QLabel *label, std::function<QString()> wording);

// A caption: 12 pt, medium, muted; cut with an ellipsis where it lacks room.
QLabel *captionLabel(QWidget *parent, const QString &text);

// A button label: a symbol beside a text, in one colour. The text label is
// handed back for later changes.
QWidget *iconTextLabel(const QString &symbol, qreal symbolSize, qreal textSize, QFont::Weight weight,
                       const ui::ColorPair &colour, const QMargins &margins, int spacing, QLabel **textOut = nullptr);

// A card laid out as one column under its header band: the band has a
// hairline below it and the section's symbol and title at the leading edge,
// then a stretch; the caller adds its controls to `header` and its content to
// `column`.
struct SectionLayout
{
    QVBoxLayout *column;
    QHBoxLayout *header;
};
SectionLayout layOutSection(QWidget *card, const QMargins &headerMargins, const QString &symbol, const QString &title,
                            QLabel **titleLabel = nullptr);

// A small bordered chip of text (the day's number, a scene's times);
// styleChip() colours it for the current appearance.
QLabel *makeChip(QWidget *parent);
void styleChip(QLabel *chip);

// The muted, centred line of a card that has nothing to list; it keeps its
// height (the text's line and `padding` above and below) whatever text it shows.
QLabel *emptyNote(QWidget *parent, const QString &objectName, const QString &text, int padding);

// A floating picker's column: 6 pt inside its card, its caption on top.
QVBoxLayout *pickerColumn(QWidget *panel, const QString &caption);
// The content of one picker row (a ghost button's label): a row 9 pt inside
// its sides, `vertical` above and below. Its widget is the row's parent widget.
QHBoxLayout *pickerRowLabel(int vertical, int spacing);

// Deletes every widget of the layout at once (the rebuilt lists of the sections).
void deleteAll(QLayout *layout);

// The binding of a field to one text of the controller's active day. What is
// typed goes to the day the field last showed: once another day is the
// active one (the shown day was deleted here or by a pull), a write still
// on its way from the old text is dropped instead of landing in that day.
ui::Binding<QString> activeDayText(QPointer<CallSheetController> controller, CallSheetController::TextKind kind);

// A full-width hairline under a header row.
class HeaderRow : public QWidget
{
public:
    explicit HeaderRow(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override;
};

// A 1-pt rule across its parent in the border colour at `opacity`.
class ThinRule : public QWidget
{
public:
    ThinRule(QWidget *parent, qreal opacity) : QWidget(parent), m_opacity(opacity) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_opacity;
};

} // namespace shootdays::callsheet::parts
