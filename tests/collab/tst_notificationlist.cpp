// What the notifications panel shows of its rows: the message by kind (in
// every language), the
// actor's name, unread marks, today and earlier, relative times against a
// fixed clock, the quoted comment and the card's height.

#include "collab/NotificationList.h"

#include "foundation/LanguagePreferences.h"
#include "support/InterfaceLanguage.h"

#include <QTest>

using namespace collab;
using Row = NotificationList::Row;
using Profile = cloudsync::ShotCommentSync::ProfileRow;

namespace {

// Local time, whereas row() stores its times as UTC text. The expected clock times, such as 09:05,
// therefore also check the way back to local time.
const QDateTime kNow(QDate(2026, 3, 12), QTime(18, 0));
const QUuid kActor(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));

// By default the row was created two minutes before kNow, so it falls under today. Passing nullopt
// for shot, body or created leaves that field unset, which the tests treat differently from an
// empty string in some places.
Row row(const QString &kind, std::optional<QString> shot = std::nullopt, std::optional<QString> body = std::nullopt,
        bool mention = false, std::optional<QDateTime> created = kNow.addSecs(-120))
{
    Row r;
    r.id = QUuid::createUuid();
    r.kind = kind;
    r.project_id = QUuid::createUuid();
    r.project_name = QStringLiteral("短片\u00A0A");
    r.shot_number = shot;
    r.actor_id = kActor;
    r.body = body;
    r.is_mention = mention;
    if (created)
        r.created_at = created->toUTC().toString(Qt::ISODateWithMs);
    return r;
}

} // namespace

