#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "support/ManualDelays.h"
#include "shots/columns/ColumnLayoutController.h"

#include "foundation/Async.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;
using namespace std::chrono_literals;

namespace {

// Layouts kept in memory in the backend's JSON form, with a switch that
// makes every call fail and a delay per call. A call still on its way when
// the test ends (a save the controller started last) is waited for, so that
// it never writes into the next test's memory.
struct MemoryLayouts
{
    QHash<QUuid, QJsonObject> stored;
    bool failing = false;
    int fetches = 0;
    int saves = 0;
    int running = 0;
    std::chrono::milliseconds delay = 5ms;

    ~MemoryLayouts() { (void)QTest::qWaitFor([this] { return running == 0; }, 10000); }

    struct Running
    {
        int &count;
        explicit Running(int &c) : count(c) { ++count; }
        ~Running() { --count; }
    };

    LayoutStorage storage()
    {
        return {[this](QUuid id) -> QCoro::Task<std::optional<ShotTableLayoutPreferences>> {
                    const Running call(running);
                    ++fetches;
                    co_await sleepFor(delay, CancellationToken());
                    if (failing)
                        throw std::runtime_error("offline");
                    if (!stored.contains(id))
                        co_return std::nullopt;
                    co_return ShotTableLayoutPreferences::fromJson(stored.value(id));
                },
                [this](QUuid id, ShotTableLayoutPreferences p) -> QCoro::Task<> {
                    const Running call(running);
                    ++saves;
                    co_await sleepFor(delay, CancellationToken());
                    if (failing)
                        throw std::runtime_error("offline");
                    stored.insert(id, p.toJson());
                }};
    }
};

bool cachedDirty(Settings &s, const QUuid &project, const QUuid &user)
{
    const auto data = s.bytesValue(ShotColumnLayout::cacheKey(project, user));
    return data && ShotColumnLayoutCachePayload::fromJson(*data)->dirty;
}

} // namespace

