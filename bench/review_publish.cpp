// Client review publish figures against a running local backend (it starts
// nothing itself):
//
//   bench_review_publish <env.json> [--shots 1000] [--images-per-shot 2] [--rounds 3] [--kb 24]
//
// env.json is the file the backend writes with --env-json (api, anon,
// service_key, config); scripts/backend-fixture start <dir> <binary> makes one.
//
// Set-up: a user with one project of --shots shots, each with
// --images-per-shot stored reference images of --kb KiB.
//
// 1. "review-publish" of that project (a new request id each round): the
//    version, the frozen shots and a copy of every image in the private
//    bucket. Against it, the bare copy of the same objects: one transaction
//    that copies their storage rows into another bucket, plus a second name
//    for each stored file (what a storage-side copy of the objects costs at
//    least). Printed: the median of each over --rounds and their ratio
//    (goal <= 1.3).
// 2. The same request id again (a client retrying a publish that went
//    through): printed in ms (goal: instant, no copy).

#include <QCoreApplication>
#include <QDir>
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
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// Access data for the backend. The keys come from env.json itself, while config is the parsed
// content of a second file that env.json names; it stays empty when that file cannot be read.
struct Env
{
    QString api;
    QByteArray anon;
    QByteArray service;
    QJsonObject config;
};

struct Reply
{
    // Stays 0 when no HTTP answer arrived, for example on a refused connection or a timeout, so
    // comparing with the expected code also catches network failures.
    int status = 0;
    QByteArray body;
    // Parses the body on each call. A body that is not JSON gives a null document, whose array()
    // and object() are empty, so callers test for emptiness.
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// Sends one request and blocks until it has finished by running a local event loop, which makes
// the steps in main strictly sequential. Errors are not reported separately: the caller judges by
// the status and can print the body.
Reply call(QNetworkAccessManager &net, const Env &env, const QByteArray &method, const QString &path,
           const QByteArray &body, const QByteArray &bearer, const QByteArray &contentType = "application/json")
{
    QNetworkRequest req(QUrl(env.api + path));
    req.setRawHeader("apikey", env.anon);
    // Without a user token the anonymous key doubles as the bearer, as the sign-up requests need
    // before a session exists.
    req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? env.anon : bearer));
    req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Ten minutes, in milliseconds, so that a publish with many images is not cut off. When the
    // timeout strikes, the request is aborted and still emits finished, so the loop below ends.
    req.setTransferTimeout(600000);
    QNetworkReply *r = net.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Status and body are copied out before the reply is handed over for deletion.
    Reply out{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll()};
    r->deleteLater();
    return out;
}

// QJsonDocument can hold only an array or an object at its top level, hence the two branches; any
// other value, such as a plain number, comes out as an empty object.
QByteArray compact(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// psql as the backend's privileged database user; returns stdout.
bool psql(const Env &env, const QString &sql, QByteArray *out = nullptr)
{
    // Port, user and database name have fallbacks when the config lacks them; the host has none.
    const QJsonObject db = env.config.value(QLatin1String("database")).toObject();
    QProcess p;
    // The arguments go to psql as a list without a shell, so the SQL needs no shell quoting. -X
    // ignores a personal psqlrc, and -q, -A and -t reduce the output to bare rows, one per line,
    // which the parsing in main relies on.
    p.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
             db.value(QLatin1String("host")).toString(), QStringLiteral("-p"),
             QString::number(db.value(QLatin1String("port")).toInt(5432)), QStringLiteral("-U"),
             db.value(QLatin1String("user")).toString(QStringLiteral("postgres")), QStringLiteral("-d"),
             db.value(QLatin1String("dbname")).toString(QStringLiteral("korvana")), QStringLiteral("-c"), sql});
    // Also false when psql cannot be started or runs longer than ten minutes.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "psql: %s\n", p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// With the default three rounds this is the middle value; with four it is the third smallest, and
// with none 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

