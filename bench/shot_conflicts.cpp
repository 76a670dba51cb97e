// Two people editing one shot through the real shot table, against a running
// local backend (it starts nothing itself):
//
//   bench_shot_conflicts <env.json> [--rounds 100] [--gaps 300,600,1000,1500] [--conflicts 100]
//
// Two signed-in windows (RootView with the application's shot workspace and
// native table), each with its own client, store, shot sync and realtime
// listener; B reaches the backend through a relay that can be down. Every
// edit is typed into a cell editor and left as the user leaves it.
//
// 1. Different fields: in each of --rounds rounds per gap, B types into the
//    画面内容 cell of a shot and A, the gap later, into its 台词 cell. Counted:
//    rounds where the backend and both windows' shots hold both edits
//    (goal: all). Timed: from B's keys until both windows show both edits,
//    median and p95 per gap. Of that, 700 ms are the editor's commit delay
//    and 700 ms the listeners' gathering, both by design.
//    Baseline, in the same run: the same two writes as bare REST round trips
//    (each user's direct update of the row, the gap apart), from B's write
//    until A's is answered.
// 2. Same field, B offline: in each of --conflicts rounds B types into the
//    画面内容 cell while its relay is down (its push finds no backend), A
//    types into the same cell later, online, and B's window reaches the
//    backend again and sends what waited. Counted: silent overwrites (the
//    backend or a window ends with B's older text and B was not told; goal
//    0) and rounds in which B was told exactly once (goal: all).
//
// B's shot sync retries after 50 ms instead of 1.2 s, so that an offline
// round does not wait for the retries; nothing else is changed.

#include "SyncBenchSupport.h"

#include "app/ShotAreaWiring.h"
#include "backend/AuthService.h"
#include "backend/SyncStatus.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "store/Store.h"
#include "window/RootController.h"
#include "window/widgets/RootView.h"
#include "workspace/widgets/ShotArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bench;
using model::Project;
using model::Shot;
using shots::table::NativeShotTable;

namespace {

// One signed-in window with services of its own.
struct Window
{
    backend::client::BackendClient *client = nullptr;
    QTemporaryDir dir;
    store::Store store;
    backend::SyncStatus status;
    std::unique_ptr<foundation::Settings> settings;
    backend::AuthService *auth = nullptr;
    cloudsync::ShotSync *shots = nullptr;
    cloudsync::RealtimeSync *realtime = nullptr;
    foundation::UndoManager undo;
    window::RootView *view = nullptr;
    int notices = 0;

    explicit Window(backend::client::BackendClient *c) : client(c)
    {
        if (model::openModelStore(store, dir.filePath(QStringLiteral("store.sqlite"))))
            qFatal("cannot open a store");
        settings = std::make_unique<foundation::Settings>(dir.filePath(QStringLiteral("defaults.json")));
        auth = new backend::AuthService(client);
        waitUntil([&] { return !auth->isLoading(); }, 10000);
        auth->setSession(*client->auth()->currentSession());
        shots = new cloudsync::ShotSync(client, &status);
        realtime = new cloudsync::RealtimeSync(client);
        QObject::connect(shots, &cloudsync::ShotSync::fieldConflictsFound, shots, [this] { ++notices; });
        window::RootServices s;
        s.auth = auth;
        s.store = &store;
        s.client = client;
        s.status = &status;
        s.shots = shots;
        s.realtime = realtime;
        s.settings = settings.get();
        s.clipboardText = [] { return std::optional<QString>(); };
        s.setClipboardText = [](const QString &) {};
        view = new window::RootView(s);
        view->setShotAreaFactory(app::shotWorkspaceFactory(&undo));
        view->resize(1400, 900);
        view->show();
    }
    ~Window()
    {
        delete view;
        delete realtime;
        delete shots;
        delete auth;
    }
    window::RootController *controller() const { return view->controller(); }
    NativeShotTable *table() const
    {
        auto *area = qobject_cast<workspace::ShotArea *>(view->detail()->current());
        return area ? area->findChild<NativeShotTable *>() : nullptr;
    }
    bool settled(const Shot *s) const
    {
        return !shots::editing::ShotUndo::instance().hasScheduledCommit(s->remoteId()) && !s->needsSync()
            && !shots->isPushing(s->remoteId());
    }
};

// Types the text at the end of a cell and leaves the cell.
bool typeInto(NativeShotTable *table, const QUuid &shot, const QString &column, const QString &keys)
{
    auto *c = table->coordinator();
    // The window typed into is the active one, as under the user's hands.
    table->window()->activateWindow();
    QApplication::setActiveWindow(table->window());
    c->beginEditing(c->rowOf(shot), column);
    QWidget *input = nullptr;
    waitUntil([&] {
        QWidget *host = table->view()->editorHost();
        QWidget *focus = table->window()->focusWidget();
        input = (host && host->isVisible() && focus && host->isAncestorOf(focus)) ? focus : nullptr;
        return input != nullptr;
    }, 10000);
    if (!input)
        return false;
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, keys);
    QTest::keyClick(input, Qt::Key_Escape);
    if (c->editing())
        c->endEditing();
    return true;
}

