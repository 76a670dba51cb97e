/*
 * Ties three small enum wrappers to the text a project stores and, for production types, to a
 * localised label. For ProjectType and ProjectOrientation one table per enum serves both
 * directions: the enum value indexes a row to produce text, and fromRawValue scans the same rows
 * and turns the matching index back into a value. ProjectVisibility has no table and maps its two
 * values by hand. Each fromJson checks for a JSON string first and then hands over to
 * fromRawValue.
 */
#include "model/ProjectEnums.h"

#include "foundation/Localization.h"

using namespace foundation;

namespace model {

namespace {
struct TypeInfo { const char *raw; const char *label; };
// Rows must stand in the order of ProjectType::Value, since m_value is used as the index:
// shortVideo is 1 and reads the second row.
constexpr TypeInfo kTypes[] = {
    {"ad", "广告"},
    {"shortVideo", "短视频"},
    {"mv", "MV"},
    {"documentary", "纪录片"},
    {"film", "电影"},
};

struct OrientationInfo { const char *raw; const char *ratio; double aspect; };
// Same index rule as kTypes. The aspect is stored as a number beside its text, so "9:16" gives
// 0.5625 without parsing.
constexpr OrientationInfo kOrientations[] = {
    {"landscape", "16:9", 16.0 / 9.0},
    {"portrait", "9:16", 9.0 / 16.0},
    {"square", "1:1", 1.0},
    {"portraitFourFive", "4:5", 0.8},
    {"portraitThreeFour", "3:4", 0.75},
    {"landscapeFourThree", "4:3", 4.0 / 3.0},
    {"academy", "1.85:1", 1.85},
    {"cinema", "2.39:1", 2.39},
};
} // namespace

// ProjectType

QString ProjectType::rawValue() const { return QString::fromLatin1(kTypes[m_value].raw); }
const char *ProjectType::labelKey() const { return kTypes[m_value].label; }

QString ProjectType::label() const
{
    if (m_value == mv)
        return QStringLiteral("MV");
    return L(kTypes[m_value].label);
}

std::optional<ProjectType> ProjectType::fromRawValue(QStringView raw)
{
    for (int i = 0; i < int(std::size(kTypes)); ++i) {
        if (raw == QLatin1String(kTypes[i].raw))
            return ProjectType(Value(i));
    }
    return std::nullopt;
}

const QList<ProjectType> &ProjectType::allCases()
{
    static const QList<ProjectType> list{ad, shortVideo, mv, documentary, film};
    return list;
}

std::optional<ProjectType> ProjectType::fromJson(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return fromRawValue(v.toString());
}

// ProjectOrientation

QString ProjectOrientation::rawValue() const { return QString::fromLatin1(kOrientations[m_value].raw); }
QString ProjectOrientation::ratioLabel() const { return QString::fromLatin1(kOrientations[m_value].ratio); }
double ProjectOrientation::aspectRatio() const { return kOrientations[m_value].aspect; }

std::optional<ProjectOrientation> ProjectOrientation::fromRawValue(QStringView raw)
{
    for (int i = 0; i < int(std::size(kOrientations)); ++i) {
        if (raw == QLatin1String(kOrientations[i].raw))
            return ProjectOrientation(Value(i));
    }
    return std::nullopt;
}

const QList<ProjectOrientation> &ProjectOrientation::allCases()
{
    static const QList<ProjectOrientation> list{landscape, portrait, square, portraitFourFive,
                                                portraitThreeFour, landscapeFourThree, academy, cinema};
    return list;
}

std::optional<ProjectOrientation> ProjectOrientation::fromJson(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return fromRawValue(v.toString());
}

// ProjectVisibility

QString ProjectVisibility::rawValue() const
{
    return m_value == restricted ? QStringLiteral("private") : QStringLiteral("team");
}

ProjectVisibility ProjectVisibility::fromRawValue(QStringView raw)
{
    // Case is folded but nothing is trimmed: "PRIVATE" gives restricted, " private" gives team.
    return raw.toString().toLower() == QLatin1String("private") ? restricted : team;
}

const QList<ProjectVisibility> &ProjectVisibility::allCases()
{
    static const QList<ProjectVisibility> list{team, restricted};
    return list;
}

std::optional<ProjectVisibility> ProjectVisibility::fromJson(const QJsonValue &v)
{
    // toString() on a non-string yields empty text, which fromRawValue would turn into team; this
    // test keeps null or a number as none.
    if (!v.isString())
        return std::nullopt;
    return fromRawValue(v.toString());
}

} // namespace model
