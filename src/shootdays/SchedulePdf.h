#pragma once

// The shooting-plan PDF of a whole project: A4 pages of the shared page
// routine, a title block (project name, "拍摄计划", the scene count, shot
// count and total duration), then one card per scene in the project's saved
// scene order, each listing its shots (number, framing, content, duration).
//
//   if (!shootdays::saveSchedulePdf(project, path)) showFailure();
//
// The file is written beside the destination and renamed into place when
// complete: a failed render or write leaves an older file untouched (it is
// never removed first). Main thread.

#include <QString>

namespace model { class Project; }

namespace shootdays {

// True when the plan now stands at `path`.
bool saveSchedulePdf(model::Project *project, const QString &path);

} // namespace shootdays
