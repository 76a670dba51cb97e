/*
 * Sorts a failed backend request into a reason the screens can word. classify() first applies the
 * rules of the given operation, then falls back on generalReason(), which looks at the error's
 * kind and then searches its description for known phrases. The first match wins, so the order of
 * the checks is part of the result. fromBackend() stores the reason together with the error, which
 * message() and the comparison read later.
 */
#include "backend/AuthError.h"

using namespace backend::client;

namespace backend {

namespace {

// The search is case-sensitive: callers pass lowercased text, so needles must be lowercase. They
// are read as Latin-1, which is why Chinese phrases are tested separately with QStringLiteral.
bool containsAny(const QString &d, std::initializer_list<const char *> needles)
{
    for (const char *n : needles)
        if (d.contains(QLatin1String(n)))
            return true;
    return false;
}

// What the service's answer means, for any operation.
AuthError::Reason generalReason(const BackendError &error)
{
    using R = AuthError::Reason;
    // Transport failures are settled by kind alone; their description is not searched.
    switch (error.kind()) {
    case BackendError::Kind::NotConnected: return R::NotConnected;
    case BackendError::Kind::TimedOut: return R::TimedOut;
    case BackendError::Kind::Network: return R::Network;
    default: break;
    }
    const QString d = error.description().toLower();
    if (containsAny(d, {"invalid login credentials", "invalid_grant"}))
        return R::InvalidCredentials;
    if (containsAny(d, {"already registered", "already been registered", "user_already_exists"}))
        return R::AlreadyRegistered;
    if (containsAny(d, {"email not confirmed", "not confirmed"}))
        return R::EmailNotConfirmed;
    if (containsAny(d, {"different from the old password", "should be different", "same_password"}))
        return R::SamePassword;
    // Both phrases are required, since "password" alone says nothing about length: "password
    // should be at least 6 characters" matches.
    if (d.contains(QLatin1String("password")) && d.contains(QLatin1String("at least")))
        return R::WeakPassword;
    // "rate_limit" also catches the send-frequency codes
    // (over_email_send_rate_limit, over_sms_send_rate_limit).
    if (containsAny(d, {"rate limit", "too many", "rate_limit"}))
        return R::RateLimited;
    if (containsAny(d, {"unable to validate email", "invalid email"}))
        return R::InvalidEmail;
    if (d.contains(QLatin1String("otp"))
        || (d.contains(QLatin1String("token"))
            && (d.contains(QLatin1String("expired")) || d.contains(QLatin1String("invalid")))))
        return R::InvalidCode;
    // Has to follow the rate-limit check: "over_sms_send_rate_limit" contains "sms" and would end
    // up here instead of as RateLimited.
    if (containsAny(d, {"sms", "phone"}) || d.contains(QStringLiteral("短信")))
        return R::SmsFailed;
    return R::Other;
}

} // namespace

// Looks at the text only, whatever the error's kind, and also accepts "identity_already_exists",
// which generalReason() does not list.
bool AuthError::isAlreadyRegistered(const BackendError &error)
{
    return containsAny(error.description().toLower(),
                       {"already registered", "already been registered", "user_already_exists",
                        "identity_already_exists"});
}

AuthError::Reason AuthError::classify(const BackendError &error, Operation operation)
{
    switch (operation) {
    case Operation::ChangePassword: {
        // A failure the account texts know (the new password is the old one,
        // too short, no network ...) reads like everywhere else, in the
        // interface language; any other keeps the backend's own message.
        const Reason reason = generalReason(error);
        return reason == Reason::Other ? Reason::ServiceMessage : reason;
    }
    case Operation::ChangeEmail:
    case Operation::BindPhone: {
        if (isAlreadyRegistered(error))
            return Reason::AlreadyRegistered;
        const QString d = error.description().toLower();
        // The SMS sender's own limits are worded by the service.
        if (operation == Operation::BindPhone
            && (d.contains(QStringLiteral("获取验证码次数")) || d.contains(QStringLiteral("验证码发送太频繁"))))
            return Reason::ServiceMessage;
        // Tested before generalReason(), which would turn an "unexpected_failure" that also
        // mentions "sms" into SmsFailed.
        if (containsAny(d, {"invalid payload sent to hook", "unexpected_failure"}))
            return Reason::HookFailed;
        // Whatever these rules leave open, network failures included, goes on to generalReason().
        break;
    }
    default:
        break;
    }
    return generalReason(error);
}

AuthError AuthError::fromBackend(const BackendError &error, Operation operation)
{
    // The values follow the order of the struct's fields, so reordering those changes what is set
    // here.
    return AuthError{classify(error, operation), operation, error};
}

// With no cause, message() is empty, and the reason has to tell everything.
AuthError AuthError::local(Reason reason, Operation operation)
{
    return AuthError{reason, operation, std::nullopt};
}

QString AuthError::message() const
{
    if (!cause)
        return QString();
    return cause->message().isEmpty() ? cause->description() : cause->message();
}

bool AuthError::operator==(const AuthError &o) const
{
    // Past this check both causes are set or neither is, so the line below may read o.cause after
    // testing only its own.
    if (reason != o.reason || operation != o.operation || cause.has_value() != o.cause.has_value())
        return false;
    return !cause || (cause->kind() == o.cause->kind() && cause->description() == o.cause->description()
                      && cause->status() == o.cause->status());
}

} // namespace backend
