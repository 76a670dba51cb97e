// The interface language switched while the main window is open: what is on
// screen speaks the new language at once (undo titles, the sidebar, the
// account menu, the settings page where the language is chosen), a failed
// sign-in reads in that language rather than in the service's English, the
// file choosers (the reference images' one, made ahead and kept, too) word
// their side list in the language of now and show their files' sizes,
// kinds and dates whole,
// and the English words fit and read naturally. Signed in to the local backend
// fixture (KORVANA_TEST_NEEDS_BACKEND).

#include "support/InspectionImage.h"
#include "app/MainWindowHarness.h"
#include "export/SaveFile.h"
#include "export/widgets/ExportDialogs.h"
#include "shots/editing/widgets/ReferenceImagePicker.h"
#include "ui/controls/FileDialogFolder.h"
#include "support/TestSupport.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/UndoManager.h"
#include "home/widgets/HomeSections.h"
#include "home/widgets/HomeView.h"
#include "model/ShotStatus.h"
#include "settings/SettingsSection.h"
#include "settings/widgets/AccountCardViews.h"
#include "settings/widgets/ProfilePage.h"
#include "settings/widgets/SettingsView.h"
#include "shots/editing/widgets/WindowUndo.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/TableStyle.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "ui/controls/TextField.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/Theme.h"
#include "window/widgets/AccountMenu.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/Sidebar.h"
#include "workspace/ShotAreaController.h"
#include "workspace/widgets/ShotArea.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

using namespace apptest;
using foundation::AppLanguage;
using workspace::ShotArea;

namespace {

void grab(QWidget *window, const char *name)
{
    testsupport::saveInspection(window->grab(), QStringLiteral("/livelanguage-%1.png").arg(QLatin1String(name)));
}

void choose(AppLanguage language)
{
    foundation::LanguagePreferences::instance().setSelection(language);
}

// The texts of the visible labels under a widget.
QStringList shownLabels(QWidget *root)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
}

// The entries of a file chooser's side list.
QStringList sideList(QFileDialog *dialog)
{
    QStringList out;
    auto *side = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    if (!side || !side->model())
        return {QStringLiteral("<no side list>")};
    for (int row = 0; row < side->model()->rowCount(); ++row)
        out << side->model()->index(row, 0).data().toString();
    return out;
}

// The texts of a chooser's detailed list (size, kind, date) that are wider
// than their column (cut with "…"), or why none can be read; empty when all
// read whole.
QStringList cutTexts(QFileDialog *dialog, int expectedFiles)
{
    auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list || !list->isVisible())
        return {QStringLiteral("<no detailed list>")};
    const QModelIndex root = list->rootIndex();
    const QFontMetrics fm(list->font());
    // The inner margin an item view keeps on each side of a text.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    QStringList cut;
    int files = 0;
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
        const QModelIndex size = list->model()->index(row, 1, root);
        const QString kind = ui::fileListText(list->model()->index(row, 2, root));
        if (kind == foundation::L("文件夹") || size.data().toString().isEmpty())
            continue; // a folder, or a size not read yet
        ++files;
        for (int column : {1, 2, 3}) {
            const QString text = ui::fileListText(list->model()->index(row, column, root));
            const int needed = fm.horizontalAdvance(text) + 2 * margin;
            if (needed > list->header()->sectionSize(column))
                cut << QStringLiteral("%1 (%2 > %3)").arg(text).arg(needed).arg(list->header()->sectionSize(column));
        }
    }
    if (files < expectedFiles)
        return {QStringLiteral("<%1 of %2 files read>").arg(files).arg(expectedFiles)};
    return cut;
}

} // namespace

class TestLiveLanguage : public QObject
{
    Q_OBJECT

    static ShotArea *shotArea(MainWindowHarness &h)
    {
        return h.root() ? qobject_cast<ShotArea *>(h.root()->detail()->current()) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (backendtest::api().isEmpty())
            QSKIP("no backend fixture");
        choose(AppLanguage::Simplified);
    }
    void cleanup() { choose(AppLanguage::Simplified); }

