// The home page's figures and rules without widgets: greeting hours, the
// date pattern, relative times, completion and counts, the order of the
// projects, upcoming days, the handled set, the strict mention decoding,
// the embedded pages' addresses and origin checks, and the controller's
// mention loads (failures keep what was shown, the newest load wins, a
// load that ends after the page went away touches nothing).

#include "HomeTestUtil.h"

#include "backend/client/BackendError.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "home/HomeController.h"
#include "home/HomeFigures.h"
#include "home/HomeMentionSync.h"
#include "home/IdeaWebPages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <ctime>

#include <qcoro/qcorotimer.h>

using namespace home;
using hometest::HomeStore;
using model::ShotStatus;

namespace {

// Text without an offset is read as local time, so expectations built from it hold in whatever
// zone the tests run.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

// Builds a complete, valid row with fresh ids, so two rows never count as the same mention. The
// decoding test spoils one key at a time in it.
QJsonObject mentionJson(const QString &comment, const QString &body = QStringLiteral("看一下"))
{
    return QJsonObject{{"comment_id", comment},
                       {"project_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {"project_name", "新品TVC"},
                       {"shot_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {"shot_number", "12"},
                       {"author_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {"body", body},
                       {"created_at", "2026-03-01T10:00:00.123456+00:00"}};
}

// Goes through the real decoder, so the rows in these tests have the form a fetch would give. The
// array has one row, which makes first() valid.
MentionRow mention(const QString &body)
{
    return HomeMentionSync::decode(QJsonArray{mentionJson(QUuid::createUuid().toString(QUuid::WithoutBraces), body)})
        .first();
}

// Tells when a fetch below has answered (taken or dropped).
class Answers : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void answered();
};

// One sender shared by all fetches. It belongs to no controller, so an answer can still be counted
// after the controller that asked has been deleted.
Answers &answers()
{
    static Answers a;
    return a;
}

// A fetch that answers after a pause, or fails.
QCoro::Task<QList<MentionRow>> answerLater(int ms, QList<MentionRow> rows, bool fail)
{
    // The rows were taken by value and live in the coroutine's frame, so they survive the pause
    // even if the caller's list changes or goes away.
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
    // Queued before the outcome is decided, so failures are counted too. The zero timer fires from
    // the event loop, after this coroutine has returned or thrown.
    QTimer::singleShot(0, &answers(), &Answers::answered);
    if (fail)
        throw backend::client::BackendError::decode(QString::fromLatin1("bad row"));
    co_return rows;
}

} // namespace

class TestHomeFigures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced before every test by init(), so no handled mentions carry over. Declared after the
    // folder, so it is destroyed before the folder is removed.
    std::unique_ptr<foundation::Settings> m_settings;

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts below are Simplified Chinese, so the language must not depend on the
        // machine's own.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void init()
    {
        // Runs before each test function and each data row; the random file name gives every one
        // of them empty settings.
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QUuid::createUuid().toString() + ".json"));
    }

    void greeting_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("key");
        // Both ends of each span are listed: 23 to 4, 5 to 11, 12 to 17 and 18 to 22. The night
        // span wraps around midnight, so it needs rows on either side.
        for (auto [h, k] : {std::pair{0, "夜深了"}, {4, "夜深了"}, {5, "早上好"}, {11, "早上好"}, {12, "下午好"},
                            {17, "下午好"}, {18, "晚上好"}, {22, "晚上好"}, {23, "夜深了"}})
            QTest::addRow("%02d", h) << h << QString::fromUtf8(k);
    }
    void greeting()
    {
        QFETCH(int, hour);
        QFETCH(QString, key);
        QCOMPARE(QString::fromUtf8(greetingKey(hour)), key);
        // 04:59 and 05:00 through the clock.
        const QDateTime t(QDate(2026, 3, 1), QTime(hour, hour == 4 ? 59 : 0));
        // The key is itself the Simplified text, so with the language from initTestCase the shown
        // greeting equals the key.
        QCOMPARE(greetingText(t), key);
    }

    // Units are cut, not rounded: 7,199 s is just short of two hours and gives 1, and 2,591,999 s
    // is just short of thirty days and gives 29. A time ahead of now reads the same as one under a
    // minute old.
    void relativeTimes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59.9 s") << 59.9 << "刚刚";
        QTest::newRow("future") << -5.0 << "刚刚";
        QTest::newRow("60 s") << 60.0 << "1 分钟前";
        QTest::newRow("89 s cut") << 89.0 << "1 分钟前";
        QTest::newRow("3,599 s") << 3599.0 << "59 分钟前";
        QTest::newRow("3,600 s") << 3600.0 << "1 小时前";
        QTest::newRow("7,199 s") << 7199.0 << "1 小时前";
        QTest::newRow("86,399 s") << 86399.0 << "23 小时前";
        QTest::newRow("86,400 s") << 86400.0 << "1 天前";
        QTest::newRow("2,591,999 s") << 2591999.0 << "29 天前";
    }
    void relativeTimes()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        const QDateTime now = at("2026-03-01T12:00:00");
        // The age is subtracted in milliseconds so that 59.9 s keeps its fraction. The row of -5 s
        // becomes +5000 ms, a time after now.
        QCOMPARE(relativeTime(now.addMSecs(qint64(-seconds * 1000)), now), text);
    }
    void relativeTimeBeyondThirtyDaysIsADate()
    {
        // 2,592,000 s is exactly 30 times 86,400 s, the first age that shows a date; here it is 1
        // March, so "3/1". One second less still counts in days, as the table above shows.
        const QDateTime now = at("2026-03-31T12:00:00");
        QCOMPARE(relativeTime(now.addSecs(-2592000), now), now.addSecs(-2592000).toString("M/d"));
    }

    // Unicode and Qt patterns share M and d but differ in the weekday, the standalone month and
    // the year letters. Quoted text passes through untouched, and a letter with no Qt counterpart
    // is put in quotes so that it prints as itself.
    void datePatterns_data()
    {
        QTest::addColumn<QString>("unicode");
        QTest::addColumn<QString>("qt");
        QTest::newRow("chinese") << "M 月 d 日 EEEE" << "M 月 d 日 dddd";
        QTest::newRow("english") << "EEEE, MMMM d" << "dddd, MMMM d";
        QTest::newRow("short weekday") << "EEE" << "ddd";
        QTest::newRow("standalone month") << "LLL d" << "MMM d";
        QTest::newRow("quoted literal") << "'on' EEEE" << "'on' dddd";
        QTest::newRow("letter without meaning") << "G y" << "'G' yyyy";
    }
    void datePatterns()
    {
        QFETCH(QString, unicode);
        QFETCH(QString, qt);
        QCOMPARE(qtDatePattern(unicode), qt);
    }
    void todayTextInEachLanguage()
    {
        const QDateTime sunday(QDate(2026, 12, 13), QTime(9, 0));
        auto &prefs = foundation::LanguagePreferences::instance();
        prefs.setSelection(foundation::AppLanguage::English);
        QCOMPARE(todayText(sunday), QStringLiteral("Sunday, December 13"));
        prefs.setSelection(foundation::AppLanguage::Traditional);
        QCOMPARE(todayText(sunday), QStringLiteral("12月13日 星期日"));
        // Simplified comes last on purpose: the preferences are one shared object, and the tests
        // after this one expect Chinese texts in that script.
        prefs.setSelection(foundation::AppLanguage::Simplified);
        QCOMPARE(todayText(sunday), QStringLiteral("12 月 13 日 星期日"));
    }

    // The live count includes the cancelled shots, which are taken off before dividing: 1 of 4
    // with 1 cancelled is 1 of 3, so 33. Halves round up: 1 of 8 is 12.5 and gives 13. If nothing
    // is left to divide by, the answer is 0.
    void completion_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("cancelled");
        QTest::addColumn<int>("percent");
        QTest::newRow("1 of 8 rounds up") << 1 << 8 << 0 << 13;
        QTest::newRow("7 of 8 rounds up") << 7 << 8 << 0 << 88;
        QTest::newRow("1 of 3 after a cancelled") << 1 << 4 << 1 << 33;
        QTest::newRow("2 of 3") << 2 << 3 << 0 << 67;
        QTest::newRow("0 of 5") << 0 << 5 << 0 << 0;
        QTest::newRow("only cancelled") << 0 << 3 << 3 << 0;
        QTest::newRow("no shots") << 0 << 0 << 0 << 0;
        QTest::newRow("all done") << 4 << 5 << 1 << 100;
    }
    void completion()
    {
        QFETCH(int, done);
        QFETCH(int, live);
        QFETCH(int, cancelled);
        QFETCH(int, percent);
        QCOMPARE(completionPercent(done, live, cancelled), percent);
    }

    void projectFiguresFollowTheShots()
    {
        HomeStore s;
        const QDateTime t = at("2026-03-01T10:00:00");
        auto *p = s.project("A", t);
        s.shot(p, ShotStatus::shot, t, 0);
        s.shot(p, ShotStatus::shot, t, 1);
        s.shot(p, ShotStatus::reshoot, t, 2);
        auto *gone = s.shot(p, ShotStatus::cancelled, t, 3);
        // Two of the three shots that are not cancelled are done, which is 66.7 and rounds to 67.
        // The reshoot counts in the total but not as done.
        QCOMPARE(completionPercent(*p), 67);
        QCOMPARE(shotCounts(*p), (ShotCounts{2, 1, 0}));
        // A shot marked deleted still counts in the relationship, not in the figures.
        auto *pending = s.shot(p, ShotStatus::pending, t, 4);
        s.store.remove(pending);
        QCOMPARE(p->shots().size(), 5);
        QCOMPARE(completionPercent(*p), 67);
        // Removing the cancelled shot must not move the total, since it was never part of it: two
        // done and one reshoot still make 3.
        s.store.remove(gone);
        QCOMPARE(shotCounts(*p).total(), 3);
    }

    void projectOrder()
    {
        HomeStore s;
        const QDateTime now = at("2026-03-01T12:00:00");
        auto *a = s.project("A", now.addDays(-1));
        // The project itself is a day old, but this shot changed a minute ago, which is enough to
        // put A ahead of B.
        s.shot(a, ShotStatus::pending, now.addSecs(-60));
        auto *b = s.project("B", now.addSecs(-3600));
        auto *c = s.project("C", now.addSecs(-7200));
        auto *d = s.project("D", now.addSecs(-7200)); // ties with C: the given order holds
        auto *deleted = s.project("E", now);
        s.store.remove(deleted);
        // D is handed in before C although it was created later, so the tie is settled by the
        // input order and not by creation. E has the newest time and is still left out, because it
        // was removed.
        const QList<model::Project *> handedIn{deleted, b, d, c, a};
        QCOMPARE(sortedProjects(handedIn), (QList<model::Project *>{a, b, d, c}));
        QCOMPARE(lastActivity(*a), now.addSecs(-60));
        QCOMPARE(lastActivity(*b), now.addSecs(-3600));
    }

    void upcomingDays()
    {
        HomeStore s;
        const QDateTime now(QDate(2026, 3, 10), QTime(15, 30));
        auto *p = s.project("A", now);
        auto *yesterday = s.day(p, QDateTime(QDate(2026, 3, 9), QTime(0, 0)));
        auto *later = s.day(p, QDateTime(QDate(2026, 3, 20), QTime(8, 0)));
        // Midnight lies before the 15:30 of now, yet the day counts as upcoming: dates are
        // compared, not instants.
        auto *today = s.day(p, QDateTime(QDate(2026, 3, 10), QTime(0, 0)));
        // A day without a project is listed like the others. The days are also added out of date
        // order, so the expected list proves the sorting.
        auto *tomorrow = s.day(nullptr, QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
        auto *removed = s.day(p, QDateTime(QDate(2026, 3, 12), QTime(9, 0)));
        s.store.remove(removed);
        Q_UNUSED(yesterday);
        QCOMPARE(upcomingShootDays(allShootDays(s.store), now), (QList<model::ShootDay *>{today, tomorrow, later}));
    }

    // A day another member set for today where it is already tomorrow
    // (their midnight is yesterday here) is today's, and one set for
    // yesterday in a zone further west is gone.
    void upcomingDaysAreCalendarDays()
    {
        const QByteArray before = qgetenv("TZ");
        // A failing QCOMPARE returns from the function early, so the zone is put back by a guard
        // and not by a last line that might never run.
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", before);
            tzset();
        });
        qputenv("TZ", "America/Los_Angeles");
        // Makes the C library read the changed variable. It has to happen before the local times
        // below are built, since they are meant in this zone.
        tzset();
        HomeStore s;
        const QDateTime now(QDate(2026, 3, 10), QTime(15, 30));
        auto *p = s.project("A", now);
        // Midnight in Shanghai is 16:00 UTC on the 9th, which is 09:00 on the 9th in Los Angeles.
        // Converted to local time this day would be lost, so the date must be read in the day's
        // own zone.
        auto *today = s.day(p, QDateTime(QDate(2026, 3, 10), QTime(0, 0), QTimeZone("Asia/Shanghai")));
        auto *yesterday = s.day(p, QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone("Pacific/Honolulu")));
        // This midnight is 04:00 on the 10th in Los Angeles, already past at 15:30, but its own
        // date is the 11th and so it is still to come.
        auto *tomorrow = s.day(p, QDateTime(QDate(2026, 3, 11), QTime(0, 0), QTimeZone("Pacific/Auckland")));
        Q_UNUSED(yesterday);
        QCOMPARE(upcomingShootDays(allShootDays(s.store), now), (QList<model::ShootDay *>{today, tomorrow}));
    }

    void upcomingDaysTakeTodayWhenThePageIsShownAgain()
    {
        HomeStore s;
        QDateTime now(QDate(2026, 3, 10), QTime(21, 0));
        auto *p = s.project("A", now);
        auto *evening = s.day(p, QDateTime(QDate(2026, 3, 10), QTime(0, 0)));
        auto *tomorrow = s.day(p, QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
        HomeController c(&s.store, {}, m_settings.get());
        // The clock reads the local variable by reference, so assigning to it later moves the
        // controller's time. It is set before startShowing(), which works out the days.
        c.setClock([&now] { return now; });
        c.setProjects({p});
        c.startShowing();
        QCOMPARE(c.upcomingDays(), (QList<model::ShootDay *>{evening, tomorrow}));
        // The window comes back the next morning, nothing changed meanwhile.
        c.stopShowing();
        now = QDateTime(QDate(2026, 3, 11), QTime(8, 0));
        // No project or day has changed since the last look, so only showing the page again can
        // bring the new date in. The day of the 10th then drops out.
        c.startShowing();
        QCOMPARE(c.upcomingDays(), (QList<model::ShootDay *>{tomorrow}));
    }

    void handledSet_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("stray commas") << ",AAAA,,BBBB," << QStringList{"AAAA", "BBBB"};
        QTest::newRow("one") << "AAAA" << QStringList{"AAAA"};
        QTest::newRow("repeated") << "AAAA,AAAA" << QStringList{"AAAA"};
    }
    void handledSet()
    {
        QFETCH(QString, raw);
        QFETCH(QStringList, ids);
        // Empty pieces between commas are dropped and repeats collapse, because the result is a
        // set.
        QCOMPARE(HandledMentions::parse(raw), QSet<QString>(ids.begin(), ids.end()));
    }

    void handledSetIsStoredUpperCaseAndPruned()
    {
        const MentionRow a = mention("a"), b = mention("b"), c = mention("c");
        HandledMentions::insert(*m_settings, a.comment_id);
        const QString stored = m_settings->stringValue(HandledMentions::key).value();
        QCOMPARE(stored, foundation::text::uuidText(a.comment_id));
        QCOMPARE(stored, stored.toUpper());
        // An id stored in lower case does not match.
        m_settings->setString(HandledMentions::key, stored + "," + foundation::text::uuidLower(b.comment_id) + ",");
        // Ids are compared exactly as stored. The upper-case one hides its row, while the
        // lower-case one hides nothing, so b stays visible beside c.
        QCOMPARE(HandledMentions::visible({a, b, c}, HandledMentions::read(*m_settings)), (QList<MentionRow>{b, c}));
        // Pruning keeps only the ids the fetch returned.
        HandledMentions::prune(*m_settings, {b, c});
        // The first id is gone because the fetch did not return it, and the lower-case one because
        // it matches no row. What remains is an empty value under the key, not a missing key:
        // value() needs it to exist.
        QCOMPARE(m_settings->stringValue(HandledMentions::key).value(), QString());
        HandledMentions::insert(*m_settings, c.comment_id);
        // Pruning only takes away: the first mention is among the fetched rows here, but it is not
        // in the set and must not be added.
        HandledMentions::prune(*m_settings, {a, c});
        QCOMPARE(m_settings->stringValue(HandledMentions::key).value(), foundation::text::uuidText(c.comment_id));
    }

    void decoding_data()
    {
        // Undefined in a row means that the key is left out. The rows show the rule: optional
        // fields may be null or missing, required ones may not, and a wrong type is refused even
        // for an optional field.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("shot number as a number") << "shot_number" << QJsonValue(12) << false;
        QTest::newRow("shot number null") << "shot_number" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("author missing") << "author_id" << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("author not an id") << "author_id" << QJsonValue("someone") << false;
        QTest::newRow("body missing") << "body" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("body null") << "body" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("project name a number") << "project_name" << QJsonValue(3) << false;
        QTest::newRow("comment id not an id") << "comment_id" << QJsonValue("x") << false;
        QTest::newRow("created at missing") << "created_at" << QJsonValue(QJsonValue::Undefined) << true;
    }
    void decoding()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject odd = mentionJson(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (value.isUndefined())
            odd.remove(key);
        else
            odd.insert(key, value);
        // One odd row among good ones decides for the whole answer.
        const QJsonArray answer{mentionJson(QUuid::createUuid().toString(QUuid::WithoutBraces)), odd};
        bool decoded = true;
        try {
            const auto rows = HomeMentionSync::decode(answer);
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows.first().shot_number, std::optional<QString>(QStringLiteral("12")));
            // The time stays text with all six decimals and its offset, so nothing is lost by
            // converting it.
            QCOMPARE(rows.first().created_at, std::optional<QString>(QStringLiteral("2026-03-01T10:00:00.123456+00:00")));
        } catch (const backend::client::BackendError &e) {
            decoded = false;
            // The error has to name the offending key, so that a refused answer can be traced to
            // its field.
            QVERIFY(e.message().contains(key));
        }
        QCOMPARE(decoded, ok);
    }

    void authorNames_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::newRow("display name trimmed") << " \t阿宁 " << "a@x.cn" << "阿宁";
        QTest::newRow("blank name, mail") << "   " << "ning@x.cn" << "ning";
        QTest::newRow("mail starting with @") << "  " << "@ning@x.cn" << "ning";
        QTest::newRow("nothing usable") << "" << "@" << "某成员";
    }
    void authorNames()
    {
        QFETCH(QString, display);
        QFETCH(QString, email);
        QFETCH(QString, name);
        QCOMPARE(authorDisplayName(AuthorProfile{QUuid::createUuid(), display, email}), name);
    }

    void tokenEncoding_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("encoded");
        // Only unreserved characters stay as they are. A bare & would end the value, and a bare +
        // may be read as a space by form-style parsing. Other text is encoded byte by byte as
        // UTF-8, so one accented letter becomes two escapes.
        QTest::newRow("plus slash equals") << "a+b/c=" << "a%2Bb%2Fc%3D";
        QTest::newRow("unreserved kept") << "A-z.0_9~" << "A-z.0_9~";
        QTest::newRow("space and ampersand") << "a b&c#d" << "a%20b%26c%23d";
        QTest::newRow("non-ascii") << "é" << "%C3%A9";
    }
    void tokenEncoding()
    {
        QFETCH(QString, token);
        QFETCH(QString, encoded);
        QCOMPARE(encodeToken(token), encoded);
    }

    void addresses()
    {
        const QString project = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        const auto board = boardAddress("https://korvana.cn", "en", project, "a+b/c=", "r-1");
        QVERIFY(board);
        // The language travels in the query, the project and token in the fragment, which browsers
        // do not send to the server. The full encoding shows that the escapes in the token are
        // kept and not encoded a second time.
        QCOMPARE(board->toString(QUrl::FullyEncoded),
                 "https://korvana.cn/board-embed?lang=en#project=" + project + "&at=a%2Bb%2Fc%3D&rt=r-1");
        // An empty last argument or an empty project yields no address at all, never one with a
        // blank value.
        QVERIFY(!boardAddress("https://korvana.cn", "en", project, "a", ""));
        QVERIFY(!boardAddress("https://korvana.cn", "en", "", "a", "r"));
        // The slash at the end of the base must not double up with the one before the path.
        const auto inbox = inboxAddress("http://127.0.0.1:54321/", "zh-Hant", "a=", "r");
        QVERIFY(inbox);
        QCOMPARE(inbox->toString(QUrl::FullyEncoded), QStringLiteral("http://127.0.0.1:54321/inbox-embed?lang=zh-Hant#at=a%3D&rt=r"));
        // The scheme has to be a web one; a file address is refused.
        QVERIFY(!inboxAddress("file:///tmp", "en", "a", "r"));
    }

    void ownPages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("own");
        // Scheme, host, port and path all have to match, while the query is ignored. Host names
        // ignore case, so capitals pass, but a longer path or host that merely starts the same
        // does not.
        QTest::newRow("board") << "https://korvana.cn/board-embed?lang=en" << true;
        QTest::newRow("inbox, host in capitals") << "https://KORVANA.cn/inbox-embed" << true;
        QTest::newRow("another path") << "https://korvana.cn/board-embed/x" << false;
        QTest::newRow("plain http") << "http://korvana.cn/board-embed" << false;
        QTest::newRow("another port") << "https://korvana.cn:8443/board-embed" << false;
        QTest::newRow("another host") << "https://korvana.cn.evil.example/board-embed" << false;
        QTest::newRow("user info") << "https://x@korvana.cn/board-embed" << false;
    }
    void ownPages()
    {
        QFETCH(QString, url);
        QFETCH(bool, own);
        QCOMPARE(isEmbedPage(QUrl(url), "https://korvana.cn"), own);
        // Same path, different port: the port is part of the origin, so only the first of these
        // two belongs to the base.
        QVERIFY(isSameOrigin(QUrl("http://127.0.0.1:54321/board-embed"), "http://127.0.0.1:54321"));
        QVERIFY(!isSameOrigin(QUrl("http://127.0.0.1:54322/board-embed"), "http://127.0.0.1:54321"));
    }

    void languageEvent()
    {
        QCOMPARE(languageEventScript("en"),
                 QStringLiteral("window.dispatchEvent(new CustomEvent('korvana-language', { detail: 'en' }))"));
        // The code is placed inside a quoted script string, so only known language codes give a
        // script; anything else gives an empty one.
        QVERIFY(languageEventScript("fr").isEmpty());
        QVERIFY(languageEventScript("en'});alert(1);//").isEmpty());
    }

    void mentionLoads()
    {
        QList<MentionRow> shown{mention("一"), mention("二"), mention("三"), mention("四")};
        int call = 0;
        // Inside this test the name hides the function answers(). The fetch helper is defined
        // outside and still signals through that function.
        QList<QList<MentionRow>> answers;
        QList<bool> failures;
        HomeController::Services services;
        services.fetchMentions = [&](int limit) {
            // A failing QCOMPARE does a plain return, which would not compile in a lambda that
            // returns a task, so it sits in a small lambda of its own.
            [&] { QCOMPARE(limit, 8); }();
            const int i = call++;
            // The lists are read at the moment of the call, so they may be filled after the
            // controller is built, but before startShowing(). value() gives an empty list and no
            // failure for calls past the end.
            return answerLater(i == 1 ? 80 : 10, answers.value(i), failures.value(i));
        };
        HomeController c(nullptr, services, m_settings.get());
        QSignalSpy loaded(&c, &HomeController::mentionsLoaded);

        // A good load, then a failing one: the rows stay.
        answers = {shown, {}, {}};
        failures = {false, true, false};
        // Showing the page starts a load by itself, which is call 0; the explicit load below is
        // call 1, the one that fails.
        c.startShowing();
        QVERIFY(loaded.wait());
        QCOMPARE(c.mentions(), shown);
        c.loadMentions();
        QVERIFY(loaded.wait());
        // The signal is also sent for a failed load and carries false, so a listener can tell that
        // the rows on display are the old ones.
        QCOMPARE(loaded.last().first().toBool(), false);
        QCOMPARE(c.mentions(), shown);

        // Handling one shows the fourth among the first three.
        c.markMentionHandled(shown.at(1));
        // More rows are fetched than the three compared here, so the fourth can move up at once
        // without another load.
        QCOMPARE(c.visibleMentions().mid(0, 3), (QList<MentionRow>{shown.at(0), shown.at(2), shown.at(3)}));

        // Showing anew starts empty; the third call answers an empty list,
        // which prunes the handled set.
        c.startShowing();
        // Checked before the event loop runs again, so this is the cleared list and not yet the
        // answer of the third call.
        QVERIFY(c.mentions().isEmpty());
        QVERIFY(loaded.wait());
        // An empty answer contains no ids, so the one marked above is pruned as well.
        QCOMPARE(m_settings->stringValue(HandledMentions::key).value(), QString());
    }

    void newestLoadWinsAndALateLoadTouchesNothing()
    {
        const QList<MentionRow> slow{mention("慢")}, fast{mention("快")};
        int call = 0;
        HomeController::Services services;
        services.fetchMentions = [&](int) {
            const bool first = call++ == 0;
            // The first load takes 150 ms and the second 10 ms, so the older answer is the last to
            // arrive.
            return answerLater(first ? 150 : 10, first ? slow : fast, false);
        };
        auto *c = new HomeController(nullptr, services, m_settings.get());
        QSignalSpy loaded(c, &HomeController::mentionsLoaded);
        QSignalSpy answered(&answers(), &Answers::answered);
        c->loadMentions();
        c->loadMentions();
        QVERIFY(loaded.wait());
        // The wait above ends with the fast answer. Without waiting for the slow one too, the
        // checks below would run before it had any chance to overwrite the rows.
        QTRY_COMPARE(answered.size(), 2); // the first answer arrived and was dropped
        QCOMPARE(c->mentions(), fast);
        // The dropped answer must not announce itself either, so two loads give a single signal.
        QCOMPARE(loaded.size(), 1);
        // Gone before its answer: nothing is touched.
        c->loadMentions();
        delete c;
        // Keeps the event loop running until the fetch has answered, so the pending load really
        // ends after the controller is gone. Returning right after the delete would prove nothing.
        QTRY_COMPARE(answered.size(), 3);
    }
};

// Both Answers and the test class carry Q_OBJECT in this .cpp file, so the moc output has to be
// included after them.
QTEST_MAIN(TestHomeFigures)
#include "tst_homefigures.moc"
