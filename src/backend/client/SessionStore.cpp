#include "backend/client/SessionStore.h"

#include "backend/client/Logging.h"

#include <QDebug>
#include <QPointer>

#include <memory>
#include <qt6keychain/keychain.h>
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

KeychainSessionStore::KeychainSessionStore(QString service, QString key, QObject *parent)
    : SessionStore(parent), m_service(std::move(service)), m_key(std::move(key))
{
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
        m_memory = answer.data;
        m_keyringMayHoldEntry = true;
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
}

QCoro::Task<> KeychainSessionStore::remove()
{
    m_memory.reset();
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_key);
    if (!m_available) {
        if (!m_keyringMayHoldEntry) {
            delete job;
            co_return;
        }
        // The keyring runs its jobs in order: this delete comes after any
        // write still waiting there. Nobody waits for it; it deletes itself
        // when it is done.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        job->start();
        co_return;
    }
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
