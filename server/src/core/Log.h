#pragma once

#include <QByteArray>
#include <QString>

// One-line log output on stderr. Callers never pass tokens, passwords,
// one-time codes or keys: request lines carry the method and path only.
//
// Writing never blocks the caller: lines go to a buffer that a thread of
// its own writes out; should stderr stall for long, lines beyond a few
// megabytes are dropped (and counted) rather than holding up requests.
namespace klog {
void info(const QString &line);
void warn(const QString &line);
// "<method> <path> <status> <ms>ms", made without QString work.
void request(const QByteArray &method, const QString &path, int status, qint64 ms);
void setQuiet(bool quiet);
// Writes what is buffered now (for the end of the process).
void flush();
} // namespace klog
