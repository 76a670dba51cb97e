/*
 * Keeps the fixed data behind the settings pages: a raw title, a symbol name and search keywords
 * for each page, the order of the pages and their grouping in the sidebar. The text lookups go
 * through info(), which hands out one static record per page; title() passes the raw text through
 * the localisation, while rawValue() and keywords() return it as stored. fromRawValue() goes the
 * other way and compares raw titles along allCases().
 */
#include "settings/SettingsSection.h"

#include "foundation/Localization.h"

namespace settings {

namespace settingsSection {

const QList<SettingsSection> &allCases()
{
    static const QList<SettingsSection> all{SettingsSection::Profile,  SettingsSection::General,
                                            SettingsSection::Appearance, SettingsSection::Security,
                                            SettingsSection::About,    SettingsSection::Tags,
                                            SettingsSection::Feedback};
    return all;
}

namespace {
struct SectionInfo
{
    // UTF-8 text that is also the key given to L(): editing it changes the page's identity for
    // fromRawValue() and the key of its translation together.
    const char *raw;
    const char *symbol;
    QList<const char *> keywords;
};

const SectionInfo &info(SettingsSection s)
{
    static const SectionInfo profile{"个人资料", "person.crop.circle", {}};
    static const SectionInfo general{"通用", "gearshape", {"语言", "界面语言", "App 语言"}};
    static const SectionInfo appearance{"外观", "circle.lefthalf.filled", {"主题", "深色", "浅色"}};
    static const SectionInfo security{"账户与安全", "lock.shield", {"密码", "注销"}};
    static const SectionInfo about{"关于", "info.circle", {"更新", "版本", "备案"}};
    static const SectionInfo tags{"标签", "tag", {"标签库", "已隐藏的标签", "恢复推荐", "A-Roll", "B-Roll"}};
    static const SectionInfo feedback{"用户反馈", "bubble.left", {}};
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a page without a record. The return after the switch serves only values outside the
    // enumeration.
    switch (s) {
    case SettingsSection::Profile: return profile;
    case SettingsSection::General: return general;
    case SettingsSection::Appearance: return appearance;
    case SettingsSection::Security: return security;
    case SettingsSection::About: return about;
    case SettingsSection::Tags: return tags;
    case SettingsSection::Feedback: return feedback;
    }
    return profile;
}
} // namespace

QString rawValue(SettingsSection section)
{
    return QString::fromUtf8(info(section).raw);
}

QString title(SettingsSection section)
{
    return foundation::L(info(section).raw);
}

QString symbol(SettingsSection section)
{
    return QString::fromLatin1(info(section).symbol);
}

QStringList keywords(SettingsSection section)
{
    QStringList out;
    for (const char *k : info(section).keywords)
        out.append(QString::fromUtf8(k));
    return out;
}

std::optional<SettingsSection> fromRawValue(const QString &raw)
{
    for (SettingsSection s : allCases())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

} // namespace settingsSection

const QList<SettingsGroupSpec> &sidebarGroups()
{
    // Nothing ties this list to allCases(), so a new page has to be entered in both.
    static const QList<SettingsGroupSpec> groups{
        {"账户", {SettingsSection::Profile, SettingsSection::Security}},
        {"偏好", {SettingsSection::General, SettingsSection::Appearance, SettingsSection::Tags}},
        {"支持", {SettingsSection::Feedback, SettingsSection::About}},
    };
    return groups;
}

} // namespace settings
