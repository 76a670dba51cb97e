#pragma once

// The one error type of the backend client. Every module throws it from its
// coroutines; callers catch `const BackendError &`.
//
// `description()` holds the server's message together with its code (for
// example "Invalid login credentials (invalid_credentials)" or
// "Could not find the function ... (PGRST202)") so that substring tests on the
// lower-cased text work for every service.

#include <QByteArray>
#include <QString>
#include <exception>

namespace backend::client {

class BackendError : public std::exception
{
public:
    enum class Kind {
        Http,          // the service answered with an error status
        TimedOut,      // the request ran out of time
        NotConnected,  // no network, or the connection dropped
        Network,       // any other transport failure
        Cancelled,     // the caller (or the client) cancelled the request
        Decode,        // the answer could not be read as expected
        Invalid,       // the request was refused before it was sent (bad input)
        NoSession,     // the operation needs a signed-in session
    };

    BackendError() = default;
    BackendError(Kind kind, QString message, QString code = {}, int status = 0);

    static BackendError http(int status, const QString &message, const QString &code,
                             const QByteArray &body);
    static BackendError decode(const QString &what);
    static BackendError invalid(const QString &what);
    static BackendError cancelled();
    static BackendError noSession();

    Kind kind() const { return m_kind; }
    bool isNetwork() const
    {
        return m_kind == Kind::TimedOut || m_kind == Kind::NotConnected || m_kind == Kind::Network;
    }
    bool isCancellation() const { return m_kind == Kind::Cancelled; }

    int status() const { return m_status; }          // HTTP status, 0 when none
    QString code() const { return m_code; }          // the service's error code, may be empty
    QString message() const { return m_message; }    // the service's own message
    QString description() const;                     // message and code together
    QByteArray body() const { return m_body; }       // raw response body (functions, storage)
    QString details() const { return m_details; }
    QString hint() const { return m_hint; }

    void setDetails(const QString &d) { m_details = d; }
    void setHint(const QString &h) { m_hint = h; }
    void setBody(const QByteArray &b) { m_body = b; }

    const char *what() const noexcept override;

private:
    Kind m_kind = Kind::Network;
    QString m_message;
    QString m_code;
    int m_status = 0;
    QString m_details;
    QString m_hint;
    QByteArray m_body;
    mutable QByteArray m_what;
};

// True for an error that only says the work was cancelled.
bool isCancellationError(const BackendError &error);

} // namespace backend::client
