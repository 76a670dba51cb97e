#include "window/widgets/RootView.h"

#include "collab/widgets/ActivityView.h"
#include "collab/widgets/CommentsSheet.h"
#include "export/widgets/ShareSheet.h"
#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "projects/AccessRules.h"
#include "projects/widgets/ProjectSheets.h"
#include "shots/board/ShotListController.h"
#include "export/PlanPdfExport.h"
#include "window/InviteLinks.h"
#include "teams/widgets/TeamSheets.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Transitions.h"
#include "window/widgets/AccountMenu.h"
#include "window/widgets/HeaderRow.h"
#include "window/widgets/SearchPanel.h"
#include "window/widgets/ShortcutsSheet.h"
#include "window/widgets/Sidebar.h"
#include "window/widgets/WindowSymbols.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace ui;
using namespace model;
using foundation::L;
using foundation::Lf;

namespace window {

namespace {

// The activity sheet's content: title row, hairline, the embedded feed.
class ActivityPanel : public QWidget
{
public:
    ActivityPanel(Project *project, std::optional<QString> userId, collab::ActivityFeed::Services services,
                  std::function<void()> onClose, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("activityPanel"));
        setFixedSize(640, 680);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(22, 12, 22, 12);
        auto *title = new QLabel(this);
        styleLabel(title, Theme::font(15, QFont::DemiBold, -0.2), Palette::ink);
        // The feed follows a change of language while it shows: its title too.
        ui::followLanguage(title, [title] { title->setText(L("动态")); });
        row->addWidget(title);
        row->addStretch();
        auto *close = new GhostButton(this);
        close->setObjectName(QStringLiteral("activityClose"));
        close->setSymbol(QStringLiteral("xmark"), 14, Palette::muted);
        close->setFixedSize(28, 28);
        connect(close, &QAbstractButton::clicked, this, [onClose] { onClose(); });
        row->addWidget(close);
        v->addLayout(row);
        auto *line = new QWidget(this);
        line->setFixedHeight(1);
        line->setObjectName(QStringLiteral("activityHairline"));
        v->addWidget(line);
        m_view = new collab::ActivityView(project, true, std::move(userId), this, std::move(services));
        v->addWidget(m_view, 1);
    }

    collab::ActivityFeed *feed() const { return m_view->feed(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::card());
        if (auto *line = findChild<QWidget *>(QStringLiteral("activityHairline")))
            p.fillRect(QRectF(0, line->y(), width(), 1), Theme::border(0.6));
    }

private:
    collab::ActivityView *m_view = nullptr;
};

// The user's rights in the open project for its sheets: the shot list's
// (the backend's answer, team roles included), followed as they change.
std::function<PermissionLevel()> projectPermission(RootController *c, Project *project)
{
    return [c = QPointer<RootController>(c), project = QPointer<Project>(project)] {
        return c && project ? c->projectPermission(project) : PermissionLevel(PermissionLevel::viewOnly);
    };
}

template <typename Sheet>
void followProjectPermission(RootController *c, Sheet *sheet)
{
    if (auto *list = c->openShotList())
        QObject::connect(list, &shots::board::ShotListController::permissionChanged, sheet,
                         &Sheet::permissionChanged);
}

QString idOf(const QObject *o)
{
    if (auto *p = qobject_cast<const Project *>(o))
        return p->remoteId().toString();
    if (auto *s = qobject_cast<const Shot *>(o))
        return s->remoteId().toString();
    return {};
}

} // namespace

