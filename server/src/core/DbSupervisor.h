#pragma once

// Keeps the backend's own PostgreSQL running.
//
// The cluster is started by scripts/backend before the service (as the
// cluster's owner, through descriptors when run as root), so the service
// cannot simply wait for it as a child. It watches the postmaster instead:
// a few times a second it reads the cluster's postmaster.pid and checks that
// the process named there is alive. When no postmaster has been running for
// a moment (long enough for `pg_ctl restart` to bring up its own), it runs
// the configured start command (scripts/backend pg-start), which starts the
// cluster again the way the script first did; PostgreSQL replays its
// write-ahead log on that start, so every committed transaction is back.
// A start that fails (the old server processes still hold the shared
// memory, say) is tried again after a pause.
//
// The pools need nothing from it: a connection found dead retires every
// pooled connection to the same server, and a request that finds the
// database down waits for it a bounded time (Database::Options::
// reconnectWaitMs) before it fails with a connection error (HTTP 503).

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

class DbSupervisor : public QObject
{
    Q_OBJECT
public:
    // clusterDir: the folder holding postmaster.pid; startCommand: program
    // and arguments that start the cluster and return once it accepts
    // connections (exit code 0) or failed.
    DbSupervisor(QString clusterDir, QStringList startCommand, QObject *parent = nullptr);
    ~DbSupervisor() override;

    void start();
    // For the end of the process: stops watching and waits (a bounded time)
    // for a start under way, so that whoever stops the cluster next finds it.
    void finish();

    // The postmaster's process id when one is running for the cluster, else 0.
    static qint64 runningPostmaster(const QString &clusterDir);

    // Timings (for tests and the config): how often the postmaster is
    // checked, how long it must be gone before a start, the pause after a
    // failed start.
    void setTimings(int checkMs, int graceMs, int retryMs);

Q_SIGNALS:
    // The cluster was started again and accepts connections.
    void restarted();

private:
    void check();
    void startCluster();

    QString m_clusterDir;
    QStringList m_command;
    QTimer *m_timer = nullptr;
    QProcess *m_starting = nullptr;
    QElapsedTimer m_downSince;   // valid while no postmaster runs
    QElapsedTimer m_lastFailure; // valid after a failed start
    int m_failures = 0;
    int m_graceMs = 1000;
    int m_retryMs = 1000;
    qint64 m_lastPid = 0;
};
