#pragma once

// Permission of a person in a project. Whole-number raw values 0..3 in the
// local store and in JSON; the backend speaks the texts "viewer", "status",
// "editor", "admin" (serverValue / fromServerValue). Levels are ordered by
// raw value, so the usual comparison operators apply.

#include <QList>
#include <QString>
#include <QStringView>
#include <QJsonValue>
#include <optional>

namespace model {

class PermissionLevel
{
public:
    enum Value : int { viewOnly = 0, canChangeStatus = 1, canEdit = 2, projectAdmin = 3 };

    constexpr PermissionLevel(Value v = viewOnly) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    constexpr int rawValue() const { return int(m_value); }
    // Localised label ("仅查看", "可改状态", "可编辑", "项目管理员").
    QString label() const;
    const char *labelKey() const;
    // Backend text: "viewer", "status", "editor", "admin".
    QString serverValue() const;

    // None for a number outside 0..3.
    static std::optional<PermissionLevel> fromRawValue(qint64 raw);
    // Exact, case-sensitive; any other text (the empty one included) is viewOnly.
    static PermissionLevel fromServerValue(QStringView text);

    // viewOnly, canChangeStatus, canEdit.
    static const QList<PermissionLevel> &memberAssignable();
    // memberAssignable followed by projectAdmin (all four in case order).
    static const QList<PermissionLevel> &ownerAssignable();
    static const QList<PermissionLevel> &allCases();

    // JSON form is the raw value number; decoding fails (none) outside 0..3
    // and for anything that is not a whole number.
    QJsonValue toJson() const { return QJsonValue(rawValue()); }
    static std::optional<PermissionLevel> fromJson(const QJsonValue &v);

private:
    Value m_value;
};

inline size_t qHash(PermissionLevel p, size_t seed = 0) noexcept { return ::qHash(p.rawValue(), seed); }

} // namespace model
