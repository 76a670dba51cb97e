/*
 * Checks the text helpers and the server time-stamp parser, mostly by tables. A slot ending in
 * _data adds rows of inputs and expected results, and Qt Test then runs the slot of the same name
 * once per row, where QFETCH reads the values by column name. Column names and types must
 * therefore agree between the two slots. The remaining slots check single cases that need no
 * table. No slot leaves state behind for another, so they can run alone or in any order.
 */
#include <QTest>

#include "foundation/Iso8601.h"
#include "foundation/Text.h"

using namespace foundation;

// Ids, white space, graphemes and the backend's time-stamp texts.
class TestText : public QObject
{
    Q_OBJECT
private slots:
    void serverTimestamp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // formatted UTC, "" = none

        QTest::newRow("fraction 3") << "2024-05-01T08:30:00.250Z" << "2024-05-01T08:30:00.250Z";
        // The digits are a decimal fraction, so .5 is 500 ms and not 5 ms.
        QTest::newRow("fraction 1") << "2024-05-01T08:30:00.5Z" << "2024-05-01T08:30:00.500Z";
        QTest::newRow("no fraction") << "2024-05-01T08:30:00Z" << "2024-05-01T08:30:00.000Z";
        // An offset is taken off to reach UTC: 10:30 at +02:00 is 08:30Z.
        QTest::newRow("offset") << "2024-05-01T10:30:00+02:00" << "2024-05-01T08:30:00.000Z";
        // A negative offset is added: 00:30 plus 3 h 30 min is 04:00. The single fraction digit
        // must still be read when an offset follows it.
        QTest::newRow("negative offset") << "2024-05-01T00:30:00.1-03:30" << "2024-05-01T04:00:00.100Z";
        QTest::newRow("micro, cut") << "2024-05-01T08:30:00.123456+00:00" << "2024-05-01T08:30:00.123Z";
        // Rounding would give .124 here; digits after the third are dropped.
        QTest::newRow("cut not rounded") << "2024-05-01T08:30:00.123999+00:00" << "2024-05-01T08:30:00.123Z";
        // Rounding up would carry through every field into 2025, so this row fails loudly if the
        // cut is ever replaced.
        QTest::newRow("nano Z") << "2024-12-31T23:59:59.999999999Z" << "2024-12-31T23:59:59.999Z";
        // An empty expected text means the parser must return none. The rows from here on are
        // refusals, apart from the leap day.
        QTest::newRow("date only") << "2024-05-01" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("leading blank") << " 2024-05-01T08:30:00Z" << "";
        QTest::newRow("trailing blank") << "2024-05-01T08:30:00Z " << "";
        QTest::newRow("no zone") << "2024-05-01T08:30:00" << "";
        QTest::newRow("space for T") << "2024-05-01 08:30:00Z" << "";
        QTest::newRow("offset without colon") << "2024-05-01T08:30:00+0000" << "";
        QTest::newRow("no seconds") << "2024-05-01T08:30Z" << "";
        QTest::newRow("bad month") << "2024-13-01T08:30:00Z" << "";
        // 2023 has no 29 February. The leap day row below has the same day in 2024, so the check
        // must know the year.
        QTest::newRow("bad day") << "2023-02-29T08:30:00Z" << "";
        QTest::newRow("leap day") << "2024-02-29T08:30:00Z" << "2024-02-29T08:30:00.000Z";
        // ISO 8601 has a 24:00 form for the end of a day, and Qt's own ISO parser takes it, but
        // this parser must not.
        QTest::newRow("bad hour") << "2024-05-01T24:00:00Z" << "";
        QTest::newRow("dot without digits") << "2024-05-01T08:30:00.Z" << "";
        QTest::newRow("lower z") << "2024-05-01T08:30:00z" << "";
        // QChar::isDigit() is true for full-width digits, so the parser has to compare with '0' to
        // '9' to refuse them.
        QTest::newRow("full-width digits") << QString::fromUtf8("２０２４-05-01T08:30:00Z") << "";
    }
    void serverTimestamp()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto dt = parseServerTimestamp(text);
        // The message looks at dt before reading it, because in the passing case there is no value
        // to format.
        if (expected.isEmpty()) {
            QVERIFY2(!dt.has_value(), qPrintable(dt ? iso8601::format(*dt) : QString()));
        } else {
            // QVERIFY leaves the slot when it fails, so the next line does not read an empty
            // optional.
            QVERIFY(dt.has_value());
            QCOMPARE(iso8601::format(*dt), expected);
        }
    }
    void serverTimestampAbsent()
    {
        // The overload for an optional text passes none through as none.
        QVERIFY(!parseServerTimestamp(std::optional<QString>()).has_value());
    }
    void formatIsUtcWithMillis()
    {
        // The offset is in seconds: 7200 is two hours, so 10:30 becomes 08:30Z. The 7 ms must be
        // padded to .007.
        const QDateTime dt(QDate(2024, 5, 1), QTime(10, 30, 0, 7), Qt::OffsetFromUTC, 7200);
        QCOMPARE(iso8601::format(dt), QStringLiteral("2024-05-01T08:30:00.007Z"));
        // An invalid date and time gives an empty text, the same mark the table above uses for
        // none.
        QCOMPARE(iso8601::format(QDateTime()), QString());
    }

    void uuids_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper") << "6F9619FF-8B86-D011-B42D-00C04FC964FF" << true;
        QTest::newRow("lower") << "6f9619ff-8b86-d011-b42d-00c04fc964ff" << true;
        // QUuid::isNull() is true for this id, so validity can't be decided by asking for a null
        // QUuid.
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
        QTest::newRow("every digit") << "01234567-89AB-CDEF-FEDC-BA9876543210" << true;
        QTest::newRow("all bits") << "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF" << true;
        // QUuid::fromString() accepts braces; isUuid() is stricter and wants the bare 36
        // characters.
        QTest::newRow("braces") << "{6F9619FF-8B86-D011-B42D-00C04FC964FF}" << false;
        QTest::newRow("no hyphens") << "6F9619FF8B86D011B42D00C04FC964FF" << false;
        QTest::newRow("bad char") << "6F9619FG-8B86-D011-B42D-00C04FC964FF" << false;
        QTest::newRow("blank") << " 6F9619FF-8B86-D011-B42D-00C04FC964FF" << false;
        QTest::newRow("empty") << "" << false;
    }
    void uuids()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(text::isUuid(text), valid);
        // Only valid rows may dereference parseUuid(). They go in as either case and must come out
        // as upper case from uuidText() and canonicalUuid(), and as lower case from uuidLower().
        if (valid) {
            QCOMPARE(text::uuidText(*text::parseUuid(text)), text.toUpper());
            QCOMPARE(text::uuidLower(*text::parseUuid(text)), text.toLower());
            QCOMPARE(text::canonicalUuid(text), text.toUpper());
        } else {
            // A text that is not an id comes back unchanged, not emptied, so callers can pass any
            // text through.
            QCOMPARE(text::canonicalUuid(text), text);
        }
    }
    void uuidCompare()
    {
        QVERIFY(text::sameId(u"6f9619ff-8b86-d011-b42d-00c04fc964ff", u"6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        // The two ids differ in the last digit alone, e against F, so a comparison that stops
        // early would fail.
        QVERIFY(!text::sameId(u"6f9619ff-8b86-d011-b42d-00c04fc964fe", u"6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        const QString fresh = text::newUuidText();
        QCOMPARE(fresh, fresh.toUpper());
        QVERIFY(text::isUuid(fresh));
        // The texts are Qt's own form of the id, in either case.
        for (int i = 0; i < 100; ++i) {
            const QUuid id = QUuid::createUuid();
            QCOMPARE(text::uuidLower(id), id.toString(QUuid::WithoutBraces));
            QCOMPARE(text::uuidText(id), id.toString(QUuid::WithoutBraces).toUpper());
        }
    }

    void trimming_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("whitespace");
        QTest::addColumn<QString>("whitespaceAndNewlines");
        QTest::newRow("spaces") << "  a b  " << "a b" << "a b";
        QTest::newRow("tabs") << "\ta\t" << "a" << "a";
        QTest::newRow("newlines stay for whitespace") << "\na\r\n" << "\na\r\n" << "a";
        QTest::newRow("ideographic space") << QString::fromUtf8("\u3000镜头\u3000") << QString::fromUtf8("镜头") << QString::fromUtf8("镜头");
        QTest::newRow("nbsp") << QString::fromUtf8("\u00a0x\u00a0") << "x" << "x";
        QTest::newRow("line separator") << QString::fromUtf8("\u2028x") << QString::fromUtf8("\u2028x") << "x";
        QTest::newRow("zero width space is not white") << QString::fromUtf8("\u200bx") << QString::fromUtf8("\u200bx") << QString::fromUtf8("\u200bx");
        // The narrow trim takes the blank and the tab in front and the blank behind, then stops at
        // the newline. The wide trim goes on and leaves nothing.
        QTest::newRow("all blank") << " \t\n " << "\n" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void trimmedOrNoneKeepsNone()
    {
        // None in gives none out, not an empty text.
        QVERIFY(!text::trimmedOrNone(std::nullopt));
    }
    void trimming()
    {
        QFETCH(QString, input);
        QFETCH(QString, whitespace);
        QFETCH(QString, whitespaceAndNewlines);
        QCOMPARE(text::trimWhitespace(input), whitespace);
        QCOMPARE(text::trimWhitespaceAndNewlines(input), whitespaceAndNewlines);
        // Blank is judged by the wide trim: a text of newlines alone is blank although
        // trimWhitespace() keeps it.
        QCOMPARE(text::isBlank(input), whitespaceAndNewlines.isEmpty());
        const std::optional<QString> orNone = text::trimmedOrNone(input);
        // A blank input turns into none. Naming the optional type in the second arm gives both
        // arms of the condition a common type.
        QVERIFY(orNone == (whitespaceAndNewlines.isEmpty() ? std::nullopt : std::optional<QString>(whitespaceAndNewlines)));
    }

    void oneLine_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no break") << "Harbor at night" << "Harbor at night";
        QTest::newRow("LF") << "Harbor\nat night" << "Harbor at night";
        QTest::newRow("CRLF counts once") << "Harbor\r\nat night" << "Harbor at night";
        QTest::newRow("CR, VT, FF") << "a\rb\vc\fd" << "a b c d";
        QTest::newRow("NEL, LS, PS") << QString::fromUtf8("a\u0085b\u2028c\u2029d") << "a b c d";
        // Each break becomes one blank and runs are not merged, so two LFs leave two blanks.
        QTest::newRow("blank line") << QString::fromUtf8("甲\n\n乙") << QString::fromUtf8("甲  乙");
        QTest::newRow("tab stays") << "a\tb" << "a\tb";
    }
    void oneLine()
    {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QCOMPARE(text::oneLine(input), shown);
    }

    void graphemes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("count");
        QTest::newRow("ascii") << "abc" << 3;
        QTest::newRow("cjk") << QString::fromUtf8("镜头号") << 3;
        QTest::newRow("combining") << QString::fromUtf8("e\u0301") << 1;
        QTest::newRow("flag") << QString::fromUtf8("\U0001F1E8\U0001F1F3") << 1;
        // Three people and two joiners are five code points and eight UTF-16 units, yet one
        // character.
        QTest::newRow("emoji zwj family") << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467") << 1;
        // Unicode keeps CR and LF together as one cluster.
        QTest::newRow("crlf") << "\r\n" << 1;
        QTest::newRow("empty") << "" << 0;
    }
    void graphemes()
    {
        QFETCH(QString, input);
        QFETCH(int, count);
        QCOMPARE(text::graphemeCount(input), qsizetype(count));
        // The added xyz must be cut off again. In the last row the count is 0 and the prefix is
        // empty.
        QCOMPARE(text::graphemePrefix(input + "xyz", count), input);
        // An excerpt never cuts a character in two and marks only a real cut.
        QCOMPARE(text::excerpt(input, count), input);
        // The ellipsis comes on top of the count: "abcxyz" with 3 gives "abc" and the ellipsis,
        // four characters in all.
        QCOMPARE(text::excerpt(input + "xyz", count), input + QStringLiteral("\u2026"));
    }
    // A prefix within a count of characters and of code points: whole
    // characters only.
    void graphemePrefixWithinCodePoints_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("codePoints");
        QTest::addColumn<QString>("expected");
        const QString flag = QString::fromUtf8("\U0001F1E8\U0001F1F3"); // one character, two code points
        QTest::newRow("within both") << "abc" << 5 << 10 << "abc";
        QTest::newRow("characters first") << "abcdef" << 3 << 10 << "abc";
        QTest::newRow("code points first") << "abcdef" << 5 << 4 << "abcd";
        // Five code points would end inside the third flag, so two flags with four code points are
        // kept.
        QTest::newRow("flags whole") << flag.repeated(3) << 5 << 5 << flag.repeated(2);
        // Each of these takes two UTF-16 units. Counting units against the limit of 3 would keep
        // one instead of three.
        QTest::newRow("supplementary plane, one code point each")
            << QString::fromUtf8("\U00020000").repeated(4) << 5 << 3 << QString::fromUtf8("\U00020000").repeated(3);
        // The letter and its 20 marks are one character of 21 code points. It does not fit into
        // 10, and the bare letter must not be returned in its place.
        QTest::newRow("a letter with many marks is left out")
            << QStringLiteral("a") + QString(QChar(0x0301)).repeated(20) << 5 << 10 << QString();
    }
    void graphemePrefixWithinCodePoints()
    {
        QFETCH(QString, input);
        QFETCH(int, characters);
        QFETCH(int, codePoints);
        QFETCH(QString, expected);
        QCOMPARE(text::graphemePrefix(input, characters, codePoints), expected);
    }
    // Suggested export names: unsafe characters replaced, and a name too long
    // for a file system cut in its stem (whole characters), extension kept.
    void safeFileNames_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QString::fromUtf8("咖啡-分镜.pdf") << QString::fromUtf8("咖啡-分镜.pdf");
        // The slash, the backslash and the tab each become one underscore.
        QTest::newRow("separators and controls") << QString::fromUtf8("a/b\\c\td.csv") << "a_b_c_d.csv";
        QTest::newRow("leading dots") << "..hidden.png" << "hidden.png";
        const QString longCjk = QString::fromUtf8("镜").repeated(100); // 300 bytes
        // Of 255 bytes the extension takes 4 and leaves 251. 83 characters of 3 bytes are 249, one
        // more would be 252. The end of the stem, "-分镜", is lost with the cut.
        QTest::newRow("long cjk") << longCjk + QString::fromUtf8("-分镜.pdf")
                                  << QString::fromUtf8("镜").repeated(83) + ".pdf"; // 249 + 4 bytes
        const QString flag = QString::fromUtf8("\U0001F1E8\U0001F1F3"); // 8 bytes, one character
        // 31 flags are 248 of the 251 bytes left for the stem; a 32nd would make 256.
        QTest::newRow("long emoji keeps characters whole") << flag.repeated(40) + ".png" << flag.repeated(31) + ".png";
        QTest::newRow("long, no extension") << QString(300, QLatin1Char('x')) << QString(255, QLatin1Char('x'));
    }
    void safeFileNames()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString out = text::safeFileName(input);
        QCOMPARE(out, expected);
        // The limit counts UTF-8 bytes, not QChars: the long cjk result has just 87 QChars but 253
        // bytes.
        QVERIFY(out.toUtf8().size() <= 255);
    }
    void normalForm()
    {
        // Two code points, e and the combining acute, must compose to the single U+00E9.
        const QString decomposed = QString::fromUtf8("e\u0301");
        QCOMPARE(text::nfc(decomposed), QString::fromUtf8("\u00e9"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
