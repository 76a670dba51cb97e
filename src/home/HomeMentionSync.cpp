/*
 * Turns the backend's answer about mentions into typed rows and keeps track of which comments the
 * user has already handled. fetch() makes the remote call and passes the answer to decode(), which
 * gives up at the first bad value. The handled set lives only in the settings: insert() and
 * prune() read it, change their copy and write it back. visible() touches no settings and filters
 * with whatever set the caller passes.
 */
#include "home/HomeMentionSync.h"

#include "backend/client/BackendClient.h"
#include "backend/client/BackendError.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using backend::client::BackendError;

namespace home {

namespace {

// Rows count from 0 in the message. [[noreturn]] matters to the callers: they use the value right
// after the check, without an else branch.
[[noreturn]] void badMention(qsizetype row, const char *key)
{
    throw BackendError::decode(QStringLiteral("mentions_for_me: row %1: \"%2\" is missing or not readable")
                                   .arg(row)
                                   .arg(QLatin1String(key)));
}

// A missing key, a null, a number and malformed UUID text all end as an empty `id`, so they give
// the same error.
QUuid requiredId(const QJsonObject &o, qsizetype row, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const auto id = v.isString() ? foundation::text::parseUuid(v.toString()) : std::nullopt;
    if (!id)
        badMention(row, key);
    return *id;
}

// Only the type is checked: an empty string passes.
QString requiredText(const QJsonObject &o, qsizetype row, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        badMention(row, key);
    return v.toString();
}

// A missing key and a JSON null both mean "no value". Any other non-string still fails the answer,
// and an empty string comes back as a value, not as nullopt.
std::optional<QString> optionalText(const QJsonObject &o, qsizetype row, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        badMention(row, key);
    return v.toString();
}

} // namespace

// Rows keep the backend's order. An empty array gives an empty list, but a null answer throws.
QList<MentionRow> HomeMentionSync::decode(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("mentions_for_me: expected a list"));
    const QJsonArray rows = answer.toArray();
    QList<MentionRow> out;
    out.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).isObject())
            throw BackendError::decode(QStringLiteral("mentions_for_me: row %1 is not an object").arg(i));
        const QJsonObject o = rows.at(i).toObject();
        MentionRow r;
        r.comment_id = requiredId(o, i, "comment_id");
        r.project_id = requiredId(o, i, "project_id");
        r.project_name = requiredText(o, i, "project_name");
        r.shot_id = requiredId(o, i, "shot_id");
        r.shot_number = optionalText(o, i, "shot_number");
        // The author may be absent, but text that is there has to parse: a bad id is an error, not
        // an unknown author.
        if (const auto author = optionalText(o, i, "author_id")) {
            const auto id = foundation::text::parseUuid(*author);
            if (!id)
                badMention(i, "author_id");
            r.author_id = *id;
        }
        r.body = requiredText(o, i, "body");
        r.created_at = optionalText(o, i, "created_at");
        out.append(r);
    }
    return out;
}

QCoro::Task<QList<MentionRow>> HomeMentionSync::fetch(backend::client::BackendClient *client, int limit)
{
    // A null client means the shared instance. `limit` is sent as given, without a range check.
    backend::client::BackendClient *c = client ? client : backend::client::BackendClient::instance();
    QJsonObject params;
    params.insert(QString::fromLatin1("p_limit"), limit);
    const QJsonValue answer = co_await c->rpc(QString::fromLatin1("mentions_for_me"), params);
    QList<MentionRow> rows = decode(answer);
    co_return rows;
}

// Neither trims nor changes case: "A,,B,A" gives {A, B}, while " A" would be a different id from
// "A".
QSet<QString> HandledMentions::parse(const QString &raw)
{
    QSet<QString> out;
    for (const QString &piece : raw.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.insert(piece);
    return out;
}

QString HandledMentions::join(const QSet<QString> &ids)
{
    QStringList list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    return list.join(QLatin1Char(','));
}

namespace {

// With an account the same text goes to both places; without one only `key` changes and the
// accounts' own sets stay as they are.
void storeHandled(foundation::Settings &settings, const QSet<QString> &ids, const QString &account)
{
    const QString text = HandledMentions::join(ids);
    if (!account.isEmpty())
        settings.setAccountValue(QLatin1String(HandledMentions::byAccountKey), account, text);
    settings.setString(QLatin1String(HandledMentions::key), text);
}

} // namespace

QSet<QString> HandledMentions::read(const foundation::Settings &settings, const QString &account)
{
    if (!account.isEmpty()) {
        const QString byAccount = QLatin1String(byAccountKey);
        // An own entry wins even when its text is empty; `key` is not consulted then.
        if (const std::optional<QVariant> own = settings.accountValue(byAccount, account))
            return parse(own->toString());
        // `key` is then another account's set: a comment that mentioned both
        // would count as handled for this one too. It is this account's own
        // only while no account has a set of its own yet (written before the
        // sets were kept apart).
        if (!settings.mapValue(byAccount).value_or(QVariantMap()).isEmpty())
            return {};
    }
    return parse(settings.stringValue(QLatin1String(key)).value_or(QString()));
}

// The first insert for an account can adopt the old shared set. With "A" under `key` and no
// account sets, inserting B for u1 stores "A,B" for u1 and under `key`; from then on u2 reads an
// empty set.
void HandledMentions::insert(foundation::Settings &settings, const QUuid &commentId, const QString &account)
{
    QSet<QString> ids = read(settings, account);
    ids.insert(foundation::text::uuidText(commentId));
    storeHandled(settings, ids, account);
}

// {A, B} pruned with rows B and C leaves {B}; C is not added. An empty list clears the set, so
// pass the rows of a successful fetch, not a placeholder for a failed one.
void HandledMentions::prune(foundation::Settings &settings, const QList<MentionRow> &returned, const QString &account)
{
    QSet<QString> returnedIds;
    for (const MentionRow &r : returned)
        returnedIds.insert(foundation::text::uuidText(r.comment_id));
    QSet<QString> kept = read(settings, account);
    kept.intersect(returnedIds);
    storeHandled(settings, kept, account);
}

QList<MentionRow> HandledMentions::visible(const QList<MentionRow> &rows, const QSet<QString> &handled)
{
    QList<MentionRow> out;
    for (const MentionRow &r : rows) {
        if (!handled.contains(foundation::text::uuidText(r.comment_id)))
            out.append(r);
    }
    return out;
}

} // namespace home
