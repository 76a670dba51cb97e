// The shoot-day service without a backend: the records it sends (exact
// keys, UTC instants with milliseconds, members by sortOrder), the strict
// reading of a listing, and the merge of a listing into a project (marked
// days, deleted rows, change times, pending deletions, listings older than
// a push), plus the 2 s debounce of the call sheet's commit road.

#include "support/ManualDelays.h"
#include "shootdays/ShootDaySync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "foundation/Iso8601.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "store/Store.h"
#include "support/InterfaceLanguage.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace shootdays;
using namespace model;
using Row = ShootDaySync::ShootDayRow;

namespace {

// The parser's optional result is dereferenced unchecked, so pass only literals that it can read.
QDateTime utc(const char *text)
{
    return *foundation::parseServerTimestamp(QString::fromLatin1(text));
}

// Comparing the full key list makes a surplus key fail the test just as a missing one does.
QStringList sortedKeys(const QJsonObject &o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

// A store in a temporary folder with one project.
struct Fixture
{
    // Declared before the store, so the store is destroyed before the folder that holds its
    // database file.
    QTemporaryDir dir;
    store::Store store;
    Project *project = nullptr;

    // openModelStore returns an error on failure and nothing on success. Without a store no test
    // can mean anything, so a failure ends the whole run.
    Fixture()
    {
        if (const auto err = openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))))
            qFatal("store: %s", qPrintable(err->message));
        project = new Project(QStringLiteral("新品TVC"), ProjectType::ad, ProjectOrientation::landscape, QString(),
                              std::nullopt, QDateTime::currentDateTimeUtc());
        project->setNeedsSync(false);
        store.insert(project);
    }

    // Puts a day with one member, 原有, into the store and gives it no note. row() uses another
    // note, member and day order, so a test can tell an untouched day from one that took over a
    // listing's row.
    ShootDay *day(const QUuid &id, const QDateTime &updatedAt, bool needsSync = false, int order = 1)
    {
        auto *d = new ShootDay(utc("2024-06-20T16:00:00.000Z"), order);
        d->setId(id);
        d->setProject(project);
        store.insert(d);
        // Change time and mark are set after the id, project and insertion, so the values the test
        // asked for are the ones that stand.
        d->setUpdatedAt(updatedAt);
        d->setNeedsSync(needsSync);
        auto *m = new ShootDayMember(QStringLiteral("原有"), QStringLiteral("导演"), std::nullopt, 1);
        m->setDay(d);
        store.insert(m);
        return d;
    }

    // Looks the day up with the service's own search; the tests read a null result as "the day is
    // gone".
    ShootDay *find(const QUuid &id) const { return ShootDaySync::findDay(&store, id); }
};

// The day's people that are still in the store (removed ones stay in the
// relationship until the next save).
QList<ShootDayMember *> liveMembers(const ShootDay *day)
{
    QList<ShootDayMember *> out;
    for (ShootDayMember *m : day->members())
        if (m->isLive())
            out.append(m);
    return out;
}

// Builds a listing row whose values all differ from those of day(). Its project id is random, yet
// the merge tests expect the row to be applied, because merge is told the project by its argument.
Row row(const QUuid &id, std::optional<QString> updatedAt, bool deleted = false)
{
    Row r;
    r.id = id;
    r.project_id = QUuid::createUuid();
    r.day_order = 2;
    r.the_date = QStringLiteral("2024-07-01T16:00:00.000Z");
    r.note = QStringLiteral("远端备注");
    r.updated_at = std::move(updatedAt);
    // The payload's fields are name, role, call time, sort order and user id, in that order.
    r.members = QList<ShootDaySync::MemberPayload>{{QStringLiteral("远端"), QStringLiteral("摄影"), std::nullopt, 3, std::nullopt}};
    r.deleted = deleted;
    return r;
}

} // namespace

