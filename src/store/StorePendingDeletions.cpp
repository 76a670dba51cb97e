// Deletions the backend has not confirmed: kept in the store's own table,
// found by kind and id, written with the next save.

#include "store/Store.h"

#include "store/StoreCodec.h"
#include "store/StoreTables.h"

#include <QSqlDatabase>

namespace store {

using namespace internal;

namespace {

// Keeps deletion requests in a list, with a set of kind-and-id keys beside it for quick membership
// tests. Changes edit the list and key set in memory, record the touched key in
// m_changedPendingDeletions, raise the dirty flag and emit a signal. Store::save() then calls
// writePendingDeletions() inside its transaction, which brings the table row of each touched key
// in line with the list. save() clears the flag and touched keys only after the commit, so a
// failed save leaves them for the next one.
QString canonicalId(const QString &id)
{
    return id.trimmed().toUpper();
}

// The NUL character marks where the kind ends, so a kind must not contain one:
// writePendingDeletions() splits the key at the first NUL.
QString pendingDeletionKey(const QString &kind, const QString &canonical)
{
    return kind + QChar(0) + canonical;
}

} // namespace

qsizetype Store::indexOfPendingDeletion(const QString &kind, const QString &remoteId) const
{
    const QString id = canonicalId(remoteId);
    // The key set answers for absent records without a scan; only a hit pays for the linear
    // search.
    if (!m_pendingDeletionKeys.contains(pendingDeletionKey(kind, id)))
        return -1;
    for (qsizetype i = 0; i < m_pendingDeletions.size(); ++i) {
        const PendingDeletion &d = m_pendingDeletions.at(i);
        if (d.kind == kind && d.remoteId == id)
            return i;
    }
    return -1;
}

// Adds a record or replaces the one with the same kind and canonical id. A replacement takes over
// every field, attempts included, and keeps its place in the list.
void Store::addPendingDeletion(const PendingDeletion &deletion)
{
    PendingDeletion d = deletion;
    // Lookups compare with the canonical form, so " ab1 " and "AB1" must end up as one record.
    d.remoteId = canonicalId(d.remoteId);
    // Null texts become empty but non-null ones before they reach codec::toSql().
    if (d.scopeId.isNull())
        d.scopeId = QLatin1String("");
    if (d.lastError.isNull())
        d.lastError = QLatin1String("");
    if (d.payload.isNull())
        d.payload = QLatin1String("");
    // 14:00 at UTC+2 is kept as 12:00 UTC; an invalid time stays as it is.
    if (d.requestedAt.isValid())
        d.requestedAt = d.requestedAt.toUTC();
    const qsizetype i = indexOfPendingDeletion(d.kind, d.remoteId);
    if (i >= 0) {
        // An identical record causes no write and no signal.
        if (m_pendingDeletions.at(i) == d)
            return;
        m_pendingDeletions[i] = d;
    } else {
        m_pendingDeletions.append(d);
        m_pendingDeletionKeys.insert(pendingDeletionKey(d.kind, canonicalId(d.remoteId)));
    }
    m_changedPendingDeletions.insert(pendingDeletionKey(d.kind, d.remoteId));
    m_pendingDeletionsDirty = true;
    Q_EMIT pendingDeletionsChanged();
}

void Store::removePendingDeletion(const QString &kind, const QString &remoteId)
{
    const qsizetype i = indexOfPendingDeletion(kind, remoteId);
    if (i < 0)
        return;
    // Both keys are built from the record, so they must be taken before removeAt() shifts the
    // list.
    m_pendingDeletionKeys.remove(pendingDeletionKey(kind, m_pendingDeletions.at(i).remoteId));
    m_changedPendingDeletions.insert(pendingDeletionKey(kind, m_pendingDeletions.at(i).remoteId));
    m_pendingDeletions.removeAt(i);
    m_pendingDeletionsDirty = true;
    Q_EMIT pendingDeletionsChanged();
}

bool Store::hasPendingDeletion(const QString &kind, const QString &remoteId) const
{
    return !m_pendingDeletionKeys.isEmpty()
        && m_pendingDeletionKeys.contains(pendingDeletionKey(kind, canonicalId(remoteId)));
}

std::optional<PendingDeletion> Store::pendingDeletion(const QString &kind, const QString &remoteId) const
{
    const qsizetype i = indexOfPendingDeletion(kind, remoteId);
    if (i < 0)
        return std::nullopt;
    return m_pendingDeletions.at(i);
}

// An empty kind selects the records of all kinds; list order is kept.
QList<PendingDeletion> Store::pendingDeletions(const QString &kind) const
{
    if (kind.isEmpty())
        return m_pendingDeletions;
    QList<PendingDeletion> out;
    for (const PendingDeletion &d : m_pendingDeletions) {
        if (d.kind == kind)
            out.append(d);
    }
    return out;
}

// Counts one more attempt and replaces the last error, even with an empty one. Does nothing when
// the record is no longer pending.
void Store::notePendingDeletionAttempt(const QString &kind, const QString &remoteId, const QString &error)
{
    const qsizetype i = indexOfPendingDeletion(kind, remoteId);
    if (i < 0)
        return;
    PendingDeletion &d = m_pendingDeletions[i];
    m_changedPendingDeletions.insert(pendingDeletionKey(d.kind, d.remoteId));
    ++d.attempts;
    d.lastError = error.isNull() ? QStringLiteral("") : error;
    m_pendingDeletionsDirty = true;
    Q_EMIT pendingDeletionsChanged();
}

std::optional<StoreError> Store::loadPendingDeletions()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT kind, remote_id, scope_id, requested_at, attempts, last_error, payload FROM %1 "
                               "ORDER BY rowid")
                    .arg(quoted(kPendingDeletionsTable))))
        return StoreError{QStringLiteral("%1: %2").arg(QLatin1String(kPendingDeletionsTable), errorText(q.lastError()))};
    // Cleared only after the query succeeded: a failed load leaves the records in memory
    // untouched.
    m_pendingDeletions.clear();
    m_pendingDeletionKeys.clear();
    m_changedPendingDeletions.clear();
    while (q.next()) {
        PendingDeletion d;
        d.kind = q.value(0).toString();
        d.remoteId = q.value(1).toString();
        d.scopeId = q.value(2).toString();
        codec::fromSql(q.value(3), d.requestedAt);
        d.attempts = q.value(4).toInt();
        d.lastError = q.value(5).toString();
        d.payload = q.value(6).toString();
        m_pendingDeletions.append(d);
        m_pendingDeletionKeys.insert(pendingDeletionKey(d.kind, canonicalId(d.remoteId)));
    }
    m_pendingDeletionsDirty = false;
    return std::nullopt;
}

