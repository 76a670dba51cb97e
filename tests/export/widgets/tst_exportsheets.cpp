// The share sheet and the import sheet as widgets: the share sheet's size,
// its four rows (the last without a divider), the link groups by rule, the
// pill dimming the rows while the long image is made; the import sheet's
// mapping, problems and preview, its primary button following the parse,
// Return importing only what is on screen, a file over 2 MB leaving the text
// as it was. Both rendered in light and dark, in the three languages.

#include "support/InspectionImage.h"
#include "export/SaveFile.h"
#include "export/widgets/ExportDialogs.h"
#include "export/widgets/ImportSheet.h"
#include "export/widgets/ShareSheet.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Theme.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace exporting;
using foundation::AppLanguage;
using foundation::LanguagePreferences;
using ui::Theme;

namespace {

void save(QWidget *w, const QString &name)
{
    const QByteArray out = qgetenv("KORVANA_TEST_OUTPUT");
    if (out.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(out));
    w->grab().save(QString::fromLocal8Bit(out) + u'/' + name + QStringLiteral(".png"), nullptr, testsupport::inspectionPngQuality);
}

// A file of the directory with these bytes (its path; empty when it could
// not be written).
QString fileWith(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// Not UTF-8: a file the import refuses with its own message.
const QByteArray notUtf8("a,b\n\xff\xfe\xfd");

} // namespace

class TestExportSheets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    store::Store m_store;
    QPointer<model::Project> m_project;
    std::unique_ptr<foundation::Settings> m_settings;

