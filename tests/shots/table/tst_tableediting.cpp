#include <QSignalSpy>
#include <QTest>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/ManualDelays.h"
#include "shots/table/TableTestUtil.h"

#include "cloudsync/ShotEditingState.h"
#include "foundation/Text.h"
#include "model/ProjectCustomColumn.h"
#include "model/ReferenceImages.h"
#include "model/ShotRows.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"
#include "shots/columns/TableArrangement.h"

using namespace shots::table;
using namespace tabletest;
using model::ProjectCustomColumn;
using shots::columns::ShotColumn;
using shots::columns::TableArrangement;

namespace {

QList<ShotColumn> builtins(const QStringList &raw)
{
    QList<ShotColumn> out;
    for (const QString &r : raw)
        out << *ShotColumn::fromRawValue(r);
    return out;
}

ProjectCustomColumn textColumn(const QString &id, const QString &name)
{
    return ProjectCustomColumn{id, name, QStringLiteral("text"), std::nullopt, std::nullopt};
}

} // namespace

class TestTableEditing : public QObject
{
    Q_OBJECT
    Fixture m_f;

private Q_SLOTS:
    void init() { m_f.open(QString::fromLatin1(QTest::currentTestFunction())); }
    void cleanup()
    {
        cloudsync::ShotEditingState::endEditing(m_f.store.get());
        m_f.close();
    }

