// Escape in the application's main window (KORVANA_TEST_NEEDS_BACKEND):
// the key is pressed where the keyboard is, as a person presses it, and
// closes what is open over the window: the call sheet's crew picker, the
// comments sheet of a shot, also right after a comment was sent (its member
// picker first, when open), the settings from a text field of theirs, a
// sheet from a text field of its own (a list of the field's own first), and
// the settings right after their shortcut.

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QJsonObject>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>

#include "app/MainWindowHarness.h"
#include "cloudsync/CloudSyncTestUtil.h"

#include "collab/CommentsController.h"
#include "collab/widgets/CommentsSheet.h"
#include "members/widgets/AddMemberSheet.h"
#include "members/widgets/MembersView.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "settings/widgets/SettingsView.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/columns/widgets/BatchBar.h"
#include "shots/columns/widgets/BatchTagsPanel.h"
#include "shots/editing/widgets/TagField.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"
#include "shootdays/callsheet/widgets/LocationPickerSheet.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Sheets.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"
#include "workspace/ShotAreaController.h"
#include "workspace/widgets/ShotArea.h"
#include "workspace/AuthoringMode.h"

using apptest::MainWindowHarness;
using shootdays::callsheet::CallSheetView;

namespace {

// Escape where the keyboard is (the window itself when nothing in it has
// the focus).
void pressEscape(QWidget *window)
{
    QTest::keyClick(apptest::focusOr(window), Qt::Key_Escape);
}

// One click where a person clicks: sent to the window at that point.
void clickAt(QWidget *window, QWidget *target)
{
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
}

} // namespace

