#pragma once

#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
namespace store { class Store; struct StoreError; }

namespace model {

// The local store of the signed-in account. Each account has its own folder
// and its own store file, so a different account never sees another
// account's projects nor pushes its pending changes. The store is opened when
// a session is known, before the main window shows, and closed on sign-out.
class AccountStore : public QObject
{
    Q_OBJECT
public:
    // `root` is the folder that holds one subfolder per account
    // (default: <app data>/accounts).
    explicit AccountStore(const QString &root = defaultRoot(), QObject *parent = nullptr);
    ~AccountStore() override;

    static QString defaultRoot();
    static AccountStore &instance();

    // The store file of an account (lower-case id as the folder name).
    QString storePath(const QUuid &userId) const;

    // Opens the account's store, closing another account's first. Opening the
    // account that is already open does nothing. Returns the error text on failure.
    std::optional<QString> openFor(const QUuid &userId);
    void close();
    // Removes everything of an account from this machine (its account was
    // deleted): closes its store when open, deletes its folder (the store
    // with every project it held), the downloaded copies of the reference
    // images its shots named and the images it added that never went up.
    void removeAccount(const QUuid &userId);

    store::Store *store() const { return m_store.get(); }
    std::optional<QUuid> account() const { return m_account; }

Q_SIGNALS:
    // The open store changed (another account, or closed).
    void storeChanged();
    // The store is about to close (sign-out, another account): last writes go in now.
    void aboutToClose(store::Store *store);

private:
    QString m_root;
    std::unique_ptr<store::Store> m_store;
    std::optional<QUuid> m_account;
};

} // namespace model
