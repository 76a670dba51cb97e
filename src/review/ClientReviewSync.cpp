/*
 * Sends each client review operation as one backend request and turns the JSON answer into a
 * checked record. Database procedures go through the REST client and publishing goes through the
 * functions client; an answer then passes through small typed readers that throw at the first
 * value that does not fit, so a caller gets a complete record or an exception, never a half-filled
 * one. The only state held is an optional client pointer. Failures pass through the operations
 * uncaught; screens hand them afterwards to the mapping and test functions at the end, which judge
 * by error code, wording and body.
 */
#include "review/ClientReviewSync.h"

#include "backend/client/BackendClient.h"
#include "backend/client/BackendError.h"
#include "backend/client/FunctionsClient.h"
#include "backend/client/RestClient.h"
#include "cloudsync/SyncContext.h"
#include "cloudsync/SyncErrors.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using backend::client::BackendClient;
using backend::client::BackendError;
using foundation::L;
namespace text = foundation::text;

namespace review {

namespace {

// ---- strict decoding

[[noreturn]] void badAnswer(const QString &what)
{
    // Does not return, so the readers below may use a value directly after their check without an
    // else branch.
    throw BackendError::decode(QStringLiteral("client review: %1").arg(what));
}

QJsonObject objectOf(const QJsonValue &v, const char *what)
{
    if (!v.isObject())
        badAnswer(QStringLiteral("%1 is not an object").arg(QLatin1String(what)));
    return v.toObject();
}

// The caller owns the slot and the returned reference points into it, so the slot must outlive the
// use. After the call it holds the value, which is why the readers check the returned reference
// and then convert their own variable. An absent key reads as undefined and fails just like an
// explicit null.
const QJsonValue &required(const QJsonObject &o, const char *key, QJsonValue &slot)
{
    slot = o.value(QLatin1String(key));
    if (slot.isUndefined() || slot.isNull())
        badAnswer(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    return slot;
}

QString textAt(const QJsonObject &o, const char *key)
{
    QJsonValue v;
    if (!required(o, key, v).isString())
        badAnswer(QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
    return v.toString();
}

bool boolAt(const QJsonObject &o, const char *key)
{
    QJsonValue v;
    if (!required(o, key, v).isBool())
        badAnswer(QStringLiteral("\"%1\" is not a Boolean").arg(QLatin1String(key)));
    return v.toBool();
}

qint64 integerAt(const QJsonObject &o, const char *key)
{
    QJsonValue v;
    // A value that is no number becomes NaN here and fails the checks below. 3.0 passes as 3,
    // while 3.5 differs from its floor and is refused. The range test must precede the cast,
    // because converting a double outside the range of qint64 is undefined behaviour.
    const double d = required(o, key, v).toDouble(std::nan(""));
    // A whole number that a 64-bit integer holds (2^63 itself is too large).
    if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0
        || d >= 9223372036854775808.0)
        badAnswer(QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(key)));
    return qint64(d);
}

QUuid uuidOf(const QJsonValue &v, const char *key)
{
    // A value of another JSON type gives no id, so it ends in the same error as text that cannot
    // be parsed.
    const auto id = v.isString() ? text::parseUuid(QStringView(v.toString())) : std::nullopt;
    if (!id)
        badAnswer(QStringLiteral("\"%1\" is not a UUID").arg(QLatin1String(key)));
    return *id;
}

QUuid uuidAt(const QJsonObject &o, const char *key)
{
    QJsonValue v;
    return uuidOf(required(o, key, v), key);
}

QJsonArray arrayAt(const QJsonObject &o, const char *key)
{
    QJsonValue v;
    if (!required(o, key, v).isArray())
        badAnswer(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    return v.toArray();
}

ClientReviewSync::Version decodeVersion(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value, "a version");
    ClientReviewSync::Version v;
    v.id = uuidAt(o, "id");
    v.version = integerAt(o, "version");
    v.title = textAt(o, "title");
    v.token = textAt(o, "token");
    v.ready = boolAt(o, "ready");
    v.enabled = boolAt(o, "enabled");
    // Checked only for being text: an empty or unreadable time does not fail the list, it makes
    // this one version count as expired later.
    v.expiresAt = textAt(o, "expires_at");
    v.unresolved = integerAt(o, "unresolved");
    v.approvals = integerAt(o, "approvals");
    return v;
}

ClientReviewSync::Feedback decodeFeedback(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value, "a feedback item");
    ClientReviewSync::Feedback f;
    f.id = uuidAt(o, "id");
    f.authorName = textAt(o, "author_name");
    // Read directly and not through required(), which would refuse null. A value that is present
    // must still be a UUID: a number here fails the whole answer.
    const QJsonValue shot = o.value(QLatin1String("shot_id"));
    if (!shot.isUndefined() && !shot.isNull())
        f.shotId = uuidOf(shot, "shot_id");
    f.kind = textAt(o, "kind");
    f.body = textAt(o, "body");
    f.reply = textAt(o, "reply");
    f.resolved = boolAt(o, "resolved");
    f.createdAt = textAt(o, "created_at");
    return f;
}

QString idText(const QUuid &id)
{
    return text::uuidText(id);
}

// ---- error text

// The "error" text of a body that is a JSON object holding text values only.
std::optional<QString> functionErrorText(const QByteArray &body)
{
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // One value of another type rejects the body: {"error":"x","hint":"y"} gives "x", but
    // {"error":"x","status":409} gives nothing and mapError() falls back to the description.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!it.value().isString())
            return std::nullopt;
    if (!o.contains(QLatin1String("error")))
        return std::nullopt;
    return o.value(QLatin1String("error")).toString();
}

bool isFunctionStatusFailure(const BackendError &e)
{
    // Both parts must match: the kind alone would also take in HTTP failures with other codes,
    // whose bodies mapError() does not read.
    return e.kind() == BackendError::Kind::Http && e.code() == QLatin1String("functions_http_error");
}

QString notReadyText()
{
    return L("客户审阅服务尚未就绪，请稍后再试。");
}

} // namespace

