/*
 * Checks which shots a filter state keeps and in what order, and how a controller passes that
 * state on to the scope an export reads. The table tests build a fresh project from short rows,
 * set fields of a state directly, apply it to the project's ordered shots and compare the contents
 * that come back, so a shot's content doubles as its name. The projects share one column
 * definition and one store, which is opened before the first test. Status labels and preset texts
 * are searched in the chosen language, so the language is put back after each test. The tests at
 * the end drive the controller instead, and its effect on exports is read from a single shared
 * scope object.
 */
#include <QTest>

#include "shots/columns/ExportScope.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/columns/ShotFilterState.h"

#include "foundation/LanguagePreferences.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;
using namespace model;

namespace {

// Every project of this test gets these four columns, each there for one rule: "loc" holds free
// text, "cam" is the only select column that can filter, "old" is deleted though it still has an
// option, and "empty" has no option to choose. Changing an id or a name here shifts the expected
// results of many rows below.
const char *kColumns = R"([
  {"id":"loc","name":"地点","type":"text"},
  {"id":"cam","name":"机位","type":"select","options":[{"id":"o1","name":"A机","color":"red"},{"id":"o2","name":"B机","color":"blue"}]},
  {"id":"old","name":"旧列","type":"select","deleted":true,"options":[{"id":"x1","name":"X","color":"red"}]},
  {"id":"empty","name":"空","type":"select","options":[]}
])";

// What a row of the tables below says a shot carries.
struct Given
{
    // Orders may repeat: two shots with order 2 show what happens on a tie.
    int order;
    QString content;
    QStringList tags = {};
    ShotStatus status = ShotStatus::pending;
    QString custom = {}; // customFieldsJSON
    // No value and an empty text are kept apart here, because the scene sort is tested with both.
    std::optional<QString> time = std::nullopt;
    std::optional<QString> scene = std::nullopt;
    // An offset from a fixed base time, so only the differences matter: 30 becomes second
    // 1,700,000,030 in UTC.
    qint64 updatedSecs = 0;
};

// Keeps the order of the list, so one comparison checks both which shots were kept and how they
// were sorted.
QStringList contents(const QList<Shot *> &shots)
{
    QStringList out;
    for (const Shot *s : shots)
        out << s->content();
    return out;
}

} // namespace

// apply(to:) as tables of cases (search, status, tags, select options, the
// four sorts), isActive, the panel's edits, and the export scope.
class TestShotFilter : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first: the store is gone before the temporary
    // directory that holds its database file is removed.
    std::unique_ptr<store::Store> m_store;
    // Numbers the projects so that each gets its own name: P1, P2 and so on.
    int m_projects = 0;

    // Builds a project with the shared columns and one shot per row. Only the project is inserted
    // into the store by hand; the shots are tied to it through setProject, after which the tests
    // read them with orderedShots().
    Project *newProject(const QList<Given> &rows)
    {
        auto *p = new Project(QStringLiteral("P%1").arg(++m_projects), ProjectType::film,
                              ProjectOrientation::landscape, {}, std::nullopt, QDateTime::currentDateTimeUtc());
        p->setCustomColumnsJSON(QString::fromUtf8(kColumns));
        m_store->insert(p);
        for (const Given &s : rows) {
            Shot::Values v;
            v.order = s.order;
            v.content = s.content;
            v.status = s.status;
            v.shootingTime = s.time;
            v.shootingScene = s.scene;
            v.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + s.updatedSecs, Qt::UTC);
            auto *shot = new Shot(v);
            shot->setTags(s.tags);
            shot->setCustomFieldsJSON(s.custom);
            // Shot::Values trims the two place fields; put them back as given.
            shot->setShootingTime(s.time);
            shot->setShootingScene(s.scene);
            shot->setProject(p);
        }
        return p;
    }

