#include "model/AccountStore.h"

#include "model/ModelSchema.h"
#include "store/Store.h"

#include <QDir>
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
    static AccountStore *instance = new AccountStore();
    return *instance;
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