RootView::RootView(const RootServices &services, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rootView"));
    registerWindowSymbols();
    setMinimumSize(minimumWidth, minimumHeight);
    m_controller = new RootController(services, this);
    m_header = new HeaderRow(m_controller, this);
    m_sidebar = new Sidebar(m_controller, this);
    m_detail = new DetailArea(m_controller, this);
    m_toggle = new SidebarToggle(this);
    connect(m_toggle, &SidebarToggle::toggled, m_controller, &RootController::toggleSidebar);
    m_accountMenu = new AccountMenuOverlay(m_controller, this);
    m_notifications = new NotificationsOverlay(m_controller, this);
    m_search = new SearchOverlay(m_controller, this);
    // The warm-up field: never visible, focused once at start so that the
    // first real field starts editing without delay.
    auto *warmup = new QLineEdit(this);
    warmup->setObjectName(QStringLiteral("warmupField"));
    warmup->setGeometry(-9999, -9999, 1, 1);
    warmup->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_warmup = warmup;
    m_toast = new ToastView(m_controller, this);
    m_settings = new SettingsLayer(m_controller, this);
    m_presenter = new SheetPresenter(this);
    // Hiding and showing the sidebar: 0.25 s, easing in and out.
    m_sidebarTransition = new ui::Transition(250, QEasingCurve::InOutQuad, this, QEasingCurve::InOutQuad);
    m_sidebarTransition->setShown(m_controller->sidebarVisible());
    m_sidebarTransition->finish();
    connect(m_sidebarTransition, &ui::Transition::progressChanged, this, [this] { relayout(); });
    setUpSheets();
    setUpAlerts();

    connect(m_controller, &RootController::changed, this, &RootView::onChanged);
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { update(); });

    // Keys of the window that are not menu commands.
    auto *search = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(search, &QShortcut::activated, m_controller, &RootController::toggleSearch);
    // The settings, as the account menu's "设置" row shows.
    auto *settingsKey = new QShortcut(settingsShortcut(), this);
    connect(settingsKey, &QShortcut::activated, m_controller,
            [c = m_controller] { c->openSettings(settings::SettingsSection::Profile); });
    auto *sidebar = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), this);
    connect(sidebar, &QShortcut::activated, m_controller, &RootController::toggleSidebar);
    // Escape is the window's only when nothing nearer the keyboard took it
    // (an open cell editor, a floating card, a sheet, a popover): it reaches
    // keyPressEvent() by propagation, or the window when nothing has focus.

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && m_shown)
                m_controller->appDidBecomeActive();
        });
    }
    relayout();
}

RootView::~RootView() = default;

void RootView::setShotAreaFactory(ShotAreaFactory factory)
{
    m_detail->setShotAreaFactory(std::move(factory));
}

void RootView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    updateTitle();
    if (m_shown)
        return;
    m_shown = true;
    if (QWidget *w = window(); w != this)
        w->installEventFilter(this);
    m_warmup->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(150, m_warmup, [w = m_warmup] { w->clearFocus(); });
    m_controller->start();
    // Shown in an application already in front (after the sign-in, or once
    // the saved session is back at launch): no activation comes for this
    // window, and an invite link copied before it came up is looked at now.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        app && app->applicationState() == Qt::ApplicationActive)
        m_controller->checkClipboardInviteLink();
}

void RootView::escape()
{
    // Sheets and panels handle their own Escape.
    if (!m_presenter->stack().isEmpty())
        return;
    m_controller->handleEscape();
}

void RootView::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        updateTitle(); // "Velotide" in the new language
    QWidget::changeEvent(e);
}

void RootView::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & ~Qt::KeypadModifier)) {
        e->accept();
        escape();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool RootView::eventFilter(QObject *watched, QEvent *event)
{
    // A key pressed while nothing in the window has the focus goes to the window itself.
    if (watched == window() && watched != this && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier) && isVisible()) {
            escape();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RootView::relayout()
{
    const int w = width(), h = height();
    m_header->setGeometry(0, 0, w, HeaderRow::rowHeight);
    const int top = HeaderRow::rowHeight;
    const bool sidebar = m_controller->sidebarVisible();
    // The column slides in and out with the sidebar transition.
    const qreal shown = m_sidebarTransition->progress();
    const int left = int(std::lround(Sidebar::columnWidth * shown));
    m_sidebar->setVisible(sidebar || left > 0);
    m_sidebar->setGeometry(left - Sidebar::columnWidth, top, Sidebar::columnWidth, h - top);
    m_detail->setGeometry(left, top, w - left, h - top);
    m_toggle->setSidebarVisible(sidebar);
    m_toggle->place();
    m_toggle->raise();
    for (QWidget *layer : {static_cast<QWidget *>(m_accountMenu), static_cast<QWidget *>(m_notifications),
                           static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_settings)})
        layer->setGeometry(rect());
    // Layer order, bottom to top.
    m_accountMenu->raise();
    m_notifications->raise();
    m_search->raise();
    m_toast->raise();
    m_settings->raise();
    m_toast->refresh();
}

void RootView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void RootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
}

void RootView::updateTitle()
{
    if (QWidget *w = window(); w && w != this && isVisible())
        w->setWindowTitle(m_controller->windowTitle());
}

