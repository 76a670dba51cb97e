/*
 * Runs the object store against real SQLite files: opening, identity of objects, change tracking,
 * saving, deleting and reading back. Most tests take a path from freshPath, open it with openAt
 * and fill it with populate, which ends in a save, so they start with nothing pending. Persistence
 * is checked by dropping the store and opening the same file again, or by reading the file through
 * RawConnection. Opening and saving return an optional error, so QVERIFY(!store->save()) means
 * that the save worked.
 */
#include <QSignalSpy>
#include <QTest>

#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/ShotTake.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"
#include "store/StoreCodec.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace model;
using namespace store;

namespace {

// The odd 123 milliseconds make a stored time that is cut to whole seconds fail the comparisons.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1714552200123, Qt::UTC);

// Linking to the project is all that is needed: the shot joins the project's store at once, or
// later, when a still detached project is inserted.
Shot *newShot(Project *project, int order, const QString &number)
{
    auto *s = new Shot({.order = order, .shotNumber = number, .size = "近景", .movement = "固定", .content = "c" + number,
                        .updatedAt = kT0});
    s->setProject(project);
    return s;
}

// A second connection to the same file, for looking at what the store wrote.
class RawConnection
{
public:
    // Qt registers connections by name for the whole process. The object's address in the name
    // keeps two living RawConnections, and the store's own connection, apart.
    explicit RawConnection(const QString &path)
        : m_name(QStringLiteral("raw-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    // The handle has to be gone before removeDatabase, or Qt warns that the connection is still in
    // use; hence the inner block. The false argument keeps database() from opening the connection
    // again.
    ~RawConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Gives the first column of the first row. A failed statement or an empty result gives an
    // invalid QVariant, which reads as 0 or as empty text.
    QVariant scalar(const QString &sql) const
    {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    bool exec(const QString &sql) const
    {
        QSqlQuery q(db());
        const bool ok = q.exec(sql);
        if (!ok)
            qWarning() << q.lastError().text();
        return ok;
    }

private:
    QString m_name;
};

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // QTest runs all slots on one instance, so the counter goes on from test to test and no two of
    // them share a file.
    int m_counter = 0;

    // Each call names another folder, which does not exist yet, so opening a store there also
    // covers creating it. A test that reopens its file must keep the path in a variable.
    QString freshPath() { return m_dir.filePath(QStringLiteral("s%1/store.sqlite").arg(++m_counter)); }

    // Gives nullptr when opening fails, with the message in the test log, so callers check the
    // pointer.
    std::unique_ptr<Store> openAt(const QString &path)
    {
        auto store = std::make_unique<Store>();
        const auto err = openModelStore(*store, path);
        if (err)
            qWarning() << err->message;
        // The move is written out because the operand of a conditional expression is not moved
        // implicitly, and a unique_ptr can't be copied.
        return err ? nullptr : std::move(store);
    }

    // A project with two shots (one with a take), a membership, a shoot day
    // with two members; plus a team with two members. Saved.
    Project *populate(Store &store)
    {
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::cinema, "Client", std::nullopt, kT0);
        // Inserted first, so that whatever is linked to the project below joins the store by that
        // link alone.
        store.insert(p);
        // The first shot is the one with a take; tests reach it as shots().at(0).
        Shot *a = newShot(p, 1, "1");
        newShot(p, 2, "2");
        auto *take = new ShotTake(1, "ok", "note", true, kT0);
        take->setShot(a);
        auto *m = new Membership(QUuid::createUuid(), "U1", "Ann", std::nullopt, RoleTag::gaffer, std::nullopt,
                                 PermissionLevel::canEdit, kT0);
        m->setProject(p);
        auto *day = new ShootDay(kT0, 0);
        day->setProject(p);
        (new ShootDayMember("Bo", "摄影", std::nullopt, 1))->setDay(day);
        (new ShootDayMember("Cy", "灯光", std::nullopt, 0))->setDay(day);
        auto *team = new Team(QUuid::createUuid(), "T");
        // No link leads from the project to the team, so the team needs an insert of its own.
        store.insert(team);
        (new TeamMember(QUuid::createUuid(), "U1", "Ann"))->setTeam(team);
        (new TeamMember(QUuid::createUuid(), "U2", "Bea"))->setTeam(team);
        // Leaves the store without pending changes. Tests that count signals, rows or changes
        // afterwards build on that.
        const auto err = store.save();
        if (err)
            qWarning() << err->message;
        return p;
    }

private Q_SLOTS:
    // A failure here keeps QTest from running the other tests, which all need the folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void openSetsUpWalAndVersion()
    {
        const QString path = freshPath();
        auto store = openAt(path);
        QVERIFY(store);
        // Asks on the store's own connection, because synchronous is a setting of each connection;
        // RawConnection would answer with its own. The journal mode, by contrast, is kept in the
        // file.
        QSqlQuery q(QSqlDatabase::database(store->connectionName(), false));
        QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(q.exec("PRAGMA synchronous") && q.next());
        QCOMPARE(q.value(0).toInt(), 2); // FULL
        QCOMPARE(store->schema().version, QStringLiteral("1.7.0"));
        // One more than the eight types that populate creates. A new entity in the schema means a
        // new number here.
        QCOMPARE(store->schema().entities.size(), 9);
        RawConnection raw(path);
        QCOMPARE(raw.scalar("SELECT value FROM store_meta WHERE key='schema_version'").toString(), QStringLiteral("1.7.0"));
    }

    void openFailureIsReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder is a file") << "folder-is-file";
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("other schema version") << "version";
    }
    void openFailureIsReported()
    {
        QFETCH(QString, kind);
        QString path = freshPath();
        // No store has made the folder yet, and QFile does not create one.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (kind == "folder-is-file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            f.close();
            // The path now leads through a plain file as if it were a folder, so the folders for
            // the database can't be made.
            path += "/inner/store.sqlite";
        } else if (kind == "garbage") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The content matters: SQLite takes an empty file for a new database, but refuses one
            // whose header is wrong.
            f.write(QByteArray(4096, 'z'));
        } else {
            {
                // The inner block closes the store before the version is changed from outside.
                auto store = openAt(path);
                QVERIFY(store);
            }
            RawConnection raw(path);
            // The file stays a sound database; the stored version alone makes the next open fail.
            QVERIFY(raw.exec("UPDATE store_meta SET value='0.9.0' WHERE key='schema_version'"));
        }
        Store store;
        const auto err = openModelStore(store, path);
        QVERIFY(err.has_value());
        QVERIFY(!err->message.isEmpty());
        // After a failed open the store counts as closed, and a fetch on it gives an empty list.
        QVERIFY(!store.isOpen());
        QVERIFY(store.fetch<Project>().isEmpty());
    }

    void identityMapKeepsOneObjectPerRecord()
    {
        const QString path = freshPath();
        {
            auto store = openAt(path);
            populate(*store);
            const auto first = store->fetch<Shot>();
            const auto second = store->fetch<Shot>();
            QCOMPARE(first.size(), 2);
            // The lists hold pointers, so this asks for the very same objects, not for equal
            // copies.
            QCOMPARE(first, second);
            QCOMPARE(store->object<Shot>(first.at(0)->persistentId()), first.at(0));
            QCOMPARE(first.at(0)->project(), store->fetch<Project>().at(0));
        }
        // The first store is gone by now, so these objects are built from the file.
        auto store = openAt(path);
        const auto shots = store->fetch<Shot>();
        QCOMPARE(shots.size(), 2);
        Project *p = store->fetch<Project>().at(0);
        QCOMPARE(p->shots(), shots); // relationship order is insertion order
        QCOMPARE(shots.at(0)->project(), p);
        QCOMPARE(store->fetch<Shot>(), shots);
        QCOMPARE(shots.at(0)->takes().size(), 1);
        QCOMPARE(shots.at(0)->takes().at(0)->shot(), shots.at(0));
        // Reading records and linking them to each other must not mark them as changed.
        QVERIFY(!store->hasChanges());
    }

    void changeSignalsOnlyForRealChanges_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("text") << 0;
        QTest::newRow("optional text absent vs empty") << 1;
        QTest::newRow("list") << 2;
        QTest::newRow("enum") << 3;
        QTest::newRow("optional real") << 4;
        QTest::newRow("instant") << 5;
    }
    void changeSignalsOnlyForRealChanges()
    {
        QFETCH(int, which);
        auto store = openAt(freshPath());
        Project *p = populate(*store);
        Shot *s = p->shots().at(0);
        QVERIFY(!store->hasChanges());

        // Both write the same value, in some rows in another form: a null against an empty
        // QString, or one instant with another UTC offset.
        std::function<void()> change, same;
        // Signal names as text let one spy serve all rows. They are looked up at run time, so a
        // misspelt name shows up as a failing count, not as a build error.
        const char *signal = nullptr;
        switch (which) {
        case 0:
            signal = SIGNAL(shotNumberChanged());
            change = [s] { s->setShotNumber("9A"); };
            same = [s] { s->setShotNumber("9A"); };
            break;
        case 1:
            signal = SIGNAL(noteChanged());
            change = [s] { s->setNote(QString()); }; // absent -> empty text is a change
            same = [s] { s->setNote(QString("")); };
            break;
        case 2:
            signal = SIGNAL(tagsChanged());
            change = [s] { s->setTags({"a", "b"}); };
            same = [s] { s->setTags({"a", "b"}); };
            break;
        case 3:
            signal = SIGNAL(statusChanged());
            change = [s] { s->setStatus(ShotStatus::reshoot); };
            same = [s] { s->setStatus(ShotStatus::reshoot); };
            break;
        case 4:
            signal = SIGNAL(durationSecChanged());
            change = [s] { s->setDurationSec(2.5); };
            same = [s] { s->setDurationSec(2.5); };
            break;
        case 5:
            signal = SIGNAL(updatedAtChanged());
            change = [s] { s->setUpdatedAt(kT0.addSecs(5)); };
            same = [s] { s->setUpdatedAt(kT0.addSecs(5).toOffsetFromUtc(3600)); }; // same instant
            break;
        }
        QSignalSpy spy(s, signal);
        same(); // before the change: value differs, so it is a change
        QCOMPARE(spy.count(), 1);
        QVERIFY(store->hasChanges());
        // Clears the pending state, so that the checks at the end answer for the next two writes
        // alone.
        QVERIFY(!store->save());
        // The saved value is already this one. Neither write may emit the signal or mark the shot
        // as changed, so the count stays at 1.
        change();
        same();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!store->hasChanges());
        QVERIFY(!s->hasChanges());
    }

    void fetchSeesUnsavedInsertsWithPredicateSortLimit()
    {
        auto store = openAt(freshPath());
        Project *p = populate(*store);
        newShot(p, 0, "0"); // joins the store through its project
        newShot(p, 5, "5");
        QVERIFY(store->hasChanges());
        // Two saved shots and the two that are not saved yet.
        QCOMPARE(store->fetchCount<Shot>(), 4);
        // The filter leaves the orders 0, 1 and 5, the sort makes them 5, 1, 0, and the limit is
        // applied last: 5 and 1. Limiting before sorting could give other shots.
        const auto byOrderDesc = store->fetch<Shot>(
            [](const Shot *s) { return s->order() != 2; },
            [](const Shot *a, const Shot *b) { return a->order() > b->order(); }, 2);
        QCOMPARE(byOrderDesc.size(), 2);
        QCOMPARE(byOrderDesc.at(0)->shotNumber(), QStringLiteral("5"));
        QCOMPARE(byOrderDesc.at(1)->shotNumber(), QStringLiteral("1"));
        QVERIFY(byOrderDesc.at(0)->hasChanges());
        // Empty functions mean no filter and no sort, but a limit of 0 means no records, not no
        // limit.
        QCOMPARE(store->fetch<Shot>({}, {}, 0).size(), 0);
    }

    // Follows a removed shot through its two stages. Until the save it still has its store and its
    // place in shots(), while liveShots() and fetches already leave it out; the save then cuts its
    // links and tells the project once.
    void deletedButUnsavedState()
    {
        const QString path = freshPath();
        auto store = openAt(path);
        Project *p = populate(*store);
        Shot *gone = p->shots().at(0);
        QSignalSpy shotsSpy(p, &Project::shotsChanged);
        store->remove(gone);
        QVERIFY(gone->isDeleted());
        QCOMPARE(gone->store(), store.get());
        QVERIFY(p->shots().contains(gone));        // still in the relationship
        QVERIFY(!p->liveShots().contains(gone));   // but not live
        QCOMPARE(store->fetchCount<Shot>(), 1);
        QCOMPARE(store->fetchCount<ShotTake>(), 0); // its take goes with it
        QCOMPARE(shotsSpy.count(), 0);
        QVERIFY(!store->save());
        QCOMPARE(shotsSpy.count(), 1);
        QVERIFY(!p->shots().contains(gone));
        // The object outlives the save, so code that still holds the pointer can ask isDeleted().
        QVERIFY(gone->store() == nullptr);
        QVERIFY(gone->isDeleted());
        QVERIFY(gone->project() == nullptr);
        gone->setNote("late edit"); // harmless: the object is released
        QVERIFY(!store->hasChanges());
        // Closed by hand first: the assignment alone would open the second store while the old one
        // is still open on the file.
        store.reset();
        store = openAt(path);
        QCOMPARE(store->fetchCount<Shot>(), 1);
        QCOMPARE(store->fetchCount<ShotTake>(), 0);
    }

    // The insert and the removal cancel out before a save, so the file is not touched and the
    // project is back at its two saved shots.
    void deletingAnUnsavedInsertWritesNothing()
    {
        auto store = openAt(freshPath());
        Project *p = populate(*store);
        Shot *s = newShot(p, 3, "3");
        store->remove(s);
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().rowsWritten(), 0);
        QCOMPARE(p->shots().size(), 2);
    }

    void cascadeDeletes_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QList<int>>("expected"); // projects, shots, takes, members, days, day members, teams, team members
        // Everything below the project goes with it; the team and its two members are not linked
        // to it and stay.
        QTest::newRow("project") << "project" << QList<int>{0, 0, 0, 0, 0, 0, 1, 2};
        // The removed shot is the one with the take, so the takes drop to 0 and the other shot
        // remains.
        QTest::newRow("shot") << "shot" << QList<int>{1, 1, 0, 1, 1, 2, 1, 2};
        QTest::newRow("shoot day") << "day" << QList<int>{1, 2, 1, 1, 0, 0, 1, 2};
        QTest::newRow("team") << "team" << QList<int>{1, 2, 1, 1, 1, 2, 0, 0};
        QTest::newRow("membership") << "membership" << QList<int>{1, 2, 1, 0, 1, 2, 1, 2};
        QTest::newRow("team member") << "teammember" << QList<int>{1, 2, 1, 1, 1, 2, 1, 1};
        QTest::newRow("day member") << "daymember" << QList<int>{1, 2, 1, 1, 1, 1, 1, 2};
    }
    void cascadeDeletes()
    {
        QFETCH(QString, root);
        QFETCH(QList<int>, expected);
        const QString path = freshPath();
        auto store = openAt(path);
        Project *p = populate(*store);
        PersistentModel *target = nullptr;
        if (root == "project")
            target = p;
        else if (root == "shot")
            target = p->shots().at(0);
        else if (root == "day")
            target = p->shootDays().at(0);
        else if (root == "team")
            target = store->fetch<Team>().at(0);
        else if (root == "membership")
            target = p->members().at(0);
        else if (root == "teammember")
            target = store->fetch<TeamMember>().at(0);
        else
            target = p->shootDays().at(0)->members().at(0);
        store->remove(target);

        // The store is a parameter and not a capture, as the same counts are taken again from the
        // reopened one.
        auto counts = [](Store &s) {
            return QList<int>{int(s.fetchCount<Project>()), int(s.fetchCount<Shot>()), int(s.fetchCount<ShotTake>()),
                              int(s.fetchCount<Membership>()), int(s.fetchCount<ShootDay>()),
                              int(s.fetchCount<ShootDayMember>()), int(s.fetchCount<Team>()),
                              int(s.fetchCount<TeamMember>())};
        };
        QCOMPARE(counts(*store), expected); // before saving
        QVERIFY(!store->save());
        QCOMPARE(counts(*store), expected);
        store.reset();
        store = openAt(path);
        QCOMPARE(counts(*store), expected);
        RawConnection raw(path);
        // Counts rows in the file itself, for two tables at the end of a cascade: a fetch could
        // hide a child row that was left behind.
        QCOMPARE(raw.scalar("SELECT count(*) FROM shot_takes").toInt(), expected.at(2));
        QCOMPARE(raw.scalar("SELECT count(*) FROM team_members").toInt(), expected.at(7));
    }

    void saveWritesOnlyChangedRows()
    {
        const QString path = freshPath();
        auto store = openAt(path);
        for (int i = 0; i < 3; ++i) {
            auto *p = new Project(QString("P%1").arg(i), ProjectType::film, ProjectOrientation::landscape, "", std::nullopt, kT0);
            store->insert(p);
            for (int n = 0; n < 10; ++n)
                newShot(p, n, QString::number(n));
        }
        QVERIFY(!store->save());
        // 3 projects and 3 * 10 shots.
        QCOMPARE(store->lastSaveStats().inserted, 33);

        RawConnection raw(path);
        // Triggers record each row that SQLite really updates, as a check that does not rely on
        // the store's own statistics. They fire for the store's connection too, and also when an
        // update writes the values already there.
        QVERIFY(raw.exec("CREATE TABLE written (n INTEGER)"));
        QVERIFY(raw.exec("CREATE TRIGGER count_shot_updates AFTER UPDATE ON shots BEGIN INSERT INTO written VALUES (NEW.pk); END"));
        QVERIFY(raw.exec("CREATE TRIGGER count_project_updates AFTER UPDATE ON projects BEGIN INSERT INTO written VALUES (NEW.pk); END"));

        // Three fields of one shot change, which must come to one written row; its project and the
        // other 29 shots are left alone.
        Shot *s = store->fetch<Shot>().at(17);
        s->setContent("edited");
        s->setNeedsSync(true);
        s->setUpdatedAt(kT0.addSecs(60));
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().rowsWritten(), 1);
        QCOMPARE(store->lastSaveStats().updated, 1);
        QCOMPARE(raw.scalar("SELECT count(*) FROM written").toInt(), 1);
        QCOMPARE(raw.scalar("SELECT n FROM written").toLongLong(), s->persistentId());
        QCOMPARE(raw.scalar(QString("SELECT content FROM shots WHERE pk=%1").arg(s->persistentId())).toString(),
                 QStringLiteral("edited"));

        QVERIFY(!store->save()); // nothing pending
        QCOMPARE(store->lastSaveStats().rowsWritten(), 0);
        QCOMPARE(raw.scalar("SELECT count(*) FROM written").toInt(), 1);
    }

    void saveFailureIsReportedAndRetried()
    {
        const QString path = freshPath();
        auto store = openAt(path);
        Project *p = populate(*store);
        RawConnection raw(path);
        // Makes each update of a shot fail with a text of its own, which the error from save must
        // pass on. It is created after populate, whose rows are inserted before that.
        QVERIFY(raw.exec("CREATE TRIGGER refuse BEFORE UPDATE ON shots BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));

        Shot *s = p->shots().at(1);
        s->setShotNumber("2B");
        p->setName("P2"); // written in the same transaction, so rolled back too
        const auto err = store->save();
        QVERIFY(err.has_value());
        QVERIFY2(err->message.contains("refused by test"), qPrintable(err->message));
        // A failed save keeps the edits pending, so a later save can write them without the caller
        // setting them again.
        QVERIFY(store->hasChanges());
        QVERIFY(s->hasChanges());
        // The file still has the old name: either all changes of a save arrive or none.
        QCOMPARE(raw.scalar("SELECT name FROM projects").toString(), QStringLiteral("P"));

        QVERIFY(raw.exec("DROP TRIGGER refuse"));
        // Same edits, no setter called in between: the retry works from what was kept pending.
        QVERIFY(!store->save());
        QVERIFY(!store->hasChanges());
        store.reset();
        store = openAt(path);
        QCOMPARE(store->fetch<Shot>().at(1)->shotNumber(), QStringLiteral("2B"));
        QCOMPARE(store->fetch<Project>().at(0)->name(), QStringLiteral("P2"));
    }

    // The values sit where a codec slips easily: a zero, a negative order, empty against absent
    // text, separators inside list items, line breaks and text outside ASCII.
    void reopenPersistsEveryValue()
    {
        const QString path = freshPath();
        const QUuid token = QUuid::createUuid();
        QUuid remote;
        {
            auto store = openAt(path);
            auto *p = new Project("名前", ProjectType::documentary, ProjectOrientation::portraitFourFive, "",
                                  kT0.addDays(3), kT0);
            p->setOwnerId("OWNER");
            // Empty text is a value. It has to come back as present and empty, not as absent.
            p->setTeamId("");
            p->setVisibilityRawValue("private");
            p->setCustomColumnsJSON(R"([{"id":"c1","name":"地点","type":"text"}])");
            p->setVisibilityLocalEditAt(kT0);
            store->insert(p);
            auto *s = new Shot({.order = -3, .shotNumber = "1A", .size = "", .movement = "推",
                                .focalLength = "35mm", .shootingTime = QString(), .content = "line1\nline2",
                                .durationSec = 0.0, .refImagePaths = {"a/b.png", "", "/x,y.gif"},
                                .status = ShotStatus::cancelled, .updatedAt = kT0, .needsSync = true});
            // Items with a comma, with nothing in them, and with a look of the length prefix that
            // the list text uses itself.
            s->setTags({"夜, 外", "", "1:2"});
            s->setPendingStatusToken(token);
            s->setPendingStatusOwnerId("u");
            s->setProject(p);
            // The remote id exists before the save; it is noted to show that reopening keeps it
            // rather than making a new one.
            remote = s->remoteId();
            auto *day = new ShootDay(kT0, 4);
            // Zero is a coordinate like any other. The longitude is left unset and has to read
            // back as absent, not as 0.
            day->setLatitude(0.0);
            day->setSceneNames({"A,B", "C\nD"});
            day->setCallTime(kT0.addSecs(3600));
            day->setProject(p);
            auto *team = new Team(QUuid::createUuid(), "T", "O", PermissionLevel::canChangeStatus, "admin", kT0);
            store->insert(team);
            QVERIFY(!store->save());
        }
        auto store = openAt(path);
        Project *p = store->fetch<Project>().at(0);
        QCOMPARE(p->name(), QStringLiteral("名前"));
        QCOMPARE(p->type(), ProjectType::documentary);
        QCOMPARE(p->orientation(), ProjectOrientation::portraitFourFive);
        QCOMPARE(p->ownerId(), std::optional<QString>("OWNER"));
        QCOMPARE(p->teamId(), std::optional<QString>(""));
        QCOMPARE(p->shootingDate(), std::optional<QDateTime>(kT0.addDays(3)));
        QCOMPARE(p->createdAt(), kT0);
        QVERIFY(p->needsSync());
        // The raw text is "private", while the enum value for it is called restricted.
        QCOMPARE(p->visibility(), ProjectVisibility::restricted);
        QCOMPARE(p->customColumns().size(), 1);
        QCOMPARE(p->visibilityLocalEditAt(), std::nullopt); // in memory only

        Shot *s = p->shots().at(0);
        QCOMPARE(s->remoteId(), remote);
        QCOMPARE(s->order(), -3);
        // This is the shot size text, not a count.
        QCOMPARE(s->size(), QString());
        QCOMPARE(s->focalLength(), std::optional<QString>("35mm"));
        // Set as a null QString, which still counts as present: it comes back as empty text.
        QCOMPARE(s->shootingTime(), std::optional<QString>(""));
        QCOMPARE(s->shootingScene(), std::nullopt);
        QCOMPARE(s->content(), QStringLiteral("line1\nline2"));
        QCOMPARE(s->durationSec(), std::optional<double>(0.0));
        QCOMPARE(s->note(), std::nullopt);
        QCOMPARE(s->tags(), (QStringList{"夜, 外", "", "1:2"}));
        QCOMPARE(s->refImagePaths(), (QStringList{"a/b.png", "", "/x,y.gif"}));
        // Follows from the list: it is the first of refImagePaths.
        QCOMPARE(s->refImagePath(), std::optional<QString>("a/b.png"));
        QCOMPARE(s->status(), ShotStatus::cancelled);
        QCOMPARE(s->updatedAt(), kT0);
        QVERIFY(s->needsSync());
        QCOMPARE(s->pendingStatusToken(), std::optional<QUuid>(token));
        QCOMPARE(s->pendingStatusValue(), std::nullopt);

        ShootDay *day = p->shootDays().at(0);
        QCOMPARE(day->dayOrder(), 4);
        QCOMPARE(day->latitude(), std::optional<double>(0.0));
        QCOMPARE(day->longitude(), std::nullopt);
        QCOMPARE(day->sceneNames(), (QStringList{"A,B", "C\nD"}));
        QCOMPARE(day->callTime(), std::optional<QDateTime>(kT0.addSecs(3600)));
        QCOMPARE(day->onSetTime(), std::nullopt);

        Team *team = store->fetch<Team>().at(0);
        QCOMPARE(team->defaultPermission(), PermissionLevel::canChangeStatus);
        QCOMPARE(team->myRole(), TeamRole::admin);
        QCOMPARE(team->ownerId(), std::optional<QString>("O"));
    }

    // Text written by a new row (plain or staged) reads back as the same
    // text written by an update (the Qt driver's way).
    void newRowsWriteTextAsUpdatesDo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("exact"); // a valid text, read back as it is
        QTest::newRow("ascii") << QStringLiteral("Shot 12, \"take\"\n2") << true;
        QTest::newRow("empty") << QStringLiteral("") << true;
        QTest::newRow("two-byte") << QStringLiteral("café Ω") << true;
        QTest::newRow("three-byte") << QStringLiteral("人物走入，停在窗前。") << true;
        QTest::newRow("pair") << QStringLiteral("夜景 🎬 done") << true;
        // The explicit length of 3 keeps the text after the nul, which would otherwise end the
        // string.
        QTest::newRow("nul") << QStringView(u"a\0b", 3).toString() << true;
        // Half of a surrogate pair has no valid UTF-8 form, so the text can't be asked to come
        // back as it was. All that counts is that the three ways of writing agree.
        QTest::newRow("lone high") << QStringView(u"x\xD800y", 3).toString() << false;
        QTest::newRow("lone low") << QStringView(u"\xDC00z", 2).toString() << false;
    }
    void newRowsWriteTextAsUpdatesDo()
    {
        QFETCH(QString, text);
        QFETCH(bool, exact);
        const QString path = freshPath();
        {
            auto store = openAt(path);
            auto *p = new Project("P", ProjectType::ad, ProjectOrientation::cinema, "", std::nullopt, kT0);
            store->insert(p);
            newShot(p, 1, "inserted")->setContent(text);
            Shot *updated = newShot(p, 2, "updated");
            // Gives the second shot its row with other content, so that the next write of the text
            // is an update and not an insert.
            QVERIFY(!store->save());
            updated->setContent(text);
            auto *staged = new Shot({.order = 3, .shotNumber = "staged", .content = text, .updatedAt = kT0});
            // The third way in: the shot is staged for the project first and adopted by it
            // afterwards, without a setProject call here.
            QVERIFY(store->stage({staged}, p));
            p->adoptNewShots({staged});
            QVERIFY(!store->save());
        }
        auto store = openAt(path);
        // Sorted by order: the inserted shot at 0, the updated one at 1, the staged one at 2. The
        // updated one is what the others are compared with.
        const QList<Shot *> shots = store->fetch<Project>().at(0)->orderedShots();
        QCOMPARE(shots.size(), 3);
        QCOMPARE(shots.at(0)->content(), shots.at(1)->content());
        QCOMPARE(shots.at(2)->content(), shots.at(1)->content());
        if (exact)
            QCOMPARE(shots.at(0)->content(), text);
    }

    // A list column's stored text: each item as its length in UTF-16 units,
    // a colon and the item, whatever the length's number of digits.
    void listColumnText_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        const QString ten(10, QLatin1Char('x'));
        // Three bytes each in UTF-8, so a length counted in bytes would be 369 and not 123.
        const QString hundred(123, QChar(0x591C));
        QTest::newRow("none") << QStringList{} << QString();
        // Reads as 3 and "abc", 0 and nothing, 2 and "xy". The length says where an item ends, so
        // no separator or escape is needed.
        QTest::newRow("short") << QStringList{"abc", "", "xy"} << QStringLiteral("3:abc0:2:xy");
        // The item "9:" looks like a prefix itself, but it lies within the 2 units announced
        // before it and is not parsed.
        QTest::newRow("two digits") << QStringList{ten, "9:"} << (QStringLiteral("10:") + ten + QStringLiteral("2:9:"));
        QTest::newRow("three digits") << QStringList{hundred} << (QStringLiteral("123:") + hundred);
        // The clapper takes a surrogate pair, 2 units, and the other character 1.
        QTest::newRow("outside the BMP") << QStringList{QStringLiteral("🎬镜")} << QStringLiteral("3:🎬镜");
    }
    void listColumnText()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        // Both directions are compared with fixed values, so an encoder and a decoder that err in
        // the same way can't pass.
        QCOMPARE(store::codec::encodeList(items), text);
        QCOMPARE(store::codec::decodeList(text), items);
    }

    void relinkingMovesBetweenRelationships()
    {
        const QString path = freshPath();
        {
            auto store = openAt(path);
            Project *a = populate(*store);
            auto *b = new Project("B", ProjectType::mv, ProjectOrientation::square, "", std::nullopt, kT0);
            store->insert(b);
            Shot *s = a->shots().at(1);
            QSignalSpy aSpy(a, &Project::shotsChanged), bSpy(b, &Project::shotsChanged), sSpy(s, &Shot::projectChanged);
            // One call takes the shot out of the old list and puts it into the new one, with one
            // signal from each of the three objects.
            s->setProject(b);
            QCOMPARE(aSpy.count(), 1);
            QCOMPARE(bSpy.count(), 1);
            QCOMPARE(sSpy.count(), 1);
            QCOMPARE(a->shots().size(), 1);
            QCOMPARE(b->shots(), QList<Shot *>{s});
            QVERIFY(!store->save());
            // The new project is an insert, so the one update is the shot: the link is stored with
            // it and the old project needs no write.
            QCOMPARE(store->lastSaveStats().updated, 1);
        }
        auto store = openAt(path);
        const auto projects = store->fetch<Project>();
        QCOMPARE(projects.at(0)->shots().size(), 1);
        QCOMPARE(projects.at(1)->shots().size(), 1);
        QCOMPARE(projects.at(1)->shots().at(0)->shotNumber(), QStringLiteral("2"));
    }

    void insertTakesTheDetachedGraph()
    {
        auto store = openAt(freshPath());
        auto *p = new Project("Detached", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt, kT0);
        Shot *s = newShot(p, 1, "1");
        (new ShotTake(1, "", "", false, kT0))->setShot(s);
        QVERIFY(s->store() == nullptr);
        QVERIFY(p->liveShots().isEmpty()); // not in a store yet
        // Takes in all that hangs on the project, down to the take of its shot: three new rows at
        // the save.
        store->insert(p);
        QCOMPARE(s->store(), store.get());
        QCOMPARE(store->fetchCount<ShotTake>(), 1);
        QCOMPARE(p->liveShots(), QList<Shot *>{s});
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().inserted, 3);
    }

    void objectDeletedByHandIsForgotten()
    {
        auto store = openAt(freshPath());
        Project *p = populate(*store);
        Shot *s = p->shots().at(0);
        ShotTake *take = s->takes().at(0);
        // Leaves the shot among the pending changes, so the store has to let go of the pointer
        // when the object dies; a save would otherwise use freed memory.
        s->setNote(QString("pending edit"));
        // Not a remove(): the object just disappears. The project's list and the take's link must
        // be cleared, as both pointed to it.
        delete s;
        QCOMPARE(p->shots().size(), 1);
        QCOMPARE(store->fetchCount<Shot>(), 1);
        QVERIFY(take->shot() == nullptr);
        QVERIFY(!store->save()); // the pending edit of the deleted object is dropped
        QCOMPARE(store->lastSaveStats().rowsWritten(), 0);
        // The cascade has to cope with a shot that is no longer there and a take that has lost its
        // shot.
        store->remove(p); // cascade over what is left
        QVERIFY(!store->save());
        QCOMPARE(store->fetchCount<Shot>(), 0);
    }

    void contentsChangedIsCoalesced()
    {
        auto store = openAt(freshPath());
        QSignalSpy spy(store.get(), &Store::contentsChanged);
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt, kT0);
        store->insert(p);
        for (int i = 0; i < 5; ++i)
            newShot(p, i, QString::number(i));
        // The signal comes from the event loop, after the project and its five shots are in, so it
        // has to be waited for. The 30 seconds are an upper limit; the wait ends at the first
        // signal.
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.count(), 1);
    }
};

// Provides the application object that the SQL driver plugin and the wait for contentsChanged
// need. The include below it is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStore)
#include "tst_store.moc"
