/*
 * Keeps channels joined over one shared web socket and hands the database changes they receive to
 * streams. A channel's subscribe connects the socket if needed, sends the join and waits for the
 * reply with the same ref; incoming messages go from onText to the channels of that topic. A lost
 * socket marks its channels Errored, and they join again once it is back, while a failed join is
 * retried on a back-off. A renewed token goes through setAuth, which passes it to joined channels
 * and joins waiting ones at once. Changes must be registered before subscribing.
 */
#include "backend/client/RealtimeClient.h"

#include "backend/client/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>
#include <utility>

#include "foundation/SignalWaiter.h"

using namespace foundation;

namespace backend::client {

// ---------------------------------------------------------------- channel

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString name)
    : QObject(client), m_client(client), m_name(std::move(name))
{
    // The state is looked at again when the timer fires, as the channel may have been left or
    // joined meanwhile. Without a socket nothing is done here: onConnected joins the Errored
    // channels.
    connect(&m_rejoinTimer, &foundation::DelayTimer::timeout, this, [this] {
        if (m_wanted && m_state == State::Errored && m_client && m_client->isConnected())
            join();
    });
}

// Bindings travel in the join message, so they count only while the channel is Closed. A stream
// asked for later is still returned, but it is not bound and no change reaches it.
std::shared_ptr<BackendStream<RealtimeChange>> RealtimeChannel::postgresChanges(
    const QString &table, const QString &event, const QString &schema, const QString &filter)
{
    Binding b;
    b.event = event;
    b.schema = schema;
    b.table = table;
    b.filter = filter;
    b.stream = std::make_shared<BackendStream<RealtimeChange>>();
    if (m_state != State::Closed)
        qCWarning(lcClient, "Realtime: postgres changes registered on channel %s after subscribing are ignored",
                 qPrintable(m_name));
    else
        m_bindings.append(b);
    return b.stream;
}

// The new stream starts with the current status, so a late reader need not wait for the next
// transition. The channel holds it weakly: once the reader drops it, setStatus passes it over.
std::shared_ptr<BackendStream<RealtimeStatus>> RealtimeChannel::statusStream()
{
    auto s = std::make_shared<BackendStream<RealtimeStatus>>();
    s->push(m_status);
    m_statusStreams.push_back(s);
    return s;
}

void RealtimeChannel::setStatus(RealtimeStatus s)
{
    m_status = s;
    // Every transition is reported, also a repeated one (a re-join reports
    // subscribed again).
    for (auto &w : m_statusStreams)
        if (auto st = w.lock())
            st->push(s);
    Q_EMIT statusChanged(s);
}

