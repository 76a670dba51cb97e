#pragma once

// The editing state shared by the shot table's cell editors and the shot
// merge, per store (each signed-in window has its own; main thread only).
//
// While a cell editor of a store is open on a shot, isShotBeingEdited()
// answers true for that store and shot only, and editedField() names the
// field the editor writes (a backend field name as Shot::changedFields()
// gives it; empty when the editor writes no single synced field). The merge
// then applies a row of that shot except the edited field and holds the
// rest of what it cannot apply back. When the editor closes (endEditing()),
// editorClosed() tells the sync, which catches the held-back project up.

#include "store/Store.h"

#include <QObject>
#include <QUuid>
#include <optional>

namespace cloudsync {

class ShotEditingState : public QObject
{
    Q_OBJECT
public:
    static ShotEditingState &instance();

    static bool isShotBeingEdited(const store::Store *store, const QUuid &remoteId);
    static std::optional<QUuid> editedShot(const store::Store *store);
    static QString editedField(const store::Store *store);

    // A cell editor of the store opened on the shot's field.
    static void beginEditing(const store::Store *store, const QUuid &remoteId, const QString &field = {});
    // The store's cell editor closed (nothing when none was open).
    static void endEditing(const store::Store *store);

    // While one lives, the merge writes another member's values into the
    // edited shot of the store (the edited field only for a moment): a list
    // that shows the shot keeps it, even when it no longer passes the
    // list's filter, until the editor closes.
    class MergingIntoEdited
    {
    public:
        explicit MergingIntoEdited(const store::Store *store);
        ~MergingIntoEdited();
        MergingIntoEdited(const MergingIntoEdited &) = delete;
        MergingIntoEdited &operator=(const MergingIntoEdited &) = delete;

    private:
        const store::Store *m_store;
    };
    static bool isMergingIntoEdited(const store::Store *store);

Q_SIGNALS:
    void editorClosed(const store::Store *store);

private:
    ShotEditingState() = default;
};

} // namespace cloudsync
