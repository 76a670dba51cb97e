#pragma once

// What the notifications panel shows of the signed-in user's notifications:
// today's and earlier rows, which are unread (created after the last look),
// each row's message as runs (the actor, connecting words, the object),
// the quoted comment of a mention, the relative time and the card's height.
// All of it plain text: names, bodies and project names are never markup.

#include "cloudsync/NotificationSync.h"
#include "cloudsync/ShotCommentSync.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace collab {

class NotificationList
{
public:
    using Row = cloudsync::NotificationSync::NotificationRow;
    using Profiles = QHash<QUuid, cloudsync::ShotCommentSync::ProfileRow>;

    static constexpr int panelWidth = 360;

    struct Run
    {
        enum class Role { actor, phrase, object };
        Role role = Role::phrase;
        QString text;
        bool operator==(const Run &) const = default;
    };

    static std::optional<QDateTime> createdAt(const Row &row);
    static QList<Row> todayItems(const QList<Row> &rows, const QDateTime &now);
    static QList<Row> earlierItems(const QList<Row> &rows, const QDateTime &now);
    // Created strictly after lastSeen (seconds since 1970; no time: never).
    static bool isUnread(const Row &row, double lastSeen);
    static int unreadCount(const QList<Row> &rows, double lastSeen);

    // The profile's display name (spaces and tabs trimmed), else the first
    // piece of its e-mail, else "某成员".
    static QString actorName(const Row &row, const Profiles &profiles);
    // The key of the initials' colours: the actor's id, else the name.
    static QString avatarKey(const Row &row, const Profiles &profiles);
    static std::optional<QString> avatarPath(const Row &row, const Profiles &profiles);
    static QList<Run> message(const Row &row, const Profiles &profiles);
    static QString messageText(const Row &row, const Profiles &profiles);
    // The comment of a mention, to quote under the message.
    static std::optional<QString> quote(const Row &row);
    static QString relativeTime(const Row &row, const QDateTime &now);
    static int panelHeight(const QList<Row> &rows, const QDateTime &now);
};

} // namespace collab
