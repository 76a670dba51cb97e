/*
 * Builds the client's errors and turns them into text. The static makers fill in kind, message and
 * code, http() adding the raw body; description() joins what is set, and what() hands out the same
 * text as UTF-8.
 */
#include "backend/client/BackendError.h"

namespace backend::client {

BackendError::BackendError(Kind kind, QString message, QString code, int status)
    : m_kind(kind), m_message(std::move(message)), m_code(std::move(code)), m_status(status)
{
}

BackendError BackendError::http(int status, const QString &message, const QString &code,
                                const QByteArray &body)
{
    BackendError e(Kind::Http, message, code, status);
    e.m_body = body;
    return e;
}

BackendError BackendError::decode(const QString &what)
{
    return BackendError(Kind::Decode, what, QStringLiteral("decode_failed"));
}

BackendError BackendError::invalid(const QString &what)
{
    return BackendError(Kind::Invalid, what, QStringLiteral("invalid_request"));
}

BackendError BackendError::cancelled()
{
    return BackendError(Kind::Cancelled, QStringLiteral("cancelled"), QStringLiteral("cancelled"));
}

BackendError BackendError::noSession()
{
    return BackendError(Kind::NoSession, QStringLiteral("Auth session missing!"),
                        QStringLiteral("session_missing"));
}

QString BackendError::description() const
{
    QString text = m_message;
    if (text.isEmpty() && m_status != 0)
        text = QStringLiteral("HTTP %1").arg(m_status);
    // A code the message already holds is not repeated: cancelled() reads just "cancelled", while
    // an empty message with status 502 and code "x" gives "HTTP 502 (x)".
    if (!m_code.isEmpty() && !text.contains(m_code))
        text += QStringLiteral(" (%1)").arg(m_code);
    if (!m_details.isEmpty())
        text += QStringLiteral(" - ") + m_details;
    return text;
}

const char *BackendError::what() const noexcept
{
    // The caller gets a bare pointer, so the bytes live in the error itself; the next what() call
    // replaces them.
    m_what = description().toUtf8();
    return m_what.constData();
}

bool isCancellationError(const BackendError &error) { return error.isCancellation(); }

} // namespace backend::client
