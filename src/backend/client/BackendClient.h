#pragma once

// The one backend client of the application: account, REST, storage,
// functions and realtime modules over one transport.
//
//   BackendClient::shared()->auth()->signInWithPassword(...)
//   BackendClient::shared()->from("profiles").select("display_name")...
//
// The shared instance is made on first use from the build configuration
// (KORVANA_API_URL, KORVANA_PUBLIC_KEY), or from the connection file the
// environment's KORVANA_BACKEND_ENV names ({"api": ..., "anon": ...}). Tests
// and tools may point it elsewhere with configureInstance() before first
// use, or make their own clients for any URL and key.

#include "backend/client/AuthClient.h"
#include "backend/client/FunctionsClient.h"
#include "backend/client/RealtimeClient.h"
#include "backend/client/RestClient.h"
#include "backend/client/StorageClient.h"

#include <QUrl>

namespace backend::client {

struct BackendConfig
{
    QUrl apiUrl;
    QString publicKey;
    // true: the session is kept in memory only (tests); false: secure store.
    bool memoryOnlySession = false;
};

class BackendClient : public QObject
{
    Q_OBJECT
public:
    explicit BackendClient(const BackendConfig &config, QObject *parent = nullptr);
    ~BackendClient() override;

    static BackendClient *instance();
    // Takes effect only before the first shared() call.
    static void configureInstance(const BackendConfig &config);
    // API URL and key of the build, unless a connection file names others;
    // with an empty key, the development key of the local backend (see
    // developmentPublicKey()).
    static BackendConfig defaultConfig();

    BackendConfig config() const { return m_config; }
    BackendTransport *transport() const { return m_transport; }
    AuthClient *auth() const { return m_auth; }
    // Where the signed-in session is kept between launches.
    SessionStore *sessionStore() const { return m_store; }
    // Where the code verifier of a password reset requested on this device
    // waits for its link (secure store, or memory only like the session).
    SessionStore *resetVerifierStore() const { return m_verifierStore; }
    RestClient *rest() const { return m_rest; }
    StorageClient *storage() const { return m_storage; }
    FunctionsClient *functions() const { return m_functions; }
    RealtimeClient *realtime() const { return m_realtime; }

    QueryBuilder from(const QString &table) const { return m_rest->from(table); }
    QCoro::Task<QJsonValue> rpc(QString name, QJsonObject params = {},
                                std::optional<foundation::CancellationToken> cancel = std::nullopt) const
    {
        return m_rest->rpc(std::move(name), std::move(params), std::move(cancel));
    }

private:
    BackendConfig m_config;
    BackendTransport *m_transport = nullptr;
    SessionStore *m_store = nullptr;
    SessionStore *m_verifierStore = nullptr;
    AuthClient *m_auth = nullptr;
    RestClient *m_rest = nullptr;
    StorageClient *m_storage = nullptr;
    FunctionsClient *m_functions = nullptr;
    RealtimeClient *m_realtime = nullptr;
};

// Development only: the public key of the local backend started by
// scripts/backend, read from the connection file it writes. Empty when none.
QString developmentPublicKey(const QUrl &apiUrl);

} // namespace backend::client
