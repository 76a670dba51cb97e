#include "ui/controls/TextField.h"

#include "ui/controls/LengthLimit.h"
#include "ui/theme/EscapeScope.h"
#include "ui/theme/Theme.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

namespace ui {

TextDifference textDifference(const QString &from, const QString &to)
{
    TextDifference d;
    const qsizetype shorter = qMin(from.size(), to.size());
    while (d.head < shorter && from.at(d.head) == to.at(d.head))
        ++d.head;
    if (d.head > 0 && d.head < shorter && from.at(d.head).isLowSurrogate())
        --d.head;
    while (d.tail < shorter - d.head && from.at(from.size() - 1 - d.tail) == to.at(to.size() - 1 - d.tail))
        ++d.tail;
    if (d.tail > 0 && d.tail < shorter - d.head && from.at(from.size() - d.tail).isLowSurrogate())
        --d.tail;
    return d;
}

qsizetype keptCursorPosition(const QString &shown, const QString &kept, qsizetype cursor)
{
    const TextDifference d = textDifference(shown, kept);
    qsizetype next = kept.size() - d.tail;
    if (cursor <= d.head)
        next = cursor;
    else if (cursor >= shown.size() - d.tail)
        next = cursor - shown.size() + kept.size();
    return qBound<qsizetype>(0, next, kept.size());
}

namespace {

// Keeps a plain line edit's colours in step with the appearance.
class LineEditColors : public QObject
{
public:
    LineEditColors(QLineEdit *edit, ThemeColor text, ThemeColor placeholder)
        : QObject(edit), m_edit(edit), m_text(std::move(text)), m_placeholder(std::move(placeholder))
    {
        setObjectName(QStringLiteral("lineEditColors"));
        apply();
        connect(Theme::instance(), &Theme::appearanceChanged, this, &LineEditColors::apply);
    }
    void apply()
    {
        QPalette pal = m_edit->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Window, Qt::transparent);
        const QColor text = m_text.resolve();
        pal.setColor(QPalette::Text, text);
        pal.setColor(QPalette::PlaceholderText, m_placeholder.resolve());
        pal.setColor(QPalette::Highlight, Palette::textSelection.color());
        pal.setColor(QPalette::HighlightedText, text);
        m_edit->setPalette(pal);
    }

private:
    QLineEdit *m_edit;
    ThemeColor m_text;
    ThemeColor m_placeholder;
};

} // namespace

void setLineEditColors(QLineEdit *edit, const ThemeColor &text, const ThemeColor &placeholder)
{
    if (!edit)
        return;
    delete edit->findChild<LineEditColors *>(QStringLiteral("lineEditColors"), Qt::FindDirectChildrenOnly);
    new LineEditColors(edit, text, placeholder);
}

TextField::TextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAutoFillBackground(false);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFont(Theme::font(13));
    applyPalette();
    connect(Theme::instance(), &Theme::appearanceChanged, this, &TextField::applyPalette);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_editingOpen = true;
        m_text.write(t);
        // Shown once the edit is over (the line edit is still finishing it):
        // right after the key or the input method's text, otherwise (a paste
        // from the menu, a drop) on the next turn.
        if (m_showsKept && m_text.get && !m_keptPending) {
            m_keptPending = true;
            QMetaObject::invokeMethod(this, &TextField::showKeptText, Qt::QueuedConnection);
        }
    });
}

void TextField::setTextBinding(Binding<QString> text)
{
    m_text = std::move(text);
    // A new target shows its own value at once, also while the field has focus.
    const QString v = m_text.value();
    if (QLineEdit::text() != v) {
        keepLengthLimit(this, v);
        QLineEdit::setText(v);
    }
}

void TextField::setLengthLimit(int limit) { limitLength(this, limit); }

void TextField::setText(const QString &text)
{
    keepLengthLimit(this, text);
    QLineEdit::setText(text);
}

void TextField::refresh()
{
    // A field without a bound value keeps what was typed into it (a sheet
    // reads its text when its button is pressed).
    if (isEditing() || !m_text.get)
        return;
    const QString v = m_text.value();
    if (QLineEdit::text() != v) {
        keepLengthLimit(this, v);
        QLineEdit::setText(v);
    }
}

