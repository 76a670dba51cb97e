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
        // A skip here, in the setup of the whole class, skips the test functions as well.
        if (api().isEmpty())
            QSKIP("no backend fixture");
    }

    // Both levels are real memberships on the backend that do not allow changing the columns,
    // while the controller below is told that editing is allowed.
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
        // The language object is shared by the whole process. The guard also runs when a failed
        // check returns early, so the next test starts in Simplified Chinese.
        const auto restore = qScopeGuard([&language] { language.setSelection(foundation::AppLanguage::Simplified); });

        Client owner;
        owner.signUp("cols-owner");
        const QUuid projectId = owner.createRemoteProject();
        Client me;
        me.signUp("cols-member");
        owner.addMember(projectId, me, permission);
        // The local copy names the owner's id, so this client holds the project as a member and
        // not as its owner.
        model::Project *project = me.addLocalProject(projectId, owner.userId());

        cloudsync::CustomColumnSync sync(me.backend.get());
        shots::editing::ShotUndo undo(me.sync.get());
        foundation::UndoManager manager;
        undo.setManager(&manager);
        CustomColumnsController columns(project, me.store.get());
        columns.setUndo(&undo);
        // This device still believes the user may edit.
        columns.setPermission([] { return model::PermissionLevel(model::PermissionLevel::canEdit); });
        // The lambda holds sync by reference, and a push finishes after addColumn has returned. So
        // sync is declared before the controller and is destroyed after it.
        columns.setPush([&sync](CustomColumnsController::Columns list, model::Project *p, store::Store *context,
                                std::optional<CustomColumnsController::Columns> base) {
            return sync.push(std::move(list), p, context, std::move(base));
        });
        // The spy must exist before the change, or an early signal would go unrecorded.
        QSignalSpy settled(&columns, &CustomColumnsController::pushesSettled);

        columns.addColumn(QStringLiteral("text"));
        // This has to be read before the event loop runs again, because the refusal empties the
        // list.
        QCOMPARE(project->activeCustomColumns().size(), 1); // at once, locally
        QVERIFY(settled.wait(30000));
        QVERIFY(project->activeCustomColumns().isEmpty());
        QCOMPARE(columns.error(), std::optional<QString>(QStringLiteral("没有权限完成这项更改。")));

        language.setSelection(foundation::AppLanguage::English);
        // No new push happens between the two reads. The same refusal has to be worded again from
        // its reason, so an error kept as finished text would fail here.
        QCOMPARE(columns.error(),
                 std::optional<QString>(QStringLiteral("You do not have permission to make this change.")));
    }

    // Both cases start one below a limit, 9 of 10 columns or 29 of 30 options, and differ in which
    // limit the last addition meets.
    void limitReachedThroughAnothersChange_data()
    {
        QTest::addColumn<bool>("options");
        QTest::addColumn<QString>("simplified");
        QTest::addColumn<QString>("english");
        QTest::newRow("tenth column") << false << QStringLiteral("每个项目最多 10 个自定义列。")
                                      << QStringLiteral("A project can have at most 10 custom columns.");
        QTest::newRow("thirtieth option") << true << QStringLiteral("每个单选列最多 30 个选项。")
                                          << QStringLiteral("A single-choice column can have at most 30 options.");
    }

    // Another member took the last free place (a column, an option) while
    // this one still had it free: the backend refuses the change, the list
    // goes back, and the alert words the limit in the interface language.
    void limitReachedThroughAnothersChange()
    {
        QFETCH(bool, options);
        QFETCH(QString, simplified);
        QFETCH(QString, english);
        auto &language = foundation::LanguagePreferences::instance();
        language.setSelection(foundation::AppLanguage::Simplified);
        const auto restore = qScopeGuard([&language] { language.setSelection(foundation::AppLanguage::Simplified); });

        Client owner;
        owner.signUp("limit-owner");
        const QUuid projectId = owner.createRemoteProject();
        Client me;
        me.signUp("limit-member");
        owner.addMember(projectId, me, QStringLiteral("editor"));

        // Nine columns, or one select column with 29 options.
        auto option = [](int i) {
            return model::ProjectCustomColumn::Option{QStringLiteral("o%1").arg(i), QStringLiteral("选项 %1").arg(i),
                                                      QStringLiteral("red")};
        };
        QList<model::ProjectCustomColumn> list;
        if (options) {
            // A select column needs an actual, if empty, option list, because the loop appends
            // through the optional. Text columns carry none.
            model::ProjectCustomColumn select{QStringLiteral("sel"), QStringLiteral("机位"), QStringLiteral("select"),
                                              std::nullopt, QList<model::ProjectCustomColumn::Option>()};
            for (int i = 1; i <= 29; ++i)
                select.options->append(option(i));
            list.append(select);
        } else {
            for (int i = 1; i <= 9; ++i)
                list.append({QStringLiteral("c%1").arg(i), QStringLiteral("列 %1").arg(i), QStringLiteral("text"),
                             std::nullopt, std::nullopt});
        }
        model::Project *ownerProject = owner.addLocalProject(projectId, owner.userId());
        cloudsync::CustomColumnSync ownerSync(owner.backend.get());
        // The first push passes no base, as there is no earlier list that this change started
        // from.
        await(ownerSync.push(list, ownerProject, owner.store.get(), std::nullopt));

        model::Project *project = me.addLocalProject(projectId, owner.userId());
        cloudsync::CustomColumnSync sync(me.backend.get());
        // The member pulls before the owner's next change, so both start from the same list. The
        // comparison makes sure of that, since the later checks measure against it.
        await(sync.pull({project}, me.store.get()));
        QCOMPARE(project->customColumns(), list);

        // The owner takes the last place.
        QList<model::ProjectCustomColumn> full = list;
        if (options)
            full[0].options->append(option(30));
        else
            full.append({QStringLiteral("c10"), QStringLiteral("列 10"), QStringLiteral("text"), std::nullopt, std::nullopt});
        // Passing list as the base marks the last entry as the one change. The member's project
        // does not learn of it until it pulls again.
        await(ownerSync.push(full, ownerProject, owner.store.get(), list));

        shots::editing::ShotUndo undo(me.sync.get());
        foundation::UndoManager manager;
        undo.setManager(&manager);
        CustomColumnsController columns(project, me.store.get());
        columns.setUndo(&undo);
        columns.setPermission([] { return model::PermissionLevel(model::PermissionLevel::canEdit); });
        columns.setPush([&sync](CustomColumnsController::Columns l, model::Project *p, store::Store *context,
                                std::optional<CustomColumnsController::Columns> base) {
            return sync.push(std::move(l), p, context, std::move(base));
        });
        QSignalSpy settled(&columns, &CustomColumnsController::pushesSettled);
        // By the member's own count there is room, 29 + 1 = 30 options or 9 + 1 = 10 columns, so
        // the controller accepts the change. On the backend it would be the 31st option or the
        // 11th column, and the refusal comes from there.
        if (options)
            QVERIFY(columns.createOption(QStringLiteral("sel"), QStringLiteral("新机位")));
        else
            columns.addColumn(QStringLiteral("text"));
        QVERIFY(project->customColumns() != list); // at once, locally
        QVERIFY(settled.wait(30000));
        // The list returns to what the member had before the change, not to the owner's fuller
        // one. A refused push does not bring in the other side's columns.
        QCOMPARE(project->customColumns(), list);
        QCOMPARE(columns.error(), std::optional<QString>(simplified));
        language.setSelection(foundation::AppLanguage::English);
        QCOMPARE(columns.error(), std::optional<QString>(english));

        // The next pull brings the owner's change.
        await(sync.pull({project}, me.store.get()));
        QCOMPARE(project->customColumns(), full);
    }

    // A column added, then the shot list that added it closed (another
    // project opened): Undo still takes the column away, on the backend
    // too, and Redo brings it back. The step needed the list's controller
    // and did nothing without it.
    void undoAfterTheListClosed()
    {
        Client me;
        me.signUp("cols-undo");
        const QUuid projectId = me.createRemoteProject();
        model::Project *project = me.addLocalProject(projectId, me.userId());
        // Declared outside the block below because undo and redo still push through it once the
        // list's controller is gone.
        cloudsync::CustomColumnSync sync(me.backend.get());
        shots::editing::ShotUndo undo(me.sync.get());
        foundation::UndoManager manager;
        undo.setManager(&manager);
        const auto push = [&sync](CustomColumnsController::Columns list, model::Project *p, store::Store *context,
                                  std::optional<CustomColumnsController::Columns> base) {
            return sync.push(std::move(list), p, context, std::move(base));
        };
        // Reads the names straight from the backend, so the checks do not rest on the local
        // project. Entries flagged as deleted are left out: a removed column may stay in the
        // stored array and still count as gone.
        const auto stored = [&] {
            const QJsonArray rows = await(me.backend->from(QStringLiteral("projects"))
                                              .select(QStringLiteral("custom_columns"))
                                              .eq(QStringLiteral("id"), lower(projectId))
                                              .execute())
                                        .toArray();
            QStringList active;
            for (const QJsonValue &v : rows.first().toObject().value(QLatin1String("custom_columns")).toArray()) {
                if (!v.toObject().value(QLatin1String("deleted")).toBool())
                    active.append(v.toObject().value(QLatin1String("name")).toString());
            }
            return active;
        };
        {
            // The block stands for the open shot list: its end destroys the controller. The push
            // is awaited inside it, so the column is already stored when the list closes.
            CustomColumnsController columns(project, me.store.get());
            columns.setUndo(&undo);
            columns.setPermission([] { return model::PermissionLevel(model::PermissionLevel::canEdit); });
            columns.setPush(push);
            QSignalSpy settled(&columns, &CustomColumnsController::pushesSettled);
            columns.addColumn(QStringLiteral("text"));
            QVERIFY(settled.wait(30000));
            QCOMPARE(stored(), QStringList{QStringLiteral("新列")});
        }
        // Lets events still queued from the closed list run before the undo state is read.
        QCoreApplication::processEvents();
        QVERIFY(manager.canUndo());

        manager.undo();
        // As with an ordinary change, undo alters the project at once and the backend follows
        // later. Hence a direct check here and a polled one next, where every try sends a new
        // request.
        QVERIFY(project->activeCustomColumns().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(stored().isEmpty(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(manager.canRedo());
        // Redo has to restore the column under its old name, both locally and in the stored list.
        manager.redo();
        QCOMPARE(project->activeCustomColumns().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(stored(), QStringList{QStringLiteral("新列")}, 30000);
        // With the list closed, these steps run on controllers that are children of the undo
        // object. They must live until their push ends and then go away, so the check polls; one
        // left behind would stay for as long as the undo object does.
        QTRY_VERIFY(undo.findChildren<CustomColumnsController *>().isEmpty()); // gone once pushed
    }
};

// The controllers are tested without any window; the core application supplies the event loop that
// the pushes, spies and polled checks need.
QTEST_GUILESS_MAIN(TestCustomColumnsBackend)
#include "tst_customcolumnsbackend.moc"
