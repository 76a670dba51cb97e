/*
 * Layers drawn over or inside the main window, each following state held by RootController. Their
 * refresh() methods read that state and build, update or drop what is on screen; clicks go back as
 * controller calls, and the change that follows comes round again through refresh(). The toast and
 * the notifications appear and vanish at once, while the settings stay alive until a fade has
 * ended. The detail area swaps whole pages and keeps the present one when a refresh asks for the
 * same thing. Pages and panels go through deleteLater(), since the call that drops them can start
 * in their own callbacks.
 */
#include "window/widgets/Overlays.h"

#include <QApplication>

#include "backend/AuthService.h"
#include "collab/widgets/NotificationsPanel.h"
#include "foundation/Localization.h"
#include "home/widgets/HomeView.h"
#include "home/widgets/IdeaInboxWeb.h"
#include "model/Project.h"
#include "projects/widgets/ProjectLibrary.h"
#include "settings/widgets/SettingsView.h"
#include "ui/theme/EscapeScope.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ToastText.h"
#include "ui/theme/Transitions.h"
#include "window/RootController.h"

#include <QMouseEvent>
#include <algorithm>
#include <QPainter>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace window {

// ---------------------------------------------------------------- toast

namespace {
QFont toastFont() { return Theme::font(13, QFont::Medium); }
// The pill is at most this wide, and keeps 16 pt from the window's sides; a
// longer text wraps and the pill grows downwards.
constexpr qreal toastMaxWidth = 480;
constexpr qreal toastSideMargin = 16;
constexpr qreal toastPadX = 16, toastPadY = 9;
constexpr int toastShadow = 12; // room for the shadow on every side
constexpr qreal toastRadius = 18; // half the height of a one-line pill
} // namespace

ToastView::ToastView(RootController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("toast"));
    // Clicks on the pill and on its shadow margin reach whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

QSize ToastView::sizeHint() const
{
    // The limits apply to the pill, and the shadow margin is added after. In a parent 400 wide the
    // pill gets min(480, 400 - 32) = 368 and its text 336; in one 1000 wide the pill gets 480 and
    // the text 448.
    qreal maxPill = toastMaxWidth;
    if (parentWidget())
        maxPill = std::min(maxPill, parentWidget()->width() - 2 * toastSideMargin);
    const QSizeF text = toasttext::size(m_text, toastFont(), maxPill - 2 * toastPadX);
    return QSize(int(std::ceil(text.width() + 2 * toastPadX)) + 2 * toastShadow,
                 int(std::ceil(text.height() + 2 * toastPadY)) + 2 * toastShadow);
}

void ToastView::refresh()
{
    // No value hides the toast. The text is stored first because sizeHint() measures m_text, and a
    // toast without a parent has no width to be centred in, so it is not placed.
    const auto text = m_controller->transientToast();
    m_text = text.value_or(QString());
    setVisible(text.has_value());
    if (!text || !parentWidget())
        return;
    const QSize s = sizeHint();
    // The pill's top 16 pt below the content's top edge.
    setGeometry((parentWidget()->width() - s.width()) / 2, 16 - toastShadow, s.width(), s.height());
    raise();
    update();
}

void ToastView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The widget is larger than the pill by the shadow margin, so the pill is found by taking 12
    // off each side again.
    const QRectF pill = QRectF(rect()).adjusted(toastShadow, toastShadow, -toastShadow, -toastShadow);
    // A pill 30 high gets radius 15, a true half circle at its ends; one 60 high stays at 18, so
    // wrapped text is not cut into by large round corners.
    const qreal radius = std::min(pill.height() / 2, toastRadius);
    Paint::softShadow(&p, pill, radius, QColor::fromRgbF(0, 0, 0, 0.2f), 10, QPointF(0, 4));
    p.fillPath(Paint::roundedRect(pill, radius), Theme::accent());
    p.setPen(Theme::onAccent());
    toasttext::draw(&p, pill.adjusted(toastPadX, toastPadY, -toastPadX, -toastPadY), m_text, toastFont(),
                    Qt::AlignHCenter);
}

