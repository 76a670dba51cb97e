#pragma once

// Shooting status of a shot. Travels in JSON and in the local store as its
// text raw value; the case order is also the order offered for choice.

#include <QList>
#include <QString>
#include <QStringView>
#include <QJsonValue>
#include <optional>

namespace model {

class ShotStatus
{
public:
    enum Value : quint8 { pending, shot, reshoot, cancelled };

    constexpr ShotStatus(Value v = pending) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    QString rawValue() const;
    // Localised label ("待拍", "已拍", "需重拍", "已取消"), looked up at each call.
    QString label() const;
    // Chinese base text of the label (the lookup key).
    const char *labelKey() const;

    // Exact, case-sensitive match of the four raw values; anything else gives none.
    static std::optional<ShotStatus> fromRawValue(QStringView raw);
    static const QList<ShotStatus> &allCases();

    QJsonValue toJson() const { return QJsonValue(rawValue()); }
    static std::optional<ShotStatus> fromJson(const QJsonValue &v);

private:
    Value m_value;
};

inline size_t qHash(ShotStatus s, size_t seed = 0) noexcept { return ::qHash(int(s.value()), seed); }

} // namespace model
