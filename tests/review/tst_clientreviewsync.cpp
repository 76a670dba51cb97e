// The client review records and their rules without a backend: strict
// decoding of the three answers, the failure texts, expiry and the link.

#include "review/ClientReviewSync.h"

#include "backend/client/BackendError.h"
#include "cloudsync/SyncContext.h"
#include "cloudsync/SyncErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using backend::client::BackendError;
using review::ClientReviewSync;

namespace {

// Text that does not parse yields a null document, and that comes out here as an empty object, so
// a typo in a literal shows up as a decoding failure rather than a parse error.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).isArray()
               ? QJsonValue(QJsonDocument::fromJson(QByteArray(text)).array())
               : QJsonValue(QJsonDocument::fromJson(QByteArray(text)).object());
}

// The %1 sits between two members, so whatever replaces it must bring its own trailing comma, such
// as "shot_id":null, with the comma included. An empty replacement leaves the key out altogether.
const char *kFeedback = R"({"id":"6f1c1b6e-3c1a-4a54-9d35-0d6c1a7b2e10","author_name":"客户 A",%1
  "kind":"comment","body":"再亮一点","reply":"","resolved":false,"created_at":"2026-03-01T10:00:00.123456+00:00"})";

// Builds a review detail with one shot and one feedback item. The first argument is spliced into
// the item; the second names a key the item should lack.
QByteArray detailWith(const QByteArray &feedbackExtra, const QByteArray &drop = {})
{
    QByteArray item = QByteArray(kFeedback).replace("%1", feedbackExtra);
    // The key is renamed, not cut out, which keeps the JSON valid: "reply": becomes "x_reply": and
    // the decoder sees an unknown key in place of a required one. Quotes and colon belong to the
    // search text so that a value with the same word is left alone.
    if (!drop.isEmpty())
        item.replace("\"" + drop + "\":", "\"x_" + drop + "\":");
    // The review id is in upper case and "extra" is a key the record does not need; rows expecting
    // success therefore also show that both are accepted.
    return R"({"id":"A4B5C6D7-0000-4000-8000-000000000001","version":3,"title":"调整开场","extra":1,
      "shots":[{"id":"b2b5c6d7-0000-4000-8000-000000000002","shot_number":"1A","content":""}],
      "feedback":[)" + item + "]}";
}

// Turns a decoder's outcome into a bool, discarding the decoded record. 0 picks the version list,
// 1 the detail, and any other number the publish answer.
bool decodes(const QByteArray &text, int which)
{
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        const QJsonValue v = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        if (which == 0)
            ClientReviewSync::decodeVersions(v);
        else if (which == 1)
            ClientReviewSync::decodeDetail(v);
        else
            ClientReviewSync::decodePublished(v);
        return true;
    } catch (const BackendError &e) {
        // Only a Decode error counts as a rejection. An error of another kind is thrown on, so it
        // fails the test instead of passing for an expected false.
        return e.kind() == BackendError::Kind::Decode ? false : throw;
    }
}

// A complete, valid version. The rows below copy it and spoil one spot each; QByteArray detaches
// on replace, so this original stays intact.
const QByteArray kVersion = R"({"id":"a4b5c6d7-0000-4000-8000-000000000001","version":2,"title":"t","token":"abc_-9",
  "ready":true,"enabled":false,"expires_at":"2026-04-01T00:00:00Z","unresolved":1,"approvals":0})";

} // namespace

// Qt Test runs the private slots as tests, and a slot with a _data partner once per row of that
// table. The column names there must match the QFETCH names and types here.
class TestClientReviewSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decoding_data();
    void decoding();
    void detailKeepsOptionalShotAndOrder();
    void mapError_data();
    void mapError();
    void expiry_data();
    void expiry();
    void reviewLinkIsJoinedAsItIs();
    void publishBodyKeys();
};

