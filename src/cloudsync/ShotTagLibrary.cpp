#include "cloudsync/ShotTagLibrary.h"

namespace cloudsync {

ShotTagLibrary &ShotTagLibrary::instance()
{
    static ShotTagLibrary *instance = new ShotTagLibrary;
    return *instance;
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

void ShotTagLibrary::reset()
{
    setHidden({});
    setHiddenEntries({});
    setHiddenLoaded(false);
    m_remoteCache.clear();
}

} // namespace cloudsync
