#pragma once

// The user's tag library on this machine: hidden tags and cached tag
// suggestions. One process-wide instance, ShotTagLibrary::shared().

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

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

    QSet<QString> hidden() const { return m_hidden; }
    QList<HiddenEntry> hiddenEntries() const { return m_hiddenEntries; }
    bool hiddenLoaded() const { return m_hiddenLoaded; }
    bool hiddenLoading() const { return m_hiddenLoading; }
    QHash<QString, QStringList> remoteCache() const { return m_remoteCache; }

    void setHidden(const QSet<QString> &v);
    void setHiddenEntries(const QList<HiddenEntry> &v);
    void setHiddenLoaded(bool v);
    void setHiddenLoading(bool v) { m_hiddenLoading = v; }
    void setRemoteCacheEntry(const QString &key, const QStringList &tags) { m_remoteCache.insert(key, tags); }

    // Forgets the user's hidden tags and suggestions (sign-out). A load that
    // is running is neither cancelled nor cleared.
    void reset();

Q_SIGNALS:
    void hiddenChanged();
    void hiddenEntriesChanged();
    void hiddenLoadedChanged();

private:
    ShotTagLibrary() = default;

    QSet<QString> m_hidden;
    QList<HiddenEntry> m_hiddenEntries;
    bool m_hiddenLoaded = false;
    bool m_hiddenLoading = false;
    QHash<QString, QStringList> m_remoteCache;
};

} // namespace cloudsync
