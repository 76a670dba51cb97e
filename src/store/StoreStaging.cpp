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
// own commit (the writer thread syncs the journal once it has nothing more
// to write): the next save's commit syncs the journal with all frames before
// it, and staged rows lost to a power cut before that are simply not there
// (the list and the rows go together). `restore`: the connection is the
// main one, which commits with synchronous=FULL otherwise.
class StagingTransaction
{
public:
    StagingTransaction(sqlite3 *raw, bool restore) : m_raw(raw), m_restore(restore)
    {
        if (m_restore)
            exec(m_raw, "PRAGMA synchronous=NORMAL");
        m_open = exec(m_raw, "BEGIN");
    }
    ~StagingTransaction()
    {
        if (m_open)
            exec(m_raw, "ROLLBACK");
        if (m_restore)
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
    bool m_restore;
    bool m_open = false;
};

} // namespace

// ---- the writer thread -------------------------------------------------------

namespace internal {

StagingWriter::StagingWriter(const QString &path) : m_path(QFile::encodeName(path)), m_thread([this] { run(); })
{
}

StagingWriter::~StagingWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StagingWriter::post(Job job, bool awaited)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.emplace_back(std::move(job), awaited);
        if (awaited)
            ++m_posted;
    }
    m_wake.notify_all();
}

void StagingWriter::syncJournal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.emplace_back(Job(), true);
        ++m_posted;
        ++m_syncsAsked;
    }
    m_wake.notify_all();
}

void StagingWriter::syncJournalNow()
{
    quint64 asked = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_syncsDone == m_syncsAsked)
            return;
        asked = m_syncsAsked;
    }
    syncJournalFile();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncsDone = std::max(m_syncsDone, asked);
}

void StagingWriter::syncJournalFile() const
{
    const QByteArray journal = m_path + "-wal";
    const int fd = ::open(journal.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

void StagingWriter::waitUntil(const std::function<bool()> &done)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, done);
}

void StagingWriter::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished == m_posted; });
}

void StagingWriter::run()
{
    sqlite3 *db = nullptr;
    // The connection is this thread's alone: SQLite need not lock it for
    // every call (rows are bound a column at a time).
    if (sqlite3_open_v2(m_path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        m_broken = true;
    } else {
        // A save on the main connection holds the file's write lock for a
        // moment: the writer waits for it.
        sqlite3_busy_timeout(db, 10000);
        exec(db, "PRAGMA synchronous=NORMAL");
        // Checkpoints are the store's to ask for (after its saves), never
        // taken by a staging commit on its own: that would hold up the rows
        // a save waits for.
        sqlite3_wal_autocheckpoint(db, 0);
    }
    StatementCache cache(db);
    bool unsynced = false;
    for (;;) {
        std::pair<Job, bool> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (job.first)
            job.first(cache);
        job.first = nullptr;
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (job.second)
                ++m_finished;
            more = !m_jobs.empty();
        }
        m_done.notify_all();
        unsynced = unsynced || job.second;
        if (!more && unsynced) {
            // The staged rows' frames go to the disk while the caller goes
            // on (a listing's next pages travel), so that the commit of the
            // save that keeps them has little left to sync; so do those of
            // a save that did not wait for the disk (syncJournal()).
            quint64 asked = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                asked = m_syncsAsked;
            }
            syncJournalFile();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_syncsDone = std::max(m_syncsDone, asked);
            }
            unsynced = false;
        }
    }
    cache.clear();
    sqlite3_close(db);
}

} // namespace internal

// ---- staging -----------------------------------------------------------------

// What one staging writes, made on the main thread and written by the
// writer (or by the main connection, for a store in memory): rows of gone
// objects dropped, new rows written and listed, in one transaction.
struct Store::StagingJob
{
    struct Drop
    {
        Table *table = nullptr; // (not touched off the main thread)
        QList<qint64> pks;
        bool all = false; // every listed row of the table
        QString dropAll, settleAll, dropOne, settleOne;
    };
    struct Rows
    {
        Table *table = nullptr; // (not touched off the main thread)
        // One row's insert, and one of `run` rows at a time (each statement
        // has its cost beyond the rows': fewer of them for many rows); its
        // listing row by row, and of a run of pks at once.
        QString insert, insertRun, note, noteRun;
        int width = 0; // values per row: pk and the columns
        qsizetype run = 1;
        QList<const PersistentModel *> objects;
        QList<qint64> pks;
        BoundValues values; // width per row
    };
    QList<Drop> drops;
    QList<Rows> rows;
    std::atomic<bool> ok{false};
    // Whether the writer has taken the job up: queued until then; the main
    // thread may take a queued one back instead (it then writes nothing).
    enum State { queued, writing, written, takenBack };
    std::atomic<int> state{queued};

