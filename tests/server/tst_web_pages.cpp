// The web application's link pages on the local backend, over raw HTTP: the
// client's review page shows exactly its version (shots in order, user text
// escaped, images from that version's copies only) and says nothing for a
// link switched off, expired, deleted, unfinished or unknown; feedback and
// approvals posted through its form land in the version, are checked for
// length and kind and limited per address; a member's reply shows; the
// invite and team-invite pages tell what a link joins and when it no longer
// works; the public shot list follows its switch; texts follow the browser's
// language.
// KORVANA_TEST_NEEDS_BACKEND

#include "RawHttp.h"
#include "ShotProcedureTestUtil.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using servertest::newId;
using servertest::Reply;
using shottest::fullShotBody;
using shottest::User;

namespace {

// The exact Content-Security-Policy value expected of the review, invite and public list pages and
// of the page for a dead link. The tests compare the whole header, so a directive added, dropped
// or moved on the server has to be changed here as well.
const QByteArray kPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                           "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// Joins the fields in the given order as name=value pairs. Names and values are percent-encoded,
// so an & or = or line break typed into a text cannot start a new field: 王 goes out as %E7%8E%8B,
// and an empty shot as "shot=". The expansion matters to the size tests, where the post grows far
// beyond its character count.
QByteArray formBody(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[k, v] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    return out;
}

QString html(const Reply &r)
{
    return QString::fromUtf8(r.body);
}

// Text as the pages write it into HTML.
QString escaped(const QString &text)
{
    // The ampersand has to be replaced first. Done after the others, it would escape their results
    // again and turn < into &amp;lt; instead of &lt;. The copy is needed because replace() changes
    // the string it is called on.
    QString out = text;
    return out.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"))
        .replace(u'"', QLatin1String("&quot;"))
        .replace(u'\'', QLatin1String("&#39;"));
}

} // namespace

// Checks the web pages from outside. initTestCase() builds one owner with two projects; most tests
// then publish a version of their own with publish(), open or post to its link without a session,
// and read the stored result back through the owner's calls or the service key. Because every
// publish gives a new token and new review shot ids, feedback and hourly limits of one test do not
// reach another. The projects and their live shots are shared, so a test that changes those rows
// has to put them back.
class TestWebPages : public QObject
{
    Q_OBJECT

private:
    shottest::Backend m_be;
    QNetworkAccessManager m_net;
    // Owns both projects. Its token publishes versions and reads feedback back, while the
    // visitor's requests made by get() and post() carry no session.
    User m_owner;
    QString m_project;      // three shots, the first with two images
    QString m_otherProject; // one shot with an image
    // Ids of the live shots of m_project in list order. They differ from the ids in
    // Version::shots, which name the frozen rows of one publication; a review link does not accept
    // a live id.
    QStringList m_shots;
    // Storage keys of the first shot's two images, in page order. publicShotListFollowsItsSwitch()
    // needs them to restore the row it changes.
    QStringList m_imageKeys;
    // Common start of the uploaded pictures. Each upload appends its own ending ('0', '1' or
    // "other"), so a compared body tells which image was served.
    QByteArray m_image;

    // What a test needs of one publication. An empty token means that publishing failed, and shots
    // is then empty too, so check one of them before indexing into the list.
    struct Version
    {
        QString id;
        QString token;
        QStringList shots; // review shot ids in order
    };

    // Publishes as the owner, then reads the version back to learn the ids of its frozen shots,
    // which the publish answer is not used for. Passing the id of an existing unfinished version
    // continues that one; without an id a new one is made. A status other than 200 gives an empty
    // Version.
    Version publish(const QString &project, const QString &title = QStringLiteral("V"), QString id = {})
    {
        if (id.isEmpty())
            id = newId();
        // Ids are sent in upper case here and in the other calls, while Version::id keeps the
        // spelling it was made with. Later lookups compare that spelling with the ids the server
        // returns.
        const Reply r = m_be.callJson("POST", QStringLiteral("/functions/v1/review-publish"),
                                      QJsonObject{{"projectId", project.toUpper()}, {"requestId", id.toUpper()},
                                                  {"title", title}},
                                      m_owner.token);
        if (r.status != 200)
            return {};
        Version v{id, r.json.value(QLatin1String("token")).toString(), {}};
        // The shots are kept in the order of this answer; reviewPageShowsItsVersion() relies on it
        // when it checks the order on the page.
        const Reply detail = m_be.rpc(QStringLiteral("get_project_review"), {{"p_review_id", id.toUpper()}}, m_owner.token);
        for (const QJsonValue &s : detail.json.value(QLatin1String("shots")).toArray())
            v.shots.append(s.toObject().value(QLatin1String("id")).toString());
        return v;
    }

    // Opens a page as a visitor. The language header is added only when a language is given, so
    // the default argument leaves the choice to the server.
    Reply get(const QString &path, const QByteArray &language = {})
    {
        servertest::Headers headers;
        if (!language.isEmpty())
            headers.append({"Accept-Language", language});
        return m_be.call("GET", path, {}, {}, headers);
    }

    // A form post as a browser sends it: no key, no session; the redirect
    // it answers is not followed.
    Reply post(const QString &token, const QList<std::pair<QString, QString>> &fields,
               const QByteArray &type = "application/x-www-form-urlencoded")
    {
        QNetworkRequest req(QUrl(servertest::fixture().api + QStringLiteral("/r/") + token));
        req.setRawHeader("Content-Type", type);
        // With automatic redirects the test would see the page behind the redirect with status
        // 200, and neither the 303 nor its Location header could be checked.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return servertest::finish(m_net.post(req, formBody(fields)), 60000);
    }

    // Reads the stored feedback the way a member of the project gets it, not from what the page
    // shows. Tests use it to tell a post that was merely answered from one that was stored.
    QJsonArray feedbackOf(const QString &review)
    {
        return m_be.rpc(QStringLiteral("get_project_review"), {{"p_review_id", review.toUpper()}}, m_owner.token)
            .json.value(QLatin1String("feedback"))
            .toArray();
    }

    // Stores the bytes under project/shot/new id.jpg and returns that key, or an empty string if
    // the upload is refused. The name ends in .jpg whatever the bytes are, which
    // imagesComeFromTheVersionsCopiesOnly() uses to store a page under a picture's name.
    QString uploadImage(const QString &project, const QString &shot, const QByteArray &bytes)
    {
        const QString key = QStringLiteral("%1/%2/%3.jpg").arg(project, shot, newId());
        return m_be.upload(QStringLiteral("shot-reference-images"), key, bytes, m_owner.token).status == 200 ? key
                                                                                                            : QString();
    }

private Q_SLOTS:
    // Qt Test runs initTestCase() first and the other slots in the order declared here, each once
    // per row of its _data slot where there is one.
    void initTestCase();
    void reviewPageShowsItsVersion();
    void unavailableLinksShowNothing_data();
    void unavailableLinksShowNothing();
    void publicationDateIsWhenTheVersionWentPublic();
    void imagesComeFromTheVersionsCopiesOnly();
    void feedbackAndApprovalLandInTheVersion();
    void refusedFeedback_data();
    void refusedFeedback();
    void lineBreaksCountAsTheFormCountsThem();
    void formsStateTheirLimit_data();
    void formsStateTheirLimit();
    void longFeedbackComesBackWithItsText_data();
    void longFeedbackComesBackWithItsText();
    void tooLargePostAnsweredFromItsHead();
    void sameFormSentTwiceIsStoredOnce();
    void feedbackIsLimitedPerHourAndVersion();
    void invitePages_data();
    void invitePages();
    void publicShotListFollowsItsSwitch();
    void language_data();
    void language();
};

