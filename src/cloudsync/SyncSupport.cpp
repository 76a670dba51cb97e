/*
 * Holds the helpers the sync operations share: clearing up image files after a removal, getting a
 * session, calling procedures, decoding their answers, logging failures and joining runs of the
 * same work. Image clean-up compares the names that removed data held with those the shots still
 * in the store hold, so it has to run after the removal. Decoders throw a backend decode error on
 * an answer of the wrong type, which then takes the same path as other backend failures.
 */
#include "cloudsync/SyncSupport.h"

#include "cloudsync/Logging.h"
#include "foundation/Async.h"
#include "foundation/Text.h"
#include "model/BackendRows.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QSet>

using backend::client::BackendError;
using backend::client::BackendSession;

namespace cloudsync::support {

namespace {

// Those of `names` that are not among `named` (what the shots still in the
// store name).
QStringList noLongerNamed(const QStringList &names, const QStringList &named)
{
    // Order and duplicates of `names` are kept: {a, b, a} against {b} gives {a, a}.
    const QSet<QString> stillNamed(named.begin(), named.end());
    QStringList gone;
    for (const QString &name : names)
        if (!stillNamed.contains(name))
            gone.append(name);
    return gone;
}

} // namespace

void removeProjectHere(store::Store &store, model::Project *project)
{
    if (!project || !project->isLive())
        return;
    // Both lists are read before the removal, while the project's shots can still be asked. The
    // clean-up follows it, because it fetches the remaining shots and would otherwise find these
    // names still in use.
    const QStringList keys = model::referenceImages::storageKeysOf(project->shots());
    const QStringList pending = model::referenceImages::pendingUploadsOf(project->shots());
    store.remove(project);
    removeImagesNoLongerNamed(store, keys);
    // The images added here that never went up: nothing sends them now.
    removeKeptImagesNoLongerNamed(store, pending);
}

void removeKeptImagesNoLongerNamed(store::Store &store, const QStringList &files)
{
    if (files.isEmpty())
        return;
    // Every shot in the store is consulted, so a file that a shot of another project also names is
    // kept.
    model::referenceImages::removePendingUploads(
        noLongerNamed(files, model::referenceImages::pendingUploadsOf(store.fetch<model::Shot>())));
}

void removeImagesNoLongerNamed(store::Store &store, const QStringList &keys)
{
    model::referenceImages::removeCachedCopies(
        noLongerNamed(keys, model::referenceImages::storageKeysOf(store.fetch<model::Shot>())));
}

QCoro::Task<BackendSession> requireSession(backend::client::BackendClient *client)
{
    // The session is read after the wait, not before, so a sign-out in the meantime ends in
    // noSession instead of returning a stale session.
    const QString token = co_await client->auth()->validAccessToken();
    std::optional<BackendSession> session = client->auth()->currentSession();
    if (token.isEmpty() || !session)
        throw BackendError::noSession();
    co_return *session;
}

QCoro::Task<QJsonValue> rpc(const SyncContext &ctx, const QString &name, const QJsonObject &params)
{
    // Not a coroutine itself: the client and the renamed procedure are looked up at the call, and
    // the client's task is handed on.
    return ctx.backend()->rpc(ctx.procedureName(name), params);
}

std::optional<BackendSession> heldSession(backend::client::BackendClient *client)
{
    return client->auth()->currentSession();
}

QString idText(const QUuid &id)
{
    return foundation::text::uuidText(id);
}

QString idLower(const QUuid &id)
{
    return foundation::text::uuidLower(id);
}

QString trimmed(const QString &text)
{
    return foundation::text::trimWhitespaceAndNewlines(text);
}

QUuid decodeUuid(const QJsonValue &answer, const char *what)
{
    const auto id = answer.isString() ? foundation::text::parseUuid(answer.toString()) : std::nullopt;
    if (!id)
        throw BackendError::decode(QStringLiteral("%1: the answer is not an id").arg(QLatin1String(what)));
    return *id;
}

std::optional<QString> decodeOptionalText(const QJsonValue &answer, const char *what)
{
    // JSON null and a missing value mean none, while an empty string is a value and is returned as
    // such.
    if (answer.isNull() || answer.isUndefined())
        return std::nullopt;
    if (!answer.isString())
        throw BackendError::decode(QStringLiteral("%1: the answer is not a text").arg(QLatin1String(what)));
    return answer.toString();
}

void logFailure(const char *operation, std::exception_ptr error)
{
    foundation::logFailure(lcCloudSync(), operation, errorTexts(error).description);
}

QString tableKey(const store::Store *scope, const QString &id)
{
    // Upper-casing lets both spellings of an id share one key: connection "main" with id "ab1"
    // gives "main/AB1". Without a store the key starts with "/".
    return (scope ? scope->connectionName() : QString()) + QLatin1Char('/') + id.toUpper();
}

QCoro::Task<> JoinedRuns::run(QString key, unsigned flags, std::function<QCoro::Task<>()> body, bool fresh)
{
    // A fresh run may join only a run that started after it was asked for.
    bool mayJoin = !fresh;
    // Checked again after each wait, since another waiter may have started a run first. Flags are
    // read before waiting because the next run overwrites them. A finished run serves this caller
    // if it had all the requested flags: a run with 1 does not satisfy a request for 3, one with 7
    // does.
    while (m_ops.isRunning(key)) {
        const unsigned running = m_flags.value(key);
        co_await m_ops.join(key, {});
        if (mayJoin && (running & flags) == flags)
            co_return;
        // A run found from here on began after this request, so even a fresh one may join it.
        mayJoin = true;
    }
    // Nothing is awaited between the check that no run is active and this line, so the flags
    // recorded belong to the run started next.
    m_flags.insert(key, flags);
    co_await m_ops.join(key, std::move(body));
}

} // namespace cloudsync::support

namespace cloudsync {

QString currentUserId(backend::client::BackendClient *client)
{
    const auto session = client->auth()->currentSession();
    return session ? foundation::text::uuidLower(session->user.id) : QString();
}

// Needs a non-null pointer, as rethrowing a null one is undefined. Typed sync errors arrive
// through std::exception, so their description is the debug text from what().
FailureInfo describeFailure(const std::exception_ptr &error)
{
    FailureInfo info;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        info.description = e.description();
        info.cancelled = e.isCancellation();
    } catch (const foundation::CancelledError &) {
        info.description = QStringLiteral("cancelled");
        info.cancelled = true;
    } catch (const model::RowDecodeError &e) {
        info.description = e.message();
    } catch (const std::exception &e) {
        info.description = QString::fromUtf8(e.what());
    } catch (...) {
        info.description = QStringLiteral("unknown error");
    }
    return info;
}

void logFailure(const char *serviceAndOperation, const QString &description)
{
    foundation::logFailure(lcCloudSync(), serviceAndOperation, description);
}

} // namespace cloudsync
