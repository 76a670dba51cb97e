/*
 * A timer drives a small state machine: a tick looks for a live postmaster and, once the grace
 * period and any retry pause are over, launches the start command as an asynchronous child. While
 * that child exists m_starting is set and ticks return at once, so two starts never overlap. The
 * child's handlers clear m_starting and record the outcome that later ticks go by. Ticks and
 * handlers both need the thread's event loop to run.
 */
#include "core/DbSupervisor.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

DbSupervisor::DbSupervisor(QString clusterDir, QStringList startCommand, QObject *parent)
    : QObject(parent), m_clusterDir(std::move(clusterDir)), m_command(std::move(startCommand))
{
    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, &DbSupervisor::check);
}

DbSupervisor::~DbSupervisor()
{
    finish();
}

void DbSupervisor::setTimings(int checkMs, int graceMs, int retryMs)
{
    m_timer->setInterval(qMax(10, checkMs));
    m_graceMs = qMax(0, graceMs);
    m_retryMs = qMax(0, retryMs);
}

void DbSupervisor::start()
{
    // Remembered without a log line, so that check() can tell a later change of process from the
    // server found at the beginning.
    m_lastPid = runningPostmaster(m_clusterDir);
    m_timer->start();
}

void DbSupervisor::finish()
{
    m_timer->stop();
    // Disconnected before the wait, because waitForFinished() emits finished() itself: the handler
    // would clear m_starting and announce a restart in the middle of the shutdown.
    if (QProcess *p = m_starting) {
        // pg_ctl gives up after its own time limit; do not outlast it by much.
        p->disconnect(this);
        m_starting = nullptr;
        if (!p->waitForFinished(70000))
            p->kill();
        p->waitForFinished(1000);
        delete p;
    }
}

qint64 DbSupervisor::runningPostmaster(const QString &clusterDir)
{
    QFile lock(QDir(clusterDir).filePath(QStringLiteral("postmaster.pid")));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    const qint64 pid = lock.readLine(32).trimmed().toLongLong();
    if (pid <= 0)
        return 0;
    // Alive, not a zombie, and a PostgreSQL process (the number may have
    // gone to another program since a crash left the file behind).
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The name may itself hold spaces or brackets, hence the last ')'. For "812 (postgres) S 1",
    // open is 4 and close 13, so the name is the 8 characters from 5 and the state is at 15.
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= line.size())
        return 0;
    const QByteArray name = line.mid(open + 1, close - open - 1);
    const char state = line.at(close + 2);
    if (name != "postgres" || state == 'Z' || state == 'X')
        return 0;
    return pid;
}

void DbSupervisor::check()
{
    if (m_starting)
        return;
    const qint64 pid = runningPostmaster(m_clusterDir);
    if (pid) {
        // m_lastPid keeps its value through an outage: 100 followed by 200 is logged, while the
        // first server seen after 0 is taken over silently.
        if (pid != m_lastPid && m_lastPid)
            klog::info(QStringLiteral("database: PostgreSQL runs again (process %1)").arg(pid));
        m_lastPid = pid;
        m_downSince.invalidate();
        m_failures = 0;
        return;
    }
    if (!m_downSince.isValid()) {
        m_downSince.start();
        klog::warn(QStringLiteral("database: PostgreSQL is not running"));
    }
    // A restart by someone else (pg_ctl restart) brings up its own server
    // right after the old one ended: give it that moment.
    if (m_downSince.elapsed() < m_graceMs)
        return;
    if (m_lastFailure.isValid()) {
        // With a retry time of 1000 ms, failures 1 to 10 in a row are each followed by a pause of
        // 1 s, later ones by 5 s.
        const int pause = m_failures > 10 ? 5 * m_retryMs : m_retryMs;
        if (m_lastFailure.elapsed() < pause)
            return;
    }
    startCluster();
}

void DbSupervisor::startCluster()
{
    // Without a command the object only watches and reports.
    if (m_command.isEmpty())
        return;
    klog::warn(QStringLiteral("database: starting PostgreSQL again"));
    m_starting = new QProcess(this);
    m_starting->setProcessChannelMode(QProcess::ForwardedChannels);
    m_starting->setStandardInputFile(QProcess::nullDevice());
    connect(m_starting, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        QProcess *p = m_starting;
        m_starting = nullptr;
        p->deleteLater();
        if (status == QProcess::NormalExit && code == 0) {
            m_failures = 0;
            m_lastFailure.invalidate();
            m_downSince.invalidate();
            m_lastPid = runningPostmaster(m_clusterDir);
            klog::info(QStringLiteral("database: PostgreSQL started again (process %1)").arg(m_lastPid));
            Q_EMIT restarted();
            return;
        }
        ++m_failures;
        m_lastFailure.start();
        klog::warn(QStringLiteral("database: starting PostgreSQL failed (exit code %1); trying again").arg(code));
    });
    // A program that cannot be launched never emits finished(), so this handler does the cleanup;
    // after a crash finished() still follows and counts the failure there.
    connect(m_starting, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !m_starting)
            return;
        klog::warn(QStringLiteral("database: cannot run %1").arg(m_command.first()));
        m_starting->deleteLater();
        m_starting = nullptr;
        ++m_failures;
        m_lastFailure.start();
    });
    m_starting->start(m_command.first(), m_command.mid(1));
}
