/*
 * Checks which columns a shot table shows, in what order and how wide. Data-driven slots feed rows
 * of inputs to the free functions for order, signature, limits and stored widths. The other slots
 * run a Table whose coordinator lays out columns over a surface that the test sizes and scrolls by
 * hand. The slots share one fixture, opened before and closed after each of them, and each slot
 * that needs stored settings writes them before it builds its table. Changes to inputs or
 * preferences show up in the widths only after an update, a layout pass or a settle.
 */
#include <QScopeGuard>
#include <QTest>
#include <QVariantMap>

#include "shots/table/TableTestUtil.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/ProjectCustomColumn.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/ColumnWidths.h"
#include "shots/table/TableStyle.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using namespace shots::table;
using namespace tabletest;
using shots::columns::ShotColumn;
using shots::columns::TableArrangement;
using model::ProjectCustomColumn;

namespace {

// The two optional members stay empty, so a text column has no options to add to a structure
// signature.
ProjectCustomColumn textColumn(const QString &id, const QString &name)
{
    return ProjectCustomColumn{id, name, QStringLiteral("text"), std::nullopt, std::nullopt};
}

// The options are in the last member; their order matters to callers, because the structure
// signature lists them in it.
ProjectCustomColumn selectColumn(const QString &id, const QString &name, QList<ProjectCustomColumn::Option> options)
{
    return ProjectCustomColumn{id, name, QStringLiteral("select"), std::nullopt, options};
}

// Each raw name must be one that fromRawValue knows, since its result is dereferenced without a
// check.
QList<ShotColumn> builtins(const QStringList &raws)
{
    QList<ShotColumn> out;
    for (const QString &r : raws)
        out << *ShotColumn::fromRawValue(r);
    return out;
}

} // namespace

