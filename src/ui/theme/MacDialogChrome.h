#pragma once

// The pieces that give in-window sheets one look: a header bar (title,
// optional subtitle, trailing controls, close button, divider below), a footer
// bar (controls at the trailing edge, divider above) and the small label above
// a form field. Texts are shown as given (callers look them up).

#include <QLabel>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class MacGhostButton;

class MacSheetHeader : public QWidget
{
    Q_OBJECT
public:
    MacSheetHeader(const QString &title, const QString &subtitle, std::function<void()> onClose,
                   QWidget *trailing = nullptr, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    MacGhostButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
    MacGhostButton *m_close;
};

class MacSheetFooter : public QWidget
{
    Q_OBJECT
public:
    explicit MacSheetFooter(QWidget *parent = nullptr);
    // Adds a control after the ones already there (all at the trailing edge).
    void addWidget(QWidget *control);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QHBoxLayout *m_row;
};

class MacFieldLabel : public QLabel
{
    Q_OBJECT
public:
    explicit MacFieldLabel(const QString &text, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *) override;
};

// A label whose text colour follows the appearance (QLabel with a palette pair).
void macStyleLabel(QLabel *label, const QFont &font, const struct MacColorPair &color);
