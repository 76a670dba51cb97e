#pragma once

// The user's tag library, kept by the backend: suggestions for a project and
// a typed query (cached per project and query), the reporting of used tags,
// and the tags the user asked not to be suggested again (hidden tags). One
// process-wide instance, ShotTagLibrary::instance(); tests make their own
// over their own backend client.
//
// Every call is best-effort: no failure is shown, counted in SyncStatus or
// logged; a failed request leaves the local state as it was. All text goes
// through the tag rules (cloudsync/TagText.h).
//
// reset() (sign-out) forgets everything and cancels the loads and fetches in
// flight: an answer meant for the previous account is never applied.
//
// Main thread only.

#include "foundation/Async.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; }

namespace cloudsync {

class ShotTagLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hiddenLoaded READ hiddenLoaded NOTIFY hiddenLoadedChanged)
public:
    struct HiddenEntry
    {
        QString tag;                      // as stored on the backend
        std::optional<QString> hiddenAt;  // as the backend sent it
        bool operator==(const HiddenEntry &) const = default;
    };

    static ShotTagLibrary &instance();
    // A library over the given client (the shared client when null).
    explicit ShotTagLibrary(backend::client::BackendClient *client, QObject *parent = nullptr);

    // Lower-case forms of the normalised hidden tags.
    QSet<QString> hidden() const { return m_hidden; }
    // The hidden tags as the backend listed them, in its order.
    QList<HiddenEntry> hiddenEntries() const { return m_hiddenEntries; }
    // A load of the hidden tags succeeded since start or the last reset.
    bool hiddenLoaded() const { return m_hiddenLoaded; }
    // A load is in flight.
    bool hiddenLoading() const;
    QHash<QString, QStringList> remoteCache() const { return m_remoteCache; }

    void setHidden(const QSet<QString> &v);
    void setHiddenEntries(const QList<HiddenEntry> &v);
    void setHiddenLoaded(bool v);
    void setRemoteCacheEntry(const QString &key, const QStringList &tags) { m_remoteCache.insert(key, tags); }

    // "<lower-case project id or empty>|<lower-case normalised query>".
    static QString cacheKey(const std::optional<QUuid> &project, const QString &query);

    // The cached suggestions of a query, without any request.
    std::optional<QStringList> cachedSuggestions(const std::optional<QUuid> &project, const QString &query) const;
    // The suggestions from the cache or from the backend ("get_shot_tag_suggestions"),
    // as the backend ordered them; none when the request fails.
    QCoro::Task<std::optional<QStringList>> fetchSuggestions(std::optional<QUuid> project, QString query);
    // Brings the hidden tags up to date ("get_hidden_shot_tags"). Without
    // force: nothing once loaded, and concurrent calls share one load.
    QCoro::Task<> loadHidden(bool force = false);
    // Reports tags put on a shot ("record_shot_tags", in the background):
    // they are no longer hidden, and the suggestion cache is emptied.
    void recordUse(const QStringList &tags);
    // Hides a tag locally (suggestions leave it out at once).
    void markHidden(const QString &tag);
    // Hides a tag locally and on the backend ("hide_shot_tag" with the
    // normalised tag), then reloads the hidden tags. True when the backend
    // accepted it.
    QCoro::Task<bool> hide(QString tag);
    // Restores a tag on the backend, then locally (its entry leaves the
    // list, whatever white space the stored spelling had). True when the
    // backend accepted it.
    QCoro::Task<bool> unhide(QString tag);

    // Forgets the user's hidden tags and suggestions (sign-out) and cancels
    // every load and fetch in flight.
    void reset();

Q_SIGNALS:
    void hiddenChanged();
    void hiddenEntriesChanged();
    void hiddenLoadedChanged();

private:
    backend::client::BackendClient *client() const;
    QCoro::Task<> runLoad(quint64 generation, foundation::CancellationToken token);
    void removeHidden(const QSet<QString> &keys);
    // A tag hidden or brought back here while a load is on its way.
    void noteLocalChange(const QString &key, bool hidden);
    // Empties the suggestion cache; an answer asked for before is no longer
    // kept in it.
    void clearRemoteCache();

    backend::client::BackendClient *m_client = nullptr;
    QSet<QString> m_hidden;
    QList<HiddenEntry> m_hiddenEntries;
    bool m_hiddenLoaded = false;
    QHash<QString, QStringList> m_remoteCache;
    // Bumped by every emptying of the cache: a suggestion list asked for
    // before a tag was used, hidden or brought back is the backend's list
    // from before that change, and stays out of the cache.
    quint64 m_cacheEpoch = 0;
    // Loads in flight by number; the number of the one new calls join.
    foundation::SharedOperations<quint64, void> m_loads;
    std::optional<quint64> m_loadingKey;
    quint64 m_loadCounter = 0;
    // Bumped by reset(): work started before is neither applied nor cached.
    quint64 m_generation = 0;
    // A load answers with the hidden tags as the backend held them when it
    // was sent: what was hidden or brought back here since (numbered) is
    // laid over its answer. Kept while a load runs.
    struct LocalChange
    {
        quint64 number;
        QString key;
        bool hidden;
    };
    QList<LocalChange> m_localChanges;
    quint64 m_changeCount = 0;
    int m_loadsRunning = 0;
    foundation::CancellationToken m_token;
};

} // namespace cloudsync
