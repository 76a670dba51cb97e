/*
 * Reads and writes shot comments, their counts, user profiles and blocked users through the
 * backend, and delivers the comments waiting in the local store. List answers pass strict decoders
 * that throw a decode error for the whole answer when one row is malformed. For waiting comments,
 * sendUnsent() takes the records from the store, addComment() sends them, and isUnreachable()
 * decides whether a failed one stays or is given up. m_sendingUnsent and m_sendAgain keep this to
 * one run at a time.
 */
#include "cloudsync/ShotCommentSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/Logging.h"
#include "cloudsync/SyncErrors.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/UnsentComment.h"
#include "store/Store.h"

#include <QPointer>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

using namespace backend::client;
using namespace foundation;

namespace cloudsync {

namespace {

[[noreturn]] void fail(const char *row, const char *key)
{
    throw BackendError::decode(QStringLiteral("%1: \"%2\" is missing or has the wrong type")
                                   .arg(QLatin1String(row), QLatin1String(key)));
}

// Checks the whole list before a row is decoded, so the decoders can call toObject() on its
// elements without testing them. An empty list is valid.
QJsonArray rowsOf(const QJsonValue &answer, const char *row)
{
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("%1: expected a list").arg(QLatin1String(row)));
    for (const QJsonValue &v : answer.toArray())
        if (!v.isObject())
            throw BackendError::decode(QStringLiteral("%1: expected an object").arg(QLatin1String(row)));
    return answer.toArray();
}

QUuid requiredUuid(const QJsonObject &o, const char *row, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const auto id = v.isString() ? text::parseUuid(v.toString()) : std::nullopt;
    if (!id)
        fail(row, key);
    return *id;
}

// Absent and null mean none, but a value that is present must be a UUID: null gives none, "abc"
// throws.
std::optional<QUuid> optionalUuid(const QJsonObject &o, const char *row, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    return requiredUuid(o, row, key);
}

QString requiredText(const QJsonObject &o, const char *row, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        fail(row, key);
    return v.toString();
}

std::optional<QString> commentOptionalText(const QJsonObject &o, const char *row, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    if (!v.isString())
        fail(row, key);
    return v.toString();
}

QString idText(const QUuid &id)
{
    return text::uuidText(id);
}

} // namespace

ShotCommentSync &ShotCommentSync::instance()
{
    static ShotCommentSync *instance = new ShotCommentSync(nullptr);
    return *instance;
}

ShotCommentSync::ShotCommentSync(BackendClient *client, QObject *parent)
    : QObject(parent), m_client(client)
{
}

// Without an injected client the shared one is asked for at each call, not stored at construction.
BackendClient *ShotCommentSync::client() const
{
    return m_client ? m_client : BackendClient::instance();
}

backend::SyncStatus &ShotCommentSync::status() const
{
    return m_status ? *m_status : backend::SyncStatus::instance();
}

// A missing author_id or created_at is accepted, while id, shot_id and body are required.
QList<ShotCommentSync::CommentRow> ShotCommentSync::decodeComments(const QJsonValue &answer)
{
    QList<CommentRow> out;
    for (const QJsonValue &v : rowsOf(answer, "CommentRow")) {
        const QJsonObject o = v.toObject();
        out.append({requiredUuid(o, "CommentRow", "id"), requiredUuid(o, "CommentRow", "shot_id"),
                    optionalUuid(o, "CommentRow", "author_id"), requiredText(o, "CommentRow", "body"),
                    commentOptionalText(o, "CommentRow", "created_at")});
    }
    return out;
}

QList<ShotCommentSync::ProfileRow> ShotCommentSync::decodeProfiles(const QJsonValue &answer)
{
    QList<ProfileRow> out;
    for (const QJsonValue &v : rowsOf(answer, "ProfileRow")) {
        const QJsonObject o = v.toObject();
        out.append({requiredUuid(o, "ProfileRow", "id"), commentOptionalText(o, "ProfileRow", "display_name"),
                    commentOptionalText(o, "ProfileRow", "avatar_path"), commentOptionalText(o, "ProfileRow", "email")});
    }
    return out;
}

QList<ShotCommentSync::CountRow> ShotCommentSync::decodeCounts(const QJsonValue &answer)
{
    QList<CountRow> out;
    for (const QJsonValue &v : rowsOf(answer, "CountRow")) {
        const QJsonObject o = v.toObject();
        const QJsonValue n = o.value(QLatin1String("n"));
        // JSON numbers arrive as doubles, so whole values are recognised by truncation: 3 and 3.0
        // pass, 3.5 is refused.
        if (!n.isDouble() || std::trunc(n.toDouble()) != n.toDouble())
            fail("CountRow", "n");
        out.append({requiredUuid(o, "CountRow", "shot_id"), qint64(n.toDouble())});
    }
    return out;
}