    // On the writer: the job unless it was taken back.
    void run(internal::StatementCache &cache)
    {
        int expected = queued;
        if (!state.compare_exchange_strong(expected, writing))
            return;
        write(cache, false);
        state = written;
    }
    bool settled() const
    {
        const int s = state.load();
        return s == written || s == takenBack;
    }

    void write(internal::StatementCache &cache, bool mainConnection)
    {
        writeRows(cache, mainConnection);
        // The values are done with, written or not (the job waits to be
        // taken in by the main thread).
        for (Rows &r : rows)
            r.values.clear();
    }

    void writeRows(internal::StatementCache &cache, bool mainConnection)
    {
        sqlite3 *const raw = cache.db();
        if (!raw)
            return;
        StagingTransaction transaction(raw, mainConnection);
        if (!transaction.isOpen())
            return;
        for (const Drop &d : std::as_const(drops)) {
            if (d.all) {
                RawStatement *rows = cache.get(d.dropAll);
                RawStatement *list = cache.get(d.settleAll);
                if (!rows || !list || !rows->step() || !list->step())
                    return;
                continue;
            }
            RawStatement *row = cache.get(d.dropOne);
            RawStatement *listed = cache.get(d.settleOne);
            if (!row || !listed)
                return;
            for (const qint64 pk : d.pks) {
                if (!row->bindInt64(0, pk) || !row->step() || !listed->bindInt64(0, pk) || !listed->step())
                    return;
            }
        }
        for (const Rows &r : std::as_const(rows)) {
            const qsizetype n = r.pks.size();
            qsizetype i = 0;
            // Runs of rows in one statement, the rest one by one.
            if (r.run > 1 && n >= r.run) {
                RawStatement *run = cache.get(r.insertRun);
                if (!run)
                    return;
                for (; i + r.run <= n; i += r.run) {
                    if (!bindRows(*run, r, i, r.run) || !run->step())
                        return;
                }
            }
            if (i < n) {
                RawStatement *insert = cache.get(r.insert);
                if (!insert)
                    return;
                for (; i < n; ++i) {
                    if (!bindRows(*insert, r, i, 1) || !insert->step())
                        return;
                }
            }
            // The pks of one staging of a table follow each other: listed
            // in one statement.
            if (n > 1 && r.pks.last() - r.pks.first() == n - 1) {
                RawStatement *listRun = cache.get(r.noteRun);
                if (!listRun || !listRun->bindInt64(0, r.pks.first()) || !listRun->bindInt64(1, r.pks.last())
                    || !listRun->step() || sqlite3_changes(raw) != n)
                    return;
                continue;
            }
            RawStatement *note = cache.get(r.note);
            if (!note)
                return;
            for (const qint64 pk : r.pks) {
                if (!note->bindInt64(0, pk) || !note->step())
                    return;
            }
        }
        ok = transaction.commit();
    }

    // The rows of a staging of `count` objects of the table, with their statements.
    static Rows rowsFor(Table *t, qsizetype count);

    // Rows of one staging inserted by one statement, at most (within the
    // values a statement takes in any SQLite build: 999).
    static qsizetype insertRun(int width) { return std::clamp<qsizetype>(999 / width, 1, 16); }

    static bool bindRows(RawStatement &statement, const Rows &r, qsizetype first, qsizetype count)
    {
        const qsizetype values = count * r.width;
        const qsizetype at = first * r.width;
        for (qsizetype v = 0; v < values; ++v) {
            if (!statement.bind(int(v), r.values, at + v)) {
                statement.clear();
                return false;
            }
        }
        return true;
    }
};

// One object's row as stage() writes it, after `values`: a place for its pk
// (0 until placed), then its columns, the parent column as `parent`'s id when
// given. `key` and `parentPk`: the key column's text and the parent column.
void Store::appendStagedRow(internal::BoundValues &values, const PersistentModel *o, const StoreEntity &e,
                            const QVariant &parent, QString &key, qint64 &parentPk)
{
    values.append(QVariant(qlonglong(0)));
    const int n = int(e.columns.size());
    for (int c = 0; c < n; ++c) {
        const QVariant value = c == e.parentColumn && parent.isValid() ? parent : o->columnValue(c);
        if (c == e.keyColumn)
            key = value.toString();
        if (c == e.parentColumn)
            parentPk = value.isNull() ? 0 : value.toLongLong();
        values.append(value);
    }
}

