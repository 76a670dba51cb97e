/*
 * Builds and tests the shot table's column ids and translates them to and from backend names. Both
 * translations compare the fixed ids first, then let custom ids through, and look up what remains
 * in ShotColumn. Callers must handle an empty result.
 */
#include "shots/columns/ColumnIds.h"

namespace shots::columns::columnIds {

namespace {
constexpr QLatin1StringView kBuiltinPrefix("col.");
constexpr QLatin1StringView kCustomPrefix("custom:");
constexpr QLatin1StringView kNum("num");
constexpr QLatin1StringView kThumb("thumb");
constexpr QLatin1StringView kContent("content");
constexpr QLatin1StringView kBackendThumb("thumbnail");
} // namespace

QString num() { return kNum; }
QString thumb() { return kThumb; }
QString content() { return kContent; }

QString of(ShotColumn column) { return kBuiltinPrefix + column.rawValue(); }
QString custom(const QString &customColumnId) { return kCustomPrefix + customColumnId; }

bool isBuiltin(QStringView id) { return id.startsWith(kBuiltinPrefix); }
bool isCustom(QStringView id) { return id.startsWith(kCustomPrefix); }

bool isMovable(QStringView id)
{
    return id == kThumb || id == kContent || isBuiltin(id) || isCustom(id);
}

std::optional<ShotColumn> builtin(QStringView id)
{
    // Without this test an id lacking the prefix would simply lose its first four characters. With
    // it, "col.focalLength" is looked up as "focalLength".
    if (!isBuiltin(id))
        return std::nullopt;
    return ShotColumn::fromRawValue(id.mid(kBuiltinPrefix.size()));
}

QString customPart(const QString &id)
{
    return isCustom(id) ? id.mid(kCustomPrefix.size()) : id;
}

std::optional<QString> toBackend(const QString &id)
{
    if (id == kThumb)
        return QString(kBackendThumb);
    if (id == kContent)
        return QString(kContent);
    if (isCustom(id))
        return id;
    // "num" carries neither prefix, so it drops through to the empty result and is not sent.
    if (const auto column = builtin(id))
        return column->backendName();
    return std::nullopt;
}

std::optional<QString> fromBackend(const QString &backendId)
{
    // The thumbnail column is the one fixed id spelled differently on the two sides, so the
    // constants here are swapped against toBackend().
    if (backendId == kBackendThumb)
        return QString(kThumb);
    if (backendId == kContent)
        return QString(kContent);
    if (isCustom(backendId))
        return backendId;
    if (const auto column = ShotColumn::fromBackendName(backendId))
        return of(*column);
    return std::nullopt;
}

} // namespace shots::columns::columnIds
