// The interface language switched while the main window is open: what is on
// screen speaks the new language at once (undo titles, the sidebar, the
// account menu, the settings page where the language is chosen), a failed
// sign-in reads in that language rather than in the service's English, and
// the English words fit and read naturally. Signed in to the local backend
// fixture (KORVANA_TEST_NEEDS_BACKEND).

#include "support/InspectionImage.h"
#include "app/MainWindowHarness.h"
#include "support/TestSupport.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/UndoManager.h"
#include "home/widgets/HomeSections.h"
#include "home/widgets/HomeView.h"
#include "model/ShotStatus.h"
#include "settings/SettingsSection.h"
#include "settings/widgets/AccountCardViews.h"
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
