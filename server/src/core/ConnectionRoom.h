#pragma once

// How many client connections the HTTP front keeps at once, and which ones
// make room for a new one.
//
// Every connection holds a descriptor, and the process has a limited number
// of them (raised to the system's hard limit at start): once they are all
// taken, accept fails and a new client waits until some connection ends.
// The front therefore keeps at most a cap of connections, well below the
// limit (the rest stays for database connections, files and the service's
// own). A connection past the cap makes room at once: the connection idle
// the longest is closed (one whose last answer, or whose accept, lies
// furthest back). A connection with a request in progress (a head read, a
// body on its way, an answer owed or being written) is never closed for
// room, nor is a realtime socket (it leaves the I/O threads once upgraded,
// but still counts). Only when no connection anywhere is idle is the new
// one refused (503); a burst of new ones that runs ahead of the closing
// waits in the listening socket's queue for a moment.
//
// Each I/O thread keeps its own connections in an IdleOrder (no lock on a
// request's way); the accepting thread counts them and asks the thread
// whose first connection is idle the longest to close it.

#include <QObject>

#include <atomic>
#include <limits>
#include <vector>

namespace http {

class IdleOrder;

// A connection as its thread's IdleOrder sees it.
class RoomMember
{
public:
    virtual ~RoomMember() = default;
    // Whether closing it now loses nothing: no request in progress.
    virtual bool idleForRoom() const = 0;
    // Closes it, on its own thread, to make room.
    virtual void closeForRoom() = 0;

private:
    friend class IdleOrder;
    IdleOrder *m_order = nullptr;
    RoomMember *m_prev = nullptr;
    RoomMember *m_next = nullptr;
    qint64 m_since = 0; // when it was last put last (steady clock, ns)
};

// The connections of one I/O thread, the one idle the longest first. Used
// on that thread only, except oldest(), which any thread may read.
class IdleOrder
{
public:
    explicit IdleOrder(QObject *thread) : m_thread(thread) {}
    ~IdleOrder();
    IdleOrder(const IdleOrder &) = delete;
    IdleOrder &operator=(const IdleOrder &) = delete;

    // A new connection, or one that has just become idle: last in line.
    void touch(RoomMember *m);
    // A connection that leaves (closed, or handed over).
    void remove(RoomMember *m);
    // Closes the connection idle the longest; false when none is idle.
    // Connections found busy on the way go to the end of the line (they
    // are put there again when they become idle).
    bool closeOldest();

    // When the first in line was put there (steady clock, ns), or the
    // largest value when none is.
    qint64 oldest() const { return m_oldest.load(std::memory_order_relaxed); }
    QObject *thread() const { return m_thread; }
    // How many are in line (any thread may ask).
    qsizetype size() const { return m_size.load(std::memory_order_relaxed); }

private:
    void unlink(RoomMember *m);
    void append(RoomMember *m);
    void publish();

    QObject *m_thread;
    RoomMember *m_first = nullptr;
    RoomMember *m_last = nullptr;
    std::atomic<qsizetype> m_size{0}; // written on the thread only
    std::atomic<qint64> m_oldest{std::numeric_limits<qint64>::max()};
};

class ConnectionRoom
{
public:
    // `cap` connections, and `ahead` more while their room is being made.
    ConnectionRoom(int cap, int ahead) : m_cap(cap), m_ahead(ahead) {}

    // The I/O threads' orders, all given before the first connection.
    void addOrder(IdleOrder *order) { m_orders.push_back(order); }

    // On the accepting thread, before an accept: whether a connection may
    // be taken now (not while too many are past the cap, waiting for room).
    bool mayAccept() const { return m_open.load(std::memory_order_relaxed) < m_cap + m_ahead; }
    // On the accepting thread, for every accepted connection: counts it,
    // and past the cap asks for room. False when none can be made (no
    // connection is idle): the caller refuses the connection, uncounted.
    bool admit();
    // A counted connection's descriptor was closed (any thread).
    void released() { m_open.fetch_sub(1, std::memory_order_relaxed); }
    // A connection was closed to make room.
    void noteClosedForRoom();

    int cap() const { return m_cap; }
    int ahead() const { return m_ahead; }
    int open() const { return m_open.load(std::memory_order_relaxed); }
    quint64 closedForRoom() const { return m_closed.load(std::memory_order_relaxed); }
    quint64 refused() const { return m_refused.load(std::memory_order_relaxed); }
    // Connections in the I/O threads' lines: those without a request in
    // progress, as far as their threads have seen.
    qsizetype inLine() const;

private:
    // Asks the thread whose first connection is idle the longest to close
    // it; when that thread has none idle after all, the next one, `tries`
    // at most.
    void askForRoom(int tries);

    const int m_cap;
    // Connections counted past the cap while their room is being made: a
    // burst of new ones runs ahead of the closing for a moment (longer on
    // a loaded machine). Beyond it, new ones wait in the listening queue.
    const int m_ahead;
    std::vector<IdleOrder *> m_orders;
    std::atomic<int> m_open{0};
    std::atomic<quint64> m_closed{0};
    std::atomic<quint64> m_refused{0};
    std::atomic<qint64> m_lastWarning{0};
};

// Raises this process's soft limit of open descriptors to its hard limit;
// returns the soft limit in force.
int raiseDescriptorLimit();

struct ConnectionLimits
{
    int cap;
    int ahead;
};
// The cap on connections: `configured` ("max_connections") when given,
// otherwise 16,384; in either case at most the descriptor limit less an
// eighth of it (at least 512), kept back for database connections, files
// and the service's own. Half of what is kept back may be taken for a
// moment by connections past the cap while room is made for them.
ConnectionLimits connectionLimits(int configured, int descriptorLimit);

} // namespace http
