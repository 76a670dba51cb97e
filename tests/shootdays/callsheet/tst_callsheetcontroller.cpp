// The call-sheet editor without widgets: creating, deleting and renumbering
// days, the access rule and its refusals, the text bindings, today's scenes,
// the people candidates and picking them, the weather refresh (success,
// failure, silent, a day deleted meanwhile) and the PDF export.

#include "shootdays/callsheet/CallSheetController.h"

#include "backend/client/BackendClient.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "shootdays/ShootDaySync.h"
#include "shootdays/WeatherSync.h"
#include "shootdays/callsheet/CallSheetPDF.h"
#include "shootdays/callsheet/CallSheetText.h"
#include "store/Store.h"
#include "support/ZoneHere.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <qcoro/qcorosignal.h>

using namespace shootdays;
using namespace shootdays::callsheet;
using namespace model;

namespace {

const QString kOwner = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
// viewerIsRefused() stores this id in lower case in the membership and signs in with it in upper
// case, so finding the member's level there also shows that letter case doesn't matter.
const QString kViewer = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002");

// Gives a moment fixed by its zone, whatever TZ the process has at that time. shanghai(2024, 6,
// 21) is 16:00 UTC on 20 June.
QDateTime shanghai(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Asia/Shanghai"));
}

// A controller over a real store in a temporary folder, with the user, the clock and the weather
// service replaced. Those three are lambdas that read the fields below when called, so a test can
// change user, now or forecast after construction and the next call sees it. dir is declared first
// and so destroyed last, after the store whose file it holds.
struct Fixture
{
    QTemporaryDir dir;
    store::Store store;
    Project *project = nullptr;
    backend::client::BackendClient *client = nullptr;
    ShootDaySync sync;
    // No value stands for the signed-out state.
    std::optional<QString> user = kOwner;
    // An hour in the middle of the afternoon, so that a new day that kept the clock's time instead
    // of starting at midnight would show.
    QDateTime now = shanghai(2024, 6, 21, 15, 20);
    std::unique_ptr<CallSheetController> c;
    // Empty until a test sets it, and calling an empty std::function throws. A test has to fill it
    // before a refresh that gets as far as asking.
    std::function<QCoro::Task<QString>(QDateTime, double, double)> forecast;

    Fixture()
    {
        // Without a store no test could go on, so the whole run ends here with the store's
        // message.
        if (const auto err = openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))))
            qFatal("store: %s", qPrintable(err->message));
        project = new Project(QStringLiteral("新品TVC"), ProjectType::ad, ProjectOrientation::cinema, QString(),
                              std::nullopt, QDateTime::currentDateTimeUtc());
        project->setOwnerId(kOwner);
        project->setNeedsSync(false);
        store.insert(project);
        // Nobody is signed in on this client: pushes end at once.
        backend::client::BackendConfig config;
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("key");
        config.memoryOnlySession = true;
        client = new backend::client::BackendClient(config);
        cloudsync::SyncContext ctx(&store, client);
        // Fixes "today" for new days and the stamp of changed ones; deleteRenumbers() compares
        // updatedAt() with this very value.
        ctx.clock = [this] { return now; };
        CallSheetController::Services services;
        services.userId = [this] { return user; };
        services.sync = &sync;
        // Forwards to the field instead of handing over a copy of it, so a test can swap the
        // forecast between two refreshes.
        services.forecast = [this](QDateTime d, double lat, double lon) { return forecast(d, lat, lon); };
        c = std::make_unique<CallSheetController>(project, ctx, services);
    }
    ~Fixture()
    {
        // Members are destroyed only after this body has run. Without the reset the controller
        // would still exist when the client it was given is deleted on the next line.
        c.reset();
        delete client;
    }

    // The project moved into a team of its own, which is returned.
    Team *team()
    {
        // The project refers to its team by the id's text without braces, not by a pointer, so the
        // same QUuid has to go into both.
        const QUuid teamId = QUuid::createUuid();
        project->setTeamId(teamId.toString(QUuid::WithoutBraces));
        auto *t = new Team(teamId, QStringLiteral("组"));
        store.insert(t);
        return t;
    }
    // A day made here has no call time, place or note, and it starts with needsSync() off. The
    // tests rely on that when they check that a refused or unneeded change left the flag alone.
    ShootDay *day(int order, const QDateTime &date)
    {
        auto *d = new ShootDay(date, order);
        d->setProject(project);
        store.insert(d);
        return d;
    }
    // The scene text is stored as given, blanks included, because scenes() checks how the
    // controller trims it. The shot number is simply the order.
    Shot *shot(int order, std::optional<QString> scene, std::optional<QString> time = std::nullopt)
    {
        Shot::Values v;
        v.order = order;
        v.shotNumber = QString::number(order);
        v.shootingScene = scene;
        v.shootingTime = time;
        auto *s = new Shot(v);
        s->setProject(project);
        store.insert(s);
        return s;
    }
};

using testsupport::ZoneHere;

// Never suspends, so the forecast is complete by the time the controller awaits it.
QCoro::Task<QString> answer(QString note)
{
    co_return note;
}

// Holds a weather answer back: the coroutine in afterGate() waits for opened(), and the test
// changes or deletes the day before it emits the signal.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// The note is taken by value and so lives in the coroutine's frame. A reference to the caller's
// temporary would be dangling by the time the gate opens. The gate is only pointed to and has to
// outlive the wait.
QCoro::Task<QString> afterGate(Gate *gate, QString note)
{
    co_await qCoro(gate, &Gate::opened);
    co_return note;
}

// The co_return after the throw is never reached, but it makes this function a coroutine. Without
// it the exception would leave the call itself instead of being kept in the task and thrown where
// the controller awaits it.
QCoro::Task<QString> refuse(QString code)
{
    throw WeatherSync::WeatherError(WeatherSync::WeatherError::Kind::badResponse, code);
    co_return QString();
}

} // namespace

