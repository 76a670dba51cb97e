// The call-sheet PDF: its blocks and pages (scene cards of at most 23 rows,
// continuation cards, the crew and notes cut to fit pages), the note line
// estimate, the time-of-day summary, the file name, and the written
// document read back with pdfinfo and pdftotext.

#include "shootdays/callsheet/CallSheetPDF.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "support/InterfaceLanguage.h"
#include "support/PdfPageImage.h"
#include "support/PdfText.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace shootdays;
using namespace shootdays::callsheet;
using namespace model;

namespace {

// Waits up to 20 seconds for the tool and returns its standard output read as UTF-8. A tool that
// can't start, takes too long or exits with an error gives "<pdftotext failed>" or the like
// instead, so the text checks that follow fail and print the cause. A check that some text is
// absent would pass on that string, so pair it with one for text that must be there.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text read back holds the text drawn, character for character.
bool has(const QString &text, const QString &needle)
{
    return text.contains(needle);
}


// A project with one shoot day in a store of its own. Tests add shots and crew to it, then read
// the blocks or write the document into the same temporary directory.
struct Fixture
{
    // Declared before the store, so it is destroyed after it: the directory goes only once the
    // store whose file it holds is gone.
    QTemporaryDir dir;
    store::Store store;
    Project *project = nullptr;
    ShootDay *day = nullptr;

    explicit Fixture(const QString &name = QStringLiteral("新品TVC"))
    {
        // The constructor can't report a test failure, and nothing below works without a store, so
        // an error ends the whole program.
        if (const auto err = openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))))
            qFatal("store: %s", qPrintable(err->message));
        project = new Project(name, ProjectType::ad, ProjectOrientation::landscape, QString(), std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(project);
        // Midnight of 21 June in Shanghai is still 16:00 of 20 June in UTC, so the 0621 expected
        // in the file names holds only if the date is read in the right zone.
        day = new ShootDay(QDateTime(QDate(2024, 6, 21), QTime(0, 0), QTimeZone("Asia/Shanghai")), 1);
        day->setProject(project);
        store.insert(day);
    }

    // Appends shots after those the project already has, so order and number run on across calls:
    // two shots for one scene and then one for another give 画面 1, 画面 2 and 画面 3. Tests look for
    // these contents in the printed text.
    void shots(const QString &scene, int count, const QString &time = QString())
    {
        const int base = int(project->orderedShots().size());
        for (int i = 0; i < count; ++i) {
            Shot::Values v;
            v.order = base + i;
            v.shotNumber = QString::number(base + i + 1);
            v.content = QStringLiteral("画面 %1").arg(base + i + 1);
            v.shootingScene = scene;
            // Without a time the field keeps its default and is not set to an empty string.
            if (!time.isEmpty())
                v.shootingTime = time;
            auto *s = new Shot(v);
            s->setProject(project);
            store.insert(s);
        }
    }

    // Names and orders start from 1 in each call, unlike those of shots(), so a second call on the
    // same day would repeat them.
    void crew(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto *m = new ShootDayMember(QStringLiteral("成员%1").arg(i + 1), QStringLiteral("灯光"), std::nullopt, i + 1);
            m->setDay(day);
            store.insert(m);
        }
    }

    // The block heights in drawing order, before the blocks are shared out to pages. They show
    // which blocks exist and how many rows each card has without a document being written.
    QList<qreal> heights() const
    {
        QList<qreal> out;
        for (const pdf::Block &b : CallSheetPDF::makeBlocks(*project, *day))
            out.append(b.h);
        return out;
    }
};

} // namespace

