#pragma once

// What the cards of the workspace show of a shot, as text: the frame aspect
// of a project, the duration in its three spellings, the fact items and the
// meta line, the board card's value rows, the reference images.

#include <QString>
#include <QStringList>

#include <optional>

namespace model { class Project; class Shot; }

namespace shots::board {

// Width ÷ height of the project's frames; 16 ÷ 9 without a project or for
// an orientation text that names no orientation.
double frameRatio(const model::Project *project);

// The number as the cards write it: a whole number without decimals, any
// other value in the shortest decimal form (same as the field binding).
QString durationNumber(double seconds);
// "3 秒" / "2.5 秒" (the localised " 秒" appended).
QString durationWithUnit(double seconds);
// "3s" / "2.5s" (the board card's capsule).
QString durationShort(double seconds);

// Trims spaces of any width and tabs (not line breaks) at both ends.
QString trimHorizontal(const QString &s);

// The shot's facts as the floating card and the export show them: framing,
// movement, focal length, time of day, location, then the duration with
// its unit; each trimmed of horizontal white space, empty ones dropped.
QStringList factItems(const model::Shot &shot);
// The facts joined with " · " (the export's meta line).
QString metaLine(const model::Shot &shot);

// The reference images of a shot: refImagePaths, else the one legacy path,
// else none.
QStringList imagePaths(const model::Shot &shot);

// A stored preset value shown in the interface language; any other value as
// stored. Framing: 远景 全景 中景 近景 特写 大特写; movement: 推 拉 摇 移 跟 升降 环绕
// 手持 固定; time of day: 日出 日景 黄昏 夜景.
QString framingText(const QString &value);
QString movementText(const QString &value);
QString timeOfDayText(const QString &value);

} // namespace shots::board
