// The search panel's matching: the query rules, the limits, the field that
// explains a shot match, and the match line with its 10 leading characters.

#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ProjectCustomColumn.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "window/SearchMatcher.h"

#include <QTemporaryDir>
#include <QTest>

using namespace model;
using namespace window;

// Runs SearchMatcher against real model objects kept in a throwaway store and checks three stages
// of a search: whether a text matches, which projects and shots are found and in what order, and
// how a found shot is explained and cut for display. init() opens a fresh store before each test
// and each data row, and cleanup() drops it, so objects from one case cannot turn up in the next.
// The helpers project() and shot() put objects into that store, so they work only between those
// two calls. The data-driven pairs check pure text rules and need no objects.
class TestSearchMatcher : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<store::Store> m_store;
    // Counts up before each open, giving s1.sqlite, s2.sqlite and so on in the one temporary
    // directory, so no test reopens the database of an earlier one.
    int m_files = 0;

    Project *project(const QString &name, const QString &orientation = QStringLiteral("landscape"),
                     const QString &client = QString())
    {
        auto *p = new Project(name, ProjectType::ad, ProjectOrientation::landscape, client, std::nullopt,
                              QDateTime::currentDateTimeUtc());
        // The constructor takes only enum values, so the raw string is written over it afterwards.
        // That is how a test can store an orientation such as "somethingElse" that the enum does
        // not name.
        p->setOrientationRawValue(orientation);
        m_store->insert(p);
        return p;
    }
    Shot *shot(Project *p, int order, const QString &content, const QString &number = QString())
    {
        Shot::Values values;
        values.order = order;
        values.content = content;
        // Without a number the shot gets its order plus one, so order 0 becomes "1". Shot numbers
        // are searched too, so a query made of digits can hit these defaults.
        values.shotNumber = number.isEmpty() ? QString::number(order + 1) : number;
        auto *s = new Shot(values);
        s->setProject(p);
        m_store->insert(s);
        return s;
    }

