/*
 * Keeps hidden tags and cached suggestions in memory and reconciles them with a backend that
 * answers later. Loads and fetches note counters before they suspend and compare them on return,
 * so that an answer overtaken by a reset is dropped, one overtaken by a cache clearing stays
 * uncached, and one overtaken by a local hide or restore is corrected. Tags are compared by
 * tagKey(normalizeTag(...)), so spellings that normalise alike count as one tag. Hidden tags flow
 * from loadHidden() through runLoad() to the setters, which signal only real changes.
 */
#include "cloudsync/ShotTagLibrary.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/TagText.h"
#include "foundation/Text.h"

#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>

using namespace backend::client;
using namespace foundation;

namespace cloudsync {

namespace {

// Holds its own copies of the arguments, since recordUse() returns without awaiting it. Backend
// errors are caught here because no caller is waiting to receive them.
QCoro::Task<> reportUse(QPointer<BackendClient> client, QStringList tags, CancellationToken token)
{
    if (!client)
        co_return;
    try {
        const QJsonObject params{{QString::fromLatin1("p_tags"), QJsonArray::fromStringList(tags)}};
        co_await client->rpc(QString::fromLatin1("record_shot_tags"), params,
                             token);
    } catch (const BackendError &) {
    }
}

} // namespace

ShotTagLibrary &ShotTagLibrary::instance()
{
    // Created on first use and never deleted, so it is not destroyed during static teardown at
    // exit. The null client makes client() look up the shared one at each call.
    static ShotTagLibrary *instance = new ShotTagLibrary(nullptr);
    return *instance;
}

ShotTagLibrary::ShotTagLibrary(BackendClient *client, QObject *parent)
    : QObject(parent), m_client(client)
{
}

BackendClient *ShotTagLibrary::client() const
{
    return m_client ? m_client : BackendClient::instance();
}

bool ShotTagLibrary::hiddenLoading() const
{
    return m_loadingKey && m_loads.isRunning(*m_loadingKey);
}

void ShotTagLibrary::setHidden(const QSet<QString> &v)
{
    if (v == m_hidden)
        return;
    m_hidden = v;
    Q_EMIT hiddenChanged();
}

void ShotTagLibrary::setHiddenEntries(const QList<HiddenEntry> &v)
{
    if (v == m_hiddenEntries)
        return;
    m_hiddenEntries = v;
    Q_EMIT hiddenEntriesChanged();
}

void ShotTagLibrary::setHiddenLoaded(bool v)
{
    if (v == m_hiddenLoaded)
        return;
    m_hiddenLoaded = v;
    Q_EMIT hiddenLoadedChanged();
}

// Without a project the key starts with the bar, which keeps those suggestions apart from any
// project's. Queries that normalise to the same text share one entry.
QString ShotTagLibrary::cacheKey(const std::optional<QUuid> &project, const QString &query)
{
    const QString p = project ? text::uuidLower(*project) : QString();
    return p + u'|' + tagKey(normalizeTag(query));
}

std::optional<QStringList> ShotTagLibrary::cachedSuggestions(const std::optional<QUuid> &project,
                                                             const QString &query) const
{
    const auto it = m_remoteCache.constFind(cacheKey(project, query));
    if (it == m_remoteCache.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<QStringList>> ShotTagLibrary::fetchSuggestions(std::optional<QUuid> project, QString query)
{
    const QString key = cacheKey(project, query);
    if (const auto it = m_remoteCache.constFind(key); it != m_remoteCache.constEnd())
        co_return *it;
    QJsonObject params{{QStringLiteral("p_query"), tagKey(normalizeTag(query))}};
    if (project)
        params.insert(QStringLiteral("p_project"), text::uuidLower(*project));
    QPointer<ShotTagLibrary> self(this);
    // Both counters are read before the request goes out. A changed generation discards the
    // answer; a changed epoch alone still hands it to the caller but keeps it out of the cache.
    // Epoch 3 here and 4 on return means the cache was emptied once in between.
    const quint64 generation = m_generation;
    const quint64 epoch = m_cacheEpoch;
    QStringList tags;
    try {
        const QJsonValue answer = co_await client()->rpc(QString::fromLatin1("get_shot_tag_suggestions"), params, m_token);
        if (!answer.isArray())
            co_return std::nullopt;
        for (const QJsonValue &row : answer.toArray()) {
            const QJsonValue tag = row.toObject().value(QLatin1String("tag"));
            if (!row.isObject() || !tag.isString())
                co_return std::nullopt;
            tags.append(tag.toString());
        }
    } catch (const BackendError &) {
        co_return std::nullopt;
    }
    // self is tested first: the library may have been destroyed during the await, and m_generation
    // could then not be read.
    if (!self || generation != m_generation)
        co_return std::nullopt; // signed out meanwhile: nothing for the next account
    if (epoch == m_cacheEpoch)
        m_remoteCache.insert(key, tags);
    co_return tags;
}

QCoro::Task<> ShotTagLibrary::loadHidden(bool force)
{
    if (m_hiddenLoaded && !force)
        co_return;
    if (!force && m_loadingKey && m_loads.isRunning(*m_loadingKey)) {
        const quint64 key = *m_loadingKey;
        // The empty start function ensures that this branch never sends a request of its own; it
        // only waits on the load found running.
        const std::function<QCoro::Task<>()> nothing = []() -> QCoro::Task<> { co_return; };
        co_await m_loads.join(key, nothing);
        co_return;
    }
    const quint64 key = ++m_loadCounter;
    m_loadingKey = key;
    QPointer<ShotTagLibrary> self(this);
    const quint64 generation = m_generation;
    const CancellationToken token = m_token;
    const std::function<QCoro::Task<>()> start = [this, generation, token] { return runLoad(generation, token); };
    co_await m_loads.join(key, start);
    // A forced load may have taken over m_loadingKey meanwhile. If load 1 ends after load 2 began,
    // the key is 2 and must stay, or later calls could not join load 2.
    if (self && m_loadingKey == key)
        m_loadingKey.reset();
}

QCoro::Task<> ShotTagLibrary::runLoad(quint64 generation, CancellationToken token)
{
    QPointer<ShotTagLibrary> self(this);
    // Separates the local changes this request predates from those it follows. With m_changeCount
    // at 4 here, change 5 is laid over the answer below, while changes up to 4 are left to what
    // the backend says.
    const quint64 sentAfter = m_changeCount;
    ++m_loadsRunning;
    // Runs on every way out, early returns included. The changes are dropped only when the last
    // load ends, because an overlapping load may still need them.
    const auto finished = qScopeGuard([self] {
        if (self && --self->m_loadsRunning == 0)
            self->m_localChanges.clear();
    });
    QList<HiddenEntry> entries;
    try {
        const QJsonValue answer = co_await client()->rpc(QString::fromLatin1("get_hidden_shot_tags"), {}, token);
        if (!answer.isArray())
            co_return;
        for (const QJsonValue &v : answer.toArray()) {
            const QJsonObject row = v.toObject();
            const QJsonValue tag = row.value(QLatin1String("tag"));
            const QJsonValue at = row.value(QLatin1String("hidden_at"));
            if (!v.isObject() || !tag.isString() || !(at.isString() || at.isNull() || at.isUndefined()))
                co_return; // one bad row fails the whole load
            entries.append({tag.toString(), at.isString() ? std::optional<QString>(at.toString()) : std::nullopt});
        }
    } catch (const BackendError &) {
        co_return;
    }
    if (!self || generation != m_generation || token.isCancelled())
        co_return;
    QSet<QString> keys;
    for (const HiddenEntry &e : std::as_const(entries))
        keys.insert(tagKey(normalizeTag(e.tag)));
    for (const LocalChange &c : std::as_const(m_localChanges)) {
        if (c.number <= sentAfter)
            continue;
        // A tag hidden meanwhile adds a key but no entry, as the stored spelling and time come
        // from the backend. A restored tag leaves both collections.
        if (c.hidden) {
            keys.insert(c.key);
        } else {
            keys.remove(c.key);
            entries.removeIf([&c](const HiddenEntry &e) { return tagKey(normalizeTag(e.tag)) == c.key; });
        }
    }
    // The loaded flag is set last, so a slot directly connected to its signal already sees the new
    // entries and keys.
    setHiddenEntries(entries);
    setHidden(keys);
    setHiddenLoaded(true);
}

// With no load running there is no pending answer to correct, so nothing is recorded and the count
// does not move.
void ShotTagLibrary::noteLocalChange(const QString &key, bool hidden)
{
    if (m_loadsRunning > 0)
        m_localChanges.append({++m_changeCount, key, hidden});
}

void ShotTagLibrary::removeHidden(const QSet<QString> &keys)
{
    // Keys are noted even when they are not hidden here, since a running load may still bring them
    // in.
    for (const QString &k : keys)
        noteLocalChange(k, false);
    QSet<QString> hidden = m_hidden;
    for (const QString &k : keys)
        hidden.remove(k);
    setHidden(hidden);
    QList<HiddenEntry> entries;
    for (const HiddenEntry &e : std::as_const(m_hiddenEntries)) {
        if (!keys.contains(tagKey(normalizeTag(e.tag))))
            entries.append(e);
    }
    setHiddenEntries(entries);
}

void ShotTagLibrary::recordUse(const QStringList &tags)
{
    const QStringList normalized = normalizeTags(tags);
    if (normalized.isEmpty())
        return;
    QSet<QString> keys;
    for (const QString &t : normalized)
        keys.insert(tagKey(t));
    removeHidden(keys);
    clearRemoteCache();
    // Reported in the background; the answer and any failure are dropped.
    reportUse(client(), normalized, m_token);
}

void ShotTagLibrary::markHidden(const QString &tag)
{
    const QString key = tagKey(normalizeTag(tag));
    if (key.isEmpty())
        return;
    noteLocalChange(key, true);
    QSet<QString> hidden = m_hidden;
    hidden.insert(key);
    setHidden(hidden);
    clearRemoteCache();
}

QCoro::Task<bool> ShotTagLibrary::hide(QString tag)
{
    const QString normalized = normalizeTag(tag);
    if (normalized.isEmpty())
        co_return false;
    // Hidden before the request, so the effect does not wait for the network. The forced reload
    // below starts after this change and does not replay it: if the backend refused the tag, a
    // successful reload drops the key again unless the backend lists it.
    markHidden(normalized);
    QPointer<ShotTagLibrary> self(this);
    bool accepted = false;
    try {
        const QJsonObject params{{QString::fromLatin1("p_tag"), normalized}};
        co_await client()->rpc(QString::fromLatin1("hide_shot_tag"), params, m_token);
        accepted = true;
    } catch (const BackendError &) {
    }
    if (!self)
        co_return accepted;
    co_await loadHidden(true);
    co_return accepted;
}

// Works the other way round from hide(): local state changes only after the backend accepted. The
// tag is sent exactly as given, and only the local comparison normalises it. After a reset the
// result is still true, but the new state is left untouched.
QCoro::Task<bool> ShotTagLibrary::unhide(QString tag)
{
    QPointer<ShotTagLibrary> self(this);
    const quint64 generation = m_generation;
    try {
        const QJsonObject params{{QString::fromLatin1("p_tag"), tag}};
        co_await client()->rpc(QString::fromLatin1("unhide_shot_tag"), params, m_token);
    } catch (const BackendError &) {
        co_return false;
    }
    if (!self || generation != m_generation)
        co_return true;
    removeHidden({tagKey(normalizeTag(tag))});
    clearRemoteCache();
    co_return true;
}

void ShotTagLibrary::clearRemoteCache()
{
    m_remoteCache.clear();
    ++m_cacheEpoch;
}

void ShotTagLibrary::reset()
{
    // Requests in flight hold the old token, so it is cancelled before a fresh one replaces it for
    // later calls. The new generation also stops an answer that arrives despite the cancellation.
    // m_loadsRunning is left alone because each running load still decrements it.
    m_token.cancel();
    m_token = CancellationToken();
    ++m_generation;
    m_loadingKey.reset();
    m_localChanges.clear();
    setHidden({});
    setHiddenEntries({});
    setHiddenLoaded(false);
    clearRemoteCache();
}

} // namespace cloudsync

#include "moc_ShotTagLibrary.cpp"
