#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace settings {

// The pages of the settings panel; the raw value is the page title
// (Simplified Chinese, the text's key).
enum class SettingsSection { General, Profile, Appearance, Security, Tags, Feedback, About };

namespace settingsSection {
// In panel order.
const QList<SettingsSection> &allCases();
QString rawValue(SettingsSection section);
// The title in the interface language.
QString title(SettingsSection section);
std::optional<SettingsSection> fromRawValue(const QString &raw);
} // namespace settingsSection

} // namespace settings
