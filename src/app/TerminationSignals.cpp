/*
 * Turns a signal into an ordinary event of the main loop: the handler writes one byte into a
 * socket pair, and a notifier on the other end drains it and quits the application. The work is
 * split because a signal handler may only make async-signal-safe calls, which Qt's are not. The
 * socket pair has to exist before the handlers are installed.
 */
#include "app/TerminationSignals.h"

#include "app/Logging.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace app {

namespace {

// Written by the signal handler, read on the main thread.
int g_wake[2] = {-1, -1};

void onTerminationSignal(int signal)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    // The next one of this signal ends the process (a quit that hangs).
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTerminationSignals()
{
    if (g_wake[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wake) != 0) {
        qCWarning(lcApp, "Termination signals end the process at once: no wake-up socket (%s)", strerror(errno));
        return;
    }
    auto *notifier = new QSocketNotifier(qintptr(g_wake[0]), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        // Non-blocking reads end the loop once the socket is empty, so several pending signals
        // become one quit.
        while (::read(g_wake[0], bytes, sizeof bytes) > 0) { }
        qCInfo(lcApp, "Termination signal: quitting");
        QCoreApplication::quit();
    });
    struct sigaction action{};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace app