void TextField::showKeptText()
{
    // Never in the middle of a composition: its end asks again.
    if (!m_keptPending || !m_showsKept || !m_text.get || m_composing)
        return;
    m_keptPending = false;
    const QString kept = m_text.value();
    const QString shown = QLineEdit::text();
    if (kept == shown)
        return;
    const qsizetype next = keptCursorPosition(shown, kept, cursorPosition());
    // What was cut is gone from the undo history too: undoing it back in
    // would only show it once more without keeping it.
    QLineEdit::setText(kept);
    setCursorPosition(int(next));
}

void TextField::setPlaceholder(const QString &placeholder) { setPlaceholderText(placeholder); }

void TextField::setFontSpec(qreal pointSize, QFont::Weight weight)
{
    setFont(Theme::font(pointSize, weight));
}

void TextField::setTextColor(const ThemeColor &color)
{
    m_color = color;
    applyPalette();
}

void TextField::setPlaceholderColor(const ThemeColor &color)
{
    m_placeholderColor = color;
    applyPalette();
}

void TextField::applyPalette()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    const QColor text = m_color.resolve();
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::PlaceholderText, m_placeholderColor.resolve());
    // Selected text keeps its colour on the theme's selection tint.
    pal.setColor(QPalette::Highlight, Palette::textSelection.color());
    pal.setColor(QPalette::HighlightedText, text);
    setPalette(pal);
}

void TextField::setFocusRequested(bool on)
{
    if (!on) {
        m_didFocus = false;
        return;
    }
    if (m_didFocus)
        return;
    m_didFocus = true;
    QTimer::singleShot(220, this, [this] {
        if (window() && isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

void TextField::setWarmUpFieldEditor(bool on)
{
    if (!on || m_didWarmUp)
        return;
    m_didWarmUp = true;
    QTimer::singleShot(600, this, [this] {
        if (!isVisible() || hasFocus())
            return;
        m_warmingUp = true;
        setFocus(Qt::OtherFocusReason);
        QTimer::singleShot(100, this, [this] {
            // Give the focus back only when the warm-up still holds it.
            if (m_warmingUp && hasFocus())
                clearFocus();
            m_warmingUp = false;
        });
    });
}

void TextField::endEditing()
{
    if (!m_editingOpen)
        return;
    m_editingOpen = false;
    if (m_onCommit)
        m_onCommit();
}

void TextField::keyPressEvent(QKeyEvent *e)
{
    m_warmingUp = false;
    switch (e->key()) {
    case Qt::Key_Escape:
        if (m_onEscape) {
            const auto onEscape = m_onEscape;
            if (onEscape()) {
                e->accept();
                return;
            }
        } else if (m_onCancel) {
            const auto cancel = m_onCancel;
            cancel();
            e->accept();
            return;
        }
        // Not the field's: the sheet or panel around it closes on it.
        if (closesOnEscape(this))
            e->ignore();
        else
            e->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_onReturn)
            m_onReturn();
        m_editingOpen = true;
        endEditing();
        e->accept();
        return;
    default:
        QLineEdit::keyPressEvent(e);
        showKeptText();
    }
}

void TextField::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    if (!m_warmingUp)
        m_editingOpen = true;
}

void TextField::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    if (m_warmingUp) {
        m_warmingUp = false;
        m_editingOpen = false;
        return;
    }
    // Tab, Shift-Tab, a click elsewhere: editing ends. A popup of the field's
    // own (context menu) does not end it.
    if (e->reason() != Qt::PopupFocusReason)
        endEditing();
    refresh();
}

bool TextField::event(QEvent *e)
{
    // Escape goes to the field first: no shortcut of the window takes it.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (ke->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void TextField::inputMethodEvent(QInputMethodEvent *e)
{
    QLineEdit::inputMethodEvent(e);
    m_composing = !e->preeditString().isEmpty();
    showKeptText();
}

void TextField::paintEvent(QPaintEvent *e)
{
    // Not editing: long text ends in an ellipsis instead of being cut.
    if (!hasFocus() && !QLineEdit::text().isEmpty()) {
        const QFontMetricsF fm(font());
        const QRect r = contentsRect().adjusted(2, 0, -2, 0);
        if (fm.horizontalAdvance(QLineEdit::text()) > r.width()) {
            QPainter p(this);
            p.setFont(font());
            p.setPen(m_color.resolve());
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(QLineEdit::text(), Qt::ElideRight, r.width()));
            return;
        }
    }
    QLineEdit::paintEvent(e);
}

} // namespace ui

#include "moc_TextField.cpp"
