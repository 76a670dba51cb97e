// Shot comments and the shot-table layout record against the local backend
// (KORVANA_TEST_NEEDS_BACKEND), and the decoding of their answers as tables.

#include "SyncTestUtil.h"

#include "backend/SyncStatus.h"
#include "cloudsync/ShotCommentSync.h"
#include "cloudsync/ShotTableLayoutSync.h"
#include "model/UnsentComment.h"

#include <QMessageAuthenticationCode>
#include <QTest>
#include <QUrlQuery>

using namespace synctest;
using namespace cloudsync;

// Checks shot comments and the shot-table layout record at two levels. The decoding, equality and
// record cases run on JSON literals or rows built in place and need no server. The round-trip and
// waiting-comment cases sign up accounts on the local backend, and skip themselves when `api()` is
// empty. A `_data` function fills the table that the test of the same name reads row by row. The
// waiting-comment cases follow one path: an `UnsentComment` is put in the account's store and
// saved, `sendUnsent` posts it, and then the store and the backend's list are compared.
class TestShotCommentSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void decodeComments_data();
    void decodeComments();
    void decodeCounts_data();
    void decodeCounts();
    void commentEquality();
    void layoutRecord_data();
    void layoutRecord();
    void commentsRoundTrip();
    void unsentAfterSignOutMidSend_data();
    void unsentAfterSignOutMidSend();
    void unsentGoesUpThroughARefusedToken();
    void unsentRefusedIsTold();
    void layoutRoundTrip();
};

// Left empty because a QSKIP here would skip the whole class; the backend check sits in the tests
// that need it, so the decoding tables still run without a backend.
void TestShotCommentSync::initTestCase() {}

void TestShotCommentSync::decodeComments_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    const QByteArray id = "\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"";
    QTest::newRow("full") << "[{\"id\":" + id + ",\"shot_id\":" + id + ",\"author_id\":" + id + ",\"body\":\"hi\",\"created_at\":\"2026-01-01T00:00:00Z\"}]" << true;
    // A null author and a missing `created_at` are both accepted, while the next row shows that a
    // null body is not.
    QTest::newRow("no author") << "[{\"id\":" + id + ",\"shot_id\":" + id + ",\"author_id\":null,\"body\":\"hi\"}]" << true;
    QTest::newRow("null body") << "[{\"id\":" + id + ",\"shot_id\":" + id + ",\"body\":null}]" << false;
    QTest::newRow("bad uuid") << QByteArray("[{\"id\":\"x\",\"shot_id\":" + id + ",\"body\":\"b\"}]") << false;
    // The explicit QByteArray is needed: Qt Test stores a bare literal as a QString, which would
    // not match the type of the `json` column.
    QTest::newRow("not a list") << QByteArray("{}") << false;
}

void TestShotCommentSync::decodeComments()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    // Wrapping the input in a list and taking element 0 gives a QJsonValue for whatever the row
    // holds. For the last row, `{}` becomes `[{}]`, so the decoder is handed an object where it
    // expects a list.
    const QJsonValue v = QJsonDocument::fromJson("[" + json + "]").array().at(0);
    try {
        ShotCommentSync::decodeComments(v);
        // Reached only when nothing was thrown, so a row that should be refused but decodes fails
        // here.
        QVERIFY(ok);
    } catch (const BackendError &e) {
        QVERIFY(!ok);
        QCOMPARE(e.kind(), BackendError::Kind::Decode);
    }
}

void TestShotCommentSync::decodeCounts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("first"); // -1: fails
    const QByteArray a = "\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"";
    // Two rows for one shot, 3 and then 7, must give 3: a later duplicate neither replaces the
    // first count nor adds to it.
    QTest::newRow("first row of a shot wins") << "[{\"shot_id\":" + a + ",\"n\":3},{\"shot_id\":" + a + ",\"n\":7}]" << 3;
    // A fraction is refused, not rounded to 1 or 2.
    QTest::newRow("n not whole") << "[{\"shot_id\":" + a + ",\"n\":1.5}]" << -1;
    QTest::newRow("n as text") << "[{\"shot_id\":" + a + ",\"n\":\"1\"}]" << -1;
    QTest::newRow("no shot id") << QByteArray("[{\"n\":1}]") << -1;
    QTest::newRow("empty") << QByteArray("[]") << 0;
}

void TestShotCommentSync::decodeCounts()
{
    QFETCH(QByteArray, json);
    QFETCH(int, first);
    try {
        const auto counts = ShotCommentSync::countsByShot(ShotCommentSync::decodeCounts(QJsonDocument::fromJson(json).array()));
        // A row that expects failure carries -1, so it fails here if decoding returns normally.
        QVERIFY(first >= 0);
        // An empty result has no first entry to read, so 0 stands in for it; that is what the
        // "empty" row expects.
        QCOMPARE(counts.isEmpty() ? 0 : int(counts.begin().value()), first);
    } catch (const BackendError &) {
        QCOMPARE(first, -1);
    }
}