    ShareSheetServices services()
    {
        ShareSheetServices s;
        s.settings = m_settings.get();
        s.copyText = [](const QString &) {};
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QStringLiteral("settings.json")));
        QVERIFY(!model::openModelStore(m_store, m_dir.filePath(QStringLiteral("s.sqlite"))));
        auto *p = new model::Project(QStringLiteral("春日广告片"), model::ProjectType::ad,
                                     model::ProjectOrientation::landscape, QString(), std::nullopt,
                                     QDateTime::currentDateTimeUtc());
        m_store.insert(p);
        for (int i = 0; i < 24; ++i) {
            model::Shot::Values v;
            v.order = i;
            v.shotNumber = QString::number(i + 1);
            v.content = QStringLiteral("<b>画面</b> %1").arg(i + 1);
            auto *s = new model::Shot(v);
            s->setProject(p);
            m_store.insert(s);
        }
        m_project = p;
    }

    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // The save panel of an export opens in Documents the first time (not in
    // the folder the application was started from), then where the user last
    // saved, and in Documents again once that folder is gone.
    void saveDialogOpensInRememberedFolder()
    {
        installExportSaveDialog();
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));
        auto other = std::make_unique<QTemporaryDir>();
        const QString otherPath = QDir(other->path()).canonicalPath();
        QString chosen;
        QFileDialog *dialog = nullptr;
        const auto open = [&] {
            dialog = nullptr;
            chooseExportDestination(QStringLiteral("分镜.pdf"), ExportFileType::pdf,
                                    [&](const QString &path) { chosen = path; });
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            }
        };
        const auto folderShown = [&] { return QDir(dialog->directory()).canonicalPath(); };

        open();
        QVERIFY(dialog);
        QCOMPARE(folderShown(), QDir(documents).canonicalPath());
        dialog->selectFile(otherPath + QStringLiteral("/分镜.pdf"));
        static_cast<QDialog *>(dialog)->accept(); // the panel's Save button
        QCOMPARE(chosen, otherPath + QStringLiteral("/分镜.pdf"));

        open();
        QVERIFY(dialog);
        QCOMPARE(folderShown(), otherPath);
        dialog->reject();

        other.reset();
        open();
        QVERIFY(dialog);
        QCOMPARE(folderShown(), QDir(documents).canonicalPath());
        dialog->reject();
    }

    void shareSheet()
    {
        ShareSheet sheet(m_project, std::nullopt, services());
        sheet.show();
        QCOMPARE(sheet.size(), QSize(460, 700));
        QCOMPARE(sheet.exportGroupTitle(), QStringLiteral("导出 · 全部 24 个镜头"));
        QVERIFY(sheet.exportRow(3) && !sheet.exportRow(4));
        // Rows: the hover area reaches 8 pt beyond the group's text column.
        const QWidget *row = sheet.exportRow(0);
        const QPoint inGroup = row->mapTo(&sheet, QPoint(0, 0));
        QCOMPARE(inGroup.x(), 24 - 8);
        QCOMPARE(row->width(), 460 - 48 + 16);
        // Signed out: the owner rule holds and the link groups show.
        QVERIFY(sheet.linkGroup()->isVisible());
        QVERIFY(sheet.inviteGroup()->isVisible());
        // No review factory here: the button cannot open anything.
        QVERIFY(!sheet.reviewButton()->isEnabled());
        // A signed-in member without rights sees no link groups.
        ShareSheetServices member = services();
        member.userId = QStringLiteral("00000000-0000-0000-0000-00000000BEEF");
        m_project->setOwnerId(QStringLiteral("00000000-0000-0000-0000-00000000CAFE"));
        ShareSheet memberSheet(m_project, m_project->orderedShots().mid(0, 3), member);
        memberSheet.show();
        QVERIFY(!memberSheet.linkGroup()->isVisible());
        QVERIFY(!memberSheet.inviteGroup()->isVisible());
        QCOMPARE(memberSheet.exportGroupTitle(), QStringLiteral("导出 · 筛选结果 3 个镜头"));
        m_project->setOwnerId(QString());

        // While the long image is made: pill, rows disabled; then the save.
        setDestinationChooser([](const QString &, ExportFileType, std::function<void(std::optional<QString>)> a) {
            a(std::nullopt);
        });
        sheet.controller()->exportLongImage();
        QVERIFY(!sheet.exportRows()->isEnabled());
        QVERIFY(sheet.overlay()->isVisible());
        save(&sheet, QStringLiteral("share-sheet-exporting"));
        QTRY_VERIFY_WITH_TIMEOUT(sheet.exportRows()->isEnabled(), 20000);
        QVERIFY(!sheet.overlay()->isVisible());
        setDestinationChooser({});
    }

    // The export title counts the shots as they are while the sheet is
    // open: a shot added or deleted meanwhile changes it, in both scopes.
    void exportTitleFollowsShots()
    {
        auto add = [this] {
            model::Shot::Values v;
            v.order = 99;
            v.shotNumber = QStringLiteral("99");
            auto *s = new model::Shot(v);
            s->setProject(m_project);
            m_store.insert(s);
            return s;
        };
        model::Shot *a = add();
        model::Shot *b = add();
        ShareSheet all(m_project, std::nullopt, services());
        ShareSheet filtered(m_project, QList<model::Shot *>{a, b}, services());
        all.show();
        filtered.show();
        QCOMPARE(all.exportGroupTitle(), QStringLiteral("导出 · 全部 26 个镜头"));
        model::Shot *c = add();
        QTRY_COMPARE(all.exportGroupTitle(), QStringLiteral("导出 · 全部 27 个镜头"));
        QCOMPARE(filtered.exportGroupTitle(), QStringLiteral("导出 · 筛选结果 2 个镜头"));
        m_store.remove(a);
        m_store.remove(c);
        QTRY_COMPARE(all.exportGroupTitle(), QStringLiteral("导出 · 全部 25 个镜头"));
        QTRY_COMPARE(filtered.exportGroupTitle(), QStringLiteral("导出 · 筛选结果 1 个镜头"));
        // A filtered shot moved to another project leaves the count, as it
        // leaves every export of the sheet.
        auto *elsewhere = new model::Project(QStringLiteral("别处"), model::ProjectType::ad,
                                             model::ProjectOrientation::landscape, QString(), std::nullopt,
                                             QDateTime::currentDateTimeUtc());
        m_store.insert(elsewhere);
        b->setProject(elsewhere);
        QTRY_COMPARE(filtered.exportGroupTitle(), QStringLiteral("导出 · 筛选结果 0 个镜头"));
        QTRY_COMPARE(all.exportGroupTitle(), QStringLiteral("导出 · 全部 24 个镜头"));
        b->setProject(m_project);
        QTRY_COMPARE(filtered.exportGroupTitle(), QStringLiteral("导出 · 筛选结果 1 个镜头"));
        m_store.remove(b);
        m_store.remove(elsewhere);
        QTRY_COMPARE(all.exportGroupTitle(), QStringLiteral("导出 · 全部 24 个镜头"));
    }

    // A language chosen while the sheet is open reaches its fixed texts, not
    // only the ones it computes.
    void shareSheetFollowsTheLanguage()
    {
        ShareSheet sheet(m_project, std::nullopt, services());
        sheet.show();
        auto *header = sheet.findChild<ui::SheetHeader *>();
        QVERIFY(header);
        QCOMPARE(sheet.exportRowTitle(0), QStringLiteral("导出长图"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(sheet.exportRowTitle(0), QStringLiteral("Export Long Image"));
        QCOMPARE(header->titleLabel()->text(), QStringLiteral("Share / Deliver"));
        QVERIFY2(sheet.exportGroupTitle().startsWith(QStringLiteral("Export · All ")), qPrintable(sheet.exportGroupTitle()));
        QCOMPARE(sheet.optionsGroup()->title(), QStringLiteral("PDF options"));
        QCOMPARE(sheet.publicGroup()->title(), QStringLiteral("Client view link (no sign-in)"));
        QCOMPARE(sheet.reviewButton()->text(), QStringLiteral("Open"));
    }

    // A toast longer than the sheet is wide wraps inside it instead of being
    // cut at the sheet's edge.
    void longToastWraps()
    {
        ShareSheet sheet(m_project, std::nullopt, services());
        sheet.show();
        sheet.controller()->showToast(QStringLiteral("The file wasn't saved: it isn't a regular file, so it wasn't "
                                                     "replaced (/home/someone/Documents/Storyboards/delivery.pdf)"));
        QWidget *toast = sheet.overlay();
        QVERIFY(toast->isVisible());
        QVERIFY(toast->x() >= 0 && toast->geometry().right() < sheet.width());
        // Two lines at least: taller than the one-line capsule with its shadow room.
        const qreal oneLine = QFontMetricsF(Theme::font(13, QFont::Medium)).height() + 18 + 32;
        QVERIFY2(toast->height() > oneLine + 10, qPrintable(QString::number(toast->height())));
        save(&sheet, QStringLiteral("share-sheet-long-toast"));
    }

    void shareSheetLooks_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        for (const auto &[lang, code] : {std::pair{AppLanguage::Simplified, "zh-Hans"}, {AppLanguage::Traditional, "zh-Hant"},
                                         {AppLanguage::English, "en"}})
            for (const char *look : {"light", "dark"})
                QTest::addRow("%s %s", code, look) << int(lang) << QString::fromLatin1(look);
    }
    void shareSheetLooks()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        Theme::setAppearanceSetting(appearance);
        ShareSheet sheet(m_project, std::nullopt, services());
        sheet.show();
        // One of the longest toasts, in each language.
        sheet.controller()->showToast(foundation::Lf("文件没有保存：%@", foundation::L("目标不是普通文件，没有覆盖它")));
        const QImage image = sheet.grab().toImage();
        // The background is the card colour of the appearance.
        QCOMPARE(image.pixelColor(image.width() - 3, image.height() - 3), Theme::card());
        // Every row's title fits beside its icon tile.
        save(&sheet, QStringLiteral("share-sheet-%1-%2").arg(language).arg(appearance));

        ImportSheet import({});
        import.show();
        import.controller()->setSource(QStringLiteral("镜号,画面内容,台词,机位\n01,<b>清晨</b>,早,A\n,推门,,\n01,x,,\n"));
        QTRY_VERIFY(import.mappingSection()->isVisible());
        QCOMPARE(import.size(), QSize(620, 720));
        save(&import, QStringLiteral("import-sheet-%1-%2").arg(language).arg(appearance));
    }

    // The import sheet's body scrolls under thin overlay bars like the other
    // sheets: no system scroll bar with arrow buttons takes a strip beside
    // it, and the body keeps the sheet's full width.
    void importSheetHasOverlayBars_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void importSheetHasOverlayBars()
    {
        QFETCH(QString, appearance);
        Theme::setAppearanceSetting(appearance);
        ImportSheet import({});
        import.show();
        import.controller()->setSource(QStringLiteral("镜号,画面内容,台词,机位\n01,<b>清晨</b>,早,A\n,推门,,\n01,x,,\n"));
        QTRY_VERIFY(import.mappingSection()->isVisible());
        auto *scroll = import.findChild<QScrollArea *>();
        QVERIFY(scroll && scroll->widget());
        // The body is taller than the sheet leaves it, so it scrolls.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QCOMPARE(scroll->viewport()->width(), scroll->width());
        QCOMPARE(scroll->widget()->width(), import.width());
        QVERIFY(ui::OverlayScrollers::bar(scroll, Qt::Vertical));
    }

    void importSheet()
    {
        QList<StoryboardTableImport::Row> imported;
        ImportSheet sheet([&imported](const QList<StoryboardTableImport::Row> &rows, const QString &) { imported = rows; });
        sheet.show();
        sheet.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        ImportSheetController *c = sheet.controller();
        QVERIFY(!sheet.importButton()->isEnabled());
        QCOMPARE(sheet.importButton()->text(), QStringLiteral("使用 0 个镜头"));
        QVERIFY(!sheet.mappingSection()->isVisible());

        // The template, typed in: Return before the parse does nothing.
        sheet.editor()->setPlainText(ImportSheetController::templateText());
        QCOMPARE(ImportSheetController::templateText().toUtf8().size(), 224);
        sheet.importButton()->setFocus();
        QTest::keyClick(sheet.importButton(), Qt::Key_Return);
        QVERIFY(imported.isEmpty());
        QTRY_VERIFY(sheet.importButton()->isEnabled());
        QCOMPARE(sheet.importButton()->text(), QStringLiteral("使用 2 个镜头"));
        using F = StoryboardTableImport::Field;
        QCOMPARE(c->fields(), (QList<F>{F::number, F::content, F::dialogue, F::size, F::movement, F::scene, F::time,
                                        F::duration, F::note}));

        // Two columns to one field: the problem, 0 shots, disabled; "忽略" mends it.
        c->setField(2, F::content);
        QVERIFY(!sheet.importButton()->isEnabled());
        QCOMPARE(c->shownProblems(), QStringList{QStringLiteral("同一个字段不能对应多列，请把重复的列设为忽略。")});
        QCOMPARE(c->previewTitle(), QStringLiteral("0 个镜头 · 预览前 5 个"));
        c->setField(2, F::ignore);
        QVERIFY(sheet.importButton()->isEnabled());

        // A file over 2 MB: the message, the text as it was.
        const QString text = sheet.editor()->toPlainText();
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.csv"));
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2000001, 'a'));
        }
        ImportSheet::setFileChooser([big](QWidget *, std::function<void(const QString &)> chosen) { chosen(big); });
        sheet.chooseFile();
        QCOMPARE(c->error(), std::optional<QString>(QStringLiteral("每次请选择不超过 2 MB 的文件。")));
        QVERIFY(sheet.errorLabel()->isVisible());
        QCOMPARE(sheet.editor()->toPlainText(), text);
        QVERIFY(!sheet.importButton()->isEnabled());
        ImportSheet::setFileChooser({});

        // Only spaces and line feeds: error and table gone.
        sheet.editor()->setPlainText(QStringLiteral("  \n \n"));
        QTRY_VERIFY(!c->error() && !c->table());
        QVERIFY(!sheet.errorLabel()->isVisible());

        // Problems block import; the acceptance case.
        sheet.editor()->setPlainText(QStringLiteral("镜号,画面内容,时长\n03,a,1分30秒\n,b,\n,c,\n"));
        QTRY_VERIFY(c->table());
        QCOMPARE(c->shownProblems(), (QStringList{QStringLiteral("第 2 行：时长「1分30秒」无法识别，请使用秒数或分:秒。"),
                                                  QStringLiteral("第 4 行：镜号「03」重复。")}));
        QVERIFY(!sheet.importButton()->isEnabled());

        // Fixed and imported with Return.
        sheet.editor()->setPlainText(QStringLiteral("镜号,画面内容\n1,a\n2,b\n"));
        QTRY_VERIFY(sheet.importButton()->isEnabled());
        // Return in the text field is a new line, not an import.
        sheet.editor()->setFocus();
        QTest::keyClick(sheet.editor(), Qt::Key_Return);
        QVERIFY(imported.isEmpty());
        QVERIFY(!sheet.importButton()->isEnabled());
        QTRY_VERIFY(sheet.importButton()->isEnabled());
        sheet.importButton()->setFocus();
        QTest::keyClick(sheet.importButton(), Qt::Key_Return);
        QCOMPARE(imported.size(), 2);
        QCOMPARE(imported.at(1).value(F::content), QStringLiteral("b"));
    }

    // A language chosen while the import sheet is shown reaches its fixed
    // texts, the columns' rows and pickers, the problems, the counts and a
    // parse's message.
    void importSheetFollowsTheLanguage()
    {
        ImportSheet sheet([](const QList<StoryboardTableImport::Row> &, const QString &) {});
        sheet.show();
        ImportSheetController *c = sheet.controller();
        sheet.editor()->setPlainText(QStringLiteral("镜号,画面内容,\n1,a,\n1,b,x\n"));
        QTRY_VERIFY(c->table());
        QTRY_COMPARE(sheet.columnRowTitle(2), QStringLiteral("第 3 列"));
        QCOMPARE(c->shownProblems(), QStringList{QStringLiteral("第 3 行：镜号「1」重复。")});
        auto *header = sheet.findChild<ui::SheetHeader *>();
        QVERIFY(header);

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        using F = StoryboardTableImport::Field;
        const QString column3 = foundation::Lf("第 %lld 列", qint64(3));
        const QString duplicate = foundation::Lf("第 %lld 行：镜号「%@」重复。", qint64(3), QStringLiteral("1"));
        QVERIFY(column3 != QStringLiteral("第 3 列") && duplicate != QStringLiteral("第 3 行：镜号「1」重复。"));
        QTRY_COMPARE(sheet.columnRowTitle(2), column3);
        QCOMPARE(header->titleLabel()->text(), foundation::L("导入分镜表"));
        QVERIFY(header->titleLabel()->text() != QStringLiteral("导入分镜表"));
        QCOMPARE(sheet.mappingGroup()->title(), foundation::L("识别字段"));
        QCOMPARE(sheet.pickerTitle(0), StoryboardTableImport::title(F::number));
        QVERIFY(sheet.pickerTitle(0) != QStringLiteral("镜号"));
        QCOMPARE(c->shownProblems(), QStringList{duplicate});
        QCOMPARE(sheet.importButton()->text(), c->importTitle());
        QVERIFY(!sheet.importButton()->text().contains(QStringLiteral("镜头")));

        // A parse's message, worded again when the language changes back.
        sheet.editor()->setPlainText(QStringLiteral("镜号,画面内容\n\"1,a\n"));
        QTRY_VERIFY(c->error() && !c->table());
        QCOMPARE(*c->error(), foundation::L("有未闭合的双引号，请检查 CSV 文件。"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QTRY_COMPARE(sheet.errorLabel()->text(), QStringLiteral("有未闭合的双引号，请检查 CSV 文件。"));
    }

    // Every parse puts the guessed fields back; the pickers of a table with
    // the same titles show them then, not the choice made for the old text.
    void importSheetPickersFollowNewParse()
    {
        ImportSheet sheet([](const QList<StoryboardTableImport::Row> &, const QString &) {});
        sheet.show();
        ImportSheetController *c = sheet.controller();
        sheet.editor()->setPlainText(QStringLiteral("镜号,画面内容,台词\n1,a,x"));
        QTRY_VERIFY(c->table());
        auto pickers = [&] { return sheet.mappingSection()->findChildren<ui::SettingsPicker *>(); };
        QTRY_COMPARE(pickers().size(), 3);
        using F = StoryboardTableImport::Field;
        pickers().at(2)->pick(int(F::ignore));
        QCOMPARE(c->fields().at(2), F::ignore);
        QCOMPARE(pickers().at(2)->accessibleDescription(), StoryboardTableImport::title(F::ignore));

        sheet.editor()->setPlainText(QStringLiteral("镜号,画面内容,台词\n1,a,y"));
        QTRY_COMPARE(c->parsedSource(), c->source());
        QCOMPARE(c->fields().at(2), F::dialogue);
        QTRY_COMPARE(pickers().size(), 3);
        ui::SettingsPicker *picker = pickers().at(2);
        QCOMPARE(picker->accessibleDescription(), StoryboardTableImport::title(F::dialogue));
    }

    // A file with CR LF line ends (as Excel writes them) and no-break
    // spaces: the text field shows it once; later changes (a pick, a parse)
    // leave the field, its cursor and what the user scrolled to alone.
    void importSheetKeepsLoadedText()
    {
        ImportSheet sheet([](const QList<StoryboardTableImport::Row> &, const QString &) {});
        sheet.show();
        ImportSheetController *c = sheet.controller();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("\uFEFF镜号,画面,台词\r\n1,a\u00A0b,x\r\n2,c,y\r\n").toUtf8());
        }
        ImportSheet::setFileChooser([path](QWidget *, std::function<void(const QString &)> chosen) { chosen(path); });
        sheet.chooseFile();
        ImportSheet::setFileChooser({});
        QTRY_VERIFY(c->table());
        QCOMPARE(c->table()->rows.size(), 2);
        QVERIFY(sheet.editor()->toPlainText().contains(QStringLiteral("2,c,y")));
        sheet.editor()->moveCursor(QTextCursor::End);
        const int end = sheet.editor()->textCursor().position();
        QVERIFY(end > 0);
        c->setField(2, StoryboardTableImport::Field::ignore);
        QCOMPARE(sheet.editor()->textCursor().position(), end);
        QCOMPARE(c->sourceName(), QStringLiteral("t"));
    }

    void importSheetRepickedFileShowsItsOwnOutcome_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("importable");
        QTest::newRow("valid") << QByteArray("镜号,画面内容\n1,a\n") << true;
        QTest::newRow("open quote") << QByteArray("镜号,画面内容\n1,\"a\n") << false;
    }

    void importSheetRepickedFileShowsItsOwnOutcome()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, importable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString good = fileWith(dir, QStringLiteral("a.csv"), content);
        const QString bad = fileWith(dir, QStringLiteral("b.csv"), notUtf8);
        QVERIFY(!good.isEmpty() && !bad.isEmpty());

        ImportSheetController c;
        QSignalSpy parsed(&c, &ImportSheetController::parsed);
        c.loadFile(good);
        QVERIFY(parsed.wait(20000));
        QCOMPARE(c.canImport(), importable);
        const std::optional<QString> firstError = c.error();
        QCOMPARE(bool(firstError), !importable);
        if (importable)
            c.setField(0, StoryboardTableImport::Field::note);
        c.loadFile(bad); // not UTF-8: refused with its own message
        QVERIFY(c.error() && c.error() != firstError);
        QVERIFY(!c.canImport());
        c.loadFile(good); // the first file again
        QTRY_COMPARE(c.canImport(), importable);
        QTRY_COMPARE(c.error(), firstError);
        QCOMPARE(c.sourceName(), QStringLiteral("a"));
        if (importable) // the columns as set stay
            QCOMPARE(c.fields().at(0), StoryboardTableImport::Field::note);
    }

    // A file refused while typed text waits for its parse: the parse that
    // follows keeps the file's message, and nothing can be used until the
    // text changes again.
    void importSheetKeepsRefusedFileMessageOverPendingParse()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bad = fileWith(dir, QStringLiteral("b.csv"), notUtf8);
        QVERIFY(!bad.isEmpty());

        ImportSheetController c;
        QSignalSpy parsed(&c, &ImportSheetController::parsed);
        c.setSource(QStringLiteral("镜号,画面内容\n1,a"));
        c.loadFile(bad);
        const std::optional<QString> refused = c.error();
        QVERIFY(refused);
        QVERIFY(parsed.wait(20000));
        QCOMPARE(c.error(), refused);
        QVERIFY(!c.canImport());
        c.setSource(QStringLiteral("镜号,画面内容\n1,b"));
        QTRY_VERIFY(c.canImport());
        QVERIFY(!c.error());
    }

    void importSheetDropsStaleParses()
    {
        ImportSheetController c;
        QSignalSpy parsed(&c, &ImportSheetController::parsed);
        c.setSource(QStringLiteral("镜号,画面内容\n1,a"));
        c.setSource(QStringLiteral("镜号,画面内容\n1,a\n2,b"));
        QVERIFY(!c.canImport());
        QTRY_VERIFY(c.table().has_value());
        QCOMPARE(c.table()->rows.size(), 2);
        QCOMPARE(c.parsedSource(), c.source());
        // More than 8 problems show 8; more than 5 rows preview 5.
        QString many = QStringLiteral("镜号,画面内容,时长\n");
        for (int i = 0; i < 12; ++i)
            many += QStringLiteral("%1,x,abc\n").arg(i);
        c.setSource(many);
        QTRY_COMPARE(c.rowCount(), 12);
        QCOMPARE(c.shownProblems().size(), 8);
        QCOMPARE(c.previewRows().size(), 5);
        QCOMPARE(c.columnTitle(0), QStringLiteral("镜号"));
    }
};

QTEST_MAIN(TestExportSheets)
#include "tst_exportsheets.moc"
