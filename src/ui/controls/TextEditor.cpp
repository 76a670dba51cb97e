/*
 * Edits plain text bound to an outside value and sizes the widget to its content. A user's change
 * arrives in onChanged, which cuts it to the length limit, writes it to the binding and updates
 * the height; refresh carries the value the other way, but not during editing. Changes made while
 * m_pushing is set are not written back, which keeps the two directions apart. Where the binding
 * may keep something other than what was typed, showKeptText swaps the edit for the kept text
 * afterwards. ScrollingTextEditor wraps the same editor with its self-sizing switched off.
 */
#include "ui/controls/TextEditor.h"

#include "ui/controls/LengthLimit.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

namespace {
constexpr qreal kInsetHeight = 2; // above and below the text
}

TextEditor::TextEditor(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    applyPalette();
    connect(Theme::instance(), &Theme::appearanceChanged, this, &TextEditor::applyPalette);
    // The root frame's margins replace the document margin, so the laid-out height already holds
    // the 2 + 2 insets and contentHeightFor adds nothing for them.
    document()->setDocumentMargin(0);
    QTextFrameFormat ff = document()->rootFrame()->frameFormat();
    ff.setTopMargin(kInsetHeight);
    ff.setBottomMargin(kInsetHeight);
    ff.setLeftMargin(0);
    ff.setRightMargin(0);
    document()->rootFrame()->setFrameFormat(ff);
    document()->setUndoRedoEnabled(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(Theme::font(14));
    applyFormat();
    connect(this, &QTextEdit::textChanged, this, &TextEditor::onChanged);
    // keepWithinLimit reads this to find where the added text ends: 3 characters inserted at
    // position 5 give 8. It has to be set before onChanged runs for the same change.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { m_changeEnd = position + added; });
}

void TextEditor::setLengthLimit(int limit)
{
    m_lengthLimit = qMax(0, limit);
    // The text already present counts as given, so setting a limit below its length does not cut
    // it.
    m_lengthGiven = toPlainText().size();
}

void TextEditor::setTextBinding(Binding<QString> text)
{
    m_text = std::move(text);
    // Edits go to the new target at once, but its value is not shown while the editor has focus or
    // is composing; that takes a later refresh.
    refresh();
}

void TextEditor::setPlaceholder(const QString &placeholder)
{
    m_placeholder = placeholder;
    viewport()->update();
}

void TextEditor::setFontSpec(qreal pointSize, QFont::Weight weight)
{
    setFont(Theme::font(pointSize, weight));
    document()->setDefaultFont(font());
    applyFormat();
}

void TextEditor::setTextColor(const ThemeColor &color)
{
    m_color = color;
    applyPalette();
}

void TextEditor::applyPalette()
{
    // The text has no colour of its own: it is drawn in the palette's text
    // role, so that a change of the appearance recolours what is there.
    QPalette pal = palette();
    const QColor text = m_color.resolve();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Highlight, Palette::textSelection.color());
    pal.setColor(QPalette::HighlightedText, text);
    setPalette(pal);
    viewport()->update();
}

void TextEditor::setPlaceholderColor(const ThemeColor &color)
{
    m_placeholderColor = color;
    viewport()->update();
}

void TextEditor::setLineSpacing(qreal spacing, bool applyToText)
{
    m_lineSpacing = spacing;
    m_spacingAppliesToText = applyToText;
    applyFormat();
}

void TextEditor::setMinHeight(qreal minHeight)
{
    m_minHeight = minHeight;
    updateGeometry();
    if (m_grows)
        setFixedHeight(int(contentHeight()));
}

void TextEditor::setFocusRequested(bool on)
{
    // Passing false does not cancel a request that is already queued.
    if (!on || m_didFocus)
        return;
    m_didFocus = true; // never cleared: focuses itself at most once
    QPointer<TextEditor> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->window())
            self->setFocus(Qt::OtherFocusReason);
    });
}

bool TextEditor::isBeingEdited() const { return hasFocus() || m_composing; }