void TestWebPages::initTestCase()
{
    // A skip inside initTestCase() skips the whole class, so no test runs against a backend that
    // is not there.
    if (!m_be.open())
        QSKIP("no backend fixture");
    m_owner = m_be.signUp(QStringLiteral("web-pages"));
    QVERIFY(m_owner.isValid());
    // The name holds <, >, & and quotes, so each page that shows it has to escape it. The tests
    // look for the escaped form and for the absence of the raw one.
    m_project = m_be.createProject(m_owner.token, QStringLiteral("<b>试映</b> & \"片\""));
    m_otherProject = m_be.createProject(m_owner.token, QStringLiteral("别的项目"));
    QVERIFY(!m_project.isEmpty() && !m_otherProject.isEmpty());

    // The length of 16 covers the four leading bytes and the 12 characters of " page image ". The
    // leading bytes are those of a JPEG file, which matches the image/jpeg the image test expects;
    // the new id makes the content differ from run to run.
    m_image = QByteArray("\xFF\xD8\xFF\xE0 page image ", 16) + newId().toLatin1();
    const QStringList numbers{QStringLiteral("1A"), QStringLiteral("2"), QStringLiteral("3")};
    for (int i = 0; i < 3; ++i) {
        const QString shot = newId();
        // Each text carries the shot's index, so a test can look for text i behind the anchor of
        // shot i. The take note is the on-set record: it is stored here precisely so that its
        // absence from the public pages means something.
        QJsonObject body = fullShotBody(shot, m_project, i, numbers.at(i));
        body.insert(QStringLiteral("p_content"), QStringLiteral("<script>alert(%1)</script>推门 & 进屋").arg(i));
        body.insert(QStringLiteral("p_dialogue"), QStringLiteral("你来了 %1").arg(i));
        body.insert(QStringLiteral("p_note"), QStringLiteral("逆光 %1").arg(i));
        body.insert(QStringLiteral("p_take_note"), QStringLiteral("现场记录 %1").arg(i));
        // Only the first shot gets images. The second one stays without, and the tests use it to
        // check that asking for its image 1 answers 404.
        if (i == 0) {
            for (int n = 0; n < 2; ++n)
                m_imageKeys.append(uploadImage(m_project, shot, m_image + char('0' + n)));
            body.insert(QStringLiteral("p_ref_image_paths"), QJsonArray::fromStringList(m_imageKeys));
        }
        QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, m_owner.token).status, 204);
        m_shots.append(shot);
    }
    // A second project with an image of its own supplies the foreign shot and foreign storage key
    // that must not open through a link of m_project.
    const QString otherShot = newId();
    QJsonObject other = fullShotBody(otherShot, m_otherProject, 0, QStringLiteral("9"));
    other.insert(QStringLiteral("p_ref_image_paths"),
                 QJsonArray{uploadImage(m_otherProject, otherShot, m_image + "other")});
    QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), other, m_owner.token).status, 204);
}

// The version as published: project, number, title, the three shots in their
// order with their texts and image addresses, the forms; every text escaped,
// the on-set record absent; the page's headers.
void TestWebPages::reviewPageShowsItsVersion()
{
    const Version v = publish(m_project, QStringLiteral("<script>x()</script>调整开场"));
    QCOMPARE(v.shots.size(), 3);
    const Reply r = get(QStringLiteral("/r/") + v.token);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    QCOMPARE(r.headers.value("content-security-policy"), kPolicy);
    QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(r.headers.value("cache-control"), QByteArray("no-store"));
    QCOMPARE(r.headers.value("referrer-policy"), QByteArray("no-referrer"));
    // Both sides are checked from here on: the escaped text has to be present and the raw tag
    // absent, since a page could contain both.
    const QString page = html(r);
    QVERIFY(page.contains(QStringLiteral("&lt;b&gt;试映&lt;/b&gt; &amp; &quot;片&quot;")));
    QVERIFY(page.contains(QStringLiteral("&lt;script&gt;x()&lt;/script&gt;调整开场")));
    QVERIFY(!page.contains(QStringLiteral("<script>x()")));
    QVERIFY(!page.contains(QStringLiteral("<script>alert")));
    QVERIFY(!page.contains(QStringLiteral("<b>试映")));
    QVERIFY(!page.contains(QStringLiteral("现场记录")));
    // Only the V is compared. The number behind it counts the versions of m_project, and the tests
    // of this class keep publishing more of them.
    QVERIFY(page.contains(QStringLiteral("id=\"version-number\">V")));
    // Starting at -1 lets one comparison check presence and order. A missing shot gives indexOf()
    // == -1, which is not greater than -1, and a shot placed before its predecessor gives a
    // smaller position.
    qsizetype last = -1;
    for (int i = 0; i < 3; ++i) {
        const qsizetype at = page.indexOf(QStringLiteral("id=\"shot-%1\"").arg(v.shots.at(i)));
        QVERIFY2(at > last, qPrintable(QString::number(i)));
        last = at;
        // The search starts at the shot's own anchor and has to end behind it. A text that stands
        // only in an earlier shot is not found and gives -1, which fails as well.
        QVERIFY(page.indexOf(QStringLiteral("&lt;script&gt;alert(%1)&lt;/script&gt;推门 &amp; 进屋").arg(i), at) > at);
        QVERIFY(page.indexOf(QStringLiteral("你来了 %1").arg(i), at) > at);
        QVERIFY(page.indexOf(QStringLiteral("逆光 %1").arg(i), at) > at);
    }
    QVERIFY(page.contains(QStringLiteral(">镜头 1A<")));
    // Image addresses count from 1, so the two images of the first shot are /1 and /2. The
    // two-argument arg() fills %1 and %2 in one go, and the second call fills the remaining %3.
    for (int n = 1; n <= 2; ++n)
        QVERIFY(page.contains(QStringLiteral("src=\"/r/%1/images/%2/%3\"").arg(v.token, v.shots.at(0)).arg(n)));
    QVERIFY(!page.contains(QStringLiteral("/images/%1/").arg(v.shots.at(1))));
    // Five forms: one for each of the three shots, one for the whole version and one for the
    // approval.
    QCOMPARE(page.count(QStringLiteral("<form class=\"compose\" method=\"post\" action=\"/r/") + v.token), 5);
    QVERIFY(page.contains(QStringLiteral("还没有反馈。")));
}

