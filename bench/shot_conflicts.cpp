// Two people editing one shot through the real shot table, against a running
// local backend (it starts nothing itself):
//
//   QT_QPA_PLATFORM=offscreen bench_shot_conflicts <env.json> [--rounds 100] [--gaps 300,600,1000,1500]
//                                                 [--conflicts 100]
//
// A is the application's own main window (app::MainWindow over the process's
// shared client, shot sync and realtime listener); B a second signed-in
// window with services of its own (client, store, shot sync, realtime
// listener, undo stack) built by the application's shot workspace factory,
// as a second window of the application is, reaching the backend through a
// relay. Each table's cell edits go through its own area's shot undo and its
// own window's shot sync. Every edit is typed into a cell editor and left.
//
// Different fields: in each of --rounds rounds per gap, B types into the
// 画面内容 cell of a shot and A, the gap after B's first key, into the 镜号
// cell of the same shot. Counted: rounds in which the backend and both
// windows' tables hold both edits (goal: all). Timed: from B's first key
// until both windows show both edits, median and p95 per gap. Of that, the
// 700 ms from A's last key to the commit are the editor's commit delay, by
// design; the windows then hear each other's writes through their realtime
// listeners and pull the project.
// Baseline, the same work done plainly, its rounds taking turns with the
// windows' rounds: B's client updates the row's content directly (REST), A's
// client its number the gap later, and a plain realtime subscription on
// each client (no gathering, no pull) hears the changes; timed from B's
// write until both subscriptions have seen a row holding both values.
//
// Same field, B offline: in each of --conflicts rounds B's relay goes down,
// B types into the 画面内容 cell of a shot (its push finds no backend and
// the change waits), A then types into the same cell, online, and once A's
// text is on the backend B's relay comes up again and B's window refreshes
// (the request the window makes when it reaches the backend again; its own
// reconnection would come the back-off later), sending what waited.
// Counted per round: whether the backend or either table ended with B's
// older text (an overwrite; silent when B was not told), and the notices
// B's window queued for the user (goal: exactly one; a second refresh after
// it must tell nothing more), and that A's window shows none; a round in
// which A's edit did not reach the backend before B came back is left out
// (nobody wrote over B's edit) and counted apart. Timed: from
// the relay coming up until B's window holds its notice and shows A's text.
// B's shot sync retries after 50 ms instead of 1.2 s, so that B's offline
// push gives up sooner; nothing else is changed.

#include "SyncBenchSupport.h"

#include "app/MainWindow.h"
#include "app/ShotAreaWiring.h"
#include "backend/AuthService.h"
#include "backend/SyncStatus.h"
#include "backend/client/RealtimeClient.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "model/AccountStore.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/CellEditors.h"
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
using backend::client::BackendClient;
using model::Project;
using model::Shot;
using shots::table::NativeShotTable;

namespace {

NativeShotTable *tableIn(window::RootView *root)
{
    auto *area = root ? qobject_cast<workspace::ShotArea *>(root->detail()->current()) : nullptr;
    return area ? area->findChild<NativeShotTable *>() : nullptr;
}

// The shot as the table shows it (the row's own shot object), else null.
Shot *shownShot(NativeShotTable *table, const QUuid &id)
{
    if (!table)
        return nullptr;
    const int row = table->coordinator()->rowOf(id);
    return row >= 0 ? table->rows()->shotAt(row) : nullptr;
}

// Nothing of the shot left to write in a window: no commit waiting in its
// table's shot undo, no change unsent, no push running.
bool settledIn(NativeShotTable *table, cloudsync::ShotSync &sync, const Shot *s)
{
    return table && !table->coordinator()->shotUndo()->hasScheduledCommit(s->remoteId()) && !s->needsSync()
        && !sync.isPushing(s->remoteId());
}

// The application's main window over the process's shared client, signed in.
struct MainWin
{
    QTemporaryDir dir;
    backend::AuthService *auth = nullptr;
    std::unique_ptr<model::AccountStore> accounts;
    app::MainWindow *window = nullptr;