// ---------------------------------------------------------------- records

std::optional<QDateTime> ClientReviewSync::Version::expiryDate() const
{
    return foundation::parseServerTimestamp(expiresAt);
}

bool ClientReviewSync::Version::isExpired(const QDateTime &now) const
{
    const auto date = expiryDate();
    // The order of this test matters, since an empty optional must not be dereferenced. QDateTime
    // compares instants, so the two times may be in different time zones.
    return !date || *date <= now;
}

QString ClientReviewSync::Version::reviewLink() const
{
    return cloudsync::webAppAddress() + QStringLiteral("/r/") + token;
}

QUrl ClientReviewSync::Version::reviewURL() const
{
    return QUrl(reviewLink());
}

// ---------------------------------------------------------------- decoding

QList<ClientReviewSync::Version> ClientReviewSync::decodeVersions(const QJsonValue &answer)
{
    if (!answer.isArray())
        badAnswer(QStringLiteral("the version list is not a list"));
    QList<Version> out;
    // An empty list is a valid answer and gives an empty result, not an error.
    for (const QJsonValue &v : answer.toArray())
        out.append(decodeVersion(v));
    return out;
}

ClientReviewSync::Detail ClientReviewSync::decodeDetail(const QJsonValue &answer)
{
    const QJsonObject o = objectOf(answer, "the version");
    Detail d;
    d.id = uuidAt(o, "id");
    d.version = integerAt(o, "version");
    d.title = textAt(o, "title");
    for (const QJsonValue &v : arrayAt(o, "shots")) {
        const QJsonObject s = objectOf(v, "a shot");
        // The fields are filled by position. Shot number and content are both text, so swapping
        // them here or in ReviewShot would still compile and silently exchange the two.
        d.shots.append({uuidAt(s, "id"), textAt(s, "shot_number"), textAt(s, "content")});
    }
    for (const QJsonValue &v : arrayAt(o, "feedback"))
        d.feedback.append(decodeFeedback(v));
    return d;
}

ClientReviewSync::Published ClientReviewSync::decodePublished(const QJsonValue &answer)
{
    const QJsonObject o = objectOf(answer, "the published version");
    return {uuidAt(o, "id"), textAt(o, "token"), integerAt(o, "version")};
}

QJsonValue ClientReviewSync::publishBody(const QUuid &projectID, const QUuid &requestID, const QString &title)
{
    // The request id comes from the caller and is never made here, so repeating a publish under
    // the same id depends on the caller passing that id again.
    return QJsonObject{{QStringLiteral("projectId"), idText(projectID)},
                       {QStringLiteral("requestId"), idText(requestID)},
                       {QStringLiteral("title"), title}};
}

// ---------------------------------------------------------------- calls

ClientReviewSync::ClientReviewSync(BackendClient *client) : m_client(client) {}

BackendClient *ClientReviewSync::client() const
{
    // Resolved at each request and not in the constructor, so creating the service does not touch
    // the shared client.
    return m_client ? m_client : BackendClient::instance();
}

// The parameters are taken by value so that the coroutine owns them across its suspension. The
// procedure name is only a pointer, so it must stay valid that long; the callers pass string
// literals.
QCoro::Task<QJsonValue> ClientReviewSync::call(const char *procedure, QJsonObject params)
{
    co_return co_await client()->rest()->rpc(QLatin1String(procedure), params);
}

