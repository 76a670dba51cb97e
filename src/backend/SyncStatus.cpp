/*
 * Keeps the state of background synchronisation and announces its changes. Error text, error time
 * and success time each pass through a setter that then calls updateUnresolved(), so the derived
 * flag is announced only when it flips. Error and notice texts may be kept as functions, to be
 * worded again after a language change.
 */
#include "backend/SyncStatus.h"

#include "foundation/LanguagePreferences.h"

namespace backend {

SyncStatus &SyncStatus::instance()
{
    static SyncStatus *instance = new SyncStatus;
    return *instance;
}

void SyncStatus::setLastError(const std::optional<QString> &v)
{
    // Without this, the next language change would replace the new text with the old wording.
    m_lastErrorWording = nullptr;
    storeLastError(v);
}

void SyncStatus::setLastErrorWording(std::function<QString()> wording)
{
    if (!wording) {
        setLastError(std::nullopt);
        return;
    }
    // Connects once per object; repeated connections would reword the error several times per
    // change.
    if (!m_followsLanguage) {
        m_followsLanguage = true;
        connect(&foundation::LanguagePreferences::instance(), &foundation::LanguagePreferences::languageChanged, this,
                &SyncStatus::rewordLastError);
    }
    const QString text = wording();
    m_lastErrorWording = std::move(wording);
    storeLastError(text);
}

void SyncStatus::rewordLastError()
{
    if (m_lastErrorWording)
        storeLastError(m_lastErrorWording());
}

void SyncStatus::storeLastError(const std::optional<QString> &v)
{
    // A repeated failure with the same text stops here; its newer time, set separately, can still
    // make it unresolved.
    if (v == m_lastError)
        return;
    m_lastError = v;
    Q_EMIT lastErrorChanged();
    updateUnresolved();
}

void SyncStatus::setLastErrorAt(const std::optional<QDateTime> &v)
{
    if (v == m_lastErrorAt)
        return;
    m_lastErrorAt = v;
    Q_EMIT lastErrorAtChanged();
    updateUnresolved();
}

void SyncStatus::setLastSuccessAt(const std::optional<QDateTime> &v)
{
    if (v == m_lastSuccessAt)
        return;
    m_lastSuccessAt = v;
    Q_EMIT lastSuccessAtChanged();
    updateUnresolved();
}

void SyncStatus::setActiveOperations(qint64 v)
{
    if (v == m_activeOperations)
        return;
    m_activeOperations = v;
    Q_EMIT activeOperationsChanged();
}

void SyncStatus::beginOperation()
{
    ++m_activeOperations;
    Q_EMIT activeOperationsChanged();
}

void SyncStatus::endOperation(bool success)
{
    // An unmatched end at 0 stays at 0 and notifies nobody.
    setActiveOperations(qMax<qint64>(m_activeOperations - 1, 0));
    if (success)
        setLastSuccessAt(QDateTime::currentDateTimeUtc());
}

void SyncStatus::postNotice(const QString &text)
{
    postNotice([text] { return text; });
}

void SyncStatus::postNotice(std::function<QString()> wording)
{
    if (!wording)
        return;
    const QString text = wording();
    // Stored before the signal, so a slot that calls lastNotice() gets this notice.
    m_lastNotice = std::move(wording);
    Q_EMIT noticePosted(text);
}

std::optional<QString> SyncStatus::lastNotice() const
{
    if (!m_lastNotice)
        return std::nullopt;
    return m_lastNotice();
}

bool SyncStatus::hasUnresolvedError() const
{
    if (!m_lastError || !m_lastErrorAt)
        return false;
    // An error at 10:00 is resolved by a success at 10:05, and also by one at exactly 10:00.
    return !m_lastSuccessAt || *m_lastErrorAt > *m_lastSuccessAt;
}

void SyncStatus::updateUnresolved()
{
    const bool now = hasUnresolvedError();
    if (now == m_unresolved)
        return;
    m_unresolved = now;
    Q_EMIT hasUnresolvedErrorChanged();
}

void SyncStatus::clearForSignOut()
{
    // The text goes first: clearing the success time while an older error stood would briefly
    // report it as unresolved.
    setLastError(std::nullopt);
    setLastErrorAt(std::nullopt);
    setLastSuccessAt(std::nullopt);
    m_lastNotice = {};
}

} // namespace backend

#include "moc_SyncStatus.cpp"
