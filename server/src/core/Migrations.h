#pragma once

#include <QString>

class Database;

// Applies every server/sql/*.sql file in name order, each once and in its
// own transaction, recording it in korvana_meta.migrations.
bool applyMigrations(Database &db, const QString &sqlDir, QString *error);
