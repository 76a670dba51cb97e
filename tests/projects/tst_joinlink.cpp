// The invite token in a pasted text, and the window's check of the
// clipboard, which reads links by the same rule.

#include "cloudsync/SyncContext.h"
#include "projects/JoinLink.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace projects;

namespace {
// Thirty-two characters, well past the twelve a bare token needs, so a row that refuses a text
// holding it does so for some reason other than its length.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");
} // namespace

// Three questions about one text, each with its own strictness: joinToken takes a token from a
// link on any host, isWebAppInviteLink wants a link of the web application it is given, and
// isOwnInviteLink works out the accepted addresses from the environment. A slot ending in _data
// fills the table, and the slot of the same name runs once for each row.
class TestJoinLink : public QObject
{
    Q_OBJECT

private slots:
    void token_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token"); // empty: none
        // Twelve characters is the shortest token accepted, and the Chinese full stop right after
        // it must not be counted as a part.
        QTest::newRow("a chat message around a project link")
            << "加入 https://web.example/invite/AbCdEf123456。" << "AbCdEf123456";
        QTest::newRow("project link") << "https://web.example/invite/" + kToken << kToken;
        QTest::newRow("team link: its last segment") << "https://web.example/team-invite/" + kToken << kToken;
        // The slash leaves an empty piece after the token, which must not be taken as the last
        // segment; query and fragment are cut off as well.
        QTest::newRow("trailing slash, query and fragment")
            << "https://web.example/invite/" + kToken + "/?from=chat#top" << kToken;
        QTest::newRow("a link of the local stand-in")
            << "复制这个 http://127.0.0.1:54321/team-invite/" + kToken + "。" << kToken;
        QTest::newRow("segments before invite do not matter")
            << "https://web.example/zh/app/invite/" + kToken << kToken;
        QTest::newRow("any host") << "https://example.org/invite/" + kToken << kToken;
        QTest::newRow("blanks and line breaks around it") << "\n  https://web.example/invite/" + kToken + " \n"
                                                            << kToken;
        QTest::newRow("bare token of 12") << "abcdefghijkl" << "abcdefghijkl";
        // One character short of the row above: the two rows hold the limit between 11 and 12.
        QTest::newRow("bare token of 11") << "abcdefghijk" << "";
        QTest::newRow("token then a full stop and comma") << "AbCdEf123456。," << "AbCdEf123456";
        QTest::newRow("first word of a sentence") << "AbCdEf123456 请加入" << "AbCdEf123456";
        QTest::newRow("a link without a scheme") << "看这里 web.example/invite/" + kToken + "，谢谢" << kToken;
        QTest::newRow("a link glued to Chinese text") << "点击https://web.example/invite/" + kToken << kToken;
        QTest::newRow("link in brackets") << "(https://web.example/invite/" + kToken + ")" << kToken;
        // A link never becomes the token itself.
        QTest::newRow("absolute link with a short token") << "https://host/invite/abc" << "";
        QTest::newRow("the site alone") << "https://web.example/" << "";
        // The whole link has 23 characters, enough to pass as a bare token; since it is a link
        // with a token of three, the answer is none.
        QTest::newRow("link with a short token then words") << "https://host/invite/abc 请加入" << "";
        QTest::newRow("link without scheme and a short token") << "web.example/invite/abc" << "";
        QTest::newRow("blank") << "   \n " << "";
        QTest::newRow("separators only") << "//..,,，。" << "";
    }
    void token()
    {
        QFETCH(QString, text);
        QFETCH(QString, token);
        const std::optional<QString> found = joinToken(text);
        // None is checked as an empty optional, so a joinToken that returned an empty string would
        // fail here instead of matching the empty cell.
        if (token.isEmpty())
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
        else
            QCOMPARE(found.value_or(QStringLiteral("<none>")), token);
    }

    void kinds()
    {
        // Both checks of the kind ignore the case of the path segment, unlike joinToken further
        // down.
        QVERIFY(isTeamInviteText(QStringLiteral("https://x/TEAM-INVITE/") + kToken));
        QVERIFY(!isTeamInviteText(QStringLiteral("https://x/invite/") + kToken));
        QVERIFY(isInviteText(QStringLiteral("https://x/Invite/") + kToken));
        QVERIFY(!isInviteText(kToken));
        // The "invite" path segment is matched exactly: another case is just
        // a segment, so the last one is taken.
        QCOMPARE(joinToken(QStringLiteral("https://x/INVITE/") + kToken + QStringLiteral("/x")), std::nullopt);
        // The segment after an exact invite wins over the last one. In the line above the last
        // segment, x, is taken, and one character is too short for a token.
        QCOMPARE(joinToken(QStringLiteral("https://x/invite/") + kToken + QStringLiteral("/x")), kToken);
    }

    void webAppLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offered");
        QTest::newRow("project link") << "https://korvana.cn/invite/" + kToken << true;
        QTest::newRow("team link") << "https://korvana.cn/team-invite/" + kToken << true;
        QTest::newRow("host in capitals") << "https://KORVANA.CN/invite/" + kToken << true;
        // Offering ignores the case although joinToken does not; the token is the last segment
        // here, so joinToken still finds it.
        QTest::newRow("INVITE in capitals") << "https://korvana.cn/INVITE/" + kToken << true;
        QTest::newRow("Team-Invite in mixed case") << "https://Korvana.cn/Team-Invite/" + kToken + "/" << true;
        QTest::newRow("inside a message") << "快来 https://korvana.cn/invite/" + kToken + " 看看" << true;
        // The host is compared as a whole: this one begins with ours, so a test of the beginning
        // alone would let it through.
        QTest::newRow("another host") << "https://korvana.cn.evil.example/invite/" + kToken << false;
        QTest::newRow("our name in the query") << "https://evil.example/invite/" + kToken + "?korvana.cn" << false;
        QTest::newRow("user info") << "https://x@korvana.cn/invite/" + kToken << false;
        QTest::newRow("plain http") << "http://korvana.cn/invite/" + kToken << false;
        QTest::newRow("a share link") << "https://korvana.cn/s/" + kToken << false;
        QTest::newRow("bare token") << kToken << false;
    }
    void webAppLinks()
    {
        QFETCH(QString, text);
        QTEST(isWebAppInviteLink(text, QStringLiteral("https://korvana.cn")), "offered");
    }

    // The window offers links of the web application in use and of the
    // hosted one; the configured origin is matched with its scheme and port.
    void ownLinks_data()
    {
        QTest::addColumn<QString>("setting"); // KORVANA_WEB_URL; empty: not set
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offered");
        const QString local = QStringLiteral("http://127.0.0.1:54321");
        const QString hosted = cloudsync::hostedWebAppAddress();
        QTest::newRow("local project link") << local << local + "/invite/" + kToken << true;
        QTest::newRow("local team link") << local << local + "/team-invite/" + kToken << true;
        QTest::newRow("hosted link, local in use") << local << hosted + "/invite/" + kToken << true;
        QTest::newRow("another port") << local << "http://127.0.0.1:54322/invite/" + kToken << false;
        QTest::newRow("another scheme") << local << "https://127.0.0.1:54321/invite/" + kToken << false;
        // Addresses are compared as written; a name is not resolved, even when it stands for the
        // same machine.
        QTest::newRow("another name for the host") << local << "http://localhost:54321/invite/" + kToken << false;
        QTest::newRow("local link, nothing set") << QString() << local + "/invite/" + kToken << false;
        QTest::newRow("hosted link, nothing set") << QString() << hosted + "/invite/" + kToken << true;
    }
    void ownLinks()
    {
        QFETCH(QString, setting);
        QFETCH(QString, text);
        QFETCH(bool, offered);
        // An empty cell leaves the variable unset, which differs from an empty text. The object
        // needs a name: a temporary would be gone before isOwnInviteLink reads the environment.
        const testsupport::ScopedEnvironment web(
            "KORVANA_WEB_URL", setting.isEmpty() ? std::nullopt : std::optional<QByteArray>(setting.toUtf8()));
        QCOMPARE(isOwnInviteLink(text), offered);
    }
};

QTEST_GUILESS_MAIN(TestJoinLink)
#include "tst_joinlink.moc"
