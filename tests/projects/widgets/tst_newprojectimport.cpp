// The new-project sheet reaches the storyboard import: its "导入分镜表"
// button shows the import sheet over it, the imported rows are kept, and
// creating the project creates one shot per row, in row order, with the
// duration read and the tags kept.

#include "projects/widgets/ProjectSheets.h"

#include "backend/SyncStatus.h"
#include "export/widgets/ImportSheet.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Sheets.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

class TestNewProjectImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedNameSurvivesTheClick()
    {
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
        backend::SyncStatus status;
        QWidget window;
        window.resize(900, 800);
        ui::SheetPresenter presenter(&window);
        model::Project *created = nullptr;
        auto *sheet = new projects::NewProjectSheet(cloudsync::SyncContext(&store, nullptr, &status), std::nullopt,
                                                    [&created](model::Project *p) { created = p; });
        presenter.present({QStringLiteral("newProject"), sheet, false, false, {}});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sheet->nameField()->setFocus();
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Spring TVC"));
        // The click moves the focus out of the field: its text stays.
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QVERIFY(created);
        QCOMPARE(created->name(), QStringLiteral("Spring TVC"));
    }

    void importsIntoANewProject()
    {
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!model::openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
        backend::SyncStatus status;
        QWidget window;
        window.resize(900, 800);
        ui::SheetPresenter presenter(&window);
        model::Project *created = nullptr;
        auto *sheet = new projects::NewProjectSheet(cloudsync::SyncContext(&store, nullptr, &status), std::nullopt,
                                                    [&created](model::Project *p) { created = p; });
        presenter.present({QStringLiteral("newProject"), sheet, false, false, {}});
        window.show();

        // The button shows the import sheet over the project sheet.
        QVERIFY(sheet->importButton());
        sheet->importButton()->click();
        exporting::ImportSheet *import = nullptr;
        QTRY_VERIFY((import = window.findChild<exporting::ImportSheet *>()) != nullptr);
        import->editor()->setPlainText(QStringLiteral("镜号,画面内容,时长,标签\n1,推门,1:30,\"夜，外景\"\n2,回头,2.5,\n"));
        QTRY_VERIFY(import->importButton()->isEnabled());
        import->importButton()->click();
        QCOMPARE(sheet->importedShots().size(), 2);

        // Typed and confirmed with the primary button, as a user does.
        sheet->nameField()->setFocus();
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Spring TVC"));
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("Spring TVC"));
        QVERIFY(sheet->saveButton()->isEnabled());
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QVERIFY(created);
        const QList<model::Shot *> shots = created->orderedShots();
        QCOMPARE(shots.size(), 2);
        QCOMPARE(shots.at(0)->shotNumber(), QStringLiteral("1"));
        QCOMPARE(shots.at(0)->content(), QStringLiteral("推门"));
        QCOMPARE(shots.at(0)->durationSec(), std::optional<double>(90));
        QCOMPARE(shots.at(0)->tags(), (QStringList{QStringLiteral("夜"), QStringLiteral("外景")}));
        QCOMPARE(shots.at(1)->durationSec(), std::optional<double>(2.5));
        QVERIFY(shots.at(1)->needsSync());
        QVERIFY(!store.hasChanges());
    }
};

QTEST_MAIN(TestNewProjectImport)
#include "tst_newprojectimport.moc"