// Every way a link can open nothing answers the same page, with nothing of
// the version in it, and takes no feedback.
void TestWebPages::unavailableLinksShowNothing_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : {"switched off", "expired", "deleted", "unfinished", "unknown", "odd characters"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void TestWebPages::unavailableLinksShowNothing()
{
    QFETCH(QString, how);
    // Not const, because the last two cases keep the published version and change only the token
    // used to reach it.
    Version v = publish(m_project, QStringLiteral("不可见的版本"));
    QVERIFY(!v.token.isEmpty());
    const QString filter = QStringLiteral("id=eq.") + v.id;
    if (how == QLatin1String("switched off")) {
        QCOMPARE(m_be.rpc(QStringLiteral("set_project_review_enabled"), {{"p_review_id", v.id.toUpper()}, {"p_enabled", false}},
                          m_owner.token)
                     .status,
                 204);
    } else if (how == QLatin1String("expired")) {
        // The expiry is written straight to the row with the service key. Qt::ISODate drops the
        // fraction of the second, which can only move the time further into the past, so one
        // second is enough.
        QCOMPARE(m_be.callJson("PATCH", QStringLiteral("/rest/v1/project_reviews?") + filter,
                               QJsonObject{{"expires_at", QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODate)}},
                               m_be.serviceKey())
                     .status,
                 204);
    } else if (how == QLatin1String("deleted")) {
        QCOMPARE(m_be.rpc(QStringLiteral("delete_project_review"),
                          {{"p_project_id", m_project.toUpper()}, {"p_review_id", v.id.toUpper()}}, m_owner.token)
                     .status,
                 204);
    } else if (how == QLatin1String("unfinished")) {
        QCOMPARE(m_be.callJson("PATCH", QStringLiteral("/rest/v1/project_reviews?") + filter,
                               QJsonObject{{"ready", false}}, m_be.serviceKey())
                     .status,
                 204);
    } else if (how == QLatin1String("unknown")) {
        v.token = QStringLiteral("0123456789abcdef0123456789abcdef");
    } else {
        // Appends an encoded apostrophe, < and x to a real token. The link in front of them is
        // still open, so a server that ignored or cut off the odd tail would show the version and
        // fail the test.
        v.token += QStringLiteral("%27%3Cx");
    }
    const Reply r = get(QStringLiteral("/r/") + v.token);
    QCOMPARE(r.status, 404);
    QCOMPARE(r.headers.value("content-security-policy"), kPolicy);
    const QString page = html(r);
    QVERIFY(page.contains(QStringLiteral("链接已失效")));
    // The title, the project's name, the shots' texts, a form and an image: none of them may
    // remain on the page, or the answer would tell that the link once led somewhere.
    for (const QString &absent : {QStringLiteral("不可见的版本"), QStringLiteral("试映"), QStringLiteral("推门"),
                                  QStringLiteral("你来了"), QStringLiteral("<form"), QStringLiteral("<img")})
        QVERIFY2(!page.contains(absent), qPrintable(absent));
    // The image address has to close together with the page, since somebody may have kept it from
    // the time the link worked.
    if (!v.shots.isEmpty())
        QCOMPARE(get(QStringLiteral("/r/%1/images/%2/1").arg(v.token, v.shots.at(0))).status, 404);
    const Reply sent = post(v.token, {{"kind", "comment"}, {"shot", ""}, {"name", "客户"}, {"body", "看不到"}});
    QCOMPARE(sent.status, 404);
    // The rows are counted where the version still exists and the post went to its own token.
    // After a deletion there is no version left, and the other two cases posted to a token that is
    // not this version's.
    if (how != QLatin1String("deleted") && how != QLatin1String("unknown") && how != QLatin1String("odd characters"))
        QCOMPARE(m_be.adminRows(QStringLiteral("project_review_feedback"), QStringLiteral("review_id=eq.") + v.id).size(),
                 0);
}

// An image is served only as one of this version's own copies, by position,
// and only when its bytes are a picture; nothing of another version or
// project, nor a key a changed row points outside the copies.
// A publish interrupted after its first step and continued weeks later
// shows the day it was continued as its publication, 30 days before the
// end of its link's validity.
void TestWebPages::publicationDateIsWhenTheVersionWentPublic()
{
    const QString id = newId();
    // Builds the state of an interrupted publish. The counter starts at 1 or goes up by one, and
    // the unfinished row takes that number. The row was created 40 days ago and expired 10 days
    // ago, so its original 30 days are over before it is continued.
    QVERIFY(servertest::ownerSql(
        QStringLiteral("insert into public.project_review_counters as c (project_id, last_version) values ('%1', 1)"
                       " on conflict (project_id) do update set last_version = c.last_version + 1;"
                       " insert into public.project_reviews (id, project_id, version, title, ready, created_at, expires_at)"
                       " select '%2', '%1', last_version, '中断', false, now() - interval '40 days',"
                       " now() - interval '10 days' from public.project_review_counters where project_id = '%1';")
            .arg(m_project, id)));
    // A minute of tolerance on either side allows for a difference between the clocks of test and
    // server and for fractions of a second lost in the page's time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    // Passing the same id makes this a continuation of the row inserted above, not a new version.
    const Version v = publish(m_project, QStringLiteral("中断"), id);
    QVERIFY(!v.token.isEmpty());
    const QString page = html(get(QStringLiteral("/r/") + v.token));
    static const QRegularExpression times(QStringLiteral("<time datetime=\"([^\"]+)\""));
    QList<QDateTime> shown;
    for (const QRegularExpressionMatch &m : times.globalMatch(page))
        shown.append(QDateTime::fromString(m.captured(1), Qt::ISODate));
    // The first two time elements of the page are read as publication and expiry, in that order.
    // Another time element placed before them would break this test.
    QVERIFY2(shown.size() >= 2, qPrintable(page));
    const QDateTime published = shown.at(0);
    const QDateTime expires = shown.at(1);
    QVERIFY2(published >= before && published <= QDateTime::currentDateTimeUtc().addSecs(60),
             qPrintable(published.toString(Qt::ISODate)));
    // daysTo() compares calendar dates and ignores the time of day. Had the page kept the original
    // creation date, the check of published above would fail, being 40 days off.
    QCOMPARE(published.daysTo(expires), 30);
}