private slots:
    void init()
    {
        m_store = std::make_unique<store::Store>();
        // openModelStore() returns something that tests false on success, hence the negation. A
        // failure here makes Qt Test skip the test function for that row.
        QVERIFY(!openModelStore(*m_store, m_dir.filePath(QStringLiteral("s%1.sqlite").arg(++m_files))));
    }
    void cleanup() { m_store.reset(); }

    void queryRules_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("contains");
        QTest::newRow("one character is enough") << "a" << "Alpha" << true;
        QTest::newRow("blanks around ignored, case ignored") << "  SUNSET \n" << "a sunset walk" << true;
        QTest::newRow("inner blank counts") << "sun set" << "sunset" << false;
        QTest::newRow("only blanks is empty") << " \n\t " << "anything" << false;
        QTest::newRow("composed and decomposed are equal") << "cafe\u0301" << "Caf\u00E9 scene" << true;
        QTest::newRow("decomposed text, composed query") << "caf\u00E9" << "CAFE\u0301" << true;
        QTest::newRow("accents count") << "cafe" << "caf\u00E9" << false;
        QTest::newRow("full-width is another character") << "\uFF21" << "A" << false;
        QTest::newRow("Chinese substring") << "夕阳" << "海边夕阳下的剪影" << true;
        QTest::newRow("ideographic space trimmed") << "\u3000夕阳\u3000" << "夕阳" << true;
    }
    void queryRules()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        // QTEST compares with the "contains" column of the current row, so the expected value
        // needs no fetch of its own.
        QTEST(SearchMatcher(query).contains(text), "contains");
    }

    // One query is tested against the name, the client, the type label and the aspect ratio alike.
    // Results keep the order of the list passed in, and an empty query finds no project rather
    // than all of them.
    void projectsByNameClientTypeAndFrame()
    {
        Project *landscape = project(QStringLiteral("Coastline"));
        Project *portrait = project(QStringLiteral("Vertical teaser"), QStringLiteral("portrait"), QStringLiteral("Acme"));
        Project *academy = project(QStringLiteral("Old style"), QStringLiteral("academy"));
        Project *unknown = project(QStringLiteral("Odd"), QStringLiteral("somethingElse"));
        const QList<Project *> all{landscape, portrait, academy, unknown};
        QCOMPARE(SearchMatcher(QStringLiteral("9:16")).matchedProjects(all), QList<Project *>{portrait});
        // The project with the unknown orientation is found as well, because its aspect text falls
        // back to 16:9. The extra parentheses keep the comma inside the braces from splitting the
        // macro's arguments.
        QCOMPARE(SearchMatcher(QStringLiteral("16:9")).matchedProjects(all), (QList<Project *>{landscape, unknown}));
        QCOMPARE(SearchMatcher(QStringLiteral("1.85:1")).matchedProjects(all), QList<Project *>{academy});
        QCOMPARE(SearchMatcher(QStringLiteral("acme")).matchedProjects(all), QList<Project *>{portrait});
        QCOMPARE(SearchMatcher(QStringLiteral("广告")).matchedProjects(all), all); // the type label
        QCOMPARE(SearchMatcher(QStringLiteral("  COAST ")).matchedProjects(all), QList<Project *>{landscape});
        QVERIFY(SearchMatcher(QString()).matchedProjects(all).isEmpty());
        QCOMPARE(SearchMatcher::aspectText(QStringLiteral("cinema")), QStringLiteral("2.39:1"));
        QCOMPARE(SearchMatcher::aspectText(QStringLiteral("nonsense")), QStringLiteral("16:9"));
    }

    void limits()
    {
        // 12 matching projects, 45 matching shots spread over them.
        QList<Project *> projects;
        QList<Shot *> expected;
        // Numbers are padded to two digits, "Harbor 00" to "Harbor 11", and "harbor" matches them
        // regardless of case.
        for (int i = 0; i < 12; ++i)
            projects << project(QStringLiteral("Harbor %1").arg(i, 2, 10, QLatin1Char('0')));
        // Going round the 12 projects gives the first nine 4 shots each and the last three 3 each,
        // 36 + 9 = 45. Project 0 gets shots 0, 12, 24 and 36 with orders 100, 88, 76 and 64, so
        // its last inserted shot has to come first in the results.
        for (int i = 0; i < 45; ++i) {
            Project *p = projects.at(i % 12);
            // Orders descending inside a project: the shot scan follows order, not insertion.
            expected << shot(p, 100 - i, QStringLiteral("harbor shot %1").arg(i));
        }
        const SearchMatcher m(QStringLiteral("harbor"));
        // All 12 come back although shownProjects is 8: the matcher does not cut the project list
        // to the number shown.
        QCOMPARE(m.matchedProjects(projects).size(), 12);
        const auto hits = m.matchedShots(projects);
        // The scan stops at shotLimit. The 45 shots have to cover that limit, so raising it beyond
        // 45 needs more shots here.
        QCOMPARE(hits.size(), SearchMatcher::shotLimit);
        // Project order, then each project's shots by order.
        QList<Shot *> inOrder;
        for (Project *p : projects)
            for (Shot *s : p->orderedShots())
                inOrder << s;
        for (int i = 0; i < hits.size(); ++i) {
            QCOMPARE(hits.at(i).shot, inOrder.at(i));
            QCOMPARE(hits.at(i).project, hits.at(i).shot->project());
        }
        QCOMPARE(SearchMatcher::shownProjects, 8);
        QCOMPARE(SearchMatcher::shownShots, 30);
    }

    // fieldMatch() names the field that made a shot match when its content does not show it, and
    // gives nullopt when the content matches or nothing does. Each shot below sets up one rule of
    // that choice.
    void fieldMatch()
    {
        Project *p = project(QStringLiteral("Night"));
        ProjectCustomColumn select;
        select.id = QStringLiteral("c1");
        select.name = QStringLiteral("Lens kit");
        select.type = QStringLiteral("select");
        select.options = QList<ProjectCustomColumn::Option>{{QStringLiteral("o1"), QStringLiteral("Anamorphic"), QStringLiteral("red")}};
        ProjectCustomColumn text;
        text.id = QStringLiteral("c2");
        text.name = QStringLiteral("Gear");
        text.type = QStringLiteral("text");
        // Copied from the text column, so only the deleted flag keeps its value "zeiss" from being
        // found; no option lookup is involved.
        ProjectCustomColumn gone = text;
        gone.id = QStringLiteral("c3");
        gone.name = QStringLiteral("Old");
        gone.deleted = true;
        p->setCustomColumns({select, text, gone});

        Shot *both = shot(p, 0, QStringLiteral("rain on glass"));
        both->setDialogue(QStringLiteral("rain again"));
        // The dialogue matches too, but a match in the content needs no explanation, so no field
        // is returned.
        QCOMPARE(SearchMatcher(QStringLiteral("rain")).fieldMatch(both), std::nullopt);

        Shot *dialogue = shot(p, 1, QStringLiteral("close up"));
        dialogue->setDialogue(QStringLiteral("Where is the rain?"));
        dialogue->setNote(QStringLiteral("rain in the note too"));
        // Dialogue wins over the note when both match. The text comes back whole and in its own
        // case, although the query is in capitals.
        QCOMPARE(SearchMatcher(QStringLiteral("RAIN")).fieldMatch(dialogue),
                 (SearchMatcher::FieldMatch{QStringLiteral("台词"), QStringLiteral("Where is the rain?")}));

        Shot *tags = shot(p, 2, QStringLiteral("wide"));
        tags->setTags({QStringLiteral("dusk"), QStringLiteral("rainy"), QStringLiteral("rain")});
        // The first matching tag in list order is taken: "dusk" is passed over and "rainy"
        // contains the query, so the exact tag "rain" after it is not reached.
        QCOMPARE(SearchMatcher(QStringLiteral("rain")).fieldMatch(tags)->text, QStringLiteral("rainy"));
        QCOMPARE(SearchMatcher(QStringLiteral("rain")).fieldMatch(tags)->label, QStringLiteral("标签"));

        Shot *custom = shot(p, 3, QStringLiteral("medium"));
        custom->setCustomFields({{QStringLiteral("c1"), QStringLiteral("o1")}, {QStringLiteral("c3"), QStringLiteral("zeiss")}});
        // A select column matches by option name, never by option id; deleted columns are not searched.
        QCOMPARE(SearchMatcher(QStringLiteral("anamorph")).fieldMatch(custom),
                 (SearchMatcher::FieldMatch{QStringLiteral("Lens kit"), QStringLiteral("Anamorphic")}));
        QCOMPARE(SearchMatcher(QStringLiteral("o1")).fieldMatch(custom), std::nullopt);
        QCOMPARE(SearchMatcher(QStringLiteral("zeiss")).fieldMatch(custom), std::nullopt);
        // matchedShots() has to follow the same column rules as fieldMatch(). Otherwise a shot
        // could be listed as a hit with no field to explain it.
        QCOMPARE(SearchMatcher(QStringLiteral("anamorph")).matchedShots({p}).size(), 1);
        QCOMPARE(SearchMatcher(QStringLiteral("zeiss")).matchedShots({p}).size(), 0);

        Shot *orphan = shot(p, 4, QStringLiteral("x"));
        orphan->setCustomFields({{QStringLiteral("c1"), QStringLiteral("missing-option")}});
        // The stored option id has no entry in the column's options. It yields no text at all; the
        // raw id is not used in place of the name.
        QCOMPARE(SearchMatcher(QStringLiteral("missing")).fieldMatch(orphan), std::nullopt);

        // With empty content the number is what matches, found without regard to case and returned
        // as stored.
        Shot *number = shot(p, 5, QString(), QStringLiteral("12A"));
        QCOMPARE(SearchMatcher(QStringLiteral("12a")).fieldMatch(number),
                 (SearchMatcher::FieldMatch{QStringLiteral("镜号"), QStringLiteral("12A")}));
    }

    void matchLine_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("snippet");
        // Counted in UTF-16 units of the snippet, ellipsis included, while the cut counts
        // graphemes. In the emoji row the ten graphemes take 12 units, as the emoji and the
        // accented e need two each, and the ellipsis makes it 13.
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("highlighted"); // empty: the query as typed
        // The occurrence starts at the 25th character: "…", the 10 before, the rest.
        QTest::newRow("dialogue match after 24 characters")
            << "bridge" << "0123456789abcdefghijklmnbridge at dawn" << "\u2026efghijklmnbridge at dawn" << 11 << QString();
        QTest::newRow("within the first 10 characters: from the start")
            << "note" << "a note that is long enough to be cut" << "a note that is long enough to be cut" << 2 << QString();
        // The boundary case: with ten characters before the match nothing is cut off, so an
        // ellipsis would stand for no text.
        QTest::newRow("exactly 10 before: from the start, no ellipsis")
            << "x" << "0123456789x tail" << "0123456789x tail" << 10 << QString();
        QTest::newRow("line feeds shown as blanks")
            << "end" << "line one\nline two\nthe end" << "\u2026e two the end" << 11 << QString();
        // Each pair counts as one of the ten characters, so the snippet and start equal those of
        // the row with plain line feeds.
        QTest::newRow("Windows line breaks shown as one blank each")
            << "end" << "line one\r\nline two\r\nthe end" << "\u2026e two the end" << 11 << QString();
        // Ten user-perceived characters: a combining sequence and an emoji count once.
        QTest::newRow("graphemes counted as characters")
            << "go" << QString::fromUtf8("ab\xF0\x9F\x8E\xAC" "cde\u0301fghijgo") << QString::fromUtf8("\xE2\x80\xA6" "b\xF0\x9F\x8E\xAC" "cde\u0301fghijgo") << 13 << QString();
        // The text holds the query in another canonical form, as contains()
        // matches it: the snippet is cut and the characters highlighted.
        const QString hangul = QStringLiteral("\u1112\u1161\u11AB\u1100\u116E\u11A8"); // 한국, decomposed
        // The first syllable counts as one character, so nine letters fill up the ten. The start
        // is 1 + 9 + 3 = 13, and the highlight covers the three jamo of the second syllable
        // although the query is one unit long.
        QTest::newRow("decomposed Hangul, composed query")
            << QStringLiteral("\uAD6D") << QStringLiteral("0123456789abcdefghijklmn") + hangul + QStringLiteral(" 영화")
            << QStringLiteral("\u2026fghijklmn") + hangul + QStringLiteral(" 영화") << 13 << hangul.mid(3);
        QTest::newRow("CJK compatibility ideograph")
            << QStringLiteral("\u8C48") << QStringLiteral("开场\uF900字幕") << QStringLiteral("开场\uF900字幕") << 2
            << QStringLiteral("\uF900");
        // The highlight takes 5 units for a query of 4, since the accent is a separate mark in the
        // text. Taking the length from the query would leave the mark out.
        QTest::newRow("decomposed accent, composed query, mixed case")
            << QStringLiteral("CAF\u00C9") << QStringLiteral("le cafe\u0301 du coin") << QStringLiteral("le cafe\u0301 du coin")
            << 3 << QStringLiteral("cafe\u0301");
    }
    void matchLine()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        const SearchMatcher m(query);
        const auto line = m.matchLine(QStringLiteral("Night"), {QStringLiteral("台词"), text});
        QCOMPARE(line.prefix, QStringLiteral("Night \u00B7 台词\uFF1A"));
        QTEST(line.snippet, "snippet");
        QFETCH(QString, highlighted);
        // matchLine() is given a text that matches, so both methods have to agree on what a match
        // is, in other canonical forms too.
        QVERIFY(m.contains(text));
        QTEST(line.highlightStart, "start");
        // Rows without a highlighted text hold the query in the same form apart from case, so its
        // trimmed length is the highlight's length. The other rows give the exact characters,
        // which can differ from the query in both form and length.
        if (highlighted.isEmpty()) {
            QCOMPARE(line.highlightLength, int(m.trimmedQuery().size()));
            QCOMPARE(line.snippet.mid(line.highlightStart, line.highlightLength).toLower(), query.toLower());
        } else {
            QCOMPARE(line.snippet.mid(line.highlightStart, line.highlightLength), highlighted);
        }
    }
};

// No widgets are used, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestSearchMatcher)
#include "tst_searchmatcher.moc"
