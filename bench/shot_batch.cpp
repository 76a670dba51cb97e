// Batch operations on many shots, against a running local backend (it starts
// nothing itself):
//
//   bench_shot_batch <env.json> [--shots 300] [--rounds 3]
//
// env.json is the file the backend writes with --env-json (api, anon,
// service_key); scripts/backend-fixture start <dir> <binary> makes one.
//
// A project of --shots shots is pulled into a store; then, as the batch bar
// does it, through the shot undo registrar: a status for every shot (one
// call per shot in one event), the same tag added to all, half of them moved
// to the front, all deleted, and that deletion undone. For each operation:
// the time of the call itself, the main thread's CPU time from the call
// until every save and push it started has ended (goal <= 100 ms), and how
// often each shot went to the backend (goal: exactly once; single calls and
// batch calls counted alike). Baseline, in the same run: the same work done
// plainly, that is the bare writes of the same values into the same shots
// and one store save, plus the same request bodies the operation sent (its
// batch call) sent again as bare HTTP calls through the same relay and
// waited for; the ratio is printed.

#include "SyncBenchSupport.h"

#include "backend/SyncStatus.h"
#include "cloudsync/ShotSync.h"
#include "foundation/UndoManager.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

using namespace bench;
using namespace backend::client;
using model::Project;
using model::Shot;

