#pragma once

// The process-wide editing state shared by the shot table's cell editors and
// the shot merge (main thread only).
//
// While a cell editor is open on a shot, isShotBeingEdited() answers true for
// that shot's remote id only, and the merge leaves the shot exactly as it is
// (values, presence), setting pendingRemoteRefresh instead. When the editor
// closes (endEditing()), a held-back change is fetched again: the flag is
// cleared and "kvRefresh" is posted once, with no object.

#include <QUuid>
#include <optional>

namespace cloudsync {

class ShotEditingState
{
public:
    static bool isShotBeingEdited(const QUuid &remoteId);
    static std::optional<QUuid> editedShot();

    // A cell editor opened on the shot.
    static void beginEditing(const QUuid &remoteId);
    // The cell editor closed.
    static void endEditing();

    static bool pendingRemoteRefresh();
    static void setPendingRemoteRefresh(bool value);
};

} // namespace cloudsync
