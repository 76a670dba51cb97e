// Shot sync figures against a running local backend (it starts nothing itself):
//
//   bench_shot_sync <env.json> [--shots 5000] [--rounds 5] [--edits 20]
//
// env.json is the file the backend writes with --env-json (api, anon,
// service_key); scripts/backend-fixture start <dir> <binary> makes one.
//
// 1. Full refresh of one project with --shots shots: ShotSync::pull into an
//    empty store (pages of 500, decoding, merge, save), against the bare
//    transfer of the same pages over the same HTTP client. Printed: the
//    median of each over --rounds runs and their ratio (goal <= 1.5), then
//    what a second refresh with nothing changed wrote (goal: no row).
// 2. One shot edited on client A until client B's store holds it, over
//    loopback: A saves and pushes, B's realtime listener gathers for its
//    700 ms, pulls the project and merges. Printed: the median and p90 over
//    --edits edits, minus the 700 ms gathering (goal <= 100 ms); the 700 ms
//    commit delay of the editor lies before the save and is not part of it.

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace backend::client;
using namespace cloudsync;
using model::Project;
using model::Shot;

namespace {

struct Env
{
    QString api;
    QString anon;
    QString service;
};

template <typename T>
QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *err, bool *done)
{
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *err = std::current_exception();
    }
    *done = true;
}

QCoro::Task<> intoVoid(QCoro::Task<> task, std::exception_ptr *err, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *err = std::current_exception();
    }
    *done = true;
}

void spinUntil(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

template <typename T>
T run(QCoro::Task<T> &&task)
{
    std::optional<T> out;
    std::exception_ptr err;
    bool done = false;
    into<T>(std::move(task), &out, &err, &done);
    spinUntil(done);
    if (err)
        std::rethrow_exception(err);
    return std::move(*out);
}

void run(QCoro::Task<> &&task)
{
    std::exception_ptr err;
    bool done = false;
    intoVoid(std::move(task), &err, &done);
    spinUntil(done);
    if (err)
        std::rethrow_exception(err);
}

QByteArray mailbox(const Env &env, const QString &to)
{
    static QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(env.api + QStringLiteral("/__dev/mailbox?to=") + QString::fromLatin1(QUrl::toPercentEncoding(to))));
    req.setRawHeader("apikey", env.anon.toUtf8());
    req.setRawHeader("Authorization", "Bearer " + env.service.toUtf8());
    QNetworkReply *reply = nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return reply->readAll();
}

BackendClient *signUp(const Env &env, const char *tag, QObject *owner)
{
    BackendConfig c;
    c.apiUrl = QUrl(env.api);
    c.publicKey = env.anon;
    c.memoryOnlySession = true;
    auto *client = new BackendClient(c, owner);
    const QString email = QStringLiteral("%1-%2@example.com").arg(QLatin1String(tag)).arg(QRandomGenerator::global()->generate64(), 0, 36);
    run(client->auth()->signInWithOtpEmail(email, true));
    QString code;
    for (const QJsonValue &v : QJsonDocument::fromJson(mailbox(env, email)).array())
        if (code.isEmpty() && v.toObject().value(QLatin1String("code")).isString())
            code = v.toObject().value(QLatin1String("code")).toString();
    run(client->auth()->verifyOtpEmail(email, code, OtpType::Email));
    return client;
}

QString lower(const QUuid &id)
{
    return foundation::text::uuidLower(id);
}

QUuid createProject(BackendClient *client)
{
    const QUuid id = QUuid::createUuid();
    run(client->from(QStringLiteral("projects")).insert(QJsonObject{{"id", lower(id)}, {"name", "Bench"}, {"type", "film"}}).execute());
    return id;
}

