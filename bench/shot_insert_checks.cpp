// What the checks of a new shot cost: a REST insert of 300 new shots (one
// POST /rest/v1/shots) and a push_shots of 300 new shots (one call), each
// against the same backend with the checks of a shot bypassed, and against
// a backend built from an earlier commit (the build before, run the same
// way), side by side. Two kinds of shots are written: plain ones (two short
// tags, two custom values, no image) and shots as crews make them (five
// short tags of 36 bytes, six reference images, five custom values).
//
//   bench_shot_insert_checks <env.json> [<env.json of the build before>]
//       [--rounds 12] [--shots 300] [--label-before NAME]
//
// The env.json files are what the backend writes with --env-json
// (bench/shot_insert_checks.sh starts both backends on the same cores and
// passes them). For each backend the run signs up a user by an e-mail code
// (development mailbox) and makes a project; then, round after round, it
// runs every configuration once, in an order that turns by one each round:
// for each kind of shot, the backend as it is, and the same with the shot
// checks off ("alter table public.shots disable trigger" of
// shots_check_values, shots_check_values_on_update where there is one and
// shots_text_limits, as the database's owner, over the socket of the
// backend's config): the bare work of the same requests. Each configuration first writes and
// removes 10 shots (the trigger state settles), then times the REST insert,
// removes the shots (service key, not timed), times push_shots and removes
// them again. Both requests go over one kept-alive HTTP connection, as the
// application sends them.
//
// It prints the median time of each request in each configuration with the
// spread of the rounds, and the ratios of two configurations within each
// round (this build over its checks off, this build over the build before,
// the build before over its checks off): the median ratio and how many
// rounds came to 1.05 or more. First it states the platform: processor,
// the cores it may use, the machine's load.
//
// A benchmark reports and fails nothing: the exit code is 0 whenever the
// run could be made (failed requests are counted), 1 when the set-up failed
// and 2 for a wrong command line.

#include "BenchStats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrlQuery>
#include <QUuid>

#include <cstdio>
#include <functional>

#include <sched.h>
#include <unistd.h>

namespace {

struct Backend
{
    QString label;
    QString api;
    QByteArray anon;
    QByteArray service;
    QStringList psql; // arguments of psql as the database's owner
    QByteArray token;
    QString project;
    QStringList checkTriggers; // the triggers of a new shot's checks that exist
};

struct Config
{
    Backend *backend = nullptr;
    bool checksOff = false;
    bool crew = false; // shots as crews make them, else plain ones
    QString name;
    QList<double> rest, push;
};

QNetworkAccessManager *net()
{
    static QNetworkAccessManager n;
    return &n;
}

QByteArray call(const Backend &b, const QByteArray &method, const QString &path, const QByteArray &bearer,
                const QByteArray &body, int *status, double *ms = nullptr)
{
    QNetworkRequest req(QUrl(b.api + path));
    req.setRawHeader("apikey", b.anon);
    req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? b.anon : bearer));
    if (!body.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QElapsedTimer t;
    t.start();
    QNetworkReply *r = net()->sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (ms)
        *ms = double(t.nsecsElapsed()) / 1e6;
    *status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray out = r->readAll();
    r->deleteLater();
    return out;
}

QByteArray json(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

bool psql(const Backend &b, const QString &sql, QString *out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("psql"), b.psql + QStringList{QStringLiteral("-Atc"), sql});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "psql: %s\n", p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return true;
}

