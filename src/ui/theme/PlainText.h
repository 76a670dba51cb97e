#pragma once

// Texts that people or the backend wrote (names, shot contents, comments,
// server messages) shown where Qt would read markup.
//
// A tooltip is read as rich text whenever it looks like markup
// (Qt::mightBeRichText): a shot content "<b>x</b>" would show as a bold "x".
//   button->setToolTip(ui::plainToolTip(L("移除标签 ") + tag));

#include <QString>

namespace ui {

// The tooltip text that shows `text` as it stands: unchanged when Qt would
// show it as plain text anyway, else escaped (its line breaks kept).
QString plainToolTip(const QString &text);

} // namespace ui
