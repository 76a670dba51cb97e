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
// Runs a keychain job and waits for it; false when the job failed or gave
// no answer within `timeoutMs`. A job still running then (the keyring may
// be asking the user for its password) is never deleted under its feet:
// it is let go, finishes on its own and deletes itself afterwards.
QCoro::Task<bool> runJob(QKeychain::Job *job, int timeoutMs, QKeychain::Error *errorOut = nullptr)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // never a plain file
    QPointer<QKeychain::Job> guard(job);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    co_await SignalWaiter(job, &QKeychain::Job::finished, timeoutMs);
    if (!guard)
        co_return false;
    if (!*finished) {
        job->setParent(nullptr);
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        if (errorOut)
            *errorOut = QKeychain::OtherError;
        qCInfo(lcClient, "Session store: the secure store did not answer in time.");
        co_return false;
    }
    const auto err = job->error();
    if (errorOut)
        *errorOut = err;
    job->deleteLater();
    co_return err == QKeychain::NoError;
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
    auto *job = new QKeychain::ReadPasswordJob(m_service, this);
    job->setKey(m_key);
    QKeychain::Error err = QKeychain::NoError;
    const bool ok = co_await runJob(job, m_timeoutMs, &err);
    if (ok) {
        m_memory = job->binaryData();
    } else if (err != QKeychain::EntryNotFound) {
        // No secure store here: keep the session in memory for this run.
        m_available = false;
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
    auto *job = new QKeychain::WritePasswordJob(m_service, this);
    job->setKey(m_key);
    job->setBinaryData(data);
    if (!co_await runJob(job, m_timeoutMs))
        m_available = false;
}

QCoro::Task<> KeychainSessionStore::remove()
{
    m_memory.reset();
    if (!m_available)
        co_return;
    auto *job = new QKeychain::DeletePasswordJob(m_service, this);
    job->setKey(m_key);
    QKeychain::Error err = QKeychain::NoError;
    if (!co_await runJob(job, m_timeoutMs, &err) && err != QKeychain::EntryNotFound)
        m_available = false;
}

} // namespace backend::client
