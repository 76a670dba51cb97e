#include "app/KorvanaApp.h"

#include "auth/widgets/AuthGate.h"
#include "backend/AuthService.h"
#include "foundation/Settings.h"
#include "media/IdeaInboxListCache.h"
#include "cloudsync/ShotTagLibrary.h"
#include "window/widgets/PlaceholderWorkspace.h"

using namespace auth;
using namespace window;
using namespace cloudsync;
using namespace media;
using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace app {

int clearStaleSettings(Settings &settings)
{
    static const QString marker = QStringLiteral("(unknown context at $");
    return settings.removeIf([](const QString &key) { return key.contains(marker); });
}

void connectAccountCaches(AuthService *auth)
{
    QObject::connect(auth, &AuthService::signedOut, auth, [] {
        ShotTagLibrary::instance().reset();
        IdeaInboxListCache::purge();
    });
}

AuthGate *createAuthGate(AuthService *auth, QWidget *parent)
{
    auto *gate = new AuthGate(auth, parent);
    gate->setWorkspaceFactory([](AuthService *a, QWidget *p) { return new PlaceholderWorkspace(a, p); });
    return gate;
}

} // namespace app