void TestClientReviewSync::decoding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("which"); // 0 versions, 1 detail, 2 published
    QTest::addColumn<bool>("ok");
    QByteArray noApprovals = kVersion;
    // The leading comma goes with the key, otherwise the text would fail as broken JSON and not
    // for the missing key.
    noApprovals.replace(",\"approvals\":0", "");
    QByteArray extraKey = kVersion;
    extraKey.replace("\"title\"", "\"whatever\":[1],\"title\"");
    QByteArray fraction = kVersion;
    fraction.replace("\"version\":2", "\"version\":2.5");
    QByteArray textNumber = kVersion;
    textNumber.replace("\"version\":2", "\"version\":\"2\"");
    QByteArray nullTitle = kVersion;
    nullTitle.replace("\"title\":\"t\"", "\"title\":null");
    QByteArray badId = kVersion;
    // Gives "not-a-uuid-4000-8000-000000000001": still a JSON string, so the rejection comes from
    // the id's form and not from its type.
    badId.replace("a4b5c6d7-0000", "not-a-uuid");
    // The same version appears twice, so a repeated id is no reason to reject a list.
    QTest::newRow("version list") << "[" + kVersion + "," + kVersion + "]" << 0 << true;
    QTest::newRow("empty list") << QByteArray("[]") << 0 << true;
    // The valid element comes first: one bad element fails the whole list, it is not skipped.
    QTest::newRow("one element lacks approvals") << "[" + kVersion + "," + noApprovals + "]" << 0 << false;
    QTest::newRow("extra keys") << "[" + extraKey + "]" << 0 << true;
    QTest::newRow("fractional number") << "[" + fraction + "]" << 0 << false;
    QTest::newRow("number as text") << "[" + textNumber + "]" << 0 << false;
    QTest::newRow("null title") << "[" + nullTitle + "]" << 0 << false;
    QTest::newRow("id no uuid") << "[" + badId + "]" << 0 << false;
    QTest::newRow("object for list") << kVersion << 0 << false;
    QTest::newRow("detail, shot_id missing") << detailWith("") << 1 << true;
    QTest::newRow("detail, shot_id null") << detailWith("\"shot_id\":null,") << 1 << true;
    // Optional means missing or null. A value of the wrong type is still an error.
    QTest::newRow("detail, shot_id bad") << detailWith("\"shot_id\":5,") << 1 << false;
    for (const char *key : {"reply", "body", "kind", "author_name", "resolved", "created_at"})
        QTest::addRow("detail without %s", key) << detailWith("", key) << 1 << false;
    // Unlike shot_id, reply may be empty but not null.
    QByteArray nullReply = detailWith("");
    nullReply.replace("\"reply\":\"\"", "\"reply\":null");
    QTest::newRow("detail, reply null") << nullReply << 1 << false;
    QTest::newRow("published") << QByteArray(R"({"id":"a4b5c6d7-0000-4000-8000-000000000001","token":"x","version":7})")
                               << 2 << true;
    QTest::newRow("published without token")
        << QByteArray(R"({"id":"a4b5c6d7-0000-4000-8000-000000000001","version":7})") << 2 << false;
}

void TestClientReviewSync::decoding()
{
    QFETCH(QByteArray, text);
    QFETCH(int, which);
    QFETCH(bool, ok);
    QCOMPARE(decodes(text, which), ok);
}

void TestClientReviewSync::detailKeepsOptionalShotAndOrder()
{
    // The item names the shot in upper case while the shot list has the same id in lower case.
    const auto d = ClientReviewSync::decodeDetail(json(detailWith("\"shot_id\":\"B2B5C6D7-0000-4000-8000-000000000002\",")));
    QCOMPARE(d.version, 3);
    QCOMPARE(d.shots.size(), 1);
    QCOMPARE(d.feedback.size(), 1);
    // Ids compare whatever their case.
    QCOMPARE(d.feedback[0].shotId, std::optional<QUuid>(d.shots[0].id));
    QVERIFY(!d.feedback[0].isApproval());
    // The time is kept as the text received. A QDateTime holds milliseconds, so going through one
    // would lose the last three digits of .123456.
    QCOMPARE(d.feedback[0].createdAt, QStringLiteral("2026-03-01T10:00:00.123456+00:00"));
    const auto whole = ClientReviewSync::decodeDetail(json(detailWith("")));
    QVERIFY(!whole.feedback[0].shotId.has_value());
}

