#pragma once

// The sign-in identities of the profile page and the two sheets that change
// them, without widgets.
//
// signInMethodRows(): what the "登录方式" group shows for the account (the
// e-mail and the phone row: value, seal, note, button and its hint).
//
// EmailIdentityController: binds an address to an account without one, or
// replaces the address; AuthService::changeEmail() sends the confirmation
// mail and the sheet then shows where to confirm. "完成" reports
// "确认邮件已发送。".
//
// PhoneIdentityController: manage → enter → otp to bind or replace a
// mainland number (the code is verified as a phone-change code), or
// manage → unlink to remove it. Reports "手机号已绑定。", "手机号已更换。" or
// "手机号已解除绑定。" once, right before it closes.
//
// Both show AuthService's busy flag and the text of its last failure; a
// request that ends after its sheet closed touches nothing of the sheet.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QTimer;
namespace backend { class AuthService; }

namespace settings {

// Keeps the decimal digits of any script (full-width "１", Arabic-Indic "١"
// ...) as ASCII digits, at most `limit` of them; everything else goes. A
// code or number typed with an input method's full-width digits would never
// verify as typed.
QString identityDigits(const QString &typed, int limit);

struct SignInMethodsState
{
    std::optional<QString> email; // the session user's address
    bool emailConfirmed = false;
    std::optional<QString> verifiedPhone;
    bool signedIn = false;
    bool hasVerifiedEmail = false;

    static SignInMethodsState of(const backend::AuthService *auth);
};

struct SignInMethodRow
{
    QString title;
    QString value;
    bool verified = false;
    std::optional<QString> note;
    QString buttonLabel;
    bool buttonEnabled = false;
    QString hint; // for assistive technologies
};

SignInMethodRow emailMethodRow(const SignInMethodsState &state);
SignInMethodRow phoneMethodRow(const SignInMethodsState &state);

// The account service's text of its last failure, if any.
std::optional<QString> accountErrorText(const backend::AuthService *auth);

class EmailIdentityController : public QObject
{
    Q_OBJECT
public:
    // `onResult` takes the outcome's wording: a toast showing it follows the
    // interface language.
    EmailIdentityController(backend::AuthService *auth, std::optional<QString> currentEmail,
                            std::function<void(std::function<QString()>)> onResult, std::function<void()> onClose,
                            QObject *parent = nullptr);

    bool isChangeMode() const { return m_current.has_value(); }
    const std::optional<QString> &currentEmail() const { return m_current; }
    const QString &newEmail() const { return m_newEmail; }
    // Every edit clears the failure text.
    void setNewEmail(const QString &text);
    bool isSent() const { return m_sent.has_value(); }
    const std::optional<QString> &sentEmail() const { return m_sent; }

    bool isWorking() const;
    bool canSend() const;
    std::optional<QString> errorText() const;
    QString title() const;
    QString subtitle() const; // empty: none
    QString sentMessage() const;
    // The last focus wish for the field (fieldFocusRequested tells each one).
    bool wantsFieldFocus() const { return m_fieldFocus; }

    // The sheet came up / went away: both clear the failure text; coming up
    // also asks for the field's focus.
    void shown();
    void hidden();
    QCoro::Task<> send();
    void finish();
    void close();

Q_SIGNALS:
    void changed();
    // The field should take the keyboard focus (on) or give it up (off):
    // when the sheet comes up, and when a request starts.
    void fieldFocusRequested(bool on);

private:
    void setFieldFocus(bool on);

    QPointer<backend::AuthService> m_auth;
    std::optional<QString> m_current;
    std::function<void(std::function<QString()>)> m_onResult;
    std::function<void()> m_onClose;
    QString m_newEmail;
    std::optional<QString> m_sent;
    bool m_fieldFocus = false;
};

class PhoneIdentityController : public QObject
{
    Q_OBJECT
public:
    enum class Stage { Manage, Enter, Otp, Unlink };
    static constexpr int phoneLength = 11;
    static constexpr int codeLength = 6;
    static constexpr int resendSeconds = 60;

    // `onResult` as for the email controller.
    PhoneIdentityController(backend::AuthService *auth, std::optional<QString> currentPhone,
                            std::function<void(std::function<QString()>)> onResult, std::function<void()> onClose,
                            QObject *parent = nullptr);

    Stage stage() const { return m_stage; }
    static QString stageName(Stage stage);
    const std::optional<QString> &currentPhone() const { return m_current; }
    const QString &phone() const { return m_phone; }
    const QString &code() const { return m_code; }
    const std::optional<QString> &pendingPhone() const { return m_pending; }
    int secondsLeft() const { return m_secondsLeft; }
    const std::optional<QString> &resendNotice() const { return m_resendNotice; }
    // The typed text filtered to its digits (see identityDigits()); the
    // failure text goes (and, for the code, the resend notice).
    void setPhone(const QString &typed);
    void setCode(const QString &typed);

    bool isWorking() const;
    bool canSendCode() const;
    bool canVerify() const;
    bool canResend() const;
    std::optional<QString> errorText() const;
    QString title() const;
    QString subtitle() const; // empty: none
    QString resendLabel() const;
    bool wantsFieldFocus() const { return m_fieldFocus; }
    // The countdown's step (1 s; tests shorten it).
    void setTickInterval(int ms);

    void shown();
    void hidden();
    // manage: "更换" and "解除"; enter and unlink: "取消".
    void startChange();
    void startUnlink();
    void cancel();
    QCoro::Task<> sendCode();
    QCoro::Task<> verifyCode();
    QCoro::Task<> resendCode();
    QCoro::Task<> unlinkPhone();
    void close();

Q_SIGNALS:
    void changed();
    // The stage's field should take the keyboard focus (on: the sheet came
    // up or the stage changed to enter or otp) or give it up (off: a send
    // or a verification starts).
    void fieldFocusRequested(bool on);

private:
    void setFieldFocus(bool on);
    void setStage(Stage stage);
    void scheduleTick();
    void clearErrors();

    QPointer<backend::AuthService> m_auth;
    std::optional<QString> m_current;
    std::function<void(std::function<QString()>)> m_onResult;
    std::function<void()> m_onClose;
    Stage m_stage;
    QString m_phone;
    QString m_code;
    std::optional<QString> m_pending;
    int m_secondsLeft = resendSeconds;
    std::optional<QString> m_resendNotice;
    // The one failure the sheet words itself (the number is the current one).
    std::optional<QString> m_ownError;
    bool m_fieldFocus = false;
    QTimer *m_tick;
};

} // namespace settings
