// A built-in column's header renamed and given back its default title, in
// the application's main window (KORVANA_TEST_NEEDS_BACKEND): the title is
// the only thing the column arrangement holds, and the reset (a blank or
// blank-only rename, or "恢复默认名称") leaves nothing in it. The default
// title shows in that window, the backend's copy of the layout holds no
// title, and a second client of the same account (its own settings and
// store), which had shown the renamed title, shows the default title once it
// opens the project again.

#include "app/MainWindowHarness.h"
#include "app/SecondWindow.h"

#include "foundation/Localization.h"
#include "shots/board/ShotListController.h"
#include "shots/columns/ColumnLayoutController.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/NativeHeaderView.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "workspace/AuthoringMode.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using apptest::MainWindowHarness;
using apptest::SecondWindow;
using apptest::tableIn;
using shots::table::NativeShotTable;

namespace {

const QString kColumn = QStringLiteral("col.size");

// The header title a table shows for the framing column.
QString framingTitle(NativeShotTable *table)
{
    if (!table)
        return QStringLiteral("<no table>");
    auto *c = table->coordinator();
    return c->shownTitle(c->columnIndex(kColumn));
}

// The column titles of the user's layout of the project, as the backend
// holds them; "<none>" without a stored layout.
QString backendTitles(const QUuid &user, const QUuid &project)
{
    const QJsonArray rows = synctest::serviceSelect(
        QStringLiteral("shot_table_layout_preferences"),
        QStringLiteral("user_id=eq.%1&project_id=eq.%2").arg(synctest::lower(user), synctest::lower(project)));
    if (rows.isEmpty())
        return QStringLiteral("<none>");
    const QJsonObject titles =
        rows.first().toObject().value(QLatin1String("preferences")).toObject().value(QLatin1String("column_titles")).toObject();
    QStringList out;
    for (auto it = titles.begin(); it != titles.end(); ++it)
        out << it.key() + QLatin1Char('=') + it.value().toString();
    return out.join(QLatin1Char(','));
}

// The header's rename field of a column, opened as a double click on its
// title would; the field, else null.
QLineEdit *openRename(NativeShotTable *table)
{
    table->coordinator()->beginRename(kColumn);
    QLineEdit *field = nullptr;
    (void)QTest::qWaitFor([&] { return (field = table->view()->header()->findChild<QLineEdit *>()) && field->isVisible(); },
                          5000);
    return field && field->isVisible() ? field : nullptr;
}

// Waits until the window shows the project's table with its shots.
NativeShotTable *shownTable(window::RootView *root, int rows)
{
    NativeShotTable *table = nullptr;
    (void)QTest::qWaitFor([&] { return (table = tableIn(root)) && table->isVisible() && table->rows()->rowCount() == rows; },
                          20000);
    return table && table->isVisible() ? table : nullptr;
}

} // namespace

class TestColumnReset : public QObject
{
    Q_OBJECT

