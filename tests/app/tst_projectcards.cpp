// Another member's changes reach the cards of a project the user is not
// inside (KORVANA_TEST_NEEDS_BACKEND): the application's main window (A)
// stays on the project library or the home page while a second signed-in
// window (B) changes the project in its shot table; A's card of the project
// follows (shots, progress, name) through A's realtime listener and the
// window's own refreshes, against the local backend.

#include <QJsonArray>
#include <QJsonValue>
#include <QStandardPaths>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "app/SecondWindow.h"

#include "backend/client/RealtimeClient.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/LanguagePreferences.h"
#include "home/widgets/HomeSections.h"
#include "home/widgets/HomeView.h"
#include "model/ShotStatus.h"
#include "projects/ProjectSaving.h"
#include "projects/widgets/ProjectCard.h"
#include "projects/widgets/ProjectLibrary.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"
#include "workspace/widgets/ShotArea.h"

using apptest::MainWindowHarness;
using apptest::SecondWindow;
using model::Shot;
using shots::table::NativeShotTable;

namespace {

constexpr int kWait = 60000; // a loaded machine: generous, ended early by the condition

QJsonArray backendShots(const QUuid &project)
{
    return synctest::serviceSelect(QStringLiteral("shots"),
                                   QStringLiteral("project_id=eq.") + synctest::lower(project) + QStringLiteral("&select=id,status"));
}

QString backendStatus(const QUuid &project, const QUuid &shot)
{
    for (const QJsonValue &v : backendShots(project))
        if (v.toObject().value(QLatin1String("id")).toString() == synctest::lower(shot))
            return v.toObject().value(QLatin1String("status")).toString();
    return QString();
}

// The channel of a listener has been joined (the backend answered the join):
// from here on every change the user may read reaches it.
bool joined(const cloudsync::RealtimeSync &listener)
{
    const backend::client::RealtimeChannel *ch = listener.channel();
    return ch && ch->status() == backend::client::RealtimeStatus::Subscribed;
}

// What a card of the project shows, on either page.
struct CardFace
{
    QString name;
    int shots = -1;
    int percent = -1;
    bool operator==(const CardFace &) const = default;
};

char *toString(const CardFace &f)
{
    return QTest::toString(QStringLiteral("%1: %2 shots, %3%").arg(f.name).arg(f.shots).arg(f.percent));
}

bool settled(model::Project *p)
{
    if (p->needsSync())
        return false;
    for (Shot *s : p->liveShots())
        if (s->needsSync() || shots::editing::ShotUndo::instance().hasScheduledCommit(s->remoteId())
            || cloudsync::ShotSync::instance().isPushing(s->remoteId()))
            return false;
    return true;
}

} // namespace