// The changes must stay in the order of m_bindings, because join matches the ids in the reply to
// the bindings by position.
QJsonObject RealtimeChannel::joinPayload() const
{
    QJsonArray changes;
    for (const Binding &b : m_bindings) {
        QJsonObject o{{QStringLiteral("event"), b.event},
                      {QStringLiteral("schema"), b.schema},
                      {QStringLiteral("table"), b.table}};
        if (!b.filter.isEmpty())
            o.insert(QStringLiteral("filter"), b.filter);
        changes.append(o);
    }
    return QJsonObject{
        {QStringLiteral("config"),
         QJsonObject{{QStringLiteral("broadcast"),
                      QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                     {QStringLiteral("presence"),
                      QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
                     {QStringLiteral("postgres_changes"), changes},
                     {QStringLiteral("private"), false}}},
        {QStringLiteral("access_token"), m_client ? m_client->accessToken() : QString()},
        {QStringLiteral("version"), QStringLiteral("korvana-desktop/0.1")},
    };
}

// Waits for one join attempt and throws if the channel is not Joined after it. m_wanted stays set
// even then, so the retries go on in the background until unsubscribe. A call while a join is
// already under way returns at once without waiting for its outcome.
QCoro::Task<> RealtimeChannel::subscribe()
{
    if (m_state == State::Joined || m_state == State::Joining)
        co_return;
    m_wanted = true;
    m_rejoinAttempt = 0;
    QPointer<RealtimeChannel> self(this);
    co_await join();
    if (!self)
        co_return; // the channel went away while joining
    if (m_state != State::Joined)
        throw BackendError(BackendError::Kind::Network,
                           QStringLiteral("The channel %1 could not be joined").arg(m_name),
                           QStringLiteral("channel_error"));
}

// Runs one join attempt and leaves the channel Joined or Errored, unless something else changed
// its state meanwhile. Each co_await lets other code run, which may delete the channel or the
// client or leave the channel, hence the checks after each wait.
QCoro::Task<> RealtimeChannel::join()
{
    QPointer<RealtimeChannel> self(this);
    if (!m_client)
        co_return;
    m_state = State::Joining;
    setStatus(RealtimeStatus::Subscribing);
    const bool up = co_await m_client->ensureConnected();
    if (!self)
        co_return;
    if (!up || !m_client) {
        // The socket's own reconnect re-joins this channel later.
        m_state = State::Errored;
        co_return;
    }
    // unsubscribe may have run while the socket was connecting; joining now would bring back a
    // channel that was left.
    if (!m_wanted)
        co_return;
    // Kept to compare with the client's token after the reply. joinPayload reads the token with no
    // wait in between, so this is the one that was sent.
    const QString joinToken = m_client->accessToken();
    const QString ref = m_client->push(topic(), QStringLiteral("phx_join"), joinPayload(), QString());
    // Set before the wait, so that handleMessage can tell messages of this join from those of an
    // earlier one.
    m_joinRef = ref;
    const auto reply = co_await m_client->awaitReply(topic(), ref, m_client->m_timings.joinTimeoutMs);
    // Each of these means that another path took over during the wait: a phx_error or a lost
    // socket changed the state, the channel was left, or a newer join has its own ref. That path
    // has already set the state and status, so this attempt must not overwrite them.
    if (!self || !m_client || m_joinRef != ref || m_state != State::Joining)
        co_return;
    if (!reply || reply->value(QLatin1String("status")).toString() != QLatin1String("ok")) {
        const QString reason = reply ? reply->value(QLatin1String("response")).toObject()
                                           .value(QLatin1String("reason")).toString()
                                     : QStringLiteral("timed out");
        qCInfo(lcClient, "Realtime: joining %s failed: %s", qPrintable(m_name), qPrintable(reason));
        // With no answer, the backend may still have taken the join. The leave carries this join's
        // ref, so a later attempt does not meet a half-joined channel.
        if (!reply)
            m_client->push(topic(), QStringLiteral("phx_leave"), {}, ref);
        m_state = State::Errored;
        setStatus(RealtimeStatus::Unsubscribed);
        scheduleRejoin();
        // Tried again on the back-off, a run-out token would be turned away
        // until the session's next refresh, and the channel joined only at
        // the attempt after that one.
        if (reply && tellsTokenRunOut(reason))
            askForRenewedToken(joinToken);
        co_return;
    }
    const QJsonArray ids = reply->value(QLatin1String("response")).toObject()
                               .value(QLatin1String("postgres_changes")).toArray();
    // The reply lists one id per binding in the order sent. A binding without an id gets -1 and is
    // not matched by id in handleMessage, where unreadable ids count as -2.
    for (int i = 0; i < m_bindings.size(); ++i) {
        const QJsonObject e = i < ids.size() ? ids.at(i).toObject() : QJsonObject();
        m_bindings[i].serverId = e.value(QLatin1String("id")).toInteger(-1);
    }
    m_state = State::Joined;
    // A successful join clears the failure record: the back-off starts from its first delay again,
    // and one token renewal may be asked for again.
    m_rejoinAttempt = 0;
    m_joinedToken = joinToken;
    m_tokenRanOut = false;
    m_renewedSinceJoin = false;
    // A token that came while the join was on its way was not pushed (the
    // channel was not joined yet): the channel would keep the old one and
    // be closed by the backend when that one runs out.
    if (m_client->accessToken() != joinToken) {
        m_joinedToken = m_client->accessToken();
        m_client->push(topic(), QStringLiteral("access_token"),
                       QJsonObject{{QStringLiteral("access_token"), m_joinedToken}}, m_joinRef);
    }
    setStatus(RealtimeStatus::Subscribed);
}

// Picks the delay by attempt and stays at the last one. With delays of 1000, 2000 and 5000 ms, the
// attempts wait 1000, 2000, 5000, 5000 and so on; an empty list means 1000 ms each time. A channel
// that was left is not retried.
void RealtimeChannel::scheduleRejoin()
{
    if (!m_wanted || !m_client)
        return;
    const auto &delays = m_client->m_timings.rejoinDelaysMs;
    const int delay = delays.isEmpty() ? 1000 : delays.at(qMin(m_rejoinAttempt, int(delays.size()) - 1));
    ++m_rejoinAttempt;
    m_rejoinTimer.start(delay);
}

// Goes by the backend's wording, both in a refused join's reason and in a system message. Any
// other text is left to the plain back-off.
bool RealtimeChannel::tellsTokenRunOut(const QString &text)
{
    return text.contains(QLatin1String("Token has expired"));
}

void RealtimeChannel::askForRenewedToken(const QString &refused)
{
    // Once until the channel is joined again: a renewed token that is
    // turned away too (the clocks disagree) is left to the back-off, not
    // renewed over and over.
    if (!m_client || std::exchange(m_renewedSinceJoin, true))
        return;
    // The new token comes back through setAuth, which joins Errored channels at once. The callers
    // therefore set Errored before asking.
    m_client->renewToken(refused);
}

// Starts no timer of its own: Errored is the state onConnected looks for when the socket is back.
// A channel being left or already closed keeps its state.
void RealtimeChannel::socketLost()
{
    if (m_state == State::Joined || m_state == State::Joining) {
        m_state = State::Errored;
        setStatus(RealtimeStatus::Unsubscribed);
    }
}

void RealtimeChannel::handleMessage(const QString &event, const QJsonObject &payload, const QString &ref)
{
    if (event == QLatin1String("postgres_changes")) {
        const QJsonValue idsValue = payload.value(QLatin1String("ids"));
        // Changes come in two shapes. With an "ids" array the row sits under "data" and is matched
        // by server id; without it the payload is the change itself and is matched by table and
        // schema.
        const QJsonObject data = idsValue.isArray() ? payload.value(QLatin1String("data")).toObject() : payload;
        RealtimeChange c;
        c.type = data.value(QLatin1String("type")).toString();
        c.schema = data.value(QLatin1String("schema")).toString();
        c.table = data.value(QLatin1String("table")).toString();
        c.commitTimestamp = data.value(QLatin1String("commit_timestamp")).toString();
        c.record = data.value(QLatin1String("record")).toObject();
        c.oldRecord = data.value(QLatin1String("old_record")).toObject();
        c.errors = data.value(QLatin1String("errors"));
        const QJsonArray ids = idsValue.toArray();
        for (Binding &b : m_bindings) {
            bool matches = false;
            if (idsValue.isArray()) {
                // The default -2 differs from the -1 of a binding without an id, so an unreadable
                // id does not match such a binding by accident.
                for (const QJsonValue &id : ids)
                    if (id.toInteger(-2) == b.serverId)
                        matches = true;
            } else {
                matches = b.table == c.table && b.schema == c.schema;
            }
            // One change can go to several bindings. The event is compared here as well, so a
            // binding for "INSERT" gets no updates even when its id or table matches.
            if (matches && (b.event == QLatin1String("*") || b.event == c.type))
                b.stream->push(c);
        }
    } else if (event == QLatin1String("system")) {
        // A shutdown is announced before its phx_close.
        if (payload.value(QLatin1String("status")).toString() == QLatin1String("error")
            && tellsTokenRunOut(payload.value(QLatin1String("message")).toString()))
            m_tokenRanOut = true;
    } else if (event == QLatin1String("phx_error")) {
        // An error that names another join belongs to an earlier attempt and must not bring down
        // the current one. One without a ref is taken as meant for this join.
        if (!ref.isEmpty() && ref != m_joinRef)
            return;
        if (m_state == State::Joined || m_state == State::Joining) {
            m_state = State::Errored;
            setStatus(RealtimeStatus::Unsubscribed);
            scheduleRejoin();
        }
    } else if (event == QLatin1String("phx_close")) {
        if (!ref.isEmpty() && ref != m_joinRef)
            return;
        if (m_state == State::Leaving)
            return;  // the leave itself finishes the channel
        if (m_wanted) {
            // Closed by the backend, not left (its token ran out): joined
            // again with the client's token of then, as after an error.
            qCInfo(lcClient, "Realtime: channel %s closed by the backend, joining again", qPrintable(m_name));
            m_state = State::Errored;
            setStatus(RealtimeStatus::Unsubscribed);
            scheduleRejoin();
            // Closed for its token: a renewed one is asked for at once and
            // the channel joins with it as soon as it is there.
            if (std::exchange(m_tokenRanOut, false))
                askForRenewedToken(m_joinedToken);
            return;
        }
        m_state = State::Closed;
        setStatus(RealtimeStatus::Unsubscribed);
    }
}

void RealtimeChannel::closeStreams()
{
    for (Binding &b : m_bindings)
        b.stream->close();
}

// Leaves for good. Clearing m_wanted and stopping the timer first keeps the retries and the
// reconnect from joining again during the wait, and Leaving makes handleMessage ignore the
// phx_close that answers the leave. The channel is handed to removeChannel at the end and deleted
// later, so callers must not keep the pointer.
QCoro::Task<> RealtimeChannel::unsubscribe()
{
    QPointer<RealtimeChannel> self(this);
    m_wanted = false;
    m_rejoinTimer.stop();
    const bool wasJoined = m_state == State::Joined;
    m_state = State::Leaving;
    setStatus(RealtimeStatus::Unsubscribing);
    if (wasJoined && m_client && m_client->isConnected()) {
        const QString ref = m_client->push(topic(), QStringLiteral("phx_leave"), {}, m_joinRef);
        // The reply's content does not matter: after a refusal or a time-out the channel is closed
        // in the same way.
        co_await m_client->awaitReply(topic(), ref, m_client->m_timings.leaveTimeoutMs);
        if (!self)
            co_return;
    }
    m_state = State::Closed;
    m_joinRef.clear();
    // Sent before the streams are closed, so that readers of the status still receive this last
    // one.
    setStatus(RealtimeStatus::Unsubscribed);
    closeStreams();
    for (auto &w : m_statusStreams)
        if (auto st = w.lock())
            st->close();
    if (m_client)
        m_client->removeChannel(this);
}

// ----------------------------------------------------------------- client

RealtimeClient::RealtimeClient(const QUrl &baseUrl, const QString &publicKey, QObject *parent)
    : QObject(parent), m_key(publicKey)
{
    // Derives the socket address from the base URL: https becomes wss and any other scheme ws.
    // Slashes at the end of the path are cut first, so "/base/" gives
    // "/base/realtime/v1/websocket" without a double slash.
    QUrl u = baseUrl;
    u.setScheme(baseUrl.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = u.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    u.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(QUrl::toPercentEncoding(publicKey)));
    q.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    u.setQuery(q);
    m_socketUrl = u;

    // Every heartbeatMs while connected (the next one is due before this
    // one may drop the socket, which stops it).
    connect(&m_heartbeatTimer, &foundation::DelayTimer::timeout, this, [this] {
        m_heartbeatTimer.start(m_timings.heartbeatMs);
        heartbeat();
    });
    connect(&m_reconnectTimer, &foundation::DelayTimer::timeout, this, &RealtimeClient::connectSocket);
    // QWebSocket has no bound of its own on the opening handshake: a peer
    // that accepts and stays silent would keep the socket connecting (and
    // every channel without changes) until the application restarts.
    connect(&m_handshakeTimer, &foundation::DelayTimer::timeout, this, [this] {
        if (m_connecting && !isConnected())
            dropDeadSocket("handshake timeout");
    });
    // Catches a silent peer as soon as the reply time is over, without waiting for the next
    // heartbeat to notice it.
    connect(&m_heartbeatReplyTimer, &foundation::DelayTimer::timeout, this, [this] {
        if (!m_pendingHeartbeat.isEmpty() && isConnected())
            dropDeadSocket("heartbeat timeout");
    });
}

RealtimeClient::~RealtimeClient()
{
    // The signals are cut before the abort; otherwise the abort could call onDisconnected on a
    // client that is being destroyed.
    m_closing = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// A running heartbeat is restarted with the new interval. The other times are read when their
// timer or wait next starts.
void RealtimeClient::setTimings(const RealtimeTimings &t)
{
    m_timings = t;
    if (m_heartbeatTimer.isActive())
        m_heartbeatTimer.start(t.heartbeatMs);
}

bool RealtimeClient::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Makes a new channel on each call, also for a name already in use; onText then delivers to both.
// The client is the parent and so owns it, and nothing is sent until subscribe.
RealtimeChannel *RealtimeClient::channel(const QString &name)
{
    auto *ch = new RealtimeChannel(this, name);
    m_channels.append(ch);
    return ch;
}

QList<RealtimeChannel *> RealtimeClient::channels() const
{
    QList<RealtimeChannel *> out;
    for (const auto &c : m_channels)
        if (c)
            out.append(c);
    return out;
}

// Called at the end of a channel's own unsubscribe, so the channel is deleted later and not under
// the running coroutine. When the last channel goes, the socket is closed too; m_closing tells
// onDisconnected that this was intended and needs no reconnect.
void RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    m_channels.removeAll(channel);
    m_channels.removeAll(nullptr);
    if (channel)
        channel->deleteLater();
    if (m_channels.isEmpty() && m_socket) {
        m_closing = true;
        m_reconnectTimer.stop();
        m_heartbeatTimer.stop();
        m_socket->close();
    }
}

void RealtimeClient::setAuth(const QString &accessToken)
{
    if (accessToken == m_token)
        return;
    m_token = accessToken;
    // Without a socket, storing the token is enough: the next join reads it.
    if (!isConnected())
        return;
    // A copy is walked because join reports status changes, and their listeners may add or remove
    // channels.
    const auto channels = m_channels;
    for (const auto &c : channels) {
        if (!c)
            continue;
        if (c->m_state == RealtimeChannel::State::Joined) {
            // The parameter hides the method of the same name, hence this->. The token is noted so
            // that a later renewal can name the one the backend refused.
            c->m_joinedToken = this->accessToken();
            push(c->topic(), QStringLiteral("access_token"),
                 QJsonObject{{QStringLiteral("access_token"), c->m_joinedToken}}, c->m_joinRef);
        } else if (c->m_wanted && c->m_state == RealtimeChannel::State::Errored) {
            // Waiting to join again (turned away or closed, perhaps for the
            // token this one replaces): no need to wait for the back-off.
            c->m_rejoinTimer.stop();
            // Started and not awaited: a QCoro task runs on after its handle is dropped, and join
            // reports its outcome through the channel's state and status.
            c->join();
        }
    }
}

// One renewal runs at a time for the whole client; channels that ask meanwhile are served by its
// setAuth, which reaches them all.
QCoro::Task<> RealtimeClient::renewToken(QString refused)
{
    if (!m_renewer || m_renewing)
        co_return;
    QPointer<RealtimeClient> self(this);
    m_renewing = true;
    QString token;
    // A renewer that throws is treated like one that has no token to give.
    try {
        token = co_await m_renewer(refused);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_renewing = false;
    // Nothing better to be had: the channels keep their back-off.
    if (!token.isEmpty() && token != refused)
        setAuth(token);
}

// Leaves m_closing alone, so this is handled like any other loss: onDisconnected plans a reconnect
// while some channel is wanted.
void RealtimeClient::dropConnection()
{
    if (m_socket)
        m_socket->abort();
}

// Returns a ref even when there is no socket and nothing is sent; waiting for its reply then ends
// in a time-out. Refs count up across all topics, which lets awaitReply find a reply by its ref
// alone.
QString RealtimeClient::push(const QString &topic, const QString &event, const QJsonObject &payload,
                             const QString &joinRef)
{
    const QString ref = QString::number(++m_ref);
    QJsonObject msg{{QStringLiteral("topic"), topic},
                    {QStringLiteral("event"), event},
                    {QStringLiteral("payload"), payload},
                    {QStringLiteral("ref"), ref}};
    // A join carries its own ref as join_ref.
    const QString jr = event == QLatin1String("phx_join") ? ref : joinRef;
    msg.insert(QStringLiteral("join_ref"), jr.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(jr));
    if (isConnected())
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
    return ref;
}

// Does nothing while a connection is open or being opened, so it can be called freely by the timer
// and by channels that join at the same time.
void RealtimeClient::connectSocket()
{
    if (m_connecting || isConnected())
        return;
    if (!m_socket) {
        // Made once and opened again for later connections, so its signals are connected a single
        // time.
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        connect(m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
        connect(m_socket, &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
        connect(m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onText);
        connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
            // A failed opening may report an error without a disconnect, so it is treated as a
            // loss here. If both come, onDisconnected ignores the second.
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                onDisconnected();
        });
    }
    m_connecting = true;
    // Set before the opening, not on success, so that a failed attempt also passes the guard in
    // onDisconnected and leads to the next try.
    m_socketActive = true;
    m_closing = false;
    m_handshakeTimer.start(m_timings.handshakeTimeoutMs);
    m_socket->open(m_socketUrl);
}

// Answers whether the socket is up after at most joinTimeoutMs. A false does not stop the attempt
// itself, which goes on until it succeeds or its handshake time runs out.
QCoro::Task<bool> RealtimeClient::ensureConnected()
{
    if (isConnected())
        co_return true;
    QPointer<RealtimeClient> self(this);
    connectSocket();
    // If the attempt has already ended inside connectSocket, its signal is gone, and waiting for
    // it would take the full time-out.
    if (m_connecting)
        co_await SignalWaiter(this, &RealtimeClient::connectAttemptEnded, m_timings.joinTimeoutMs);
    co_return self && isConnected();
}

void RealtimeClient::onConnected()
{
    // The fields are settled before the signals go out, so whoever waits in ensureConnected or
    // listens finds the client connected and the back-off reset.
    m_connecting = false;
    m_socketActive = true;
    m_reconnectAttempt = 0;
    m_handshakeTimer.stop();
    m_pendingHeartbeat.clear();
    m_heartbeatTimer.start(m_timings.heartbeatMs);
    Q_EMIT connectAttemptEnded();
    Q_EMIT connected();
    // Channels that lost their join re-join at once.
    for (const auto &c : m_channels)
        if (c && c->m_wanted && c->m_state == RealtimeChannel::State::Errored) {
            c->m_rejoinTimer.stop();
            c->join();
        }
}

void RealtimeClient::onDisconnected()
{
    // One loss may be reported by the disconnected signal, the error handler and dropDeadSocket.
    // The first report clears the flag and the others stop here, so the back-off advances once.
    if (!m_socketActive)
        return;
    m_socketActive = false;
    m_connecting = false;
    Q_EMIT connectAttemptEnded();
    m_handshakeTimer.stop();
    m_heartbeatTimer.stop();
    m_heartbeatReplyTimer.stop();
    m_pendingHeartbeat.clear();
    for (const auto &c : m_channels)
        if (c)
            c->socketLost();
    Q_EMIT disconnected();
    if (m_closing)
        return;
    // With no channel wanted the client stays offline; the next subscribe connects again through
    // ensureConnected.
    bool anyWanted = false;
    for (const auto &c : m_channels)
        if (c && c->m_wanted)
            anyWanted = true;
    if (!anyWanted)
        return;
    // Chosen as in scheduleRejoin: a step further for each loss, then staying at the last delay,
    // until onConnected resets the count.
    const auto &d = m_timings.reconnectDelaysMs;
    const int delay = d.isEmpty() ? 1000 : d.at(qMin(m_reconnectAttempt, int(d.size()) - 1));
    ++m_reconnectAttempt;
    m_reconnectTimer.start(delay);
}

void RealtimeClient::heartbeat()
{
    if (!isConnected())
        return;
    if (!m_pendingHeartbeat.isEmpty()) {
        // The previous heartbeat went unanswered: treat the socket as lost.
        dropDeadSocket("heartbeat timeout");
        return;
    }
    // Holds the ref until onText sees a reply with the same one; a value still here means that the
    // heartbeat is unanswered.
    m_pendingHeartbeat = push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
    m_heartbeatReplyTimer.start(m_timings.heartbeatReplyTimeoutMs);
}

void RealtimeClient::dropDeadSocket(const char *why)
{
    qCInfo(lcClient, "Realtime: %s, reconnecting", why);
    m_pendingHeartbeat.clear();
    // Aborted rather than closed: a close waits for the silent peer's answer.
    if (m_socket)
        m_socket->abort();
    // A socket still in its handshake may not report the abort; the loss is
    // handled here then (once: onDisconnected ignores a second report).
    onDisconnected();
}

// Sorts one incoming message. Replies on the "phoenix" topic belong to the heartbeat and end here.
// Other replies are stored for awaitReply if someone waits for them, and the message also goes to
// listeners and to the channels of its topic. Text that is not a JSON object is read as an empty
// one.
void RealtimeClient::onText(const QString &text)
{
    const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString topic = msg.value(QLatin1String("topic")).toString();
    const QString event = msg.value(QLatin1String("event")).toString();
    const QJsonObject payload = msg.value(QLatin1String("payload")).toObject();
    // The ref may come as text or number; both 7 and "7" become "7", the form push returned.
    const QJsonValue refValue = msg.value(QLatin1String("ref"));
    const QString ref = refValue.isString() ? refValue.toString()
                        : refValue.isDouble() ? QString::number(refValue.toInteger())
                                              : QString();
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("phx_reply") && ref == m_pendingHeartbeat) {
            m_pendingHeartbeat.clear();
            m_heartbeatReplyTimer.stop();
        }
        return;
    }
    // Replies nobody waits for are not stored, as nothing would take them out of m_replies again.
    if (event == QLatin1String("phx_reply") && m_awaitedReplies.contains(ref)) {
        m_replies.insert(ref, payload);
        Q_EMIT replyArrived();
    }
    Q_EMIT messageReceived(topic, event, payload, ref);
    const auto channels = m_channels;
    for (const auto &c : channels)
        if (c && c->topic() == topic)
            c->handleMessage(event, payload, ref);
}

// Waits for the reply to one ref, and gives nullopt on a time-out or when the client is gone. Call
// it right after push with no wait in between: a reply that comes before the ref is registered is
// not kept.
QCoro::Task<std::optional<QJsonObject>> RealtimeClient::awaitReply(QString topic, QString ref, int timeoutMs)
{
    QPointer<RealtimeClient> self(this);
    const qint64 deadline = foundation::DelayClock::now() + timeoutMs;
    m_awaitedReplies.insert(ref);
    std::optional<QJsonObject> reply;
    while (self && !reply && foundation::DelayClock::now() < deadline) {
        if (m_replies.contains(ref)) {
            reply = m_replies.take(ref);
            break;
        }
        // The signal tells of any awaited reply, so the loop looks for its own and otherwise waits
        // out the rest: woken after 4000 of 10000 ms by another's reply, it waits 6000 more. The
        // minimum of 1 keeps the time-out positive at the deadline.
        co_await SignalWaiter(this, &RealtimeClient::replyArrived,
                              int(qMax<qint64>(1, deadline - foundation::DelayClock::now())));
    }
    if (self) {
        // The ref is dropped before the last look, so a reply that came just at the deadline is
        // still used and none stays behind.
        m_awaitedReplies.remove(ref);
        if (!reply && m_replies.contains(ref))
            reply = m_replies.take(ref);
    }
    Q_UNUSED(topic);
    co_return reply;
}

} // namespace backend::client

#include "moc_RealtimeClient.cpp"

#include "moc_BackendStream.cpp"
