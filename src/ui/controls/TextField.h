#pragma once

// Single-line text input without chrome of its own (no frame, background or
// focus ring): the screen draws the box around it. Text is vertically centred
// in whatever height the screen gives it.
//
//   auto *f = new TextField(parent);
//   f->setTextBinding(Binding<QString>::to(&name));      // every keystroke writes it
//   f->setPlaceholder(L("名称"));
//   f->setFontSpec(14, QFont::Normal);
//   f->setOnCommit([] { ... });   // Return, Tab, or focus lost: editing ended
//   f->setOnCancel([] { ... });   // Escape (always consumed)
//
// Escape in a field without a cancel action: in a layer that closes on
// Escape (a sheet's card, the settings; ui/theme/EscapeScope.h) the key goes
// on to the layer, which closes; elsewhere the field keeps it.
//
// A field may be reused for another value (an in-cell editor moving from row
// to row): every setter replaces what the field writes to and calls, and the
// field always uses what it holds at the time of the keystroke or commit.

#include "ui/controls/Binding.h"
#include "ui/theme/Theme.h"

#include <QColor>
#include <QLineEdit>
#include <functional>

namespace ui {

// Where two texts differ: they share `head` code units at the start and
// `tail` at the end (never splitting a surrogate pair, never overlapping).
struct TextDifference {
    qsizetype head = 0;
    qsizetype tail = 0;
};
TextDifference textDifference(const QString &from, const QString &to);
// Where a cursor at `cursor` in `shown` goes once `kept` replaces it: it
// keeps its place in the text around what changed; inside the changed part
// it goes to the part's end.
qsizetype keptCursorPosition(const QString &shown, const QString &kept, qsizetype cursor);

// Gives a plain line edit (one that is not a TextField) the colours of one:
// no background of its own, its text, placeholder and caret in the colours
// given (palette pairs follow a later change of the appearance), selected
// text keeping its colour on the theme's selection tint. A second call
// replaces the colours.
void setLineEditColors(QLineEdit *edit, const ThemeColor &text, const ThemeColor &placeholder = Palette::muted);

class TextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);

    // The value. While the user edits, a changed value is not pushed into the
    // field; it shows after editing has ended (call refresh()).
    void setTextBinding(Binding<QString> text);
    const Binding<QString> &textBinding() const { return m_text; }
    // For a binding that keeps less than, or other than, what is typed (a
    // length limit, a filter): after each edit of the user's the field shows
    // what the binding then holds, also while it is being edited, so that
    // what shows is what is kept. Off by default: a field whose binding reads
    // what is typed in its own way (a duration, a trimmed or translated
    // value) shows what was typed until editing ends.
    void setShowsKeptText(bool on) { m_showsKept = on; }
    // At most `limit` characters; what does not fit is left out and the
    // field says so (ui/controls/LengthLimit.h). 0: no limit.
    void setLengthLimit(int limit);
    // QLineEdit::setText, keeping a given text longer than the length limit
    // whole (see setLengthLimit).
    void setText(const QString &text);
    void setPlaceholder(const QString &placeholder);
    void setFontSpec(qreal pointSize, QFont::Weight weight = QFont::Normal);
    // A palette pair (Palette::ink, the default) follows the appearance; a
    // plain QColor stays as given. The caret is drawn in the text colour.
    void setTextColor(const ThemeColor &color);
    void setPlaceholderColor(const ThemeColor &color);
    void setOnCommit(std::function<void()> onCommit) { m_onCommit = std::move(onCommit); }
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    // Escape, for a field with something of its own that Escape closes first
    // (a list under it): answers whether the key was used. When it was not,
    // the key goes on as in a field without a cancel action.
    void setOnEscape(std::function<bool()> onEscape) { m_onEscape = std::move(onEscape); }
    // Return only (called before the commit that Return also causes).
    void setOnReturn(std::function<void()> onReturn) { m_onReturn = std::move(onReturn); }
    // Rising edge: asks for keyboard focus once, 0.22 s later.
    void setFocusRequested(bool on);
    // Focuses the field briefly 0.6 s later (at most once per field), so that
    // the first real click into it starts editing without delay.
    void setWarmUpFieldEditor(bool on);

    // Pushes the bound value into the field unless the user is editing (a
    // field without a binding keeps its own text).
    void refresh();
    // True while the user is editing (keyboard focus in the field).
    bool isEditing() const { return hasFocus(); }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    bool event(QEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;

private:
    void endEditing();
    void showKeptText();
    void applyPalette();

    Binding<QString> m_text;
    std::function<void()> m_onCommit;
    std::function<void()> m_onCancel;
    std::function<bool()> m_onEscape;
    std::function<void()> m_onReturn;
    ThemeColor m_color{Palette::ink};
    ThemeColor m_placeholderColor{Palette::muted};
    bool m_didFocus = false;
    bool m_didWarmUp = false;
    bool m_warmingUp = false;
    bool m_editingOpen = false;
    bool m_showsKept = false;
    bool m_composing = false;
    bool m_keptPending = false;
};

} // namespace ui
