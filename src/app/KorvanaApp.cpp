#include "app/KorvanaApp.h"

#include "auth/widgets/MacAuthGate.h"
#include "backend/AuthService.h"
#include "foundation/UserDefaults.h"
#include "media/IdeaInboxListCache.h"
#include "sync/ShotTagLibrary.h"
#include "window/widgets/MacPlaceholderWorkspace.h"

namespace korvanaApp {

int clearStaleDefaults(UserDefaults &defaults)
{
    static const QString marker = QStringLiteral("(unknown context at $");
    return defaults.removeIf([](const QString &key) { return key.contains(marker); });
}

void connectAccountCaches(AuthService *auth)
{
    QObject::connect(auth, &AuthService::signedOut, auth, [] {
        ShotTagLibrary::shared().reset();
        IdeaInboxListCache::purge();
    });
}

MacAuthGate *createAuthGate(AuthService *auth, QWidget *parent)
{
    auto *gate = new MacAuthGate(auth, parent);
    gate->setWorkspaceFactory([](AuthService *a, QWidget *p) { return new MacPlaceholderWorkspace(a, p); });
    return gate;
}

} // namespace korvanaApp