class TestEscapeCloses : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowHarness> m_h;
    synctest::TestUser m_crew;

    collab::CommentsSheet *commentsSheet() const { return apptest::findShown<collab::CommentsSheet>(); }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_h = std::make_unique<MainWindowHarness>();
        QVERIFY(m_h->showWorkspace());
        m_crew = synctest::newUser(this, "crew", QStringLiteral("灯光师小林"));
    }

    void cleanupTestCase() { m_h.reset(); }

    // Nothing of one test stays open for the next.
    void cleanup()
    {
        m_h->controller()->setCommentShot(nullptr);
        m_h->controller()->setShowSettings(false);
        m_h->controller()->setPermissionProject(nullptr);
        const QList<ui::SheetPresenter::Entry> open = m_h->root()->sheetPresenter()->stack();
        for (const auto &entry : open)
            if (entry.dismiss)
                entry.dismiss();
        m_h->controller()->setMode(workspace::AuthoringMode::Table);
        if (auto *area = qobject_cast<workspace::ShotArea *>(m_h->root()->detail()->current()))
            area->controller()->setManageMode(false);
        QTRY_VERIFY(m_h->root()->sheetPresenter()->stack().isEmpty());
        QTRY_VERIFY(!apptest::findShown<QWidget>(QStringLiteral("memberPicker")));
        QTRY_VERIFY(!apptest::findShown<settings::SettingsView>());
        // (A popover that held the activation gives it back to no window
        // here, where no window manager runs.)
        if (QApplication::activeWindow() != m_h->window) {
            m_h->window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_h->window));
        }
    }

    // The crew user made a member of the project on the backend, and the
    // window's copy of the project told.
    void addCrewMember(model::Project *p)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!synctest::serviceSelect(QStringLiteral("projects"),
                                                          QStringLiteral("id=eq.") + synctest::lower(p->remoteId()))
                                      .isEmpty(),
                                 20000);
        backendtest::await(apptest::sharedClient()
                               ->from(QStringLiteral("memberships"))
                               .insert(QJsonObject{{"project_id", synctest::lower(p->remoteId())},
                                                   {"user_id", synctest::lower(m_crew.id())},
                                                   {"permission", "viewer"},
                                                   {"display_name", QStringLiteral("灯光师小林")}})
                               .execute());
        backendtest::await(m_h->controller()->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(p->members().cbegin(), p->members().cend(),
                                             [](const model::Membership *m) { return m->isLive(); }),
                                 20000);
    }

    // A new project of the user, on the backend, opened on its call sheet
    // with one shoot day.
    void openCallSheetWithADay(const QString &name, CallSheetView **shown)
    {
        model::Project *p = m_h->project(name, {QStringLiteral("一")});
        QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 20000);
        m_h->controller()->openProject(p);
        m_h->controller()->setMode(workspace::AuthoringMode::CallSheet);
        CallSheetView *view = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((view = [this, p]() -> CallSheetView * {
                                     for (CallSheetView *v : m_h->root()->findChildren<CallSheetView *>())
                                         if (v->isVisible() && v->controller() && v->controller()->project() == p)
                                             return v;
                                     return nullptr;
                                 }()),
                                 20000);
        view->controller()->createShootDay();
        QTRY_VERIFY_WITH_TIMEOUT(view->controller()->activeDay(), 20000);
        *shown = view;
    }

    // The crew card's picker of project members, opened by its add button.
    // Where the keyboard is when Escape comes: wherever the click on the
    // add button left it, or in the name field of a person on the day.
    void escapeClosesTheCrewPicker_data()
    {
        QTest::addColumn<bool>("typingAName");
        QTest::newRow("after the add button") << false;
        QTest::newRow("in a person's name") << true;
    }
    void escapeClosesTheCrewPicker()
    {
        QFETCH(bool, typingAName);
        model::Project *p = m_h->project(QStringLiteral("人员 ") + QString::fromLatin1(QTest::currentDataTag()),
                                         {QStringLiteral("一")});
        // A member of the project, whom the picker offers.
        addCrewMember(p);
        if (QTest::currentTestFailed())
            return;
        m_h->controller()->openProject(p);
        m_h->controller()->setMode(workspace::AuthoringMode::CallSheet);
        const auto shown = [this, p]() -> CallSheetView * {
            for (CallSheetView *v : m_h->root()->findChildren<CallSheetView *>())
                if (v->isVisible() && v->controller() && v->controller()->project() == p)
                    return v;
            return nullptr;
        };
        CallSheetView *view = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((view = shown()), 20000);
        shootdays::callsheet::CallSheetController *c = view->controller();
        c->createShootDay();
        QTRY_VERIFY_WITH_TIMEOUT(c->activeDay(), 20000);
        if (typingAName) {
            c->addBlankPerson(c->activeDay());
            QWidget *name = nullptr;
            QTRY_VERIFY((name = view->findChild<QWidget *>(QStringLiteral("crewName"))) && name->isVisible());
            QTest::mouseClick(name, Qt::LeftButton);
            QTRY_COMPARE(QApplication::focusWidget(), name);
            QTest::keyClicks(name, QStringLiteral("Lin"));
        }
        auto *add = view->findChild<QAbstractButton *>(QStringLiteral("addPersonButton"));
        QVERIFY(add);
        QTRY_VERIFY(add->isVisible());
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(c->isMemberPickerShown());
        QTRY_VERIFY(apptest::findShown<QWidget>(QStringLiteral("memberPicker")));

        pressEscape(m_h->window);
        QTRY_VERIFY(!c->isMemberPickerShown());
        QTRY_VERIFY(!apptest::findShown<QWidget>(QStringLiteral("memberPicker")));
        // The window and the call sheet stay as they were.
        QCOMPARE(m_h->controller()->selectedProject(), p);
        QVERIFY(view->isVisible());
        // A second Escape reaches the window as before (nothing to close).
        pressEscape(m_h->window);
        QVERIFY(!c->isMemberPickerShown());
    }

    // The comments sheet of a shot, opened as from the shot's menu; a
    // comment typed and sent with the send button; Escape right after. With
    // the member picker open under an "@" typed in the composer, the first
    // Escape closes the picker only (the sheet stays, the keyboard stays in
    // the composer, typing on leaves the picker closed), the second the sheet.
    void escapeClosesTheCommentsSheet_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("mention");
        QTest::newRow("just opened") << false << false;
        QTest::newRow("right after sending") << true << false;
        QTest::newRow("member picker open") << false << true;
    }
    void escapeClosesTheCommentsSheet()
    {
        QFETCH(bool, send);
        QFETCH(bool, mention);
        model::Project *p = m_h->project(QStringLiteral("评论 ") + QString::fromLatin1(QTest::currentDataTag()),
                                         {QStringLiteral("门口")});
        if (mention) {
            addCrewMember(p);
            if (QTest::currentTestFailed())
                return;
        }
        backendtest::await(m_h->controller()->refresh(true));
        m_h->controller()->openProject(p);
        model::Shot *shot = p->orderedShots().first();
        m_h->controller()->openComments(shot);
        collab::CommentsSheet *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = commentsSheet()), 20000);
        QTRY_COMPARE(QApplication::focusWidget(), sheet->editor());
        if (send) {
            QInputMethodEvent typed;
            typed.setCommitString(QStringLiteral("灯位再确认"));
            QCoreApplication::sendEvent(sheet->editor(), &typed);
            QTRY_VERIFY(sheet->sendButton()->isEnabled());
            QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!sheet->controller()->visibleComments().isEmpty(), 20000);
            QTRY_VERIFY(sheet->controller()->draft().isEmpty());
        }
        if (mention) {
            QTest::keyClicks(sheet->editor(), QStringLiteral("see @"));
            QTRY_VERIFY(sheet->picker()->isVisible());
            QCOMPARE(sheet->pickerRowWidgets().size(), 1);
            pressEscape(m_h->window);
            QCOMPARE(m_h->controller()->commentShot(), shot);
            QTRY_VERIFY(!sheet->picker()->isVisible());
            QCOMPARE(commentsSheet(), sheet);
            QCOMPARE(QApplication::focusWidget(), sheet->editor());
            // Typing on completes no mention: the picker stays closed, and
            // Return breaks the line.
            QInputMethodEvent typed;
            typed.setCommitString(QStringLiteral("灯"));
            QCoreApplication::sendEvent(sheet->editor(), &typed);
            QCOMPARE(sheet->controller()->mentionCandidates().size(), 1);
            QTest::keyClick(sheet->editor(), Qt::Key_Return);
            QCOMPARE(sheet->controller()->draft(), QStringLiteral("see @灯\n"));
            QVERIFY(!sheet->picker()->isVisible());
            QCOMPARE(commentsSheet(), sheet);
        }

        pressEscape(m_h->window);
        QTRY_VERIFY(!commentsSheet());
        QCOMPARE(m_h->controller()->commentShot(), nullptr);
        QCOMPARE(m_h->controller()->selectedProject(), p);
    }

    // Escape with the keyboard in a text field of the settings, put there
    // with a click: the settings close (the settings panel takes the key
    // from its fields, as a sheet's card does from its own).
    void escapeInASettingsFieldClosesTheSettings_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("settings search") << QStringLiteral("settingsSearch");
        QTest::newRow("nickname") << QStringLiteral("profileNameField");
    }
    void escapeInASettingsFieldClosesTheSettings()
    {
        QFETCH(QString, field);
        window::RootController *c = m_h->controller();
        QVERIFY(QTest::qWaitForWindowActive(m_h->window));
        c->openSettings(settings::SettingsSection::Profile);
        settings::SettingsView *view = nullptr;
        QTRY_VERIFY((view = apptest::findShown<settings::SettingsView>()));
        QWidget *target = nullptr;
        QTRY_VERIFY((target = view->findChild<QWidget *>(field)) && target->isVisible() && target->isEnabled());
        QTRY_VERIFY(!target->visibleRegion().isEmpty());
        clickAt(m_h->window, target);
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClicks(target, QStringLiteral("ab"));

        // The key is pressed in the field itself.
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!c->showSettings());
        QCOMPARE(m_h->root()->sheetPresenter()->stack().size(), 0);
    }

    // Escape with the keyboard in a text field of a sheet, put there with a
    // click: the sheet closes, that one only. A field with a list of its own
    // open (the role's presets of the sheet that adds a collaborator) closes
    // the list with the first Escape, the sheet staying; back in the field
    // with its list closed (Return), Escape there closes the sheet.
    void escapeInAFieldClosesItsSheet_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("listOpen");
        QTest::newRow("place picker search") << QStringLiteral("placeSearch") << false;
        QTest::newRow("role, its preset list open") << QStringLiteral("addMemberRole") << true;
    }
    void escapeInAFieldClosesItsSheet()
    {
        QFETCH(QString, field);
        QFETCH(bool, listOpen);
        window::RootController *c = m_h->controller();
        QVERIFY(QTest::qWaitForWindowActive(m_h->window));
        QWidget *target = nullptr;
        std::function<bool()> shows;
        std::function<bool()> ownList = [] { return false; };
        if (field == QLatin1String("placeSearch")) {
            CallSheetView *view = nullptr;
            openCallSheetWithADay(QStringLiteral("场地 Escape"), &view);
            if (QTest::currentTestFailed())
                return;
            view->controller()->openLocationPicker();
            shootdays::callsheet::LocationPickerSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = apptest::findShown<shootdays::callsheet::LocationPickerSheet>()));
            target = sheet->searchField();
            shows = [] { return apptest::findShown<shootdays::callsheet::LocationPickerSheet>() != nullptr; };
        } else {
            model::Project *p = m_h->project(QStringLiteral("协作者 Escape"), {QStringLiteral("一")});
            QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 20000);
            c->openProject(p);
            c->setPermissionProject(p);
            members::MembersView *members = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((members = apptest::findShown<members::MembersView>()), 20000);
            QWidget *add = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((add = members->findChild<QWidget *>(QStringLiteral("addCollaborator")))
                                         && add->isVisible() && add->isEnabled(),
                                     20000);
            clickAt(m_h->window, add);
            members::AddMemberSheet *sheet = nullptr;
            QTRY_VERIFY((sheet = apptest::findShown<members::AddMemberSheet>()));
            auto *role = sheet->findChild<ui::ComboField *>(field);
            QVERIFY(role);
            target = role->field();
            ownList = [role = QPointer<ui::ComboField>(role)] { return role && role->isMenuOpen(); };
            shows = [] { return apptest::findShown<members::AddMemberSheet>() != nullptr; };
        }
        const qsizetype sheetsBefore = m_h->root()->sheetPresenter()->stack().size();
        QTRY_VERIFY(target->isVisible() && !target->visibleRegion().isEmpty());
        clickAt(m_h->window, target);
        QTRY_COMPARE(QApplication::focusWidget(), target);
        if (listOpen) {
            QTRY_VERIFY(ownList());
            pressEscape(m_h->window);
            QTRY_VERIFY(!ownList());
            QVERIFY(shows());
            QCOMPARE(m_h->root()->sheetPresenter()->stack().size(), sheetsBefore);
            // Back in the field (its list drops down again), the list
            // closed with Return: the keyboard stays in the field.
            clickAt(m_h->window, target);
            QTRY_COMPARE(QApplication::focusWidget(), target);
            QTRY_VERIFY(ownList());
            QTest::keyClick(target, Qt::Key_Return);
            QTRY_VERIFY(!ownList());
            QVERIFY(shows());
        } else {
            QTest::keyClicks(target, QStringLiteral("ab"));
        }

        // The key is pressed in the field itself, not wherever the window
        // would send it after the field let the keyboard go.
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!shows());
        QVERIFY(!ownList());
        // That one only: the sheet below the collaborator's stays.
        QCOMPARE(m_h->root()->sheetPresenter()->stack().size(), sheetsBefore - 1);
    }

    // The batch bar's tags popover of the shot list, its tag field with the
    // keyboard: with text typed, the field's suggestion list shows, and the
    // first Escape closes that (the typed text goes, as Escape in the field
    // always does) with the popover staying; the second closes the popover.
    void escapeInTheBatchTagsFieldClosesItsListFirst()
    {
        window::RootController *c = m_h->controller();
        QVERIFY(QTest::qWaitForWindowActive(m_h->window));
        model::Project *p = m_h->project(QStringLiteral("批量标签 Escape"), {QStringLiteral("车灯"), QStringLiteral("弯道")});
        c->openProject(p);
        workspace::ShotArea *area = nullptr;
        QTRY_VERIFY((area = qobject_cast<workspace::ShotArea *>(m_h->root()->detail()->current())));
        QTRY_VERIFY(area->controller()->canEdit());
        area->controller()->setManageMode(true);
        QSet<QUuid> all;
        for (model::Shot *s : p->orderedShots())
            all.insert(s->remoteId());
        area->controller()->batch()->setSelection(all);
        auto *bar = qobject_cast<shots::columns::ShotBatchBar *>(area->batchBar());
        QTRY_VERIFY(bar && bar->isVisible());
        clickAt(m_h->window, bar->tagsButton());
        shots::columns::BatchTagsPanel *panel = nullptr;
        QTRY_VERIFY((panel = apptest::findShown<shots::columns::BatchTagsPanel>()));
        QPointer<QWidget> input = panel->tagField()->input();
        QTRY_COMPARE(QApplication::focusWidget(), input.data());
        QTest::keyClicks(input, QStringLiteral("dusk"));
        QTRY_VERIFY(panel->tagField()->openMenu());

        QTest::keyClick(apptest::focusOr(input->window()), Qt::Key_Escape);
        QVERIFY(area->controller()->batch()->isTagsShown());
        QTRY_VERIFY(!panel->tagField()->openMenu());
        QVERIFY(apptest::findShown<shots::columns::BatchTagsPanel>() == panel);
        QVERIFY(panel->tagField()->tags().isEmpty());

        QTest::keyClick(apptest::focusOr(panel->window()), Qt::Key_Escape);
        QVERIFY(!area->controller()->batch()->isTagsShown());
        QTRY_VERIFY(!apptest::findShown<shots::columns::BatchTagsPanel>());
    }

    // The settings opened with their shortcut while the keyboard is in a
    // field of the page (a person's name on the call sheet): the first
    // Escape, pressed right after, closes them, and the keyboard is back in
    // the name.
    void escapeRightAfterTheSettingsShortcut()
    {
        QVERIFY(QTest::qWaitForWindowActive(m_h->window));
        CallSheetView *view = nullptr;
        openCallSheetWithADay(QStringLiteral("设置快捷键"), &view);
        if (QTest::currentTestFailed())
            return;
        shootdays::callsheet::CallSheetController *c = view->controller();
        c->addBlankPerson(c->activeDay());
        QWidget *name = nullptr;
        QTRY_VERIFY((name = view->findChild<QWidget *>(QStringLiteral("crewName"))) && name->isVisible());
        // Brought into view again while the page still grows (the day's
        // parts arriving move the crew down).
        const auto inView = [&] {
            view->scrollArea()->ensureWidgetVisible(name);
            return view->scrollArea()->viewport()->rect().contains(
                QRect(name->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)), name->size()));
        };
        QTRY_VERIFY_WITH_TIMEOUT(inView(), 30000);
        clickAt(m_h->window, name);
        QTRY_COMPARE(QApplication::focusWidget(), name);
        QTest::keyClicks(name, QStringLiteral("Lin"));

        QTest::keyClick(apptest::focusOr(m_h->window), Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(m_h->controller()->showSettings());
        pressEscape(m_h->window);
        QVERIFY(!m_h->controller()->showSettings());
        QTRY_COMPARE(QApplication::focusWidget(), name);
        QTRY_VERIFY(!apptest::findShown<settings::SettingsView>());
    }
};

QTEST_MAIN(TestEscapeCloses)
#include "tst_escapecloses.moc"
