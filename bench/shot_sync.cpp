// Shot sync figures against a running local backend (it starts nothing itself):
//
//   bench_shot_sync <env.json> [--shots 5000] [--rounds 6] [--edits 20] [--pairs 100] [--refresh-only 1]
//
// env.json is the file the backend writes with --env-json (api, anon,
// service_key); scripts/backend-fixture start <dir> <binary> makes one.
//
// 1. Full refresh of one project with --shots shots: ShotSync::pull into an
//    empty store (pages of 500, decoding, merge, save), against the bare
//    transfer of the same pages over the same HTTP client, one after the
//    other, and against the same pages asked for as the refresh asks for
//    them (the count with the first page, then pages ahead), the three
//    taking turns. Printed: the median of each over --rounds runs, the ratio
//    of each run's refresh to the transfers just before it (median and
//    range; goal <= 1.2), the tail (from the arrival of the last page until the
//    refresh ended: what the pages' overlap cannot hide) and the processor
//    time spent in it (less swayed by other work on the machine than its
//    length), the main thread's
//    processor time and the whole client's (all its threads: decoding,
//    staging writer, network; the backend shares the cores in this
//    benchmark, and answers more slowly the more the client takes), then
//    what a second refresh with nothing changed wrote (goal: no row) and
//    how long it took.
// 2. One shot edited on client A until client B's store holds it, over
//    loopback: A saves and pushes, B's realtime listener gathers for its
//    700 ms, pulls the project and merges. Printed: the median and p90 over
//    --edits edits, minus the 700 ms gathering (goal <= 100 ms); the 700 ms
//    commit delay of the editor lies before the save and is not part of it.
// 3. Two clients editing one shot: in each of --pairs rounds A edits the
//    content and B the note of the same shot, B up to 300 ms after A, both
//    through save and push, each listening to the other by realtime (700 ms
//    gathering, then a pull). Printed: how many rounds kept both edits on
//    both clients (goal: all), and the median and p90 time from A's edit
//    until both clients hold both edits (and both pushes are answered), minus
//    the 700 ms gathering.
//
// Baseline of 2, in the same run: the bare equivalent of one edit reaching
// the other client, one HTTP round trip (a direct update of the row) plus
// the one realtime message that tells the other client (received with no
// gathering time).
// Baseline of 3, the same work done plainly, its rounds taking turns with
// those of 3: the same number of rounds, the same shots and the same delays
// of B (drawn once for both). A's content and B's note are direct updates of
// the row through the same clients; each client hears the other's value by a
// plain realtime subscription (no gathering) and then reads the row (a plain
// select). Timed from A's write until both clients' reads show both values
// (and both writes are answered). Printed beside 3, with the ratio of the
// medians.

#include "SyncBenchSupport.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendTransport.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>

using namespace bench;
using namespace backend::client;
using namespace cloudsync;
using model::Project;
using model::Shot;

