#pragma once

// Multi-line plain-text input without chrome: draws its own placeholder, grows
// with its content (never lower than a minimum), optional line spacing,
// optional Return-submit (Shift-Return then inserts the line break), focus and
// blur callbacks, and an undo history of its own (the document's), separate
// from any window-wide undo.
//
//   auto *e = new TextEditor;
//   e->setTextBinding(Binding<QString>::to(&note));
//   e->setPlaceholder(L("备注"));
//   e->setMinHeight(60);
//   e->setOnEnter([] { send(); });          // Return submits
//
// ScrollingTextEditor is the same editor inside a scroll area that is never
// taller than its content and reports the content height to its owner.

#include "ui/controls/Binding.h"
#include "ui/theme/Theme.h"

#include <QColor>
#include <QTextEdit>
#include <functional>
#include <optional>

namespace ui {

class TextEditor : public QTextEdit
{
    Q_OBJECT
public:
    explicit TextEditor(QWidget *parent = nullptr);

    void setTextBinding(Binding<QString> text);
    // For a binding that keeps less than, or other than, what is typed (a
    // length limit): after each edit of the user's the editor shows what the
    // binding then holds, also while it is being edited; an undo goes back to
    // before the edit. Off by default: the editor shows what was typed.
    void setShowsKeptText(bool on) { m_showsKept = on; }
    // At most `limit` characters (UTF-16 code units): what an edit adds
    // beyond it is left out, in the same undo step, and the editor says so
    // (ui/controls/LengthLimit.h). A text given longer (through the binding)
    // stays whole and may shrink, not grow past its length. 0: no limit.
    void setLengthLimit(int limit);
    int lengthLimit() const { return m_lengthLimit; }
    void setPlaceholder(const QString &placeholder);
    QString placeholder() const { return m_placeholder; }
    void setFontSpec(qreal pointSize, QFont::Weight weight = QFont::Normal);
    // A palette pair (Palette::ink, the default) follows the appearance; a
    // plain QColor stays as given. Caret and selection follow the text.
    void setTextColor(const ThemeColor &color);
    void setPlaceholderColor(const ThemeColor &color);
    // Extra space between lines; with `applyToText` also to the text present.
    void setLineSpacing(qreal spacing, bool applyToText = false);
    void setMinHeight(qreal minHeight);
    qreal minHeight() const { return m_minHeight; }
    // Takes keyboard focus once, on the next turn (at most once per editor).
    void setFocusRequested(bool on);
    void setOnFocus(std::function<void()> f) { m_onFocus = std::move(f); }
    void setOnBlur(std::function<void()> f) { m_onBlur = std::move(f); }
    // When set, Return calls it instead of inserting a line break.
    void setOnEnter(std::function<void()> f) { m_onEnter = std::move(f); }
    // Escape (taken by the editor only when set; otherwise it goes on to the window).
    void setOnCancel(std::function<void()> f) { m_onCancel = std::move(f); }
    // Escape, for an editor with something of its own that Escape closes
    // first (a list over it): answers whether the key was used; when it was
    // not, the key goes on as without a cancel action.
    void setOnEscape(std::function<bool()> f) { m_onEscape = std::move(f); }
    // Told (on a later turn) each change of the content height of more than 0.5 pt.
    void setOnContentHeight(std::function<void(qreal)> f) { m_onContentHeight = std::move(f); }

    // Pushes the bound value into the editor unless the user is editing or
    // composing with an input method.
    void refresh();
    bool isBeingEdited() const;

    // max(minHeight, laid-out text height + 4), rounded up to a whole point.
    qreal contentHeight() const;
    // Reports the content height when it moved by more than 0.5 pt.
    void reportContentHeight();
    qreal contentHeightFor(qreal width) const;
    void reportContentHeightFor(qreal width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;

private:
    void applyFormat();
    void applyPalette();
    void onChanged();
    void showKeptText();
    bool keepWithinLimit(const QString &shown);

    Binding<QString> m_text;
    QString m_placeholder;
    ThemeColor m_color{Palette::ink};
    ThemeColor m_placeholderColor{Palette::muted};
    qreal m_lineSpacing = 0;
    bool m_spacingAppliesToText = false;
    qreal m_minHeight = 20;
    bool m_didFocus = false;
    bool m_editingBegun = false;
    bool m_composing = false;
    bool m_pushing = false;
    bool m_showsKept = false;
    bool m_keptPending = false;
    qreal m_lastReportedHeight = -1.0;
    int m_lengthLimit = 0;
    qsizetype m_lengthGiven = 0;  // the length of the text last given (not typed)
    qsizetype m_changeEnd = 0;    // where the latest change's added text ends
    std::function<void()> m_onFocus;
    std::function<void()> m_onBlur;
    std::function<void()> m_onEnter;
    std::function<void()> m_onCancel;
    std::function<bool()> m_onEscape;
    std::function<void(qreal)> m_onContentHeight;

    friend class ScrollingTextEditor;
    bool m_grows = true;
};

// The editor inside a scroll area: takes the proposed width and the smaller of
// its content height and the proposed height, scrolling when lower.
class ScrollingTextEditor : public QWidget
{
    Q_OBJECT
public:
    explicit ScrollingTextEditor(QWidget *parent = nullptr);
    TextEditor *editor() const { return m_editor; }
    void setOnContentHeight(std::function<void(qreal)> f);
    // Size for a proposed width and, optionally, height.
    QSizeF sizeThatFits(qreal width, std::optional<qreal> height);

private:
    TextEditor *m_editor;
};

} // namespace ui
