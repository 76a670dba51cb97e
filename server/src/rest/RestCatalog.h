#pragma once

// What the REST interface knows about the exposed schema ("public"): its
// tables and views with their columns and keys, and its functions. Every
// identifier that ever reaches SQL text comes from here, never from a
// request.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace rest {

struct Column
{
    QString name;
    QString type; // format_type() text, e.g. "text[]", "timestamp with time zone"
};

struct Table
{
    QString name;
    QList<Column> columns; // in declaration order
    QStringList primaryKey;
    bool insertable = true;
    const Column *column(const QString &name) const;
};

struct FunctionArg
{
    QString name; // empty for an unnamed parameter
    QString type; // format_type() text
    bool hasDefault = false;
};

struct Function
{
    QString name;
    QList<FunctionArg> args;  // input parameters in order
    bool returnsSet = false;
    bool returnsVoid = false;
    // Set when the result is a row type (a table's row, TABLE(...), OUT
    // parameters): its columns. Empty for scalar results.
    QList<Column> resultColumns;
    bool returnsComposite = false;
    bool readOnly = false; // STABLE or IMMUTABLE
};

struct Catalog
{
    QHash<QString, Table> tables;
    QHash<QString, QList<Function>> functions;

    const Table *table(const QString &name) const;
    const QList<Function> *functionOverloads(const QString &name) const;
};

// SQL text of the catalog queries; executed by the service, the rows turned
// into a Catalog by buildCatalog().
extern const char *const kTablesQuery;    // name, columns json, pk json, insertable
extern const char *const kFunctionsQuery; // name, args json, retset, retvoid, result columns json, composite, volatility

struct CatalogRows
{
    QList<QStringList> tables;    // 4 text fields per row
    QList<QStringList> functions; // 7 text fields per row
};
Catalog buildCatalog(const CatalogRows &rows);

// "name" with embedded quotes doubled.
QString quoteIdent(const QString &name);

} // namespace rest
