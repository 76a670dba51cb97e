/*
 * Serves Phoenix channels over WebSockets and pushes database row changes to the clients that may
 * read them. install hooks up the upgrade check, the socket handler and the ChangeFeed; frames
 * then pass through onFrame to the join, leave and token handlers, which create, check and remove
 * channels. A notification enters at onChange, which collects the matching channels; inspect and
 * readLane group a table's changes into one query, and its answer is split again for the stored
 * deliver callbacks. Work that may outlast a channel holds it weakly and tests its state before
 * sending, so a removed channel gets nothing more.
 */
#include "realtime/RealtimeService.h"

#include "core/Jwt.h"
#include "core/Log.h"
#include "core/ServerContext.h"
#include "realtime/ChangeFeed.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <cmath>

namespace realtime {

namespace {

const QString kSocketPath = QStringLiteral("/realtime/v1/websocket");
const QString kTopicPrefix = QStringLiteral("realtime:");
constexpr int kIdleTimeoutMs = 60000;          // silent sockets are closed, as Phoenix does
constexpr qint64 kMaxMessageBytes = 1 << 20;   // incoming frames and messages
constexpr int kMaxChannelsPerSocket = 100;
constexpr int kMaxInValues = 100;
constexpr int kRetrySubscribeMs = 2000;
// 86,400,000 ms still fits the int that QTimer::start takes. Tokens that live longer are waited
// for in several steps, see armExpiry.
constexpr qint64 kMaxTimerMs = 24LL * 3600 * 1000;
constexpr int kDeleteBatchesKept = 32;
constexpr int kPurgeIntervalMs = 60000;

const QStringList kFilterOps = {QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("lt"),
                                QStringLiteral("lte"), QStringLiteral("gt"), QStringLiteral("gte"),
                                QStringLiteral("in")};

QJsonValue nullValue() { return QJsonValue(QJsonValue::Null); }

// Subscription ids are integers derived from the registration, like the
// hosted service's hash (27 bits, always positive).
qint64 bindingId(const QJsonObject &e)
{
    const auto text = [&](const char *key) {
        const QJsonValue v = e.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    const QByteArray data = (text("event") + QChar(0x1f) + text("schema") + QChar(0x1f) + text("table")
                             + QChar(0x1f) + text("filter"))
                                .toUtf8();
    quint32 h = 2166136261u;
    for (char c : data) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return qint64(h & ((1u << 27) - 1));
}

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

} // namespace

// One thing a channel follows, parsed from a join. A non-empty error means that the other fields
// may be incomplete; subscribe then refuses the whole channel before any of them is used for a
// query.
struct Binding
{
    qint64 id = 0;
    QString event;  // "*", "INSERT", "UPDATE" or "DELETE"
    QString schema; // "*" = every schema (legacy topics)
    QString table;  // empty = every table of the schema
    bool hasFilter = false;
    QString column;
    QString op;
    QStringList values;
    QString error; // a problem found while parsing, reported after the join
    QJsonObject echo;

    bool matches(const QString &s, const QString &t, const QString &type) const
    {
        return (event == QLatin1String("*") || event == type)
            && (schema == QLatin1String("*") || schema == s) && (table.isEmpty() || table == t);
    }
    // Equal keys let bindings of different channels share one filter check. The order of the
    // values counts: a,b and b,a are checked as two filters.
    QString filterKey() const
    {
        return column + QChar(0x1f) + op + QChar(0x1f) + values.join(QChar(0x1f));
    }
};

// Shared between the socket's channel map and whoever is using it at the moment. removeChannel
// sets socket to null, and code holding a channel across an event must take that as "removed" and
// send nothing.
struct Channel
{
    Socket *socket = nullptr;
    QString topic;
    QString name; // topic without "realtime:"
    QJsonValue joinRef;
    bool legacy = false;
    QList<Binding> bindings;
    QByteArray token;
    QJsonObject claims;
    QByteArray claimsText;
    QString role;
    qint64 exp = 0;
    bool active = false; // subscription checked: changes are delivered
    // The check of the subscription is under way. Changes committed
    // meanwhile are inspected for the channel too: the feed answers the
    // check before them, so at delivery `active` says whether they go out.
    // (The join was answered already; a change right after it must not
    // be lost to the moment the check takes.)
    bool checking = false;
    // Raised by each subscribe, so that the answer or retry of an earlier check can be told from
    // the current one.
    quint64 generation = 0;
    QTimer *expiry = nullptr; // child of the socket
};

// A client connection with its channels. The service owns it through m_sockets and it has no
// QObject parent; closeSocket or the service's destructor frees it, and the channels' expiry
// timers go with it as children.
struct Socket : QObject
{
    std::unique_ptr<QWebSocket> ws;
    QByteArray apikey;
    bool v2 = false;
    QHash<QString, std::shared_ptr<Channel>> channels;
    QTimer idle;

    void send(const QString &topic, const QString &event, const QJsonObject &payload, const QJsonValue &ref,
              const QJsonValue &joinRef)
    {
        // Sending on a closing or closed connection does nothing, so callers need not check the
        // state first.
        if (!ws || !ws->isValid())
            return;
        QByteArray text;
        if (v2) {
            // Version 2 frames are arrays whose positions carry the meaning; onFrame reads the
            // same order back.
            text = QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
        } else {
            // Version 1 frames never carry join_ref.
            QJsonObject o{{QStringLiteral("topic"), topic},
                          {QStringLiteral("event"), event},
                          {QStringLiteral("payload"), payload},
                          {QStringLiteral("ref"), ref}};
            text = QJsonDocument(o).toJson(QJsonDocument::Compact);
        }
        ws->sendTextMessage(QString::fromUtf8(text));
    }
    void reply(const QString &topic, const QJsonValue &ref, const QJsonValue &joinRef, const QString &status,
               const QJsonObject &response)
    {
        send(topic, QStringLiteral("phx_reply"),
             QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("response"), response}}, ref, joinRef);
    }
};

// Holds who could read the rows deleted by one transaction. It is filled by the query that
// deleteBatch queues and read later by the deliver callbacks, which share ownership, so dropping
// it from the cache does not take it away from them.
struct RealtimeService::DeleteBatch
{
    bool ready = false;
    QHash<QString, int> subscriberIndex; // role + claims -> position in the answer
    QJsonObject visible;                 // "<seq>": [bool per subscriber]

    bool readable(qint64 seq, const QString &subscriberKey) const
    {
        // Each gap ends in "not readable": a subscriber unknown when the batch was made, a failed
        // query, a missing row number or a short array. A delete is withheld rather than shown to
        // someone who was not checked.
        const int i = subscriberIndex.value(subscriberKey, -1);
        return ready && i >= 0 && visible.value(QString::number(seq)).toArray().at(i).toBool();
    }
};

