/*
 * Declares a sign-in widget that owns no sign-in rules: its public actions and derived values are
 * answered by one LoginController, and its private part is the widgets that show that controller's
 * state. The build methods each fill one page, showStage() and refresh() take a stage and the
 * current state to the widgets, and stageChanged reports a stage to the outside. The e-mail code
 * page and the phone code page have matching sets of members, so a change to one set usually has a
 * counterpart in the other.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "auth/LoginController.h"

// Forward declarations are enough here because the class holds and returns these types by pointer;
// code that calls into them has to include their own headers. LoginController is included in full,
// since its nested Stage type needs the complete class.
class QLabel;
class QLineEdit;
class QStackedLayout;
namespace backend { class AuthService; }

namespace auth {

class OtpBoxField;
class ResetEmailSentDialog;
class FieldBox;
class LinkButton;
class NoticeLine;
class PrimaryButton;

// The screen a signed-out user sees: e-mail, password, e-mail code, phone and
// SMS code stages. The widgets show a LoginController and forward input to
// it; the stage machine and its rules live there.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    using Stage = LoginController::Stage;

    explicit LoginView(backend::AuthService *auth, QWidget *parent = nullptr);

    LoginController *controller() const { return m_controller; }
    Stage stage() const;

    // Derived values (the controller's).
    QString phoneDigits() const;
    QString formattedPhone() const;

    // Actions (the controller's).
    void submitPrimary();
    void requestPasswordReset();
    void switchToEmail();
    void showPhoneStage();
    void dismissResetDialog();

    // Widgets, for tests.
    QLineEdit *emailEdit() const;
    QLineEdit *passwordEdit() const;
    QLineEdit *phoneEdit() const;
    OtpBoxField *emailCodeField() const { return m_otpField; }
    OtpBoxField *phoneCodeField() const { return m_phoneOtpField; }
    auth::PrimaryButton *primaryButton() const;
    QString errorText() const;
    QString resendNotice() const;
    std::optional<QString> resetEmailSentTo() const;
    int phoneResendIn() const;

Q_SIGNALS:
    // The parameter type is written with its full scope instead of the Stage alias, because moc
    // records it as text and string-based connections compare that text.
    void stageChanged(auth::LoginController::Stage stage);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void showStage(Stage s);
    void refresh();
    void showResetDialog(const QString &email);
    void buildEmailForm(QWidget *page);
    // One builder serves both code pages and `sms` tells them apart, so an edit here reaches both.
    void buildCodeStage(QWidget *page, bool sms);
    void buildPhoneStage(QWidget *page);
    QWidget *buildHeader();

    // Has no default value, unlike the pointers below, so the constructor must set it before
    // anything calls controller().
    LoginController *m_controller;
    bool m_showPassword = false;

    // Header.
    QLabel *m_heading = nullptr;
    QWidget *m_artHeader = nullptr;
    QWidget *m_passwordHeader = nullptr;
    QLabel *m_emailChip = nullptr;
    // E-mail / password form.
    QWidget *m_emailPage = nullptr;
    QLabel *m_fieldLabel = nullptr;
    auth::LinkButton *m_forgot = nullptr;
    auth::FieldBox *m_emailBox = nullptr;
    auth::FieldBox *m_passwordBox = nullptr;
    auth::NoticeLine *m_formNotice = nullptr;
    auth::PrimaryButton *m_formButton = nullptr;
    auth::LinkButton *m_phoneLink = nullptr;
    // Code stages.
    QWidget *m_codePage = nullptr;
    QWidget *m_phoneCodePage = nullptr;
    OtpBoxField *m_otpField = nullptr;
    OtpBoxField *m_phoneOtpField = nullptr;
    QLabel *m_codeMessage = nullptr;
    QLabel *m_phoneCodeMessage = nullptr;
    auth::NoticeLine *m_codeNotice = nullptr;
    auth::NoticeLine *m_phoneCodeNotice = nullptr;
    auth::PrimaryButton *m_codeButton = nullptr;
    auth::PrimaryButton *m_phoneCodeButton = nullptr;
    auth::LinkButton *m_codeResend = nullptr;
    auth::LinkButton *m_phoneResend = nullptr;
    // Phone stage.
    QWidget *m_phonePage = nullptr;
    auth::FieldBox *m_phoneBox = nullptr;
    auth::NoticeLine *m_phoneNotice = nullptr;
    auth::PrimaryButton *m_phoneButton = nullptr;

    ResetEmailSentDialog *m_resetDialog = nullptr;
    QWidget *m_scroll = nullptr;
};

} // namespace auth