StagedRows::StagedRows() = default;
StagedRows::~StagedRows() = default;
StagedRows::StagedRows(StagedRows &&other) noexcept = default;
StagedRows &StagedRows::operator=(StagedRows &&other) noexcept = default;

StagedRows StagedRows::of(const QList<PersistentModel *> &objects)
{
    StagedRows out;
    if (objects.isEmpty())
        return out;
    const StoreEntity &e = objects.first()->entity();
    for (const PersistentModel *o : objects) {
        if (!o || &o->entity() != &e || o->m_store || o->m_deleted || o->m_stagedIn)
            return out;
    }
    const qsizetype width = qsizetype(e.columns.size()) + 1;
    auto values = std::make_unique<internal::BoundValues>();
    values->reserve(objects.size() * width);
    out.m_keys.reserve(objects.size());
    out.m_parentPks.reserve(objects.size());
    for (PersistentModel *o : objects) {
        QString key;
        qint64 parentPk = 0;
        Store::appendStagedRow(*values, o, e, QVariant(), key, parentPk);
        out.m_keys.append(key);
        out.m_parentPks.append(parentPk);
        o->m_dirty = 0; // from here on: the columns changed since
    }
    out.m_entity = &e;
    out.m_objects = QList<const PersistentModel *>(objects.cbegin(), objects.cend());
    out.m_values = std::move(values);
    return out;
}

void StagedRows::append(StagedRows &&more)
{
    if (more.isEmpty())
        return;
    if (isEmpty()) {
        *this = std::move(more);
        return;
    }
    if (more.m_entity != m_entity) {
        *this = StagedRows(); // of two entities: of no use
        return;
    }
    m_objects.append(more.m_objects);
    m_keys.append(std::move(more.m_keys));
    m_parentPks.append(more.m_parentPks);
    m_values->append(std::move(*more.m_values));
    more = StagedRows();
}

Store::StagingJob::Rows Store::StagingJob::rowsFor(Table *t, qsizetype count)
{
    const StoreEntity &e = *t->entity;
    const int n = int(e.columns.size());
    StagingJob::Rows r;
    r.table = t;
    r.width = n + 1;
    const QString row = QStringLiteral("(?%1)").arg(QStringLiteral(",?").repeated(n));
    r.insert = QStringLiteral("INSERT INTO main.%1 (%2) VALUES %3").arg(quoted(e.table), columnList(e), row);
    r.run = StagingJob::insertRun(r.width);
    const QStringList run(r.run, row);
    r.insertRun = QStringLiteral("INSERT INTO main.%1 (%2) VALUES %3")
                      .arg(quoted(e.table), columnList(e), run.join(QLatin1Char(',')));
    r.note = QStringLiteral("INSERT INTO main.%1 (tbl, pk) VALUES (%2, ?)").arg(quoted(kStagedRowsTable), listed(e));
    r.noteRun = QStringLiteral("WITH RECURSIVE run(pk) AS (VALUES(?1) UNION ALL SELECT pk+1 FROM run WHERE pk<?2) "
                               "INSERT INTO main.%1 (tbl, pk) SELECT %2, pk FROM run")
                    .arg(quoted(kStagedRowsTable), listed(e));
    r.values.reserve(count * r.width);
    r.objects.reserve(count);
    r.pks.reserve(count);
    return r;
}

