/*
 * Keeps the words for every column in one constant table and uses the enum's number as the row
 * index. The getters read a row directly. The two parsers scan the rows and turn the index of a
 * match back into a value, so parsing a getter's output returns the same column.
 */
#include "shots/columns/ShotColumn.h"

#include "foundation/Localization.h"

namespace shots::columns {

namespace {
struct Info
{
    const char *raw;
    const char *title;
    const char *backend;
};
// Rows must stand in the order of ShotColumn::Value, since nothing checks the pairing: duration is
// 5 and reads row 5, whose backend word is "duration_sec". A new case needs its row at the same
// position.
constexpr Info kInfo[] = {
    {"size", "景别", "size"},
    {"movement", "运镜", "movement"},
    {"focalLength", "焦段", "focal_length"},
    {"shootingTime", "场景时段", "shooting_time"},
    {"shootingScene", "拍摄场景", "shooting_scene"},
    {"duration", "时长", "duration_sec"},
    {"status", "状态", "status"},
    {"tags", "标签", "tags"},
    {"dialogue", "台词", "dialogue"},
    {"note", "拍摄备注", "note"},
    {"takeNote", "实拍记录", "take_note"},
};
} // namespace

QString ShotColumn::rawValue() const { return QString::fromLatin1(kInfo[m_value].raw); }
const char *ShotColumn::titleKey() const { return kInfo[m_value].title; }
QString ShotColumn::title() const { return foundation::L(kInfo[m_value].title); }
QString ShotColumn::backendName() const { return QString::fromLatin1(kInfo[m_value].backend); }

std::optional<ShotColumn> ShotColumn::fromRawValue(QStringView raw)
{
    for (int i = 0; i < int(std::size(kInfo)); ++i) {
        if (raw == QLatin1String(kInfo[i].raw))
            return ShotColumn(Value(i));
    }
    return std::nullopt;
}

std::optional<ShotColumn> ShotColumn::fromBackendName(QStringView name)
{
    for (int i = 0; i < int(std::size(kInfo)); ++i) {
        if (name == QLatin1String(kInfo[i].backend))
            return ShotColumn(Value(i));
    }
    return std::nullopt;
}

const QList<ShotColumn> &ShotColumn::allCases()
{
    static const QList<ShotColumn> all{size,     movement, focalLength, shootingTime, shootingScene, duration,
                                       status,   tags,     dialogue,    note,         takeNote};
    return all;
}

const QList<ShotColumn> &ShotColumn::defaultVisible()
{
    // Takes indices 0 to 7, size to tags, so inserting a case before tags would push tags out of
    // the default.
    static const QList<ShotColumn> visible = allCases().mid(0, 8);
    return visible;
}

} // namespace shots::columns