// When a shot appears twice the first row decides: (A, 2) and (A, 5) give A = 2, not 7. A shot
// without a row gets no entry, not a zero.
QHash<QUuid, qint64> ShotCommentSync::countsByShot(const QList<CountRow> &rows)
{
    QHash<QUuid, qint64> out;
    for (const CountRow &r : rows) {
        if (!out.contains(r.shot_id))
            out.insert(r.shot_id, r.n);
    }
    return out;
}

QCoro::Task<QList<ShotCommentSync::CommentRow>> ShotCommentSync::fetchComments(QUuid shotId)
{
    QueryBuilder query = client()->from(QStringLiteral("shot_comments"));
    query.select(QStringLiteral("id,shot_id,author_id,body,created_at"))
        .eq(QStringLiteral("shot_id"), idText(shotId))
        .order(QStringLiteral("created_at"), true, false);
    const QJsonValue answer = co_await query.execute();
    co_return decodeComments(answer);
}

QCoro::Task<QList<ShotCommentSync::ProfileRow>> ShotCommentSync::fetchProfiles(QList<QUuid> userIds)
{
    if (userIds.isEmpty())
        co_return QList<ProfileRow>();
    QVariantList ids;
    for (const QUuid &id : std::as_const(userIds))
        ids.append(idText(id));
    QueryBuilder query = client()->from(QStringLiteral("profiles"));
    query.select(QStringLiteral("id,display_name,avatar_path,email")).in(QStringLiteral("id"), ids);
    const QJsonValue answer = co_await query.execute();
    co_return decodeProfiles(answer);
}

// The answer is a list of bare id strings, not of row objects, so rowsOf() does not fit. One
// malformed id throws, so the caller never gets a partial list.
QCoro::Task<QSet<QUuid>> ShotCommentSync::fetchBlockedUsers()
{
    const QJsonValue answer = co_await client()->rpc(QString::fromLatin1("my_blocked_users"));
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("my_blocked_users: expected a list"));
    QSet<QUuid> out;
    for (const QJsonValue &v : answer.toArray()) {
        const auto id = v.isString() ? text::parseUuid(v.toString()) : std::nullopt;
        if (!id)
            throw BackendError::decode(QStringLiteral("my_blocked_users: expected user ids"));
        out.insert(*id);
    }
    co_return out;
}

QCoro::Task<> ShotCommentSync::deleteComment(QUuid commentId)
{
    const QJsonObject params{{QString::fromLatin1("p_id"), idText(commentId)}};
    co_await client()->rpc(QString::fromLatin1("delete_shot_comment"), params);
}

QCoro::Task<> ShotCommentSync::blockUser(QUuid userId)
{
    const QJsonObject params{{QString::fromLatin1("p_user_id"), idText(userId)}};
    co_await client()->rpc(QString::fromLatin1("block_user"), params);
}

QCoro::Task<> ShotCommentSync::unblockUser(QUuid userId)
{
    const QJsonObject params{{QString::fromLatin1("p_user_id"), idText(userId)}};
    co_await client()->rpc(QString::fromLatin1("unblock_user"), params);
}

QCoro::Task<QHash<QUuid, qint64>> ShotCommentSync::fetchCommentCounts(QUuid projectId)
{
    const QJsonObject params{{QString::fromLatin1("p_project_id"), idText(projectId)}};
    const QJsonValue answer = co_await client()->rpc(QString::fromLatin1("shot_comment_counts"),
                                                     params);
    co_return countsByShot(decodeCounts(answer));
}

// Without an id, one plain call is made. With an id, the call carries p_id first; if the backend
// turns out not to have that procedure, the same comment is sent again without it. Any other error
// is passed on and leads to no second call.
QCoro::Task<> ShotCommentSync::addComment(QUuid shotId, QString body, QStringList mentions, QUuid commentId)
{
    const QJsonObject params{{QString::fromLatin1("p_shot_id"), idText(shotId)},
                            {QString::fromLatin1("p_body"), body},
                            {QString::fromLatin1("p_mentions"), QJsonArray::fromStringList(mentions)}};
    if (commentId.isNull()) {
        co_await client()->rpc(QString::fromLatin1("add_shot_comment"), params);
        co_return;
    }
    QJsonObject withId = params;
    withId.insert(QString::fromLatin1("p_id"), idText(commentId));
    // C++ allows no co_await inside a catch handler, so the handler just notes the case and the
    // second call follows after it.
    bool older = false;
    try {
        co_await client()->rpc(QString::fromLatin1("add_shot_comment"), withId);
    } catch (const BackendError &e) {
        if (!isMissingProcedure(e))
            throw;
        older = true;
    }
    if (older)
        co_await client()->rpc(QString::fromLatin1("add_shot_comment"), params);
}

