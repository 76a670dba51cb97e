#pragma once

// The sign-in screen's state and rules, without widgets: five stages
// (e-mail, password, e-mail code, phone, SMS code), what the user typed,
// what may be submitted, the notices and the resend countdown. The view
// writes the typed text in, calls the actions and shows what changed().
//
// The controller never switches to the main window itself: a successful
// sign-in creates the session and the gate replaces the screen.
//
//   auto *login = new auth::LoginController(authService, this);
//   login->setEmail(QStringLiteral("ana@example.com"));
//   login->continueWithEmail();            // -> Password, or Code for a new address

#include <QObject>
#include <functional>
#include <QPointer>
#include <QString>
#include <optional>

class QTimer;
namespace backend { class AuthService; }

namespace auth {

class LoginController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
public:
    enum class Stage { Email, Password, Code, Phone, PhoneCode };
    Q_ENUM(Stage)

    explicit LoginController(backend::AuthService *auth, QObject *parent = nullptr);
    ~LoginController() override;

    backend::AuthService *auth() const;
    Stage stage() const { return m_stage; }

    // ---- what the user typed
    QString email() const { return m_email; }
    // Typing the address clears the last error.
    void setEmail(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    // Kept as digits: up to 11 decimal digits of the text. Typing clears the last error.
    QString phone() const { return m_phone; }
    void setPhone(const QString &text);
    // The one-time codes (ASCII digits, as the code boxes give them). A
    // change clears the resend notice.
    QString emailCode() const { return m_emailCode; }
    void setEmailCode(const QString &code);
    QString phoneCode() const { return m_phoneCode; }
    void setPhoneCode(const QString &code);

    // ---- state
    bool isWorking() const;
    // The last failure as the screen words it; empty when none.
    QString errorText() const;
    // The notice under the password field ("请先在上方输入注册邮箱…").
    QString resetNotice() const { return m_resetNotice; }
    // "验证码已重新发送。" after a resend, until the code changes.
    QString resendNotice() const { return m_resendNotice; }
    // The address a reset mail went to, while its dialog is shown.
    std::optional<QString> resetEmailSentTo() const { return m_resetEmailSentTo; }
    // Seconds until the SMS code may be sent again (0: now).
    int phoneResendIn() const { return m_phoneResendIn; }

    // ---- derived values
    QString trimmedEmail() const;
    // The address the e-mail code went to: the code stage shows, verifies and
    // resends for it, even when the field was edited while it was checked.
    QString codeEmail() const;
    bool emailLooksValid() const { return emailLooksValid(m_email); }
    static bool emailLooksValid(const QString &email);
    // The primary action of the current stage may run.
    bool canContinue() const;
    bool canSubmitPassword() const;
    bool canRequestPhoneCode() const;
    bool canVerifyEmailCode() const;
    bool canVerifyPhoneCode() const;
    bool canResendEmailCode() const;
    bool canResendPhoneCode() const;
    QString phoneDigits() const { return m_phone; }
    // On the code stage the number the SMS code went to, elsewhere the typed
    // digits: the code stage shows, verifies and resends for that number,
    // even when the field was edited while the code was requested.
    QString codePhoneDigits() const;
    QString formattedPhone() const { return formatPhone(codePhoneDigits()); }
    static QString phoneDigitsOf(const QString &text);
    static QString formatPhone(const QString &digits);

    // ---- texts of the current state, in the interface language
    QString heading() const;
    QString fieldLabel() const;
    QString formButtonTitle() const;
    QString emailCodeMessage() const;
    QString phoneCodeMessage() const;
    QString phoneResendTitle() const;

    // ---- actions
    void continueWithEmail();
    void submitPassword();
    // Continue (e-mail stage) or sign in (password stage).
    void submitPrimary();
    void requestPasswordReset();
    void dismissResetDialog();
    void switchToEmail();
    void showPhoneStage();
    void requestPhoneCode();
    void verifyPhoneCode();
    void resendPhoneCode();
    void changePhoneNumber();
    void verifyEmailCode();
    void resendEmailCode();

    // The countdown's step (1000 ms; tests shorten it).
    void setCountdownInterval(int ms);
    // The clock the countdown reads, in milliseconds (default:
    // continuousMs()). The countdown counts the seconds that passed on it,
    // not its own ticks; tests pass a clock they move by hand.
    void setClock(std::function<qint64()> msNow);
    // Milliseconds on the continuous clock: monotonic, and counting the time
    // the machine slept (a wait that ran out during a sleep is over on waking).
    static qint64 continuousMs();

Q_SIGNALS:
    void stageChanged(auth::LoginController::Stage stage);
    // Anything the screen shows changed (texts, enabled states, codes).
    void changed();
    // A reset mail went to `email`: the view shows its dialog.
    void resetEmailSent(const QString &email);

private:
    void setStage(Stage s);
    void clearError();
    void startCountdown();
    void tick();

    QPointer<backend::AuthService> m_auth;
    Stage m_stage = Stage::Email;
    QString m_email;
    // Where the last sign-up code went (empty: none sent).
    QString m_codeEmail;
    QString m_password;
    QString m_phone;
    // The digits of the number the last SMS code went to (empty: none sent).
    QString m_codePhone;
    QString m_emailCode;
    QString m_phoneCode;
    QString m_resetNotice;
    QString m_resendNotice;
    std::optional<QString> m_resetEmailSentTo;
    int m_phoneResendIn = 0;
    // The count running: its value and the clock reading when it started.
    int m_countFrom = 0;
    qint64 m_countStartedAt = 0;
    std::function<qint64()> m_clock;
    bool m_verifying = false;
    QTimer *m_countdown;
};

} // namespace auth
