#pragma once

// The profile page's "登录方式" group (the e-mail and phone rows with their
// values, seal, note and "管理"/"绑定" buttons) and the two in-window sheets
// it opens: EmailIdentitySheet and PhoneIdentitySheet. Rules:
// settings/IdentitySettings.h. A sheet closes itself through the window's
// sheet presenter; outside one it hides.

#include "settings/IdentitySettings.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;
namespace backend { class AuthService; }
namespace ui {
class DialogPrimaryButton;
class DialogSecondaryButton;
class PlainButton;
class SettingsButton;
class SheetHeader;
class TextField;
}

namespace settings {

class IdentityValueLine;

class SignInMethodsGroup : public QWidget
{
    Q_OBJECT
public:
    SignInMethodsGroup(backend::AuthService *auth, std::function<void()> openEmail, std::function<void()> openPhone,
                       QWidget *parent = nullptr);

    ui::SettingsButton *emailButton() const { return m_emailButton; }
    ui::SettingsButton *phoneButton() const { return m_phoneButton; }
    QWidget *emailRow() const { return m_emailRow; }
    QWidget *phoneRow() const { return m_phoneRow; }
    // What the rows show now, for tests.
    QString emailValue() const;
    QString phoneValue() const;
    bool emailSealShown() const;
    bool phoneSealShown() const;
    QString phoneNote() const; // empty: none

private:
    void refresh();

    QPointer<backend::AuthService> m_auth;
    QWidget *m_emailRow = nullptr;
    QWidget *m_phoneRow = nullptr;
    ui::SettingsButton *m_emailButton = nullptr;
    ui::SettingsButton *m_phoneButton = nullptr;
    IdentityValueLine *m_emailValue = nullptr;
    IdentityValueLine *m_phoneValue = nullptr;
    QLabel *m_phoneNote = nullptr;
};

// What both sheets share: 420 points wide on the card colour, their parts
// rebuilt when the stage changes (header, body, footer with the secondary
// button, if any, before the primary one), closed through the window's sheet
// presenter (hidden outside one), told once when they first show; Return
// runs the stage's default action.
class IdentitySheetFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    ui::SheetHeader *header() const { return m_header; }
    // The stage's one field, else null.
    ui::TextField *field() const { return m_field; }
    QLabel *errorLabel() const { return m_error; }
    ui::DialogSecondaryButton *secondaryButton() const { return m_secondary; }
    ui::DialogPrimaryButton *primaryButton() const { return m_primary; }

protected:
    IdentitySheetFrame(const QString &name, QWidget *parent);
    void closeSheet();
    virtual void firstShown() = 0;
    virtual void runDefaultAction() = 0;
    // Empties the sheet for a new stage and puts up its header.
    void startRebuild(const QString &title, const QString &subtitle, std::function<void()> onClose);
    // Adds the footer with the stage's buttons (made on `footer`).
    void addFooter(QWidget *footer);
    // While working the header and the secondary button are disabled, and
    // Escape does not close the sheet.
    void showWorking(bool working);
    // Gives the field the focus (a turn later) or takes it away.
    void focusField(bool on);
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

    QVBoxLayout *m_layout;
    ui::SheetHeader *m_header = nullptr;
    ui::TextField *m_field = nullptr;
    QLabel *m_error = nullptr;
    ui::DialogSecondaryButton *m_secondary = nullptr;
    ui::DialogPrimaryButton *m_primary = nullptr;

private:
    bool m_shownOnce = false;
    bool m_working = false;
};

class EmailIdentitySheet : public IdentitySheetFrame
{
    Q_OBJECT
public:
    EmailIdentitySheet(backend::AuthService *auth, std::optional<QString> currentEmail,
                       std::function<void(std::function<QString()>)> onResult, QWidget *parent = nullptr);
    ~EmailIdentitySheet() override;

    EmailIdentityController *controller() const { return m_controller; }
    ui::TextField *emailField() const { return field(); }
    QWidget *currentBox() const { return m_currentBox; }
    QLabel *sentLabel() const { return m_sentText; }
    ui::DialogSecondaryButton *cancelButton() const { return secondaryButton(); }

protected:
    void firstShown() override;
    void runDefaultAction() override;

private:
    void rebuild();
    void refresh();

    EmailIdentityController *m_controller;
    bool m_builtSent = false;
    QWidget *m_currentBox = nullptr;
    QLabel *m_sentText = nullptr;
};

class PhoneIdentitySheet : public IdentitySheetFrame
{
    Q_OBJECT
public:
    using Stage = PhoneIdentityController::Stage;

    PhoneIdentitySheet(backend::AuthService *auth, std::optional<QString> currentPhone,
                       std::function<void(std::function<QString()>)> onResult, QWidget *parent = nullptr);
    ~PhoneIdentitySheet() override;

    PhoneIdentityController *controller() const { return m_controller; }
    // field(): the phone in enter, the code in otp.
    QWidget *phoneBox() const { return m_phoneBox; }
    QLabel *noticeLabel() const { return m_notice; }
    ui::PlainButton *resendLink() const { return m_resend; }
    ui::SettingsButton *changeButton() const { return m_change; }
    ui::SettingsButton *unlinkButton() const { return m_unlink; }

protected:
    void firstShown() override;
    void runDefaultAction() override;

private:
    void rebuild();
    void refresh();

    PhoneIdentityController *m_controller;
    std::optional<Stage> m_builtStage;
    QWidget *m_phoneBox = nullptr;
    QLabel *m_notice = nullptr;
    ui::PlainButton *m_resend = nullptr;
    ui::SettingsButton *m_change = nullptr;
    ui::SettingsButton *m_unlink = nullptr;
};

} // namespace settings
