// A call-sheet edit outlives the process: the editor writes it into the
// local store at once, so a kill -9 one moment after the edit, or quitting
// before the 2 s push, loses nothing; the day stays marked for the next push.
// The edit runs in a child process of this program, which is then killed or
// quits; the parent reads the store file afterwards.

#include "shootdays/callsheet/CallSheetController.h"

#include "backend/client/BackendClient.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "shootdays/ShootDaySync.h"
#include "store/Store.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <csignal>

using namespace shootdays;
using namespace shootdays::callsheet;
using namespace model;

namespace {

const QString kOwner = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
const QString kNote = QStringLiteral("收工前改的通告");

// The child: a project with one saved day, one edit through the call
// sheet's controller, then "edited" on stdout; "kill" waits to be killed,
// "quit" quits at once (long before the push is due).
int runChild(const QString &spec)
{
    const QString path = spec.section(u'|', 0, 0);
    const QString mode = spec.section(u'|', 1, 1);
    backend::client::BackendClient client({QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
    store::Store st;
    if (openModelStore(st, path))
        return 2;
    auto *project = new Project(QStringLiteral("P"), ProjectType::film, ProjectOrientation::landscape, QString(),
                                std::nullopt, QDateTime::currentDateTimeUtc());
    project->setOwnerId(kOwner);
    project->setNeedsSync(false);
    st.insert(project);
    auto *day = new ShootDay(QDateTime::currentDateTimeUtc(), 1);
    day->setProject(project);
    st.insert(day);
    if (st.save())
        return 3;
    ShootDaySync sync;
    sync.flushWhenQuitting();
    CallSheetController::Services services;
    services.userId = [] { return std::optional<QString>(kOwner); };
    services.sync = &sync;
    // Still open when the application quits, as the window's editor is: its
    // own push on closing never runs.
    auto *controller = new CallSheetController(project, cloudsync::SyncContext(&st, &client), services);
    controller->setText(day, CallSheetController::Note, kNote);
    QTextStream(stdout) << "edited " << day->id().toString(QUuid::WithoutBraces) << Qt::endl;
    if (mode == QLatin1String("quit"))
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

} // namespace

class TestCallSheetKeeps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editSurvivesTheProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("kill -9") << QStringLiteral("kill");
        QTest::newRow("quit") << QStringLiteral("quit");
    }

    void editSurvivesTheProcess()
    {
        QFETCH(QString, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVANA_CALLSHEET_CHILD"), path + u'|' + mode);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(30000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains('\n'), 60000);
        QVERIFY2(out.startsWith("edited "), out.constData());
        const QUuid dayId(QString::fromLatin1(out.mid(7).trimmed()));
        if (mode == QLatin1String("kill"))
            ::kill(pid_t(child.processId()), SIGKILL);
        // (It may have ended already while the output was read.)
        QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), mode == QLatin1String("kill") ? QProcess::CrashExit : QProcess::NormalExit);

        store::Store st;
        QVERIFY(!openModelStore(st, path));
        const ShootDay *day = ShootDaySync::findDay(&st, dayId);
        QVERIFY(day);
        QCOMPARE(day->note(), std::optional<QString>(kNote));
        QVERIFY(day->needsSync()); // the push of what waited sends it
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString child = qEnvironmentVariable("KORVANA_CALLSHEET_CHILD");
    if (!child.isEmpty())
        return runChild(child);
    TestCallSheetKeeps t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_callsheetkeeps.moc"
