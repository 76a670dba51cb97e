#include "backend/client/SessionStore.h"

#include "backend/client/Logging.h"

#include <QDebug>
#include <QPointer>

#include <memory>
#include <qt6keychain/keychain.h>
#include "foundation/Settings.h"
#include "foundation/SignalWaiter.h"

using namespace foundation;

namespace backend::client {

QCoro::Task<std::optional<QByteArray>> MemorySessionStore::load()
{
    // Copies: GCC 12 moves from the operand of co_return even for members.
    const std::optional<QByteArray> data = m_data;
    co_return data;
}

QCoro::Task<> MemorySessionStore::save(QByteArray data)
{
    m_data = std::move(data);
    co_return;
}

QCoro::Task<> MemorySessionStore::remove()
{
    m_data.reset();
    co_return;
}

KeychainSessionStore::KeychainSessionStore(QString service, QString key, QObject *parent, Settings *settings)
    : SessionStore(parent), m_service(std::move(service)), m_key(std::move(key)),
      m_settings(settings ? settings : &Settings::instance())
{
}

QString KeychainSessionStore::removalMarkKey() const
{
    return QStringLiteral("keyring.removed/") + m_service + u'/' + m_key;
}

bool KeychainSessionStore::removalMarked() const
{
    return m_settings->boolean(removalMarkKey());
}

void KeychainSessionStore::deleteInBackground()
{
    // The keyring runs its jobs in order: this delete comes after any write
    // still waiting there. It deletes itself when it is done.
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_key);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->start();
}

namespace {
// What a keychain job answered, copied out of the job as it finished.
struct KeychainAnswer
{
    bool answered = false; // false: no answer within the time-out
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;       // a read's value
    bool ok() const { return answered && error == QKeychain::NoError; }
};

// Runs a keychain job and waits for its answer at most `timeoutMs`. The job
// has no parent and is never deleted while it runs (the keyring may be
// asking the user for its password for minutes): it deletes itself once it
// has finished, whether anybody still waits for it or not. Nothing here
// touches the job after the wait.
QCoro::Task<KeychainAnswer> runKeychainJob(QKeychain::Job *job, int timeoutMs)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain file
    auto answer = std::make_shared<KeychainAnswer>();
    QObject::connect(job, &QKeychain::Job::finished, job, [answer, job] {
        answer->answered = true;
        answer->error = job->error();
        if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            answer->data = read->binaryData();
        job->deleteLater();
    });
    job->start();
    if (!answer->answered)
        co_await SignalWaiter(job, &QKeychain::Job::finished, timeoutMs);
    if (!answer->answered)
        qCInfo(lcClient, "Session store: the secure store did not answer in time.");
    co_return *answer;
}
} // namespace

QCoro::Task<std::optional<QByteArray>> KeychainSessionStore::load()
{
    // Results are returned from locals: GCC 12 moves from the operand of
    // co_return even when it is a member.
    std::optional<QByteArray> result;
    if (!m_available) {
        result = m_memory;
        co_return result;
    }
    QPointer<KeychainSessionStore> self(this);
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_key);
    const KeychainAnswer answer = co_await runKeychainJob(job, m_timeoutMs);
    if (!self)
        co_return result;
    if (answer.ok()) {
        m_keyringMayHoldEntry = true;
        if (!removalMarked()) {
            m_memory = answer.data;
        } else if (!m_memory) {
            // Removed in an earlier run, but the keyring did not carry the
            // removal out before the application quit (it was locked): the
            // entry is not taken up, and the keyring is asked again to
            // delete it.
            qCInfo(lcClient, "Session store: an entry removed earlier is still in the secure store; it is deleted.");
            deleteInBackground();
        }
    } else if (!answer.answered || answer.error != QKeychain::EntryNotFound) {
        // No secure store here, or none that answers: keep the session in
        // memory for this run.
        m_available = false;
        // A keyring that did not answer in time (locked, its password prompt
        // still open) may hold the session of an earlier launch: a sign-out
        // in this run must have it deleted there too, or the next launch
        // would sign that account in again.
        if (!answer.answered)
            m_keyringMayHoldEntry = true;
        qCInfo(lcClient, "Session store: no secure store available; the session is kept in memory only.");
    }
    result = m_memory;
    co_return result;
}

QCoro::Task<> KeychainSessionStore::save(QByteArray data)
{
    m_memory = data;
    if (!m_available)
        co_return;
    const quint64 removals = m_removals;
    QPointer<KeychainSessionStore> self(this);
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_key);
    job->setBinaryData(data);
    const KeychainAnswer answer = co_await runKeychainJob(job, m_timeoutMs);
    if (!self)
        co_return;
    if (answer.ok() || !answer.answered)
        m_keyringMayHoldEntry = true;
    if (!answer.ok())
        m_available = false;
    // The keyring holds this entry now, and no removal came after it: the
    // next start takes it up. (A write kept in memory only leaves the mark:
    // the keyring may still hold an entry removed before.)
    if (answer.ok() && removals == m_removals)
        m_settings->remove(removalMarkKey());
}

QCoro::Task<> KeychainSessionStore::remove()
{
    m_memory.reset();
    ++m_removals;
    // Marked before the keyring is asked, and written at once: the
    // application may quit before the keyring answers (or ever runs the
    // delete).
    m_settings->setBool(removalMarkKey(), true);
    m_settings->sync();
    if (!m_available) {
        if (m_keyringMayHoldEntry)
            deleteInBackground();
        co_return;
    }
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_key);
    QPointer<KeychainSessionStore> self(this);
    const KeychainAnswer answer = co_await runKeychainJob(job, m_timeoutMs);
    if (!self)
        co_return;
    if (answer.ok() || answer.error == QKeychain::EntryNotFound)
        m_keyringMayHoldEntry = false;
    else
        m_available = false;
}

} // namespace backend::client

#include "moc_SessionStore.cpp"