void TestWebPages::imagesComeFromTheVersionsCopiesOnly()
{
    // Two versions of the same project and one of another, so that the addresses below can mix a
    // valid token with a shot that exists but belongs elsewhere.
    const Version v = publish(m_project);
    const Version second = publish(m_project);
    const Version other = publish(m_otherProject);
    QVERIFY(!v.token.isEmpty() && !second.token.isEmpty() && !other.token.isEmpty());

    const QString base = QStringLiteral("/r/%1/images/").arg(v.token);
    for (int n = 1; n <= 2; ++n) {
        const Reply r = get(base + v.shots.at(0) + u'/' + QString::number(n));
        QCOMPARE(r.status, 200);
        // The address counts from 1 and the uploaded endings from '0': for n = 1 the expected
        // ending is '0', for n = 2 it is '1'. This also shows that the order of the images is
        // kept.
        QCOMPARE(r.body, m_image + char('0' + n - 1));
        QCOMPARE(r.headers.value("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
    }
    // Each address differs from a working one in a single part, the position, the shot or the
    // token, so a 404 can be traced to that part.
    const QStringList refused{
        base + v.shots.at(0) + QStringLiteral("/3"),           // past the last image
        base + v.shots.at(0) + QStringLiteral("/0"),
        base + v.shots.at(0) + QStringLiteral("/x"),
        base + v.shots.at(1) + QStringLiteral("/1"),           // a shot without images
        base + second.shots.at(0) + QStringLiteral("/1"),      // another version of the project
        base + other.shots.at(0) + QStringLiteral("/1"),       // another project
        base + m_shots.at(0) + QStringLiteral("/1"),           // the live shot, not the frozen one
        QStringLiteral("/r/%1/images/%2/1").arg(other.token, v.shots.at(0)), // this shot through another link
    };
    for (const QString &path : refused)
        QVERIFY2(get(path).status == 404, qPrintable(path));

    // A frozen row pointing at the live image, or at another version's copy.
    const QString secondCopy =
        m_be.adminRows(QStringLiteral("project_review_shots"), QStringLiteral("id=eq.") + second.shots.at(0))
            .at(0)[QLatin1String("image_paths")]
            .toArray()
            .at(0)
            .toString();
    QVERIFY(!secondCopy.isEmpty());
    // Both keys name pictures that really exist in storage. The 404 therefore comes from where the
    // key points and not from a missing file. The row changed belongs to v, which no other test
    // uses.
    for (const QString &key : {m_imageKeys.at(0), secondCopy}) {
        QVERIFY(servertest::ownerSql(QStringLiteral("update public.project_review_shots set image_paths = array['%1'] "
                                                    "where id = '%2'")
                                         .arg(key, v.shots.at(0))));
        QVERIFY2(get(base + v.shots.at(0) + QStringLiteral("/1")).status == 404, qPrintable(key));
    }

    // A stored "image" that is a page is never served.
    const QString shot = newId();
    const QString project = m_be.createProject(m_owner.token, QStringLiteral("页面冒充图片"));
    // The page is stored under a .jpg key and published like a real image, so its address is a
    // proper one of this version. What is left to refuse it by is its content.
    const QString key = uploadImage(project, shot, "<html><script>alert(1)</script></html>");
    QJsonObject body = fullShotBody(shot, project, 0, QStringLiteral("1"));
    body.insert(QStringLiteral("p_ref_image_paths"), QJsonArray{key});
    QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, m_owner.token).status, 204);
    const Version fake = publish(project);
    QCOMPARE(get(QStringLiteral("/r/%1/images/%2/1").arg(fake.token, fake.shots.at(0))).status, 404);
}

// Feedback on a shot, on the whole version and an approval: stored in the
// version as the application reads it, counted in its list, shown on the
// page with the names escaped; a member's reply shows under its item.
void TestWebPages::feedbackAndApprovalLandInTheVersion()
{
    const Version v = publish(m_project);
    // The blanks around the name are expected to be trimmed, while its markup is stored as typed
    // and escaped only when a page shows it; the checks below look at both ends.
    const Reply onShot = post(v.token, {{"kind", "comment"}, {"shot", v.shots.at(1)}, {"name", "  <i>王</i>  "},
                                        {"body", "开场\n再亮一点"}, {"lang", "zh-Hans"}});
    QCOMPARE(onShot.status, 303);
    // The redirect carries the chosen language, the kind that was sent and the place it was sent
    // from, and its fragment leads the browser back to that shot.
    QCOMPARE(onShot.headers.value("location"),
             QStringLiteral("/r/%1?lang=zh-Hans&sent=comment&at=%2#shot-%2").arg(v.token, v.shots.at(1)).toLatin1());
    QCOMPARE(post(v.token, {{"kind", "comment"}, {"shot", ""}, {"name", "李"}, {"body", "整体节奏偏慢"}}).status, 303);
    // An approval is taken with an empty text, unlike a comment, and returns to the approval form
    // by the fixed name "approve" in place of a shot id.
    const Reply approval = post(v.token, {{"kind", "approved"}, {"shot", ""}, {"name", "王"}, {"body", ""}});
    QCOMPARE(approval.status, 303);
    QVERIFY(approval.headers.value("location").contains("sent=approved&at=approve#approve"));

    const QJsonArray items = feedbackOf(v.id);
    QCOMPARE(items.size(), 3);
    // The three posts have different texts, so the text can serve as the key and the order of the
    // answer does not matter. The approval is found under the empty string.
    QHash<QString, QJsonObject> byBody;
    for (const QJsonValue &i : items)
        byBody.insert(i.toObject().value(QLatin1String("body")).toString(), i.toObject());
    const QJsonObject shotItem = byBody.value(QStringLiteral("开场\n再亮一点"));
    QCOMPARE(shotItem.value(QLatin1String("author_name")).toString(), QStringLiteral("<i>王</i>"));
    QCOMPARE(shotItem.value(QLatin1String("kind")).toString(), QStringLiteral("comment"));
    QCOMPARE(shotItem.value(QLatin1String("shot_id")).toString(), v.shots.at(1));
    QVERIFY(byBody.value(QStringLiteral("整体节奏偏慢")).value(QLatin1String("shot_id")).isNull());
    QCOMPARE(byBody.value(QString()).value(QLatin1String("kind")).toString(), QStringLiteral("approved"));
    const QJsonArray versions =
        m_be.rpc(QStringLiteral("list_project_reviews"), {{"p_project_id", m_project.toUpper()}}, m_owner.token).array;
    for (const QJsonValue &row : versions)
        if (row.toObject().value(QLatin1String("id")).toString() == v.id) {
            // The two comments count as unresolved and the approval does not; it has a count of
            // its own.
            QCOMPARE(row.toObject().value(QLatin1String("unresolved")).toInteger(), 2);
            QCOMPARE(row.toObject().value(QLatin1String("approvals")).toInteger(), 1);
        }

    // The fragment is cut off because a browser keeps it to itself and never sends it to the
    // server. The query stays, as it makes the page show the thanks.
    const QString sentPage = html(get(QString::fromLatin1(onShot.headers.value("location")).section(u'#', 0, 0)));
    QVERIFY(sentPage.contains(QStringLiteral("反馈已提交，谢谢！")));
    QVERIFY(sentPage.contains(QStringLiteral("&lt;i&gt;王&lt;/i&gt;")));
    QVERIFY(!sentPage.contains(QStringLiteral("<i>王")));
    const qsizetype shotAt = sentPage.indexOf(QStringLiteral("id=\"shot-%1\"").arg(v.shots.at(1)));
    QVERIFY(sentPage.indexOf(QStringLiteral("开场\n再亮一点"), shotAt) > shotAt);
    QVERIFY(sentPage.indexOf(QStringLiteral("<span class=\"label\">已确认此版本")) > sentPage.indexOf(QStringLiteral("id=\"overall\"")));

    // The reply contains markup too, since a member's text goes onto the client's page and has to
    // be escaped there like the client's own.
    QCOMPARE(m_be.rpc(QStringLiteral("resolve_review_feedback"),
                      {{"p_feedback_id", shotItem.value(QLatin1String("id")).toString().toUpper()},
                       {"p_reply", QStringLiteral("<u>已调亮</u>")},
                       {"p_resolved", true}},
                      m_owner.token)
                 .status,
             204);
    const QString replied = html(get(QStringLiteral("/r/") + v.token));
    // The searches below start at this item's marker, so reply and state have to stand behind the
    // feedback they belong to.
    const qsizetype itemAt = replied.indexOf(QStringLiteral("data-feedback-id=\"%1\"")
                                                 .arg(shotItem.value(QLatin1String("id")).toString()));
    QVERIFY(itemAt > 0);
    QVERIFY(replied.indexOf(QStringLiteral("团队回复"), itemAt) > itemAt);
    QVERIFY(replied.indexOf(QStringLiteral("&lt;u&gt;已调亮&lt;/u&gt;"), itemAt) > itemAt);
    QVERIFY(replied.indexOf(QStringLiteral("已处理"), itemAt) > itemAt);
}

