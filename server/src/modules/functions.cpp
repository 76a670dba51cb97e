// /functions/v1/<name>: edge functions hosted as local handlers. A name
// without a handler answers as the hosted platform does for an unknown
// function.
//
// "review-publish" publishes a client review version of a project (see
// server/sql/0252_review_publish.sql for the two steps in SQL):
//
//   POST {"projectId": uuid, "requestId": uuid, "title": text}
//   200  {"id": <requestId, lower case>, "token": text, "version": number}
//        and, when the shots named reference images outside the project's
//        own folder, "skipped": [path, ...] (those were not copied)
//
// for a signed-in caller who manages the project. The version is made not
// ready in one transaction; its shots and image copies are written, the
// stored files copied and the version marked ready in a second one. So an
// interrupted publish leaves a version that is not ready, and the same
// request id completes it; a repeat of a ready version answers the same
// values. Failures answer {"error": "<text for the user>"}, string values
// only: 400 for a malformed request, 401 without a signed-in user, 403 for
// a caller who does not manage the project (also an unknown one), 409 when
// the request id cannot be continued (the text contains "请发布新版本"),
// 500 when the copy failed, 503 when the database did not answer within the
// request's bound (the publish may have been made all the same: the same
// request id completes or repeats it). A new version's title holds at most 100
// user-perceived characters; continuing an unfinished version completes it
// whatever the title (it keeps its stored title when the new one is longer).
#include "core/Log.h"
#include "core/ServerContext.h"
#include "modules.h"
#include "storage/StorageService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cerrno>
#include <unistd.h>

namespace {

HttpResponse notFound()
{
    HttpResponse r = HttpResponse::json(404, QJsonObject{{QStringLiteral("code"), QStringLiteral("NOT_FOUND")},
                                                         {QStringLiteral("message"), QStringLiteral("Requested function was not found")}});
    r.header("sb-error-code", "NOT_FOUND");
    return r;
}

HttpResponse functionError(int status, const QString &text)
{
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("error"), text}});
}

// A UUID in its 36-character text form (either case); null otherwise.
QUuid strictUuid(const QJsonValue &v)
{
    if (!v.isString())
        return {};
    const QString s = v.toString();
    if (s.size() != 36)
        return {};
    return QUuid::fromString(s);
}

// The longest title of a new version, in user-perceived characters.
constexpr int kMaxTitleCharacters = 100;

// User-perceived characters (grapheme clusters) of a text.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString lowerId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// Makes `copy` a second name of the stored file `source` (objects never
// change in place: an upload writes a new file and renames it over the old
// one), or a byte copy where a link cannot be made. A source without a file
// gets no copy (its object was broken already).
bool copyStoredFile(const QString &source, const QString &copy)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(copy);
    if (::link(from.constData(), to.constData()) == 0)
        return true;
    const int err = errno;
    if (err == ENOENT && !QFile::exists(source)) {
        klog::warn(QStringLiteral("review-publish: stored file missing for object %1")
                       .arg(QFileInfo(source).fileName()));
        return true;
    }
    if (err == EEXIST)
        QFile::remove(copy);
    return QFile::copy(source, copy);
}

class ReviewPublish
{
public:
    explicit ReviewPublish(ServerContext &ctx) : m_ctx(ctx) {}

    HttpResponse handle(HttpRequest &req)
    {
        if (req.method != "POST")
            return functionError(405, QStringLiteral("只支持 POST 请求。"));
        const Caller &caller = req.caller;
        if (caller.token != Caller::Token::Valid || caller.role != QLatin1String("authenticated")
            || QUuid::fromString(caller.userId()).isNull())
            return functionError(401, QStringLiteral("请先登录后再发布审阅版本。"));

        bool ok = false;
        const QJsonObject body = req.jsonObject(&ok);
        const QUuid projectId = strictUuid(body.value(QLatin1String("projectId")));
        const QUuid requestId = strictUuid(body.value(QLatin1String("requestId")));
        const QJsonValue title = body.value(QLatin1String("title"));
        if (!ok || projectId.isNull() || requestId.isNull() || !title.isString())
            return functionError(400, QStringLiteral("发布请求不完整：需要项目、请求编号和版本说明。"));

        QString id;
        QString token;
        qint64 version = 0;
        bool ready = false;
        QStringList skipped;
        const bool titleFits = graphemeCount(title.toString()) <= kMaxTitleCharacters;
        try {
            m_ctx.db->runAs(caller.role, caller.claimsJson(),
                            [&](Tx &tx) {
                const PgResult r = tx.exec("select id::text, token, version, ready"
                                           " from app_private.review_publish_begin($1::uuid, $2::uuid, $3, $4::boolean)",
                                           {lowerId(projectId), lowerId(requestId), title.toString(),
                                            titleFits ? QStringLiteral("true") : QStringLiteral("false")});
                id = r.text(0, 0);
                token = r.text(0, 1);
                version = r.text(0, 2).toLongLong();
                ready = r.text(0, 3) == QLatin1String("t");
            });
            if (!ready)
                skipped = copyAndFinish(caller, requestId);
        } catch (const DbError &e) {
            // A database that did not answer (in time) goes on to the
            // request's bound, which answers 503 (see below).
            if (Database::isConnectionLost(e.error.sqlstate))
                throw;
            return refusal(e.error);
        } catch (const std::exception &e) {
            klog::warn(QStringLiteral("review-publish: %1").arg(QString::fromUtf8(e.what())));
            return functionError(500, QStringLiteral("审阅版本未能保存，请重试。"));
        }
        QJsonObject answer{{QStringLiteral("id"), id.toLower()},
                           {QStringLiteral("token"), token},
                           {QStringLiteral("version"), double(version)}};
        if (!skipped.isEmpty())
            answer.insert(QStringLiteral("skipped"), QJsonArray::fromStringList(skipped));
        return HttpResponse::json(200, answer);
    }

private:
    struct CopyFailure : std::runtime_error
    {
        CopyFailure() : std::runtime_error("could not copy the stored files") {}
    };

