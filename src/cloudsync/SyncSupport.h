#pragma once

// Plumbing shared by the sync services of this library (not for callers):
// the session request, decoding of answers into the client's error kinds,
// id texts, the console line of a failure, and the table of running pulls
// that a second pull of the same data joins.

#include "cloudsync/SyncContext.h"
#include "cloudsync/SyncErrors.h"
#include "backend/client/BackendClient.h"
#include "foundation/Async.h"
#include "foundation/Text.h"
#include "model/BackendRows.h"

#include <QJsonValue>
#include <QPointer>
#include <QUuid>

namespace store { class Store; }
namespace model { class Project; }

namespace cloudsync::support {

// The signed-in user's session, its access token refreshed when it is about
// to run out. Throws BackendError::noSession() when nobody is signed in.
QCoro::Task<backend::client::BackendSession> requireSession(backend::client::BackendClient *client);

// Calls a remote procedure of the backend (under its test name, if any).
QCoro::Task<QJsonValue> rpc(const SyncContext &ctx, const QString &name, const QJsonObject &params = {});

// Takes a project that is no longer this user's (left, removed from, gone)
// off this device: the project with its shots from the store, and the
// downloaded copies of the images, and the images kept for a later upload,
// that no shot left in the store names.
void removeProjectHere(store::Store &store, model::Project *project);
// Deletes the downloaded copies of those storage keys that no live shot of
// the store names any more.
void removeImagesNoLongerNamed(store::Store &store, const QStringList &keys);
// Deletes those images kept for a later upload (their files) that no live
// shot of the store names any more.
void removeKeptImagesNoLongerNamed(store::Store &store, const QStringList &files);

// The session the client holds now (no request).
std::optional<backend::client::BackendSession> heldSession(backend::client::BackendClient *client);

// Canonical upper-case id text, and the lower-case form.
QString idText(const QUuid &id);
QString idLower(const QUuid &id);
// White space and line breaks removed at both ends.
QString trimmed(const QString &text);
// The same, none for no text or when nothing is left.
using foundation::text::trimmedOrNone;

// A record the sync still holds (not deleted, still in its store).
template <typename T>
bool isLive(const QPointer<T> &record)
{
    return record && record->isLive();
}

// Answers decoded into rows or values; anything unexpected throws
// BackendError of kind Decode naming what was asked.
template <typename Row>
QList<Row> decodeRowList(const QJsonValue &answer, const char *what)
{
    if (!answer.isArray())
        throw backend::client::BackendError::decode(QStringLiteral("%1: the answer is not a list").arg(QLatin1String(what)));
    try {
        return model::decodeRows<Row>(answer.toArray());
    } catch (const model::RowDecodeError &e) {
        throw backend::client::BackendError::decode(QStringLiteral("%1: %2").arg(QLatin1String(what), e.message()));
    }
}
QUuid decodeUuid(const QJsonValue &answer, const char *what);
std::optional<QString> decodeOptionalText(const QJsonValue &answer, const char *what);

// "<operation> error: <description>" on the console (operation e.g.
// "ProjectSync.pull").
void logFailure(const char *operation, std::exception_ptr error);

// A key of the process-wide tables: the store and an id, so that two stores
// (two accounts, tests) never share an entry, not even a store made where a
// closed one lay in memory (its work may still be under way).
QString tableKey(const store::Store *scope, const QString &id);

// A note for every coroutine here: GCC 12 destroys a lambda temporary that is
// converted to std::function inside a co_await expression twice. Such
// callbacks are first put into a named std::function, then passed.

// Runs of one kind of pull, by key. A second run of the same key joins the
// running one when that one does at least as much (its flags include the
// new run's flags); otherwise it waits for it to end and then runs itself.
// So two pulls of the same data never overlap.
//
// A run that must see a change just made (`fresh`: the pull that follows a
// change) never joins a run that was already going when it was asked for,
// since that one may have read before the change: it waits for it to end,
// and then joins or starts a run as above.
class JoinedRuns
{
public:
    QCoro::Task<> run(QString key, unsigned flags, std::function<QCoro::Task<>()> body, bool fresh = false);
    bool isRunning(const QString &key) const { return m_ops.isRunning(key); }
    // The runs waiting on the running one of key (those joining it and those
    // to run after it); 0 when none runs.
    qsizetype awaiting(const QString &key) const { return m_ops.awaiting(key); }

private:
    foundation::SharedOperations<QString, void> m_ops;
    QHash<QString, unsigned> m_flags;
};

} // namespace cloudsync::support

namespace cloudsync {

// The shot services' names for the same plumbing.
inline QCoro::Task<backend::client::BackendSession> requireSession(backend::client::BackendClient *client)
{
    return support::requireSession(client);
}

// The signed-in user's id as lower-case UUID text, from the stored session
// (no request); empty when signed out.
QString currentUserId(backend::client::BackendClient *client);

// What a caught failure says, for SyncStatus and the console.
struct FailureInfo
{
    QString description;
    bool cancelled = false;
};
FailureInfo describeFailure(const std::exception_ptr &error);

// "<Service>.<operation> error: <description>" on the console (korvana.cloudsync).
void logFailure(const char *serviceAndOperation, const QString &description);
using support::logFailure;

} // namespace cloudsync