private Q_SLOTS:
    // Runs once before the tests, and a failure here keeps them from running. Test mode moves the
    // standard paths away from the user's own files, and the fixed language makes the expected
    // Chinese labels independent of the machine. The store counts as opened when the call returns
    // something false.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        m_store = std::make_unique<store::Store>();
        QVERIFY(!openModelStore(*m_store, m_dir.filePath("filter.sqlite")));
    }
    // Runs after each test function and each data row. Without it the last language set by
    // filtering() would carry over into tests such as sortModes(), which expects Simplified
    // titles.
    void cleanup() { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); }

    // The lists are compared by shot pointer, so the very same shots must come back in the same
    // order, including the two with order 2. An empty list gives an empty list.
    void defaultStateIsInactiveAndKeepsOrder()
    {
        const ShotFilterState state;
        QVERIFY(!state.isActive());
        Project *p = newProject({{1, "a"}, {2, "b"}, {2, "c"}, {5, "d"}});
        QCOMPARE(state.apply(p->orderedShots()), p->orderedShots());
        QVERIFY(state.apply({}).isEmpty());
    }

    void isActive_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<bool>("active");
        QTest::newRow("status") << 0 << true;
        QTest::newRow("a tag") << 1 << true;
        // Such a choice counts as active although it filters nothing, as the "old" row of
        // filtering() also shows.
        QTest::newRow("an option of a deleted column") << 2 << true;
        // A column entry without options is no choice, so it must not make the filter look active.
        QTest::newRow("an empty option set") << 3 << false;
        // The ideographic space U+3000 is trimmed like an ordinary space or a tab.
        QTest::newRow("search of spaces and tabs") << 4 << false;
        QTest::newRow("search with a line break") << 5 << true;
        QTest::newRow("sort by scene") << 6 << true;
        // Sorting alone makes the state active, even when every shot is kept; the same goes for
        // turning the direction of the default sort.
        QTest::newRow("shot number descending") << 7 << true;
    }
    // Each case changes one field of a default state, so the result depends on that field alone.
    void isActive()
    {
        QFETCH(int, what);
        QFETCH(bool, active);
        ShotFilterState s;
        switch (what) {
        case 0: s.status = ShotStatus::shot; break;
        case 1: s.tags = {"night"}; break;
        case 2: s.customSelects.insert("old", {"x1"}); break;
        case 3: s.customSelects.insert("cam", {}); break;
        case 4: s.search = QStringLiteral(" \t\u3000 "); break;
        case 5: s.search = "\n"; break; // the white-space set of this test holds no line breaks
        case 6: s.sortMode = ShotSortMode::shootingScene; break;
        case 7: s.ascending = false; break;
        }
        QCOMPARE(s.isActive(), active);
    }

    // The rows refer to the five shots s1 to s5 built in filtering(). An empty search, an empty
    // tag list, status -1 and an empty column name each leave that condition out, so most rows
    // test one condition by itself.
    void filtering_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("status"); // -1 none
        QTest::addColumn<QString>("selectColumn");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("expected");

        const QStringList none;
        // A chosen tag must match a whole tag, ignoring case: "Night" of s1 and "night" of s4
        // match, "nightfall" of s2 does not.
        QTest::newRow("tags night keeps 1 and 4") << "zh-Hans" << "" << QStringList{"night"} << -1 << "" << none
                                                  << QStringList{"s1", "s4"};
        // Several tags widen the result: NIGHT brings s1 and s4, 外景 brings s3.
        QTest::newRow("either of two tags") << "zh-Hans" << "" << QStringList{"NIGHT", "外景"} << -1 << "" << none
                                            << QStringList{"s1", "s3", "s4"};
        // The tag list offers one chip for both forms of a tag (decomposed
        // and precomposed are the same tag); it finds both.
        QTest::newRow("a tag in its other composed form")
            << "zh-Hans" << "" << QStringList{QStringLiteral("CAFE\u0301")} << -1 << "" << none << QStringList{"s3"};
        // The search finds part of a text and ignores case; here it meets the "loc" value of s2.
        QTest::newRow("ABC finds xxabcxx") << "zh-Hans" << "ABC" << none << -1 << "" << none << QStringList{"s2"};
        QTest::newRow("search trimmed") << "zh-Hans" << "  abc " << none << -1 << "" << none << QStringList{"s2"};
        QTest::newRow("only spaces filters nothing") << "zh-Hans" << "   " << none << -1 << "" << none
                                                    << QStringList{"s1", "s2", "s3", "s4", "s5"};
        QTest::newRow("chinese text in the dialogue") << "zh-Hans" << "雨夜" << none << -1 << "" << none
                                                      << QStringList{"s3"};
        QTest::newRow("需重拍 in zh-Hans") << "zh-Hans" << "需重拍" << none << -1 << "" << none
                                           << QStringList{"s4"};
        // Only the label of the current language is searched, so the Chinese label of s4's status
        // is not found while English is chosen.
        QTest::newRow("需重拍 in English finds no label") << "en" << "需重拍" << none << -1 << "" << none
                                                          << QStringList{};
        QTest::newRow("Reshoot in English") << "en" << "reshoot" << none << -1 << "" << none << QStringList{"s4"};
        QTest::newRow("status label zh-Hant") << "zh-Hant" << "已拍" << none << -1 << "" << none
                                              << QStringList{"s3"};
        // Unlike a chosen tag, the search is content with part of one: "nightf" is enough for
        // "nightfall".
        QTest::newRow("a tag is searched") << "zh-Hans" << "nightf" << none << -1 << "" << none
                                           << QStringList{"s2"};
        // s2 stores the id "o2", but the search sees the option's name, B机. The next two rows are
        // the other side of this: neither a present option's id nor the id of a removed one is
        // searched.
        QTest::newRow("option name found") << "zh-Hans" << "b机" << none << -1 << "" << none << QStringList{"s2"};
        QTest::newRow("option id not found") << "zh-Hans" << "o2" << none << -1 << "" << none << QStringList{};
        QTest::newRow("stored id of a removed option") << "zh-Hans" << "gone" << none << -1 << "" << none
                                                       << QStringList{};
        QTest::newRow("text custom value") << "zh-Hans" << "天台" << none << -1 << "" << none << QStringList{"s5"};
        // s3 does hold this text, but under the deleted column "old".
        QTest::newRow("deleted column not searched") << "zh-Hans" << "秘密" << none << -1 << "" << none
                                                     << QStringList{};
        QTest::newRow("status") << "zh-Hans" << "" << none << int(ShotStatus::shot) << "" << none
                                << QStringList{"s3"};
        // s1 and s4 hold o1. s2 holds another option, s3 has no value for the column and s5 holds
        // an id without an option, so all three drop out.
        QTest::newRow("option chosen; shot without value dropped")
            << "zh-Hans" << "" << none << -1 << "cam" << QStringList{"o1"} << QStringList{"s1", "s4"};
        QTest::newRow("two options") << "zh-Hans" << "" << none << -1 << "cam" << QStringList{"o1", "o2"}
                                     << QStringList{"s1", "s2", "s4"};
        // An option removed from the column while chosen (s5 still holds its
        // id): the panel shows no chip for it, so it chooses nothing.
        QTest::newRow("removed option's choice ignored") << "zh-Hans" << "" << none << -1 << "cam"
                                                         << QStringList{"gone"}
                                                         << QStringList{"s1", "s2", "s3", "s4", "s5"};
        // The id "gone" falls away and o2 still filters. s5 is not kept, although "gone" is
        // exactly what it holds.
        QTest::newRow("removed option beside a present one") << "zh-Hans" << "" << none << -1 << "cam"
                                                             << QStringList{"o2", "gone"} << QStringList{"s2"};
        QTest::newRow("deleted column's choice ignored") << "zh-Hans" << "" << none << -1 << "old"
                                                         << QStringList{"x1"}
                                                         << QStringList{"s1", "s2", "s3", "s4", "s5"};
        QTest::newRow("unknown column's choice ignored") << "zh-Hans" << "" << none << -1 << "nope"
                                                         << QStringList{"o1"}
                                                         << QStringList{"s1", "s2", "s3", "s4", "s5"};
        // Framing, movement and time of day are found by the text the table
        // shows for a preset too (s1 特写, s2 推, s3 夜景), and by the stored one.
        QTest::newRow("shown framing in English") << "en" << "close-up" << none << -1 << "" << none
                                                  << QStringList{"s1"};
        QTest::newRow("shown movement in English") << "en" << "Push" << none << -1 << "" << none
                                                   << QStringList{"s2"};
        // s1, s2 and s4 are found by their tags, s3 only through the English text shown for its
        // time of day, 夜景.
        QTest::newRow("shown time of day beside tags") << "en" << "night" << none << -1 << "" << none
                                                       << QStringList{"s1", "s2", "s3", "s4"};
        QTest::newRow("shown framing in zh-Hant") << "zh-Hant" << "特寫" << none << -1 << "" << none
                                                  << QStringList{"s1"};
        QTest::newRow("stored preset in English") << "en" << "特写" << none << -1 << "" << none
                                                  << QStringList{"s1"};
        // The different conditions must all hold: tag and option both leave s1 and s4, while the
        // search text in "loc" and the status leave s4 alone.
        QTest::newRow("all together") << "zh-Hans" << "镜头" << QStringList{"Night"} << int(ShotStatus::reshoot)
                                      << "cam" << QStringList{"o1"} << QStringList{"s4"};
    }
    void filtering()
    {
        QFETCH(QString, language);
        QFETCH(QString, search);
        QFETCH(QStringList, tags);
        QFETCH(int, status);
        QFETCH(QString, selectColumn);
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);

        // Set before the state is applied, since labels and shown presets depend on it. Any name
        // other than "en" and "zh-Hant" means Simplified.
        LanguagePreferences::instance().setSelection(language == "en" ? AppLanguage::English
                                                     : language == "zh-Hant" ? AppLanguage::Traditional
                                                                             : AppLanguage::Simplified);
        Project *p = newProject({
            {1, "s1", {"Night", "A-Roll"}, ShotStatus::pending, R"({"cam":"o1"})"},
            {2, "s2", {"nightfall"}, ShotStatus::pending, R"({"cam":"o2","loc":"xxabcxx"})"},
            {3, "s3", {"外景", QStringLiteral("Caf\u00E9")}, ShotStatus::shot, R"({"old":"秘密"})"},
            {4, "s4", {"night"}, ShotStatus::reshoot, R"({"cam":"o1","loc":"镜头"})"},
            {5, "s5", {}, ShotStatus::pending, R"({"cam":"gone","loc":"天台"})"},
        });
        // Dialogue of s3 for the Chinese search.
        p->orderedShots().at(2)->setDialogue(QStringLiteral("一个雨夜"));
        // The orders run from 1 to 5, so index 0 is s1, index 1 is s2 and index 2 is s3.
        p->orderedShots().at(0)->setSize(QStringLiteral("特写"));
        p->orderedShots().at(1)->setMovement(QStringLiteral("推"));
        p->orderedShots().at(2)->setShootingTime(QStringLiteral("夜景"));

        ShotFilterState state;
        state.search = search;
        state.tags = tags;
        // -1 leaves the status unset; testing for a nonzero number instead could lose a status
        // whose value is 0.
        if (status >= 0)
            state.status = ShotStatus(ShotStatus::Value(status));
        if (!selectColumn.isEmpty())
            state.customSelects.insert(selectColumn, QSet<QString>(options.cbegin(), options.cend()));
        QCOMPARE(contents(state.apply(p->orderedShots())), expected);
        // apply() passes over the deleted column and keeps all five shots, yet the state still
        // reports itself as active.
        if (selectColumn == "old")
            QVERIFY(state.isActive());
    }

    // Case is ignored beyond ASCII too: "äRGER" finds both "Ärger" and "ärger".
    void caseOfSearchedTexts()
    {
        Project *p = newProject({{1, "Ärger im ÖL"}, {2, "ärger"}, {3, "ｆｕｌｌ"}, {4, "FULL"}});
        ShotFilterState s;
        s.search = "äRGER";
        QCOMPARE(contents(s.apply(p->orderedShots())), (QStringList{"Ärger im ÖL", "ärger"}));
        s.search = "full"; // width is not folded
        QCOMPARE(contents(s.apply(p->orderedShots())), QStringList{"FULL"});
        // The shot number is searched as well; no content here contains "01".
        s.search = "01";
        p->orderedShots().at(0)->setShotNumber("01");
        QCOMPARE(contents(s.apply(p->orderedShots())), QStringList{"Ärger im ÖL"});
    }

    // The columns are taken from the first shot's project. With a loose shot in front there are
    // none, so custom values are not searched, not even those of s1, and a choice in "cam" is
    // ignored, which keeps both shots. A caller that mixes shots must know that the first one
    // decides.
    void firstShotWithoutProject()
    {
        Shot::Values v;
        v.content = "loose";
        Shot loose(v);
        loose.setCustomFieldsJSON(R"({"loc":"天台"})");
        Project *p = newProject({{1, "s1", {}, ShotStatus::pending, R"({"loc":"天台"})"}});
        ShotFilterState s;
        s.search = "天台";
        QCOMPARE(contents(s.apply({&loose, p->orderedShots().first()})), QStringList{});
        s.search.clear();
        s.customSelects.insert("cam", {"o1"});
        QCOMPARE(contents(s.apply({&loose, p->orderedShots().first()})), (QStringList{"loose", "s1"}));
        QVERIFY(customFieldTexts(&loose).isEmpty());
    }

    void sorting_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // Rows (content: order, time, scene, updated):
        //   a: 1, 夜景,        "B 场",  30
        //   b: 2, none,        none,    10
        //   c: 2, " 日出\n",   "a 场",  30
        //   d: 3, "午后",      "B 场",  20
        //   e: 4, 日景,        "",      40
        QTest::newRow("number asc") << int(ShotSortMode::shotNumber) << true << QStringList{"a", "b", "c", "d", "e"};
        QTest::newRow("number desc, equal orders keep input order")
            << int(ShotSortMode::shotNumber) << false << QStringList{"e", "d", "b", "c", "a"};
        // a and c share the time 30 and fall back to their order, 1 before 2.
        QTest::newRow("updated asc") << int(ShotSortMode::updated) << true << QStringList{"b", "d", "a", "c", "e"};
        // Only the time is reversed. The tie between a and c still follows ascending order, so a
        // stays ahead of c.
        QTest::newRow("updated desc, ties by order")
            << int(ShotSortMode::updated) << false << QStringList{"e", "a", "c", "d", "b"};
        // The order is 日出, 日景, 夜景, and the white space around c's value does not matter. The text
        // 午后 of d has no place of its own and ranks with b's missing time at the end, where the
        // shot order decides.
        QTest::newRow("time asc") << int(ShotSortMode::shootingTime) << true << QStringList{"c", "e", "a", "b", "d"};
        // The shots without a ranked time now come first, but b still precedes d because a tie is
        // not reversed.
        QTest::newRow("time desc") << int(ShotSortMode::shootingTime) << false
                                   << QStringList{"b", "d", "a", "e", "c"};
        // A missing scene and an empty one are equal, so b and e follow their order in both
        // directions. "a 场" comes before "B 场", which a plain comparison of character codes would
        // turn round.
        QTest::newRow("scene asc: no scene first") << int(ShotSortMode::shootingScene) << true
                                                   << QStringList{"b", "e", "c", "a", "d"};
        QTest::newRow("scene desc: no scene last") << int(ShotSortMode::shootingScene) << false
                                                   << QStringList{"a", "d", "c", "b", "e"};
    }
    void sorting()
    {
        QFETCH(int, mode);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        Project *p = newProject({
            {1, "a", {}, ShotStatus::pending, {}, QString("夜景"), QString("B 场"), 30},
            {2, "b", {}, ShotStatus::pending, {}, std::nullopt, std::nullopt, 10},
            {2, "c", {}, ShotStatus::pending, {}, QString(" 日出\n"), QString("a 场"), 30},
            {3, "d", {}, ShotStatus::pending, {}, QString("午后"), QString("B 场"), 20},
            {4, "e", {}, ShotStatus::pending, {}, QString("日景"), QString(""), 40},
        });
        ShotFilterState s;
        s.sortMode = ShotSortMode(ShotSortMode::Value(mode));
        s.ascending = ascending;
        QCOMPARE(contents(s.apply(p->orderedShots())), expected);

        // The prepared form gives the same order through any stable sort.
        const PreparedShotFilter prepared(s, p);
        QList<Shot *> shots = p->orderedShots();
        // The sort has to be stable: b and c are equal when sorting by number, and std::sort could
        // swap them.
        std::stable_sort(shots.begin(), shots.end(), [&](Shot *l, Shot *r) { return prepared.lessThan(l, r); });
        QCOMPARE(contents(shots), expected);
    }

    // Each mode must survive the trip through its raw value, and a text that is no raw value gives
    // no mode. The titles also pin the order of allCases().
    void sortModes()
    {
        QStringList titles;
        for (ShotSortMode m : ShotSortMode::allCases()) {
            titles << m.title();
            QCOMPARE(ShotSortMode::fromRawValue(m.rawValue()), std::optional(m));
        }
        QCOMPARE(titles, (QStringList{"镜号", "最近更新", "场景时段", "拍摄场景"}));
        QVERIFY(!ShotSortMode::fromRawValue(u"ShotNumber"));
    }

    // The texts come in column order, "loc" before "cam", though the JSON names them the other way
    // round. The removed option leaves an empty text in its place, the deleted column leaves
    // nothing, and a shot without custom fields gives an empty list.
    void customTexts()
    {
        Project *p = newProject({{1, "s", {}, ShotStatus::pending, R"({"cam":"gone","loc":"天台","old":"x1"})"},
                                 {2, "t"}});
        QCOMPARE(customFieldTexts(p->orderedShots().at(0)), (QStringList{"天台", ""}));
        QVERIFY(customFieldTexts(p->orderedShots().at(1)).isEmpty());
    }

    void panelEdits()
    {
        ShotFilterState s;
        s.toggleTag("Night");
        s.toggleTag("外景");
        QVERIFY(s.isTagChosen("NIGHT"));
        // Added past toggleTag() to get two forms of one tag into the list, "Night" and "night".
        s.tags << "night";
        s.toggleTag("NIGHT"); // removes every form
        QCOMPARE(s.tags, QStringList{"外景"});
        QCOMPARE(s.tagChoices({"a", "外景"}), (QStringList{"a", "外景"}));
        // A chosen tag that is no longer offered is added at the end, so it can still be switched
        // off. "A" is the same tag as the offered "a" and is not listed twice.
        s.tags = {"Gone", "A"};
        QCOMPARE(s.tagChoices({"a", "b"}), (QStringList{"a", "b", "Gone"}));

        s.toggleOption("cam", "o1");
        s.toggleOption("cam", "o2");
        QVERIFY(s.isOptionChosen("cam", "o2"));
        // Switching off the last option must remove the column's entry too, not leave an empty set
        // behind.
        s.toggleOption("cam", "o1");
        s.toggleOption("cam", "o2");
        QVERIFY(!s.customSelects.contains("cam"));

        // Picking another mode sets it, and picking the same mode again turns the direction.
        // "Updated" starts descending, so the newest shots come first.
        ShotFilterState sort;
        sort.pickSort(ShotSortMode::updated);
        QCOMPARE(sort.sortMode, ShotSortMode(ShotSortMode::updated));
        QVERIFY(!sort.ascending);
        sort.pickSort(ShotSortMode::updated);
        QVERIFY(sort.ascending);
        sort.pickSort(ShotSortMode::shotNumber);
        QVERIFY(sort.ascending);
        sort.pickSort(ShotSortMode::shotNumber);
        QVERIFY(!sort.ascending);
        // The mode is the default one again, so it is the descending direction that keeps the
        // state active.
        QVERIFY(sort.isActive());
    }

    // The scope follows an active filter, answers only for its project, and
    // is cleared when the filter is cleared, when the project changes and
    // when the workspace closes.
    void exportScope()
    {
        // The scope is one object for the whole program, so anything an earlier user left in it is
        // cleared first.
        ExportScope &scope = ExportScope::instance();
        scope.clear();
        Project *p = newProject({{1, "a", {"night"}}, {2, "b"}, {3, "c", {"night"}}});
        Project *q = newProject({{1, "x", {"night"}}});
        {
            // Lives in its own block so that its destruction can be checked after the closing
            // brace.
            ShotFilterController c;
            c.setProject(p);
            c.open();
            // Opening with a default state publishes nothing.
            QVERIFY(!scope.filter());
            ShotFilterState s;
            s.tags = {"night"};
            s.ascending = false;
            c.setState(s);
            QVERIFY(scope.filter());
            // The scope applies the sort as well as the filter: shots 1 and 3 carry the tag, and
            // descending order puts c first.
            QCOMPARE(contents(*scope.shotsFor(p)), (QStringList{"c", "a"}));
            QVERIFY(!scope.shotsFor(q)); // another project exports everything
            // The result counts the shots that pass, the total counts the whole project: 2 of 3.
            QCOMPARE(c.resultCount(), 2);
            QCOMPARE(c.totalCount(), 3);

            c.clear();
            QVERIFY(!scope.filter());
            QVERIFY(!scope.shotsFor(p));

            c.setState(s);
            QVERIFY(scope.filter());
            c.setProject(q); // a new project starts unfiltered
            QVERIFY(!c.isActive());
            QVERIFY(!scope.filter());

            c.setState(s);
            QVERIFY(scope.shotsFor(q));
            c.close();
            QVERIFY(!scope.filter());
            c.setState(s); // closed: leaves the scope alone
            QVERIFY(!scope.filter());
            // The state set while closed was kept, so opening publishes it without another
            // setState().
            c.open();
            QVERIFY(scope.filter());
        }
        QVERIFY(!scope.filter()); // the workspace went away
    }

    // Needs only a project, not open(). Of the four shared columns "loc" is left out as well,
    // since it holds text and has no options.
    void selectColumnsOffered()
    {
        Project *p = newProject({});
        ShotFilterController c;
        c.setProject(p);
        const auto columns = c.selectColumns();
        QCOMPARE(columns.size(), 1); // deleted and option-less select columns are not offered
        QCOMPARE(columns.first().id, QStringLiteral("cam"));
    }
};

// Runs the tests with a QCoreApplication, as none of them needs a GUI. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestShotFilter)
#include "tst_shotfilter.moc"
