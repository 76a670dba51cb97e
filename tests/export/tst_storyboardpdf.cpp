// The storyboard PDF: cell sizes by orientation, card texts and heights,
// pagination with continuation cards, and the written document read back
// (pdfinfo, pdftotext, pdffonts): Chinese as real text in an embedded CJK
// font, facts, page numbers, running headers; a failed write leaves an
// older file untouched.

#include "support/InspectionImage.h"
#include "export/ExportSnapshot.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "export/ExportText.h"
#include "export/StoryboardPdf.h"
#include "export/LongImage.h"
#include "model/ShotFieldOptions.h"

#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "support/InterfaceLanguage.h"
#include "support/PdfText.h"
#include "support/TestSupport.h"
#include "support/ZoneHere.h"

#include <QFile>
#include <QMap>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace exporting;
using namespace exporting::storyboardpdf;
using namespace model;

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text drawn, character for character (spaces beside Chinese text are
// not always extracted: compared without any).
bool has(const QString &text, const QString &needle)
{
    return testsupport::withoutSpaces(text).contains(testsupport::withoutSpaces(needle));
}

ShotSnapshot plainShot(const QString &number, const QString &content = QString())
{
    ShotSnapshot s;
    s.number = number;
    s.status = ShotStatus::pending;
    s.statusLabel = QStringLiteral("待拍");
    s.content = content;
    return s;
}

struct Word
{
    int page = 0; // from 1
    qreal top = 0, bottom = 0;
    qreal left = 0;
    QString text;
};

// Every word of a document with its page and its vertical extent.
QList<Word> wordsOf(const QString &path)
{
    const QString xhtml = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
                                                 "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<Word> out;
    const QStringList pages = xhtml.split(QStringLiteral("<page "));
    for (qsizetype i = 1; i < pages.size(); ++i)
        for (auto it = word.globalMatch(pages.at(i)); it.hasNext();) {
            const auto m = it.next();
            out.append({int(i), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(1).toDouble(),
                        m.captured(4)});
        }
    return out;
}

} // namespace

class TestStoryboardPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cells_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QSizeF>("cell");
        QTest::addColumn<double>("textWidth");
        QTest::newRow("16:9") << 16.0 / 9 << QSizeF(128, 72) << 357.2;
        QTest::newRow("9:16") << 9.0 / 16 << QSizeF(84.375, 150) << 400.825;
        QTest::newRow("1:1") << 1.0 << QSizeF(128, 128) << 357.2;
        QTest::newRow("4:5") << 0.8 << QSizeF(120, 150) << 365.2;
        QTest::newRow("3:4") << 0.75 << QSizeF(112.5, 150) << 372.7;
        QTest::newRow("4:3") << 4.0 / 3 << QSizeF(128, 96) << 357.2;
        QTest::newRow("1.85:1") << 1.85 << QSizeF(128, 128 / 1.85) << 357.2;
        QTest::newRow("2.39:1") << 2.39 << QSizeF(128, 128 / 2.39) << 357.2;
        QTest::newRow("none") << 0.0 << QSizeF(128, 72) << 357.2;
    }
    void cells()
    {
        QFETCH(double, aspect);
        QFETCH(QSizeF, cell);
        QFETCH(double, textWidth);
        const QSizeF got = thumbnailSize(aspect);
        QVERIFY(qFuzzyCompare(got.width(), cell.width()) && qFuzzyCompare(got.height(), cell.height()));
        QVERIFY(qAbs(contentWidth - got.width() - 42 - textWidth) < 1e-9);
    }

    void measures()
    {
        QCOMPARE(referenceCardHeight(1, 16.0 / 9), 116.0);
        QCOMPARE(shotCardHeight(0, 1, 16.0 / 9), 100.0);
        QCOMPARE(durationText(3.0), QStringLiteral("3 秒"));
        QCOMPARE(durationText(2.5), QStringLiteral("2.500000 秒"));
        QCOMPARE(durationText(0.0), QStringLiteral("-"));
        QCOMPARE(durationText(-1.0), QStringLiteral("-"));
        QCOMPARE(durationText(std::nullopt), QStringLiteral("-"));
        QCOMPARE(durationText(std::numeric_limits<double>::infinity()), QStringLiteral("inf 秒"));

        ShotSnapshot s = plainShot(QStringLiteral("1"));
        s.size = QStringLiteral("特写");
        s.movement = QStringLiteral("固定");
        s.shootingTime = QStringLiteral("日景");
        s.focalLength = QStringLiteral("  ");
        s.duration = 3;
        s.dialogue = QStringLiteral(" - ");
        s.note = QStringLiteral("\n");
        s.takeNote = QStringLiteral("一条过");
        s.customEntries = {{QStringLiteral("机位"), QStringLiteral("A机")}};
        s.tags = {QStringLiteral("夜"), QStringLiteral("雨")};
        const CardText t = cardText(s);
        QCOMPARE(t.metaLine, QStringLiteral("特写 · 固定 · 日景 · 3 秒"));
        QStringList labels;
        for (const auto &[label, value] : t.blocks)
            labels << label + u'=' + value;
        QCOMPARE(labels, (QStringList{"画面=-", "实拍记录=一条过", "机位=A机", "标签=夜、雨"}));
        // The height counts every block the card draws: one more block, more height.
        const qreal w = 357.2;
        const qreal full = textColumnHeight(t, w);
        CardText fewer = t;
        fewer.blocks.removeLast();
        QVERIFY(textColumnHeight(fewer, w) < full - 6);
        // A very long value wraps and grows the card.
        CardText longText = t;
        longText.blocks[0].second = QString(600, QChar(u'字'));
        QVERIFY(textColumnHeight(longText, w) > full + 100);
    }

    // A shot's presets (framing, movement, time of day) read in the
    // interface language on its card and in the long image, as in the
    // table; other texts as stored.
    void presetsInTheLanguage()
    {
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        ShotSnapshot s = plainShot(QStringLiteral("1"));
        s.size = QStringLiteral("特写");
        s.movement = QStringLiteral("固定");
        s.shootingTime = QStringLiteral("日景");
        s.shootingScene = QStringLiteral("咖啡店");
        using F = model::ShotFieldOptions::Category;
        const QStringList shown{model::ShotFieldOptions::displayText(s.size, F::size),
                                model::ShotFieldOptions::displayText(s.movement, F::movement),
                                model::ShotFieldOptions::displayText(s.shootingTime, F::shootingTime),
                                s.shootingScene};
        QVERIFY(shown.at(0) != s.size && shown.at(1) != s.movement && shown.at(2) != s.shootingTime);
        QCOMPARE(cardText(s).metaLine, shown.join(QStringLiteral(" · ")));
        QCOMPARE(longimage::metaLine(s), shown.join(QStringLiteral(" · ")));
    }

    void pagination_data()
    {
        QTest::addColumn<QList<qreal>>("texts");
        QTest::addColumn<QList<int>>("images");
        QTest::addColumn<qreal>("top");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QString>("expected"); // per page: shot[+first:count][c] at y
        // Landscape cards 100 high: from 400, three fit (400, 510, 620), the
        // fourth (730 + 100 > 789.8) opens page 2 at 62.
        QTest::newRow("page break") << QList<qreal>{0, 0, 0, 0} << QList<int>{1, 1, 1, 1} << qreal(400) << 16.0 / 9
                                    << "0@400 1@510 2@620 | 3@62";
        // Twelve images near a page's top: the card stacks what fits; the
        // rest follow in continuation cards.
        QTest::newRow("continuations") << QList<qreal>{0} << QList<int>{12} << qreal(62) << 16.0 / 9
                                       << "0+0:8@62 | 0+8:4c@62";
        QTest::newRow("continuation on the same page") << QList<qreal>{0} << QList<int>{3} << qreal(600) << 16.0 / 9
                                                       << "0+0:2@600 | 0+2:1c@62";
        // A column without line ends to cut at is drawn whole from the top
        // of a fresh page.
        QTest::newRow("tall text, no line ends") << QList<qreal>{900, 0} << QList<int>{0, 0} << qreal(300) << 16.0 / 9
                                                 << " | 0+0:0@62 | 1+0:0@62";
        QTest::newRow("portrait") << QList<qreal>{0, 0, 0} << QList<int>{0, 0, 0} << qreal(500) << 9.0 / 16
                                  << "0+0:0@500 | 1+0:0@62 2+0:0@250";
    }
    void pagination()
    {
        QFETCH(QList<qreal>, texts);
        QFETCH(QList<int>, images);
        QFETCH(qreal, top);
        QFETCH(double, aspect);
        QFETCH(QString, expected);
        const auto pages = paginate(texts, images, top, aspect);
        QStringList out;
        for (const auto &page : pages) {
            QStringList cards;
            for (const PlacedCard &c : page) {
                QString s = QString::number(c.shot);
                if (c.imageCount != 1 || c.firstImage != 0 || c.continuation)
                    s += QStringLiteral("+%1:%2").arg(c.firstImage).arg(c.imageCount);
                if (c.continuation)
                    s += u'c';
                s += QStringLiteral("@%1").arg(c.y);
                cards << s;
                QVERIFY2(c.continuation || c.y + c.height <= contentBottom || c.y == contentTop, qPrintable(s));
            }
            out << cards.join(u' ');
        }
        QCOMPARE(out.join(QStringLiteral(" | ")), expected);
    }

    // A text column taller than a page is cut at line ends over as many
    // cards as it needs, each within its page, beginning where it is when
    // its image and first lines still fit there; the images stack beside
    // the first part, the rest follow in continuation cards.
    void tallTextIsCut_data()
    {
        QTest::addColumn<qreal>("text");
        QTest::addColumn<int>("images");
        QTest::addColumn<qreal>("top");
        QTest::addColumn<QString>("expected"); // per page: shot[+first:count][c][ t from-to]@y
        // Lines of 16: a page holds 685.8 of text (42 lines, 672).
        QTest::newRow("two pages, from here") << qreal(16 * 60) << 1 << qreal(300) << QString("0 t0-432@300 | 0+0:0 t432-960@62");
        QTest::newRow("three pages from the next") << qreal(16 * 100) << 0 << qreal(700)
                                                   << QString(" | 0+0:0 t0-672@62 | 0+0:0 t672-1344@62 | 0+0:0 t1344-1600@62");
        QTest::newRow("images beside the first part") << qreal(16 * 50) << 12 << qreal(62)
                                                      << QString("0+0:8 t0-672@62 | 0+0:0 t672-800@62 0+8:4c@242");
    }
    void tallTextIsCut()
    {
        QFETCH(qreal, text);
        QFETCH(int, images);
        QFETCH(qreal, top);
        QFETCH(QString, expected);
        QList<qreal> breaks;
        for (qreal b = 16; b <= text; b += 16)
            breaks << b;
        const auto pages = paginate({text}, {images}, top, 16.0 / 9, {breaks});
        QStringList out;
        qreal shown = 0;
        for (const auto &page : pages) {
            QStringList cards;
            for (const PlacedCard &c : page) {
                QString s = QString::number(c.shot);
                if (c.imageCount != 1 || c.firstImage != 0 || c.continuation)
                    s += QStringLiteral("+%1:%2").arg(c.firstImage).arg(c.imageCount);
                if (c.continuation)
                    s += u'c';
                else
                    s += QStringLiteral(" t%1-%2").arg(c.textFrom).arg(c.textTo);
                s += QStringLiteral("@%1").arg(c.y);
                cards << s;
                QVERIFY2(c.y + c.height <= contentBottom + 1e-9, qPrintable(s));
                if (!c.continuation) {
                    QCOMPARE(c.textFrom, shown);
                    shown = c.textTo;
                }
            }
            out << cards.join(u' ');
        }
        QCOMPARE(shown, text);
        QCOMPARE(out.join(QStringLiteral(" | ")), expected);
    }

    // A shot whose text is longer than a page prints all of it, every line
    // on a page above the footer, once.
    void longTextOverPages()
    {
        StoryboardSnapshot s;
        s.project.name = QStringLiteral("长文本");
        s.project.ratioText = QStringLiteral("16:9");
        s.project.totalShots = 2;
        QStringList sentences;
        for (int i = 1; i <= 200; ++i)
            sentences << QStringLiteral("第%1句对白在此延续。").arg(i, 3, 10, QChar(u'0'));
        ShotSnapshot longShot = plainShot(QStringLiteral("1"), QStringLiteral("开场"));
        longShot.dialogue = sentences.join(QString());
        s.shots = {longShot, plainShot(QStringLiteral("2"), QStringLiteral("收尾"))};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.pdf"));
        QVERIFY(drawStoryboardPdf(s, path, {}));
        testsupport::keepPdf(path, QStringLiteral("storyboard-long-text.pdf"));
        // Every word and where it stands.
        const QString xhtml = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        const QRegularExpression word(QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
                                                     "yMax=\"([0-9.]+)\">([^<]*)</word>"));
        // The dialogue's lines, in reading order (the titles and footers of
        // the pages between them left out).
        const QRegularExpression dialogueLine(QStringLiteral("^[第句对白在此延续。0-9]*[第句对白在此延续。][第句对白在此延续。0-9]*$"));
        QString text;
        for (auto it = word.globalMatch(xhtml); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(2).toDouble() <= contentBottom + 1) {
                if (dialogueLine.match(m.captured(3)).hasMatch())
                    text += m.captured(3);
                continue;
            }
            // Below the content only the footer, on the page.
            QVERIFY2(m.captured(1).toDouble() >= pageHeight - 40 && m.captured(2).toDouble() <= pageHeight,
                     qPrintable(m.captured(3) + QStringLiteral(" at ") + m.captured(1)));
        }
        QCOMPARE(text, longShot.dialogue);
        QVERIFY(has(xhtml, QStringLiteral("收尾")));
    }

    // A shot number that wraps the card's title keeps the title clear of
    // the texts below it (they start below its last line), whole on the
    // first card; a card that goes on with the shot's text keeps its title
    // on one line above its texts.
    void longNumberTitleKeepsClear_data()
    {
        QTest::addColumn<int>("contentLength");
        QTest::newRow("one card") << 20;
        QTest::newRow("over pages") << 4000;
    }
    void longNumberTitleKeepsClear()
    {
        QFETCH(int, contentLength);
        StoryboardSnapshot s;
        s.project.name = QStringLiteral("标题");
        s.project.ratioText = QStringLiteral("16:9");
        s.project.totalShots = 1;
        ShotSnapshot shot = plainShot(QString(60, QChar(u'号')), QString(contentLength, QChar(u'内')));
        shot.size = QStringLiteral("特写");
        s.shots = {shot};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("number.pdf"));
        QVERIFY(drawStoryboardPdf(s, path, {}));
        testsupport::keepPdf(path, QStringLiteral("storyboard-long-number-%1.pdf").arg(contentLength));
        QMap<int, qreal> titleBottom, textTop;
        int numberCharacters = 0;
        int lastPage = 0;
        for (const Word &w : wordsOf(path)) {
            lastPage = std::max(lastPage, w.page);
            if (w.text.contains(u'号') && w.top >= contentTop) {
                titleBottom[w.page] = std::max(titleBottom.value(w.page), w.bottom);
                numberCharacters += w.page == 1 ? int(w.text.count(u'号')) : 0;
            } else if (w.text.contains(u'内') || w.text.contains(QStringLiteral("特写"))
                       || w.text == QStringLiteral("画面")) {
                textTop[w.page] = textTop.contains(w.page) ? std::min(textTop.value(w.page), w.top) : w.top;
            }
        }
        QCOMPARE(numberCharacters, 60);
        QCOMPARE(lastPage > 1, contentLength > 1000);
        for (int page = 1; page <= lastPage; ++page) {
            QVERIFY2(titleBottom.contains(page) && textTop.contains(page), qPrintable(QString::number(page)));
            QVERIFY2(titleBottom.value(page) <= textTop.value(page),
                     qPrintable(QStringLiteral("page %1: title to %2, texts from %3")
                                    .arg(page).arg(titleBottom.value(page)).arg(textTop.value(page))));
        }
    }

    // The cover prints the project's shooting date as the calendar day it
    // was set for, in any zone: a day set in Shanghai is not the day
    // before in Los Angeles.
    void coverShowsTheShootingDayInEveryZone_data()
    {
        QTest::addColumn<QByteArray>("setIn");
        QTest::addColumn<QByteArray>("printedIn");
        QTest::newRow("Shanghai, printed in Los Angeles") << QByteArray("Asia/Shanghai") << QByteArray("America/Los_Angeles");
        QTest::newRow("Los Angeles, printed in Shanghai") << QByteArray("America/Los_Angeles") << QByteArray("Asia/Shanghai");
    }
    void coverShowsTheShootingDayInEveryZone()
    {
        QFETCH(QByteArray, setIn);
        QFETCH(QByteArray, printedIn);
        const QDateTime set(QDate(2026, 3, 18), QTime(0, 0), QTimeZone(setIn));
        Project project(QStringLiteral("跨时区"), ProjectType::ad, ProjectOrientation::landscape, QString(), set.toUTC(),
                        QDateTime::currentDateTimeUtc());
        testsupport::ZoneHere here(printedIn);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dated.pdf"));
        QVERIFY(drawStoryboardPdf(StoryboardSnapshot::capture(project, {}, false), path, {}));
        const QString text = testsupport::pdfText(path);
        QVERIFY2(has(text, QStringLiteral("2026年3月18日")), qPrintable(text));
    }

    void document()
    {
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
        model::referenceImages::setDocumentsFolder(dir.path()); // images are read from the application's own folders only
        auto *project = new Project(QStringLiteral("春日广告片"), ProjectType::ad, ProjectOrientation::landscape,
                                    QStringLiteral("  "), std::nullopt, QDateTime::currentDateTimeUtc());
        store.insert(project);
        // A real image file as the first shot's cover.
        QImage photo(400, 300, QImage::Format_RGB32);
        photo.fill(QColor(200, 30, 30));
        const QString photoPath = dir.filePath(QStringLiteral("cover.jpg"));
        QVERIFY(photo.save(photoPath));
        for (int i = 0; i < 24; ++i) {
            Shot::Values v;
            v.order = i;
            v.shotNumber = QString::number(i + 1);
            v.content = QStringLiteral("主角推门走进咖啡店，阳光落在桌面 %1").arg(i + 1);
            v.dialogue = QStringLiteral("早上好");
            v.status = i % 3 ? ShotStatus::pending : ShotStatus::shot;
            if (i == 0)
                v.refImagePath = photoPath;
            auto *s = new Shot(v);
            s->setProject(project);
            store.insert(s);
        }
        const QList<Shot *> all = project->orderedShots();

        const QString path = dir.filePath(QStringLiteral("out.pdf"));
        StoryboardPdfOptions options;
        options.exportTime = QDateTime(QDate(2024, 6, 21), QTime(9, 30));
        QVERIFY(drawStoryboardPdf(StoryboardSnapshot::capture(*project, all, false), path, options));
        if (const QByteArray out = qgetenv("KORVANA_TEST_OUTPUT"); !out.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(out));
            QFile::remove(QString::fromLocal8Bit(out) + QStringLiteral("/storyboard.pdf"));
            QFile::copy(path, QString::fromLocal8Bit(out) + QStringLiteral("/storyboard.pdf"));
        }
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QLatin1String("595 x 842 pts")), qPrintable(info));
        const int pages = info.section(QStringLiteral("Pages:"), 1).trimmed().section(u'\n', 0, 0).toInt();
        QVERIFY(pages >= 3);
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        for (const char *needle : {"STORYBOARD", "春日广告片", "全部镜头", "24 / 24", "镜头清单", "项目进度", "已拍 8/24",
                                   "待拍 16", "镜头 24", "主角推门走进咖啡店，阳光落在桌面 24", "台词", "早上好", "Velotide · Korvana",
                                   "第 1 页", "2024年6月21日"})
            QVERIFY2(has(text, QString::fromUtf8(needle)), qPrintable(QString::fromUtf8(needle) + u'\n' + text));
        QVERIFY(has(text, QStringLiteral("第 %1 页").arg(pages)));
        QVERIFY(!has(text, QStringLiteral("第 %1 页").arg(pages + 1)));
        const QString fonts = run(QStringLiteral("pdffonts"), {path});
        QVERIFY2(fonts.contains(QLatin1String("CJK")), qPrintable(fonts));
        for (const QString &line : fonts.split(u'\n').mid(2))
            if (!line.trimmed().isEmpty())
                QVERIFY2(line.contains(QLatin1String(" yes ")), qPrintable(line)); // embedded

        // Filtered: 3 of 24, progress off, the scope named.
        const QString filtered = dir.filePath(QStringLiteral("filtered.pdf"));
        options.includeProgress = false;
        options.scopeTitle = QStringLiteral("筛选结果");
        QVERIFY(drawStoryboardPdf(StoryboardSnapshot::capture(*project, all.mid(0, 3), false), filtered, options));
        const QString ftext = run(QStringLiteral("pdftotext"), {filtered, QStringLiteral("-")});
        QVERIFY(has(ftext, QStringLiteral("3 / 24")));
        QVERIFY(has(ftext, QStringLiteral("筛选结果")));
        QVERIFY(!has(ftext, QStringLiteral("项目进度")));

        // An empty list.
        const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
        QVERIFY(drawStoryboardPdf(StoryboardSnapshot::capture(*project, {}, false), empty, options));
        QVERIFY(has(run(QStringLiteral("pdftotext"), {empty, QStringLiteral("-")}), QStringLiteral("暂无镜头")));

        // The first page as a picture: the cover image's red shows in its cell.
        const QString prefix = dir.filePath(QStringLiteral("page"));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-png"), path, prefix});
        QImage page(prefix + QStringLiteral("-1.png"));
        if (page.isNull())
            page = QImage(prefix + QStringLiteral("-01.png"));
        QVERIFY(!page.isNull());
        if (const QByteArray out = qgetenv("KORVANA_TEST_OUTPUT"); !out.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(out));
            page.save(QString::fromLocal8Bit(out) + QStringLiteral("/storyboard-pdf-page1.png"), nullptr, testsupport::inspectionPngQuality);
        }
        bool red = false;
        for (int y = 0; y < page.height() && !red; y += 2)
            for (int x = 34; x < 34 + 128 && !red; x += 2)
                red = page.pixelColor(x, y).red() > 180 && page.pixelColor(x, y).green() < 80;
        QVERIFY(red);
    }

    // The text read back from the storyboard is the text drawn: no radical
    // for 页 or 日, no ligature for "ff" or "fi", in every language, with the
    // drawing called on its own.
    void textLayer_data() { testsupport::addTextLayerRows(); }
    void textLayer()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        std::optional<testsupport::InterfaceLanguage> inLanguage(std::in_place, language);
        StoryboardSnapshot s;
        s.project.name = text;
        s.project.client = text;
        s.project.typeLabel = text;
        s.project.ratioText = QStringLiteral("16:9");
        s.project.totalShots = 1;
        ShotSnapshot shot = plainShot(QStringLiteral("1"), text);
        shot.statusLabel = foundation::L("待拍");
        shot.dialogue = text;
        shot.note = text;
        shot.tags = {text};
        s.shots = {shot};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("text.pdf"));
        const bool written = drawStoryboardPdf(s, path, {});
        const QString footer = foundation::Lf("第 %lld 页", qint64(1));
        const QString heading = foundation::L("镜头清单");
        inLanguage.reset();
        QVERIFY(written);
        // One document per language kept for inspection (pdftoppm).
        const QString got = testsupport::keptPdfText(path, QStringLiteral("storyboard-text-%1.pdf").arg(language));
        // Name, client, type, content, dialogue, note, tag.
        const QString fault = testsupport::textLayerFault(got, text, 7, {footer, heading});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Long texts of the cover and the page headers stay in their places: a
    // client name that wraps keeps inside its card, above the facts of the
    // row below and the list heading, whole up to four lines and cut after
    // them, so the cover stays on its page; a long project name keeps the
    // header of the later pages on its one line above the rule at 54.
    void longNamesKeepTheirPlaces_data()
    {
        QTest::addColumn<int>("clientLength");
        QTest::addColumn<int>("clientShown"); // -1: cut
        QTest::newRow("three lines") << 40 << 40;
        QTest::newRow("cut") << 400 << -1;
    }
    void longNamesKeepTheirPlaces()
    {
        QFETCH(int, clientLength);
        QFETCH(int, clientShown);
        StoryboardSnapshot s;
        s.project.name = QStringLiteral("名") + QString(60, QChar(u'长')) + QStringLiteral("尾");
        s.project.client = QString(clientLength, QChar(u'客'));
        s.project.typeLabel = QStringLiteral("广告");
        s.project.ratioText = QStringLiteral("16:9");
        s.project.totalShots = 12;
        for (int i = 0; i < 12; ++i)
            s.shots << plainShot(QString::number(i + 1), QStringLiteral("内容"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("names.pdf"));
        QVERIFY(drawStoryboardPdf(s, path, {}));
        testsupport::keepPdf(path, QStringLiteral("storyboard-long-names-%1.pdf").arg(clientLength));
        qreal clientBottom = 0, countLabelTop = -1, headingBottom = -1;
        int clientCharacters = 0;
        bool laterPages = false;
        for (const Word &w : wordsOf(path)) {
            if (w.page == 1 && w.text.contains(u'客') && w.text != QStringLiteral("客户")) {
                clientBottom = std::max(clientBottom, w.bottom);
                clientCharacters += int(w.text.count(u'客'));
            }
            if (w.page == 1 && w.text == QStringLiteral("镜头数"))
                countLabelTop = w.top;
            if (w.page == 1 && w.text == QStringLiteral("镜头清单"))
                headingBottom = w.bottom;
            if (w.page > 1 && w.top < contentTop) {
                laterPages = true;
                QVERIFY2(w.bottom <= 54, qPrintable(QStringLiteral("%1 at %2-%3 on page %4")
                                                        .arg(w.text).arg(w.top).arg(w.bottom).arg(w.page)));
            }
        }
        QVERIFY(laterPages);
        QVERIFY(countLabelTop > 0);
        // The client's card ends 8 above the next row's card, whose label
        // stands 8 below that card's top.
        QVERIFY2(clientBottom <= countLabelTop - 16, qPrintable(QStringLiteral("%1 / %2").arg(clientBottom).arg(countLabelTop)));
        QVERIFY(headingBottom > clientBottom && headingBottom <= contentBottom);
        if (clientShown >= 0)
            QCOMPARE(clientCharacters, clientShown);
        else
            QVERIFY(clientCharacters < clientLength);
    }

    // A text in Hebrew reads right to left, a Latin name among its words
    // in its place: its first word stands rightmost, its last leftmost.
    void rightToLeftText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("content") << QStringLiteral("content");
        QTest::newRow("note") << QStringLiteral("note");
        QTest::newRow("project name") << QStringLiteral("name");
    }
    void rightToLeftText()
    {
        QFETCH(QString, field);
        const QString text = QStringLiteral("\u05e9\u05dc\u05d5\u05dd Alice \u05e2\u05d5\u05dc\u05dd");
        StoryboardSnapshot s;
        s.project.name = field == QLatin1String("name") ? text : QStringLiteral("x");
        s.project.totalShots = 1;
        s.shots = {plainShot(QStringLiteral("1"), field == QLatin1String("content") ? text : QStringLiteral("a"))};
        if (field == QLatin1String("note"))
            s.shots[0].note = text;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rtl.pdf"));
        QVERIFY(drawStoryboardPdf(s, path, {}));
        testsupport::keepPdf(path, QStringLiteral("storyboard-rtl-%1.pdf").arg(field));
        std::optional<qreal> first, latin, last;
        for (const Word &w : wordsOf(path)) {
            if (w.page != 1)
                continue;
            if (w.text.contains(QChar(0x05e9)))
                first = w.left;
            else if (w.text == QLatin1String("Alice"))
                latin = w.left;
            else if (w.text.contains(QChar(0x05e2)))
                last = w.left;
        }
        QVERIFY(first && latin && last);
        QVERIFY2(*first > *latin && *latin > *last,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(*first).arg(*latin).arg(*last)));
    }

    // A project name of any length leaves the cover on its first page: the
    // facts, the progress and the list heading stay above the footer, and
    // the name, whole up to three lines, is cut after them.
    void longProjectNameKeepsTheCover_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<bool>("whole");
        QTest::newRow("two lines") << 30 << true;
        QTest::newRow("a paragraph") << 600 << false;
    }
    void longProjectNameKeepsTheCover()
    {
        QFETCH(int, nameLength);
        QFETCH(bool, whole);
        StoryboardSnapshot s;
        s.project.name = QString(nameLength, QChar(u'名'));
        s.project.typeLabel = QStringLiteral("广告");
        s.project.ratioText = QStringLiteral("16:9");
        s.project.totalShots = 1;
        s.shots << plainShot(QStringLiteral("1"), QStringLiteral("内容"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("name.pdf"));
        StoryboardPdfOptions options;
        options.scopeTitle = QStringLiteral("筛选结果");
        QVERIFY(drawStoryboardPdf(s, path, options));
        testsupport::keepPdf(path, QStringLiteral("storyboard-long-project-name-%1.pdf").arg(nameLength));
        qreal headingBottom = -1, nameBottom = 0;
        int nameCharacters = 0;
        bool progress = false;
        for (const Word &w : wordsOf(path)) {
            if (w.page != 1)
                continue;
            if (w.text == QStringLiteral("镜头清单"))
                headingBottom = w.bottom;
            if (w.text == QStringLiteral("项目进度"))
                progress = true;
            if (w.top < 300 && w.text.contains(u'名')) {
                nameCharacters += int(w.text.count(u'名'));
                nameBottom = std::max(nameBottom, w.bottom);
            }
        }
        QVERIFY(progress);
        QVERIFY2(headingBottom > nameBottom && headingBottom <= contentBottom,
                 qPrintable(QStringLiteral("%1 / %2").arg(nameBottom).arg(headingBottom)));
        if (whole)
            QCOMPARE(nameCharacters, nameLength);
        else
            QVERIFY(nameCharacters > 0 && nameCharacters < nameLength);
    }

    // Values in a right-to-left script among others keep their places on
    // their line: a scene named in Hebrew stands before the shot's
    // duration, a Hebrew tag before the tag after it, as they are listed.
    void rightToLeftValuesKeepTheirPlaces_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("after");
        QTest::newRow("meta line") << QStringLiteral("meta") << QStringLiteral("47");
        QTest::newRow("tags") << QStringLiteral("tags") << QStringLiteral("2024");
    }
    void rightToLeftValuesKeepTheirPlaces()
    {
        QFETCH(QString, line);
        QFETCH(QString, after);
        const QString hebrew = QStringLiteral("\u05dc\u05d9\u05dc\u05d4");
        StoryboardSnapshot s;
        s.project.name = QStringLiteral("x");
        s.project.totalShots = 1;
        s.shots = {plainShot(QStringLiteral("1"), QStringLiteral("a"))};
        if (line == QLatin1String("meta")) {
            s.shots[0].shootingScene = hebrew;
            s.shots[0].duration = 47;
        } else {
            s.shots[0].tags = {hebrew, after};
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rtl-values.pdf"));
        QVERIFY(drawStoryboardPdf(s, path, {}));
        testsupport::keepPdf(path, QStringLiteral("storyboard-rtl-%1.pdf").arg(line));
        std::optional<Word> word, next;
        QStringList seen;
        for (const Word &w : wordsOf(path)) {
            seen << QStringLiteral("%1 [%2, %3]").arg(w.text).arg(w.left).arg(w.top);
            if (w.page == 1 && w.text.contains(QChar(0x05dc)))
                word = w;
            if (w.page == 1 && w.text.endsWith(after))
                next = w;
        }
        const QString all = seen.join(u'\n');
        QVERIFY2(word && next, qPrintable(all));
        QVERIFY2(qAbs(word->top - next->top) < 5, qPrintable(all)); // one line
        QVERIFY2(word->left < next->left, qPrintable(all));
    }

    void failedWriteKeepsOldFile()
    {
        QTemporaryDir dir;
        StoryboardSnapshot s;
        s.project.name = QStringLiteral("x");
        s.shots = {plainShot(QStringLiteral("1"), QStringLiteral("a"))};
        // The destination's folder is missing: false, nothing made.
        QVERIFY(!drawStoryboardPdf(s, dir.filePath(QStringLiteral("missing/out.pdf")), {}));
        // A read-only folder: the old file stays as it was.
        const QString sub = dir.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(sub));
        const QString old = sub + QStringLiteral("/out.pdf");
        {
            QFile f(old);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (QFile(sub + QStringLiteral("/probe")).open(QIODevice::WriteOnly))
            QSKIP("running with rights that ignore folder permissions");
        QVERIFY(!drawStoryboardPdf(s, old, {}));
        QFile f(old);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
};

QTEST_MAIN(TestStoryboardPdf)
#include "tst_storyboardpdf.moc"
