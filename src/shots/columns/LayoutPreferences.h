#pragma once

// The backend form of one user's shot-table layout of a project, as the
// layout procedures "get_shot_table_layout_preferences" and
// "set_shot_table_layout_preferences" exchange it. Columns are named in the
// backend's vocabulary (ColumnIds.h maps them).
//
// JSON keys, in order: "version", "visible_columns", "column_order",
// "show_content" (required), "show_thumbnail", "pinned_columns",
// "layout_order", "column_titles" (optional: absent reads as none and an
// absent field is left out when written).

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace shots::columns {

struct ShotTableLayoutPreferences
{
    int version = 1;
    QStringList visibleColumns;
    QStringList columnOrder;
    bool showContent = true;
    std::optional<bool> showThumbnail;
    std::optional<QStringList> pinnedColumns;
    std::optional<QStringList> layoutOrder;
    std::optional<QMap<QString, QString>> columnTitles;

    bool operator==(const ShotTableLayoutPreferences &) const = default;

    QJsonObject toJson() const;
    static std::optional<ShotTableLayoutPreferences> fromJson(const QJsonObject &o);
};

} // namespace shots::columns
