#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"

using namespace model;

// The sync base of a shot: what the backend held when the shot was last in
// step, taken at the first local edit, from which a push knows the fields
// changed here.
class TestShotSyncBase : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<store::Store> m_store;
    Project *m_project = nullptr;
    int m_files = 0;

    // A shot in the store, in step with the backend (no needsSync).
    Shot *inStepShot()
    {
        auto *s = new Shot({.order = 3, .shotNumber = QStringLiteral("03"), .size = QStringLiteral("中景"),
                            .focalLength = QStringLiteral("50mm"), .content = QStringLiteral("原来的画面"),
                            .durationSec = 3.0, .note = QStringLiteral("原来的备注")});
        s->setCustomFields({{QStringLiteral("c1"), QStringLiteral("甲")}});
        s->setProject(m_project);
        m_store->insert(s);
        return s;
    }

    // The shot as the store file holds it, read by a store opened again.
    Shot *reopened(const Shot *s)
    {
        const QUuid id = s->remoteId();
        const QString path = m_store->path();
        m_store = std::make_unique<store::Store>();
        if (openModelStore(*m_store, path))
            return nullptr;
        return withRemoteId<Shot>(*m_store, id).value(0);
    }

private slots:
    void init()
    {
        m_store = std::make_unique<store::Store>();
        QVERIFY(!openModelStore(*m_store, m_dir.filePath(QStringLiteral("s%1.sqlite").arg(++m_files))));
        m_project = new Project(QStringLiteral("P"), ProjectType::film, ProjectOrientation::landscape, QString(),
                                std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        QVERIFY(!m_store->save());
    }

    void cleanup() { m_store.reset(); }

    void firstEditKeepsWhatTheBackendHeld()
    {
        Shot *s = inStepShot();
        QVERIFY(!s->hasSyncBase());
        QVERIFY(s->changedFields().isEmpty());
        const QJsonObject before = s->syncedValues();

        s->setContent(QStringLiteral("新画面"));
        QVERIFY(s->hasSyncBase());
        QCOMPARE(s->syncBase(), before);
        s->setNeedsSync(true);
        s->setNote(QStringLiteral("新备注"));
        s->setCustomFields({{QStringLiteral("c1"), QStringLiteral("甲")}, {QStringLiteral("c2"), QStringLiteral("乙")}});
        QCOMPARE(s->syncBase(), before); // later edits keep the first base
        QCOMPARE(s->changedFields(), (QStringList{QStringLiteral("content"), QStringLiteral("note"),
                                                  QStringLiteral("custom:c2")}));

        // Back to what the backend holds: not a change any more.
        s->setContent(QStringLiteral("原来的画面"));
        s->setCustomFields({{QStringLiteral("c1"), QStringLiteral("甲")}});
        QCOMPARE(s->changedFields(), QStringList{QStringLiteral("note")});
    }

    void noBaseWithoutAKnownBackendState()
    {
        // A shot with changes not pushed and no base (a new shot, or one of
        // an older store): nothing is known of the backend's values.
        auto *s = new Shot({.order = 1, .shotNumber = QStringLiteral("01"), .needsSync = true});
        s->setProject(m_project);
        m_store->insert(s);
        s->setContent(QStringLiteral("新"));
        QVERIFY(!s->hasSyncBase());
        QVERIFY(s->changedFields().isEmpty());
        // Nor a shot outside a store.
        std::unique_ptr<Shot> detached(new Shot({.order = 1}));
        detached->setContent(QStringLiteral("新"));
        QVERIFY(!detached->hasSyncBase());

        // Values written from backend rows take no base either.
        Shot *t = inStepShot();
        {
            const Shot::RemoteWrites remote;
            t->setContent(QStringLiteral("别人改的"));
            t->setStatus(ShotStatus::shot);
        }
        QVERIFY(!t->hasSyncBase());
        t->setTags({QStringLiteral("夜景")});
        QVERIFY(t->hasSyncBase());
        QCOMPARE(Shot::fieldValue(t->syncBase(), QStringLiteral("content")).toString(), QStringLiteral("别人改的"));
        QCOMPARE(t->changedFields(), QStringList{QStringLiteral("tags")});
    }

    void everySyncedFieldRoundTrips_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("order") << "order" << QJsonValue(7);
        QTest::newRow("shot_number") << "shot_number" << QJsonValue("07");
        QTest::newRow("size") << "size" << QJsonValue("特写");
        QTest::newRow("movement") << "movement" << QJsonValue("推");
        QTest::newRow("focal_length") << "focal_length" << QJsonValue("35mm");
        QTest::newRow("no focal_length") << "focal_length" << QJsonValue(QJsonValue::Null);
        QTest::newRow("shooting_time") << "shooting_time" << QJsonValue("夜");
        QTest::newRow("shooting_scene") << "shooting_scene" << QJsonValue("外景");
        QTest::newRow("content") << "content" << QJsonValue("画面");
        QTest::newRow("dialogue") << "dialogue" << QJsonValue("台词");
        QTest::newRow("duration_sec") << "duration_sec" << QJsonValue(2.5);
        QTest::newRow("no duration") << "duration_sec" << QJsonValue(QJsonValue::Null);
        QTest::newRow("note") << "note" << QJsonValue("备注");
        QTest::newRow("take_note") << "take_note" << QJsonValue("第二条好");
        QTest::newRow("tags") << "tags" << QJsonValue(QJsonArray{"夜景", "特写"});
        QTest::newRow("ref_image_paths") << "ref_image_paths" << QJsonValue(QJsonArray{"p/s/a.jpg", "p/s/b.png"});
        QTest::newRow("status") << "status" << QJsonValue("reshoot");
        QTest::newRow("one custom value") << "custom:c9" << QJsonValue("丙");
        QTest::newRow("no custom value") << "custom:c1" << QJsonValue(QJsonValue::Undefined);
    }

    void everySyncedFieldRoundTrips()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        Shot *s = inStepShot();
        s->setSyncedValue(field, value);
        QCOMPARE(Shot::fieldValue(s->syncedValues(), field), value);
        // Every row changes the field: it is the one changed field.
        QCOMPARE(s->changedFields(), QStringList{field});
        if (field == QLatin1String("ref_image_paths"))
            QCOMPARE(s->refImagePath(), std::optional<QString>(QStringLiteral("p/s/a.jpg")));
    }

    void baseIsStored()
    {
        Shot *s = inStepShot();
        QVERIFY(!m_store->save());
        s->setDialogue(QStringLiteral("离线写的"));
        s->setNeedsSync(true);
        QVERIFY(!m_store->save());
        const QJsonObject base = s->syncBase();
        Shot *again = reopened(s);
        QVERIFY(again);
        QCOMPARE(again->syncBase(), base);
        QCOMPARE(again->changedFields(), QStringList{QStringLiteral("dialogue")});
    }

    // When the user changed each field: stamped by their edits only (not by
    // saves, marks, backend values, or a write of the same value), kept in
    // the store, and forgotten once the backend took that edit.
    void editTimesAreTheUsersOwn()
    {
        Shot *s = inStepShot();
        QVERIFY(!m_store->save());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        s->setContent(QStringLiteral("离线写的"));
        s->setCustomFields({{QStringLiteral("c1"), QStringLiteral("甲")}, {QStringLiteral("c2"), QStringLiteral("乙")}});
        s->setNote(QStringLiteral("原来的备注")); // the same value
        {
            const Shot::RemoteWrites remote;
            s->setDialogue(QStringLiteral("后端的台词"));
        }
        const QHash<QString, qint64> edits = s->fieldEditTimes();
        QCOMPARE(QSet<QString>(edits.keyBegin(), edits.keyEnd()),
                 (QSet<QString>{QStringLiteral("content"), QStringLiteral("custom:c2")}));
        const qint64 content = edits.value(QStringLiteral("content"));
        QVERIFY(content >= before && content <= QDateTime::currentMSecsSinceEpoch());

        // Saving, marking and sending again move nothing.
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > content + 5);
        s->setUpdatedAt(QDateTime::currentDateTimeUtc());
        s->setNeedsSync(true);
        QVERIFY(!m_store->save());
        QCOMPARE(s->fieldEditTimes(), edits);

        Shot *again = reopened(s);
        QVERIFY(again);
        QCOMPARE(again->fieldEditTimes(), edits);

        // An acknowledgement of an earlier edit leaves the later one.
        again->settleFieldEdits({{QStringLiteral("content"), content - 1}});
        QCOMPARE(again->fieldEditTimes(), edits);
        again->settleFieldEdits({{QStringLiteral("content"), content}});
        QCOMPARE(again->fieldEditTimes().keys(), QList<QString>{QStringLiteral("custom:c2")});
    }

    // A shot whose change waits without a base keeps what the user took off
    // its lists (a tag put back in another case is back), in the store, until
    // the list's edit is taken; a shot with a base keeps nothing of it.
    void removalsWithoutABase()
    {
        Shot *s = inStepShot();
        Shot *based = inStepShot();
        for (Shot *shot : {s, based}) {
            const Shot::RemoteWrites remote;
            shot->setTags({QStringLiteral("夜景"), QStringLiteral("外景"), QStringLiteral("Aerial")});
            shot->setReferenceImagePaths({QStringLiteral("1"), QStringLiteral("2")});
        }
        s->setNeedsSync(true);
        s->setSyncBase(QJsonObject());
        s->setTags({QStringLiteral("外景")});
        s->setTags({QStringLiteral("外景"), QStringLiteral("aerial")});
        s->setReferenceImagePaths({});
        based->setTags({QStringLiteral("外景")});
        QCOMPARE(s->removedEntries(QStringLiteral("tags")), QStringList{QStringLiteral("夜景")});
        const auto images = [](const Shot *shot) {
            const QStringList removed = shot->removedEntries(QStringLiteral("ref_image_paths"));
            return QSet<QString>(removed.begin(), removed.end());
        };
        QCOMPARE(images(s), (QSet<QString>{"1", "2"}));
        QVERIFY(based->removedEntries(QStringLiteral("tags")).isEmpty());
        const QHash<QString, qint64> edits = s->fieldEditTimes();
        QCOMPARE(QSet<QString>(edits.keyBegin(), edits.keyEnd()),
                 (QSet<QString>{QStringLiteral("tags"), QStringLiteral("ref_image_paths")}));
        QVERIFY(!m_store->save());

        Shot *again = reopened(s);
        QVERIFY(again);
        QCOMPARE(again->removedEntries(QStringLiteral("tags")), QStringList{QStringLiteral("夜景")});
        again->settleFieldEdits({{QStringLiteral("tags"), edits.value(QStringLiteral("tags"))}});
        QVERIFY(again->removedEntries(QStringLiteral("tags")).isEmpty());
        QCOMPARE(images(again), (QSet<QString>{"1", "2"}));
        QCOMPARE(again->fieldEditTimes().keys(), QList<QString>{QStringLiteral("ref_image_paths")});
    }
};

QTEST_GUILESS_MAIN(TestShotSyncBase)
#include "tst_shotsyncbase.moc"
