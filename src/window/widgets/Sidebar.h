#pragma once

// The left column of the main window: the search field, the rows home,
// project library, idea inbox and notifications (with their badges), the
// card of the open project, and the account button pinned to the bottom.
// It owns no state: it shows the RootController's and calls its actions.
//
// SidebarToggle is the small button that hides and shows the column; it sits
// right of the window buttons when their position is known, else with its
// centre at (26, 26) from the window's top-left corner. This platform draws
// its own window decorations and reports no buttons inside the content, so
// the toggle always takes that place.

#include "ui/controls/ClickArea.h"

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace window {

class RootController;

// One navigation row: symbol, title, optional badge; active and hover fills.
class SidebarRow : public ui::ClickArea
{
    Q_OBJECT
public:
    enum class Badge { None, Count, Unread };
    SidebarRow(const QString &symbol, const char *titleKey, QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Count: always shown; Unread: shown from 1 on, at most "99".
    void setBadge(Badge kind, int value);
    QString badgeText() const;
    bool badgeVisible() const;
    // The fill drawn behind the row now (transparent when none).
    QColor currentFill() const;
    QString title() const;

    QSize sizeHint() const override { return {244, 35}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_symbol;
    const char *m_titleKey;
    bool m_active = false;
    Badge m_badge = Badge::None;
    int m_value = 0;
};

// The account button: avatar (picture or monogram), name, chevron.
class AccountButton : public ui::ClickArea
{
    Q_OBJECT
public:
    explicit AccountButton(QWidget *parent = nullptr);
    void setAccount(const QString &name, const QImage &avatar);
    QString name() const { return m_name; }
    // The monogram drawn without a picture: first character upper-cased, "?" when empty.
    static QString monogram(const QString &name);
    QSize sizeHint() const override { return {264, 50}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    QImage m_avatar;
};

// Says toggled() when clicked.
class SidebarToggle : public ui::ClickArea
{
    Q_OBJECT
public:
    static constexpr QPointF fallbackCentre{26, 26};

    explicit SidebarToggle(QWidget *parent = nullptr);
    // The sidebar is shown (chooses the tooltip).
    void setSidebarVisible(bool visible);
    // Where the window's buttons end (window coordinates), or none.
    void setAnchor(std::optional<QPointF> anchor);
    std::optional<QPointF> anchor() const { return m_anchor; }
    // Centre of the button in the parent's coordinates.
    QPointF centre() const;
    // Places itself in its parent.
    void place();
    QSize sizeHint() const override { return {28, 24}; }

Q_SIGNALS:
    void toggled();

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *e) override;

private:
    void updateToolTip();

    std::optional<QPointF> m_anchor;
    bool m_visible = true;
};

class Sidebar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int columnWidth = 264;

    explicit Sidebar(RootController *controller, QWidget *parent = nullptr);

    SidebarRow *homeRow() const { return m_home; }
    SidebarRow *libraryRow() const { return m_library; }
    SidebarRow *inboxRow() const { return m_inbox; }
    SidebarRow *notificationsRow() const { return m_notifications; }
    QWidget *searchField() const { return m_search; }
    QWidget *currentProjectCard() const { return m_card; }
    AccountButton *accountButton() const { return m_account; }

    // Follows the controller (called on its changes).
    void refresh();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    RootController *m_controller;
    QWidget *m_search = nullptr;
    SidebarRow *m_home = nullptr;
    SidebarRow *m_library = nullptr;
    SidebarRow *m_inbox = nullptr;
    SidebarRow *m_notifications = nullptr;
    QLabel *m_section = nullptr;
    QWidget *m_card = nullptr;
    AccountButton *m_account = nullptr;
};

} // namespace window
