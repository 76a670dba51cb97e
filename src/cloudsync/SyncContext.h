#pragma once

// What every sync operation works with: the local store it reads and writes,
// the backend client it calls, the shared sync status it reports to and the
// clock it reads. A plain value, copied into each operation, so an operation
// never depends on the object that started it.
//
//   cloudsync::SyncContext ctx(&store);            // shared client and status
//   co_await cloudsync::ProjectSync::pull(ctx, true, false);
//
// Tests give their own client (another user, an unreachable address), status
// and clock.

#include "store/Store.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <functional>

namespace backend { class SyncStatus; }
namespace backend::client { class BackendClient; }

namespace cloudsync {

struct SyncContext
{
    SyncContext() = default;
    explicit SyncContext(store::Store *store, backend::client::BackendClient *client = nullptr,
                         backend::SyncStatus *status = nullptr)
        : store(store), client(client), status(status)
    {
    }

    // Null for operations without local data; becomes null when the store goes
    // away while an operation waits for the backend (which then ends quietly).
    QPointer<store::Store> store;
    backend::client::BackendClient *client = nullptr; // null: the shared client
    backend::SyncStatus *status = nullptr;            // null: the shared status
    std::function<QDateTime()> clock;                 // null: the current time
    // Remote procedures called under another name (tests point a procedure
    // at a name the backend does not have, to see the missing-procedure
    // paths against a real backend). Empty in the application.
    QHash<QString, QString> renamedProcedures;

    backend::client::BackendClient *backend() const;
    backend::SyncStatus &syncStatus() const;
    QDateTime now() const;
    QString procedureName(const QString &name) const { return renamedProcedures.value(name, name); }
};

// The address of the web application (scheme, host and port, no trailing
// slash) that every link the application builds, copies or opens uses: the
// KORVANA_WEB_URL of the environment when it names an http(s) origin (as
// scripts/run and the test fixture set it, for the local backend's
// stand-in pages), else the hosted service's.
QString webAppAddress();
// The hosted service's address, from the build configuration.
QString hostedWebAppAddress();

// The product's web site (scheme and host, no trailing slash), from the
// build configuration: where its home, privacy and terms pages are.
QString siteAddress();

// The web site's government registration number, as its Simplified Chinese
// text (a translation key), and the address of the registration authority's
// public site; both from the build configuration.
QString siteRegistrationNumber();
QString siteRegistrationAddress();

} // namespace cloudsync