// ---------------------------------------------------------------- notifications

NotificationsOverlay::NotificationsOverlay(RootController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("notificationsOverlay"));
    refresh();
}

void NotificationsOverlay::refresh()
{
    // The panel lives only while it is shown: closing drops it and the next opening builds a new
    // one, while a refresh in between only hands over new items and the last-seen mark.
    const bool shown = m_controller->showNotifications();
    if (!shown) {
        hide();
        if (m_panel) {
            // Deletion waits for the event loop, as this may run inside one of the panel's own
            // callbacks. The pointer is a plain one and must be cleared by hand, or the next
            // opening would use the deleted panel.
            m_panel->deleteLater();
            m_panel = nullptr;
        }
        return;
    }
    if (!m_panel) {
        m_panel = new collab::NotificationsPanel(
            m_controller->notifications(), m_controller->notifProfiles(), m_controller->panelLastSeen(),
            [this](const collab::NotificationsPanel::Row &row) { m_controller->openNotification(row); },
            [this] { m_controller->markAllNotificationsRead(); }, this);
        m_panel->move(panelOrigin);
        m_panel->show();
    } else {
        m_panel->setItems(m_controller->notifications(), m_controller->notifProfiles());
        m_panel->setLastSeen(m_controller->panelLastSeen());
    }
    show();
    raise();
}

void NotificationsOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Alpha 1 of 255 is practically invisible: unlike the settings backdrop, this layer does not
    // dim the window.
    p.fillRect(rect(), QColor(0, 0, 0, 1));
    // The overlay draws the panel's shadow because a child widget cannot paint outside its own
    // rectangle.
    if (m_panel)
        Paint::softShadow(&p, QRectF(m_panel->geometry()), 12, QColor(0, 0, 0, 41), 18, QPointF(0, 8));
}

void NotificationsOverlay::mousePressEvent(QMouseEvent *e)
{
    // A press that the panel's widgets leave unhandled is passed up to this parent, so the
    // position is tested here too; without the test such a press would close the panel.
    if (!m_panel || !m_panel->geometry().contains(e->pos()))
        m_controller->setShowNotifications(false);
}

// ---------------------------------------------------------------- settings

SettingsLayer::SettingsLayer(RootController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("settingsLayer"));
    // Escape in one of its fields goes on to the window, which closes it.
    ui::setClosesOnEscape(this);
    // Fades in and out (0.18 s, easing out); the panel goes with its backdrop.
    m_transition = new ui::Transition(180, QEasingCurve::OutQuad, this, QEasingCurve::OutQuad);
    // Drives both halves of the fade. The panel gets an opacity effect, made at the first step
    // below 1, and update() repaints the backdrop, whose paintEvent() reads the same progress.
    connect(m_transition, &ui::Transition::progressChanged, this, [this](qreal p) {
        if (m_view) {
            auto *fade = qobject_cast<ui::ScaleFadeEffect *>(m_view->graphicsEffect());
            if (!fade && p < 1) {
                fade = new ui::ScaleFadeEffect(m_view);
                m_view->setGraphicsEffect(fade);
            }
            if (fade)
                fade->setOpacity(p);
        }
        update();
    });
    // The effect goes at either end, so a settled panel is painted directly. Setting a null effect
    // deletes the old one, which is why the step handler looks it up on the view each time instead
    // of keeping a pointer.
    connect(m_transition, &ui::Transition::finished, this, [this](bool shown) {
        if (m_view)
            m_view->setGraphicsEffect(nullptr);
        // Only a completed fade-out goes on to hide the layer and drop the view.
        if (shown)
            return;
        hide();
        if (m_view) {
            m_view->deleteLater();
            m_view = nullptr;
        }
    });
    // The layer starts hidden and refresh() shows it if the settings are already open. The
    // transition has to exist by now, as refresh() starts it in both directions.
    hide();
    refresh();
}

settings::SettingsView *SettingsLayer::view() const
{
    // Still set while the panel fades out, so a non-null view does not mean that the settings are
    // open.
    return m_view;
}

