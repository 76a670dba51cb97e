#pragma once

// The store's tables and what its sources share (for the store library's own
// sources only): one Table per entity with its objects and indexes, the
// prepared statements, and the SQL helpers.

#include "store/Store.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <optional>
#include <utility>

#include <sqlite3.h>

class QSqlDatabase;

namespace store {

namespace internal {

// An SQL identifier in double quotes.
QString quoted(const char *identifier);
// The text of a database error (never empty).
QString errorText(const QSqlError &e);

// The store's own table of deletions the backend has not confirmed.
inline constexpr const char *kPendingDeletionsTable = "store_pending_deletions";
// The rows of the entity tables written ahead of their objects (staged, see
// Store::stage): by table name and pk. They are not the store's until their
// objects' save takes them off this list; open() never loads them.
inline constexpr const char *kStagedRowsTable = "store_staged_rows";

// The SQLite connection under a Qt one; null when it is none.
sqlite3 *sqliteHandle(const QSqlDatabase &db);
// The last error of an SQLite connection.
QSqlError sqliteError(sqlite3 *db);

// Writes the UTF-8 of text without surrogates at `out` (room for three
// bytes a unit): the number of bytes written, or -1 when the text holds a
// surrogate (what was written then is of no use).
inline qsizetype writeUtf8WithoutSurrogates(QStringView text, char *out)
{
    char *const begin = out;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (qc.isSurrogate()) {
            return -1;
        } else {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return out - begin;
}

// How a value is bound, as the Qt driver binds it (so that rows written
// through RawStatement read back the same): a null variant or null text as
// NULL, text as text, whole numbers of int width and wider, floating point,
// bytes as a blob, any other type as its text.
enum class BindAs : quint8 { Null, Text, Int, Int64, Double, Blob, OtherAsText };

inline BindAs bindAsOf(const QVariant &value)
{
    if (value.isNull())
        return BindAs::Null;
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull() ? BindAs::Null : BindAs::Text;
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::Char:
        return BindAs::Int;
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
        return BindAs::Int64;
    case QMetaType::Double:
    case QMetaType::Float:
        return BindAs::Double;
    case QMetaType::QByteArray:
        return BindAs::Blob;
    default:
        return BindAs::OtherAsText;
    }
}

// A statement prepared straight on the SQLite connection under the Qt one:
// the insert of many new rows spends most of its time in the generic binding
// layer otherwise.
class RawStatement
{
public:
    RawStatement() = default;
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    ~RawStatement() { sqlite3_finalize(m_stmt); }

    bool prepare(sqlite3 *db, const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        return sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt,
                                  nullptr) == SQLITE_OK;
    }

    // Binds as the Qt driver does (see bindAsOf()).
    bool bind(int index, const QVariant &value)
    {
        const int at = index + 1;
        switch (bindAsOf(value)) {
        case BindAs::Null:
            return sqlite3_bind_null(m_stmt, at) == SQLITE_OK;
        case BindAs::Text: {
            const QString *text = static_cast<const QString *>(value.constData());
            // Text without surrogates goes in as UTF-8, the file's encoding,
            // converted here (SQLite's own conversion of UTF-16 costs several
            // times as much): the same bytes. Text with surrogates (a lone
            // one among them) is left to SQLite as before, which keeps what
            // it makes of them.
            if (const std::optional<QByteArrayView> bytes = utf8WithoutSurrogates(*text))
                return sqlite3_bind_text(m_stmt, at, bytes->data(), int(bytes->size()), SQLITE_STATIC) == SQLITE_OK;
            return sqlite3_bind_text16(m_stmt, at, text->utf16(), int(text->size() * sizeof(char16_t)),
                                       SQLITE_STATIC) == SQLITE_OK;
        }
        case BindAs::Int:
            return sqlite3_bind_int(m_stmt, at, value.toInt()) == SQLITE_OK;
        case BindAs::Int64:
            return sqlite3_bind_int64(m_stmt, at, value.toLongLong()) == SQLITE_OK;
        case BindAs::Double:
            return sqlite3_bind_double(m_stmt, at, value.toDouble()) == SQLITE_OK;
        case BindAs::Blob: {
            const QByteArray *bytes = static_cast<const QByteArray *>(value.constData());
            return sqlite3_bind_blob(m_stmt, at, bytes->constData(), int(bytes->size()), SQLITE_STATIC) == SQLITE_OK;
        }
        case BindAs::OtherAsText: {
            const QString text = value.toString();
            return sqlite3_bind_text16(m_stmt, at, text.utf16(), int(text.size() * sizeof(char16_t)),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
        }
        }
        return false;
    }

    // Binds value `at` of the list (see BoundValues).
    bool bind(int index, const class BoundValues &values, qsizetype at);

    // Runs the bound statement; the statement is ready for the next row after.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_DONE)
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        releaseText();
        return rc == SQLITE_DONE;
    }

