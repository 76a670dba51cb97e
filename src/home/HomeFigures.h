#pragma once

// The figures the home page shows, shared by its sections: the projects in
// order of their last activity, a project's last activity and completion,
// the shot counts of the progress bar, the greeting, the date line, the
// relative times and the upcoming shoot days. Plain functions of the store's
// objects and a given moment, so that tests fix the clock.

#include <QDateTime>
#include <QList>
#include <QString>

namespace model { class Project; class ShootDay; }
namespace store { class Store; }

namespace home {

// The live projects of `projects` (handed in newest updatedAt first), most
// recently active first; equal dates keep the given order.
QList<model::Project *> sortedProjects(const QList<model::Project *> &projects);

// The latest of the project's updatedAt and the updatedAt of its live shots.
QDateTime lastActivity(const model::Project &project);

// "刚刚", "%lld 分钟前", "%lld 小时前", "%lld 天前", then the date as "M/d"
// (local time). Quotients are cut toward zero; a date in the future is "刚刚".
QString relativeTime(const QDateTime &date, const QDateTime &now);

// Finished shots in percent of the live shots that are not cancelled,
// rounded half away from zero; 0 when there are none.
int completionPercent(const model::Project &project);
int completionPercent(int done, int total, int cancelled);

// Counts of the progress bar: the live shots that are not cancelled.
struct ShotCounts
{
    int shot = 0;
    int reshoot = 0;
    int pending = 0;
    int total() const { return shot + reshoot + pending; }
    bool operator==(const ShotCounts &) const = default;
};
ShotCounts shotCounts(const model::Project &project);

// The greeting key of an hour (0-23): "早上好", "下午好", "晚上好", "夜深了".
const char *greetingKey(int hour);
// The greeting of the moment, looked up.
QString greetingText(const QDateTime &now);

// A date pattern in the Unicode notation the translations give ("EEEE",
// "MMM", quoted literals) in QLocale's letters ("dddd", "MMM", ...).
QString qtDatePattern(const QString &unicodePattern);
// The date line's date: the pattern of the key "M 月 d 日 EEEE" of the
// interface language, in that language's locale.
QString todayText(const QDateTime &now);

// Every shoot day of the store, by date (ties in the store's order).
QList<model::ShootDay *> allShootDays(const store::Store &store);
// The days of `days` (sorted by date) that are on or after the start of
// now's local day.
QList<model::ShootDay *> upcomingShootDays(const QList<model::ShootDay *> &days, const QDateTime &now);

} // namespace home
