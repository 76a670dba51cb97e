#pragma once

// Enumerations a project carries: kind of production, frame format, and who
// in the team sees a team project.

#include <QList>
#include <QString>
#include <QStringView>
#include <QJsonValue>
#include <optional>

namespace model {

// Kind of production. Raw values "ad", "shortVideo", "mv", "documentary", "film".
class ProjectType
{
public:
    enum Value : quint8 { ad, shortVideo, mv, documentary, film };

    constexpr ProjectType(Value v = shortVideo) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    QString rawValue() const;
    // Localised label; `mv` shows "MV" without lookup.
    QString label() const;
    const char *labelKey() const;

    // Exact, case-sensitive; any other text gives none.
    static std::optional<ProjectType> fromRawValue(QStringView raw);
    static const QList<ProjectType> &allCases();

    QJsonValue toJson() const { return QJsonValue(rawValue()); }
    static std::optional<ProjectType> fromJson(const QJsonValue &v);

private:
    Value m_value;
};

// Frame format of a project's shots.
class ProjectOrientation
{
public:
    enum Value : quint8 {
        landscape, portrait, square, portraitFourFive, portraitThreeFour, landscapeFourThree,
        academy, cinema
    };

    constexpr ProjectOrientation(Value v = landscape) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    QString rawValue() const;
    // "16:9", "9:16", ...; shown as written, never looked up.
    QString ratioLabel() const;
    // Width divided by height.
    double aspectRatio() const;

    // Exact, case-sensitive; any other text gives none.
    static std::optional<ProjectOrientation> fromRawValue(QStringView raw);
    static const QList<ProjectOrientation> &allCases();

    QJsonValue toJson() const { return QJsonValue(rawValue()); }
    static std::optional<ProjectOrientation> fromJson(const QJsonValue &v);

private:
    Value m_value;
};

// Who in the team sees a team project. Raw values "team" and "private".
class ProjectVisibility
{
public:
    enum Value : quint8 { team, restricted };

    constexpr ProjectVisibility(Value v = team) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // "team" or "private".
    QString rawValue() const;

    // Never fails: lower-cased "private" is `restricted`, anything else `team`.
    static ProjectVisibility fromRawValue(QStringView raw);
    static const QList<ProjectVisibility> &allCases();

    QJsonValue toJson() const { return QJsonValue(rawValue()); }
    // Any JSON text decodes (same rule as fromRawValue); other JSON types give none.
    static std::optional<ProjectVisibility> fromJson(const QJsonValue &v);

private:
    Value m_value;
};

inline size_t qHash(ProjectType t, size_t seed = 0) noexcept { return ::qHash(int(t.value()), seed); }
inline size_t qHash(ProjectOrientation o, size_t seed = 0) noexcept { return ::qHash(int(o.value()), seed); }
inline size_t qHash(ProjectVisibility v, size_t seed = 0) noexcept { return ::qHash(int(v.value()), seed); }

} // namespace model
