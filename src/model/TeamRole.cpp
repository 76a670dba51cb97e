/*
 * Translates team roles to and from their raw words and labels through one table indexed by the
 * enum value. The lenient parser and the JSON reader both go through fromRawValue, so they accept
 * the same words.
 */
#include "model/TeamRole.h"

#include "foundation/Localization.h"

using namespace foundation;

namespace model {

namespace {
struct TeamRoleInfo { const char *raw; const char *label; };
// Rows follow the order of TeamRole::Value, because the value is the index: admin is 1, so it must
// stay the second row.
constexpr TeamRoleInfo kTeamRoleInfo[] = {
    {"owner", "所有者"},
    {"admin", "管理员"},
    {"member", "成员"},
};
} // namespace

QString TeamRole::rawValue() const { return QString::fromLatin1(kTeamRoleInfo[m_value].raw); }
const char *TeamRole::labelKey() const { return kTeamRoleInfo[m_value].label; }
QString TeamRole::label() const { return L(kTeamRoleInfo[m_value].label); }

std::optional<TeamRole> TeamRole::fromRawValue(QStringView raw)
{
    for (int i = 0; i < int(std::size(kTeamRoleInfo)); ++i) {
        if (raw == QLatin1String(kTeamRoleInfo[i].raw))
            return TeamRole(Value(i));
    }
    return std::nullopt;
}

TeamRole TeamRole::parseOrMember(QStringView raw) { return fromRawValue(raw).value_or(member); }

const QList<TeamRole> &TeamRole::allCases()
{
    static const QList<TeamRole> list{owner, admin, member};
    return list;
}

std::optional<TeamRole> TeamRole::fromJson(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return fromRawValue(v.toString());
}

} // namespace model
