#pragma once

// A project's shots by shooting scene: the model layer of the shooting
// schedule, shared by the schedule view, the shooting-plan PDF and the call
// sheet's scene picker. Pure functions over the shots; nothing is cached.
//
//   const auto sections = shootdays::scheduleSections(project->orderedShots(),
//                                                     shootdays::loadSceneOrder(project->remoteId()));
//   for (const auto &s : sections) ... s.group.title, s.shots ...
//
// A shot's scene key is its shootingScene trimmed of white space and line
// breaks; shots without one (absent, empty or blank) share the key
// unscheduledSceneKey(). Keys compare case-sensitively: "A" and " A " share
// a group, "A" and "a" do not; a text and its other Unicode form do.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace foundation { class Settings; }
namespace model { class Shot; }

namespace shootdays {

// One scene of the schedule.
struct ShootingScheduleGroup
{
    QString id;                 // the scene key
    bool hasScene = true;       // false only for the shots without a scene
    QString title;              // the key, or "未填写场景" for the group without a scene
    QStringList shootingTimes;  // distinct trimmed times of day, in time-of-day order
    QStringList shotNumbers;    // every shot's number in group order, as stored
    double totalDuration = 0;   // sum of the durations that are set (seconds)
    bool hasMissingDuration = false;
    bool operator==(const ShootingScheduleGroup &) const = default;
};

// A group with its shots (in `order` order).
struct ScheduleSection
{
    ShootingScheduleGroup group;
    QList<model::Shot *> shots;
};

struct ScheduleSummary
{
    int groupCount = 0;          // the group without a scene counts as one
    int shotCount = 0;
    bool hasMissingDuration = false;
    double totalDuration = 0;
    bool operator==(const ScheduleSummary &) const = default;
};

// U+0000 followed by "__unscheduled__" (16 characters).
const QString &unscheduledSceneKey();
// The scene key of a shootingScene value.
QString scheduleSceneKey(const std::optional<QString> &shootingScene);
// Two scene keys (or saved names) name the same scene when these are equal:
// the same text, whichever Unicode form its accents take ("é" as one
// character or as "e" and a combining accent). A group's id is the key of
// its first shot.
QString sceneMatchKey(const QString &key);

// Sections in schedule order. The shots may come in any order (they are
// sorted by `order`, stably). Without a saved order (absent or empty) the
// scenes follow their first appearance and the group without a scene comes
// last; with one, the scenes it names come first in its sequence and the
// others follow by first appearance (the group without a scene included,
// wherever it first appears). Names of the saved order that match no scene
// are skipped.
QList<ScheduleSection> scheduleSections(const QList<model::Shot *> &shots,
                                        const std::optional<QStringList> &sceneOrder = std::nullopt);
// The groups of scheduleSections(), in the same order.
QList<ShootingScheduleGroup> scheduleGroups(const QList<model::Shot *> &shots,
                                            const std::optional<QStringList> &sceneOrder = std::nullopt);
ScheduleSummary scheduleSummary(const QList<model::Shot *> &shots);

// Whole seconds (halves away from zero) as "%lld 秒", "%lld 分" or
// "%lld 分 %lld 秒" in the interface language; minutes never carry into
// hours. A value that is not finite or out of range counts as 0 seconds.
QString scheduleDurationText(double seconds);

// The saved scene order of a project: a list of group ids in the settings
// under "shootingSchedule.sceneOrder.<project id>" (upper-case id). Absent
// or not a list of texts reads as empty. `settings` null: the shared store.
QString sceneOrderKey(const QUuid &projectId);
QStringList loadSceneOrder(const QUuid &projectId, foundation::Settings *settings = nullptr);
void saveSceneOrder(const QStringList &order, const QUuid &projectId, foundation::Settings *settings = nullptr);

} // namespace shootdays
