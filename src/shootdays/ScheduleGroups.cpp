/*
 * Turns a flat list of shots into the ordered scene groups of the shooting schedule, with their
 * totals and duration texts. scheduleSections does the work: it sorts the shots, collects them by
 * scene, orders the scenes by the saved list or by first appearance, and has buildScheduleGroup
 * sum up each one. scheduleGroups keeps only those sums. Sections and summary both pass a scene
 * through scheduleSceneKey and then sceneMatchKey, and must go on doing so for their scene counts
 * to agree. The saved order lives in the settings alone, one list per project.
 */
#include "shootdays/ScheduleGroups.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/Shot.h"
#include "model/ShotFieldOptions.h"

#include <QHash>

#include <algorithm>
#include <cmath>

using foundation::Lf;
using foundation::text::trimWhitespaceAndNewlines;

namespace shootdays {

namespace {

ShootingScheduleGroup buildScheduleGroup(const QString &key, const QList<model::Shot *> &shots)
{
    ShootingScheduleGroup g;
    g.id = key;
    g.hasScene = key != unscheduledSceneKey();
    g.title = g.hasScene ? key : foundation::L("未填写场景");
    // The shots arrive already sorted, so the numbers follow schedule order. A shot without a
    // duration adds nothing to the total but sets the flag, while a duration of 0 counts as set.
    for (const model::Shot *shot : shots) {
        const QString time = trimWhitespaceAndNewlines(shot->shootingTime().value_or(QString()));
        if (!time.isEmpty() && !g.shootingTimes.contains(time))
            g.shootingTimes.append(time);
        g.shotNumbers.append(shot->shotNumber());
        if (const auto d = shot->durationSec())
            g.totalDuration += *d;
        else
            g.hasMissingDuration = true;
    }
    // Times of equal rank keep the order in which the shots first named them.
    std::stable_sort(g.shootingTimes.begin(), g.shootingTimes.end(), [](const QString &a, const QString &b) {
        return model::ShotFieldOptions::shootingTimeRank(a) < model::ShotFieldOptions::shootingTimeRank(b);
    });
    return g;
}

foundation::Settings &settingsOr(foundation::Settings *settings)
{
    return settings ? *settings : foundation::Settings::instance();
}

} // namespace

const QString &unscheduledSceneKey()
{
    // The leading U+0000 keeps a scene really named "__unscheduled__" out of the group without a
    // scene.
    static const QString key = QString(QChar(u'\0')) + QStringLiteral("__unscheduled__");
    return key;
}

QString scheduleSceneKey(const std::optional<QString> &shootingScene)
{
    const QString key = trimWhitespaceAndNewlines(shootingScene.value_or(QString()));
    return key.isEmpty() ? unscheduledSceneKey() : key;
}

QString sceneMatchKey(const QString &key)
{
    return foundation::text::nfc(key);
}

QList<ScheduleSection> scheduleSections(const QList<model::Shot *> &shots, const std::optional<QStringList> &sceneOrder)
{
    QList<model::Shot *> sorted = shots;
    // Shots of equal order stay as the caller listed them. This matters beyond the rows: the first
    // shot of a scene decides how the group's key is written and where the scene first appears.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const model::Shot *a, const model::Shot *b) { return a->order() < b->order(); });

    // A group's key is the scene as its first shot writes it; later shots
    // whose scene is the same text in another Unicode form (composed or
    // decomposed accents) join it.
    QStringList keys; // first-appearance order
    QHash<QString, QString> keyByMatch;
    QHash<QString, QList<model::Shot *>> shotsByKey;
    for (model::Shot *shot : std::as_const(sorted)) {
        const QString scene = scheduleSceneKey(shot->shootingScene());
        auto match = keyByMatch.find(sceneMatchKey(scene));
        if (match == keyByMatch.end()) {
            keys.append(scene);
            shotsByKey.insert(scene, {});
            // The insertion may move the hash's entries, so the iterator is taken anew from it
            // before the shot is filed below.
            match = keyByMatch.insert(sceneMatchKey(scene), scene);
        }
        shotsByKey[*match].append(shot);
    }

    const QStringList saved = sceneOrder.value_or(QStringList());
    if (saved.isEmpty()) {
        // The group without a scene goes last.
        if (keys.removeOne(unscheduledSceneKey()))
            keys.append(unscheduledSceneKey());
    } else {
        // A name the saved order holds twice counts at its first place: A, B, A gives A 0 and B 1.
        QHash<QString, qsizetype> savedIndex;
        for (qsizetype i = 0; i < saved.size(); ++i) {
            const QString name = sceneMatchKey(saved.at(i));
            savedIndex.insert(name, savedIndex.value(name, i));
        }
        // Scenes the saved order lacks rank after all of its places. With C, A saved and A, B, C
        // found, A gets 1, B gets 2 + 1 = 3 and C gets 0, so the schedule reads C, A, B.
        QHash<QString, qsizetype> rank;
        for (qsizetype i = 0; i < keys.size(); ++i)
            rank.insert(keys.at(i), savedIndex.value(sceneMatchKey(keys.at(i)), saved.size() + i));
        // Keys are distinct, so equal ranks cannot occur; the stable sort
        // keeps first appearance anyway.
        std::stable_sort(keys.begin(), keys.end(),
                         [&rank](const QString &a, const QString &b) { return rank.value(a) < rank.value(b); });
    }

    QList<ScheduleSection> sections;
    sections.reserve(keys.size());
    for (const QString &key : std::as_const(keys)) {
        const QList<model::Shot *> &groupShots = shotsByKey[key];
        sections.append(ScheduleSection{buildScheduleGroup(key, groupShots), groupShots});
    }
    return sections;
}

QList<ShootingScheduleGroup> scheduleGroups(const QList<model::Shot *> &shots, const std::optional<QStringList> &sceneOrder)
{
    QList<ShootingScheduleGroup> groups;
    const QList<ScheduleSection> sections = scheduleSections(shots, sceneOrder);
    groups.reserve(sections.size());
    for (const ScheduleSection &s : sections)
        groups.append(s.group);
    return groups;
}

ScheduleSummary scheduleSummary(const QList<model::Shot *> &shots)
{
    ScheduleSummary summary;
    // Used as a set: only the number of distinct match keys is read.
    QHash<QString, bool> keys;
    for (const model::Shot *shot : shots) {
        keys.insert(sceneMatchKey(scheduleSceneKey(shot->shootingScene())), true);
        if (const auto d = shot->durationSec())
            summary.totalDuration += *d;
        else
            summary.hasMissingDuration = true;
    }
    summary.groupCount = int(keys.size());
    summary.shotCount = int(shots.size());
    return summary;
}

QString scheduleDurationText(double seconds)
{
    qint64 n = 0;
    // llround rounds halves away from zero; beyond the range of a 64-bit
    // integer (or not a number at all) the value counts as 0.
    if (std::isfinite(seconds) && std::fabs(seconds) < 9.2e18)
        n = std::llround(seconds);
    // Rounding came first, so 59.5 is already 60 here and reads as 1 minute, and 125 reads as 2
    // minutes 5 seconds. Negative values stay in seconds.
    if (n > 59) {
        const qint64 minutes = n / 60;
        const qint64 rest = n % 60;
        return rest != 0 ? Lf("%lld 分 %lld 秒", minutes, rest) : Lf("%lld 分", minutes);
    }
    return Lf("%lld 秒", n);
}

QString sceneOrderKey(const QUuid &projectId)
{
    return QStringLiteral("shootingSchedule.sceneOrder.") + foundation::text::uuidText(projectId);
}

QStringList loadSceneOrder(const QUuid &projectId, foundation::Settings *settings)
{
    // An empty list stands for "no saved order" in scheduleSections, so a project without an entry
    // falls back to first appearance.
    return settingsOr(settings).stringListValue(sceneOrderKey(projectId)).value_or(QStringList());
}

void saveSceneOrder(const QStringList &order, const QUuid &projectId, foundation::Settings *settings)
{
    settingsOr(settings).setStringList(sceneOrderKey(projectId), order);
}

} // namespace shootdays
