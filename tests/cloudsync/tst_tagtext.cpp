// The tag text rules, as tables: normalising, parsing, the stored list,
// comparisons, ranking by use, suggestions and change summaries.

#include "cloudsync/TagText.h"
#include "model/Shot.h"

#include <QTest>
#include <memory>

using namespace cloudsync;

// Checks the tag text functions through QtTest's data-driven slots. Before a test slot runs,
// QtTest calls the slot of the same name ending in _data, which declares typed columns and adds
// named rows; the test slot then runs once for each row, fetches the columns and compares one
// call's result with the expected value. Column names and types must agree between the two slots
// of a pair. Only the separator test has no table. The tests share no state, so rows and slots can
// be added or reordered freely.
class TestTagText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalizeTag_data();
    void normalizeTag();
    void normalizingTwiceChangesNothing_data();
    void normalizingTwiceChangesNothing();
    void separators();
    void parseTagText_data();
    void parseTagText();
    void normalizeTags_data();
    void normalizeTags();
    void containsTagIgnoringCase_data();
    void containsTagIgnoringCase();
    void tagsByUsage_data();
    void tagsByUsage();
    void filterTagSuggestions_data();
    void filterTagSuggestions();
    void tagChangeSummary_data();
    void tagChangeSummary();
};

// Here n counts pieces, not QChars: a flag is four UTF-16 units, so 24 flags make a string of size
// 96. Zero or less gives an empty string.
static QString repeated(const QString &piece, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

void TestTagText::normalizeTag_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const QString flag = QStringLiteral("\U0001F1E8\U0001F1F3"); // one character, two code points
    QTest::newRow("white space of every kind")
        << QStringLiteral("  wide\u3000 shot\r\n ") << QStringLiteral("wide shot");
    QTest::newRow("tabs, NEL, line and paragraph separators")
        << QStringLiteral("\ta\u0085b\u2028c\u2029d\u000B") << QStringLiteral("a b c d");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank") << QStringLiteral(" \u3000\n") << QString();
    QTest::newRow("30 letters keep 24") << repeated(QStringLiteral("x"), 30) << repeated(QStringLiteral("x"), 24);
    // The two spaces first become one, then the cut at 24 characters leaves 23 letters and that
    // space, which must be trimmed again.
    QTest::newRow("cut after a joining space drops it")
        << repeated(QStringLiteral("a"), 23) + QStringLiteral("  bcd") << repeated(QStringLiteral("a"), 23);
    QTest::newRow("24 flags stay whole") << repeated(flag, 24) << repeated(flag, 24);
    // The limit counts characters as the reader sees them. Counting code points would keep 12
    // flags, counting UTF-16 units only 6.
    QTest::newRow("25 flags keep 24") << repeated(flag, 25) << repeated(flag, 24);
    QTest::newRow("CJK kept as typed") << QStringLiteral(" 夜景  外景 ") << QStringLiteral("夜景 外景");
    // Ten code points a character at most, as the backend holds them.
    const QString kiss = QStringLiteral("\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC");
    // 24 characters of ten code points are exactly 240, the most a tag may hold, so nothing is
    // cut.
    QTest::newRow("24 emoji of ten code points stay whole") << repeated(kiss, 24) << repeated(kiss, 24);
    // The b and its accents are one character of 301 code points. It cannot be split, so the tag
    // ends before it and is empty, although "cd" would fit.
    QTest::newRow("a letter with 300 accents and more")
        << QStringLiteral("b") + repeated(QStringLiteral("\u0301"), 300) + QStringLiteral("cd") << QString();
    QTest::newRow("accents beyond 240 code points end the tag before them")
        << QStringLiteral("ab") + repeated(QStringLiteral("\u0301"), 300) << QStringLiteral("a");
}

void TestTagText::normalizeTag()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The qualification is needed: inside this slot the plain name finds the slot itself, not the
    // function under test.
    QCOMPARE(cloudsync::normalizeTag(input), expected);
}

