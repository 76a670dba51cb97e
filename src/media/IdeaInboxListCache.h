#pragma once

// The idea-inbox list cache: an in-memory copy of the last list and the
// folder "IdeaInboxListCache" in the application's data folder.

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

    static Memory &memory();
    // <application data folder>/IdeaInboxListCache, empty when the folder
    // cannot be located.
    static QString cacheDirectory();

    // Forgets the in-memory list and removes the cached folder; never fails.
    static void purge();
};

} // namespace media
