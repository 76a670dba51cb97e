/*
 * Translates one REST request into a single SQL statement with bound parameters and the flags that
 * describe its answer, or into an error with status and code. translate() reads the Prefer header,
 * finds the target in the catalog and hands over to the read, write or function path. These share
 * classify() and the select, filter and order builders, which look columns up in a Source and
 * refuse unknown names. Request values go into a Builder, where their place in the list is the $n
 * in the text, so both must travel together. Nothing is executed here, and the first error ends
 * the translation.
 */
#include "rest/RestQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace rest {

namespace {

// The alias of the table or function result in the statements. The scalar function paths and the
// RETURNING part rely on the same name, some of them spelling it out in their SQL text.
const QString kQual = QStringLiteral("pgrst_t");

RestError err(int status, const QString &code, const QString &message,
              const QJsonValue &details = QJsonValue::Null, const QJsonValue &hint = QJsonValue::Null)
{
    RestError e;
    e.status = status;
    e.code = code;
    e.message = message;
    e.details = details;
    e.hint = hint;
    return e;
}

RestError columnMissing(const QString &table, const QString &column)
{
    // Postgres' own wording, which PostgREST passes on for selects and filters.
    return err(400, QStringLiteral("42703"),
               QStringLiteral("column %1.%2 does not exist").arg(table, column));
}

// A key of a written body that names no column of the table.
RestError bodyColumnMissing(const QString &table, const QString &column)
{
    return err(400, QStringLiteral("PGRST204"),
               QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(column, table));
}

struct Preferences
{
    QString ret;        // representation, minimal, headers-only or empty
    QString resolution; // merge-duplicates, ignore-duplicates or empty
    QString count;      // exact, planned, estimated or empty
    bool missingDefault = false;
};

// Reads a list such as "return=representation, count=exact". Items without "=" and unknown keys
// are passed over without an error, and a repeated key keeps its last value.
Preferences parsePrefer(const QByteArray &header)
{
    Preferences p;
    const QList<QByteArray> parts = header.split(',');
    for (QByteArray part : parts) {
        part = part.trimmed();
        const int eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = QString::fromLatin1(part.left(eq).trimmed());
        const QString value = QString::fromLatin1(part.mid(eq + 1).trimmed());
        if (key == QLatin1String("return"))
            p.ret = value;
        else if (key == QLatin1String("resolution"))
            p.resolution = value;
        else if (key == QLatin1String("count"))
            p.count = value;
        else if (key == QLatin1String("missing"))
            p.missingDefault = value == QLatin1String("default");
    }
    return p;
}

// Splits on commas that are not inside parentheses or double quotes.
QStringList splitTopLevel(const QString &text)
{
    // The pieces keep their quotes, brackets and blanks: a,b(c,d) gives "a" and "b(c,d)". Empty
    // text gives one empty piece, not an empty list, which is why the select and order builders
    // skip empty items.
    QStringList out;
    QString cur;
    int depth = 0;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('('))
            ++depth;
        else if (!quoted && c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0 && !quoted) {
            out.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    out.append(cur);
    return out;
}

// Trims and takes off one surrounding pair of double quotes. Anything inside the quotes stays as
// it is.
QString unquote(QString s)
{
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2);
    return s;
}

// The columns a request may name, taken from a table or from the result row of a function. The
// builders write the name found here into the SQL rather than the text of the request.
struct Source
{
    QString displayName;     // for error texts ("shots")
    QList<Column> columns;
    const Column *find(const QString &n) const
    {
        for (const Column &c : columns)
            if (c.name == n)
                return &c;
        return nullptr;
    }
};

// Collects the bound values of one statement. The value is appended before the size is read, so
// the first one is $1. A placeholder may be used more than once or stand anywhere in the text, but
// the list must never be reordered.
struct Builder
{
    QVariantList params;
    QString param(const QVariant &v)
    {
        params.append(v);
        return QStringLiteral("$%1").arg(params.size());
    }
};

// select=a,b,alias:c or *; result: SQL select list over `qual`.
bool buildSelect(const Source &src, const QString &select, const QString &qual, QString *sql, RestError *e)
{
    // No select at all means every known column, written out by name rather than as a star, so the
    // answer has just the columns the catalog knows.
    QStringList items;
    const QString sel = select.trimmed();
    if (sel.isEmpty() || sel == QLatin1String("*")) {
        for (const Column &c : src.columns)
            items.append(qual + QLatin1Char('.') + quoteIdent(c.name));
        *sql = items.join(QStringLiteral(", "));
        return true;
    }
    for (QString item : splitTopLevel(sel)) {
        item = item.trimmed();
        if (item.isEmpty())
            continue;
        if (item == QLatin1String("*")) {
            for (const Column &c : src.columns)
                items.append(qual + QLatin1Char('.') + quoteIdent(c.name));
            continue;
        }
        // A bracket asks for an embedded relation, which is refused. The error names the part
        // after the alias: for author:users(name) that is "users".
        if (item.contains(QLatin1Char('('))) {
            const QString rel = item.left(item.indexOf(QLatin1Char('('))).section(QLatin1Char(':'), -1).remove(QLatin1Char('!'));
            *e = err(400, QStringLiteral("PGRST200"),
                     QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                         .arg(src.displayName, rel),
                     QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the schema 'public', but no matches were found.")
                         .arg(src.displayName, rel));
            return false;
        }
        QString alias;
        QString name = item;
        const int colon = item.indexOf(QLatin1Char(':'));
        // A single colon separates alias and column, while "::" is a cast. So a::text stays whole
        // and a:b::text leaves b::text as the name, and both are refused by the cast check that
        // follows.
        if (colon > 0 && item.mid(colon, 2) != QLatin1String("::")) {
            alias = unquote(item.left(colon));
            name = item.mid(colon + 1);
        }
        if (name.contains(QLatin1String("::")) || name.contains(QLatin1String("->"))) {
            *e = err(400, QStringLiteral("PGRST100"), QStringLiteral("failed to parse select parameter (%1)").arg(select));
            return false;
        }
        name = unquote(name);
        const Column *c = src.find(name);
        if (!c) {
            *e = columnMissing(src.displayName, name);
            return false;
        }
        // The output name becomes the key in the JSON answer. An alias is text from the request,
        // so it has to go through quoteIdent() like the catalog names.
        items.append(qual + QLatin1Char('.') + quoteIdent(c->name) + QStringLiteral(" AS ")
                     + quoteIdent(alias.isEmpty() ? c->name : alias));
    }
    // A select made of nothing but commas and blanks ends up here and reads like an absent one.
    if (items.isEmpty()) {
        for (const Column &c : src.columns)
            items.append(qual + QLatin1Char('.') + quoteIdent(c.name));
    }
    *sql = items.join(QStringLiteral(", "));
    return true;
}

