#pragma once

// One process-wide bus of named notifications ("kvRefresh", "kvNewProject",
// "kv.table.…"). A notification carries an optional object and a userInfo
// map. Posting delivers synchronously to receivers living on the posting
// thread and queued to receivers on other threads.
//
//   NotificationBus::shared().post(notes::kvRefresh, QStringLiteral("user"));
//   NotificationBus::shared().subscribe(notes::kvRefresh, this,
//       [this](const Notification &n) { refresh(); });

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace foundation {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

namespace notes {
inline constexpr char kvNewProject[] = "kvNewProject";
inline constexpr char kvRefresh[] = "kvRefresh";
inline constexpr char kvLibrary[] = "kvLibrary";
inline constexpr char kvSelectView[] = "kvSelectView";
inline constexpr char kvShortcuts[] = "kvShortcuts";
} // namespace notes

class NotificationBus : public QObject
{
    Q_OBJECT
public:
    static NotificationBus &instance();

    void post(const QString &name, const QVariant &object = QVariant(),
              const QVariantMap &userInfo = QVariantMap());

    // Calls fn for every notification with this name, on context's thread,
    // until context is destroyed or the connection is disconnected.
    QMetaObject::Connection subscribe(const QString &name, QObject *context,
                                      std::function<void(const Notification &)> fn);

Q_SIGNALS:
    // Every notification, whatever its name.
    void posted(const QString &name, const QVariant &object, const QVariantMap &userInfo);

private:
    NotificationBus() = default;
};

} // namespace foundation
