/*
 * Carries out the shot menu operations and builds the rows that call them. A row keeps weak
 * pointers to the shot, project, store and registrar, and works out its permission only when it is
 * chosen. It then calls a ShotAction function, which refuses, returns quietly when the shot is
 * gone, or makes the change through ShotUndo. A separate watcher tells a caller when a shot has
 * left its store.
 */
#include "shots/board/ShotActions.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "shots/editing/ShotUndo.h"

#include <QPointer>

using foundation::L;
using model::Shot;

namespace shots::board {

namespace ShotAction {

void insert(bool allowed, const Denied &onDenied, Shot *shot, model::Project *project, store::Store *context,
            bool above, bool selectNew, const SetSelection &setSelection, editing::ShotUndo &undo)
{
    // Permission is tested before the shot, so a user without the right gets the alert even when
    // the shot no longer exists.
    if (!allowed) {
        if (onDenied)
            onDenied();
        return;
    }
    if (!shot)
        return;
    Shot *created = undo.insertShot(shot, above, project, context);
    // The new shot is selected only if the registrar returned one; a null result leaves the
    // selection as it was.
    if (selectNew && created && setSelection)
        setSelection(created);
}

void duplicate(bool allowed, const Denied &onDenied, Shot *shot, store::Store *context, bool selectNew,
               const SetSelection &setSelection, editing::ShotUndo &undo)
{
    if (!allowed) {
        if (onDenied)
            onDenied();
        return;
    }
    if (!shot)
        return;
    Shot *copy = undo.duplicateShot(shot, context);
    if (!copy)
        return;
    if (selectNew && setSelection)
        setSelection(copy);
}

void changeStatus(bool allowed, const Denied &onDenied, Shot *shot, model::ShotStatus status,
                  store::Store *context, editing::ShotUndo &undo)
{
    if (!allowed) {
        if (onDenied)
            onDenied();
        return;
    }
    if (shot)
        undo.setStatus(shot, status, context);
}

void openComments(const OpenComments &onOpenComments, Shot *shot)
{
    // No permission is asked for here: opening comments needs just a handler and a living shot.
    if (onOpenComments && shot)
        onOpenComments(shot);
}

void downloadCard(const ExportCard &exportCard, Shot *shot, model::Project *project)
{
    if (exportCard && shot)
        exportCard(shot, project);
}

void remove(bool allowed, const Denied &onDenied, const IsSelected &isSelected, const SetSelection &setSelection,
            Shot *shot, store::Store *context, editing::ShotUndo &undo)
{
    if (!allowed) {
        if (onDenied)
            onDenied();
        return;
    }
    if (!shot)
        return;
    // The selection is dropped before the delete, so it does not point at the shot while that is
    // being removed. Another shot's selection stays.
    if (isSelected && isSelected(shot) && setSelection)
        setSelection(nullptr);
    undo.deleteShots({shot}, context);
}

} // namespace ShotAction

QList<MenuRow> statusRows(const std::function<void(model::ShotStatus)> &pick)
{
    QList<MenuRow> rows;
    // The status is captured by value, so each row keeps its own, and pick is copied because the
    // rows outlive this call.
    for (const model::ShotStatus s : model::ShotStatus::allCases())
        rows << MenuRow::makeAction(s.label(), [pick, s] { pick(s); }, false, statusDotColor(s));
    return rows;
}

QList<MenuRow> shotContextMenu(Shot *target, const ShotMenuContext &c)
{
    // Rows may run long after the menu was built. These pointers turn null when their object is
    // destroyed, and the ShotAction functions then see a null shot and do nothing.
    QPointer<Shot> shot(target);
    QPointer<model::Project> project(c.project);
    QPointer<store::Store> context(c.context);
    editing::ShotUndo *undoPtr = c.undo ? c.undo : &editing::ShotUndo::instance();
    QPointer<editing::ShotUndo> undo(undoPtr);
    // Granted when the menu was built and still when the row is chosen.
    const bool editAtBuild = mayEdit(c.level);
    const bool statusAtBuild = mayChangeStatus(c.level);
    const auto levelNow = c.levelNow;
    // Both moments must grant the right. Built with canEdit but viewOnly when chosen gives false;
    // built with viewOnly and raised to canEdit since also gives false, until the menu is built
    // again.
    const auto edit = [=] { return editAtBuild && (!levelNow || mayEdit(levelNow())); };
    const auto status = [=] { return statusAtBuild && (!levelNow || mayChangeStatus(levelNow())); };
    const bool select = c.openInspectorOnAdd;
    // A copy, since c is a reference that may have ended by the time a row runs. Its callbacks are
    // used from here, while the objects come from the weak pointers above.
    const ShotMenuContext ctx = c;

    QList<MenuRow> rows;
    // Returns the action for one of the two insert rows: the outer call fixes above, the inner
    // function runs when the row is chosen.
    auto insertRow = [=](bool above) {
        return [=] {
            if (undo)
                ShotAction::insert(edit(), ctx.onDenied, shot.data(), project.data(), context.data(), above, select,
                                   ctx.setSelection, *undo);
        };
    };
    rows << MenuRow::makeAction(L("在上方插入镜头"), insertRow(true));
    rows << MenuRow::makeAction(L("在下方插入镜头"), insertRow(false));
    rows << MenuRow::makeAction(L("复制镜头"), [=] {
        if (undo)
            ShotAction::duplicate(edit(), ctx.onDenied, shot.data(), context.data(), select, ctx.setSelection, *undo);
    });
    // Uses the status right, not the edit right, so a level that is neither viewOnly nor high
    // enough to edit can still change the status.
    rows << MenuRow::makeSubmenu(L("改状态"), statusRows([=](model::ShotStatus s) {
                                     if (undo)
                                         ShotAction::changeStatus(status(), ctx.onDenied, shot.data(), s,
                                                                  context.data(), *undo);
                                 }));
    rows << MenuRow::makeDivider();
    rows << MenuRow::makeAction(L("添加评论"), [=] { ShotAction::openComments(ctx.onOpenComments, shot.data()); });
    rows << MenuRow::makeAction(L("下载镜头卡片"),
                                [=] { ShotAction::downloadCard(ctx.exportCard, shot.data(), project.data()); });
    rows << MenuRow::makeDivider();
    rows << MenuRow::makeAction(
        L("删除镜头"),
        [=] {
            if (undo)
                ShotAction::remove(edit(), ctx.onDenied, ctx.isSelected, ctx.setSelection, shot.data(),
                                   context.data(), *undo);
        },
        true);
    return rows;
}

QMetaObject::Connection whenShotGone(model::Shot *shot, QObject *context, std::function<void()> gone)
{
    store::Store *st = shot ? shot->store() : nullptr;
    if (!st)
        return {};
    return QObject::connect(st, &store::Store::rowsRemoved, context,
                            [ref = QPointer<model::Shot>(shot), gone = std::move(gone)](
                                const store::StoreEntity *, const QList<store::PersistentModel *> &objects) {
                                // A null ref means the shot was destroyed without being seen in a
                                // removal list, which also counts as gone. The connection stays
                                // after firing, so later removals can call gone again until the
                                // caller disconnects.
                                if (!ref || objects.contains(ref.data()))
                                    gone();
                            });
}

} // namespace shots::board
