// The tag suggestions of the shot table's tags cell in the application's
// main window, signed in to the local backend (KORVANA_TEST_NEEDS_BACKEND):
// the list goes with its field, also when the appearance changes while it
// shows and the window or the project closes right after.

#include "app/MainWindowHarness.h"

#include "shots/editing/widgets/TagField.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"
#include "workspace/ShotAreaController.h"
#include "workspace/widgets/ShotArea.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using apptest::MainWindowHarness;
using shots::table::NativeShotTable;

namespace {

// The project open in table mode; its native table once it lists every shot.
NativeShotTable *openTable(MainWindowHarness &h, model::Project *p)
{
    h.controller()->openProject(p);
    h.controller()->setMode(workspace::AuthoringMode::Table);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        auto *area = qobject_cast<workspace::ShotArea *>(h.root()->detail()->current());
        auto *table = area ? area->findChild<NativeShotTable *>() : nullptr;
        if (table && table->isVisible() && table->rows()->rowCount() == p->liveShots().size()
            && area->controller()->canEdit())
            return table;
        QTest::qWait(20);
    }
    return nullptr;
}

// Every suggestion list that exists now (shown or not).
QList<QPointer<QWidget>> suggestionLists()
{
    QList<QPointer<QWidget>> out;
    for (QWidget *w : QApplication::allWidgets())
        if (qobject_cast<shots::editing::TagMenu *>(w) || qobject_cast<shots::editing::TagMenuList *>(w))
            out.append(w);
    return out;
}

} // namespace

class TestTagSuggestionLife : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
    }

    // With a tags cell's editor open and its suggestions shown, the
    // appearance changes, then the window (or the project) closes: the
    // program does not crash, and the list is gone when its field goes (a
    // list left for a later turn points at the field's model, gone with it).
    void listGoesWithItsField_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("closeWindow");
        QTest::addRow("light to dark, window closes") << QStringLiteral("light") << true;
        QTest::addRow("dark to light, window closes") << QStringLiteral("dark") << true;
        QTest::addRow("light to dark, project closes") << QStringLiteral("light") << false;
    }
    void listGoesWithItsField()
    {
        QFETCH(QString, from);
        QFETCH(bool, closeWindow);
        ui::Theme::setAppearanceSetting(from);
        const auto restore = qScopeGuard([] { ui::Theme::setAppearanceSetting(QStringLiteral("light")); });
        auto h = std::make_unique<MainWindowHarness>();
        QVERIFY(h->showWorkspace());
        model::Project *p = h->project(QStringLiteral("灯塔"), {QStringLiteral("海面"), QStringLiteral("礁石")});
        NativeShotTable *table = openTable(*h, p);
        QVERIFY(table);
        table->coordinator()->editCellDeferred(0, QStringLiteral("col.tags"));
        shots::table::CellEditorHost *host = nullptr;
        QTRY_VERIFY((host = table->view()->editorHost()) && host->isVisible() && host->tagField());
        QPointer<shots::editing::TagField> field = host->tagField();
        QTRY_VERIFY(field->input()->hasFocus());
        // A tag typed: the list offers to add it.
        QTest::keyClicks(field->input(), QStringLiteral("dusk"));
        QTRY_VERIFY(field->openMenu() && field->openMenu()->isVisible());
        QPointer<ui::FloatingPanel> panel = field->menuHandle()->panel();
        QVERIFY(panel);
        // The lists that still exist as the field goes.
        qsizetype leftAtFieldEnd = -1;
        connect(field, &QObject::destroyed, this, [&leftAtFieldEnd] { leftAtFieldEnd = suggestionLists().size(); });

        ui::Theme::setAppearanceSetting(from == QLatin1String("light") ? QStringLiteral("dark") : QStringLiteral("light"));
        QCoreApplication::processEvents();

        if (closeWindow) {
            h->window->close();
            h.reset();
        } else {
            h->controller()->setSelectedProject(nullptr);
        }
        QTRY_VERIFY(!field);
        QCOMPARE(leftAtFieldEnd, 0);
        QVERIFY(!panel);
        QVERIFY(suggestionLists().isEmpty());
        if (!closeWindow) // (the text typed was a tag to add)
            QTRY_COMPARE(p->orderedShots().constFirst()->tags(), QStringList{QStringLiteral("dusk")});
    }
};

QTEST_MAIN(TestTagSuggestionLife)
#include "tst_tagsuggestionlife.moc"
