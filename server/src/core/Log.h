#pragma once

#include <QString>

// One-line log output on stderr. Callers never pass tokens, passwords,
// one-time codes or keys: request lines carry the method and path only.
namespace klog {
void info(const QString &line);
void warn(const QString &line);
void setQuiet(bool quiet);
} // namespace klog