// The expected text is either a fixed sentence or, where no special rule applies, what
// localizedDescription gives for the very same error.
void TestClientReviewSync::mapError_data()
{
    QTest::addColumn<QVariant>("holder");
    QTest::addColumn<QString>("expected");
    // Copies the error to the heap behind a shared pointer, a type QVariant can store without
    // asking BackendError to be default constructible.
    auto put = [](const BackendError &e) { return QVariant::fromValue(std::make_shared<BackendError>(e)); };
    const QString notReady = QStringLiteral("客户审阅服务尚未就绪，请稍后再试。");

    const BackendError missing = BackendError::http(
        404, QStringLiteral("Could not find the function public.list_project_reviews(p_project_id) in the schema cache"),
        QStringLiteral("PGRST202"), {});
    QTest::newRow("missing procedure") << put(missing) << notReady;
    // Status and code equal those of the row above, so the code alone does not mean "not ready";
    // the wording counts, including its case.
    const BackendError lower = BackendError::http(404, QStringLiteral("could not find the function x"),
                                                  QStringLiteral("PGRST202"), {});
    QTest::newRow("lower case is no match") << put(lower) << cloudsync::localizedDescription(lower);
    const BackendError schema = BackendError::http(404, QStringLiteral("schema cache"), QStringLiteral("PGRST202"), {});
    QTest::newRow("schema cache is no match") << put(schema) << cloudsync::localizedDescription(schema);

    // Fixes status, code and description so that the body alone decides the outcome of the rows
    // using it.
    auto function = [](const QByteArray &body) {
        return BackendError::http(500, QStringLiteral("Edge Function returned a non-2xx status code"),
                                  QStringLiteral("functions_http_error"), body);
    };
    QTest::newRow("function error text") << put(function(R"({"error":"保存失败"})")) << QStringLiteral("保存失败");
    QTest::newRow("function error beside other texts")
        << put(function(R"({"error":"<b>请发布新版本</b>","code":"x"})")) << QStringLiteral("<b>请发布新版本</b>");
    // The error text is the same as in the first function row, but the numeric member beside it
    // makes the mapping fall back to the general description.
    const BackendError withNumber = function(R"({"error":"保存失败","status":500})");
    QTest::newRow("a number in the body") << put(withNumber) << cloudsync::localizedDescription(withNumber);
    const BackendError noError = function(R"({"message":"boom"})");
    QTest::newRow("no error key") << put(noError) << cloudsync::localizedDescription(noError);
    const BackendError notJson = function("<html>Bad gateway</html>");
    QTest::newRow("no json") << put(notJson) << cloudsync::localizedDescription(notJson);
    // The invoker puts the answer's "error" into its description.
    const BackendError functionMissing = BackendError::http(
        404, QStringLiteral("Edge Function returned a non-2xx status code: Could not find the function"),
        QStringLiteral("functions_http_error"), R"({"error":"Could not find the function"})");
    QTest::newRow("not ready wins over the function's text") << put(functionMissing) << notReady;
    // The body has an "error" text, yet the code is not functions_http_error, so that text is not
    // shown.
    const BackendError refused = BackendError::http(403, QStringLiteral("permission denied for project"),
                                                    QStringLiteral("42501"), R"({"error":"x"})");
    QTest::newRow("a refusal of a procedure keeps its description")
        << put(refused) << cloudsync::localizedDescription(refused);
    QTest::newRow("decoding failure") << put(BackendError::decode(QStringLiteral("x")))
                                      << QStringLiteral("服务器返回的数据无法读取。");
}

void TestClientReviewSync::mapError()
{
    QFETCH(QVariant, holder);
    QFETCH(QString, expected);
    const auto error = holder.value<std::shared_ptr<BackendError>>();
    QCOMPARE(ClientReviewSync::mapError(*error), expected);
    // The overload for a caught exception has to unwrap the pointer and arrive at the same text.
    QCOMPARE(ClientReviewSync::mapError(std::make_exception_ptr(*error)), expected);
}

void TestClientReviewSync::expiry_data()
{
    QTest::addColumn<QString>("expiresAt");
    QTest::addColumn<bool>("expired");
    // Must stay the same instant as the one passed to isExpired in expiry(), since the rows are
    // offsets from it.
    const QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    // Without a readable time a link counts as expired, not as unlimited.
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("unreadable") << QStringLiteral("soon") << true;
    QTest::newRow("one second ago") << now.addSecs(-1).toString(Qt::ISODate) << true;
    // The boundary belongs to the expired side: a link ending at 12:00:00 is over at 12:00:00.
    QTest::newRow("this instant") << now.toString(Qt::ISODateWithMs) << true;
    QTest::newRow("in a minute") << now.addSecs(60).toString(Qt::ISODate) << false;
    // This is 12:01:00.123456 UTC, a minute after now. Were the six-digit fraction unreadable, the
    // row would come out expired like "soon".
    QTest::newRow("long fraction, other zone") << QStringLiteral("2026-05-01T14:01:00.123456+02:00") << false;
}

void TestClientReviewSync::expiry()
{
    QFETCH(QString, expiresAt);
    QFETCH(bool, expired);
    ClientReviewSync::Version v;
    v.expiresAt = expiresAt;
    // The current time is passed in, which keeps the result independent of the clock.
    QCOMPARE(v.isExpired(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)), expired);
}

void TestClientReviewSync::reviewLinkIsJoinedAsItIs()
{
    ClientReviewSync::Version v;
    v.token = QStringLiteral("Ab_-9z");
    QCOMPARE(v.reviewLink(), cloudsync::webAppAddress() + QStringLiteral("/r/Ab_-9z"));
    QVERIFY(v.reviewLink().startsWith(QLatin1String("https://")));
    // The token's underscore and hyphen must survive QUrl without being escaped or changed.
    QCOMPARE(v.reviewURL().toString(), v.reviewLink());
}

void TestClientReviewSync::publishBodyKeys()
{
    const QUuid project = QUuid::createUuid();
    const QUuid request = QUuid::createUuid();
    const QJsonObject body = ClientReviewSync::publishBody(project, request, QString()).toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever the order of
    // insertion.
    QCOMPARE(body.keys(), (QStringList{"projectId", "requestId", "title"}));
    // A null title is still sent, as an empty string and not as JSON null.
    QCOMPARE(body.value("title"), QJsonValue(QString()));
    QCOMPARE(QUuid::fromString(body.value("requestId").toString()), request);
    // 32 hex digits and 4 hyphens make 36; with braces it would be 38.
    QCOMPARE(body.value("projectId").toString().size(), 36);
}

QTEST_GUILESS_MAIN(TestClientReviewSync)
#include "tst_clientreviewsync.moc"
