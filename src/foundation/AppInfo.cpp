/*
 * Builds the program's single information record from two build-time macros, with defaults of
 * 0.1.0 and build 1, and looks values up as text.
 */
#include "foundation/AppInfo.h"

#ifndef KORVANA_APP_VERSION
#define KORVANA_APP_VERSION "0.1.0"
#endif
#ifndef KORVANA_APP_BUILD
#define KORVANA_APP_BUILD "1"
#endif

namespace foundation {

const AppInfo &AppInfo::main()
{
    static const AppInfo info{QVariantHash{{QLatin1String(shortVersionKey), QStringLiteral(KORVANA_APP_VERSION)},
                                           {QLatin1String(buildKey), QStringLiteral(KORVANA_APP_BUILD)}}};
    return info;
}

std::optional<QString> AppInfo::string(const QString &key) const
{
    const auto it = values.constFind(key);
    // The type must be exactly QString: a number is not converted but reads as absent.
    if (it == values.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace foundation