// Relies on the caller's transaction: an error can return after some rows were written, and save()
// then rolls them back.
std::optional<StoreError> Store::writePendingDeletions()
{
    // Only the records that changed since the last save are written.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery remove(db);
    QSqlQuery write(db);
    auto failed = [](const QSqlQuery &q) {
        return std::optional<StoreError>(
            StoreError{QStringLiteral("%1: %2").arg(QLatin1String(kPendingDeletionsTable), errorText(q.lastError()))});
    };
    if (!remove.prepare(QStringLiteral("DELETE FROM %1 WHERE kind = ? AND remote_id = ?").arg(quoted(kPendingDeletionsTable))))
        return failed(remove);
    if (!write.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (kind, remote_id, scope_id, requested_at, attempts, "
                                      "last_error, payload) VALUES (?, ?, ?, ?, ?, ?, ?)")
                           .arg(quoted(kPendingDeletionsTable))))
        return failed(write);
    for (const QString &key : std::as_const(m_changedPendingDeletions)) {
        // For kind "shot" and id "AB1" the cut is 4: left(4) gives "shot", mid(5) gives "AB1".
        const qsizetype cut = key.indexOf(QChar(0));
        const QString kind = key.left(cut);
        const QString id = key.mid(cut + 1);
        const qsizetype i = m_pendingDeletionKeys.contains(key) ? indexOfPendingDeletion(kind, id) : -1;
        // The list's present state decides, not the kind of change. A record added and removed
        // between two saves ends here, and deleting a row that was never written is no error.
        if (i < 0) {
            remove.bindValue(0, codec::toSql(kind));
            remove.bindValue(1, codec::toSql(id));
            if (!remove.exec())
                return failed(remove);
            continue;
        }
        const PendingDeletion &d = m_pendingDeletions.at(i);
        write.bindValue(0, codec::toSql(d.kind));
        write.bindValue(1, codec::toSql(d.remoteId));
        write.bindValue(2, codec::toSql(d.scopeId));
        write.bindValue(3, codec::toSql(d.requestedAt));
        write.bindValue(4, d.attempts);
        write.bindValue(5, codec::toSql(d.lastError));
        write.bindValue(6, codec::toSql(d.payload));
        if (!write.exec())
            return failed(write);
    }
    return std::nullopt;
}

} // namespace store
