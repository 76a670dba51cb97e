#include "settings/SettingsSection.h"

#include "foundation/Localization.h"

namespace settings {

namespace settingsSection {

const QList<SettingsSection> &allCases()
{
    static const QList<SettingsSection> all{SettingsSection::General, SettingsSection::Profile,
                                            SettingsSection::Appearance, SettingsSection::Security,
                                            SettingsSection::Tags, SettingsSection::Feedback,
                                            SettingsSection::About};
    return all;
}

namespace {
const char *key(SettingsSection s)
{
    switch (s) {
    case SettingsSection::General: return "通用";
    case SettingsSection::Profile: return "个人资料";
    case SettingsSection::Appearance: return "外观";
    case SettingsSection::Security: return "账户与安全";
    case SettingsSection::Tags: return "标签";
    case SettingsSection::Feedback: return "用户反馈";
    case SettingsSection::About: return "关于";
    }
    return "";
}
} // namespace

QString rawValue(SettingsSection section)
{
    return QString::fromUtf8(key(section));
}

QString title(SettingsSection section)
{
    return foundation::L(key(section));
}

std::optional<SettingsSection> fromRawValue(const QString &raw)
{
    for (SettingsSection s : allCases())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

} // namespace settingsSection

} // namespace settings
