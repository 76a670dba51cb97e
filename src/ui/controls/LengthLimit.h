#pragma once

// Length limits of text fields. A field with a limit holds at most that many
// characters (UTF-16 code units): typing stops at the limit, and a paste, a
// drop or an input method's text adds what fits. Whenever something was not
// taken, the field says so in a small note ("最多 %lld 个字，多出的部分没有
// 加入。"), which goes away by itself after a few seconds. What the field
// held stays as it was. The note hides nothing the user reads: in a form it
// goes right below the field (or the row the field sits in), and the form
// makes room for it; a field laid over something that scrolls by hand (a
// table's cell editor) gets it over the window beside the field's box, where
// it covers no label, field or button, and it stays beside the box while
// the box moves or grows. A widget that draws texts of its own under such a
// field (the table's cells) says where the note may go and where its texts
// are (NoteRoom): the note then stays within that area, below or above the
// box when that is clear, else in the nearest free place beside it.
//
//   ui::limitLength(lineEdit, model::textlimits::name);
//   textField->setLengthLimit(model::textlimits::name);   // the same
//   textEditor->setLengthLimit(model::textlimits::text);  // multi-line editors

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace ui {

// Implemented by a widget that lays fields over what it draws itself.
// Both in the widget's own coordinates.
class NoteRoom
{
public:
    virtual ~NoteRoom() = default;
    // Where a field's note may go (a table's rows: its viewport, not its
    // header).
    virtual QRect noteRoomArea() const = 0;
    // The texts it shows there that the user reads (a table's cell texts).
    virtual QList<QRect> noteRoomTexts() const = 0;
};

// The note's text for a limit.
QString lengthLimitNotice(qsizetype limit);
// Shows the note for `field` (see above) for a few seconds.
void showLengthLimitNotice(QWidget *field, qsizetype limit);
// The note shown for `field` right now, or null.
QLabel *shownLengthLimitNotice(const QWidget *field);
// Gives a line edit the limit and the note (a limit of 0 or less: none).
// A text it holds already, or is given later through keepLengthLimit(),
// that is longer stays whole: it may shrink, not grow.
void limitLength(QLineEdit *field, int limit);
// Call before giving a limited line edit `text` with setText() (which cuts
// at the line edit's maximum): the maximum grows to hold it whole.
void keepLengthLimit(QLineEdit *field, const QString &text);

} // namespace ui

#define KorvanaNoteRoom_iid "korvana.ui.NoteRoom"
Q_DECLARE_INTERFACE(ui::NoteRoom, KorvanaNoteRoom_iid)
