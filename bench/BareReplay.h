#pragma once

// The bare side of the backend benchmarks: the statements the backend sends
// for a request (its development route /__dev/plan tells them, with their
// parameters, and whether they go out as one pipeline) replayed with
// pgbench -M prepared, over the backend's own socket and login, so that the
// HTTP figures have the bare database beside them. The backend prepares each
// statement once per connection and runs it prepared afterwards; pgbench's
// prepared mode does the same (its extended mode would parse and plan every
// statement of every transaction, and the backend would look faster than
// its own database).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <vector>

namespace bench {

struct LoadFigures
{
    double rate = 0; // calls per second
    double p50 = 0;  // ms
    double p99 = 0;  // ms
    qint64 calls = 0;
    qint64 errors = 0;
    QString note;
};

inline double percentileOf(std::vector<qint64> &ns, double p)
{
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    const size_t i = std::min(ns.size() - 1, size_t(p * double(ns.size() - 1) + 0.5));
    return double(ns[i]) / 1e6;
}

struct Database
{
    QString host; // socket folder
    int port = 5432;
    QString name;
    QString user; // the backend's request login
    QString pgbench = QStringLiteral("/usr/lib/postgresql/15/bin/pgbench");
};

// One pgbench script from a plan; its variables are named <prefix>s<i>p<j>.
struct ReplayScript
{
    QByteArray text;
    QStringList defines; // "-D", "name=value", ...
    QString problem;     // set when the plan cannot be replayed
};

inline ReplayScript replayScript(const QJsonObject &plan, const QString &prefix)
{
    ReplayScript out;
    const bool pipeline = plan.value(QLatin1String("pipeline")).toBool();
    if (pipeline)
        out.text += "\\startpipeline\n";
    const QJsonArray statements = plan.value(QLatin1String("statements")).toArray();
    for (int i = 0; i < statements.size(); ++i) {
        const QJsonObject st = statements.at(i).toObject();
        QString sql = st.value(QLatin1String("sql")).toString();
        const QJsonArray params = st.value(QLatin1String("params")).toArray();
        for (int p = int(params.size()); p >= 1; --p) {
            const QString name = QStringLiteral("%1s%2p%3").arg(prefix).arg(i + 1).arg(p);
            if (params.at(p - 1).isNull()) {
                out.problem = QStringLiteral("a NULL parameter cannot be replayed");
                return out;
            }
            const QString value = params.at(p - 1).toString();
            if (value.isEmpty()) {
                // pgbench has no empty variables; an empty literal is sent instead.
                sql.replace(QStringLiteral("$%1").arg(p), QStringLiteral("''"));
                continue;
            }
            sql.replace(QStringLiteral("$%1").arg(p), QLatin1Char(':') + name);
            out.defines << QStringLiteral("-D") << name + QLatin1Char('=') + value;
        }
        out.text += sql.toUtf8() + ";\n";
    }
    if (pipeline)
        out.text += "\\endpipeline\n";
    return out;
}

// Runs pgbench with the scripts (script text, weight) and `clients`
// connections, either for warmup + seconds (transactions = 0; the first
// warm-up seconds are not counted) or for `transactions` per client.
inline LoadFigures runPgbench(const Database &db, const QList<std::pair<ReplayScript, int>> &scripts, int clients,
                              int threads, int warmup, int seconds, int transactions = 0)
{
    LoadFigures res;
    QTemporaryDir dir;
    QStringList args{QStringLiteral("-n"), QStringLiteral("-M"), QStringLiteral("prepared"), QStringLiteral("-c"),
                     QString::number(clients), QStringLiteral("-j"), QString::number(std::min(threads, clients))};
    if (transactions > 0)
        args << QStringLiteral("-t") << QString::number(transactions);
    else
        args << QStringLiteral("-T") << QString::number(warmup + seconds);
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        if (!scripts[i].first.problem.isEmpty()) {
            res.note = scripts[i].first.problem;
            return res;
        }
        QFile f(dir.filePath(QStringLiteral("replay%1.sql").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(scripts[i].first.text);
        f.close();
        args << QStringLiteral("-f") << f.fileName() + QLatin1Char('@') + QString::number(scripts[i].second);
        args += scripts[i].first.defines;
    }
    args << QStringLiteral("-l") << QStringLiteral("--log-prefix=") + dir.filePath(QStringLiteral("pgb"))
         << QStringLiteral("-h") << db.host << QStringLiteral("-p") << QString::number(db.port) << QStringLiteral("-U")
         << db.user << db.name;
    QProcess pg;
    pg.setWorkingDirectory(dir.path());
    pg.start(db.pgbench, args);
    if (!pg.waitForFinished(1000 * (warmup + seconds + 600))) {
        res.note = QStringLiteral("pgbench did not finish");
        return res;
    }
    const QByteArray output = pg.readAllStandardOutput() + pg.readAllStandardError();
    // Per transaction: client, number, latency (µs), script, end (s), end (µs).
    struct Tx
    {
        qint64 startUs, endUs;
    };
    std::vector<Tx> txs;
    qint64 first = std::numeric_limits<qint64>::max(), last = 0;
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("pgb*")}, QDir::Files)) {
        QFile log(dir.filePath(name));
        log.open(QIODevice::ReadOnly);
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> c = line.split(' ');
            if (c.size() < 6)
                continue;
            if (c[2] == "failed" || c[2] == "skipped") {
                ++res.errors;
                continue;
            }
            const qint64 latency = c[2].toLongLong();
            const qint64 end = c[4].toLongLong() * 1000000 + c[5].toLongLong();
            txs.push_back({end - latency, end});
            first = std::min(first, end - latency);
            last = std::max(last, end);
        }
    }
    const qint64 from = transactions > 0 ? first : first + qint64(warmup) * 1000000;
    const qint64 to = transactions > 0 ? last : from + qint64(seconds) * 1000000;
    std::vector<qint64> lat;
    for (const Tx &t : txs)
        if (t.startUs >= from && t.endUs <= to)
            lat.push_back((t.endUs - t.startUs) * 1000);
    res.calls = qint64(lat.size());
    const double span = transactions > 0 ? double(std::max<qint64>(1, last - first)) / 1e6 : double(seconds);
    res.rate = double(res.calls) / span;
    res.p50 = percentileOf(lat, 0.50);
    res.p99 = percentileOf(lat, 0.99);
    if (pg.exitCode() != 0 || output.contains("aborted") || output.contains("ERROR")) {
        ++res.errors;
        res.note = QString::fromUtf8(output.right(600)).simplified();
    }
    return res;
}

// Sessions of the database's login open now (this query's own left out):
// sampled while a load runs, the connections each side holds. -1 when psql
// cannot ask.
inline int sessionCount(const Database &db)
{
    QProcess psql;
    const QString program = QFileInfo(db.pgbench).dir().filePath(QStringLiteral("psql"));
    psql.start(QFileInfo::exists(program) ? program : QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-h"), db.host,
                QStringLiteral("-p"), QString::number(db.port), QStringLiteral("-U"), db.user, QStringLiteral("-d"),
                db.name, QStringLiteral("-c"),
                QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = current_user "
                               "AND pid <> pg_backend_pid()")});
    if (!psql.waitForFinished(10000) || psql.exitCode() != 0)
        return -1;
    bool ok = false;
    const int n = psql.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? n : -1;
}

} // namespace bench