void TestTagText::normalizingTwiceChangesNothing_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("cut on a space") << repeated(QStringLiteral("a"), 23) + QStringLiteral(" b");
    // Eight times "ab " fills the 24 characters, so the cut falls right after a space and 23
    // characters remain.
    QTest::newRow("cut after a space run") << repeated(QStringLiteral("ab "), 12);
    QTest::newRow("mixed spaces") << QStringLiteral("\u3000x\t y \n");
    QTest::newRow("long words") << repeated(QStringLiteral("word "), 10);
}

void TestTagText::normalizingTwiceChangesNothing()
{
    QFETCH(QString, input);
    const QString once = cloudsync::normalizeTag(input);
    QCOMPARE(cloudsync::normalizeTag(once), once);
    // The comparison above would also hold if both passes left the same space at the end, so that
    // is checked separately.
    QVERIFY(!once.endsWith(u' '));
}

void TestTagText::separators()
{
    const QSet<QChar> expected{u',', QChar(0xFF0C), QChar(0x3001), u';', QChar(0xFF1B), u'\n'};
    QCOMPARE(tagSeparators(), expected);
    // A CRLF line end still separates through its line feed; the carriage return left on the part
    // is trimmed as white space.
    QVERIFY(!isTagSeparator(u'\r'));
}

void TestTagText::parseTagText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");
    // The empty and blank parts between the semicolons give no tags. The ASCII comma and the
    // full-width semicolon are covered by rows below.
    QTest::newRow("all six separators")
        << QStringLiteral("夜景，外景、 特写;;  ;A\nb") << QStringList{"夜景", "外景", "特写", "A", "b"};
    // Parsing keeps repeats; normalizeTags is what reduces this same list to one tag.
    QTest::newRow("duplicates stay") << QStringLiteral("a,A,a") << QStringList{"a", "A", "a"};
    QTest::newRow("carriage return is white space") << QStringLiteral("wide\rshot；x") << QStringList{"wide shot", "x"};
    QTest::newRow("nothing but separators") << QStringLiteral(",，、;；\n") << QStringList{};
    QTest::newRow("each part normalised") << QStringLiteral("  a   b ,c") << QStringList{"a b", "c"};
}

void TestTagText::parseTagText()
{
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    QCOMPARE(cloudsync::parseTagText(input), expected);
}

void TestTagText::normalizeTags_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");
    QStringList fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen << QStringLiteral("t%1").arg(i);
    QTest::newRow("first 10 of 15") << fifteen << fifteen.mid(0, 10);
    QTest::newRow("case duplicates, first spelling wins") << QStringList{"A", " a ", "B"} << QStringList{"A", "B"};
    QTest::newRow("blank only") << QStringList{"", " ", "\u3000"} << QStringList{};
    QTest::newRow("a,A,a") << QStringList{"a", "A", "a"} << QStringList{"a"};
    // Blanks must go before the limit applies: the first ten raw entries hold only nine tags. Of
    // the eleven real ones, "11" is dropped.
    QTest::newRow("blank ones do not count towards 10")
        << QStringList{"", "1", "2", "3", "4", "5", "6", "7", "8", "9", " ", "10", "11"}
        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    // The second spelling writes é as e plus a combining accent. The code units differ, so
    // ignoring case alone would keep both.
    QTest::newRow("canonically equal spellings are one tag")
        << QStringList{QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301")} << QStringList{QStringLiteral("caf\u00E9")};
}

void TestTagText::normalizeTags()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    QCOMPARE(cloudsync::normalizeTags(input), expected);
}

void TestTagText::containsTagIgnoringCase_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("expected");
    QTest::newRow("case") << QStringList{"Night"} << QStringLiteral("NIGHT") << true;
    // Only case is ignored. The trailing space counts, so callers have to pass tags that are
    // already normalised.
    QTest::newRow("not normalised") << QStringList{"Night "} << QStringLiteral("night") << false;
    QTest::newRow("empty list") << QStringList{} << QStringLiteral("x") << false;
}

void TestTagText::containsTagIgnoringCase()
{
    QFETCH(QStringList, tags);
    QFETCH(QString, tag);
    QFETCH(bool, expected);
    QCOMPARE(cloudsync::containsTagIgnoringCase(tags, tag), expected);
}

