#pragma once

// REST module: table queries and remote procedures.
//
//   auto rows = co_await client->rest()->from("profiles")
//                   .select("display_name").eq("id", uid).limit(1).execute();
//   co_await client->rest()->from("profiles").update({{"display_name", n}}).eq("id", uid).execute();
//   QJsonValue v = co_await client->rest()->rpc("email_signup_status", {{"p_email", e}});
//   // A set-returning procedure read page by page (order and range apply to its result):
//   QByteArray page = co_await client->rest()->rpcQuery("project_shots", {{"p_project_id", id}})
//                         .order("order", true, false).range(0, 499).executeBytes();
//
// Results are decoded JSON (Undefined for an empty answer); failures throw a
// BackendError carrying the server's message, code, details and hint.

#include "backend/client/BackendTransport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace backend::client {

class RestClient;

class QueryBuilder
{
public:
    QueryBuilder(RestClient *rest, QString table);
    // A remote procedure called with POST and the parameter object as its
    // body; select, filters, order, limit and offset go into the query and
    // apply to the procedure's result (offset/limit page it: PostgREST
    // honours the Range header on GET only).
    static QueryBuilder rpc(RestClient *rest, const QString &name, const QJsonObject &params);

    QueryBuilder &select(const QString &columns = QStringLiteral("*"));
    QueryBuilder &eq(const QString &column, const QVariant &value);
    QueryBuilder &neq(const QString &column, const QVariant &value);
    QueryBuilder &gt(const QString &column, const QVariant &value);
    QueryBuilder &gte(const QString &column, const QVariant &value);
    QueryBuilder &lt(const QString &column, const QVariant &value);
    QueryBuilder &lte(const QString &column, const QVariant &value);
    QueryBuilder &like(const QString &column, const QString &pattern);
    QueryBuilder &ilike(const QString &column, const QString &pattern);
    QueryBuilder &in(const QString &column, const QVariantList &values);
    // value: "null", "true", "false" or "unknown"
    QueryBuilder &is(const QString &column, const QString &value);
    // Raw PostgREST filter, e.g. filter("x", "not.is", "null").
    QueryBuilder &filter(const QString &column, const QString &op, const QString &value);
    QueryBuilder &order(const QString &column, bool ascending = true,
                        std::optional<bool> nullsFirst = std::nullopt);
    QueryBuilder &limit(int count);
    // Rows from..to inclusive.
    QueryBuilder &range(int from, int to);
    // Ask for exactly one object (406 when not exactly one row).
    QueryBuilder &single();
    // Ask for the number of rows of the whole result besides the range
    // (Prefer: count=exact; the answer's Content-Range carries it).
    QueryBuilder &countExact();
    // Cancelling the token aborts the request (a cancellation error).
    QueryBuilder &cancellable(const foundation::CancellationToken &token);

    QueryBuilder &insert(const QJsonValue &rowOrRows);
    QueryBuilder &upsert(const QJsonValue &rowOrRows, const QString &onConflict = {},
                         bool ignoreDuplicates = false);
    QueryBuilder &update(const QJsonObject &values);
    QueryBuilder &remove();

    // Runs the request; the builder may go away once this returned.
    QCoro::Task<QJsonValue> execute() const;
    // Runs the request and gives the answer's bytes unparsed (for decoders
    // that read large answers straight from their bytes).
    QCoro::Task<QByteArray> executeBytes() const;
    // The bytes and, when the backend counted them (countExact()), the
    // number of rows of the whole result.
    struct Page
    {
        QByteArray bytes;
        std::optional<qint64> total;
    };
    QCoro::Task<Page> executePage() const;
    BackendRequest request() const;

private:
    static QString literal(const QVariant &value);

    RestClient *m_rest;
    QString m_table;
    QByteArray m_method = "GET";
    QList<QPair<QString, QString>> m_query;
    QStringList m_order;
    std::optional<QString> m_select;
    std::optional<int> m_limit;
    std::optional<int> m_offset;
    QJsonValue m_body;
    QStringList m_prefer;
    bool m_single = false;
    bool m_rpc = false;
    std::optional<foundation::CancellationToken> m_cancel;
};

class RestClient : public QObject
{
    Q_OBJECT
public:
    explicit RestClient(BackendTransport *transport, QObject *parent = nullptr)
        : QObject(parent), m_transport(transport)
    {
    }

    QueryBuilder from(const QString &table) { return QueryBuilder(this, table); }

    // POST /rest/v1/rpc/<name> with the parameter object.
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params = {},
                                std::optional<foundation::CancellationToken> cancel = std::nullopt);
    // The same call as a builder, for order, range and filters on its result.
    QueryBuilder rpcQuery(const QString &name, const QJsonObject &params = {})
    {
        return QueryBuilder::rpc(this, name, params);
    }

    QCoro::Task<QJsonValue> send(BackendRequest request);
    QCoro::Task<QByteArray> sendBytes(BackendRequest request);
    QCoro::Task<QueryBuilder::Page> sendPage(BackendRequest request);

private:
    BackendTransport *m_transport;
};

BackendError restErrorFromResponse(const BackendResponse &response);

} // namespace backend::client
