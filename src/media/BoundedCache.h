#pragma once

// A thread-safe cache by text key with a count limit and a total cost limit
// (0 = no limit of that kind). The least recently used entries go first when
// a limit is passed; an entry whose own cost exceeds the cost limit is not
// kept at all. Values are handed out by copy (use implicitly shared or shared
// pointer values).

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <list>
#include <optional>

namespace media {

template <typename V>
class BoundedCache
{
public:
    BoundedCache(int countLimit, qint64 costLimit)
        : m_countLimit(countLimit)
        , m_costLimit(costLimit)
    {
    }

    std::optional<V> object(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_index.find(key);
        if (it == m_index.end())
            return std::nullopt;
        m_order.splice(m_order.begin(), m_order, *it); // most recently used first
        return (*it)->value;
    }

    // The values whose keys match (copies, without touching their place
    // in the order).
    template <typename Matches>
    QList<V> values(Matches keyMatches) const
    {
        QMutexLocker lock(&m_mutex);
        QList<V> out;
        for (const Entry &e : m_order)
            if (keyMatches(e.key))
                out.append(e.value);
        return out;
    }

    bool contains(const QString &key) const
    {
        QMutexLocker lock(&m_mutex);
        return m_index.contains(key);
    }

    void setObject(const QString &key, V value, qint64 cost = 0)
    {
        QMutexLocker lock(&m_mutex);
        removeLocked(key);
        if (m_costLimit > 0 && cost > m_costLimit)
            return;
        m_order.push_front(Entry{key, std::move(value), cost});
        m_index.insert(key, m_order.begin());
        m_totalCost += cost;
        evictLocked();
    }

    void remove(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        removeLocked(key);
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_order.clear();
        m_index.clear();
        m_totalCost = 0;
    }

    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_index.size());
    }
    qint64 totalCost() const
    {
        QMutexLocker lock(&m_mutex);
        return m_totalCost;
    }
    int countLimit() const { return m_countLimit; }
    qint64 costLimit() const { return m_costLimit; }

private:
    struct Entry
    {
        QString key;
        V value;
        qint64 cost;
    };
    using List = std::list<Entry>;

    void removeLocked(const QString &key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return;
        m_totalCost -= (*it)->cost;
        m_order.erase(*it);
        m_index.erase(it);
    }

    void evictLocked()
    {
        while (!m_order.empty()
               && ((m_countLimit > 0 && int(m_order.size()) > m_countLimit)
                   || (m_costLimit > 0 && m_totalCost > m_costLimit))) {
            const Entry &last = m_order.back();
            m_totalCost -= last.cost;
            m_index.remove(last.key);
            m_order.pop_back();
        }
    }

    mutable QMutex m_mutex;
    int m_countLimit;
    qint64 m_costLimit;
    qint64 m_totalCost = 0;
    List m_order;
    QHash<QString, typename List::iterator> m_index;
};

} // namespace media
