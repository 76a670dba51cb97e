#pragma once

// A project's public read-only link for clients: reading it, switching it on
// or off, and the link itself ("<web app>/s/<token>", the token
// percent-encoded). Failures are thrown unchanged.

#include "cloudsync/SyncContext.h"

#include <QJsonValue>
#include <QList>
#include <QUrl>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; }

namespace cloudsync {

class ShareLinkSync
{
public:
    struct ShareStatus
    {
        QString token;
        bool enabled = false;
        bool operator==(const ShareStatus &) const = default;
    };
    // Decodes an answer of the share procedures (token and enabled both
    // required); throws BackendError (Decode).
    static QList<ShareStatus> decodeStatuses(const QJsonValue &answer);

    static QCoro::Task<std::optional<ShareStatus>> fetchShare(SyncContext ctx, model::Project *project);
    static QCoro::Task<std::optional<ShareStatus>> setShare(SyncContext ctx, model::Project *project, bool enabled);
    static QUrl shareURL(const QString &token);
};

// "<web app>/<path>/<token>" with the token percent-encoded as one path
// segment (backend tokens are URL-safe and come out unchanged).
QUrl webAppLink(const QString &path, const QString &token);

} // namespace cloudsync
