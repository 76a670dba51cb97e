#pragma once

// The top row of the main window's content. While a project is open it
// carries, left to right: the back button (280 pt from the window's left
// edge with the sidebar shown, 126 pt without), the project's title pill
// with its frame chip (a click opens the project info popover), and on the
// right the sync badge and the delete (owner only), share, permissions and
// activity buttons. With no project open the row is empty. Over the sidebar
// column it shows the column's own colour. Short of room, the title pill is
// what gives way (its client first, then the name); the sync badge keeps its
// whole text.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

class QHBoxLayout;
namespace ui { class GhostButton; class Popover; }
namespace model { class Project; }

namespace window {

class RootController;
class SyncStatusView;

// The title pill: name, "·" and client, the frame chip, a chevron.
class TitlePill : public QWidget
{
    Q_OBJECT
public:
    explicit TitlePill(QWidget *parent = nullptr);
    void setProject(const QString &name, const QString &client, const QString &aspect);
    QString name() const { return m_name; }
    QString client() const { return m_client; }
    QString aspect() const { return m_aspect; }
    bool showsClient() const { return !m_client.isEmpty(); }
    // The texts drawn at the pill's present width: the name whole while
    // the client can give way (shortened, then left out), else cut with
    // "…"; the client as shortened, empty when left out.
    QString shownName() const { return layout().name; }
    QString shownClient() const { return layout().client; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, 28}; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    struct Layout
    {
        QString name;
        qreal nameWidth = 0;
        QString client;
        qreal clientWidth = 0;
    };
    Layout layout() const;

    QString m_name;
    QString m_client;
    QString m_aspect;
};

class HeaderRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 52;
    static constexpr int backInsetWithSidebar = 280;
    static constexpr int backInsetWithoutSidebar = 126;

    explicit HeaderRow(RootController *controller, QWidget *parent = nullptr);

    // Follows the controller.
    void refresh();

    ui::GhostButton *backButton() const { return m_back; }
    TitlePill *titlePill() const { return m_title; }
    SyncStatusView *syncBadge() const { return m_badge; }
    ui::GhostButton *deleteButton() const { return m_delete; }
    ui::GhostButton *shareButton() const { return m_share; }
    ui::GhostButton *permissionButton() const { return m_permission; }
    ui::GhostButton *activityButton() const { return m_activity; }
    ui::Popover *infoPopover() const { return m_info; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    ui::GhostButton *iconButton(const QString &symbol, qreal size, const char *tooltipKey, const char *name);
    // The buttons' tooltip keys, looked up again when the language changes.
    QList<std::pair<ui::GhostButton *, const char *>> m_tooltips;

    RootController *m_controller;
    QHBoxLayout *m_row = nullptr;
    ui::GhostButton *m_back = nullptr;
    TitlePill *m_title = nullptr;
    SyncStatusView *m_badge = nullptr;
    ui::GhostButton *m_delete = nullptr;
    ui::GhostButton *m_share = nullptr;
    ui::GhostButton *m_permission = nullptr;
    ui::GhostButton *m_activity = nullptr;
    ui::Popover *m_info = nullptr;
    QPointer<model::Project> m_badgeProject;
};

} // namespace window
