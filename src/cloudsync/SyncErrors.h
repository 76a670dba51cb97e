#pragma once

// The typed errors of the sync services and the classifications that make
// them from backend failures. Each keeps the backend error it came from
// (cause()), so that a screen still sees its kind (network, refused, ...).
//
// Every error offers two texts that the classifications search: its message
// (the user-facing text) and its description (the whole error as text; for a
// backend error its code and message together).

#include "backend/client/BackendError.h"

#include <QString>
#include <exception>
#include <optional>

namespace cloudsync {

// The two texts of any error (a backend error, one of the errors below, or
// anything else thrown).
struct ErrorTexts
{
    QString message;
    QString description;
    // message + " " + description, lower-cased: what the phrase tests search.
    QString searchText() const;
};
ErrorTexts errorTexts(std::exception_ptr error);
ErrorTexts errorTexts(const backend::client::BackendError &error);

// The backend error inside an exception (also inside one of the errors
// below); none for anything else.
std::optional<backend::client::BackendError> backendError(std::exception_ptr error);

// The thrown error itself when it is an `Error` (a backend error or one of
// the typed errors below), else none.
template <typename Error>
std::optional<Error> thrownAs(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Error &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// True when the error only says the work was cancelled.
bool isCancellationError(std::exception_ptr error);

// The user-facing text of a failure: for transport failures and for the
// service's own failures (HTTP 5xx) a localised sentence, for other backend
// answers the server's message.
QString localizedDescription(const backend::client::BackendError &error);
QString localizedDescription(std::exception_ptr error);

// True for an answer that says the backend has no such procedure (an older
// backend): the code PGRST202 or the texts "could not find the function",
// "schema cache", "pgrst202", "does not exist" - and never for a refusal
// (HTTP 401/403, SQLSTATE 42501), whatever its text.
bool isMissingProcedure(const backend::client::BackendError &error);

// A refusal for lack of rights: HTTP 403, or SQLSTATE 42501 (an expired
// sign-in, HTTP 401 without that code, is no refusal).
bool isRefusal(const backend::client::BackendError &error);

class SyncError : public std::exception
{
public:
    // The backend error this one was made from, when there was one.
    const std::optional<backend::client::BackendError> &cause() const { return m_cause; }
    const char *what() const noexcept override;
    virtual QString errorDescription() const = 0;
    virtual QString debugDescription() const = 0;

protected:
    explicit SyncError(std::optional<backend::client::BackendError> cause) : m_cause(std::move(cause)) {}

private:
    std::optional<backend::client::BackendError> m_cause;
    mutable QByteArray m_what;
};

// Failures of creating and accepting invite links (project and team).
class InviteSyncError : public SyncError
{
public:
    enum class Kind { underlying, emptyInviteResponse, backendNotReady };

    static InviteSyncError underlying(const QString &message,
                                      std::optional<backend::client::BackendError> cause = std::nullopt);
    static InviteSyncError emptyInviteResponse();
    static InviteSyncError backendNotReady(std::optional<backend::client::BackendError> cause = std::nullopt);

    Kind kind() const { return m_kind; }
    // The carried message of `underlying` (empty for the other cases).
    QString message() const { return m_message; }
    QString errorDescription() const override;
    QString debugDescription() const override;
    bool operator==(const InviteSyncError &o) const { return m_kind == o.m_kind && m_message == o.m_message; }

private:
    InviteSyncError(Kind kind, QString message, std::optional<backend::client::BackendError> cause)
        : SyncError(std::move(cause)), m_kind(kind), m_message(std::move(message))
    {
    }
    Kind m_kind;
    QString m_message;
};

// Failures of finding the user to add to a project or a team.
class MembershipSyncError : public SyncError
{
public:
    enum class Kind { profileNotFound, ambiguousDisplayName };

    explicit MembershipSyncError(Kind kind) : SyncError(std::nullopt), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString errorDescription() const override;
    QString debugDescription() const override;
    bool operator==(const MembershipSyncError &o) const { return m_kind == o.m_kind; }

private:
    Kind m_kind;
};

// Failures of moving a project into or out of a team.
class ProjectTeamTransferError : public SyncError
{
public:
    enum class Kind { alreadyBelongsToTeam, projectNotFound, notProjectOwner, notTeamMember, unavailable };

    explicit ProjectTeamTransferError(Kind kind, std::optional<backend::client::BackendError> cause = std::nullopt)
        : SyncError(std::move(cause)), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    QString errorDescription() const override;
    QString debugDescription() const override;
    bool operator==(const ProjectTeamTransferError &o) const { return m_kind == o.m_kind; }

private:
    Kind m_kind;
};

// Failures of handing a team's ownership to another member.
class TeamOwnershipTransferError : public SyncError
{
public:
    enum class Kind { notOwner, targetNotMember, unavailable };

    explicit TeamOwnershipTransferError(Kind kind, std::optional<backend::client::BackendError> cause = std::nullopt)
        : SyncError(std::move(cause)), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    QString errorDescription() const override;
    QString debugDescription() const override;
    bool operator==(const TeamOwnershipTransferError &o) const { return m_kind == o.m_kind; }

private:
    Kind m_kind;
};

// A team assignment of a project that failed for good: the project is back
// in its former place (saved); errorDescription() says so with the reason.
class TeamAssignmentError : public SyncError
{
public:
    explicit TeamAssignmentError(QString reason, std::optional<backend::client::BackendError> cause = std::nullopt)
        : SyncError(std::move(cause)), m_reason(std::move(reason))
    {
    }
    // The last failure of the assignment: the reason is its description,
    // worded in the interface language each time it is asked for.
    explicit TeamAssignmentError(std::exception_ptr failure);
    QString reason() const;
    QString errorDescription() const override;
    QString debugDescription() const override;

private:
    QString m_reason;
    std::exception_ptr m_failure;
};

// A failed leave of a project: the project stays; errorDescription() is the
// text to show.
class LeaveProjectError : public SyncError
{
public:
    enum class Kind { ownerCannotLeave, onlyThroughTeam, failed };

    LeaveProjectError(Kind kind, QString reason, std::optional<backend::client::BackendError> cause)
        : SyncError(std::move(cause)), m_kind(kind), m_reason(std::move(reason))
    {
    }
    Kind kind() const { return m_kind; }
    // In the interface language of the moment (a failure with a backend
    // cause words the cause anew).
    QString errorDescription() const override;
    QString debugDescription() const override;

private:
    Kind m_kind;
    QString m_reason;
};

} // namespace cloudsync
