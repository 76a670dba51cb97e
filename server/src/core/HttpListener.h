#pragma once

// The listening socket of the HTTP front and the thread that accepts on it.
//
// A burst of clients that connect at once waits in the kernel's queue of
// the socket until it is accepted, and a queue that overflows drops or
// resets connections: the queue is as long as the system allows, and its
// own thread empties it as fast as connections come, whatever the other
// threads do. A failed accept never stops accepting: a connection that went
// away before it was taken is skipped, and when the process is out of
// descriptors the thread tries again a moment later.

#include <QHostAddress>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class HttpListener
{
public:
    // `take` gets each accepted descriptor (non-blocking), on the accepting
    // thread. While `mayAccept` (when given) says no, connections wait in
    // the queue, looked at again every few milliseconds.
    explicit HttpListener(std::function<void(int)> take, std::function<bool()> mayAccept = {});
    ~HttpListener();

    // Listens on address:port (0 = a free port) and starts accepting;
    // returns the port, or 0 with `error` set.
    quint16 listen(const QHostAddress &address, quint16 port, QString *error);
    // Stops accepting and closes the socket.
    void close();

    // The longest queue of connections not yet accepted that the socket asks for.
    static constexpr int kBacklog = 65535;

private:
    void run();

    std::function<void(int)> m_take;
    std::function<bool()> m_mayAccept;
    int m_fd = -1;
    int m_wake = -1; // eventfd: ends run()
    std::thread m_thread;
};
