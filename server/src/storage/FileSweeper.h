#pragma once

// Removes the files of object rows deleted while the service runs. Rows go
// not only through the storage interface (which removes its files at once)
// but also by SQL: an account's deletion, a deleted project, a dissolved
// team, a replaced team picture. Each such deletion notes the ids it
// deleted (server/sql/0857) and says so on "storage_deleted_files"; the
// sweeper listens on a connection of its own, on a thread of its own, and
// removes the noted files that no object row names any more. It also looks
// at the list every `intervalMs`, for what it missed while disconnected.

#include <QString>
#include <QThread>

class Database;

namespace storage {

class FileSweeper : public QThread
{
public:
    FileSweeper(Database *db, QString objectsDir, int intervalMs, QObject *parent = nullptr);
    ~FileSweeper() override;

    // Removes the files of the deletions noted so far, the list's entries
    // with them; answers how many files went. Blocks; throws DbError.
    static int sweep(Database &db, const QString &objectsDir);

protected:
    void run() override;

private:
    Database *m_db;
    QString m_objectsDir;
    int m_intervalMs;
};

} // namespace storage
