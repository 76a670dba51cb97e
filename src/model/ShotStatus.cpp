/*
 * Turns a shot status into its stored text or label by indexing one table with the enum value, and
 * finds the status for a text by scanning the same table.
 */
#include "model/ShotStatus.h"

#include "foundation/Localization.h"

using namespace foundation;

namespace model {

namespace {
struct ShotStatusInfo { const char *raw; const char *label; };
// Entries must keep the order of ShotStatus::Value, since the index is the value both ways:
// "reshoot" is found at 2, and Value(2) is reshoot.
constexpr ShotStatusInfo kShotStatusInfo[] = {
    {"pending", "待拍"},
    {"shot", "已拍"},
    {"reshoot", "需重拍"},
    {"cancelled", "已取消"},
};
} // namespace

QString ShotStatus::rawValue() const { return QString::fromLatin1(kShotStatusInfo[m_value].raw); }
const char *ShotStatus::labelKey() const { return kShotStatusInfo[m_value].label; }
QString ShotStatus::label() const { return L(kShotStatusInfo[m_value].label); }

std::optional<ShotStatus> ShotStatus::fromRawValue(QStringView raw)
{
    for (int i = 0; i < int(std::size(kShotStatusInfo)); ++i) {
        if (raw == QLatin1String(kShotStatusInfo[i].raw))
            return ShotStatus(Value(i));
    }
    return std::nullopt;
}

const QList<ShotStatus> &ShotStatus::allCases()
{
    static const QList<ShotStatus> all{pending, shot, reshoot, cancelled};
    return all;
}

std::optional<ShotStatus> ShotStatus::fromJson(const QJsonValue &v)
{
    // Null, a number or a missing key gives none, not the default pending.
    if (!v.isString())
        return std::nullopt;
    return fromRawValue(v.toString());
}

} // namespace model
