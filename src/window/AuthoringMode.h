#pragma once

#include <QList>
#include <QString>

namespace window {

// The five views of an open project, in menu order (index 0–4).
enum class AuthoringMode { Table, Board, Schedule, CallSheet, IdeaBoard };

namespace authoringMode {
const QList<AuthoringMode> &allCases();
// "表格", "分镜板", "拍摄计划", "通告单", "灵感板" in the interface language.
QString title(AuthoringMode mode);
} // namespace authoringMode

} // namespace window