    // The first test of the program: the user has one project with one
    // shot, and the home page counts both in the singular.
    void homeCountsOneProject()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        h.project(QStringLiteral("独苗"), {QStringLiteral("一")});
        h.controller()->showHome();
        home::HomeView *home = nullptr;
        QTRY_VERIFY((home = h.window->findChild<home::HomeView *>()) && home->isVisible());
        QTRY_COMPARE(home->controller()->projectCount(), 1);
        QTRY_VERIFY2(home->dateLine()->text().endsWith(QStringLiteral(" · 1 个进行中的项目")),
                     qPrintable(home->dateLine()->text()));
        choose(AppLanguage::English);
        QTRY_VERIFY2(home->dateLine()->text().endsWith(QStringLiteral(" · 1 project in progress")),
                     qPrintable(home->dateLine()->text()));
        grab(h.window, "home-en");
        // Its one shot, likewise.
        QVERIFY2(home->continueCard()->subtitle().contains(QStringLiteral(" · 1 shot · ")),
                 qPrintable(home->continueCard()->subtitle()));
        home::ProjectCard *card = home->findChild<home::ProjectCard *>();
        QVERIFY(card);
        QTRY_VERIFY2(card->subtitle().endsWith(QStringLiteral(" · 1 shot")), qPrintable(card->subtitle()));
        h.project(QStringLiteral("双胞"), {QStringLiteral("二")});
        h.controller()->refresh(true);
        QTRY_COMPARE(home->controller()->projectCount(), 2);
        QTRY_VERIFY2(home->dateLine()->text().endsWith(QStringLiteral(" · 2 projects in progress")),
                     qPrintable(home->dateLine()->text()));
    }

    // With a project open, an undo step recorded and the account menu and
    // the settings shown: a switch of language reaches every one of them.
    void openViewsFollowTheSwitch()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("换语"), {QStringLiteral("一")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->controller()->canEdit());
        QAction *undo = h.window->windowUndo()->undoAction();
        QAction *redo = h.window->windowUndo()->redoAction();
        area->controller()->addShot();
        QTRY_COMPARE(undo->text(), QStringLiteral("撤销 加镜头"));
        auto *heading = h.root()->sidebar()->findChild<QLabel *>(QStringLiteral("currentProjectTitle"));
        QVERIFY(heading && heading->isVisible());
        QCOMPARE(heading->text(), QStringLiteral("当前项目"));

        choose(AppLanguage::English);
        QTRY_COMPARE(undo->text(), QStringLiteral("Undo Add Shot"));
        QTRY_COMPARE(heading->text(), QStringLiteral("Current Project"));
        // Undone, the step's redo is the deletion of the added shot.
        h.window->undoManager()->undo();
        QTRY_COMPARE(redo->text(), QStringLiteral("Redo Delete Shot"));
        choose(AppLanguage::Traditional);
        QTRY_COMPARE(redo->text(), QStringLiteral("重做 刪除鏡頭"));
        QTRY_COMPARE(heading->text(), QStringLiteral("目前專案"));

        // The account menu, open, with the appearance following the system.
        ui::Theme::setAppearanceSetting(QStringLiteral("system"));
        choose(AppLanguage::Simplified);
        window::AccountMenuOverlay *menu = h.root()->accountMenu();
        QTest::mouseClick(h.root()->sidebar()->accountButton(), Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        h.controller()->setAccountShowAppearance(true);
        QTRY_COMPARE(menu->appearanceRow()->trailing(), QStringLiteral("跟随系统"));
        choose(AppLanguage::Traditional);
        QTRY_COMPARE(menu->appearanceRow()->trailing(), QStringLiteral("跟隨系統"));
        QTRY_COMPARE(menu->appearanceChoices().first()->title(), QStringLiteral("跟隨系統"));
        grab(h.window, "account-menu-zh-Hant");
        choose(AppLanguage::English);
        QTRY_COMPARE(menu->appearanceRow()->trailing(), QStringLiteral("Follow system"));
        QTRY_COMPARE(menu->appearanceChoices().first()->title(), QStringLiteral("Follow system"));
        // The longer English value is shown whole: the menu grows for it.
        QTRY_COMPARE(menu->appearanceRow()->shownTrailing(), QStringLiteral("Follow system"));
        QVERIFY(menu->appearanceRow()->titleRect().right() < menu->appearanceRow()->width());
        h.controller()->setShowAccountMenu(false);

        // The settings' General page, where the language is chosen.
        choose(AppLanguage::Simplified);
        h.controller()->openSettings(settings::SettingsSection::General);
        settings::SettingsView *view = nullptr;
        QTRY_VERIFY((view = h.window->findChild<settings::SettingsView *>()) && view->isVisible()
                    && view->currentPage());
        QTRY_VERIFY(shownLabels(view->currentPage()).contains(QStringLiteral("语言")));
        choose(AppLanguage::English);
        QTRY_VERIFY2(shownLabels(view->currentPage()).contains(QStringLiteral("Language")),
                     qPrintable(shownLabels(view->currentPage()).join(u'|')));
        QVERIFY(!shownLabels(view->currentPage()).contains(QStringLiteral("语言")));
        QTRY_COMPARE(view->pageTitle(), QStringLiteral("General"));
        grab(h.window, "settings-general-en");
        choose(AppLanguage::Traditional);
        QTRY_VERIFY(shownLabels(view->currentPage()).contains(QStringLiteral("語言")));
        QVERIFY(!shownLabels(view->currentPage()).contains(QStringLiteral("Language")));
    }

    // The file choosers follow the language chosen while the window is
    // open: the reference images' chooser (made ahead, a few seconds after
    // the start, in the language of then, and kept) as the save and open
    // choosers made when asked, its side list naming the computer in the
    // language of now. In their detailed list the size, kind and date
    // columns are as wide as their longest text ("999 位元組" read "9…組").
    void choosersFollowTheSwitch_data()
    {
        QTest::addColumn<QList<int>>("languages"); // the first at the start
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QStringList>("notShown");
        QTest::newRow("zh-Hans, en, zh-Hant") << QList<int>{int(AppLanguage::Simplified), int(AppLanguage::English),
                                                           int(AppLanguage::Traditional)}
                                              << "電腦" << QStringList{"计算机", "Computer"};
        QTest::newRow("zh-Hant, zh-Hans") << QList<int>{int(AppLanguage::Traditional), int(AppLanguage::Simplified)}
                                          << "计算机" << QStringList{"電腦", "Computer"};
        QTest::newRow("zh-Hans, en") << QList<int>{int(AppLanguage::Simplified), int(AppLanguage::English)}
                                     << "Computer" << QStringList{"计算机", "電腦"};
    }
    void choosersFollowTheSwitch()
    {
        QFETCH(QList<int>, languages);
        QFETCH(QString, computer);
        QFETCH(QStringList, notShown);
        // As the application does at its start: Qt's own texts follow the
        // interface language.
        app::followInterfaceLanguage();
        exporting::installExportSaveDialog();
        choose(AppLanguage(languages.first()));
        // A folder of files whose sizes read long in every language (each
        // chooser lists the two of its kind).
        QTemporaryDir folder;
        for (const auto &[name, bytes] : {std::pair{"frame.png", 999}, std::pair{"take.png", 987654},
                                          std::pair{"board.pdf", 1000}, std::pair{"plan.pdf", 987654}}) {
            QFile f(folder.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(bytes));
        }
        const int files = 2;

        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        QTRY_VERIFY_WITH_TIMEOUT(shots::editing::referenceImageDialog(), app::MainWindow::imageChooserWarmUpMs + 3000);
        for (int language : languages.mid(1))
            choose(AppLanguage(language));
        const auto check = [&](QFileDialog *dialog, const char *which) {
            dialog->setDirectory(folder.path());
            QTRY_VERIFY2(sideList(dialog).contains(computer),
                         qPrintable(QLatin1String(which) + QStringLiteral(": ") + sideList(dialog).join(u'|')));
            for (const QString &other : notShown)
                QVERIFY2(!sideList(dialog).contains(other), qPrintable(QLatin1String(which) + QStringLiteral(": ") + other));
            QTRY_VERIFY2(cutTexts(dialog, files).isEmpty(),
                         qPrintable(QLatin1String(which) + QStringLiteral(": ") + cutTexts(dialog, files).join(u'|')));
            testsupport::saveInspection(dialog->grab(), QStringLiteral("/livelanguage-chooser-%1-%2.png")
                                                            .arg(QLatin1String(which), QString(QLatin1String(QTest::currentDataTag()))
                                                                                           .remove(u' ').replace(u',', u'_')));
        };

        // The reference images' chooser, as a table cell opens it.
        shots::editing::chooseReferenceImageFiles(h.window, [](const QStringList &) {});
        QFileDialog *images = shots::editing::referenceImageDialog();
        QTRY_VERIFY(images->isVisible());
        check(images, "images");
        images->reject();
        QTRY_VERIFY(!images->isVisible());

        // The save chooser of an export.
        exporting::chooseExportDestination(QStringLiteral("分镜.pdf"), exporting::ExportFileType::pdf,
                                           [](const QString &) {});
        QFileDialog *save = nullptr;
        QTRY_VERIFY((save = findShown<QFileDialog>()));
        check(save, "save");
        save->reject();
        QTRY_VERIFY(!findShown<QFileDialog>());

        // The profile picture's chooser, from the settings' profile page.
        h.controller()->openSettings(settings::SettingsSection::Profile);
        settings::ProfilePage *profile = nullptr;
        QTRY_VERIFY((profile = h.window->findChild<settings::ProfilePage *>()) && profile->isVisible());
        QTRY_VERIFY(profile->changeButton()->isVisible() && profile->changeButton()->isEnabled());
        QTest::mouseClick(profile->changeButton(), Qt::LeftButton);
        QFileDialog *avatar = nullptr;
        QTRY_VERIFY((avatar = findShown<QFileDialog>()));
        check(avatar, "avatar");
        avatar->reject();
        QTRY_VERIFY(!findShown<QFileDialog>());
        h.controller()->setShowSettings(false);
    }

    // Icon buttons name their action in their tooltip, in the language
    // chosen while the window is open, also when the switch leaves the
    // window's layout as it was.
    void tooltipsFollowTheSwitch_data()
    {
        QTest::addColumn<bool>("library");   // on the project library, else on the home page
        QTest::addColumn<QString>("button"); // object name
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("tip");
        QTest::newRow("sidebar toggle zh-Hant") << false << QStringLiteral("sidebarToggle")
                                                << int(AppLanguage::Traditional) << QStringLiteral("隱藏側邊欄");
        QTest::newRow("sidebar toggle en") << false << QStringLiteral("sidebarToggle") << int(AppLanguage::English)
                                           << QStringLiteral("Hide Sidebar");
        QTest::newRow("join project zh-Hant") << true << QStringLiteral("joinProjectButton")
                                              << int(AppLanguage::Traditional) << QStringLiteral("加入專案");
        QTest::newRow("join project en") << true << QStringLiteral("joinProjectButton") << int(AppLanguage::English)
                                         << QStringLiteral("Join Project");
    }
    void tooltipsFollowTheSwitch()
    {
        QFETCH(bool, library);
        QFETCH(QString, button);
        QFETCH(int, language);
        QFETCH(QString, tip);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        if (library)
            h.controller()->showLibrary();
        else
            h.controller()->showHome();
        QWidget *shown = nullptr;
        QTRY_VERIFY((shown = h.window->findChild<QWidget *>(button)) && shown->isVisible());
        const QString before = shown->toolTip();
        QVERIFY(!before.isEmpty());
        choose(AppLanguage(language));
        QTRY_COMPARE(shown->toolTip(), tip);
        choose(AppLanguage::Simplified);
        QTRY_COMPARE(shown->toolTip(), before);
    }

    // The current password is proven by signing in with it: a wrong one
    // says so in the interface language, not in the service's English.
    void wrongCurrentPasswordReadsInTheLanguage()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        choose(AppLanguage::English);
        h.controller()->openSettings(settings::SettingsSection::Security);
        settings::SettingsView *view = nullptr;
        settings::ChangePasswordCard *card = nullptr;
        QTRY_VERIFY((view = h.window->findChild<settings::SettingsView *>()) && view->currentPage()
                    && (card = view->currentPage()->findChild<settings::ChangePasswordCard *>()));
        const QStringList typed{QStringLiteral("not-the-password"), QStringLiteral("next-pass-7"),
                                QStringLiteral("next-pass-7")};
        for (int i = 0; i < typed.size(); ++i) {
            QLineEdit *edit = card->field(i);
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClicks(edit, typed.at(i));
        }
        QTRY_VERIFY(card->submitButton()->isEnabled());
        QTest::mouseClick(card->submitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->toastText(), QStringLiteral("Incorrect email or password."), 15000);
        grab(h.window, "password-en");
        // Still signed in with the old password.
        QVERIFY(h.auth->session());
    }

    // One English word for each shot status, the same in every count that
    // names it ("Filmed 1/9", "Pending 2"), as the status itself reads in
    // the table and on the board.
    void statusWordsAgreeInEnglish_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("area");
        QTest::newRow("schedule filmed") << "已拍 %lld/%lld" << "shot" << "shootdays_schedule";
        QTest::newRow("export filmed") << "已拍 %lld/%lld" << "shot" << "export";
        QTest::newRow("home filmed") << "已拍 %lld" << "shot" << "home";
        QTest::newRow("home pending") << "待拍 %lld" << "pending" << "home";
        QTest::newRow("export pending") << "待拍 %lld" << "pending" << "export";
        QTest::newRow("home reshoot") << "需重拍 %lld" << "reshoot" << "home";
        QTest::newRow("export reshoot") << "需重拍 %lld" << "reshoot" << "export";
        QTest::newRow("export cancelled") << "已取消 %lld" << "cancelled" << "export";
    }
    void statusWordsAgreeInEnglish()
    {
        QFETCH(QString, key);
        QFETCH(QString, status);
        QFETCH(QString, area);
        choose(AppLanguage::English);
        const std::optional<model::ShotStatus> s = model::ShotStatus::fromRawValue(status);
        QVERIFY(s);
        const QString word = s->label();
        QVERIFY(!word.isEmpty() && word.at(0).isUpper());
        const QString counted =
            foundation::localization::lookupTextIn(area.toLatin1().constData(), QStringLiteral("en"), key);
        QCOMPARE(counted.section(u' ', 0, -2), word);
        // "Shot" is the thing counted everywhere else: never a status.
        QVERIFY(word != QStringLiteral("Shot"));
    }

    // A window started in each language and made as small as it goes, light
    // and dark: the header's mode tabs show whole, and neither the add-shot
    // button nor the toolbar lies over them or over each other.
    void smallestWindowShowsEveryTab_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        for (const auto &[tag, language] : {std::pair{"zh-Hans", AppLanguage::Simplified},
                                            std::pair{"zh-Hant", AppLanguage::Traditional},
                                            std::pair{"en", AppLanguage::English}})
            for (const char *appearance : {"light", "dark"})
                QTest::addRow("%s %s", tag, appearance) << int(language) << QString::fromLatin1(appearance);
    }
    void smallestWindowShowsEveryTab()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        choose(AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("最小"), {QStringLiteral("一")});
        h.controller()->openProject(p);
        ShotArea *area = nullptr;
        QTRY_VERIFY((area = shotArea(h)) && area->toolbar()->isVisible());
        h.window->resize(h.window->minimumSize());
        QTRY_COMPARE(h.root()->width(), 920);
        auto fault = [&]() -> QString {
            area = shotArea(h);
            if (!area)
                return QStringLiteral("no shot area");
            QWidget *tabs = area->tabBar();
            const QRect t(tabs->mapTo(area, QPoint()), tabs->size());
            const QRect add(area->addShotButton()->mapTo(area, QPoint()), area->addShotButton()->size());
            const QRect tools = area->toolbar()->geometry();
            if (tabs->width() < tabs->sizeHint().width())
                return QStringLiteral("tabs clipped: %1 of %2").arg(tabs->width()).arg(tabs->sizeHint().width());
            if (t.right() >= tools.left())
                return QStringLiteral("tabs under the toolbar");
            if (area->addShotButton()->isVisible() && (add.intersects(tools) || t.right() >= add.left()))
                return QStringLiteral("add-shot button over the tabs or the toolbar");
            if (tools.right() >= area->width())
                return QStringLiteral("toolbar past the edge");
            return QString();
        };
        QTRY_VERIFY2(fault().isEmpty(), qPrintable(fault()));
        testsupport::saveInspection(h.window->grab(), QStringLiteral("/livelanguage-smallest-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // In English the shot number's header shows whole at the column's width.
    void numberHeaderFitsInEnglish()
    {
        choose(AppLanguage::English);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("表头"), {QStringLiteral("一")});
        h.controller()->openProject(p);
        h.controller()->setMode(workspace::AuthoringMode::Table);
        shots::table::NativeShotTable *table = nullptr;
        QTRY_VERIFY((table = h.window->findChild<shots::table::NativeShotTable *>()) && table->isVisible());
        shots::table::NativeShotTableCoordinator *c = table->coordinator();
        int num = -1;
        QTRY_VERIFY((num = c->columnIndex(shots::table::columnId::num())) >= 0);
        const shots::table::TableColumnInfo &column = c->columns().at(num);
        const QString title = c->shownTitle(num);
        QVERIFY(!title.isEmpty());
        QVERIFY2(!title.contains(QChar(0x2026)), qPrintable(title));
        const double room = column.width - column.leadingInset;
        QVERIFY2(QFontMetricsF(shots::table::tableHeaderFont()).horizontalAdvance(title) <= room - 8,
                 qPrintable(title + QStringLiteral(" in ") + QString::number(room)));
    }
};

QTEST_MAIN(TestLiveLanguage)
#include "tst_livelanguage.moc"
