#pragma once

// The smaller layers of the main window: the toast, the notifications
// overlay, the settings layer, and the detail area that shows the open
// project's shot area or the landing page.

#include <QPointer>
#include <QWidget>
#include <functional>

namespace collab { class NotificationsPanel; }
namespace home { class HomeView; }
namespace model { class Project; }
namespace projects { class ProjectLibrary; }
namespace settings { class SettingsView; }
namespace ui { class Transition; }

namespace window {

class RootController;

// The toast: a pill at the top centre, 16 pt below the content's top edge,
// showing the controller's transient text. It covers nothing but itself.
class ToastView : public QWidget
{
    Q_OBJECT
public:
    explicit ToastView(RootController *controller, QWidget *parent = nullptr);
    void refresh();
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    RootController *m_controller;
    QString m_text;
};

// Click catcher over the whole window and the notifications panel at
// (258, 100); a click outside the panel closes it and goes no further.
class NotificationsOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr QPoint panelOrigin{258, 100};
    explicit NotificationsOverlay(RootController *controller, QWidget *parent = nullptr);
    void refresh();
    collab::NotificationsPanel *panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    RootController *m_controller;
    collab::NotificationsPanel *m_panel = nullptr;
};

// The dimmed backdrop (black 22 %) and the settings panel inside it
// (28 pt left and right, 40 top, 28 bottom; at most 1040 × 720).
class SettingsLayer : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsLayer(RootController *controller, QWidget *parent = nullptr);
    void refresh();
    settings::SettingsView *view() const;
    QRect panelRect() const;
    ui::Transition *transition() const { return m_transition; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    RootController *m_controller;
    QPointer<settings::SettingsView> m_view;
    // Where the keyboard was when the settings opened; it goes back there
    // as they close.
    QPointer<QWidget> m_returnFocus;
    ui::Transition *m_transition = nullptr;
};

// What the detail column shows: the open project's shot area (made by the
// factory the application gives; a plain placeholder without one), else the
// landing page.
struct ShotAreaRequest
{
    RootController *controller = nullptr;
    model::Project *project = nullptr;
    QWidget *parent = nullptr;
};
using ShotAreaFactory = std::function<QWidget *(const ShotAreaRequest &)>;

class DetailArea : public QWidget
{
    Q_OBJECT
public:
    explicit DetailArea(RootController *controller, QWidget *parent = nullptr);
    void setShotAreaFactory(ShotAreaFactory factory);
    // Follows the controller; `rebuild` when the page itself must change.
    void refresh();
    QWidget *current() const { return m_current; }
    projects::ProjectLibrary *library() const;
    home::HomeView *home() const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    enum class Page { None, Shots, Home, Library, Inbox };
    QWidget *makeShotArea(model::Project *project);

    RootController *m_controller;
    ShotAreaFactory m_factory;
    QPointer<QWidget> m_current;
    Page m_page = Page::None;
    QPointer<model::Project> m_project;
};

// The place of the shot area until the shot workspace is in the application.
class ShotAreaPlaceholder : public QWidget
{
    Q_OBJECT
public:
    ShotAreaPlaceholder(RootController *controller, model::Project *project, QWidget *parent = nullptr);
    model::Project *project() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    RootController *m_controller;
    QPointer<model::Project> m_project;
};

} // namespace window