// Each test makes its own store and service, where it needs them, so pushes, marks and pending
// deletions of one test cannot reach the next.
class TestShootDaySync : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the other tests. With a zone eight hours from UTC, an instant written in local
    // time by mistake shows up as a wrong value; on a machine set to UTC it would go unnoticed.
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    void upsertParams()
    {
        Fixture f;
        // A new day of 2024-06-21 in Shanghai with the default times.
        const QDateTime date(QDate(2024, 6, 21), QTime(0, 0), QTimeZone("Asia/Shanghai"));
        auto *day = new ShootDay(date, 1);
        // Midnight of 21 June in Shanghai is 16:00 UTC on 20 June. Adding 6 h 30 min gives 22:30
        // UTC and adding 7 h gives 23:00 UTC, the instants expected below.
        day->setCallTime(date.addSecs(6 * 3600 + 30 * 60));
        day->setOnSetTime(date.addSecs(7 * 3600));
        day->setProject(f.project);
        f.store.insert(day);
        QJsonObject o = ShootDaySync::UpsertParams::from(*day, f.project->remoteId()).toJson();
        // Note, coordinates and base are unset and must leave no key behind, not even a null.
        QCOMPARE(sortedKeys(o), (QStringList{"p_call_time", "p_day_order", "p_id", "p_members", "p_on_set_time",
                                             "p_project_id", "p_scene_names", "p_the_date"}));
        QCOMPARE(o.value("p_the_date").toString(), QStringLiteral("2024-06-20T16:00:00.000Z"));
        QCOMPARE(o.value("p_call_time").toString(), QStringLiteral("2024-06-20T22:30:00.000Z"));
        QCOMPARE(o.value("p_on_set_time").toString(), QStringLiteral("2024-06-20T23:00:00.000Z"));
        // Ids travel in upper case without braces, so the test converts its own id the same way
        // before comparing.
        QCOMPARE(o.value("p_id").toString(), day->id().toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(o.value("p_project_id").toString(), f.project->remoteId().toString(QUuid::WithoutBraces).toUpper());
        // Empty lists are still sent, as empty arrays, unlike optional single values, which are
        // left out.
        QVERIFY(o.value("p_scene_names").isArray() && o.value("p_scene_names").toArray().isEmpty());
        QVERIFY(o.value("p_members").isArray() && o.value("p_members").toArray().isEmpty());

        // Cleared times and the bare minimum: six keys; a latitude alone.
        day->setCallTime(std::nullopt);
        // Clearing a time takes its key out of the record, which brings eight keys down to six.
        day->setOnSetTime(std::nullopt);
        o = ShootDaySync::UpsertParams::from(*day, f.project->remoteId()).toJson();
        QCOMPARE(sortedKeys(o), (QStringList{"p_day_order", "p_id", "p_members", "p_project_id", "p_scene_names",
                                             "p_the_date"}));
        day->setLatitude(31.2304);
        // A note of one space is a value: it is neither trimmed nor treated as absent.
        day->setNote(QStringLiteral(" "));
        // Given out of alphabetical order on purpose, because the record must keep the sequence of
        // the day.
        day->setSceneNames({QStringLiteral("B"), QStringLiteral("A")});
        o = ShootDaySync::UpsertParams::from(*day, f.project->remoteId()).toJson();
        QVERIFY(o.contains("p_latitude") && !o.contains("p_longitude"));
        QCOMPARE(o.value("p_latitude").toDouble(), 31.2304);
        QCOMPARE(o.value("p_note").toString(), QStringLiteral(" "));
        QCOMPARE(o.value("p_scene_names").toArray(), QJsonArray({"B", "A"}));
    }

    void membersBySortOrder()
    {
        Fixture f;
        auto *day = new ShootDay(QDateTime::currentDateTimeUtc(), 1);
        day->setProject(f.project);
        f.store.insert(day);
        // Adds a member to the day; the calls below come out of sort order so that the sorting is
        // really exercised.
        const auto add = [&](const char *name, int order, std::optional<QDateTime> call, std::optional<QString> user) {
            auto *m = new ShootDayMember(QString::fromUtf8(name), QStringLiteral("摄影"), call, order);
            m->setUserId(user);
            m->setDay(day);
            f.store.insert(m);
        };
        add("丙", 7, std::nullopt, std::nullopt);
        add("甲", 2, utc("2024-06-20T23:00:00Z"), QStringLiteral("user-a"));
        add("乙", 7, std::nullopt, std::nullopt);
        const QJsonArray members = ShootDaySync::UpsertParams::from(*day, f.project->remoteId()).toJson()
                                       .value("p_members").toArray();
        QCOMPARE(members.size(), 3);
        // Whole objects are compared, so this member must carry its call time and user id, while
        // the next one, which has neither, must not have those keys at all.
        QCOMPARE(members.at(0).toObject(),
                 QJsonObject({{"name", "甲"}, {"role", "摄影"}, {"sort_order", 2},
                              {"call_time", "2024-06-20T23:00:00.000Z"}, {"user_id", "user-a"}}));
        QCOMPARE(members.at(1).toObject(), QJsonObject({{"name", "丙"}, {"role", "摄影"}, {"sort_order", 7}}));
        // 丙 and 乙 share sort order 7. The tie keeps the sequence in which they were added, so 乙
        // comes last.
        QCOMPARE(members.at(2).toObject().value("name").toString(), QStringLiteral("乙"));
    }

    void listParamsAndDelete()
    {
        const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        // Both parameter sets hold a single id. It is parsed from lower case and must come out in
        // upper case.
        QCOMPARE(ShootDaySync::listParams(id), QJsonObject({{"p_project_id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}}));
        QCOMPARE(ShootDaySync::deleteParams(id), QJsonObject({{"p_id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}}));
    }

    void decodeRows_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        // The closing brace is left off so that rows can append further keys; each row that uses
        // this text has to add the brace itself.
        const QByteArray ok = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","project_id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","day_order":1,"deleted":false)";
        QTest::newRow("required keys only") << QByteArray("[" + ok + "}]") << true;
        // An explicit null in an optional field reads the same as a missing key.
        QTest::newRow("nulls are absent") << QByteArray("[" + ok + R"(,"note":null,"members":null,"latitude":null}])") << true;
        QTest::newRow("deleted missing") << QByteArray(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","project_id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","day_order":1}])") << false;
        // The deleted flag does not relax the reading: the required keys must be there on deleted
        // rows too.
        QTest::newRow("deleted row missing day_order")
            << QByteArray(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","project_id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","deleted":true}])") << false;
        QTest::newRow("member without sort_order") << QByteArray("[" + ok + R"(,"members":[{"name":"a","role":""}]}])") << false;
        // A fractional number is refused rather than cut down to 1.
        QTest::newRow("member with a fractional sort_order") << QByteArray("[" + ok + R"(,"members":[{"name":"a","role":"","sort_order":1.5}]}])") << false;
        QTest::newRow("scene name not a text") << QByteArray("[" + ok + R"(,"scene_names":["A",3]}])") << false;
        QTest::newRow("id not an id") << QByteArray(R"([{"id":"x","project_id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","day_order":1,"deleted":false}])") << false;
        // The first row would be readable on its own. decodeRows is all or nothing, in contrast to
        // decodeListing, which keeps the good rows.
        QTest::newRow("a bad second row spoils all") << QByteArray("[" + ok + "}," + ok + R"(,"note":5}])") << false;
        QTest::newRow("not a list") << QByteArray(R"({"id":1})") << false;
    }
    // Read row by row: the readable rows, and what can be told of the others.
    void decodeListingKeepsTheReadableRows()
    {
        const QByteArray ok = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","project_id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","day_order":1,"deleted":false})";
        const QByteArray bad = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc96400","project_id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","day_order":2,"deleted":false,"members":{"not":"an array"}})";
        // Three elements: a readable row, a row whose members are an object instead of an array,
        // and the bare number 5.
        const QJsonArray answer = QJsonDocument::fromJson("[" + ok + "," + bad + R"(,5])").array();
        const ShootDaySync::Listing listing = ShootDaySync::decodeListing(answer);
        QCOMPARE(listing.rows.size(), 1);
        QCOMPARE(listing.rows.first().day_order, 1);
        QCOMPARE(listing.unreadable.size(), 2);
        // A row that fails to decode still reveals its id when that part can be read. The number 5
        // has none, so the last entry's id stays empty.
        QCOMPARE(listing.unreadable.first().id, std::optional<QUuid>(QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc96400"))));
        QVERIFY(!listing.unreadable.last().id);
        const QUuid project = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FE"));
        // Narrows the unreadable elements down to one project. The bad row names this project and
        // contributes its id, while the element without an id sets the flag that covers every day.
        const ShootDaySync::Unreadable unknown = ShootDaySync::unreadableOf(listing.unreadable, project);
        QCOMPARE(unknown.ids.size(), 1);
        QVERIFY(unknown.all); // the element without an id may be any day
        // With only the bad row left, its project is known and is not the random one asked about,
        // so it casts no doubt on that project's days.
        QVERIFY(!ShootDaySync::unreadableOf(listing.unreadable.mid(0, 1), QUuid::createUuid()).all);
    }

    void decodeRows()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        // The parsed document is wrapped as an array or an object so that the "not a list" case
        // reaches the decoder as an object. An unwrapped array would never be tested against that.
        const QJsonValue answer = QJsonDocument::fromJson(json).isArray()
            ? QJsonValue(QJsonDocument::fromJson(json).array())
            : QJsonValue(QJsonDocument::fromJson(json).object());
        bool threw = false;
        // Any std::exception counts as "unreadable"; neither its type nor its text is checked.
        try {
            (void)ShootDaySync::decodeRows(answer);
        } catch (const std::exception &) {
            threw = true;
        }
        QCOMPARE(!threw, readable);
    }

    void timestampsAndDates()
    {
        Fixture f;
        ShootDaySync sync;
        const QUuid a = QUuid::createUuid();
        ShootDay *old = f.day(a, utc("2024-01-01T00:00:00Z"));
        // The stamp has six decimals and a numeric offset. It is stored as the same instant cut to
        // milliseconds: .123456 becomes .123.
        Row r = row(a, QStringLiteral("2024-06-01T08:00:00.123456+00:00"));
        r.the_date = QStringLiteral("2024-06-21"); // date only: unreadable
        const QUuid b = QUuid::createUuid();
        Row fresh = row(b, std::nullopt);
        fresh.the_date = std::nullopt;
        const QDateTime now = utc("2024-06-02T00:00:00Z");
        sync.merge({r, fresh}, f.project, &f.store, now);
        QCOMPARE(old->updatedAt(), utc("2024-06-01T08:00:00.123Z"));
        // An unreadable date does not reject the row. The change time above was taken over while
        // the day kept the date it had.
        QCOMPARE(old->date(), utc("2024-06-20T16:00:00.000Z")); // kept
        ShootDay *created = f.find(b);
        QVERIFY(created);
        // A new day needs a date and a change time; where the row has neither, the merge's own
        // "now" fills both.
        QCOMPARE(created->date(), now);
        QCOMPARE(created->updatedAt(), now);
        QVERIFY(!created->needsSync());
    }

    // A day taken from a row keeps that row as its base, in the form its
    // push sends: a day left alone sends every value as in its base (the
    // backend then keeps what is stored), an edit differs in that value only.
    void pulledDayKeepsItsRowAsBase()
    {
        Fixture f;
        ShootDaySync sync;
        const QUuid id = QUuid::createUuid();
        Row r = row(id, QStringLiteral("2024-06-01T00:00:00Z"));
        // This is 16:00:00.123 UTC on 1 July. The base has to hold it in the pushed form, since
        // keeping the server's text would make an unchanged day look edited.
        r.the_date = QStringLiteral("2024-07-02T00:00:00.123456+08:00");
        r.call_time = QStringLiteral("2024-07-01T22:30:00+00:00");
        r.location_name = QStringLiteral("片场");
        r.latitude = 31.2304;
        r.longitude = 121.4737;
        r.scene_names = QStringList{QStringLiteral("B"), QStringLiteral("A")};
        // The sort orders are 5, 1, 5, so the push sends 甲, 丙, 乙. The base must list the members
        // in that same sequence to compare equal, including the empty role of 乙.
        r.members = QList<ShootDaySync::MemberPayload>{
            {QStringLiteral("丙"), QStringLiteral("录音"), std::nullopt, 5, std::nullopt},
            {QStringLiteral("甲"), QStringLiteral("导演"), QStringLiteral("2024-07-02T07:00:00+08:00"), 1,
             QStringLiteral("u-1")},
            {QStringLiteral("乙"), QStringLiteral(""), std::nullopt, 5, std::nullopt}};
        sync.merge({r}, f.project, &f.store, utc("2024-06-03T00:00:00Z"));
        ShootDay *day = f.find(id);
        QVERIFY(day);
        QVERIFY(!day->syncBase().isEmpty());
        ShootDaySync::UpsertParams p = ShootDaySync::UpsertParams::from(*day, f.project->remoteId());
        QVERIFY(p.p_base);
        // baseOf describes the day's present values, while p_base is what the last row held.
        // Equality therefore means nothing has been changed locally.
        QCOMPARE(*p.p_base, p.baseOf());
        QCOMPARE(p.toJson().value(QStringLiteral("p_base")).toObject(), p.baseOf());

        // The edit changes the day but not its stored base. Putting the old note back into the
        // present values must therefore reproduce the base exactly.
        day->setNote(QStringLiteral("本机改的"));
        p = ShootDaySync::UpsertParams::from(*day, f.project->remoteId());
        QJsonObject expected = p.baseOf();
        expected.insert(QStringLiteral("note"), QStringLiteral("远端备注"));
        QCOMPARE(*p.p_base, expected);

        // A day created here has no base until its first push went through.
        auto *fresh = new ShootDay(utc("2024-06-20T16:00:00.000Z"), 3);
        fresh->setProject(f.project);
        f.store.insert(fresh);
        QVERIFY(!ShootDaySync::UpsertParams::from(*fresh, f.project->remoteId()).toJson().contains(QStringLiteral("p_base")));

        // A row without a date: the day keeps its own, the base says none
        // (the push then writes the day's date).
        Row undated = row(id, QStringLiteral("2024-06-05T00:00:00Z"));
        // This row's stamp is later than that of the first row, so it is merged and replaces the
        // base.
        undated.the_date = std::nullopt;
        sync.merge({undated}, f.project, &f.store, utc("2024-06-06T00:00:00Z"));
        QVERIFY(!day->syncBase().contains(QStringLiteral("the_date")));
        QVERIFY(ShootDaySync::UpsertParams::from(*day, f.project->remoteId()).toJson().contains(QStringLiteral("p_the_date")));
    }

    // One local day X against one listing; what X is afterwards.
    void merge_data()
    {
        QTest::addColumn<bool>("needsSync");
        QTest::addColumn<QString>("localStamp");
        QTest::addColumn<QString>("rowKind");   // "none", "live", "deleted"
        QTest::addColumn<QString>("rowStamp");  // "" = no updated_at
        QTest::addColumn<QString>("expected");  // "gone", "kept", "applied"
        // t1 is one day before t2. A row of kind "none" yields an empty listing, so its rowStamp
        // has no effect.
        const QString t1 = QStringLiteral("2024-06-01T00:00:00.000Z");
        const QString t2 = QStringLiteral("2024-06-02T00:00:00.000Z");
        QTest::newRow("absent from the listing: removed") << false << t1 << "none" << t2 << "gone";
        // The needsSync mark wins in every case of this table: an unsent local change is not
        // dropped by absence, by a deleted row or by a newer row.
        QTest::newRow("absent but marked: kept") << true << t1 << "none" << t2 << "kept";
        QTest::newRow("deleted row: removed") << false << t1 << "deleted" << t2 << "gone";
        QTest::newRow("deleted row, marked: kept") << true << t1 << "deleted" << t2 << "kept";
        QTest::newRow("newer row: applied") << false << t1 << "live" << t2 << "applied";
        // Only a strictly later stamp replaces the day; an equal one leaves it alone.
        QTest::newRow("same instant: kept") << false << t2 << "live" << t2 << "kept";
        QTest::newRow("older row: kept") << false << t2 << "live" << t1 << "kept";
        QTest::newRow("newer row, marked: kept") << true << t1 << "live" << t2 << "kept";
        // Without a stamp there is nothing to compare, so the row is taken and the day's change
        // time becomes the merge's "now".
        QTest::newRow("no updated_at: applied") << false << t1 << "live" << "" << "applied";
        // The epoch is earlier than any real row time, so a day whose change time is not yet known
        // accepts the next row.
        QTest::newRow("day in step without a known row time: applied")
            << false << QStringLiteral("1970-01-01T00:00:00.000Z") << "live" << t1 << "applied";
    }
    void merge()
    {
        QFETCH(bool, needsSync);
        QFETCH(QString, localStamp);
        QFETCH(QString, rowKind);
        QFETCH(QString, rowStamp);
        QFETCH(QString, expected);
        Fixture f;
        ShootDaySync sync;
        const QUuid id = QUuid::createUuid();
        f.day(id, *foundation::parseServerTimestamp(localStamp), needsSync);
        QList<Row> rows;
        // An empty rowStamp has to become an absent value here; passed on as text it would test an
        // unreadable stamp instead.
        if (rowKind != QLatin1String("none"))
            rows.append(row(id, rowStamp.isEmpty() ? std::nullopt : std::optional<QString>(rowStamp),
                            rowKind == QLatin1String("deleted")));
        const QDateTime now = utc("2024-06-03T00:00:00Z");
        sync.merge(rows, f.project, &f.store, now);
        ShootDay *day = f.find(id);
        if (expected == QLatin1String("gone")) {
            QVERIFY(!day);
            return;
        }
        QVERIFY(day);
        // day() sets no note, so finding the row's note is proof that the row was applied.
        const bool applied = day->note() == QStringLiteral("远端备注");
        QCOMPARE(applied, expected == QLatin1String("applied"));
        // One member in either outcome: applying a row replaces the people of the day rather than
        // adding to them.
        QCOMPARE(liveMembers(day).size(), 1);
        QCOMPARE(liveMembers(day).first()->name(), applied ? QStringLiteral("远端") : QStringLiteral("原有"));
        if (applied) {
            QCOMPARE(day->dayOrder(), 2);
            QVERIFY(!day->needsSync());
            QCOMPARE(day->updatedAt(), rowStamp.isEmpty() ? now : *foundation::parseServerTimestamp(rowStamp));
        } else {
            // A day that was kept must also keep its mark, or its pending change would never be
            // pushed.
            QCOMPARE(day->needsSync(), needsSync);
        }
    }

    void deletedRowsCreateNothingAndDuplicatesTakeTheFirst()
    {
        Fixture f;
        ShootDaySync sync;
        const QUuid id = QUuid::createUuid();
        // A deleted row for a day the store does not know must not create that day.
        sync.merge({row(id, QStringLiteral("2024-06-01T00:00:00Z"), true)}, f.project, &f.store, QDateTime::currentDateTimeUtc());
        QVERIFY(!f.find(id));
        // The first row of an id judges the removal; both are then merged in turn.
        const QUuid kept = QUuid::createUuid();
        f.day(kept, utc("2024-01-01T00:00:00Z"));
        Row live = row(kept, QStringLiteral("2024-06-01T00:00:00Z"));
        // The deleted row has the later stamp, yet it comes second: the day survives and carries
        // the note of the live row.
        Row dead = row(kept, QStringLiteral("2024-06-02T00:00:00Z"), true);
        sync.merge({live, dead}, f.project, &f.store, QDateTime::currentDateTimeUtc());
        QVERIFY(f.find(kept));
        QCOMPARE(f.find(kept)->note(), std::optional<QString>(QStringLiteral("远端备注")));
    }

    void pendingDeletionKeepsTheDayAway()
    {
        Fixture f;
        ShootDaySync sync;
        const QUuid id = QUuid::createUuid();
        store::PendingDeletion d;
        d.kind = QString::fromLatin1(ShootDaySync::pendingDeletionKind);
        // Both ids are written in upper case without braces, the same form that the requests use.
        d.remoteId = id.toString(QUuid::WithoutBraces).toUpper();
        d.scopeId = f.project->remoteId().toString(QUuid::WithoutBraces).toUpper();
        d.requestedAt = QDateTime::currentDateTimeUtc();
        f.store.addPendingDeletion(d);
        // Without the pending entry this live row would create the day, bringing back something
        // the user has removed here.
        sync.merge({row(id, QStringLiteral("2024-06-01T00:00:00Z"))}, f.project, &f.store, QDateTime::currentDateTimeUtc());
        QVERIFY(!f.find(id));
        // The listing still contains the day, so the entry has to outlast the merge and keep
        // guarding against later listings.
        QVERIFY(sync.hasPendingDeletion(&f.store, id));
    }

    void listingOlderThanAPush()
    {
        Fixture f;
        ShootDaySync sync;
        const QUuid id = QUuid::createUuid();
        // A day pushed (in step, change time not known yet) after the listing was asked for.
        f.day(id, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        // A push of some other day moves the counter first, so the listing's number below is not
        // simply its starting value.
        sync.notePushed(&f.store, QUuid::createUuid());
        const quint64 listing = sync.sequence(); // the listing was asked for here
        sync.notePushed(&f.store, id);
        // The counter must grow with each push; the merge tells old listings from new ones by
        // comparing these numbers.
        QVERIFY(sync.sequence() > listing);
        // Absent from that listing: not removed; present with the older state: not applied.
        sync.merge({}, f.project, &f.store, QDateTime::currentDateTimeUtc(), listing);
        QVERIFY(f.find(id));
        sync.merge({row(id, QStringLiteral("2024-06-01T00:00:00Z"))}, f.project, &f.store,
                   QDateTime::currentDateTimeUtc(), listing);
        // The day's epoch stamp would let any row through by time alone, so only the push number
        // holds this one back.
        QCOMPARE(f.find(id)->note(), std::nullopt);
        // A listing asked for after the push judges it as usual.
        sync.merge({}, f.project, &f.store, QDateTime::currentDateTimeUtc(), sync.sequence() + 1);
        // The number now lies beyond the push, so the day's absence counts again and the day,
        // being unmarked, is removed.
        QVERIFY(!f.find(id));
    }

    void markEditedDebounces()
    {
        // The push waits on the delay clock, which the test moves.
        testsupport::ManualDelays delays;
        // The delay clock above is created before the service, so it is in place when the first
        // push is scheduled and is destroyed after the service.
        Fixture f;
        ShootDaySync sync;
        using std::chrono::milliseconds;
        QCOMPARE(sync.autoPushDelay(), milliseconds(2000));
        const QUuid id = QUuid::createUuid();
        ShootDay *day = f.day(id, utc("2024-01-01T00:00:00Z"));
        // A client that reaches nothing and has nobody signed in.
        backend::client::BackendConfig config;
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("key");
        config.memoryOnlySession = true;
        backend::client::BackendClient client(config);
        cloudsync::SyncContext ctx(&f.store, &client);
        const QDateTime fixed = utc("2030-01-01T00:00:00Z");
        // Two clocks are at work: this fixed one supplies the change time of an edit, while the
        // manual delays drive the wait for the push.
        ctx.clock = [fixed] { return fixed; };
        const QUuid project = f.project->remoteId();
        // Marks the day, stamps it and schedules the push in one call.
        sync.markEdited(ctx, day);
        QVERIFY(day->needsSync());
        QCOMPARE(day->updatedAt(), fixed);
        QCOMPARE(sync.scheduledPushRemaining(&f.store, project), milliseconds(2000));
        delays.advance(1500);
        // 2000 − 1500 leaves 500 ms, which shows that the wait is counted down on the manual
        // clock.
        QCOMPARE(sync.scheduledPushRemaining(&f.store, project), milliseconds(500));
        // An edit within the delay starts the wait again.
        sync.markEdited(ctx, day);
        // Back to the full 2000 ms: the second edit replaces the earlier schedule instead of
        // adding another push.
        QCOMPARE(sync.scheduledPushRemaining(&f.store, project), milliseconds(2000));
        // One millisecond short of the delay the push must still be waiting; the next step reaches
        // 2000 and sets it off.
        delays.advance(1999);
        QVERIFY(sync.hasScheduledPush(&f.store, project));
        delays.advance(1);
        // The schedule entry disappears when the push starts, whatever comes of it.
        QVERIFY(!sync.hasScheduledPush(&f.store, project));
        // Nobody is signed in: the day stays marked for a later push.
        QVERIFY(day->needsSync());
    }

    // An edit that cannot be written is reported, in the language of the
    // moment while it shows.
    void failedSaveOfAnEditIsReported()
    {
        Fixture f;
        ShootDaySync sync;
        // The delay clock is not replaced in this test, so a long delay keeps the scheduled push
        // from running in the middle of it.
        sync.setAutoPushDelay(std::chrono::minutes(10));
        ShootDay *day = f.day(QUuid::createUuid(), utc("2024-01-01T00:00:00Z"));
        // save returns an error or nothing, so the negation means success. Writing the day out now
        // leaves the later edit as the only change that can fail.
        QVERIFY(!f.store.save());
        {
            // With query_only on, SQLite refuses writes on this connection. It has to be the
            // store's own connection, because the setting does not reach others. The block ends
            // the query before the test goes on.
            QSqlQuery q(QSqlDatabase::database(f.store.connectionName()));
            QVERIFY(q.exec(QStringLiteral("PRAGMA query_only = ON")));
        }
        backend::client::BackendConfig config;
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("key");
        config.memoryOnlySession = true;
        backend::client::BackendClient client(config);
        backend::SyncStatus status;
        cloudsync::SyncContext ctx(&f.store, &client, &status);
        day->setNote(QStringLiteral("存不下"));
        // The save happens inside markEdited, which returns no error here; the failure shows in
        // the status object handed to the context.
        sync.markEdited(ctx, day);
        QVERIFY(status.lastError());
        // Only the beginning is compared, because the cause of the failure follows it.
        QVERIFY2(status.lastError()->startsWith(QStringLiteral("未能保存本机更改，请重试：")), qPrintable(*status.lastError()));
        {
            // The language changes for this block only. The error must read differently without a
            // new failure, so its text is produced when asked for and not stored at the time of
            // the error.
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QVERIFY2(status.lastError() && !status.lastError()->startsWith(QStringLiteral("未能保存本机更改")),
                     qPrintable(status.lastError().value_or(QString())));
        }
        // Outside the block the former language is back, and the same error reads in Chinese
        // again.
        QVERIFY(status.lastError()->startsWith(QStringLiteral("未能保存本机更改，请重试：")));
        {
            // Lets the connection write again before the fixture is torn down.
            QSqlQuery q(QSqlDatabase::database(f.store.connectionName()));
            QVERIFY(q.exec(QStringLiteral("PRAGMA query_only = OFF")));
        }
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestShootDaySync)
#include "tst_shootdaysync.moc"
