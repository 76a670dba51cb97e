#include "cloudsync/ShotEditingState.h"

#include "foundation/NotificationBus.h"

using namespace foundation;

namespace cloudsync {

namespace {
std::optional<QUuid> g_edited;
bool g_pendingRefresh = false;
} // namespace

bool ShotEditingState::isShotBeingEdited(const QUuid &remoteId)
{
    return g_edited && *g_edited == remoteId;
}

std::optional<QUuid> ShotEditingState::editedShot()
{
    return g_edited;
}

void ShotEditingState::beginEditing(const QUuid &remoteId)
{
    g_edited = remoteId;
}

void ShotEditingState::endEditing()
{
    g_edited.reset();
    if (g_pendingRefresh) {
        g_pendingRefresh = false;
        NotificationBus::instance().post(QString::fromLatin1(notes::kvRefresh));
    }
}

bool ShotEditingState::pendingRemoteRefresh()
{
    return g_pendingRefresh;
}

void ShotEditingState::setPendingRemoteRefresh(bool value)
{
    g_pendingRefresh = value;
}

} // namespace cloudsync
