// Rows written ahead of their objects' insert (Store::stage): written into
// the file's own tables, each listed in the staged rows table, in short
// transactions of their own outside any save. Listed rows are not the
// store's: open() never loads them (and a later staging or save drops those
// an earlier run left, e.g. after a crash). The save that writes the
// objects takes the rows it keeps off the list in its transaction, which
// makes them the store's at once: no row is copied or encoded again there,
// and the file's pages were written while the rows were staged.
//
// Bookkeeping: every listed row belongs either to a staged object
// (m_staged) or to one that is gone (Table::abandoned, dropped with the
// next staging or save, or as soon as nothing is staged any more). Counters
// change only once the statements that changed the rows are committed.

#include "store/Store.h"

#include "store/StoreTables.h"

#include <QFile>
#include <QSqlDatabase>
#include <QStringList>
#include <QThreadPool>
#include <QVarLengthArray>

#include <fcntl.h>
#include <unistd.h>

namespace store {

using namespace internal;

namespace {

QString columnList(const StoreEntity &e)
{
    QStringList names{QStringLiteral("pk")};
    for (const StoreColumn &c : e.columns)
        names << quoted(c.name);
    return names.join(QLatin1Char(','));
}

bool exec(sqlite3 *raw, const char *sql)
{
    return sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool prepared(std::unique_ptr<RawStatement> &statement, sqlite3 *raw, const QString &sql)
{
    if (statement)
        return true;
    auto made = std::make_unique<RawStatement>();
    if (!made->prepare(raw, sql))
        return false;
    statement = std::move(made);
    return true;
}

// The table's name as a value in the list (a name of the schema, never outside input).
QString listed(const StoreEntity &e)
{
    return QStringLiteral("'%1'").arg(QString::fromLatin1(e.table).replace(QLatin1Char('\''), QStringLiteral("''")));
}

// A transaction of staged rows only. It is not synced to the disk on its
// own commit (Store::syncStagedSoon does it off the main thread): the next
// save's commit syncs the journal with all frames before it, and staged
// rows lost to a power cut before that are simply not there (the list and
// the rows go together).
class StagingTransaction
{
public:
    explicit StagingTransaction(sqlite3 *raw) : m_raw(raw)
    {
        exec(m_raw, "PRAGMA synchronous=NORMAL");
        m_open = exec(m_raw, "BEGIN");
    }
    ~StagingTransaction()
    {
        if (m_open)
            exec(m_raw, "ROLLBACK");
        exec(m_raw, "PRAGMA synchronous=FULL");
    }
    bool isOpen() const { return m_open; }
    bool commit()
    {
        if (!m_open || !exec(m_raw, "COMMIT"))
            return false;
        m_open = false;
        return true;
    }

private:
    sqlite3 *m_raw;
    bool m_open = false;
};

} // namespace

bool Store::stage(const QList<PersistentModel *> &objects, const PersistentModel *parent)
{
    if (!m_open || objects.isEmpty())
        return false;
    if (parent && (parent->m_store != this || parent->m_deleted))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    sqlite3 *const raw = sqliteHandle(db);
    // Only outside a transaction: the staged rows are committed on their own.
    if (!raw || !sqlite3_get_autocommit(raw))
        return false;
    return stageObjects(raw, objects, parent);
}

bool Store::stageObjects(sqlite3 *raw, const QList<PersistentModel *> &objects, const PersistentModel *parent)
{
    // An object staged again gets a new row.
    for (PersistentModel *o : objects) {
        if (o && o->m_stagedIn)
            o->m_stagedIn->unstage(o);
    }
    struct Entry
    {
        PersistentModel *object;
        Staged staged;
    };
    QList<Entry> entries;
    entries.reserve(objects.size());
    for (PersistentModel *o : objects) {
        if (!o || o->m_store || o->m_deleted)
            continue;
        Table *t = table(o->entity());
        if (!t)
            continue;
        entries.append(Entry{o, Staged{t, 0, 0, {}}});
    }
    if (entries.isEmpty())
        return false;
    StagingTransaction transaction(raw);
    if (!transaction.isOpen())
        return false;
    bool ok = true;
    for (auto &t : m_tables)
        ok = ok && dropAbandonedRows(raw, t.get());
    for (Entry &entry : entries) {
        if (!ok)
            break;
        PersistentModel *o = entry.object;
        Table *t = entry.staged.table;
        const StoreEntity &e = *t->entity;
        const int n = int(e.columns.size());
        if ((!t->stageInsert
             && !prepared(t->stageInsert, raw,
                          QStringLiteral("INSERT INTO main.%1 (%2) VALUES (?%3)")
                              .arg(quoted(e.table), columnList(e), QStringLiteral(",?").repeated(n))))
            || (!t->stageNote
                && !prepared(t->stageNote, raw,
                             QStringLiteral("INSERT INTO main.%1 (tbl, pk) VALUES (%2, ?)")
                                 .arg(quoted(kStagedRowsTable), listed(e))))) {
            ok = false;
            break;
        }
        entry.staged.pk = t->nextId++;
        // The values stay alive until the row is written (bound without copies).
        QVarLengthArray<QVariant, 40> values;
        values.reserve(n + 1);
        values.append(QVariant(qlonglong(entry.staged.pk)));
        for (int c = 0; c < n; ++c) {
            if (c == e.parentColumn && parent)
                values.append(QVariant(qlonglong(parent->m_pk)));
            else
                values.append(o->columnValue(c));
        }
        if (e.keyColumn >= 0)
            entry.staged.key = values.at(e.keyColumn + 1).toString();
        if (e.parentColumn >= 0) {
            const QVariant p = values.at(e.parentColumn + 1);
            entry.staged.parentPk = p.isNull() ? 0 : p.toLongLong();
        }
        RawStatement &q = *t->stageInsert;
        for (int c = 0; c <= n && ok; ++c)
            ok = q.bind(c, values.at(c));
        ok = ok ? q.step() : (q.clear(), false);
        ok = ok && t->stageNote->bindInt64(0, entry.staged.pk) && t->stageNote->step();
    }
    if (!ok || !transaction.commit())
        return false;
    syncStagedSoon();
    for (auto &t : m_tables) {
        t->stagedRows -= t->abandoned.size();
        t->abandoned.clear();
    }
    for (const Entry &entry : std::as_const(entries)) {
        PersistentModel *o = entry.object;
        m_staged.insert(o, entry.staged);
        o->m_stagedIn = this;
        o->m_dirty = 0; // from here on: the columns changed since staging
        ++entry.staged.table->stagedRows;
    }
    return true;
}

void Store::syncStagedSoon()
{
    // The frames of the staged rows go to the disk while the caller goes
    // on (a listing's next pages travel), so that the commit of the save
    // that keeps them has little left to sync. One sync at a time; one
    // asked for meanwhile runs once more after it.
    if (m_path.isEmpty() || m_path == QLatin1String(":memory:"))
        return;
    const std::shared_ptr<std::atomic<int>> state = m_stagedSync; // 0 idle, 1 syncing, 2 once more
    int seen = state->load();
    for (;;) {
        if (seen == 2)
            return;
        if (state->compare_exchange_weak(seen, seen + 1))
            break;
    }
    if (seen == 1)
        return;
    const QByteArray journal = QFile::encodeName(m_path + QStringLiteral("-wal"));
    QThreadPool::globalInstance()->start([state, journal] {
        for (;;) {
            const int fd = ::open(journal.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fdatasync(fd);
                ::close(fd);
            }
            int expected = 1;
            if (state->compare_exchange_strong(expected, 0))
                return;
            state->store(1);
        }
    });
}

void Store::unstage(PersistentModel *object)
{
    object->m_stagedIn = nullptr;
    const auto it = m_staged.constFind(object);
    if (it == m_staged.constEnd())
        return;
    it->table->abandoned.append(it->pk);
    m_staged.erase(it);
    if (m_staged.isEmpty())
        releaseStaging();
}

void Store::releaseStaging()
{
    if (!m_open || !m_staged.isEmpty())
        return;
    bool any = false;
    for (auto &t : m_tables)
        any = any || !t->abandoned.isEmpty();
    if (!any)
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    sqlite3 *const raw = sqliteHandle(db);
    if (!raw || !sqlite3_get_autocommit(raw))
        return; // within a save: it drops them
    StagingTransaction transaction(raw);
    if (!transaction.isOpen())
        return;
    for (auto &t : m_tables) {
        if (!dropAbandonedRows(raw, t.get()))
            return; // they stay abandoned, dropped by the next staging or save
    }
    if (!transaction.commit())
        return;
    for (auto &t : m_tables) {
        t->stagedRows -= t->abandoned.size();
        t->abandoned.clear();
    }
}

void Store::dropAllStaged()
{
    for (auto it = m_staged.cbegin(); it != m_staged.cend(); ++it)
        const_cast<PersistentModel *>(it.key())->m_stagedIn = nullptr;
    m_staged.clear();
}

bool Store::stagedRowHolds(const PersistentModel *object, const Staged &staged) const
{
    const StoreEntity &e = *staged.table->entity;
    const quint64 parentBit = e.parentColumn >= 0 ? quint64(1) << e.parentColumn : 0;
    if (object->m_pk != staged.pk || (object->m_dirty & ~parentBit) != 0)
        return false;
    if (e.parentColumn < 0)
        return true;
    const QVariant p = object->columnValue(e.parentColumn);
    return (p.isNull() ? 0 : p.toLongLong()) == staged.parentPk;
}

bool Store::dropAbandonedRows(sqlite3 *raw, Table *t)
{
    if (t->abandoned.isEmpty())
        return true;
    const StoreEntity &e = *t->entity;
    if (t->abandoned.size() == t->stagedRows) {
        if (!prepared(t->dropAll, raw,
                      QStringLiteral("DELETE FROM main.%1 WHERE pk IN (SELECT pk FROM main.%2 WHERE tbl=%3)")
                          .arg(quoted(e.table), quoted(kStagedRowsTable), listed(e)))
            || !prepared(t->settleAll, raw,
                         QStringLiteral("DELETE FROM main.%1 WHERE tbl=%2").arg(quoted(kStagedRowsTable), listed(e))))
            return false;
        return t->dropAll->step() && t->settleAll->step();
    }
    if (!prepared(t->dropOne, raw, QStringLiteral("DELETE FROM main.%1 WHERE pk=?").arg(quoted(e.table)))
        || !prepared(t->settleOne, raw,
                     QStringLiteral("DELETE FROM main.%1 WHERE tbl=%2 AND pk=?").arg(quoted(kStagedRowsTable), listed(e))))
        return false;
    for (const qint64 pk : std::as_const(t->abandoned)) {
        if (!t->dropOne->bindInt64(0, pk) || !t->dropOne->step())
            return false;
        if (!t->settleOne->bindInt64(0, pk) || !t->settleOne->step())
            return false;
    }
    return true;
}

std::optional<StoreError> Store::settleStagedRows(sqlite3 *raw, Table *t, const QList<qint64> &kept,
                                                  const QList<qint64> &dropped)
{
    const StoreEntity &e = *t->entity;
    auto fail = [&e, raw](const QString &text) {
        return std::optional<StoreError>(StoreError{
            QStringLiteral("%1: %2").arg(QLatin1String(e.table), text.isEmpty() ? errorText(sqliteError(raw)) : text)});
    };
    // Rows of objects that are gone, or that are written anew (changed since
    // staging, or deleted before this save), leave the file first.
    if (!dropped.isEmpty()) {
        const QList<qint64> gone = t->abandoned + dropped;
        if (!prepared(t->dropOne, raw, QStringLiteral("DELETE FROM main.%1 WHERE pk=?").arg(quoted(e.table)))
            || !prepared(t->settleOne, raw,
                         QStringLiteral("DELETE FROM main.%1 WHERE tbl=%2 AND pk=?")
                             .arg(quoted(kStagedRowsTable), listed(e))))
            return fail({});
        for (const qint64 pk : gone) {
            if (!t->dropOne->bindInt64(0, pk) || !t->dropOne->step() || !t->settleOne->bindInt64(0, pk)
                || !t->settleOne->step())
                return fail({});
        }
    } else if (!dropAbandonedRows(raw, t)) {
        return fail({});
    }
    if (kept.isEmpty())
        return std::nullopt;
    // The rows kept become the store's: off the list. Every listed row is
    // kept (the usual case: one batch, saved whole): one statement.
    if (kept.size() == t->stagedRows - t->abandoned.size() - dropped.size()) {
        if (!prepared(t->settleAll, raw,
                      QStringLiteral("DELETE FROM main.%1 WHERE tbl=%2").arg(quoted(kStagedRowsTable), listed(e))))
            return fail({});
        if (!t->settleAll->step())
            return fail(t->settleAll->error());
        if (sqlite3_changes(raw) != kept.size())
            return fail(QStringLiteral("staged rows are missing"));
        return std::nullopt;
    }
    if (!prepared(t->settleOne, raw,
                  QStringLiteral("DELETE FROM main.%1 WHERE tbl=%2 AND pk=?").arg(quoted(kStagedRowsTable), listed(e))))
        return fail({});
    for (const qint64 pk : kept) {
        if (!t->settleOne->bindInt64(0, pk) || !t->settleOne->step())
            return fail(t->settleOne->error());
        if (sqlite3_changes(raw) != 1)
            return fail(QStringLiteral("staged row %1 is missing").arg(pk));
    }
    return std::nullopt;
}

void Store::settleStaged(const QList<PersistentModel *> &joined)
{
    // The rows of gone objects the save dropped are out of the file.
    for (auto &t : m_tables) {
        t->stagedRows -= t->abandoned.size();
        t->abandoned.clear();
    }
    // Objects that joined the store are done with staging: their rows were
    // taken off the list (kept as theirs, or dropped and written anew).
    // Every staged object joined (a listing's save): the list is done with
    // at once.
    if (joined.size() == m_staged.size()) {
        for (PersistentModel *o : joined)
            o->m_stagedIn = nullptr;
        m_staged.clear();
        for (auto &t : m_tables)
            t->stagedRows = 0;
        return;
    }
    for (PersistentModel *o : joined) {
        const auto it = m_staged.constFind(o);
        if (it != m_staged.constEnd()) {
            --it->table->stagedRows;
            m_staged.erase(it);
        }
        o->m_stagedIn = nullptr;
    }
}

} // namespace store