namespace {
// Channels with the same role and claims see the same rows, so they share one check under this
// key.
QString subscriberKey(const Channel &ch)
{
    return ch.role + QLatin1Char('\n') + QString::fromUtf8(ch.claimsText);
}
} // namespace

// The result of checkToken. On failure code and text are set and the claims stay empty; on success
// claims, role and exp are filled.
struct TokenCheck
{
    bool ok = false;
    QString code; // e.g. "InvalidJWTToken"
    QString text; // e.g. "Token has expired 42 seconds ago"
    QJsonObject claims;
    QString role;
    qint64 exp = 0;
    QString reason() const { return code + QStringLiteral(": ") + text; }
};

namespace {

// Splits at the first "=" and then at the first ".", so the value may contain both:
// "name=eq.a.b=c" gives column "name", operator "eq" and value "a.b=c". An empty column or
// operator is an error. Problems are only recorded in b.error, since the join itself is still
// answered with ok.
void parseFilter(Binding &b, const QString &filter)
{
    const auto fail = [&](const QString &why) {
        b.error = QStringLiteral("Error parsing `filter` params: ") + why;
    };
    const int eq = filter.indexOf(QLatin1Char('='));
    if (eq <= 0) {
        fail(QStringLiteral("expected column=operator.value, got \"%1\"").arg(filter));
        return;
    }
    b.column = filter.left(eq);
    const QString rest = filter.mid(eq + 1);
    const int dot = rest.indexOf(QLatin1Char('.'));
    if (dot <= 0) {
        fail(QStringLiteral("expected column=operator.value, got \"%1\"").arg(filter));
        return;
    }
    b.op = rest.left(dot);
    const QString value = rest.mid(dot + 1);
    if (!kFilterOps.contains(b.op)) {
        fail(QStringLiteral("unsupported operator \"%1\"").arg(b.op));
        return;
    }
    b.hasFilter = true;
    if (b.op == QLatin1String("in")) {
        if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')'))) {
            fail(QStringLiteral("`in` expects a list in parentheses"));
            return;
        }
        // The parentheses are cut off, then each part is trimmed and loses one pair of enclosing
        // quotes: (1, "two") gives 1 and two. An empty list () gives one empty value.
        const QStringList parts = value.mid(1, value.size() - 2).split(QLatin1Char(','));
        for (QString p : parts) {
            p = p.trimmed();
            if (p.size() >= 2 && p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"')))
                p = p.mid(1, p.size() - 2);
            b.values.append(p);
        }
        if (b.values.size() > kMaxInValues)
            fail(QStringLiteral("too many values for `in` filter (at most %1)").arg(kMaxInValues));
    } else {
        b.values.append(value);
    }
}

