// The activity entries without a backend: reading rows (an unreadable row
// is left out, not the feed), metadata texts, each kind's sentence, shot
// edit descriptions, relative times against a fixed clock, the actor names,
// what a revert writes back and which fields it leaves (changed again
// since), and the feed's filter and day groups.

#include "collab/ActivityFeed.h"
#include "collab/ActivitySync.h"

#include "foundation/LanguagePreferences.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "support/InterfaceLanguage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using namespace collab;
using Kind = ActSeg::Kind;

namespace {

// A text that does not parse, or whose root is no object, yields an empty object here, so a typo
// in a fixture shows up as missing keys in the comparison and not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A sentence as "kind:text|kind:text".
QString describe(const QList<ActSeg> &segs)
{
    QStringList out;
    for (const ActSeg &s : segs) {
        // Stays empty for a kind the switch does not list, so such a segment would print as
        // ":text" and fail the comparison instead of passing for another kind.
        const char *k = "";
        switch (s.kind) {
        case Kind::txt: k = "txt"; break;
        case Kind::bold: k = "bold"; break;
        case Kind::chip: k = "chip"; break;
        case Kind::val: k = "val"; break;
        case Kind::perm: k = "perm"; break;
        case Kind::status: k = "status"; break;
        }
        // A status segment is printed from its status value, the others from their text. The first
        // colon is the separator added here; any further one belongs to the text, so a segment
        // with the text ": Framing" prints as "txt:: Framing".
        out.append(QString::fromLatin1(k) + QLatin1Char(':')
                   + (s.kind == Kind::status ? s.status.rawValue() : s.text));
    }
    return out.join(QLatin1Char('|'));
}

// Builds a local time, which is what the day, week and clock texts below are counted in. The
// seconds default to 0, so the minute boundaries in the tests are exact.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot named x_data fills a
// table first, and x then runs once for each row, reading the columns with QFETCH by name; column
// names and types must therefore agree in both slots.
class TestActivityTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots. Tests that choose no language compare with simplified
    // Chinese texts, and so do those that come after the tests which choose another one, such as
    // relativeTime.
    void initTestCase()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    // Rows that cannot be read are left out one by one; an answer that is
    // no list is a failed fetch.
    void decodeRows()
    {
        // Five rows: a complete one, one whose id is no UUID, one without a kind, one whose
        // actor_id is a number, and one whose metadata is an array. The middle three are left out,
        // which gives the 2 decoded and 3 skipped below.
        const QJsonArray rows = QJsonDocument::fromJson(R"([
            {"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"shot.created","entity_type":"shot","summary":"s",
             "actor_id":null,"metadata":{"shot_number":"3"},"created_at":"2026-03-02T10:00:00.123456Z"},
            {"id":"not-a-uuid","kind":"shot.created","entity_type":"shot","summary":"s"},
            {"id":"7F9619FF-8B86-D011-B42D-00C04FC964FF","entity_type":"shot","summary":"s"},
            {"id":"8F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"x","entity_type":"shot","summary":"s","actor_id":5},
            {"id":"9F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"member.left","entity_type":"member","summary":"s",
             "metadata":[1,2]}
        ])").array();
        int skipped = 0;
        const auto decoded = ActivitySync::decodeRows(rows, &skipped);
        // QVERIFY leaves the function on failure, so the optional is dereferenced only when it
        // holds a list; the size check next guards at(0) and at(1) in the same way.
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), 2);
        QCOMPARE(skipped, 3);
        QCOMPARE(decoded->at(0).metadata.value("shot_number").toString(), QStringLiteral("3"));
        // Metadata of the wrong shape does not cost the row: it reads as empty and the entry
        // stays, whereas an actor_id of the wrong type drops the whole row.
        QVERIFY(decoded->at(1).metadata.isEmpty());
        // An error object gives no list at all, which a caller can tell apart from a list that is
        // merely empty.
        QVERIFY(!ActivitySync::decodeRows(QJsonObject{{"message", "boom"}}));
    }

    void metadataText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text"); // "<none>" for none
        QTest::newRow("bool") << QJsonValue(true) << "true";
        // JSON numbers arrive as doubles, so a whole value has to be printed without a fraction:
        // 12.0 reads "12", while 12.5 in the next row keeps its digits.
        QTest::newRow("whole number") << QJsonValue(12.0) << "12";
        QTest::newRow("fraction") << QJsonValue(12.5) << "12.5";
        QTest::newRow("tiny fraction") << QJsonValue(0.1) << "0.1";
        // 1e300 is a whole number but far above the largest 64-bit integer, about 9.2e18, so it
        // cannot be converted to one. It reads as a dash, which is a text and not the same as
        // having none.
        QTest::newRow("beyond 64 bits") << QJsonValue(1e300) << "—";
        QTest::newRow("trimmed string") << QJsonValue(QStringLiteral(" 3 \n")) << "3";
        // Trimming leaves nothing, and an empty result counts as no text; objects, arrays and null
        // have none either.
        QTest::newRow("blank string") << QJsonValue(QStringLiteral(" \t")) << "<none>";
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << "<none>";
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << "<none>";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "<none>";
    }

    void metadataText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        // Folds the missing text into a marker so that one string column can express both
        // outcomes.
        QCOMPARE(ActivitySync::metadataText(value).value_or(QStringLiteral("<none>")), text);
    }

    // The sentence after the actor, by kind and metadata.
    void sentences_data()
    {
        // The metadata column holds JSON as text, which the test parses for each row; the sentence
        // column is written in the form that describe() prints.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("project created") << "project.created" << "{}" << "txt: 创建了项目 |chip:Demo";
        QTest::newRow("project updated") << "project.updated" << "{}" << "txt: 更新了项目信息";
        // The number may come as a JSON number or as a string, and 3 gives the same chip as "3"
        // would. When it is absent the chip shows "--", as in the next row.
        QTest::newRow("shot created, number as number") << "shot.created" << R"({"shot_number":3})"
                                                        << "txt: 添加了 |chip:镜号 3";
        QTest::newRow("shot deleted without number") << "shot.deleted" << "{}" << "txt: 删除了 |chip:镜号 --";
        // Three cases for the new status: a known value becomes a status segment, an unknown one
        // ("odd") is shown raw as a plain value, and a missing one becomes a dash, so the sentence
        // does not end without an object.
        QTest::newRow("status") << "shot.status_updated" << R"({"shot_number":"2","status":"shot"})"
                                << "txt: 把 |chip:镜号 2|txt: 的状态改为 |status:shot";
        QTest::newRow("status unknown") << "shot.status_updated" << R"({"shot_number":"2","status":"odd"})"
                                        << "txt: 把 |chip:镜号 2|txt: 的状态改为 |val:odd";
        QTest::newRow("status missing") << "shot.status_updated" << R"({"shot_number":"2"})"
                                        << "txt: 把 |chip:镜号 2|txt: 的状态改为 |val:—";
        QTest::newRow("commented") << "shot.commented" << R"({"shot_number":"2","comment":"hi"})"
                                   << "txt: 评论了 |chip:镜号 2";
        // A single change is spelled out with its old and new value. The field label and the word
        // after it share one segment, which is why "景别由" is not split.
        QTest::newRow("one change") << "shot.updated"
                                    << R"({"shot_number":"1","changes":[{"field":"size","from":"中景","to":"特写"}]})"
                                    << "txt: 把 |chip:镜号 1|txt: 的|txt:景别由 |val:中景|txt: 改为 |val:特写";
        // With no old value the wording switches from "changed from … to …" to "filled in as …",
        // and only the new value is shown.
        QTest::newRow("filled") << "shot.updated"
                                << R"({"shot_number":"1","changes":[{"field":"note","from":null,"to":"机位A"}]})"
                                << "txt: 把 |chip:镜号 1|txt: 的|txt:备注/机位填为 |val:机位A";
        // An empty new value counts as cleared. The old text then stands inside the txt segment,
        // not in a val segment of its own as in the other wordings.
        QTest::newRow("cleared") << "shot.updated"
                                 << R"({"shot_number":"1","changes":[{"field":"dialogue","from":"台词","to":""}]})"
                                 << "txt: 把 |chip:镜号 1|txt: 的|txt:清空了 台词";
        // Neither side is given, so this is neither filled nor cleared; the full wording is used
        // with the word for "empty" on both sides.
        QTest::newRow("neither") << "shot.updated" << R"({"shot_number":"1","changes":[{"field":"content"}]})"
                                 << "txt: 把 |chip:镜号 1|txt: 的|txt:画面内容由 |val:空|txt: 改为 |val:空";
        // Durations go through the number text before the unit is added, so 12 reads "12 秒" and
        // not "12.0 秒".
        QTest::newRow("duration") << "shot.updated"
                                  << R"({"shot_number":"1","changes":[{"field":"duration_sec","from":12,"to":12.5}]})"
                                  << "txt: 把 |chip:镜号 1|txt: 的|txt:时长由 |val:12 秒|txt: 改为 |val:12.5 秒";
        // Both values come as strings that are no finite double: "inf", and 1e400, which exceeds
        // the double range of about 1.8e308. Each turns into a dash without the unit.
        QTest::newRow("duration not finite") << "shot.updated"
                                             << R"({"shot_number":"1","changes":[{"field":"duration_sec","from":"inf","to":"1e400"}]})"
                                             << "txt: 把 |chip:镜号 1|txt: 的|txt:时长由 |val:—|txt: 改为 |val:—";
        // The new note has 26 characters; the first 24 are kept and an ellipsis follows. The short
        // old value "x" is left alone.
        QTest::newRow("long note cut") << "shot.updated"
                                       << R"({"shot_number":"1","changes":[{"field":"note","from":"x","to":"一二三四五六七八九十一二三四五六七八九十一二三四五六"}]})"
                                       << "txt: 把 |chip:镜号 1|txt: 的|txt:备注/机位由 |val:x|txt: 改为 |val:一二三四五六七八九十一二三四五六七八九十一二三四…";
        QTest::newRow("status change") << "shot.updated"
                                       << R"({"shot_number":"1","changes":[{"field":"status","from":"pending","to":"weird"}]})"
                                       << "txt: 把 |chip:镜号 1|txt: 的|txt:状态由 |status:pending|txt: 改为 |val:weird";
        // Tags are shown as a difference, not as two lists: "夜" is on both sides and is not
        // mentioned, so only "+外景" remains.
        QTest::newRow("tags") << "shot.updated"
                              << R"({"shot_number":"1","changes":[{"field":"tags","from":["夜"],"to":["夜","外景"]}]})"
                              << "txt: 把 |chip:镜号 1|txt: 的|txt:标签：|val:+外景";
        // With no difference to list, the word for "empty" keeps the label from standing alone.
        QTest::newRow("tags both empty") << "shot.updated"
                                         << R"({"shot_number":"1","changes":[{"field":"tags","from":[],"to":[]}]})"
                                         << "txt: 把 |chip:镜号 1|txt: 的|txt:标签：|val:空";
        // A field name that is a number is read as its text, and a field without a label of its
        // own is shown under its raw name, here "5".
        QTest::newRow("field as number") << "shot.updated"
                                         << R"({"shot_number":"1","changes":[{"field":5,"from":"a","to":"b"}]})"
                                         << "txt: 把 |chip:镜号 1|txt: 的|txt:5由 |val:a|txt: 改为 |val:b";
        // The images are compared as lists: from a, b, c to c means two removed. With no field
        // change beside it the entry gets the wording for images alone.
        QTest::newRow("images only") << "shot.updated"
                                     << R"({"shot_number":"1","changes":[],"ref_images":{"from":["a","b","c"],"to":["c"]}})"
                                     << "txt: 在 |chip:镜号 1|txt: 删除了 2 张参考图";
        // Both parts describe the same image edit. The path change gives way to the image lists;
        // if it counted as well, this entry would read as two changes. The next row shows the path
        // alone, which then takes the form of a field change.
        QTest::newRow("ref path with images") << "shot.updated"
                                              << R"({"shot_number":"1","changes":[{"field":"ref_image_path","from":"a","to":"b"}],"ref_images":{"from":["a"],"to":["b"]}})"
                                              << "txt: 在 |chip:镜号 1|txt: 更换了参考图";
        QTest::newRow("ref path alone") << "shot.updated"
                                        << R"({"shot_number":"1","changes":[{"field":"ref_image_path","from":"a","to":"b"}]})"
                                        << "txt: 把 |chip:镜号 1|txt: 的|txt:更换了参考图";
        // As soon as there is more than one part, the values are dropped and only the labels are
        // listed, with the images named after the fields.
        QTest::newRow("field and images") << "shot.updated"
                                          << R"({"shot_number":"1","changes":[{"field":"size","from":"a","to":"b"}],"ref_images":{"from":["a"],"to":["a","b"]}})"
                                          << "txt: 修改了 |chip:镜号 1|txt: 的 景别、参考图";
        // At most three labels are written out; the count that follows is the total, so five
        // changes read as three names and "等5项".
        QTest::newRow("five changes") << "shot.updated"
                                      << R"({"shot_number":"1","changes":[{"field":"size","to":"a"},{"field":"movement","to":"a"},{"field":"content","to":"a"},{"field":"note","to":"a"},{"field":"dialogue","to":"a"}]})"
                                      << "txt: 修改了 |chip:镜号 1|txt: 的 景别、运镜、画面内容 等5项";
        // Moving a shot also renumbers it. The order change is dropped, which leaves one part, so
        // the sentence can still show the numbers 02 and 03.
        QTest::newRow("moved and renumbered") << "shot.updated"
                                              << R"({"shot_number":"03","changes":[{"field":"shot_number","from":"02","to":"03"},{"field":"order","from":2,"to":3}]})"
                                              << "txt: 把 |chip:镜号 03|txt: 的|txt:镜号由 |val:02|txt: 改为 |val:03";
        // Here the order is the only change. Dropping it leaves nothing to describe, and the entry
        // falls back to the general "edited" wording that an entry without changes also gets.
        QTest::newRow("moved, custom value changed") << "shot.updated"
                                                     << R"({"shot_number":"4","changes":[{"field":"order","from":4,"to":1}]})"
                                                     << "txt: 编辑了 |chip:镜号 4";
        QTest::newRow("no changes") << "shot.updated" << R"({"shot_number":"1"})" << "txt: 编辑了 |chip:镜号 1";
        QTest::newRow("member removed") << "member.removed" << "{}" << "txt: 移除了成员";
        QTest::newRow("member left") << "member.left" << "{}" << "txt: 退出了项目";
        QTest::newRow("member added bare") << "member.added" << "{}" << "txt: 加入了项目";
        // Permission and role each add a label segment and a perm segment, and both known codes
        // are shown as interface labels. Without them, as in the row above, the sentence ends
        // after the verb.
        QTest::newRow("member added") << "member.added" << R"({"permission":"admin","role_label":"director"})"
                                      << "txt: 加入了项目|txt:，权限：|perm:项目管理员|txt: · 角色：|perm:导演";
        // An unknown permission is shown as the lowest level, view only, so that it does not claim
        // more rights than are known. An unknown role is free text and stays as typed.
        QTest::newRow("member updated, unknown level") << "member.updated" << R"({"permission":"boss","role_label":"场记"})"
                                                       << "txt: 更新了成员权限|txt:，权限：|perm:仅查看|txt: · 角色：|perm:场记";
        // For a kind it does not know, the sentence is the summary that came with the row, with a
        // leading space to separate it from the actor.
        QTest::newRow("unknown kind") << "team.renamed" << "{}" << "txt: 后端的话";
    }

    void sentences()
    {
        QFETCH(QString, kind);
        QFETCH(QString, metadata);
        QFETCH(QString, sentence);
        // The byte array from toUtf8() is a temporary that lives until the end of the full
        // expression, so the pointer handed to json() stays valid while it parses.
        QCOMPARE(describe(ActivitySync::sentence(kind, json(metadata.toUtf8().constData()), QStringLiteral("后端的话"),
                                                 QStringLiteral("Demo"))),
                 sentence);
    }

    // The punctuation between a sentence's labels is the language's own: an
    // English entry lists its fields with commas and a colon, not with the
    // Chinese enumeration comma and full-width colon.
    void sentencePunctuationFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("sentence");
        // Two field changes, the smallest case that needs a separator between labels; the tags
        // fixture after it covers the colon after a label.
        const QString two = R"({"shot_number":"1","changes":[{"field":"size","from":"a","to":"b"},{"field":"content","from":"a","to":"b"}]})";
        const QString tags = R"({"shot_number":"1","changes":[{"field":"tags","from":["夜"],"to":["夜","外景"]}]})";
        // The first colon after "txt" comes from describe() and the second opens the segment's own
        // text. In English the list follows the chip after ": ", while Chinese joins it with a
        // particle.
        QTest::newRow("fields, en") << "en" << two << "txt: changed |chip:Shot 1|txt:: Framing, Picture";
        QTest::newRow("fields, zh-Hant") << "zh-Hant" << two << "txt: 修改了 |chip:鏡號 1|txt: 的 景別、畫面內容";
        QTest::newRow("tags, en") << "en" << tags << "txt: updated |chip:Shot 1|txt:: |txt:Tags: |val:+外景";
        QTest::newRow("tags, zh-Hant") << "zh-Hant" << tags << "txt: 把 |chip:鏡號 1|txt: 的|txt:標籤：|val:+外景";
    }

    void sentencePunctuationFollowsTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, metadata);
        QFETCH(QString, sentence);
        // A named local, so the choice holds through the comparison below. Without a name the
        // object would be destroyed at the end of this statement, before the sentence is built.
        testsupport::InterfaceLanguage chosen(language);
        QCOMPARE(describe(ActivitySync::sentence(QStringLiteral("shot.updated"), json(metadata.toUtf8().constData()),
                                                 QString(), QStringLiteral("Demo"))),
                 sentence);
    }

    // A value stands between the quotation marks of the interface language:
    // English read "Picture from 「A」 to 「B」".
    void valuesAreQuotedInTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("zh-Hans") << "zh-Hans" << QStringLiteral("画面：「夜景」");
        QTest::newRow("zh-Hant") << "zh-Hant" << QStringLiteral("画面：「夜景」");
        QTest::newRow("en") << "en" << QStringLiteral("画面：“夜景”");
    }

    void valuesAreQuotedInTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, sentence);
        testsupport::InterfaceLanguage chosen(language);
        ActItem item;
        // The segments are made by hand, so the label stays Chinese in each row and the quotation
        // marks are the only thing that varies with the language. They come from the val segment;
        // the item's own text holds none.
        item.segs = {ActSeg::txt(QStringLiteral("画面：")), ActSeg::val(QStringLiteral("夜景"))};
        QCOMPARE(item.sentenceText(), sentence);
        // The label "画面：" is three characters long, so mid(3) leaves the quoted value. This ties
        // quotedValue() to the marks that sentenceText() uses.
        QCOMPARE(quotedValue(QStringLiteral("夜景")), sentence.mid(3));
    }

    // An entry of a shot whose images alone changed reads as a sentence in
    // every language; in English it read as a mention ("Crew mentioned you
    // in Shot 1 removed 2 reference images").
    void imageEntryInOtherLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("zh-Hans") << "zh-Hans" << "txt: 在 |chip:镜号 1|txt: 删除了 2 张参考图";
        QTest::newRow("zh-Hant") << "zh-Hant" << "txt: 在 |chip:鏡號 1|txt: 刪除了 2 張參考圖";
        // English puts the shot last, so the entry has two segments where Chinese has three. Code
        // that reads the segments cannot count on a fixed number or position.
        QTest::newRow("en") << "en" << "txt: removed 2 reference images in |chip:Shot 1";
    }

    void imageEntryInOtherLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, sentence);
        testsupport::InterfaceLanguage chosen(language);
        const QJsonObject metadata = json(R"({"shot_number":"1","changes":[],"ref_images":{"from":["a","b","c"],"to":["c"]}})");
        QCOMPARE(describe(ActivitySync::sentence(QStringLiteral("shot.updated"), metadata, QString(), QStringLiteral("Demo"))),
                 sentence);
    }

    // A framing, a movement or a time of day changed between presets reads
    // in the interface language, as the board shows the shot; other texts
    // stay as typed. An entry built before a switch of language follows it.
    void presetValuesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The old and new value as shown, joined with ">", in that order.
        QTest::addColumn<QString>("values");
        QTest::newRow("size, zh-Hans") << "zh-Hans" << "size" << "中景" << "特写" << "中景>特写";
        QTest::newRow("size, zh-Hant") << "zh-Hant" << "size" << "中景" << "特写" << "中景>特寫";
        QTest::newRow("size, en") << "en" << "size" << "中景" << "特写" << "Medium shot>Close-up";
        // "摇摇晃晃" is no preset, so it stays as typed even though the value beside it is translated;
        // each side is looked up on its own.
        QTest::newRow("movement, en") << "en" << "movement" << "固定" << "摇摇晃晃" << "Static>摇摇晃晃";
        // Spaces around a preset do not hide it: " 黄昏 " is matched without them and reads "Dusk".
        QTest::newRow("time of day, en") << "en" << "shooting_time" << " 黄昏 " << "夜景" << "Dusk>Night";
        QTest::newRow("time of day, zh-Hant") << "zh-Hant" << "shooting_time" << "黄昏" << "夜景" << "黃昏>夜景";
        // The same two words as in the time of day rows, but a scene is free text. The field
        // decides whether a value is looked up, not the text itself.
        QTest::newRow("scene, en") << "en" << "shooting_scene" << "夜景" << "黄昏" << "夜景>黄昏";
    }

    void presetValuesFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, field);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, values);
        ActivitySync::EventRow row;
        row.id = QUuid::createUuid();
        row.kind = QStringLiteral("shot.updated");
        row.entity_type = QStringLiteral("shot");
        row.summary = QStringLiteral("updated");
        row.metadata = QJsonObject{
            {"shot_number", "1"},
            {"changes", QJsonArray{QJsonObject{{"field", field}, {"from", from}, {"to", to}}}}};
        // Built before the language is chosen, so its segments start out in simplified Chinese.
        // Swapping this with the next line would test only the building and no longer the change
        // of language.
        QList<ActItem> items{ActivitySync::buildItem(row, nullptr, {}, at(2026, 3, 4, 10, 0))};
        testsupport::InterfaceLanguage chosen(language);
        // Rewrites the segments of the existing items in place; the item therefore has to carry
        // enough of its row to form the sentence again.
        ActivitySync::retranslate(items, at(2026, 3, 4, 10, 0));
        QStringList shown;
        // Only the values are compared. The words around them change with the language too, but
        // other tests cover those.
        for (const ActSeg &s : items.at(0).segs)
            if (s.kind == Kind::val)
                shown.append(s.text);
        QCOMPARE(shown.join(QLatin1Char('>')), values);
    }

    // Relative times of an entry against a fixed "now".
    void relativeTime_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        // A fixed time keeps the result independent of the day the test runs on, and 18:00 leaves
        // room for the hour rows to stay within the same day.
        const QDateTime now = at(2026, 3, 12, 18, 0); // a Thursday
        // The steps at a minute and an hour are inclusive and round down: 59 s is still "just
        // now", 60 s is one minute, and 3599 s is 59 minutes, not an hour.
        QTest::newRow("59 s") << now.addSecs(-59) << now << "刚刚";
        QTest::newRow("60 s") << now.addSecs(-60) << now << "1 分钟前";
        QTest::newRow("3599 s") << now.addSecs(-3599) << now << "59 分钟前";
        QTest::newRow("3600 s") << now.addSecs(-3600) << now << "1 小时前";
        QTest::newRow("2 h 59 min") << now.addSecs(-(2 * 3600 + 59 * 60)) << now << "2 小时前";
        // A time ahead of now, as a clock that runs fast can produce, must not give a negative
        // count.
        QTest::newRow("later today") << now.addSecs(600) << now << "刚刚";
        // About 33 hours back, yet named by the calendar day and not by elapsed hours; the hour is
        // padded to two digits.
        QTest::newRow("yesterday") << at(2026, 3, 11, 9, 5) << now << "昨天 09:05";
        QTest::newRow("same week") << at(2026, 3, 9, 9, 5) << now << "周一";
        // 10 March 2025 and 12 March 2026 both fall in ISO week 11, so comparing the week number
        // without its year would show a weekday for an entry a year old.
        QTest::newRow("same week number, a year back") << at(2025, 3, 10, 9, 5) << now << "3/10";
        QTest::newRow("earlier") << at(2026, 2, 1, 9, 5) << now << "2/1";
    }

    void relativeTime()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(ActivitySync::relativeTime(date, now), text);
    }

    // The old values a revert writes back: never the number, the order or
    // the single image path. A text as it was, spaces and line breaks at its
    // ends included (an empty one is none).
    void revertChanges()
    {
        // Thirteen entries: the number, the order and the image path are left out, and the last
        // three are malformed (no field, a null field, no object), which leaves seven in their
        // original order. The \n is a JSON escape here, since the literal is raw, and becomes a
        // real line break on parsing.
        const QJsonObject meta = json(R"({"changes":[
            {"field":"shot_number","from":"1","to":"2"},{"field":"order","from":1,"to":2},
            {"field":"ref_image_path","from":"a","to":"b"},{"field":"size","from":"中景","to":"特写"},
            {"field":"tags","from":["a", 3, null, " "],"to":[]},{"field":"duration_sec","from":null,"to":4},
            {"field":"content","from":"  远景\n第二行\n","to":"远景"},{"field":"note","from":"","to":"x"},
            {"field":"dialogue","from":" ","to":""},{"field":"duration_sec","from":2.5,"to":4},
            {}, {"field":null}, "x"]})");
        const QList<ActRevert> changes = ActivitySync::revertChanges(meta);
        QCOMPARE(changes.size(), 7);
        QCOMPARE(changes.at(0), (ActRevert{"size", QStringLiteral("中景"), std::nullopt}));
        // Tag lists are cleaned entry by entry: the number 3 becomes "3", while null and the blank
        // tag are dropped. The list goes in the third member and the text stays unset.
        QCOMPARE(changes.at(1), (ActRevert{"tags", std::nullopt, QStringList{"a", "3"}}));
        // A null old value still yields an entry, with nothing in it. That is how a revert knows
        // it has to clear the field; leaving the entry out would keep the edited value.
        QCOMPARE(changes.at(2), (ActRevert{"duration_sec", std::nullopt, std::nullopt}));
        QCOMPARE(changes.at(3), (ActRevert{"content", QStringLiteral("  远景\n第二行\n"), std::nullopt}));
        QCOMPARE(changes.at(4), (ActRevert{"note", std::nullopt, std::nullopt}));
        // One space is not empty, so it is kept as the old text. Only "" counts as none, as for
        // the note above; trimming here would restore something other than what was there.
        QCOMPARE(changes.at(5), (ActRevert{"dialogue", QStringLiteral(" "), std::nullopt}));
        // Numbers travel as text and are parsed when the revert is applied.
        QCOMPARE(changes.at(6), (ActRevert{"duration_sec", QStringLiteral("2.5"), std::nullopt}));
        QVERIFY(ActivitySync::revertChanges(json(R"({"changes":{}})")).isEmpty());
        // Both image lists are required, and without "to" there is no change to report. An empty
        // "to" is fine, as the next check shows, and a number in a list is read as text.
        QVERIFY(!ActivitySync::imageChange(json(R"({"ref_images":{"from":["a"]}})")));
        QCOMPARE(ActivitySync::imageChange(json(R"({"ref_images":{"from":["a",1],"to":[]}})"))->from,
                 (QStringList{"a", "1"}));
    }

    // Items: class, restore and revert data, actor names and their fallbacks.
    void buildItems()
    {
        model::Project project(QStringLiteral("Demo"), model::ProjectType::film, model::ProjectOrientation::landscape,
                               QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        project.setOwnerId(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
        auto *member = new model::Membership(QUuid::createUuid(), QStringLiteral("bbbbbbbb-0000-0000-0000-000000000002"),
                                             QStringLiteral(" Grip "), std::nullopt, model::RoleTag::other,
                                             std::nullopt, model::PermissionLevel::canEdit, QDateTime());
        member->setProject(&project);
        // The ids are written in mixed case here and in the project and membership. QUuid ignores
        // case when parsing, so a lookup has to compare parsed ids or one agreed spelling, not the
        // raw strings.
        const QUuid owner = QUuid(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
        const QUuid grip = QUuid(QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002"));
        const QUuid named = QUuid(QStringLiteral("CCCCCCCC-0000-0000-0000-000000000003"));
        const QUuid blank = QUuid(QStringLiteral("DDDDDDDD-0000-0000-0000-000000000004"));
        // One profile for each fallback: a usable name, names that are only white space, and no
        // names at all for someone who is a member. The owner has no profile.
        const QList<ActivitySync::Profile> profiles{
            {named, QStringLiteral("  Ann  "), std::nullopt, std::nullopt},
            {blank, QStringLiteral(" "), QStringLiteral(" "), std::nullopt},
            {grip, std::nullopt, std::nullopt, std::nullopt}};
        const auto names = ActivitySync::actorNames(profiles, &project);
        // The keys are UUIDs without braces in lower case, as QUuid writes them. A profile name is
        // trimmed, while the membership name on the next line is taken with its spaces.
        QCOMPARE(names.value(named.toString(QUuid::WithoutBraces)), QStringLiteral("Ann"));
        QCOMPARE(names.value(grip.toString(QUuid::WithoutBraces)), QStringLiteral(" Grip "));
        QCOMPARE(names.value(owner.toString(QUuid::WithoutBraces)), QStringLiteral("创建者"));
        // Blank names with neither a membership nor ownership behind them give no entry, rather
        // than an empty name.
        QVERIFY(!names.contains(blank.toString(QUuid::WithoutBraces)));

        const QDateTime now = at(2026, 3, 12, 18, 0);
        // The values are matched to the row's members by position, so the order here has to follow
        // the declaration.
        ActivitySync::EventRow row{QUuid::createUuid(), named, QStringLiteral("shot.deleted"), QStringLiteral("shot"),
                                   QUuid::createUuid(), QStringLiteral("s"), json(R"({"shot_number":"4"})"),
                                   QStringLiteral("garbage")};
        ActItem item = ActivitySync::buildItem(row, &project, names, now);
        QCOMPARE(item.type, ActType::del);
        // Restoring refers to the id of the deletion event, not to the shot it deleted.
        QCOMPARE(item.restoreEventID, std::optional<QUuid>(row.id));
        QCOMPARE(item.date, now); // unreadable time: now
        QCOMPARE(item.actorInitial, QStringLiteral("A"));
        // The avatar key is the id in upper case, unlike the lower case keys of the name map; the
        // two cannot be used for each other.
        QCOMPARE(item.avatarKey, named.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(item.sentenceText(), QStringLiteral("Ann 删除了 镜号 4"));

        row.actor_id.reset();
        row.kind = QStringLiteral("shot.updated");
        row.metadata = json(R"({"changes":[{"field":"shot_number","from":"1","to":"2"}]})");
        item = ActivitySync::buildItem(row, &project, names, now);
        // Without an actor there is no id to build a key from, so the general word for a member
        // takes its place.
        QCOMPARE(item.avatarKey, QStringLiteral("成员"));
        QVERIFY(!item.restoreEventID);
        QCOMPARE(item.revertEntityID, row.entity_id);
        // The entry knows its shot, but revertChanges() leaves out the shot number, so there is
        // nothing to write back. An entity id alone does not make an entry revertable.
        QVERIFY(!item.isRevertable()); // only the number changed

        row.kind = QStringLiteral("shot.commented");
        row.metadata = json(R"({"comment":"  "})");
        // A comment of nothing but spaces counts as none.
        QVERIFY(!ActivitySync::buildItem(row, &project, names, now).comment);

        // A member added by someone else: the entry names (and shows) the
        // member who joined, not the one who added them; other member
        // entries name who acted.
        row.actor_id = grip;
        row.kind = QStringLiteral("member.added");
        // The row now names two people: grip as the actor and, in user_id, the one who was added.
        row.metadata = json(R"({"user_id":"cccccccc-0000-0000-0000-000000000003","permission":"editor"})");
        item = ActivitySync::buildItem(row, &project, names, now);
        QVERIFY2(item.sentenceText().startsWith(QStringLiteral("Ann 加入了项目")), qPrintable(item.sentenceText()));
        QCOMPARE(item.avatarKey, named.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(ActivitySync::personOf(row), std::optional<QUuid>(named));
        // Only the kind changes; user_id is still in the metadata. The entry names grip again,
        // which shows that user_id counts for "member.added" and not for this kind.
        row.kind = QStringLiteral("member.updated");
        // The two spaces after the name are right: one belongs to the stored name " Grip ", the
        // other opens the sentence.
        QVERIFY(ActivitySync::buildItem(row, &project, names, now).sentenceText().startsWith(QStringLiteral(" Grip  更新了成员权限")));
        delete member;
    }

    // The filter and the day groups ("本周" only within this week of this year).
    void filterAndDays()
    {
        const QDateTime now = at(2026, 3, 12, 18, 0);
        // Sets just the id, type and date, which is enough for filtering and for grouping by day.
        auto item = [](ActType type, const QDateTime &date) {
            ActItem i;
            i.id = QUuid::createUuid();
            i.type = type;
            i.date = date;
            return i;
        };
        // One item of each of five types, newest first: a minute ago, yesterday, Monday of this
        // week, last month, and a year back in a week of the same number.
        const QList<ActItem> items{item(ActType::edit, now.addSecs(-60)), item(ActType::member, at(2026, 3, 11, 9, 0)),
                                   item(ActType::create, at(2026, 3, 9, 9, 0)), item(ActType::comment, at(2026, 2, 1, 9, 0)),
                                   item(ActType::add, at(2025, 3, 10, 9, 0))};
        QCOMPARE(ActivityFeed::filtered(items, ActivityFeed::Filter::all).size(), 5);
        // The shot filter lets through the four items that are not about members, the one of type
        // create included.
        QCOMPARE(ActivityFeed::filtered(items, ActivityFeed::Filter::shot).size(), 4);
        QCOMPARE(ActivityFeed::filtered(items, ActivityFeed::Filter::member).size(), 1);
        const auto groups = ActivityFeed::groupByDay(items, now);
        QStringList headings;
        QList<int> sizes;
        for (const auto &g : groups) {
            headings.append(g.heading);
            sizes.append(int(g.items.size()));
        }
        QCOMPARE(headings, (QStringList{"今天", "昨天", "本周", "更早"}));
        // The last group holds two items, 1 February 2026 and 10 March 2025. The second would land
        // in "本周" if the year were not compared.
        QCOMPARE(sizes, (QList<int>{1, 1, 1, 2}));
        // The only item left is an edit, which the member filter removes; no items means no
        // groups, not headings without entries.
        QVERIFY(ActivityFeed::groupByDay(ActivityFeed::filtered(items.mid(0, 1), ActivityFeed::Filter::member), now)
                    .isEmpty());
    }

    // What a revert writes: each field by its rule; an unknown status or
    // field changes nothing.
    void applyRevert()
    {
        // Each field starts with a value that differs from the one to be written, so a revert that
        // did nothing would show in the checks below.
        model::Shot shot({.order = 1, .shotNumber = QStringLiteral("1"), .size = QStringLiteral("特写"),
                          .focalLength = QStringLiteral("35mm"), .content = QStringLiteral("新"),
                          .durationSec = 4.0, .status = model::ShotStatus::shot});
        shot.setTags({QStringLiteral("x")});
        const QList<ActRevert> changes{{"size", std::nullopt, std::nullopt},
                                       {"focal_length", std::nullopt, std::nullopt},
                                       {"content", QStringLiteral("旧"), std::nullopt},
                                       {"duration_sec", QStringLiteral("not a number"), std::nullopt},
                                       {"status", QStringLiteral("odd"), std::nullopt},
                                       {"tags", std::nullopt, QStringList{"a", "b"}},
                                       {"shot_number", QStringLiteral("9"), std::nullopt}};
        for (const ActRevert &c : changes)
            ActivityFeed::applyRevert(c, &shot);
        QCOMPARE(shot.size(), QString());
        // No old value clears a field in the way its type allows: the size becomes an empty
        // string, while the optional focal length loses its value.
        QVERIFY(!shot.focalLength());
        QCOMPARE(shot.content(), QStringLiteral("旧"));
        // A text that is no number clears the duration; it neither keeps the 4.0 nor becomes 0.
        QVERIFY(!shot.durationSec());
        // Status has no empty state, so an unreadable old value leaves the current one in place,
        // in contrast to the duration above.
        QCOMPARE(shot.status(), model::ShotStatus(model::ShotStatus::shot));
        QCOMPARE(shot.tags(), (QStringList{"a", "b"}));
        // The shot number is not written even when a change for it is passed in, so this holds
        // without relying on revertChanges() to filter it out first.
        QCOMPARE(shot.shotNumber(), QStringLiteral("1"));
        ActivityFeed::applyRevert({"status", QStringLiteral("reshoot"), std::nullopt}, &shot);
        QCOMPARE(shot.status(), model::ShotStatus(model::ShotStatus::reshoot));
    }

    // Whether a field still holds what an edit set (else it was changed
    // again since, and a revert leaves it): texts without white space at
    // their ends and empty as none, numbers by value, tags as a set.
    void stillAsEdited_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("to"); // JSON
        QTest::addColumn<bool>("same");
        QTest::newRow("text as set") << "content" << R"("新")" << true;
        QTest::newRow("text changed since") << "content" << R"("别的")" << false;
        QTest::newRow("spaces at the ends") << "size" << R"(" 特写 ")" << true;
        // The shot has no note, and the edit set it to null; both count as none and therefore
        // match.
        QTest::newRow("emptied as null") << "note" << "null" << true;
        QTest::newRow("set but emptied since") << "note" << R"("备注")" << false;
        QTest::newRow("optional text") << "focal_length" << R"("35mm")" << true;
        QTest::newRow("number by value") << "duration_sec" << "4" << true;
        QTest::newRow("number changed") << "duration_sec" << "2.5" << false;
        // The edit left no duration while the shot holds 4.0, so the two differ. A missing number
        // equals only a missing number.
        QTest::newRow("number cleared since") << "duration_sec" << "null" << false;
        QTest::newRow("status") << "status" << R"("shot")" << true;
        QTest::newRow("status changed") << "status" << R"("pending")" << false;
        // The shot holds x and y; the order is ignored, but a missing tag, as in the next row,
        // makes a difference.
        QTest::newRow("tags in another order") << "tags" << R"(["y", "x"])" << true;
        QTest::newRow("tags changed") << "tags" << R"(["x"])" << false;
        // A field that is not compared counts as unchanged, although the shot's number is "1" and
        // not "9". This does no harm, since applyRevert() ignores that field.
        QTest::newRow("unknown field") << "shot_number" << R"("9")" << true;
    }
    void stillAsEdited()
    {
        QFETCH(QString, field);
        QFETCH(QString, to);
        QFETCH(bool, same);
        model::Shot shot({.order = 1, .shotNumber = QStringLiteral("1"), .size = QStringLiteral("特写"),
                          .focalLength = QStringLiteral("35mm"), .content = QStringLiteral("新"),
                          .durationSec = 4.0, .status = model::ShotStatus::shot});
        shot.setTags({QStringLiteral("x"), QStringLiteral("y")});
        // Wrapping the text in an array lets plain values such as 4 or null be parsed as a
        // document whose root is an array; at(0) takes the value out again.
        const QJsonValue value = QJsonDocument::fromJson(("[" + to + "]").toUtf8()).array().at(0);
        QCOMPARE(ActivityFeed::stillAsEdited(field, value, &shot), same);
    }
};

// Runs the tests with a QCoreApplication and no GUI, so nothing used here may need windows or
// fonts. The include after it brings in the meta-object code, which has to be compiled with this
// source because the Q_OBJECT class is declared here and not in a header.
QTEST_GUILESS_MAIN(TestActivityTexts)
#include "tst_activitytexts.moc"