void RootView::onChanged(RootController::Field field)
{
    using F = RootController::Field;
    switch (field) {
    case F::Projects:
    case F::Teams:
    case F::IsLoading:
    case F::ActiveTeamId:
    case F::Notifications:
    case F::NotificationsLastSeen:
    case F::Session:
    case F::AccountDisplayName:
    case F::AccountAvatar:
        // Bursts (a pull merging many rows) are shown once per turn.
        scheduleRefresh();
        break;
    case F::SelectedProject:
    case F::Landing:
        m_sidebar->refresh();
        m_header->refresh();
        m_detail->refresh();
        updateTitle();
        break;
    case F::SidebarVisible:
        m_sidebarTransition->setShown(m_controller->sidebarVisible());
        relayout();
        m_header->refresh();
        break;
    case F::ShowNotifications:
        m_sidebar->refresh();
        m_notifications->refresh();
        break;
    case F::NotifProfiles:
    case F::PanelLastSeen:
        m_notifications->refresh();
        break;
    case F::ShowAccountMenu:
    case F::AccountShowAppearance:
    case F::Appearance:
    case F::SidebarWidth:
        m_accountMenu->refresh();
        break;
    case F::ShowSearch:
        m_search->refresh();
        break;
    case F::TransientToast:
        m_toast->refresh();
        break;
    case F::ShowSettings:
    case F::SettingsSection:
        m_settings->refresh();
        break;
    case F::ShowProjectInfo:
        m_header->refresh();
        break;
    case F::Mode:
        if (m_detail->current())
            m_detail->current()->update();
        break;
    default:
        break;
    }
    syncSheets();
}

void RootView::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refreshAll();
    });
}

void RootView::refreshAll()
{
    m_sidebar->refresh();
    m_header->refresh();
    m_detail->refresh();
    m_accountMenu->refresh();
    m_notifications->refresh();
    updateTitle();
    syncSheets();
}

void RootView::flush()
{
    if (m_refreshQueued) {
        m_refreshQueued = false;
        refreshAll();
    }
}

// ---------------------------------------------------------------- sheets

void RootView::addSheet(const QString &name, std::function<QWidget *()> content, bool dismissOnBackdrop,
                        std::function<bool()> presented, std::function<void()> clear,
                        std::function<QString()> identity)
{
    bindSheet(name, new Sheet(this, std::move(content), dismissOnBackdrop), std::move(presented), std::move(clear),
              std::move(identity));
}

void RootView::bindSheet(const QString &name, ui::Sheet *sheet, std::function<bool()> presented,
                         std::function<void()> clear, std::function<QString()> identity)
{
    SheetBinding b;
    b.sheet = sheet;
    sheet->setObjectName(name);
    b.presented = std::move(presented);
    b.clear = std::move(clear);
    b.identity = std::move(identity);
    connect(sheet, &Sheet::presentedChanged, this, [this, name](bool on) {
        if (on)
            return;
        // Every way of closing (backdrop, Escape, the content, a button)
        // resets what presented the sheet.
        const SheetBinding &binding = m_sheets[name];
        if (!binding.switching && binding.presented())
            binding.clear();
    });
    m_sheets.insert(name, b);
    m_sheetOrder.append(name);
}

void RootView::syncSheets()
{
    for (const QString &name : std::as_const(m_sheetOrder)) {
        SheetBinding &b = m_sheets[name];
        const bool want = b.presented();
        const QString identity = (want && b.identity) ? b.identity() : QString();
        if (want && b.sheet->isPresented() && identity != b.shownIdentity) {
            // Another item: its own sheet, from its defaults.
            b.shownIdentity = identity;
            b.switching = true;
            b.sheet->setPresented(false);
            b.switching = false;
            if (b.presented())
                b.sheet->setPresented(true);
            continue;
        }
        if (want != b.sheet->isPresented()) {
            b.shownIdentity = identity;
            b.sheet->setPresented(want);
        }
    }
}