// The column set (order from the arrangement and pinned columns, the
// structure signature) and the widths (defaults, limits, automatic widths,
// the layout pass, row height and thumbnail size, storage of version-2 and
// legacy widths), driven through the coordinator over a stand-in view.
class TestTableColumns : public QObject
{
    Q_OBJECT
    Fixture m_f;

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode makes QStandardPaths return test locations, so a run leaves the user's own
        // files alone. The language is fixed as well, because titles such as 镜号 are compared
        // literally.
        QStandardPaths::setTestModeEnabled(true);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }
    // The fixture is opened under the name of the running slot, once for every data row, so no row
    // sees the shots or settings of the one before.
    void init() { m_f.open(QString::fromLatin1(QTest::currentTestFunction())); }
    void cleanup() { m_f.close(); }

    void columnOrder_data()
    {
        // "columns" is the host's list of visible built-ins by raw name, while "order", "pinned"
        // and "expected" hold full ids with their "col." or "custom:" prefix.
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<bool>("thumb");
        QTest::addColumn<bool>("content");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("expected");
        const QString x = QStringLiteral("custom:x");
        QTest::newRow("empty arrangement")
            << QStringList{"focalLength", "size"} << true << true << QStringList{} << QStringList{}
            << QStringList{"thumb", "content", "col.focalLength", "col.size", x};
        // Only x and col.size are stored. The thumbnail and content columns, missing from the
        // list, go in front of it, and focalLength comes before size as in the host's list,
        // although size alone had a stored place.
        QTest::newRow("stored order, new ids added")
            << QStringList{"focalLength", "size"} << true << true << QStringList{x, "col.size"} << QStringList{}
            << QStringList{"thumb", "content", x, "col.focalLength", "col.size"};
        // The stored "thumb" gives no column while the thumbnail is switched off, and x, which is
        // not stored, goes to the end.
        QTest::newRow("hidden thumbnail skipped")
            << QStringList{"size"} << false << true << QStringList{"content", "col.size", "thumb"} << QStringList{}
            << QStringList{"content", "col.size", x};
        // A stored built-in id marks a place for some built-in, not for itself: the places of size
        // and movement are filled with movement, then size, as the host lists them.
        QTest::newRow("built-in slots follow the host's order")
            << QStringList{"movement", "size"} << true << true << QStringList{"col.size", "col.movement"}
            << QStringList{} << QStringList{"thumb", "content", "col.movement", "col.size", x};
        QTest::newRow("pinned first")
            << QStringList{} << true << true << QStringList{"thumb", "content"} << QStringList{"content"}
            << QStringList{"content", "thumb", x};
        // note is pinned and so leads. The remaining places go to the unpinned built-ins in the
        // host's order, size then movement, with note left out of that count.
        QTest::newRow("pinned built-in keeps its place, others fill the slots")
            << QStringList{"note", "size", "movement"} << false << false
            << QStringList{"col.size", "col.movement", "col.note"} << QStringList{"col.note"}
            << QStringList{"col.note", "col.size", "col.movement", x};
        // The stored list has "thumb" but the column is hidden, so content cannot be placed after
        // it and leads instead of following size.
        QTest::newRow("content goes to the front without a thumbnail in the list")
            << QStringList{"size"} << false << true << QStringList{"col.size", "thumb"} << QStringList{}
            << QStringList{"content", "col.size", x};
        // A pin whose custom column no longer exists is passed over and leaves no gap; x still
        // moves ahead of the thumbnail.
        QTest::newRow("pinned custom column and a deleted pin")
            << QStringList{"size"} << true << false << QStringList{} << QStringList{x, "custom:gone"}
            << QStringList{x, "thumb", "col.size"};
    }
    void columnOrder()
    {
        QFETCH(QStringList, columns);
        QFETCH(bool, thumb);
        QFETCH(bool, content);
        QFETCH(QStringList, order);
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, expected);
        TableArrangement a;
        a.order = order;
        a.pinned = pinned;
        // The pure function is checked first, so a failure further down points at how the table
        // applies the order, not at the order itself.
        QCOMPARE(visibleColumnIds(builtins(columns), {textColumn("x", "X")}, thumb, content, a), expected);

        // The table: lead, num, the data columns, trail, spacer.
        TableArrangement::save(a, m_f.project->remoteId().toString(QUuid::WithoutBraces).toLower(),
                               QStringLiteral("a0000000-0000-0000-0000-000000000001"), *m_f.settings);
        // None of the inputs set below carries an order or pins, so the table can match only by
        // reading the arrangement saved above. That is why the save comes first.
        Table t(m_f, builtins(columns));
        t.inputs.showThumbnail = thumb;
        t.inputs.showContent = content;
        t.inputs.customColumns = {textColumn("x", "X")};
        t.update();
        // lead and num stay outside the arrangement: even a pinned column comes after them, and
        // trail and spacer close the table.
        const QStringList want = QStringList{"lead", "num"} + expected + QStringList{"trail", "spacer"};
        QCOMPARE(t.columnIds(), want);
        QCOMPARE(t.coordinator.columns().at(1).title, QStringLiteral("镜号"));
        QCOMPARE(t.coordinator.columns().at(t.coordinator.columnIndex("custom:x")).title, QStringLiteral("X"));
    }

    void structureSignature()
    {
        const QUuid id = m_f.project->remoteId();
        // Parts are joined by "|": the columns, the aspect ratio, the project id and the language.
        // The ratio is written with enough digits to be exact, so 16/9 reads 1.7777777777777777.
        const QString text = shots::table::structureSignature(true, true, builtins({"size", "status"}), {},
                                                              16.0 / 9.0, foundation::text::uuidText(id), "zh-Hans");
        QCOMPARE(text, QStringLiteral("content,thumb,size,status|1.7777777777777777|%1|zh-Hans")
                           .arg(foundation::text::uuidText(id)));
        // A hidden content or thumbnail column leaves a "-" in its place. Each option adds its id,
        // name and colour, so renaming or recolouring one changes the signature. A whole ratio
        // keeps its decimal: 1.0, not 1.
        const QString withOptions = shots::table::structureSignature(
            false, false, {}, {selectColumn("c", "分组", {{"o1", "甲", "red"}, {"o2", "乙", "blue"}})}, 1.0, "P", "en");
        QCOMPARE(withOptions, QStringLiteral("-,-,custom:c=分组/o1甲red/o2乙blue|1.0|P|en"));
        QCOMPARE(doubleText(0.5625), QStringLiteral("0.5625"));

        // A column's type is not part of it; its name is.
        ProjectCustomColumn a = textColumn("c", "名");
        ProjectCustomColumn b = a;
        b.type = QStringLiteral("select");
        // Two columns that differ only in type must give equal text here, so a change of type
        // alone cannot be noticed by comparing signatures.
        QCOMPARE(shots::table::structureSignature(true, true, {}, {a}, 1, "P", "en"),
                 shots::table::structureSignature(true, true, {}, {b}, 1, "P", "en"));
        b.name = QStringLiteral("新名");
        QVERIFY(shots::table::structureSignature(true, true, {}, {a}, 1, "P", "en")
                != shots::table::structureSignature(true, true, {}, {b}, 1, "P", "en"));
    }

    void aspectRatios_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<double>("ratio");
        QTest::newRow("landscape") << "landscape" << 16.0 / 9.0;
        QTest::newRow("portrait") << "portrait" << 0.5625;
        QTest::newRow("square") << "square" << 1.0;
        QTest::newRow("4:5") << "portraitFourFive" << 0.8;
        QTest::newRow("3:4") << "portraitThreeFour" << 0.75;
        QTest::newRow("4:3") << "landscapeFourThree" << 4.0 / 3.0;
        QTest::newRow("academy") << "academy" << 1.85;
        QTest::newRow("cinema") << "cinema" << 2.39;
        // An orientation name that is not known falls back to 16:9 rather than to zero, which
        // would be unusable as a divisor for the frame height.
        QTest::newRow("unknown") << "panorama" << 16.0 / 9.0;
    }
    void aspectRatios()
    {
        QFETCH(QString, raw);
        QFETCH(double, ratio);
        QCOMPARE(aspectRatio(raw), ratio);
    }

    // ---- widths

    void defaultsAndLimits_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("defaultWidth");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // The expected default comes before any limit is applied, so it may lie outside the range
        // that follows it in the same row.
        QTest::newRow("num") << "num" << 16.0 / 9 << 48.0 << 44.0 << 200.0;
        QTest::newRow("thumb landscape") << "thumb" << 16.0 / 9 << 166.0 << 72.0 << 380.0;
        // The default of 69 is below the minimum of 72. The portrait row of geometry_data shows
        // the outcome after limiting: a column 72 wide.
        QTest::newRow("thumb portrait") << "thumb" << 0.5625 << 69.0 << 72.0 << 137.0;
        QTest::newRow("content") << "content" << 16.0 / 9 << 220.0 << 72.0 << 1400.0;
        QTest::newRow("size") << "col.size" << 16.0 / 9 << 56.0 << 40.0 << 600.0;
        QTest::newRow("shootingScene") << "col.shootingScene" << 16.0 / 9 << 88.0 << 56.0 << 800.0;
        QTest::newRow("status") << "col.status" << 16.0 / 9 << 90.0 << 64.0 << 420.0;
        QTest::newRow("tags") << "col.tags" << 16.0 / 9 << 140.0 << 64.0 << 800.0;
        QTest::newRow("dialogue") << "col.dialogue" << 16.0 / 9 << 150.0 << 40.0 << 1200.0;
        QTest::newRow("note") << "col.note" << 16.0 / 9 << 150.0 << 56.0 << 1200.0;
        QTest::newRow("custom") << "custom:x" << 16.0 / 9 << 60.0 << 56.0 << 1200.0;
        // Equal limits fix the column at 42 whatever its default of 60 says; the spacer below is
        // the opposite case and may shrink to nothing.
        QTest::newRow("lead") << "lead" << 16.0 / 9 << 60.0 << 42.0 << 42.0;
        QTest::newRow("spacer") << "spacer" << 16.0 / 9 << 60.0 << 0.0 << 100000.0;
    }
    void defaultsAndLimits()
    {
        QFETCH(QString, id);
        QFETCH(double, ratio);
        QFETCH(double, defaultWidth);
        QFETCH(double, min);
        QFETCH(double, max);
        // Defaults are looked up by the width key, the form in which preferences are stored
        // ("size" for "col.size"), whereas the limits take the full column id.
        QCOMPARE(shots::table::defaultWidth(columnId::widthKey(id), ratio), defaultWidth);
        const WidthLimits l = widthLimits(id, ratio);
        QCOMPARE(l.min, min);
        QCOMPARE(l.max, max);
    }

    void payload()
    {
        WidthPayload p;
        p.preferences.insert("size", WidthPref::manual(1.25));
        p.preferences.insert("content", WidthPref::automatic());
        const QJsonObject o = QJsonDocument::fromJson(p.toJson()).object();
        QCOMPARE(o.value("version").toInt(), 2);
        QCOMPARE(o.value("preferences").toObject().value("content").toObject(),
                 QJsonObject({{"mode", "auto"}})); // no "scale"
        // Reading back what was written must give the same preferences, for a manual entry with a
        // scale and for an automatic one without.
        QCOMPARE(WidthPayload::fromJson(p.toJson())->preferences, p.preferences);
        // One entry with an unknown mode makes the whole payload unreadable instead of dropping
        // just that entry, which is what lets the loader turn to the legacy widths.
        QVERIFY(!WidthPayload::fromJson(R"({"version":2,"preferences":{"size":{"mode":"wide"}}})"));
        QVERIFY(!WidthPayload::fromJson("not json"));
        // Another member order and white space read the same.
        const auto read = WidthPayload::fromJson(R"({ "preferences": {"size": {"scale": 2, "mode": "manual"}}, "version": 2 })");
        QVERIFY(read);
        QCOMPARE(read->preferences.value("size"), WidthPref::manual(2));
    }

    void loadingPreferences_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVariantMap>("legacy");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("scale"); // -1: automatic, 0: none
        // Version 2 wins although a legacy width exists: the result is the stored scale of 1.5,
        // not one worked out from 500.
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"preferences":{"size":{"mode":"manual","scale":1.5}}})")
                                   << QVariantMap{{"size", 500}} << "size" << 1.5;
        // Legacy widths are pixels and become a scale of the default width: 112 / 56 = 2. The 1.5
        // inside the version 1 payload is not used.
        QTest::newRow("version 1 falls back to legacy")
            << QByteArray(R"({"version":1,"preferences":{"size":{"mode":"manual","scale":1.5}}})")
            << QVariantMap{{"size", 112}, {"num", 24}} << "size" << 2.0;
        QTest::newRow("legacy num 24 of 48") << QByteArray() << QVariantMap{{"size", 112}, {"num", 24}} << "num" << 0.5;
        // 1000 / 56 is about 17.9, which is cut to a scale of 8.
        QTest::newRow("legacy 1000 is at most 8") << QByteArray() << QVariantMap{{"size", 1000}} << "size" << 8.0;
        // A legacy value that is no number yields no preference at all, not a scale of zero.
        QTest::newRow("legacy text skipped") << QByteArray() << QVariantMap{{"size", "wide"}} << "size" << 0.0;
        // The unreadable payload is dropped as a whole and the legacy width counts: 28 / 56 = 0.5.
        QTest::newRow("unknown mode falls back") << QByteArray(R"({"version":2,"preferences":{"size":{"mode":"x"}}})")
                                                 << QVariantMap{{"size", 28}} << "size" << 0.5;
        QTest::newRow("auto") << QByteArray(R"({"version":2,"preferences":{"size":{"mode":"auto"}}})")
                              << QVariantMap{} << "size" << -1.0;
    }
    void loadingPreferences()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVariantMap, legacy);
        QFETCH(QString, key);
        QFETCH(double, scale);
        const QString project = QStringLiteral("p");
        // An empty byte array in a row means that the key is not set, which is a different case
        // from a stored but empty value.
        if (!json.isEmpty())
            m_f.settings->setBytes(columnPreferencesKey(project), json);
        m_f.settings->setMap(columnWidthsKey(project), legacy);
        const WidthPrefs prefs = loadWidthPreferences(*m_f.settings, project, 16.0 / 9.0);
        // The markers from the data table are handled before the real scales: 0 expects no entry
        // and a negative value expects an automatic one, which has no scale to dereference.
        if (scale == 0) {
            QVERIFY(!prefs.contains(key));
            return;
        }
        QVERIFY(prefs.contains(key));
        if (scale < 0) {
            QCOMPARE(prefs.value(key), WidthPref::automatic());
            return;
        }
        QCOMPARE(prefs.value(key).mode, WidthPref::Mode::manual);
        QCOMPARE(*prefs.value(key).scale, scale);
    }

    void legacyThousandShowsAs448()
    {
        const QString key = foundation::text::uuidLower(m_f.project->remoteId());
        // The legacy map has to be in the settings before the table exists, under the project's id
        // in lower case, or the table would start with default widths.
        m_f.settings->setMap(columnWidthsKey(key), QVariantMap{{"size", 1000}});
        m_f.addShots(2);
        Table t(m_f, builtins({"size"}));
        t.update();
        QCOMPARE(t.width("col.size"), 448.0); // 8 × 56, within 600
    }

    void newLandscapeProject()
    {
        m_f.addShots(3);
        Table t(m_f, builtins({"size", "status"}));
        t.update();
        QCOMPARE(t.width("lead"), 42.0);
        QCOMPARE(t.width("num"), 48.0);
        QCOMPARE(t.width("thumb"), 166.0);
        QCOMPARE(t.width("trail"), 50.0);
        // The spare width goes to the content column, none to the filler.
        QCOMPARE(t.width("spacer"), 0.0);
        // The fixed part is 306 plus the widths of size and status. With a view 1200 wide, the
        // content column has to fill exactly the rest, well above its default of 220.
        const double fixed = 42 + 48 + 166 + 50 + t.width("col.size") + t.width("col.status");
        QCOMPARE(t.width("content"), 1200 - fixed);
        QVERIFY(t.width("content") > 220);
        QCOMPARE(t.coordinator.rowHeight(), 100.0);
        QCOMPARE(t.coordinator.thumbSize(), QSizeF(142, 79.875));
        QVERIFY(!t.coordinator.overflow());
    }

    void geometry_data()
    {
        // The expected numbers hang together: the frame is about 24 narrower than its column (166
        // - 142), and the row is the frame height plus 20, brought up to a whole number, as in
        // 79.875 + 20 giving 100.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<double>("thumbColumn");
        QTest::addColumn<double>("rowHeight");
        QTest::addColumn<QSizeF>("thumb");
        QTest::newRow("landscape") << int(model::ProjectOrientation::landscape) << 166.0 << 100.0 << QSizeF(142, 79.875);
        // The column is held at its minimum of 72. A frame 85 high is 85 × 0.5625 = 47.8125 wide,
        // and the row is 85 + 20 = 105.
        QTest::newRow("portrait") << int(model::ProjectOrientation::portrait) << 72.0 << 105.0 << QSizeF(47.8125, 85);
        QTest::newRow("square") << int(model::ProjectOrientation::square) << 104.0 << 100.0 << QSizeF(80, 80);
        // A frame wider than 16:9 keeps the 16:9 width and gets lower.
        QTest::newRow("cinema") << int(model::ProjectOrientation::cinema) << 166.0 << 80.0
                                << QSizeF(142, 142 / 2.39);
    }
    void geometry()
    {
        QFETCH(int, orientation);
        QFETCH(double, thumbColumn);
        QFETCH(double, rowHeight);
        QFETCH(QSizeF, thumb);
        // The orientation is set before the table is built, so the first layout already uses the
        // ratio under test.
        m_f.project->setOrientation(model::ProjectOrientation(model::ProjectOrientation::Value(orientation)));
        m_f.addShots(2);
        Table t(m_f);
        t.update();
        QCOMPARE(t.width("thumb"), thumbColumn);
        QCOMPARE(t.coordinator.rowHeight(), rowHeight);
        QCOMPARE(t.coordinator.thumbSize().width(), thumb.width());
        // The height is compared with an absolute tolerance because it comes out of a division,
        // such as 142 / 2.39 for cinema.
        QVERIFY(qAbs(t.coordinator.thumbSize().height() - thumb.height()) < 1e-9);
        // Without a thumbnail column the rows are 74 high.
        t.inputs.showThumbnail = false;
        t.update();
        QCOMPARE(t.coordinator.rowHeight(), 74.0);
    }

    void dragToWidthStoresVersionTwo()
    {
        m_f.addShots(2);
        Table t(m_f, builtins({"size"}));
        t.update();
        const int col = t.coordinator.columnIndex("col.size");
        // The surface reports this column as the one being dragged, as during a real resize, until
        // it is set back to -1 further down.
        t.surface.resizing = col;
        t.coordinator.columnDidResize(col, 112, true);
        // The width is kept as a scale of the default, 112 / 56 = 2, and not as pixels.
        QCOMPARE(t.coordinator.widthPreferences().value("size"), WidthPref::manual(2));
        QVERIFY(t.coordinator.persistPending());
        const QString key = foundation::text::uuidLower(m_f.project->remoteId());
        // Nothing may reach the settings yet: the write is delayed so that a drag with many steps
        // does not store each of them.
        QVERIFY(!m_f.settings->contains(columnPreferencesKey(key)));
        QTRY_VERIFY(!t.coordinator.persistPending()); // 0.3 s later
        const QJsonObject o = QJsonDocument::fromJson(*m_f.settings->bytesValue(columnPreferencesKey(key))).object();
        QCOMPARE(o.value("version").toInt(), 2);
        QCOMPARE(o.value("preferences").toObject().value("size").toObject(),
                 QJsonObject({{"mode", "manual"}, {"scale", 2}}));
        // The legacy map is written along with version 2, in pixels, so both stored forms describe
        // the same width.
        QCOMPARE(m_f.settings->mapValue(columnWidthsKey(key))->value("size").toDouble(), 112.0);
        // The drag is over. After the pending work has run, the layout must keep the dragged width
        // rather than return to the default.
        t.surface.resizing = -1;
        settle();
        QCOMPARE(t.width("col.size"), 112.0);

        // Fitting makes it automatic again (no scale) and fits the texts.
        const double fitted = t.coordinator.sizeToFitColumn(col);
        QCOMPARE(t.coordinator.widthPreferences().value("size"), WidthPref::automatic());
        QCOMPARE(fitted, t.coordinator.autoWidthFor("col.size"));
        // Flushing writes the waiting change at once, so the stored JSON can be read without
        // sitting out the delay.
        t.coordinator.flushPersist();
        const QJsonObject o2 = QJsonDocument::fromJson(*m_f.settings->bytesValue(columnPreferencesKey(key))).object();
        QCOMPARE(o2.value("preferences").toObject().value("size").toObject(), QJsonObject({{"mode", "auto"}}));

        // The spacer fits to its own width and changes no preference.
        const int spacer = t.coordinator.columnIndex("spacer");
        QCOMPARE(t.coordinator.sizeToFitColumn(spacer), t.width("spacer"));
        QVERIFY(!t.coordinator.widthPreferences().contains("spacer"));
    }

    void spareWidth()
    {
        m_f.addShots(2);
        Table t(m_f, builtins({"size", "note", "tags"}));
        t.inputs.showContent = false;
        t.update();
        const int size = t.coordinator.columnIndex("col.size");
        // Dragging is what makes the column manual. Only columns that are still automatic share in
        // the spare width, so size stays at 80 below.
        t.coordinator.columnDidResize(size, 80, true); // size is manual now
        settle();
        const double note = t.coordinator.autoWidthFor("col.note");
        const double tags = t.coordinator.autoWidthFor("col.tags");
        // The terms are lead, num, thumbnail, size, note, tags and trail. The sum uses the
        // automatic widths, not the laid-out ones, which already contain their share of the spare
        // width.
        const double spare = 1200 - (42 + 48 + 166 + 80 + note + tags + 50);
        // Split between the automatic built-in columns; nothing left for the filler.
        QCOMPARE(t.width("col.note"), note + spare / 2);
        QCOMPARE(t.width("col.tags"), tags + spare / 2);
        QCOMPARE(t.width("spacer"), 0.0);

        // With the content column shown but manual, the filler takes it.
        t.inputs.showContent = true;
        t.update();
        // Setting content to 300 takes away its claim on the spare width. It does not pass on to
        // note and tags, although they are automatic, but goes to the spacer.
        t.coordinator.columnDidResize(t.coordinator.columnIndex("content"), 300, true);
        settle();
        QCOMPARE(t.width("content"), 300.0);
        QVERIFY(t.width("spacer") > 0);
    }

    // The rows of an active search that finds a status by its label follow
    // a change of language as the filter's count and export do.
    void searchedStatusLabelFollowsTheLanguage()
    {
        using foundation::AppLanguage;
        using foundation::LanguagePreferences;
        // The language is a setting of the whole process, and a failed QCOMPARE returns early. The
        // guard restores it on that path too, so later slots still find Chinese titles.
        const auto restore = qScopeGuard(
            [] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
        const QList<Shot *> shots = m_f.addShots(3);
        shots.at(1)->setStatus(model::ShotStatus::shot);
        (void)m_f.store->save();
        Table t(m_f);
        shots::columns::ShotFilterState state;
        // The search text is the label in the current language, so it stops matching once the
        // labels are translated.
        state.search = model::ShotStatus(model::ShotStatus::shot).label();
        t.rows.setFilterState(state);
        QCOMPARE(t.rows.shots(), QList<Shot *>{shots.at(1)});

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // Applying the filter directly gives the new answer at once, while the table's rows are
        // polled because they follow later.
        QVERIFY(state.apply(m_f.project->orderedShots()).isEmpty());
        QTRY_COMPARE(t.rows.shots(), QList<Shot *>{});

        // Taking the label again in English finds the same shot, which shows that the rows were
        // empty because of the text and not because the filter broke.
        state.search = model::ShotStatus(model::ShotStatus::shot).label();
        t.rows.setFilterState(state);
        QCOMPARE(t.rows.shots(), QList<Shot *>{shots.at(1)});
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QTRY_COMPARE(t.rows.shots(), QList<Shot *>{});
    }
    void overflowAndFrozen()
    {
        m_f.addShots(2);
        TableArrangement a;
        // Pinning makes the thumbnail a candidate for freezing; lead and num are frozen without
        // any pin.
        a.pinned = {"thumb"};
        TableArrangement::save(a, foundation::text::uuidLower(m_f.project->remoteId()),
                               QStringLiteral("a0000000-0000-0000-0000-000000000001"), *m_f.settings);
        Table t(m_f, builtins({"size", "movement", "dialogue", "note", "takeNote"}));
        t.surface.visible = QRectF(0, 0, 600, 400);
        t.update();
        QVERIFY(t.coordinator.overflow());
        QVERIFY(t.surface.scroller);
        QCOMPARE(t.width("spacer"), 0.0);
        // lead + num + thumb = 256 ≤ 420: the pinned thumbnail stays frozen.
        QVERIFY(t.coordinator.frozenIds().contains("thumb"));
        QCOMPARE(t.coordinator.frozenWidth(), 42.0 + 48 + 166);
        // Narrower than 256 / 0.7: only lead and num stay frozen.
        t.surface.visible.setWidth(350);
        // At 350 wide the frozen part may take 0.7 × 350 = 245, less than the 256 needed, so the
        // thumbnail gives way. The pin itself is kept, and at 600 the thumbnail freezes again.
        t.coordinator.layoutColumns();
        QCOMPARE(t.coordinator.frozenIds(), (QSet<QString>{"lead", "num"}));
        t.surface.visible.setWidth(600);
        t.coordinator.layoutColumns();
        QVERIFY(t.coordinator.frozenIds().contains("thumb"));

        // Scrolled sideways: frozen columns cannot be resized; back at 0 they can.
        t.surface.visible.moveLeft(120);
        // Moving the visible rectangle alone does not tell the coordinator; this call takes over
        // the new offset and updates which columns can be resized.
        t.coordinator.syncHorizontalOffset();
        QCOMPARE(t.coordinator.hOffset(), 120.0);
        QVERIFY(!t.coordinator.columns().at(t.coordinator.columnIndex("num")).resizable);
        QVERIFY(!t.coordinator.columns().at(t.coordinator.columnIndex("thumb")).resizable);
        QVERIFY(t.coordinator.columns().at(t.coordinator.columnIndex("col.size")).resizable);
        // Hit positions: over the frozen block the shifted column, else the scrolled one.
        QCOMPARE(*t.coordinator.columnIdAtX(180), QStringLiteral("num"));     // 60 in the frozen layout
        // The frozen block covers 120 to 376 in table positions. Inside it the offset is taken off
        // first: 150 - 120 = 30, which is within the 42 of lead.
        QCOMPARE(*t.coordinator.columnIdAtX(150), QStringLiteral("lead"));    // 30 in the frozen layout
        // 400 lies beyond 376, so it is looked up unshifted. In the overflowing table content
        // keeps its 220, from 256 to 476, and size follows with 56.
        QCOMPARE(*t.coordinator.columnIdAtX(400), QStringLiteral("content"));  // 256 … 476 in the table
        QCOMPARE(*t.coordinator.columnIdAtX(500), QStringLiteral("col.size")); // 476 … 532
        QCOMPARE(t.coordinator.headerColumnAt(180), t.coordinator.columnIndex("num"));
        t.surface.visible.moveLeft(0);
        t.coordinator.syncHorizontalOffset();
        QVERIFY(t.coordinator.columns().at(t.coordinator.columnIndex("num")).resizable);
    }

    void automaticWidths()
    {
        QList<Shot *> shots = m_f.addShots(3);
        // Sixty wide characters are far more than fits in 150, so the result below can only come
        // from the cap on values.
        shots[0]->setCustomFields({{"t", QString(60, QChar(u'字'))}});
        shots[0]->setTags({"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"});
        shots[1]->setTags({"一", "二", "三"});
        WidthInputs in;
        in.shots = shots;
        in.customColumns = {textColumn("t", "短"), textColumn("n", QString(16, QChar(u'名')))};
        TextWidths texts;
        // Long values alone stop at 150; a long name widens it.
        QCOMPARE(autoWidth("custom:t", in, texts), 150.0);
        // The name is measured in the header font, not the body font, because it is the title that
        // has to fit. Column n has no values, so its name alone decides.
        const double name = texts.width(QString(16, QChar(u'名')), tableHeaderFont());
        QCOMPARE(autoWidth("custom:n", in, texts), std::max(72.0, std::round(name + 23)));
        // Only the first three tags count.
        const double ten = autoWidth("col.tags", in, texts);
        // The first shot now has just the three tags that led its list of ten. An unchanged width
        // shows that the other seven never counted.
        shots[0]->setTags({"一", "二", "三"});
        QCOMPARE(autoWidth("col.tags", in, texts), ten);
        // A missing custom column: 60.
        QCOMPARE(autoWidth("custom:gone", in, texts), 60.0);
        // The text-width cache starts over beyond its limit.
        for (int i = 0; i < TextWidths::limit + 5; ++i)
            texts.width(QString::number(i), tableBodyFont());
        // More distinct texts were measured than the cache may hold, so the count stays within the
        // limit only if old entries were dropped.
        QVERIFY(texts.count() <= TextWidths::limit);
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included at the
// end, after the class is complete.
QTEST_MAIN(TestTableColumns)
#include "tst_tablecolumns.moc"