void TextEditor::refresh()
{
    if (isBeingEdited())
        return;
    const QString v = m_text.value();
    if (toPlainText() != v) {
        // Without the flag, setPlainText would run onChanged and write the value straight back to
        // the binding. setPlainText also clears the undo history.
        m_pushing = true;
        setPlainText(v);
        m_pushing = false;
    }
    // Taken even when the text was already equal, so the allowance shrinks with the text: with a
    // limit of 10, a text given at 15 and cut down to 12 may from here on reach 12, not 15.
    m_lengthGiven = v.size();
    applyFormat();
    if (m_grows)
        setFixedHeight(int(contentHeight()));
}

void TextEditor::applyFormat()
{
    QTextCharFormat cf;
    cf.setFont(font());
    QTextBlockFormat bf;
    bf.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // Merging formats raises textChanged too, so the flag keeps formatting out of the binding. The
    // earlier value is put back instead of false, so a caller that had set the flag keeps it.
    const bool wasPushing = m_pushing;
    m_pushing = true;
    const bool modified = document()->isModified();
    if (m_spacingAppliesToText && !isBeingEdited() && !document()->isEmpty()) {
        // Formatting the text present is not an edit of the user's: no undo step.
        document()->setUndoRedoEnabled(false);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(bf);
        all.mergeCharFormat(cf);
        document()->setUndoRedoEnabled(true);
    }
    // Newly typed text gets the font, colour and line spacing.
    QTextCursor c = textCursor();
    // While the user edits, the current block is reformatted only if the spacing applies to text.
    // Switching undo off also empties the undo stack, so passing through here drops earlier steps.
    if (!isBeingEdited() || m_spacingAppliesToText) {
        document()->setUndoRedoEnabled(false);
        c.mergeBlockFormat(bf);
        document()->setUndoRedoEnabled(true);
    }
    setCurrentCharFormat(cf);
    setTextCursor(c);
    // The merges above mark the document as modified; formatting should not count as a change of
    // the text.
    document()->setModified(modified);
    m_pushing = wasPushing;
    viewport()->update();
}

void TextEditor::onChanged()
{
    if (m_pushing)
        return;
    const QString shown = toPlainText();
    if (keepWithinLimit(shown))
        return; // the cut's own change has written what is kept
    // m_onFocus runs at the first change after focus arrives, not on the focus itself. Each
    // focusInEvent arms it again, including the return from a popup.
    if (hasFocus() && !m_editingBegun) {
        m_editingBegun = true;
        if (m_onFocus)
            m_onFocus();
    }
    m_text.write(shown);
    // Shown once the document's own change is over: right after the key or
    // the input method's text, otherwise (a paste from the menu, a drop) on
    // the next turn.
    if (m_showsKept && m_text.get && !m_keptPending) {
        m_keptPending = true;
        QMetaObject::invokeMethod(this, &TextEditor::showKeptText, Qt::QueuedConnection);
    }
    updateGeometry();
    if (m_grows)
        setFixedHeight(int(contentHeight()));
    reportContentHeight();
    viewport()->update();
}