QCoro::Task<QList<ClientReviewSync::Version>> ClientReviewSync::listReviews(QUuid projectID)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_project_id"), idText(projectID));
    const QJsonValue answer = co_await call("list_project_reviews", params);
    co_return decodeVersions(answer);
}

QCoro::Task<ClientReviewSync::Detail> ClientReviewSync::fetchDetail(QUuid reviewID)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_review_id"), idText(reviewID));
    const QJsonValue answer = co_await call("get_project_review", params);
    co_return decodeDetail(answer);
}

QCoro::Task<> ClientReviewSync::setEnabled(QUuid reviewID, bool enabled)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_review_id"), idText(reviewID));
    params.insert(QStringLiteral("p_enabled"), enabled);
    co_await call("set_project_review_enabled", params);
}

QCoro::Task<> ClientReviewSync::deleteReview(QUuid projectID, QUuid reviewID)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_project_id"), idText(projectID));
    params.insert(QStringLiteral("p_review_id"), idText(reviewID));
    co_await call("delete_project_review", params);
}

QCoro::Task<> ClientReviewSync::resolveFeedback(QUuid feedbackID, QString reply, bool resolved,
                                                std::optional<Feedback> shown)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_feedback_id"), idText(feedbackID));
    params.insert(QStringLiteral("p_reply"), reply);
    params.insert(QStringLiteral("p_resolved"), resolved);
    // Only these two fields of the shown item are sent. With an item shown as reply "" and
    // unresolved, answering "ok" as resolved sends p_reply "ok" and p_resolved true beside
    // p_expected_reply "" and p_expected_resolved false. Without a shown item neither expectation
    // is sent.
    if (shown) {
        params.insert(QStringLiteral("p_expected_reply"), shown->reply);
        params.insert(QStringLiteral("p_expected_resolved"), shown->resolved);
    }
    co_await call("resolve_review_feedback", params);
    // Reached only when the call did not throw. It uses this object after the suspension, so
    // whoever starts the call must keep the service alive until the task ends.
    Q_EMIT feedbackAnswered(feedbackID);
}

QCoro::Task<ClientReviewSync::Published> ClientReviewSync::publish(QUuid projectID, QUuid requestID, QString title)
{
    const QJsonValue body = publishBody(projectID, requestID, title);
    const auto response = co_await client()->functions()->invoke(QLatin1String(publishFunction), body);
    co_return decodePublished(response.json());
}

// ---------------------------------------------------------------- errors

QString ClientReviewSync::mapError(const BackendError &error)
{
    // The order decides the text. The missing procedure is looked for first, in the description; a
    // deleted version comes before the body's own text, so it is shown in the interface language.
    // A body text is returned exactly as the backend wrote it.
    const QString description = cloudsync::localizedDescription(error);
    if (description.contains(QLatin1String("Could not find the function")))
        return notReadyText();
    if (isDeletedVersion(error))
        return L("这个审阅版本已被删除。");
    if (isFunctionStatusFailure(error))
        if (const auto text = functionErrorText(error.body()))
            return *text;
    return description;
}

bool ClientReviewSync::isAnsweredMeanwhile(std::exception_ptr error)
{
    const auto backend = cloudsync::backendError(error);
    // P0001 is PostgreSQL's general code for an exception raised by a procedure, so the code alone
    // does not tell the cause; the phrase does. It must match the backend's wording, case
    // included.
    return backend && backend->code() == QLatin1String("P0001")
        && cloudsync::errorTexts(*backend).searchText().contains(QLatin1String("feedback was answered meanwhile"));
}

bool ClientReviewSync::isDeletedVersion(const BackendError &error)
{
    // Told from other raised exceptions by its phrase, as in isAnsweredMeanwhile(). mapError()
    // relies on this test too, so a change here also changes the text shown.
    return error.code() == QLatin1String("P0001")
        && cloudsync::errorTexts(error).searchText().contains(QLatin1String("review version deleted"));
}

bool ClientReviewSync::isDeletedVersion(std::exception_ptr error)
{
    const auto backend = cloudsync::backendError(error);
    // A failure that is no BackendError, such as a standard exception, answers false.
    return backend && isDeletedVersion(*backend);
}

QString ClientReviewSync::mapError(std::exception_ptr error)
{
    // Rethrowing is how the stored exception's type is found, so the pointer must not be null. A
    // BackendError takes the full mapping; anything else falls out of the second handler and is
    // checked only for the missing procedure.
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        return mapError(e);
    } catch (...) {
    }
    const QString description = cloudsync::localizedDescription(error);
    return description.contains(QLatin1String("Could not find the function")) ? notReadyText() : description;
}

} // namespace review

#include "moc_ClientReviewSync.cpp"
