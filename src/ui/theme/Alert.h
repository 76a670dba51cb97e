#pragma once

// The in-window alert: a 400-pt card with a title, an optional message and
// buttons, presented as a sheet (no backdrop dismissal).
//
// Keys while it is shown (keys delivered to its own window only):
//  - Return / Enter: with two or more non-cancel actions nothing happens (the
//    key is swallowed); otherwise the last non-cancel action runs (dismiss,
//    then its callback), or only dismiss when there is none.
//  - Escape: the first cancel action runs, or only dismiss when there is none.
//
//   auto *confirm = showAlert(this, L("删除这个拍摄日？"), L("当天的场次…"),
//       {{L("取消"), AlertAction::Role::cancel, {}},
//        {L("删除"), AlertAction::Role::destructive, [=] { deleteDay(); }}});
//   confirm->setPresented(true);
//
//   auto *error = showMessageAlert(this, L("天气获取失败"), L("好"));
//   error->setMessage(text);          // shows; pressing the button clears it

#include "ui/theme/Sheets.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace ui {

struct AlertAction
{
    enum class Role { cancel, normal, destructive };
    QString title;
    Role role = Role::normal;
    std::function<void()> action;
};

class AlertCard : public QWidget
{
    Q_OBJECT
public:
    AlertCard(const QString &title, const std::optional<QString> &message,
                 const QList<AlertAction> &actions, std::function<void()> dismiss,
                 QWidget *parent = nullptr);
    ~AlertCard() override;

    // The buttons in the order shown (display order, or the column order).
    QList<QAbstractButton *> buttons() const { return m_buttons; }
    // The default button (drawn filled), or null.
    QAbstractButton *defaultButton() const { return m_default; }
    bool usesColumn() const { return m_column; }
    bool hasMessage() const { return m_hasMessage; }
    QString title() const;
    // Another title for the card on screen (the interface language changed).
    void setTitle(const QString &title);
    // Likewise its message (a card made with one).
    QString message() const;
    void setMessage(const QString &message);
    // Likewise its buttons: the same actions in other words (their titles,
    // and what they do with them). False, and nothing changes, when the
    // list does not have the card's number of actions in the same roles.
    bool rewordActions(const QList<AlertAction> &actions);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void run(int actionIndex); // -1: dismiss only
    void installMonitor();
    void removeMonitor();
    QList<AlertAction> m_actions;
    QLabel *m_title = nullptr;
    QWidget *m_messageText = nullptr;
    std::function<void()> m_dismiss;
    QList<QAbstractButton *> m_buttons;
    QList<int> m_buttonActions; // the action of each button
    QAbstractButton *m_default = nullptr;
    bool m_column = false;
    bool m_hasMessage = false;
    bool m_monitor = false;
};

// Form 3: a fixed title, message and actions.
Sheet *showAlert(QWidget *view, const QString &title, const std::optional<QString> &message,
                   const QList<AlertAction> &actions);

// Form 4: message and actions built from a value when the alert is presented.
// An absent value presents nothing (and sets the binding back to false).
// A card on screen is worded anew from them when the interface language
// changes (title, message and buttons; the value stays).
Sheet *showAlert(QWidget *view, const QString &title,
                   std::function<std::optional<QVariant>()> presenting,
                   std::function<std::optional<QString>(const QVariant &)> message,
                   std::function<QList<AlertAction>(const QVariant &)> actions);

// Form 4 with a title looked up each time the alert is presented (so that
// it follows the interface language).
Sheet *showAlert(QWidget *view, std::function<QString()> title,
                   std::function<std::optional<QVariant>()> presenting,
                   std::function<std::optional<QString>(const QVariant &)> message,
                   std::function<QList<AlertAction>(const QVariant &)> actions);

// Form 5: shown while a message is set; its one button (role normal) clears it.
class MessageAlert : public QObject
{
    Q_OBJECT
public:
    MessageAlert(QWidget *view, const QString &title, const QString &buttonTitle);
    std::optional<QString> message() const { return m_message; }
    // Setting a text shows the alert (a new text while shown leaves the shown
    // one unchanged); clearing it closes the alert.
    void setMessage(const std::optional<QString> &message);
    // The message set, in other words (those of a changed interface
    // language): an alert on screen shows them at once. Without a message
    // nothing happens.
    void rewordMessage(const QString &message);
    // The title the alert shows; an alert on screen takes it at once (the
    // texts of a changed interface language), its message stays.
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // Likewise the button's text.
    QString buttonTitle() const { return m_buttonTitle; }
    void setButtonTitle(const QString &title);
    Sheet *sheet() const { return m_sheet; }

signals:
    void messageChanged();

private:
    std::optional<QString> m_message;
    QString m_title;
    QString m_buttonTitle;
    Sheet *m_sheet;
    QPointer<AlertCard> m_card;   // while one is built
};

inline MessageAlert *showMessageAlert(QWidget *view, const QString &title,
                                        const QString &buttonTitle)
{
    return new MessageAlert(view, title, buttonTitle);
}

// Form 5 whose title and button follow the interface language, also while it
// shows: `title` and `buttonTitle` give the texts in the language of the
// moment (the caller looks them up), now and at every change of language.
MessageAlert *showMessageAlert(QWidget *view, std::function<QString()> title, std::function<QString()> buttonTitle);

} // namespace ui