QRect SettingsLayer::panelRect() const
{
    // The panel is centred in the inset area, not in the layer. With limits of 1040 × 720, a layer
    // of 1440 × 900 leaves 1384 × 832, and the panel lands at x = 28 + 172 = 200, y = 40 + 56 =
    // 96. In a layer of 800 × 600 it fills the whole 744 × 532.
    const QRect inner = rect().adjusted(28, 40, -28, -28);
    const int w = qMin(inner.width(), int(settings::SettingsView::maxWidth));
    const int h = qMin(inner.height(), int(settings::SettingsView::maxHeight));
    return QRect(inner.left() + (inner.width() - w) / 2, inner.top() + (inner.height() - h) / 2, w, h);
}

void SettingsLayer::refresh()
{
    // RootView calls this for a change of section as well as for opening and closing, so each
    // branch must bear being run again in the state it leads to.
    const bool shown = m_controller->showSettings();
    if (!shown) {
        // It fades out and is dropped at the end; no clicks meanwhile. What
        // its pages' requests still running come to is told by the window.
        if (m_view)
            m_view->setClosing(true);
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // The keyboard leaves the fading panel at once: back where it was,
        // else to the window itself (not along the window's chain).
        if (QWidget *f = QApplication::focusWidget(); f && (f == this || isAncestorOf(f))) {
            if (m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled()
                && m_returnFocus->window() == window())
                m_returnFocus->setFocus(Qt::OtherFocusReason);
            else
                f->clearFocus();
        }
        m_transition->setShown(false);
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (!m_view) {
        // Noted before the view is built and the focus moves. A widget of another window, or one
        // inside this layer, is not kept; closing then just clears the focus. Reopening during the
        // fade skips this and keeps the earlier widget.
        QWidget *f = QApplication::focusWidget();
        m_returnFocus = f && f != this && !isAncestorOf(f) && f->window() == window() ? f : nullptr;
        // An avatar upload or a nickname save runs on after the settings, and
        // even the window, have gone (a sign-out meanwhile): its profile
        // reload asks the controller only while it exists.
        QPointer<RootController> controller(m_controller);
        const auto reloadProfile = [controller] {
            if (controller)
                controller->loadOwnProfile();
        };
        m_view = new settings::SettingsView(
            m_controller->accountName(), m_controller->accountAvatar(), m_controller->settingsSection(),
            [this] { m_controller->setShowSettings(false); }, reloadProfile, this);
        m_view->setAuthService(m_controller->auth());
        // A password change, an account deletion or a profile save that
        // ends after the settings were closed is told in the window's toast.
        m_view->setOutcomeAfterClose([controller](std::function<QString()> wording) {
            if (controller)
                controller->showToast(std::move(wording));
        });
        // The profile read of the main window may end after the settings
        // opened, and a refresh brings changes made on other devices. (The
        // connection ends with the view it names.)
        connect(m_controller, &RootController::changed, m_view, [this, view = m_view](RootController::Field f) {
            if (f == RootController::Field::AccountDisplayName || f == RootController::Field::AccountAvatar)
                view->setAccountProfile(m_controller->accountName(), m_controller->accountAvatar());
        });
        // Placed by hand because the layer usually has its full size already, so no resize event
        // would follow to do it.
        m_view->setGeometry(panelRect());
        m_view->show();
    } else {
        // Opened again while it was fading out.
        m_view->setClosing(false);
        // Also reached when the section changes while the settings are simply open.
        if (m_view->section() != m_controller->settingsSection())
            m_view->setSection(m_controller->settingsSection());
    }
    // Comes before the focus is moved, since Qt gives a hidden widget the focus only once it is
    // shown.
    show();
    raise();
    // The keyboard comes into the settings at once (none of their fields
    // takes it): left where it was, behind the backdrop, a field or a cell
    // editor there would take the typing and the first Escape.
    if (QWidget *f = QApplication::focusWidget(); !f || (f != this && !isAncestorOf(f)))
        setFocus(Qt::OtherFocusReason);
    m_transition->setShown(true);
}

void SettingsLayer::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (m_view)
        m_view->setGeometry(panelRect());
}