bool TextEditor::keepWithinLimit(const QString &shown)
{
    // A text given longer than the limit may keep its length, not grow.
    const qsizetype most = qMax<qsizetype>(m_lengthLimit, m_lengthGiven);
    if (m_lengthLimit <= 0 || shown.size() <= most)
        return false;
    // What the edit added ends at m_changeEnd: its last characters go.
    const qsizetype over = shown.size() - most;
    // With a limit of 10, pasting 4 characters at position 2 of an 8-character text gives 12 shown
    // and m_changeEnd 6: over is 2, so characters 4 and 5 go, the last two pasted. The lower bound
    // keeps start from going negative, the upper one keeps end inside the text.
    const qsizetype end = qBound(over, m_changeEnd, shown.size());
    qsizetype start = end - over;
    if (start > 0 && shown.at(start).isLowSurrogate())
        --start; // never half a character
    QTextCursor c(document());
    // Joins the cut to the edit that caused it, so one undo takes back both. Ending the block
    // raises textChanged again, and that nested onChanged finds the text within the limit and
    // writes it.
    c.joinPreviousEditBlock();
    c.setPosition(int(start));
    c.setPosition(int(end), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.endEditBlock();
    showLengthLimitNotice(this, m_lengthLimit);
    return true;
}

void TextEditor::showKeptText()
{
    // Never in the middle of a composition: its end asks again.
    if (!m_keptPending || !m_showsKept || !m_text.get || m_composing)
        return;
    m_keptPending = false;
    const QString kept = m_text.value();
    const QString shown = toPlainText();
    if (kept == shown)
        return;
    // Worked out before the undo below, which changes the text and moves the cursor. With "abcdef"
    // shown, "abcd" kept and the cursor at 6, this gives 4.
    const qsizetype next = keptCursorPosition(shown, kept, textCursor().position());
    // The edit is taken back and what is kept put in its place as one step
    // of its own: an undo then goes back to before the edit, and never to
    // the text that was not kept.
    QTextDocument *doc = document();
    if (doc->isUndoAvailable()) {
        // The text the undo brings back is only a stage on the way, so it must not reach the
        // binding.
        m_pushing = true;
        doc->undo();
        m_pushing = false;
    }
    const QString before = toPlainText();
    // Compared with what the undo left, since one undo step can cover several typed characters. If
    // "abc" became "abcdef" and "abcd" is kept, the undo leaves "abc", head is 3 and tail 0, and
    // only "d" is inserted.
    const TextDifference e = textDifference(before, kept);
    QTextCursor c(doc);
    c.beginEditBlock();
    c.setPosition(int(e.head));
    c.setPosition(int(before.size() - e.tail), QTextCursor::KeepAnchor);
    const QString middle = kept.mid(e.head, kept.size() - e.head - e.tail);
    if (middle.isEmpty())
        c.removeSelectedText();
    else
        c.insertText(middle);
    // m_pushing is off here, so a change made by this block passes through onChanged and writes
    // the kept text. The check that this queues ends early once both texts agree.
    c.endEditBlock();
    QTextCursor at = textCursor();
    at.setPosition(int(next));
    setTextCursor(at);
}

qreal TextEditor::contentHeight() const
{
    // Before the viewport has a width, the widget's own width stands in, and at least 1.
    return contentHeightFor(viewport()->width() > 0 ? viewport()->width() : qMax(1, width()));
}

qreal TextEditor::contentHeightFor(qreal width) const
{
    QTextDocument *doc = document();
    // Although const, this lays the document out again at the given width, and that width stays
    // set afterwards.
    if (doc->textWidth() != width)
        doc->setTextWidth(width);
    const qreal h = doc->documentLayout()->documentSize().height(); // includes the 2 + 2 insets
    // Only the laid-out height is rounded up: 37.2 becomes 38 with a minimum of 20, while a
    // minimum of 60 gives 60.
    return qMax(m_minHeight, std::ceil(h));
}

void TextEditor::reportContentHeight()
{
    reportContentHeightFor(viewport()->width() > 0 ? viewport()->width() : qMax(1, width()));
}

void TextEditor::reportContentHeightFor(qreal width)
{
    if (!m_onContentHeight)
        return;
    const qreal h = contentHeightFor(width);
    // The last height starts at -1, so a first height of 0 or more is reported.
    if (std::abs(h - m_lastReportedHeight) <= 0.5)
        return;
    m_lastReportedHeight = h;
    QPointer<TextEditor> self(this);
    // Queued so that the owner does not change its layout from inside the resize or text change
    // that led here.
    QMetaObject::invokeMethod(
        this, [self, h] {
            if (self && self->m_onContentHeight)
                self->m_onContentHeight(h);
        },
        Qt::QueuedConnection);
}

QSize TextEditor::sizeHint() const
{
    return QSize(QTextEdit::sizeHint().width(), int(contentHeight()));
}

QSize TextEditor::minimumSizeHint() const
{
    return QSize(20, m_grows ? int(contentHeight()) : 0);
}

void TextEditor::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && m_onEscape) {
        // Called through a copy, so the function stays alive even if the callback replaces
        // m_onEscape. When it answers false, the key still reaches m_onCancel below if that is
        // set.
        const auto onEscape = m_onEscape;
        if (onEscape()) {
            e->accept();
            return;
        }
    }
    if (e->key() == Qt::Key_Escape && m_onCancel) {
        // Accepted before the call, and no member is used after it, so the callback may do away
        // with the editor's state.
        e->accept();
        const auto cancel = m_onCancel;
        cancel();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (m_onEnter && !(e->modifiers() & Qt::ShiftModifier)) {
            m_onEnter();
            e->accept();
            return;
        }
        // A plain line break (never the Unicode line separator).
        textCursor().insertBlock();
        ensureCursorVisible();
        e->accept();
        showKeptText();
        return;
    }
    QTextEdit::keyPressEvent(e);
    showKeptText();
}