void TestWebPages::refusedFeedback_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("shot"); // -1: none, 0..2: a shot of the version, 9: a shot of another version
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QByteArray form = "application/x-www-form-urlencoded";
    QTest::newRow("no name") << form << "comment" << 0 << "  " << "再亮一点" << 422 << "请填写你的名字。";
    QTest::newRow("blank text") << form << "comment" << -1 << "王" << " \n " << 422 << "请填写意见内容。";
    // One character over the bound of 60 that the name field states. The next row does the same
    // for the text with its 2000.
    QTest::newRow("name of 61") << form << "comment" << -1 << QString(61, u'名') << "好" << 422 << "内容过长";
    QTest::newRow("text of 2001") << form << "comment" << -1 << "王" << QString(2001, u'字') << 422 << "内容过长";
    QTest::newRow("unknown kind") << form << "delete" << -1 << "王" << "好" << 422 << "无法提交";
    QTest::newRow("shot of another version") << form << "comment" << 9 << "王" << "好" << 422 << "无法提交";
    QTest::newRow("approval of one shot") << form << "approved" << 0 << "王" << "" << 422 << "无法提交";
    QTest::newRow("control character") << form << "comment" << -1 << "王" << QStringLiteral("a\x01b") << 422
                                       << "无法提交";
    QTest::newRow("line break in the name") << form << "comment" << -1 << "王\n李" << "好" << 422 << "无法提交";
    // The fields are sent form-encoded as in the other rows and only the declared type differs.
    // This is refused with 400, before the fields themselves count.
    QTest::newRow("JSON body") << QByteArray("application/json") << "comment" << -1 << "王" << "好" << 400
                               << "请求无效";
}

// Refused posts store nothing and answer the page with the reason, the typed
// text kept in its form.
void TestWebPages::refusedFeedback()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, kind);
    QFETCH(int, shot);
    QFETCH(QString, name);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    const Version v = publish(m_project);
    const Version other = publish(m_project);
    // Turns the column into an id: -1 gives an empty one, 9 the first shot of the other version,
    // and 0 to 2 a shot of the version posted to. The foreign shot is a real one of the same
    // project, so it must be refused for its version and not for being unknown.
    const QString shotId = shot < 0 ? QString() : shot == 9 ? other.shots.at(0) : v.shots.at(shot);
    const Reply r = post(v.token, {{"kind", kind}, {"shot", shotId}, {"name", name}, {"body", body}}, type);
    QCOMPARE(r.status, status);
    const QString page = html(r);
    QVERIFY2(page.contains(message), r.body.constData());
    QCOMPARE(feedbackOf(v.id).size(), 0);
    // The size bound leaves out the row of 2001 characters, whose return
    // longFeedbackComesBackWithItsText() checks. The text is compared as it is, since these rows
    // contain nothing that HTML escapes.
    if (status == 422 && !body.trimmed().isEmpty() && body.size() < 100 && !body.contains(u'\x01'))
        QVERIFY2(page.contains(QStringLiteral(">%1</textarea>").arg(body)), r.body.constData());
}

// Every feedback form states its text's limit beside the field, for the
// counter of web.js to count against, and cuts nothing that is pasted (no
// maxlength on the text area).
void TestWebPages::formsStateTheirLimit_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("note");
    QTest::newRow("zh-Hans") << QByteArray("zh-CN") << "最多 2000 个字";
    QTest::newRow("zh-Hant") << QByteArray("zh-TW") << "最多 2000 個字";
    QTest::newRow("en") << QByteArray("en-GB") << "Up to 2000 characters";
}
void TestWebPages::formsStateTheirLimit()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, note);
    const Version v = publish(m_project);
    const Reply r = get(QStringLiteral("/r/") + v.token, language);
    QCOMPARE(r.status, 200);
    const QString page = html(r);
    // The counts below are compared with the number of forms. A form that lost its limit or its
    // note would make one of them fall short.
    const int forms = int(page.count(QStringLiteral("<form class=\"compose\"")));
    QCOMPARE(forms, 5);
    QCOMPARE(int(page.count(QStringLiteral("<textarea name=\"body\" data-limit=\"2000\""))), forms);
    QCOMPARE(int(page.count(QStringLiteral("class=\"limit\""))), forms);
    QCOMPARE(int(page.count(QStringLiteral(">%1</span>").arg(note))), forms);
    QVERIFY(!page.contains(QRegularExpression(QStringLiteral("<textarea[^>]*maxlength"))));
    // Each field names its note.
    const QRegularExpression described(QStringLiteral("<textarea[^>]*aria-describedby=\"([^\"]+)\""));
    // Follows each text area's aria-describedby to a note with that id. The final count matters:
    // without it a page whose fields name no note at all would pass through an empty loop.
    int found = 0;
    for (auto it = described.globalMatch(page); it.hasNext(); ++found)
        QVERIFY(page.contains(QStringLiteral("<span class=\"limit\" id=\"%1\">").arg(it.next().captured(1))));
    QCOMPARE(found, forms);
}