namespace {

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

// The same pages asked for as the refresh asks for them: the count with the
// first, then ShotSync::pagesAhead pages on their way beyond those that
// arrived, each page's bytes taken as they come (nothing decoded).
QCoro::Task<qint64> bareTransferAhead(BackendClient *client, QUuid project)
{
    QElapsedTimer t;
    t.start();
    const QJsonObject params{{QStringLiteral("p_project_id"), foundation::text::uuidText(project)}};
    auto page = [&](int index) {
        QueryBuilder query = client->rest()->rpcQuery(QStringLiteral("project_shots"), params);
        query.order(QStringLiteral("order"), true, false)
            .order(QStringLiteral("id"), true, false)
            .range(index * ShotSync::pageSize, (index + 1) * ShotSync::pageSize - 1);
        if (index == 0)
            query.countExact();
        return query.executePage();
    };
    std::deque<QCoro::Task<QueryBuilder::Page>> asked;
    int askedPages = 0;
    qint64 pages = -1;
    asked.push_back(page(askedPages++));
    for (int index = 0;; ++index) {
        const QueryBuilder::Page got = co_await std::move(asked.front());
        asked.pop_front();
        // The count's pages and the one after a last full page, as the
        // refresh asks for them: pagesAhead on their way.
        if (got.total)
            pages = ShotSync::listingRequests(*got.total);
        while (askedPages < pages && askedPages - (index + 1) < ShotSync::pagesAhead)
            asked.push_back(page(askedPages++));
        if (got.bytes.count("\"shot_number\"") < ShotSync::pageSize)
            break;
        if (asked.empty())
            asked.push_back(page(askedPages++));
    }
    co_return t.nsecsElapsed();
}

// Waits for a change signal of `object` until `done()` holds (or time runs out).
template <typename Signal>
bool waitForChange(const Shot *object, Signal signal, const std::function<bool()> &done, int timeoutMs = 20000)
{
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(object, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The bare equivalent of one edit reaching another client: a direct update
// of the row (one round trip) until the other client's realtime listener,
// gathering nothing, has the change.
double bareEditToOtherClient(BackendClient *writer, bool &changed, const QUuid &shotId, int i)
{
    changed = false;
    QElapsedTimer t;
    t.start();
    run(writer->from(QStringLiteral("shots"))
            .update(QJsonObject{{"note", QStringLiteral("直接 %1").arg(i)}})
            .eq(QStringLiteral("id"), lower(shotId))
            .execute());
    waitUntil([&changed] { return changed; }, 20000);
    return t.nsecsElapsed() / 1e6;
}

// One round of the two edits done plainly: the shot, the two values, and
// what has happened of it so far.
struct PlainRound
{
    int index = -1;
    QString id, content, note;
    bool aWritten = false, bWritten = false; // each write answered
    bool aHolds = false, bHolds = false;     // a read of each client showed both values
    bool done() const { return aWritten && bWritten && aHolds && bHolds; }
};

// A direct update of the round's row; marks `written` once the backend has
// answered it (unless the round is over by then).
QCoro::Task<> plainWrite(BackendClient *client, PlainRound *round, int index, QJsonObject values,
                         bool PlainRound::*written)
{
    const QString id = round->id;
    try {
        co_await client->from(QStringLiteral("shots")).update(values).eq(QStringLiteral("id"), id).execute();
    } catch (const std::exception &) {
        co_return; // the round does not end
    }
    if (round->index == index)
        round->*written = true;
}

// A plain select of the round's row; marks `holds` when it shows both values.
QCoro::Task<> plainRead(BackendClient *client, PlainRound *round, int index, bool PlainRound::*holds)
{
    const QString id = round->id;
    QJsonValue rows;
    try {
        rows = co_await client->from(QStringLiteral("shots")).select().eq(QStringLiteral("id"), id).execute();
    } catch (const std::exception &) {
        co_return;
    }
    const QJsonObject row = rows.toArray().at(0).toObject();
    if (round->index == index && row.value(QLatin1String("content")).toString() == round->content
        && row.value(QLatin1String("note")).toString() == round->note)
        round->*holds = true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const auto maybeEnv = envFromArgs(args, "bench_shot_sync <env.json> [--shots N] [--rounds N] [--edits N] [--pairs N]");
    if (!maybeEnv)
        return 2;
    const Env env = *maybeEnv;
    int shots = 5000, rounds = 6, edits = 20, pairs = 100;
    bool refreshOnly = false; // part 1 alone (for profiling it)
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--shots"))
            shots = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--edits"))
            edits = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--pairs"))
            pairs = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--refresh-only"))
            refreshOnly = args.at(i + 1).toInt() != 0;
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
    QList<double> bare, ahead, full, fullCpu, processCpu, ratios, aheadRatios, tails, tailCpu, tailMainCpu;
    int secondWrites = -1;
    // When the last answer of "project_shots" arrived (the pages of a refresh).
    QElapsedTimer clock;
    clock.start();
    qint64 lastPageAt = 0;
    // The processor time of the client, and of its main thread, at that moment.
    double lastPageCpu = 0, lastPageMainCpu = 0;
    QObject::connect(a->transport()->network(), &QNetworkAccessManager::finished, &owner,
                     [&](QNetworkReply *reply) {
                         if (reply->url().path().endsWith(QLatin1String("/project_shots"))) {
                             lastPageAt = clock.nsecsElapsed();
                             lastPageCpu = processCpuMs();
                             lastPageMainCpu = threadCpuMs();
                         }
                     });
    for (int r = 0; r < rounds; ++r) {
        bare.append(run(bareTransfer(a, pid)) / 1e6);
        ahead.append(run(bareTransferAhead(a, pid)) / 1e6);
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
        const double cpu0 = threadCpuMs();
        const double processCpu0 = processCpuMs();
        run(sync.pull(p, &st, true));
        processCpu.append(processCpuMs() - processCpu0);
        full.append(t.nsecsElapsed() / 1e6);
        tails.append((clock.nsecsElapsed() - lastPageAt) / 1e6);
        tailCpu.append(processCpuMs() - lastPageCpu);
        tailMainCpu.append(threadCpuMs() - lastPageMainCpu);
        fullCpu.append(threadCpuMs() - cpu0);
        ratios.append(full.last() / bare.last());
        aheadRatios.append(full.last() / ahead.last());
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
    std::printf("full refresh of %d shots: %.1f ms (median of %d); bare transfer of the same pages: %.1f ms; ratio %.2f (goal <= 1.2)\n",
                shots, fm, rounds, b, fm / b);
    std::printf("ratio of each refresh to the transfer before it: median %.2f, range %.2f-%.2f over %d runs\n",
                median(ratios), *std::min_element(ratios.cbegin(), ratios.cend()),
                *std::max_element(ratios.cbegin(), ratios.cend()), int(ratios.size()));
    std::printf("bare transfer of the same pages asked for as the refresh asks (the count with the first, %d ahead): %.1f ms;"
                " ratio of each refresh to it: median %.2f, range %.2f-%.2f\n",
                ShotSync::pagesAhead, median(ahead), median(aheadRatios),
                *std::min_element(aheadRatios.cbegin(), aheadRatios.cend()),
                *std::max_element(aheadRatios.cbegin(), aheadRatios.cend()));
    std::printf("after the last page until the refresh ended: median %.1f ms, range %.1f-%.1f\n", median(tails),
                *std::min_element(tails.cbegin(), tails.cend()), *std::max_element(tails.cbegin(), tails.cend()));
    std::printf("processor time after the last page: client (all threads) %.1f ms, main thread %.1f ms (medians)\n",
                median(tailCpu), median(tailMainCpu));
    std::printf("main thread CPU during the full refresh: %.1f ms (median)\n", median(fullCpu));
    std::printf("client CPU (all threads) during the full refresh: %.1f ms (median), range %.1f-%.1f\n",
                median(processCpu), *std::min_element(processCpu.cbegin(), processCpu.cend()),
                *std::max_element(processCpu.cbegin(), processCpu.cend()));
    if (refreshOnly)
        return 0;

    // ---- 2. edit on A until B holds it
    BackendClient *bClient = signUp(env, "bench-b", &owner);
    const QUuid small = createProject(a);
    insertShots(a, small, 40);
    run(a->from(QStringLiteral("memberships"))
            .insert(QJsonObject{{"project_id", lower(small)}, {"user_id", lower(bClient->auth()->currentSession()->user.id)}, {"permission", "editor"}})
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

    // The bare equivalent first: B's listener with no gathering time.
    QList<double> bareLatencies;
    {
        RealtimeSync bare(bClient);
        bare.setQuietTimeMs(0);
        bool joined = false;
        bool changed = false;
        run(bare.start([&] { joined = true; }, [&](bool, const QSet<QUuid> &) { changed = true; }));
        waitUntil([&joined] { return joined; }, 10000);
        const QUuid first = pa->orderedShots().first()->remoteId();
        for (int i = 0; i < edits; ++i)
            bareLatencies.append(bareEditToOtherClient(a, changed, first, i));
        run(bare.stop());
    }
    run(sync.pull(pa, &storeA, false));
    run(syncB.pull(pb, &storeB, false));

    RealtimeSync listener(bClient);
    listener.setQuietTimeMs(700);
    bool subscribed = false;
    run(listener.start([&] { subscribed = true; },
                       [&](bool, const QSet<QUuid> &) { syncB.pull(pb, &storeB, false); }));
    waitUntil([&subscribed] { return subscribed; }, 10000);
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
        waitForChange(target, &Shot::contentChanged, [&] { return target->content() == text; });
        latencies.append(t.nsecsElapsed() / 1e6 - 700.0);
        settleFor(900); // the listener settles before the next edit
    }
    run(listener.stop());
    const double bareMedian = median(bareLatencies);
    std::printf("edit on A until B holds it, minus 700 ms gathering: median %.1f ms, p90 %.1f ms over %d edits (goal <= 100 ms);"
                " bare round trip + realtime message: median %.1f ms; ratio %.2f\n",
                median(latencies), percentile(latencies, 0.9), edits, bareMedian, median(latencies) / bareMedian);

    // ---- 3. two clients, one shot, two fields within 300 ms
    RealtimeSync listenA(a);
    RealtimeSync listenB(bClient);
    listenA.setQuietTimeMs(700);
    listenB.setQuietTimeMs(700);
    bool joinedA = false, joinedB = false;
    run(listenA.start([&] { joinedA = true; }, [&](bool, const QSet<QUuid> &) { sync.pull(pa, &storeA, false); }));
    run(listenB.start([&] { joinedB = true; }, [&](bool, const QSet<QUuid> &) { syncB.pull(pb, &storeB, false); }));
    waitUntil([&] { return joinedA && joinedB; }, 10000);
    // The plain side: each client hears the other's value by a plain
    // subscription and then reads the row.
    PlainRound plain;
    PlainShotListener plainA(a, QStringLiteral("bench-plain-a"), small, [&](const QJsonObject &row) {
        if (row.value(QLatin1String("id")).toString() == plain.id && row.value(QLatin1String("note")).toString() == plain.note)
            plainRead(a, &plain, plain.index, &PlainRound::aHolds);
    });
    PlainShotListener plainB(bClient, QStringLiteral("bench-plain-b"), small, [&](const QJsonObject &row) {
        if (row.value(QLatin1String("id")).toString() == plain.id
            && row.value(QLatin1String("content")).toString() == plain.content)
            plainRead(bClient, &plain, plain.index, &PlainRound::bHolds);
    });
    // B's delays, drawn once for both sides.
    QList<int> delays;
    for (int i = 0; i < pairs; ++i)
        delays.append(int(QRandomGenerator::global()->bounded(300)));
    QList<double> bothHold, plainBoth;
    int kept = 0;
    for (int i = 0; i < pairs; ++i) {
        Shot *sa = shotsA.at(i % shotsA.size());
        Shot *sb = model::withRemoteId<Shot>(storeB, sa->remoteId()).value(0);
        if (!sb)
            return 1;
        const QString content = QStringLiteral("A 的画面 %1").arg(i);
        const QString note = QStringLiteral("B 的备注 %1").arg(i);
        const int delay = delays.at(i);
        QElapsedTimer t;
        t.start();
        sa->setContent(content);
        sync.saveEditAndPush(sa, &storeA);
        QTimer::singleShot(delay, &owner, [&, sb, note] {
            sb->setNote(note);
            syncB.saveEditAndPush(sb, &storeB);
        });
        auto both = [&] {
            return sa->content() == content && sa->note() == note && sb->content() == content && sb->note() == note
                && !sa->needsSync() && !sb->needsSync();
        };
        QEventLoop loop;
        for (Shot *x : {sa, sb}) {
            QObject::connect(x, &Shot::contentChanged, &loop, [&] { if (both()) loop.quit(); });
            QObject::connect(x, &Shot::noteChanged, &loop, [&] { if (both()) loop.quit(); });
            QObject::connect(x, &Shot::needsSyncChanged, &loop, [&] { if (both()) loop.quit(); });
        }
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!both())
            loop.exec();
        if (both()) {
            ++kept;
            bothHold.append(t.nsecsElapsed() / 1e6 - 700.0);
        }
        settleFor(900);

        // The same two edits done plainly on the same shot, B's the same delay after A's.
        plain = PlainRound{i, lower(sa->remoteId()), QStringLiteral("A 直写画面 %1").arg(i),
                           QStringLiteral("B 直写备注 %1").arg(i)};
        QElapsedTimer pt;
        pt.start();
        plainWrite(a, &plain, i, QJsonObject{{"content", plain.content}}, &PlainRound::aWritten);
        QTimer::singleShot(delay, &owner, [&, i] {
            if (plain.index == i)
                plainWrite(bClient, &plain, i, QJsonObject{{"note", plain.note}}, &PlainRound::bWritten);
        });
        if (waitUntil([&] { return plain.done(); }, 20000))
            plainBoth.append(pt.nsecsElapsed() / 1e6);
        plain.index = -1;
        settleFor(900); // the clients' listeners hear the plain edits and pull them before the next round
    }
    run(listenA.stop());
    run(listenB.stop());
    std::printf("two clients, content on A and note on B within 300 ms: both edits kept on both clients in %d of %d rounds"
                " (goal: all); until both hold both, minus 700 ms gathering: median %.1f ms, p90 %.1f ms;"
                " the same edits plainly (direct row updates, each client hearing the other by a plain realtime"
                " listener and reading the row), both values read by both in %d of %d rounds: median %.1f ms,"
                " p90 %.1f ms; ratio %.2f\n",
                kept, pairs, median(bothHold), percentile(bothHold, 0.9), int(plainBoth.size()), pairs,
                median(plainBoth), percentile(plainBoth, 0.9), median(bothHold) / median(plainBoth));
    return kept == pairs ? 0 : 1;
}
