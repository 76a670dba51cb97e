// Saving: the changed columns of changed objects, new rows, deleted rows and
// the pending deletions, in one transaction.

#include "store/Store.h"

#include "store/StoreTables.h"

#include <QSqlDatabase>
#include <QVarLengthArray>

#include <vector>

namespace store {

using namespace internal;

std::optional<StoreError> Store::save(Durability durability)
{
    if (!m_open)
        return StoreError{QStringLiteral("store is not open")};
    // The staged rows asked for so far are written (or known not to be):
    // those the writer has not taken up yet are written here instead.
    finishStaging(true);
    if (!hasChanges()) {
        m_lastStats = {};
        // Nothing to commit, and so no commit that syncs the journal: what
        // an earlier save left for the writer's thread to sync goes to the
        // disk before this save returns.
        if (durability == Durability::now && m_writer)
            m_writer->syncJournalNow();
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // New rows go through the SQLite connection under the Qt one (the store
    // always opens a SQLite file).
    sqlite3 *const raw = sqliteHandle(db);
    if (!raw)
        return StoreError{QStringLiteral("the store's connection has no SQLite handle")};
    // A save that may reach the disk a moment later commits without waiting
    // for it, and the writer's thread syncs the journal after it (a file
    // store has that thread unless its connection to the file failed). The
    // level is set outside the transaction, and back once the save ended.
    struct DeferredSync
    {
        sqlite3 *raw = nullptr;
        internal::StagingWriter *syncer = nullptr;
        ~DeferredSync()
        {
            if (syncer)
                sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        }
    } deferred;
    if (durability == Durability::soon) {
        internal::StagingWriter *const w = writer();
        if (w && !w->broken() && sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK) {
            deferred.raw = raw;
            deferred.syncer = w;
        }
    }
    if (!db.transaction())
        return StoreError{errorText(db.lastError())};
    StoreSaveStats stats;
    auto failWith = [&db](const StoreEntity &e, const QSqlError &err) {
        db.rollback();
        return std::optional<StoreError>(
            StoreError{QStringLiteral("%1: %2").arg(QLatin1String(e.table), errorText(err))});
    };

    // Objects of this save with a staged row: the rows kept as they are
    // (their objects' columns did not change since), and those dropped to
    // be written anew, per table. Both go before any other row is written
    // (a row written anew has the staged row's pk). Whether an object's row
    // is kept is decided once, by its place in the queue.
    QList<PersistentModel *> joined;
    QHash<Table *, QList<qint64>> kept, dropped;
    std::vector<bool> keeps;
    Table *lastTable = nullptr; // a save's staged objects are mostly of one table
    QList<qint64> *lastKept = nullptr;
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        PersistentModel *o = m_queue.at(i);
        if (o->m_stagedIn != this)
            continue;
        joined.append(o);
        const auto staged = m_staged.constFind(o);
        if (staged == m_staged.constEnd())
            continue;
        if (!o->m_deleted && !o->m_inDatabase && stagedRowHolds(o, *staged)) {
            if (keeps.empty())
                keeps.resize(size_t(m_queue.size()), false);
            keeps[size_t(i)] = true;
            if (staged->table != lastTable) {
                lastTable = staged->table;
                lastKept = &kept[lastTable];
            }
            lastKept->append(staged->pk);
        } else {
            dropped[staged->table].append(staged->pk);
        }
    }
    // Every listed row kept (a listing's save): the list is emptied whole,
    // which SQLite does without visiting its entries one by one.
    bool allKept = dropped.isEmpty();
    qsizetype listed = 0;
    for (auto &t : m_tables) {
        if (t->stagedRows == 0)
            continue;
        listed += t->stagedRows;
        allKept = allKept && t->abandoned.isEmpty() && kept.value(t.get()).size() == t->stagedRows;
    }
    if (allKept && listed > 0) {
        const QByteArray clear = QStringLiteral("DELETE FROM %1").arg(quoted(kStagedRowsTable)).toUtf8();
        if (sqlite3_exec(raw, clear.constData(), nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_changes(raw) != listed) {
            const QString text = sqlite3_errcode(raw) == SQLITE_OK ? QStringLiteral("staged rows are missing")
                                                                   : errorText(sqliteError(raw));
            db.rollback();
            return StoreError{QStringLiteral("%1: %2").arg(QLatin1String(kStagedRowsTable), text)};
        }
    } else {
        for (auto &t : m_tables) {
            if (t->stagedRows == 0)
                continue;
            if (auto err = settleStagedRows(raw, t.get(), kept.value(t.get()), dropped.value(t.get()))) {
                db.rollback();
                return err;
            }
        }
    }
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        PersistentModel *o = m_queue.at(i);
        if (o->m_deleted)
            continue;
        if (!keeps.empty() && keeps[size_t(i)]) {
            ++stats.inserted;
            continue;
        }
        Table *t = table(o->entity());
        const StoreEntity &e = *t->entity;
        const int n = int(e.columns.size());
        if (!o->m_inDatabase) {
            if (!t->rawInsert) {
                QStringList names{QStringLiteral("pk")};
                QStringList marks{QStringLiteral("?")};
                for (const StoreColumn &c : e.columns) {
                    names << quoted(c.name);
                    marks << QStringLiteral("?");
                }
                auto statement = std::make_unique<RawStatement>();
                if (!statement->prepare(raw, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                 .arg(quoted(e.table), names.join(QLatin1Char(',')),
                                                      marks.join(QLatin1Char(',')))))
                    return failWith(e, sqliteError(raw));
                t->rawInsert = std::move(statement);
            }
            RawStatement &q = *t->rawInsert;
            // The values stay alive until the row is written (bound without copies).
            QVarLengthArray<QVariant, 40> values;
            values.reserve(n + 1);
            values.append(QVariant(qlonglong(o->m_pk)));
            for (int c = 0; c < n; ++c)
                values.append(o->columnValue(c));
            bool bound = true;
            for (int c = 0; c <= n && bound; ++c)
                bound = q.bind(c, values.at(c));
            if (!bound) {
                const QSqlError err = sqliteError(raw);
                q.clear();
                return failWith(e, err);
            }
            if (!q.step())
                return failWith(e, QSqlError(QString(), q.error(), QSqlError::StatementError));
            ++stats.inserted;
        } else if (o->m_dirty) {
            std::shared_ptr<QSqlQuery> &q = t->updateQueries[o->m_dirty];
            if (!q) {
                QStringList sets;
                for (int c = 0; c < n; ++c) {
                    if (o->m_dirty & (quint64(1) << c))
                        sets << quoted(e.columns.at(c).name) + QStringLiteral("=?");
                }
                auto prepared = std::make_shared<QSqlQuery>(db);
                if (!prepared->prepare(QStringLiteral("UPDATE %1 SET %2 WHERE pk=?")
                                           .arg(quoted(e.table), sets.join(QLatin1Char(','))))) {
                    const QSqlError err = prepared->lastError();
                    t->updateQueries.remove(o->m_dirty);
                    return failWith(e, err);
                }
                q = std::move(prepared);
            }
            int i = 0;
            for (int c = 0; c < n; ++c) {
                if (o->m_dirty & (quint64(1) << c))
                    q->bindValue(i++, o->columnValue(c));
            }
            q->bindValue(i, o->m_pk);
            if (!q->exec())
                return failWith(e, q->lastError());
            if (q->numRowsAffected() != 1)
                return failWith(e, QSqlError(QString(), QStringLiteral("row %1 is missing").arg(o->m_pk)));
            ++stats.updated;
        }
    }

    for (PersistentModel *o : std::as_const(m_pendingDeletes)) {
        if (!o->m_inDatabase)
            continue;
        Table *t = table(o->entity());
        if (!t->deleteQuery) {
            t->deleteQuery = std::make_unique<QSqlQuery>(db);
            if (!t->deleteQuery->prepare(QStringLiteral("DELETE FROM %1 WHERE pk=?").arg(quoted(t->entity->table)))) {
                const QSqlError err = t->deleteQuery->lastError();
                t->deleteQuery.reset();
                return failWith(*t->entity, err);
            }
        }
        t->deleteQuery->bindValue(0, o->m_pk);
        if (!t->deleteQuery->exec())
            return failWith(*t->entity, t->deleteQuery->lastError());
        ++stats.deleted;
    }

    if (m_pendingDeletionsDirty) {
        if (auto err = writePendingDeletions()) {
            db.rollback();
            return err;
        }
    }

    if (!db.commit()) {
        const QSqlError err = db.lastError();
        db.rollback();
        return StoreError{errorText(err)};
    }
    if (deferred.syncer)
        deferred.syncer->syncJournal();

    // Written: the pending state becomes the saved state.
    settleStaged(joined);
    m_pendingDeletionsDirty = false;
    m_changedPendingDeletions.clear();
    for (PersistentModel *o : std::as_const(m_queue)) {
        o->m_queued = false;
        if (!o->m_deleted) {
            o->m_inDatabase = true;
            o->m_dirty = 0;
        }
    }
    m_queue.clear();

    const QList<PersistentModel *> deleted = std::exchange(m_pendingDeletes, {});
    if (!deleted.isEmpty()) {
        for (PersistentModel *o : deleted) {
            o->m_inDatabase = false;
            o->m_queued = false;
            o->m_dirty = 0;
            o->detachFromParent();
            table(o->entity())->byId.remove(o->m_pk);
            o->m_store = nullptr;
            m_released.append(o);
        }
        for (auto &t : m_tables)
            t->objects.removeIf([](PersistentModel *o) { return o->m_store == nullptr; });
        scheduleContentsChanged();
    }
    m_lastStats = stats;
    return std::nullopt;
}

} // namespace store
