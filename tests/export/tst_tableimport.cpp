// Storyboard tables: the parser (delimiter choice, quotes, trimming, every
// limit and malformed input with its message), file data (UTF-16 with a
// byte-order mark, UTF-8, anything else refused), field guessing through the
// three languages' tables, row mapping (numbers, duplicates, durations, the
// mapping's own problems) and the shot input of a row.

#include "export/StoryboardTableImport.h"

#include "foundation/Localization.h"

#include <QTest>

using exporting::StoryboardTableImport;
using Field = StoryboardTableImport::Field;
using Table = StoryboardTableImport::Table;

namespace {

// The parse's table, or its message prefixed with "!".
QVariant parsed(const QString &text)
{
    // A refused input becomes an ordinary string here, so one expected column can hold either a
    // table or a message, and a row that should fail but parses shows up as a plain mismatch.
    try {
        const Table t = StoryboardTableImport::parse(text);
        // The titles go in as the first line, so "a,b\n1,2" comes out as "a|b/1|2". Cells are not
        // escaped, so test inputs have to keep "|" and "/" out of their cells or the expected text
        // becomes ambiguous.
        QList<QStringList> all{t.headers};
        all += t.rows;
        QStringList lines;
        for (const QStringList &r : all)
            lines << r.join(u'|');
        return lines.join(u'/');
    } catch (const StoryboardTableImport::ImportError &e) {
        return QStringLiteral("!") + e.message();
    }
}

// Same convention as parsed(): the decoded text, or "!" and the message when the bytes are
// refused.
QString fileText(const QByteArray &data)
{
    try {
        return StoryboardTableImport::textFromFileData(data);
    } catch (const StoryboardTableImport::ImportError &e) {
        return QStringLiteral("!") + e.message();
    }
}

// Gives an empty string for n of 0. For a row of n cells, repeat the cell with its delimiter n - 1
// times and add the last cell by hand, as the 64-column rows do.
QString repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The "!" is part of these constants because they are compared with what parsed() returns. The
// comparison is on the full wording, so a changed message has to be changed here too.
const QString kUnclosed = QStringLiteral("!有未闭合的双引号，请检查 CSV 文件。");
const QString kAfterQuote = QStringLiteral("!引号后的内容格式有误，请检查 CSV 文件。");
const QString kTooFew = QStringLiteral("!请包含第一行字段标题，以及至少一个镜头。");
const QString kTooWide = QStringLiteral("!有行的列数超过标题行；含逗号或换行的 CSV 单元格需要用双引号包住。");
const QString kCell = QStringLiteral("!单个单元格超过 10000 字，请精简后再导入。");
const QString kColumns = QStringLiteral("!表格最多支持 64 列。");
const QString kRecords = QStringLiteral("!每次最多导入 1000 个镜头，请分批导入。");
const QString kTooLarge = QStringLiteral("!内容过多，请分批导入（每次最多 1000 个镜头）。");

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data", so the two
// names have to stay in step.
class TestTableImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a,b\n1,2" << "a|b/1|2";
        // The mark must not end up in the first title, and the line end after 3,4 must not add a
        // fourth row.
        QTest::newRow("bom, crlf, lone cr") << QStringLiteral("\uFEFFa,b\r\n1,2\r3,4\r\n") << "a|b/1|2/3|4";
        // A tab in the title row makes the tab the delimiter of the whole table, so the commas
        // stay inside the cells.
        QTest::newRow("tab in title row") << "a\tb,c\n1\t2,3" << "a|b,c/1|2,3";
        // A tab within quotes is cell content and does not count for the choice: the comma wins
        // and the title keeps its tab.
        QTest::newRow("tab only in a quoted title") << "\"a\tb\",c\n1,2" << "a\tb|c/1|2";
        // Only the title row decides. The tab in the second line is content, which leaves "1\t2"
        // as one cell.
        QTest::newRow("tab only in later rows") << "a,b\n1\t2,3" << "a|b/1\t2|3";
        // The choice has to look at the first line with content, not at the first line of the
        // text. Otherwise the blank lines would lead to the comma and the tabs would be lost as
        // delimiters.
        QTest::newRow("blank lines before a tab title row") << " \r\n\na\tb,c\n1\t2,3" << "a|b,c/1|2,3";
        QTest::newRow("blank lines before a comma title row") << "\n\na,b\n1\t2,3" << "a|b/1\t2|3";
        // Inside quotes the comma and the line feed are content and a doubled quote stands for
        // one, so this is a single cell and a single row.
        QTest::newRow("quoted cell with comma, quotes, line feed")
            << "h\n\"a,b\"\"c\nd\"" << "h/a,b\"c\nd";
        // A quote opens a quoted cell only at the very start of the cell; further in, as in the
        // next row after two spaces, it is an ordinary character.
        QTest::newRow("quote inside unquoted cell") << "h,i\nab\"c,1" << "h|i/ab\"c|1";
        QTest::newRow("quote after leading spaces") << "h\n  \"x\"" << "h/\"x\"";
        // Spaces between the closing quote and the delimiter are tolerated and dropped; the two
        // rows after this one show that anything else there is an error.
        QTest::newRow("spaces after closing quote") << "h,i\n\"a\"  ,b" << "h|i/a|b";
        QTest::newRow("text after closing quote") << "h,i\n\"a\"x,b" << kAfterQuote;
        QTest::newRow("quote after closing quote") << "h\n\"a\" \"" << kAfterQuote;
        QTest::newRow("unclosed quote") << "h\n\"abc" << kUnclosed;
        // Quotes do not protect outer spaces: trimming applies to quoted cells as well.
        QTest::newRow("quoted cells trimmed") << "h\n\"  a  \"" << "h/a";
        // A row counts as blank when all its cells are empty after trimming, so " , ," goes the
        // same way as an empty line.
        QTest::newRow("blank lines and delimiter-only lines dropped") << "\n a , b \n\n , ,\n1,2\n\n" << "a|b/1|2";
        QTest::newRow("title row alone") << "a,b\n\n" << kTooFew;
        QTest::newRow("empty") << "" << kTooFew;
        // A row with fewer cells than titles is accepted and not padded, so code reading a table
        // cannot assume that a row reaches the last column.
        QTest::newRow("short row kept") << "a,b,c\n1" << "a|b|c/1";
        QTest::newRow("row one cell wider") << "a,b\n1,2,3" << kTooWide;
        QTest::newRow("64 cells") << repeat("h,", 63) + "h\n1" << repeat("h|", 63) + "h/1";
        // 64 commas make 65 cells. That row is also wider than its 64 titles, yet the column limit
        // is the message expected, so this limit has to be checked before the width comparison.
        QTest::newRow("65th cell, even empty") << repeat("h,", 63) + "h\n" + repeat(",", 64) + "1" << kColumns;
        QTest::newRow("cell of 10000 characters") << "h\n" + repeat("字", 10000) << "h/" + repeat("字", 10000);
        // 9999 characters and two spaces are 10001. Trimmed, the cell would fit, so this pins down
        // that the length is taken before trimming.
        QTest::newRow("cell of 10001 characters, spaces included") << "h\n" + repeat("字", 9999) + "  " << kCell;
        // A family emoji is one character, however many code points it has.
        QTest::newRow("grapheme clusters count once")
            << "h\n" + repeat(QStringLiteral("👨‍👩‍👧"), 10000) << "h/" + repeat(QStringLiteral("👨‍👩‍👧"), 10000);
        // A quote carrying a combining mark is no quote.
        QTest::newRow("quote with combining mark") << QStringLiteral("h\n\"\u0301x") << QStringLiteral("h/\"\u0301x");
        // A NUL that came along with a pasted range: no shot could be
        // stored with it on the backend.
        QTest::newRow("NUL inside a cell") << QStringLiteral("h,i\n1,a") + QChar(0) + QStringLiteral("b") << "h|i/1|ab";
        QTest::newRow("NUL inside a quoted cell")
            << QStringLiteral("h\n\"a") + QChar(0) + QStringLiteral("\"") << "h/a";
        // NULs are dropped before the row is judged, so this line is blank and leaves no empty row
        // behind.
        QTest::newRow("line of NULs only") << QStringLiteral("h\n") + QChar(0) + QChar(0) + QStringLiteral("\n1") << "h/1";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(parsed(text).toString(), expected);
    }

    void recordAndSizeLimits()
    {
        QString rows = QStringLiteral("镜号,画面内容\n");
        // The blank line after each record doubles the line count to about 2000; the parse must
        // still pass, because the limit counts records and not lines.
        for (int i = 1; i <= 1000; ++i)
            rows += QStringLiteral("%1,画面\n\n").arg(i);
        QVERIFY(!parsed(rows).toString().startsWith(u'!'));
        QCOMPARE(parsed(rows + QStringLiteral("1001,x")).toString(), kRecords);

        // Exactly 2,000,000 UTF-8 bytes parse; one more byte is refused first,
        // even before an unclosed quote is seen.
        const QString head = QStringLiteral("h\n");
        // The head takes 2 bytes and each "a\n" 2 more: 2 + 999,999 × 2 = 2,000,000.
        QString big = head + repeat(QStringLiteral("a\n"), (2000000 - 2) / 2);
        QCOMPARE(big.toUtf8().size(), 2000000);
        // Too many records, but the size passes.
        QCOMPARE(parsed(big).toString(), kRecords);
        // This text now breaks three rules: size, record count and the open quote. The size
        // message has to win.
        QCOMPARE(parsed(big + QStringLiteral("\"")).toString(), kTooLarge);
        // Each of these characters takes 3 bytes in UTF-8, so 666,666 of them plus the 2-byte head
        // land exactly on the limit. The size passes and the single huge cell is what gets
        // refused.
        QString cjk = QStringLiteral("h\n") + repeat(QStringLiteral("字"), (2000000 - 2) / 3);
        QCOMPARE(cjk.toUtf8().size(), 2000000);
        QCOMPARE(parsed(cjk).toString(), kCell);
    }

    void fileData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        const QString table = QStringLiteral("镜号,画面\n1,晨");
        // Both arrays start with their byte-order mark, and the loop adds each code unit in the
        // matching order: "1" is 31 00 in le and 00 31 in be.
        QByteArray le("\xFF\xFE");
        QByteArray be("\xFE\xFF");
        for (const QChar c : table) {
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        }
        QTest::newRow("utf-16 le") << le << table;
        QTest::newRow("utf-16 be") << be << table;
        // Unlike the UTF-16 rows, the mark survives decoding here; parse() is what drops it, as
        // its "bom, crlf, lone cr" row shows.
        QTest::newRow("utf-8 keeps its bom") << QByteArray("\xEF\xBB\xBF") + table.toUtf8() << QStringLiteral("\uFEFF") + table;
        const QString refuse = QStringLiteral("!请将表格另存为 CSV UTF-8，或直接从 Excel 复制表格粘贴。暂不直接读取 .xlsx 文件。");
        // GBK bytes of "镜号".
        QTest::newRow("legacy code page") << QByteArray("\xBE\xB5\xBA\xC5,1\n") << refuse;
        QTest::newRow("workbook") << QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00\xA0\xFF", 18) << refuse;
        // The same bytes as le without the mark. The mark alone selects UTF-16; the byte order is
        // not guessed from the content.
        QByteArray noBom;
        for (const QChar c : table)
            noBom.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        QTest::newRow("utf-16 without bom") << noBom << refuse;
        // Plain ASCII in UTF-16 without a byte-order mark is valid UTF-8, a
        // NUL after every letter: refused, as the backend refuses NUL.
        QByteArray asciiNoBom;
        for (const char c : QByteArray("Shot,Content\n1,Hello"))
            asciiNoBom.append(c).append('\0');
        QTest::newRow("ascii utf-16 without bom") << asciiNoBom << refuse;
        // The length is given because the literal holds NULs and would otherwise end at the first
        // one. It decodes to "h", a line feed, "a" and a NUL, and that last character is enough to
        // refuse the file despite its correct mark.
        QTest::newRow("utf-16 with bom holding a nul") << QByteArray("\xFF\xFEh\0\n\0a\0\0\0", 10) << refuse;
        QTest::newRow("over 2,000,000 bytes") << QByteArray(2000001, 'a')
                                              << QStringLiteral("!文件过大，请分批导入（每次不超过 2 MB / 1000 个镜头）。");
        // Only the decoding is tested: parse() would refuse this text for its single oversized
        // cell, but textFromFileData() does not look at cells.
        QTest::newRow("2,000,000 bytes") << QByteArray(2000000, 'a') << QString(2000000, u'a');
    }
    void fileData()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QCOMPARE(fileText(data), expected);
    }

    void guess_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<Field>("field");
        // Case, spaces and punctuation are removed before the lookup, so this header is searched
        // as "shotno" and the next as "shotnumber".
        QTest::newRow("Shot No.") << "Shot No." << Field::number;
        QTest::newRow("SHOT-NUMBER") << "SHOT-NUMBER" << Field::number;
        QTest::newRow("编号") << "编号" << Field::number;
        QTest::newRow("Time of day") << "Time of day" << Field::time;
        // Half-width and full-width brackets have to lead to the same field, as both headers
        // normalize to 时长秒.
        QTest::newRow("时长(秒)") << "时长(秒)" << Field::duration;
        QTest::newRow("时长（秒）") << "时长（秒）" << Field::duration;
        QTest::newRow("备注/机位") << "备注/机位" << Field::note;
        QTest::newRow("描述") << "描述" << Field::content;
        QTest::newRow("内容") << "内容" << Field::content;
        // This header begins with the one in the next row but belongs to another field, so a match
        // on the beginning alone would send it to scene.
        QTest::newRow("场景时段 is time") << "场景时段" << Field::time;
        QTest::newRow("场景") << "场景" << Field::scene;
        QTest::newRow("忽略") << "忽略" << Field::ignore;
        // An unknown header is no error: its column is ignored until the user assigns it.
        QTest::newRow("nothing") << "机位" << Field::ignore;
        // Only through the Traditional Chinese and English tables.
        QTest::newRow("zh-Hant title") << "鏡號" << Field::number;
        QTest::newRow("zh-Hant synonym") << "對白" << Field::dialogue;
        QTest::newRow("zh-Hant field") << "運鏡" << Field::movement;
        // Headers of Traditional Chinese sheets that are no text of the
        // application, so no table gives them.
        QTest::newRow("zh-Hant 內容") << "內容" << Field::content;
        QTest::newRow("zh-Hant 編號") << "編號" << Field::number;
        QTest::newRow("zh-Hant 鏡頭號") << "鏡頭號" << Field::number;
        QTest::newRow("zh-Hant 鏡頭運動") << "鏡頭運動" << Field::movement;
        QTest::newRow("zh-Hant 拍攝時間") << "拍攝時間" << Field::time;
        QTest::newRow("zh-Hant 秒數") << "秒數" << Field::duration;
        QTest::newRow("en title") << "Framing" << Field::size;
        QTest::newRow("en title with case and spaces") << " PICTURE " << Field::content;
    }
    void guess()
    {
        QFETCH(QString, header);
        QFETCH(Field, field);
        QCOMPARE(StoryboardTableImport::fieldForHeader(header), field);
    }

    void normalizedHeader()
    {
        QCOMPARE(StoryboardTableImport::normalizedHeader(QStringLiteral("Shot No.")), QStringLiteral("shotno"));
        QCOMPARE(StoryboardTableImport::normalizedHeader(QStringLiteral("时长（秒）")), QStringLiteral("时长秒"));
        QCOMPARE(StoryboardTableImport::normalizedHeader(QStringLiteral("备注/机位")), QStringLiteral("备注机位"));
        // Raw values are a narrower set than headers: 场景 is refused here, although
        // fieldForHeader() accepts it as scene.
        QCOMPARE(StoryboardTableImport::fieldFromRawValue(QStringLiteral("场景时段")), std::optional(Field::time));
        QCOMPARE(StoryboardTableImport::fieldFromRawValue(QStringLiteral("场景")), std::nullopt);
    }

    void mapRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Field>>("fields"); // empty: the guesses
        QTest::addColumn<QString>("numbers");     // the rows' numbers, joined by ","
        QTest::addColumn<QStringList>("problems");
        // Stands for "use the guesses": mapRows() below replaces an empty list with guessFields(),
        // so an empty mapping itself cannot be tested through this table.
        const QList<Field> guess;
        // The second row has text only in the ignored 机位 column and is skipped. If it counted, "b"
        // would be numbered 03 and clash with the typed 03.
        QTest::newRow("numbers filled in, skipped rows use none")
            << "镜号,画面内容,机位\n,a,\n,,A机\n,b,\n03,c," << guess << "01,02,03" << QStringList{};
        // The generated number is the count of accepted rows plus one.
        QTest::newRow("typed 03 first, then two blanks")
            << "镜号,画面内容\n03,a\n,b\n,c" << guess << "03,02,03"
            << QStringList{QStringLiteral("第 4 行：镜号「03」重复。")};
        // The blanks become 01, 02 and 03, so the typed 03 is the repeat. The later of two equal
        // numbers is the one reported, and its row stays in the result.
        QTest::newRow("typed 03 after three blanks")
            << "镜号,画面内容\n,a\n,b\n,c\n03,d" << guess << "01,02,03,03"
            << QStringList{QStringLiteral("第 5 行：镜号「03」重复。")};
        // Numbers are compared as text, not by value.
        QTest::newRow("1 and 01 differ") << "镜号,画面\n1,a\n01,b" << guess << "1,01" << QStringList{};
        // There is no number column, so all seven numbers are generated. The last row shows that
        // an empty duration is allowed.
        QTest::newRow("durations that pass")
            << "画面,时长\na,90\nb,1.5\nc,1:30\nd,1:02:03\ne,90s\nf,90秒\ng," << guess << "01,02,03,04,05,06,07"
            << QStringList{};
        QTest::newRow("durations that fail")
            << "画面,时长\na,1分30秒\nb,-5\nc,1:2:3:4\nd,abc" << guess << "01,02,03,04"
            << QStringList{QStringLiteral("第 2 行：时长「1分30秒」无法识别，请使用秒数或分:秒。"),
                           QStringLiteral("第 3 行：时长「-5」无法识别，请使用秒数或分:秒。"),
                           QStringLiteral("第 4 行：时长「1:2:3:4」无法识别，请使用秒数或分:秒。"),
                           QStringLiteral("第 5 行：时长「abc」无法识别，请使用秒数或分:秒。")};
        // Each part a number, the whole beyond any: the shot would get an
        // infinite duration, which the backend cannot hold.
        QTest::newRow("durations beyond any number")
            << "画面,时长\na,1e308:0\nb,1e306:0:0" << guess << "01,02"
            << QStringList{QStringLiteral("第 2 行：时长「1e308:0」无法识别，请使用秒数或分:秒。"),
                           QStringLiteral("第 3 行：时长「1e306:0:0」无法识别，请使用秒数或分:秒。")};
        QTest::newRow("number of 64 passes, 65 fails")
            << "镜号,画面\n" + repeat("9", 64) + ",a\n" + repeat("8", 65) + ",b" << guess
            << repeat("9", 64) + "," + repeat("8", 65) << QStringList{QStringLiteral("第 3 行：镜号格式不正确。")};
        // The quoted line break makes the number two lines long. It is reported, yet the row keeps
        // the value as typed.
        QTest::newRow("number with a line feed")
            << "镜号,画面\n\"1\n2\",a" << guess << "1\n2" << QStringList{QStringLiteral("第 2 行：镜号格式不正确。")};
        // A message names the row where the user finds it: empty rows
        // between rows (a spreadsheet's gap between scenes, a line of
        // delimiters) count, a quoted line break does not start a row, and
        // the lines above the title row count too.
        QTest::newRow("lines of rows after empty rows")
            << "镜号,画面,时长\n1,a,3\n\n,,\n2,b,abc\n\"3\",\"c\nd\",4\n3,e,"
            << guess << "1,2,3,3"
            << QStringList{QStringLiteral("第 5 行：时长「abc」无法识别，请使用秒数或分:秒。"),
                           QStringLiteral("第 7 行：镜号「3」重复。")};
        QTest::newRow("lines with blank lines above the title row")
            << "\n\n镜号,画面\n1,a\n\n1,b" << guess << "1,1" << QStringList{QStringLiteral("第 6 行：镜号「1」重复。")};
        // Both 场景 and 拍摄场景 are guessed as scene. A fault in the mapping itself gives no rows at
        // all, while a fault in one row leaves that row in the result.
        QTest::newRow("two columns one field")
            << "场景,拍摄场景,画面\na,b,c" << guess << ""
            << QStringList{QStringLiteral("同一个字段不能对应多列，请把重复的列设为忽略。")};
        QTest::newRow("one set to ignore")
            << "场景,拍摄场景,画面\na,b,c" << QList<Field>{Field::ignore, Field::scene, Field::content} << "01"
            << QStringList{};
        QTest::newRow("nothing matches")
            << "甲,乙\na,b" << guess << "" << QStringList{QStringLiteral("请至少选择一列作为画面内容。")};
        QTest::newRow("mapping of another length")
            << "画面,台词\na,b" << QList<Field>{Field::content} << "" << QStringList{QStringLiteral("字段映射不完整。")};
        // With its only row skipped nothing is left, and that is reported as a problem instead of
        // passing as an empty success.
        QTest::newRow("only ignored text") << "画面,机位\n,A机" << guess << ""
                                           << QStringList{QStringLiteral("没有可导入的镜头。")};
    }
    void mapRows()
    {
        QFETCH(QString, text);
        QFETCH(QList<Field>, fields);
        QFETCH(QString, numbers);
        QFETCH(QStringList, problems);
        // An ImportError is not caught here, so the texts of mapRows_data() have to be ones that
        // parse.
        const Table table = StoryboardTableImport::parse(text);
        if (fields.isEmpty())
            fields = StoryboardTableImport::guessFields(table.headers);
        const auto mapped = StoryboardTableImport::mapRows(table, fields);
        QStringList got;
        for (const auto &row : mapped.rows)
            got << row.value(Field::number);
        QCOMPARE(got.join(u','), numbers);
        QCOMPARE(mapped.problems, problems);
    }

    void acceptanceDuplicateAndDuration()
    {
        const Table t = StoryboardTableImport::parse(QStringLiteral("镜号,画面内容,时长\n03,a,1分30秒\n,b,\n,c,\n"));
        const auto m = StoryboardTableImport::mapRows(t, StoryboardTableImport::guessFields(t.headers));
        QCOMPARE(m.problems, (QStringList{QStringLiteral("第 2 行：时长「1分30秒」无法识别，请使用秒数或分:秒。"),
                                          QStringLiteral("第 4 行：镜号「03」重复。")}));
        // Rows with problems still count.
        QCOMPARE(m.rows.size(), 3);
    }

    void shotInput()
    {
        // One column for each field that is mapped, plus 机位, which is ignored. The second shot
        // leaves its number blank to show that the generated one reaches the shot input.
        const Table t = StoryboardTableImport::parse(QStringLiteral(
            "镜号,画面内容,台词,景别,运镜,焦段,拍摄场景,场景时段,时长,备注,标签,机位\n"
            "7,推门,早,中景,跟,35mm,咖啡店,日景,1:30,保留环境声,\"a,b，c、d;e；f\",A机\n"
            ",x,,,,,,,,,\"1,2,3,4,5,6,7,8,9,10,11,1\",\n"));
        const auto m = StoryboardTableImport::mapRows(t, StoryboardTableImport::guessFields(t.headers));
        QVERIFY(m.problems.isEmpty());
        const model::ShotInput a = StoryboardTableImport::shotInput(m.rows.at(0));
        QCOMPARE(a.shotNumber, QStringLiteral("7"));
        QCOMPARE(a.content, QStringLiteral("推门"));
        QCOMPARE(a.dialogue, QStringLiteral("早"));
        QCOMPARE(a.size, QStringLiteral("中景"));
        QCOMPARE(a.movement, QStringLiteral("跟"));
        QCOMPARE(a.focalLength, QStringLiteral("35mm"));
        QCOMPARE(a.shootingScene, QStringLiteral("咖啡店"));
        QCOMPARE(a.shootingTime, QStringLiteral("日景"));
        // The duration is handed on as typed, not converted to seconds.
        QCOMPARE(a.durationText, QStringLiteral("1:30"));
        QCOMPARE(a.note, QStringLiteral("保留环境声"));
        // The cell mixes five separators: the comma, the full-width comma, the enumeration comma
        // and both semicolons. It is quoted because a bare comma would split it into columns.
        QCOMPARE(a.tags, (QStringList{"a", "b", "c", "d", "e", "f"}));
        QVERIFY(a.takeNote.isEmpty());
        const model::ShotInput b = StoryboardTableImport::shotInput(m.rows.at(1));
        QCOMPARE(b.shotNumber, QStringLiteral("02"));
        // Twelve entries go in and the first ten come out, in their order.
        QCOMPARE(b.tags, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
        // Each call makes an input with its own id, so two shots of one import do not share an
        // identity.
        QVERIFY(a.id() != b.id());
    }
};

// Runs with a QCoreApplication, so these tests need no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTableImport)
#include "tst_tableimport.moc"