    // Typing into a cell writes the shot at once through its field binding;
    // closing the editor leaves one "编辑镜头" step that restores the value.
    void editWritesThroughBindingAndLeavesOneStep_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::newRow("content") << "content" << "画面 1" << "新画面";
        QTest::newRow("number") << "num" << "01" << "1A";
        QTest::newRow("size fill") << "col.size" << "" << "特写";
        QTest::newRow("note fill") << "col.note" << "" << "注意";
        QTest::newRow("custom fill") << "custom:x" << "" << "值";
        QTest::newRow("custom clear") << "custom:x" << "旧" << "";
        QTest::newRow("custom change") << "custom:x" << "旧" << "新";
    }
    void editWritesThroughBindingAndLeavesOneStep()
    {
        QFETCH(QString, column);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        Shot *s = m_f.addShots(2).first();
        if (column == "custom:x" && !before.isEmpty())
            s->setCustomFields({{QStringLiteral("x"), before}});
        (void)m_f.store->save();
        s->setNeedsSync(false);
        Table t(m_f, builtins({"size", "note"}));
        t.inputs.customColumns = {textColumn("x", "X")};
        t.update();
        m_f.manager.removeAllActions();

        t.coordinator.beginEditing(0, column);
        QVERIFY(t.surface.editor);
        QVERIFY(cloudsync::ShotEditingState::isShotBeingEdited(m_f.store.get(), s->remoteId()));
        QCOMPARE(cloudsync::ShotEditingState::editedField(m_f.store.get()), shots::table::syncedFieldOf(column));
        QCOMPARE(t.surface.editor->getText(), before);
        t.surface.editor->setText(QString(typed).left(1)); // two keystrokes …
        t.surface.editor->setText(typed);                  // … one step
        QCOMPARE(*readValue(*s, column), typed);
        QVERIFY(s->needsSync());
        t.coordinator.endEditing();
        QVERIFY(!cloudsync::ShotEditingState::isShotBeingEdited(m_f.store.get(), s->remoteId()));
        settle();
        QCOMPARE(m_f.manager.undoCount(), 1);
        QCOMPARE(m_f.manager.undoActionName(), QStringLiteral("编辑镜头"));
        m_f.manager.undo();
        QCOMPARE(*readValue(*s, column), before);
        m_f.manager.redo();
        QCOMPARE(*readValue(*s, column), typed);
    }

    // Another member changes the project's custom columns while the user
    // types into a cell (pulled in): the editor stays open and what is typed
    // next reaches the shot, unless the edited column itself went. The edit
    // ended with the redraw of the columns, and the keys typed after it went
    // nowhere.
    void editGoesOnWhileAnotherMemberChangesTheColumns_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("edited column renamed") << "custom:x" << "rename x" << true;
        QTest::newRow("other column renamed") << "content" << "rename y" << true;
        QTest::newRow("column added") << "col.note" << "add" << true;
        QTest::newRow("option added") << "custom:x" << "option" << true;
        QTest::newRow("edited column deleted") << "custom:x" << "delete x" << false;
    }
    void editGoesOnWhileAnotherMemberChangesTheColumns()
    {
        QFETCH(QString, column);
        QFETCH(QString, change);
        QFETCH(bool, goesOn);
        Shot *s = m_f.addShots(2).first();
        (void)m_f.store->save();
        Table t(m_f, builtins({"size", "note"}));
        ProjectCustomColumn select{QStringLiteral("y"), QStringLiteral("Y"), QStringLiteral("select"), std::nullopt,
                                   QList<ProjectCustomColumn::Option>()};
        t.inputs.customColumns = {textColumn("x", "X"), select};
        t.update();
        m_f.manager.removeAllActions();

        const QString before = readValue(*s, column).value_or(QString());
        const QString structure = t.coordinator.structure();
        t.coordinator.beginEditing(0, column);
        QVERIFY(t.surface.editor);
        t.surface.editor->setText(QStringLiteral("A"));

        QList<ProjectCustomColumn> changed = t.inputs.customColumns;
        if (change == QLatin1String("rename x"))
            changed[0].name = QStringLiteral("X2");
        else if (change == QLatin1String("rename y"))
            changed[1].name = QStringLiteral("Y2");
        else if (change == QLatin1String("add"))
            changed.append(textColumn("z", "Z"));
        else if (change == QLatin1String("option"))
            changed[1].options->append({QStringLiteral("o"), QStringLiteral("O"), QStringLiteral("red")});
        else
            changed.removeFirst();
        t.inputs.customColumns = changed;
        t.update();
        QVERIFY(t.coordinator.structure() != structure); // the columns were redrawn

        QCOMPARE(bool(t.coordinator.editing()), goesOn);
        QCOMPARE(bool(t.surface.editor), goesOn);
        QCOMPARE(t.surface.editorsOpened, 1);
        QCOMPARE(cloudsync::ShotEditingState::isShotBeingEdited(m_f.store.get(), s->remoteId()), goesOn);
        QCOMPARE(*readValue(*s, column), QStringLiteral("A"));
        if (!goesOn)
            return;
        t.surface.editor->setText(QStringLiteral("AB"));
        QCOMPARE(*readValue(*s, column), QStringLiteral("AB"));
        t.coordinator.endEditing();
        settle();
        QCOMPARE(m_f.manager.undoCount(), 1);
        m_f.manager.undo();
        QCOMPARE(readValue(*s, column).value_or(QString()), before);
    }

    // Another member changed the cell after this edit (pulled in): undo
    // keeps their text instead of putting back the one from before the
    // edit, and leaves nothing to redo; a redo after an undo does the same.
    void undoKeepsAnotherMembersLaterChange_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("afterUndo");
        QTest::newRow("content, undo") << "content" << false;
        QTest::newRow("note, undo") << "col.note" << false;
        QTest::newRow("custom, undo") << "custom:x" << false;
        QTest::newRow("content, redo") << "content" << true;
    }
    void undoKeepsAnotherMembersLaterChange()
    {
        QFETCH(QString, column);
        QFETCH(bool, afterUndo);
        Shot *s = m_f.addShots(2).first();
        writeValue(*s, column, QStringLiteral("旧"));
        (void)m_f.store->save();
        Table t(m_f, builtins({"size", "note"}));
        t.inputs.customColumns = {textColumn("x", "X")};
        t.update();
        m_f.manager.removeAllActions();
        t.coordinator.beginEditing(0, column);
        QVERIFY(t.surface.editor);
        t.surface.editor->setText(QStringLiteral("新"));
        t.coordinator.endEditing();
        settle();
        if (afterUndo) {
            m_f.manager.undo();
            QCOMPARE(*readValue(*s, column), QStringLiteral("旧"));
            settle();
        }

        writeValue(*s, column, QStringLiteral("别人的")); // as a pull writes it
        s->setNeedsSync(false);
        if (afterUndo)
            m_f.manager.redo();
        else
            m_f.manager.undo();
        settle();
        QCOMPARE(*readValue(*s, column), QStringLiteral("别人的"));
        QVERIFY(!s->needsSync());
        QVERIFY(afterUndo ? !m_f.manager.canUndo() : !m_f.manager.canRedo());
    }

    // Tag lists merge with another member's (the backend merges them too):
    // undo of a tag cell edit takes back only what it put on and took off,
    // keeping a tag another member put on since; redo does its own again.
    void tagUndoKeepsAnotherMembersTag()
    {
        Shot *s = m_f.addShots(2).first();
        s->setTags({QStringLiteral("夜景"), QStringLiteral("外景")});
        (void)m_f.store->save();
        Table t(m_f, builtins({"size", "tags"}));
        t.update();
        m_f.manager.removeAllActions();
        const QString column = QStringLiteral("col.tags");
        t.coordinator.beginEditing(0, column);
        s->setTags({QStringLiteral("夜景"), QStringLiteral("特写")}); // as the tag field writes
        t.coordinator.endEditing();
        settle();
        QVERIFY(m_f.manager.canUndo());

        s->setTags({QStringLiteral("夜景"), QStringLiteral("特写"), QStringLiteral("航拍")}); // pulled
        s->setNeedsSync(false);
        m_f.manager.undo();
        settle();
        QCOMPARE(s->tags(), (QStringList{"夜景", "外景", "航拍"}));
        QVERIFY(s->needsSync());
        QVERIFY(m_f.manager.canRedo());
        m_f.manager.redo();
        settle();
        QCOMPARE(s->tags(), (QStringList{"夜景", "特写", "航拍"}));
    }

    // A cell edit stays undoable after its shot was deleted and brought back
    // by undo: the step finds the restored shot by its id.
    void editUndoneAfterDeleteUndone_data()
    {
        QTest::addColumn<QString>("column");
        QTest::newRow("content") << "content";
        QTest::newRow("note") << "col.note";
    }
    void editUndoneAfterDeleteUndone()
    {
        QFETCH(QString, column);
        Shot *s = m_f.addShots(3).at(1);
        const QUuid id = s->remoteId();
        const QString before = readValue(*s, column).value_or(QString());
        Table t(m_f, builtins({"size", "note"}));
        t.update();
        m_f.manager.removeAllActions();
        t.coordinator.beginEditing(1, column);
        QVERIFY(t.surface.editor);
        t.surface.editor->setText(QStringLiteral("改过"));
        t.coordinator.endEditing();
        settle();
        m_f.undo->deleteShot(s, m_f.store.get());
        settle();
        QCOMPARE(m_f.project->orderedShots().size(), 2);

        m_f.manager.undo(); // the delete
        settle();
        Shot *back = m_f.project->orderedShots().at(1);
        QCOMPARE(back->remoteId(), id);
        QCOMPARE(*readValue(*back, column), QStringLiteral("改过"));
        m_f.manager.undo(); // the edit
        QCOMPARE(*readValue(*back, column), before);
        m_f.manager.redo();
        QCOMPARE(*readValue(*back, column), QStringLiteral("改过"));
    }

    // Tab and Shift+Tab walk the editable cells (status is skipped) and wrap
    // to the next or previous row; past the last cell the edit ends.
    void tabNavigation_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("back");
        QTest::addColumn<int>("toRow");
        QTest::addColumn<QString>("to");
        QTest::newRow("next") << 0 << "num" << false << 0 << "content";
        QTest::newRow("skips status") << 0 << "col.size" << false << 0 << "col.note";
        QTest::newRow("wraps forward") << 0 << "col.note" << false << 1 << "num";
        QTest::newRow("back") << 1 << "content" << true << 1 << "num";
        QTest::newRow("wraps back") << 1 << "num" << true << 0 << "col.note";
        QTest::newRow("ends past last") << 2 << "col.note" << false << -1 << "";
        QTest::newRow("ends before first") << 0 << "num" << true << -1 << "";
    }
    void tabNavigation()
    {
        QFETCH(int, row);
        QFETCH(QString, from);
        QFETCH(bool, back);
        QFETCH(int, toRow);
        QFETCH(QString, to);
        m_f.addShots(3);
        Table t(m_f, builtins({"size", "status", "note"}));
        t.update();
        QCOMPARE(t.coordinator.editableColumnIds(),
                 (QStringList{"num", "content", "col.size", "col.note"}));
        t.coordinator.beginEditing(row, from);
        QVERIFY(t.coordinator.editing());
        QVERIFY(t.coordinator.editorKey(back ? Qt::Key_Backtab : Qt::Key_Tab,
                                        back ? Qt::ShiftModifier : Qt::NoModifier, false, false));
        QVERIFY(!t.coordinator.editing()); // the next edit begins on the next turn
        settle();
        if (toRow < 0) {
            QVERIFY(!t.coordinator.editing());
            return;
        }
        QVERIFY(t.coordinator.editing());
        QCOMPARE(t.coordinator.editing()->first, m_f.shots.at(toRow)->remoteId());
        QCOMPARE(t.coordinator.editing()->second, to);
    }

    // Return in the number and duration cells moves down one row; in the
    // content cell it is the editor's own (a new line or a new shot).
    void returnMovesDown()
    {
        m_f.addShots(2);
        Table t(m_f, builtins({"duration"}));
        t.update();
        t.coordinator.beginEditing(0, "col.duration");
        QVERIFY(t.coordinator.editorKey(Qt::Key_Return, Qt::NoModifier, false, false));
        settle();
        QCOMPARE(t.coordinator.editing()->first, m_f.shots.at(1)->remoteId());
        QCOMPARE(t.coordinator.editing()->second, QStringLiteral("col.duration"));
        t.coordinator.endEditing();
        t.coordinator.beginEditing(0, "content");
        QVERIFY(!t.coordinator.editorKey(Qt::Key_Return, Qt::NoModifier, false, false));
    }

    // Rows change between the key and the next edit (a shot above is gone
    // from the backend): the edit still opens on the shot the key aimed at.
    void nextEditFollowsItsShot_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("return") << int(Qt::Key_Return) << "col.duration" << "col.duration";
        QTest::newRow("tab wrapping") << int(Qt::Key_Tab) << "col.duration" << "num";
    }
    void nextEditFollowsItsShot()
    {
        QFETCH(int, key);
        QFETCH(QString, from);
        QFETCH(QString, to);
        m_f.addShots(3);
        Table t(m_f, builtins({"duration"}));
        t.update();
        const QUuid next = m_f.shots.at(2)->remoteId();
        t.coordinator.beginEditing(1, from);
        QVERIFY(t.coordinator.editorKey(key, Qt::NoModifier, false, false));
        m_f.store->remove(m_f.shots.at(0));
        QVERIFY(!m_f.store->save());
        t.update();
        settle();
        QVERIFY(t.coordinator.editing());
        QCOMPARE(t.coordinator.editing()->first, next);
        QCOMPARE(t.coordinator.editing()->second, to);
    }

    // Without the right to edit, a click on a cell reports a refusal and opens nothing.
    void deniedWithoutRight()
    {
        m_f.addShots(1);
        Table t(m_f);
        t.inputs.canEdit = false;
        t.update();
        t.coordinator.activateCell(0, "content");
        QCOMPARE(t.deniedCount, 1);
        QVERIFY(!t.surface.editor);
    }

    // The right to edit (or to change the status) taken away while the table
    // is shown: the open editor or menu closes, with what was typed so far
    // kept as one step; a menu that needs the other right stays.
    void rightTakenAwayClosesEditorAndMenus_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<bool>("canStatus");
        QTest::addColumn<bool>("stays");
        QTest::newRow("editor, edit right gone") << "content" << false << true << false;
        QTest::newRow("editor, status right gone") << "content" << true << false << true;
        QTest::newRow("option menu, edit right gone") << "custom:s" << false << true << false;
        QTest::newRow("status menu, status right gone") << "col.status" << true << false << false;
        QTest::newRow("status menu, edit right gone") << "col.status" << false << true << true;
    }
    void rightTakenAwayClosesEditorAndMenus()
    {
        QFETCH(QString, open);
        QFETCH(bool, canEdit);
        QFETCH(bool, canStatus);
        QFETCH(bool, stays);
        Shot *s = m_f.addShots(1).first();
        Table t(m_f, builtins({"status"}));
        t.inputs.customColumns = {ProjectCustomColumn{QStringLiteral("s"), QStringLiteral("S"),
                                                      QStringLiteral("select"), std::nullopt, std::nullopt}};
        t.update();
        m_f.manager.removeAllActions();
        t.coordinator.activateCell(0, open);
        auto shown = [&] {
            return open == "content" ? t.surface.editor.has_value()
                   : open == "col.status" ? t.surface.statusMenu.has_value()
                                          : t.surface.optionMenu.has_value();
        };
        QVERIFY(shown());
        if (open == "content")
            t.surface.editor->setText(QStringLiteral("改了一半"));
        t.inputs.canEdit = canEdit;
        t.inputs.canStatus = canStatus;
        t.update();
        settle();
        QCOMPARE(shown(), stays);
        QCOMPARE(t.coordinator.isStatusMenuOpen(), stays && open != "content");
        QCOMPARE(bool(t.coordinator.editing()), stays && open == "content");
        if (open == "content" && !stays) {
            QCOMPARE(s->content(), QStringLiteral("改了一半"));
            QCOMPARE(m_f.manager.undoCount(), 1);
        }
    }

    // Picking an option of a select cell (or one made in the menu) is one
    // "编辑镜头" step: undo puts the earlier option back, redo the picked one,
    // and an earlier step is not what the next undo takes back.
    void optionPickIsOneStep_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("after");
        QTest::newRow("pick") << "a" << false << "b";
        QTest::newRow("pick from none") << "" << false << "a";
        QTest::newRow("pick none") << "a" << false << "";
        QTest::newRow("made in the menu") << "a" << true << "new";
    }
    void optionPickIsOneStep()
    {
        QFETCH(QString, before);
        QFETCH(bool, create);
        QFETCH(QString, after);
        Shot *s = m_f.addShots(1).first();
        if (!before.isEmpty())
            s->setCustomFields({{QStringLiteral("s"), before}});
        (void)m_f.store->save();
        Table t(m_f);
        ProjectCustomColumn column{QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("select"), std::nullopt,
                                   QList<ProjectCustomColumn::Option>{{QStringLiteral("a"), QStringLiteral("A"), {}},
                                                                      {QStringLiteral("b"), QStringLiteral("B"), {}}}};
        t.inputs.customColumns = {column};
        t.inputs.onCreateCustomOption = [](const QString &, const QString &,
                                           std::function<void(const QString &)>) -> std::optional<QString> {
            return QStringLiteral("new");
        };
        t.update();
        m_f.manager.removeAllActions();
        // An earlier step of another shot field.
        t.coordinator.beginEditing(0, "content");
        t.surface.editor->setText(QStringLiteral("早先的"));
        t.coordinator.endEditing();
        settle();
        QCOMPARE(m_f.manager.undoCount(), 1);

        t.coordinator.activateCell(0, "custom:s");
        QVERIFY(t.surface.optionMenu);
        if (create)
            t.surface.optionMenu->onCreate(QStringLiteral("新选项"));
        else
            t.surface.optionMenu->onPick(after.isEmpty() ? std::nullopt : std::optional<QString>(after));
        QCOMPARE(s->customFieldValue(QStringLiteral("s")), after);
        settle();
        QCOMPARE(m_f.manager.undoCount(), 2);
        QCOMPARE(m_f.manager.undoActionName(), QStringLiteral("编辑镜头"));
        m_f.manager.undo();
        QCOMPARE(s->customFieldValue(QStringLiteral("s")), before);
        QCOMPARE(s->content(), QStringLiteral("早先的"));
        m_f.manager.redo();
        QCOMPARE(s->customFieldValue(QStringLiteral("s")), after);
    }

    // Another member's status pulled in while the status menu is open: the
    // status the menu ticks, picked again, leaves theirs; another one picked
    // is the user's change.
    void statusPickedWhileAnothersArrives_data()
    {
        QTest::addColumn<int>("pick");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("steps");
        QTest::newRow("the ticked one") << int(model::ShotStatus::pending) << int(model::ShotStatus::shot) << 0;
        QTest::newRow("another one") << int(model::ShotStatus::cancelled) << int(model::ShotStatus::cancelled) << 1;
    }
    void statusPickedWhileAnothersArrives()
    {
        QFETCH(int, pick);
        QFETCH(int, after);
        QFETCH(int, steps);
        Shot *s = m_f.addShots(1).first();
        s->setNeedsSync(false);
        (void)m_f.store->save();
        Table t(m_f, builtins({"status"}));
        t.update();
        settle();
        m_f.manager.removeAllActions();
        t.coordinator.activateCell(0, "col.status");
        QCOMPARE(t.surface.statusMenu, std::optional<model::ShotStatus>(model::ShotStatus::pending));

        model::ShotRow r;
        r.id = s->remoteId();
        r.project_id = m_f.project->remoteId();
        r.order = s->order();
        r.shot_number = s->shotNumber();
        r.content = s->content();
        r.status = QStringLiteral("shot");
        m_f.sync->mergeRows({r}, m_f.project, m_f.store.get());
        settle();
        QCOMPARE(s->status(), model::ShotStatus(model::ShotStatus::shot));
        t.update();
        settle();

        t.surface.pickStatus(model::ShotStatus(model::ShotStatus::Value(pick)));
        settle();
        QVERIFY(!t.surface.statusMenu);
        QVERIFY(!t.coordinator.isStatusMenuOpen());
        QCOMPARE(s->status(), model::ShotStatus(model::ShotStatus::Value(after)));
        QCOMPARE(m_f.manager.undoCount(), steps);
    }

    // A status or option menu open on a cell that another member takes away
    // (the shot deleted, the column deleted) closes, as the cell editor
    // does; a change elsewhere leaves it open.
    void menuOfACellThatWentCloses_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("gone");
        QTest::addColumn<bool>("stays");
        QTest::newRow("status menu, shot deleted") << "col.status" << "shot" << false;
        QTest::newRow("option menu, shot deleted") << "custom:s" << "shot" << false;
        QTest::newRow("option menu, its column deleted") << "custom:s" << "column" << false;
        QTest::newRow("status menu, another shot deleted") << "col.status" << "other shot" << true;
        QTest::newRow("option menu, another column deleted") << "custom:s" << "other column" << true;
    }
    void menuOfACellThatWentCloses()
    {
        QFETCH(QString, column);
        QFETCH(QString, gone);
        QFETCH(bool, stays);
        const QList<Shot *> shots = m_f.addShots(3);
        for (Shot *s : shots)
            s->setNeedsSync(false);
        (void)m_f.store->save();
        Table t(m_f, builtins({"status"}));
        const ProjectCustomColumn select{
            QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("select"), std::nullopt,
            QList<ProjectCustomColumn::Option>{{QStringLiteral("a"), QStringLiteral("A"), {}}}};
        t.inputs.customColumns = {select, textColumn(QStringLiteral("t"), QStringLiteral("T"))};
        t.update();
        settle();
        t.coordinator.activateCell(1, column);
        auto shown = [&] { return t.surface.statusMenu.has_value() || t.surface.optionMenu.has_value(); };
        QVERIFY(shown());

        if (gone.endsWith(QLatin1String("shot"))) {
            // The listing after another member's deletion.
            const Shot *deleted = gone == "shot" ? shots.at(1) : shots.at(2);
            QList<model::ShotRow> listing;
            for (const Shot *s : shots) {
                if (s == deleted)
                    continue;
                model::ShotRow r;
                r.id = s->remoteId();
                r.project_id = m_f.project->remoteId();
                r.order = s->order();
                r.shot_number = s->shotNumber();
                r.content = s->content();
                r.status = QStringLiteral("pending");
                listing << r;
            }
            m_f.sync->mergeRows(listing, m_f.project, m_f.store.get());
        } else {
            t.inputs.customColumns = {gone == "column" ? textColumn(QStringLiteral("t"), QStringLiteral("T")) : select};
        }
        settle();
        t.update();
        settle();
        QCOMPARE(shown(), stays);
        QCOMPARE(t.coordinator.isStatusMenuOpen(), stays);
    }

    // The rename field of a custom column that another member deletes closes
    // with the column; another column deleted leaves it open, and what is
    // typed there still renames its own column.
    void renameFieldOfADeletedColumnCloses_data()
    {
        QTest::addColumn<bool>("ownColumnGoes");
        QTest::newRow("its column deleted") << true;
        QTest::newRow("another column deleted") << false;
    }
    void renameFieldOfADeletedColumnCloses()
    {
        QFETCH(bool, ownColumnGoes);
        m_f.addShots(1);
        Table t(m_f);
        const ProjectCustomColumn renamed = textColumn(QStringLiteral("r"), QStringLiteral("R"));
        const ProjectCustomColumn other = textColumn(QStringLiteral("o"), QStringLiteral("O"));
        t.inputs.customColumns = {other, renamed};
        QList<QPair<QString, QString>> renames;
        t.inputs.onRenameCustomColumn = [&renames](const QString &id, const QString &name) { renames.append({id, name}); };
        t.update();
        settle();
        t.coordinator.beginRename(QStringLiteral("custom:r"));
        QVERIFY(t.surface.rename);
        QVERIFY(t.coordinator.isRenaming());

        t.inputs.customColumns = {ownColumnGoes ? other : renamed};
        t.update();
        settle();
        QCOMPARE(bool(t.surface.rename), !ownColumnGoes);
        QCOMPARE(t.coordinator.isRenaming(), !ownColumnGoes);
        if (!ownColumnGoes) {
            t.surface.rename->commit(QStringLiteral("新名"));
            QCOMPARE(renames, (QList<QPair<QString, QString>>{{QStringLiteral("r"), QStringLiteral("新名")}}));
        }
    }

    // A field change from elsewhere (same shots, same order) redraws without
    // reloading and keeps the open editor.
    void remoteFieldChangeKeepsEditor()
    {
        m_f.addShots(3);
        Table t(m_f);
        t.update();
        settle();
        t.coordinator.beginEditing(1, "content");
        const int reloads = t.surface.reloads;
        m_f.shots.at(2)->setContent(QStringLiteral("别处改的"));
        t.update();
        settle();
        QCOMPARE(t.surface.reloads, reloads);
        QVERIFY(t.coordinator.editing());
        // Its own shot removed: the edit ends.
        m_f.store->remove(m_f.shots.at(1));
        t.update();
        settle();
        QVERIFY(!t.coordinator.editing());
    }

    // Return in a content cell: the text typed and the shot inserted below
    // are two undo steps; undoing the insertion keeps the text.
    void returnInContentIsTwoSteps()
    {
        const QList<Shot *> shots = m_f.addShots(2);
        Table t(m_f);
        t.inputs.canEdit = true;
        t.update();
        settle();
        m_f.manager.removeAllActions();
        t.coordinator.beginEditing(0, "content");
        QVERIFY(t.surface.editor && t.surface.editor->onEnter);
        t.surface.editor->setText(QStringLiteral("刚打的字"));
        t.surface.editor->onEnter();
        QCOMPARE(m_f.project->orderedShots().size(), 3);
        settle();
        t.update();
        settle();
        QCOMPARE(m_f.manager.undoCount(), 2);
        QCOMPARE(m_f.manager.undoActionName(), QStringLiteral("插入镜头"));
        m_f.manager.undo();
        QCOMPARE(m_f.project->orderedShots().size(), 2);
        QCOMPARE(shots.at(0)->content(), QStringLiteral("刚打的字"));
        QCOMPARE(m_f.manager.undoActionName(), QStringLiteral("编辑镜头"));
        m_f.manager.undo();
        QCOMPARE(shots.at(0)->content(), QStringLiteral("画面 1"));
    }

    // A filtered list: the edit makes its shot fail the filter, so the row
    // goes and the edit ends with it; the edit is one undo step all the same,
    // and undoing it brings the shot back into the list.
    void editThatFiltersItsShotOutIsUndoable_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::newRow("searched content") << "content" << "别的";
        QTest::newRow("filtered tag") << "col.tags" << "外景";
    }
    void editThatFiltersItsShotOutIsUndoable()
    {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        const QList<Shot *> shots = m_f.addShots(3);
        for (Shot *s : shots)
            s->setTags({QStringLiteral("内景")});
        (void)m_f.store->save();
        Table t(m_f, builtins({"tags"}));
        shots::columns::ShotFilterState filter;
        if (column == QLatin1String("col.tags"))
            filter.tags = {QStringLiteral("内景")};
        else
            filter.search = QStringLiteral("画面");
        t.rows.setFilterState(filter);
        t.inputs.filterActive = true;
        t.update();
        settle();
        m_f.manager.removeAllActions();
        const QString before = *readValue(*shots.at(1), column);

        t.coordinator.beginEditing(1, column);
        QVERIFY(t.surface.editor);
        if (column == QLatin1String("col.tags"))
            t.surface.editor->setTags({typed});
        else
            t.surface.editor->setText(typed);
        settle();
        t.update();
        settle();
        QCOMPARE(t.coordinator.rowCount(), 2);
        QVERIFY(!t.coordinator.editing());
        QCOMPARE(m_f.manager.undoCount(), 1);
        QCOMPARE(m_f.manager.undoActionName(), QStringLiteral("编辑镜头"));
        m_f.manager.undo();
        QCOMPARE(*readValue(*shots.at(1), column), before);
        settle();
        t.update();
        QCOMPARE(t.coordinator.rowCount(), 3);
        m_f.manager.redo();
        QCOMPARE(*readValue(*shots.at(1), column), typed);
    }

    // Another member's change merged into the shot whose cell is being
    // edited leaves its row and the open editor alone while the edit lasts,
    // also when the shot no longer passes the filter for a while (a searched
    // text changed elsewhere, or the edited field itself, whose editor keeps
    // what the user typed); once the editor closed, the row follows the
    // filter again.
    void mergedChangeKeepsTheEditedRow_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("another field") << "col.note" << "别处改的" << 2;
        QTest::newRow("the edited field") << "content" << "画面 2" << 3;
    }
    void mergedChangeKeepsTheEditedRow()
    {
        QFETCH(QString, column);
        QFETCH(QString, content);
        QFETCH(int, rowsAfter);
        const QList<Shot *> shots = m_f.addShots(3);
        for (Shot *s : shots)
            s->setNeedsSync(false);
        (void)m_f.store->save();
        Table t(m_f, builtins({"note"}));
        shots::columns::ShotFilterState filter;
        filter.search = QStringLiteral("画面");
        t.rows.setFilterState(filter);
        t.inputs.filterActive = true;
        t.update();
        settle();
        t.coordinator.beginEditing(1, column);
        QVERIFY(t.coordinator.editing());

        // The listing another member's change brings: the content of the
        // second shot is no longer what the search finds.
        QList<model::ShotRow> listing;
        for (const Shot *s : shots) {
            model::ShotRow r;
            r.id = s->remoteId();
            r.project_id = m_f.project->remoteId();
            r.order = s->order();
            r.shot_number = s->shotNumber();
            r.content = s == shots.at(1) ? QStringLiteral("别处改的") : s->content();
            r.status = QStringLiteral("pending");
            listing << r;
        }
        m_f.sync->mergeRows(listing, m_f.project, m_f.store.get());
        settle();
        t.update();
        settle();
        QCOMPARE(shots.at(1)->content(), content);
        QVERIFY(t.coordinator.editing());
        QCOMPARE(t.coordinator.editing()->first, shots.at(1)->remoteId());
        QCOMPARE(t.coordinator.rowCount(), 3);
        QVERIFY(t.surface.editor);

        t.coordinator.endEditing();
        settle();
        t.update();
        settle();
        QCOMPARE(t.coordinator.rowCount(), rowsAfter);
    }

    // A pick in a select cell's menu closes the menu, and an edit that
    // filters its shot out closes the cell editor, from inside the callback
    // that the menu or the editor holds; the surface here releases it at
    // once. Both run again in a child whose freed memory is overwritten at
    // once, so that a callback that reads its own released state afterwards
    // fails there instead of finding the old values still in place.
    void callbacksReleasedWhileRunningReadNothingOfThemselves()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.tcache_count=0"));
        env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("optionPickIsOneStep"), QStringLiteral("editThatFiltersItsShotOutIsUndoable")});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.right(3000).constData());
        QVERIFY(output.contains("Totals: 8 passed, 0 failed"));
    }

    // Dragging row 0 of 3 to the end: new order, numbers follow, one undo step.
    void dragReorder()
    {
        m_f.addShots(3);
        Table t(m_f);
        t.update();
        settle();
        m_f.manager.removeAllActions();
        const QUuid first = m_f.shots.at(0)->remoteId();
        QVERIFY(t.coordinator.canDragRows());
        QCOMPARE(*t.coordinator.pasteboardTextForRow(0), foundation::text::uuidText(first));
        t.coordinator.dragBegan(0);
        QVERIFY(t.coordinator.validateRowDrop(3));
        QCOMPARE(t.surface.dropLine, std::optional<int>(3));
        QVERIFY(!t.coordinator.acceptRowDrop(1)); // its own place: refused, nothing registered
        QCOMPARE(m_f.manager.undoCount(), 0);
        QVERIFY(t.coordinator.acceptRowDrop(3));
        t.coordinator.dragEnded();
        settle();
        QCOMPARE(t.coordinator.ids().last(), first);
        QCOMPARE(m_f.shots.at(0)->order(), 3);
        QCOMPARE(m_f.shots.at(1)->order(), 1);
        QCOMPARE(m_f.shots.at(0)->shotNumber(), QStringLiteral("03"));
        QCOMPARE(m_f.shots.at(1)->shotNumber(), QStringLiteral("01"));
        QCOMPARE(m_f.manager.undoCount(), 1);
        QCOMPARE(m_f.manager.undoActionName(), QStringLiteral("调整顺序"));
        m_f.manager.undo();
        QCOMPARE(m_f.shots.at(0)->order(), 1);
        QCOMPARE(m_f.shots.at(0)->shotNumber(), QStringLiteral("01"));
    }

    // A pull removes a row above the dragged one while it is dragged: the
    // drop moves the shot the drag began on, found by its id.
    void dropMovesTheDraggedShotById()
    {
        m_f.addShots(4);
        Table t(m_f);
        t.update();
        settle();
        const QUuid dragged = m_f.shots.at(2)->remoteId();
        const QUuid below = m_f.shots.at(3)->remoteId();
        t.coordinator.dragBegan(2);
        m_f.store->remove(m_f.shots.at(0)); // gone from the backend meanwhile
        QVERIFY(!m_f.store->save());
        t.update();
        settle();
        QCOMPARE(t.coordinator.rowCount(), 3);
        QVERIFY(t.coordinator.acceptRowDrop(0));
        t.coordinator.dragEnded();
        settle();
        QCOMPARE(t.coordinator.ids().first(), dragged);
        QCOMPARE(t.coordinator.ids().last(), below);
    }

    // With a filter the order cannot be dragged.
    void noDragWhileFiltered()
    {
        m_f.addShots(3);
        Table t(m_f);
        t.inputs.filterActive = true;
        t.update();
        QVERIFY(!t.coordinator.canDragRows());
    }

    // Three "next" clicks within 0.8 s promote one cover with one undo step.
    void coverPromotion()
    {
        Shot *s = m_f.addShots(1).first();
        s->setReferenceImagePaths({"a.png", "b.png", "c.png", "d.png"});
        (void)m_f.store->save();
        Table t(m_f);
        t.update();
        settle();
        m_f.manager.removeAllActions();
        // The promotion waits on the delay clock, which the test moves.
        testsupport::ManualDelays delays;
        for (int i = 0; i < 3; ++i) {
            t.coordinator.performThumbControl(NativeShotTableCoordinator::ThumbControl::next, s);
            delays.advance(50);
        }
        QCOMPARE(t.coordinator.shownImageIndex(*s), 3);
        // The wait runs again from the last step.
        delays.advance(NativeShotTableCoordinator::coverCommitDelayMs - 50 - 1);
        QVERIFY(t.coordinator.isCoverCommitPending(s->remoteId()));
        QCOMPARE(s->refImagePaths().first(), QStringLiteral("a.png"));
        delays.advance(1);
        QVERIFY(!t.coordinator.isCoverCommitPending(s->remoteId()));
        QCOMPARE(s->refImagePaths(), (QStringList{"d.png", "a.png", "b.png", "c.png"}));
        QCOMPARE(t.coordinator.shownImageIndex(*s), 0);
        settle();
        QCOMPARE(m_f.manager.undoCount(), 1);
        QCOMPARE(m_f.manager.undoActionName(), QStringLiteral("设为封面"));
        m_f.manager.undo();
        QCOMPARE(s->refImagePaths(), (QStringList{"a.png", "b.png", "c.png", "d.png"}));
    }

    // The image stepped to becomes the cover though a pull changed the list
    // before the promotion ran; before, the image now at its position did.
    void coverPromotionAfterAPull_data()
    {
        QTest::addColumn<QStringList>("pulled");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("one put in front") << QStringList{"x.png", "a.png", "b.png", "c.png"}
                                          << QStringList{"c.png", "x.png", "a.png", "b.png"};
        QTest::newRow("the chosen one removed") << QStringList{"a.png", "b.png", "x.png"}
                                                << QStringList{"a.png", "b.png", "x.png"};
    }
    void coverPromotionAfterAPull()
    {
        QFETCH(QStringList, pulled);
        QFETCH(QStringList, after);
        Shot *s = m_f.addShots(1).first();
        s->setReferenceImagePaths({"a.png", "b.png", "c.png"});
        (void)m_f.store->save();
        Table t(m_f);
        t.update();
        settle();
        t.coordinator.performThumbControl(NativeShotTableCoordinator::ThumbControl::prev, s); // to c.png
        QVERIFY(t.coordinator.isCoverCommitPending(s->remoteId()));
        s->setReferenceImagePaths(pulled); // as a pull writes it
        QTRY_VERIFY_WITH_TIMEOUT(!t.coordinator.isCoverCommitPending(s->remoteId()), 10000);
        QCOMPARE(s->refImagePaths(), after);
    }

    // The thumbnail menu's removal takes the image the menu was opened on,
    // though the list changed while the menu was open (a pull): before, the
    // image now at that position went instead.
    void menuRemovesTheImageItWasOpenedOn_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("pulled");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("one added in front") << QStringList{"a.png", "b.png"} << QStringList{"x.png", "a.png", "b.png"}
                                            << QStringList{"x.png", "b.png"};
        QTest::newRow("the only one, moved") << QStringList{"a.png"} << QStringList{"x.png", "a.png"}
                                             << QStringList{"x.png"};
        QTest::newRow("removed meanwhile") << QStringList{"a.png", "b.png"} << QStringList{"b.png", "c.png"}
                                           << QStringList{"b.png", "c.png"};
    }
    void menuRemovesTheImageItWasOpenedOn()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, pulled);
        QFETCH(QStringList, after);
        Shot *s = m_f.addShots(1).first();
        s->setReferenceImagePaths(before);
        (void)m_f.store->save();
        Table t(m_f);
        t.update();
        settle();
        std::function<void()> remove; // the first destructive entry: this image (then all of them)
        for (const TableMenuEntry &e : t.coordinator.thumbnailMenu(s))
            if (e.destructive && !remove)
                remove = e.action;
        QVERIFY(remove);
        s->setReferenceImagePaths(pulled); // as a pull writes it, the menu still open
        remove();
        QCOMPARE(s->refImagePaths(), after);
    }

    // Another member changed the images after this removal (pulled in):
    // undo brings the removed images back and keeps theirs; redo takes
    // them off again.
    void imageUndoKeepsAnotherMembersLaterChange()
    {
        Shot *s = m_f.addShots(1).first();
        s->setReferenceImagePaths({"a.png", "b.png"});
        (void)m_f.store->save();
        Table t(m_f);
        t.update();
        settle();
        m_f.manager.removeAllActions();
        t.coordinator.deleteAllReferenceImages(s);
        QVERIFY(s->refImagePaths().isEmpty());
        settle();
        s->setReferenceImagePaths({"c.png"}); // as a pull writes it
        m_f.manager.undo();
        QCOMPARE(s->refImagePaths(), (QStringList{"a.png", "b.png", "c.png"}));
        settle();
        QVERIFY(m_f.manager.canRedo());
        m_f.manager.redo();
        QCOMPARE(s->refImagePaths(), QStringList{"c.png"});
    }

    // A right click on a pinned header title while the table is scrolled
    // sideways addresses the pinned column, not the one scrolled under it.
    void headerMenuOnFrozenColumn()
    {
        m_f.addShots(2);
        TableArrangement a;
        a.pinned = {"thumb"};
        TableArrangement::save(a, foundation::text::uuidLower(m_f.project->remoteId()),
                               QStringLiteral("a0000000-0000-0000-0000-000000000001"), *m_f.settings);
        Table t(m_f, builtins({"size", "movement", "dialogue", "note", "takeNote"}));
        t.surface.visible = QRectF(0, 0, 600, 400);
        t.update();
        QVERIFY(t.coordinator.frozenIds().contains("thumb"));
        t.surface.visible.moveLeft(300);
        t.coordinator.syncHorizontalOffset();
        // The thumbnail title is drawn at 300 + 90 … 300 + 256; under it lies "content".
        const double x = 300 + 150;
        QCOMPARE(t.coordinator.columnAt(x), t.coordinator.columnIndex("content"));
        const int column = t.coordinator.headerColumnAt(x);
        QCOMPARE(column, t.coordinator.columnIndex("thumb"));
        const QList<TableMenuEntry> entries = t.coordinator.headerMenuEntries(column);
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.first().title, QStringLiteral("取消固定"));
        entries.first().action();
        QVERIFY(!t.coordinator.frozenIds().contains("thumb"));
    }

    // Adding files by chooser or drop tells the user what did not go in.
    void addingFilesReportsFailures()
    {
        QTemporaryDir docs;
        model::referenceImages::setDocumentsFolder(docs.filePath("Documents"));
        Shot *s = m_f.addShots(1).first();
        Table t(m_f);
        QStringList errors;
        t.inputs.onAddFilesError = [&errors](const std::function<QString()> &m) { errors << m(); };
        t.inputs.onPasteError = [](const std::function<QString()> &m) {
            QFAIL(qPrintable(QStringLiteral("told as a paste: ") + m()));
        };
        t.update();
        const QString good = docs.filePath("good.png");
        QImage img(320, 200, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        QVERIFY(img.save(good));
        const QString bad = docs.filePath("bad.png");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image");
        f.close();
        t.coordinator.addReferenceImageFiles({good, bad}, s);
        QCOMPARE(t.coordinator.uploadingId(), std::optional<QUuid>(s->remoteId()));
        QTRY_VERIFY_WITH_TIMEOUT(!t.coordinator.uploadingId(), 20000);
        QCOMPARE(s->referenceImageCount(), 1);
        QCOMPARE(errors.size(), 1);
        QVERIFY(!errors.first().isEmpty());
        model::referenceImages::setDocumentsFolder(QString());
    }

    // The spinner of a running add stays over its shot's thumbnail while the
    // rows move under it (a shot above deleted, the rows dragged into
    // another order) and goes when its shot leaves the table. It stayed
    // where the add began, over whichever shot came to be there.
    void uploadSpinnerFollowsItsShot()
    {
        QTemporaryDir docs;
        model::referenceImages::setDocumentsFolder(docs.filePath("Documents"));
        QList<Shot *> shots = m_f.addShots(4);
        Table t(m_f);
        t.inputs.canEdit = true;
        t.update();
        const int thumb = t.coordinator.columnIndex(columnId::thumb());
        QVERIFY(thumb >= 0);
        const auto spinnerRow = [&]() -> int {
            if (!t.surface.spinner)
                return -1;
            for (int row = 0; row < t.coordinator.rowCount(); ++row)
                if (t.coordinator.cellFrame(thumb, row).contains(t.surface.spinner->center()))
                    return row;
            return -2;
        };
        const QString png = docs.filePath("one.png");
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(png));
        Shot *target = shots[2];
        t.coordinator.addReferenceImageFiles({png}, target);
        QVERIFY(t.coordinator.uploadingId());
        QCOMPARE(spinnerRow(), 2);

        m_f.store->remove(shots[0]);
        QCOMPARE(t.coordinator.rowOf(target->remoteId()), 1);
        QCOMPARE(spinnerRow(), 1);

        t.coordinator.dragBegan(1);
        QVERIFY(t.coordinator.acceptRowDrop(3));
        QCOMPARE(t.coordinator.rowOf(target->remoteId()), 2);
        QCOMPARE(spinnerRow(), 2);
        t.coordinator.dragEnded();

        m_f.store->remove(target);
        QCOMPARE(t.coordinator.rowOf(target->remoteId()), -1);
        QVERIFY(!t.surface.spinner);
        QTRY_VERIFY_WITH_TIMEOUT(!t.coordinator.uploadingId(), 20000);
        QVERIFY(!t.surface.spinner);
        model::referenceImages::setDocumentsFolder(QString());
    }

    // Ending the edit tells the sync that the editor of this store closed
    // (it then catches up what it held back), once.
    void editorClosedAfterEdit()
    {
        m_f.addShots(1);
        Table t(m_f);
        t.update();
        QSignalSpy closed(&cloudsync::ShotEditingState::instance(), &cloudsync::ShotEditingState::editorClosed);
        t.coordinator.beginEditing(0, "content");
        QCOMPARE(cloudsync::ShotEditingState::editedField(m_f.store.get()), QStringLiteral("content"));
        t.coordinator.endEditing();
        t.coordinator.endEditing();
        QCOMPARE(closed.count(), 1);
    }
};

QTEST_MAIN(TestTableEditing)
#include "tst_tableediting.moc"
