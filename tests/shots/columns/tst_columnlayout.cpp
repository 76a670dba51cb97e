/*
 * Checks the column layout of the shot table as text, as backend preferences and as a cached
 * entry. Text goes through decoding, which drops unknown names and fills in missing columns, then
 * normalising, which also settles the visible set against the order. A normalised layout can then
 * be turned into preferences and JSON and back without loss. Cache reads try the stored payload
 * first and otherwise rebuild the layout from older settings and write it back. The cache tests
 * use separate settings files in one temporary directory, so that values under the shared older
 * keys cannot leak between cases.
 */
#include <QJsonObject>
#include <QTest>

#include "shots/columns/ShotColumnLayout.h"

#include "foundation/Settings.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;

namespace {
// Every name must be a known raw value, because the result of fromRawValue is dereferenced without
// a check. Unknown names belong in the decode tests, not here.
QList<ShotColumn> cols(const QString &joined)
{
    QList<ShotColumn> out;
    for (const QString &r : joined.split(',', Qt::SkipEmptyParts))
        out << *ShotColumn::fromRawValue(r);
    return out;
}
// Goes through encodeOrder, so an empty list prints as an empty text. encodeVisible would print
// "none" instead, which is why expected values for an empty set are "" in these tests.
QString raws(const QList<ShotColumn> &list) { return ShotColumnLayout::encodeOrder(list); }
// Besides being the default, this sequence decides where decodeOrder puts a missing column: behind
// its nearest earlier neighbour here.
const QString kDefaultOrder =
    "size,movement,focalLength,shootingTime,shootingScene,duration,status,tags,dialogue,note,takeNote";
// The first eight columns of the default order; dialogue, note and takeNote start hidden.
const QString kDefaultVisible = "size,movement,focalLength,shootingTime,shootingScene,duration,status,tags";
} // namespace

