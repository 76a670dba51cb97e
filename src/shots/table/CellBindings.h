#pragma once

// The get/set pairs the table's in-cell editors and option menu edit a shot
// through. Each setter writes only a real change, marks the shot for sync and
// schedules its commit (saved and pushed 0.7 s after the last change).

#include "model/ShotFieldOptions.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace model { class Shot; }
namespace store { class Store; }
namespace shots::editing { class ShotUndo; }

namespace shots::table {

struct TextBinding
{
    std::function<QString()> get;
    std::function<void(const QString &)> set;
};

struct TagsBinding
{
    std::function<QStringList()> get;
    std::function<void(const QStringList &)> set;
};

enum class BoundField {
    shotNumber, content, size, movement,                                   // plain text
    focalLength, shootingTime, shootingScene, dialogue, note, takeNote,    // optional text
    duration
};

// A text field of the shot. shootingTime and shootingScene are trimmed when
// `trim` is set; optional fields store nothing for an empty text.
TextBinding fieldBinding(model::Shot *shot, store::Store *context, editing::ShotUndo *undo, BoundField field,
                         bool trim = false);
// The stored value of a custom column (empty when none); writing goes
// through Shot::setCustomFields (blank values are dropped).
TextBinding customValueBinding(model::Shot *shot, store::Store *context, editing::ShotUndo *undo,
                               const QString &customColumnId);
// Tags, normalised before they are compared and written.
TagsBinding tagsBinding(model::Shot *shot, store::Store *context, editing::ShotUndo *undo);

// "12" for 12 s, "1.5" for 1.5 s, empty without a duration.
QString durationEditText(std::optional<double> seconds);
// "12秒", "1.5s", " 90 s " → the number; anything unreadable or not finite → none.
std::optional<double> parseDurationText(const QString &text);

} // namespace shots::table
