/*
 * Computes the home page's figures and texts from model objects and a moment passed in, keeping no
 * state between calls. Projects are ranked by lastActivity(), which looks into their shots. Shoot
 * days are sorted once in allShootDays(), and upcomingShootDays() filters that list without
 * reordering it. The date line starts as a translated pattern, which qtDatePattern() rewrites for
 * QLocale.
 */
#include "home/HomeFigures.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

using foundation::L;
using foundation::Lf;

namespace home {

QDateTime lastActivity(const model::Project &project)
{
    QDateTime latest = project.updatedAt();
    for (const model::Shot *s : project.shots()) {
        // Shots that are no longer live don't count, so their dates can't lift the project in the
        // list.
        if (!s->isLive())
            continue;
        if (s->updatedAt() > latest)
            latest = s->updatedAt();
    }
    return latest;
}

QList<model::Project *> sortedProjects(const QList<model::Project *> &projects)
{
    // Each project's date is computed once up front; inside the comparison it would walk the shots
    // again and again.
    QList<std::pair<QDateTime, model::Project *>> keyed;
    keyed.reserve(projects.size());
    for (model::Project *p : projects) {
        if (p && p->isLive())
            keyed.append({lastActivity(*p), p});
    }
    // The comparison must stay strict: with >= equal dates would break the ordering
    // std::stable_sort requires.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<model::Project *> out;
    out.reserve(keyed.size());
    for (const auto &k : std::as_const(keyed))
        out.append(k.second);
    return out;
}

QString relativeTime(const QDateTime &date, const QDateTime &now)
{
    // Negative for a future date, which the first branch then catches.
    const double elapsed = double(date.msecsTo(now)) / 1000.0;
    if (elapsed < 60)
        return L("刚刚");
    if (elapsed < 3600)
        return Lf("%lld 分钟前", qint64(elapsed / 60));
    if (elapsed < 86400)
        return Lf("%lld 小时前", qint64(elapsed / 3600));
    // 2592000 seconds are 30 days, so 29 is the largest day count shown. Each limit belongs to the
    // next unit: 3599 s gives 59 minutes, 3600 s gives 1 hour.
    if (elapsed < 2592000)
        return Lf("%lld 天前", qint64(elapsed / 86400));
    return date.toLocalTime().toString(QStringLiteral("M/d"));
}

int completionPercent(int done, int total, int cancelled)
{
    // With 3 done, 10 in total and 2 cancelled, d is 8 and 37.5 percent rounds to 38. When all are
    // cancelled, the check below avoids dividing by zero.
    const int d = total - cancelled;
    if (d <= 0)
        return 0;
    return int(std::lround(double(done) / double(d) * 100.0));
}

int completionPercent(const model::Project &project)
{
    const auto p = project.shotProgress();
    return completionPercent(p.shot, p.live, p.cancelled);
}

ShotCounts shotCounts(const model::Project &project)
{
    ShotCounts c;
    for (const model::Shot *s : project.liveShots()) {
        switch (s->status()) {
        case model::ShotStatus::shot: ++c.shot; break;
        case model::ShotStatus::reshoot: ++c.reshoot; break;
        case model::ShotStatus::pending: ++c.pending; break;
        case model::ShotStatus::cancelled: break;
        }
    }
    return c;
}

const char *greetingKey(int hour)
{
    if (hour >= 5 && hour <= 11)
        return "早上好";
    if (hour >= 12 && hour <= 17)
        return "下午好";
    if (hour >= 18 && hour <= 22)
        return "晚上好";
    // Reached by hour 23 and hours 0 to 4, the range that wraps around midnight.
    return "夜深了";
}

QString greetingText(const QDateTime &now)
{
    return L(greetingKey(now.toLocalTime().time().hour()));
}

// Copies the pattern run by run, translating runs of equal letters and passing quoted text
// through. "M 月 d 日 EEEE" becomes "M 月 d 日 dddd".
QString qtDatePattern(const QString &unicodePattern)
{
    QString out;
    const QString &s = unicodePattern;
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'')) {
            // A quoted literal ('' is a quote) stays quoted: QLocale reads
            // quotes the same way.
            qsizetype j = i + 1;
            out += QLatin1Char('\'');
            while (j < s.size()) {
                if (s.at(j) == QLatin1Char('\'')) {
                    // A doubled quote inside a literal is a quote character, not its end, so both
                    // are copied and the scan goes on.
                    if (j + 1 < s.size() && s.at(j + 1) == QLatin1Char('\'')) {
                        out += QStringLiteral("''");
                        j += 2;
                        continue;
                    }
                    break;
                }
                out += s.at(j++);
            }
            // Also closes a literal the pattern left open; i then lies past the end and the outer
            // loop stops.
            out += QLatin1Char('\'');
            i = j + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < s.size() && s.at(i + run) == c)
            ++run;
        const QString letters = s.mid(i, run);
        if (c == QLatin1Char('E') || c == QLatin1Char('c') || c == QLatin1Char('e')) {
            // Weekday: four or more letters the full name, fewer the short one.
            out += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
        } else if (c == QLatin1Char('L')) {
            // The standalone month becomes the ordinary one of the same length: "LLL" gives "MMM".
            out += QString(run, QLatin1Char('M'));
        } else if (c == QLatin1Char('y') && run != 2) {
            // "y" and "yyyy" both give the full year; "yy" is left to the last branch and stays
            // two digits.
            out += QStringLiteral("yyyy");
        } else if (c.isLetter() && c.unicode() < 128 && !QStringLiteral("dMyHhmsaA").contains(c)) {
            // A letter QLocale has no meaning for is kept as literal text.
            out += QLatin1Char('\'') + letters + QLatin1Char('\'');
        } else {
            // Letters QLocale shares, punctuation and non-ASCII text such as 月 pass unchanged.
            out += letters;
        }
        i += run;
    }
    return out;
}

QString todayText(const QDateTime &now)
{
    const QLocale locale = foundation::localization::currentLocale();
    return locale.toString(now.toLocalTime(), qtDatePattern(L("M 月 d 日 EEEE")));
}

QList<model::ShootDay *> allShootDays(const store::Store &store)
{
    return store.fetch<model::ShootDay>({}, [](const model::ShootDay *a, const model::ShootDay *b) {
        // By calendar day, the same on every machine; then as stored.
        if (a->calendarDate() != b->calendarDate())
            return a->calendarDate() < b->calendarDate();
        // Within one calendar day the stored moment decides.
        return a->date() < b->date();
    });
}

QList<model::ShootDay *> upcomingShootDays(const QList<model::ShootDay *> &days, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    QList<model::ShootDay *> out;
    for (model::ShootDay *d : days) {
        // Compares whole days, so a shoot day of today stays listed until midnight, whatever its
        // time.
        if (d && d->isLive() && d->calendarDate() >= today)
            out.append(d);
    }
    return out;
}

} // namespace home