bool load(const QString &envPath, Backend *b)
{
    QFile f(envPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject env = QJsonDocument::fromJson(f.readAll()).object();
    b->api = env.value("api").toString();
    b->anon = env.value("anon").toString().toLatin1();
    b->service = env.value("service_key").toString().toLatin1();
    QFile c(env.value("config").toString());
    if (!c.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject db = QJsonDocument::fromJson(c.readAll()).object().value("database").toObject();
    b->psql = {"-X", "-q", "-h", db.value("host").toString(), "-p", QString::number(db.value("port").toInt(5432)),
               "-U", db.value("user").toString("postgres"), "-d", db.value("dbname").toString("korvana")};
    return !b->api.isEmpty();
}

bool setUp(Backend *b)
{
    int status = 0;
    const QString email = QStringLiteral("checks-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
    call(*b, "POST", "/auth/v1/otp", {}, json(QJsonObject{{"email", email}, {"create_user", true}}), &status);
    if (status != 200)
        return false;
    QUrlQuery q;
    q.addQueryItem("to", QString::fromLatin1(QUrl::toPercentEncoding(email)));
    const QJsonArray mail =
        QJsonDocument::fromJson(call(*b, "GET", "/__dev/mailbox?" + q.toString(QUrl::FullyEncoded), b->service, {}, &status))
            .array();
    if (mail.isEmpty())
        return false;
    const QJsonObject session = QJsonDocument::fromJson(
        call(*b, "POST", "/auth/v1/verify", {},
             json(QJsonObject{{"type", "email"}, {"email", email}, {"token", mail.at(0).toObject().value("code")}}), &status))
                                    .object();
    b->token = session.value("access_token").toString().toLatin1();
    b->project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    call(*b, "POST", "/rest/v1/rpc/upsert_project", b->token,
         json(QJsonObject{{"p_id", b->project}, {"p_name", "Shot checks"}, {"p_type", "film"}, {"p_orientation", "landscape"}}),
         &status);
    if (status != 200)
        return false;
    QString names;
    if (!psql(*b, "select string_agg(tgname, ',') from pg_trigger where tgrelid = 'public.shots'::regclass"
                  " and tgname in ('shots_text_limits', 'shots_check_values', 'shots_check_values_on_update')",
              &names))
        return false;
    b->checkTriggers = names.split(',', Qt::SkipEmptyParts);
    return true;
}

// The values of shot `i` as the application writes a new one: a plain
// shot, or (`crew`) one with five tags, six reference images and five
// custom values.
QJsonObject shotValues(int i, const QStringList &columns, bool crew)
{
    if (crew) {
        QJsonObject v = shotValues(i, columns, false);
        v.insert("tags", QJsonArray{"night", "exterior", "handheld", "steadicam", "夜景"});
        QJsonArray paths;
        for (int k = 0; k < 6; ++k)
            paths.append(QStringLiteral("projects/%1/shots/%2/%3.jpg")
                             .arg(columns.at(0), QUuid::createUuid().toString(QUuid::WithoutBraces),
                                  QUuid::createUuid().toString(QUuid::WithoutBraces)));
        v.insert("ref_image_paths", paths);
        v.insert("ref_image_path", paths.at(0));
        QJsonObject custom;
        const QStringList texts{"A 机", "第二场", "Cam B 50mm", "需要补光", "Take 3 best"};
        for (int k = 0; k < 5; ++k)
            custom.insert(columns.at(k), texts.at(k));
        v.insert("custom_fields", custom);
        return v;
    }
    return QJsonObject{{"order", i},
                       {"shot_number", QString::number(i + 1)},
                       {"size", "中景"},
                       {"movement", "推"},
                       {"focal_length", "35mm"},
                       {"shooting_time", "日"},
                       {"shooting_scene", "内景 客厅"},
                       {"content", QStringLiteral("人物走进房间，看向窗外的雨，停顿片刻后转身离开。第 %1 镜").arg(i + 1)},
                       {"dialogue", "“你还会回来吗？”"},
                       {"note", "注意逆光"},
                       {"status", "pending"},
                       {"tags", QJsonArray{"夜景", "手持"}},
                       {"custom_fields", QJsonObject{{columns.at(0), "A 机"}, {columns.at(1), "第二场"}}}};
}

QByteArray restBody(const Backend &b, int count, const QStringList &columns, bool crew)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        QJsonObject row = shotValues(i, columns, crew);
        row.insert("id", QUuid::createUuid().toString(QUuid::WithoutBraces));
        row.insert("project_id", b.project);
        rows.append(row);
    }
    return json(rows);
}

QByteArray pushBody(const Backend &b, int count, const QStringList &columns, bool crew)
{
    QJsonArray changes;
    for (int i = 0; i < count; ++i) {
        const QJsonObject v = shotValues(i, columns, crew);
        QJsonObject change{{"kind", "upsert"}, {"p_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {"p_project_id", b.project.toUpper()}};
        QJsonArray fields;
        for (auto it = v.begin(); it != v.end(); ++it) {
            change.insert("p_" + it.key(), it.value());
            if (it.key() != QLatin1String("ref_image_path")) // goes with ref_image_paths
                fields.append(it.key());
        }
        change.insert("p_fields", fields);
        changes.append(change);
    }
    return json(QJsonObject{{"p_changes", changes}});
}

bool removeShots(const Backend &b)
{
    int status = 0;
    call(b, "DELETE", "/rest/v1/shots?project_id=eq." + b.project, b.service, {}, &status);
    return status / 100 == 2;
}

bool setChecks(const Backend &b, bool off)
{
    if (b.checkTriggers.isEmpty())
        return true;
    QStringList parts;
    for (const QString &t : b.checkTriggers)
        parts.append(QStringLiteral("%1 trigger %2").arg(off ? "disable" : "enable", t));
    return psql(b, "alter table public.shots " + parts.join(", "));
}

QString platform()
{
    QString cpu;
    QFile info("/proc/cpuinfo");
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
    cpu_set_t set;
    CPU_ZERO(&set);
    QStringList cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set))
                cores.append(QString::number(i));
    QFile avg("/proc/loadavg");
    QString load;
    if (avg.open(QIODevice::ReadOnly))
        load = QString::fromUtf8(avg.readAll()).section(' ', 0, 2);
    return QStringLiteral("%1, %2 processors online; this program on cores %3; load average %4")
        .arg(cpu).arg(sysconf(_SC_NPROCESSORS_ONLN)).arg(cores.join(',')).arg(load);
}

void printRatio(const char *what, const QList<Config> &configs, int a, int b)
{
    if (a < 0 || b < 0 || a >= configs.size() || b >= configs.size())
        return;
    for (int op = 0; op < 2; ++op) {
        const QList<double> &x = op == 0 ? configs[a].rest : configs[a].push;
        const QList<double> &y = op == 0 ? configs[b].rest : configs[b].push;
        QList<double> ratios;
        int over = 0;
        for (qsizetype i = 0; i < qMin(x.size(), y.size()); ++i) {
            ratios.append(x[i] / y[i]);
            if (x[i] / y[i] >= 1.05)
                ++over;
        }
        const bench::Stats s = bench::stats(ratios);
        std::printf("  %-44s %-10s %.3fx (rounds at 1.05x or more: %d of %lld)\n", what,
                    op == 0 ? "REST" : "push_shots", s.median, over, qint64(ratios.size()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList envs;
    int rounds = 12, shots = 300;
    QString labelBefore = QStringLiteral("the build before");
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == "--rounds" && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (a == "--shots" && i + 1 < args.size())
            shots = args[++i].toInt();
        else if (a == "--label-before" && i + 1 < args.size())
            labelBefore = args[++i];
        else if (!a.startsWith("--"))
            envs.append(a);
        else {
            std::fprintf(stderr, "usage: bench_shot_insert_checks <env.json> [<env.json before>] [--rounds N] [--shots N]"
                                 " [--label-before NAME]\n");
            return 2;
        }
    }
    if (envs.isEmpty() || envs.size() > 2 || rounds < 1 || shots < 1 || shots > 500) {
        std::fprintf(stderr, "usage: bench_shot_insert_checks <env.json> [<env.json before>] [--rounds N] [--shots N<=500]\n");
        return 2;
    }
    std::printf("platform: %s\n", qPrintable(platform()));

    QList<Backend> backends(envs.size());
    for (int i = 0; i < envs.size(); ++i) {
        backends[i].label = i == 0 ? QStringLiteral("this build") : labelBefore;
        if (!load(envs[i], &backends[i]) || !setUp(&backends[i])) {
            std::fprintf(stderr, "set-up failed for %s\n", qPrintable(envs[i]));
            return 1;
        }
        std::printf("%s: %s, shot checks %s\n", qPrintable(backends[i].label), qPrintable(backends[i].api),
                    qPrintable(backends[i].checkTriggers.join(", ")));
    }
    QList<Config> configs;
    for (Backend &b : backends) {
        for (bool crew : {false, true}) {
            const QString kind = crew ? QStringLiteral(", crew shots") : QStringLiteral(", plain shots");
            configs.append(Config{&b, false, crew, b.label + kind, {}, {}});
            configs.append(Config{&b, true, crew, b.label + kind + QStringLiteral(", checks off"), {}, {}});
        }
    }
    QStringList columns;
    for (int k = 0; k < 5; ++k)
        columns.append(QUuid::createUuid().toString(QUuid::WithoutBraces));

    int errors = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < configs.size(); ++k) {
            Config &c = configs[(k + round) % configs.size()];
            const Backend &b = *c.backend;
            if (!setChecks(b, c.checksOff))
                return 1;
            int status = 0;
            double ms = 0;
            call(b, "POST", "/rest/v1/shots", b.token, restBody(b, 10, columns, c.crew), &status);
            removeShots(b);
            const QByteArray rest = restBody(b, shots, columns, c.crew);
            call(b, "POST", "/rest/v1/shots", b.token, rest, &status, &ms);
            if (status != 201)
                ++errors;
            c.rest.append(ms);
            removeShots(b);
            const QByteArray push = pushBody(b, shots, columns, c.crew);
            const QByteArray answer = call(b, "POST", "/rest/v1/rpc/push_shots", b.token, push, &status, &ms);
            if (status != 200 || answer.contains("\"ok\":false") || answer.contains("\"ok\": false"))
                ++errors;
            c.push.append(ms);
            removeShots(b);
        }
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    }
    for (const Backend &b : backends)
        setChecks(b, false);

    std::printf("\n%d new shots a request, %d rounds; median (min-max) in ms\n", shots, rounds);
    for (const Config &c : configs) {
        const bench::Stats r = bench::stats(c.rest), p = bench::stats(c.push);
        const auto lo = [](QList<double> v) { return v.isEmpty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
        std::printf("  %-48s REST insert %7.1f (%6.1f-%6.1f)   push_shots %7.1f (%6.1f-%6.1f)\n", qPrintable(c.name),
                    r.median, lo(c.rest), r.max, p.median, lo(c.push), p.max);
    }
    std::printf("\nratios within each round (median):\n");
    // configs: per backend plain (on, off), crew (on, off)
    for (int crew = 0; crew < 2; ++crew) {
        const int o = 2 * crew;
        std::printf("  %s\n", crew ? "crew shots" : "plain shots");
        printRatio("this build / its checks off", configs, o, o + 1);
        printRatio(qPrintable("this build / " + labelBefore), configs, o, o + 4);
        printRatio(qPrintable(labelBefore + " / its checks off"), configs, o + 4, o + 5);
        printRatio(qPrintable("checks off: this build / " + labelBefore), configs, o + 1, o + 5);
    }
    std::printf("\nfailed requests: %d\n", errors);
    return 0;
}