void TestShotCommentSync::commentEquality()
{
    const QUuid id = QUuid::createUuid();
    ShotCommentSync::CommentRow a{id, id, std::nullopt, QStringLiteral("b"), std::nullopt};
    ShotCommentSync::CommentRow b = a;
    QCOMPARE(a, b);
    // Going from no author to some author, with the other fields equal, must be enough to make the
    // rows differ.
    b.author_id = id;
    QVERIFY(!(a == b));
}

void TestShotCommentSync::layoutRecord_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("written"); // "" when equal to the input
    QTest::newRow("required only") << QByteArray(R"({"version":1,"visible_columns":["size"],"column_order":["size","tags"],"show_content":true})") << true << QByteArray();
    // The unknown key `extra` does not make the record fail, but it is missing from what is
    // written back.
    QTest::newRow("all, with an unknown key")
        << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[],"show_content":false,"show_thumbnail":false,"pinned_columns":["content"],"layout_order":["thumbnail"],"column_titles":{"size":"S"},"extra":1})")
        << true
        << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[],"show_content":false,"show_thumbnail":false,"pinned_columns":["content"],"layout_order":["thumbnail"],"column_titles":{"size":"S"}})");
    // A null optional key reads as if it were not there, and it is left out on writing instead of
    // being written as null.
    QTest::newRow("nulls are absent") << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[],"show_content":true,"pinned_columns":null})") << true
                                      << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[],"show_content":true})");
    QTest::newRow("no show_content") << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[]})") << false << QByteArray();
    QTest::newRow("version as text") << QByteArray(R"({"version":"1","visible_columns":[],"column_order":[],"show_content":true})") << false << QByteArray();
    // One title that is not text refuses the whole record, not just that entry.
    QTest::newRow("title not text") << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[],"show_content":true,"column_titles":{"a":1}})") << false << QByteArray();
}

void TestShotCommentSync::layoutRecord()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QByteArray, written);
    const auto record = ShotTableLayoutPreferences::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(record.has_value(), ok);
    // A refused record has no value, so the test must stop before `record->` below.
    if (!ok)
        return;
    const QJsonObject expected = QJsonDocument::fromJson(written.isEmpty() ? json : written).object();
    // Comparing parsed objects ignores key order and spacing, so only keys and values count.
    QCOMPARE(record->toJson(), expected);
}

void TestShotCommentSync::commentsRoundTrip()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    Client a;
    a.signUp("comments-a");
    Client b;
    b.signUp("comments-b");
    const QUuid pid = a.createRemoteProject();
    // As a viewer, `b` can still add comments, and the refused delete further down depends on this
    // role.
    a.addMember(pid, b, QStringLiteral("viewer"));
    const QUuid shot = a.insertRemoteShots(pid, 1).first();
    ShotCommentSync ca(a.backend.get());
    ShotCommentSync cb(b.backend.get());

    // The id is passed in upper case on purpose: the call has to take it in that form too.
    await(ca.addComment(shot, QStringLiteral("第一条 @b"), {b.userId().toUpper()}));
    await(cb.addComment(shot, QStringLiteral("第二条"), {}));
    const auto comments = await(ca.fetchComments(shot));
    QCOMPARE(comments.size(), 2);
    QCOMPARE(comments.at(0).body, QStringLiteral("第一条 @b"));
    QCOMPARE(comments.at(1).author_id, std::optional<QUuid>(b.session.user.id));
    const auto counts = await(ca.fetchCommentCounts(pid));
    QCOMPARE(counts.value(shot), 2);

    // Asking for no ids is a valid call and answers with nothing.
    QVERIFY(await(ca.fetchProfiles({})).isEmpty());
    const auto profiles = await(ca.fetchProfiles({a.session.user.id, b.session.user.id}));
    QCOMPARE(profiles.size(), 2);

    // Blocking changes what `a` counts, from 2 to 1, without deleting anything. It is undone
    // before the steps that follow.
    await(ca.blockUser(b.session.user.id));
    QCOMPARE(await(ca.fetchBlockedUsers()), QSet<QUuid>{b.session.user.id});
    QCOMPARE(await(ca.fetchCommentCounts(pid)).value(shot), 1); // the blocked user's comment is not counted
    await(ca.unblockUser(b.session.user.id));
    QVERIFY(await(ca.fetchBlockedUsers()).isEmpty());

    await(ca.reportComment(comments.at(1).id, QStringLiteral("广告")));
    // The flag stays false both when the delete goes through and when it fails with another
    // message, so only a permission refusal passes.
    bool refused = false;
    try {
        await(cb.deleteComment(comments.at(0).id)); // a viewer deleting another member's comment
    } catch (const BackendError &e) {
        refused = e.description().contains(QStringLiteral("permission denied"));
    }
    QVERIFY(refused);
    // Deleting comes last because the steps above need both comments; one of the two must be left.
    await(cb.deleteComment(comments.at(1).id)); // the author
    QCOMPARE(await(ca.fetchComments(shot)).size(), 1);
}

