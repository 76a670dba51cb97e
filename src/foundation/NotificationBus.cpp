/*
 * Delivers notifications through the single posted() signal: each subscription connects to that
 * signal and compares the name in its own lambda, so one post() runs the name check of every live
 * subscriber.
 */
#include "foundation/NotificationBus.h"

namespace foundation {

NotificationBus &NotificationBus::instance()
{
    // Allocated with new and not deleted, so code that runs during static destruction can still
    // reach it.
    static NotificationBus *bus = new NotificationBus; // lives for the process
    return *bus;
}

void NotificationBus::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    Q_EMIT posted(name, object, userInfo);
}

QMetaObject::Connection NotificationBus::subscribe(const QString &name, QObject *context,
                                                   std::function<void(const Notification &)> fn)
{
    return connect(this, &NotificationBus::posted, context,
                   [name, fn = std::move(fn)](const QString &n, const QVariant &object,
                                              const QVariantMap &userInfo) {
                       if (n == name)
                           fn(Notification{n, object, userInfo});
                   });
}

} // namespace foundation

#include "moc_NotificationBus.cpp"
