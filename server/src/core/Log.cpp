/*
 * Formats log lines on the calling thread and hands each finished line to one process-wide Sink,
 * which gathers them in a byte buffer under a mutex. A background thread, started by the first
 * line, swaps that buffer out about every 20 ms and writes it to stderr with the mutex released.
 * info() and warn() share a general path, while request() builds its line itself, with a faster
 * way for ASCII paths. Control characters in messages and request paths are replaced on the way.
 */
#include "core/Log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace klog {
namespace {

constexpr qsizetype kMaxBuffered = 8 * 1024 * 1024;
constexpr int kWriteIntervalMs = 20;

class Sink
{
public:
    ~Sink()
    {
        {
            // Set under the mutex so that run() cannot miss it between testing m_stop and going to
            // sleep. The inner scope then releases the mutex, which run() needs in order to finish
            // before the join.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Nobody is woken up per line: the writer comes round every few
    // milliseconds (a wake-up per request would cost more than the line).
    void add(QByteArrayView line)
    {
        std::lock_guard lock(m_mutex);
        // A line that arrives after the destructor has set m_stop starts no new thread, as nobody
        // would join it.
        if (!m_thread.joinable() && !m_stop)
            m_thread = std::thread([this] { run(); });
        // A line is taken whole or not at all: with 8,388,600 bytes waiting, an 8-byte line still
        // fits, while a 20-byte one is only counted in m_dropped.
        if (m_pending.size() + line.size() > kMaxBuffered) {
            ++m_dropped;
            return;
        }
        m_pending += line;
    }

    // Writes on the caller's thread. Swapping under the same mutex as run() means a buffered line
    // goes to exactly one of the two.
    void flushNow()
    {
        QByteArray out;
        {
            std::lock_guard lock(m_mutex);
            out.swap(m_pending);
        }
        write(out);
    }

    bool quiet = false;

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait_for(lock, std::chrono::milliseconds(kWriteIntervalMs), [this] { return m_stop; });
            QByteArray out;
            out.swap(m_pending);
            // Read and reset in the same locked step as the swap; drops that happen during the
            // write below are reported in the next round.
            const qint64 dropped = m_dropped;
            m_dropped = 0;
            const bool stop = m_stop;
            lock.unlock();
            if (dropped > 0)
                out += QByteArray::number(dropped) + " log lines dropped (output too slow)\n";
            write(out);
            lock.lock();
            // Lines added during the unlocked write are waiting in m_pending, so a stop ends the
            // loop only once that is empty.
            if (stop && m_pending.isEmpty())
                return;
        }
    }

    static void write(const QByteArray &out)
    {
        if (out.isEmpty())
            return;
        std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
        std::fflush(stderr);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_pending;
    qint64 m_dropped = 0;
    bool m_stop = false;
    std::thread m_thread;
};

Sink &sink()
{
    static Sink s;
    return s;
}

// "2026-01-02T08:00:00.123Z " written at `to` (room for kTimestampSize
// bytes), the second part kept per thread; returns the end.
constexpr int kTimestampSize = 32;
char *writeTimestamp(char *to)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    thread_local time_t lastSecond = -1;
    thread_local char prefix[kTimestampSize];
    thread_local size_t prefixSize = 0;
    // The calendar conversion runs only when the second changes; further calls on this thread
    // within that second reuse the 19-character prefix.
    if (ts.tv_sec != lastSecond) {
        lastSecond = ts.tv_sec;
        tm t;
        gmtime_r(&ts.tv_sec, &t);
        prefixSize = std::strftime(prefix, sizeof prefix - 8, "%Y-%m-%dT%H:%M:%S", &t);
    }
    std::memcpy(to, prefix, prefixSize);
    to += prefixSize;
    const int millis = int(ts.tv_nsec / 1000000);
    const char ms[] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10), 'Z', ' '};
    std::memcpy(to, ms, sizeof ms);
    return to + sizeof ms;
}

void timestamp(QByteArray &out)
{
    char text[kTimestampSize];
    out.append(text, writeTimestamp(text) - text);
}

