/*
 * Brings a database up to the set of SQL files in one folder, using a table in that database to
 * remember which names have run. The table is created first, in a step of its own, before any file
 * is looked up in it. The first failure ends the run with false and a text in *error, while files
 * finished before it stay applied.
 */
#include "core/Migrations.h"

#include "core/Db.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>

bool applyMigrations(Database &db, const QString &sqlDir, QString *error)
{
    // The name is both order and key: "10.sql" sorts before "9.sql", and an edited file whose name
    // is already recorded is not run again.
    const QStringList files = QDir(sqlDir).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        *error = QStringLiteral("no migrations found in %1").arg(sqlDir);
        return false;
    }
    try {
        db.runPrivileged([](Tx &tx) {
            // Serialises concurrent starts against the same database.
            tx.exec("select pg_advisory_xact_lock(727274)");
            tx.exec("create schema if not exists korvana_meta");
            tx.exec("create table if not exists korvana_meta.migrations ("
                    " name text primary key, applied_at timestamptz not null default now())");
        });
        for (const QString &name : files) {
            QFile f(QDir(sqlDir).filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read migration %1").arg(name);
                return false;
            }
            const QByteArray sql = f.readAll();
            bool applied = false;
            try {
                db.runPrivileged([&](Tx &tx) {
                    // The lock ends with its transaction, so each file takes it anew. It must come
                    // before the lookup, or two starts could both find the name absent and run the
                    // script twice.
                    tx.exec("select pg_advisory_xact_lock(727274)");
                    if (tx.exec("select 1 from korvana_meta.migrations where name = $1", {name}).rowCount() > 0)
                        return;
                    tx.connection().execScript(sql);
                    // Shares the script's transaction, so a script that fails leaves no record and
                    // is tried again on the next run.
                    tx.exec("insert into korvana_meta.migrations(name) values ($1)", {name});
                    applied = true;
                });
            } catch (const DbError &e) {
                *error = QStringLiteral("migration %1 failed: %2 %3%4")
                             .arg(name, QString::fromLatin1(e.error.sqlstate), e.error.message,
                                  e.error.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.error.detail));
                return false;
            }
            if (applied)
                klog::info(QStringLiteral("applied migration %1").arg(name));
        }
    } catch (const DbError &e) {
        *error = QStringLiteral("migrations: %1").arg(e.error.message);
        return false;
    }
    return true;
}