// A text over the limit, also one pasted far over it (a post larger than
// 64 KiB), comes back in its form, escaped, with the reason and its length;
// nothing is stored. Only a post too large to read comes back without it.
void TestWebPages::longFeedbackComesBackWithItsText_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("shot"); // -1: the whole version's form
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    QTest::newRow("2001 characters") << 2001 << 0 << 422 << true;
    QTest::newRow("100 KB pasted") << 100 * 1024 << -1 << 422 << true;
    // 30000 characters stay below 64 Ki as a count but not as a post. The repeated unit of 18
    // characters takes 60 bytes when encoded, so the text alone comes to about 100000 bytes, over
    // the 65536 this row is meant to pass.
    QTest::newRow("over 64 KiB of escapes") << 30000 << 1 << 422 << true;
    QTest::newRow("2 MB") << 2 * 1024 * 1024 << -1 << 413 << false;
}
void TestWebPages::longFeedbackComesBackWithItsText()
{
    QFETCH(int, length);
    QFETCH(int, shot);
    QFETCH(int, status);
    QFETCH(bool, kept);
    const Version v = publish(m_project);
    // Markup, quotes and line breaks in it, which the page must not read as markup.
    const QString unit = QStringLiteral("<b>\"镜头\" & 'x'</b>\n");
    QString body;
    while (body.size() < length)
        body += unit;
    // Cuts the last unit to reach the exact length: 2001 characters are 111 whole units (1998) and
    // the first three characters of the next.
    body.truncate(length);
    const QString shotId = shot < 0 ? QString() : v.shots.at(shot);
    const QByteArray sent = formBody({{"kind", "comment"}, {"shot", shotId}, {"name", "王"}, {"body", body}});
    // Makes sure that the longer rows really exceed 64 KiB once encoded. Should the unit be
    // changed to text that needs fewer escapes, this fails instead of quietly testing a small
    // post.
    if (length >= 30000)
        QVERIFY(sent.size() > 64 * 1024);
    const Reply r = post(v.token, {{"kind", "comment"}, {"shot", shotId}, {"name", "王"}, {"body", body}});
    QCOMPARE(r.status, status);
    const QString page = html(r);
    QCOMPARE(feedbackOf(v.id).size(), 0);
    QVERIFY2(page.contains(QStringLiteral("role=\"alert\">内容过长：意见最多 2000 个字")), qPrintable(page.left(4000)));
    QVERIFY(!page.contains(QStringLiteral("<b>\"镜头")));
    if (kept) {
        // Counts code points after trimming, the number the page is expected to state. size() on
        // the QString would count a character outside the basic plane, such as an emoji, as two.
        const int characters = int(body.trimmed().toUcs4().size());
        QVERIFY(page.contains(QStringLiteral("这段有 %1 个字").arg(characters)));
        QVERIFY(page.contains(QStringLiteral(">%1</textarea>").arg(escaped(body))));
        QVERIFY(page.contains(QStringLiteral("name=\"name\" maxlength=\"60\" required autocomplete=\"name\" value=\"王\"")));
        // In the form it came from (opened), the reason above it.
        const qsizetype alert = page.indexOf(QStringLiteral("role=\"alert\""));
        // Finds the bounds of the form that was posted: the section of the whole version or the
        // article of the shot. Reason and text both have to lie between them, the reason first, so
        // a text returned in another shot's form fails.
        const qsizetype start = page.indexOf(shot < 0 ? QStringLiteral("id=\"overall\"") : QStringLiteral("id=\"shot-%1\"").arg(shotId));
        const qsizetype end = page.indexOf(shot < 0 ? QStringLiteral("</section>") : QStringLiteral("</article>"), start);
        const qsizetype area = page.indexOf(QStringLiteral(">%1</textarea>").arg(escaped(body)));
        QVERIFY(start >= 0 && start < alert && alert < area && area < end);
        if (shot >= 0) {
            // A shot's form sits in a details element, which hides its content unless it is open.
            // Without the open attribute the visitor would see neither the reason nor the text.
            const qsizetype opened = page.indexOf(QStringLiteral("<details class=\"compose-toggle\" open>"), start);
            QVERIFY(opened > start && opened < end);
        }
    } else {
        QVERIFY(page.contains(QStringLiteral("未能保留")));
        QVERIFY(page.contains(QStringLiteral("></textarea>")));
    }
}

// A post far over the form's limit (40 MiB, no key needed) is answered with
// the page and its reason as soon as its head is in: its body is never read,
// nor held.
void TestWebPages::tooLargePostAnsweredFromItsHead()
{
    const Version v = publish(m_project);
    // A plain socket is used because QNetworkAccessManager would send a body with the request.
    // Here the test decides to send the head alone.
    QTcpSocket socket;
    QVERIFY(rawhttp::open(socket, servertest::fixture().api));
    // Declares 41943040 bytes (40 * 1024 * 1024) and ends the head with the blank line, but sends
    // none of them. A server that waited for the body would not answer, and the read below would
    // fail.
    socket.write("POST /r/" + v.token.toLatin1()
                 + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Content-Length: 41943040\r\n\r\n");
    QByteArray buffer;
    rawhttp::Response r;
    QVERIFY2(rawhttp::read(socket, buffer, &r, 60000), "no answer before the body");
    QCOMPARE(r.status, 413);
    const QString page = QString::fromUtf8(r.body);
    QVERIFY2(page.contains(QStringLiteral("role=\"alert\">内容过长：意见最多 2000 个字")), qPrintable(page.left(4000)));
    QVERIFY(page.contains(QStringLiteral("未能保留")));
    QCOMPARE(feedbackOf(v.id).size(), 0);
}

// A browser sends a text area's line breaks as CR LF, while the form's
// limit of 2000 counts each as one character: a text of 2000 that way is
// taken, and kept with LF line breaks.
void TestWebPages::lineBreaksCountAsTheFormCountsThem()
{
    const Version v = publish(m_project);
    // 19 lines of 99 characters and a line feed make 1900, and the last 100 characters bring the
    // text to exactly 2000. With CR LF it is 2019 characters long, so counting the CR would refuse
    // it.
    QString typed;
    for (int line = 0; line < 19; ++line)
        typed += QString(99, u'字') + u'\n';
    typed += QString(100, u'字');
    QCOMPARE(typed.size(), 2000);
    QString sent = typed;
    sent.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const Reply r = post(v.token, {{"kind", "comment"}, {"shot", ""}, {"name", "王"}, {"body", sent}});
    QVERIFY2(r.status == 303, r.body.constData());
    const QJsonArray items = feedbackOf(v.id);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).toObject().value(QLatin1String("body")).toString(), typed);
}

