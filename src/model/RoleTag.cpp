/*
 * Maps a member's role between its stored raw text, its Chinese base label and its label in the
 * interface language. One table indexed by the enum value supplies the raw text and base label,
 * and L() translates the latter. Role labels may also be free text, so the functions taking one
 * trim it, try to recognise a preset, and differ in what they do when none fits. A missing or
 * blank label counts as empty text throughout.
 */
#include "model/RoleTag.h"

#include "foundation/Text.h"
#include "foundation/Localization.h"

using namespace foundation;

namespace model {

namespace {
struct RoleTagInfo { const char *raw; const char *label; };
// Row order must follow RoleTag::Value, because m_value is the index and fromRawValue turns an
// index back into a tag.
constexpr RoleTagInfo kRoleTagInfo[] = {
    {"director", "导演"},
    {"scripter", "场记"},
    {"cinematographer", "摄影"},
    {"producer", "制片"},
    {"executiveProducer", "监制"},
    {"lineProducer", "执行制片"},
    {"productionManager", "制片主任"},
    {"assistantDirector", "副导演"},
    {"creativeDirector", "创意总监"},
    {"agencyProducer", "广告制片"},
    {"accountManager", "客户执行"},
    {"copywriter", "文案"},
    {"artDirector", "美术指导"},
    {"stylist", "造型"},
    {"cameraOperator", "机位摄影"},
    {"gaffer", "灯光"},
    {"soundRecordist", "录音"},
    {"editor", "剪辑"},
    {"colorist", "调色"},
    {"motionDesigner", "包装/动效"},
    {"contentPlanner", "内容策划"},
    {"selfMediaDirector", "自媒体编导"},
    {"host", "出镜"},
    {"operations", "运营"},
    {"liveDirector", "导播"},
    {"other", " "},
};
// Catches a missing or extra row, but not two rows swapped.
static_assert(std::size(kRoleTagInfo) == RoleTag::other + 1);

QString trimmedOrEmpty(const std::optional<QString> &s)
{
    return s ? text::trimWhitespaceAndNewlines(*s) : QString();
}
} // namespace

QString RoleTag::rawValue() const { return QString::fromLatin1(kRoleTagInfo[m_value].raw); }
const char *RoleTag::labelKey() const { return kRoleTagInfo[m_value].label; }
QString RoleTag::baseLabel() const { return QString::fromUtf8(kRoleTagInfo[m_value].label); }

QString RoleTag::label() const
{
    // The blank label is returned directly and never goes through translation.
    if (m_value == other)
        return QStringLiteral(" ");
    return L(kRoleTagInfo[m_value].label);
}

std::optional<RoleTag> RoleTag::fromRawValue(QStringView raw)
{
    for (int i = 0; i < int(std::size(kRoleTagInfo)); ++i) {
        if (raw == QLatin1String(kRoleTagInfo[i].raw))
            return RoleTag(Value(i));
    }
    return std::nullopt;
}

// The presets in display order, which differs from the enum order. `other` is left out, so loops
// over this list never match it; caseOrder() includes it.
const QList<RoleTag> &RoleTag::allCases()
{
    static const QList<RoleTag> list{
        director, producer, executiveProducer, lineProducer, productionManager,
        assistantDirector, creativeDirector, agencyProducer, accountManager, copywriter,
        cinematographer, cameraOperator, scripter, artDirector, stylist, gaffer,
        soundRecordist, editor, colorist, motionDesigner, contentPlanner, selfMediaDirector,
        host, operations, liveDirector};
    return list;
}

const QList<RoleTag> &RoleTag::caseOrder()
{
    static const QList<RoleTag> list = [] {
        QList<RoleTag> l;
        for (int i = 0; i <= other; ++i)
            l.append(RoleTag(Value(i)));
        return l;
    }();
    return list;
}

QStringList RoleTag::presetLabels()
{
    QStringList out;
    out.reserve(allCases().size());
    for (RoleTag t : allCases())
        out.append(t.label());
    return out;
}

RoleTag RoleTag::fromRoleLabel(const std::optional<QString> &roleLabel)
{
    const QString t = trimmedOrEmpty(roleLabel);
    // Raw text is tried first, so "editor" is found without comparing labels; this is also how the
    // text "other" is recognised.
    if (auto tag = fromRawValue(t))
        return *tag;
    for (RoleTag tag : allCases()) {
        // Both forms are compared, so "剪辑" still gives editor when the interface runs in another
        // language.
        if (tag.label() == t || tag.baseLabel() == t)
            return tag;
    }
    return other;
}

std::optional<QString> RoleTag::displayLabel(const std::optional<QString> &roleLabel, RoleTag role)
{
    QString t = trimmedOrEmpty(roleLabel);
    // An empty label falls back on the role: with gaffer, t becomes "gaffer" and ends as that
    // role's translated label. With other, it becomes "other" and gives none.
    if (t.isEmpty())
        t = role.rawValue();
    if (t == QLatin1String("other"))
        return std::nullopt;
    std::optional<RoleTag> taken = fromRawValue(t);
    if (!taken) {
        for (RoleTag tag : allCases()) {
            if (tag.label() == t || tag.baseLabel() == t) {
                taken = tag;
                break;
            }
        }
    }
    // Text that matches no preset is shown as typed, apart from the trimming.
    if (!taken)
        return t;
    if (*taken == other)
        return std::nullopt;
    return taken->label();
}

// Yields the raw value for a known preset, whichever of its three spellings came in: "剪辑" becomes
// "editor". Custom text is kept, trimmed, and blank input becomes "other".
QString RoleTag::normalizedRoleLabel(const std::optional<QString> &roleLabel)
{
    const QString t = trimmedOrEmpty(roleLabel);
    if (t.isEmpty())
        return QStringLiteral("other");
    for (RoleTag tag : allCases()) {
        if (tag.label() == t || tag.baseLabel() == t || tag.rawValue() == t)
            return tag.rawValue();
    }
    return t;
}

// Accepts exact raw values only. Unlike fromRoleLabel(), it neither trims nor compares labels, so
// " editor" gives none.
std::optional<RoleTag> RoleTag::fromJson(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return fromRawValue(v.toString());
}

} // namespace model
