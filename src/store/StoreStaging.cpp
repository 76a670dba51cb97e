// Rows written ahead of their objects' insert (Store::stage): a table per
// entity in a database in memory attached to the store's own connection
// (never the file), filled outside any save; the save that writes the
// objects copies their rows into the file's table inside its transaction.
//
// Bookkeeping: every row of a staging table belongs either to a staged
// object (m_staged) or to one that is gone or saved (Table::abandoned,
// dropped by the next staging or save). Counters change only once the
// statements that changed the rows are committed. Once no object is staged
// any more, the database in memory is let go as a whole (no row by row
// deletion in anyone's way).

#include "store/Store.h"

#include "store/StoreTables.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVarLengthArray>

namespace store {

using namespace internal;

namespace {

constexpr const char *kStagingDatabase = "store_staging";

QString stagingTable(const StoreEntity &e)
{
    return QStringLiteral("%1.%2").arg(QLatin1String(kStagingDatabase), quoted(e.table));
}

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
    // The table of an entity's staged rows (made when first needed).
    auto ensureTable = [this, raw](Table *t) {
        if (t->stagingCreated)
            return true;
        if (!m_stagingAttached) {
            const QByteArray attach = QByteArray("ATTACH DATABASE ':memory:' AS ") + kStagingDatabase;
            m_stagingAttached = exec(raw, attach.constData());
            if (!m_stagingAttached)
                return false;
        }
        // The columns of the file's table as they are there (their order,
        // types and defaults), so that the save's copy moves whole rows.
        const StoreEntity &e = *t->entity;
        const QByteArray info = QStringLiteral("PRAGMA main.table_info(%1)").arg(quoted(e.table)).toUtf8();
        sqlite3_stmt *q = nullptr;
        if (sqlite3_prepare_v2(raw, info.constData(), int(info.size()), &q, nullptr) != SQLITE_OK)
            return false;
        QStringList cols;
        while (sqlite3_step(q) == SQLITE_ROW) {
            auto text = [q](int c) {
                const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(q, c));
                return chars ? QString::fromUtf8(chars) : QString();
            };
            const QString name = text(1);
            QString column = QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                + QLatin1Char('"');
            if (sqlite3_column_int(q, 5) > 0) {
                column += QStringLiteral(" INTEGER PRIMARY KEY");
            } else {
                column += QLatin1Char(' ') + text(2);
                if (sqlite3_column_int(q, 3) != 0)
                    column += QStringLiteral(" NOT NULL");
                if (sqlite3_column_type(q, 4) != SQLITE_NULL)
                    column += QStringLiteral(" DEFAULT ") + text(4);
            }
            cols << column;
        }
        sqlite3_finalize(q);
        if (cols.isEmpty())
            return false;
        const QByteArray sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                                   .arg(stagingTable(e), cols.join(QStringLiteral(", ")))
                                   .toUtf8();
        t->stagingCreated = exec(raw, sql.constData());
        return t->stagingCreated;
    };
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
        if (!t || !ensureTable(t))
            continue;
        entries.append(Entry{o, Staged{t, 0, 0, {}}});
    }
    if (entries.isEmpty())
        return false;
    if (!exec(raw, "BEGIN"))
        return false;
    bool ok = true;
    for (auto &t : m_tables)
        ok = ok && (!t->stagingCreated || dropAbandonedRows(raw, t.get()));
    for (Entry &entry : entries) {
        if (!ok)
            break;
        PersistentModel *o = entry.object;
        Table *t = entry.staged.table;
        const StoreEntity &e = *t->entity;
        const int n = int(e.columns.size());
        if (!t->stageInsert
            && !prepared(t->stageInsert, raw,
                         QStringLiteral("INSERT INTO %1 (%2) VALUES (?%3)")
                             .arg(stagingTable(e), columnList(e), QStringLiteral(",?").repeated(n)))) {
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
    }
    if (!ok || !exec(raw, "COMMIT")) {
        exec(raw, "ROLLBACK");
        return false;
    }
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
    if (!m_stagingAttached || !m_staged.isEmpty())
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    sqlite3 *const raw = sqliteHandle(db);
    if (!raw || !sqlite3_get_autocommit(raw))
        return; // within a save: it lets go after its commit
    for (auto &t : m_tables) {
        t->stageInsert.reset();
        t->copyAll.reset();
        t->copyOne.reset();
        t->dropAll.reset();
        t->dropOne.reset();
    }
    const QByteArray detach = QByteArray("DETACH DATABASE ") + kStagingDatabase;
    if (!exec(raw, detach.constData()))
        return; // its rows stay abandoned, dropped by the next staging
    m_stagingAttached = false;
    for (auto &t : m_tables) {
        t->stagingCreated = false;
        t->stagedRows = 0;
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
    const QString table = stagingTable(*t->entity);
    if (t->abandoned.size() == t->stagedRows) {
        if (!prepared(t->dropAll, raw, QStringLiteral("DELETE FROM %1").arg(table)))
            return false;
        return t->dropAll->step();
    }
    if (!prepared(t->dropOne, raw, QStringLiteral("DELETE FROM %1 WHERE pk=?").arg(table)))
        return false;
    for (const qint64 pk : std::as_const(t->abandoned)) {
        if (!t->dropOne->bindInt64(0, pk) || !t->dropOne->step())
            return false;
    }
    return true;
}

std::optional<StoreError> Store::copyStagedRows(sqlite3 *raw, Table *t, const QList<qint64> &pks)
{
    const StoreEntity &e = *t->entity;
    const bool bulk = pks.size() == t->stagedRows - t->abandoned.size();
    const bool ready = bulk ? bool(t->copyAll) : bool(t->copyOne);
    const QString from = ready ? QString() : stagingTable(e);
    const QString cols = ready ? QString() : columnList(e);
    auto fail = [&e, raw](const QString &text) {
        return std::optional<StoreError>(StoreError{
            QStringLiteral("%1: %2").arg(QLatin1String(e.table), text.isEmpty() ? errorText(sqliteError(raw)) : text)});
    };
    if (!dropAbandonedRows(raw, t))
        return fail({});
    if (pks.isEmpty())
        return std::nullopt;
    // Every row there is wanted (the usual case: one batch, saved whole):
    // one statement copies them, whole records as they are (the staging
    // table has the file table's columns in their order). The staged rows stay where they are until
    // the staging is let go (or dropped by a later staging).
    if (bulk) {
        if (!t->copyAll
            && !prepared(t->copyAll, raw, QStringLiteral("INSERT INTO main.%1 SELECT * FROM %2")
                                              .arg(quoted(e.table), from)))
            return fail({});
        if (!t->copyAll->step())
            return fail(t->copyAll->error());
        if (sqlite3_changes(raw) != pks.size())
            return fail(QStringLiteral("staged rows are missing"));
        return std::nullopt;
    }
    if (!t->copyOne
        && !prepared(t->copyOne, raw, QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3 WHERE pk=?")
                                          .arg(quoted(e.table), cols, from)))
        return fail({});
    for (const qint64 pk : pks) {
        if (!t->copyOne->bindInt64(0, pk) || !t->copyOne->step())
            return fail(t->copyOne->error());
        if (sqlite3_changes(raw) != 1)
            return fail(QStringLiteral("staged row %1 is missing").arg(pk));
    }
    return std::nullopt;
}

void Store::settleStaged(const QList<PersistentModel *> &joined)
{
    // The rows the save dropped are gone from the staging tables.
    for (auto &t : m_tables) {
        t->stagedRows -= t->abandoned.size();
        t->abandoned.clear();
    }
    // Objects that joined the store are done with staging; their rows (copied
    // or not: a changed object, or one deleted before the save) are dropped
    // with the staging, or by a later one.
    for (PersistentModel *o : joined) {
        const auto it = m_staged.constFind(o);
        if (it != m_staged.constEnd()) {
            it->table->abandoned.append(it->pk);
            m_staged.erase(it);
        }
        o->m_stagedIn = nullptr;
    }
    releaseStaging();
}

} // namespace store
