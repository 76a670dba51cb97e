#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace settings {

// The pages of the settings panel; the raw value is the page title
// (Simplified Chinese, the text's key) and the page's identity.
enum class SettingsSection { Profile, General, Appearance, Security, About, Tags, Feedback };

namespace settingsSection {
// In declaration order (profile, general, appearance, security, about,
// tags, feedback): the order search uses.
const QList<SettingsSection> &allCases();
QString rawValue(SettingsSection section);
// The title in the interface language.
QString title(SettingsSection section);
// The sidebar symbol.
QString symbol(SettingsSection section);
// Search keywords as stored (Simplified Chinese keys, fixed texts).
QStringList keywords(SettingsSection section);
// Exactly the seven titles.
std::optional<SettingsSection> fromRawValue(const QString &raw);
} // namespace settingsSection

// The sidebar's groups, in order: "账户" (profile, security), "偏好"
// (general, appearance, tags), "支持" (feedback, about).
struct SettingsGroupSpec
{
    const char *title; // key
    QList<SettingsSection> sections;
};
const QList<SettingsGroupSpec> &sidebarGroups();

} // namespace settings
