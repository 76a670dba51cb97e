#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace workspace {

// The five views of an open project, in menu order (index 0–4).
enum class AuthoringMode { Table, Board, Schedule, CallSheet, IdeaBoard };

namespace authoringMode {
const QList<AuthoringMode> &allCases();
// "表格", "分镜板", "拍摄计划", "通告单", "灵感板" in the interface language.
QString title(AuthoringMode mode);
// The untranslated raw value ("表格" …).
QString rawValue(AuthoringMode mode);
// The mode whose raw value is `raw`; none otherwise.
std::optional<AuthoringMode> fromRawValue(const QString &raw);
// The mode of a menu index 0–4; none otherwise.
std::optional<AuthoringMode> fromIndex(qint64 index);
} // namespace authoringMode

} // namespace workspace
