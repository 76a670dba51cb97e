#pragma once

// What the HTTP front decides about a request body before it reads it:
// whether the request's route takes the body at all, whose room it counts
// against, room for it among the bodies the service holds at once, and how
// long its arrival may take.

#include "core/Http.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QObject;
struct Config;
struct ServerContext;

namespace http {

// Bodies up to this size are small: they have a slice of the room of their
// own (see BodyBudget), and their caller's token is not looked at before
// they are read.
constexpr qint64 kSmallBody = 64 * 1024;

// What the front decides from a request's head about its body.
struct BodyVerdict
{
    // The route reads the body. When false the request is answered from its
    // head and the body is never kept: no route matches the method and path,
    // the route requires an api key that the request lacks or gets wrong,
    // the request is a GET or HEAD (no route reads their bodies), the length
    // is over the route's limit (RouteOptions) or the server's
    // "max_body_bytes", or the body is large (over kSmallBody) and the
    // caller's token is bad or, for a route that wants a user
    // (RouteOptions::largeBodyNeedsUser), names none.
    bool taken = false;
    // Whose room the body counts against: the signed-in user of a valid
    // token, otherwise the client's address.
    QString holder;
    // The route that matched the request's method and path, which the
    // request is handed to without another look-up.
    std::optional<Router::Match> route;
};

// Judges the body of `req`, which has its method, target, path, query and
// headers. When its route matched and its key is fine, its caller is
// resolved here, once (req.callerResolved).
BodyVerdict judgeBody(const ServerContext &ctx, HttpRequest &req, qint64 length, const QString &remote);

// The front's own answer for a request whose body was not read, when its
// route does not answer it itself.
HttpResponse unreadBodyAnswer(const HttpRequest &req);

// When the body that began arriving at `startMs` (monotonic ms), of which
// `received` bytes are in, is given up unless more comes: after the longest
// pause ("http_body_timeout_s") from `nowMs`, and no later than the moment
// its average rate since the grace period ("http_body_min_rate_grace_s")
// falls below "http_body_min_bytes_per_s".
qint64 bodyDeadline(const Config &config, qint64 startMs, qint64 received, qint64 nowMs);
// Whether a body given up at `nowMs` arrived too slowly (rather than paused).
bool bodyTooSlow(const Config &config, qint64 startMs, qint64 received, qint64 nowMs);

// The bytes of request bodies held at once, across all connections
// ("max_body_bytes_in_flight"). A body counts from the end of its head
// until its request is answered, whatever its size. Large bodies (over
// kSmallBody) together leave a slice of the room to small ones
// ("small_body_room_bytes"), so that small requests get in however many
// uploads are under way; and one holder (a user, or an address) holds at
// most "max_body_bytes_per_caller" (a holder that holds nothing may take
// any one body), so that one client's slow uploads never keep everyone
// else's out. A body that does not fit waits until it does, large ones in
// order of arrival except those that wait for their own holder's room.
// Thread-safe.
class BodyBudget
{
public:
    // The room of one body, given back when its last copy goes.
    using Hold = std::shared_ptr<void>;

    explicit BodyBudget(const Config &config);

    // Room for `bytes` of `holder`: a hold at once, or an empty one when the
    // body has to wait; `granted` is then called with the hold on the thread
    // of `context` once there is room, unless cancel(*ticket) came first.
    // `context` must call cancel before it is destroyed.
    Hold reserve(qint64 bytes, const QString &holder, QObject *context, std::function<void(Hold)> granted,
                 quint64 *ticket);
    // Stops waiting (a ticket already served or unknown is ignored).
    void cancel(quint64 ticket);

    qint64 limit() const;
    qint64 smallRoom() const;
    qint64 perHolder() const;
    qint64 held() const;
    // The most held at once since the start.
    qint64 peak() const;
    int waiting() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace http
