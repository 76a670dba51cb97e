#pragma once

// A local backend of the test's own, for tests that stop, kill or starve
// its database: scripts/backend with a private data folder (its own
// PostgreSQL cluster) and a free port, started with settings of the
// test's choosing (kept by the script's config step).

#include "PostgresProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace servertest {

class OwnBackend
{
public:
    ~OwnBackend() { stop(); }

    // Whether this build can run one (binary, PostgreSQL, sources).
    static bool available()
    {
        return QFileInfo(binary()).isExecutable() && QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/15/bin/initdb"))
            && !qEnvironmentVariableIsEmpty("KORVANA_SOURCE_DIR");
    }

    // Starts it with `settings` in its config; false (with the log's end in
    // *error) when it did not come up.
    bool start(const QJsonObject &settings, QString *error)
    {
        if (!m_dir.isValid() || !QDir().mkpath(data())) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        QFile config(data() + QStringLiteral("/config.json"));
        if (!config.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write the config");
            return false;
        }
        config.write(QJsonDocument(settings).toJson());
        config.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVANA_BACKEND_BIN"), QFileInfo(binary()).absoluteFilePath());
        env.insert(QStringLiteral("KORVANA_PG_FSYNC"), QStringLiteral("off"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("backend.log")));
        const QString envPath = m_dir.filePath(QStringLiteral("env.json"));
        m_process.start(QStringLiteral("/bin/bash"),
                        {qEnvironmentVariable("KORVANA_SOURCE_DIR") + QStringLiteral("/scripts/backend"), QStringLiteral("--data"),
                         data(), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--env-json"), envPath});
        if (!m_process.waitForStarted()) {
            *error = QStringLiteral("scripts/backend did not start");
            return false;
        }
        const bool came = QTest::qWaitFor(
            [&] { return QFileInfo(envPath).size() > 0 || m_process.state() == QProcess::NotRunning; }, 180000);
        if (!came || m_process.state() != QProcess::Running) {
            *error = QStringLiteral("the backend did not start:\n") + logTail();
            return false;
        }
        QFile f(envPath);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("no env file");
            return false;
        }
        const QJsonObject e = QJsonDocument::fromJson(f.readAll()).object();
        m_api = e.value(QLatin1String("api")).toString();
        m_anon = e.value(QLatin1String("anon")).toString().toLatin1();
        m_service = e.value(QLatin1String("service_key")).toString().toLatin1();
        return !m_api.isEmpty();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(60000);
    }

    QString api() const { return m_api; }
    QByteArray anon() const { return m_anon; }
    QByteArray service() const { return m_service; }
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    // The folder of its PostgreSQL cluster.
    QString cluster() const { return data() + QStringLiteral("/pg"); }
    qint64 postmaster() const { return pgprocesses::postmasterOf(cluster()); }

    // The end of what the service and its script wrote.
    QString logTail(qsizetype bytes = 4000) const
    {
        QFile log(m_dir.filePath(QStringLiteral("backend.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(bytes)) : QString();
    }

    // psql's arguments for its database as the cluster's owner.
    QStringList psqlArguments() const
    {
        return {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), data() + QStringLiteral("/run"), QStringLiteral("-p"), QStringLiteral("5432"),
                QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("korvana")};
    }

    // One query's result as psql prints it unaligned (empty on failure).
    QByteArray query(const QString &sql) const
    {
        QProcess psql;
        psql.start(QStringLiteral("psql"), psqlArguments() + QStringList{QStringLiteral("-tAc"), sql});
        return psql.waitForFinished(30000) && psql.exitCode() == 0 ? psql.readAllStandardOutput().trimmed() : QByteArray();
    }

    // Whether its PostgreSQL takes connections now.
    bool databaseAnswers() const
    {
        QProcess ready;
        ready.start(QStringLiteral("/usr/lib/postgresql/15/bin/pg_isready"),
                    {QStringLiteral("-q"), QStringLiteral("-h"), data() + QStringLiteral("/run"), QStringLiteral("-p"),
                     QStringLiteral("5432")});
        return ready.waitForFinished(10000) && ready.exitCode() == 0;
    }

private:
    static QString binary()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvana-backend");
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_api;
    QByteArray m_anon, m_service;
};

} // namespace servertest