    MainWin()
    {
        auth = new backend::AuthService(BackendClient::instance());
        waitUntil([&] { return !auth->isLoading(); }, 10000);
        accounts = std::make_unique<model::AccountStore>(dir.filePath(QStringLiteral("accounts")));
        window = new app::MainWindow(auth, nullptr, nullptr, accounts.get(), [] {});
        window->resize(1400, 900);
        window->show();
        window->activateWindow();
        waitUntil([&] { return window->workspace() != nullptr; }, 20000);
    }
    ~MainWin()
    {
        delete window;
        accounts.reset();
        delete auth;
    }
    window::RootController *controller() const { return window->workspace()->controller(); }
    store::Store *store() const { return accounts->store(); }
    NativeShotTable *table() const { return tableIn(window->workspace()); }
    cloudsync::ShotSync &sync() const { return cloudsync::ShotSync::instance(); }
};

// A second signed-in window with services of its own.
struct SecondWin
{
    BackendClient *client = nullptr;
    QTemporaryDir dir;
    store::Store store;
    backend::SyncStatus status;
    std::unique_ptr<foundation::Settings> settings;
    backend::AuthService *auth = nullptr;
    cloudsync::ShotSync *shots = nullptr;
    cloudsync::RealtimeSync *realtime = nullptr;
    foundation::UndoManager undo;
    window::RootView *view = nullptr;

    explicit SecondWin(BackendClient *c) : client(c)
    {
        if (model::openModelStore(store, dir.filePath(QStringLiteral("store.sqlite"))))
            qFatal("cannot open a store");
        settings = std::make_unique<foundation::Settings>(dir.filePath(QStringLiteral("defaults.json")));
        auth = new backend::AuthService(client);
        waitUntil([&] { return !auth->isLoading(); }, 10000);
        auth->setSession(*client->auth()->currentSession());
        shots = new cloudsync::ShotSync(client, &status);
        realtime = new cloudsync::RealtimeSync(client);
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
    ~SecondWin()
    {
        delete view;
        delete realtime;
        delete shots;
        delete auth;
    }
    window::RootController *controller() const { return view->controller(); }
    NativeShotTable *table() const { return tableIn(view); }
    cloudsync::ShotSync &sync() const { return *shots; }
};

// The widget that takes the keys of the table's open cell editor.
QWidget *editorInput(NativeShotTable *table)
{
    QWidget *host = table->view()->editorHost();
    if (!host || !host->isVisible())
        return nullptr;
    QWidget *focus = table->window()->focusWidget();
    return focus && host->isAncestorOf(focus) ? focus : nullptr;
}

// Types the text over a cell's text and leaves the cell (Escape; in
// a window that is not the active one the editor never had the keyboard
// focus to give up, and the edit is ended as its loss of focus would).
bool typeInto(NativeShotTable *table, const QUuid &shot, const QString &column, const QString &text)
{
    auto *c = table->coordinator();
    c->beginEditing(c->rowOf(shot), column);
    waitUntil([&] { return editorInput(table) != nullptr; }, 10000);
    QWidget *input = editorInput(table);
    if (!input)
        return false;
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(input, text);
    QTest::keyClick(input, Qt::Key_Escape);
    if (!table->window()->isActiveWindow() || c->editing())
        c->endEditing();
    return true;
}

QJsonObject backendRow(const Env &env, const QUuid &id)
{
    return QJsonDocument::fromJson(serviceGet(env, QStringLiteral("/rest/v1/shots?id=eq.") + lower(id)))
        .array()
        .at(0)
        .toObject();
}

// One user's direct update of a row (the bare write).
QCoro::Task<> bareWrite(BackendClient *client, QUuid id, QJsonObject values)
{
    co_await client->from(QStringLiteral("shots")).update(values).eq(QStringLiteral("id"), lower(id)).execute();
}

// A plain realtime subscription to the shots of one project: every row it
// hears, as it arrives.
struct BareListener
{
    std::shared_ptr<backend::client::BackendStream<backend::client::RealtimeChange>> stream;
    QList<QJsonObject> rows;