namespace {

QUuid createProject(BackendClient *client)
{
    const QUuid id = QUuid::createUuid();
    run(client->from(QStringLiteral("projects"))
            .insert(QJsonObject{{"id", lower(id)}, {"name", "Batch"}, {"type", "film"}})
            .execute());
    return id;
}

void insertShots(BackendClient *client, const QUuid &project, int n)
{
    QJsonArray rows;
    for (int i = 0; i < n; ++i)
        rows.append(QJsonObject{{"project_id", lower(project)},
                                {"order", i + 1},
                                {"shot_number", QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'))},
                                {"content", QStringLiteral("第 %1 镜").arg(i + 1)},
                                {"status", "pending"}});
    run(client->from(QStringLiteral("shots")).insert(rows).execute());
}

struct Outcome
{
    double callMs = 0;
    double cpuMs = 0;
    int maxPerShot = 0;
    int minPerShot = 0;
    int shots = 0;
    // The requests to the backend's procedures: path and body.
    QList<QPair<QByteArray, QByteArray>> calls;
};

// The procedure calls the relay passed on: path and body of each.
QList<QPair<QByteArray, QByteArray>> procedureCalls(const QByteArray &sent)
{
    QList<QPair<QByteArray, QByteArray>> out;
    const QByteArray marker = "POST /rest/v1/rpc/";
    qsizetype at = 0;
    while ((at = sent.indexOf(marker, at)) >= 0) {
        const qsizetype pathEnd = sent.indexOf(' ', at + 5);
        const qsizetype head = sent.indexOf("\r\n\r\n", at);
        if (pathEnd < 0 || head < 0)
            break;
        const QByteArray headers = sent.mid(at, head - at).toLower();
        const qsizetype cl = headers.indexOf("content-length:");
        qsizetype length = 0;
        if (cl >= 0)
            length = headers.mid(cl + 15, headers.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
        out.append({sent.mid(at + 5, pathEnd - at - 5), sent.mid(head + 4, length)});
        at = head + 4 + length;
    }
    return out;
}

// The same requests sent plainly, one after another, each waited for:
// main-thread CPU time.
double bareCalls(QNetworkAccessManager &nam, const QString &base, const QByteArray &anon, const QByteArray &token,
                 const QList<QPair<QByteArray, QByteArray>> &calls)
{
    const double cpu0 = threadCpuMs();
    for (const auto &[path, body] : calls) {
        QNetworkRequest req(QUrl(base + QString::fromLatin1(path)));
        req.setRawHeader("apikey", anon);
        req.setRawHeader("Authorization", "Bearer " + token);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = nam.post(req, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        (void)reply->readAll();
        reply->deleteLater();
    }
    return threadCpuMs() - cpu0;
}

// Runs one operation and waits until its saves and pushes have ended.
Outcome measure(const std::function<void()> &operation, shots::editing::ShotUndo &undo, cloudsync::ShotSync &sync,
                backend::SyncStatus &status, CountingRelay &relay, const QString &request,
                const QList<QUuid> &shotIds)
{
    relay.clear();
    Outcome o;
    const double cpu0 = threadCpuMs();
    QElapsedTimer t;
    t.start();
    operation();
    o.callMs = t.nsecsElapsed() / 1e6;
    waitUntil([&] { return undo.runningTasks() == 0 && status.activeOperations() == 0; }, 120000);
    sync.flushSaves();
    o.cpuMs = threadCpuMs() - cpu0;
    // How often each shot went: its upper-case id in the bodies of the request.
    o.minPerShot = INT_MAX;
    o.calls = procedureCalls(relay.sent());
    // The kind of change the operation sends in a batch call.
    const QString kind = request == QLatin1String("set_shot_status") ? QStringLiteral("status")
                         : request == QLatin1String("delete_shot")   ? QStringLiteral("delete")
                                                                      : QStringLiteral("upsert");
    const QByteArray single = "/rest/v1/rpc/" + request.toUtf8();
    QHash<QString, int> batched; // shot id -> changes of the kind in batch calls
    for (const auto &[path, body] : std::as_const(o.calls)) {
        if (!path.endsWith("/push_shots"))
            continue;
        for (const QJsonValue &v : QJsonDocument::fromJson(body).object().value(QLatin1String("p_changes")).toArray()) {
            const QJsonObject change = v.toObject();
            if (change.value(QLatin1String("kind")).toString() == kind)
                ++batched[change.value(change.contains(QLatin1String("p_id")) ? QLatin1String("p_id") : QLatin1String("shot_id")).toString()];
        }
    }
    for (const QUuid &id : shotIds) {
        const QString text = foundation::text::uuidText(id);
        const QByteArray needle = text.toUtf8();
        int n = batched.value(text);
        for (const auto &[path, body] : std::as_const(o.calls))
            if (path == single)
                n += body.contains(needle) ? 1 : 0;
        o.maxPerShot = std::max(o.maxPerShot, n);
        o.minPerShot = std::min(o.minPerShot, n);
    }
    o.shots = int(shotIds.size());
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto env = envFromArgs(args, "bench_shot_batch <env.json> [--shots N] [--rounds N]");
    if (!env)
        return 2;
    int shots = 300, rounds = 3;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--shots"))
            shots = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
    }
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    QObject owner;
    CountingRelay relay(QUrl(env->api));
    BackendClient *client = signUp(*env, "bench-batch", &owner, relay.url());
    QNetworkAccessManager nam;

    const char *names[] = {"status", "tags", "move", "delete", "undo"};
    QHash<QString, QList<double>> calls, cpus, bare, bareNet;
    QHash<QString, int> requests;
    QHash<QString, QPair<int, int>> perShot;
    for (int r = 0; r < rounds; ++r) {
        const QUuid pid = createProject(client);
        insertShots(client, pid, shots);
        QTemporaryDir dir;
        store::Store st;
        if (model::openModelStore(st, dir.filePath(QStringLiteral("batch.sqlite"))))
            return 1;
        auto *p = new Project(QStringLiteral("Batch"), model::ProjectType::film, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setRemoteId(pid);
        p->setNeedsSync(false);
        st.insert(p);
        (void)st.save();
        backend::SyncStatus status;
        cloudsync::ShotSync sync(client, &status);
        run(sync.pull(p, &st, false));
        if (p->liveShots().size() != shots) {
            std::fprintf(stderr, "the pull brought %lld shots, not %d\n", qlonglong(p->liveShots().size()), shots);
            return 1;
        }
        shots::editing::ShotUndo undo(&sync);
        foundation::UndoManager manager;
        undo.setManager(&manager);
        QList<QUuid> ids;
        for (Shot *s : p->orderedShots())
            ids.append(s->remoteId());

        auto record = [&](const char *name, const Outcome &o) {
            // The baseline's network half: the same bodies, sent plainly.
            const QByteArray token = client->auth()->currentSession()->accessToken.toUtf8();
            bareNet[QLatin1String(name)].append(bareCalls(nam, relay.url(), env->anon.toUtf8(), token, o.calls));
            requests[QLatin1String(name)] = int(o.calls.size());
            calls[QLatin1String(name)].append(o.callMs);
            cpus[QLatin1String(name)].append(o.cpuMs);
            auto &pair = perShot[QLatin1String(name)];
            pair = r == 0 ? qMakePair(o.minPerShot, o.maxPerShot)
                          : qMakePair(std::min(pair.first, o.minPerShot), std::max(pair.second, o.maxPerShot));
        };

        // The bare equivalent of each: the same writes and one save.
        auto bareWrites = [&](const std::function<void(Shot *, int)> &write) {
            const double cpu0 = threadCpuMs();
            const QList<Shot *> list = p->orderedShots();
            for (int i = 0; i < list.size(); ++i)
                write(list.at(i), i);
            (void)st.save();
            return threadCpuMs() - cpu0;
        };

        record("status", measure([&] {
                   for (Shot *s : p->orderedShots())
                       undo.setStatus(s, model::ShotStatus::shot, &st);
               }, undo, sync, status, relay, QStringLiteral("set_shot_status"), ids));
        bare[QStringLiteral("status")].append(bareWrites([](Shot *s, int) { s->setStatus(model::ShotStatus::reshoot); }));
        settleFor(50);
        record("tags", measure([&] { undo.changeTags(p->orderedShots(), {QStringLiteral("夜景")}, {}, &st); }, undo, sync,
                               status, relay, QStringLiteral("upsert_shot"), ids));
        bare[QStringLiteral("tags")].append(bareWrites([](Shot *s, int) { s->setTags({QStringLiteral("外景")}); }));
        settleFor(50);
        record("move", measure([&] {
                   const QList<Shot *> all = p->orderedShots();
                   undo.moveShots(all.mid(all.size() / 2), p, shots::editing::MoveTarget::front(), &st);
               }, undo, sync, status, relay, QStringLiteral("upsert_shot"), ids));
        bare[QStringLiteral("move")].append(bareWrites([shots](Shot *s, int i) {
            s->setOrder((i + shots / 2) % shots + 1);
            s->setShotNumber(QString::number(s->order()));
        }));
        settleFor(50);
        record("delete", measure([&] { undo.deleteShots(p->orderedShots(), &st); }, undo, sync, status, relay,
                                 QStringLiteral("delete_shot"), ids));
        settleFor(50);
        record("undo", measure([&] { manager.undo(); }, undo, sync, status, relay, QStringLiteral("upsert_shot"), ids));
        if (p->liveShots().size() != shots) {
            std::fprintf(stderr, "the undo brought back %lld shots, not %d\n", qlonglong(p->liveShots().size()), shots);
            return 1;
        }
        bare[QStringLiteral("delete")].append(bareWrites([&st](Shot *s, int) { st.remove(s); }));
    }
    std::printf("batch of %d shots, median of %d rounds (main-thread CPU until every save and push ended; goal <= 100 ms):\n",
                shots, rounds);
    std::printf("  baseline: bare writes + one save, plus the same request bodies sent again as bare HTTP calls\n");
    for (const char *n : names) {
        const QString name = QLatin1String(n);
        const double w = bare.contains(name) ? median(bare.value(name)) : 0;
        const double net = median(bareNet.value(name));
        const double b = w + net;
        std::printf("  %-7s call %7.1f ms, main thread %7.1f ms, %d request(s); baseline %6.1f ms (writes + save %5.1f, "
                    "bare HTTP %5.1f), ratio %.1f",
                    n, median(calls.value(name)), median(cpus.value(name)), requests.value(name), b, w, net,
                    b > 0 ? median(cpus.value(name)) / b : 0.0);
        std::printf(", sent per shot %d..%d\n", perShot.value(name).first, perShot.value(name).second);
    }
    return 0;
}
