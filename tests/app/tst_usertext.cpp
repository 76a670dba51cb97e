// What people type stays text on every screen of the main window: a member,
// a project, a shot, a scene, a team and a comment whose names look like
// markup ("<b>…</b>") show exactly as typed in every label and tooltip, never
// as bold (or otherwise formatted) text. The data is made through the
// application's own sync services against the local backend fixture
// (KORVANA_TEST_NEEDS_BACKEND) and shown by the real main window.

#include "support/InspectionImage.h"
#include "app/MainWindowHarness.h"
#include "cloudsync/CloudSyncTestUtil.h"
#include "support/TestSupport.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/SyncContext.h"
#include "cloudsync/TeamSync.h"
#include "foundation/LanguagePreferences.h"
#include "model/Membership.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Team.h"
#include "shootdays/ShootDaySync.h"
#include "shots/board/widgets/ShotCardPresenter.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "ui/theme/Theme.h"
#include "window/widgets/SearchPanel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>

using namespace apptest;

namespace {

// The names people gave things; each word appears in one name only.
struct Named
{
    const char *word;
    QString text() const { return QStringLiteral("<b>%1</b>").arg(QLatin1String(word)); }
};
const Named kMember{"KvMia"};
const Named kOwner{"KvOwen"};
const Named kProject{"KvHarbor"};
const Named kShot{"KvDoor"};
const Named kScene{"KvPier"};
const Named kTeam{"KvCrew"};
const Named kComment{"KvNote"};
const QList<Named> kAll{kMember, kOwner, kProject, kShot, kScene, kTeam, kComment};

// What a person reads of a text shown in the given format: rich text (also
// automatic text that looks like markup) is laid out first.
QString readText(const QString &text, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString describe(const QWidget *w)
{
    QStringList chain;
    for (const QWidget *p = w; p && chain.size() < 4; p = p->parentWidget())
        chain << QString::fromLatin1(p->metaObject()->className())
                     + (p->objectName().isEmpty() ? QString() : QLatin1Char('#') + p->objectName());
    return chain.join(QStringLiteral(" < "));
}

// The labels and tooltips of every visible widget of the application: which
// names show, and where a name does not read as typed.
struct Scan
{
    QSet<QString> shown;
    QStringList faults;

    void check(const QWidget *w, const QString &what, const QString &text, Qt::TextFormat format)
    {
        if (!w->isVisible() || !text.contains(QLatin1String("Kv")))
            return;
        const QString read = readText(text, format);
        for (const Named &n : kAll) {
            const QString word = QLatin1String(n.word);
            if (!text.contains(word))
                continue;
            shown.insert(word);
            // Every time the name shows, it shows with its tags (an elided
            // name still starts with them).
            qsizetype at = read.indexOf(word);
            bool asTyped = at >= 0;
            for (; at >= 0; at = read.indexOf(word, at + 1))
                asTyped = asTyped && at >= 3 && read.mid(at - 3, 3) == QLatin1String("<b>");
            if (!asTyped)
                faults << QStringLiteral("%1 of %2 reads \"%3\" (%4)").arg(what, describe(w), read, text);
        }
    }
};

Scan scanAll()
{
    Scan s;
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *l = qobject_cast<QLabel *>(w))
            s.check(w, QStringLiteral("label"), l->text(), l->textFormat());
        if (!w->toolTip().isEmpty())
            s.check(w, QStringLiteral("tooltip"), w->toolTip(), Qt::AutoText); // as QToolTip shows it
    }
    return s;
}

QString word(const Named &n) { return QLatin1String(n.word); }

} // namespace

class TestUserText : public QObject
{
    Q_OBJECT

    QObject m_owner;
    std::unique_ptr<MainWindowHarness> h;
    synctest::TestUser m_mia;
    QPointer<model::Project> m_project;
    QPointer<model::Shot> m_shot;
    QUuid m_team;
    QSet<QString> m_shown;

    window::RootController *c() const { return h->controller(); }

    // One screen: how it opens and closes, and the names its labels or
    // tooltips show (the others draw them, as plain text).
    struct Screen
    {
        const char *name;
        std::function<void()> open;
        std::function<void()> close;
        QList<Named> shows;
    };

    shots::table::NativeShotTable *table() const { return h->window->findChild<shots::table::NativeShotTable *>(); }

    void openInMode(workspace::AuthoringMode mode)
    {
        c()->openProject(m_project);
        c()->setMode(mode);
    }