void TestTagText::tagsByUsage_data()
{
    QTest::addColumn<QList<QStringList>>("shots");
    QTest::addColumn<QStringList>("expected");
    // a and b are used twice each, c once. The tie is settled ignoring case, which puts "a" before
    // "B"; by code unit "B" would come first.
    QTest::newRow("counts, then case-insensitive order, first spelling")
        << QList<QStringList>{{"B", "a"}, {"A"}, {"b", "c"}} << QStringList{"a", "B", "c"};
    // Both are used once, so the name decides: 2 comes before 10, where comparing digit by digit
    // would put 10 first.
    QTest::newRow("digit runs by value") << QList<QStringList>{{"镜头10", "镜头2"}} << QStringList{"镜头2", "镜头10"};
    QTest::newRow("most used first") << QList<QStringList>{{"x"}, {"y", "x"}, {"y", "x"}} << QStringList{"x", "y"};
    QTest::newRow("no shots") << QList<QStringList>{} << QStringList{};
}

void TestTagText::tagsByUsage()
{
    QFETCH(QList<QStringList>, shots);
    QFETCH(QStringList, expected);
    // Owns the shots until the slot ends, while the list holds plain pointers. Growing the vector
    // moves the unique_ptrs, not the shots, so pointers already in the list stay valid.
    std::vector<std::unique_ptr<model::Shot>> owned;
    QList<model::Shot *> list;
    for (const QStringList &tags : std::as_const(shots)) {
        owned.push_back(std::make_unique<model::Shot>(model::Shot::Values{}));
        owned.back()->setTags(tags);
        list.append(owned.back().get());
    }
    QCOMPARE(cloudsync::tagsByUsage(list), expected);
}

void TestTagText::filterTagSuggestions_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    const QStringList a{"外景", "夜景"};
    const QStringList b{"夜景", "内景"};
    // The first list's matches come before the second's, and 夜景, found in both, is offered once.
    QTest::newRow("query") << a << b << QStringList{"外景"} << QStringLiteral("景") << QStringList{"夜景", "内景"};
    // The query is trimmed before matching; two literal spaces would match none of these tags.
    QTest::newRow("blank query matches all") << a << b << QStringList{"外景"} << QStringLiteral("  ")
                                             << QStringList{"夜景", "内景"};
    QTest::newRow("case of the query") << QStringList{"Night shot"} << QStringList{} << QStringList{}
                                       << QStringLiteral("NIGHT") << QStringList{"Night shot"};
    QTest::newRow("one spelling per tag") << QStringList{"Day", "day"} << QStringList{"DAY"} << QStringList{}
                                          << QString() << QStringList{"Day"};
    QTest::newRow("no match") << a << b << QStringList{} << QStringLiteral("x") << QStringList{};
}

void TestTagText::filterTagSuggestions()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, excluded);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QCOMPARE(cloudsync::filterTagSuggestions(first, second, excluded, query), expected);
}

void TestTagText::tagChangeSummary_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("expected");
    // The removal sign is U+2212, not the ASCII hyphen, and the unchanged 夜景 is left out.
    QTest::newRow("added and removed") << QStringList{"夜景", "外景"} << QStringList{"夜景", "特写"}
                                       << QStringLiteral("+特写 / \u2212外景");
    // Ignoring case, nothing was added or removed, so the summary falls back to the new list,
    // joined with 、 as in the next row.
    QTest::newRow("only case changed") << QStringList{"A"} << QStringList{"a"} << QStringLiteral("a");
    QTest::newRow("same tags, new order") << QStringList{"x", "y"} << QStringList{"y", "x"} << QStringLiteral("y、x");
    QTest::newRow("both empty") << QStringList{} << QStringList{} << QString();
    // Spellings within one list are not merged here, so both appear.
    QTest::newRow("two spellings added") << QStringList{} << QStringList{"N", "n"} << QStringLiteral("+N / +n");
}

void TestTagText::tagChangeSummary()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, expected);
    QCOMPARE(cloudsync::tagChangeSummary(before, after), expected);
}

QTEST_GUILESS_MAIN(TestTagText)
#include "tst_tagtext.moc"
