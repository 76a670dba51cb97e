#pragma once

// Crew role of a person (director, gaffer, ...). Raw values are the case
// names; JSON carries the raw value text. `other` stands for a role outside
// the list and shows as a single blank.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QJsonValue>
#include <optional>

namespace model {

class RoleTag
{
public:
    enum Value : quint8 {
        director, scripter, cinematographer, producer, executiveProducer, lineProducer,
        productionManager, assistantDirector, creativeDirector, agencyProducer, accountManager,
        copywriter, artDirector, stylist, cameraOperator, gaffer, soundRecordist, editor,
        colorist, motionDesigner, contentPlanner, selfMediaDirector, host, operations,
        liveDirector, other
    };

    constexpr RoleTag(Value v = other) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    QString rawValue() const;
    // Localised label; `other` is a single blank, never looked up.
    QString label() const;
    // Chinese base text of the label, as written (no lookup); " " for `other`.
    QString baseLabel() const;
    const char *labelKey() const;

    // Exact, case-sensitive match of the 26 raw values ("other" included).
    static std::optional<RoleTag> fromRawValue(QStringView raw);
    // The tag a free-text role label stands for; never none (unmatched is `other`).
    static RoleTag fromRoleLabel(const std::optional<QString> &roleLabel);

    // The 25 tags offered for choice, in offering order (`other` is not among them).
    static const QList<RoleTag> &allCases();
    // All 26 tags in case order.
    static const QList<RoleTag> &caseOrder();
    // Labels of allCases(), in that order.
    static QStringList presetLabels();

    // Role text to show for a stored role label and tag; none for `other`.
    static std::optional<QString> displayLabel(const std::optional<QString> &roleLabel, RoleTag role);
    // Value to store and send for a typed role label.
    static QString normalizedRoleLabel(const std::optional<QString> &roleLabel);

    QJsonValue toJson() const { return QJsonValue(rawValue()); }
    static std::optional<RoleTag> fromJson(const QJsonValue &v);

private:
    Value m_value;
};

inline size_t qHash(RoleTag r, size_t seed = 0) noexcept { return ::qHash(int(r.value()), seed); }

} // namespace model