void RootView::setUpSheets()
{
    RootController *c = m_controller;
    auto ctx = [c] { return c->syncContext(); };
    addSheet(QStringLiteral("share"), [c]() -> QWidget * {
        if (!c->selectedProject())
            return nullptr;
        exporting::ShareSheetServices services;
        services.sync = c->syncContext();
        services.userId = c->userId();
        services.markInviteLinkHandled = [](const QString &link) { markInviteLinkHandled(link); };
        services.savePlanPdf = [](Project *project, const QString &path) {
            return exporting::savePlanPdf(project, path);
        };
        // An export that fails after the sheet closed is told by the window
        // (which may be gone by then: signed out meanwhile).
        services.notify = [window = QPointer<RootController>(c)](std::function<QString()> wording) {
            if (window)
                window->showToast(std::move(wording));
        };
        return new exporting::ShareSheet(c->selectedProject(), c->shareScopeShots(), std::move(services));
    }, true, [c] { return c->showShare(); }, [c] { c->setShowShare(false); });
    addSheet(QStringLiteral("comments"), [c]() -> QWidget * {
        if (!c->selectedProject() || !c->commentShot())
            return nullptr;
        auto *sheet = new collab::CommentsSheet(c->commentShot(), c->selectedProject(), c->userId(),
                                                {c->commentService(), {}, projectPermission(c, c->selectedProject())});
        followProjectPermission(c, sheet->controller());
        return sheet;
    }, false, [c] { return c->commentShot() != nullptr; }, [c] { c->setCommentShot(nullptr); },
             [c] { return idOf(c->commentShot()); });
    addSheet(QStringLiteral("shortcuts"), [] { return new ShortcutsSheet; }, true, [c] { return c->showShortcuts(); },
             [c] { c->setShowShortcuts(false); });
    // What the project sheet works with: the window's store and services,
    // and its toast for what the sheet reports after it has closed.
    auto sheetServices = [c, ctx] {
        projects::ProjectSheetController::Services s;
        s.ctx = ctx();
        s.userId = [c] { return c->userId(); };
        s.teams = [c] { return c->teams(); };
        // A refused visibility change is told after the sheet closed, and
        // the window may be gone by then (signed out meanwhile). The toast
        // follows a language chosen while it shows.
        s.notify = [window = QPointer<RootController>(c)](std::function<QString()> wording) {
            if (window)
                window->showToast(std::move(wording));
        };
        s.shots = &c->shotSync();
        return s;
    };
    addSheet(QStringLiteral("newProject"), [c, sheetServices]() -> QWidget * {
        return new projects::NewProjectSheet(sheetServices(), nullptr, false, [c](Project *p) { c->projectCreated(p); });
    }, false, [c] { return c->showNewProject(); }, [c] { c->setShowNewProject(false); });
    addSheet(QStringLiteral("teamMembers"), [c, ctx]() -> QWidget * {
        Team *team = c->activeTeam();
        if (!team)
            return nullptr;
        return new teams::TeamMembersSheet(ctx(), team, [c] { c->setShowTeamMembers(false); });
    }, true, [c] { return c->showTeamMembers(); }, [c] { c->setShowTeamMembers(false); });
    addSheet(QStringLiteral("teamSettings"), [c, ctx]() -> QWidget * {
        Team *team = c->activeTeam();
        if (!team)
            return nullptr;
        // A dissolve or leave reports its end also after its sheet closed,
        // when the window may be gone (signed out meanwhile).
        QPointer<RootController> window(c);
        return new teams::TeamSettingsSheet(team, ctx(), [c] { c->setShowTeamSettings(false); },
                                            [window, id = projects::AccessRules::teamIdText(team)] {
                                                if (window)
                                                    window->teamGone(id);
                                            });
    }, false, [c] { return c->showTeamSettings(); }, [c] { c->setShowTeamSettings(false); }, [c] {
        // The sheet is laid out for a manager or for a plain member: made an
        // admin, or no longer one, while it shows, it is laid out anew.
        Team *team = c->activeTeam();
        if (!team)
            return QString();
        return projects::AccessRules::teamIdText(team)
               + (team->myRole().canManageMembers() ? QStringLiteral(":manage") : QString());
    });
    addSheet(QStringLiteral("permission"), [c, sheetServices]() -> QWidget * {
        if (!c->permissionProject())
            return nullptr;
        return new projects::NewProjectSheet(sheetServices(), c->permissionProject(), true, [](Project *) {});
    }, true, [c] { return c->permissionProject() != nullptr; }, [c] { c->setPermissionProject(nullptr); },
             [c] { return idOf(c->permissionProject()); });
    addSheet(QStringLiteral("activity"), [c]() -> QWidget * {
        if (!c->selectedProject())
            return nullptr;
        auto *panel = new ActivityPanel(c->selectedProject(), c->userId(),
                                        {&c->shotSync(), c->client(), {}, projectPermission(c, c->selectedProject())},
                                        [c] { c->setShowActivity(false); });
        followProjectPermission(c, panel->feed());
        return panel;
    }, true, [c] { return c->showActivity(); }, [c] { c->setShowActivity(false); });
    addSheet(QStringLiteral("joinProject"), [c, ctx]() -> QWidget * {
        projects::JoinProjectController::Callbacks cb;
        // A join reports its end also after its sheet closed, and the window
        // may be gone by then (signed out meanwhile): nothing is asked of it.
        QPointer<RootController> window(c);
        cb.onClose = [window] {
            if (window)
                window->joinSheetClosed();
        };
        cb.onJoined = [window] {
            if (window)
                window->joined();
        };
        cb.onJoinedTeam = [window](const QString &id) {
            if (window)
                window->joinedTeam(id);
        };
        auto *sheet = new projects::JoinProjectSheet(ctx(), c->clipboardInviteLink(), cb);
        // Another invite link copied while the sheet shows (the window came
        // to the front again, and the link counts as handled from then on):
        // the sheet offers it in place of what its field holds, unless a
        // join is on its way or has just succeeded.
        QObject::connect(c, &RootController::changed, sheet, [c, sheet](RootController::Field field) {
            if (field != RootController::Field::ClipboardInviteLink || c->clipboardInviteLink().isEmpty())
                return;
            projects::JoinProjectController *join = sheet->controller();
            const bool joined = join->feedback() && !join->feedbackError();
            if (!join->isWorking() && !joined)
                join->paste(c->clipboardInviteLink());
        });
        return sheet;
    }, false, [c] { return c->showJoinProject(); }, [c] { c->joinSheetClosed(); });
    addSheet(QStringLiteral("createTeam"), [c, ctx]() -> QWidget * {
        // A creation reports its end also after its sheet closed (see above).
        QPointer<RootController> window(c);
        return new teams::CreateTeamSheet(ctx(), [c] { c->setShowCreateTeam(false); },
                                          [window](const QUuid &id) {
                                              if (window)
                                                  window->teamCreated(id);
                                          });
    }, false, [c] { return c->showCreateTeam(); }, [c] { c->setShowCreateTeam(false); });
    addSheet(QStringLiteral("teamTransfer"), [c, ctx]() -> QWidget * {
        if (!c->teamTransferProject())
            return nullptr;
        projects::TeamTransferController::Callbacks cb;
        cb.onClose = [c] { c->setTeamTransferProject(nullptr); };
        cb.onTransferred = [c](Team *t) { c->teamTransferred(t); };
        cb.onCreateTeam = [c] { c->transferWantsNewTeam(); };
        auto *sheet = new projects::ProjectTeamTransferSheet(ctx(), c->teamTransferProject(), c->teams(), cb);
        // A team joined, pulled or gone while the sheet is open.
        QObject::connect(c, &RootController::changed, sheet, [c, sheet](RootController::Field field) {
            if (field == RootController::Field::Teams)
                sheet->controller()->setTeams(c->teams());
        });
        return sheet;
    }, false, [c] { return c->teamTransferProject() != nullptr; }, [c] { c->setTeamTransferProject(nullptr); },
             [c] { return idOf(c->teamTransferProject()); });
    addSheet(QStringLiteral("editProject"), [c, sheetServices]() -> QWidget * {
        if (!c->editingProject())
            return nullptr;
        return new projects::NewProjectSheet(sheetServices(), c->editingProject(), false, [](Project *) {});
    }, false, [c] { return c->editingProject() != nullptr; }, [c] { c->setEditingProject(nullptr); },
             [c] { return idOf(c->editingProject()); });
}