class TestCallSheetController : public QObject
{
    Q_OBJECT
private slots:
    // Makes local time Shanghai's, so that days the controller builds from the local date equal
    // the values of shanghai() on a machine in any zone. Tests about other zones switch with
    // ZoneHere.
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    void createFirstDay()
    {
        Fixture f;
        QVERIFY(f.c->days().isEmpty());
        QVERIFY(!f.c->activeDay());
        f.c->createShootDay();
        QCOMPARE(f.c->days().size(), 1);
        ShootDay *d = f.c->activeDay();
        QVERIFY(d);
        QCOMPARE(f.c->activeDayId(), std::optional<QUuid>(d->id()));
        // The clock says 15:20, yet the day starts at midnight. The call at 06:30 and the time on
        // set at 07:00 are set along with it, on the same date.
        QCOMPARE(d->date(), shanghai(2024, 6, 21));
        QCOMPARE(d->dayOrder(), 1);
        QCOMPARE(*d->callTime(), shanghai(2024, 6, 21, 6, 30));
        QCOMPARE(*d->onSetTime(), shanghai(2024, 6, 21, 7, 0));
        QVERIFY(d->needsSync());
        QCOMPARE(f.c->dayNumber(d), 1);
        QCOMPARE(text::formatDate(d->date(), QStringLiteral("M/d")), QStringLiteral("6/21"));
        // Counts the fields pushed for a fresh day, so a field added to or dropped from what is
        // sent shows up here.
        QCOMPARE(ShootDaySync::UpsertParams::from(*d, f.project->remoteId()).toJson().size(), 8);
    }

    // A member elsewhere set the day for 18 March: the day began at
    // midnight of their zone, which is 17 March in zones west of it.
    void aDayShowsTheSameDateInEveryZone_data()
    {
        // The rows from east to west are the hard ones. Midnight of 18 March in Shanghai is 09:00
        // on the 17th in Los Angeles, and midnight in Auckland is 01:00 on the 17th in Honolulu,
        // so a plain conversion to local time would name the day before. In the opposite direction
        // the local date stays the 18th.
        QTest::addColumn<QByteArray>("setIn");
        QTest::addColumn<QByteArray>("seenIn");
        QTest::newRow("Shanghai, seen in Los Angeles") << QByteArray("Asia/Shanghai") << QByteArray("America/Los_Angeles");
        QTest::newRow("Los Angeles, seen in Shanghai") << QByteArray("America/Los_Angeles") << QByteArray("Asia/Shanghai");
        QTest::newRow("Auckland, seen in Honolulu") << QByteArray("Pacific/Auckland") << QByteArray("Pacific/Honolulu");
        QTest::newRow("Honolulu, seen in Auckland") << QByteArray("Pacific/Honolulu") << QByteArray("Pacific/Auckland");
        QTest::newRow("London, seen in Tokyo") << QByteArray("Europe/London") << QByteArray("Asia/Tokyo");
    }
    void aDayShowsTheSameDateInEveryZone()
    {
        QFETCH(QByteArray, setIn);
        QFETCH(QByteArray, seenIn);
        Fixture f;
        ShootDay *d = f.day(1, QDateTime(QDate(2026, 3, 18), QTime(0, 0), QTimeZone(setIn)));
        // refreshWeather() asks nothing for a day without coordinates, so the forecast check below
        // needs them.
        d->setLatitude(31.2304);
        d->setLongitude(121.4737);
        ZoneHere here(seenIn);
        QCOMPARE(CallSheetPDF::fileName(*f.project, *d), QStringLiteral("通告单-新品TVC-0318.pdf"));
        // A day without a call time offers its own date's midnight here.
        QCOMPARE(f.c->timeValue(d, CallSheetController::CallTime), QDateTime(QDate(2026, 3, 18), QTime(0, 0)));
        // Records the date the service is asked about as its day key. Weather for the 17th would
        // be wrong even if the sheet itself said the 18th.
        QString asked;
        f.forecast = [&](QDateTime date, double, double) {
            asked = WeatherSync::dayKey(date);
            return answer(QStringLiteral("晴"));
        };
        f.c->refreshWeather(d, true);
        QTRY_VERIFY(!f.c->isWeatherLoading());
        QCOMPARE(asked, QStringLiteral("2026-03-18"));

        // The next day is the 19th, its call at 06:30 here; the member who
        // set the first one sees the 19th as well.
        f.c->createShootDay();
        ShootDay *next = f.c->activeDay();
        QVERIFY(next && next != d);
        QCOMPARE(CallSheetPDF::fileName(*f.project, *next), QStringLiteral("通告单-新品TVC-0319.pdf"));
        QCOMPARE(next->callTime()->toLocalTime(), QDateTime(QDate(2026, 3, 19), QTime(6, 30)));
        // Switches to the first member's zone, so the day just created in the other zone is now
        // the one read from afar.
        ZoneHere::set(setIn);
        QCOMPARE(CallSheetPDF::fileName(*f.project, *next), QStringLiteral("通告单-新品TVC-0319.pdf"));
        QCOMPARE(CallSheetPDF::fileName(*f.project, *d), QStringLiteral("通告单-新品TVC-0318.pdf"));
    }