// The cache, the dirty flag and the gathered save, the backend copy on
// opening, and the arrangement kept per account.
class TestLayoutController : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_files = 0;
    std::unique_ptr<Settings> freshSettings()
    {
        return std::make_unique<Settings>(m_dir.filePath(QStringLiteral("d%1.json").arg(++m_files)));
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void firstOpeningSendsTheLocalLayout()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        ColumnLayoutController c(backend.storage(), *settings);
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        QSignalSpy saved(&c, &ColumnLayoutController::saved);
        c.open(project, user);
        QCOMPARE(c.layout(), ShotColumnLayout::initial());
        // Nothing cached: the backend is asked once; it has nothing, so the
        // local layout goes up at once, as its JSON body.
        QTRY_COMPARE(backend.fetches, 1);
        QVERIFY(saved.wait());
        QCOMPARE(saved.first().first().toBool(), true);
        QCOMPARE(backend.saves, 1);
        QCOMPARE(backend.stored.value(project), ShotColumnLayout::initial().normalized().preferences().toJson());
        QVERIFY(!cachedDirty(*settings, project, user));
        QTest::qWait(2 * ColumnLayoutController::saveDelayMs);
        QCOMPARE(backend.saves, 1);
    }

    // A burst of changes goes up 0.35 s after its first change, however long
    // the burst lasts; the push carries the newest layout.
    void burstIsSavedFromItsFirstChange()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        backend.stored.insert(project, ShotColumnLayout::initial().preferences().toJson());
        ColumnLayoutController c(backend.storage(), *settings);
        c.open(project, user);
        QTRY_COMPARE(backend.fetches, 1);
        QTRY_COMPARE(backend.running, 0); // the backend copy is in
        QCOMPARE(backend.saves, 0);
        // A change every 100 ms, on the delay clock the test moves: a save
        // waiting for a pause would never come.
        testsupport::ManualDelays delays;
        bool thumbnail = true;
        const auto changeOnce = [&] {
            ShotColumnLayout next = c.layout();
            thumbnail = !thumbnail;
            next.showThumbnail = thumbnail;
            c.change(next);
        };
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                delays.advance(100);
            changeOnce();
        }
        QVERIFY(c.isSavePending());
        QCOMPARE(backend.saves, 0);
        // 0.35 s after the first change it goes up, the burst still going on.
        delays.advance(ColumnLayoutController::saveDelayMs - 300 - 1);
        QCOMPARE(backend.saves, 0);
        delays.advance(1);
        QTRY_COMPARE(backend.saves, 1);
        delays.advance(backend.delay.count());
        QTRY_COMPARE(backend.running, 0);
        // The burst's later changes go up as one, 0.35 s after the first of them.
        changeOnce();
        delays.advance(100);
        changeOnce();
        delays.advance(ColumnLayoutController::saveDelayMs - 100 - 1);
        QCOMPARE(backend.saves, 1);
        delays.advance(1);
        QTRY_COMPARE(backend.saves, 2);
        delays.advance(backend.delay.count());
        QTRY_VERIFY(!c.isSavePending());
        QTRY_COMPARE(ShotTableLayoutPreferences::fromJson(backend.stored.value(project))->showThumbnail.value_or(true),
                     c.layout().showThumbnail);
    }

    void cleanEntryTakesTheBackendCopy()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        ShotColumnLayout remote = ShotColumnLayout::initial();
        remote.columnsRaw = "note";
        remote.arrangement = {{"col.note", "thumb"}, {"col.note"}, {}};
        backend.stored.insert(project, remote.preferences().toJson());

        ColumnLayoutController c(backend.storage(), *settings);
        QSignalSpy changed(&c, &ColumnLayoutController::layoutChanged);
        c.open(project, user);
        QTRY_COMPARE(c.layout(), remote.normalized());
        QCOMPARE(backend.saves, 0);
        QVERIFY(!cachedDirty(*settings, project, user));
        // The arrangement went to the table's store.
        QCOMPARE(TableArrangement::load(c.projectKey(), text::uuidLower(user), *settings), remote.arrangement);
    }

    // This machine shows a renamed title (cached, clean, and in the table's
    // store); the backend's copy holds no arrangement: one that carries it,
    // empty (the title given back on another machine), or one written
    // without it (by a client that does not know arrangements).
    void backendCopyWithoutTitles_data()
    {
        QTest::addColumn<bool>("carried");
        QTest::newRow("carried, empty") << true;
        QTest::newRow("not carried") << false;
    }
    void backendCopyWithoutTitles()
    {
        QFETCH(bool, carried);
        auto settings = freshSettings();
        MemoryLayouts backend;
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        const QString key = text::uuidLower(project), account = text::uuidLower(user);
        const TableArrangement renamed{{}, {}, {{"col.size", "Framing"}}};
        ShotColumnLayout cached = ShotColumnLayout::initial();
        cached.arrangement = renamed;
        ShotColumnLayout::writeCache(project, user, cached, false, *settings);
        TableArrangement::save(renamed, key, account, *settings);
        ShotTableLayoutPreferences remote = ShotColumnLayout::initial().preferences();
        QVERIFY(remote.columnTitles && remote.columnTitles->isEmpty());
        if (!carried) {
            remote.pinnedColumns.reset();
            remote.layoutOrder.reset();
            remote.columnTitles.reset();
        }
        backend.stored.insert(project, remote.toJson());

        ColumnLayoutController c(backend.storage(), *settings);
        c.open(project, user);
        QTRY_COMPARE(backend.fetches, 1);
        QTRY_COMPARE(backend.running, 0);
        if (carried) {
            // The reset holds here too, and nothing goes back up.
            QTRY_VERIFY(c.layout().arrangement.isEmpty());
            QCOMPARE(TableArrangement::stored(key, account, *settings), std::optional(TableArrangement::empty()));
            QVERIFY(!c.isSavePending());
            QCOMPARE(backend.saves, 0);
        } else {
            // The table's stored arrangement is taken and goes up.
            QTRY_COMPARE(c.layout().arrangement, renamed);
            QTRY_COMPARE(backend.saves, 1);
            QTRY_COMPARE(backend.running, 0);
            const auto sent = ShotTableLayoutPreferences::fromJson(backend.stored.value(project));
            QVERIFY(sent && sent->columnTitles);
            QCOMPARE(sent->columnTitles->value("size"), QStringLiteral("Framing"));
        }
    }

    void dirtyEntryIsSentWithoutFetching()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        ShotColumnLayout local = ShotColumnLayout::initial();
        local.showContent = false;
        ShotColumnLayout::writeCache(project, user, local, true, *settings);
        backend.stored.insert(project, ShotColumnLayout::initial().preferences().toJson());

        ColumnLayoutController c(backend.storage(), *settings);
        QSignalSpy saved(&c, &ColumnLayoutController::saved);
        c.open(project, user);
        QVERIFY(saved.wait());
        QCOMPARE(backend.fetches, 0);
        QCOMPARE(ShotColumnLayout::fromPreferences(*ShotTableLayoutPreferences::fromJson(backend.stored[project])),
                 local.normalized());
        QVERIFY(!cachedDirty(*settings, project, user));
    }

    // Changes within 0.35 s are one save of the newest layout; an equal
    // layout changes nothing.
    void changesAreGathered()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        backend.stored.insert(project, ShotColumnLayout::initial().preferences().toJson());
        ColumnLayoutController c(backend.storage(), *settings);
        c.open(project, user);
        QTRY_COMPARE(backend.fetches, 1);
        QTest::qWait(20);

        QSignalSpy changed(&c, &ColumnLayoutController::layoutChanged);
        c.setColumnsRaw(c.layout().columnsRaw); // normalises to the same
        QCOMPARE(changed.count(), 0);
        QVERIFY(!c.isSavePending());

        c.setShowThumbnail(false);
        QVERIFY(cachedDirty(*settings, project, user));
        c.setColumnsRaw("none");
        c.setCustomVisible("custom:a", false);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(backend.saves, 0);
        QSignalSpy saved(&c, &ColumnLayoutController::saved);
        QVERIFY(saved.wait(30000));
        QCOMPARE(backend.saves, 1);
        const auto sent = ShotColumnLayout::fromPreferences(*ShotTableLayoutPreferences::fromJson(backend.stored[project]));
        QCOMPARE(sent, c.layout());
        QCOMPARE(sent.columnsRaw, QStringLiteral("none"));
        QVERIFY(!sent.showThumbnail);
        QVERIFY(!cachedDirty(*settings, project, user));
    }

    void failedSaveStaysDirtyAndIsSentAtNextOpening()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        backend.stored.insert(project, ShotColumnLayout::initial().preferences().toJson());
        {
            ColumnLayoutController c(backend.storage(), *settings);
            c.open(project, user);
            QTRY_COMPARE(backend.fetches, 1);
            QTest::qWait(20);
            backend.failing = true;
            QSignalSpy saved(&c, &ColumnLayoutController::saved);
            c.setShowContent(false);
            QVERIFY(saved.wait(30000));
            QCOMPARE(saved.first().first().toBool(), false);
            QVERIFY(cachedDirty(*settings, project, user));
        }
        backend.failing = false;
        ColumnLayoutController again(backend.storage(), *settings);
        QSignalSpy saved(&again, &ColumnLayoutController::saved);
        again.open(project, user);
        QVERIFY(!again.layout().showContent);
        QVERIFY(saved.wait());
        QVERIFY(!ShotColumnLayout::fromPreferences(*ShotTableLayoutPreferences::fromJson(backend.stored[project])).showContent);
        QVERIFY(!cachedDirty(*settings, project, user));
    }

    // A backend copy that arrives after the user changed the layout does not
    // undo that change.
    void lateBackendCopyDoesNotOverwriteAChange()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        backend.delay = 150ms;
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        ShotColumnLayout remote = ShotColumnLayout::initial();
        remote.columnsRaw = "note";
        backend.stored.insert(project, remote.preferences().toJson());
        ColumnLayoutController c(backend.storage(), *settings);
        c.open(project, user);
        c.setShowContent(false);
        QSignalSpy saved(&c, &ColumnLayoutController::saved);
        QVERIFY(saved.wait(30000));
        QVERIFY(!c.layout().showContent);
        QVERIFY(c.layout().columnsRaw != QStringLiteral("note"));
    }

    // An arrangement saved by the table or the picker is taken into the
    // layout (and sent); one written by another account never is.
    void arrangementFollowsTheTableButNotOtherAccounts()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        const QUuid project = QUuid::createUuid(), alice = QUuid::createUuid(), bob = QUuid::createUuid();
        const QString key = text::uuidLower(project);
        backend.stored.insert(project, ShotColumnLayout::initial().preferences().toJson());

        // Bob arranged this project on this machine earlier.
        const TableArrangement bobs{{"col.note", "thumb", "content"}, {"col.note"}, {{"thumb", "Bob"}}};
        TableArrangement::save(bobs, key, text::uuidLower(bob), *settings);

        ColumnLayoutController c(backend.storage(), *settings);
        c.open(project, alice);
        QTRY_COMPARE(backend.fetches, 1);
        QTest::qWait(30);
        QVERIFY(c.layout().arrangement.isEmpty());
        QCOMPARE(backend.saves, 0);

        // Alice pins a column in the table: the layout takes it and sends it.
        const TableArrangement alices{{"col.size", "thumb"}, {"col.size"}, {}};
        TableArrangement::save(alices, key, text::uuidLower(alice), *settings);
        QCOMPARE(c.layout().arrangement, alices);
        QSignalSpy saved(&c, &ColumnLayoutController::saved);
        QVERIFY(saved.wait(30000));
        const auto sent = ShotColumnLayout::fromPreferences(*ShotTableLayoutPreferences::fromJson(backend.stored[project]));
        QCOMPARE(sent.arrangement, alices);

        // Bob's write of the same key does not reach Alice's layout; hers is
        // put back for the table.
        TableArrangement::save(bobs, key, text::uuidLower(bob), *settings);
        QCOMPARE(c.layout().arrangement, alices);
        QCOMPARE(TableArrangement::load(key, text::uuidLower(alice), *settings), alices);
    }

    void anotherProjectsNotificationIsIgnored()
    {
        auto settings = freshSettings();
        MemoryLayouts backend;
        const QUuid project = QUuid::createUuid(), user = QUuid::createUuid();
        ColumnLayoutController c(backend.storage(), *settings);
        c.open(project, user);
        QTRY_COMPARE(backend.fetches, 1);
        // This project's store holds an arrangement the controller has not
        // taken yet (written without the notification).
        const TableArrangement stored{{"thumb"}, {"thumb"}, {}};
        settings->setBytes(TableArrangement::storageKey(c.projectKey()), stored.toJson(text::uuidLower(user)));
        // Notifications of another project, or without a text, leave it.
        NotificationBus::instance().post(TableArrangement::changedNotification(), 42);
        NotificationBus::instance().post(TableArrangement::changedNotification(), c.projectKey().toUtf8());
        NotificationBus::instance().post(TableArrangement::changedNotification(),
                                         text::uuidLower(QUuid::createUuid()));
        QCoreApplication::processEvents();
        QVERIFY(c.layout().arrangement.isEmpty());
        // This project's own notification takes it.
        NotificationBus::instance().post(TableArrangement::changedNotification(), c.projectKey());
        QTRY_COMPARE(c.layout().arrangement, stored);
    }
};

QTEST_GUILESS_MAIN(TestLayoutController)
#include "tst_layoutcontroller.moc"
