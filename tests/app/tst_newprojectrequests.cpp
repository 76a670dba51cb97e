// What the main window asks about a project it has just created, against
// the local backend (KORVANA_TEST_NEEDS_BACKEND) through a relay: nothing
// about the project goes out before the backend holds it.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/RelayTestUtil.h"

#include "backend/client/BackendTransport.h"
#include "foundation/Async.h"
#include "members/InviteCache.h"
#include "members/MembersController.h"
#include "members/widgets/MembersView.h"
#include "model/Project.h"
#include "projects/widgets/ProjectSheets.h"
#include "ui/controls/TextField.h"

#include <utility>

using apptest::MainWindowHarness;

class TestNewProjectRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::Relay> m_relay;

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_relay = std::make_unique<synctest::Relay>(QUrl(backendtest::api()));
        apptest::sharedApiUrl() = m_relay->url();
    }

    // A project made in the new project sheet while the backend cannot take
    // it yet (its "upsert_project" does not get through): its invite links
    // and its shoot days are not asked for, and so never refused ("400"),
    // until its push has got through; then both lists load. Its members
    // sheet ("权限"), opened meanwhile, does not ask for the links either,
    // and lists them once the backend holds the project.
    void aNewProjectIsAskedAboutOnceTheBackendHoldsIt()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        window::RootController *c = h.controller();
        // The answers to the questions about a project, in order: the
        // procedure and the HTTP status (0: no answer).
        QList<std::pair<QString, int>> answers;
        QObject listening;
        connect(apptest::sharedClient()->transport()->network(), &QNetworkAccessManager::finished, &listening,
                [&answers](QNetworkReply *r) {
                    static const QStringList asked{QStringLiteral("upsert_project"),
                                                   QStringLiteral("list_project_invites"),
                                                   QStringLiteral("project_shoot_days")};
                    const QString name = r->url().path().section(u'/', -1);
                    if (r->url().path().startsWith(QLatin1String("/rest/v1/rpc/")) && asked.contains(name))
                        answers.append({name, r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()});
                });
        // The first answer of the procedure that is a success (ok) or no
        // answer at all, -1 when there is none.
        const auto firstOf = [&answers](const char *name, bool ok) {
            for (qsizetype i = 0; i < answers.size(); ++i) {
                const int status = answers.at(i).second;
                if (answers.at(i).first == QLatin1String(name) && (ok ? status / 100 == 2 : status == 0))
                    return i;
            }
            return qsizetype(-1);
        };

        m_relay->refuse(QStringLiteral("/rpc/upsert_project"));
        c->setShowNewProject(true);
        projects::NewProjectSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = apptest::findShown<projects::NewProjectSheet>()));
        QTRY_VERIFY(sheet->nameField()->isVisible());
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Fresh project"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(c->selectedProject() && c->selectedProject()->name() == QStringLiteral("Fresh project"));
        model::Project *p = c->selectedProject();
        QTRY_VERIFY_WITH_TIMEOUT(firstOf("upsert_project", false) >= 0, 20000);
        QVERIFY(p->needsSync());

        // The members sheet, opened now: its load runs to its end (the
        // permission is known only from it) without asking for the links.
        c->openPermission(p);
        members::MembersView *view = nullptr;
        QTRY_VERIFY((view = apptest::findShown<members::MembersView>()));
        QCOMPARE(view->project(), p);
        auto *load = view->findChild<foundation::KeyedTask *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(load);
        QTRY_VERIFY_WITH_TIMEOUT(view->controller()->syncedPermission() && !load->isRunning(), 20000);
        QVERIFY(view->controller()->canManageMembers());
        QVERIFY(p->needsSync());
        QCOMPARE(m_relay->count(QStringLiteral("/rpc/list_project_invites")), 0);
        QSignalSpy listed(view->controller(), &members::MembersController::inviteStateChanged);

        // The backend takes the project.
        m_relay->refuse(QString());
        c->pushPendingChanges();
        const auto told = [&answers] {
            QStringList out;
            for (const auto &[name, status] : std::as_const(answers))
                out << name + QStringLiteral(" %1").arg(status);
            return out.join(QStringLiteral(", ")).toUtf8();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(firstOf("list_project_invites", true) >= 0 && firstOf("project_shoot_days", true) >= 0,
                                  told().constData(), 20000);
        QVERIFY(!p->needsSync());
        QVERIFY(members::InviteCache::instance().contains(p->remoteId()));
        for (const auto &[name, status] : std::as_const(answers))
            if (name != QLatin1String("upsert_project"))
                QVERIFY2(status / 100 == 2, qPrintable(name + QStringLiteral(" answered %1").arg(status)));
        // Asked after the project got through.
        QVERIFY(firstOf("upsert_project", true) >= 0);
        QVERIFY(firstOf("upsert_project", true) < firstOf("list_project_invites", true));
        QVERIFY(firstOf("upsert_project", true) < firstOf("project_shoot_days", true));
        // The open sheet lists the links itself, without being opened again.
        QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 20000);
        QCOMPARE(apptest::findShown<members::MembersView>(), view);
    }
};

QTEST_MAIN(TestNewProjectRequests)
#include "tst_newprojectrequests.moc"