void SettingsLayer::paintEvent(QPaintEvent *)
{
    const qreal fade = std::clamp<qreal>(m_transition->progress(), 0, 1);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The fill carries the fade in its own alpha, 0.22 × 0.5 = 0.11 halfway through. The painter's
    // opacity is set only afterwards, for the shadow and the border; set earlier, it would fade
    // the backdrop twice.
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.22f * float(fade)));
    p.setOpacity(fade);
    const QRectF panel(panelRect());
    Paint::softShadow(&p, panel, 14, QColor::fromRgbF(0, 0, 0, 0.18f), 30, QPointF(0, 12));
    p.setPen(QPen(Theme::border(0.6), 1));
    p.setBrush(Qt::NoBrush);
    // Moved out by half a point, the 1 pt line covers exactly the ring just outside the panel,
    // where the view, painted on top, does not hide it.
    p.drawPath(Paint::roundedRect(panel.adjusted(-0.5, -0.5, 0.5, 0.5), 14));
}

void SettingsLayer::mousePressEvent(QMouseEvent *e)
{
    if (!panelRect().contains(e->pos()))
        m_controller->setShowSettings(false);
}

// ---------------------------------------------------------------- detail

DetailArea::DetailArea(RootController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("detailArea"));
    // Builds the first page at once, before a factory can have been given, so a project already
    // open gets the placeholder first.
    refresh();
}

void DetailArea::setShotAreaFactory(ShotAreaFactory factory)
{
    m_factory = std::move(factory);
    // Only the shot area depends on the factory. Setting the page to None makes refresh() see a
    // difference; otherwise it would keep the area built without this factory.
    if (m_page == Page::Shots) {
        m_page = Page::None;
        refresh();
    }
}

projects::ProjectLibrary *DetailArea::library() const
{
    // The static cast relies on refresh() setting the page kind and the widget as a pair; anything
    // that changes one must change the other.
    return m_page == Page::Library ? static_cast<projects::ProjectLibrary *>(m_current.data()) : nullptr;
}

home::HomeView *DetailArea::home() const
{
    return m_page == Page::Home ? static_cast<home::HomeView *>(m_current.data()) : nullptr;
}

QWidget *DetailArea::makeShotArea(model::Project *project)
{
    // No factory, or one that returns null, leads to the placeholder, so the result is never null.
    if (m_factory) {
        if (QWidget *w = m_factory(ShotAreaRequest{m_controller, project, this}))
            return w;
    }
    return new ShotAreaPlaceholder(m_controller, project, this);
}

