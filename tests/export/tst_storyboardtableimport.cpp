// Storyboard tables: the parser's cells and its refusals, the field of a
// column title, and the checks and numbering of the rows.

#include "export/StoryboardTableImport.h"

#include <QTest>

using exporting::StoryboardTableImport;
using Field = StoryboardTableImport::Field;

// Pins down the importer's behaviour from raw text to finished shot input: parse() makes the
// table, guessFields() assigns a field to each title, mapRows() checks and numbers the rows, and
// shotInput() converts one of them. Qt Test runs the private slots, and a slot ending in _data
// supplies the rows on which its namesake is run. No state is shared between slots, so each can
// run alone.
class TestStoryboardTableImport : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QList<QStringList>>("rows");
        // Mixes CRLF, a lone CR and LF. The BOM must not stay attached to the first title, and the
        // final line break must not add a row.
        QTest::newRow("comma, BOM and CRLF")
            << QStringLiteral("\uFEFF镜号,画面内容\r\n1,雨\r2,风\n") << QStringList{"镜号", "画面内容"}
            << QList<QStringList>{{"1", "雨"}, {"2", "风"}};
        // Once tab is the separator, commas are plain text, so "1,2" stays one cell.
        QTest::newRow("a tab in the title row makes it tab-separated")
            << QStringLiteral("a,b\tc\n1,2\t3") << QStringList{"a,b", "c"} << QList<QStringList>{{"1,2", "3"}};
        // Choosing the separator has to respect quotes; counting this tab would leave one title
        // instead of two.
        QTest::newRow("a tab only inside a quoted title stays comma-separated")
            << QStringLiteral("\"a\tb\",c\n1,2") << QStringList{"a\tb", "c"} << QList<QStringList>{{"1", "2"}};
        QTest::newRow("quoted cell with delimiter, doubled quote and line feed")
            << QStringLiteral("h\n\"a,b\"\"c\nd\"") << QStringList{"h"} << QList<QStringList>{{"a,b\"c\nd"}};
        // The outer spaces are trimmed but the quotes stay, because a quote opens a quoted cell
        // only as its first character.
        QTest::newRow("quote after spaces is an ordinary character")
            << QStringLiteral("h\n  \"x\"") << QStringList{"h"} << QList<QStringList>{{"\"x\""}};
        QTest::newRow("spaces after a closing quote, quoted cells trimmed")
            << QStringLiteral("h,i\n\"  a  \"  ,b") << QStringList{"h", "i"} << QList<QStringList>{{"a", "b"}};
        QTest::newRow("blank lines and lines of delimiters are dropped")
            << QStringLiteral("h,i\n\n , \n1,2\n") << QStringList{"h", "i"} << QList<QStringList>{{"1", "2"}};
        // The row keeps its single cell and is not padded to three, so a row can be shorter than
        // the headers.
        QTest::newRow("shorter rows are kept") << QStringLiteral("a,b,c\n1") << QStringList{"a", "b", "c"}
                                               << QList<QStringList>{{"1"}};
    }
    void parse()
    {
        QFETCH(QString, text);
        const StoryboardTableImport::Table t = StoryboardTableImport::parse(text);
        QTEST(t.headers, "headers");
        QTEST(t.rows, "rows");
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("open quote") << QStringLiteral("h\n\"abc") << QStringLiteral("有未闭合的双引号，请检查 CSV 文件。");
        // Only spaces may stand between a closing quote and the next delimiter, as parse_data()
        // shows; the b here is refused.
        QTest::newRow("text after a closing quote")
            << QStringLiteral("h\n\"a\"b") << QStringLiteral("引号后的内容格式有误，请检查 CSV 文件。");
        QTest::newRow("title row alone") << QStringLiteral("镜号,画面内容\n")
                                         << QStringLiteral("请包含第一行字段标题，以及至少一个镜头。");
        QTest::newRow("a row longer than the titles")
            << QStringLiteral("a\n1,2") << QStringLiteral("有行的列数超过标题行；含逗号或换行的 CSV 单元格需要用双引号包住。");
        // 64 commas separate 65 empty titles, one over the limit.
        QTest::newRow("a 65th cell, even empty") << QString(64, u',') + QStringLiteral("\n1")
                                                 << QStringLiteral("表格最多支持 64 列。");
        QTest::newRow("10,001 characters") << QStringLiteral("h\n") + QString(10001, u'x')
                                           << QStringLiteral("单个单元格超过 10000 字，请精简后再导入。");
        QString many = QStringLiteral("h\n");
        for (int i = 0; i < 1001; ++i)
            many += QStringLiteral("r\n");
        QTest::newRow("1,001 rows") << many << QStringLiteral("每次最多导入 1000 个镜头，请分批导入。");
        // This text is also a single cell far over 10,000 characters with no shot below it, so the
        // expected message fixes that total size is checked first.
        QTest::newRow("over 2,000,000 bytes") << QString(2000001, u'a')
                                              << QStringLiteral("内容过多，请分批导入（每次最多 1000 个镜头）。");
    }
    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            StoryboardTableImport::parse(text);
            // Reached only when parse() returns without throwing.
            QFAIL("parsed");
        } catch (const StoryboardTableImport::ImportError &e) {
            // Comparing the whole message catches text that is refused for the wrong reason.
            QCOMPARE(e.message(), message);
        }
    }

    void limitsPass()
    {
        // The largest accepted sizes, each one below a case in refusals_data(), so an off-by-one
        // in either direction fails.
        QString rows = QStringLiteral("h\n");
        for (int i = 0; i < 1000; ++i)
            rows += QStringLiteral("r\n");
        QCOMPARE(StoryboardTableImport::parse(rows).rows.size(), 1000);
        QCOMPARE(StoryboardTableImport::parse(QStringLiteral("h\n") + QString(10000, u'x')).rows.size(), 1);
        // 63 commas and an h make 64 titles, of which only the last has text.
        QCOMPARE(StoryboardTableImport::parse(QString(63, u',') + QStringLiteral("h\n1")).headers.size(), 64);
    }

    void fields_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("field");
        QTest::newRow("Shot No.") << "Shot No." << int(Field::number);
        QTest::newRow("SHOT-NUMBER") << "SHOT-NUMBER" << int(Field::number);
        QTest::newRow("编号") << "编号" << int(Field::number);
        QTest::newRow("Time of day") << "Time of day" << int(Field::time);
        QTest::newRow("时长(秒)") << "时长(秒)" << int(Field::duration);
        // Full-width parentheses must give the same result as the ASCII ones above.
        QTest::newRow("时长（秒）") << "时长（秒）" << int(Field::duration);
        QTest::newRow("备注/机位") << "备注/机位" << int(Field::note);
        QTest::newRow("描述") << "描述" << int(Field::content);
        // The title also contains 场景, so the match for time has to win.
        QTest::newRow("场景时段 is the time, not the scene") << "场景时段" << int(Field::time);
        QTest::newRow("unknown") << "机位图" << int(Field::ignore);
    }
    void fields()
    {
        QFETCH(QString, header);
        QTEST(int(StoryboardTableImport::fieldForHeader(header)), "field");
    }

    void mapping()
    {
        // Duplicate fields and a missing content column stop at once.
        StoryboardTableImport::Table t{{"场景", "拍摄场景", "画面"}, {{"a", "b", "c"}}};
        auto m = StoryboardTableImport::mapRows(t, StoryboardTableImport::guessFields(t.headers));
        QCOMPARE(m.problems, QStringList{"同一个字段不能对应多列，请把重复的列设为忽略。"});
        QVERIFY(m.rows.isEmpty());
        t = {{"x", "y"}, {{"a", "b"}}};
        m = StoryboardTableImport::mapRows(t, StoryboardTableImport::guessFields(t.headers));
        QCOMPARE(m.problems, QStringList{"请至少选择一列作为画面内容。"});

        // Numbers: generated for empty ones, in accepted-row order; a blank
        // row uses none; a hand-made "03" then collides. Durations checked.
        t = {{"镜号", "画面内容", "时长", "机位图"},
             {{"", "a", "90", ""}, {"", "", "", "x"}, {"", "b", "1:30", ""}, {"", "c", "", ""},
              {"03", "d", "1分30秒", ""}}};
        // 01, 02 and 03 go to a, b and c. The second row has text only in the ignored column, so
        // it counts as blank and is dropped.
        m = StoryboardTableImport::mapRows(t, StoryboardTableImport::guessFields(t.headers));
        // The row with d is still returned although it has problems.
        QCOMPARE(m.rows.size(), 4);
        QCOMPARE(m.rows.at(0).value(Field::number), QStringLiteral("01"));
        QCOMPARE(m.rows.at(1).value(Field::number), QStringLiteral("02"));
        QCOMPARE(m.rows.at(2).value(Field::number), QStringLiteral("03"));
        // Row numbers count the title row and dropped blank rows, so the fifth data row is 6. One
        // row can report several problems. The extra parentheses keep the macro from splitting the
        // list at its comma.
        QCOMPARE(m.problems, (QStringList{"第 6 行：镜号「03」重复。", "第 6 行：时长「1分30秒」无法识别，请使用秒数或分:秒。"}));

        // The shot input of a row.
        StoryboardTableImport::Row row;
        row.values = {{Field::number, "7"}, {Field::content, "雨"}, {Field::tags, "夜，外、雨;夜"}};
        const model::ShotInput in = StoryboardTableImport::shotInput(row);
        QCOMPARE(in.shotNumber, QStringLiteral("7"));
        QCOMPARE(in.content, QStringLiteral("雨"));
        QCOMPARE(in.dialogue, QString());
        // Tags split at ，, 、 and ;, and the second 夜 is dropped while first-seen order is kept.
        QCOMPARE(in.tags, (QStringList{"夜", "外", "雨"}));
    }
};

// Runs under QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStoryboardTableImport)
#include "tst_storyboardtableimport.moc"