    // The pointer over the first rows of the table: the content cell's
    // tooltip (the shot's whole content, which the cell cuts).
    void hoverTable()
    {
        openInMode(workspace::AuthoringMode::Table);
        QTRY_VERIFY(table() && table()->view()->isVisible());
        QWidget *viewport = table()->view()->viewport();
        for (int y = 4; y < 200; y += 12)
            for (int x = 4; x < viewport->width() && !viewport->toolTip().contains(word(kShot)); x += 16) {
                QMouseEvent move(QEvent::MouseMove, QPointF(x, y), viewport->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(viewport, &move);
            }
    }

    // The shot's floating card, opened with the space bar as a user would.
    void openCard()
    {
        openInMode(workspace::AuthoringMode::Table);
        QTRY_VERIFY(table());
        c()->setSelectedShot(m_shot);
        table()->view()->setFocus();
        QTRY_VERIFY(table()->coordinator()->selectedId() == std::optional<QUuid>(m_shot->remoteId()));
        QTest::keyClick(table()->view(), Qt::Key_Space);
        auto *card = table()->findChild<shots::board::ShotCardPresenter *>();
        QTRY_VERIFY(card && card->isShown());
    }
    void closeCard()
    {
        if (auto *card = table() ? table()->findChild<shots::board::ShotCardPresenter *>() : nullptr)
            card->close();
        c()->setSelectedShot(nullptr);
    }

    void search()
    {
        c()->setShowSearch(true);
        window::SearchPanel *panel = nullptr;
        QTRY_VERIFY((panel = h->window->findChild<window::SearchPanel *>()) && panel->isVisible());
        panel->setQuery(QStringLiteral("Kv"));
    }

    QList<Screen> screens()
    {
        using Mode = workspace::AuthoringMode;
        window::RootController *rc = c();
        model::Project *p = m_project;
        model::Shot *shot = m_shot;
        const QString team = m_team.toString(QUuid::WithoutBraces).toUpper();
        const auto none = [] {};
        return {
            {"home", [rc] { rc->showHome(); }, none, {}},
            {"library", [rc, team] { rc->switchWorkspace(team); }, none, {}},
            {"notifications", [rc] { rc->setShowNotifications(true); }, [rc] { rc->setShowNotifications(false); }, {}},
            {"account menu", [rc] { rc->openAccountMenu(); }, [rc] { rc->closeAccountMenu(); }, {}},
            {"settings", [rc] { rc->openSettings(settings::SettingsSection::Profile); }, [rc] { rc->setShowSettings(false); }, {}},
            {"search", [this] { search(); }, [rc] { rc->setShowSearch(false); }, {}},
            {"shot table", [this] { hoverTable(); }, none, {kShot}},
            {"shot card", [this] { openCard(); }, [this] { closeCard(); }, {}},
            {"board", [this] { openInMode(Mode::Board); }, none, {}},
            {"schedule", [this] { openInMode(Mode::Schedule); }, none, {}},
            {"call sheet", [this] { openInMode(Mode::CallSheet); }, none, {kProject, kScene, kShot}},
            {"comments", [rc, shot] { rc->openComments(shot); }, [rc] { rc->setCommentShot(nullptr); }, {kProject}},
            {"activity", [rc] { rc->setShowActivity(true); }, [rc] { rc->setShowActivity(false); }, {kComment, kOwner}},
            {"project info", [rc] { rc->setShowProjectInfo(true); }, [rc] { rc->setShowProjectInfo(false); }, {}},
            {"members", [rc, p] { rc->openPermission(p); }, [rc] { rc->setPermissionProject(nullptr); }, {kTeam}},
            {"share", [rc, p] { rc->shareProject(p); }, [rc] { rc->setShowShare(false); }, {}},
            {"edit project", [rc, p] { rc->editProject(p); }, [rc] { rc->setEditingProject(nullptr); }, {}},
            {"team placement", [rc, p] { rc->moveProjectToTeam(p); }, [rc] { rc->setTeamTransferProject(nullptr); }, {kProject}},
            {"delete project", [rc, p] { rc->requestDelete(p); }, [rc] { rc->setProjectPendingDelete(nullptr); }, {}},
            {"team members", [rc] { rc->manageTeamMembers(); }, [rc] { rc->setShowTeamMembers(false); }, {kMember, kOwner, kTeam}},
            {"team settings", [rc] { rc->openTeamSettings(); }, [rc] { rc->setShowTeamSettings(false); }, {kTeam}},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));

        h = std::make_unique<MainWindowHarness>();
        QVERIFY(h->showWorkspace());
        backend::client::BackendClient *me = sharedClient();
        backendtest::await(me->from(QStringLiteral("profiles"))
                               .update({{QStringLiteral("display_name"), kOwner.text()}})
                               .eq(QStringLiteral("id"), h->userId().toLower())
                               .execute());
        m_mia = synctest::newUser(&m_owner, "plainmia", kMember.text());

        // The project with its shots (the first one's content longer than its
        // cell), pushed as the window pushes any local change.
        m_project = h->project(kProject.text(), {kShot.text() + QStringLiteral(" 推门\n回头\n停顿\n转身\n离开\n关灯"),
                                                 QStringLiteral("回头")});
        m_shot = m_project->orderedShots().at(0);
        m_shot->setShootingScene(kScene.text());
        QVERIFY(!h->store()->save());
        backendtest::await(c()->pushPendingChanges());
        QVERIFY(!m_project->needsSync());

        // Mia in the project and in its team.
        const cloudsync::SyncContext ctx = c()->syncContext();
        m_team = backendtest::await(cloudsync::TeamSync::createTeam(ctx, kTeam.text(), model::PermissionLevel::canEdit));
        backendtest::await(cloudsync::TeamSync::pullTeams(ctx, false));
        model::Team *team = model::withRemoteId<model::Team>(*h->store(), m_team).value(0);
        QVERIFY(team);
        backendtest::await(cloudsync::TeamSync::addMember(ctx, team, m_mia.email, QString(), model::TeamRole::member));
        backendtest::await(cloudsync::TeamSync::moveProjectToTeam(ctx, m_project, team));
        backendtest::await(cloudsync::MembershipSync::addMember(ctx, m_project, m_mia.email, QString(),
                                                                model::PermissionLevel::canEdit));

        // A shoot day tomorrow: the scene, and Mia on the crew.
        auto *day = new model::ShootDay(QDateTime::currentDateTimeUtc().addDays(1), 1);
        day->setProject(m_project);
        day->setSceneNames({kScene.text()});
        day->setNeedsSync(true);
        h->store()->insert(day);
        auto *crew = new model::ShootDayMember(kMember.text(), QStringLiteral("摄影"), std::nullopt, 1);
        crew->setDay(day);
        h->store()->insert(crew);
        QVERIFY(!h->store()->save());
        shootdays::ShootDaySync days;
        QCOMPARE(backendtest::await(days.pushDay(ctx, day->id())), shootdays::ShootDaySync::Outcome::Sent);

        // Mia comments on the shot and mentions the owner.
        backendtest::await(m_mia.client->rpc(
            QStringLiteral("add_shot_comment"),
            QJsonObject{{QStringLiteral("p_shot_id"), synctest::lower(m_shot->remoteId())},
                        {QStringLiteral("p_body"), kComment.text() + QStringLiteral(" @") + kOwner.text()},
                        {QStringLiteral("p_mentions"), QJsonArray{h->userId().toLower()}}}));

        backendtest::await(c()->refresh(true));
        QTRY_VERIFY(m_project && m_project->teamId().has_value());
        QTRY_VERIFY(c()->accountDisplayName() == std::optional<QString>(kOwner.text()));
    }

