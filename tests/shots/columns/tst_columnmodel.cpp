/*
 * Checks the column model with data-driven Qt tests: the built-in columns, the translation between
 * local and backend ids, and the arrangement that holds a table's order, pins and renamed titles.
 * Most test functions come in pairs: the one ending in _data fills a table, and Qt runs its
 * partner once per row. They share the process-wide language selection, which goes back to
 * Simplified after each run because most expected titles are Chinese. Only storedPerAccount opens
 * a Settings file of its own and subscribes to the notification bus.
 */
#include <QTest>

#include "shots/columns/ColumnIds.h"
#include "shots/columns/ShotColumn.h"
#include "shots/columns/TableArrangement.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;

namespace {
// Each lookup is dereferenced without a check, so every string passed in must be a built-in raw
// value; fromRawValue() gives an empty optional for other text. The result keeps the input's
// order, which resolvedOrder() then uses as the layout order.
QList<ShotColumn> columns(const QStringList &raws)
{
    QList<ShotColumn> out;
    for (const QString &r : raws)
        out << *ShotColumn::fromRawValue(r);
    return out;
}
// Takes the ids from allCases() so that the "nothing saved" row follows the columns' own order.
// That order itself is held to literal names in columnOrderAndDefaults().
QStringList allColIds()
{
    QStringList out;
    for (ShotColumn c : ShotColumn::allCases())
        out << columnIds::of(c);
    return out;
}
} // namespace

