#pragma once

#include <QPointer>
#include <QWidget>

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
// SMS code stages. It never switches to the main window itself; the sign-in
// operations create the session and the gate replaces the screen.
class LoginView : public QWidget
{
    Q_OBJECT
public:
    enum class Stage { Email, Password, Code, Phone, PhoneCode };
    static constexpr const char *pendingProfileSetupKey = "mac.pendingProfileSetup";
    // The e-mail address the pending profile set-up belongs to.
    static constexpr const char *pendingProfileSetupEmailKey = "mac.pendingProfileSetupEmail";

    explicit LoginView(backend::AuthService *auth, QWidget *parent = nullptr);

    Stage stage() const { return m_stage; }

    // Derived values.
    bool emailLooksValid() const;
    bool canSubmitPassword() const;
    QString phoneDigits() const;
    QString formattedPhone() const;
    static QString phoneDigitsOf(const QString &text);
    static QString formatPhone(const QString &digits);
    static bool emailLooksValid(const QString &email);

    // Actions.
    void continueWithEmail();
    void submitPassword();
    void submitPrimary();
    void requestPasswordReset();
    void switchToEmail();
    void showPhoneStage();
    void requestPhoneCode();
    void verifyPhoneCode();
    void resendPhoneCode();
    void changePhoneNumber();
    void verifyEmailCode();
    void resendEmailCode();
    void dismissResetDialog();

    // Widgets, for tests.
    QLineEdit *emailEdit() const;
    QLineEdit *passwordEdit() const;
    QLineEdit *phoneEdit() const;
    OtpBoxField *emailCodeField() const { return m_otpField; }
    OtpBoxField *phoneCodeField() const { return m_phoneOtpField; }
    auth::PrimaryButton *primaryButton() const;
    QString errorText() const;
    QString resendNotice() const { return m_resendNotice; }
    std::optional<QString> resetEmailSentTo() const { return m_resetEmailSentTo; }
    int phoneResendIn() const { return m_phoneResendIn; }

Q_SIGNALS:
    void stageChanged(Stage stage);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void setStage(Stage s);
    void refresh();
    void buildEmailForm(QWidget *page);
    void buildCodeStage(QWidget *page, bool sms);
    void buildPhoneStage(QWidget *page);
    void startCountdown();
    void setResendNotice(const QString &text);
    static void setPendingProfileSetup(bool on, const QString &email = QString());
    QWidget *buildHeader();

    QPointer<backend::AuthService> m_auth;
    Stage m_stage = Stage::Email;
    QString m_resetNotice;
    std::optional<QString> m_resetEmailSentTo;
    QString m_resendNotice;
    int m_phoneResendIn = 0;
    bool m_countdownRunning = false;
    bool m_verifying = false;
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
