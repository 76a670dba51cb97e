#pragma once

#include <QAbstractEventDispatcher>
#include <QAtomicInt>
#include <QHash>
#include <QList>

// The event loop of the HTTP I/O threads, waiting with epoll.
//
// Qt's own dispatcher waits with poll(), which looks at every socket the
// thread watches, on every wait: an I/O thread watches its clients and its
// database connections and waits about once per request, so that look, not
// the request, grows with the connections. An epoll set is told of changes
// only (a notifier enabled or disabled), and a wait costs the same however
// many sockets it holds.
//
// Semantics are those of Qt's dispatcher for what the I/O threads use:
// socket notifiers (level-triggered), timers (millisecond resolution),
// posted events, wakeUp() and interrupt() from other threads.
class EpollDispatcher : public QAbstractEventDispatcher
{
public:
    explicit EpollDispatcher(QObject *parent = nullptr);
    ~EpollDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    // The enabled notifiers of one descriptor, and the events asked of epoll.
    struct Watch
    {
        QSocketNotifier *notifiers[3] = {nullptr, nullptr, nullptr}; // by QSocketNotifier::Type
        quint32 events = 0;
    };
    struct Timer
    {
        int id;
        qint64 interval; // ms
        Qt::TimerType type;
        QObject *object;
        qint64 due; // monotonic ms
    };

    void update(int fd, Watch &watch);
    void activate(int fd, int type);
    int activateTimers();
    int timeoutMs() const;

    int m_epoll = -1;
    int m_wake = -1; // eventfd written by wakeUp()
    QAtomicInt m_wakeUps;
    QAtomicInt m_interrupt;
    QHash<int, Watch> m_watches;
    QList<Timer> m_timers;
};
