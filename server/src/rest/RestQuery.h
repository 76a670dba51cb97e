#pragma once

// Translation of a PostgREST request into one SQL statement over the
// catalog. Pure: no database, no network. SQL text is made only of fixed
// keywords and identifiers taken from the catalog; every value travels as a
// bound parameter.

#include "rest/RestCatalog.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace rest {

struct RestRequest
{
    QByteArray method;     // GET, HEAD, POST, PATCH, DELETE
    QString target;        // table name, or the function name when rpc
    bool rpc = false;
    QList<QPair<QString, QString>> query; // decoded query items in order
    QByteArray prefer;     // all Prefer headers joined with ","
    QByteArray accept;
    QByteArray range;      // Range header ("0-19", "10-")
    QByteArray contentType;
    QByteArray body;
};

struct RestError
{
    int status = 400;
    QString code;
    QJsonValue details = QJsonValue::Null;
    QJsonValue hint = QJsonValue::Null;
    QString message;
};

struct RestPlan
{
    enum class Kind {
        Rows,    // columns: body json text, row count, single-object body, inserted count, total or null
        Command, // a write without a returned body: the affected row count decides
        Scalar,  // one column: the JSON text of the value
        Void,    // function returning void
    };
    Kind kind = Kind::Rows;
    QByteArray sql;
    QVariantList params; // invalid QVariant = SQL NULL
    bool readOnly = false;
    bool single = false;       // Accept: application/vnd.pgrst.object+json
    bool write = false;        // insert, update, delete
    bool insert = false;       // POST to a table (201)
    bool upsert = false;       // merge or ignore duplicates (200 when nothing inserted)
    bool countExact = false;
    qint64 offset = 0;
    bool hasRange = false;     // a limit or range was asked for
    bool head = false;
};

struct TranslateResult
{
    bool ok = false;
    RestPlan plan;
    RestError error;
};

// Translates a request; `anonymous` only affects the wording of nothing
// here (status mapping happens on the database error).
TranslateResult translate(const Catalog &catalog, const RestRequest &request);

// PostgREST's PGRST202 error for a function name and the argument names sent.
RestError functionNotFound(const QString &name, QStringList keys);
RestError tableNotFound(const QString &name, const Catalog &catalog);

// Values of "in.(...)": comma-separated, double quotes around values that
// contain , ( ) or quotes, backslash escapes inside quotes. Exposed for tests.
bool parseInList(const QString &text, QStringList *out);
// Postgres array literal {"a","b"} of the given texts.
QString arrayLiteral(const QStringList &items);

} // namespace rest
