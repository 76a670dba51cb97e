/*
 * Turns rows of notifications into what a panel shows: two day sections, an unread count, a
 * sentence in styled runs, a relative time and a height. Everything is computed from the
 * arguments, so the caller supplies the rows, the actors' profiles, the current time and the
 * last-seen mark. Each use of a row's time goes through one parse, whose empty result every caller
 * handles in its own way.
 */
#include "collab/NotificationList.h"

#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <algorithm>

using namespace foundation;

namespace collab {

std::optional<QDateTime> NotificationList::createdAt(const Row &row)
{
    return parseServerTimestamp(row.created_at);
}

QList<NotificationList::Row> NotificationList::todayItems(const QList<Row> &rows, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    QList<Row> out;
    for (const Row &r : rows) {
        const auto at = createdAt(r);
        if (at && at->toLocalTime().date() == today)
            out.append(r);
    }
    return out;
}

// The exact complement of todayItems for the same `now`: a row whose time can't be parsed, or
// whose local date lies ahead, lands here, so no row is lost or shown twice.
QList<NotificationList::Row> NotificationList::earlierItems(const QList<Row> &rows, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    QList<Row> out;
    for (const Row &r : rows) {
        const auto at = createdAt(r);
        if (!at || at->toLocalTime().date() != today)
            out.append(r);
    }
    return out;
}

// `lastSeen` is in seconds since the epoch, with fractions. A row stamped exactly at that moment
// counts as read, and one without a readable time counts as 0, so it is read for any mark of zero
// or later.
bool NotificationList::isUnread(const Row &row, double lastSeen)
{
    const auto at = createdAt(row);
    const double seconds = at ? double(at->toMSecsSinceEpoch()) / 1000.0 : 0.0;
    return seconds > lastSeen;
}

int NotificationList::unreadCount(const QList<Row> &rows, double lastSeen)
{
    return int(std::count_if(rows.begin(), rows.end(), [lastSeen](const Row &r) { return isUnread(r, lastSeen); }));
}

QString NotificationList::actorName(const Row &row, const Profiles &profiles)
{
    if (row.actor_id) {
        const auto it = profiles.constFind(*row.actor_id);
        if (it != profiles.constEnd()) {
            const QString name = text::trimWhitespace(it->display_name.value_or(QString()));
            if (!name.isEmpty())
                return name;
            // A missing or blank display name falls back to the email's first non-empty part
            // around "@"; an email made only of "@" leads on to the generic name.
            if (it->email) {
                const QStringList parts = it->email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
                if (!parts.isEmpty())
                    return parts.first();
            }
        }
    }
    return L("某成员");
}

// Without an actor id the key is the generic name, which is localized, so it can differ between
// interface languages.
QString NotificationList::avatarKey(const Row &row, const Profiles &profiles)
{
    return row.actor_id ? text::uuidText(*row.actor_id) : actorName(row, profiles);
}

std::optional<QString> NotificationList::avatarPath(const Row &row, const Profiles &profiles)
{
    if (!row.actor_id)
        return std::nullopt;
    const auto it = profiles.constFind(*row.actor_id);
    if (it == profiles.constEnd() || !it->avatar_path || it->avatar_path->isEmpty())
        return std::nullopt;
    return it->avatar_path;
}

QList<NotificationList::Run> NotificationList::message(const Row &row, const Profiles &profiles)
{
    using Role = Run::Role;
    const auto object = [](QString s) {
        s.remove(QChar(0x00A0));
        return Run{Role::object, foundation::text::oneLine(s)};
    };
    QList<Run> runs{{Role::actor, actorName(row, profiles)}};
    // The backend sends an empty number for a shot that has none: the
    // project's name stands in then, as for a row without one.
    const std::optional<QString> shotLabel = row.shot_number && !row.shot_number->isEmpty()
                                                 ? std::optional<QString>(Lf("镜号 %@", *row.shot_number))
                                                 : std::nullopt;
    if (row.kind == QLatin1String("invite")) {
        runs += {{Role::phrase, L(" 邀请你加入 ")}, object(row.project_name)};
    } else if (row.kind == QLatin1String("callsheet")) {
        runs += {{Role::phrase, L(" 把你排入 ")}, object(row.project_name),
                 {Role::phrase, Lf(" %@", row.body ? *row.body : L("拍摄通告"))}};
    } else if (row.kind == QLatin1String("comment") && row.is_mention) {
        // One text around the shot, so that each language puts the shot
        // where its sentence needs it ("mentioned you in Shot 7").
        const QString sentence = L(" 在 %@ @了你");
        // With " 在 %@ @了你" the placeholder is at 3, giving " 在 " before the shot and " @了你" after
        // it. A translation lacking the placeholder is kept whole, with the shot following it.
        const qsizetype at = sentence.indexOf(QLatin1String("%@"));
        const QString before = at < 0 ? sentence : sentence.left(at);
        const QString after = at < 0 ? QString() : sentence.mid(at + 2);
        if (!before.isEmpty())
            runs += {Role::phrase, before};
        runs += object(shotLabel.value_or(row.project_name));
        if (!after.isEmpty())
            runs += {Role::phrase, after};
    } else if (row.kind == QLatin1String("comment")) {
        runs += {{Role::phrase, L(" 评论了 ")}, object(shotLabel.value_or(row.project_name))};
    } else {
        runs += {{Role::phrase, L(" 有新动态")}};
    }
    return runs;
}

QString NotificationList::messageText(const Row &row, const Profiles &profiles)
{
    QString out;
    for (const Run &r : message(row, profiles))
        out += r.text;
    return out;
}

std::optional<QString> NotificationList::quote(const Row &row)
{
    if (!row.is_mention || !row.body || row.body->isEmpty())
        return std::nullopt;
    return row.body;
}

QString NotificationList::relativeTime(const Row &row, const QDateTime &now)
{
    const auto at = createdAt(row);
    if (!at)
        return {};
    const QDateTime local = at->toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const qint64 t = local.secsTo(localNow);
    // Calendar dates decide before elapsed time: 23:50 read at 00:10 is yesterday's, not 20
    // minutes ago. A time slightly ahead on the same date has a negative `t` and reads as just
    // now.
    if (local.date() == localNow.date()) {
        if (t < 60)
            return L("刚刚");
        if (t < 3600)
            return Lf("%lld 分钟前", t / 60);
        return Lf("%lld 小时前", t / 3600);
    }
    if (local.date() == localNow.date().addDays(-1))
        return Lf("昨天 %@", local.toString(QStringLiteral("HH:mm")));
    // From 30 days (2592000 s) on, the date replaces the day count.
    if (t >= 2592000)
        return local.toString(QStringLiteral("M/d"));
    if (t < 0)
        return L("刚刚");
    // Counts full 24-hour spans, not dates: 23:00 two dates back, read at 01:00, is 93600 s and
    // gives 1.
    return Lf("%lld 天前", t / 86400);
}

int NotificationList::panelHeight(const QList<Row> &rows, const QDateTime &now)
{
    if (rows.isEmpty())
        return 260;
    const int sections = (todayItems(rows, now).isEmpty() ? 0 : 1) + (earlierItems(rows, now).isEmpty() ? 0 : 1);
    int rowsHeight = 0;
    for (const Row &r : rows)
        rowsHeight += 60 + (quote(r) ? 18 : 0);
    // A quoted row today and a plain one earlier give 50 + 56 + 138 + 10 = 254; taller lists stop
    // at 480.
    return std::min(480, 50 + 28 * sections + rowsHeight + 10);
}

} // namespace collab
