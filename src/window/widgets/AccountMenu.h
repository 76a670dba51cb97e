#pragma once

// The account menu over the bottom-left corner of the window: the e-mail
// address, "外观" (with its submenu of three appearances), "用户反馈",
// "设置", "关于", and "退出登录". An invisible catcher over the whole
// window closes it on a click outside the card.

#include <QKeySequence>
#include <QWidget>
#include <functional>

class QLabel;

namespace window {

// Ctrl+, opens the settings (the window's shortcut and the account menu's hint).
QKeySequence settingsShortcut();

class RootController;

// One row of the account menu or its submenu.
class AccountMenuRow : public QWidget
{
    Q_OBJECT
public:
    AccountMenuRow(const QString &title, const QString &icon, const QString &trailing, bool showChevron,
                   bool destructive, bool disabled, std::function<void()> action, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QString trailing() const { return m_trailing; }
    QString icon() const { return m_icon; }
    void setTitle(const QString &text);
    void setTrailing(const QString &text);
    void setIcon(const QString &icon);
    bool isHovered() const { return m_hover; }
    QColor currentFill() const;
    void click();
    QSize sizeHint() const override { return {200, 32}; }
    // Where the title is drawn and the trailing text as shown: the title
    // keeps its whole width; a trailing value that leaves no room for it is
    // elided instead ("Appearance  Follow sy…").
    QRectF titleRect() const;
    // The width that shows the title and the value whole.
    int naturalWidth() const;
    QString shownTrailing() const;

Q_SIGNALS:
    void hoverEntered();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    struct Parts
    {
        QRectF title;
        QRectF trailing;
        QString trailingText;
    };
    Parts parts() const;

    QString m_title;
    QString m_icon;
    QString m_trailing;
    bool m_chevron;
    bool m_destructive;
    bool m_disabled;
    std::function<void()> m_action;
    bool m_hover = false;
};

class AccountMenuOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit AccountMenuOverlay(RootController *controller, QWidget *parent = nullptr);

    // Follows the controller (visibility, texts, submenu).
    void refresh();

    QWidget *card() const { return m_card; }
    QWidget *submenu() const { return m_submenu; }
    AccountMenuRow *appearanceRow() const { return m_appearance; }
    AccountMenuRow *feedbackRow() const { return m_feedback; }
    AccountMenuRow *settingsRow() const { return m_settings; }
    AccountMenuRow *aboutRow() const { return m_about; }
    AccountMenuRow *signOutRow() const { return m_signOut; }
    QList<AccountMenuRow *> appearanceChoices() const { return m_choices; }
    QString emailText() const;

    // Name and icon of the appearance row by stored value.
    static QString appearanceName(const QString &raw);
    static QString appearanceIcon(const QString &raw);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void place();

    RootController *m_controller;
    QWidget *m_card = nullptr;
    QWidget *m_submenu = nullptr;
    QLabel *m_email = nullptr;
    AccountMenuRow *m_appearance = nullptr;
    AccountMenuRow *m_feedback = nullptr;
    AccountMenuRow *m_settings = nullptr;
    AccountMenuRow *m_about = nullptr;
    AccountMenuRow *m_signOut = nullptr;
    QList<AccountMenuRow *> m_choices;
};

} // namespace window