void RootView::setUpAlerts()
{
    RootController *c = m_controller;
    using Role = AlertAction::Role;
    auto projectOf = [](const QVariant &v) { return qobject_cast<Project *>(v.value<QObject *>()); };
    auto presentingOf = [](std::function<Project *()> get) {
        return [get]() -> std::optional<QVariant> {
            Project *p = get();
            if (!p)
                return std::nullopt;
            return QVariant::fromValue<QObject *>(p);
        };
    };
    // Titles are looked up when a card comes up (and again while it shows,
    // when the language changes), not once when the window is built.
    auto titleOf = [](const char *key) { return std::function<QString()>([key] { return L(key); }); };
    auto deleteMessage = [projectOf](const QVariant &v) -> std::optional<QString> {
        Project *p = projectOf(v);
        return Lf("将永久删除「%@」及其全部镜头、参考图、评论、通告单等数据，无法撤销。", p ? p->name() : QString());
    };
    // Cancel, and the button (its text key) that does what the alert asks
    // about the project it shows.
    auto confirmActions = [projectOf](const char *title, Role role, std::function<void(Project *)> act) {
        return [projectOf, title, role, act](const QVariant &v) -> QList<AlertAction> {
            QPointer<Project> p(projectOf(v));
            return {{L("取消"), Role::cancel, {}}, {L(title), role, [act, p] {
                                                      if (p)
                                                          act(p);
                                                  }}};
        };
    };

    bindSheet(QStringLiteral("deleteProject"),
        showAlert(this, titleOf("删除项目？"), presentingOf([c] { return c->projectPendingDelete(); }), deleteMessage,
                  confirmActions("删除", Role::destructive, [c](Project *p) { c->confirmDelete(p); })),
        [c] { return c->projectPendingDelete() != nullptr; }, [c] { c->setProjectPendingDelete(nullptr); });
    bindSheet(QStringLiteral("headerDelete"),
        showAlert(this, titleOf("删除项目？"), presentingOf([c] { return c->showDeleteProject() ? c->selectedProject() : nullptr; }),
                  deleteMessage,
                  confirmActions("删除项目", Role::destructive, [c](Project *p) { c->confirmDelete(p); })),
        [c] { return c->showDeleteProject(); }, [c] { c->setShowDeleteProject(false); });
    bindSheet(QStringLiteral("leaveProject"),
        showAlert(this, titleOf("退出项目？"), presentingOf([c] { return c->projectPendingLeave(); }),
                  [projectOf](const QVariant &v) -> std::optional<QString> {
                      Project *p = projectOf(v);
                      return Lf("退出「%@」后将不再看到该项目，需要对方重新邀请才能加入。", p ? p->name() : QString());
                  },
                  confirmActions("退出项目", Role::destructive, [c](Project *p) { c->confirmLeave(p); })),
        [c] { return c->projectPendingLeave() != nullptr; }, [c] { c->setProjectPendingLeave(nullptr); });
    bindSheet(QStringLiteral("removeFromTeam"),
        showAlert(this, titleOf("将项目移出团队？"), presentingOf([c] { return c->projectPendingTeamRemoval(); }),
                  [projectOf](const QVariant &v) -> std::optional<QString> {
                      Project *p = projectOf(v);
                      return Lf("「%@」的内容不会删除，将回到项目创建者的个人空间；现有显式项目成员及权限保持不变。",
                                p ? p->name() : QString());
                  },
                  confirmActions("确认移出", Role::normal, [c](Project *p) { c->confirmRemoveFromTeam(p); })),
        [c] { return c->projectPendingTeamRemoval() != nullptr; },
        [c] { c->setProjectPendingTeamRemoval(nullptr); });
    // Edits of the user's that someone's newer change replaced: what they
    // wrote, and one button to put it back.
    bindSheet(QStringLiteral("fieldConflicts"),
        showAlert(this, titleOf("他人也修改了这些内容"),
                  [c]() -> std::optional<QVariant> {
                      if (!c->hasConflictNotice())
                          return std::nullopt;
                      return QVariant(true);
                  },
                  [c](const QVariant &) -> std::optional<QString> {
                      return Lf("现在显示的是对方较新的修改。你写的内容：\n%@", c->conflictNoticeText());
                  },
                  [c](const QVariant &) -> QList<AlertAction> {
                      const QList<cloudsync::ShotSync::FieldConflict> conflicts = c->conflictNotice();
                      return {{L("保留对方的"), Role::cancel, {}},
                              {L("恢复我的内容"), Role::normal, [c, conflicts] { c->putBackConflicts(conflicts); }}};
                  }),
        [c] { return c->hasConflictNotice(); }, [c] { c->dismissConflictNotice(); });
}

} // namespace window

#include "moc_RootView.cpp"