QJsonObject backendRow(const Env &env, const QUuid &id)
{
    return QJsonDocument::fromJson(serviceGet(env, QStringLiteral("/rest/v1/shots?id=eq.") + lower(id))).array().at(0).toObject();
}

// One user's direct update of a row (the bare write).
QCoro::Task<> bareWrite(backend::client::BackendClient *client, QUuid id, QJsonObject values)
{
    co_await client->from(QStringLiteral("shots")).update(values).eq(QStringLiteral("id"), lower(id)).execute();
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_shot_conflicts <env.json> [--rounds N] [--gaps 300,600,...] [--conflicts N]\n");
        return 2;
    }
    const auto maybeEnv = readEnv(args.at(1));
    if (!maybeEnv) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 2;
    }
    const Env env = *maybeEnv;
    int rounds = 100, conflicts = 100;
    QList<int> gaps{300, 600, 1000, 1500};
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--conflicts"))
            conflicts = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--gaps")) {
            gaps.clear();
            for (const QString &g : args.at(i + 1).split(u','))
                gaps.append(g.toInt());
        }
    }
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    std::printf("platform %s, %d rounds per gap, %d offline rounds\n", qPrintable(QGuiApplication::platformName()),
                rounds, conflicts);
    QObject owner;
    app::installNativeShotTable();
    CountingRelay relay{QUrl(env.api)};
    // A's window is over the process's shared client, as the application's.
    Window a(signUp(env, "conflicts-a", &owner, {}, true));
    Window b(signUp(env, "conflicts-b", &owner, relay.url()));
    b.shots->setRetryDelay(std::chrono::milliseconds(50));

    // A's project of ten shots, shared with B as an editor, open in both tables.
    const QString ownerId = lower(a.client->auth()->currentSession()->user.id);
    auto *p = new Project(QStringLiteral("冲突"), model::ProjectType::film, model::ProjectOrientation::landscape,
                          QString(), std::nullopt, QDateTime::currentDateTimeUtc());
    p->setOwnerId(ownerId);
    p->setNeedsSync(true);
    a.store.insert(p);
    constexpr int shotCount = 10;
    for (int i = 0; i < shotCount; ++i) {
        Shot::Values v;
        v.order = i + 1;
        v.shotNumber = QString::number(i + 1);
        v.content = QStringLiteral("画面");
        auto *s = new Shot(v);
        s->setProject(p);
        s->setNeedsSync(true);
        a.store.insert(s);
    }
    a.store.save();
    run(a.controller()->refresh(true));
    waitUntil([&] { return !p->needsSync() && std::ranges::all_of(p->liveShots(), [&](Shot *s) { return a.settled(s); }); },
              30000);
    run(a.client->from(QStringLiteral("memberships"))
            .insert(QJsonObject{{"project_id", lower(p->remoteId())},
                                {"user_id", lower(b.client->auth()->currentSession()->user.id)},
                                {"permission", "editor"}})
            .execute());
    run(b.controller()->refresh(true));
    Project *pb = nullptr;
    waitUntil([&] {
        pb = model::withRemoteId<Project>(b.store, p->remoteId()).value(0);
        return pb && pb->liveShots().size() == shotCount;
    }, 30000);
    if (!pb) {
        std::fprintf(stderr, "B never received the project\n");
        return 1;
    }
    a.controller()->openProject(p);
    a.controller()->setMode(workspace::AuthoringMode::Table);
    b.controller()->openProject(pb);
    b.controller()->setMode(workspace::AuthoringMode::Table);
    waitUntil([&] { return a.table() && b.table() && a.table()->rows()->rowCount() == shotCount
                           && b.table()->rows()->rowCount() == shotCount; }, 30000);
    if (!a.table() || !b.table()) {
        std::fprintf(stderr, "the tables never showed (A: %s %d, B: %s %d; A selected %d)\n",
                     a.view->detail()->current() ? a.view->detail()->current()->metaObject()->className() : "-",
                     a.table() ? int(a.table()->rows()->rowCount()) : -1,
                     b.view->detail()->current() ? b.view->detail()->current()->metaObject()->className() : "-",
                     b.table() ? int(b.table()->rows()->rowCount()) : -1, a.controller()->selectedProject() != nullptr);
        return 1;
    }
    const QList<Shot *> shotsA = p->orderedShots();
    auto inB = [&](const QUuid &id) { return model::withRemoteId<Shot>(b.store, id).value(0); };
    settleFor(2000);
    std::printf("set up: two windows, %d shots in both tables\n", shotCount);

    // ---- 1. different fields of one shot
    int round = 0;
    for (int gap : std::as_const(gaps)) {
        QList<double> both, bare;
        int kept = 0;
        for (int r = 0; r < rounds; ++r, ++round) {
            Shot *sa = shotsA.at(round % shotCount);
            Shot *sb = inB(sa->remoteId());
            const QString content = sa->content() + QStringLiteral(" b%1").arg(round);
            const QString dialogue = sa->dialogue().value_or(QString()) + QStringLiteral("a%1").arg(round);
            QElapsedTimer t;
            t.start();
            typeInto(b.table(), sa->remoteId(), QStringLiteral("content"), QStringLiteral(" b%1").arg(round));
            waitUntil([&] { return t.elapsed() >= gap; }, gap + 1000);
            if (!typeInto(a.table(), sa->remoteId(), QStringLiteral("dialogue"), QStringLiteral("a%1").arg(round)))
                std::fprintf(stderr, "round %d: A's cell editor did not open\n", round);
            auto shows = [&] {
                return sa->content() == content && sb->content() == content && sa->dialogue() == dialogue
                    && sb->dialogue() == dialogue;
            };
            waitUntil(shows, 20000);
            const double ms = t.nsecsElapsed() / 1e6;
            if (!shows())
                std::fprintf(stderr, "round %d: A %s | %s, B %s | %s\n", round, qPrintable(sa->content()),
                             qPrintable(sa->dialogue().value_or(QString())), qPrintable(sb->content()),
                             qPrintable(sb->dialogue().value_or(QString())));
            waitUntil([&] { return a.settled(sa) && b.settled(sb); }, 20000);
            const QJsonObject row = backendRow(env, sa->remoteId());
            if (shows() && row.value("content").toString() == content && row.value("dialogue").toString() == dialogue) {
                ++kept;
                both.append(ms);
            }
            settleFor(900);
        }
        // The bare writes of a round, the same gap apart.
        for (int r = 0; r < std::min(rounds, 20); ++r) {
            const QUuid id = shotsA.at(r % shotCount)->remoteId();
            QElapsedTimer t;
            t.start();
            run(bareWrite(b.client, id, QJsonObject{{"content", QStringLiteral("bare b%1").arg(r)}}));
            waitUntil([&] { return t.elapsed() >= gap; }, gap + 1000);
            run(bareWrite(a.client, id, QJsonObject{{"dialogue", QStringLiteral("bare a%1").arg(r)}}));
            bare.append(t.nsecsElapsed() / 1e6);
        }
        settleFor(1500); // the bare writes' own realtime changes
        std::printf("different fields %4d ms apart: both edits kept on the backend and both screens in %d of %d rounds"
                    " (goal: all); until both show both: median %.0f ms, p95 %.0f ms (1400 ms of it commit delay and"
                    " gathering); bare writes: median %.0f ms\n",
                    gap, kept, rounds, median(both), percentile(both, 0.95), median(bare));
    }

    // ---- 2. the same field, B offline
    int silent = 0, toldOnce = 0, roundsRun = 0;
    for (int r = 0; r < conflicts; ++r, ++round) {
        Shot *sa = shotsA.at(round % shotCount);
        Shot *sb = inB(sa->remoteId());
        const QString theirs = sb->content() + QStringLiteral(" off%1").arg(r);
        const QString newer = sa->content() + QStringLiteral(" on%1").arg(r);
        const int noticesBefore = b.notices;
        relay.setDown(true);
        typeInto(b.table(), sa->remoteId(), QStringLiteral("content"), QStringLiteral(" off%1").arg(r));
        waitUntil([&] { return sb->content() == theirs && sb->needsSync() && !b.shots->isPushing(sb->remoteId())
                               && !shots::editing::ShotUndo::instance().hasScheduledCommit(sb->remoteId()); }, 20000);
        typeInto(a.table(), sa->remoteId(), QStringLiteral("content"), QStringLiteral(" on%1").arg(r));
        waitUntil([&] { return a.settled(sa); }, 20000);
        relay.setDown(false);
        // The window notices the backend again at its next request; a
        // refresh is the first one here.
        b.controller()->refresh(false);
        waitUntil([&] { return b.notices > noticesBefore && b.settled(sb); }, 30000);
        waitUntil([&] { return sa->content() == newer && sb->content() == newer; }, 20000);
        settleFor(300);
        ++roundsRun;
        const QJsonObject row = backendRow(env, sa->remoteId());
        const int told = b.notices - noticesBefore;
        const bool overwritten = row.value("content").toString() != newer || sa->content() != newer || sb->content() != newer;
        if (overwritten && told == 0)
            ++silent;
        if (told == 1)
            ++toldOnce;
        while (b.controller()->hasConflictNotice())
            b.controller()->dismissConflictNotice();
        settleFor(900);
    }
    std::printf("same field, B offline, A later online: %d silent overwrites in %d rounds (goal 0); B told exactly once"
                " in %d of %d rounds (goal: all)\n",
                silent, roundsRun, toldOnce, roundsRun);
    return 0;
}