// The built-in columns, the ids of both vocabularies, titles and renaming,
// the resolved display order, and the stored arrangement per account.
class TestColumnModel : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode redirects QStandardPaths to test directories, so it has to be on before the
        // first path is asked for. A path resolved earlier would be one of the user's real ones.
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }
    // Qt calls this after each test function and data row, also after a failed one, so the switch
    // to English in columnOrderAndDefaults() can't leak into later title checks.
    void cleanup() { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); }

    // One row per built-in column. The raw value and the backend name differ in five of them, and
    // not only by case style: duration becomes duration_sec.
    void builtinColumns_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("visible");
        QTest::newRow("size") << "size" << "景别" << "size" << true;
        QTest::newRow("movement") << "movement" << "运镜" << "movement" << true;
        QTest::newRow("focalLength") << "focalLength" << "焦段" << "focal_length" << true;
        QTest::newRow("shootingTime") << "shootingTime" << "场景时段" << "shooting_time" << true;
        QTest::newRow("shootingScene") << "shootingScene" << "拍摄场景" << "shooting_scene" << true;
        QTest::newRow("duration") << "duration" << "时长" << "duration_sec" << true;
        QTest::newRow("status") << "status" << "状态" << "status" << true;
        QTest::newRow("tags") << "tags" << "标签" << "tags" << true;
        QTest::newRow("dialogue") << "dialogue" << "台词" << "dialogue" << false;
        QTest::newRow("note") << "note" << "拍摄备注" << "note" << false;
        QTest::newRow("takeNote") << "takeNote" << "实拍记录" << "take_note" << false;
    }
    void builtinColumns()
    {
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QString, backend);
        QFETCH(bool, visible);
        const auto c = ShotColumn::fromRawValue(raw);
        // QVERIFY returns from the function on failure, which keeps the lines below from
        // dereferencing an empty optional.
        QVERIFY(c);
        QCOMPARE(c->rawValue(), raw);
        QCOMPARE(c->id(), raw);
        QCOMPARE(c->title(), title);
        QCOMPARE(c->backendName(), backend);
        // Both sides are optionals, so a backend name that finds nothing fails here instead of
        // being read.
        QCOMPARE(ShotColumn::fromBackendName(backend), c);
        QCOMPARE(ShotColumn::defaultVisible().contains(*c), visible);
        // Each vocabulary is its own: a raw value is no backend name and back,
        // unless both words are the same.
        if (raw != backend) {
            // For the duration row this asks the backend side for "duration" and the raw side for
            // "duration_sec", and both must find nothing. Rows such as size skip it, since there
            // one word is valid on both sides.
            QVERIFY(!ShotColumn::fromBackendName(raw));
            QVERIFY(!ShotColumn::fromRawValue(backend));
        }
    }

    void columnOrderAndDefaults()
    {
        QStringList raws;
        for (ShotColumn c : ShotColumn::allCases())
            raws << c.rawValue();
        QCOMPARE(raws, (QStringList{"size", "movement", "focalLength", "shootingTime", "shootingScene", "duration",
                                    "status", "tags", "dialogue", "note", "takeNote"}));
        // mid(0, 8) runs from size to tags, so the default set is the front part of the full list
        // in the same order, and dialogue, note and takeNote start hidden. A new column placed
        // among the first eight would change what this line expects.
        QCOMPARE(ShotColumn::defaultVisible(), ShotColumn::allCases().mid(0, 8));
        // The lookup is exact: neither a capital letter nor a leading space is forgiven.
        QVERIFY(!ShotColumn::fromRawValue(u"Size"));
        QVERIFY(!ShotColumn::fromRawValue(u" size"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // title() answers in the language selected at the moment, so the same column that reads
        // 实拍记录 in Simplified reads differently here.
        QCOMPARE(ShotColumn(ShotColumn::takeNote).title(), QStringLiteral("On-set notes"));
    }

    // Local ids mark built-ins with "col." and custom columns with "custom:". The backend drops
    // the first prefix and keeps the second, so a custom id is the same text on both sides.
    void idVocabularies_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("backend"); // "" = no backend form
        QTest::newRow("thumb") << "thumb" << "thumbnail";
        QTest::newRow("content") << "content" << "content";
        QTest::newRow("focalLength") << "col.focalLength" << "focal_length";
        QTest::newRow("takeNote") << "col.takeNote" << "take_note";
        QTest::newRow("duration") << "col.duration" << "duration_sec";
        QTest::newRow("custom") << "custom:AB-12" << "custom:AB-12";
        QTest::newRow("num") << "num" << "";
        // The prefix alone is not enough: the text after "col." must be a raw value. That rules
        // out col.bogus, and also col.focal_length, which puts the backend's word behind the local
        // prefix.
        QTest::newRow("unknown col") << "col.bogus" << "";
        QTest::newRow("backend name as col") << "col.focal_length" << "";
        QTest::newRow("no prefix") << "focalLength" << "";
    }
    void idVocabularies()
    {
        QFETCH(QString, local);
        QFETCH(QString, backend);
        const auto there = columnIds::toBackend(local);
        // value_or() turns a missing backend form into an empty string, which is how the rows with
        // "" match. Where a form exists, the way back has to give exactly the id that went in.
        QCOMPARE(there.value_or(QString()), backend);
        if (there)
            QCOMPARE(columnIds::fromBackend(*there), std::optional<QString>(local));
    }

    // The reverse lookup takes only the backend's own words. A raw value such as focalLength or a
    // local id such as thumb must not slip through, or the two vocabularies could be mixed
    // unnoticed.
    void backendIdsThatAreNoColumn()
    {
        QVERIFY(!columnIds::fromBackend("focalLength"));
        QVERIFY(!columnIds::fromBackend("thumb"));
        QVERIFY(!columnIds::fromBackend("num"));
        QCOMPARE(columnIds::fromBackend("focal_length"), std::optional<QString>("col.focalLength"));
        // isMovable() goes by the form of the id and not by whether the column exists: col.x names
        // no built-in and still passes. The backend's word thumbnail does not, because local ids
        // are expected here.
        QVERIFY(columnIds::isMovable(u"thumb") && columnIds::isMovable(u"custom:x") && columnIds::isMovable(u"col.x"));
        QVERIFY(!columnIds::isMovable(u"num") && !columnIds::isMovable(u"thumbnail"));
    }

    void defaultTitles_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::newRow("takeNote") << "col.takeNote" << "实拍记录";
        QTest::newRow("size") << "col.size" << "景别";
        QTest::newRow("no raw value") << "col.bogus" << "col.bogus";
        QTest::newRow("custom") << "custom:abc" << "custom:abc";
        // The text after "custom:" is not looked up among the built-ins; if it were, this row
        // would give 景别. A custom id stands for itself here, because the static defaultTitle() is
        // given nothing but the id.
        QTest::newRow("custom that looks built in") << "custom:size" << "custom:size";
        QTest::newRow("num") << "num" << "镜号";
        QTest::newRow("thumb") << "thumb" << "参考图";
        QTest::newRow("content") << "content" << "画面内容";
        QTest::newRow("other") << "whatever" << "whatever";
    }
    void defaultTitles()
    {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QCOMPARE(TableArrangement::defaultTitle(id), title);
    }

    // The rows cover what setTitle() keeps: the input is trimmed, then cut to 20 characters, and
    // no entry is stored when the result is empty or equals the default title. So an entry in
    // titles means a real rename.
    void renaming_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored"); // "" = no entry
        QTest::newRow("default title with spaces") << "col.size" << "  景别 \n" << "";
        QTest::newRow("spaces only") << "col.size" << "   " << "";
        QTest::newRow("empty") << "col.size" << "" << "";
        QTest::newRow("trimmed") << "col.size" << "\t 画幅 " << "画幅";
        QTest::newRow("25 latin, cut to 20") << "content" << "abcdefghijklmnopqrstuvwxy" << "abcdefghijklmnopqrst";
        // This emoji takes two UTF-16 units, so 22 of them make a QString of length 44. The limit
        // counts each as one and keeps 20 (length 40); a cut by QString length would keep only 10.
        QTest::newRow("emoji count as one") << "thumb" << QString("🎬").repeated(22) << QString("🎬").repeated(20);
        QTest::newRow("chinese") << "col.note" << QString("备").repeated(21) << QString("备").repeated(20);
        QTest::newRow("custom id is its default") << "custom:a" << "custom:a" << "";
        QTest::newRow("custom renamed") << "custom:a" << "地点" << "地点";
    }
    void renaming()
    {
        QFETCH(QString, id);
        QFETCH(QString, input);
        QFETCH(QString, stored);
        TableArrangement a;
        // An old title is put in first, so the rows without a stored title show that setTitle()
        // removes an existing entry. The second entry shows that other ids are left alone.
        a.titles.insert(id, "旧名");
        a.titles.insert("col.other", "keep");
        a.setTitle(input, id);
        QCOMPARE(a.titles.value(id), stored);
        // value() gives an empty string for a missing key as well as for an entry holding one;
        // contains() tells the two apart.
        QCOMPARE(a.titles.contains(id), !stored.isEmpty());
        QCOMPARE(a.titles.value("col.other"), QStringLiteral("keep"));
    }

    void resolvedOrder_data()
    {
        QTest::addColumn<QStringList>("builtins");
        QTest::addColumn<QStringList>("custom");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"size", "movement", "focalLength", "shootingTime", "shootingScene", "duration",
                              "status", "tags", "dialogue", "note", "takeNote"};
        QTest::newRow("nothing saved")
            << all << QStringList{"custom:A", "custom:B"} << QStringList{} << QStringList{}
            << (QStringList{"thumb", "content"} + allColIds() + QStringList{"custom:A", "custom:B"});
        // The saved order has built-ins in slots 0 and 2 and custom:A in slot 1. The built-in
        // slots are refilled in layout order, size then note, while custom:A stays between them.
        // The unsaved thumb and content go to the front.
        QTest::newRow("built-ins follow the layout's order, custom keeps its slot")
            << QStringList{"size", "note"} << QStringList{"custom:A"}
            << QStringList{"col.note", "custom:A", "col.size"} << QStringList{}
            << QStringList{"thumb", "content", "col.size", "custom:A", "col.note"};
        // A pinned built-in is left out of that refilling. If col.note were sorted too, col.size
        // would take slot 0 and come before custom:A; instead col.size stays in slot 2 and
        // col.note alone moves to the front.
        QTest::newRow("a pinned built-in keeps its place and leads")
            << QStringList{"size", "note"} << QStringList{"custom:A"}
            << QStringList{"col.note", "custom:A", "col.size"} << QStringList{"col.note"}
            << QStringList{"col.note", "thumb", "content", "custom:A", "col.size"};
        QTest::newRow("deleted custom drops out, new one at the end")
            << QStringList{"size"} << QStringList{"custom:new"}
            << QStringList{"custom:gone", "col.size", "thumb", "content"} << QStringList{}
            << QStringList{"col.size", "thumb", "content", "custom:new"};
        QTest::newRow("num and unknown ids drop out; content after thumb")
            << QStringList{"size"} << QStringList{} << QStringList{"num", "col.size", "thumb", "bogus"}
            << QStringList{} << QStringList{"col.size", "thumb", "content"};
        // content is placed before the pins are pulled forward: the list first becomes col.size,
        // thumb, content, and then thumb leads. Done the other way round, content would end up
        // second.
        QTest::newRow("content right after a saved thumb")
            << QStringList{"size"} << QStringList{} << QStringList{"col.size", "thumb"} << QStringList{"thumb"}
            << QStringList{"thumb", "col.size", "content"};
        // The pinned list only says which ids are pinned. custom:A comes before thumb in the saved
        // order, so it also leads the pinned part, although thumb was named first.
        QTest::newRow("pinned in list order, not pinned order")
            << QStringList{"size", "movement"} << QStringList{"custom:A"}
            << QStringList{"custom:A", "thumb", "content", "col.size", "col.movement"}
            << QStringList{"thumb", "custom:A"}
            << QStringList{"custom:A", "thumb", "content", "col.size", "col.movement"};
        QTest::newRow("repeated saved id counts once")
            << QStringList{"size"} << QStringList{} << QStringList{"col.size", "col.size", "thumb"}
            << QStringList{} << QStringList{"col.size", "thumb", "content"};
    }
    void resolvedOrder()
    {
        QFETCH(QStringList, builtins);
        QFETCH(QStringList, custom);
        QFETCH(QStringList, order);
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, expected);
        // The order of the first argument matters: it is the layout order by which the unpinned
        // built-ins fill their slots.
        QCOMPARE(TableArrangement::resolvedOrder(columns(builtins), custom, order, pinned), expected);
    }

    // order and pinned are required, while titles may be missing and then counts as empty. A
    // single element of the wrong type, such as the 1 in order, rejects the whole object and not
    // just that element.
    void jsonForm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("titles");
        QTest::newRow("all three") << QByteArray(R"({"order":["thumb"],"pinned":[],"titles":{"thumb":"图"}})") << true << 1;
        QTest::newRow("no titles") << QByteArray(R"({"order":["thumb","content"],"pinned":["thumb"]})") << true << 0;
        QTest::newRow("no pinned") << QByteArray(R"({"order":["thumb"],"titles":{}})") << false << 0;
        QTest::newRow("no order") << QByteArray(R"({"pinned":[]})") << false << 0;
        QTest::newRow("number in order") << QByteArray(R"({"order":[1],"pinned":[]})") << false << 0;
        QTest::newRow("not json") << QByteArray("order") << false << 0;
    }
    void jsonForm()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(int, titles);
        const auto a = TableArrangement::fromJson(json);
        QCOMPARE(a.has_value(), decodes);
        if (a) {
            QCOMPARE(a->titles.size(), titles);
            // What was decoded must survive encoding and decoding unchanged. The comparison is
            // between optionals, so a second decode that fails is caught as well.
            QCOMPARE(TableArrangement::fromJson(a->toJson()), a);
        }
    }

    // Saving writes under the project's key and posts the notification with
    // the project key, also when nothing changed; another account reads it
    // as empty, so it never travels into that account's layout.
    void storedPerAccount()
    {
        Settings settings(m_dir.filePath("defaults.json"));
        const QString project = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
        const QString alice = "aaaaaaaa-0000-0000-0000-000000000001";
        const QString bob = "bbbbbbbb-0000-0000-0000-000000000002";
        QStringList posted;
        QObject context;
        // Subscribed before the first save so that both posts are counted.
        NotificationBus::instance().subscribe(TableArrangement::changedNotification(), &context,
                                              [&](const Notification &n) { posted << n.object.toString(); });

        QCOMPARE(TableArrangement::load(project, alice, settings), TableArrangement::empty());
        // The three parts are the order, the pinned ids and the titles by id.
        TableArrangement a{{"col.note", "thumb"}, {"col.note"}, {{"thumb", "图"}}};
        TableArrangement::save(a, project, alice, settings);
        TableArrangement::save(a, project, alice, settings);
        QCOMPARE(posted, (QStringList{project, project}));
        // The key holds the project but not the account. The owner is therefore kept inside the
        // entry, and load() has to compare it before handing the arrangement out.
        QVERIFY(settings.bytesValue("mac.shotTable.arrangement." + project));
        // The account is matched without regard to case: the upper-case form of the same id still
        // finds the entry.
        QCOMPARE(TableArrangement::load(project, alice.toUpper(), settings), a);
        QCOMPARE(TableArrangement::load(project, bob, settings), TableArrangement::empty());
        QCOMPARE(TableArrangement::load("other", alice, settings), TableArrangement::empty());

        // An entry of unknown owner (no "account") is no account's.
        settings.setBytes("mac.shotTable.arrangement." + project, R"({"order":["thumb"],"pinned":[]})");
        // The JSON above would decode as an arrangement, since order and pinned are both there. It
        // is the missing owner that makes it read as empty.
        QCOMPARE(TableArrangement::load(project, alice, settings), TableArrangement::empty());
        // Undecodable data, or data of another type, reads as empty.
        settings.setBytes("mac.shotTable.arrangement." + project, "{");
        QCOMPARE(TableArrangement::load(project, alice, settings), TableArrangement::empty());
        settings.setString("mac.shotTable.arrangement." + project, "x");
        QCOMPARE(TableArrangement::load(project, alice, settings), TableArrangement::empty());
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is declared in a .cpp file; without it the meta-object code would be missing
// at link time.
QTEST_GUILESS_MAIN(TestColumnModel)
#include "tst_columnmodel.moc"