// Tests that need a project build a Fixture of their own, so shots, crew and files don't pass from
// one to the next. The time zone and the interface language belong to the whole process and do.
class TestCallSheetPdf : public QObject
{
    Q_OBJECT
private slots:
    // Sets the local zone to that of the fixture's day before the first test, so a date turned
    // into local time still falls on 21 June on a machine set to another zone.
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    // The rows agree with length / 20 + 1 for each line of the note, added up and capped at 30: 19
    // characters give 1, 20 already give 2, and 1000 would give 51 without the cap. An empty line
    // counts as one, also after a final line break.
    void noteLineCount_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("lines");
        QTest::newRow("19 characters") << QString(19, u'字') << 1;
        QTest::newRow("20 characters") << QString(20, u'字') << 2;
        QTest::newRow("a, empty line, b") << "a\n\nb" << 3;
        QTest::newRow("ends with a line break") << "a\n" << 2;
        QTest::newRow("1000 characters, capped") << QString(1000, u'a') << 30;
        QTest::newRow("empty") << "" << 1;
        // Each family emoji is 8 UTF-16 units, so 19 of them are 152 units and would give 8 lines
        // if units were counted instead of visible characters.
        QTest::newRow("emoji count as one") << QString::fromUtf8("👨‍👩‍👧").repeated(19) << 1;
    }
    void noteLineCount()
    {
        QFETCH(QString, note);
        QFETCH(int, lines);
        QCOMPARE(CallSheetPDF::noteLineCount(note), lines);
    }

    // The five times cover the rules together: the space before the first 日景 is trimmed, its
    // repeat is merged, the empty one is skipped, and 黄昏, the third distinct time, is left out.
    void timeOfDaySummary()
    {
        Fixture f;
        const QStringList times{" 日景", "夜景", "日景", "", "黄昏"};
        // One shot for each call, because shots() gives the same time to all the shots it adds.
        for (int i = 0; i < times.size(); ++i)
            f.shots(QStringLiteral("A"), 1, times.at(i));
        QCOMPARE(CallSheetPDF::timeOfDaySummary(f.project->orderedShots()), QStringLiteral("日景 / 夜景"));
        QCOMPARE(CallSheetPDF::timeOfDaySummary({}), QString());
    }

    // The header is 80 high, the info 66 and the section's title 16. A card is 36 + 30 for each
    // row + 2, so 23 rows give 728, one row gives 68 and a scene without shots gives 38. 47 shots
    // make cards of 23, 23 and 1.
    void blocks_data()
    {
        QTest::addColumn<QStringList>("scenes");   // day's scene names
        QTest::addColumn<QList<int>>("shotsPer");  // shots carrying each distinct name, in order
        QTest::addColumn<QList<qreal>>("heights");
        QTest::newRow("no scenes: header and info only") << QStringList{} << QList<int>{} << QList<qreal>{80, 66};
        QTest::newRow("a scene of 23") << QStringList{"A"} << QList<int>{23} << QList<qreal>{80, 66, 16, 728};
        QTest::newRow("a scene of 24") << QStringList{"A"} << QList<int>{24} << QList<qreal>{80, 66, 16, 728, 68};
        QTest::newRow("a scene of 47") << QStringList{"A"} << QList<int>{47} << QList<qreal>{80, 66, 16, 728, 728, 68};
        QTest::newRow("a name no shot carries") << QStringList{"Z"} << QList<int>{} << QList<qreal>{80, 66, 16, 38};
        // The name listed twice gets two cards, and both hold the same two shots: 36 + 60 + 2 =
        // 98.
        QTest::newRow("the same name twice") << QStringList{"A", "A"} << QList<int>{2} << QList<qreal>{80, 66, 16, 98, 98};
    }
    void blocks()
    {
        QFETCH(QStringList, scenes);
        QFETCH(QList<int>, shotsPer);
        QFETCH(QList<qreal>, heights);
        Fixture f;
        // Shots are added once for each distinct name, while the day keeps its list with the
        // repeats. Adding them for every entry would double the rows of a name listed twice.
        QStringList distinct;
        for (const QString &s : scenes)
            if (!distinct.contains(s))
                distinct.append(s);
        // Runs over the counts, not the names, so the row for "Z" adds no shots at all. A row must
        // not give more counts than it has distinct names.
        for (int i = 0; i < shotsPer.size(); ++i)
            f.shots(distinct.at(i), shotsPer.at(i));
        f.day->setSceneNames(scenes);
        QCOMPARE(f.heights(), heights);
    }

    void scenesMatchTrimmed()
    {
        Fixture f;
        f.shots(QStringLiteral(" A\n"), 2);
        f.shots(QStringLiteral("B"), 1);
        // The scene stored on the shot is trimmed before it is compared, but the name asked for is
        // not: "A" finds both shots written as " A\n", while " A" finds none.
        QCOMPARE(CallSheetPDF::sceneShots(*f.project, QStringLiteral("A")).size(), 2);
        QCOMPARE(CallSheetPDF::sceneShots(*f.project, QStringLiteral(" A")).size(), 0);
    }

    // A scene written in two Unicode forms (an accent composed, or a letter
    // and its combining accent) is one scene, as the call sheet lists it:
    // the sheet prints every shot of it and counts them all.
    void sceneInTwoUnicodeFormsPrintsAllItsShots()
    {
        Fixture f;
        f.shots(QStringLiteral("Caf\u00e9"), 1);
        f.shots(QStringLiteral("Cafe\u0301"), 2);
        // The fourth shot has no accent and is a different scene. It would turn up as 画面 4 if
        // accents were dropped in the comparison instead of the two forms being made equal.
        f.shots(QStringLiteral("Cafe"), 1);
        QCOMPARE(CallSheetPDF::sceneShots(*f.project, QStringLiteral("Caf\u00e9")).size(), 3);
        QCOMPARE(CallSheetPDF::sceneShots(*f.project, QStringLiteral("Cafe\u0301")).size(), 3);
        f.day->setSceneNames({QStringLiteral("Caf\u00e9")});
        // Header, info, the section's title, and one card of three rows.
        QCOMPARE(f.heights(), (QList<qreal>{80, 66, 16, 36 + 30 * 3 + 2}));
        const QString path = f.dir.filePath(QStringLiteral("forms.pdf"));
        QVERIFY(CallSheetPDF::write(*f.project, *f.day, path));
        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        for (int n = 1; n <= 3; ++n)
            QVERIFY2(has(text, QStringLiteral("画面 %1").arg(n)), qPrintable(text));
        QVERIFY2(!has(text, QStringLiteral("画面 4")), qPrintable(text));
        // The card's own count, then the total for the day. The word boundary keeps 13 or 23 from
        // passing as 3, and the space is optional because the reading tool may or may not put one
        // there.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\b3 ?镜"))), qPrintable(text));
        QVERIFY2(has(text, QStringLiteral("共 1 个场次 · 3 个镜头")), qPrintable(text));
    }

    void crewAndNotes()
    {
        // Beside each other: as tall as the estimate of the taller one.
        Fixture f;
        f.crew(3);
        f.day->setNote(QStringLiteral("  短备注\n"));
        // Three members give 28 × 3 + 56 = 140, and the one-line note beside them is shorter, so
        // it doesn't raise the block.
        QCOMPARE(f.heights().last(), 28.0 * 3 + 56);
        // A note of spaces and line breaks is none.
        f.day->setNote(QStringLiteral(" \n "));
        QCOMPARE(f.heights().last(), 28.0 * 3 + 56);
        // With neither crew nor note the block is left out, not drawn empty.
        Fixture empty;
        QCOMPARE(empty.heights(), (QList<qreal>{80, 66}));
    }

    // A note's lines print on lines of their own whichever break ends them
    // (a note written elsewhere may end its lines with "\r\n" or "\r").
    void noteLineBreaks_data()
    {
        QTest::addColumn<QString>("lineBreak");
        QTest::newRow("line feed") << QStringLiteral("\n");
        QTest::newRow("carriage return, line feed") << QStringLiteral("\r\n");
        QTest::newRow("carriage return") << QStringLiteral("\r");
    }
    void noteLineBreaks()
    {
        QFETCH(QString, lineBreak);
        Fixture f;
        f.day->setNote(QStringLiteral("alpha") + lineBreak + QStringLiteral("beta") + lineBreak + QStringLiteral("gamma"));
        const QString path = f.dir.filePath(QStringLiteral("note.pdf"));
        QVERIFY(CallSheetPDF::write(*f.project, *f.day, path));
        const QString text = testsupport::pdfText(path);
        // Only lines that hold exactly one of the three words are collected. Words run together on
        // one line, such as "alpha beta", match none of them, so the list comes out short and the
        // comparison fails.
        QStringList found;
        for (const QString &line : text.split(u'\n')) {
            const QString word = line.trimmed();
            if (word == QLatin1String("alpha") || word == QLatin1String("beta") || word == QLatin1String("gamma"))
                found << word;
        }
        QCOMPARE(found, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    }

    // Every person and every line lands on a page above its footer.
    void tallCrewAndNoteAreCut()
    {
        Fixture f;
        // By the height estimate 60 members need 28 × 60 + 56 = 1736, about twice the height of an
        // A4 page (842), so the block has to be cut.
        f.crew(60);
        QStringList lines;
        // The line estimate for a note stops at 30, yet all 80 of these lines must be printed.
        for (int i = 1; i <= 80; ++i)
            lines << QStringLiteral("第%1条：注意事项").arg(i);
        f.day->setNote(lines.join(u'\n'));
        const auto pages = CallSheetPDF::pages(*f.project, *f.day);
        QVERIFY(pages.size() >= 3);
        for (const auto &page : pages) {
            // A page's height is the sum of its blocks plus one spacing between neighbours, with
            // none before the first.
            qreal used = 0;
            for (qsizetype i = 0; i < page.size(); ++i)
                used += page.at(i).h + (i > 0 ? pdf::blockSpacing : 0);
            QVERIFY2(used <= pdf::pageBudget, qPrintable(QString::number(used)));
        }
        const QString path = f.dir.filePath(QStringLiteral("tall.pdf"));
        QVERIFY(CallSheetPDF::write(*f.project, *f.day, path));
        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        // The name must be followed by a line break or a space, because 成员1 alone would also be
        // found inside 成员10. The note lines need no such care: 条 closes their number.
        for (int i = 1; i <= 60; ++i)
            QVERIFY2(has(text, QStringLiteral("成员%1\n").arg(i)) || has(text, QStringLiteral("成员%1 ").arg(i)),
                     qPrintable(QStringLiteral("成员%1").arg(i)));
        for (int i = 1; i <= 80; ++i)
            QVERIFY2(has(text, QStringLiteral("第%1条：注意事项").arg(i)), qPrintable(QString::number(i)));
    }

    // The text read back from the call sheet is the text drawn: no radical
    // for 页 or 日, no ligature for "ff" or "fi", in every language.
    void textLayer_data() { testsupport::addTextLayerRows(); }
    void textLayer()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        // Held in an optional so that it can be ended before the checks, not only when the test
        // returns.
        std::optional<testsupport::InterfaceLanguage> inLanguage(std::in_place, language);
        Fixture f(text);
        // The same text goes into the project's name, the scene, the shot, the location, the note
        // and the crew, so one document shows it in each of these places.
        f.shots(text, 1);
        f.project->orderedShots().first()->setContent(text);
        f.day->setSceneNames({text});
        f.day->setLocationName(text);
        f.day->setNote(text);
        auto *m = new ShootDayMember(text, text, std::nullopt, 1);
        m->setDay(f.day);
        f.store.insert(m);
        const QString path = f.dir.filePath(QStringLiteral("day.pdf"));
        // The result is kept and checked only after the language has been dropped.
        const bool written = CallSheetPDF::write(*f.project, *f.day, path);
        // Looked up while the language still applies, so it is the title in the language the
        // document was written in.
        const QString title = foundation::L("今日场次");
        inLanguage.reset();
        QVERIFY(written);
        // One document per language kept for inspection (pdftoppm).
        const QString got = testsupport::keptPdfText(path, QStringLiteral("callsheet-text-%1.pdf").arg(language));
        // Project, location, scene, shot and note (the crew's columns may cut
        // a long text).
        const QString fault = testsupport::textLayerFault(got, text, 5, {title});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A cancelled shot prints as the screen shows it: faded and struck
    // through; the counts still count it.
    void cancelledShotsAreStruckThrough()
    {
        Fixture f;
        f.shots(QStringLiteral("A"), 2);
        const QList<Shot *> shots = f.project->orderedShots();
        // Thin digits with gaps between them leave only short runs of ink along a row, so a long
        // run can only be the line struck through them.
        for (Shot *s : shots)
            s->setContent(QStringLiteral("1 1 1 1 1 1 1 1 1 1"));
        shots.at(1)->setStatus(ShotStatus::cancelled);
        f.day->setSceneNames({QStringLiteral("A")});
        const QList<pdf::Block> blocks = CallSheetPDF::makeBlocks(*f.project, *f.day);
        QCOMPARE(blocks.size(), 4); // header, info, "今日场次", the scene card
        // Adds up the page's top padding, the three blocks above the card and a spacing after
        // each. The rows are then found by position: the card's header is 36 high and a row is 30,
        // so the first row starts at 36 and the second at 66.
        qreal cardTop = pdf::pagePadding;
        for (int i = 0; i < 3; ++i)
            cardTop += blocks.at(i).h + pdf::blockSpacing;
        const QString path = f.dir.filePath(QStringLiteral("cancelled.pdf"));
        QVERIFY(CallSheetPDF::write(*f.project, *f.day, path));
        QVERIFY(has(run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}), QStringLiteral("2 个镜头")));
        testsupport::keepPdf(path, QStringLiteral("callsheet-cancelled.pdf"));
        const QImage page = testsupport::firstPdfPage(path);
        QVERIFY(!page.isNull());
        const testsupport::RowInk live = testsupport::rowInk(page, cardTop + 36, 80, 180);
        const testsupport::RowInk cancelled = testsupport::rowInk(page, cardTop + 66, 80, 180);
        // A higher value is lighter ink. The gap between 110 and 140 keeps small differences in
        // rendering from deciding the result; the run lengths of 20 and 100 below leave a gap for
        // the same reason.
        QVERIFY2(live.darkest < 110 && cancelled.darkest > 140,
                 qPrintable(QStringLiteral("%1 %2").arg(live.darkest).arg(cancelled.darkest)));
        QVERIFY2(live.longestRun < 20 && cancelled.longestRun > 100,
                 qPrintable(QStringLiteral("%1 %2").arg(live.longestRun).arg(cancelled.longestRun)));
    }

    // Long times of day do not push the scene's title out of its card
    // header: the title keeps its place, the times' label is cut before the
    // shot count, and nothing of the header leaves the card.
    void longTimesKeepTheSceneTitle()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        Fixture f;
        // The first time alone is 18 × 3 = 54 characters long, and the second comes after it in
        // the same label.
        f.shots(QStringLiteral("码头仓库"), 1, QStringLiteral("清晨六点半到七点之间天色刚亮时的逆光").repeated(3));
        f.shots(QStringLiteral("码头仓库"), 1, QStringLiteral("黄昏时分到入夜之前的魔术时刻"));
        f.day->setSceneNames({QStringLiteral("码头仓库")});
        const QList<pdf::Block> blocks = CallSheetPDF::makeBlocks(*f.project, *f.day);
        QCOMPARE(blocks.size(), 4); // header, info, "今日场次", the scene card
        qreal cardTop = pdf::pagePadding;
        for (int i = 0; i < 3; ++i)
            cardTop += blocks.at(i).h + pdf::blockSpacing;
        const QString path = f.dir.filePath(QStringLiteral("times.pdf"));
        QVERIFY(CallSheetPDF::write(*f.project, *f.day, path));
        testsupport::keepPdf(path, QStringLiteral("callsheet-long-times.pdf"));
        const QList<testsupport::PdfWord> header = testsupport::firstPageWordsBetween(path, cardTop, cardTop + 36);
        const QString all = testsupport::describeWords(header);
        QString text;
        // Joined without spaces, so the title is compared as 场次1·码头仓库 however the reading tool
        // splits it into words.
        for (const testsupport::PdfWord &w : header)
            text += w.text;
        QVERIFY2(text.startsWith(QStringLiteral("场次1·码头仓库")), qPrintable(all));
        // The header's text must end 14 before the card's right edge. The half point allowed here
        // and in the overlap check takes up rounding in the positions read back.
        const qreal cardRight = pdf::pageWidth - pdf::pagePadding;
        for (qsizetype i = 0; i < header.size(); ++i) {
            QVERIFY2(header.at(i).right <= cardRight - 14 + 0.5, qPrintable(all));
            if (i > 0)
                QVERIFY2(header.at(i).left >= header.at(i - 1).right - 0.5, qPrintable(all));
        }
        // A count cut off or pushed away would not end within one point of that edge. The title
        // check above has already returned if no words were found, so last() has a word to give.
        QVERIFY2(header.last().right > cardRight - 14 - 1, qPrintable(all)); // the shot count ends the header
    }

    // A time of day in a right-to-left script stands before the scene's
    // next one in the card's label, as the shots list them.
    void rightToLeftTimeKeepsItsPlace()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        Fixture f;
        const QString hebrew = QStringLiteral("\u05dc\u05d9\u05dc\u05d4");
        f.shots(QStringLiteral("码头"), 1, hebrew);
        // By the Unicode bidirectional rules a number after Hebrew joins its right-to-left run and
        // would be drawn to its left, so a time in digits shows whether the two are kept apart.
        f.shots(QStringLiteral("码头"), 1, QStringLiteral("18:00"));
        f.day->setSceneNames({QStringLiteral("码头")});
        const QList<pdf::Block> blocks = CallSheetPDF::makeBlocks(*f.project, *f.day);
        QCOMPARE(blocks.size(), 4); // header, info, "今日场次", the scene card
        qreal cardTop = pdf::pagePadding;
        for (int i = 0; i < 3; ++i)
            cardTop += blocks.at(i).h + pdf::blockSpacing;
        const QString path = f.dir.filePath(QStringLiteral("rtl.pdf"));
        QVERIFY(CallSheetPDF::write(*f.project, *f.day, path));
        testsupport::keepPdf(path, QStringLiteral("callsheet-rtl-time.pdf"));
        const QList<testsupport::PdfWord> header = testsupport::firstPageWordsBetween(path, cardTop, cardTop + 36);
        const QString all = testsupport::describeWords(header);
        std::optional<qreal> hebrewRight, timeLeft;
        for (const testsupport::PdfWord &w : header) {
            // One letter is enough to find the word, whether its letters are read back in reading
            // or in drawing order. If it comes in several pieces, the rightmost edge counts.
            if (w.text.contains(QChar(0x05dc)))
                hebrewRight = std::max(hebrewRight.value_or(w.right), w.right);
            if (w.text.contains(QStringLiteral("18:00")))
                timeLeft = w.left;
        }
        // Both must be found before their values are read below.
        QVERIFY2(hebrewRight && timeLeft, qPrintable(all));
        QVERIFY2(*hebrewRight <= *timeLeft + 0.5, qPrintable(all));
    }

    void documentOfAScene()
    {
        Fixture f;
        // 24 shots are one more than a card holds, so the scene takes a card of 23 rows on page 2
        // and a continuation card with only 画面 24 on page 3.
        f.shots(QStringLiteral("A"), 24, QStringLiteral("日景"));
        f.day->setSceneNames({QStringLiteral("A")});
        QCOMPARE(CallSheetPDF::fileName(*f.project, *f.day), QStringLiteral("通告单-新品TVC-0621.pdf"));
        const QString path = f.dir.filePath(CallSheetPDF::fileName(*f.project, *f.day));
        QVERIFY(CallSheetPDF::write(*f.project, *f.day, path));
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))), qPrintable(info));
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts"))));
        // The options -f and -l limit the reading to one page, and "-" sends the text to standard
        // output, where run() reads it.
        const QString first = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")});
        QVERIFY2(has(first, QStringLiteral("通告单")) && has(first, QStringLiteral("新品TVC")), qPrintable(first));
        QVERIFY(has(first, QStringLiteral("第 1 拍摄日")));
        QVERIFY(has(first, QStringLiteral("共 1 个场次 · 24 个镜头")));
        const QString last = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("3"),
                                                               QStringLiteral("-l"), QStringLiteral("3"), path, QStringLiteral("-")});
        QVERIFY2(has(last, QStringLiteral("场次 1 · A（续）")), qPrintable(last));
        QVERIFY(has(last, QStringLiteral("画面 24")));
        QVERIFY(!has(last, QStringLiteral("画面 23")));
        QVERIFY(last.contains(QRegularExpression(QStringLiteral("3 ?/ ?3"))));
        const QString second = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"),
                                                                 QStringLiteral("-l"), QStringLiteral("2"), path, QStringLiteral("-")});
        QVERIFY(second.contains(QRegularExpression(QStringLiteral("2 ?/ ?3"))));
        QVERIFY(has(second, QStringLiteral("场次 1 · A")) && !has(second, QStringLiteral("（续）")));
    }

    // The framing and the time of day of the shots are written in the
    // interface's language, as the shot table shows them.
    void shotFieldsInTheLanguage()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        Fixture f;
        f.shots(QStringLiteral("A"), 2, QStringLiteral("日景"));
        // 全景 is a framing the interface can translate; the one typed by hand below has no
        // translation to find.
        f.project->orderedShots().first()->setSize(QStringLiteral("全景"));
        f.project->orderedShots().last()->setSize(QStringLiteral("斜俯拍 45°"));
        f.day->setSceneNames({QStringLiteral("A")});
        QCOMPARE(CallSheetPDF::timeOfDaySummary(f.project->orderedShots()), QStringLiteral("Day"));
        const QString path = f.dir.filePath(QStringLiteral("en.pdf"));
        QVERIFY(CallSheetPDF::write(*f.project, *f.day, path));
        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        // Put back before the text is checked: a failing check leaves the test at once, and the
        // selection would stay in force for the tests after it.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        QVERIFY2(has(text, QStringLiteral("Full shot")) && !has(text, QStringLiteral("全景")), qPrintable(text));
        // A framing typed by hand is written as typed.
        QVERIFY(has(text, QStringLiteral("斜俯拍 45°")));
        QVERIFY(!has(text, QStringLiteral("日景")));
    }

    // A name with a parent path, a slash and a tab must still give a single file name, with the
    // date and the extension intact at its end.
    void fileNameIsSafe()
    {
        Fixture f(QStringLiteral("../广告/第二版\t"));
        const QString name = CallSheetPDF::fileName(*f.project, *f.day);
        QVERIFY(!name.contains(u'/') && !name.contains(u'\t') && !name.startsWith(u'.'));
        QVERIFY(name.endsWith(QStringLiteral("-0621.pdf")));
    }

    void unwritablePath()
    {
        Fixture f;
        // The folders above the file don't exist, and write() reports false instead of making
        // them.
        QVERIFY(!CallSheetPDF::write(*f.project, *f.day, f.dir.filePath(QStringLiteral("no/such/dir/x.pdf"))));
    }

    void dayNumber()
    {
        // The days get orders 7, 3 and 5, in that order of creation. The number is the day's place
        // when they are sorted by order, so 5 is day 2 and 7 is day 3, whatever the gaps and the
        // order of insertion.
        Fixture f;
        auto *later = new ShootDay(QDateTime::currentDateTimeUtc(), 7);
        later->setProject(f.project);
        f.store.insert(later);
        auto *first = new ShootDay(QDateTime::currentDateTimeUtc(), 3);
        first->setProject(f.project);
        f.store.insert(first);
        f.day->setDayOrder(5);
        QCOMPARE(CallSheetPDF::dayNumber(*f.project, *f.day), 2);
        QCOMPARE(CallSheetPDF::dayNumber(*f.project, *later), 3);
        // This day is never given to the project or the store, and its number falls back to 1.
        ShootDay stray(QDateTime::currentDateTimeUtc(), 1);
        QCOMPARE(CallSheetPDF::dayNumber(*f.project, stray), 1);
    }
};

// Drawing text needs fonts, which Qt offers only with a GUI application, so the guiless main would
// not do here.
QTEST_MAIN(TestCallSheetPdf)
#include "tst_callsheetpdf.moc"