    // The date picked (or "today" at some hour) in one zone reads as that
    // day in every zone; a machine of an earlier version in the zone where
    // it was picked shows it alike where its zone allows.
    void aDateChosenHereShowsAlikeEverywhere_data()
    {
        // The last column switches off a single check, the plain conversion of the sent moment in
        // the zone where it was picked. The rows for Kiritimati (UTC+14) and Pago Pago (UTC-11)
        // skip it, but they still have to read as 20 March in all the zones of the loop.
        QTest::addColumn<QByteArray>("chosenIn");
        QTest::addColumn<QTime>("at");
        QTest::addColumn<bool>("earlierVersionsThereAgree");
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << QTime(0, 0) << true;
        QTest::newRow("Los Angeles, today at night") << QByteArray("America/Los_Angeles") << QTime(21, 40) << true;
        QTest::newRow("Auckland, today in the morning") << QByteArray("Pacific/Auckland") << QTime(7, 5) << true;
        QTest::newRow("Kiritimati") << QByteArray("Pacific/Kiritimati") << QTime(0, 0) << false;
        QTest::newRow("Pago Pago") << QByteArray("Pacific/Pago_Pago") << QTime(0, 0) << false;
    }
    void aDateChosenHereShowsAlikeEverywhere()
    {
        QFETCH(QByteArray, chosenIn);
        QFETCH(QTime, at);
        QFETCH(bool, earlierVersionsThereAgree);
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2026, 3, 1));
        ZoneHere here(chosenIn);
        // The moment passed carries the hour from the row, such as 21:40, as "today" does. Only
        // its date may count.
        f.c->setDate(d, QDateTime(QDate(2026, 3, 20), at));
        QVERIFY(d->needsSync());
        // What the other members' machines take from the backend.
        const QDateTime sent = QDateTime::fromString(
            ShootDaySync::UpsertParams::from(*d, f.project->remoteId()).p_the_date, Qt::ISODateWithMs);
        QVERIFY(sent.isValid());
        if (earlierVersionsThereAgree)
            QCOMPARE(sent.toTimeZone(QTimeZone(chosenIn)).date(), QDate(2026, 3, 20));
        // Built from the sent moment alone and not put in the store, so nothing that d holds on
        // this machine can help to find the date.
        const ShootDay there(sent, 1);
        // Honolulu (UTC-10) and Kiritimati (UTC+14) are 24 hours apart, so no moment has the same
        // local date in both. The loop can pass only if the date is worked out from the stored
        // moment and not by converting it to the zone at hand.
        for (const char *zone : {"Asia/Shanghai", "America/Los_Angeles", "Pacific/Auckland", "Pacific/Honolulu",
                                 "Europe/London", "Pacific/Kiritimati"}) {
            ZoneHere::set(zone);
            QCOMPARE(CallSheetPDF::fileName(*f.project, there), QStringLiteral("通告单-新品TVC-0320.pdf"));
        }
    }

    // Earlier versions stored the moment "today" was picked rather than the
    // start of the day: such a moment still reads as its day here, however
    // late in the day it was picked.
    void aMomentStoredEarlierShowsItsDayHere_data()
    {
        // The seconds keep these moments off the start of a day in any zone, since today's zones
        // differ from UTC by whole minutes. 23:59:59 in Tokyo, for example, is 14:59:59 UTC.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QTime>("at");
        QTest::newRow("Shanghai, evening") << QByteArray("Asia/Shanghai") << QTime(20, 7, 31, 250);
        QTest::newRow("Tokyo, just before midnight") << QByteArray("Asia/Tokyo") << QTime(23, 59, 59);
        QTest::newRow("Los Angeles, morning") << QByteArray("America/Los_Angeles") << QTime(0, 30, 12);
    }
    void aMomentStoredEarlierShowsItsDayHere()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QTime, at);
        ZoneHere here(zone);
        const QDateTime moment(QDate(2026, 3, 18), at);
        // Handed over in UTC, so the QDateTime itself no longer says in which zone the moment was
        // picked.
        QCOMPARE(ShootDay::calendarDateOf(moment.toUTC()), QDate(2026, 3, 18));
        const ShootDay d(moment.toUTC(), 1);
        QCOMPARE(d.calendarDate(), QDate(2026, 3, 18));
    }

    void createAfterTheLastByOrder()
    {
        // The orders and the dates disagree on purpose: order 5 is on 3 May, while the latest
        // date, 10 May, has order 1. The new day follows the highest order, so it gets order 6 and
        // 4 May, not 11 May. The 09:00 of the day before it is dropped.
        Fixture f;
        f.day(1, shanghai(2024, 5, 10));
        f.day(2, shanghai(2024, 5, 1));
        f.day(5, shanghai(2024, 5, 3, 9, 0));
        f.c->createShootDay();
        ShootDay *d = f.c->activeDay();
        QCOMPARE(d->dayOrder(), 6);
        QCOMPARE(d->date(), shanghai(2024, 5, 4));
        // Chips count positions, not orders.
        QCOMPARE(f.c->dayNumber(d), 4);
    }

    // Two members add a day at once: both days take the same dayOrder. Each
    // machine lists (and prints) them in the same order, the backend's, be
    // its own day the first or the second by id.
    void daysAddedAtOnceAreNumberedAlike_data()
    {
        // One id lies at the low end of the id order and the other at the high end, so the day
        // created here, with its random id, falls after the first and before the second.
        QTest::addColumn<QString>("otherId");
        QTest::newRow("the other day first by id") << QStringLiteral("00000000-0000-4000-8000-000000000001");
        QTest::newRow("this machine's day first by id") << QStringLiteral("FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
    }
    void daysAddedAtOnceAreNumberedAlike()
    {
        QFETCH(QString, otherId);
        Fixture f;
        f.c->createShootDay();
        ShootDay *mine = f.c->activeDay();
        QVERIFY(mine);
        ShootDaySync::ShootDayRow row;
        row.id = QUuid::fromString(otherId);
        row.project_id = f.project->remoteId();
        // The equal order leaves the id to decide which day comes first.
        row.day_order = mine->dayOrder();
        // This is midnight of 22 June in Shanghai, one day after the day created here. In the
        // first row the other day still has to come first, which shows that the date doesn't break
        // the tie.
        row.the_date = QStringLiteral("2024-06-21T16:00:00.000Z");
        row.updated_at = QStringLiteral("2024-06-21T07:20:00.000Z");
        f.sync.merge({row}, f.project, &f.store, f.now);
        const QList<ShootDay *> days = f.c->days();
        QCOMPARE(days.size(), 2);
        const bool otherFirst = otherId.startsWith(u'0');
        ShootDay *first = otherFirst ? days.at(0) : mine;
        ShootDay *second = otherFirst ? mine : days.at(1);
        QCOMPARE(days, (QList<ShootDay *>{first, second}));
        // In the list comparison above one of the two entries was taken from the list itself. This
        // line makes sure that the day standing there is the merged one, and that it is first only
        // in the row that says so.
        QCOMPARE(first->id() == row.id, otherFirst);
        QCOMPARE(f.c->dayNumber(first), 1);
        QCOMPARE(f.c->dayNumber(second), 2);
        // The PDF works out the number from the project without the controller, so the printed
        // sheet could differ from the chips if the two sorted differently.
        QCOMPARE(CallSheetPDF::dayNumber(*f.project, *first), 1);
        QCOMPARE(CallSheetPDF::dayNumber(*f.project, *second), 2);
    }

    void deleteRenumbers()
    {
        Fixture f;
        ShootDay *a = f.day(1, shanghai(2024, 6, 1));
        ShootDay *b = f.day(2, shanghai(2024, 6, 2));
        ShootDay *c = f.day(3, shanghai(2024, 6, 3));
        // Day a keeps its order when b goes, so neither its stamp nor its sync flag may move. A
        // needless change would be pushed to the other members.
        const QDateTime aStamp = a->updatedAt();
        // What this machine last knew the backend to hold of b goes with
        // its deletion (which keeps what others changed since).
        const QUuid bId = b->id();
        const QJsonObject bBase{{"day_order", 2}, {"note", "拉片"}, {"scene_names", QJsonArray{"3"}}};
        b->setSyncBase(bBase);
        // Makes a day other than the one to be deleted the active one, to see that the selection
        // stays where it is.
        f.c->selectDay(c);
        // Only records which day the question is about; the day is removed by
        // confirmPendingDelete().
        f.c->requestDeleteDay(b);
        QCOMPARE(f.c->dayPendingDelete(), b);
        f.c->confirmPendingDelete();
        QVERIFY(!f.c->dayPendingDelete());
        QCOMPARE(f.c->days(), (QList<ShootDay *>{a, c}));
        QCOMPARE(a->dayOrder(), 1);
        QCOMPARE(a->updatedAt(), aStamp);
        QVERIFY(!a->needsSync());
        // c moves from 3 to 2 to close the gap. As its order did change, it is stamped with the
        // clock's time and marked for sync.
        QCOMPARE(c->dayOrder(), 2);
        QVERIFY(c->needsSync());
        QCOMPARE(c->updatedAt(), f.now);
        QCOMPARE(f.c->activeDay(), c); // not the deleted one: kept
        // The counter-check: an id that was never deleted isn't pending, so the next line can't
        // pass just because the answer is yes for any id.
        QVERIFY(f.sync.hasPendingDeletion(&f.store, QUuid()) == false);
        // Asked by the id copied earlier, because b must not be touched once it has been deleted.
        QVERIFY(f.sync.hasPendingDeletion(&f.store, bId));
        QCOMPARE(ShootDaySync::deletionBase(&f.store, bId), bBase);
        // Deleting the active day selects the first one left; the last leaves none.
        f.c->deleteShootDay(c);
        QCOMPARE(f.c->activeDay(), a);
        f.c->deleteShootDay(a);
        QVERIFY(f.c->days().isEmpty());
        QVERIFY(!f.c->activeDay());
    }

    void viewerIsRefused()
    {
        Fixture f;
        // A member who may change a status but not edit the sheet. The project also has a recorded
        // owner, so the exception at the end of this test doesn't apply yet.
        auto *m = new Membership(QUuid::createUuid(), kViewer.toLower(), QStringLiteral("看客"), std::nullopt,
                                 RoleTag::other, std::nullopt, PermissionLevel::canChangeStatus, QDateTime::currentDateTimeUtc());
        m->setProject(f.project);
        f.store.insert(m);
        ShootDay *d = f.day(1, shanghai(2024, 6, 1));
        // Takes effect at once, because the controller asks the fixture for the user on each
        // check.
        f.user = kViewer;
        QVERIFY(!f.c->canEditSheet());
        QCOMPARE(f.c->permissionLevel(), PermissionLevel(PermissionLevel::canChangeStatus));
        f.c->createShootDay();
        QVERIFY(f.c->isNoPermissionShown());
        QCOMPARE(f.c->days().size(), 1);
        // The notice stays on until it is reset. Clearing it before the next attempt makes sure
        // that attempt raised it itself.
        f.c->setNoPermissionShown(false);
        f.c->setText(d, CallSheetController::Note, QStringLiteral("偷改"));
        QVERIFY(f.c->isNoPermissionShown());
        QCOMPARE(d->note(), std::nullopt);
        QVERIFY(!d->needsSync());
        f.c->setNoPermissionShown(false);
        // The refusal comes before the question: no day is left pending that a later confirmation
        // could delete.
        f.c->requestDeleteDay(d);
        QVERIFY(f.c->isNoPermissionShown());
        QVERIFY(!f.c->dayPendingDelete());
        // Anybody of a project without a recorded owner edits; so does a signed-out state.
        f.user = std::nullopt;
        QVERIFY(f.c->canEditSheet());
    }

    void textBindings()
    {
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2024, 6, 1));
        f.c->setText(d, CallSheetController::Note, QStringLiteral("a"));
        QCOMPARE(d->note(), std::optional<QString>(QStringLiteral("a")));
        QVERIFY(d->needsSync());
        // An empty text takes the value away altogether, while the two blanks written next are
        // kept as typed: nothing is trimmed here, and only a truly empty text means "not set".
        f.c->setText(d, CallSheetController::Note, QString());
        QCOMPARE(d->note(), std::nullopt);
        f.c->setText(d, CallSheetController::LocationName, QStringLiteral("  "));
        QCOMPARE(d->locationName(), std::optional<QString>(QStringLiteral("  ")));
        // A note that was never set reads as an empty text, so a field can show it without a case
        // of its own.
        QCOMPARE(f.c->text(d, CallSheetController::WeatherNote), QString());
        // A time not set reads as the day's date; a write stores it.
        QCOMPARE(f.c->timeValue(d, CallSheetController::CallTime), d->date());
        f.c->setTime(d, CallSheetController::CallTime, shanghai(2024, 6, 1, 5, 45));
        QCOMPARE(*d->callTime(), shanghai(2024, 6, 1, 5, 45));
    }

    void scenes()
    {
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2024, 6, 1));
        // The scene texts differ only in blanks around them: " B " and "B" are one scene, "A " and
        // "A" another, and the shot with nothing but blanks belongs to none. The picker lists the
        // scenes trimmed, in the order of their first shots.
        f.shot(0, QStringLiteral("A"), QStringLiteral("日"));
        f.shot(1, QStringLiteral(" B "), QStringLiteral("日"));
        f.shot(2, QStringLiteral("A "), QStringLiteral("夜"));
        f.shot(3, QStringLiteral("B"));
        f.shot(4, QStringLiteral("A"), QStringLiteral("日"));
        f.shot(5, QStringLiteral("  "));
        QCOMPARE(f.c->pickableScenes(), (QStringList{"A", "B"}));
        f.c->toggleScene(QStringLiteral("B"), d);
        f.c->toggleScene(QStringLiteral("A"), d);
        // The day keeps its scenes in the order they were ticked, not in the picker's order, and
        // today's scenes below follow it: B before A.
        QCOMPARE(d->sceneNames(), (QStringList{"B", "A"}));
        const QList<TodayScene> today = f.c->todayScenes(d);
        QCOMPARE(today.size(), 2);
        QCOMPARE(today.at(0).name, QStringLiteral("B"));
        QCOMPARE(today.at(0).shots.size(), 2);
        // The shots of A carry 日, 夜 and 日 in turn. Each time is named once, in the order it first
        // occurs.
        QCOMPARE(today.at(1).times, QStringLiteral("日 · 夜"));
        QCOMPARE(today.at(1).shots.size(), 3);
        f.c->toggleScene(QStringLiteral("B"), d);
        QCOMPARE(d->sceneNames(), (QStringList{"A"}));
        // A name that no shot carries any more stays on the day but gives no entry among today's
        // scenes, so one of the two is left.
        d->setSceneNames({QStringLiteral("Gone"), QStringLiteral("A")});
        QCOMPARE(f.c->todayScenes(d).size(), 1);
        // One scene written in two Unicode forms: picked once, all its shots.
        f.shot(6, QStringLiteral("Caf\u00e9"));
        f.shot(7, QStringLiteral("Cafe\u0301"));
        // The two spellings differ as plain strings: one letter é against an e followed by a
        // combining accent. They are listed once, in the form of shot 6, which comes first.
        QCOMPARE(f.c->pickableScenes(), (QStringList{"A", "B", "Caf\u00e9"}));
        d->setSceneNames({QStringLiteral("Caf\u00e9")});
        QCOMPARE(f.c->todayScenes(d).size(), 1);
        QCOMPARE(f.c->todayScenes(d).at(0).shots.size(), 2);
    }

    // The picker lists a scene written in two Unicode forms once, in the
    // form of its first shot, which changes when the shots are reordered.
    // A day holding the scene in the other form shows it ticked, and a click
    // takes it off instead of putting it on the day a second time.
    void sceneTickedInTheOtherUnicodeForm()
    {
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2024, 6, 1));
        Shot *composed = f.shot(0, QStringLiteral("Caf\u00e9"));
        Shot *decomposed = f.shot(1, QStringLiteral("Cafe\u0301"));
        // The same word without the accent is a scene of its own. It keeps the comparison from
        // going too far and ignoring accents altogether.
        f.shot(2, QStringLiteral("Cafe"));
        f.c->toggleScene(QStringLiteral("Caf\u00e9"), d);
        QCOMPARE(d->sceneNames(), (QStringList{"Caf\u00e9"}));
        // Reordered: the picker now writes the scene as its new first shot does.
        composed->setOrder(5);
        // The orders are now 0 for the decomposed form, 2 for "Cafe" and 5 for the composed one,
        // so the picker takes the decomposed spelling and puts it first.
        decomposed->setOrder(0);
        QCOMPARE(f.c->pickableScenes(), (QStringList{"Cafe\u0301", "Cafe"}));
        QVERIFY(CallSheetController::isSceneChosen(d, QStringLiteral("Cafe\u0301")));
        QVERIFY(!CallSheetController::isSceneChosen(d, QStringLiteral("Cafe")));
        f.c->toggleScene(QStringLiteral("Cafe\u0301"), d);
        QCOMPARE(d->sceneNames(), QStringList());
        QVERIFY(!CallSheetController::isSceneChosen(d, QStringLiteral("Caf\u00e9")));
        f.c->toggleScene(QStringLiteral("Cafe\u0301"), d);
        f.c->toggleScene(QStringLiteral("Cafe"), d);
        // What is stored is the spelling that was clicked, not a normalized one.
        QCOMPARE(d->sceneNames(), (QStringList{"Cafe\u0301", "Cafe"}));
        QCOMPARE(f.c->todayScenes(d).size(), 2);
        // Shots 0 and 1 both count for the scene although only one is spelled as on the day; the
        // shot of "Cafe" isn't among them.
        QCOMPARE(f.c->todayScenes(d).at(0).shots.size(), 2);
    }

    void thumbnailWidth_data()
    {
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<double>("width");
        // Each width is a height of 30 times the picture's ratio: 16.875 is 30 × 9 / 16, 71.7 is
        // 30 × 2.39 and 55.5 is 30 × 1.85.
        QTest::newRow("landscape") << "landscape" << 30.0 * 16 / 9;
        QTest::newRow("portrait") << "portrait" << 16.875;
        QTest::newRow("cinema") << "cinema" << 71.7;
        QTest::newRow("academy") << "academy" << 55.5;
        // An orientation the controller doesn't know gets the landscape width instead of none.
        QTest::newRow("unknown") << "panorama" << 30.0 * 16 / 9;
    }
    void thumbnailWidth()
    {
        QFETCH(QString, orientation);
        QFETCH(double, width);
        QCOMPARE(CallSheetController::thumbnailWidth(orientation), width);
    }

    // The crew rows of an open call sheet show a person's picture as it is
    // now: one set or changed on another machine (and pulled), one of a
    // person who joined the project or its team meanwhile, and none once
    // the picture was taken away.
    void crewPicturesFollowThePeople()
    {
        Fixture f;
        Team *team = f.team();
        auto *m = new Membership(QUuid::createUuid(), QStringLiteral("abc-user"), QStringLiteral("导演甲"),
                                 std::nullopt, RoleTag::director, std::nullopt, PermissionLevel::canEdit,
                                 QDateTime::currentDateTimeUtc());
        m->setProject(f.project);
        f.store.insert(m);
        ShootDay *d = f.day(1, shanghai(2024, 6, 1));
        // Puts a person on the day with the account id as the name as well. The order counts on
        // from the people already there, so the first one gets 1 and the second 2.
        const auto person = [&](const QString &user) {
            auto *p = new ShootDayMember(user, QString(), std::nullopt, int(d->members().size()) + 1);
            p->setUserId(user);
            p->setDay(d);
            f.store.insert(p);
            return p;
        };
        // Upper case here against "abc-user" in the membership: the picture has to be found
        // whatever the letter case of the id.
        ShootDayMember *director = person(QStringLiteral("ABC-USER"));
        ShootDayMember *gaffer = person(QStringLiteral("team-user"));
        f.c->start();
        QCOMPARE(f.c->avatarPathFor(director), std::nullopt);
        QSignalSpy changed(f.c.get(), &CallSheetController::changed);

        m->setAvatarPath(QStringLiteral("avatars/new.png"));
        // Read straight after the change, with no event loop in between, so the path has to be
        // current at once. The changed() signal may come later, which is why the next line waits
        // for it.
        QCOMPARE(f.c->avatarPathFor(director), std::optional<QString>(QStringLiteral("avatars/new.png")));
        QTRY_VERIFY(!changed.isEmpty());

        auto *tm = new TeamMember(QUuid::createUuid(), QStringLiteral("team-user"), QStringLiteral("灯光师"),
                                  std::nullopt, std::nullopt, QStringLiteral("avatars/team.png"), std::nullopt,
                                  QStringLiteral("member"), QDateTime::currentDateTimeUtc());
        // The gaffer has no membership in the project, so the only way to this picture is through
        // the project's team.
        tm->setTeam(team);
        f.store.insert(tm);
        QCOMPARE(f.c->avatarPathFor(gaffer), std::optional<QString>(QStringLiteral("avatars/team.png")));
        tm->setAvatarPath(QStringLiteral("avatars/team2.png"));
        QCOMPARE(f.c->avatarPathFor(gaffer), std::optional<QString>(QStringLiteral("avatars/team2.png")));

        m->setAvatarPath(std::nullopt);
        QCOMPARE(f.c->avatarPathFor(director), std::nullopt);
        // Leaving the team takes the picture away from the row although the person stays on the
        // day.
        f.store.remove(tm);
        QCOMPARE(f.c->avatarPathFor(gaffer), std::nullopt);
        f.c->stop();
    }

    void candidatesAndPicking()
    {
        Fixture f;
        Team *team = f.team();
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        const auto addTeamMember = [&](const QString &user, const QString &name, const QDateTime &joined,
                                       std::optional<QString> role) {
            auto *tm = new TeamMember(QUuid::createUuid(), user, name, std::nullopt, std::nullopt,
                                      QStringLiteral("avatars/%1.png").arg(name), role, QStringLiteral("member"), joined);
            tm->setTeam(team);
            f.store.insert(tm);
        };
        auto *m = new Membership(QUuid::createUuid(), QStringLiteral("abc-user"), QStringLiteral("导演甲"),
                                 QStringLiteral("avatars/a.png"), RoleTag::director, std::nullopt,
                                 PermissionLevel::canEdit, t0.addSecs(10));
        m->setProject(f.project);
        f.store.insert(m);
        // The same account as the membership, written in upper case. It joined first, but the
        // membership wins: one entry is left, under the membership's name and with an id that
        // starts with "m-".
        addTeamMember(QStringLiteral("ABC-USER"), QStringLiteral("同一个人"), t0, QStringLiteral("director"));
        // These two share a name but have no account that would prove them one person, so both are
        // listed. Sorted by the time of joining, the list runs t0+5, the membership at t0+10, then
        // t0+20.
        addTeamMember(QString(), QStringLiteral("无账号"), t0.addSecs(5), std::nullopt);
        addTeamMember(QString(), QStringLiteral("无账号"), t0.addSecs(20), QStringLiteral("灯光"));
        const QList<CallSheetPickPerson> people = f.c->candidates();
        QCOMPARE(people.size(), 3);
        QCOMPARE(people.at(0).name, QStringLiteral("无账号"));
        QVERIFY(people.at(1).id.startsWith(QStringLiteral("m-")));
        QCOMPARE(people.at(1).name, QStringLiteral("导演甲"));
        QCOMPARE(people.at(2).roleLabel, QStringLiteral("灯光"));
        f.c->refreshCrewAvatarPaths();
        QCOMPARE(f.c->crewAvatarPaths().value(QStringLiteral("abc-user")), QStringLiteral("avatars/a.png"));

        ShootDay *d = f.day(1, shanghai(2024, 6, 1));
        d->setOnSetTime(shanghai(2024, 6, 1, 7, 0));
        f.c->addPerson(d);
        QVERIFY(f.c->isMemberPickerShown()); // the project has members
        // The person takes over the day's time on set, 07:00, as their own call time. Without an
        // account the user id stays unset instead of becoming an empty text.
        f.c->addPickedPerson(people.at(0), d);
        QCOMPARE(d->members().size(), 1);
        ShootDayMember *first = d->members().first();
        QCOMPARE(first->sortOrder(), 1);
        QCOMPARE(first->userId(), std::nullopt);
        QCOMPARE(*first->callTime(), shanghai(2024, 6, 1, 7, 0));
        QVERIFY(people.at(0).isOnDay(*d));
        QVERIFY(people.at(2).isOnDay(*d)); // same name, no account
        // Without an account the name is all there is to tell people by, so the second entry of
        // that name counts as already on the day and isn't added.
        f.c->addPickedPerson(people.at(2), d);
        QCOMPARE(d->members().size(), 1);
        // Sets a gap in the numbering. The next person gets 8, one more than the highest order;
        // counting the people would give 2.
        first->setSortOrder(7);
        f.c->addPickedPerson(people.at(1), d);
        ShootDayMember *second = d->sortedMembers().last();
        QCOMPARE(second->sortOrder(), 8);
        QCOMPARE(second->userId(), std::optional<QString>(QStringLiteral("abc-user")));
        QCOMPARE(f.c->avatarPathFor(second), std::optional<QString>(QStringLiteral("avatars/a.png")));
        // A blank person keeps the day's call time until it gets its own.
        d->setOnSetTime(std::nullopt);
        d->setCallTime(shanghai(2024, 6, 1, 6, 30));
        // With no time on set to copy, the person's own time stays empty, and the 06:30 shown is
        // read from the day.
        ShootDayMember *blank = f.c->addBlankPerson(d);
        QCOMPARE(blank->callTime(), std::nullopt);
        QCOMPARE(f.c->memberCallTimeValue(blank, d), shanghai(2024, 6, 1, 6, 30));
        f.c->setMemberName(blank, d, QString());
        QCOMPARE(blank->name(), QString());
        f.c->removePerson(blank, d);
        QCOMPARE(d->sortedMembers().size(), 2); // removed and written at once
        // The pointer may still be asked whether its object is live, but it no longer belongs to
        // the day.
        QVERIFY(!blank->isLive());
        // Being on the day doesn't take anybody off the list of candidates; isOnDay() is what
        // marks them.
        QCOMPARE(CallSheetPickPerson::candidates(*f.project, &f.store).size(), 3);
    }

    // A person picked from a list shown before they left the project (or
    // its team) is not put on the day; one renamed meanwhile goes on it
    // under the name and role the project has for them now.
    void pickedPersonAsTheProjectListsThemNow()
    {
        Fixture f;
        Team *team = f.team();
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        auto *leaver = new Membership(QUuid::createUuid(), QStringLiteral("user-left"), QStringLiteral("走了的人"),
                                      std::nullopt, RoleTag::producer, std::nullopt, PermissionLevel::canEdit, t0);
        leaver->setProject(f.project);
        f.store.insert(leaver);
        auto *renamed = new TeamMember(QUuid::createUuid(), QStringLiteral("user-team"), QStringLiteral("旧名字"),
                                       std::nullopt, std::nullopt, std::nullopt, QStringLiteral("灯光"),
                                       QStringLiteral("member"), t0.addSecs(5));
        renamed->setTeam(team);
        f.store.insert(renamed);
        ShootDay *d = f.day(1, shanghai(2024, 6, 1));
        // A copy made at this moment, like the list an open picker shows. The leaver joined at t0
        // and stands at 0, the other five seconds later and stands at 1.
        const QList<CallSheetPickPerson> shown = f.c->candidates();
        QCOMPARE(shown.size(), 2);

        // The copied list still holds the old state after these three changes, so
        // addPickedPerson() has to look each person up again.
        f.store.remove(leaver);
        renamed->setDisplayName(QStringLiteral("新名字"));
        renamed->setRoleLabel(QStringLiteral("灯光师"));
        f.c->addPickedPerson(shown.at(0), d);
        QCOMPARE(d->members().size(), 0);
        f.c->addPickedPerson(shown.at(1), d);
        QCOMPARE(d->members().size(), 1);
        ShootDayMember *added = d->members().first();
        QCOMPARE(added->name(), QStringLiteral("新名字"));
        QCOMPARE(added->role(), QStringLiteral("灯光师"));
        QCOMPARE(added->userId(), std::optional<QString>(QStringLiteral("user-team")));
        QVERIFY(d->needsSync());
        // Picked twice from the old list: once on the day.
        f.c->addPickedPerson(shown.at(1), d);
        QCOMPARE(d->members().size(), 1);
    }

    // A person already on the day is recognised by the account id in any
    // letter case (ids come back from the backend in lower case, team
    // members may carry them in upper case), and cannot be put on it twice.
    void pickedPersonOnceWhateverTheIdCase_data()
    {
        QTest::addColumn<QString>("onDay");
        QTest::addColumn<QString>("candidate");
        QTest::addRow("upper on the day") << QStringLiteral("ABCDEF01-0000-0000-0000-00000000000A")
                                          << QStringLiteral("abcdef01-0000-0000-0000-00000000000a");
        QTest::addRow("lower on the day") << QStringLiteral("abcdef01-0000-0000-0000-00000000000a")
                                          << QStringLiteral("ABCDEF01-0000-0000-0000-00000000000A");
        QTest::addRow("mixed") << QStringLiteral("AbCdEf01-0000-0000-0000-00000000000a")
                               << QStringLiteral("aBcDeF01-0000-0000-0000-00000000000A");
    }
    void pickedPersonOnceWhateverTheIdCase()
    {
        QFETCH(QString, onDay);
        QFETCH(QString, candidate);
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2024, 6, 1));
        auto *m = new Membership(QUuid::createUuid(), candidate, QStringLiteral("导演甲"), std::nullopt,
                                 RoleTag::director, std::nullopt, PermissionLevel::canEdit, QDateTime::currentDateTimeUtc());
        m->setProject(f.project);
        f.store.insert(m);
        // The name and the role differ from the candidate's, so only the account id can tell that
        // this is the same person.
        auto *present = new ShootDayMember(QStringLiteral("改过的名字"), QStringLiteral("导演"), std::nullopt, 1);
        present->setUserId(onDay);
        present->setDay(d);
        f.store.insert(present);
        const QList<CallSheetPickPerson> people = f.c->candidates();
        QCOMPARE(people.size(), 1);
        QVERIFY(people.first().isOnDay(*d));
        f.c->addPickedPerson(people.first(), d);
        QCOMPARE(d->members().size(), 1);
    }

    void weather()
    {
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2024, 6, 21));
        // Without coordinates nothing is asked.
        bool asked = false;
        // A complete answer is ready, so the untouched flag shows that the missing coordinates
        // alone keep the request from being made.
        f.forecast = [&](QDateTime, double, double) {
            asked = true;
            return answer(QStringLiteral("晴 20~30°C"));
        };
        f.c->refreshWeather(d, false);
        QVERIFY(!asked);
        d->setLatitude(31.2304);
        d->setLongitude(121.4737);
        // A note typed before the refresh is replaced by the answer. One typed while the request
        // runs is kept, as weatherOfTheDayAsItIsWhenAnswered() shows.
        d->setWeatherNote(QStringLiteral("手填"));
        f.forecast = [&](QDateTime date, double lat, double lon) {
            asked = true;
            // QCOMPARE returns without a value when it fails, which doesn't compile in a function
            // that returns a task. The inner lambda returns nothing and gives it a place to return
            // from; the answer is then sent all the same.
            [&] {
                QCOMPARE(date, shanghai(2024, 6, 21));
                QCOMPARE(lat, 31.2304);
                QCOMPARE(lon, 121.4737);
            }();
            return answer(QStringLiteral("多云 12~25°C"));
        };
        f.c->refreshWeather(d, false);
        QTRY_VERIFY(!f.c->isWeatherLoading());
        QVERIFY(asked);
        QCOMPARE(d->weatherNote(), std::optional<QString>(QStringLiteral("多云 12~25°C")));
        QVERIFY(d->needsSync());

        // The service's code ends up in the message the user sees, and the note from the last good
        // answer stays on the day.
        f.forecast = [](QDateTime, double, double) { return refuse(QStringLiteral("402")); };
        f.c->refreshWeather(d, false);
        QTRY_VERIFY(!f.c->isWeatherLoading());
        QCOMPARE(f.c->weatherError(), std::optional<QString>(QStringLiteral("天气服务返回异常（402）。")));
        QCOMPARE(d->weatherNote(), std::optional<QString>(QStringLiteral("多云 12~25°C")));
        f.c->clearWeatherError();
        // The second argument makes the refresh silent: the same refusal as before leaves no
        // error. The old error was cleared first, so that it can't be taken for a new one.
        f.c->refreshWeather(d, true);
        QTRY_VERIFY(!f.c->isWeatherLoading());
        QCOMPARE(f.c->weatherError(), std::nullopt);
    }

    void weatherAnswerForADeletedDay()
    {
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2024, 6, 21));
        d->setLatitude(1);
        d->setLongitude(2);
        // The answer comes after the day is gone: nothing is written.
        Gate gate;
        f.forecast = [&gate](QDateTime, double, double) { return afterGate(&gate, QStringLiteral("晴")); };
        f.c->refreshWeather(d, false);
        // Makes sure the request is under way before the day is deleted; otherwise there would be
        // no late answer to test.
        QVERIFY(f.c->isWeatherLoading());
        f.c->deleteShootDay(d);
        QVERIFY(f.c->days().isEmpty());
        // Resumes the waiting forecast. The controller has to find out that the day is gone before
        // it writes, and it reports no error for it. The test itself doesn't use d after the
        // deletion either.
        Q_EMIT gate.opened();
        QTRY_VERIFY(!f.c->isWeatherLoading());
        QVERIFY(f.c->days().isEmpty());
        QCOMPARE(f.c->weatherError(), std::nullopt);
    }

    void weatherOfAnotherDayWhileOneIsAsked()
    {
        Fixture f;
        ShootDay *first = f.day(1, shanghai(2024, 6, 21));
        ShootDay *second = f.day(2, shanghai(2024, 6, 22));
        first->setLatitude(1);
        first->setLongitude(2);
        // The first day's answer waits; the second day's comes at once.
        Gate gate;
        // The answer names the latitude and the date it was asked for, so a note that landed on
        // the wrong day would give itself away.
        f.forecast = [&gate](QDateTime date, double lat, double) {
            const QString text = QStringLiteral("晴 %1 %2").arg(lat).arg(date.toString(QStringLiteral("M/d")));
            return lat == 1 ? afterGate(&gate, text) : answer(text);
        };
        f.c->selectDay(first);
        f.c->refreshWeather(first, false);
        QVERIFY(f.c->isWeatherLoading());
        // A place picked for the next day meanwhile gets that day's weather.
        f.c->selectDay(second);
        // Without an argument the question is about the active day, so it turns to no when the
        // second day is selected, although the first day's request is still running.
        QVERIFY(!f.c->isWeatherLoading());
        second->setLatitude(3);
        second->setLongitude(4);
        // Starts the refresh by itself, and the request still running for the first day doesn't
        // hold it up.
        f.c->locationPicked(second);
        QTRY_COMPARE(second->weatherNote(), std::optional<QString>(QStringLiteral("晴 3 6/22")));
        QVERIFY(!f.c->isWeatherLoading(second));
        QVERIFY(f.c->isWeatherLoading(first));
        Q_EMIT gate.opened();
        QTRY_VERIFY(!f.c->isWeatherLoading(first));
        // The late answer goes to the day it was asked for, not to the one now active, and leaves
        // the second day's note alone.
        QCOMPARE(first->weatherNote(), std::optional<QString>(QStringLiteral("晴 1 6/21")));
        QCOMPARE(second->weatherNote(), std::optional<QString>(QStringLiteral("晴 3 6/22")));
    }

    void weatherOfTheDayAsItIsWhenAnswered_data()
    {
        QTest::addColumn<QString>("change");
        // How often the service is asked in all. A new place or date makes the waiting answer
        // useless, so a second request follows. Another hour of the same date leaves the answer
        // valid, and a cleared place leaves nothing to ask.
        QTest::addColumn<int>("asks");
        QTest::addColumn<std::optional<QString>>("note");
        QTest::newRow("another place picked") << "place" << 2 << std::optional<QString>(QStringLiteral("晴 3 6/21"));
        QTest::newRow("another date") << "date" << 2 << std::optional<QString>(QStringLiteral("晴 1 6/22"));
        QTest::newRow("another hour of the day") << "hour" << 1 << std::optional<QString>(QStringLiteral("晴 1 6/21"));
        QTest::newRow("place cleared") << "cleared" << 1 << std::optional<QString>();
        QTest::newRow("note typed") << "typed" << 1 << std::optional<QString>(QStringLiteral("小雨，带伞"));
    }

    void weatherOfTheDayAsItIsWhenAnswered()
    {
        QFETCH(QString, change);
        QFETCH(int, asks);
        QFETCH(std::optional<QString>, note);
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2024, 6, 21, 8));
        d->setLatitude(1);
        d->setLongitude(2);
        // The first answer waits until the day has changed; later ones come at once.
        Gate gate;
        int asked = 0;
        f.forecast = [&](QDateTime date, double lat, double) {
            const QString text = QStringLiteral("晴 %1 %2").arg(lat).arg(date.toString(QStringLiteral("M/d")));
            // Only the first request waits at the gate. If a second one waited there too, the
            // signal emitted once below would never release it.
            return ++asked == 1 ? afterGate(&gate, text) : answer(text);
        };
        f.c->refreshWeather(d, false);
        QVERIFY(f.c->isWeatherLoading());
        if (change == QLatin1String("place")) {
            d->setLatitude(3);
            d->setLongitude(4);
            f.c->locationPicked(d); // its own refresh is kept out by the running one
        } else if (change == QLatin1String("date")) {
            f.c->setDate(d, shanghai(2024, 6, 22, 8));
        } else if (change == QLatin1String("hour")) {
            f.c->setDate(d, shanghai(2024, 6, 21, 18));
        } else if (change == QLatin1String("typed")) {
            // What the user typed meanwhile wins: the answer that comes afterwards is dropped, and
            // no second request is made.
            f.c->setText(d, CallSheetController::WeatherNote, QStringLiteral("小雨，带伞"));
        } else {
            d->setLatitude(std::nullopt);
            d->setLongitude(std::nullopt);
        }
        // Where a second request is needed, the loading state has to last until that one is
        // answered too, because the count and the note are compared as soon as it ends.
        Q_EMIT gate.opened();
        QTRY_VERIFY(!f.c->isWeatherLoading());
        QCOMPARE(asked, asks);
        QCOMPARE(d->weatherNote(), note);
        // None of the five changes counts as a failure, not even the place that was cleared while
        // the request ran.
        QCOMPARE(f.c->weatherError(), std::nullopt);
    }

    void exportPdf()
    {
        Fixture f;
        ShootDay *d = f.day(1, shanghai(2024, 6, 21));
        const auto pdf = f.c->exportShootDayPDF(d);
        QVERIFY(pdf);
        QVERIFY(pdf->data.startsWith("%PDF"));
        QCOMPARE(pdf->fileName, QStringLiteral("通告单-新品TVC-0621.pdf"));
        const QString target = f.dir.filePath(pdf->fileName);
        QVERIFY(f.c->saveExport(*pdf, target));
        // Compares the whole length, so a file that was cut short would be noticed.
        QCOMPARE(QFileInfo(target).size(), pdf->data.size());
        // A missing folder isn't created on the way: the export fails and leaves its reason in
        // exportError().
        QVERIFY(!f.c->saveExport(*pdf, f.dir.filePath(QStringLiteral("missing/x.pdf"))));
        QVERIFY(f.c->exportError().has_value());
        // A folder nobody may write in (also not the superuser) is named as the reason.
        if (QFileInfo(QStringLiteral("/sys/kernel")).isDir()) {
            // This folder exists only on Linux, hence the check around it. The kernel's file
            // system lets nobody create a file there, so the refusal comes even when the tests run
            // as root.
            QVERIFY(!f.c->saveExport(*pdf, QStringLiteral("/sys/kernel/korvana-export-test")));
            QCOMPARE(f.c->exportError(), std::optional<QString>(QStringLiteral("通告单 PDF 没有保存：没有写入权限")));
        }
    }
};

QTEST_MAIN(TestCallSheetController)
#include "tst_callsheetcontroller.moc"
