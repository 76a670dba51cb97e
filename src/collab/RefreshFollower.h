#pragma once

// How an open collaboration view (a shot's comments, the activity feed)
// keeps up with other members: their changes reach the window through the
// change feed, which then posts "kvRefresh", and the view reloads. The
// refresh a view posts after its own action does not reload it again (it
// reloads itself around the action). Loads overlap, so each is numbered
// and an answer older than the list shown is dropped.

#include "foundation/NotificationBus.h"

#include <QObject>
#include <functional>
#include <memory>
#include <utility>

namespace collab {

class RefreshFollower
{
public:
    RefreshFollower(QObject *owner, std::function<void()> reload) : m_posting(std::make_shared<bool>(false))
    {
        foundation::NotificationBus::instance().subscribe(
            QString::fromLatin1(foundation::notes::kvRefresh), owner,
            [posting = m_posting, reload = std::move(reload)](const foundation::Notification &) {
                if (!*posting)
                    reload();
            });
    }
    RefreshFollower(const RefreshFollower &) = delete;
    RefreshFollower &operator=(const RefreshFollower &) = delete;

    // Posts "kvRefresh" without reloading the owner for it. With no
    // follower (its view went while the action ran) the refresh still goes
    // out. The owner may go during the post.
    static void post(RefreshFollower *follower)
    {
        if (!follower) {
            foundation::NotificationBus::instance().post(QString::fromLatin1(foundation::notes::kvRefresh));
            return;
        }
        const std::shared_ptr<bool> posting = follower->m_posting;
        *posting = true;
        foundation::NotificationBus::instance().post(QString::fromLatin1(foundation::notes::kvRefresh));
        *posting = false;
    }

    // Numbers a load as it starts.
    quint64 startLoad() { return ++m_loadsStarted; }
    // Whether the load numbered `ticket` is newer than the list shown.
    bool isNewer(quint64 ticket) const { return ticket > m_loadShown; }
    void markShown(quint64 ticket) { m_loadShown = ticket; }

private:
    std::shared_ptr<bool> m_posting;
    quint64 m_loadsStarted = 0;
    quint64 m_loadShown = 0;
};

} // namespace collab
