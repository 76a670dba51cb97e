/*
 * Declares two widgets that each show the state of one controller. The constructors build all the
 * inner widgets, and a private refresh() later brings them in line with the controller. The
 * accessors hand out pointers to inner parts that stay owned by the card.
 */
#pragma once

// The account and security page's two cards: "修改密码" (three masked
// fields, the hint and "更新密码") and "危险区" ("注销账号", which asks for
// confirmation first). Rules: settings::ChangePasswordController and
// settings::DeleteAccountController.

#include "settings/AccountCards.h"

#include <QWidget>

class QLabel;
namespace ui { class Sheet; class SettingsButton; class TextField; }

namespace settings {

class ChangePasswordCard : public QWidget
{
    Q_OBJECT
public:
    ChangePasswordCard(backend::AuthService *auth, std::function<void(std::function<QString()>)> onResult,
                       QWidget *parent = nullptr);
    ChangePasswordController *controller() const { return m_controller; }
    // value() gives null for an index outside 0 to 2, where at() would assert.
    ui::TextField *field(int index) const { return m_fields.value(index); }
    ui::SettingsButton *submitButton() const { return m_submit; }
    QString hintText() const;

private:
    void refresh();

    // Created with the card as its parent, so it is deleted with the card.
    ChangePasswordController *m_controller;
    // In the order current, next, confirm, which refresh() relies on.
    QList<ui::TextField *> m_fields;
    QLabel *m_hint = nullptr;
    ui::SettingsButton *m_submit = nullptr;
};

class DeleteAccountCard : public QWidget
{
    Q_OBJECT
public:
    DeleteAccountCard(backend::AuthService *auth, std::function<void()> onDeleted,
                      std::function<void(std::function<QString()>)> onResult, QWidget *parent = nullptr);
    DeleteAccountController *controller() const { return m_controller; }
    ui::SettingsButton *deleteButton() const { return m_button; }
    ui::Sheet *confirmation() const { return m_confirm; }

private:
    void refresh();

    DeleteAccountController *m_controller;
    ui::SettingsButton *m_button = nullptr;
    // Made once in the constructor, then presented and closed by refresh().
    ui::Sheet *m_confirm = nullptr;
};

} // namespace settings
