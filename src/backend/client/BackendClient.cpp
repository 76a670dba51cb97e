#include "backend/client/BackendClient.h"

#include "backend/client/Logging.h"

#include "backend/client/SessionStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <mutex>

using namespace foundation;

namespace backend::client {

namespace {
std::optional<BackendConfig> &sharedConfig()
{
    static std::optional<BackendConfig> config;
    return config;
}
std::mutex &sharedMutex()
{
    static std::mutex m;
    return m;
}
QCoro::Task<QString> tokenFor(QPointer<AuthClient> auth)
{
    if (!auth)
        co_return QString();
    const quint64 accountChanges = auth->accountChanges();
    QString token = co_await auth->validAccessToken();
    // The session ended (or gave way to another account's) while the
    // request waited for its token, a refresh of it on its way: the request
    // was made for the account that has gone, and goes out neither with the
    // public key (its answer would be read as that account's: nothing there,
    // nothing allowed) nor as the next account.
    if (auth && auth->accountChanges() != accountChanges)
        throw BackendError::noSession();
    co_return token;
}
QCoro::Task<QString> renewedTokenFor(QPointer<AuthClient> auth, QString refused)
{
    if (!auth)
        co_return QString();
    co_return co_await auth->renewedAccessToken(refused);
}
} // namespace

namespace {
// The connection file KORVANA_BACKEND_ENV names ({"api": ..., "anon": ...}),
// or nothing.
QJsonObject connectionFile()
{
    const QString envPath = qEnvironmentVariable("KORVANA_BACKEND_ENV");
    if (envPath.isEmpty())
        return {};
    QFile f(envPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.read(64 * 1024)).object();
}
} // namespace

QString developmentPublicKey(const QUrl &apiUrl)
{
    // Development fallback for builds without a configured key: the local
    // backend that scripts/backend runs keeps its config (with "anon_key" and
    // "port") in .data/backend/config.json of the source tree. It is used
    // only when it serves the configured port. KORVANA_BACKEND_ENV may name
    // a connection file ({"api": ..., "anon": ...}) instead.
    const QJsonObject named = connectionFile();
    if (!named.isEmpty() && QUrl(named.value(QLatin1String("api")).toString()).port() == apiUrl.port())
        return named.value(QLatin1String("anon")).toString();
    QFile f(QStringLiteral(KORVANA_SOURCE_DIR) + QStringLiteral("/.data/backend/config.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject o = QJsonDocument::fromJson(f.read(1024 * 1024)).object();
    if (o.value(QLatin1String("port")).toInt() != apiUrl.port())
        return {};
    return o.value(QLatin1String("anon_key")).toString();
}

BackendConfig BackendClient::defaultConfig()
{
    BackendConfig c;
    c.apiUrl = QUrl(QStringLiteral(KORVANA_API_URL));
    // A connection file points the build at another backend: a second local
    // one beside the default, or, for tests that must stay offline, an
    // address that refuses every connection (so that a developer's backend
    // on the default address never answers them).
    const QUrl named(connectionFile().value(QLatin1String("api")).toString());
    if (named.isValid() && !named.isRelative() && !named.host().isEmpty())
        c.apiUrl = named;
    c.publicKey = QStringLiteral(KORVANA_PUBLIC_KEY);
    if (c.publicKey.isEmpty())
        c.publicKey = developmentPublicKey(c.apiUrl);
    // Every request would then be refused ("No API key found in request")
    // and show only as a general failure: say why once, at start.
    if (c.publicKey.isEmpty())
        qCWarning(lcClient, "No public key for %s: build with KORVANA_PUBLIC_KEY, or name a connection file "
                            "({\"api\": ..., \"anon\": ...}) in KORVANA_BACKEND_ENV; requests will be refused",
                  qPrintable(c.apiUrl.toString()));
    return c;
}

void BackendClient::configureInstance(const BackendConfig &config)
{
    std::lock_guard lock(sharedMutex());
    if (!sharedConfig())
        sharedConfig() = config;
}

BackendClient *BackendClient::instance()
{
    static BackendClient *instance = [] {
        std::optional<BackendConfig> c;
        {
            std::lock_guard lock(sharedMutex());
            if (!sharedConfig())
                sharedConfig() = defaultConfig();
            c = sharedConfig();
        }
        return new BackendClient(*c);
    }();
    return instance;
}

BackendClient::BackendClient(const BackendConfig &config, QObject *parent)
    : QObject(parent), m_config(config)
{
    m_transport = new BackendTransport(config.apiUrl, config.publicKey, this);
    if (config.memoryOnlySession) {
        m_store = new MemorySessionStore(this);
        m_verifierStore = new MemorySessionStore(this);
    } else {
        const QString server = config.apiUrl.host() + u':'
                               + QString::number(config.apiUrl.port(config.apiUrl.scheme() == QLatin1String("https") ? 443 : 80));
        m_store = new KeychainSessionStore(QStringLiteral("Korvana"), QStringLiteral("session@") + server, this);
        m_verifierStore = new KeychainSessionStore(QStringLiteral("Korvana"), QStringLiteral("reset-verifier@") + server, this);
    }
    m_auth = new AuthClient(m_transport, m_store, this);
    m_rest = new RestClient(m_transport, this);
    m_storage = new StorageClient(m_transport, this);
    m_functions = new FunctionsClient(m_transport, this);
    m_realtime = new RealtimeClient(config.apiUrl, config.publicKey, this);

    QPointer<AuthClient> auth = m_auth;
    m_transport->setSessionTokenProvider([auth] { return tokenFor(auth); });
    m_transport->setSessionTokenRenewer([auth](QString refused) { return renewedTokenFor(auth, refused); });
    // A channel turned away for a run-out token gets a renewed one at once.
    m_realtime->setTokenRenewer([auth](QString refused) { return renewedTokenFor(auth, refused); });
    // Realtime follows the session: the user's token while signed in, the
    // public key after sign-out.
    connect(m_auth, &AuthClient::authStateChanged, this, [this](AuthEvent) {
        const auto s = m_auth->currentSession();
        m_realtime->setAuth(s ? s->accessToken : QString());
    });
    m_auth->initialize();
}

BackendClient::~BackendClient()
{
    m_transport->cancelAll();
}

} // namespace backend::client

#include "moc_BackendClient.cpp"