void TextEditor::inputMethodEvent(QInputMethodEvent *e)
{
    // Set before the base class handles the event, so changes it makes already see the new state.
    // An empty preedit string ends the composition and lets showKeptText go ahead.
    m_composing = !e->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(e);
    showKeptText();
}

void TextEditor::focusInEvent(QFocusEvent *e)
{
    QTextEdit::focusInEvent(e);
    m_editingBegun = false;
}

void TextEditor::focusOutEvent(QFocusEvent *e)
{
    QTextEdit::focusOutEvent(e);
    // A popup such as the context menu takes the focus only for a while: no blur is reported and
    // the editing goes on.
    if (e->reason() == Qt::PopupFocusReason)
        return;
    m_editingBegun = false;
    if (m_onBlur)
        m_onBlur();
}

void TextEditor::paintEvent(QPaintEvent *e)
{
    QTextEdit::paintEvent(e);
    if (!document()->isEmpty() || m_placeholder.isEmpty())
        return;
    QPainter p(viewport());
    p.setFont(font());
    p.setPen(m_placeholderColor.resolve());
    // Starts below the top inset, level with the first line of real text. The placeholder is not
    // part of the document, so a long one does not add to contentHeight.
    const QRectF r(0, kInsetHeight, viewport()->width(), viewport()->height() - kInsetHeight);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}

void TextEditor::resizeEvent(QResizeEvent *e)
{
    QTextEdit::resizeEvent(e);
    if (m_grows) {
        const int h = int(contentHeight());
        // A new width can wrap the text differently and so change the height. The resize is queued
        // to avoid nesting it in this event, measures again when it runs, and is skipped once the
        // height fits, which ends the cycle.
        if (h != height())
            QMetaObject::invokeMethod(this, [this] { setFixedHeight(int(contentHeight())); }, Qt::QueuedConnection);
    }
    reportContentHeight();
}

// ---------------------------------------------------------------------------

ScrollingTextEditor::ScrollingTextEditor(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_editor = new TextEditor(this);
    // From here on the layout sets the height. The lines below lift the height limits and the
    // Fixed policy of a self-sizing editor, so it can be lower than its content and scroll.
    m_editor->m_grows = false;
    m_editor->setMinimumHeight(0);
    m_editor->setMaximumHeight(QWIDGETSIZE_MAX);
    m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lay->addWidget(m_editor);
}

void ScrollingTextEditor::setOnContentHeight(std::function<void(qreal)> f)
{
    m_editor->setOnContentHeight(std::move(f));
}

QSizeF ScrollingTextEditor::sizeThatFits(qreal width, std::optional<qreal> height)
{
    if (width <= 0)
        return QSizeF();
    // Asking for a size has effects: it may resize this widget, lays the text out at the proposed
    // width and may queue a height report.
    if (std::abs(m_editor->width() - width) > 0.5)
        resize(int(width), qMax(1, this->height()));
    const qreal c = m_editor->contentHeightFor(width);
    m_editor->reportContentHeightFor(width);
    // Content of 180 with a proposed height of 120 gives 120; without a proposed height it gives
    // 180.
    return QSizeF(width, height ? qMin(c, *height) : c);
}

} // namespace ui

#include "moc_TextEditor.cpp"