    // Binds a row id (or any integer).
    bool bindInt64(int index, qint64 value) { return sqlite3_bind_int64(m_stmt, index + 1, value) == SQLITE_OK; }

    QString error() const { return m_error; }
    bool isPrepared() const { return m_stmt != nullptr; }

    void clear()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        releaseText();
    }

private:
    // The UTF-8 of text without surrogates, written into the statement's
    // buffer (valid until the row is written); none when the text holds a
    // surrogate.
    std::optional<QByteArrayView> utf8WithoutSurrogates(QStringView text)
    {
        const qsizetype most = 3 * text.size();
        if (m_text.isEmpty() || m_text.size() - m_textUsed < most) {
            // A new buffer; the full one stays alive until the row is written.
            if (m_textUsed > 0)
                m_spentText.append(std::exchange(m_text, QByteArray()));
            m_text = QByteArray(std::max<qsizetype>(most, 16 * 1024), Qt::Uninitialized);
            m_textUsed = 0;
        }
        char *const begin = m_text.data() + m_textUsed;
        const qsizetype written = writeUtf8WithoutSurrogates(text, begin);
        if (written < 0)
            return std::nullopt;
        m_textUsed += written;
        return QByteArrayView(begin, written);
    }
    void releaseText()
    {
        m_textUsed = 0;
        m_spentText.clear();
    }

    sqlite3_stmt *m_stmt = nullptr;
    QString m_error;
    QByteArray m_text;             // the UTF-8 of the bound text, until the row is written
    qsizetype m_textUsed = 0;
    QList<QByteArray> m_spentText; // full buffers of the same row
};

// Values to be bound later, maybe on another thread, as RawStatement::bind
// binds them: what each binds as, made once (text as its UTF-8), in a few
// blocks rather than a variant (and its allocations) a value.
class BoundValues
{
public:
    enum Kind : quint8 { Null, Int, Int64, Double, Utf8, Utf16, Blob };

    void reserve(qsizetype values)
    {
        m_cells.reserve(values);
        m_bytes.reserve(values * 8);
    }
    qsizetype size() const { return m_cells.size(); }

    void append(const QVariant &value)
    {
        Cell cell;
        switch (bindAsOf(value)) {
        case BindAs::Null:
            break;
        case BindAs::Text: {
            const QString *text = static_cast<const QString *>(value.constData());
            const qsizetype at = m_bytes.size();
            m_bytes.resize(at + 3 * text->size());
            const qsizetype written = writeUtf8WithoutSurrogates(*text, m_bytes.data() + at);
            if (written >= 0) {
                m_bytes.resize(at + written);
                cell = placedCell(Utf8, at, written);
            } else {
                m_bytes.resize(at);
                cell = placedCell(Utf16, m_texts.size(), 0);
                m_texts.append(*text);
            }
            break;
        }
        case BindAs::Int:
            cell = integerCell(Int, value.toInt());
            break;
        case BindAs::Int64:
            cell = integerCell(Int64, value.toLongLong());
            break;
        case BindAs::Double:
            cell.kind = Double;
            cell.number = value.toDouble();
            break;
        case BindAs::Blob: {
            const QByteArray *bytes = static_cast<const QByteArray *>(value.constData());
            cell = placedCell(Blob, m_bytes.size(), bytes->size()); // (a null one: empty, as it binds)
            m_bytes.append(*bytes);
            break;
        }
        case BindAs::OtherAsText:
            cell = placedCell(Utf16, m_texts.size(), 0);
            m_texts.append(value.toString());
            break;
        }
        m_cells.append(cell);
    }

    // Value `at` as an integer bound as Int64.
    void setInt64(qsizetype at, qint64 value) { m_cells[at] = integerCell(Int64, value); }

    // The values of `more` after these.
    void append(BoundValues &&more)
    {
        const qsizetype bytes = m_bytes.size();
        const qsizetype texts = m_texts.size();
        m_cells.reserve(m_cells.size() + more.m_cells.size());
        for (Cell cell : std::as_const(more.m_cells)) {
            if (cell.kind == Utf8 || cell.kind == Blob)
                cell.at += bytes;
            else if (cell.kind == Utf16)
                cell.at += texts;
            m_cells.append(cell);
        }
        m_bytes.append(more.m_bytes);
        m_texts.append(std::move(more.m_texts));
        more.clear();
    }

