/*
 * Builds the display strings for shot cards: frame ratio, durations, the joined line of facts,
 * image paths and translated preset names. The functions keep no state; metaLine() joins what
 * factItems() collects, and the three preset translators at the end share localisedIfIn().
 */
#include "shots/workspace/CardTexts.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/workspace/ShotFieldBinding.h"

namespace shots::workspace {

// No project, or an orientation value that does not parse, gives 16:9 instead of an error.
double frameRatio(const model::Project *project)
{
    if (!project)
        return 16.0 / 9.0;
    const auto o = model::ProjectOrientation::fromRawValue(project->orientationRawValue());
    return o ? o->aspectRatio() : 16.0 / 9.0;
}

QString durationNumber(double seconds)
{
    return ShotFieldBinding::formatDuration(seconds);
}

QString durationWithUnit(double seconds)
{
    return durationNumber(seconds) + foundation::L(" 秒");
}

QString durationShort(double seconds)
{
    return durationNumber(seconds) + QLatin1Char('s');
}

QString trimHorizontal(const QString &s)
{
    return foundation::text::trimWhitespace(s);
}

// Blank texts are skipped, so a shot with only a size and a duration gives two items and
// metaLine() shows no stray separator. The duration is tested for presence, not for being above
// zero.
QStringList factItems(const model::Shot &shot)
{
    QStringList out;
    auto add = [&out](const QString &v) {
        const QString t = trimHorizontal(v);
        if (!t.isEmpty())
            out << t;
    };
    add(shot.size());
    add(shot.movement());
    add(shot.focalLength().value_or(QString()));
    add(shot.shootingTime().value_or(QString()));
    add(shot.shootingScene().value_or(QString()));
    if (shot.durationSec())
        out << durationWithUnit(*shot.durationSec());
    return out;
}

QString metaLine(const model::Shot &shot)
{
    return factItems(shot).join(QStringLiteral(" · "));
}

// The list wins outright: the single path is used only when the list is empty, and the two are not
// merged.
QStringList imagePaths(const model::Shot &shot)
{
    if (!shot.refImagePaths().isEmpty())
        return shot.refImagePaths();
    if (shot.refImagePath())
        return {*shot.refImagePath()};
    return {};
}

namespace {
// Only an exact preset match is translated. Text the user typed comes back unchanged, even if a
// translation happens to exist for it.
QString localisedIfIn(const QString &value, std::initializer_list<const char *> presets)
{
    for (const char *p : presets) {
        if (value == QString::fromUtf8(p))
            return foundation::L(value);
    }
    return value;
}
} // namespace

QString framingText(const QString &value)
{
    return localisedIfIn(value, {"远景", "全景", "中景", "近景", "特写", "大特写"});
}

QString movementText(const QString &value)
{
    return localisedIfIn(value, {"推", "拉", "摇", "移", "跟", "升降", "环绕", "手持", "固定"});
}

QString timeOfDayText(const QString &value)
{
    return localisedIfIn(value, {"日出", "日景", "黄昏", "夜景"});
}

} // namespace shots::workspace
