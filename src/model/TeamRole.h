#pragma once

// A member's role inside a team. Raw values "owner", "admin", "member".

#include <QList>
#include <QString>
#include <QStringView>
#include <QJsonValue>
#include <optional>

namespace model {

class TeamRole
{
public:
    enum Value : quint8 { owner, admin, member };

    constexpr TeamRole(Value v = member) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    QString rawValue() const;
    // Localised label ("所有者", "管理员", "成员").
    QString label() const;
    const char *labelKey() const;
    // Owners and admins manage members.
    constexpr bool canManageMembers() const { return m_value == owner || m_value == admin; }

    // Exact, case-sensitive; any other text gives none.
    static std::optional<TeamRole> fromRawValue(QStringView raw);
    // As fromRawValue, but any other text counts as `member`.
    static TeamRole parseOrMember(QStringView raw);
    static const QList<TeamRole> &allCases();

    QJsonValue toJson() const { return QJsonValue(rawValue()); }
    static std::optional<TeamRole> fromJson(const QJsonValue &v);

private:
    Value m_value;
};

inline size_t qHash(TeamRole r, size_t seed = 0) noexcept { return ::qHash(int(r.value()), seed); }

} // namespace model
