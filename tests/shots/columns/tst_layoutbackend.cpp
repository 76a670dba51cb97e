// KORVANA_TEST_NEEDS_BACKEND
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "support/BackendTestUtil.h"

#include "shots/columns/ColumnLayoutController.h"

#include "cloudsync/ShotTableLayoutSync.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace backendtest;
using foundation::Settings;
using foundation::text::uuidLower;

namespace {
// A newly created backend account with its own client and session. client has a default
// initialiser, so it already exists when the constructor's body signs the user up through it.
struct User
{
    std::unique_ptr<BackendClient> client{makeClient()};
    BackendSession session;
    explicit User(const char *tag) { session = createUser(client.get(), uniqueEmail(tag), "secret-123"); }
    QUuid id() const { return session.user.id; }
};
} // namespace

// A layout's round trip through the local backend: what one machine saves,
// another machine of the same user opens; another user keeps their own.
class TestLayoutBackend : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // A failure in initTestCase() makes Qt skip the tests that follow, so a missing backend is
        // reported once and not as a series of timeouts.
        QVERIFY2(!api().isEmpty(), "the backend fixture is not running");
    }

    void roundTripBetweenMachines()
    {
        User alice("cols-a");
        User bob("cols-b");
        const QUuid project = QUuid::createUuid();
        await(alice.client->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", uuidLower(project)}, {"name", "列布局"}, {"type", "film"}})
                  .execute());
        // Bob joins as a viewer only. The end of the test shows that this is enough for him to
        // store a layout of his own in the project.
        await(alice.client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", uuidLower(project)}, {"user_id", uuidLower(bob.id())},
                                      {"permission", "viewer"}})
                  .execute());
        const QUuid aliceId = alice.id(), bobId = bob.id();

        // Machine 1: nothing on the backend yet; the local layout goes there.
        Settings first(m_dir.filePath("first.json"));
        ColumnLayoutController one(LayoutStorage::onBackend(alice.client.get()), first);
        // The spy is attached before open(), so the signal of the first upload cannot be missed.
        // Its first argument tells whether the save succeeded.
        QSignalSpy saved(&one, &ColumnLayoutController::saved);
        one.open(project, aliceId);
        QVERIFY(saved.wait(10000));
        QCOMPARE(saved.last().first().toBool(), true);
        const auto stored = await(cloudsync::ShotTableLayoutSync::fetch(project, alice.client.get()));
        QVERIFY(stored);
        QCOMPARE(ShotColumnLayout::fromPreferences(*stored), one.layout());

        // Changes: visible columns, order, switches, custom ids, arrangement.
        ShotColumnLayout l = one.layout();
        l.columnsRaw = "dialogue,size";
        l.orderRaw = "dialogue,size";
        l.showThumbnail = false;
        l.setCustomVisible("custom:x", false);
        l.setCustomVisible("custom:y", true);
        l.arrangement = {{"custom:y", "col.dialogue", "thumb", "content"}, {"col.dialogue"}, {{"thumb", "参考"}}};
        // The save finishes later, so the test has to wait for the signal before it fetches; an
        // earlier fetch could still return the first upload.
        one.change(l);
        QVERIFY(saved.wait(10000));
        QCOMPARE(saved.last().first().toBool(), true);
        const auto back = await(cloudsync::ShotTableLayoutSync::fetch(project, alice.client.get()));
        QVERIFY(back);
        // The stored copy uses the backend's ids: the pin col.dialogue arrives as dialogue, and
        // the title of thumb is filed under thumbnail.
        QCOMPARE(back->pinnedColumns, std::optional<QStringList>(QStringList{"dialogue"}));
        QCOMPARE(back->columnTitles->value("thumbnail"), QStringLiteral("参考"));

        // Machine 2 of the same user: the backend's copy.
        Settings second(m_dir.filePath("second.json"));
        ColumnLayoutController two(LayoutStorage::onBackend(alice.client.get()), second);
        QSignalSpy changed(&two, &ColumnLayoutController::layoutChanged);
        two.open(project, aliceId);
        // The backend's answer comes in after open() has returned, so the comparison is repeated
        // for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(two.layout(), one.layout(), 10000);
        QCOMPARE(two.layout().arrangement, l.arrangement);
        // The arrangement that was fetched is also written to this machine's settings, under the
        // same project and account.
        QCOMPARE(TableArrangement::load(two.projectKey(), two.accountKey(), second), l.arrangement);

        // Bob on machine 2: his own (default) layout, not Alice's arrangement.
        ColumnLayoutController bobs(LayoutStorage::onBackend(bob.client.get()), second);
        QSignalSpy bobSaved(&bobs, &ColumnLayoutController::saved);
        bobs.open(project, bobId);
        QVERIFY(bobSaved.wait(10000));
        QCOMPARE(bobs.layout(), ShotColumnLayout::initial().normalized());
        QVERIFY(bobs.layout().arrangement.isEmpty());
        const auto bobsStored = await(cloudsync::ShotTableLayoutSync::fetch(project, bob.client.get()));
        QVERIFY(bobsStored);
        // No value and an empty list both count as no pins here.
        QVERIFY(bobsStored->pinnedColumns.value_or(QStringList()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLayoutBackend)
#include "tst_layoutbackend.moc"