// A form the browser sends twice (pressed twice, or sent again after its
// answer was lost) stores its feedback once; another form of the page, the
// same form sent with other content, and the same form of the next page
// store their own.
void TestWebPages::sameFormSentTwiceIsStoredOnce()
{
    const Version v = publish(m_project);
    // Loads the page anew on each call and collects the hidden "post" value of each form in page
    // order: the shots first, then the whole version, then the approval. Two calls therefore give
    // the values of two separate page loads.
    auto postIds = [&] {
        static const QRegularExpression field(QStringLiteral("name=\"post\" value=\"([^\"]+)\""));
        QStringList ids;
        for (const QRegularExpressionMatch &m : field.globalMatch(html(get(QStringLiteral("/r/") + v.token))))
            ids.append(m.captured(1));
        return ids;
    };
    const QStringList first = postIds();
    QCOMPARE(first.size(), v.shots.size() + 2); // each shot, the whole version, the approval
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), first.size());

    // With three shots, index 3 is the form of the whole version. Sending this list again
    // unchanged is what a second press of the button does.
    const QList<std::pair<QString, QString>> overall{
        {"kind", "comment"}, {"shot", ""}, {"name", "王"}, {"body", "节奏偏慢"}, {"post", first.at(v.shots.size())}};
    for (int i = 0; i < 2; ++i) {
        // The repeated post is answered with the same 303 as the first, so the visitor sees
        // success both times; that it was stored once shows only in the count below.
        const Reply r = post(v.token, overall);
        QVERIFY2(r.status == 303, r.body.constData());
    }
    QCOMPARE(feedbackOf(v.id).size(), 1);
    const QList<std::pair<QString, QString>> approval{
        {"kind", "approved"}, {"shot", ""}, {"name", "王"}, {"body", ""}, {"post", first.last()}};
    QCOMPARE(post(v.token, approval).status, 303);
    QCOMPARE(post(v.token, approval).status, 303);
    QCOMPARE(feedbackOf(v.id).size(), 2);

    // The form brought back and changed is feedback of its own.
    QList<std::pair<QString, QString>> changed = overall;
    // Entry 3 of the list is the text; the form's "post" value stays the same. The item is stored
    // all the same, so the value alone does not decide what counts as a repetition.
    changed[3].second = QStringLiteral("结尾再短些");
    QCOMPARE(post(v.token, changed).status, 303);
    QCOMPARE(feedbackOf(v.id).size(), 3);

    const QStringList next = postIds();
    QVERIFY(!next.contains(first.at(v.shots.size())));
    QList<std::pair<QString, QString>> again = overall;
    // The reverse case: the same name and text, but the value from a newly loaded page. Saying the
    // same thing again on purpose is kept as a fourth item.
    again.last().second = next.at(v.shots.size());
    QCOMPARE(post(v.token, again).status, 303);
    QCOMPARE(feedbackOf(v.id).size(), 4);
}

// Thirty posts an hour from one address per version; the next is refused,
// while another version still takes feedback from the same address.
void TestWebPages::feedbackIsLimitedPerHourAndVersion()
{
    const Version v = publish(m_project);
    const Version next = publish(m_project);
    // The posts carry different texts and no "post" value, so none of them can be taken for a
    // repetition and all 30 count towards the limit.
    for (int i = 0; i < 30; ++i)
        QCOMPARE(post(v.token, {{"kind", "comment"}, {"shot", ""}, {"name", "王"}, {"body", QString::number(i)}}).status,
                 303);
    const Reply limited = post(v.token, {{"kind", "comment"}, {"shot", ""}, {"name", "王"}, {"body", "再一条"}});
    QCOMPARE(limited.status, 429);
    QVERIFY(html(limited).contains(QStringLiteral("提交较频繁，请稍后再试。")));
    QCOMPARE(feedbackOf(v.id).size(), 30);
    // Taken straight after the refusal and from the same address, which shows that the count is
    // kept per version.
    QCOMPARE(post(next.token, {{"kind", "approved"}, {"shot", ""}, {"name", "王"}, {"body", ""}}).status, 303);
}

void TestWebPages::invitePages_data()
{
    QTest::addColumn<bool>("team");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("shown");
    for (const char *state : {"valid", "revoked", "expired", "unknown"}) {
        // The text expected for a valid invite names the permission for a project and the role for
        // a team; the reasons for a dead link are the same for both kinds.
        QTest::addRow("project %s", state) << false << QString::fromLatin1(state)
                                           << (QLatin1String(state) == QLatin1String("valid") ? "加入后的权限：可编辑"
                                               : QLatin1String(state) == QLatin1String("revoked") ? "已被撤销"
                                               : QLatin1String(state) == QLatin1String("expired") ? "已过期"
                                                                                                  : "不存在");
        QTest::addRow("team %s", state) << true << QString::fromLatin1(state)
                                        << (QLatin1String(state) == QLatin1String("valid") ? "加入后的身份：成员"
                                            : QLatin1String(state) == QLatin1String("revoked") ? "已被撤销"
                                            : QLatin1String(state) == QLatin1String("expired") ? "已过期"
                                                                                               : "不存在");
    }
}

