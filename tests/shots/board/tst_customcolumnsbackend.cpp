// KORVANA_TEST_NEEDS_BACKEND
#include <QSignalSpy>
#include <QTest>

#include "cloudsync/SyncTestUtil.h"

#include "cloudsync/CustomColumnSync.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/UndoManager.h"
#include "shots/board/CustomColumnsController.h"
#include "shots/editing/ShotUndo.h"

#include <QScopeGuard>

using namespace synctest;
using shots::board::CustomColumnsController;

// A change of the custom columns that the backend refuses, against the
// local backend: the list goes back, and the alert tells why in the
// interface language, also after the language changes while it shows.
class TestCustomColumnsBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture");
    }

    void refusedChangeReadsInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::newRow("viewer") << QStringLiteral("viewer");
        QTest::newRow("status only") << QStringLiteral("status");
    }

    void refusedChangeReadsInTheInterfaceLanguage()
    {
        QFETCH(QString, permission);
        auto &language = foundation::LanguagePreferences::instance();
        language.setSelection(foundation::AppLanguage::Simplified);
        const auto restore = qScopeGuard([&language] { language.setSelection(foundation::AppLanguage::Simplified); });

        Client owner;
        owner.signUp("cols-owner");
        const QUuid projectId = owner.createRemoteProject();
        Client me;
        me.signUp("cols-member");
        owner.addMember(projectId, me, permission);
        model::Project *project = me.addLocalProject(projectId, owner.userId());

        cloudsync::CustomColumnSync sync(me.backend.get());
        shots::editing::ShotUndo undo(me.sync.get());
        foundation::UndoManager manager;
        undo.setManager(&manager);
        CustomColumnsController columns(project, me.store.get());
        columns.setUndo(&undo);
        // This device still believes the user may edit.
        columns.setPermission([] { return model::PermissionLevel(model::PermissionLevel::canEdit); });
        columns.setPush([&sync](CustomColumnsController::Columns list, model::Project *p, store::Store *context,
                                std::optional<CustomColumnsController::Columns> base) {
            return sync.push(std::move(list), p, context, std::move(base));
        });
        QSignalSpy settled(&columns, &CustomColumnsController::pushesSettled);

        columns.addColumn(QStringLiteral("text"));
        QCOMPARE(project->activeCustomColumns().size(), 1); // at once, locally
        QVERIFY(settled.wait(30000));
        QVERIFY(project->activeCustomColumns().isEmpty());
        QCOMPARE(columns.error(), std::optional<QString>(QStringLiteral("没有权限完成这项更改。")));

        language.setSelection(foundation::AppLanguage::English);
        QCOMPARE(columns.error(),
                 std::optional<QString>(QStringLiteral("You do not have permission to make this change.")));
    }
};

QTEST_GUILESS_MAIN(TestCustomColumnsBackend)
#include "tst_customcolumnsbackend.moc"
