/*
 * Turns a project's orientation and a shot's fields into the values and strings a card draws. The
 * three duration spellings share one number format, and the meta line is built from the fact
 * items, so a change to either carries through. Preset values are translated only by the three
 * display functions at the end; the fact items take them as stored.
 */
#include "shots/board/CardTexts.h"

#include "model/ReferenceImages.h"
#include "model/ShotFieldOptions.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ShotFieldBinding.h"

namespace shots::board {

double frameRatio(const model::Project *project)
{
    if (!project)
        return 16.0 / 9.0;
    // The stored text may match no known orientation, so the lookup can come back empty.
    const auto o = model::ProjectOrientation::fromRawValue(project->orientationRawValue());
    return o ? o->aspectRatio() : 16.0 / 9.0;
}

QString durationNumber(double seconds)
{
    return editing::ShotFieldBinding::formatDuration(seconds);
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
    // Tests whether a duration is set, not its value, so a duration of 0 is still listed.
    if (shot.durationSec())
        out << durationWithUnit(*shot.durationSec());
    return out;
}

QString metaLine(const model::Shot &shot)
{
    // A shot with only the size 中景 and 3 seconds gives "中景 · 3 秒"; one without facts gives an
    // empty string.
    return factItems(shot).join(QStringLiteral(" · "));
}

QStringList imagePaths(const model::Shot &shot)
{
    return model::ReferenceImageHistory::paths(shot);
}

QString framingText(const QString &value)
{
    return model::ShotFieldOptions::displayText(value, model::ShotFieldOptions::Category::size);
}

QString movementText(const QString &value)
{
    return model::ShotFieldOptions::displayText(value, model::ShotFieldOptions::Category::movement);
}

QString timeOfDayText(const QString &value)
{
    return model::ShotFieldOptions::displayText(value, model::ShotFieldOptions::Category::shootingTime);
}

} // namespace shots::board
