#pragma once

// What the sources of ShotUndo share (ShotUndo.cpp, ShotUndoOrdering.cpp,
// ShotUndoDeletion.cpp, ShotUndoCopying.cpp); not for callers.

#include <QString>

namespace model { class Project; }
namespace store { class Store; }

namespace shots::editing {

namespace undosupport {

// The shot number of a display position (from 1): "%02d".
QString numberText(int position);
// The highest order among the project's live shots; 0 when it has none.
int highestOrder(const model::Project *project);
// Saves without a report: the push that follows saves again and reports a failure.
void saveQuietly(store::Store *context);

} // namespace undosupport

} // namespace shots::editing