    void clear()
    {
        m_cells = QList<Cell>();
        m_bytes = QByteArray();
        m_texts = QList<QString>();
    }

private:
    friend class RawStatement;
    struct Cell
    {
        Kind kind = Null;
        quint32 size = 0; // of UTF-8 text and blobs
        union {
            qint64 integer = 0;
            double number;
            qint64 at; // in m_bytes (UTF-8, blobs) or m_texts (UTF-16)
        };
    };
    static Cell integerCell(Kind kind, qint64 v)
    {
        Cell c;
        c.kind = kind;
        c.integer = v;
        return c;
    }
    static Cell placedCell(Kind kind, qsizetype at, qsizetype size)
    {
        Cell c;
        c.kind = kind;
        c.at = at;
        c.size = quint32(size);
        return c;
    }
    QList<Cell> m_cells;
    QByteArray m_bytes;
    QList<QString> m_texts; // text with surrogates, and values of other types
};

inline bool RawStatement::bind(int index, const BoundValues &values, qsizetype at)
{
    const int i = index + 1;
    const BoundValues::Cell &cell = values.m_cells.at(at);
    switch (cell.kind) {
    case BoundValues::Null:
        return sqlite3_bind_null(m_stmt, i) == SQLITE_OK;
    case BoundValues::Int:
        return sqlite3_bind_int(m_stmt, i, int(cell.integer)) == SQLITE_OK;
    case BoundValues::Int64:
        return sqlite3_bind_int64(m_stmt, i, cell.integer) == SQLITE_OK;
    case BoundValues::Double:
        return sqlite3_bind_double(m_stmt, i, cell.number) == SQLITE_OK;
    case BoundValues::Utf8:
        return sqlite3_bind_text(m_stmt, i, values.m_bytes.constData() + cell.at, int(cell.size), SQLITE_STATIC)
            == SQLITE_OK;
    case BoundValues::Blob:
        return sqlite3_bind_blob(m_stmt, i, values.m_bytes.constData() + cell.at, int(cell.size), SQLITE_STATIC)
            == SQLITE_OK;
    case BoundValues::Utf16: {
        const QString &text = values.m_texts.at(cell.at);
        return sqlite3_bind_text16(m_stmt, i, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_STATIC)
            == SQLITE_OK;
    }
    }
    return false;
}

// Statements prepared on one connection, by their text (used on the
// connection's thread only).
class StatementCache
{
public:
    explicit StatementCache(sqlite3 *db = nullptr) : m_db(db) {}
    sqlite3 *db() const { return m_db; }
    void setDb(sqlite3 *db)
    {
        m_statements.clear();
        m_db = db;
    }
    // Null when the statement cannot be prepared.
    RawStatement *get(const QString &sql)
    {
        std::unique_ptr<RawStatement> &s = m_statements[sql];
        if (!s) {
            auto made = std::make_unique<RawStatement>();
            if (!m_db || !made->prepare(m_db, sql))
                return nullptr;
            s = std::move(made);
        }
        return s.get();
    }
    void clear() { m_statements.clear(); }

private:
    sqlite3 *m_db = nullptr;
    std::unordered_map<QString, std::unique_ptr<RawStatement>> m_statements;
};

// A thread of its own with a connection of its own to a store file: runs
// the jobs handed to it one after the other, in the order handed over.
class StagingWriter
{
public:
    using Job = std::function<void(StatementCache &)>; // the cache's db is null when the file cannot be opened
    explicit StagingWriter(const QString &path);
    ~StagingWriter(); // runs the jobs handed over first
    StagingWriter(const StagingWriter &) = delete;
    StagingWriter &operator=(const StagingWriter &) = delete;

    // `awaited`: wait() waits for it (a checkpoint is not awaited).
    void post(Job job, bool awaited = true);
    // Until every awaited job handed over has run.
    void wait();
    // Until `done` holds, checked whenever a job has run (under the writer's
    // lock: what the jobs set before they end is seen).
    void waitUntil(const std::function<bool()> &done);
    // Has the journal synced to the disk once the jobs handed over have run.
    void syncJournal();
    // What syncJournal() asked for and the writer has not done yet is done
    // here, on the calling thread, before this returns.
    void syncJournalNow();
    // The file could not be opened on the writer's connection.
    bool broken() const { return m_broken.load(); }

private:
    void run();
    void syncJournalFile() const;

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<std::pair<Job, bool>> m_jobs;
    quint64 m_posted = 0, m_finished = 0; // awaited jobs
    quint64 m_syncsAsked = 0, m_syncsDone = 0; // syncJournal() calls, and those synced after
    bool m_stop = false;
    std::atomic<bool> m_broken{false};
    std::thread m_thread;
};

} // namespace internal

