#pragma once

// Where the signed-in session is kept between launches: the platform's
// secure store (Secret Service through QtKeychain). Where no secure store
// runs, the session lives in memory only; it is never written to a file.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace foundation {
class Settings;
}

namespace backend::client {

class SessionStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<std::optional<QByteArray>> load() = 0;
    virtual QCoro::Task<> save(QByteArray data) = 0;
    virtual QCoro::Task<> remove() = 0;
};

class MemorySessionStore : public SessionStore
{
    Q_OBJECT
public:
    using SessionStore::SessionStore;
    QCoro::Task<std::optional<QByteArray>> load() override;
    QCoro::Task<> save(QByteArray data) override;
    QCoro::Task<> remove() override;

private:
    std::optional<QByteArray> m_data;
};

// Secure store entry `service`/`key`; keeps an in-memory copy and falls back
// to it alone when the secure store reports an error or does not answer
// within the time-out (a keyring waiting for its password): the session is
// then kept in memory for this run.
//
// A removal is also marked in the settings (a plain flag, nothing of the
// entry): the keyring may never carry the removal out (locked until the
// application quits), and the next start must not take up the entry it
// still holds then. The mark goes once a later entry is in the keyring.
class KeychainSessionStore : public SessionStore
{
    Q_OBJECT
public:
    // `settings`: where the removal mark is kept (Settings::instance() by
    // default).
    KeychainSessionStore(QString service, QString key, QObject *parent = nullptr,
                         foundation::Settings *settings = nullptr);
    QCoro::Task<std::optional<QByteArray>> load() override;
    QCoro::Task<> save(QByteArray data) override;
    QCoro::Task<> remove() override;

    bool secureStoreAvailable() const { return m_available; }
    // How long one request to the secure store may take (default 10 s).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Settings key of the removal mark.
    QString removalMarkKey() const;

private:
    bool removalMarked() const;
    // Asks the keyring to delete the entry; nobody waits for the answer.
    void deleteInBackground();

    QString m_service;
    QString m_key;
    foundation::Settings *m_settings;
    bool m_available = true;
    // The keyring may hold an entry: one was read or written, a write went
    // unanswered (it may still land later), or a read went unanswered (the
    // entry of an earlier launch may be there). A sign-out then asks the keyring
    // to delete it even in memory-only mode, so that the next launch does not
    // restore a session that was signed out.
    bool m_keyringMayHoldEntry = false;
    int m_timeoutMs = 10000;
    // Counts removals: a write clears the removal mark only when no removal
    // came after it.
    quint64 m_removals = 0;
    std::optional<QByteArray> m_memory;
};

} // namespace backend::client