// What a link joins while it is valid (name, permission or role, validity,
// how to join, the link to copy); only the reason once it does not work.
void TestWebPages::invitePages()
{
    QFETCH(bool, team);
    QFETCH(QString, state);
    QFETCH(QString, shown);
    const QString token = newId().remove(u'-');
    // The name contains the first six characters of the token. A page for a dead link can then be
    // checked for both at once: if those characters are missing, it shows neither the name nor the
    // full token.
    const QString name = team ? QStringLiteral("<i>团队</i> ") + token.left(6) : QStringLiteral("<i>项目</i> ") + token.left(6);
    // The revoked invite gets no expiry, so that revoked_at is the one thing that ends it.
    QJsonObject invite{{"token", token}, {"created_by", m_owner.id}};
    if (state == QLatin1String("revoked"))
        invite.insert(QStringLiteral("revoked_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (state == QLatin1String("expired"))
        invite.insert(QStringLiteral("expires_at"), QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODate));
    if (state == QLatin1String("valid"))
        invite.insert(QStringLiteral("expires_at"), QDateTime::currentDateTimeUtc().addDays(7).toString(Qt::ISODate));
    if (team) {
        const QString teamId = newId();
        QCOMPARE(m_be.callJson("POST", QStringLiteral("/rest/v1/teams"),
                               QJsonObject{{"id", teamId}, {"name", name}, {"owner_id", m_owner.id}}, m_be.serviceKey())
                     .status,
                 201);
        invite.insert(QStringLiteral("team_id"), teamId);
        invite.insert(QStringLiteral("team_role"), QStringLiteral("member"));
    } else {
        const QString project = m_be.createProject(m_owner.token, name);
        invite.insert(QStringLiteral("project_id"), project);
        invite.insert(QStringLiteral("permission"), QStringLiteral("editor"));
    }
    // For "unknown" the project or team exists but the invite is never stored, so the token leads
    // to nothing.
    if (state != QLatin1String("unknown"))
        QCOMPARE(m_be.callJson("POST", team ? QStringLiteral("/rest/v1/team_invites") : QStringLiteral("/rest/v1/project_invites"),
                               invite, m_be.serviceKey())
                     .status,
                 201);
    const QString path = (team ? QStringLiteral("/team-invite/") : QStringLiteral("/invite/")) + token;
    const Reply r = get(path);
    const QString page = html(r);
    QCOMPARE(r.headers.value("content-security-policy"), kPolicy);
    QVERIFY2(page.contains(shown), r.body.constData());
    // The product is named by its brand alone.
    QVERIFY(page.contains(QStringLiteral("<span class=\"brand\">Velotide</span>")));
    QVERIFY2(!page.contains(QStringLiteral("Korvana")), r.body.constData());
    // The names made above contain < and > but no other character that needs escaping, so two
    // replacements are enough.
    const QString escapedName = QString(name).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    if (state == QLatin1String("valid")) {
        QCOMPARE(r.status, 200);
        QVERIFY(page.contains(QStringLiteral("id=\"invite-name\">") + escapedName + QStringLiteral("</h1>")));
        QVERIFY(page.contains(QStringLiteral("链接有效至")));
        QVERIFY(page.contains(QStringLiteral("「加入项目」")));
        QVERIFY(page.contains(QStringLiteral("打开 Velotide 桌面应用")));
        // The field to copy from has to hold the full address, server included, since the invited
        // person pastes it into the application.
        QVERIFY(page.contains(QStringLiteral("value=\"%1%2\"").arg(servertest::fixture().api, path)));
    } else {
        QCOMPARE(r.status, 404);
        QVERIFY(!page.contains(token.left(6)));
        QVERIFY(page.contains(QStringLiteral("请向邀请你的人要一个新链接。")));
    }
}

// The shot list while the public link is on (no on-set records, images of
// the project's own folder only); once it is off, nothing.
void TestWebPages::publicShotListFollowsItsSwitch()
{
    // Switching the link on returns its token. The pages under /s/ show the project's live shots,
    // so the ids in m_shots are valid here, unlike under /r/.
    const Reply on = m_be.rpc(QStringLiteral("set_project_share"), {{"p_project_id", m_project.toUpper()}, {"p_enabled", true}},
                              m_owner.token);
    QCOMPARE(on.status, 200);
    const QString token = on.array.at(0)[QLatin1String("token")].toString();
    const Reply page = get(QStringLiteral("/s/") + token);
    QCOMPARE(page.status, 200);
    QCOMPARE(page.headers.value("content-security-policy"), kPolicy);
    const QString text = html(page);
    QVERIFY(text.contains(QStringLiteral("&lt;b&gt;试映&lt;/b&gt;")));
    QVERIFY(text.indexOf(QStringLiteral("id=\"shot-%1\"").arg(m_shots.at(0)))
            < text.indexOf(QStringLiteral("id=\"shot-%1\"").arg(m_shots.at(2))));
    QVERIFY(text.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;推门")));
    QVERIFY(text.contains(QStringLiteral(">中景</dd>")));
    QVERIFY(!text.contains(QStringLiteral("现场记录")));
    QVERIFY(!text.contains(QStringLiteral("<form")));
    const QString base = QStringLiteral("/s/%1/images/").arg(token);
    // Position 2 is the upload with n = 1, so its bytes end in '1'.
    const Reply image = get(base + m_shots.at(0) + QStringLiteral("/2"));
    QCOMPARE(image.status, 200);
    QCOMPARE(image.body, m_image + '1');
    QCOMPARE(get(base + m_shots.at(0) + QStringLiteral("/3")).status, 404);
    QCOMPARE(get(base + m_shots.at(1) + QStringLiteral("/1")).status, 404);

    // A shot of another project through this link; a key of another
    // project's folder on a shot of this one.
    const QString otherShot =
        m_be.adminRows(QStringLiteral("shots"), QStringLiteral("project_id=eq.") + m_otherProject).at(0)[QLatin1String("id")].toString();
    QCOMPARE(get(base + otherShot + QStringLiteral("/1")).status, 404);
    const QString otherKey =
        m_be.adminRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + otherShot).at(0)[QLatin1String("ref_image_paths")]
            .toArray()
            .at(0)
            .toString();
    // Leaves the first key in place and points the second at a picture that exists in the other
    // project's folder. The first image must still be served and the second not, so the check is
    // made for each key and not for the whole shot.
    QVERIFY(servertest::ownerSql(QStringLiteral("update public.shots set ref_image_paths = array['%1', '%2'] where id = '%3'")
                                     .arg(m_imageKeys.at(0), otherKey, m_shots.at(0))));
    QCOMPARE(get(base + m_shots.at(0) + QStringLiteral("/1")).status, 200);
    QCOMPARE(get(base + m_shots.at(0) + QStringLiteral("/2")).status, 404);
    // Puts the row back, because the shot belongs to the shared project, which language()
    // publishes afterwards.
    QVERIFY(servertest::ownerSql(QStringLiteral("update public.shots set ref_image_paths = array['%1', '%2'] where id = '%3'")
                                     .arg(m_imageKeys.at(0), m_imageKeys.at(1), m_shots.at(0))));

    QCOMPARE(m_be.rpc(QStringLiteral("set_project_share"), {{"p_project_id", m_project.toUpper()}, {"p_enabled", false}},
                      m_owner.token)
                 .status,
             200);
    // The same token as before. The image address is tried once more below, since it must close
    // together with the list.
    const Reply off = get(QStringLiteral("/s/") + token);
    QCOMPARE(off.status, 404);
    QVERIFY(html(off).contains(QStringLiteral("这个公开链接已关闭或不存在。")));
    QVERIFY(!html(off).contains(QStringLiteral("试映")));
    QCOMPARE(get(base + m_shots.at(0) + QStringLiteral("/1")).status, 404);
}

void TestWebPages::language_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("default") << "" << QByteArray() << "zh-Hans" << "客户审阅";
    QTest::newRow("English browser") << "" << QByteArray("en-US,en;q=0.9") << "en" << "Client review";
    QTest::newRow("Taiwan") << "" << QByteArray("zh-TW,zh;q=0.8") << "zh-Hant" << "客戶審閱";
    // Weight decides and not the order in the header: French weighs most but is not among the
    // expected languages, so English with 0.8 comes before Chinese with 0.5.
    QTest::newRow("by weight") << "" << QByteArray("fr;q=1, zh-CN;q=0.5, en;q=0.8") << "en" << "Client review";
    // A language chosen in the address wins over the browser's header, which asks for English
    // here.
    QTest::newRow("chosen") << "?lang=zh-Hant" << QByteArray("en") << "zh-Hant" << "客戶審閱";
}

void TestWebPages::language()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, accept);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    const Version v = publish(m_project);
    const QString page = html(get(QStringLiteral("/r/") + v.token + query, accept));
    QVERIFY(page.contains(QStringLiteral("<html lang=\"%1\">").arg(lang)));
    QVERIFY(page.contains(QStringLiteral("<span class=\"kind\">%1</span>").arg(text)));
    // The form carries the language along as a hidden field, from which the answer to a post can
    // keep it; feedbackAndApprovalLandInTheVersion() sees it return in the redirect.
    QVERIFY(page.contains(QStringLiteral("name=\"lang\" value=\"%1\"").arg(lang)));
}

// Runs the class with a QCoreApplication, which gives the network calls their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestWebPages)
#include "tst_web_pages.moc"
