/*
 * Removes the files of deleted storage objects on a thread of its own. run() sets up a listener
 * there and enters the event loop; a notification, a new connection or the regular timer then
 * leads to sweep(), which takes noted ids from a database table in batches and deletes their
 * files. The listening connection is separate from the sweeps' transactions, and losing it only
 * starts the retry timer while the regular sweeps go on.
 */
#include "storage/FileSweeper.h"

#include "core/Db.h"
#include "core/Log.h"
#include "storage/StorageService.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>

#include <memory>

namespace storage {

namespace {

constexpr char kSweepChannel[] = "storage_deleted_files";
constexpr int kSweepBatch = 500;
constexpr int kListenRetryMs = 1000;

// The listening side, living on the sweeper's thread: a notification, a
// (re)connect and the regular timer each run one sweep.
class SweepListener
{
public:
    SweepListener(Database *db, QString objectsDir, int intervalMs)
        : m_db(db), m_objectsDir(std::move(objectsDir))
    {
        m_regular.setInterval(intervalMs);
        QObject::connect(&m_regular, &QTimer::timeout, [this] { sweepNow(); });
        m_retry.setSingleShot(true);
        m_retry.setInterval(kListenRetryMs);
        QObject::connect(&m_retry, &QTimer::timeout, [this] { connectListener(); });
    }

    void start()
    {
        // Started before connecting, so that sweeps happen even while listening keeps failing.
        m_regular.start();
        connectListener();
    }

private:
    void connectListener()
    {
        try {
            auto conn = m_db->openDedicated(true);
            // Listening begins before the sweep below: a deletion committed in between is either
            // notified or found by that sweep.
            conn->exec(QByteArray("listen ") + kSweepChannel);
            m_conn = std::move(conn);
        } catch (const DbError &e) {
            klog::warn(QStringLiteral("storage: cannot listen for deleted objects (%1); retrying")
                           .arg(e.error.message.simplified()));
            m_retry.start();
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_conn->handle()), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onReadable(); });
        // Deletions noted while nobody listened.
        sweepNow();
    }

    void onReadable()
    {
        if (!m_conn)
            return;
        PGconn *c = m_conn->handle();
        if (!PQconsumeInput(c)) {
            drop(QString::fromUtf8(PQerrorMessage(c)));
            return;
        }
        while (PGresult *res = PQgetResult(c))
            PQclear(res);
        bool heard = false;
        // All waiting notifications are drained first, so a burst of them costs one sweep. Each is
        // allocated by libpq and has to be freed here.
        while (PGnotify *n = PQnotifies(c)) {
            heard = true;
            PQfreemem(n);
        }
        // No sweep is needed on this path, since a successful reconnect runs one.
        if (PQstatus(c) != CONNECTION_OK) {
            drop(QStringLiteral("connection closed"));
            return;
        }
        if (heard)
            sweepNow();
    }

    void drop(const QString &why)
    {
        klog::warn(QStringLiteral("storage: lost the connection for deleted objects (%1); reconnecting").arg(why.simplified()));
        // The notifier watches the connection's socket, so it goes before the connection closes
        // it.
        m_notifier.reset();
        m_conn.reset();
        m_retry.start();
    }

    void sweepNow()
    {
        try {
            const int removed = FileSweeper::sweep(*m_db, m_objectsDir);
            if (removed)
                klog::info(QStringLiteral("storage: removed the files of %1 deleted objects").arg(removed));
        } catch (const DbError &e) {
            // The list keeps its entries; the next sweep takes them.
            klog::warn(QStringLiteral("storage: sweeping deleted objects failed (%1)").arg(e.error.message.simplified()));
        }
    }

    Database *m_db;
    const QString m_objectsDir;
    std::unique_ptr<DbConnection> m_conn;
    // Declared after m_conn and therefore destroyed before it, the same order drop() keeps.
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_regular;
    QTimer m_retry;
};

} // namespace

// An interval of zero or less becomes 1 ms, as a zero QTimer would fire on every pass of the event
// loop.
FileSweeper::FileSweeper(Database *db, QString objectsDir, int intervalMs, QObject *parent)
    : QThread(parent), m_db(db), m_objectsDir(std::move(objectsDir)), m_intervalMs(qMax(1, intervalMs))
{
    setObjectName(QStringLiteral("storage-sweeper"));
}

FileSweeper::~FileSweeper()
{
    // Ends the event loop, then blocks until run() has returned, including a sweep in progress.
    quit();
    wait();
}

void FileSweeper::run()
{
    // Built here and not in the constructor, because its timers must belong to the thread whose
    // event loop serves them.
    SweepListener listener(m_db, m_objectsDir, m_intervalMs);
    listener.start();
    exec();
}

int FileSweeper::sweep(Database &db, const QString &objectsDir)
{
    int removed = 0;
    // A full batch means more may be waiting: 1200 entries go as 500, 500 and 200, and the short
    // one ends the loop. Each batch commits by itself.
    for (int taken = kSweepBatch; taken == kSweepBatch;) {
        // Rows locked by another transaction are skipped, so sweeps running at once take different
        // entries instead of waiting for each other.
        db.runPrivileged([&](Tx &tx) {
            // A noted id that an object row names again keeps its file.
            const PgResult res = tx.exec(
                "with gone as (delete from app_private.deleted_object_files f"
                " where f.object_id in (select object_id from app_private.deleted_object_files"
                " order by deleted_at limit " + QByteArray::number(kSweepBatch) + " for update skip locked)"
                " returning f.object_id)"
                " select g.object_id::text, exists (select 1 from storage.objects o where o.id = g.object_id)"
                " from gone g");
            // Counts entries taken, not files removed, or a batch with kept files would end the
            // loop early.
            taken = res.rowCount();
            // The files go before the list's entries do: a sweep that fails
            // to commit leaves its entries for the next one.
            for (int i = 0; i < res.rowCount(); ++i) {
                if (res.raw(i, 1) == "t")
                    continue;
                const QString path = StorageService::objectFilePath(objectsDir, res.text(i, 0));
                // A file already gone is just not counted, so repeating a batch whose commit
                // failed does no harm.
                if (!path.isEmpty() && QFile::remove(path))
                    ++removed;
            }
        });
    }
    return removed;
}

} // namespace storage