    // The second transaction: rows of the shots and copies, the files, ready.
    // Answers the image paths that were skipped (outside the project).
    QStringList copyAndFinish(const Caller &caller, const QUuid &reviewId)
    {
        QStringList skipped;
        const QString objects = storage::StorageService::objectsDirOf(m_ctx.config);
        QDir().mkpath(objects);
        m_ctx.db->runAs(caller.role, caller.claimsJson(), [&](Tx &tx) {
            const PgResult r = tx.exec("select source_object::text, copy_object::text, skipped_path"
                                       " from app_private.review_publish_copy($1::uuid)",
                                       {lowerId(reviewId)});
            QStringList made;
            skipped.clear();
            for (int i = 0; i < r.rowCount(); ++i) {
                if (!r.isNull(i, 2)) {
                    skipped.append(r.text(i, 2));
                    continue;
                }
                const QString source = storage::StorageService::objectFilePath(objects, r.text(i, 0));
                const QString copy = storage::StorageService::objectFilePath(objects, r.text(i, 1));
                if (source.isEmpty() || copy.isEmpty() || !copyStoredFile(source, copy)) {
                    for (const QString &f : made)
                        QFile::remove(f);
                    throw CopyFailure();
                }
                made.append(copy);
            }
        });
        return skipped;
    }

    static HttpResponse refusal(const PgError &e)
    {
        if (e.sqlstate == "RV001")
            return functionError(409, QStringLiteral("这个审阅版本已删除或不属于此项目，请发布新版本。"));
        if (e.sqlstate == "42501")
            return functionError(403, QStringLiteral("只有项目所有者和管理员可以发布审阅版本。"));
        if (e.sqlstate == "22001")
            return functionError(400, QStringLiteral("版本说明太长。"));
        if (e.sqlstate == "22023" || e.sqlstate == "22P02")
            return functionError(400, QStringLiteral("发布请求不完整：需要项目、请求编号和版本说明。"));
        klog::warn(QStringLiteral("review-publish: %1 %2").arg(QString::fromLatin1(e.sqlstate), e.message));
        return functionError(500, QStringLiteral("审阅版本未能保存，请重试。"));
    }

    ServerContext &m_ctx;
};

HttpResponse dispatch(ServerContext &ctx, HttpRequest &req)
{
    // A bearer that is present but not valid is refused before any function
    // runs, as with verification switched on.
    if (req.caller.token == Caller::Token::Expired || req.caller.token == Caller::Token::Invalid) {
        HttpResponse r = HttpResponse::json(401, QJsonObject{{QStringLiteral("code"), 401},
                                                             {QStringLiteral("message"), QStringLiteral("Invalid JWT")}});
        r.header("sb-error-code", "UNAUTHORIZED_INVALID_JWT_FORMAT");
        return r;
    }
    const QString name = req.param(QStringLiteral("name"));
    if (name == QLatin1String("review-publish") && req.param(QStringLiteral("rest")).isEmpty())
        return ReviewPublish(ctx).handle(req);
    return notFound();
}

} // namespace

void registerFunctionsRoutes(ServerContext &ctx)
{
    ServerContext *c = &ctx;
    // The functions wait for the database within the request's bound, as
    // every other route that reads it, and without a thread while it is
    // away. A publish answered so may still have been made: the same
    // request id completes or repeats it.
    ctx.router.answerUnavailable(QStringLiteral("/functions/v1/"), [](const HttpRequest &, const PgError &) {
        return functionError(503, QStringLiteral("服务暂时无法连接数据库，请稍后重试。"));
    });
    ctx.router.add("*", QStringLiteral("/functions/v1/{name}/{*rest}"), [c](HttpRequest &q) { return dispatch(*c, q); });
    ctx.router.add("*", QStringLiteral("/functions/v1/{name}"), [c](HttpRequest &q) { return dispatch(*c, q); });
}