// One filter "col=op.value"; appends a condition over `qual`.
bool buildFilter(const Source &src, const QString &key, const QString &value, const QString &qual,
                 Builder &b, QStringList *conds, RestError *e)
{
    // The key must match a catalog column exactly. It is looked up before the value is parsed, so
    // an unknown column is reported even when the operator is wrong too.
    const Column *c = src.find(key);
    if (!c) {
        *e = columnMissing(src.displayName, key);
        return false;
    }
    const QString col = qual + QLatin1Char('.') + quoteIdent(c->name);
    QString rest = value;
    bool negate = false;
    // The prefix is taken off once: not.eq.5 goes on as eq.5 and the finished condition is negated
    // at the end.
    if (rest.startsWith(QLatin1String("not."))) {
        negate = true;
        rest = rest.mid(4);
    }
    // Only the first dot separates, so eq.1.5 is the operator eq with the operand 1.5. A value
    // without a dot has no operand and is refused.
    const int dot = rest.indexOf(QLatin1Char('.'));
    const QString op = dot < 0 ? rest : rest.left(dot);
    const QString operand = dot < 0 ? QString() : rest.mid(dot + 1);
    // Shared by the refusals below. It reports the whole value and the first letter of the
    // operator: foo.1 answers unexpected "f".
    auto parseFail = [&]() {
        *e = err(400, QStringLiteral("PGRST100"),
                 QStringLiteral("failed to parse filter (%1)").arg(value),
                 QStringLiteral("unexpected \"%1\" expecting an operator").arg(op.left(1)));
        return false;
    };
    if (dot < 0)
        return parseFail();

    // Doubles as the list of allowed operators: the SQL symbol comes from this table, so the
    // request's operator text never reaches the statement.
    static const QHash<QString, QString> compare = {
        {QStringLiteral("eq"), QStringLiteral("=")},   {QStringLiteral("neq"), QStringLiteral("<>")},
        {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("gte"), QStringLiteral(">=")},
        {QStringLiteral("lt"), QStringLiteral("<")},   {QStringLiteral("lte"), QStringLiteral("<=")},
        {QStringLiteral("cs"), QStringLiteral("@>")},  {QStringLiteral("cd"), QStringLiteral("<@")},
        {QStringLiteral("ov"), QStringLiteral("&&")},
    };
    QString cond;
    if (compare.contains(op)) {
        cond = col + QLatin1Char(' ') + compare.value(op) + QLatin1Char(' ') + b.param(operand);
    } else if (op == QLatin1String("like") || op == QLatin1String("ilike")) {
        // The star stands for % so that a pattern need not be escaped in a URL: ab* becomes ab%. A
        // % or _ in the operand keeps its LIKE meaning. The cast to text lets the pattern run on
        // columns of other types as well.
        QString pattern = operand;
        pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
        cond = col + QStringLiteral("::text ") + (op == QLatin1String("like") ? QStringLiteral("LIKE ") : QStringLiteral("ILIKE "))
               + b.param(pattern);
    } else if (op == QLatin1String("in")) {
        // The list travels as one array parameter: in.(1,2) becomes = ANY ($n) with {"1","2"}, so
        // the statement text does not depend on the number of items. An empty list gives {} and
        // matches no row.
        if (!operand.startsWith(QLatin1Char('(')) || !operand.endsWith(QLatin1Char(')')))
            return parseFail();
        QStringList items;
        if (!parseInList(operand.mid(1, operand.size() - 2), &items))
            return parseFail();
        cond = col + QStringLiteral(" = ANY (") + b.param(arrayLiteral(items)) + QLatin1Char(')');
    } else if (op == QLatin1String("is")) {
        // IS takes a keyword and not a parameter in SQL, so the four accepted words, in upper or
        // lower case, are each mapped to fixed text.
        const QString v = operand.toLower();
        if (v == QLatin1String("null"))
            cond = col + QStringLiteral(" IS NULL");
        else if (v == QLatin1String("true"))
            cond = col + QStringLiteral(" IS TRUE");
        else if (v == QLatin1String("false"))
            cond = col + QStringLiteral(" IS FALSE");
        else if (v == QLatin1String("unknown"))
            cond = col + QStringLiteral(" IS UNKNOWN");
        else
            return parseFail();
    } else {
        return parseFail();
    }
    // NOT over a comparison with NULL is still NULL, so not.eq.5 leaves out rows whose column is
    // null, just as eq.5 does. The brackets make NOT cover the whole condition.
    conds->append(negate ? QStringLiteral("NOT (") + cond + QLatin1Char(')') : cond);
    return true;
}

