#pragma once

// What the HTTP front decides about a request body before it reads it:
// whether the request's route takes the body at all, and room for it among
// the bodies the service holds at once.

#include "core/Http.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;
struct ServerContext;

namespace http {

// Bodies up to this size are read whatever their route (looking the route
// up first costs more than reading them), and always find room.
constexpr qint64 kSmallBody = 64 * 1024;

// Whether the route of a request takes a body of `length` bytes: false
// when no route matches the method and path, when the route requires an
// api key that the request lacks or gets wrong, for a GET or HEAD request
// (no route reads their bodies), and when the length is over the route's
// limit (RouteOptions) or the server's "max_body_bytes".
bool routeTakesBody(const ServerContext &ctx, const QByteArray &method, const QByteArray &target,
                    const HeaderList &headers, qint64 length);

// The bytes of request bodies held at once, across all connections
// ("max_body_bytes_in_flight"). A body counts from the end of its head
// until its request is answered. Bodies of up to kSmallBody always get in;
// a larger one that does not fit waits, in order of arrival, until it does
// (or, when nothing else is held, gets in whatever its size). Thread-safe.
class BodyBudget
{
public:
    // The room of one body, given back when its last copy goes.
    using Hold = std::shared_ptr<void>;

    explicit BodyBudget(qint64 limit);

    // Room for `bytes`: a hold at once, or an empty one when the body has
    // to wait; `granted` is then called with the hold on the thread of
    // `context` once there is room, unless cancel(*ticket) came first.
    // `context` must call cancel before it is destroyed.
    Hold reserve(qint64 bytes, QObject *context, std::function<void(Hold)> granted, quint64 *ticket);
    // Stops waiting (a ticket already served or unknown is ignored).
    void cancel(quint64 ticket);

    qint64 limit() const;
    qint64 held() const;
    int waiting() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace http
