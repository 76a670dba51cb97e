#include "app/KorvanaApp.h"

#include "platform/UserDefaults.h"

namespace korvanaApp {

int clearStaleDefaults(UserDefaults &defaults)
{
    static const QString marker = QStringLiteral("(unknown context at $");
    return defaults.removeIf([](const QString &key) { return key.contains(marker); });
}

} // namespace korvanaApp