    QString m_email;

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        // The program's user, whose password a second client of the same
        // account signs in with.
        m_email = backendtest::uniqueEmail("columnreset");
        backendtest::createUser(apptest::sharedClient(), m_email, apptest::kPassword);
    }

    void renamedTitleGoesBackToTheDefault_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("blank rename") << QStringLiteral("blank");
        QTest::newRow("spaces only") << QStringLiteral("spaces");
        QTest::newRow("恢复默认名称") << QStringLiteral("menu");
    }
    void renamedTitleGoesBackToTheDefault()
    {
        QFETCH(QString, how);
        const QString framing = foundation::L("景别");
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("片名 ") + how, {QStringLiteral("一"), QStringLiteral("二")});
        const QUuid projectId = p->remoteId();
        const QUuid userId = QUuid(h.userId());
        h.controller()->openProject(p);
        h.controller()->setMode(workspace::AuthoringMode::Table);
        NativeShotTable *table = shownTable(h.root(), 2);
        QVERIFY(table);
        h.window->activateWindow();
        QCOMPARE(framingTitle(table), framing);

        // Renamed in its header: here, on the backend.
        QLineEdit *field = openRename(table);
        QVERIFY(field);
        QTest::keyClicks(field, QStringLiteral("Framing"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(framingTitle(table), QStringLiteral("Framing"));
        QTRY_COMPARE_WITH_TIMEOUT(backendTitles(userId, projectId), QStringLiteral("size=Framing"), 20000);

        // The same account in a second client, which shows the rename.
        synctest::TestUser same;
        same.client = backendtest::makeClient(this);
        same.email = m_email;
        same.session = backendtest::await(same.client->auth()->signInWithPassword(m_email, apptest::kPassword));
        auto b = std::make_unique<SecondWindow>(same);
        model::Project *copy = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (!(copy = b->store.project(projectId)))
                    backendtest::await(b->controller()->refresh(true));
                return (copy = b->store.project(projectId)) && copy->liveShots().size() == 2;
            }(),
            20000);
        b->controller()->openProject(copy);
        b->controller()->setMode(workspace::AuthoringMode::Table);
        QPointer<NativeShotTable> tableB = shownTable(b->view, 2);
        QVERIFY(tableB);
        QTRY_COMPARE_WITH_TIMEOUT(framingTitle(tableB), QStringLiteral("Framing"), 20000);

        // The reset, in the first window.
        h.window->activateWindow();
        if (how == QLatin1String("menu")) {
            auto *c = table->coordinator();
            bool ran = false;
            for (const auto &entry : c->headerMenuEntries(c->columnIndex(kColumn)))
                if (entry.title == foundation::L("恢复默认名称") && entry.action) {
                    entry.action();
                    ran = true;
                }
            QVERIFY2(ran, "no 恢复默认名称 in the header menu of a renamed column");
        } else {
            field = openRename(table);
            QVERIFY(field);
            QCOMPARE(field->text(), QStringLiteral("Framing"));
            field->selectAll();
            if (how == QLatin1String("blank"))
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClicks(field, QStringLiteral("   "));
            QTest::keyClick(field, Qt::Key_Return);
        }
        QTRY_COMPARE(framingTitle(table), framing);
        QTRY_COMPARE_WITH_TIMEOUT(backendTitles(userId, projectId), QString(), 20000);
        // And it stays so: the layout's save has gone out and come back.
        auto *list = h.controller()->openShotList();
        QVERIFY(list && list->layout());
        QTRY_VERIFY(!list->layout()->isSavePending() && !list->layout()->isSending());
        QCOMPARE(framingTitle(table), framing);
        QVERIFY(list->layout()->layout().arrangement.titles.isEmpty());
        // No entry offers to give back a title that is the default.
        for (const auto &entry : table->coordinator()->headerMenuEntries(table->coordinator()->columnIndex(kColumn)))
            QVERIFY(entry.title != foundation::L("恢复默认名称"));

        // The second client opens the project again and shows the default
        // title, and leaves the backend's copy as it is.
        b->controller()->setSelectedProject(nullptr);
        QTRY_VERIFY(!tableB);
        b->controller()->openProject(copy);
        b->controller()->setMode(workspace::AuthoringMode::Table);
        tableB = shownTable(b->view, 2);
        QVERIFY(tableB);
        QTRY_COMPARE_WITH_TIMEOUT(framingTitle(tableB), framing, 20000);
        auto *listB = b->controller()->openShotList();
        QVERIFY(listB && listB->layout());
        // Its layout is kept in its own settings, as on another machine.
        QCOMPARE(&listB->layout()->settings(), b->settings.get());
        QTRY_VERIFY(!listB->layout()->isSavePending() && !listB->layout()->isSending());
        QCOMPARE(framingTitle(tableB), framing);
        QCOMPARE(backendTitles(userId, projectId), QString());
        QCOMPARE(framingTitle(table), framing);
    }
};

QTEST_MAIN(TestColumnReset)
#include "tst_columnreset.moc"