// Turns one postgres_changes entry into a Binding and returns at the first problem, with the
// reason in error. The id is computed before the checks, so even a refused object entry is echoed
// with its own id.
Binding parseBinding(const QJsonValue &entry)
{
    Binding b;
    if (!entry.isObject()) {
        b.error = QStringLiteral("Error parsing `postgres_changes` params: each entry must be an object");
        return b;
    }
    const QJsonObject e = entry.toObject();
    b.echo = e;
    b.id = bindingId(e);
    // Upper-cased before the comparison, so "insert" is accepted, and matches can later compare it
    // directly with the type in the notification.
    b.event = e.value(QLatin1String("event")).toString().toUpper();
    static const QStringList events = {QStringLiteral("*"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                       QStringLiteral("DELETE")};
    if (!events.contains(b.event)) {
        b.error = QStringLiteral("Error parsing `event` params: unknown event \"%1\"")
                      .arg(e.value(QLatin1String("event")).toString());
        return b;
    }
    b.schema = e.value(QLatin1String("schema")).toString();
    b.table = e.value(QLatin1String("table")).toString();
    // "*" and a missing table mean the same and are both stored as empty, the form that matches
    // tests for.
    if (b.table == QLatin1String("*"))
        b.table.clear();
    // A table without a schema is looked up in public. With neither, the entry is refused rather
    // than widened to everything.
    if (b.schema.isEmpty()) {
        if (b.table.isEmpty()) {
            b.error = QStringLiteral("Error parsing params: `schema` is required when no `table` is given");
            return b;
        }
        b.schema = QStringLiteral("public");
    }
    const QString filter = e.value(QLatin1String("filter")).toString();
    if (!filter.isEmpty())
        parseFilter(b, filter);
    return b;
}

// Legacy topics name what they follow: realtime:<schema>[:<table>[:<filter>]],
// or realtime:* for everything.
Binding legacyBinding(const QString &name)
{
    Binding b;
    b.event = QStringLiteral("*");
    const QStringList parts = name.split(QLatin1Char(':'));
    b.schema = parts.value(0);
    b.table = parts.value(1);
    if (b.table == QLatin1String("*"))
        b.table.clear();
    // Colons inside the filter were split as well and are put back here, so a value such as 10:30
    // survives.
    const QString filter = parts.mid(2).join(QLatin1Char(':'));
    if (!filter.isEmpty())
        parseFilter(b, filter);
    return b;
}

// Reduces a row to the columns in cols. Columns the row lacks are left out, not added as null.
QJsonObject pick(const QJsonObject &row, const QSet<QString> &cols)
{
    QJsonObject out;
    for (auto it = row.begin(); it != row.end(); ++it)
        if (cols.contains(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

// The query parameter wins over the x-api-key header, and that over apikey. The header lookup is
// passed in because the upgrade check and accept hold their headers in different types.
QString apiKeyOf(const QUrlQuery &query, const std::function<QByteArray(const QByteArray &)> &header)
{
    QString key = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    if (key.isEmpty())
        key = QString::fromUtf8(header("x-api-key"));
    if (key.isEmpty())
        key = QString::fromUtf8(header("apikey"));
    return key;
}

} // namespace

RealtimeService::RealtimeService(ServerContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
}

RealtimeService::~RealtimeService()
{
    // The map is emptied before the sockets are deleted, so a closeSocket triggered meanwhile
    // finds no entry and returns without touching a socket that is being destroyed.
    const auto sockets = m_sockets.values();
    m_sockets.clear();
    for (Socket *s : sockets)
        delete s;
}

// Verifies the signature and then the claims the service depends on. The order decides which error
// the client sees: an invalid token first, then an expired one, then missing fields, then a role
// that is not allowed.
TokenCheck RealtimeService::checkToken(const QByteArray &token) const
{
    TokenCheck tc;
    const jwt::Result r = jwt::verify(token, m_ctx.config.jwtSecret);
    if (r.status == jwt::Result::Status::Invalid) {
        tc.code = QStringLiteral("MalformedJWT");
        tc.text = QStringLiteral("The token provided is not a valid JWT");
        return tc;
    }
    const QJsonValue exp = r.claims.value(QLatin1String("exp"));
    const QJsonValue role = r.claims.value(QLatin1String("role"));
    if (r.status == jwt::Result::Status::Expired) {
        tc.code = QStringLiteral("InvalidJWTToken");
        // With exp at 1000 and the clock at 1042 the text says 42 seconds. The lower bound of 0
        // keeps a small difference between clock readings from giving a negative number.
        tc.text = QStringLiteral("Token has expired %1 seconds ago")
                      .arg(qMax<qint64>(0, nowSeconds() - qint64(exp.toDouble())));
        return tc;
    }
    // JSON has only one number type, so exp must also be whole: 1700000000 passes, while
    // 1700000000.5 or a string is refused.
    if (!role.isString() || role.toString().isEmpty() || !exp.isDouble()
        || std::floor(exp.toDouble()) != exp.toDouble()) {
        tc.code = QStringLiteral("InvalidJWTToken");
        tc.text = QStringLiteral("Fields `role` and `exp` are required in JWT");
        return tc;
    }
    if (!Database::isAllowedRole(role.toString())) {
        tc.code = QStringLiteral("Unauthorized");
        tc.text = QStringLiteral("The role of this token may not read changes");
        return tc;
    }
    tc.ok = true;
    tc.claims = r.claims;
    tc.role = role.toString();
    tc.exp = qint64(exp.toDouble());
    return tc;
}

void RealtimeService::install()
{
    // Refuse bad upgrades with the hosted service's 401 bodies before the
    // handshake; any other WebSocket path is not ours.
    ServerContext::UpgradeCheck previous = m_ctx.upgradeCheck;
    // Returning std::nullopt lets the handshake go on, while a response refuses it. The handler
    // installed before is captured by value and still decides for the other paths.
    m_ctx.upgradeCheck = [this, previous](const QString &path, const QUrlQuery &query,
                                          const HeaderList &headers)
        -> std::optional<HttpResponse> {
        if (path != kSocketPath) {
            if (previous)
                return previous(path, query, headers);
            return HttpResponse::json(404, QJsonObject{{QStringLiteral("error"), QStringLiteral("Not found")}});
        }
        const auto error = [](const QString &text) {
            return HttpResponse::json(401, QJsonObject{{QStringLiteral("error"), text}});
        };
        const QString key = apiKeyOf(query, [&](const QByteArray &n) { return headers.value(n); });
        if (key.isEmpty())
            return error(QStringLiteral("API key is missing"));
        const QString vsn = query.queryItemValue(QStringLiteral("vsn"));
        if (!vsn.isEmpty() && vsn != QLatin1String("1.0.0") && vsn != QLatin1String("2.0.0"))
            return HttpResponse::json(400, QJsonObject{{QStringLiteral("error"),
                                                        QStringLiteral("Unsupported serializer version")}});
        // A configured key is always fine (publishable keys are no JWT);
        // otherwise the key must be a valid token of this project.
        if (!apiKeyFailure(m_ctx.config, key.toUtf8()))
            return std::nullopt;
        const TokenCheck tc = checkToken(key.toUtf8());
        if (tc.ok)
            return std::nullopt;
        // A role that is not allowed gets the same body as a malformed token, and the expiry text
        // is sent without its seconds. The detailed reasons appear only in channel replies.
        if (tc.code == QLatin1String("MalformedJWT") || tc.code == QLatin1String("Unauthorized"))
            return error(QStringLiteral("The token provided is not a valid JWT"));
        if (tc.text.startsWith(QLatin1String("Token has expired")))
            return error(QStringLiteral("Token has expired"));
        return error(tc.text);
    };

    m_ctx.webSocketHandler = [this](std::unique_ptr<QWebSocket> ws) { accept(std::move(ws)); };

    m_feed = new ChangeFeed(m_ctx.db, this);
    connect(m_feed, &ChangeFeed::changed, this, &RealtimeService::onChange);
    // Old rows kept for deletes nobody inspected (no subscribers, or the
    // service was away) are dropped after a while.
    const auto purge = [this] {
        m_feed->query("delete from realtime.deleted_rows where created_at < now() - interval '5 minutes'", {}, {});
    };
    // These connections must exist before m_feed->start(), which can emit listening() and
    // changed() before it returns. A later connect would miss the first purge and the first
    // changes.
    connect(m_feed, &ChangeFeed::listening, this, purge);
    auto *purgeTimer = new QTimer(this);
    purgeTimer->setInterval(kPurgeIntervalMs);
    // Skipped while the listener is away, so that no purge queries pile up in the feed's queue.
    // The purge on listening() makes up for it after a reconnect.
    connect(purgeTimer, &QTimer::timeout, this, [this, purge] {
        if (m_feed->isConnected())
            purge();
    });
    purgeTimer->start();
    m_feed->start();
}

void RealtimeService::accept(std::unique_ptr<QWebSocket> ws)
{
    const QUrl url = ws->requestUrl();
    const QUrlQuery query(url);
    if (url.path() != kSocketPath) {
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not found"));
        // The unique_ptr lets go of the socket and the event loop deletes it later, since deleting
        // it here would not leave the close any time to go out.
        ws.release()->deleteLater();
        return;
    }
    const QNetworkRequest request = ws->request();
    QString key = apiKeyOf(query, [&](const QByteArray &n) { return request.rawHeader(n); });
    // A client that sent no key is treated as one with the project's anon key; a join without a
    // token of its own then falls back to it.
    if (key.isEmpty())
        key = QString::fromUtf8(m_ctx.config.anonKey);

    auto *s = new Socket;
    s->ws = std::move(ws);
    s->apikey = key.toUtf8();
    s->v2 = query.queryItemValue(QStringLiteral("vsn")) == QLatin1String("2.0.0");
    s->ws->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    s->ws->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    // Registered before the signals are connected and the state is checked, because closeSocket
    // acts only on sockets it finds in this map.
    m_sockets.insert(s->ws.get(), s);

    s->idle.setSingleShot(true);
    s->idle.setInterval(kIdleTimeoutMs);
    connect(&s->idle, &QTimer::timeout, s, [s] {
        if (s->ws)
            s->ws->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("timeout"));
    });
    s->idle.start();

    connect(s->ws.get(), &QWebSocket::textMessageReceived, s,
            [this, s](const QString &text) { onFrame(s, text); });
    connect(s->ws.get(), &QWebSocket::disconnected, s, [this, s] { closeSocket(s); });
    // disconnected is not emitted a second time for a connection that ended before the connect
    // above, so without this check its Socket would stay in the map.
    if (s->ws->state() != QAbstractSocket::ConnectedState)
        closeSocket(s); // gone before it was taken
}

void RealtimeService::closeSocket(Socket *s)
{
    // Removing the entry doubles as the guard against a second call: only the first caller finds
    // it and goes on to the cleanup. Deletion is left to the event loop because this can run
    // inside a signal of the very socket that is closing.
    if (!m_sockets.remove(s->ws.get()))
        return;
    const QStringList topics = s->channels.keys();
    for (const QString &t : topics)
        removeChannel(s, t);
    s->idle.stop();
    s->deleteLater();
}

void RealtimeService::removeChannel(Socket *s, const QString &topic)
{
    std::shared_ptr<Channel> ch = s->channels.take(topic);
    if (!ch)
        return;
    // The flags and the pointer are cleared although the channel leaves the map, because queries
    // under way may still reach it through a weak pointer that another owner keeps alive.
    ch->active = false;
    ch->checking = false;
    ch->socket = nullptr;
    // This may run from the timer's own timeout, by way of shutDownChannel, so the timer is
    // stopped now and deleted later.
    if (ch->expiry) {
        ch->expiry->stop();
        ch->expiry->deleteLater();
        ch->expiry = nullptr;
    }
}

void RealtimeService::onFrame(Socket *s, const QString &text)
{
    // Any text frame restarts the idle period, even one that turns out to be malformed and is
    // dropped below.
    s->idle.start();
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QString topic;
    QString event;
    QJsonValue ref;
    QJsonValue joinRef;
    QJsonObject payload;
    if (s->v2) {
        const QJsonArray a = doc.array();
        if (!doc.isArray() || a.size() != 5)
            return;
        joinRef = a.at(0);
        ref = a.at(1);
        topic = a.at(2).toString();
        event = a.at(3).toString();
        payload = a.at(4).toObject();
    } else {
        if (!doc.isObject())
            return;
        const QJsonObject o = doc.object();
        topic = o.value(QLatin1String("topic")).toString();
        event = o.value(QLatin1String("event")).toString();
        ref = o.value(QLatin1String("ref"));
        joinRef = o.value(QLatin1String("join_ref"));
        payload = o.value(QLatin1String("payload")).toObject();
    }
    // An undefined value would be left out when the reply object is built. Null keeps the ref key
    // in the frame.
    if (ref.isUndefined())
        ref = nullValue();
    if (joinRef.isUndefined())
        joinRef = nullValue();

    // Heartbeats use a topic of their own that no channel is joined to, so they are answered
    // before the channel lookup, which would report an unmatched topic.
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("heartbeat"))
            s->reply(topic, ref, nullValue(), QStringLiteral("ok"), {});
        return;
    }
    // Joins also come before the lookup, because the channel they name usually does not exist yet.
    if (event == QLatin1String("phx_join")) {
        handleJoin(s, topic, ref, joinRef, payload);
        return;
    }
    const std::shared_ptr<Channel> ch = s->channels.value(topic);
    if (!ch) {
        s->reply(topic, ref, joinRef, QStringLiteral("error"),
                 QJsonObject{{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
        return;
    }
    if (event == QLatin1String("phx_leave"))
        handleLeave(s, topic, ref);
    else if (event == QLatin1String("access_token"))
        handleAccessToken(s, ch, payload);
    // Broadcast and presence are not served; their pushes are ignored.
}

void RealtimeService::handleJoin(Socket *s, const QString &topic, const QJsonValue &ref, const QJsonValue &joinRef,
                                 const QJsonObject &payload)
{
    const auto fail = [&](const QString &reason) {
        s->reply(topic, ref, joinRef, QStringLiteral("error"), QJsonObject{{QStringLiteral("reason"), reason}});
    };
    if (!topic.startsWith(kTopicPrefix)) {
        fail(QStringLiteral("unmatched topic"));
        return;
    }
    const QString name = topic.mid(kTopicPrefix.size());
    if (name.isEmpty()) {
        fail(QStringLiteral("TopicNameRequired: You must provide a topic name"));
        return;
    }
    // A second join of a joined topic silently replaces the first (a
    // phx_close here would reach the client's new channel, since version 1
    // frames carry no join_ref to tell them apart).
    removeChannel(s, topic);
    // Counted after the earlier channel of this topic was removed, so a client with 100 channels
    // can still rejoin one of them. That also means the old channel is gone even when the new join
    // fails here or at the token check.
    if (s->channels.size() >= kMaxChannelsPerSocket) {
        fail(QStringLiteral("ChannelRateLimitReached: Too many channels"));
        return;
    }

    QJsonValue tokenValue = payload.value(QLatin1String("access_token"));
    if (!tokenValue.isString())
        tokenValue = payload.value(QLatin1String("user_token"));
    QByteArray token = tokenValue.toString().toUtf8();
    // Keys beginning with "sb_" are not JWTs and cannot identify a user, so the key given at the
    // handshake is used instead.
    if (token.isEmpty() || token.startsWith("sb_"))
        token = s->apikey;
    const TokenCheck tc = checkToken(token);
    if (!tc.ok) {
        fail(tc.reason());
        return;
    }

    auto ch = std::make_shared<Channel>();
    ch->socket = s;
    ch->topic = topic;
    ch->name = name;
    // A version 1 client may send no join_ref. The ref of the join then takes its place in later
    // messages of the channel.
    ch->joinRef = joinRef.isNull() ? ref : joinRef;
    ch->token = token;
    ch->claims = tc.claims;
    // This text is both sent to the database and used in subscriberKey. QJsonObject keeps its keys
    // sorted, so equal claims give equal text whatever their order in the token.
    ch->claimsText = QJsonDocument(tc.claims).toJson(QJsonDocument::Compact);
    ch->role = tc.role;
    ch->exp = tc.exp;

    QJsonObject response;
    // The mere presence of config selects the newer protocol. With config but no postgres_changes
    // the channel is joined without bindings, and subscribe is not called for it.
    if (payload.contains(QLatin1String("config"))) {
        const QJsonArray entries = payload.value(QLatin1String("config"))
                                       .toObject()
                                       .value(QLatin1String("postgres_changes"))
                                       .toArray();
        QJsonArray echoed;
        for (const QJsonValue &entry : entries) {
            // Entries with an error are kept and echoed too, so the list in the reply lines up
            // with the one the client sent. The error itself follows as a system message from
            // subscribe.
            Binding b = parseBinding(entry);
            QJsonObject e = entry.toObject();
            e.insert(QStringLiteral("id"), b.id);
            echoed.append(e);
            ch->bindings.append(std::move(b));
        }
        response.insert(QStringLiteral("postgres_changes"), echoed);
    } else {
        // Legacy join: the topic names the table.
        ch->legacy = true;
        ch->bindings.append(legacyBinding(name));
    }

    // The ok reply has to go out before subscribe, which can send an error message at once when a
    // binding did not parse.
    s->channels.insert(topic, ch);
    s->reply(topic, ref, joinRef, QStringLiteral("ok"), response);
    armExpiry(ch);
    if (!ch->bindings.isEmpty())
        subscribe(ch);
}

void RealtimeService::handleLeave(Socket *s, const QString &topic, const QJsonValue &ref)
{
    // The caller has looked the channel up already, so ch is not null here. The reply and
    // phx_close are sent while the channel still exists, because both need its joinRef.
    const std::shared_ptr<Channel> ch = s->channels.value(topic);
    s->reply(topic, ref, ch->joinRef, QStringLiteral("ok"), {});
    s->send(topic, QStringLiteral("phx_close"), {}, ch->joinRef, ch->joinRef);
    removeChannel(s, topic);
}

void RealtimeService::handleAccessToken(Socket *s, const std::shared_ptr<Channel> &ch, const QJsonObject &payload)
{
    Q_UNUSED(s);
    const QJsonValue v = payload.value(QLatin1String("access_token"));
    if (!v.isString())
        return;
    const QByteArray token = v.toString().toUtf8();
    // Clients may send their token again without a change. Ignoring an equal one spares the
    // database a new subscription check, and keys that are not JWTs never replace a user's token.
    if (token.isEmpty() || token == ch->token || token.startsWith("sb_"))
        return;
    const TokenCheck tc = checkToken(token);
    if (!tc.ok) {
        // A refused token ends the channel instead of leaving it on the old one, so a client whose
        // session is over does not keep receiving changes.
        shutDownChannel(ch, tc.text);
        return;
    }
    ch->token = token;
    ch->claims = tc.claims;
    ch->claimsText = QJsonDocument(tc.claims).toJson(QJsonDocument::Compact);
    ch->role = tc.role;
    ch->exp = tc.exp;
    armExpiry(ch);
    // The subscription is made again with the new claims; until it is
    // confirmed, changes keep flowing (checked with the new claims already).
    if (!ch->bindings.isEmpty())
        subscribe(ch);
}

// Starts or restarts the timer that ends the channel when its token runs out. One timer serves the
// channel for life; its handler reads exp when it fires, so a renewed token only needs another
// call.
void RealtimeService::armExpiry(const std::shared_ptr<Channel> &ch)
{
    if (!ch->socket)
        return;
    if (!ch->expiry) {
        ch->expiry = new QTimer(ch->socket);
        ch->expiry->setSingleShot(true);
        // Weak, because the channel holds the timer and a shared pointer in the handler would keep
        // the channel alive through its own timer.
        std::weak_ptr<Channel> weak = ch;
        connect(ch->expiry, &QTimer::timeout, this, [this, weak] {
            const std::shared_ptr<Channel> c = weak.lock();
            if (!c || !c->socket)
                return;
            // Firing does not prove that the token is over: a long wait was cut at 24 hours, or
            // the timer came slightly early. A negative difference means time is left, so the
            // timer is armed again. The second of exp itself counts as expired.
            const qint64 late = nowSeconds() - c->exp;
            if (late >= 0)
                shutDownChannel(c, QStringLiteral("Token has expired %1 seconds ago").arg(late));
            else
                armExpiry(c);
        });
    }
    // A token valid for 3 more days is 259,200,000 ms away and is cut to 86,400,000, so the timer
    // wakes once a day until the rest fits. A time already past becomes 0 and fires on the next
    // turn of the event loop.
    const qint64 ms = qBound<qint64>(0, ch->exp * 1000 - QDateTime::currentMSecsSinceEpoch(), kMaxTimerMs);
    ch->expiry->start(int(ms));
}

// Ends a channel from the server's side: first the reason as a system message, then phx_close,
// then the removal. The removal comes last because it clears the socket that both messages need.
// For a channel already removed nothing happens.
void RealtimeService::shutDownChannel(const std::shared_ptr<Channel> &ch, const QString &message)
{
    Socket *s = ch->socket;
    if (!s)
        return;
    s->send(ch->topic, QStringLiteral("system"),
            QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                        {QStringLiteral("message"), message},
                        {QStringLiteral("extension"), QStringLiteral("system")},
                        {QStringLiteral("channel"), ch->name}},
            nullValue(), ch->joinRef);
    s->send(ch->topic, QStringLiteral("phx_close"), {}, ch->joinRef, ch->joinRef);
    removeChannel(s, ch->topic);
}

// Has the database check all bindings of the channel in one query and activates the channel only
// if none is refused. It is called on a join, after a new token and for retries.
void RealtimeService::subscribe(const std::shared_ptr<Channel> &ch)
{
    // If a new token arrives while check 1 is under way, the counter goes to 2 and the answer to
    // check 1 is ignored, as is any retry it had planned.
    const quint64 generation = ++ch->generation;
    const auto system = [](const std::shared_ptr<Channel> &c, bool ok, const QString &message) {
        if (!c->socket)
            return;
        c->socket->send(c->topic, QStringLiteral("system"),
                        QJsonObject{{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
                                    {QStringLiteral("message"), message},
                                    {QStringLiteral("extension"), QStringLiteral("postgres_changes")},
                                    {QStringLiteral("channel"), c->name}},
                        nullValue(), c->joinRef);
    };

    QJsonArray checks;
    for (const Binding &b : ch->bindings) {
        // One bad binding refuses the channel as a whole, and only the first error is reported.
        // The database is not asked at all.
        if (!b.error.isEmpty()) {
            ch->active = false;
            ch->checking = false;
            system(ch, false, b.error);
            return;
        }
        QJsonObject c{{QStringLiteral("schema"), b.schema == QLatin1String("*") ? QStringLiteral("public") : b.schema}};
        if (!b.table.isEmpty())
            c.insert(QStringLiteral("table"), b.table);
        if (b.hasFilter) {
            c.insert(QStringLiteral("column"), b.column);
            c.insert(QStringLiteral("op"), b.op);
            c.insert(QStringLiteral("values"), QJsonArray::fromStringList(b.values));
        }
        checks.append(c);
    }

    std::weak_ptr<Channel> weak = ch;
    // Set before the query is queued, because a failed send can call the callback before query
    // returns; setting it afterwards would leave the channel checking for good.
    ch->checking = true;
    m_feed->query("select realtime.check_subscriptions($1::jsonb)",
                  {QJsonDocument(checks).toJson(QJsonDocument::Compact)},
                  [this, weak, generation, system](bool ok, const QJsonValue &result, const QString &) {
                      const std::shared_ptr<Channel> c = weak.lock();
                      if (!c || !c->socket || c->generation != generation)
                          return;
                      c->checking = false;
                      // active is left as it was. A channel that was only renewing its token goes
                      // on receiving changes, while a new one stays inactive until a retry
                      // succeeds.
                      if (!ok) {
                          // The database is away: say so and try again.
                          system(c, false, QStringLiteral("Realtime was unable to connect to the project database"));
                          // With the socket as context, the timer dies with the connection. The
                          // generation test drops the retry if another subscribe came in between.
                          QTimer::singleShot(kRetrySubscribeMs, c->socket, [this, weak, generation] {
                              const std::shared_ptr<Channel> again = weak.lock();
                              if (again && again->socket && again->generation == generation)
                                  subscribe(again);
                          });
                          return;
                      }
                      const QJsonArray errors = result.toArray();
                      // The answer lists one entry per binding, in the order of checks: a string
                      // is the reason for a refusal, anything else means accepted. Thus [null,
                      // "..."] refuses the second binding.
                      for (int i = 0; i < errors.size() && i < c->bindings.size(); ++i) {
                          if (!errors.at(i).isString())
                              continue;
                          const Binding &b = c->bindings.at(i);
                          const QString why = errors.at(i).toString();
                          QString message;
                          // A reason that begins with "relation " concerns the table, even if the
                          // binding has a filter, so it gets the general text and not the one
                          // about the filter.
                          if (b.hasFilter && !why.startsWith(QLatin1String("relation "))) {
                              message = QStringLiteral("Error parsing `filter` params: ") + why;
                          } else {
                              // The call to arg with several strings fills all places in one pass,
                              // so a "%1" inside a client's table name or filter is not replaced
                              // in turn.
                              message = QStringLiteral("Unable to subscribe to changes with given parameters. "
                                                       "Please check Realtime is enabled for the given connect "
                                                       "parameters: [event: %1, schema: %2, table: %3, filters: [%4]]")
                                            .arg(b.event, b.schema, b.table.isEmpty() ? QStringLiteral("*") : b.table,
                                                 b.hasFilter ? b.echo.value(QLatin1String("filter")).toString()
                                                             : QString());
                          }
                          c->active = false;
                          system(c, false, message);
                          return;
                      }
                      c->active = true;
                      system(c, true, QStringLiteral("Subscribed to PostgreSQL"));
                  });
}

// Returns the readers' check for a deleting transaction, starting it on the first delete seen and
// sharing it with the later ones. The answer may still be outstanding on return; callers look at
// it only in their deliver callback.
std::shared_ptr<RealtimeService::DeleteBatch> RealtimeService::deleteBatch(qint64 xid)
{
    if (auto found = m_deleteBatches.value(xid))
        return found;
    auto batch = std::make_shared<DeleteBatch>();
    QJsonArray subscribers;
    for (Socket *s : std::as_const(m_sockets)) {
        for (const std::shared_ptr<Channel> &ch : std::as_const(s->channels)) {
            const QString key = subscriberKey(*ch);
            // Channels are taken whatever table they follow, since the same transaction may also
            // delete from other tables and the batch is not extended later. Those still being
            // checked are included as well, because they may be active by the time of delivery.
            if ((!ch->active && !ch->checking) || batch->subscriberIndex.contains(key))
                continue;
            batch->subscriberIndex.insert(key, int(subscribers.size()));
            subscribers.append(QJsonObject{{QStringLiteral("role"), ch->role},
                                           {QStringLiteral("claims"), QString::fromUtf8(ch->claimsText)}});
        }
    }
    // Queued before the change's own inspection, so it is answered first.
    m_feed->query("select realtime.inspect_deletes($1::bigint, $2::jsonb)",
                  {QByteArray::number(xid), QJsonDocument(subscribers).toJson(QJsonDocument::Compact)},
                  [batch](bool ok, const QJsonValue &result, const QString &error) {
                      if (!ok) {
                          klog::warn(QStringLiteral("realtime: could not check the readers of deleted rows: %1").arg(error));
                          return;
                      }
                      // Only a successful answer sets ready. After a failure the batch stays
                      // unreadable, and the deletes of this transaction that depend on it reach
                      // nobody.
                      batch->visible = result.toObject();
                      batch->ready = true;
                  });
    m_deleteBatches.insert(xid, batch);
    m_deleteBatchOrder.append(xid);
    // Keeps the 32 newest transactions; the 33rd removes the oldest. Changes already waiting hold
    // their own pointer to the batch and are not affected.
    while (m_deleteBatchOrder.size() > kDeleteBatchesKept)
        m_deleteBatches.remove(m_deleteBatchOrder.takeFirst());
    return batch;
}

// Works out who may be interested in a change, has the database check them, and sends the result
// from the deliver callback. Nothing is queried when no channel follows the table.
void RealtimeService::onChange(const QJsonObject &change)
{
    const QString schema = change.value(QLatin1String("s")).toString();
    const QString table = change.value(QLatin1String("t")).toString();
    const QString type = change.value(QLatin1String("o")).toString();
    if (schema.isEmpty() || table.isEmpty() || type.isEmpty())
        return;

    // Who follows this table? Each distinct subscriber (role + claims) and
    // each distinct filter is checked once, in one query.
    struct Target
    {
        std::weak_ptr<Channel> channel;
        int subscriber = -1;
        QString subscriberKey;
        QList<std::pair<qint64, int>> ids; // (binding id, filter index or -1)
    };
    QList<Target> targets;
    QHash<QString, int> subscriberIndex;
    QJsonArray subscribers;
    QHash<QString, int> filterIndex;
    QJsonArray filters;
    for (Socket *s : std::as_const(m_sockets)) {
        for (const std::shared_ptr<Channel> &ch : std::as_const(s->channels)) {
            if (!ch->active && !ch->checking)
                continue;
            Target t;
            for (const Binding &b : ch->bindings) {
                if (!b.matches(schema, table, type))
                    continue;
                int f = -1;
                if (b.hasFilter) {
                    const QString key = b.filterKey();
                    // Two channels with the filter id=eq.5 share one entry in filters, and both
                    // keep its index. The database evaluates the condition once per change, and
                    // deliver finds the result by that index.
                    f = filterIndex.value(key, -1);
                    if (f < 0) {
                        f = int(filters.size());
                        filterIndex.insert(key, f);
                        filters.append(QJsonObject{{QStringLiteral("column"), b.column},
                                                   {QStringLiteral("op"), b.op},
                                                   {QStringLiteral("values"), QJsonArray::fromStringList(b.values)}});
                    }
                }
                t.ids.append({b.id, f});
            }
            if (t.ids.isEmpty())
                continue;
            const QString subKey = subscriberKey(*ch);
            // Works as for filters: three channels, two of them with the same token, give two
            // subscriber entries. The index points into the "subscribers" list of the answer.
            int sub = subscriberIndex.value(subKey, -1);
            if (sub < 0) {
                sub = int(subscribers.size());
                subscriberIndex.insert(subKey, sub);
                subscribers.append(QJsonObject{{QStringLiteral("role"), ch->role},
                                               {QStringLiteral("claims"), QString::fromUtf8(ch->claimsText)}});
            }
            t.channel = ch;
            t.subscriber = sub;
            t.subscriberKey = subKey;
            targets.append(std::move(t));
        }
    }
    if (targets.isEmpty())
        return;

    const QJsonValue key = change.value(QLatin1String("k"));
    const QJsonValue oldKey = change.value(QLatin1String("ok"));
    const QJsonValue oldRow = change.value(QLatin1String("or"));
    const bool big = change.value(QLatin1String("big")).toBool();
    const QString commitTimestamp = change.value(QLatin1String("ts")).toString();
    const bool isDelete = type == QLatin1String("DELETE");
    // Deletes are identified by the old key, since no new row exists; inserts and updates need the
    // new one.
    const bool keyless = isDelete ? !oldKey.isObject() : !key.isObject();
    // Deletes on tables with row-level security carry the deleting
    // transaction: who could read the row is decided for all its rows at once.
    const qint64 seq = change.value(QLatin1String("n")).toInteger(-1);
    const QJsonValue xid = change.value(QLatin1String("x"));
    // Called before inspect so that the readers' answer precedes the change's own. The feed
    // delivers in queue order, and deliver can rely on the batch being filled or failed by then.
    const std::shared_ptr<DeleteBatch> batch = isDelete && xid.isDouble() ? deleteBatch(xid.toInteger()) : nullptr;


    // Everything is captured by value because this normally runs after onChange has returned.
    // Channels are held weakly in targets, so one that leaves meanwhile is skipped.
    auto deliver = [targets, schema, table, type, commitTimestamp, key, oldKey, oldRow, big, isDelete, keyless, batch, seq](
                       bool ok, const QJsonValue &result, const QString &error) {
        if (!ok) {
            klog::warn(QStringLiteral("realtime: could not read a change of %1.%2: %3").arg(schema, table, error));
            return;
        }
        const QJsonObject r = result.toObject();
        const bool rls = r.value(QLatin1String("rls")).toBool();
        const QJsonArray pk = r.value(QLatin1String("pk")).toArray();
        const QJsonArray allColumns = r.value(QLatin1String("columns")).toArray();
        const QJsonObject record = r.value(QLatin1String("record")).toObject();
        const bool gone = r.value(QLatin1String("gone")).toBool();
        const QJsonArray subs = r.value(QLatin1String("subscribers")).toArray();
        const QJsonArray filterResults = r.value(QLatin1String("filters")).toArray();

        QStringList errors;
        // The size error takes precedence: a change that is too large is not also reported as
        // lacking a primary key.
        if (big)
            errors << QStringLiteral("Error 413: Payload Too Large");
        else if (pk.isEmpty())
            errors << QStringLiteral("Error 400: Bad Request, no primary key");
        // Without a key nothing can be read or checked: the change is only
        // announced, with its error, to subscriptions without a filter.
        const bool described = keyless;

        QSet<QString> pkCols;
        for (const QJsonValue &c : pk)
            pkCols.insert(c.toString());

        for (const Target &t : targets) {
            // active is judged now and not when the change came in: a check that was under way
            // then has been answered since, and its outcome decides here.
            const std::shared_ptr<Channel> ch = t.channel.lock();
            if (!ch || !ch->socket || !ch->active)
                continue;
            const QJsonObject sub = subs.at(t.subscriber).toObject();
            const bool pkOk = sub.value(QLatin1String("pk_ok")).toBool();
            const bool visible = sub.value(QLatin1String("visible")).toBool();
            QSet<QString> cols;
            for (const QJsonValue &c : sub.value(QLatin1String("cols")).toArray())
                cols.insert(c.toString());

            // A delete goes only to whoever could read the row, and never to
            // a role that may not select the table's key.
            if (isDelete && (!pkOk || (batch && !batch->readable(seq, t.subscriberKey))))
                continue;
            QStringList errs = errors;
            // Inserts and updates that the role may not read by key are still announced with a 401
            // error, but without any row content. Deletes in that position were skipped above.
            const bool unauthorized = !described && !pkOk;
            if (unauthorized)
                errs << QStringLiteral("Error 401: Unauthorized");
            if (!described && !unauthorized) {
                if (!isDelete && gone)
                    continue; // the row is gone again before it could be read
                // A row hidden from this subscriber is passed over silently; an error message
                // would tell the client that the row exists.
                if (!visible)
                    continue;
            }

            QJsonArray ids;
            for (const auto &[id, f] : t.ids) {
                // Index -1 means no filter and passes. A filter needs a true result, which a
                // change without a key cannot have, so such a change reaches unfiltered bindings
                // only. Identical bindings share an id, which is listed once.
                const bool pass = f < 0 || (!described && filterResults.at(f).toBool());
                if (pass && !ids.contains(id))
                    ids.append(id);
            }
            if (ids.isEmpty())
                continue;

            QJsonArray columns;
            for (const QJsonValue &c : allColumns)
                if (cols.contains(c.toObject().value(QLatin1String("name")).toString()))
                    columns.append(c);

            // One switch for both row fields: announcements that only carry an error have them as
            // empty objects, never with partial data.
            const bool withContent = !described && !unauthorized;
            QJsonObject data{{QStringLiteral("schema"), schema},
                             {QStringLiteral("table"), table},
                             {QStringLiteral("commit_timestamp"), commitTimestamp},
                             {QStringLiteral("type"), type},
                             {QStringLiteral("columns"), columns},
                             {QStringLiteral("errors"),
                              errs.isEmpty() ? nullValue() : QJsonValue(QJsonArray::fromStringList(errs))}};
            if (!isDelete)
                data.insert(QStringLiteral("record"), withContent ? pick(record, cols) : QJsonObject());
            if (type != QLatin1String("INSERT")) {
                QJsonObject old;
                if (withContent) {
                    // What the change logged of the old row: the key, or the
                    // whole row with REPLICA IDENTITY FULL. Deletes on tables
                    // with row-level security keep only the key.
                    const QJsonObject logged = oldRow.isObject() ? oldRow.toObject() : oldKey.toObject();
                    // With readable columns {id, title} and the key {id}, a delete under row-level
                    // security shows {id}, while an update whose old row was logged shows both.
                    old = pick(logged, (isDelete && rls) ? (cols & pkCols) : cols);
                }
                data.insert(QStringLiteral("old_record"), old);
            }

            // Legacy channels get the change type itself as the event and no ids, since their join
            // returned none to refer to.
            if (ch->legacy) {
                ch->socket->send(ch->topic, type, data, nullValue(), ch->joinRef);
            } else {
                ch->socket->send(ch->topic, QStringLiteral("postgres_changes"),
                                 QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("data"), data}},
                                 nullValue(), ch->joinRef);
            }
        }
    };

    // The made-up answer has no subscribers, so pk_ok reads as false for all. A delete is
    // therefore dropped in deliver, while an insert or update goes out to unfiltered bindings with
    // the 413 error and an empty record.
    if (big && keyless) {
        // Nothing to read: the key itself did not fit into the notification.
        deliver(true, QJsonObject{{QStringLiteral("rls"), true}}, {});
        return;
    }

    // The fullest logged form of the old row is passed on: the whole row if there is one,
    // otherwise its key.
    const QJsonValue old = oldRow.isObject() ? oldRow : oldKey;
    inspect(schema, table, type, key, old, subscribers, filters, std::move(deliver));
}

// Adds a change to the waiting work of its table, its "lane". A lane has one query under way at a
// time, so changes that come in meanwhile gather and are read together, in their order.
void RealtimeService::inspect(const QString &schema, const QString &table, const QString &type,
                              const QJsonValue &key, const QJsonValue &old, const QJsonArray &subscribers,
                              const QJsonArray &filters, Deliver deliver)
{
    const QString laneName = schema + u'.' + table;
    TableLane &lane = m_lanes[laneName];
    // Only the last group may be extended, otherwise changes would overtake each other: insert,
    // insert, update, insert makes three groups of 2, 1 and 1. Subscribers and filters must be
    // equal too, because the indexes in each deliver refer to these lists.
    if (lane.waiting.isEmpty() || lane.waiting.last().type != type || lane.waiting.last().subscribers != subscribers
        || lane.waiting.last().filters != filters || lane.waiting.last().keys.size() >= kInspectionBatch)
        lane.waiting.append(Inspection{type, subscribers, filters, {}, {}, {}});
    Inspection &batch = lane.waiting.last();
    // keys, olds and delivers are parallel lists, so each append has to happen once per change. A
    // missing key or old row is stored as null to keep the positions aligned.
    batch.keys.append(key.isObject() ? key : QJsonValue());
    batch.olds.append(old.isObject() ? old : QJsonValue());
    batch.delivers.append(std::move(deliver));
    // What the notifications read in this turn announce goes together.
    if (!lane.reading && !m_lanesQueued) {
        // One zero timer serves all lanes. It fires after control is back in the event loop, by
        // which time a burst of notifications has been sorted into its groups. A lane that is
        // being read needs no timer, as its callback continues by itself.
        m_lanesQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_lanesQueued = false;
            // keys() returns a copy, which matters because readLane may erase the lane it is
            // given.
            for (const QString &name : m_lanes.keys())
                readLane(name);
        });
    }
}

