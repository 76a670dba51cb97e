/*
 * Keeps at most one account's store open and ties it to that account's id. openFor() closes
 * whatever else is open before it opens the file at storePath(), and close() emits aboutToClose()
 * while the store still exists, then drops it. m_store and m_account are set and cleared together.
 * removeAccount() reads the shots before it deletes the folder, because only they name the image
 * files that have to go too.
 */
#include "model/AccountStore.h"

#include "model/ModelSchema.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace store;

namespace model {

AccountStore::AccountStore(const QString &root, QObject *parent)
    : QObject(parent), m_root(root)
{
}

AccountStore::~AccountStore() = default;

QString AccountStore::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/accounts");
}

AccountStore &AccountStore::instance()
{
    // Created on first use and never deleted, so no static destructor tears it down at exit.
    static AccountStore *instance = new AccountStore();
    return *instance;
}

void AccountStore::removeAccount(const QUuid &userId)
{
    if (userId.isNull())
        return;
    // Besides the downloaded copies, the images the account added that never
    // went up (they exist only on this machine, and only for this account).
    QStringList keys;
    QStringList pending;
    if (m_store && m_account && *m_account == userId) {
        const QList<Shot *> shots = m_store->fetch<Shot>();
        keys = referenceImages::storageKeysOf(shots);
        pending = referenceImages::pendingUploadsOf(shots);
        close();
    } else {
        // The file is opened aside, leaving m_store and its signals alone. If it fails to open,
        // both lists stay empty and the folder is still deleted.
        Store closed;
        if (!openModelStore(closed, storePath(userId))) {
            const QList<Shot *> shots = closed.fetch<Shot>();
            keys = referenceImages::storageKeysOf(shots);
            pending = referenceImages::pendingUploadsOf(shots);
        }
    }
    QDir(QFileInfo(storePath(userId)).absolutePath()).removeRecursively();
    referenceImages::removeCachedCopies(keys);
    referenceImages::removePendingUploads(pending);
}

QString AccountStore::storePath(const QUuid &userId) const
{
    // QUuid text is fixed hex and hyphens: it can never leave the root folder.
    const QString folder = userId.toString(QUuid::WithoutBraces).toLower();
    return m_root + u'/' + folder + QStringLiteral("/Korvana.store");
}

std::optional<QString> AccountStore::openFor(const QUuid &userId)
{
    if (userId.isNull())
        return QStringLiteral("no account");
    if (m_account && *m_account == userId && m_store)
        return std::nullopt;
    close();
    // Held locally until it has opened, so a failure leaves no account open.
    auto store = std::make_unique<Store>();
    if (auto error = openModelStore(*store, storePath(userId)))
        return error->message;
    m_store = std::move(store);
    m_account = userId;
    Q_EMIT storeChanged();
    return std::nullopt;
}

void AccountStore::close()
{
    if (!m_store && !m_account)
        return;
    if (m_store)
        Q_EMIT aboutToClose(m_store.get());
    m_store.reset();
    m_account.reset();
    Q_EMIT storeChanged();
}

} // namespace model

#include "moc_AccountStore.cpp"
