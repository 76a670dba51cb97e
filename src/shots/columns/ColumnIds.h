#pragma once

// Column ids of the shot table, and the one mapping between the table's ids
// and the backend's column names.
//
//   table id              column                         backend name
//   "num"                 shot number (fixed, left)       — (never stored)
//   "thumb"               reference images                "thumbnail"
//   "content"             picture content                 "content"
//   "col." + raw value    a ShotColumn ("col.focalLength") its backendName ("focal_length")
//   "custom:" + id        a project's custom column        unchanged
//
// Only "thumb", "content", "col.…" and "custom:…" are movable: they are what
// an arrangement orders, pins and retitles.

#include "shots/columns/ShotColumn.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace shots::columns::columnIds {

QString num();
QString thumb();
QString content();

// "col." + raw value.
QString of(ShotColumn column);
// "custom:" + the custom column's id.
QString custom(const QString &customColumnId);

bool isBuiltin(QStringView id); // begins with "col."
bool isCustom(QStringView id);  // begins with "custom:"
bool isMovable(QStringView id); // thumb, content, col.…, custom:…
// The column of a "col." id whose rest is a raw value; none otherwise.
std::optional<ShotColumn> builtin(QStringView id);
// The part after "custom:" (the id unchanged when it lacks the prefix).
QString customPart(const QString &id);

// Table id → backend id: thumb → "thumbnail", content → "content", custom
// ids unchanged, "col.<raw>" → the column's backend name; anything else
// (e.g. "num", an unknown raw value) has no backend form.
std::optional<QString> toBackend(const QString &id);
// Backend id → table id: "thumbnail" → thumb, "content" → content, custom
// ids unchanged, a backend name → "col.<raw>"; anything else none.
std::optional<QString> fromBackend(const QString &backendId);

} // namespace shots::columns::columnIds
