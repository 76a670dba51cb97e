#include "core/Log.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>

namespace klog {
namespace {
QMutex mutex;
bool quiet = false;

void write(const char *level, const QString &line)
{
    const QByteArray text = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8()
        + ' ' + level + ' ' + line.toUtf8() + '\n';
    QMutexLocker lock(&mutex);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
} // namespace

void info(const QString &line)
{
    if (!quiet)
        write("info", line);
}

void warn(const QString &line) { write("warn", line); }

void setQuiet(bool q) { quiet = q; }
} // namespace klog
