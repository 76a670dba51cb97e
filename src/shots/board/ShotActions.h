#pragma once

// The small operations of the shot menus, each with its permission decided
// by the menu when it was built: insert above or below, duplicate, change
// status, open the comments, download the card, delete. A guarded operation
// that is not allowed runs onDenied and changes nothing; an allowed one goes
// through the shot undo registrar (store, push, undo step) and then does its
// follow-up (select the new shot, clear the selection).
//
// The table's context menu (shotContextMenu) is nine rows: insert above,
// insert below, duplicate, the status submenu, a divider, comments, card
// download, a divider, delete. None is hidden or disabled for any level.

#include "shots/board/MenuRow.h"

#include "model/PermissionLevel.h"
#include "model/ShotStatus.h"

#include <QList>
#include <QObject>

#include <functional>

namespace model { class Project; class Shot; }
namespace store { class Store; }
namespace shots::editing { class ShotUndo; }

namespace shots::board {

using Denied = std::function<void()>;
using SetSelection = std::function<void(model::Shot *)>;
using IsSelected = std::function<bool(const model::Shot *)>;
using OpenComments = std::function<void(model::Shot *)>;
using ExportCard = std::function<void(model::Shot *, model::Project *)>;

// The two flags every gate uses.
inline bool mayEdit(model::PermissionLevel level) { return level >= model::PermissionLevel::canEdit; }
inline bool mayChangeStatus(model::PermissionLevel level) { return level != model::PermissionLevel::viewOnly; }

namespace ShotAction {
void insert(bool allowed, const Denied &onDenied, model::Shot *shot, model::Project *project,
            store::Store *context, bool above, bool selectNew, const SetSelection &setSelection,
            editing::ShotUndo &undo);
void duplicate(bool allowed, const Denied &onDenied, model::Shot *shot, store::Store *context, bool selectNew,
               const SetSelection &setSelection, editing::ShotUndo &undo);
void changeStatus(bool allowed, const Denied &onDenied, model::Shot *shot, model::ShotStatus status,
                  store::Store *context, editing::ShotUndo &undo);
void openComments(const OpenComments &onOpenComments, model::Shot *shot);
void downloadCard(const ExportCard &exportCard, model::Shot *shot, model::Project *project);
void remove(bool allowed, const Denied &onDenied, const IsSelected &isSelected, const SetSelection &setSelection,
            model::Shot *shot, store::Store *context, editing::ShotUndo &undo);
} // namespace ShotAction

// What the table's context menu captures when it is built.
struct ShotMenuContext
{
    model::Project *project = nullptr;
    store::Store *context = nullptr;
    model::PermissionLevel level = model::PermissionLevel::viewOnly;
    // The user's level when a row is chosen (null: only `level` counts). A
    // right taken while the menu was open is refused like any other.
    std::function<model::PermissionLevel()> levelNow;
    bool openInspectorOnAdd = true;
    Denied onDenied;
    IsSelected isSelected;
    SetSelection setSelection;
    OpenComments onOpenComments;
    ExportCard exportCard;
    editing::ShotUndo *undo = nullptr; // null: the shared registrar
};

QList<MenuRow> shotContextMenu(model::Shot *shot, const ShotMenuContext &context);

// Calls gone once the shot leaves its store (deleted here or by another
// member, with its project too), while `context` lives. Disconnect the
// answer to stop watching. An invalid connection for a shot in no store.
QMetaObject::Connection whenShotGone(model::Shot *shot, QObject *context, std::function<void()> gone);
// The status submenu's four rows (label, status dot), each calling pick.
QList<MenuRow> statusRows(const std::function<void(model::ShotStatus)> &pick);

} // namespace shots::board
