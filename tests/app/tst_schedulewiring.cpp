// The shooting schedule and its PDF as the application wires them: the
// window's workspace shows the schedule in its "拍摄计划" mode; a click on
// a row opens the shot on the board, whose way back returns to the schedule
// scrolled to that shot; a scene dropped on another is saved and kept by a
// new schedule; and the share sheet saves the shooting-plan PDF in that
// order where the user chose, or says that it failed.

#include <QTest>

#include "support/InspectionImage.h"
#include "app/ShotAreaWiring.h"
#include "export/SaveFile.h"
#include "export/ShareSheetController.h"
#include "export/widgets/ShareSheet.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/ScheduleGroups.h"
#include "shootdays/schedule/widgets/ScheduleView.h"
#include "shots/board/widgets/ShotBoard.h"
#include "support/TestSupport.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Sheets.h"
#include "window/RootController.h"
#include "window/WindowTestUtil.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"
#include "workspace/ShotAreaController.h"
#include "workspace/widgets/ShotArea.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using shootdays::schedule::ScheduleView;

class TestScheduleWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<windowtest::Harness> h;
    std::unique_ptr<window::RootView> view;
    model::Project *project = nullptr;

    workspace::ShotArea *area() const
    {
        return qobject_cast<workspace::ShotArea *>(view->detail()->current());
    }
    ScheduleView *schedule() const { return area() ? area()->findChild<ScheduleView *>() : nullptr; }

    void dropOn(QWidget *card, const QString &id) const
    {
        QMimeData mime;
        mime.setData(QString::fromLatin1(shootdays::schedule::sceneMimeType), schedule()->sceneDragData(id));
        const QPoint at(card->width() / 2, 20);
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &drop);
    }

    static QString pdfText(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        if (!p.waitForFinished(30000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void init()
    {
        h = std::make_unique<windowtest::Harness>();
        project = h->project(QStringLiteral("Harbor"));
        // 3 scenes of 20 shots each, in order: 码头, 仓库, 街道.
        const QStringList scenes{QStringLiteral("码头"), QStringLiteral("仓库"), QStringLiteral("街道")};
        for (int i = 0; i < 60; ++i) {
            model::Shot *s = h->shot(project, i, QStringLiteral("harbor shot %1").arg(i + 1));
            s->setShootingScene(scenes.at(i / 20));
            s->setDurationSec(8);
        }
        QVERIFY(!h->store->save());
        foundation::Settings::instance().remove(shootdays::sceneOrderKey(project->remoteId()));
        view = std::make_unique<window::RootView>(h->services());
        view->setShotAreaFactory(app::shotWorkspaceFactory());
        view->resize(1400, 860);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->controller()->openProject(project);
        QTRY_VERIFY(area());
    }

    void cleanup()
    {
        view.reset();
        if (project)
            foundation::Settings::instance().remove(shootdays::sceneOrderKey(project->remoteId()));
        project = nullptr;
        h.reset();
    }

    // Row → board focused on the shot → back → the schedule scrolled to it.
    void openOnTheBoardAndBack()
    {
        view->controller()->setMode(workspace::AuthoringMode::Schedule);
        QTRY_VERIFY(schedule());
        QTRY_COMPARE(schedule()->sceneCards().size(), 3);
        model::Shot *target = project->orderedShots().at(57);
        QWidget *row = schedule()->rowOf(target->remoteId());
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(200, row->height() / 2));
        QTRY_COMPARE(view->controller()->mode(), workspace::AuthoringMode::Board);
        QTRY_VERIFY(area()->board());
        QCOMPARE(area()->controller()->scheduleBoardShotId(), std::optional<QUuid>(target->remoteId()));
        auto *back = qobject_cast<QAbstractButton *>(area()->board()->focusBar()->returnButton());
        QVERIFY(back);
        QTRY_VERIFY(back->isVisible());
        back->click();
        QTRY_COMPARE(view->controller()->mode(), workspace::AuthoringMode::Schedule);
        QTRY_VERIFY(schedule());
        // The schedule scrolled to the shot and the area forgot it.
        QTRY_VERIFY(!area()->controller()->scheduleScrollRestoreShotId());
        ScheduleView *s = schedule();
        QWidget *again = s->rowOf(target->remoteId());
        QVERIFY(again);
        QTRY_VERIFY(s->scrollArea()->verticalScrollBar()->value() > 0);
        const QRect inViewport(again->mapTo(s->scrollArea()->viewport(), QPoint()), again->size());
        QVERIFY(s->scrollArea()->viewport()->rect().contains(inViewport.center()));
        // The mode tabs show the schedule again.
        QTRY_COMPARE(area()->tabBar()->pillRect(), area()->tabBar()->tabRect(2));
        testsupport::saveInspection(view->grab(), QStringLiteral("/app-window-schedule.png"));
    }

    // A drop in the reorder mode is saved; the share sheet's plan PDF takes
    // that order, and a place that cannot be written says so.
    void reorderAndPlanPdf()
    {
        view->controller()->setMode(workspace::AuthoringMode::Schedule);
        QTRY_VERIFY(schedule());
        QTest::mouseClick(schedule()->sortButton(), Qt::LeftButton);
        QTRY_VERIFY(schedule()->controller()->sortMode());
        dropOn(schedule()->sceneCard(QStringLiteral("码头")), QStringLiteral("街道"));
        const QStringList order{QStringLiteral("街道"), QStringLiteral("码头"), QStringLiteral("仓库")};
        QTRY_COMPARE(shootdays::loadSceneOrder(project->remoteId()), order);
        QTRY_COMPARE(schedule()->sceneCards().at(0)->property("sceneId").toString(), QStringLiteral("街道"));

        view->controller()->setShowShare(true);
        auto *sheet = view->findChild<exporting::ShareSheet *>();
        QTRY_VERIFY((sheet = view->findChild<exporting::ShareSheet *>()));
        QTemporaryDir out;
        QString suggested;
        QString chosen = out.filePath(QStringLiteral("plan.pdf"));
        exporting::setDestinationChooser([&](const QString &name, exporting::ExportFileType,
                                             std::function<void(std::optional<QString>)> answer) {
            suggested = name;
            answer(chosen);
        });
        auto unchoose = qScopeGuard([] { exporting::setDestinationChooser({}); });
        QSignalSpy ended(sheet->controller(), &exporting::ShareSheetController::exportEnded);
        sheet->controller()->exportPlanPDF();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(suggested, QStringLiteral("Harbor-拍摄计划.pdf"));
        QFile pdf(chosen);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QVERIFY(sheet->controller()->toast().isEmpty());
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            const QString text = pdfText(chosen);
            const qsizetype street = text.indexOf(QStringLiteral("街道"));
            const qsizetype pier = text.indexOf(QStringLiteral("码头"));
            const qsizetype store = text.indexOf(QStringLiteral("仓库"));
            QVERIFY2(street >= 0 && street < pier && pier < store, qPrintable(text.left(2000)));
        }

        // A folder that does not exist: the failure toast shows, then goes.
        chosen = out.filePath(QStringLiteral("missing/plan.pdf"));
        sheet->controller()->exportPlanPDF();
        QTRY_COMPARE(ended.size(), 2);
        QCOMPARE(ended.at(1).at(1).toBool(), false);
        QCOMPARE(sheet->controller()->toast(), QStringLiteral("拍摄计划 PDF 生成失败，请重试"));
        QTRY_VERIFY_WITH_TIMEOUT(sheet->controller()->toast().isEmpty(), 5000); // gone after 2.2 s
    }
};

QTEST_MAIN(TestScheduleWiring)
#include "tst_schedulewiring.moc"