void DetailArea::refresh()
{
    RootController *c = m_controller;
    model::Project *open = c->selectedProject();
    // An open project wins over the landing choice, and Home stands for every landing value not
    // tested below.
    Page want = Page::Home;
    if (open)
        want = Page::Shots;
    else if (c->landing() == Landing::Library)
        want = Page::Library;
    else if (c->landing() == Landing::Inbox)
        want = Page::Inbox;
    // A page that has been destroyed elsewhere reads as null here and is rebuilt. For the shot
    // area the project counts too: going from one open project to another makes a new area,
    // although the page kind stays Shots.
    const bool same = want == m_page && m_current && (want != Page::Shots || m_project == open);
    if (same) {
        // The page stays; its values follow.
        if (auto *lib = library())
            lib->reload();
        if (auto *h = home()) {
            h->setProjects(c->projects());
            h->setDisplayName(c->accountName());
        }
        return;
    }
    // Opening a project from the home page or the library gets here through that page's own onOpen
    // callback, so the old page must outlive this call.
    if (m_current)
        m_current->deleteLater();
    m_page = want;
    m_project = open;
    QWidget *page = nullptr;
    switch (want) {
    case Page::Shots:
        page = makeShotArea(open);
        break;
    case Page::Home: {
        home::HomeView::Callbacks cb;
        cb.onOpen = [c](model::Project *p) { c->openProject(p); };
        cb.onViewAll = [c] { c->viewAll(); };
        cb.onOpenMention = [c](const QUuid &p, const QUuid &s) { c->openMention(p, s); };
        page = new home::HomeView(c->store(), c->projects(), c->accountName(), c->accountAvatar(), cb, this);
        break;
    }
    case Page::Library: {
        // The library receives functions and asks for current values itself, which is why reload()
        // is enough for a kept page. The home page receives values and needs its setters called.
        projects::ProjectLibrary::Inputs in;
        in.projects = [c] { return c->workspaceProjects(); };
        in.isLoading = [c] { return c->isLoading(); };
        in.teams = [c] { return c->teams(); };
        in.activeTeam = [c] { return c->activeTeam(); };
        in.activeTeamId = [c] { return c->activeTeamId(); };
        in.projectCount = [c](const QString &id) { return c->projectCount(id); };
        in.accountName = [c] { return c->accountName(); };
        in.userId = [c] { return c->userId(); };
        projects::ProjectLibrary::Callbacks cb;
        cb.onOpen = [c](model::Project *p) { c->openProject(p); };
        cb.onEdit = [c](model::Project *p) { c->editProject(p); };
        cb.onMoveToTeam = [c](model::Project *p) { c->moveProjectToTeam(p); };
        cb.onDelete = [c](model::Project *p) { c->requestDelete(p); };
        cb.onLeave = [c](model::Project *p) { c->requestLeave(p); };
        cb.onToggleVisibility = [c](model::Project *p) { c->toggleVisibility(p); };
        cb.onRemoveFromTeam = [c](model::Project *p) { c->requestRemoveFromTeam(p); };
        cb.onCopyLink = [c](model::Project *p) { c->copyLink(p); };
        cb.onShare = [c](model::Project *p) { c->shareProject(p); };
        cb.onPermission = [c](model::Project *p) { c->openPermission(p); };
        cb.onNew = [c] { c->setShowNewProject(true); };
        cb.onSwitchWorkspace = [c](const QString &id) { c->switchWorkspace(id); };
        cb.onCreateTeam = [c] { c->createTeam(); };
        cb.onManageMembers = [c] { c->manageTeamMembers(); };
        cb.onJoinProject = [c] { c->joinProject(); };
        cb.onTeamSettings = [c] { c->openTeamSettings(); };
        page = new projects::ProjectLibrary(in, cb, [c] { return c->accountAvatar(); }, this);
        break;
    }
    case Page::Inbox: {
        QString access, refresh;
        // Read as the page is made; without a session both strings stay empty and the page is made
        // all the same.
        if (c->auth() && c->auth()->session()) {
            access = c->auth()->session()->accessToken;
            refresh = c->auth()->session()->refreshToken;
        }
        page = new home::IdeaInboxWeb(access, refresh, this);
        break;
    }
    // None is never chosen above; the case completes the switch.
    case Page::None:
        break;
    }
    m_current = page;
    // A child added to a parent that is already visible stays hidden until shown, and
    // resizeEvent() places it only at later size changes.
    if (page) {
        page->setGeometry(rect());
        page->show();
    }
}

void DetailArea::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (m_current)
        m_current->setGeometry(rect());
}

// ---------------------------------------------------------------- placeholder

ShotAreaPlaceholder::ShotAreaPlaceholder(RootController *controller, model::Project *project, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_project(project)
{
    setObjectName(QStringLiteral("shotAreaPlaceholder"));
}

model::Project *ShotAreaPlaceholder::project() const
{
    // Null once the project has been destroyed, as the pointer is guarded.
    return m_project;
}

void ShotAreaPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
    p.setPen(Theme::muted());
    p.setFont(Theme::font(14, QFont::Medium));
    // The mode is read at each paint, so after a mode change RootView only has to call update() on
    // the current page.
    p.drawText(rect(), Qt::AlignCenter, authoringMode::title(m_controller->mode()));
}

} // namespace window

#include "moc_Overlays.cpp"