struct Store::Table
{
    const StoreEntity *entity = nullptr;
    Table *parent = nullptr;
    QList<PersistentModel *> objects;
    QHash<qint64, PersistentModel *> byId;
    qint64 nextId = 1;

    // Key index (entity->keyColumn): live objects by the text of their key,
    // the first to get a key in byKey and those after it, in the order they
    // got it, in moreByKey (a key is nearly always one object's: no list
    // is made for it).
    QHash<QString, PersistentModel *> byKey;
    QHash<QString, QList<PersistentModel *>> moreByKey;
    QHash<const PersistentModel *, QString> keyOf;

    // Order index (entity->parentColumn and orderColumn): each parent's live
    // children sorted by (order, seq); seq counts joins, so that equal orders
    // keep the order in which the children joined the parent.
    struct Child
    {
        double order;
        quint64 seq;
        PersistentModel *object;
        const PersistentModel *parent;
    };
    QHash<const PersistentModel *, QList<Child>> childrenOf; // by parent
    QHash<const PersistentModel *, Child> entryOf;          // by child
    quint64 nextSeq = 1;

    static bool childBefore(const Child &a, const Child &b)
    {
        return a.order < b.order || (a.order == b.order && a.seq < b.seq);
    }
    // Files o under key in the key index.
    void fileKey(PersistentModel *o, const QString &key)
    {
        keyOf.insert(o, key);
        PersistentModel *&first = byKey[key];
        if (first)
            moreByKey[key].append(o);
        else
            first = o;
    }
    // Takes o out of the objects filed under key (keyOf is left as it is).
    void unfileKey(const QString &key, PersistentModel *o)
    {
        const auto first = byKey.find(key);
        if (first == byKey.end())
            return;
        const auto more = moreByKey.find(key);
        if (*first == o) {
            // The next one to have got the key comes first.
            if (more == moreByKey.end()) {
                byKey.erase(first);
                return;
            }
            *first = more->takeFirst();
        } else if (more != moreByKey.end()) {
            more->removeOne(o);
        } else {
            return;
        }
        if (more->isEmpty())
            moreByKey.erase(more);
    }
    // The objects filed under key, in the order they got it.
    QList<PersistentModel *> filedUnder(const QString &key) const
    {
        const auto first = byKey.constFind(key);
        if (first == byKey.constEnd())
            return {};
        QList<PersistentModel *> out;
        if (moreByKey.isEmpty()) {
            out.append(*first);
            return out;
        }
        const auto more = moreByKey.constFind(key);
        out.reserve(1 + (more == moreByKey.constEnd() ? 0 : more->size()));
        out.append(*first);
        if (more != moreByKey.constEnd())
            out.append(*more);
        return out;
    }
    // Files c among its parent's children, in (order, seq) order.
    void fileChild(const Child &c)
    {
        QList<Child> &list = childrenOf[c.parent];
        list.insert(std::lower_bound(list.begin(), list.end(), c, childBefore), c);
        entryOf.insert(c.object, c);
    }

    bool keyed() const { return entity->keyColumn >= 0; }
    bool ordered() const { return entity->parentColumn >= 0 && entity->orderColumn >= 0; }
    // Room for `more` objects beyond those filed, in the list and the
    // indexes (none of them is made smaller).
    void makeRoom(qsizetype more)
    {
        auto room = [](auto &hash, qsizetype wanted) {
            if (hash.capacity() < wanted)
                hash.reserve(wanted);
        };
        room(byId, byId.size() + more);
        objects.reserve(objects.size() + more);
        if (keyed()) {
            room(keyOf, keyOf.size() + more);
            room(byKey, byKey.size() + more);
        }
        if (ordered())
            room(entryOf, entryOf.size() + more);
    }
    std::unique_ptr<internal::RawStatement> rawInsert;
    std::unique_ptr<QSqlQuery> deleteQuery;
    QHash<quint64, std::shared_ptr<QSqlQuery>> updateQueries; // by dirty mask

    // Staging (Store::stage): the entity's staged rows in the file (listed
    // in the staged rows table), and those of objects that are gone (or of
    // an earlier run of the store) still to be dropped.
    qsizetype stagedRows = 0;
    QList<qint64> abandoned;
    std::unique_ptr<internal::RawStatement> settleAll;   // every entry of the table off the list
    std::unique_ptr<internal::RawStatement> settleOne;   // one entry (by pk)
    std::unique_ptr<internal::RawStatement> dropAll;     // every listed row of the table
    std::unique_ptr<internal::RawStatement> dropOne;     // one row (by pk)
};

} // namespace store