void insertShots(BackendClient *client, const QUuid &project, int n)
{
    for (int from = 0; from < n; from += 1000) {
        QJsonArray rows;
        for (int i = from; i < std::min(n, from + 1000); ++i)
            rows.append(QJsonObject{{"project_id", lower(project)},
                                    {"order", i + 1},
                                    {"shot_number", QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
                                    {"size", QStringLiteral("中景")},
                                    {"movement", QStringLiteral("推")},
                                    {"focal_length", QStringLiteral("35mm")},
                                    {"shooting_time", QStringLiteral("日")},
                                    {"shooting_scene", QStringLiteral("外景 %1").arg(i % 17)},
                                    {"content", QStringLiteral("第 %1 镜：人物从画面左侧走入，停在窗前看向远处。").arg(i + 1)},
                                    {"dialogue", QStringLiteral("这里是一句台词。")},
                                    {"duration_sec", 3.5},
                                    {"note", QStringLiteral("注意逆光")},
                                    {"tags", QJsonArray{QStringLiteral("夜景"), QStringLiteral("特写")}},
                                    {"ref_image_paths", QJsonArray{lower(project) + QStringLiteral("/x/a.jpg")}},
                                    {"ref_image_path", lower(project) + QStringLiteral("/x/a.jpg")},
                                    {"custom_fields", QJsonObject{{"c1", "A"}}},
                                    {"status", "pending"}});
        run(client->from(QStringLiteral("shots")).insert(rows).execute());
    }
}

QCoro::Task<qint64> bareTransfer(BackendClient *client, QUuid project)
{
    QElapsedTimer t;
    t.start();
    qint64 bytes = 0;
    for (int offset = 0;; offset += ShotSync::pageSize) {
        const QJsonObject params{{QStringLiteral("p_project_id"), foundation::text::uuidText(project)}};
        QueryBuilder query = client->rest()->rpcQuery(QStringLiteral("project_shots"), params);
        query.order(QStringLiteral("order"), true, false)
            .order(QStringLiteral("id"), true, false)
            .range(offset, offset + ShotSync::pageSize - 1);
        const QByteArray page = co_await query.executeBytes();
        bytes += page.size();
        // Rows in the page, without decoding: one "shot_number" key per row.
        if (page.count("\"shot_number\"") < ShotSync::pageSize)
            break;
    }
    Q_UNUSED(bytes);
    co_return t.nsecsElapsed();
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * v.size())));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_shot_sync <env.json> [--shots N] [--rounds N] [--edits N]\n");
        return 2;
    }
    QFile f(args.at(1));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 2;
    }
    const QJsonObject envJson = QJsonDocument::fromJson(f.readAll()).object();
    const Env env{envJson.value("api").toString(), envJson.value("anon").toString(), envJson.value("service_key").toString()};
    int shots = 5000, rounds = 5, edits = 20;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--shots"))
            shots = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--edits"))
            edits = args.at(i + 1).toInt();
    }
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    QObject owner;

    // ---- 1. full refresh
    BackendClient *a = signUp(env, "bench-a", &owner);
    const QUuid pid = createProject(a);
    insertShots(a, pid, shots);
    backend::SyncStatus status;
    ShotSync sync(a, &status);
    run(bareTransfer(a, pid)); // warm up both sides
    QList<double> bare, full;
    int secondWrites = -1;
    for (int r = 0; r < rounds; ++r) {
        bare.append(run(bareTransfer(a, pid)) / 1e6);
        QTemporaryDir dir;
        store::Store st;
        if (model::openModelStore(st, dir.filePath(QStringLiteral("bench.sqlite"))))
            return 1;
        auto *p = new Project(QStringLiteral("Bench"), model::ProjectType::film, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setRemoteId(pid);
        p->setNeedsSync(false);
        st.insert(p);
        (void)st.save();
        QElapsedTimer t;
        t.start();
        run(sync.pull(p, &st, true));
        full.append(t.nsecsElapsed() / 1e6);
        if (p->liveShots().size() != shots) {
            std::fprintf(stderr, "the pull brought %lld shots, not %d\n", qlonglong(p->liveShots().size()), shots);
            return 1;
        }
        if (r == rounds - 1) {
            int writes = 0;
            QObject::connect(&st, &store::Store::rowChanged, &owner, [&writes] { ++writes; });
            QObject::connect(&st, &store::Store::rowsInserted, &owner, [&writes] { ++writes; });
            QObject::connect(&st, &store::Store::rowsRemoved, &owner, [&writes] { ++writes; });
            QElapsedTimer t2;
            t2.start();
            run(sync.pull(p, &st, true));
            secondWrites = writes + int(st.hasChanges());
            std::printf("second refresh: %.1f ms, rows written: %d\n", t2.nsecsElapsed() / 1e6, secondWrites);
        }
    }
    const double b = median(bare), fm = median(full);
    {
        // Where the time goes: the pages' bytes, their decoding, one merge
        // into an empty store (with its save), one merge that changes nothing.
        QList<QByteArray> pages;
        for (int offset = 0;; offset += ShotSync::pageSize) {
            const QJsonObject params{{QStringLiteral("p_project_id"), foundation::text::uuidText(pid)}};
            QueryBuilder query = a->rest()->rpcQuery(QStringLiteral("project_shots"), params);
            query.order(QStringLiteral("order"), true, false).order(QStringLiteral("id"), true, false)
                .range(offset, offset + ShotSync::pageSize - 1);
            pages.append(run(query.executeBytes()));
            if (pages.last().count("\"shot_number\"") < ShotSync::pageSize)
                break;
        }
        QElapsedTimer t;
        t.start();
        QList<model::ShotRow> rows;
        for (const QByteArray &page : std::as_const(pages))
            rows += model::ShotRow::decodeAnswer(page);
        const double decode = t.nsecsElapsed() / 1e6;
        QTemporaryDir dir;
        store::Store st;
        (void)model::openModelStore(st, dir.filePath(QStringLiteral("parts.sqlite")));
        auto *p = new Project(QStringLiteral("Bench"), model::ProjectType::film, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setRemoteId(pid);
        st.insert(p);
        (void)st.save();
        t.restart();
        sync.mergeRows(rows, p, &st);
        const double merge = t.nsecsElapsed() / 1e6;
        t.restart();
        sync.mergeRows(rows, p, &st);
        const double again = t.nsecsElapsed() / 1e6;
        std::printf("parts: decode %.1f ms, first merge with save %.1f ms, unchanged merge %.1f ms\n", decode, merge, again);
    }
    std::printf("full refresh of %d shots: %.1f ms (median of %d); bare transfer of the same pages: %.1f ms; ratio %.2f (goal <= 1.5)\n",
                shots, fm, rounds, b, fm / b);

    // ---- 2. edit on A until B holds it
    BackendClient *bClient = signUp(env, "bench-b", &owner);
    const QUuid small = createProject(a);
    insertShots(a, small, 40);
    run(a->from(QStringLiteral("memberships"))
            .insert(QJsonObject{{"project_id", lower(small)}, {"user_id", lower(bClient->auth()->currentSession()->user.id)}, {"permission", "viewer"}})
            .execute());
    QTemporaryDir dirA, dirB;
    store::Store storeA, storeB;
    (void)model::openModelStore(storeA, dirA.filePath(QStringLiteral("a.sqlite")));
    (void)model::openModelStore(storeB, dirB.filePath(QStringLiteral("b.sqlite")));
    auto makeProject = [&](store::Store &st) {
        auto *p = new Project(QStringLiteral("Small"), model::ProjectType::film, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setRemoteId(small);
        p->setNeedsSync(false);
        st.insert(p);
        (void)st.save();
        return p;
    };
    Project *pa = makeProject(storeA);
    Project *pb = makeProject(storeB);
    backend::SyncStatus statusB;
    ShotSync syncB(bClient, &statusB);
    run(sync.pull(pa, &storeA, false));
    run(syncB.pull(pb, &storeB, false));
    RealtimeSync listener(bClient);
    listener.setQuietTimeMs(700);
    bool subscribed = false;
    run(listener.start([&] { subscribed = true; },
                       [&](bool, const QSet<QUuid> &) { syncB.pull(pb, &storeB, false); }));
    QElapsedTimer wait;
    wait.start();
    while (!subscribed && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QList<double> latencies;
    const QList<Shot *> shotsA = pa->orderedShots();
    for (int i = 0; i < edits; ++i) {
        Shot *s = shotsA.at(i % shotsA.size());
        const QString text = QStringLiteral("编辑 %1 %2").arg(i).arg(QRandomGenerator::global()->generate(), 0, 16);
        Shot *target = model::withRemoteId<Shot>(storeB, s->remoteId()).value(0);
        if (!target)
            return 1;
        s->setContent(text);
        QElapsedTimer t;
        t.start();
        sync.saveEditAndPush(s, &storeA);
        while (target->content() != text && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latencies.append(t.nsecsElapsed() / 1e6 - 700.0);
        // Let the listener settle before the next edit.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 900)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    run(listener.stop());
    std::printf("edit on A until B holds it, minus 700 ms gathering: median %.1f ms, p90 %.1f ms over %d edits (goal <= 100 ms)\n",
                median(latencies), percentile(latencies, 0.9), edits);
    return 0;
}