bool buildOrder(const Source &src, const QString &order, const QString &qual, QString *sql, RestError *e)
{
    // Each term is a column followed by up to two modifiers, as in name.desc.nullslast. An empty
    // order leaves the text empty, and the callers then write no ORDER BY.
    QStringList terms;
    for (QString item : splitTopLevel(order)) {
        item = item.trimmed();
        if (item.isEmpty())
            continue;
        QStringList parts = item.split(QLatin1Char('.'));
        const QString name = unquote(parts.takeFirst());
        const Column *c = src.find(name);
        if (!c) {
            *e = columnMissing(src.displayName, name);
            return false;
        }
        QString term = qual + QLatin1Char('.') + quoteIdent(c->name);
        if (parts.size() > 2) {
            *e = err(400, QStringLiteral("PGRST100"), QStringLiteral("failed to parse order (%1)").arg(order));
            return false;
        }
        // Modifiers are translated word by word into fixed keywords, in the order given. An
        // unknown word fails the request instead of being passed on.
        for (const QString &p : parts) {
            if (p == QLatin1String("asc"))
                term += QStringLiteral(" ASC");
            else if (p == QLatin1String("desc"))
                term += QStringLiteral(" DESC");
            else if (p == QLatin1String("nullsfirst"))
                term += QStringLiteral(" NULLS FIRST");
            else if (p == QLatin1String("nullslast"))
                term += QStringLiteral(" NULLS LAST");
            else {
                *e = err(400, QStringLiteral("PGRST100"), QStringLiteral("failed to parse order (%1)").arg(order));
                return false;
            }
        }
        terms.append(term);
    }
    *sql = terms.join(QStringLiteral(", "));
    return true;
}

// The query string sorted by purpose. hasLimit is kept apart because limit=0 is a valid request
// for no rows, whereas an offset of 0 is the same as none. Filters are a list and not a map, so
// that one column can have several.
struct ReadShape
{
    QString select;
    QString order;
    QList<QPair<QString, QString>> filters;
    bool hasLimit = false;
    qint64 limit = 0;
    qint64 offset = 0;
};

// Leaves *out untouched when the text is no number, is negative or does not fit 64 bits.
bool parseNonNegative(const QString &text, qint64 *out)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0)
        return false;
    *out = v;
    return true;
}

