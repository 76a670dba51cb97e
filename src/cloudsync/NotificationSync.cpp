/*
 * Fetches the signed-in user's notifications and turns the JSON answer into typed rows. fetch()
 * asks the newer procedure and turns to the older one only if the newer does not exist; both
 * answers go through decodeRows(). Decoding is strict: RowReader throws at the first unusable
 * field, naming the row and the key, so no partial list is returned.
 */
#include "cloudsync/NotificationSync.h"

#include "cloudsync/SyncSupport.h"
#include "foundation/Text.h"

#include <QJsonArray>

using backend::client::BackendError;
using namespace cloudsync::support;

namespace cloudsync {

namespace {

// Reads the fields of one row. It only refers to the JSON object, which therefore has to outlive
// it; `index` counts from 0 and serves the error messages.
struct RowReader
{
    const QJsonObject &o;
    qsizetype index;

    [[noreturn]] void fail(const char *key, const char *why) const
    {
        throw BackendError::decode(
            QStringLiteral("NotificationRow[%1]: %2 %3").arg(index).arg(QLatin1String(key), QLatin1String(why)));
    }
    QString text(const char *key) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            fail(key, v.isUndefined() || v.isNull() ? "is missing" : "is not a text");
        return v.toString();
    }
    std::optional<QString> optionalText(const char *key) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            fail(key, "is not a text");
        return v.toString();
    }
    // text() has already rejected a missing or non-text value, so only the format is left to
    // check.
    QUuid uuid(const char *key) const
    {
        const auto id = foundation::text::parseUuid(text(key));
        if (!id)
            fail(key, "is not a UUID");
        return *id;
    }
    // Only an absent or null value gives nullopt; a text that is present but malformed, even an
    // empty one, is an error.
    std::optional<QUuid> optionalUuid(const char *key) const
    {
        const auto t = optionalText(key);
        if (!t)
            return std::nullopt;
        const auto id = foundation::text::parseUuid(*t);
        if (!id)
            fail(key, "is not a UUID");
        return *id;
    }
    bool boolean(const char *key) const
    {
        // Numbers and texts are not converted: 1 or "true" is rejected.
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool())
            fail(key, v.isUndefined() || v.isNull() ? "is missing" : "is not a boolean");
        return v.toBool();
    }
};

} // namespace

QList<NotificationSync::NotificationRow> NotificationSync::decodeRows(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("notifications: the answer is not a list"));
    QList<NotificationRow> out;
    qsizetype index = 0;
    for (const QJsonValue &v : answer.toArray()) {
        if (!v.isObject())
            throw BackendError::decode(QStringLiteral("NotificationRow[%1]: expected an object").arg(index));
        const QJsonObject o = v.toObject();
        const RowReader r{o, index};
        // The values are matched by position, so their order has to follow that of
        // NotificationRow.
        out.append({r.uuid("id"), r.text("kind"), r.uuid("project_id"), r.text("project_name"),
                    r.optionalUuid("shot_id"), r.optionalText("shot_number"), r.optionalUuid("actor_id"),
                    r.optionalText("actor_name"), r.optionalText("body"), r.boolean("is_mention"),
                    r.optionalText("read_at"), r.optionalText("created_at")});
        ++index;
    }
    return out;
}

QCoro::Task<QList<NotificationSync::NotificationRow>> NotificationSync::fetch(SyncContext ctx, int limit)
{
    const QJsonObject params{{QStringLiteral("p_limit"), limit}};
    std::exception_ptr failure;
    try {
        const QJsonValue answer = co_await rpc(ctx, QStringLiteral("my_notifications_v2"), params);
        co_return decodeRows(answer);
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch block, and the second
        // request has to be awaited.
        failure = std::current_exception();
    }
    // The older procedure only stands in for a newer one that is missing.
    const auto backend = backendError(failure);
    if (!backend || !isMissingProcedure(*backend))
        std::rethrow_exception(failure);
    const QJsonValue answer = co_await rpc(ctx, QStringLiteral("my_notifications"), params);
    co_return decodeRows(answer);
}

} // namespace cloudsync