// Tells sendUnsent() whether a failed comment stays waiting (true) or is given up (false). A
// status of 503 or 429 keeps it, 403 gives it up. An error for which backendError() yields nothing
// counts as a refusal as well.
bool ShotCommentSync::isUnreachable(std::exception_ptr error)
{
    const auto e = backendError(error);
    // 401: the session's token was turned away (run out, or not yet
    // renewed), not the comment: it goes with the renewed session.
    return e && (e->isNetwork() || e->kind() == BackendError::Kind::NoSession || e->status() >= 500
                 || e->status() == 401 || e->status() == 408 || e->status() == 429);
}

// Sends waiting comments oldest first, one at a time, each under its record's own id, so a later
// try names the same id. A call during a run returns at once, before its comments have gone out.
// The first comment that cannot reach the backend ends the pass, which leaves it and the later
// ones in the store.
QCoro::Task<> ShotCommentSync::sendUnsent(store::Store *storeArg)
{
    // The store of the latest call: a call during a run (the window of an
    // account signed in since) is served by the run's next pass with it.
    m_unsentStore = storeArg;
    if (m_sendingUnsent) {
        m_sendAgain = true;
        co_return;
    }
    QPointer<ShotCommentSync> self(this);
    m_sendingUnsent = true;
    do {
        m_sendAgain = false;
        const QPointer<store::Store> store = m_unsentStore;
        QList<model::UnsentComment *> waiting = store ? store->fetch<model::UnsentComment>() : QList<model::UnsentComment *>();
        // Stable, so comments with equal times keep the order in which the store returned them.
        std::stable_sort(waiting.begin(), waiting.end(),
                         [](const model::UnsentComment *a, const model::UnsentComment *b) { return a->createdAt() < b->createdAt(); });
        // Weak pointers, because a record can be deleted during the waits below.
        QList<QPointer<model::UnsentComment>> queue(waiting.begin(), waiting.end());
        for (const QPointer<model::UnsentComment> &c : std::as_const(queue)) {
            if (!self)
                co_return;
            // Closed by a sign-out: the rest waits in its file for that
            // account's next sign-in, and the run ends (or serves a later call).
            if (!store)
                break;
            if (!c || !c->isLive())
                continue;
            // Copied before the wait, since both are needed after the send, when the record may be
            // gone.
            const QUuid shotId = c->shotId();
            const QString body = c->body();
            std::exception_ptr failure;
            try {
                co_await addComment(shotId, c->body(), c->mentions(), c->id());
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            // Leaves the record untouched; another pass follows only if a call came in meanwhile.
            if (failure && isUnreachable(failure))
                break;
            if (failure) {
                // Never to be sent: the user hears of it, with the words.
                const QString reason = localizedDescription(failure);
                qCInfo(lcCloudSync) << "ShotCommentSync.sendUnsent refused:" << reason;
                const QString excerpt = text::excerpt(text::oneLine(body), 20);
                // The function holds the exception_ptr, which keeps the error alive, so the text
                // can still be built after this pass has ended.
                status().setLastErrorWording(
                    [excerpt, failure] { return Lf("评论「%@」未能发送：%@", excerpt, localizedDescription(failure)); });
                status().setLastErrorAt(QDateTime::currentDateTimeUtc());
            }
            // Reached after a success and after a refusal alike. Store and record are tested again
            // because either may have gone during the send. Saving here, not after the loop,
            // stores each removal before the next comment is sent.
            if (store && c && c->isLive()) {
                store->remove(c);
                (void)store->save();
            }
            // Emitted even when the record vanished meanwhile. A slot may call sendUnsent(), which
            // asks for another pass, or delete this object, which the tests of `self` notice.
            Q_EMIT unsentSettled(shotId, !failure);
        }
    } while (self && m_sendAgain);
    // A run that ended because its store was closed arrives here too, so the next call can start a
    // new run.
    if (self)
        m_sendingUnsent = false;
}

QCoro::Task<> ShotCommentSync::reportComment(QUuid commentId, QString reason)
{
    const QJsonObject params{{QString::fromLatin1("p_comment_id"), idText(commentId)}, {QString::fromLatin1("p_reason"), reason}};
    co_await client()->rpc(QString::fromLatin1("report_comment"),
                           params);
}

} // namespace cloudsync

#include "moc_ShotCommentSync.cpp"