    BareListener(BackendClient *client, const QString &name, const QUuid &project)
    {
        backend::client::RealtimeChannel *ch = client->realtime()->channel(name);
        stream = ch->postgresChanges(QStringLiteral("shots"), QStringLiteral("UPDATE"), QStringLiteral("public"),
                                     QStringLiteral("project_id=eq.") + lower(project));
        listen(stream, &rows);
        run(ch->subscribe());
    }
    static QCoro::Task<> listen(std::shared_ptr<backend::client::BackendStream<backend::client::RealtimeChange>> s,
                                QList<QJsonObject> *into)
    {
        while (const auto change = co_await s->next())
            into->append(change->record);
    }
    bool heard(const QUuid &id, const QString &content, const QString &number) const
    {
        for (const QJsonObject &r : rows)
            if (r.value(QLatin1String("id")).toString() == lower(id)
                && r.value(QLatin1String("content")).toString() == content
                && r.value(QLatin1String("shot_number")).toString() == number)
                return true;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const auto maybeEnv = envFromArgs(args, "bench_shot_conflicts <env.json> [--rounds N] [--gaps 300,600,...] [--conflicts N]");
    if (!maybeEnv)
        return 2;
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
    CountingRelay relay{QUrl(env.api)};
    // A: the application's window over the shared client.
    signUp(env, "conflicts-a", &owner, {}, true);
    MainWin a;
    if (!a.window->workspace()) {
        std::fprintf(stderr, "A's window never showed its signed-in content\n");
        return 1;
    }
    SecondWin b(signUp(env, "conflicts-b", &owner, relay.url()));
    b.shots->setRetryDelay(std::chrono::milliseconds(50));
    int passesToldB = 0, passesToldA = 0; // sync passes that found replaced edits
    QObject::connect(b.shots, &cloudsync::ShotSync::fieldConflictsFound, b.shots, [&] { ++passesToldB; });
    QObject::connect(&a.sync(), &cloudsync::ShotSync::fieldConflictsFound, &a.sync(), [&] { ++passesToldA; });

    // A's project of ten shots, shared with B as an editor, open in both tables.
    const QString ownerId = lower(BackendClient::instance()->auth()->currentSession()->user.id);
    auto *p = new Project(QStringLiteral("冲突"), model::ProjectType::film, model::ProjectOrientation::landscape,
                          QString(), std::nullopt, QDateTime::currentDateTimeUtc());
    p->setOwnerId(ownerId);
    p->setNeedsSync(true);
    a.store()->insert(p);
    constexpr int shotCount = 10;
    for (int i = 0; i < shotCount; ++i) {
        Shot::Values v;
        v.order = i + 1;
        v.shotNumber = QString::number(i + 1);
        v.content = QStringLiteral("画面");
        auto *s = new Shot(v);
        s->setProject(p);
        s->setNeedsSync(true);
        a.store()->insert(s);
    }
    (void)a.store()->save();
    run(a.controller()->refresh(true));
    waitUntil([&] { return !p->needsSync() && std::ranges::none_of(p->liveShots(), [](Shot *s) { return s->needsSync(); }); },
              30000);
    waitUntil([&] {
        return std::ranges::all_of(p->liveShots(), [&](Shot *s) { return !backendRow(env, s->remoteId()).isEmpty(); });
    }, 30000);
    run(BackendClient::instance()
            ->from(QStringLiteral("memberships"))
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
        std::fprintf(stderr, "the tables never showed\n");
        return 1;
    }
    a.window->activateWindow();
    waitUntil([&] { return a.window->isActiveWindow(); }, 5000);
    const QList<QUuid> ids = [&] {
        QList<QUuid> out;
        for (Shot *s : p->orderedShots())
            out.append(s->remoteId());
        return out;
    }();
    // Both listeners hear the backend: a change made there reaches both tables.
    run(BackendClient::instance()
            ->from(QStringLiteral("shots"))
            .update(QJsonObject{{"dialogue", "开场"}})
            .eq(QStringLiteral("id"), lower(ids.last()))
            .execute());
    waitUntil([&] {
        Shot *sa = shownShot(a.table(), ids.last()), *sb = shownShot(b.table(), ids.last());
        return sa && sb && sa->dialogue() == QStringLiteral("开场") && sb->dialogue() == QStringLiteral("开场");
    }, 30000);
    BareListener bareA(BackendClient::instance(), QStringLiteral("bench-bare-a"), p->remoteId());
    BareListener bareB(b.client, QStringLiteral("bench-bare-b"), p->remoteId());
    settleFor(2000);
    std::printf("set up: A's main window and B's window, %d shots in both tables; A's sync %s B's\n", shotCount,
                &a.sync() != &b.sync() ? "is not" : "IS");

    // The windows' rounds use the first eight shots, the bare rounds the last two.
    constexpr int windowShots = 8;
    int round = 0;
    for (int gap : std::as_const(gaps)) {
        QList<double> both, bare;
        int kept = 0, bareSeen = 0;
        for (int r = 0; r < rounds; ++r, ++round) {
            // ---- the windows
            const QUuid id = ids.at(round % windowShots);
            Shot *sa = shownShot(a.table(), id);
            Shot *sb = shownShot(b.table(), id);
            const QString content = QStringLiteral("street b%1").arg(round);
            const QString number = QStringLiteral("%1a%2").arg(round % windowShots + 1).arg(round);
            QElapsedTimer t;
            t.start();
            if (!typeInto(b.table(), id, QStringLiteral("content"), content))
                std::fprintf(stderr, "round %d: B's cell editor did not open\n", round);
            // What B's table holds as B leaves the cell.
            const QString typedB = sb->content();
            settleUntil(t, gap);
            if (!typeInto(a.table(), id, QStringLiteral("num"), number))
                std::fprintf(stderr, "round %d: A's cell editor did not open\n", round);
            const QString typedA = sa->shotNumber();
            auto shows = [&] {
                sa = shownShot(a.table(), id);
                sb = shownShot(b.table(), id);
                return sa && sb && sa->content() == content && sb->content() == content
                    && sa->shotNumber() == number && sb->shotNumber() == number;
            };
            waitUntil(shows, 20000);
            const double ms = t.nsecsElapsed() / 1e6;
            waitUntil([&] { return settledIn(a.table(), a.sync(), sa) && settledIn(b.table(), b.sync(), sb); }, 20000);
            settleFor(300);
            const QJsonObject row = backendRow(env, id);
            if (shows() && row.value("content").toString() == content && row.value("shot_number").toString() == number) {
                ++kept;
                both.append(ms);
            } else {
                std::fprintf(stderr, "round %d (gap %d): want %s | %s (as typed: B %s, A %s); A %s | %s, B %s | %s, backend %s | %s\n",
                             round, gap, qPrintable(content), qPrintable(number), qPrintable(typedB), qPrintable(typedA),
                             qPrintable(sa->content()),
                             qPrintable(sa->shotNumber()), qPrintable(sb->content()), qPrintable(sb->shotNumber()),
                             qPrintable(row.value("content").toString()), qPrintable(row.value("shot_number").toString()));
            }
            settleFor(700);

            // ---- the bare writes, the same gap apart
            const QUuid bareId = ids.at(windowShots + round % (shotCount - windowShots));
            const QString bareContent = QStringLiteral("bare b%1").arg(round), bareNumber = QStringLiteral("%1a%2").arg(bareId == ids.at(windowShots) ? windowShots + 1 : windowShots + 2).arg(round);
            t.start();
            run(bareWrite(b.client, bareId, QJsonObject{{"content", bareContent}}));
            settleUntil(t, gap);
            run(bareWrite(BackendClient::instance(), bareId, QJsonObject{{"shot_number", bareNumber}}));
            waitUntil([&] { return bareA.heard(bareId, bareContent, bareNumber) && bareB.heard(bareId, bareContent, bareNumber); },
                      20000);
            if (bareA.heard(bareId, bareContent, bareNumber) && bareB.heard(bareId, bareContent, bareNumber)) {
                bare.append(t.nsecsElapsed() / 1e6);
                ++bareSeen;
            }
            bareA.rows.clear();
            bareB.rows.clear();
            // The windows' listeners pull the bare changes too; let them.
            settleFor(1500);
        }
        if (rounds > 0)
            std::printf("different fields %4d ms apart: both edits kept on the backend and both screens in %d of %d rounds"
                        " (goal: all); until both windows show both: median %.0f ms, p95 %.0f ms"
                        " | bare (REST writes, plain subscriptions), %d of %d seen: median %.0f ms, p95 %.0f ms\n",
                        gap, kept, rounds, median(both), percentile(both, 0.95), bareSeen, rounds, median(bare),
                        percentile(bare, 0.95));
    }

    // ---- the same field, B offline, A later online
    // The notices a window holds for its user, each answered by leaving the
    // others' values in place.
    auto takeNotices = [](window::RootController *c) {
        int n = 0;
        while (c->hasConflictNotice()) {
            ++n;
            c->dismissConflictNotice();
        }
        return n;
    };
    takeNotices(a.controller());
    takeNotices(b.controller());
    int aLost = 0, overwrites = 0, silent = 0, toldOnce = 0, toldTwice = 0, untold = 0, toldA = 0, roundsRun = 0, stuck = 0;
    QList<double> untilTold;
    for (int r = 0; r < conflicts; ++r, ++round) {
        const QUuid id = ids.at(round % windowShots);
        const QString older = QStringLiteral("offline b%1").arg(r), newer = QStringLiteral("online a%1").arg(r);
        const int passesB = passesToldB, passesA = passesToldA;
        relay.setDown(true);
        if (!typeInto(b.table(), id, QStringLiteral("content"), older))
            std::fprintf(stderr, "offline round %d: B's cell editor did not open\n", r);
        Shot *sb = shownShot(b.table(), id);
        // B's commit went for the push, which found no backend.
        waitUntil([&] { return sb->content() == older && sb->needsSync() && !b.sync().isPushing(id)
                               && !b.table()->coordinator()->shotUndo()->hasScheduledCommit(id); }, 30000);
        if (!sb->needsSync() || sb->content() != older) {
            std::fprintf(stderr, "offline round %d: B's edit did not wait (content %s, unsent %d)\n", r,
                         qPrintable(sb->content()), sb->needsSync());
            ++stuck;
        }
        const QDateTime editedB = sb->updatedAt();
        if (!typeInto(a.table(), id, QStringLiteral("content"), newer))
            std::fprintf(stderr, "offline round %d: A's cell editor did not open\n", r);
        Shot *sa = shownShot(a.table(), id);
        waitUntil([&] { return settledIn(a.table(), a.sync(), sa) && backendRow(env, id).value("content").toString() == newer; },
                  30000);
        const QJsonObject before = backendRow(env, id);
        if (before.value("content").toString() != newer) {
            // Nobody wrote over B's edit: not a round of this kind.
            std::fprintf(stderr, "offline round %d: A's edit did not reach the backend (A %s, backend %s)\n", r,
                         qPrintable(sa->content()), qPrintable(before.value("content").toString()));
            ++aLost;
        }
        const QDateTime editedBLater = sb->updatedAt();
        // B reaches the backend again.
        relay.setDown(false);
        QElapsedTimer t;
        t.start();
        run(b.controller()->refresh(false));
        waitUntil([&] { return b.controller()->hasConflictNotice() && sb->content() == newer && settledIn(b.table(), b.sync(), sb); },
                  30000);
        if (b.controller()->hasConflictNotice() && sb->content() == newer)
            untilTold.append(t.nsecsElapsed() / 1e6);
        waitUntil([&] { return sa->content() == newer && sb->content() == newer && settledIn(b.table(), b.sync(), sb); }, 20000);
        // A later pass has nothing more to tell.
        run(b.controller()->refresh(false));
        settleFor(300);
        const QString onBackend = backendRow(env, id).value("content").toString();
        const int told = takeNotices(b.controller());
        toldA += takeNotices(a.controller()) + (passesToldA - passesA);
        if (before.value("content").toString() != newer) {
            settleFor(700);
            continue;
        }
        ++roundsRun;
        const bool overwritten = onBackend == older || sa->content() == older || sb->content() == older;
        overwrites += overwritten ? 1 : 0;
        silent += overwritten && told == 0 ? 1 : 0;
        toldOnce += told == 1 ? 1 : 0;
        toldTwice += told > 1 ? 1 : 0;
        untold += told == 0 ? 1 : 0;
        if (told != 1 || overwritten || onBackend != newer || sa->content() != newer || sb->content() != newer)
            std::fprintf(stderr, "offline round %d: notices %d (passes %d); backend %s (A's written %s), A %s, B %s;"
                         " B's shot edited at %s, before B came back %s, now %s\n", r,
                         told, passesToldB - passesB, qPrintable(onBackend),
                         qPrintable(before.value("updated_at").toString()), qPrintable(sa->content()),
                         qPrintable(sb->content()), qPrintable(editedB.toString(Qt::ISODateWithMs)),
                         qPrintable(editedBLater.toString(Qt::ISODateWithMs)),
                         qPrintable(sb->updatedAt().toString(Qt::ISODateWithMs)));
        settleFor(700);
    }
    if (roundsRun > 0)
        std::printf("same field, B offline, A later online: %d silent overwrites in %d rounds (goal 0), %d overwrites in"
                    " all; B told exactly once in %d rounds (goal: all), more than once in %d, never in %d; notices in"
                    " A's window: %d; B's edit did not wait offline in %d; from B back online until told and showing"
                    " A's text: median %.0f ms, p95 %.0f ms; rounds left out (A's edit did not reach the backend): %d\n",
                    silent, roundsRun, overwrites, toldOnce, toldTwice, untold, toldA, stuck, median(untilTold),
                    percentile(untilTold, 0.95), aLost);
    return 0;
}
