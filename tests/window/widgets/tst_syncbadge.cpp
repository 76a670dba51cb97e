// The sync badge: its state rules, delays, popover and "立即同步".

#include "support/InspectionImage.h"
#include "support/ManualDelays.h"
#include "window/widgets/SyncStatusView.h"
#include "backend/SyncConnectivity.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendError.h"
#include "cloudsync/SyncErrors.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "support/TestSupport.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace window;
using namespace ui;
using namespace backend;
using namespace model;
using namespace store;
using namespace foundation;

namespace {

using State = SyncStatusView::SyncState;

// The name comes without an extension; the suffix added here also decides the image format,
// because save() below passes no format of its own.
QString outPath(const QString &name)
{
    return testsupport::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
}

// QVERIFY returns from this helper alone. When the picture cannot be written the running test is
// marked as failed, but its caller carries on with the next statement.
void save(QWidget *w, const QString &name)
{
    QVERIFY(w->grab().save(outPath(name), nullptr, testsupport::inspectionPngQuality));
}

} // namespace

// The tests that build a badge hand it their own SyncStatus and SyncConnectivity, so a state set
// in one does not reach the next. Language, theme and notification bus are shared by the whole
// process and need cleanup(). The store files share m_dir, so every test and data row that opens a
// store needs its own file name.
class TestSyncBadge : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Runs once before the first test. The expected texts are written out in Simplified Chinese,
    // so the language has to be fixed before a badge is built.
    void initTestCase()
    {
        // Sends QStandardPaths to test locations, so that settings written by the run do not land
        // among the user's own. It has to come before the first use of the preferences below.
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Runs after every test function and every data row, also when a check failed and the function
    // returned early. Tests that switch the language rely on this and do not switch it back
    // themselves.
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
        // The process-wide status is put back to no error, no success and nothing running, and the
        // connectivity to connected, in case something wrote to the shared instances instead of
        // the test's own.
        auto &s = SyncStatus::instance();
        s.setLastError(std::nullopt);
        s.setLastErrorAt(std::nullopt);
        s.setLastSuccessAt(std::nullopt);
        s.setActiveOperations(0);
        SyncConnectivity::instance().setIsConnected(true);
    }

    // --- sync badge -----------------------------------------------------------

    void badgeStateRules_data()
    {
        // The two show flags stand for delays that have run out. They are plain inputs here, so
        // the rules can be checked without a timer. The last two columns are the expected kind and
        // count.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("ops");
        QTest::addColumn<bool>("showSyncing");
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("showPending");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("offline, nothing pending") << false << false << 0 << false << 0 << false << int(State::Offline) << 0;
        // Connection is looked at first: with an error, two operations and four changes waiting,
        // the result is still Offline, and it carries the 4.
        QTest::newRow("offline beats failed and syncing") << false << true << 2 << true << 4 << true << int(State::Offline) << 4;
        QTest::newRow("failed beats syncing") << true << true << 1 << true << 0 << false << int(State::Failed) << 0;
        QTest::newRow("syncing after delay") << true << false << 1 << true << 3 << true << int(State::Syncing) << 0;
        // A running operation holds back the pending state even before its own delay is over. With
        // ops 1 and pending 3 the badge stays Synced, although showPending is already true.
        QTest::newRow("running, delay not over, changes pending") << true << false << 1 << false << 3 << true << int(State::Synced) << 0;
        QTest::newRow("pending after delay") << true << false << 0 << false << 2 << true << int(State::Pending) << 2;
        // Two changes wait but their delay has not run out, so the badge still reads Synced. The
        // row above differs in that flag alone and gives Pending with 2.
        QTest::newRow("pending before delay") << true << false << 0 << false << 2 << false << int(State::Synced) << 0;
        QTest::newRow("nothing") << true << false << 0 << false << 0 << false << int(State::Synced) << 0;
    }
    void badgeStateRules()
    {
        QFETCH(bool, connected);
        QFETCH(bool, error);
        QFETCH(int, ops);
        QFETCH(bool, showSyncing);
        QFETCH(int, pending);
        QFETCH(bool, showPending);
        QFETCH(int, kind);
        QFETCH(int, count);
        // deriveState() is static and takes everything it looks at as an argument, so no badge,
        // store or clock is needed for these rules.
        const State s = SyncStatusView::deriveState(connected, error, ops, showSyncing, pending, showPending);
        QCOMPARE(int(s.kind), kind);
        // The count has a meaning for these two kinds alone. The row "syncing after delay" has
        // three pending changes and lists 0, which is not compared.
        if (s.kind == State::Pending || s.kind == State::Offline)
            QCOMPARE(s.count, count);
    }

    void pendingCountOverLiveShots()
    {
        Store store;
        // openModelStore() hands back something that tests true on failure, hence the negation.
        QVERIFY(!openModelStore(store, m_dir.filePath("badge.sqlite")));
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(p);
        // Clears the project's own flag, because the project counts as one pending change beside
        // its shots. Without this the first check below would not find 0.
        p->setNeedsSync(false);
        QList<Shot *> shots;
        for (int i = 0; i < 4; ++i) {
            // The shots are not inserted one by one; they join through setProject(). They start
            // without a sync flag, as the count of 0 below shows.
            shots << new Shot({.order = i});
            shots.last()->setProject(p);
        }
        QCOMPARE(SyncStatusView::pendingCount(p), 0);
        shots[0]->setNeedsSync(true);
        QCOMPARE(SyncStatusView::pendingCount(p), 1);
        p->setNeedsSync(true);
        // A status change waiting to be sent is kept as a token apart from the needsSync flag. The
        // sum is now project 1, first shot 1 and second shot 1, which makes 3.
        shots[1]->setPendingStatusToken(QUuid::createUuid());
        QCOMPARE(SyncStatusView::pendingCount(p), 3);
        // A deleted shot no longer counts.
        shots[2]->setNeedsSync(true);
        // The third shot was flagged just before, which would have made 4. Removing it from the
        // store takes it out of the count again, so 3 remains.
        store.remove(shots[2]);
        QCOMPARE(SyncStatusView::pendingCount(p), 3);

        // The badge follows the flags: pending shows after the delay.
        auto *sync = new SyncStatus(this);
        // The false does not mean offline: a badge without a connection would read Offline, and
        // this one reads Synced below.
        SyncConnectivity connectivity(false);
        SyncStatusView badge(p, nullptr, sync, &connectivity);
        badge.setDelays(800, 300);
        badge.show();
        // Three changes are already waiting when the badge appears, yet it reads Synced until the
        // delay has passed. Real timers run here, so the next check polls.
        QCOMPARE(int(badge.syncState().kind), int(State::Synced));
        QTRY_COMPARE(int(badge.syncState().kind), int(State::Pending));
        QCOMPARE(badge.syncState().count, 3);
        shots[3]->setNeedsSync(true);
        QCOMPARE(badge.syncState().count, 4); // no new wait for 3 -> 4
        // The four sources of the count are cleared one after another: project flag, first shot,
        // status token and fourth shot. The badge has to follow the model's changes by itself;
        // nothing tells it to refresh.
        p->setNeedsSync(false);
        shots[0]->setNeedsSync(false);
        shots[1]->setPendingStatusToken(std::nullopt);
        shots[3]->setNeedsSync(false);
        // No event loop runs between the last setter and this check, so the way back to Synced has
        // to happen at once, without a delay. The showPending flag must be down as well.
        QCOMPARE(int(badge.syncState().kind), int(State::Synced));
        QVERIFY(!badge.showPending());
    }

    void pendingShowsAfterThreeSeconds()
    {
        // From here time passes only through advance(). The object is declared before the badge,
        // so it is destroyed after it and is still there while the badge's delays are.
        testsupport::ManualDelays delays;
        Store store;
        QVERIFY(!openModelStore(store, m_dir.filePath("delay.sqlite")));
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(p);
        p->setNeedsSync(false);
        auto *shot = new Shot({.order = 0});
        shot->setProject(p);
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        SyncStatusView badge(p, nullptr, &sync, &connectivity);
        badge.show();
        shot->setNeedsSync(true);
        QTRY_COMPARE(delays.pending(), 1); // the pending delay runs
        // The two steps of 2999 ms and 1 ms pin the default delay to exactly 3000 ms: still Synced
        // one millisecond before, Pending on the mark.
        delays.advance(2999);
        QCOMPARE(int(badge.syncState().kind), int(State::Synced));
        QVERIFY(!badge.showPending());
        delays.advance(1);
        QCOMPARE(int(badge.syncState().kind), int(State::Pending));
        QCOMPARE(badge.syncState().count, 1);
        QCOMPARE(SyncStatusView::shortText(badge.syncState()), QStringLiteral("1 处未同步"));
    }

    void syncingOnlyAfterDelay()
    {
        testsupport::ManualDelays delays;
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        // The badge also works without a project. Nothing can be pending then, which leaves the
        // running operation as the one thing that starts a delay.
        SyncStatusView badge(nullptr, nullptr, &sync, &connectivity);
        badge.show();
        // A short operation (0.5 s) never shows "syncing".
        sync.beginOperation();
        // The delay is registered within beginOperation() itself; no event loop has run in
        // between.
        QCOMPARE(delays.pending(), 1);
        delays.advance(500);
        QVERIFY(badge.syncState().kind != State::Syncing);
        // The operation ends at 500 ms. The further 1000 ms go past the 800 ms mark, so a delay
        // that was left running would raise showSyncing after the work is done.
        sync.endOperation(true);
        delays.advance(1000);
        QVERIFY(!badge.showSyncing());
        QVERIFY(badge.syncState().kind != State::Syncing);
        // A long one shows it from 0.8 s until it ends.
        sync.beginOperation();
        // The second operation has to wait its full time again: nothing at 799 ms, the syncing
        // state at 800 ms. The 500 ms of the first one do not count towards it.
        delays.advance(799);
        QVERIFY(badge.syncState().kind != State::Syncing);
        delays.advance(1);
        QCOMPARE(int(badge.syncState().kind), int(State::Syncing));
        // Leaving the syncing state has no delay: the badge is Synced right after the end of the
        // operation.
        sync.endOperation(true);
        QCOMPARE(int(badge.syncState().kind), int(State::Synced));
    }

    void badgeLooks_data()
    {
        // The name serves as file name for both the store and the pictures, so it has to differ
        // between rows; that is why the second offline row is called "offline2". An empty
        // shortText means a badge that shows no text.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("ops");
        QTest::addColumn<int>("pendingShots");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("synced") << "synced" << true << false << 0 << 0 << QString() << "已同步到云端"
                                << "这个项目的改动都已保存到云端，其他设备和成员能看到最新内容。";
        QTest::newRow("pending") << "pending" << true << false << 0 << 2 << "2 处未同步" << "2 处改动还没传到云端"
                                 << "2 处改动还没传到云端，会自动重试；也可以立即同步。";
        QTest::newRow("offline") << "offline" << false << false << 0 << 0 << "离线" << "离线：改动会在联网后自动同步"
                                 << "现在没有网络。改动会先保存在本机，联网后自动同步。";
        QTest::newRow("offline with changes") << "offline2" << false << false << 0 << 2 << "离线"
                                              << "离线：2 处改动会在联网后自动同步"
                                              << "现在没有网络。2 处改动已保存在本机，联网后自动同步。";
        // One operation is running as well, so this row also shows that a failure wins over
        // syncing on the real widget. The expected explanation lacks the cross that the stored
        // error starts with.
        QTest::newRow("failed") << "failed" << true << true << 1 << 0 << "同步失败" << "同步失败"
                                << "推送失败：网络超时";
        QTest::newRow("syncing") << "syncing" << true << false << 1 << 0 << "同步中" << "正在同步…"
                                 << "正在把改动传到云端。";
    }
    void badgeLooks()
    {
        QFETCH(QString, name);
        QFETCH(bool, connected);
        QFETCH(bool, error);
        QFETCH(int, ops);
        QFETCH(int, pendingShots);
        QFETCH(QString, shortText);
        QFETCH(QString, tooltip);
        QFETCH(QString, explanation);

        Store store;
        QVERIFY(!openModelStore(store, m_dir.filePath(name + ".sqlite")));
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(p);
        p->setNeedsSync(false);
        for (int i = 0; i < pendingShots; ++i) {
            auto *s = new Shot({.order = i});
            s->setProject(p);
            s->setNeedsSync(true);
        }
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        connectivity.setIsConnected(connected);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Puts the last success 30 seconds back, or 90 seconds with an error. The detail's
        // last-sync line then reads "刚刚" for 30 s and "1分钟前" for 90 s.
        sync.setLastSuccessAt(now.addSecs(-30 - (error ? 60 : 0)));
        if (error) {
            sync.setLastError(QStringLiteral("\u2717 推送失败：网络超时"));
            sync.setLastErrorAt(now);
        }
        sync.setActiveOperations(ops);

        QWidget window;
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(16, 10, 16, 10);
        auto *badge = new SyncStatusView(p, &window, &sync, &connectivity);
        // Short real delays keep the pending and syncing rows quick. Both states come only after
        // their delay, so the text below is polled for.
        badge->setDelays(50, 50);
        row->addStretch(1);
        row->addWidget(badge);
        window.resize(180, 48);
        // A plain window filled with the card colour gives the saved picture the background the
        // badge is drawn for.
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Theme::card());
        window.setPalette(pal);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Once the short text has arrived the state has settled. The tool tip, the shape and the
        // picture are checked after this, since before it they may still belong to Synced.
        QTRY_COMPARE(SyncStatusView::shortText(badge->syncState()), shortText);
        QCoreApplication::processEvents();

        QCOMPARE(badge->toolTip(), tooltip);
        // Text and capsule go together: a state without a short text is the 28 by 28 square, the
        // others keep the height of 28 and grow in width.
        QCOMPARE(badge->isCapsule(), !shortText.isEmpty());
        if (shortText.isEmpty()) {
            QCOMPARE(badge->size(), QSize(28, 28));
        } else {
            QCOMPARE(badge->height(), 28);
            // The width is derived from the text in the badge's font and not written as a number,
            // because fonts differ between machines.
            const int textWidth = QFontMetrics(Theme::font(12, QFont::Medium)).horizontalAdvance(shortText);
            // Retried, as the layout may give the badge its new width later than the text. On
            // failure the message names the width that was found.
            QTRY_VERIFY2(badge->width() >= textWidth + 18 + 5, qPrintable(QString::number(badge->width())));
        }
        save(&window, QStringLiteral("appextras_badge_") + name);

        // The detail popover.
        std::unique_ptr<QWidget> detail(badge->makeDetail());
        // The detail is not shown or laid out by a parent yet, so it has to be sized by hand
        // before its width can be read.
        detail->adjustSize();
        QCOMPARE(detail->width(), 260);
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("detailExplanation"))->text(), explanation);
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("detailLastSync"))->text(),
                 error ? QStringLiteral("上次同步：1分钟前") : QStringLiteral("上次同步：刚刚"));
        // The button is left out altogether without a connection and not merely disabled. In the
        // failed row, which is connected, it has to be there.
        QCOMPARE(detail->findChild<QWidget *>(QStringLiteral("syncNowButton")) != nullptr, connected);
        // The title repeats the badge's short text. Synced has none, so the full sentence takes
        // its place.
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("detailTitle"))->text(),
                 shortText.isEmpty() ? QStringLiteral("已同步到云端") : shortText);
        QWidget frame;
        auto *v = new QVBoxLayout(&frame);
        v->setContentsMargins(0, 0, 0, 0);
        frame.setAutoFillBackground(true);
        frame.setPalette(pal);
        // The layout makes the frame the parent, which then deletes the detail. The unique_ptr has
        // to let go here, or the widget would be deleted twice.
        v->addWidget(detail.release());
        frame.show();
        QCoreApplication::processEvents();
        save(&frame, QStringLiteral("appextras_badge_detail_") + name);
    }

    // The language switched while the badge is on screen: its text, width
    // and tool tip follow, without waiting for a change of state.
    void badgeFollowsTheLanguage()
    {
        Store store;
        QVERIFY(!openModelStore(store, m_dir.filePath(QStringLiteral("language.sqlite"))));
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(p);
        p->setNeedsSync(false);
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        // Offline has a short text and a tool tip and appears without a delay, so the test can
        // read both right after the window is shown.
        connectivity.setIsConnected(false);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *badge = new SyncStatusView(p, &window, &sync, &connectivity);
        row->addStretch(1);
        row->addWidget(badge);
        window.resize(240, 48);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(badge->toolTip(), QStringLiteral("离线：改动会在联网后自动同步"));

        // The connection does not change from here on, so whatever the badge renews comes from the
        // language alone.
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        const QString shortText = SyncStatusView::shortText(badge->syncState());
        QVERIFY(shortText != QStringLiteral("离线"));
        // Makes sure that an English text exists. If L() gave back the Chinese source, the
        // comparison below would hold even for a badge that never renewed its tool tip.
        QVERIFY(L("离线：改动会在联网后自动同步") != QStringLiteral("离线：改动会在联网后自动同步"));
        QTRY_COMPARE(badge->toolTip(), L("离线：改动会在联网后自动同步"));
        QCOMPARE(badge->accessibleName(), badge->toolTip());
        const int textWidth = QFontMetrics(Theme::font(12, QFont::Medium)).horizontalAdvance(shortText);
        QTRY_VERIFY2(badge->width() >= textWidth + 18 + 5, qPrintable(QString::number(badge->width())));
    }

    void syncNowClearsErrorAndPostsOnce()
    {
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        // The error is set before the badge exists, and the badge reads Failed as soon as it is
        // shown: this state waits for no delay.
        sync.setLastError(QStringLiteral("boom"));
        sync.setLastErrorAt(QDateTime::currentDateTimeUtc());
        QWidget window;
        window.resize(400, 200);
        auto *badge = new SyncStatusView(nullptr, &window, &sync, &connectivity);
        badge->move(300, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(int(badge->syncState().kind), int(State::Failed));

        QList<QVariant> objects;
        // The subscription is tied to this object. It is declared after the list the handler
        // writes to, so it is destroyed first and the handler cannot outlive the list.
        QObject receiver;
        NotificationBus::instance().subscribe(QString::fromLatin1(notes::kvRefresh), &receiver,
                                            [&](const Notification &n) { objects << n.object; });
        badge->click();
        QVERIFY(badge->isDetailShown());
        // The button sits in the popover's panel and not in the badge, so it is looked up there by
        // its object name.
        auto *panel = badge->popover()->controller()->panel();
        QVERIFY(panel);
        auto *button = panel->findChild<GhostButton *>(QStringLiteral("syncNowButton"));
        QVERIFY(button);
        // One click has to do three things: post the refresh request with "user" as its object,
        // clear the error with its time, and close the popover.
        button->click();
        QTRY_COMPARE(objects.size(), 1);
        QCOMPARE(objects.first().toString(), QStringLiteral("user"));
        QVERIFY(!sync.lastError());
        QVERIFY(!sync.lastErrorAt());
        QVERIFY(!badge->isDetailShown());
        QCOMPARE(int(badge->syncState().kind), int(State::Synced));
        // Gives a second notification the time to arrive, so that the count below proves there was
        // one post and not just a first one.
        QTest::qWait(50);
        QCOMPARE(objects.size(), 1);
    }

    // The open detail of the failed state shows the error as it is now: a
    // newer failure replaces the older text, and a change of the interface
    // language words the failure anew.
    void failedDetailFollowsErrorsAndLanguage()
    {
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        const auto refusal = client::BackendError::http(403, QStringLiteral("insufficient permission"),
                                                        QStringLiteral("42501"), {});
        // A function is stored here instead of a finished text, so the message can be worded again
        // after a change of language. The refusal is captured by value, because the function is
        // called again long after this statement.
        sync.setLastErrorWording(
            [refusal] { return Lf("镜头 %@ 尚未同步：%@", QStringLiteral("3"), cloudsync::localizedDescription(refusal)); });
        sync.setLastErrorAt(QDateTime::currentDateTimeUtc());
        QCOMPARE(sync.lastError().value_or(QString()), QStringLiteral("镜头 3 尚未同步：没有权限完成这项更改。"));
        QWidget window;
        window.resize(400, 200);
        auto *badge = new SyncStatusView(nullptr, &window, &sync, &connectivity);
        badge->move(300, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(int(badge->syncState().kind), int(State::Failed));
        badge->click();
        QVERIFY(badge->isDetailShown());
        // Looks the label up anew on every call, so no pointer is held to a label that a refresh
        // may have replaced. A closed popover or a missing label gives an empty string.
        const auto explanation = [badge]() -> QString {
            QWidget *panel = badge->popover()->controller()->panel();
            auto *label = panel ? panel->findChild<QLabel *>(QStringLiteral("detailExplanation")) : nullptr;
            return label ? label->text() : QString();
        };
        QCOMPARE(explanation(), QStringLiteral("镜头 3 尚未同步：没有权限完成这项更改。"));

        // Watches from before the switch: renewing the wording has to be announced exactly once,
        // as the count below checks.
        QSignalSpy changed(&sync, &SyncStatus::lastErrorChanged);
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(explanation(), QStringLiteral("Shot 3 is not synced yet: You do not have permission to make this change."));
        QCOMPARE(sync.lastError().value_or(QString()), explanation());
        QCOMPARE(changed.size(), 1);

        // A plain text takes the place of the stored wording function. From now on a change of
        // language has nothing to word anew.
        sync.setLastError(QStringLiteral("Shot 4 is not synced yet: timed out"));
        sync.setLastErrorAt(QDateTime::currentDateTimeUtc());
        QTRY_COMPARE(explanation(), QStringLiteral("Shot 4 is not synced yet: timed out"));
        // A plain text stays as it was given.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(sync.lastError().value_or(QString()), QStringLiteral("Shot 4 is not synced yet: timed out"));
    }

    // The open detail's last-sync line tells the newest success: a sync
    // that ends while it is open (too quick to show "同步中") renews it.
    void openDetailFollowsTheLastSync_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("after an earlier sync") << true;
        QTest::newRow("first sync") << false;
    }

    void openDetailFollowsTheLastSync()
    {
        // With an earlier sync the line starts at 600 seconds, which reads "10分钟前". Without one
        // the helper gives an empty string, and the line has to come into being while the detail
        // is open.
        QFETCH(bool, earlier);
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        if (earlier)
            sync.setLastSuccessAt(QDateTime::currentDateTimeUtc().addSecs(-600));
        QWidget window;
        window.resize(400, 200);
        auto *badge = new SyncStatusView(nullptr, &window, &sync, &connectivity);
        badge->move(300, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        badge->click();
        QVERIFY(badge->isDetailShown());
        const auto lastSync = [badge]() -> QString {
            QWidget *panel = badge->popover()->controller()->panel();
            auto *label = panel ? panel->findChild<QLabel *>(QStringLiteral("detailLastSync")) : nullptr;
            return label ? label->text() : QString();
        };
        QCOMPARE(lastSync(), earlier ? QStringLiteral("上次同步：10分钟前") : QString());

        // The operation starts and ends without the event loop running, so the badge stays Synced
        // throughout. The detail therefore has to listen to the last success and cannot wait for a
        // new state.
        sync.setActiveOperations(1);
        sync.setActiveOperations(0);
        sync.setLastSuccessAt(QDateTime::currentDateTimeUtc());
        QTRY_COMPARE(lastSync(), QStringLiteral("上次同步：刚刚"));
        // The line has to be renewed in place: closing the popover for the refresh would take the
        // detail away from the user.
        QVERIFY(badge->isDetailShown());
        QCOMPARE(int(badge->syncState().kind), int(State::Synced));
    }

    void failedExplanation_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // The prefix that is cut is the cross together with its space. The last row has the cross
        // without a space and is shown unchanged.
        QTest::newRow("cross prefix") << "\u2717 推送失败：超时" << "推送失败：超时";
        QTest::newRow("other") << "推送失败：超时" << "推送失败：超时";
        QTest::newRow("cross without space") << "\u2717推送失败" << "\u2717推送失败";
    }
    void failedExplanation()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(SyncStatusView::explanation({State::Failed, 0}, stored), shown);
        // A failed state without a stored message falls back to a general sentence that points to
        // the sync button.
        QCOMPARE(SyncStatusView::explanation({State::Failed, 0}, std::nullopt),
                 QStringLiteral("有改动没能传到云端，可以立即同步重试。"));
    }

    void relativeTexts_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<qint64>("ago");
        QTest::addColumn<QString>("text");
        const int hans = int(AppLanguage::Simplified), en = int(AppLanguage::English),
                  hant = int(AppLanguage::Traditional);
        QTest::newRow("30 s") << hans << qint64(30) << "刚刚";
        // A time ahead of now, as clocks that disagree can produce, reads as just now and not as a
        // negative age.
        QTest::newRow("future") << hans << qint64(-3600) << "刚刚";
        QTest::newRow("5 min") << hans << qint64(300) << "5分钟前";
        QTest::newRow("2 h") << hans << qint64(7200) << "2小时前";
        QTest::newRow("en 1 min") << en << qint64(61) << "1 minute ago";
        QTest::newRow("en 3 days") << en << qint64(3 * 86400) << "3 days ago";
        QTest::newRow("en just now") << en << qint64(10) << "just now";
        // Units are whole and rounded down: 15 days hold two full weeks, and the one day left over
        // is dropped. In the same way 61 seconds give one minute.
        QTest::newRow("hant 2 weeks") << hant << qint64(15 * 86400) << "2 週前";
    }
    void relativeTexts()
    {
        QFETCH(int, language);
        QFETCH(qint64, ago);
        QFETCH(QString, text);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        // Now is taken once and passed in, so the age is exactly the row's number however slowly
        // the test runs. An ago of -3600 puts the time one hour ahead.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(SyncStatusView::relativeText(now.addSecs(-ago), now), text);
    }

};

// Widgets need a QApplication, which this macro creates. The moc output is included below because
// the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestSyncBadge)
#include "tst_syncbadge.moc"