// Exits with 2 for a missing argument or an unreadable env.json and with 1 when a step against the
// backend or the database fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_review_publish <env.json> [--shots N] [--images-per-shot N] [--rounds N] [--kb N]\n");
        return 2;
    }
    // Looks the flag up anywhere after the program name and reads the argument that follows. A
    // missing flag, or one at the very end without a value, gives the fallback; a value that is
    // not a number gives 0.
    auto option = [&](const char *name, int fallback) {
        const int i = int(args.indexOf(QLatin1String(name)));
        return i > 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const int shots = option("--shots", 1000);
    const int perShot = option("--images-per-shot", 2);
    const int rounds = option("--rounds", 3);
    const int kb = option("--kb", 24);

    QFile f(args.at(1));
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const QJsonObject e = QJsonDocument::fromJson(f.readAll()).object();
    Env env{e.value("api").toString(), e.value("anon").toString().toLatin1(), e.value("service_key").toString().toLatin1(), {}};
    // env.json holds only the path of the config, so a second file is read here. If it cannot be
    // opened, the run goes on with an empty config and psql gets its fallbacks.
    QFile cf(e.value("config").toString());
    if (cf.open(QIODevice::ReadOnly))
        env.config = QJsonDocument::fromJson(cf.readAll()).object();
    // The config's own entry wins; env.json is asked only when there is none.
    QString dataDir = env.config.value(QLatin1String("data_dir")).toString();
    if (dataDir.isEmpty())
        dataDir = e.value("data").toString();
    // The bare copy links files in this directory directly, so the benchmark has to run on the
    // backend's machine with write access to it.
    const QString objectsDir = QDir(dataDir).filePath(QStringLiteral("storage/objects"));

    QNetworkAccessManager net;

    // ---- a user (e-mail code from the development mailbox) and a project
    const QString email = QStringLiteral("bench-review-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
    // Requests a one-time code for an address that is new in each run, so every run has its own
    // user. The answer is not checked here; a failure shows up as an empty mailbox below.
    call(net, env, "POST", QStringLiteral("/auth/v1/otp"), compact(QJsonObject{{"email", email}, {"create_user", true}}), {});
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
    // The mailbox is read with the service key, since the new user has no token yet.
    const QJsonArray mail =
        call(net, env, "GET", QStringLiteral("/__dev/mailbox?") + q.toString(QUrl::FullyEncoded), {}, env.service).json().array();
    if (mail.isEmpty()) {
        std::fprintf(stderr, "no sign-up code\n");
        return 1;
    }
    // Exchanges the code of the first mail for a session; its access token then acts for the user
    // in all later requests.
    const QJsonObject session =
        call(net, env, "POST", QStringLiteral("/auth/v1/verify"),
             compact(QJsonObject{{"type", "email"}, {"email", email}, {"token", mail.at(0).toObject().value("code")}}), {})
            .json()
            .object();
    const QByteArray token = session.value("access_token").toString().toLatin1();
    // Ids are made on this side, so storage keys and shot rows can refer to the project without
    // reading it back.
    const QString project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (call(net, env, "POST", QStringLiteral("/rest/v1/projects"),
             compact(QJsonObject{{"id", project}, {"name", QStringLiteral("审阅基准")}, {"type", "film"}}), token)
            .status
        != 201) {
        std::fprintf(stderr, "project not created\n");
        return 1;
    }

    // ---- images and shots
    QElapsedTimer setup;
    setup.start();
    // Random bytes hardly compress, so the files keep their nominal size. --kb must be at least 1,
    // because the first two bytes are overwritten for each image.
    QByteArray image(kb * 1024, Qt::Uninitialized);
    for (char &c : image)
        c = char(QRandomGenerator::global()->bounded(256));
    QJsonArray batch;
    for (int s = 0; s < shots; ++s) {
        // The shot's id is needed before its row exists: the image keys contain it, and the images
        // are uploaded first.
        const QString shot = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonArray paths;
        for (int i = 0; i < perShot; ++i) {
            // The project id leads the key; the bare copy later finds all images of the project by
            // this prefix.
            const QString key = QStringLiteral("%1/%2/%3.jpg").arg(project, shot).arg(i);
            // Marks the bytes with shot and image number so that neighbouring images differ. The
            // value wraps at 256, so shot 300 has the same first byte as shot 44.
            image[0] = char(s);
            image[1] = char(i);
            const Reply up = call(net, env, "POST", QStringLiteral("/storage/v1/object/shot-reference-images/") + key, image,
                                  token, "image/jpeg");
            if (up.status != 200) {
                std::fprintf(stderr, "upload %d: %s\n", up.status, up.body.constData());
                return 1;
            }
            paths.append(key);
        }
        batch.append(QJsonObject{{"id", shot}, {"project_id", project}, {"order", s},
                                 {"shot_number", QString::number(s + 1)}, {"content", QStringLiteral("画面 %1").arg(s + 1)},
                                 {"ref_image_paths", paths}});
        // Rows are sent in groups of 500, plus whatever is left at the last shot: 1,200 shots make
        // requests of 500, 500 and 200. With exactly 1,000 the last row meets both conditions and
        // is still sent once.
        if (batch.size() == 500 || s == shots - 1) {
            const Reply r = call(net, env, "POST", QStringLiteral("/rest/v1/shots"), compact(batch), token);
            if (r.status != 201) {
                std::fprintf(stderr, "shots %d: %s\n", r.status, r.body.constData());
                return 1;
            }
            batch = QJsonArray();
        }
    }
    std::printf("set-up: %d shots, %d images of %d KiB in %.1f s\n", shots, shots * perShot, kb,
                setup.elapsed() / 1000.0);

    // ---- 1. publish against the bare copy
    std::vector<double> publishMs;
    std::vector<double> copyMs;
    QString lastId;
    for (int round = 0; round < rounds; ++round) {
        // A new id makes each round a publish of its own; the last one outlives the loop and is
        // sent again in part 2.
        lastId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QElapsedTimer t;
        t.start();
        const Reply r = call(net, env, "POST", QStringLiteral("/functions/v1/review-publish"),
                             compact(QJsonObject{{"projectId", project}, {"requestId", lastId}, {"title", "bench"}}), token);
        // Taken before the status check and covering the whole round trip as a client sees it.
        publishMs.push_back(t.nsecsElapsed() / 1e6);
        if (r.status != 200) {
            std::fprintf(stderr, "publish %d: %s\n", r.status, r.body.constData());
            return 1;
        }

        // Gives each round its own names in the target bucket, so the copies of one round stay
        // apart from those of the next.
        const QString prefix = QStringLiteral("bare-%1/").arg(round);
        t.restart();
        QByteArray pairs;
        // A single statement, and so a single transaction: it selects the project's rows, inserts
        // them under new ids and prefixed names, and joins both sets by name to return one line
        // "old id new id" per object. QString::arg leaves %% as it is, so the LIKE pattern ends in
        // two wildcards, which match the same as one.
        const bool ok = psql(env,
                             QStringLiteral("with src as (select id, name, owner, owner_id, metadata from storage.objects"
                                            " where bucket_id = 'shot-reference-images' and name like '%1/%%'),"
                                            " ins as (insert into storage.objects (id, bucket_id, name, owner, owner_id, metadata)"
                                            " select gen_random_uuid(), 'review-images', '%2' || name, owner, owner_id, metadata"
                                            " from src returning id, name)"
                                            " select src.id || ' ' || ins.id from ins join src on ins.name = '%2' || src.name;")
                                 .arg(project, prefix),
                             &pairs);
        if (!ok)
            return 1;
        int linked = 0;
        // The output ends with a newline, which yields an empty last piece; it does not split into
        // two ids and is skipped.
        for (const QByteArray &line : pairs.split('\n')) {
            const QList<QByteArray> ids = line.trimmed().split(' ');
            if (ids.size() != 2)
                continue;
            const QByteArray from = QFile::encodeName(QDir(objectsDir).filePath(QString::fromLatin1(ids[0])));
            const QByteArray to = QFile::encodeName(QDir(objectsDir).filePath(QString::fromLatin1(ids[1])));
            // A hard link adds a directory entry without reading or writing the file's data.
            // link() returns 0 on success and fails if the new name already exists.
            if (::link(from.constData(), to.constData()) == 0)
                ++linked;
        }
        // Includes starting psql, the SQL and all links, so it is the full cost of the bare way.
        copyMs.push_back(t.nsecsElapsed() / 1e6);
        // With the defaults 2,000 links are expected. A shortfall is only reported, and the
        // round's time still counts, so a ratio printed after this message rests on an incomplete
        // copy.
        if (linked != shots * perShot)
            std::fprintf(stderr, "bare copy linked %d of %d files\n", linked, shots * perShot);
    }
    const double p = median(publishMs);
    const double c = median(copyMs);
    std::printf("review-publish: median %.0f ms; bare copy of the same objects: median %.0f ms; ratio %.2f (goal <= 1.3)\n",
                p, c, c > 0 ? p / c : 0.0);

    // ---- 2. the same request id again
    QElapsedTimer t;
    t.start();
    // The same body as the last publish, id included, sent while that publish is already complete.
    const Reply again = call(net, env, "POST", QStringLiteral("/functions/v1/review-publish"),
                             compact(QJsonObject{{"projectId", project}, {"requestId", lastId}, {"title", "bench"}}), token);
    // The status is printed rather than checked, so the time should be read together with it.
    std::printf("repeated request id: %.1f ms (status %d)\n", t.nsecsElapsed() / 1e6, again.status);
    return 0;
}