// The functions under test are static and get all they need as arguments: the row, the profiles,
// the clock or the last-read time. There is no state to set up or clear between tests apart from
// the language.
class TestNotificationList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void messages_data()
    {
        QTest::addColumn<Row>("input");
        QTest::addColumn<QString>("message");
        // The joined text of the runs with the object role, that is, the part of the message that
        // names the project or the shot.
        QTest::addColumn<QString>("object");
        QTest::addColumn<bool>("quoted");
        QTest::newRow("invite") << row("invite") << "Ann 邀请你加入 短片A" << "短片A" << false;
        QTest::newRow("call sheet") << row("callsheet") << "Ann 把你排入 短片A 拍摄通告" << "短片A" << false;
        // An empty body is not the same as none. Without a body the message uses the standard word
        // for a call sheet, as in the row above; an empty one is put in as it is, so the message
        // ends in a space.
        QTest::newRow("call sheet, empty body") << row("callsheet", {}, QString()) << "Ann 把你排入 短片A " << "短片A"
                                                << false;
        QTest::newRow("mention") << row("comment", QStringLiteral("7"), QStringLiteral("看 @我"), true)
                                 << "Ann 在 镜号 7 @了你" << "镜号 7" << true;
        // The wording does not depend on the body, but the quote does: an empty body gives no
        // quote, not a blank one.
        QTest::newRow("mention, empty body") << row("comment", QStringLiteral("7"), QString(), true)
                                             << "Ann 在 镜号 7 @了你" << "镜号 7" << false;
        QTest::newRow("comment without number") << row("comment", {}, QStringLiteral("hi"))
                                                << "Ann 评论了 短片A" << "短片A" << false;
        // An empty shot number counts as none, so the message falls back to the project's name.
        // Otherwise it would say "镜号" with nothing after it.
        QTest::newRow("comment on a shot without a number") << row("comment", QString(""), QStringLiteral("hi"))
                                                            << "Ann 评论了 短片A" << "短片A" << false;
        QTest::newRow("mention on a shot without a number")
            << row("comment", QString(""), QStringLiteral("看 @我"), true) << "Ann 在 短片A @了你" << "短片A" << true;
        // A kind this code does not know still gets a general message, without an object and
        // regardless of the mention flag. Its body is quoted all the same.
        QTest::newRow("unknown kind, mention") << row("review", {}, QStringLiteral("<b>x</b>"), true)
                                               << "Ann 有新动态" << "" << true;
    }

    void messages()
    {
        QFETCH(Row, input);
        QFETCH(QString, message);
        QFETCH(QString, object);
        QFETCH(bool, quoted);
        // The white space around the name must be gone in the messages, which begin with "Ann" and
        // one space.
        const NotificationList::Profiles profiles{{kActor, Profile{kActor, QStringLiteral(" Ann\t"), {}, {}}}};
        QCOMPARE(NotificationList::messageText(input, profiles), message);
        QString objects;
        // Checks the runs apart from the whole text: messageText() could read correctly while the
        // wrong part carried the object role.
        for (const auto &run : NotificationList::message(input, profiles))
            if (run.role == NotificationList::Run::Role::object)
                objects += run.text;
        QCOMPARE(objects, object);
        QCOMPARE(NotificationList::quote(input).has_value(), quoted);
    }

    // The messages read as sentences in the other languages too: a call
    // sheet names the project in front of the sheet ("put you on the Short A
    // call sheet"), not after "on" with the sheet tacked on behind it.
    void messagesInOtherLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Row>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("call sheet, en") << "en" << row("callsheet") << "Ann put you on the 短片A call sheet";
        QTest::newRow("call sheet, zh-Hant") << "zh-Hant" << row("callsheet") << "Ann 把你排入 短片A 拍攝通告";
        QTest::newRow("invite, en") << "en" << row("invite") << "Ann invited you to 短片A";
        QTest::newRow("comment, en") << "en" << row("comment", QStringLiteral("7"), QStringLiteral("hi"))
                                     << "Ann commented on Shot 7";
        QTest::newRow("mention, en") << "en" << row("comment", QStringLiteral("7"), QStringLiteral("看 @我"), true)
                                     << "Ann mentioned you in Shot 7";
        QTest::newRow("mention, zh-Hant") << "zh-Hant" << row("comment", QStringLiteral("7"), QStringLiteral("看 @我"), true)
                                          << "Ann 在 鏡號 7 @了你";
    }

    void messagesInOtherLanguages()
    {
        QFETCH(QString, language);
        QFETCH(Row, input);
        QFETCH(QString, message);
        // Must come before the message is built, because the wording is chosen by the language in
        // force at that moment. The expected object stays "短片A" in each language, as project names
        // are not translated.
        testsupport::InterfaceLanguage chosen(language);
        const NotificationList::Profiles profiles{{kActor, Profile{kActor, QStringLiteral("Ann"), {}, {}}}};
        QCOMPARE(NotificationList::messageText(input, profiles), message);
    }

    void actorNames_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::newRow("display name") << " Ann " << "" << "Ann";
        // A display name of spaces only counts as missing, and the part of the e-mail before the
        // "@" takes its place.
        QTest::newRow("blank name, e-mail") << "  " << "ann@example.com" << "ann";
        // Nothing stands before the first "@", so the e-mail yields no name either and the general
        // word for a member is used.
        QTest::newRow("only @") << "" << "@@" << "某成员";
        QTest::newRow("nothing") << "" << "" << "某成员";
    }

    void actorNames()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, email);
        QFETCH(QString, name);
        Profile p{kActor, displayName, {}, {}};
        // Leaves the e-mail unset for the empty column, so the last row covers a profile that has
        // neither name nor e-mail.
        if (!email.isEmpty())
            p.email = email;
        const Row r = row("invite");
        QCOMPARE(NotificationList::actorName(r, {{kActor, p}}), name);
        QCOMPARE(NotificationList::actorName(r, {}), QStringLiteral("某成员"));
        // The key comes from the row's actor id, so it exists even when no profile is loaded. It
        // is upper case without braces, unlike QUuid::toString(), which by default gives lower
        // case in braces.
        QCOMPARE(NotificationList::avatarKey(r, {}), QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
    }

    void times_data()
    {
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << kNow.addSecs(-59) << "刚刚";
        QTest::newRow("60 s") << kNow.addSecs(-60) << "1 分钟前";
        QTest::newRow("3599 s") << kNow.addSecs(-3599) << "59 分钟前";
        QTest::newRow("3600 s") << kNow.addSecs(-3600) << "1 小时前";
        // Almost 33 hours before kNow, yet still "yesterday": the calendar day decides, not a span
        // of 24 hours, and the time of day is shown in place of an age.
        QTest::newRow("yesterday") << QDateTime(QDate(2026, 3, 11), QTime(9, 5)) << "昨天 09:05";
        // Whole days are cut off, not rounded: 2588400 / 86400 is 29.96 and gives 29. The next
        // row, at a full 30 days, is the first to show a date.
        QTest::newRow("29 days 23 hours") << kNow.addSecs(-(29 * 86400 + 23 * 3600)) << "29 天前";
        QTest::newRow("30 days") << QDateTime(QDate(2026, 2, 10), QTime(18, 0)) << "2/10";
    }

    void times()
    {
        QFETCH(QDateTime, created);
        QFETCH(QString, text);
        QCOMPARE(NotificationList::relativeTime(row("invite", {}, {}, false, created), kNow), text);
        QCOMPARE(NotificationList::relativeTime(row("invite", {}, {}, false, std::nullopt), kNow), QString());
    }

    // Sections, unread marks and the height.
    void sectionsAndHeight()
    {
        // A height of its own for the empty list, not a minimum: a single row below gives 148,
        // which is less.
        QCOMPARE(NotificationList::panelHeight({}, kNow), 260);
        const Row today = row("invite");
        QCOMPARE(NotificationList::panelHeight({today}, kNow), 148);
        QList<Row> earlier;
        for (int i = 0; i < 13; ++i)
            earlier.append(row("invite", {}, {}, false, kNow.addDays(-3)));
        // The upper bound. By the parts summed further down, 13 rows of 60 alone make 780, so the
        // result is held at 480.
        QCOMPARE(NotificationList::panelHeight(earlier, kNow), 480);
        // Has no time, so it cannot belong to today and is listed under earlier; it is not
        // dropped.
        const Row noTime = row("comment", QStringLiteral("1"), QStringLiteral("body"), true, std::nullopt);
        const QList<Row> rows{today, noTime};
        QCOMPARE(NotificationList::todayItems(rows, kNow).size(), 1);
        QCOMPARE(NotificationList::earlierItems(rows, kNow).size(), 1);
        // Compared with the single row's 148, this adds 106: 28 for the second section and 78 for
        // the second row, which is taller than 60 because it quotes its comment.
        QCOMPARE(NotificationList::panelHeight(rows, kNow), 50 + 56 + 60 + 78 + 10);
        // The last-read mark is in seconds as a double, so the milliseconds are divided by 1000.0.
        // The 120 repeats the default age in row() and has to change with it.
        const double createdSeconds = double(kNow.addSecs(-120).toMSecsSinceEpoch()) / 1000.0;
        QVERIFY(NotificationList::isUnread(today, createdSeconds - 1));
        QVERIFY(!NotificationList::isUnread(today, createdSeconds)); // equal is read
        // Even with the mark at 0, before any real notification, a row without a time is not
        // unread. That is why the count below is 1 and not 2.
        QVERIFY(!NotificationList::isUnread(noTime, 0));
        QCOMPARE(NotificationList::unreadCount(rows, 0), 1);
    }
};

QTEST_GUILESS_MAIN(TestNotificationList)
#include "tst_notificationlist.moc"