// Sorts the query into select, order, paging and filters. `argNames` are
// keys that are function arguments (GET /rpc) and not filters.
bool classify(const RestRequest &r, const QSet<QString> &argNames, ReadShape *shape, RestError *e)
{
    // A repeated select or order keeps the last value, but repeated filters are all kept:
    // a=gte.1&a=lt.5 later becomes two conditions joined by AND.
    bool haveOffset = false;
    for (const auto &[key, value] : r.query) {
        if (key == QLatin1String("select"))
            shape->select = value;
        else if (key == QLatin1String("order"))
            shape->order = value;
        else if (key == QLatin1String("limit")) {
            if (!parseNonNegative(value, &shape->limit)) {
                *e = err(400, QStringLiteral("PGRST100"), QStringLiteral("failed to parse limit (%1)").arg(value));
                return false;
            }
            shape->hasLimit = true;
        } else if (key == QLatin1String("offset")) {
            if (!parseNonNegative(value, &shape->offset)) {
                *e = err(400, QStringLiteral("PGRST100"), QStringLiteral("failed to parse offset (%1)").arg(value));
                return false;
            }
            haveOffset = true;
        } else if (key == QLatin1String("on_conflict") || key == QLatin1String("columns")) {
            // These two matter for inserts alone, where translateWrite() reads them from the query
            // itself. Without this branch they would be taken for filters on columns of that name.
            continue;
        } else if (argNames.contains(key)) {
            // Comes after the reserved names, so a function parameter called limit is still read
            // as paging here.
            continue;
        } else if (key == QLatin1String("or") || key == QLatin1String("and")) {
            *e = err(400, QStringLiteral("PGRST100"),
                     QStringLiteral("failed to parse logic tree (%1)").arg(value));
            return false;
        } else {
            // Whatever is left counts as a column filter. Whether the column exists is decided
            // later in buildFilter().
            shape->filters.append({key, value});
        }
    }
    // Range header (GET only): "first-last" or "first-".
    if (!r.range.isEmpty() && (r.method == "GET" || r.method == "HEAD") && !shape->hasLimit && !haveOffset) {
        // Drops a unit in front, so items=0-9 and 0-9 read alike.
        const QString range = QString::fromLatin1(r.range).trimmed().section(QLatin1Char('='), -1);
        const int dash = range.indexOf(QLatin1Char('-'));
        qint64 first = 0, last = -1;
        // Both ends are inclusive: 10-19 gives offset 10 and limit 10. With 10- only the offset is
        // set. A header that does not start with a number is ignored, while an end before the
        // start is answered with 416.
        if (dash > 0 && parseNonNegative(range.left(dash), &first)) {
            shape->offset = first;
            if (dash + 1 < range.size() && parseNonNegative(range.mid(dash + 1), &last)) {
                if (last < first) {
                    *e = err(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"));
                    return false;
                }
                shape->limit = last - first + 1;
                shape->hasLimit = true;
            }
        }
    }
    return true;
}

// The numbers are bound as decimal text, hence the casts to bigint. An offset of 0 writes nothing.
QString pagingSql(const ReadShape &s, Builder &b)
{
    QString sql;
    if (s.hasLimit)
        sql += QStringLiteral(" LIMIT ") + b.param(QString::number(s.limit)) + QStringLiteral("::bigint");
    if (s.offset > 0)
        sql += QStringLiteral(" OFFSET ") + b.param(QString::number(s.offset)) + QStringLiteral("::bigint");
    return sql;
}

// Wraps a row source into the five result columns of RestPlan::Kind::Rows.
QString rowsEnvelope(const QString &inner, const QString &insertedExpr, const QString &totalExpr,
                     const QString &elementExpr = QStringLiteral("_t"))
{
    // Being an aggregate without GROUP BY, this gives exactly one row even for an empty inner
    // query: the array, the row count, the lone object when there is just one row, the inserted
    // count and the total. The multi-argument arg() replaces the markers in one pass, so a percent
    // sign inside the inner SQL is not taken for a marker. elementExpr decides what one array
    // element is, by default the whole row.
    return QStringLiteral("SELECT coalesce(json_agg(%1), '[]')::text, count(*), "
                          "CASE WHEN count(*) = 1 THEN (json_agg(%1) -> 0)::text END, %2, %3 FROM (%4) _t")
        .arg(elementExpr, insertedExpr, totalExpr, inner);
}

// A substring test, so the media type is also found within a longer Accept list or with parameters
// after it.
bool wantsSingle(const QByteArray &accept)
{
    return accept.contains("application/vnd.pgrst.object");
}

TranslateResult fail(const RestError &e)
{
    TranslateResult r;
    r.ok = false;
    r.error = e;
    return r;
}

// Read path: a select over the table with filters, order and paging, wrapped by rowsEnvelope().
// With id=eq.5 and limit=10 the filter binds "5" as $1 and the limit binds "10" as $2.
TranslateResult translateRead(const Table &t, const RestRequest &r, const Preferences &pref)
{
    Source src{t.name, t.columns};
    ReadShape shape;
    RestError e;
    if (!classify(r, {}, &shape, &e))
        return fail(e);
    Builder b;
    QString select, order;
    QStringList conds;
    if (!buildSelect(src, shape.select, kQual, &select, &e))
        return fail(e);
    for (const auto &[k, v] : shape.filters)
        if (!buildFilter(src, k, v, kQual, b, &conds, &e))
            return fail(e);
    if (!buildOrder(src, shape.order, kQual, &order, &e))
        return fail(e);
    const QString from = QStringLiteral("public.") + quoteIdent(t.name) + QStringLiteral(" AS ") + kQual;
    // Separate filters must all hold, so they are joined by AND.
    const QString where = conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    QString inner = QStringLiteral("SELECT ") + select + QStringLiteral(" FROM ") + from + where;
    if (!order.isEmpty())
        inner += QStringLiteral(" ORDER BY ") + order;
    // The total reuses this WHERE text with the same $n, so it needs no parameters of its own. It
    // leaves out the paging, because it must count the matching rows outside the requested range
    // too.
    const QString whereSnapshot = where;
    inner += pagingSql(shape, b);
    // Whichever count was preferred, exact, planned or estimated, is answered by a real count(*).
    const bool count = !pref.count.isEmpty();
    const QString total = count ? QStringLiteral("(SELECT count(*) FROM ") + from + whereSnapshot + QLatin1Char(')')
                                : QStringLiteral("NULL::bigint");

    TranslateResult res;
    res.ok = true;
    res.plan.kind = RestPlan::Kind::Rows;
    res.plan.sql = rowsEnvelope(inner, QStringLiteral("0"), total).toUtf8();
    res.plan.params = b.params;
    res.plan.readOnly = true;
    res.plan.single = wantsSingle(r.accept);
    res.plan.countExact = count;
    res.plan.offset = shape.offset;
    res.plan.hasRange = shape.hasLimit || shape.offset > 0;
    // HEAD gets the same statement as GET, and the flag tells the caller which of the two it was.
    res.plan.head = r.method == "HEAD";
    return res;
}

// An empty body reads as {}: for POST that is one row without values, for PATCH a change of
// nothing.
bool parseBody(const RestRequest &r, QJsonDocument *doc, RestError *e)
{
    QJsonParseError pe;
    *doc = QJsonDocument::fromJson(r.body.isEmpty() ? QByteArray("{}") : r.body, &pe);
    if (pe.error != QJsonParseError::NoError) {
        *e = err(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
        return false;
    }
    return true;
}

TranslateResult translateWrite(const Table &t, const RestRequest &r, const Preferences &pref)
{
    // Write path: builds the bare INSERT, UPDATE or DELETE first. If the client wants rows back,
    // the statement is then wrapped in a WITH clause and read through the same envelope as a
    // select.
    Source src{t.name, t.columns};
    ReadShape shape;
    RestError e;
    if (!classify(r, {}, &shape, &e))
        return fail(e);
    Builder b;
    const QString tableSql = QStringLiteral("public.") + quoteIdent(t.name);
    const bool representation = pref.ret == QLatin1String("representation");
    const bool single = wantsSingle(r.accept);
    // Asking for a single object implies wanting the row, even without return=representation.
    const bool returning = representation || single;

    QString stmt;
    bool insert = false, upsert = false;
    if (r.method == "POST") {
        insert = true;
        QJsonDocument doc;
        if (!parseBody(r, &doc, &e))
            return fail(e);
        QJsonArray rows;
        // A lone object becomes an array of one, so one statement form serves single and bulk
        // inserts.
        if (doc.isObject())
            rows.append(doc.object());
        else
            rows = doc.array();
        for (const QJsonValue &v : rows)
            if (!v.isObject())
                return fail(err(400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match")));
        // Columns: the "columns" parameter, else every key of the body.
        QStringList cols;
        QString columnsParam;
        QString onConflict;
        for (const auto &[k, v] : r.query) {
            if (k == QLatin1String("columns"))
                columnsParam = v;
            else if (k == QLatin1String("on_conflict"))
                onConflict = v;
        }
        if (!columnsParam.isEmpty()) {
            for (const QString &c : splitTopLevel(columnsParam))
                if (!unquote(c).isEmpty())
                    cols.append(unquote(c));
        } else {
            // Takes the union of the keys over the whole array: [{"a":1},{"b":2}] writes columns a
            // and b. A row lacking one of them gets null there, whereas a column that no row names
            // is not listed and takes its default.
            for (const QJsonValue &v : rows)
                for (const QString &k : v.toObject().keys())
                    if (!cols.contains(k))
                        cols.append(k);
        }
        QStringList quoted;
        // Unknown names are refused before the empty-array check, so a wrong "columns" parameter
        // fails even with nothing to insert.
        for (const QString &c : cols) {
            const Column *col = src.find(c);
            if (!col)
                return fail(bodyColumnMissing(t.name, c));
            quoted.append(quoteIdent(col->name));
        }
        // Nothing to insert. The constant row has the five columns of rowsEnvelope(), so the
        // caller can read it like a real result.
        if (rows.isEmpty()) {
            TranslateResult res;
            res.ok = true;
            res.plan.kind = RestPlan::Kind::Rows;
            res.plan.sql = "SELECT '[]'::text, 0::bigint, NULL::text, 0::bigint, NULL::bigint";
            res.plan.write = true;
            res.plan.insert = true;
            res.plan.single = single;
            return res;
        }
        // The whole body is one parameter, however many rows it holds. Being bound first, it is
        // $1.
        const QString body = b.param(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        const QString colList = quoted.join(QStringLiteral(", "));
        // For the body {"a":1} and table t this gives INSERT INTO public."t" AS pgrst_t ("a")
        // SELECT "a" FROM json_populate_recordset(NULL::public."t", $1::json). The NULL::table
        // argument makes Postgres convert each field to its column's type. Both column lists are
        // the same text and so cannot get out of step. Without columns both vanish and each row
        // takes the defaults.
        stmt = QStringLiteral("INSERT INTO ") + tableSql + QStringLiteral(" AS ") + kQual
               + (quoted.isEmpty() ? QString() : QStringLiteral(" (") + colList + QLatin1Char(')'))
               + QStringLiteral(" SELECT ") + (quoted.isEmpty() ? QString() : colList)
               + QStringLiteral(" FROM json_populate_recordset(NULL::") + tableSql + QStringLiteral(", ") + body
               + QStringLiteral("::json)");
        // Without a resolution preference on_conflict has no effect, and a duplicate key fails in
        // the database.
        if (pref.resolution == QLatin1String("merge-duplicates") || pref.resolution == QLatin1String("ignore-duplicates")) {
            upsert = true;
            QStringList target;
            if (!onConflict.isEmpty()) {
                for (const QString &c : splitTopLevel(onConflict)) {
                    const Column *col = src.find(unquote(c));
                    if (!col)
                        return fail(columnMissing(t.name, unquote(c)));
                    target.append(quoteIdent(col->name));
                }
            } else {
                // Without on_conflict the primary key is the conflict target. A table or view
                // without one has no target, which is refused below, because ON CONFLICT with
                // empty brackets is not valid SQL.
                for (const QString &c : t.primaryKey)
                    target.append(quoteIdent(c));
            }
            if (target.isEmpty())
                return fail(err(400, QStringLiteral("42P10"),
                                QStringLiteral("there is no unique or exclusion constraint matching the ON CONFLICT specification")));
            stmt += QStringLiteral(" ON CONFLICT (") + target.join(QStringLiteral(", ")) + QStringLiteral(") ");
            // The target columns are left out of the update, since they already match. With
            // columns id and name and target id, only "name" = EXCLUDED."name" remains.
            QStringList sets;
            for (const QString &q : quoted)
                if (!target.contains(q))
                    sets.append(q + QStringLiteral(" = EXCLUDED.") + q);
            // DO UPDATE needs at least one assignment, so a body made of key columns alone falls
            // back to DO NOTHING. Rows skipped that way do not appear in RETURNING.
            if (pref.resolution == QLatin1String("ignore-duplicates") || sets.isEmpty())
                stmt += QStringLiteral("DO NOTHING");
            else
                stmt += QStringLiteral("DO UPDATE SET ") + sets.join(QStringLiteral(", "));
        }
    } else if (r.method == "PATCH") {
        QJsonDocument doc;
        if (!parseBody(r, &doc, &e))
            return fail(e);
        if (!doc.isObject())
            return fail(err(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")));
        const QJsonObject obj = doc.object();
        QStringList sets;
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const Column *col = src.find(it.key());
            if (!col)
                return fail(bodyColumnMissing(t.name, it.key()));
            // Only keys that were sent are assigned. An explicit null therefore clears a column,
            // while an absent key leaves it alone, even though both are null in pgrst_body.
            sets.append(quoteIdent(col->name) + QStringLiteral(" = pgrst_body.") + quoteIdent(col->name));
        }
        // UPDATE needs something to set, so an empty object answers with the constant empty result
        // and touches no row. The filters are not checked in this case.
        if (sets.isEmpty()) {
            TranslateResult res;
            res.ok = true;
            res.plan.kind = RestPlan::Kind::Rows;
            res.plan.sql = "SELECT '[]'::text, 0::bigint, NULL::text, 0::bigint, NULL::bigint";
            res.plan.write = true;
            res.plan.single = single;
            return res;
        }
        // The body is bound before the filters, so it is $1 and the filter values start at $2.
        const QString body = b.param(QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
        QStringList conds;
        for (const auto &[k, v] : shape.filters)
            if (!buildFilter(src, k, v, kQual, b, &conds, &e))
                return fail(e);
        // The body becomes a one-row source next to the table, which makes Postgres convert the
        // values to the column types. Filters name their columns through pgrst_t, as pgrst_body
        // has columns of the same names.
        stmt = QStringLiteral("UPDATE ") + tableSql + QStringLiteral(" AS ") + kQual + QStringLiteral(" SET ")
               + sets.join(QStringLiteral(", ")) + QStringLiteral(" FROM json_populate_record(NULL::") + tableSql
               + QStringLiteral(", ") + body + QStringLiteral("::json) AS pgrst_body");
        if (!conds.isEmpty())
            stmt += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    } else if (r.method == "DELETE") {
        // As with PATCH, a request without filters gets no WHERE, so the statement reaches every
        // row the role may touch.
        QStringList conds;
        for (const auto &[k, v] : shape.filters)
            if (!buildFilter(src, k, v, kQual, b, &conds, &e))
                return fail(e);
        stmt = QStringLiteral("DELETE FROM ") + tableSql + QStringLiteral(" AS ") + kQual;
        if (!conds.isEmpty())
            stmt += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    } else {
        return fail(err(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(r.method))));
    }

    TranslateResult res;
    res.ok = true;
    res.plan.write = true;
    res.plan.insert = insert;
    res.plan.upsert = upsert;
    res.plan.single = single;
    // Without rows to return the statement runs as it stands, and a select or order in the query
    // is not checked against the columns.
    if (!returning) {
        res.plan.kind = RestPlan::Kind::Command;
        res.plan.sql = stmt.toUtf8();
        res.plan.params = b.params;
        return res;
    }
    QString select, order;
    // Select and order now run over the result of the write and not over the table, hence the
    // other qualifier.
    const Source returned{t.name, t.columns};
    if (!buildSelect(returned, shape.select, QStringLiteral("pgrst_source"), &select, &e))
        return fail(e);
    if (!buildOrder(returned, shape.order, QStringLiteral("pgrst_source"), &order, &e))
        return fail(e);
    // The qualified star matters for UPDATE, where a plain * would return the columns of
    // pgrst_body as well.
    stmt += QStringLiteral(" RETURNING ") + kQual + QStringLiteral(".*");
    // A newly inserted row has xmax 0, while one updated through ON CONFLICT carries the updating
    // transaction there. This tells created rows from merged ones.
    if (insert)
        stmt += QStringLiteral(", (") + kQual + QStringLiteral(".xmax = 0) AS pgrst_inserted");
    QString inner = QStringLiteral("SELECT ") + select + QStringLiteral(" FROM pgrst_source");
    if (!order.isEmpty())
        inner += QStringLiteral(" ORDER BY ") + order;
    const QString inserted = insert ? QStringLiteral("(SELECT count(*) FROM pgrst_source WHERE pgrst_inserted)")
                                    : QStringLiteral("0");
    res.plan.kind = RestPlan::Kind::Rows;
    // The write sits in a WITH clause, so it runs once although both the envelope and the inserted
    // count read from it.
    res.plan.sql = (QStringLiteral("WITH pgrst_source AS (") + stmt + QStringLiteral(") ")
                    + rowsEnvelope(inner, inserted, QStringLiteral("NULL::bigint")))
                       .toUtf8();
    res.plan.params = b.params;
    return res;
}

bool isJsonType(const QString &type)
{
    return type == QLatin1String("json") || type == QLatin1String("jsonb");
}

TranslateResult translateRpc(const Catalog &cat, const RestRequest &r, const Preferences &pref)
{
    // Function path: collects the arguments, picks the overload they fit, writes the call and then
    // shapes the result by its kind: void, row type, set of scalars or one scalar. An unknown name
    // gives null here and ends as "not found" further down.
    const QList<Function> *overloads = cat.functionOverloads(r.target);
    const bool get = r.method == "GET" || r.method == "HEAD";
    RestError e;

    // Arguments: the JSON body (POST) or the query items naming parameters (GET).
    QJsonObject args;
    QJsonValue wholeBody;
    bool bodyIsObject = true;
    QSet<QString> paramNames;
    // Names from all overloads together, because on GET the query items must be told apart into
    // arguments and filters before an overload is chosen.
    if (overloads)
        for (const Function &f : *overloads)
            for (const FunctionArg &a : f.args)
                if (!a.name.isEmpty())
                    paramNames.insert(a.name);
    if (get) {
        // Query values go in as JSON strings, and json_to_record() later converts them to the
        // parameter types, so a=5 works for an integer parameter.
        for (const auto &[k, v] : r.query)
            if (paramNames.contains(k))
                args.insert(k, v);
    } else {
        QJsonParseError pe;
        // A blank body counts as {}, that is, a call without arguments.
        const QJsonDocument doc = QJsonDocument::fromJson(r.body.trimmed().isEmpty() ? QByteArray("{}") : r.body, &pe);
        if (pe.error != QJsonParseError::NoError)
            return fail(err(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")));
        if (doc.isObject()) {
            args = doc.object();
            wholeBody = args;
        } else {
            // An array has no argument names, so it can match just the unnamed json parameter
            // tried further down.
            bodyIsObject = false;
            wholeBody = doc.array();
        }
    }
    QStringList keys = args.keys();

    // Overload resolution by the set of argument names.
    const Function *chosen = nullptr;
    bool wholeBodyArg = false;
    QList<const Function *> matches;
    if (overloads) {
        for (const Function &f : *overloads) {
            // An overload fits when each parameter without a default was sent and each key sent is
            // one of its parameters. For f(a, b default 1) the keys {a} and {a,b} fit, {b} and
            // {a,c} do not.
            bool ok = bodyIsObject;
            QSet<QString> names;
            for (const FunctionArg &a : f.args) {
                names.insert(a.name);
                if (!a.hasDefault && !args.contains(a.name))
                    ok = false;
            }
            for (const QString &k : keys)
                if (!names.contains(k))
                    ok = false;
            if (ok)
                matches.append(&f);
        }
        // Second chance for POST: a function whose single parameter is an unnamed json or jsonb
        // takes the whole body. Overloads matching by name go first.
        if (matches.isEmpty() && !get) {
            for (const Function &f : *overloads)
                if (f.args.size() == 1 && f.args[0].name.isEmpty() && isJsonType(f.args[0].type)) {
                    matches.append(&f);
                    wholeBodyArg = true;
                }
        }
    }
    if (matches.isEmpty())
        return fail(functionNotFound(r.target, keys));
    // Defaults can make several overloads fit: f(a) and f(a, b default 1) both accept {a}. No
    // guess is made, and the error lists the candidates.
    if (matches.size() > 1) {
        QStringList sigs;
        for (const Function *f : matches) {
            QStringList ps;
            for (const FunctionArg &a : f->args)
                ps.append(a.name + QStringLiteral(" => ") + a.type);
            sigs.append(QStringLiteral("public.%1(%2)").arg(f->name, ps.join(QStringLiteral(", "))));
        }
        return fail(err(300, QStringLiteral("PGRST203"),
                        QStringLiteral("Could not choose the best candidate function between: ") + sigs.join(QStringLiteral(", ")),
                        QJsonValue::Null,
                        QStringLiteral("Try renaming the parameters or the function itself in the database so function overloading can be resolved")));
    }
    chosen = matches.first();

    Builder b;
    QString call;
    QString from;
    if (wholeBodyArg) {
        // The object or array is serialised again and cast to the parameter's own type, which
        // comes from the catalog.
        const QByteArray json = wholeBody.isObject() ? QJsonDocument(wholeBody.toObject()).toJson(QJsonDocument::Compact)
                                                     : QJsonDocument(wholeBody.toArray()).toJson(QJsonDocument::Compact);
        call = QStringLiteral("public.") + quoteIdent(chosen->name) + QLatin1Char('(') + b.param(QString::fromUtf8(json))
               + QStringLiteral("::") + chosen->args[0].type + QLatin1Char(')');
    } else {
        QStringList named, recordCols;
        for (const FunctionArg &a : chosen->args) {
            // A parameter that was not sent is left out of the call, so Postgres fills in its
            // default. Passing null instead would override it.
            if (!args.contains(a.name))
                continue;
            // For {"a":1} and f(a integer) the call is public."f"("a" := pgrst_args."a"), reading
            // from json_to_record($1::json) AS pgrst_args("a" integer). The named form keeps the
            // call right when parameters in the middle are left out.
            named.append(quoteIdent(a.name) + QStringLiteral(" := pgrst_args.") + quoteIdent(a.name));
            recordCols.append(quoteIdent(a.name) + QLatin1Char(' ') + a.type);
        }
        call = QStringLiteral("public.") + quoteIdent(chosen->name) + QLatin1Char('(') + named.join(QStringLiteral(", ")) + QLatin1Char(')');
        // A call without arguments has no record source, since a column definition list cannot be
        // empty. The callers below then leave it out.
        if (!recordCols.isEmpty()) {
            QJsonObject sent;
            for (const FunctionArg &a : chosen->args)
                if (args.contains(a.name))
                    sent.insert(a.name, args.value(a.name));
            from = QStringLiteral("json_to_record(") + b.param(QString::fromUtf8(QJsonDocument(sent).toJson(QJsonDocument::Compact)))
                   + QStringLiteral("::json) AS pgrst_args(") + recordCols.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    }

    TranslateResult res;
    res.ok = true;
    // GET and HEAD count as read-only whatever the function is declared to be. A POST does so only
    // for a stable or immutable one.
    res.plan.readOnly = get || chosen->readOnly;
    res.plan.single = wantsSingle(r.accept);
    res.plan.head = r.method == "HEAD";

    if (chosen->returnsVoid) {
        res.plan.kind = RestPlan::Kind::Void;
        res.plan.sql = (QStringLiteral("SELECT ") + call + (from.isEmpty() ? QString() : QStringLiteral(" FROM ") + from)).toUtf8();
        res.plan.params = b.params;
        return res;
    }
    // LATERAL lets the call use pgrst_args, which therefore has to stand before it in the FROM
    // list.
    const QString fromCall = (from.isEmpty() ? QString() : from + QStringLiteral(", LATERAL ")) + call;
    if (chosen->returnsComposite) {
        // The result columns stand in for a table, so select, filters and order work as they do in
        // translateRead(). Error texts then show the function name where a table name would be.
        Source src{chosen->name, chosen->resultColumns};
        ReadShape shape;
        if (!classify(r, paramNames, &shape, &e))
            return fail(e);
        QString select, order;
        QStringList conds;
        if (!buildSelect(src, shape.select, kQual, &select, &e))
            return fail(e);
        for (const auto &[k, v] : shape.filters)
            if (!buildFilter(src, k, v, kQual, b, &conds, &e))
                return fail(e);
        if (!buildOrder(src, shape.order, kQual, &order, &e))
            return fail(e);
        // Used for the rows and again for the total, with the same parameter numbers. A requested
        // count therefore contains the function call a second time.
        const QString source = QStringLiteral(" FROM ") + fromCall + QStringLiteral(" AS ") + kQual
            + (conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND ")));
        QString inner = QStringLiteral("SELECT ") + select + source;
        if (!order.isEmpty())
            inner += QStringLiteral(" ORDER BY ") + order;
        inner += pagingSql(shape, b);
        // A count asked for (Prefer: count=...) is of the filtered result,
        // before its range.
        const bool count = !pref.count.isEmpty() && chosen->returnsSet;
        const QString total = count ? QStringLiteral("(SELECT count(*)") + source + QLatin1Char(')')
                                    : QStringLiteral("NULL::bigint");
        res.plan.kind = RestPlan::Kind::Rows;
        res.plan.sql = rowsEnvelope(inner, QStringLiteral("0"), total).toUtf8();
        res.plan.countExact = count;
        res.plan.params = b.params;
        res.plan.offset = shape.offset;
        res.plan.hasRange = shape.hasLimit || shape.offset > 0;
        // A single row type (not a set) answers one object.
        if (!chosen->returnsSet)
            res.plan.single = true;
        return res;
    }
    if (chosen->returnsSet) {
        // A set of plain values has no columns to select or filter by, so only the paging of the
        // shape is used.
        ReadShape shape;
        if (!classify(r, paramNames, &shape, &e))
            return fail(e);
        // The alias gives the single result column a fixed name. Aggregating _t.pgrst_v and not
        // the row makes the answer [1,2] instead of a list of objects.
        QString inner = QStringLiteral("SELECT pgrst_t.pgrst_v FROM ") + fromCall + QStringLiteral(" AS pgrst_t(pgrst_v)");
        inner += pagingSql(shape, b);
        res.plan.kind = RestPlan::Kind::Rows;
        res.plan.sql = rowsEnvelope(inner, QStringLiteral("0"), QStringLiteral("NULL::bigint"), QStringLiteral("_t.pgrst_v")).toUtf8();
        res.plan.params = b.params;
        res.plan.offset = shape.offset;
        return res;
    }
    res.plan.kind = RestPlan::Kind::Scalar;
    // to_json() gives valid JSON for any scalar: the number 5 stays 5 and the text abc becomes
    // "abc". A null result stays an SQL null and is not the text null.
    res.plan.sql = (QStringLiteral("SELECT to_json(pgrst_t.pgrst_v)::text FROM ") + fromCall + QStringLiteral(" AS pgrst_t(pgrst_v)")).toUtf8();
    res.plan.params = b.params;
    Q_UNUSED(pref);
    return res;
}

} // namespace

// Splits the inside of an in.(...) list: a,"b,c" gives a and b,c. Within quotes a backslash takes
// the next character literally, which is how a quote gets into an item.
bool parseInList(const QString &text, QStringList *out)
{
    out->clear();
    // Blank text means no items, while "" means one item that is the empty string.
    if (text.trimmed().isEmpty())
        return true;
    QString cur;
    bool quoted = false, wasQuoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                cur.append(text.at(++i));
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cur.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            // Blanks around a bare item are dropped, but once an item had quotes its text is kept
            // as collected.
            out->append(wasQuoted ? cur : cur.trimmed());
            cur.clear();
            wasQuoted = false;
        } else {
            cur.append(c);
        }
    }
    // The list ended inside quotes. By then *out may already hold earlier items, so a caller must
    // not use it after false.
    if (quoted)
        return false;
    out->append(wasQuoted ? cur : cur.trimmed());
    return true;
}

// Writes a Postgres array literal with each item quoted, so that commas, braces, empty strings and
// the word NULL stay plain text.
QString arrayLiteral(const QStringList &items)
{
    QStringList quoted;
    for (QString s : items) {
        // Backslashes have to be doubled first. The other way round, those added in front of
        // quotes would be doubled too. For a"b the result is {"a\"b"}.
        s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        s.replace(QLatin1Char('"'), QLatin1String("\\\""));
        quoted.append(QLatin1Char('"') + s + QLatin1Char('"'));
    }
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

RestError functionNotFound(const QString &name, QStringList keys)
{
    // Sorted so that the message does not depend on the order of the keys. The list is a copy, and
    // the caller's stays as it was.
    std::sort(keys.begin(), keys.end());
    const QString list = keys.join(QStringLiteral(", "));
    RestError e;
    e.status = 404;
    e.code = QStringLiteral("PGRST202");
    if (keys.isEmpty()) {
        e.message = QStringLiteral("Could not find the function public.%1 without parameters in the schema cache").arg(name);
        e.details = QStringLiteral("Searched for the function public.%1 without parameters or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.").arg(name);
    } else {
        e.message = QStringLiteral("Could not find the function public.%1(%2) in the schema cache").arg(name, list);
        e.details = QStringLiteral("Searched for the function public.%1 with parameters %2 or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.").arg(name, list);
    }
    return e;
}

RestError tableNotFound(const QString &name, const Catalog &catalog)
{
    Q_UNUSED(catalog);
    RestError e;
    e.status = 404;
    e.code = QStringLiteral("PGRST205");
    e.message = QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name);
    return e;
}

// Entry point. The result holds texts and values of its own and no pointers into the catalog.
TranslateResult translate(const Catalog &catalog, const RestRequest &r)
{
    const Preferences pref = parsePrefer(r.prefer);
    if (r.rpc) {
        if (r.method != "GET" && r.method != "HEAD" && r.method != "POST")
            return fail(err(405, QStringLiteral("PGRST101"), QStringLiteral("Only GET, HEAD or POST are allowed for functions")));
        return translateRpc(catalog, r, pref);
    }
    // An unknown table is answered before the method is looked at, so it gives 404 even with an
    // unsupported method. Methods other than GET and HEAD go to translateWrite(), which refuses
    // those it does not know with 405.
    const Table *t = catalog.table(r.target);
    if (!t)
        return fail(tableNotFound(r.target, catalog));
    if (r.method == "GET" || r.method == "HEAD")
        return translateRead(*t, r, pref);
    return translateWrite(*t, r, pref);
}

} // namespace rest
