/*
 * Checks that backend rows are read strictly from JSON and written back without loss. Single rows
 * pass through fromJson, toJsonObject and encode; whole answers pass through decodeRows and, for
 * shots, decodeAnswer and decodeAnswerInPieces, which leave out unreadable elements and describe
 * them in a RowDecodeReport. Several tests send the same input along two paths and demand the same
 * outcome, so a change to the rules of one reader has to be made in the other as well. The slots
 * share only the constants and builders at the top and do not depend on each other's order.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QTest>

#include "model/BackendRows.h"

using namespace model;
using namespace foundation;

// Backend rows: decoding from and encoding to JSON.
namespace {

// Written in upper case, the form encode gives ids, so encoded bytes can be compared with this
// text directly.
const char *kId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const char *kId2 = "0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0";

// Text that does not parse yields an empty object, not an error, so a typing mistake in a test's
// JSON shows up as a row refused for its missing keys.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A shot without optional keys, which shotRowValues then changes in one place at a time. The id is
// in lower case and the project id in upper case, so both spellings get read.
QJsonObject shotJson()
{
    QJsonObject o;
    o["id"] = QString::fromLatin1(kId).toLower();
    o["project_id"] = QString::fromLatin1(kId2);
    o["order"] = 3;
    o["shot_number"] = "1A";
    o["status"] = "pending";
    return o;
}

} // namespace

// A slot whose name ends in _data fills the table for the slot named without that ending, which Qt
// Test then runs once for each table row.
class TestRows : public QObject
{
    Q_OBJECT
private slots:
    void projectRow_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("hasOwner");
        // The object is left open on purpose, so that a row can append further keys before closing
        // the brace.
        const QByteArray base = R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","type":"ad","orientation":"landscape")";
        QTest::newRow("minimal") << "{" + base + "}" << true << false;
        // For an optional key null means the same as leaving it out: both give an owner_id without
        // a value.
        QTest::newRow("null owner") << "{" + base + R"(,"owner_id":null})" << true << false;
        QTest::newRow("owner") << "{" + base + R"(,"owner_id":"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"})" << true << true;
        QTest::newRow("unknown key ignored") << "{" + base + R"(,"extra":[1,2],"is_archived":true})" << true << false;
        QTest::newRow("no name") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","type":"ad","orientation":"landscape"})") << false << false;
        // For a required key null is as bad as absence, so both this row and the one above are
        // refused.
        QTest::newRow("null name") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":null,"type":"ad","orientation":"landscape"})") << false << false;
        QTest::newRow("bad uuid") << QByteArray(R"({"id":"not-a-uuid","name":"A","type":"ad","orientation":"landscape"})") << false << false;
        // QUuid::fromString would take the braces, so the row reader needs a stricter test of its
        // own for the form of an id.
        QTest::newRow("braced uuid") << QByteArray(R"({"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","name":"A","type":"ad","orientation":"landscape"})") << false << false;
        QTest::newRow("number as name") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":5,"type":"ad","orientation":"landscape"})") << false << false;
        // Optional covers absence and null, not a wrong type: a number where text belongs makes
        // the whole row unreadable.
        QTest::newRow("bad optional type") << "{" + base + R"(,"client":7})" << false << false;
    }
    void projectRow()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(bool, hasOwner);
        QString error;
        const auto row = ProjectRow::fromJson(QJsonDocument::fromJson(json).object(), &error);
        QCOMPARE(row.has_value(), ok);
        if (!ok) {
            // A refusal has to come with a reason. The return that follows also keeps the lines
            // below from dereferencing an empty optional.
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(row->owner_id.has_value(), hasOwner);
        QCOMPARE(row->name, QStringLiteral("A"));
    }

    // One malformed row no longer fails the whole answer: it is skipped and
    // counted, the others are used; only broken JSON fails the answer.
    void oneBadRowIsSkipped()
    {
        // Elements 0 and 4 can be read. Element 1 has no name, element 2 is a bare number and
        // element 3 has an object for its name, which makes 3 skipped of 5.
        const QByteArray answer = R"([
            {"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","type":"ad","orientation":"landscape"},
            {"id":"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","type":"ad","orientation":"landscape"},
            7,
            {"id":"1B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","name":{"nested":[1,2]},"type":"ad","orientation":"landscape"},
            {"id":"2B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","name":"D","type":"ad","orientation":"landscape"}])";
        RowDecodeReport direct;
        // Has to be announced before the decoding call. It is also a check: Qt Test fails the slot
        // if the expected warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectRow: skipped 3 of 5 rows"));
        const QList<ProjectRow> rows = decodeRows<ProjectRow>(answer, &direct);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].name, QStringLiteral("A"));
        QCOMPARE(rows[1].name, QStringLiteral("D"));
        QCOMPARE(direct.skipped, 3);
        QCOMPARE(direct.total, 5); // every element of the answer, read or not
        // The message has to give the position in the answer and the key at fault: element 1 is
        // the first one skipped, and its name is missing.
        QVERIFY2(direct.firstError.contains("[1]") && direct.firstError.contains("name"), qPrintable(direct.firstError));
        // What could be read of the skipped elements: their ids, where there are any.
        QCOMPARE(direct.skippedRows.size(), 3);
        // The skipped elements are listed in the order of the answer, so entries 0, 1 and 2 stand
        // for elements 1, 2 and 3. The number has no id; element 3 keeps its id although its name
        // could not be read.
        QCOMPARE(direct.skippedRows[0].id, QUuid::fromString(QStringLiteral("0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0")));
        QVERIFY(!direct.skippedRows[1].id);
        QCOMPARE(direct.skippedRows[2].id, QUuid::fromString(QStringLiteral("1B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0")));
        // The parsed-array path agrees.
        RowDecodeReport viaArray;
        // The first expectation was used up by the first decoding, so the second one needs its
        // own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectRow: skipped 3 of 5 rows"));
        const QList<ProjectRow> same = decodeRows<ProjectRow>(QJsonDocument::fromJson(answer).array(), &viaArray);
        QCOMPARE(same, rows);
        QCOMPARE(viaArray.skipped, 3);
        QCOMPARE(viaArray.total, 5);
        QCOMPARE(viaArray.skippedRows.size(), 3);
        QCOMPARE(viaArray.skippedRows[2].id, direct.skippedRows[2].id);
        // Broken JSON or an answer that is not an array still fails whole.
        QVERIFY_THROWS_EXCEPTION(RowDecodeError, decodeRows<ProjectRow>(QByteArray("{}")));
        QVERIFY_THROWS_EXCEPTION(RowDecodeError, decodeRows<ProjectRow>(QByteArray("[{")));
        QVERIFY_THROWS_EXCEPTION(RowDecodeError, decodeRows<ProjectRow>(QByteArray(R"([{"name":1,}])")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectRow: skipped 1 of 1 rows"));
        // An answer in which no element can be read is still a valid answer: it gives an empty
        // list and a warning, not an exception.
        QCOMPARE(decodeRows<ProjectRow>(QByteArray("[1]")).size(), 0);
        QCOMPARE(decodeRows<ProjectRow>(QByteArray("[]")).size(), 0);
    }

    void shotRowValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("custom fields text") << "custom_fields" << QJsonValue(QJsonObject{{"c1", "Tokyo"}}) << true;
        // Custom field values have to be text; a number is refused and not converted to "1".
        QTest::newRow("custom fields number") << "custom_fields" << QJsonValue(QJsonObject{{"c1", 1}}) << false;
        QTest::newRow("custom fields array") << "custom_fields" << QJsonValue(QJsonArray{"x"}) << false;
        QTest::newRow("tags") << "tags" << QJsonValue(QJsonArray{"a", "b"}) << true;
        // One wrong element spoils the whole row. Dropping just the 2 would quietly lose data at
        // the next save.
        QTest::newRow("tags with number") << "tags" << QJsonValue(QJsonArray{"a", 2}) << false;
        // A null list is accepted like a missing one, unlike the null for the required order
        // further down.
        QTest::newRow("tags null") << "tags" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("duration fraction") << "duration_sec" << QJsonValue(2.5) << true;
        QTest::newRow("duration text") << "duration_sec" << QJsonValue("2.5") << false;
        // The same 2.5 is fine as a duration, but an order has to be a whole number; it is neither
        // rounded nor cut to 2.
        QTest::newRow("order fraction") << "order" << QJsonValue(2.5) << false;
        QTest::newRow("order text") << "order" << QJsonValue("2") << false;
        QTest::newRow("order null") << "order" << QJsonValue(QJsonValue::Null) << false;
        // Undefined cannot occur in JSON, so the table uses it to mean that the key is to be taken
        // out of the object.
        QTest::newRow("status missing") << "status" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("status updated by") << "status_updated_by" << QJsonValue(QString::fromLatin1(kId)) << true;
        QTest::newRow("status updated by bad") << "status_updated_by" << QJsonValue("someone") << false;
        QTest::newRow("ref paths") << "ref_image_paths" << QJsonValue(QJsonArray{"p/s/a.jpg"}) << true;
    }
    void shotRowValues()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject o = shotJson();
        if (value.isUndefined())
            o.remove(key);
        else
            o[key] = value;
        QCOMPARE(ShotRow::fromJson(o).has_value(), ok);
    }

    void shotRowRoundTrip()
    {
        ShotRow row;
        row.id = QUuid::fromString(QLatin1String(kId));
        row.project_id = QUuid::fromString(QLatin1String(kId2));
        row.order = 7;
        row.shot_number = QString::fromUtf8("12B");
        row.size = QString::fromUtf8("特写");
        // Quote, newline, tab and backslash all need escaping in JSON, so this text comes back
        // unchanged only if writer and reader agree on the escapes.
        row.dialogue = QStringLiteral("He said \"go\"\n\tnow \\ ok");
        row.duration_sec = 2.5;
        row.tags = QStringList{"night", QString::fromUtf8("外景")};
        row.ref_image_paths = QStringList{"a/b/c.png"};
        row.status = "shot";
        row.custom_fields = QMap<QString, QString>{{"c2", "o3"}, {"c1", "Tokyo"}};
        // The time stays text in the row, so its microseconds survive the comparison; a conversion
        // to milliseconds would lose the 456.
        row.updated_at = "2024-05-01T08:30:00.123456+00:00";

        // The bytes from encode and the object from toJsonObject are checked one after the other,
        // since a field could be forgotten in either of them.
        const auto fromBytes = ShotRow::fromJson(QJsonDocument::fromJson(row.encode()).object());
        QVERIFY(fromBytes.has_value());
        QCOMPARE(*fromBytes, row);
        const auto fromObject = ShotRow::fromJson(row.toJsonObject());
        QVERIFY(fromObject.has_value());
        QCOMPARE(*fromObject, row);

        // Keys in declaration order; absent optionals are left out, ids upper-case.
        const QByteArray bytes = row.encode();
        // Key order can be seen only in the bytes: QJsonObject sorts its keys, which would put
        // "custom_fields" before "id".
        QVERIFY(bytes.startsWith(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","project_id":"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","order":7,"shot_number":"12B","size":)"));
        QVERIFY(bytes.indexOf("\"status\"") > bytes.indexOf("\"ref_image_paths\""));
        // This works because none of the texts set above contains the word "null"; a new test
        // value with that word in it would break the check.
        QVERIFY(!bytes.contains("null"));
        QVERIFY(!bytes.contains("\"note\""));
        QVERIFY(bytes.contains(R"("duration_sec":2.5)"));
    }

    void encodedTextEscapedAsTheDocumentWrites()
    {
        // Every ASCII character, quote, backslash and the control characters
        // among them, then text beyond ASCII.
        QString text;
        // Starts at 0, so the text holds a NUL in its middle, and code that treats it as a C
        // string would cut it off there.
        for (char16_t c = 0; c < 0x80; ++c)
            text.append(QChar(c));
        // The last four bytes are one character beyond the 16-bit range, which QString holds as a
        // surrogate pair and the encoder has to join again.
        text += QString::fromUtf8("中景 é \xF0\x9F\x98\x80");
        ShotRow row;
        row.id = QUuid::fromString(QLatin1String(kId));
        row.project_id = QUuid::fromString(QLatin1String(kId2));
        row.shot_number = QStringLiteral("1");
        row.dialogue = text;
        row.tags = QStringList{text};
        const QByteArray bytes = row.encode();
        // Qt's own writer supplies the expected escapes. The text is wrapped in an array and the
        // outer brackets are cut off afterwards: ["a"] has 5 bytes, and the 3 from position 1 are
        // "a" with its quotes.
        QByteArray literal = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        literal = literal.mid(1, literal.size() - 2);
        QVERIFY(bytes.contains("\"dialogue\":" + literal));
        // Elements of a list have to be escaped in the same way as a plain text field.
        QVERIFY(bytes.contains("\"tags\":[" + literal + "]"));
    }

    void membershipWithoutDisplayName()
    {
        MembershipRow m;
        m.id = QUuid::createUuid();
        m.project_id = QUuid::createUuid();
        m.user_id = QUuid::createUuid();
        m.permission = "editor";
        // An optional without a value leaves out the key itself, in the object as well as in the
        // bytes; it does not become null or an empty text.
        QVERIFY(!m.toJsonObject().contains("display_name"));
        QVERIFY(!m.encode().contains("display_name"));
        // Comparing optionals lets a failed read show up as a difference, with no need to
        // dereference the result first.
        QCOMPARE(MembershipRow::fromJson(m.toJsonObject()), std::optional<MembershipRow>(m));
    }

    void everyRowRoundTrips()
    {
        const QByteArray team = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"T","owner_id":null,"default_permission":"viewer","avatar_path":"t/a.png","created_at":"2024-05-01T08:30:00Z"})";
        const QByteArray member = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","team_id":"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","user_id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","email":"a@b.c","masked_phone":"138****0000","team_role":"admin"})";
        const QByteArray record = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","project_id":"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","token":"tok","permission":"editor","revoked_at":null,"created_by":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})";
        const QByteArray plink = R"({"token":"tok","permission":"status","expires_at":"2024-05-08T00:00:00Z"})";
        const QByteArray tlink = R"({"token":"tok","team_role":"member","role_label":"导演"})";

        auto t = TeamRow::fromJson(obj(team.constData()));
        // The test for a value comes first in the chain, so a refused row fails here before its
        // fields are touched.
        QVERIFY(t && !t->owner_id && t->avatar_path == QStringLiteral("t/a.png"));
        // Read, written and read again. The row need not reproduce the input bytes, since null
        // keys are dropped on writing, but the second reading has to equal the first.
        QCOMPARE(TeamRow::fromJson(obj(t->encode().constData())), t);
        auto m = TeamMemberDirectoryRow::fromJson(obj(member.constData()));
        QVERIFY(m && m->masked_phone == QStringLiteral("138****0000") && !m->display_name);
        QCOMPARE(TeamMemberDirectoryRow::fromJson(obj(m->encode().constData())), m);
        auto r = ProjectInviteRecordRow::fromJson(obj(record.constData()));
        QVERIFY(r && !r->revoked_at);
        QCOMPARE(ProjectInviteRecordRow::fromJson(obj(r->encode().constData())), r);
        auto pl = ProjectInviteLinkRow::fromJson(obj(plink.constData()));
        QVERIFY(pl && pl->permission == QStringLiteral("status"));
        QCOMPARE(ProjectInviteLinkRow::fromJson(obj(pl->encode().constData())), pl);
        auto tl = TeamInviteLinkRow::fromJson(obj(tlink.constData()));
        QVERIFY(tl && tl->role_label == QString::fromUtf8("导演"));
        QCOMPARE(TeamInviteLinkRow::fromJson(obj(tl->encode().constData())), tl);
        // The two link rows differ only in the name of their second key.
        QVERIFY(!TeamInviteLinkRow::fromJson(obj(plink.constData())));
        // "permission" and "team_role" are required in their own rows, so each kind of link
        // refuses the other's JSON instead of accepting it with an empty role.
        QVERIFY(!ProjectInviteLinkRow::fromJson(obj(tlink.constData())));
    }

    // The direct reader of answer bytes and the reader of parsed objects must
    // agree on every answer: same rows, or both refuse.
    void directDecodeMatchesObjects_data()
    {
        // There is no column for the expected outcome: Qt's parser together with the object reader
        // sets it, and the direct reader has to follow, even where Qt's treatment of odd input is
        // a matter of taste.
        QTest::addColumn<QByteArray>("answer");
        // Left open like the base in projectRow_data. Rows may append a key that is already in it,
        // such as "order", which then occurs twice.
        const QByteArray head = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","project_id":"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","order":1,"shot_number":"1","status":"pending")";
        QTest::newRow("empty") << QByteArray("[]");
        QTest::newRow("blank around") << QByteArray(" \n[ ]\t ");
        QTest::newRow("minimal") << "[" + head + "}]";
        QTest::newRow("two rows") << "[" + head + "}," + head + R"(,"order":2}])";
        QTest::newRow("all fields") << "[" + head + R"(,"size":"近景","movement":null,"focal_length":"35mm","shooting_time":"日景","shooting_scene":"A","content":"x","dialogue":"y","duration_sec":-1.5e1,"note":"","take_note":"t","tags":["a","b"],"ref_image_path":"p/s/a.jpg","ref_image_paths":[],"status_updated_by":"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","updated_at":"2024-05-01T08:30:00Z","custom_fields":{"c2":"o3","c1":"Tokyo"}}])";
        QTest::newRow("escapes") << "[" + head + ",\"content\":\"a\\\"b\\\\c\\/d\\n\\t\\u00e9\\u4e2d\\ud83d\\ude00 end\"}]";
        QTest::newRow("lone surrogate") << "[" + head + ",\"content\":\"\\ud800x\"}]";
        QTest::newRow("escaped key") << "[" + head + ",\"cont\\u0065nt\":\"via escaped key\"}]";
        QTest::newRow("unknown nested") << "[" + head + R"(,"extra":{"a":[1,2,{"b":null}],"c":true},"more":-0.5}])";
        QTest::newRow("duplicate key, last wins") << "[" + head + R"(,"note":"first","note":"second"}])";
        // A later null has to clear the value already stored for the key; skipping nulls while
        // reading would leave "first" in the row.
        QTest::newRow("duplicate then null") << "[" + head + R"(,"note":"first","note":null}])";
        // 2.0 and 1e3 are whole numbers, 2 and 1000, written with a point or an exponent, so the
        // reader cannot judge them by their spelling alone.
        QTest::newRow("order 2.0") << "[" + head + R"(,"order":2.0}])";
        QTest::newRow("order 1e3") << "[" + head + R"(,"order":1e3}])";
        QTest::newRow("order fraction") << "[" + head + R"(,"order":1.5}])";
        QTest::newRow("order huge") << "[" + head + R"(,"order":1e300}])";
        QTest::newRow("order bool") << "[" + head + R"(,"order":true}])";
        // Whole numbers are read as doubles by both paths: beyond 2^53 they
        // round alike, and 2^63 - 1 rounds out of range.
        QTest::newRow("order 2^53 + 1") << "[" + head + R"(,"order":9007199254740993}])";
        // The nearest double is 9223372036854775808, one more than a signed 64-bit integer can
        // hold. The next row, -2^63, is exact as a double and is just the smallest such integer.
        QTest::newRow("order 2^63 - 1") << "[" + head + R"(,"order":9223372036854775807}])";
        QTest::newRow("order -2^63") << "[" + head + R"(,"order":-9223372036854775808}])";
        // This is -0.001. Cutting it to an integer gives 0, so the fraction has to be noticed
        // before the conversion.
        QTest::newRow("order -1e-3") << "[" + head + R"(,"order":-1e-3}])";
        QTest::newRow("duration exponent") << "[" + head + R"(,"duration_sec":25E-1}])";
        QTest::newRow("uuid number") << "[" + head + R"(,"status_updated_by":5}])";
        QTest::newRow("custom null value") << "[" + head + R"(,"custom_fields":{"c1":null}}])";
        QTest::newRow("custom escaped key") << "[" + head + ",\"custom_fields\":{\"c\\u0031\":\"x\"}}]";
        QTest::newRow("lists null") << "[" + head + R"(,"tags":null,"ref_image_paths":null}])";
        QTest::newRow("missing status") << QByteArray(R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","project_id":"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0","order":1,"shot_number":"1"}])");
        QTest::newRow("null shot number") << "[" + head + R"(,"shot_number":null}])";
        QTest::newRow("bad uuid") << "[" + head + R"(,"status_updated_by":"nobody"}])";
        QTest::newRow("escaped uuid") << "[" + head + ",\"status_updated_by\":\"\\u0030B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0\"}]";
        QTest::newRow("tags with null") << "[" + head + R"(,"tags":["a",null]}])";
        QTest::newRow("tags object") << "[" + head + R"(,"tags":{"a":"b"}}])";
        QTest::newRow("custom number") << "[" + head + R"(,"custom_fields":{"c1":1}}])";
        QTest::newRow("custom nested") << "[" + head + R"(,"custom_fields":{"c1":"x","c2":{"a":1}}}])";
        QTest::newRow("not an array") << QByteArray(R"({"a":1})");
        QTest::newRow("element not object") << "[" + head + "},2]";
        // The array itself is complete here, so the reader has to look at what follows the closing
        // bracket before it accepts the answer.
        QTest::newRow("trailing garbage") << "[" + head + "}] x";
        QTest::newRow("trailing comma") << "[" + head + "},]";
        QTest::newRow("unterminated") << "[" + head;
        QTest::newRow("bad number") << "[" + head + R"(,"duration_sec":01}])";
        QTest::newRow("bad literal") << "[" + head + R"(,"note":nul}])";
        // The literal is split because b is a hex digit: written together, \x01b would be read as
        // one escape and not as the byte 1 followed by a b.
        QTest::newRow("control char") << "[" + head + ",\"note\":\"a\x01" "b\"}]";
        // The byte C3 announces a two-byte character, but "(" cannot be its second byte. The next
        // row spells "/" in two bytes, a form UTF-8 forbids.
        QTest::newRow("bad utf8") << "[" + head + ",\"note\":\"a\xc3(b\"}]";
        QTest::newRow("overlong utf8") << "[" + head + ",\"note\":\"\xc0\xaf\"}]";
        QTest::newRow("bad unicode escape") << "[" + head + ",\"note\":\"\\u12G4\"}]";
        // The text ends right after the first half of a surrogate pair, so the search for a second
        // half has to stop at the closing quote.
        QTest::newRow("escaped control") << "[" + head + ",\"note\":\"\\u0000\\u001f\\ud83d\"}]";
        QTest::newRow("unknown escapes") << "[" + head + ",\"note\":\"\\x\\'\"}]";
        QTest::newRow("bad escape") << "[" + head + ",\"note\":\"\\q\"}]";
        // The 1 is only a wrong type, which would skip the row, but the text after it is not JSON
        // at all. The reader has to go on parsing past the first error, or it would return an
        // empty list where the other path refuses the answer.
        QTest::newRow("wrong type inside malformed") << "[" + head + R"(,"tags":[1,}])";
        QTest::newRow("empty input") << QByteArray("");
    }
    void directDecodeMatchesObjects()
    {
        QFETCH(QByteArray, answer);
        QJsonParseError perr;
        const QJsonDocument doc = QJsonDocument::fromJson(answer, &perr);
        std::optional<QList<ShotRow>> viaObjects;
        // viaObjects stays empty when the text is broken or is not an array, and in both cases the
        // direct reader has to throw.
        if (perr.error == QJsonParseError::NoError && doc.isArray())
            viaObjects = tryDecodeRows<ShotRow>(doc.array());
        std::optional<QList<ShotRow>> direct;
        QString error;
        try {
            direct = decodeRows<ShotRow>(answer);
        } catch (const RowDecodeError &e) {
            error = e.message();
        }
        // Checked before the lists, because the comparison below dereferences both optionals when
        // direct has a value.
        QCOMPARE(direct.has_value(), viaObjects.has_value());
        if (direct)
            QCOMPARE(*direct, *viaObjects);
        else
            QVERIFY2(error.startsWith("ShotRow"), qPrintable(error));
    }

    // A large answer decoded in runs of rows side by side gives what the
    // whole answer decoded at once gives: the rows in order, the count, the
    // skipped rows with their indexes in the answer, and the same failures.
    void decodingInPiecesMatchesWhole_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("pieces");
        // For i = 7 the order and the content both get 7 and the shot number becomes "007". The id
        // is derived from the number, so it differs between elements but is the same on each call
        // and each run.
        const auto element = [](int i) {
            // (Brackets and braces inside texts too: a run ends only between elements.)
            return QStringLiteral("{\"id\":\"%1\",\"project_id\":\"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0\",\"order\":%2,"
                                  "\"shot_number\":\"%3\",\"status\":\"pending\",\"content\":\"第 %2 \\\"镜\\\", [x]\","
                                  "\"tags\":[\"a\",\"}\"],\"custom_fields\":{\"c1\":\"{]\"}}")
                .arg(QUuid::createUuidV5(QUuid(), QString::number(i)).toString(QUuid::WithoutBraces))
                .arg(i)
                .arg(i, 3, 10, QLatin1Char('0'))
                .toUtf8();
        };
        // Builds an array of count elements in which those listed in instead replace the generated
        // ones. The tail can be changed to leave the array open or to add text after it.
        const auto answer = [&](int count, const QHash<int, QByteArray> &instead = {}, const QByteArray &tail = "]") {
            QByteArray out("[");
            for (int i = 0; i < count; ++i) {
                // Before elements 7, 14 and so on the comma is followed by a line break and a
                // blank, so a cut between elements also has to cope with white space.
                if (i)
                    out += i % 7 ? "," : ",\n ";
                out += instead.value(i, element(i));
            }
            return out + tail;
        };
        QTest::newRow("300 rows, 4 runs") << answer(300) << 4;
        // 301 does not divide evenly by 3, so the remaining row must be neither lost nor decoded
        // twice.
        QTest::newRow("301 rows, 3 runs") << answer(301) << 3;
        QTest::newRow("one run") << answer(300) << 1;
        QTest::newRow("too few rows to cut") << answer(60) << 4;
        // The first, a middle and the last element are unreadable. Element 0 has no id, while 150
        // (no status) and 299 (a number as project_id) still have theirs, and the report has to
        // list them in this order, whichever run finishes first.
        QTest::newRow("unreadable rows in several runs")
            << answer(300, {{0, "7"},
                            {150, "{\"id\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\",\"project_id\":\"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0\",\"order\":1,\"shot_number\":\"1\"}"},
                            {299, "{\"id\":\"1B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0\",\"project_id\":5,\"order\":1,\"shot_number\":\"1\",\"status\":\"x\"}"}})
            << 4;
        // The 250 elements before the break are fine, yet the answer has to fail as a whole: rows
        // from earlier runs must not be returned on their own.
        QTest::newRow("broken in a late run") << answer(300, {{250, "{\"id\":"}}) << 4;
        // Brackets and quotes are balanced here, so finding the ends of the elements does not
        // reveal the bad byte; the decoding of that run has to report it.
        QTest::newRow("bad utf8 in a late run") << answer(300, {{280, "{\"note\":\"a\xc3(b\"}"}}) << 4;
        QTest::newRow("unterminated") << answer(300, {}, "") << 4;
        QTest::newRow("trailing garbage") << answer(300, {}, "] x") << 4;
        QTest::newRow("not an array") << QByteArray("{\"a\":[1,2,3]}") << 4;
    }
    void decodingInPiecesMatchesWhole()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, pieces);
        // Turns the exception into an empty optional, so that both ways can be compared even when
        // they fail. Both returns name the same type because the lambda's return type is deduced
        // from them.
        const auto decode = [&](bool inPieces, RowDecodeReport &report, QString &error) {
            try {
                return std::optional<QList<ShotRow>>(inPieces ? ShotRow::decodeAnswerInPieces(answer, pieces, &report)
                                                              : ShotRow::decodeAnswer(answer, &report));
            } catch (const RowDecodeError &e) {
                error = e.message();
                return std::optional<QList<ShotRow>>();
            }
        };
        RowDecodeReport whole, cut;
        QString wholeError, cutError;
        const std::optional<QList<ShotRow>> a = decode(false, whole, wholeError);
        const std::optional<QList<ShotRow>> b = decode(true, cut, cutError);
        QCOMPARE(b.has_value(), a.has_value());
        if (!a) {
            // The two messages need not be equal when the answer fails; it is enough that the one
            // from the cut decoding names the row type.
            QVERIFY2(cutError.startsWith(QLatin1String("ShotRow")), qPrintable(cutError));
            return;
        }
        QCOMPARE(b->size(), a->size());
        QCOMPARE(*b, *a);
        QCOMPARE(cut.total, whole.total);
        QCOMPARE(cut.skipped, whole.skipped);
        // The message contains a position, so a run has to count from the start of the answer and
        // not from its own first element: with runs of 75, the first element of the third run is
        // number 150.
        QCOMPARE(cut.firstError, whole.firstError);
        QCOMPARE(cut.skippedRows.size(), whole.skippedRows.size());
        // The sizes were compared just above, so the index is valid in both lists.
        for (qsizetype i = 0; i < whole.skippedRows.size(); ++i) {
            QCOMPARE(cut.skippedRows[i].id, whole.skippedRows[i].id);
            QCOMPARE(cut.skippedRows[i].error, whole.skippedRows[i].error);
        }
    }

    void rowTimestampsParse()
    {
        const auto row = ProjectRow::fromJson(obj(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","type":"ad","orientation":"landscape","updated_at":"2024-05-01T08:30:00.123999+00:00","shooting_date":"2024-05-01"})"));
        QVERIFY(row);
        // Digits beyond the milliseconds are cut off, not rounded: .123999 becomes .123 and not
        // .124.
        QCOMPARE(iso8601::format(*parseServerTimestamp(row->updated_at)), QStringLiteral("2024-05-01T08:30:00.123Z"));
        // A plain date is not taken for a timestamp at midnight; it gives no value. The absent
        // client in the next line shows that an empty optional goes in and comes out as no value,
        // too.
        QVERIFY(!parseServerTimestamp(row->shooting_date));
        QVERIFY(!parseServerTimestamp(row->client));
    }
};

// Needs only a QCoreApplication, since rows and JSON involve no display.
QTEST_GUILESS_MAIN(TestRows)
#include "tst_rows.moc"
