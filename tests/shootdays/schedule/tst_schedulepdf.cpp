// The shooting-plan PDF: the blocks and their pages (a first scene of 18
// shots moves whole to page 2; a scene of 50 shots gives 23, 23 and 4 rows
// with "（续）" and no badge), the texts of its pieces, the file's name made
// safe, and the document itself read back (pdfinfo, pdftotext where the
// tools are installed).

#include "shootdays/schedule/SchedulePDF.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/PdfPages.h"
#include "store/Store.h"
#include "support/InterfaceLanguage.h"
#include "support/PdfPageImage.h"
#include "support/PdfText.h"
#include "support/ZoneHere.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace shootdays::schedule;
using Kind = SchedulePDF::BlockInfo::Kind;

class TestSchedulePdf : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<store::Store> m_store;
    model::Project *m_project = nullptr;

    void addScene(const QString &scene, int count, int firstOrder)
    {
        for (int i = 0; i < count; ++i) {
            auto *s = new model::Shot({.order = firstOrder + i, .shotNumber = QString::number(firstOrder + i + 1),
                                       .size = QStringLiteral("中景"), .movement = QStringLiteral(" "),
                                       .shootingTime = QStringLiteral("夜景"), .shootingScene = scene,
                                       .content = QStringLiteral("很长的画面内容描述，").repeated(6),
                                       .durationSec = 12.9});
            s->setProject(m_project);
            m_store->insert(s);
        }
    }

    // Where the first scene card begins on page 1: below the title, the
    // summary and the heading.
    static qreal firstCardTop(const QList<SchedulePDF::BlockInfo> &blocks)
    {
        qreal top = shootdays::pdf::pagePadding;
        for (int i = 0; i < 3; ++i)
            top += blocks.at(i).h + shootdays::pdf::blockSpacing;
        return top;
    }

    static QString run(const QString &tool, const QStringList &args)
    {
        QProcess p;
        p.start(tool, args);
        if (!p.waitForFinished(30000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        m_store = std::make_unique<store::Store>();
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QStringLiteral("s.sqlite"))));
        m_project = new model::Project(QStringLiteral("Demo"), model::ProjectType::ad, model::ProjectOrientation::cinema,
                                       QStringLiteral("客户甲"), QDateTime(QDate(2026, 4, 2), QTime(9, 0)),
                                       QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        addScene(QStringLiteral("码头"), 18, 0);
        addScene(QStringLiteral("仓库"), 50, 100);
    }

    // The text read back from the plan is the text drawn: no radical for
    // 页 or 日, no ligature for "ff" or "fi", in every language.
    void textLayer_data() { testsupport::addTextLayerRows(); }
    void textLayer()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        std::optional<testsupport::InterfaceLanguage> inLanguage(std::in_place, language);
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("t.sqlite"))));
        auto *project = new model::Project(text, model::ProjectType::ad, model::ProjectOrientation::landscape, text,
                                           std::nullopt, QDateTime::currentDateTimeUtc());
        store.insert(project);
        auto *shot = new model::Shot({.order = 0, .shotNumber = QStringLiteral("1"), .shootingScene = text, .content = text});
        shot->setProject(project);
        store.insert(shot);
        const QString path = dir.filePath(QStringLiteral("plan.pdf"));
        const bool written = SchedulePDF::write(project, {}, path);
        const QString heading = foundation::L("拍摄顺序");
        inLanguage.reset();
        QVERIFY(written);
        // One document per language kept for inspection (pdftoppm).
        const QString got = testsupport::keptPdfText(path, QStringLiteral("plan-text-%1.pdf").arg(language));
        // Name, scene and content (the client's cell may cut a long text).
        const QString fault = testsupport::textLayerFault(got, text, 3, {heading});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The plan's head prints the project's shooting date as the calendar
    // day it was set for, in any zone.
    void shootingDayIsTheSameInEveryZone()
    {
        const QDateTime shanghai(QDate(2026, 3, 18), QTime(0, 0), QTimeZone("Asia/Shanghai"));
        model::Project project(QStringLiteral("跨时区"), model::ProjectType::ad, model::ProjectOrientation::landscape,
                               QString(), shanghai.toUTC(), QDateTime::currentDateTimeUtc());
        testsupport::ZoneHere here("America/Los_Angeles");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.pdf"));
        QVERIFY(SchedulePDF::write(&project, {}, path));
        const QString text = testsupport::withoutSpaces(testsupport::pdfText(path));
        QVERIFY2(text.contains(QStringLiteral("2026年3月18日开拍")), qPrintable(text));
    }

    // A cancelled shot prints as the schedule shows it: faded, its number
    // and content struck through; the counts still count it.
    void cancelledShotsAreStruckThrough()
    {
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("t.sqlite"))));
        auto *project = new model::Project(QStringLiteral("P"), model::ProjectType::ad,
                                           model::ProjectOrientation::landscape, QString(), std::nullopt,
                                           QDateTime::currentDateTimeUtc());
        store.insert(project);
        for (int i = 0; i < 2; ++i) {
            auto *s = new model::Shot({.order = i, .shotNumber = QString::number(i + 1), .shootingScene = QStringLiteral("A"),
                                       .content = QStringLiteral("1 1 1 1 1 1 1 1 1 1")});
            s->setProject(project);
            store.insert(s);
            if (i == 1)
                s->setStatus(model::ShotStatus::cancelled);
        }
        const auto blocks = SchedulePDF::blocks(project, {});
        QCOMPARE(blocks.size(), 4); // title, summary, heading, the scene card
        const qreal cardTop = firstCardTop(blocks);
        const QString path = dir.filePath(QStringLiteral("cancelled.pdf"));
        QVERIFY(SchedulePDF::write(project, {}, path));
        testsupport::keepPdf(path, QStringLiteral("plan-cancelled.pdf"));
        const QImage page = testsupport::firstPdfPage(path);
        QVERIFY(!page.isNull());
        const testsupport::RowInk live = testsupport::rowInk(page, cardTop + 36, 80, 180);
        const testsupport::RowInk cancelled = testsupport::rowInk(page, cardTop + 66, 80, 180);
        QVERIFY2(live.darkest < 110 && cancelled.darkest > 140,
                 qPrintable(QStringLiteral("%1 %2").arg(live.darkest).arg(cancelled.darkest)));
        QVERIFY2(live.longestRun < 20 && cancelled.longestRun > 100,
                 qPrintable(QStringLiteral("%1 %2").arg(live.longestRun).arg(cancelled.longestRun)));
    }

    // Long times of day do not push the scene's name out of its header:
    // the name keeps its place, the times' chip is cut before the shot
    // count, and nothing of the header leaves the card.
    void longTimesKeepTheSceneName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh-Hans") << QStringLiteral("zh-Hans");
        QTest::newRow("en") << QStringLiteral("en");
    }
    void longTimesKeepTheSceneName()
    {
        QFETCH(QString, language);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        testsupport::InterfaceLanguage inLanguage(language);
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("t.sqlite"))));
        auto *project = new model::Project(QStringLiteral("P"), model::ProjectType::ad,
                                           model::ProjectOrientation::landscape, QString(), std::nullopt,
                                           QDateTime::currentDateTimeUtc());
        store.insert(project);
        const QStringList times{QStringLiteral("清晨六点半到七点之间天色刚亮时的逆光").repeated(3),
                                QStringLiteral("黄昏时分到入夜之前的魔术时刻")};
        for (int i = 0; i < 2; ++i) {
            auto *s = new model::Shot({.order = i, .shotNumber = QString::number(i + 1), .shootingTime = times.at(i),
                                       .shootingScene = QStringLiteral("码头仓库"), .content = QStringLiteral("x"),
                                       .durationSec = 12});
            s->setProject(project);
            store.insert(s);
        }
        const QString path = dir.filePath(QStringLiteral("times.pdf"));
        QVERIFY(SchedulePDF::write(project, {}, path));
        testsupport::keepPdf(path, QStringLiteral("plan-long-times-%1.pdf").arg(language));
        // The words of the scene card's header, from left to right.
        const qreal top = firstCardTop(SchedulePDF::blocks(project, {}));
        const QList<testsupport::PdfWord> header = testsupport::firstPageWordsBetween(path, top, top + 36);
        const QString all = testsupport::describeWords(header);
        // The badge, then the name in full.
        QVERIFY2(header.size() >= 3, qPrintable(all));
        QCOMPARE(header.at(0).text, QStringLiteral("1"));
        QCOMPARE(header.at(1).text, QStringLiteral("码头仓库"));
        // Nothing overlaps, nothing leaves the card (14 inside its right edge).
        const qreal cardRight = shootdays::pdf::pageWidth - shootdays::pdf::pagePadding;
        for (qsizetype i = 0; i < header.size(); ++i) {
            QVERIFY2(header.at(i).right <= cardRight - 14 + 0.5, qPrintable(all));
            if (i > 0)
                QVERIFY2(header.at(i).left >= header.at(i - 1).right - 0.5, qPrintable(all));
        }
        // The shot count and duration end the header.
        QVERIFY2(header.last().right > cardRight - 14 - 1, qPrintable(all));
    }

    // Values in a right-to-left script among others keep their places: a
    // movement written in Hebrew stands before the shot's focal length, a
    // time of day in Hebrew before the scene's next one, as they are listed.
    void rightToLeftValuesKeepTheirPlaces_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("after");
        QTest::newRow("shot values") << QStringLiteral("shot") << QStringLiteral("35mm");
        QTest::newRow("times of day") << QStringLiteral("times") << QStringLiteral("18:00");
    }
    void rightToLeftValuesKeepTheirPlaces()
    {
        QFETCH(QString, part);
        QFETCH(QString, after);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("t.sqlite"))));
        auto *project = new model::Project(QStringLiteral("P"), model::ProjectType::ad,
                                           model::ProjectOrientation::landscape, QString(), std::nullopt,
                                           QDateTime::currentDateTimeUtc());
        store.insert(project);
        const QString hebrew = QStringLiteral("\u05dc\u05d9\u05dc\u05d4");
        const QStringList times{hebrew, QStringLiteral("18:00")};
        for (int i = 0; i < 2; ++i) {
            auto *s = new model::Shot({.order = i, .shotNumber = QString::number(i + 1), .size = QStringLiteral("中景"),
                                       .movement = hebrew, .focalLength = QStringLiteral("35mm"),
                                       .shootingTime = times.at(i), .shootingScene = QStringLiteral("码头"),
                                       .content = QStringLiteral("x"), .durationSec = 12});
            s->setProject(project);
            store.insert(s);
        }
        const QString path = dir.filePath(QStringLiteral("rtl.pdf"));
        QVERIFY(SchedulePDF::write(project, {}, path));
        testsupport::keepPdf(path, QStringLiteral("plan-rtl-%1.pdf").arg(part));
        // The scene card's header, or its first shot row.
        qreal top = firstCardTop(SchedulePDF::blocks(project, {}));
        if (part == QLatin1String("shot"))
            top += 36;
        const QList<testsupport::PdfWord> words = testsupport::firstPageWordsBetween(path, top, top + 30);
        const QString all = testsupport::describeWords(words);
        std::optional<qreal> hebrewRight, afterLeft;
        for (const testsupport::PdfWord &w : words) {
            if (w.text.contains(QChar(0x05dc)))
                hebrewRight = std::max(hebrewRight.value_or(w.right), w.right);
            if (w.text.contains(after))
                afterLeft = w.left;
        }
        QVERIFY2(hebrewRight && afterLeft, qPrintable(all));
        QVERIFY2(*hebrewRight <= *afterLeft + 0.5, qPrintable(all));
    }

    // A continuation of a scene whose name does not fit its header still
    // says that it continues: the name is cut before "（续）".
    void longNameKeepsItsContinuationMark()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("t.sqlite"))));
        auto *project = new model::Project(QStringLiteral("P"), model::ProjectType::ad,
                                           model::ProjectOrientation::landscape, QString(), std::nullopt,
                                           QDateTime::currentDateTimeUtc());
        store.insert(project);
        const QString scene = QStringLiteral("码头仓库外侧的集装箱通道与吊车之间").repeated(3);
        for (int i = 0; i < 30; ++i) {
            auto *s = new model::Shot({.order = i, .shotNumber = QString::number(i + 1), .shootingScene = scene,
                                       .content = QStringLiteral("x"), .durationSec = 5});
            s->setProject(project);
            store.insert(s);
        }
        const QString path = dir.filePath(QStringLiteral("continued.pdf"));
        QVERIFY(SchedulePDF::write(project, {}, path));
        testsupport::keepPdf(path, QStringLiteral("plan-long-name-continued.pdf"));
        // Page 2 holds the first 23 shots, page 3 the other 7.
        const QString page3 = testsupport::withoutSpaces(
            testsupport::pdfText(path, {QStringLiteral("-f"), QStringLiteral("3"), QStringLiteral("-l"), QStringLiteral("3")}));
        QVERIFY2(page3.contains(QStringLiteral("码头仓库外侧")), qPrintable(page3));
        QVERIFY2(page3.contains(QStringLiteral("…（续）")), qPrintable(page3));
    }

    // Texts with line breaks print on one line, as the same texts with
    // spaces do: nothing is cut off at their end, nothing overlaps them.
    void lineBreaksPrintAsSpaces()
    {
        QTemporaryDir dir;
        auto page = [&](const QString &gap) {
            store::Store store;
            if (model::openModelStore(store, dir.filePath(QStringLiteral("t%1.sqlite").arg(gap.size()))))
                return QImage();
            auto *project = new model::Project(QStringLiteral("P") + gap + QStringLiteral("Q"), model::ProjectType::ad,
                                               model::ProjectOrientation::landscape, QStringLiteral("甲方") + gap + QStringLiteral("乙方"),
                                               std::nullopt, QDateTime::currentDateTimeUtc());
            store.insert(project);
            auto *s = new model::Shot({.order = 0, .shotNumber = QStringLiteral("8") + gap + QStringLiteral("9"),
                                       .size = QStringLiteral("中景") + gap + QStringLiteral("Wide"),
                                       .shootingTime = QStringLiteral("午后") + gap + QStringLiteral("逆光"),
                                       .shootingScene = QStringLiteral("码头外景") + gap + QStringLiteral("second line"),
                                       .content = QStringLiteral("画面") + gap + QStringLiteral("content")});
            s->setProject(project);
            store.insert(s);
            const QString path = dir.filePath(QStringLiteral("gap%1.pdf").arg(gap.size()));
            if (!SchedulePDF::write(project, {}, path, QDateTime(QDate(2026, 1, 2), QTime(3, 4))))
                return QImage();
            return testsupport::firstPdfPage(path);
        };
        const QImage spaces = page(QStringLiteral(" "));
        const QImage breaks = page(QStringLiteral("\r\n"));
        QVERIFY(!spaces.isNull() && !breaks.isNull());
        QVERIFY(spaces == breaks);
    }

    void blocksAndPages()
    {
        const auto blocks = SchedulePDF::blocks(m_project, {});
        QCOMPARE(blocks.size(), 3 + 1 + 3);
        QCOMPARE(blocks.at(0).kind, Kind::title);
        QCOMPARE(blocks.at(3).rows, 18);
        QCOMPARE(blocks.at(3).sceneNumber, 1);
        QList<int> rows;
        for (int i = 4; i < 7; ++i) {
            rows.append(blocks.at(i).rows);
            QCOMPARE(blocks.at(i).continuation, i > 4);
            QCOMPARE(blocks.at(i).sceneNumber, i == 4 ? 2 : 0);
        }
        QCOMPARE(rows, (QList<int>{23, 23, 4}));
        QCOMPARE(blocks.at(5).firstRow, 23); // the first row of the second block is tinted (odd)
        QList<qreal> heights;
        for (const auto &b : blocks)
            heights.append(b.h);
        // Page 1 holds only the head blocks; 18 rows, 23, 23 + 4 follow.
        QCOMPARE(shootdays::pdf::pageStarts(heights), (QList<qsizetype>{0, 3, 4, 5, 6}));
        // A project without shots: title and summary on one page.
        model::Project empty(QStringLiteral("空"), model::ProjectType::ad, model::ProjectOrientation::landscape, QString(),
                             std::nullopt, QDateTime::currentDateTimeUtc());
        QCOMPARE(SchedulePDF::blocks(&empty, {}).size(), 2);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scene with missing") << SchedulePDF::groupDurationText(3, true, 75, true) << "3 镜 · 约 ≥ 1 分 15 秒";
        QTest::newRow("scene without durations") << SchedulePDF::groupDurationText(2, true, 0, true) << "2 镜 · 时长未填";
        QTest::newRow("no scene") << SchedulePDF::groupDurationText(4, false, 30, false) << "4 镜 · 时长未填";
        QTest::newRow("summary nothing") << SchedulePDF::summaryDurationText(0, true) << "—";
        QTest::newRow("summary missing") << SchedulePDF::summaryDurationText(61, true) << "≥ 1 分 1 秒";
        QTest::newRow("aspect unknown") << SchedulePDF::aspectText(QStringLiteral("odd")) << "16:9";
        QTest::newRow("aspect cinema") << SchedulePDF::aspectText(QStringLiteral("cinema")) << "2.39:1";
        QTest::newRow("aspect academy") << SchedulePDF::aspectText(QStringLiteral("academy")) << "1.85:1";
        QTest::newRow("duration cut") << SchedulePDF::shotDurationText(12.9) << "12s";
        QTest::newRow("duration negative half") << SchedulePDF::shotDurationText(-0.5) << "0s";
        QTest::newRow("duration none") << SchedulePDF::shotDurationText(std::nullopt) << "—";
        QTest::newRow("duration huge") << SchedulePDF::shotDurationText(1e300) << "—";
    }

    void texts()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    // Shot meta: values of only spaces and tabs are left out (a line break
    // counts as content); presets read in the interface language.
    void shotMeta_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("movement");
        QTest::addColumn<QString>("meta");
        QTest::newRow("spaces left out") << int(foundation::AppLanguage::Simplified) << " \t " << "中景 · 35mm";
        QTest::newRow("line break kept") << int(foundation::AppLanguage::Simplified) << "\n" << "中景 · \n · 35mm";
        QTest::newRow("English presets") << int(foundation::AppLanguage::English) << "推" << "Medium shot · Push in · 35mm";
    }
    void shotMeta()
    {
        QFETCH(int, language);
        QFETCH(QString, movement);
        QFETCH(QString, meta);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        model::Shot shot({.size = QStringLiteral("中景"), .movement = movement, .focalLength = QStringLiteral("35mm")});
        QCOMPARE(SchedulePDF::shotMetaText(&shot), meta);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    // The suggested file name in each language; in Traditional Chinese it
    // names the schedule as the mode picker and the share sheet do.
    void fileNameInEachLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("zh-Hans") << "zh-Hans" << "Demo-拍摄计划.pdf";
        QTest::newRow("zh-Hant") << "zh-Hant" << "Demo-拍攝計畫.pdf";
        QTest::newRow("en") << "en" << "Demo-Shooting schedule.pdf";
    }
    void fileNameInEachLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        testsupport::InterfaceLanguage inLanguage(language);
        QCOMPARE(SchedulePDF::fileName(m_project), name);
    }

    // Every text that names the schedule in Traditional Chinese writes it
    // 拍攝計畫, as the mode picker does (計劃 beside it read as two names).
    void scheduleNamedAlikeInTraditionalChinese_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("source");
        QTest::newRow("mode") << "workspace" << "拍摄计划";
        QTest::newRow("document title") << "shootdays_schedule" << "拍摄计划";
        QTest::newRow("empty schedule") << "shootdays_schedule"
                                        << "到「表格」里加镜头并填写拍摄场景，这里会自动按场景生成计划。";
        QTest::newRow("board: located from the schedule") << "workspace" << "拍摄计划定位";
        QTest::newRow("board: back to the schedule") << "workspace" << "返回拍摄计划";
        QTest::newRow("share sheet: document") << "export" << "拍摄计划 PDF";
        QTest::newRow("share sheet: failure") << "export" << "拍摄计划 PDF 生成失败，请重试";
        QTest::newRow("share sheet: file name") << "export" << "%@-拍摄计划.pdf";
    }
    void scheduleNamedAlikeInTraditionalChinese()
    {
        QFETCH(QString, area);
        QFETCH(QString, source);
        testsupport::InterfaceLanguage inLanguage(QStringLiteral("zh-Hant"));
        const QString text = foundation::lookupText(area.toUtf8().constData(), source);
        QVERIFY2(text != source, qPrintable(text)); // translated at all
        QVERIFY2(text.contains(QStringLiteral("計畫")) && !text.contains(QStringLiteral("計劃")), qPrintable(text));
    }

    // The file name is the one rule every export shares; the document reads
    // back as five A4 pages with its texts.
    void document()
    {
        QCOMPARE(SchedulePDF::fileName(m_project), QStringLiteral("Demo-拍摄计划.pdf"));
        model::Project slashed(QStringLiteral("a/b\\c"), model::ProjectType::ad, model::ProjectOrientation::landscape,
                               QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        QCOMPARE(SchedulePDF::fileName(&slashed), QStringLiteral("a_b_c-拍摄计划.pdf"));
        auto file = SchedulePDF::exportFile(m_project, {});
        QVERIFY(file);
        const QString path = file->path();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Demo-拍摄计划.pdf"));
        QVERIFY(QFileInfo(path).dir().path() != QDir::tempPath()); // a private folder
        QVERIFY(QFile::permissions(QFileInfo(path).path()) & QFileDevice::ReadOwner);
        QVERIFY(!(QFile::permissions(QFileInfo(path).path()) & QFileDevice::ReadOther));
        const QString out = QDir(testsupport::outputDir()).filePath(QStringLiteral("schedule-plan.pdf"));
        QFile::remove(out);
        QVERIFY(QFile::copy(path, out));
        // Handed on: the rendered file and its folder are gone.
        file.reset();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("pdfinfo is not installed");
        const QString info = run(QStringLiteral("pdfinfo"), {out});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+5"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("595 x 842")), qPrintable(info));
        const QString page1 = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                               QStringLiteral("1"), out, QStringLiteral("-")});
        QVERIFY(page1.contains(QStringLiteral("SHOOTING SCHEDULE")));
        QVERIFY(page1.contains(QStringLiteral("拍摄顺序")));
        QVERIFY(!page1.contains(QStringLiteral("码头")));
        const QString page4 = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("4"), QStringLiteral("-l"),
                                                               QStringLiteral("4"), out, QStringLiteral("-")});
        QVERIFY2(page4.contains(QStringLiteral("仓库（续）")), qPrintable(page4));
        // pdftotext may drop the spaces around the slash.
        QVERIFY2(QString(page4).remove(u' ').contains(QStringLiteral("4/5")), qPrintable(page4));
    }
};

QTEST_MAIN(TestSchedulePdf)
#include "tst_schedulepdf.moc"
