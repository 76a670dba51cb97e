/*
 * Converts permission levels between raw numbers, backend texts, JSON and labels. One table serves
 * the text conversions in both directions and is indexed by raw value, so its rows must stay in
 * the order of the Value enum.
 */
#include "model/PermissionLevel.h"

#include "foundation/Localization.h"

#include <cmath>

using namespace foundation;

namespace model {

namespace {
struct PermissionInfo { const char *label; const char *server; };
constexpr PermissionInfo kPermissionInfo[] = {
    {"仅查看", "viewer"},
    {"可改状态", "status"},
    {"可编辑", "editor"},
    {"项目管理员", "admin"},
};
} // namespace

const char *PermissionLevel::labelKey() const { return kPermissionInfo[m_value].label; }
QString PermissionLevel::label() const { return L(kPermissionInfo[m_value].label); }
QString PermissionLevel::serverValue() const { return QString::fromLatin1(kPermissionInfo[m_value].server); }

std::optional<PermissionLevel> PermissionLevel::fromRawValue(qint64 raw)
{
    // The upper bound is the last enum value and the last table row; a new level has to move all
    // three together.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return PermissionLevel(Value(raw));
}

PermissionLevel PermissionLevel::fromServerValue(QStringView text)
{
    for (int i = 0; i < int(std::size(kPermissionInfo)); ++i) {
        if (text == QLatin1String(kPermissionInfo[i].server))
            return PermissionLevel(Value(i));
    }
    return viewOnly;
}

const QList<PermissionLevel> &PermissionLevel::memberAssignable()
{
    static const QList<PermissionLevel> list{viewOnly, canChangeStatus, canEdit};
    return list;
}

const QList<PermissionLevel> &PermissionLevel::ownerAssignable()
{
    // Appends to a copy, so the list handed out by memberAssignable() stays at three levels.
    static const QList<PermissionLevel> list = [] {
        QList<PermissionLevel> l = memberAssignable();
        l.append(projectAdmin);
        return l;
    }();
    return list;
}

const QList<PermissionLevel> &PermissionLevel::allCases() { return ownerAssignable(); }

std::optional<PermissionLevel> PermissionLevel::fromJson(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 2.0 equals its floor and goes on to the range check; 2.5 does not and is refused.
    if (d != std::floor(d))
        return std::nullopt;
    return fromRawValue(qint64(d));
}

} // namespace model
