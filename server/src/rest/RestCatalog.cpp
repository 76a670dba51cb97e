/*
 * Reads the exposed schema out of Postgres and turns it into the lookup tables that the REST
 * translation works from. The two query texts return plain text fields, with lists packed as JSON.
 * buildCatalog() takes the fetched rows by position, so the order of the select lists and the
 * indexes in that function must change together. The lookups hand out pointers into the catalog,
 * which stay good only while it lives unchanged.
 */
#include "rest/RestCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace rest {

// Gives four text fields per relation. Dropped columns stay in pg_attribute and are filtered out
// here. The key columns are sorted by their place in the index, not in the table, so a key
// declared (b, a) comes back as b, a. The last field is true for ordinary and partitioned tables
// and false for views, materialized views and foreign tables.
const char *const kTablesQuery = R"SQL(
select c.relname::text,
       coalesce((select json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, a.atttypmod))
                                 order by a.attnum)
                   from pg_attribute a
                  where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped), '[]')::text,
       coalesce((select json_agg(a.attname order by array_position(i.indkey::int2[], a.attnum))
                   from pg_index i
                   join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any (i.indkey)
                  where i.indrelid = c.oid and i.indisprimary), '[]')::text,
       (c.relkind in ('r', 'p'))::text
  from pg_class c
  join pg_namespace n on n.oid = c.relnamespace
 where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f')
)SQL";

// Gives seven text fields per function. Postgres leaves proallargtypes and proargmodes null when a
// function has input parameters only, so the types fall back to proargtypes and the modes to a row
// of 'i'. Functions returning trigger or internal types are left out, since they cannot be called
// from a query.
const char *const kFunctionsQuery = R"SQL(
with f as (
  select p.proname, p.pronargs, p.pronargdefaults, p.proretset, p.prorettype, p.provolatile, p.proargnames,
         coalesce(p.proallargtypes, string_to_array(p.proargtypes::text, ' ')::oid[]) as alltypes,
         coalesce(p.proargmodes,
                  array_fill('i'::"char", array[coalesce(array_length(p.proallargtypes, 1), p.pronargs)])) as modes
    from pg_proc p
    join pg_namespace n on n.oid = p.pronamespace
   where n.nspname = 'public' and p.prokind = 'f'
     and p.prorettype not in ('trigger'::regtype, 'event_trigger'::regtype, 'internal'::regtype)
)
select f.proname::text,
       coalesce((select json_agg(json_build_object('name', coalesce(f.proargnames[k], ''),
                                                   'type', format_type(f.alltypes[k], null),
                                                   'mode', f.modes[k]::text) order by k)
                   from generate_subscripts(f.alltypes, 1) k), '[]')::text,
       f.proretset::text,
       (f.prorettype = 'void'::regtype)::text,
       coalesce((select json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, a.atttypmod))
                                 order by a.attnum)
                   from pg_type t join pg_attribute a on a.attrelid = t.typrelid
                  where t.oid = f.prorettype and t.typtype = 'c' and a.attnum > 0 and not a.attisdropped), '[]')::text,
       f.pronargdefaults::text,
       f.provolatile::text
  from f
)SQL";

const Column *Table::column(const QString &n) const
{
    for (const Column &c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

const Table *Catalog::table(const QString &name) const
{
    auto it = tables.constFind(name);
    return it == tables.constEnd() ? nullptr : &it.value();
}

const QList<Function> *Catalog::functionOverloads(const QString &name) const
{
    auto it = functions.constFind(name);
    return it == functions.constEnd() ? nullptr : &it.value();
}

// Text that is not a JSON array gives an empty list, which buildCatalog() takes as "no row type".
static QList<Column> columnsFromJson(const QString &text)
{
    QList<Column> out;
    const QJsonArray arr = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue &v : arr) {
        const QJsonObject o = v.toObject();
        out.append({o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("type")).toString()});
    }
    return out;
}

Catalog buildCatalog(const CatalogRows &rows)
{
    Catalog cat;
    for (const QStringList &r : rows.tables) {
        // A row with too few fields is skipped, which keeps the fixed indexes below in range.
        if (r.size() < 4)
            continue;
        Table t;
        t.name = r[0];
        t.columns = columnsFromJson(r[1]);
        for (const QJsonValue &v : QJsonDocument::fromJson(r[2].toUtf8()).array())
            t.primaryKey.append(v.toString());
        t.insertable = r[3] == QLatin1String("true");
        cat.tables.insert(t.name, t);
    }
    for (const QStringList &r : rows.functions) {
        if (r.size() < 7)
            continue;
        Function f;
        f.name = r[0];
        QList<Column> outs;
        bool tableOuts = false;
        for (const QJsonValue &v : QJsonDocument::fromJson(r[1].toUtf8()).array()) {
            const QJsonObject o = v.toObject();
            const QString mode = o.value(QStringLiteral("mode")).toString();
            const QString name = o.value(QStringLiteral("name")).toString();
            const QString type = o.value(QStringLiteral("type")).toString();
            // Mode b (INOUT) counts on both sides: it is an argument to send and a column of the
            // result. A variadic parameter (v) is an ordinary input here.
            if (mode == QLatin1String("i") || mode == QLatin1String("b") || mode == QLatin1String("v"))
                f.args.append({name, type, false});
            if (mode == QLatin1String("o") || mode == QLatin1String("b") || mode == QLatin1String("t"))
                outs.append({name, type});
            if (mode == QLatin1String("t"))
                tableOuts = true;
        }
        // Postgres allows defaults only on the trailing inputs, so the count is marked from the
        // end: with three arguments and one default, args[2] gets the flag.
        const int defaults = r[5].toInt();
        for (int i = 0; i < defaults && i < f.args.size(); ++i)
            f.args[f.args.size() - 1 - i].hasDefault = true;
        f.returnsSet = r[2] == QLatin1String("true");
        f.returnsVoid = r[3] == QLatin1String("true");
        // A single OUT parameter makes a scalar result in Postgres, so it takes two to make a row.
        // TABLE(...) counts as a row even with one column. Otherwise the columns of a composite
        // return type decide, and without those the result stays scalar.
        if (tableOuts || outs.size() > 1) {
            f.resultColumns = outs;
            f.returnsComposite = true;
        } else {
            const QList<Column> rowType = columnsFromJson(r[4]);
            if (!rowType.isEmpty()) {
                f.resultColumns = rowType;
                f.returnsComposite = true;
            }
        }
        f.readOnly = r[6] == QLatin1String("s") || r[6] == QLatin1String("i");
        // Functions sharing a name are collected in one list, and the caller picks by argument
        // names.
        cat.functions[f.name].append(f);
    }
    return cat;
}

// Makes a name usable as one SQL identifier: a"b becomes "a""b".
QString quoteIdent(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace rest
