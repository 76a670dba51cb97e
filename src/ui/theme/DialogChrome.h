#pragma once

// The pieces that give in-window sheets one look: a header bar (title,
// optional subtitle, trailing controls, close button, divider below), a footer
// bar (controls at the trailing edge, divider above) and the small label above
// a form field. Texts are shown as given (callers look them up).

#include <QLabel>
#include <QWidget>
#include <functional>

class QHBoxLayout;

namespace ui {

class GhostButton;

class SheetHeader : public QWidget
{
    Q_OBJECT
public:
    SheetHeader(const QString &title, const QString &subtitle, std::function<void()> onClose,
                   QWidget *trailing = nullptr, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    GhostButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
    GhostButton *m_close;
};

class SheetFooter : public QWidget
{
    Q_OBJECT
public:
    explicit SheetFooter(QWidget *parent = nullptr);
    // Adds a control after the ones already there (all at the trailing edge).
    void addWidget(QWidget *control);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QHBoxLayout *m_row;
};

class FieldLabel : public QLabel
{
    Q_OBJECT
public:
    explicit FieldLabel(const QString &text, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *) override;
};

// A label whose text colour follows the appearance (QLabel with a palette pair).
// Its text shows as plain text: no label of ours reads markup, and most show
// names and messages that people or the backend wrote.
void styleLabel(QLabel *label, const QFont &font, const struct ColorPair &color);

// A styled label that shows its text as plain text, never as rich text: for
// texts that come from people or from the backend (names, feedback, server
// messages), which must not be read as markup.
QLabel *plainTextLabel(const QString &text, const QFont &font, const struct ColorPair &color,
                       QWidget *parent = nullptr);

// Runs `apply` now and again whenever the interface language changes while
// `widget` exists (it sets the widget's texts in the language in use).
void followLanguage(QWidget *widget, std::function<void()> apply);
// Runs `apply` now and again whenever the appearance flips while `widget`
// exists: for what a widget resolves from the palette pairs once (its
// palette, a style sheet's colours) rather than on every paint.
void followAppearance(QWidget *widget, std::function<void()> apply);
// Runs `apply` whenever the interface language changes while `owner`
// exists, as the change reaches `watched` (not now).
void onLanguageChange(QObject *owner, QWidget *watched, std::function<void()> apply);

} // namespace ui