    void cleanupTestCase()
    {
        h.reset();
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Each screen: once it shows what it shows, no label or tooltip anywhere
    // reads a name otherwise than as typed.
    void screen_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("appearance");
        const QList<Screen> all = screens();
        for (const char *appearance : {"light", "dark"})
            for (int i = 0; i < all.size(); ++i)
                QTest::addRow("%s %s", appearance, all.at(i).name) << i << QString::fromLatin1(appearance);
    }
    void screen()
    {
        QFETCH(int, index);
        QFETCH(QString, appearance);
        ui::Theme::setAppearanceSetting(appearance);
        const Screen s = screens().at(index);
        auto closing = qScopeGuard([&] { s.close(); });
        s.open();
        if (QTest::currentTestFailed())
            return;
        for (const Named &n : s.shows)
            QTRY_VERIFY2_WITH_TIMEOUT(scanAll().shown.contains(word(n)), n.word, 20000);
        QTest::qWait(200); // what else comes with the screen
        const Scan scan = scanAll();
        m_shown.unite(scan.shown);
        testsupport::saveInspection(h->window->grab(), QLatin1Char('/') + QStringLiteral("usertext-%1-%2.png").arg(QLatin1String(s.name), appearance));
        QVERIFY2(scan.faults.isEmpty(), qPrintable(scan.faults.join(QLatin1Char('\n'))));
    }

    // Every name showed somewhere as a label or tooltip.
    void everyNameShown()
    {
        for (const Named &n : kAll)
            QVERIFY2(m_shown.contains(word(n)), n.word);
    }
};

QTEST_MAIN(TestUserText)
#include "tst_usertext.moc"
