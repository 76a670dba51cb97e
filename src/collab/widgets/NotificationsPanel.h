#pragma once

// The notifications panel: the signed-in user's latest notifications under
// "今天" and "更早", those created after `lastSeen` marked as unread (a dot
// and a tint, counted in the header's badge), "全部已读" while any is
// unread. A click on a row calls onTap with it. The panel keeps no state of
// the window: it is rebuilt with new values. Its height follows the rows
// (260 when empty, at most 480; the list scrolls inside).

#include "collab/NotificationList.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class QScrollArea;

namespace ui { class GhostButton; }

namespace collab {

class NotificationsPanel : public QWidget
{
    Q_OBJECT
public:
    using Row = cloudsync::NotificationSync::NotificationRow;
    using Profiles = NotificationList::Profiles;
    static constexpr int panelWidth = NotificationList::panelWidth;

    NotificationsPanel(QList<Row> items, Profiles profiles, double lastSeen, std::function<void(const Row &)> onTap,
                       std::function<void()> onMarkAllRead, QWidget *parent = nullptr);

    void setItems(const QList<Row> &items, const Profiles &profiles);
    void setLastSeen(double lastSeen);
    double lastSeen() const { return m_lastSeen; }
    // The clock of the sections and times (tests).
    void setClock(std::function<QDateTime()> clock);

    int rowCount() const { return m_rows; }
    int unreadCount() const { return NotificationList::unreadCount(m_items, m_lastSeen); }
    // The section titles shown, in order.
    QStringList sectionTitles() const { return m_sections; }
    ui::GhostButton *markAllButton() const { return m_markAll; }
    std::optional<QUuid> hovered() const { return m_hovered; }
    void setHovered(const std::optional<QUuid> &id);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    QDateTime now() const;
    void rebuild();

    QList<Row> m_items;
    Profiles m_profiles;
    double m_lastSeen = 0;
    std::function<void(const Row &)> m_onTap;
    std::function<void()> m_onMarkAllRead;
    std::function<QDateTime()> m_clock;
    QWidget *m_header = nullptr;
    QWidget *m_body = nullptr;
    ui::GhostButton *m_markAll = nullptr;
    int m_rows = 0;
    QStringList m_sections;
    std::optional<QUuid> m_hovered;
};

} // namespace collab
