#pragma once

// Why an account operation failed, with its kind kept: a network failure, a
// refusal the service explained (wrong password, code expired, too many
// requests ...), or a check made on this device before anything was sent.
// The screens put it into words (auth::errorText()); the service never does.

#include "backend/client/BackendError.h"

#include <optional>

namespace backend {

struct AuthError
{
    enum class Reason {
        // The request did not get through.
        NotConnected,       // no network, or the connection dropped
        TimedOut,
        Network,            // any other transport failure
        // The service refused it.
        InvalidCredentials, // wrong address or password
        AlreadyRegistered,  // the address or number belongs to an account
        EmailNotConfirmed,
        SamePassword,       // the new password equals the old one
        WeakPassword,       // too short
        RateLimited,        // sent too often
        InvalidEmail,       // the address is malformed (also checked on this device)
        InvalidCode,        // one-time code wrong or expired
        SmsFailed,
        HookFailed,         // the service's mail or SMS sender failed
        ServiceMessage,     // the service's own words are the message (see message())
        Other,              // any other failure
        // Checked on this device; nothing was sent.
        NotSignedIn,
        RecoveryLinkInvalid, // no session from the password-recovery link
        SameEmail,           // the new address is the current one
        NeedsVerifiedEmail,  // unbinding the phone needs a verified address
        NoPhoneIdentity,     // there is no phone identity to unbind
    };
    // The operation that failed (some reasons read differently per operation).
    enum class Operation { General, SetNewPassword, ChangeEmail, BindPhone, ChangePassword, DeleteAccount };

    Reason reason = Reason::Other;
    Operation operation = Operation::General;
    // The service's error, when the failure came from a request.
    std::optional<client::BackendError> cause;

    // A failed request, sorted by the error's kind and by what the service said.
    static AuthError fromBackend(const client::BackendError &error, Operation operation = Operation::General);
    static AuthError local(Reason reason, Operation operation = Operation::General);

    // The reason of a failed request (the classification behind fromBackend()).
    static Reason classify(const client::BackendError &error, Operation operation = Operation::General);
    // The service says the address, number or identity is taken.
    static bool isAlreadyRegistered(const client::BackendError &error);

    bool isNetwork() const
    {
        return reason == Reason::NotConnected || reason == Reason::TimedOut || reason == Reason::Network;
    }
    // The service's own message (ServiceMessage): its message, else its description.
    QString message() const;

    bool operator==(const AuthError &o) const;
};

} // namespace backend