bool Store::stage(const QList<PersistentModel *> &objects, const PersistentModel *parent)
{
    if (!m_open || objects.isEmpty())
        return false;
    if (parent && (parent->m_store != this || parent->m_deleted))
        return false;
    // An object staged again gets a new row.
    for (PersistentModel *o : objects) {
        if (o && o->m_stagedIn)
            o->m_stagedIn->unstage(o);
    }
    auto job = std::make_shared<StagingJob>();
    const QVariant parentValue = parent ? QVariant(qlonglong(parent->m_pk)) : QVariant();
    for (PersistentModel *o : objects) {
        if (!o || o->m_store || o->m_deleted)
            continue;
        Table *t = table(o->entity());
        if (!t)
            continue;
        // The objects are mostly of one table.
        if (job->rows.isEmpty() || job->rows.last().table != t) {
            auto same = std::find_if(job->rows.begin(), job->rows.end(),
                                     [t](const StagingJob::Rows &r) { return r.table == t; });
            if (same == job->rows.end())
                job->rows.append(StagingJob::rowsFor(t, objects.size()));
            else
                std::rotate(same, same + 1, job->rows.end()); // to the end
        }
        StagingJob::Rows &rows = job->rows.last();
        Staged staged{t, t->nextId++, 0, {}};
        const qsizetype at = rows.values.size();
        appendStagedRow(rows.values, o, *t->entity, parentValue, staged.key, staged.parentPk);
        rows.values.setInt64(at, staged.pk);
        rows.objects.append(o);
        rows.pks.append(staged.pk);
        // Listed from here on; taken back should the rows not be written.
        m_staged.insert(o, staged);
        o->m_stagedIn = this;
        o->m_dirty = 0; // from here on: the columns changed since staging
        ++t->stagedRows;
    }
    if (job->rows.isEmpty())
        return false;
    takeAbandoned(*job);
    runStaging(job);
    return true;
}

bool Store::stage(const QList<PersistentModel *> &objects, const PersistentModel *parent, StagedRows &&made)
{
    // The rows made ahead serve when they are these objects' as they are now.
    Table *t = m_open && !made.isEmpty() ? table(*made.m_entity) : nullptr;
    bool fit = t && made.m_objects.size() == objects.size() && (!parent || (parent->m_store == this && !parent->m_deleted));
    for (qsizetype i = 0; fit && i < objects.size(); ++i) {
        const PersistentModel *o = objects.at(i);
        fit = o == made.m_objects.at(i) && !o->m_store && !o->m_deleted && !o->m_stagedIn && o->m_dirty == 0;
    }
    if (!fit)
        return stage(objects, parent);
    const StoreEntity &e = *t->entity;
    auto job = std::make_shared<StagingJob>();
    StagingJob::Rows rows = StagingJob::rowsFor(t, 0);
    rows.values = std::move(*made.m_values);
    rows.objects = std::move(made.m_objects);
    rows.pks.reserve(objects.size());
    m_staged.reserve(m_staged.size() + objects.size());
    const qsizetype parentAt = e.parentColumn >= 0 && parent ? 1 + e.parentColumn : -1;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        PersistentModel *o = objects.at(i);
        Staged staged{t, t->nextId++, made.m_parentPks.at(i), made.m_keys.at(i)};
        rows.values.setInt64(i * rows.width, staged.pk);
        if (parentAt >= 0) {
            rows.values.setInt64(i * rows.width + parentAt, parent->m_pk);
            staged.parentPk = parent->m_pk;
        }
        rows.pks.append(staged.pk);
        m_staged.insert(o, staged);
        o->m_stagedIn = this;
        ++t->stagedRows;
    }
    job->rows.append(std::move(rows));
    takeAbandoned(*job);
    runStaging(job);
    return true;
}

void Store::takeAbandoned(StagingJob &job)
{
    for (auto &t : m_tables) {
        if (t->abandoned.isEmpty())
            continue;
        const StoreEntity &e = *t->entity;
        StagingJob::Drop d;
        d.table = t.get();
        // Every listed row (none on its way in or out meanwhile): one statement.
        d.all = t->abandoned.size() == t->stagedRows && m_stagingJobs.isEmpty();
        d.pks = std::exchange(t->abandoned, {});
        d.dropAll = QStringLiteral("DELETE FROM main.%1 WHERE pk IN (SELECT pk FROM main.%2 WHERE tbl=%3)")
                        .arg(quoted(e.table), quoted(kStagedRowsTable), listed(e));
        d.settleAll = QStringLiteral("DELETE FROM main.%1 WHERE tbl=%2").arg(quoted(kStagedRowsTable), listed(e));
        d.dropOne = QStringLiteral("DELETE FROM main.%1 WHERE pk=?").arg(quoted(e.table));
        d.settleOne = QStringLiteral("DELETE FROM main.%1 WHERE tbl=%2 AND pk=?").arg(quoted(kStagedRowsTable), listed(e));
        job.drops.append(std::move(d));
    }
}

internal::StagingWriter *Store::writer()
{
    if (!m_writer && m_open && !m_path.isEmpty() && m_path != QLatin1String(":memory:"))
        m_writer = std::make_unique<internal::StagingWriter>(m_path);
    return m_writer.get();
}

