#pragma once

// Length limits of text fields. A field with a limit holds at most that many
// characters (UTF-16 code units): typing stops at the limit, and a paste, a
// drop or an input method's text adds what fits. Whenever something was not
// taken, the field says so in a small note just below it ("最多 %lld 个字，
// 多出的部分没有加入。"), which goes away by itself after a few seconds. What
// the field held stays as it was.
//
//   ui::limitLength(lineEdit, model::textlimits::name);
//   textField->setLengthLimit(model::textlimits::name);   // the same
//   textEditor->setLengthLimit(model::textlimits::text);  // multi-line editors

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace ui {

// The note's text for a limit.
QString lengthLimitNotice(qsizetype limit);
// Shows the note below `field` (above it where the window has no room
// below), in the field's window, for a few seconds.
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
