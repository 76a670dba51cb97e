#pragma once

// The idea-inbox list cache: the last list the idea inbox received, per
// account, kept in memory and in the folder "IdeaInboxListCache" of the
// application's data folder, so that the inbox can show it at once while it
// loads. purge() removes both when the account leaves the machine (sign-out,
// account deletion).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace media {

class IdeaInboxListCache
{
public:
    struct Memory
    {
        std::optional<QByteArray> list;       // the cached list as received
        std::optional<QString> key;           // whose list it is
        std::optional<QDateTime> storedAt;    // when it was cached
    };

    // Largest list kept (a larger one is not cached).
    static constexpr qint64 maxListBytes = 8ll * 1024 * 1024;

    static Memory &memory();
    // <application data folder>/IdeaInboxListCache, empty when the folder
    // cannot be located.
    static QString cacheDirectory();

    // Keeps the list of an account (key: the account id) in memory and on
    // disk (written atomically). False when it could not be written to disk.
    static bool store(const QString &key, const QByteArray &list);
    // The list of the account: from memory when it is the same account,
    // else from disk; none when there is none.
    static std::optional<QByteArray> load(const QString &key);

    // Forgets the in-memory list and removes the cached folder; never fails.
    static void purge();

private:
    static QString fileFor(const QString &key);
};

} // namespace media
