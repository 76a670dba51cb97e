#pragma once

// The signed-in user's notifications: invitations, call-sheet news, comments
// and mentions. fetch() asks "my_notifications_v2"; only when the backend
// lacks that procedure (the missing-procedure answer) does it ask the older
// "my_notifications". Any other failure is thrown as it is. Nothing is kept,
// sorted or filtered here.

#include "cloudsync/SyncContext.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cloudsync {

class NotificationSync
{
public:
    struct NotificationRow
    {
        QUuid id;
        QString kind;
        QUuid project_id;
        QString project_name;
        std::optional<QUuid> shot_id;
        std::optional<QString> shot_number;
        std::optional<QUuid> actor_id;
        std::optional<QString> actor_name;
        std::optional<QString> body;
        bool is_mention = false;
        std::optional<QString> read_at;
        std::optional<QString> created_at;
        bool operator==(const NotificationRow &) const = default;
    };

    // Strict decoding (required keys present, non-null, of their type; ids
    // valid); throws BackendError (Decode) naming the row and key.
    static QList<NotificationRow> decodeRows(const QJsonValue &answer);

    static QCoro::Task<QList<NotificationRow>> fetch(SyncContext ctx, int limit);
};

} // namespace cloudsync
