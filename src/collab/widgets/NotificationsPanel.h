#pragma once

// The notifications panel: the user's latest notifications, newest first as
// loaded, those created after `lastSeen` marked as new. A click on a row
// calls onTap with it; "全部已读" calls onMarkAllRead. The panel keeps no
// state of the window: it is rebuilt with new values.

#include "cloudsync/NotificationSync.h"
#include "cloudsync/ShotCommentSync.h"

#include <QHash>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class QLabel;

namespace collab {

class NotificationsPanel : public QWidget
{
    Q_OBJECT
public:
    using Row = cloudsync::NotificationSync::NotificationRow;
    static constexpr int panelWidth = 340;
    static constexpr int panelHeight = 440;

    NotificationsPanel(QList<Row> items, QHash<QUuid, cloudsync::ShotCommentSync::ProfileRow> profiles,
                       double lastSeen, std::function<void(const Row &)> onTap, std::function<void()> onMarkAllRead,
                       QWidget *parent = nullptr);

    void setItems(const QList<Row> &items, const QHash<QUuid, cloudsync::ShotCommentSync::ProfileRow> &profiles);
    void setLastSeen(double lastSeen);
    double lastSeen() const { return m_lastSeen; }

    // The line a row shows for a notification (actor and what happened).
    static QString summary(const Row &row, const QString &actorName);
    // Created after lastSeen (a missing or unreadable time never is).
    static bool isNew(const Row &row, double lastSeen);

    QSize sizeHint() const override { return {panelWidth, panelHeight}; }
    int rowCount() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();

    QList<Row> m_items;
    QHash<QUuid, cloudsync::ShotCommentSync::ProfileRow> m_profiles;
    double m_lastSeen = 0;
    std::function<void(const Row &)> m_onTap;
    std::function<void()> m_onMarkAllRead;
    QVBoxLayout *m_list = nullptr;
    int m_rows = 0;
};

} // namespace collab