void TestShotCommentSync::unsentAfterSignOutMidSend_data()
{
    QTest::addColumn<bool>("backWhileSending");
    QTest::newRow("signed in again later") << false;
    QTest::newRow("signed in again while a post runs") << true;
}

// The account signs out (its store closes) while its waiting comments are
// being sent, and signs in again: what still waited goes up, each once.
void TestShotCommentSync::unsentAfterSignOutMidSend()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    QFETCH(bool, backWhileSending);
    Client a;
    a.signUp("unsent-a");
    const QUuid shot = a.insertRemoteShots(a.createRemoteProject(), 1).first();
    ShotCommentSync sync(a.backend.get());
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    // The two comments are dated one second apart, and the final check expects them in that order.
    for (int i = 0; i < 2; ++i)
        a.store->insert(new model::UnsentComment(shot, QStringLiteral("waiting %1").arg(i), {}, t0.addSecs(i)));
    // `save()` gives something that tests true on failure, hence the negation. The comments must
    // be in the store file, because the store is closed and opened again below.
    QVERIFY(!a.store->save());

    bool done = false;
    // The lambda captures nothing and takes pointers as parameters: parameters are kept in the
    // coroutine's frame, while captures would go with the temporary lambda once this statement
    // ends.
    [](ShotCommentSync *s, store::Store *st, bool *done) -> QCoro::Task<> {
        co_await s->sendUnsent(st);
        *done = true;
    }(&sync, a.store.get(), &done);
    QVERIFY(!done); // the first post is on its way
    // Closes the store while the first `sendUnsent` is still suspended on its post, which is the
    // sign-out this test is about.
    a.store.reset();
    if (backWhileSending) {
        a.openStore();
        // This second send overlaps the first on the same `sync` object, so both could pick up the
        // same comment.
        await(sync.sendUnsent(a.store.get()));
    }
    // Waits for the first send to end, since its coroutine writes to the local `done`. In the
    // other row, the store is opened again only after this.
    QTRY_VERIFY(done);
    if (!backWhileSending) {
        a.openStore();
        await(sync.sendUnsent(a.store.get()));
    }
    QTRY_COMPARE(a.store->fetchCount<model::UnsentComment>(), 0);
    QStringList bodies;
    for (const auto &c : await(sync.fetchComments(shot)))
        bodies.append(c.body);
    // Comparing the full list catches both faults: a lost comment leaves one entry, a comment
    // posted twice gives three.
    QCOMPARE(bodies, QStringList({QStringLiteral("waiting 0"), QStringLiteral("waiting 1")}));
}

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The access token with another expiry, signed again with the backend's secret.
QString withExpiry(const QString &token, qint64 exp)
{
    // A token is header, claims and signature joined by dots; only the claims are changed and the
    // header is used again as it is.
    const QList<QByteArray> parts = token.toLatin1().split('.');
    QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts.value(1), QByteArray::Base64UrlEncoding)).object();
    claims.insert(QStringLiteral("exp"), exp);
    // The signature covers the encoded text, so the same bytes that are signed must go into the
    // token.
    const QByteArray input = parts.value(0) + '.' + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(
        input + '.' + base64Url(QMessageAuthenticationCode::hash(input, servertest::jwtSecret(), QCryptographicHash::Sha256)));
}

} // namespace