// Sends the oldest waiting group of a lane as one query, and is called again by that query's
// callback until nothing waits. This chain keeps a table's changes in order although the feed runs
// queries side by side.
void RealtimeService::readLane(const QString &laneName)
{
    auto it = m_lanes.find(laneName);
    if (it == m_lanes.end())
        return;
    // An idle lane without work is erased, so the map holds only tables with changes in progress.
    // inspect creates the entry again when needed.
    if (it->reading || it->waiting.isEmpty()) {
        if (!it->reading)
            m_lanes.erase(it);
        return;
    }
    Inspection batch = it->waiting.takeFirst();
    // Marked before the query is queued, since a failed send can run the callback at once, and
    // that clears the mark again. The iterator is not used after the query call, when the map may
    // have changed.
    it->reading = true;
    const qsizetype dot = laneName.indexOf(u'.');
    const QString schema = laneName.left(dot);
    const QString table = laneName.mid(dot + 1);
    const auto text = [](const QJsonArray &a) { return QJsonDocument(a).toJson(QJsonDocument::Compact); };
    const QString type = batch.type;
    // Shared, because the callback is a std::function and has to be copyable; copies of it then
    // refer to the same list.
    auto delivers = std::make_shared<QList<Deliver>>(std::move(batch.delivers));
    m_feed->query("select realtime.inspect_changes(format('%I.%I', $1::text, $2::text)::regclass, $3::text, "
                  "$4::jsonb, $5::jsonb, $6::jsonb, $7::jsonb)",
                  {schema.toUtf8(), table.toUtf8(), type.toUtf8(), text(batch.keys), text(batch.olds),
                   text(batch.subscribers), text(batch.filters)},
                  [this, laneName, schema, table, type, delivers](bool ok, const QJsonValue &result, const QString &error) {
                      // Looked up by name again, as an iterator from before the query could have
                      // become invalid through changes to other lanes.
                      auto lane = m_lanes.find(laneName);
                      if (lane != m_lanes.end())
                          lane->reading = false;
                      if (!ok) {
                          // The whole group fails together: its deliver callbacks are not called
                          // and the log gets a single line. The lane itself goes on with the next
                          // group below.
                          klog::warn(QStringLiteral("realtime: could not read %1 change(s) of %2.%3: %4")
                                         .arg(delivers->size())
                                         .arg(schema, table, error));
                      } else {
                          // Each change gets the answer a read of it alone gives.
                          const QJsonObject r = result.toObject();
                          const QJsonArray records = r.value(QLatin1String("records")).toArray();
                          const QJsonArray subs = r.value(QLatin1String("subscribers")).toArray();
                          const QJsonArray filterResults = r.value(QLatin1String("filters")).toArray();
                          // The parts that concern the table are the same for each change and are
                          // set once; record, gone, subscribers and filters are overwritten on
                          // each turn of the loop.
                          QJsonObject one{{QStringLiteral("rls"), r.value(QLatin1String("rls"))},
                                          {QStringLiteral("pk"), r.value(QLatin1String("pk"))},
                                          {QStringLiteral("columns"), r.value(QLatin1String("columns"))}};
                          const bool isDelete = type == QLatin1String("DELETE");
                          for (qsizetype i = 0; i < delivers->size(); ++i) {
                              const QJsonValue record = records.at(i);
                              one.insert(QStringLiteral("record"), record);
                              // An insert or update whose row can no longer be found has no record
                              // object in the answer. For a delete that is the normal case and
                              // does not count as gone.
                              one.insert(QStringLiteral("gone"), !isDelete && !record.isObject());
                              QJsonArray subsOfOne;
                              for (const QJsonValue &sv : subs) {
                                  QJsonObject s = sv.toObject();
                                  const QJsonValue visible = s.value(QLatin1String("visible"));
                                  // visible is either a list with one entry per change or a single
                                  // value for all. With [true, false, true] the second change gets
                                  // false; a plain true applies to each of them.
                                  s.insert(QStringLiteral("visible"),
                                           visible.isArray() ? visible.toArray().at(i).toBool() : visible.toBool());
                                  subsOfOne.append(s);
                              }
                              one.insert(QStringLiteral("subscribers"), subsOfOne);
                              // The answer is ordered by filter and then by change, while deliver
                              // expects one result per filter. For change 1, [[true, false],
                              // [true, true]] becomes [false, true].
                              QJsonArray filtersOfOne;
                              for (const QJsonValue &f : filterResults)
                                  filtersOfOne.append(f.toArray().at(i).toBool());
                              one.insert(QStringLiteral("filters"), filtersOfOne);
                              (*delivers)[i](true, one, QString());
                          }
                      }
                      // What gathered meanwhile is read next, in one query.
                      readLane(laneName);
                  });
}

} // namespace realtime