// The texts of the visible set and the order, normalising, the backend form
// and its round trip, and the cache with its fall-back to the older settings.
class TestColumnLayout : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Test mode points QStandardPaths at separate test locations, so a run leaves the user's own
    // settings and caches alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once per
    // row, so the two names must stay paired.
    void decodeVisible_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        // An empty text means nothing was ever chosen and gives the default, while "none" records
        // a choice to show no column. Mixing them up would bring back all default columns for a
        // user who hid them.
        QTest::newRow("empty = default") << "" << kDefaultVisible;
        QTest::newRow("none") << "none" << "";
        QTest::newRow("repeats and junk") << "size,size,bogus,note" << "size,note";
        // Pieces are not trimmed: " note" with its space matches no column and is dropped, leaving
        // size.
        QTest::newRow("leading space is no raw value") << "size, note" << "size";
        QTest::newRow("empty pieces") << ",,dialogue,," << "dialogue";
        // The match is case-sensitive. "None" is just an unknown piece, and since the text was not
        // empty the result is an empty list, not the default.
        QTest::newRow("None is not none") << "None" << "";
    }
    void decodeVisible()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(raws(ShotColumnLayout::decodeVisible(raw)), expected);
    }

    void encodeTexts()
    {
        QCOMPARE(ShotColumnLayout::encodeVisible({}), QStringLiteral("none"));
        QCOMPARE(ShotColumnLayout::encodeOrder({}), QString());
        QCOMPARE(ShotColumnLayout::encodeVisible(cols("note,size")), QStringLiteral("note,size"));
    }

    void decodeOrder_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty = default") << "" << kDefaultOrder;
        // Missing columns follow their nearest earlier neighbour in the default order. dialogue
        // goes behind tags, then note behind dialogue and takeNote behind note; movement goes
        // behind size, and the rest up to status chain on after it.
        QTest::newRow("tags,size")
            << "tags,size"
            << "tags,dialogue,note,takeNote,size,movement,focalLength,shootingTime,shootingScene,duration,status";
        QTest::newRow("note alone")
            << "note"
            << "note,takeNote,size,movement,focalLength,shootingTime,shootingScene,duration,status,tags,dialogue";
        QTest::newRow("reversed stays")
            << "takeNote,note,dialogue,tags,status,duration,shootingScene,shootingTime,focalLength,movement,size"
            << "takeNote,note,dialogue,tags,status,duration,shootingScene,shootingTime,focalLength,movement,size";
        // size opens the default order, so it has no neighbour to follow and is appended:
        // movement,size. focalLength then goes in behind movement, the following columns behind
        // that, and size is pushed to the end.
        QTest::newRow("junk and repeats; size goes last without an earlier neighbour")
            << "bogus,movement,movement"
            << "movement,focalLength,shootingTime,shootingScene,duration,status,tags,dialogue,note,takeNote,size";
        QTest::newRow("status first")
            << "status"
            << "status,tags,dialogue,note,takeNote,size,movement,focalLength,shootingTime,shootingScene,duration";
    }
    void decodeOrder()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        const QList<ShotColumn> order = ShotColumnLayout::decodeOrder(raw);
        QCOMPARE(raws(order), expected);
        // A set drops repeats, so 11 distinct entries mean that no column is missing. The number
        // has to change together with the set of columns.
        QCOMPARE(QSet<ShotColumn>(order.cbegin(), order.cend()).size(), 11);
    }

    void visibleColumnsFollowOrder()
    {
        QCOMPARE(raws(ShotColumnLayout::visibleColumns("note,size", "note,size")), QStringLiteral("note,size"));
        // The visible text only says which columns show; the order text says where. With an empty
        // order the default applies, so "note,size" comes out as size,note.
        QCOMPARE(raws(ShotColumnLayout::visibleColumns("note,size", "")), QStringLiteral("size,note"));
        QCOMPARE(raws(ShotColumnLayout::visibleColumns("none", "")), QString());
    }

    void normalising_data()
    {
        QTest::addColumn<QString>("columnsRaw");
        QTest::addColumn<QString>("orderRaw");
        QTest::addColumn<QString>("columnsOut");
        QTest::addColumn<QString>("orderOut");
        // An order text that lacks tags makes normalising add tags to the visible set, even when
        // that set was "none". The order itself is filled up and then contains tags.
        QTest::newRow("none with an old order: tags shown once")
            << "none" << "size,movement" << "tags" << kDefaultOrder;
        // With an empty order text the tags rule does not apply, so an empty visible set stays
        // empty.
        QTest::newRow("none with no order stays none") << "none" << "" << "none" << kDefaultOrder;
        QTest::newRow("order without tags")
            << "dialogue"
            << "size,movement,focalLength,shootingTime,shootingScene,duration,status,dialogue,note,takeNote"
            << "tags,dialogue"
            << "size,movement,focalLength,shootingTime,shootingScene,duration,status,tags,dialogue,note,takeNote";
        // The rule looks at whether the order text is empty, not at whether it names a known
        // column. "bogus" decodes to the plain default order and still brings tags in.
        QTest::newRow("order of junk only still counts") << "none" << "bogus" << "tags" << kDefaultOrder;
        // This order already contains tags, so they are not added to the visible set. size,note is
        // rewritten as note,size because note comes first in the order.
        QTest::newRow("visible written in display order")
            << "size,note" << "note,size,tags" << "note,size"
            << "note,takeNote,size,movement,focalLength,shootingTime,shootingScene,duration,status,tags,dialogue";
        QTest::newRow("empty texts") << "" << "" << kDefaultVisible << kDefaultOrder;
    }
    void normalising()
    {
        QFETCH(QString, columnsRaw);
        QFETCH(QString, orderRaw);
        QFETCH(QString, columnsOut);
        QFETCH(QString, orderOut);
        ShotColumnLayout l;
        l.columnsRaw = columnsRaw;
        l.orderRaw = orderRaw;
        l.customVisible = {"custom:a"};
        const ShotColumnLayout n = l.normalized();
        QCOMPARE(n.columnsRaw, columnsOut);
        QCOMPARE(n.orderRaw, orderOut);
        QCOMPARE(n.customVisible, l.customVisible);
        // The first pass writes a full order that contains tags, so a second pass has no reason to
        // add them. Without that, tags hidden by the user would return on each normalising.
        QCOMPARE(n.normalized(), n); // idempotent
    }

    void customVisibility()
    {
        ShotColumnLayout l;
        QVERIFY(l.isCustomVisible("custom:new")); // never seen: shown
        l.setCustomVisible("custom:a", true);
        l.setCustomVisible("custom:b", true);
        // Hiding takes the id out of customVisible but keeps it in customKnown. That record is
        // what tells a hidden column from a new one, which would be shown.
        l.setCustomVisible("custom:a", false);
        QCOMPARE(l.customKnown, (QStringList{"custom:a", "custom:b"}));
        QCOMPARE(l.customVisible, QStringList{"custom:b"});
        QVERIFY(!l.isCustomVisible("custom:a"));
        l.setCustomVisible("custom:a", false);
        QCOMPARE(l.customKnown.count("custom:a"), 1);
        // A column shown again joins the end of customVisible, hence b before a, while customKnown
        // keeps its first-seen order.
        l.setCustomVisible("custom:a", true);
        QCOMPARE(l.customVisible, (QStringList{"custom:b", "custom:a"}));
    }

    void backendForm()
    {
        ShotColumnLayout l;
        l.columnsRaw = "note,focalLength";
        l.orderRaw = "note,focalLength,tags";
        l.showContent = false;
        l.showThumbnail = true;
        l.customVisible = {"custom:x"};
        l.customKnown = {"custom:x", "custom:y"};
        // "num" and "col.bogus" have no backend name, so of these five ids three reach
        // layoutOrder.
        l.arrangement.order = {"thumb", "col.focalLength", "custom:x", "num", "col.bogus"};
        l.arrangement.pinned = {"thumb", "col.takeNote"};
        l.arrangement.titles = {{"col.focalLength", "镜头"}, {"num", "No."}, {"custom:x", "X"}};
        const ShotTableLayoutPreferences p = l.preferences();
        QCOMPARE(p.version, 1);
        QCOMPARE(p.visibleColumns, (QStringList{"note", "focal_length", "custom:x"}));
        // The order is filled up before it is translated: takeNote follows note, the columns from
        // shootingTime to status follow focalLength, dialogue follows tags, and size with movement
        // lands at the end. The known custom ids come last, including the hidden custom:y, so that
        // the backend form remembers it.
        QCOMPARE(p.columnOrder,
                 (QStringList{"note", "take_note", "focal_length", "shooting_time", "shooting_scene",
                              "duration_sec", "status", "tags", "dialogue", "size", "movement", "custom:x",
                              "custom:y"}));
        QCOMPARE(p.showContent, false);
        QCOMPARE(p.showThumbnail, std::optional<bool>(true));
        QCOMPARE(p.pinnedColumns, std::optional<QStringList>({"thumbnail", "take_note"}));
        QCOMPARE(p.layoutOrder, std::optional<QStringList>({"thumbnail", "focal_length", "custom:x"}));
        QCOMPARE(p.columnTitles->value("focal_length"), QStringLiteral("镜头"));
        QCOMPARE(p.columnTitles->size(), 2); // the title of "num" never travels

        const QJsonObject json = p.toJson();
        // Four required fields and four optional ones, all of which are set here.
        QCOMPARE(json.keys().size(), 8);
        QCOMPARE(ShotTableLayoutPreferences::fromJson(json), std::optional(p));
    }

    // There and back: a normalised layout survives the backend form, except
    // ids outside the known forms.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("columnsRaw");
        QTest::addColumn<QString>("orderRaw");
        QTest::addColumn<bool>("content");
        QTest::addColumn<bool>("thumb");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("customVisible");
        QTest::addColumn<QStringList>("customKnown");
        QTest::newRow("initial") << kDefaultVisible << kDefaultOrder << true << true << QStringList{}
                                 << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("nothing visible") << "none" << kDefaultOrder << false << false << QStringList{}
                                         << QStringList{} << QStringList{} << QStringList{};
        // custom:a is known but hidden, so it is missing from the visible columns and has to come
        // back by way of the column order.
        QTest::newRow("arranged")
            << "tags,dialogue"
            << "tags,dialogue,note,takeNote,size,movement,focalLength,shootingTime,shootingScene,duration,status"
            << true << false << QStringList{"custom:b", "thumb", "content", "col.takeNote", "col.size"}
            << QStringList{"thumb", "col.takeNote"} << QStringList{"custom:b"}
            << QStringList{"custom:a", "custom:b"};
    }
    void roundTrip()
    {
        QFETCH(QString, columnsRaw);
        QFETCH(QString, orderRaw);
        QFETCH(bool, content);
        QFETCH(bool, thumb);
        QFETCH(QStringList, order);
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, customVisible);
        QFETCH(QStringList, customKnown);
        ShotColumnLayout l;
        l.columnsRaw = columnsRaw;
        l.orderRaw = orderRaw;
        l.showContent = content;
        l.showThumbnail = thumb;
        l.arrangement = {order, pinned, {{"thumb", "图"}, {"col.size", "画幅"}}};
        l.customVisible = customVisible;
        l.customKnown = customKnown;
        // The input must already be normalised, since reading the preferences back normalises too
        // and the final comparison would otherwise fail on a difference that is no loss.
        QCOMPARE(l.normalized(), l);
        // Through JSON as the backend stores it.
        const QJsonObject json = QJsonDocument::fromJson(QJsonDocument(l.preferences().toJson()).toJson()).object();
        const auto back = ShotTableLayoutPreferences::fromJson(json);
        QVERIFY(back);
        QCOMPARE(ShotColumnLayout::fromPreferences(*back), l);
    }

    void fromBackendRules()
    {
        ShotTableLayoutPreferences p;
        // "focalLength" is the raw spelling; the backend name is focal_length, so this entry is
        // dropped.
        p.visibleColumns = {"custom:a", "focalLength", "note"};
        p.columnOrder = {"custom:a"}; // only custom ids: tags shown all the same
        p.showContent = true;
        const ShotColumnLayout l = ShotColumnLayout::fromPreferences(p);
        QCOMPARE(l.columnsRaw, QStringLiteral("tags,note"));
        QCOMPARE(l.orderRaw, kDefaultOrder);
        QVERIFY(l.showThumbnail); // absent means on
        QCOMPARE(l.customVisible, QStringList{"custom:a"});
        QCOMPARE(l.customKnown, QStringList{"custom:a"});
        QVERIFY(l.arrangement.isEmpty());

        // With an empty column order the tags rule does not apply, and only note is left of the
        // built-in columns.
        p.columnOrder = {};
        QCOMPARE(ShotColumnLayout::fromPreferences(p).columnsRaw, QStringLiteral("note"));

        // Unknown backend ids in the arrangement drop; pinned thumbnail comes back as thumb.
        p.pinnedColumns = QStringList{"thumbnail", "take_note", "takeNote", "num"};
        // Titles are keyed by backend names as well, so the raw spelling focalLength is dropped
        // here too.
        p.columnTitles = QMap<QString, QString>{{"thumbnail", "图"}, {"focalLength", "x"}};
        const ShotColumnLayout m = ShotColumnLayout::fromPreferences(p);
        QCOMPARE(m.arrangement.pinned, (QStringList{"thumb", "col.takeNote"}));
        QCOMPARE(m.arrangement.titles, (QMap<QString, QString>{{"thumb", "图"}}));
    }

    void backendJsonReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("four required")
            << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[],"show_content":true})") << true;
        QTest::newRow("no show_content")
            << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[]})") << false;
        QTest::newRow("no version")
            << QByteArray(R"({"visible_columns":[],"column_order":[],"show_content":true})") << false;
        // An optional field of the wrong type makes the whole decode fail instead of being
        // ignored.
        QTest::newRow("bad optional")
            << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[],"show_content":true,"pinned_columns":"x"})")
            << false;
        // An explicit null is accepted, unlike a value of the wrong type.
        QTest::newRow("null optional")
            << QByteArray(R"({"version":1,"visible_columns":[],"column_order":[],"show_content":true,"show_thumbnail":null})")
            << true;
    }
    void backendJsonReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(ShotTableLayoutPreferences::fromJson(QJsonDocument::fromJson(json).object()).has_value(), decodes);
    }

    void cacheKeyIsLowerCase()
    {
        const QUuid project("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
        const QUuid user("{AAAAAAAA-0000-0000-0000-0000000000AB}");
        // The arguments are project, then user, but the key has the user first. Both ids are
        // written without braces.
        QCOMPARE(ShotColumnLayout::cacheKey(project, user),
                 QStringLiteral("mac.shotTable.layout.v1.aaaaaaaa-0000-0000-0000-0000000000ab."
                                "6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    }

    void cacheFallsBackToOlderSettings_data()
    {
        QTest::addColumn<QByteArray>("stored"); // "" = nothing stored
        QTest::addColumn<bool>("legacy");
        QTest::newRow("nothing") << QByteArray() << true;
        QTest::newRow("undecodable") << QByteArray("{\"version\":1}") << true;
        // The inner preferences are complete and have version 1; the outer version alone makes the
        // entry unusable and leads to the older settings.
        QTest::newRow("version 2")
            << QByteArray(R"({"version":2,"preferences":{"version":1,"visible_columns":["note"],"column_order":[],"show_content":true},"dirty":true,"updatedAt":1.5})")
            << true;
        QTest::newRow("version 1")
            << QByteArray(R"({"version":1,"preferences":{"version":1,"visible_columns":["note"],"column_order":[],"show_content":false},"dirty":true,"updatedAt":1.5})")
            << false;
    }
    void cacheFallsBackToOlderSettings()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, legacy);
        Settings settings(m_dir.filePath(QStringLiteral("c%1.json").arg(QTest::currentDataTag())));
        const QUuid project = QUuid::createUuid();
        const QUuid user = QUuid::createUuid();
        const QString key = ShotColumnLayout::cacheKey(project, user);
        // The older values are set for all rows, so the version 1 row also shows that a usable
        // cache entry wins over them.
        settings.setString("kv.shotColumns", "dialogue,size");
        settings.setString("kv.shotColumnOrder", "dialogue");
        settings.setBool("kv.shotShowContent", false);
        if (!stored.isEmpty())
            settings.setBytes(key, stored);

        const ShotColumnLayoutCacheEntry e = ShotColumnLayout::loadCached(project, user, settings);
        if (legacy) {
            QVERIFY(!e.dirty);
            QCOMPARE(e.layout.orderRaw,
                     QStringLiteral("dialogue,note,takeNote,size,movement,focalLength,shootingTime,shootingScene,"
                                    "duration,status,tags"));
            // The old order "dialogue" is not empty and lacks tags, so tags join dialogue and
            // size. In the filled-up order tags come last.
            QCOMPARE(e.layout.columnsRaw, QStringLiteral("dialogue,size,tags")); // tags rule: an old order
            QVERIFY(!e.layout.showContent);
            QVERIFY(e.layout.showThumbnail);
            // Written back as version 1, not dirty.
            const auto payload = ShotColumnLayoutCachePayload::fromJson(*settings.bytesValue(key));
            QVERIFY(payload);
            QCOMPARE(payload->version, 1);
            QVERIFY(!payload->dirty);
            // Read as seconds since 1970, 1.6e9 falls in September 2020. A stamp left at zero, or
            // the 1.5 of the version 2 row, would fail.
            QVERIFY(payload->updatedAt > 1.6e9);
            QCOMPARE(ShotColumnLayout::fromPreferences(payload->preferences), e.layout);
        } else {
            QVERIFY(e.dirty);
            QCOMPARE(e.layout.columnsRaw, QStringLiteral("note")); // an empty column order: no tags rule
            QVERIFY(!e.layout.showContent);
            // A usable entry is left byte for byte as it was, so reading does not lose its dirty
            // flag or its time.
            QCOMPARE(*settings.bytesValue(key), stored); // nothing written
        }
    }

    void olderContentSwitch_data()
    {
        QTest::addColumn<int>("stored"); // -1 none, 0 off, 1 on, 2 a text
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing stored") << -1 << true;
        QTest::newRow("off") << 0 << false;
        QTest::newRow("on") << 1 << true;
        // The stored text is "0", yet the content stays shown: a text is not converted to a truth
        // value, and the default, on, applies.
        QTest::newRow("not a truth value") << 2 << true;
    }
    void olderContentSwitch()
    {
        QFETCH(int, stored);
        QFETCH(bool, shown);
        // The + 1 turns the values -1 to 3 short of a sign into file names s0 to s3, one file per
        // row.
        Settings settings(m_dir.filePath(QStringLiteral("s%1.json").arg(stored + 1)));
        if (stored == 0 || stored == 1)
            settings.setBool("kv.shotShowContent", stored == 1);
        else if (stored == 2)
            settings.setString("kv.shotShowContent", "0");
        // Fresh random ids have no cache entry, which forces the path through the older settings.
        QCOMPARE(ShotColumnLayout::loadCached(QUuid::createUuid(), QUuid::createUuid(), settings).layout.showContent,
                 shown);
    }

    void writeCacheKeepsDirtyFlag()
    {
        Settings settings(m_dir.filePath("w.json"));
        const QUuid project = QUuid::createUuid();
        const QUuid user = QUuid::createUuid();
        ShotColumnLayout l = ShotColumnLayout::initial();
        l.columnsRaw = "note";
        ShotColumnLayout::writeCache(project, user, l, true, settings);
        // Reads back through the normal loading path, so the entry just written has to decode and
        // must not be replaced by the older settings, which would clear the dirty flag.
        const auto e = ShotColumnLayout::loadCached(project, user, settings);
        QVERIFY(e.dirty);
        QCOMPARE(e.layout, l.normalized());
        // Another user of the same project reads its own (fresh) entry.
        QVERIFY(!ShotColumnLayout::loadCached(project, QUuid::createUuid(), settings).layout.columnsRaw.startsWith("note"));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestColumnLayout)
#include "tst_columnlayout.moc"