// The backend turns the session's access token away (it ran out before
// this machine's clock says so): that is no answer to the waiting comment,
// which goes up once the session is renewed, at once.
void TestShotCommentSync::unsentGoesUpThroughARefusedToken()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    Client a;
    a.signUp("unsent-token");
    const QUuid shot = a.insertRemoteShots(a.createRemoteProject(), 1).first();
    // The session with an access token that runs out in two seconds, which
    // this machine takes to hold for an hour.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The token itself says two seconds, while `expires_in` and `expires_at` below tell the client
    // an hour. The client therefore sees no reason to renew it before sending.
    const QString token = withExpiry(a.session.accessToken, now + 2);
    QUrlQuery link;
    link.addQueryItem(QStringLiteral("access_token"), token);
    link.addQueryItem(QStringLiteral("refresh_token"), a.session.refreshToken);
    link.addQueryItem(QStringLiteral("token_type"), QStringLiteral("bearer"));
    link.addQueryItem(QStringLiteral("expires_in"), QStringLiteral("3600"));
    link.addQueryItem(QStringLiteral("expires_at"), QString::number(now + 3600));
    QUrl url(QStringLiteral("korvana://auth"));
    // The session's values travel in the URL's fragment, fully encoded so that characters in the
    // tokens cannot be read as separators.
    url.setFragment(link.toString(QUrl::FullyEncoded));
    await(a.backend->auth()->sessionFromUrl(url));
    // Asks the backend directly, outside the client, until it answers 401. Sending before that
    // would let the comment go up with the old token and prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/projects")), token.toLatin1()).status,
                              401, 10000);

    ShotCommentSync sync(a.backend.get());
    a.store->insert(new model::UnsentComment(shot, QStringLiteral("等令牌"), {}, QDateTime::currentDateTimeUtc()));
    QVERIFY(!a.store->save());
    // The refused token is renewed and the comment sent with the new one;
    // it is neither dropped as refused nor left waiting.
    await(sync.sendUnsent(a.store.get()));
    QCOMPARE(a.store->fetchCount<model::UnsentComment>(), 0);
    // A changed refresh token shows that the session was really renewed on the way.
    QVERIFY(a.backend->auth()->currentSession()->refreshToken != a.session.refreshToken);
    const auto comments = await(sync.fetchComments(shot));
    QCOMPARE(comments.size(), 1);
    QCOMPARE(comments.first().body, QStringLiteral("等令牌"));
}

// A comment that waited (written offline) for a shot deleted meanwhile is
// refused: it leaves the store, and the user is told which one.
void TestShotCommentSync::unsentRefusedIsTold()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    Client a;
    a.signUp("unsent-refused");
    // Declared before `sync`, which is given its address, so that it is destroyed after it.
    backend::SyncStatus status;
    ShotCommentSync sync(a.backend.get());
    sync.setSyncStatus(&status);
    // A random id that no shot has stands for the deleted shot. The text has 22 characters, two
    // more than the message checked below quotes.
    a.store->insert(new model::UnsentComment(QUuid::createUuid(), QStringLiteral("灯光往左移一点，第二条再拍一遍看看效果吧谢谢"), {},
                                             QDateTime::currentDateTimeUtc()));
    QVERIFY(!a.store->save());
    await(sync.sendUnsent(a.store.get()));
    QCOMPARE(a.store->fetchCount<model::UnsentComment>(), 0);
    const QString error = status.lastError().value_or(QString());
    // The message quotes the first 20 characters and then an ellipsis, dropping the final two.
    // Only the start is compared because the reason after the colon comes from the refusal. With
    // no error set, the empty string fails here.
    QVERIFY2(error.startsWith(QStringLiteral("评论「灯光往左移一点，第二条再拍一遍看看效果吧…」未能发送：")), qPrintable(error));
}

void TestShotCommentSync::layoutRoundTrip()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    Client a;
    a.signUp("layout");
    const QUuid pid = a.createRemoteProject();
    // A project whose layout was never saved answers with no record, not with an error.
    QCOMPARE(await(ShotTableLayoutSync::fetch(pid, a.backend.get())), std::nullopt);
    // Fields not assigned here keep their defaults and must also come back unchanged, since the
    // whole record is compared after the fetch.
    ShotTableLayoutPreferences p;
    p.visibleColumns = {QStringLiteral("size"), QStringLiteral("custom:c1")};
    p.columnOrder = {QStringLiteral("size"), QStringLiteral("tags")};
    p.showContent = true;
    p.showThumbnail = false;
    p.columnTitles = QMap<QString, QString>{{QStringLiteral("size"), QStringLiteral("景")}};
    await(ShotTableLayoutSync::save(pid, p, a.backend.get()));
    QCOMPARE(await(ShotTableLayoutSync::fetch(pid, a.backend.get())), std::optional<ShotTableLayoutPreferences>(p));

    // Signed out: nothing is sent.
    Client signedOut(QStringLiteral("http://127.0.0.1:9"));
    bool threw = false;
    try {
        await(ShotTableLayoutSync::fetch(pid, signedOut.backend.get()));
    } catch (const BackendError &e) {
        // The kind is checked, not just that something was thrown, so a failed connection would
        // not pass for a missing session.
        threw = e.kind() == BackendError::Kind::NoSession;
    }
    QVERIFY(threw);
}

// Runs the tests under a QCoreApplication, which gives the network calls an event loop without
// needing a display. The moc include after it is required because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestShotCommentSync)
#include "tst_shotcommentsync.moc"