void Store::runStaging(const std::shared_ptr<StagingJob> &job)
{
    m_stagingJobs.append(job);
    if (internal::StagingWriter *w = writer()) {
        w->post([job](internal::StatementCache &cache) { job->run(cache); });
        return;
    }
    // In memory: on the store's own connection, outside any transaction.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    sqlite3 *const raw = sqliteHandle(db);
    if (raw && sqlite3_get_autocommit(raw)) {
        internal::StatementCache cache(raw);
        job->write(cache, true);
    }
    job->state = StagingJob::written;
    finishStaging();
}

void Store::finishStaging(bool takeBack)
{
    if (m_stagingJobs.isEmpty())
        return;
    if (m_writer) {
        // A job not taken up yet whose objects all joined the store writes
        // nothing: its rows are not staged (counted as failed below), and
        // the writer passes over it. (One with objects still to join is
        // written: their rows wait for a later save.)
        if (takeBack) {
            auto joined = [this](const StagingJob &job) {
                bool any = false;
                for (const StagingJob::Rows &r : job.rows) {
                    for (qsizetype i = 0; i < r.objects.size(); ++i) {
                        const auto staged = m_staged.constFind(r.objects.at(i));
                        if (staged == m_staged.constEnd() || staged->pk != r.pks.at(i))
                            continue; // gone (or staged again since)
                        if (staged.key()->m_store != this)
                            return false;
                        any = true;
                    }
                }
                return any;
            };
            for (const std::shared_ptr<StagingJob> &job : std::as_const(m_stagingJobs)) {
                int expected = StagingJob::queued;
                if (job->state.load() == expected && joined(*job))
                    job->state.compare_exchange_strong(expected, StagingJob::takenBack);
            }
        }
        const QList<std::shared_ptr<StagingJob>> &jobs = m_stagingJobs;
        m_writer->waitUntil([&jobs] {
            return std::all_of(jobs.cbegin(), jobs.cend(), [](const auto &job) { return job->settled(); });
        });
    }
    const QList<std::shared_ptr<StagingJob>> jobs = std::exchange(m_stagingJobs, {});
    for (const std::shared_ptr<StagingJob> &job : jobs)
        settleStagingJob(*job);
}

void Store::settleStagingJob(StagingJob &job)
{
    // Counters change only now that the rows' fate is known.
    const bool ok = job.ok.load();
    for (StagingJob::Drop &d : job.drops) {
        if (ok)
            d.table->stagedRows -= d.pks.size();
        else
            d.table->abandoned += d.pks; // still to be dropped
    }
    if (ok)
        return;
    // Rows not written: their objects are not staged after all (their save
    // writes them as any new objects).
    for (const StagingJob::Rows &r : std::as_const(job.rows)) {
        for (qsizetype i = 0; i < r.pks.size(); ++i) {
            const qint64 pk = r.pks.at(i);
            const auto it = m_staged.find(r.objects.at(i));
            if (it != m_staged.end() && it->pk == pk && it->table == r.table) {
                const_cast<PersistentModel *>(it.key())->m_stagedIn = nullptr;
                m_staged.erase(it);
                --r.table->stagedRows;
            } else if (r.table->abandoned.removeOne(pk)) {
                --r.table->stagedRows; // gone already; nothing to drop
            }
            // Otherwise a later job drops it (a no-op) and counts it off.
        }
    }
}

int Store::journalGrew(void *store, sqlite3 *db, const char *name, int frames)
{
    // As SQLite's own automatic checkpoint would, at the same size, but on
    // the writer's thread: the commit that grew the journal returns at once.
    constexpr int checkpointFrames = 1000;
    if (frames < checkpointFrames)
        return SQLITE_OK;
    auto *self = static_cast<Store *>(store);
    internal::StagingWriter *w = self->writer();
    if (!w || w->broken()) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    w->post(
        [](internal::StatementCache &cache) {
            if (cache.db())
                sqlite3_wal_checkpoint_v2(cache.db(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        },
        false);
    return SQLITE_OK;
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
    if (!writer()) {
        // In memory, within a save: the save drops them.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        sqlite3 *const raw = sqliteHandle(db);
        if (!raw || !sqlite3_get_autocommit(raw))
            return;
    }
    auto job = std::make_shared<StagingJob>();
    takeAbandoned(*job);
    runStaging(job);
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