class TestProjectCards : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowHarness> m_a;
    std::unique_ptr<SecondWindow> m_b;
    QPointer<model::Project> m_pa;
    QPointer<model::Project> m_pb;
    NativeShotTable *m_tb = nullptr;

    window::RootView *rootA() const { return m_a->root(); }

    // A's card of the project on the page shown, or a blank face.
    CardFace cardOnLibrary() const
    {
        projects::ProjectLibrary *lib = rootA()->detail()->library();
        projects::ProjectCard *card = lib && m_pa ? lib->cardFor(m_pa) : nullptr;
        if (!card || !card->project())
            return {};
        return {card->project()->name(), card->shotCount(), card->progress()};
    }
    CardFace cardOnHome() const
    {
        home::HomeView *view = rootA()->detail()->home();
        if (!view || !m_pa)
            return {};
        for (QWidget *w : view->projectButtons()) {
            auto *card = qobject_cast<home::ProjectCard *>(w);
            if (!card || card->project() != m_pa)
                continue;
            // "电影 · 3 个镜头"
            const QString sub = card->subtitle();
            static const QRegularExpression count(QStringLiteral("(\\d+) 个镜头"));
            const QRegularExpressionMatch m = count.match(sub);
            return {card->project()->name(), m.hasMatch() ? m.captured(1).toInt() : -1, card->percent()};
        }
        return {};
    }
    CardFace card(bool home) const { return home ? cardOnHome() : cardOnLibrary(); }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_a = std::make_unique<MainWindowHarness>();
        QVERIFY(m_a->showWorkspace());
        m_b = std::make_unique<SecondWindow>(synctest::newUser(this, "cards-b"));
        QVERIFY(QTest::qWaitForWindowExposed(m_b->view));
    }

    void cleanupTestCase()
    {
        m_b.reset();
        m_a.reset();
    }

    // A project of A's with three shots, shared with B as an editor and
    // open in B's table; A has no project open and shows the page of the row.
    void init()
    {
        QFETCH(bool, home);
        const QString name = QStringLiteral("卡片 ") + QString::fromLatin1(QTest::currentDataTag());
        m_pa = m_a->project(name, {QStringLiteral("路灯"), QStringLiteral("雨伞"), QStringLiteral("背影")});
        backendtest::await(m_a->controller()->refresh(true));
        QTRY_VERIFY_WITH_TIMEOUT(settled(m_pa), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(backendShots(m_pa->remoteId()).size(), 3, kWait);
        QVERIFY((m_pb = apptest::shareAsEditor(m_pa, *m_b, 3, kWait)));
        m_b->controller()->openProject(m_pb);
        m_b->controller()->setMode(workspace::AuthoringMode::Table);
        QTRY_VERIFY_WITH_TIMEOUT((m_tb = apptest::tableIn(m_b->view)) && m_tb->rows()->rowCount() == 3, kWait);

        m_a->controller()->setSelectedProject(nullptr);
        m_a->controller()->setLanding(home ? window::Landing::Home : window::Landing::Library);
        QTRY_VERIFY_WITH_TIMEOUT(home ? bool(rootA()->detail()->home()) : bool(rootA()->detail()->library()), kWait);
        // A listens (its channel joined) and shows the project as it is.
        QTRY_VERIFY_WITH_TIMEOUT(joined(cloudsync::RealtimeSync::instance()), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(card(home), (CardFace{name, 3, 0}), kWait);
        QVERIFY(!m_a->controller()->selectedProject());
    }

    void cleanup()
    {
        if (m_tb)
            m_tb->coordinator()->endEditing();
        m_b->controller()->setSelectedProject(nullptr);
        m_tb = nullptr;
    }

    void cardFollowsAnothersChange_data()
    {
        QTest::addColumn<bool>("home");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("shots");
        QTest::addColumn<int>("percent");
        for (const bool home : {false, true}) {
            const char *page = home ? "home" : "library";
            QTest::addRow("%s: a shot deleted", page) << home << "delete" << 2 << 0;
            QTest::addRow("%s: a shot filmed", page) << home << "filmed" << 3 << 33;
            QTest::addRow("%s: a shot added", page) << home << "add" << 4 << 0;
            QTest::addRow("%s: the project renamed", page) << home << "rename" << 3 << 0;
        }
    }

    // B changes the project in its table (or its information); A, not
    // inside the project, sees the change on the project's card.
    void cardFollowsAnothersChange()
    {
        QFETCH(bool, home);
        QFETCH(QString, change);
        QFETCH(int, shots);
        QFETCH(int, percent);
        auto *coordinator = m_tb->coordinator();
        const QUuid project = m_pa->remoteId();
        QString name = m_pa->name();

        if (change == QLatin1String("delete")) {
            // The row menu's "删除镜头" on the first shot.
            const QUuid id = m_pb->orderedShots().first()->remoteId();
            coordinator->showRowMenu(0, std::nullopt);
            ui::ContextMenuPanel *panel = nullptr;
            QTRY_VERIFY((panel = apptest::openMenuPanel(m_tb->view()->menuController())));
            int row = -1;
            for (int i = 0; i < panel->entries().size(); ++i)
                if (panel->entries().at(i).title == QStringLiteral("删除镜头"))
                    row = i;
            QVERIFY(row >= 0);
            QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rowRect(row).center().toPoint());
            QTRY_COMPARE_WITH_TIMEOUT(backendStatus(project, id), QString(), kWait);
        } else if (change == QLatin1String("filmed")) {
            // The status cell's picker: "已拍".
            const QUuid id = m_pb->orderedShots().first()->remoteId();
            coordinator->showStatusMenu(0);
            ui::StatusPicker *picker = nullptr;
            QTRY_VERIFY(m_tb->view()->statusMenuHandle()
                        && (picker = qobject_cast<ui::StatusPicker *>(m_tb->view()->statusMenuHandle()->content())));
            const int row = int(model::ShotStatus::allCases().indexOf(model::ShotStatus::shot));
            QTest::mouseClick(picker, Qt::LeftButton, {}, picker->rowRect(row).center().toPoint());
            QTRY_COMPARE_WITH_TIMEOUT(backendStatus(project, id), QStringLiteral("shot"), kWait);
        } else if (change == QLatin1String("add")) {
            // The add-shot button; its content is typed in the editor it opens.
            auto *area = qobject_cast<workspace::ShotArea *>(m_b->view->detail()->current());
            QVERIFY(area && area->addShotButton()->isVisible());
            QTest::mouseClick(area->addShotButton(), Qt::LeftButton);
            QTRY_COMPARE(m_tb->rows()->rowCount(), 4);
            QTRY_VERIFY(coordinator->editing());
            coordinator->endEditing();
            QTRY_COMPARE_WITH_TIMEOUT(backendShots(project).size(), 4, kWait);
        } else {
            // The project sheet's save of new information, pushed by B's window.
            name += QStringLiteral(" 改");
            projects::ProjectForm form;
            form.name = name;
            form.type = m_pb->type();
            form.orientation = m_pb->orientation();
            form.date = QDateTime::currentDateTime();
            QVERIFY(!projects::saveProjectEdit(m_b->store.get(), m_pb, form, QDateTime::currentDateTimeUtc()).error);
            backendtest::await(m_b->controller()->refresh(false));
            QTRY_COMPARE_WITH_TIMEOUT(
                synctest::serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + synctest::lower(project))
                    .first().toObject().value(QLatin1String("name")).toString(),
                name, kWait);
        }

        // A's card follows, with A still outside the project.
        QTRY_COMPARE_WITH_TIMEOUT(card(home), (CardFace{name, shots, percent}), kWait);
        QVERIFY(!m_a->controller()->selectedProject());
    }
};

QTEST_MAIN(TestProjectCards)
#include "tst_projectcards.moc"
