/*
 * Reads and switches a project's share link through two backend procedures and builds the address
 * that carries its token. Both calls await the session check, call their procedure and pass the
 * answer through decodeStatuses(), returning its first row, or none for an empty list.
 */
#include "cloudsync/ShareLinkSync.h"

#include "cloudsync/SyncSupport.h"
#include "model/Project.h"

#include <QJsonArray>

using backend::client::BackendError;
using namespace cloudsync::support;

namespace cloudsync {

QUrl webAppLink(const QString &path, const QString &token)
{
    // Encodes all but unreserved characters, so a token "a/b" becomes "a%2Fb" and stays one path
    // segment. fromEncoded() keeps that escape instead of encoding the percent sign again; `path`
    // is inserted as it is.
    const QByteArray encoded = QUrl::toPercentEncoding(token);
    return QUrl::fromEncoded(webAppAddress().toUtf8() + '/' + path.toUtf8() + '/' + encoded, QUrl::StrictMode);
}

QList<ShareLinkSync::ShareStatus> ShareLinkSync::decodeStatuses(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("project share: the answer is not a list"));
    QList<ShareStatus> out;
    for (const QJsonValue &v : answer.toArray()) {
        // A value that is no object becomes an empty object here and so fails the token test
        // below.
        const QJsonObject o = v.toObject();
        const QJsonValue token = o.value(QLatin1String("token"));
        const QJsonValue enabled = o.value(QLatin1String("enabled"));
        if (!token.isString() || !enabled.isBool())
            throw BackendError::decode(QStringLiteral("project share: a row without token or enabled"));
        out.append({token.toString(), enabled.toBool()});
    }
    return out;
}

QCoro::Task<std::optional<ShareLinkSync::ShareStatus>> ShareLinkSync::fetchShare(SyncContext ctx, model::Project *project)
{
    // Read before the first wait, so the project is not touched after the coroutine has been
    // suspended.
    const QUuid id = project->remoteId();
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_project_id"), idText(id)}};
    const QJsonValue answer = co_await rpc(ctx, QStringLiteral("get_project_share"), args);
    const QList<ShareStatus> rows = decodeStatuses(answer);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<std::optional<ShareLinkSync::ShareStatus>> ShareLinkSync::setShare(SyncContext ctx, model::Project *project,
                                                                             bool enabled)
{
    const QUuid id = project->remoteId();
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_project_id"), idText(id)}, {QStringLiteral("p_enabled"), enabled}};
    const QJsonValue answer = co_await rpc(ctx, 
        QStringLiteral("set_project_share"),
        args);
    const QList<ShareStatus> rows = decodeStatuses(answer);
    if (rows.isEmpty())
        co_return std::nullopt;
    // The state comes from the backend's answer, not from the `enabled` asked for.
    co_return rows.first();
}

QUrl ShareLinkSync::shareURL(const QString &token)
{
    return webAppLink(QStringLiteral("s"), token);
}

} // namespace cloudsync