// A whole number in decimal, without a temporary.
void appendNumber(QByteArray &out, qint64 value)
{
    char digits[24];
    char *p = digits + sizeof digits;
    const bool negative = value < 0;
    // Unsigned subtraction also works for the smallest qint64, whose plain negation would
    // overflow. Digits are then filled in from the back: -42 stores 2, then 4, then the sign.
    quint64 v = negative ? 0 - quint64(value) : quint64(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        *--p = '-';
    out.append(p, digits + sizeof digits - p);
}

// Log lines are one line each: control characters become '?'.
void appendClean(QByteArray &out, const QByteArray &text)
{
    // Only the bytes added here are scanned. The unsigned cast keeps UTF-8 bytes from 0x80 up from
    // counting as negative, and so being replaced, where char is signed.
    const qsizetype from = out.size();
    out += text;
    for (char *c = out.data() + from, *end = out.data() + out.size(); c != end; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            *c = '?';
}

void write(const char *level, const QString &line)
{
    QByteArray out;
    out.reserve(64 + line.size());
    timestamp(out);
    out += level;
    out += ' ';
    appendClean(out, line.toUtf8());
    out += '\n';
    sink().add(out);
}

} // namespace

void info(const QString &line)
{
    if (!sink().quiet)
        write("info", line);
}

void warn(const QString &line) { write("warn", line); }

void request(const QByteArray &method, const QString &path, int status, qint64 ms)
{
    if (sink().quiet)
        return;
    // Written into a buffer of this thread that keeps its room between
    // requests; the sink copies the line.
    thread_local QByteArray out;
    qsizetype ascii = 0;
    const ushort *const chars = path.utf16();
    while (ascii < path.size() && chars[ascii] < 0x80)
        ++ascii;
    if (ascii == path.size()) {
        // An ASCII path (the usual one): the whole line in place, in room
        // made once.
        const qsizetype room = kTimestampSize + 6 + method.size() + path.size() + 2 * 24 + 4;
        // The writes below go through a raw pointer without checks, so room must be an upper
        // bound: it allows 24 bytes per number, and a qint64 needs at most 20.
        if (out.size() < room)
            out.resize(room);
        char *const begin = out.data();
        char *p = writeTimestamp(begin);
        std::memcpy(p, "info ", 5);
        p += 5;
        std::memcpy(p, method.constData(), size_t(method.size()));
        p += method.size();
        *p++ = ' ';
        char *const from = p;
        for (qsizetype i = 0; i < ascii; ++i)
            p[i] = char(chars[i]);
        p += ascii;
        for (char *c = from; c != p; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
                *c = '?';
        const auto number = [&p](qint64 value) {
            char digits[24];
            char *d = digits + sizeof digits;
            const bool negative = value < 0;
            quint64 v = negative ? 0 - quint64(value) : quint64(value);
            do {
                *--d = char('0' + v % 10);
                v /= 10;
            } while (v != 0);
            if (negative)
                *--d = '-';
            std::memcpy(p, d, size_t(digits + sizeof digits - d));
            p += digits + sizeof digits - d;
        };
        *p++ = ' ';
        number(status);
        *p++ = ' ';
        number(ms);
        std::memcpy(p, "ms\n", 3);
        p += 3;
        // The buffer can be longer than this line, since it is not shrunk here, so the length
        // comes from p and not from out.size().
        sink().add(QByteArrayView(begin, p - begin));
        return;
    }
    out.resize(0);
    // One UTF-16 unit becomes at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    out.reserve(96 + path.size() * 3);
    timestamp(out);
    out += "info ";
    out += method;
    out += ' ';
    const qsizetype from = out.size();
    out.append(path.toUtf8());
    for (char *c = out.data() + from, *end = out.data() + out.size(); c != end; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            *c = '?';
    out += ' ';
    appendNumber(out, status);
    out += ' ';
    appendNumber(out, ms);
    out += "ms\n";
    sink().add(out);
}

void setQuiet(bool q) { sink().quiet = q; }

void flush() { sink().flushNow(); }

} // namespace klog
