#include "projects/widgets/ProjectLibrary.h"
#include "ui/theme/OverlayScrollers.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Team.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

using namespace ui;
using namespace model;
using foundation::L;
using foundation::Lf;

namespace projects {

namespace {

constexpr int kCardWidth = 232;
constexpr int kCardHeight = 132;
constexpr int kGap = 16;

// One project card: name, client, type and frame, shot count, a menu button.
class ProjectCard : public QWidget
{
public:
    ProjectCard(Project *project, std::function<void()> onOpen, std::function<void(const QRectF &)> onMenu,
                QWidget *parent)
        : QWidget(parent), m_project(project), m_onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("projectCard"));
        setFixedSize(kCardWidth, kCardHeight);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(14, 12, 10, 12);
        v->setSpacing(4);
        auto *top = new QHBoxLayout;
        auto *name = new QLabel(project->name(), this);
        name->setObjectName(QStringLiteral("projectName"));
        styleLabel(name, Theme::font(15, QFont::DemiBold, -0.3), Palette::ink);
        name->setMinimumWidth(10);
        top->addWidget(name, 1);
        m_more = new GhostButton(this);
        m_more->setObjectName(QStringLiteral("projectMenu"));
        m_more->setSymbol(QStringLiteral("ellipsis"), 14, Palette::muted);
        m_more->setFixedSize(26, 26);
        connect(m_more, &QAbstractButton::clicked, this, [this, onMenu] {
            const QRect r(m_more->mapToGlobal(QPoint(0, 0)), m_more->size());
            onMenu(QRectF(r));
        });
        top->addWidget(m_more);
        v->addLayout(top);
        QStringList meta;
        if (!project->client().isEmpty())
            meta << project->client();
        meta << project->type().label() << project->orientation().ratioLabel();
        auto *sub = new QLabel(meta.join(QStringLiteral(" · ")), this);
        styleLabel(sub, Theme::font(12, QFont::Medium), Palette::muted);
        v->addWidget(sub);
        v->addStretch();
        auto *count = new QLabel(Lf("%lld 个镜头", qint64(project->liveShots().size())), this);
        styleLabel(count, Theme::font(12), Palette::secondary);
        v->addWidget(count);
        if (project->isTeamProject() && project->visibility() == ProjectVisibility::restricted) {
            auto *restricted = new QLabel(L("仅成员可见"), this);
            styleLabel(restricted, Theme::font(11), Palette::muted);
            v->addWidget(restricted);
        }
    }
    Project *project() const { return m_project; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hover = underMouse();
        Paint::card(&p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, Theme::card(),
                    hover ? Theme::muted().lighter(100) : Theme::border(), 1);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onOpen && m_project)
            m_onOpen();
    }

private:
    QPointer<Project> m_project;
    std::function<void()> m_onOpen;
    GhostButton *m_more = nullptr;
};

QString teamIdText(const Team *t)
{
    return t ? t->remoteId().toString(QUuid::WithoutBraces).toUpper() : QString();
}

} // namespace

ProjectLibrary::ProjectLibrary(Inputs inputs, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_in(std::move(inputs)), m_cb(std::move(callbacks))
{
    setObjectName(QStringLiteral("projectLibrary"));
    m_menu = new ContextMenuController(this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(32, 24, 32, 0);
    v->setSpacing(14);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    m_switcher = new GhostButton(this);
    m_switcher->setObjectName(QStringLiteral("workspaceSwitcher"));
    m_switcher->setPadding(QMargins(8, 4, 8, 4));
    connect(m_switcher, &QAbstractButton::clicked, this, [this] {
        const QRect r(m_switcher->mapToGlobal(QPoint(0, 0)), m_switcher->size());
        m_menu->show(workspaceMenu(), QRectF(r), false);
    });
    top->addWidget(m_switcher);
    m_loading = new QLabel(L("正在同步…"), this);
    m_loading->setObjectName(QStringLiteral("libraryLoading"));
    styleLabel(m_loading, Theme::font(12), Palette::muted);
    top->addWidget(m_loading);
    top->addStretch();
    auto *add = new GhostButton(this);
    add->setObjectName(QStringLiteral("newProject"));
    add->setLabel(L("新建项目"), Theme::font(13, QFont::Medium), Palette::ink);
    add->setPadding(QMargins(12, 6, 12, 6));
    add->setCapsule(true);
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (m_cb.onNew)
            m_cb.onNew();
    });
    top->addWidget(add);
    v->addLayout(top);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_gridHost = new QWidget(scroll);
    m_gridHost->setAutoFillBackground(false);
    auto *hostLayout = new QVBoxLayout(m_gridHost);
    hostLayout->setContentsMargins(0, 0, 0, 24);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(kGap);
    m_grid->setVerticalSpacing(kGap);
    m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hostLayout->addLayout(m_grid);
    m_empty = new QLabel(L("这里还没有项目"), m_gridHost);
    m_empty->setObjectName(QStringLiteral("libraryEmpty"));
    styleLabel(m_empty, Theme::font(13, QFont::Medium), Palette::muted);
    hostLayout->addWidget(m_empty);
    hostLayout->addStretch();
    scroll->setWidget(m_gridHost);
    m_gridHost->setAutoFillBackground(false); // the scroll area turns it on
    ui::OverlayScrollers::apply(scroll);
    v->addWidget(scroll, 1);
    reload();
}

QString ProjectLibrary::workspaceTitle() const
{
    const Team *team = m_in.activeTeam ? m_in.activeTeam() : nullptr;
    return team ? team->name() : L("个人空间");
}

void ProjectLibrary::reload()
{
    m_switcher->setLabel(workspaceTitle() + QStringLiteral("  \u25BE"), Theme::font(17, QFont::DemiBold, -0.3),
                         Palette::ink);
    m_loading->setVisible(m_in.isLoading && m_in.isLoading());
    for (QWidget *c : std::as_const(m_cards))
        delete c;
    m_cards.clear();
    const QList<Project *> list = m_in.projects ? m_in.projects() : QList<Project *>();
    for (Project *p : list) {
        QPointer<Project> project(p);
        auto *card = new ProjectCard(
            p,
            [this, project] {
                if (project && m_cb.onOpen)
                    m_cb.onOpen(project);
            },
            [this, project](const QRectF &anchor) {
                if (project)
                    m_menu->show(cardMenu(project), anchor, false);
            },
            m_gridHost);
        m_cards.append(card);
    }
    m_empty->setVisible(m_cards.isEmpty());
    m_columns = 0;
    layoutCards();
}

void ProjectLibrary::layoutCards()
{
    const int available = qMax(kCardWidth, width() - 64);
    const int columns = qMax(1, (available + kGap) / (kCardWidth + kGap));
    if (columns == m_columns && m_grid->count() == m_cards.size())
        return;
    m_columns = columns;
    while (m_grid->takeAt(0)) {
    }
    for (int i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards.at(i), i / columns, i % columns);
}

void ProjectLibrary::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutCards();
}

QList<MenuEntry> ProjectLibrary::cardMenu(Project *projectArg) const
{
    QList<MenuEntry> entries;
    QPointer<Project> project(projectArg);
    if (!project)
        return entries;
    auto call = [project](const ProjectFn &fn) {
        return [project, fn] {
            if (project && fn)
                fn(project);
        };
    };
    const bool owned = m_in.isOwned && m_in.isOwned(project);
    entries << MenuEntry::makeAction(L("打开"), call(m_cb.onOpen));
    entries << MenuEntry::makeAction(L("编辑项目"), call(m_cb.onEdit));
    entries << MenuEntry::makeAction(L("分享 / 交付"), call(m_cb.onShare));
    entries << MenuEntry::makeAction(L("权限"), call(m_cb.onPermission));
    if (!project->isTeamProject() && owned)
        entries << MenuEntry::makeAction(L("移到团队…"), call(m_cb.onMoveToTeam));
    if (project->isTeamProject())
        entries << MenuEntry::makeAction(project->visibility() == ProjectVisibility::restricted ? L("设为团队可见")
                                                                                               : L("设为仅成员可见"),
                                         call(m_cb.onToggleVisibility));
    if (m_in.canManage && m_in.canManage(project))
        entries << MenuEntry::makeAction(L("复制客户链接"), call(m_cb.onCopyLink));
    if (m_in.canChangeTeamPlacement && m_in.canChangeTeamPlacement(project))
        entries << MenuEntry::makeAction(L("移出团队"), call(m_cb.onRemoveFromTeam));
    entries << MenuEntry::makeDivider();
    if (owned)
        entries << MenuEntry::makeAction(L("删除项目"), call(m_cb.onDelete), std::nullopt, true);
    else
        entries << MenuEntry::makeAction(L("退出项目"), call(m_cb.onLeave), std::nullopt, true);
    return entries;
}

QList<MenuEntry> ProjectLibrary::workspaceMenu() const
{
    QList<MenuEntry> entries;
    auto count = [this](const QString &id) { return m_in.projectCount ? m_in.projectCount(id) : 0; };
    auto switchTo = [this](const QString &id) {
        return [this, id] {
            if (m_cb.onSwitchWorkspace)
                m_cb.onSwitchWorkspace(id);
        };
    };
    entries << MenuEntry::makeAction(Lf("个人空间（%lld）", qint64(count(QString()))), switchTo(QString()));
    const QList<Team *> teams = m_in.teams ? m_in.teams() : QList<Team *>();
    for (Team *t : teams) {
        const QString id = teamIdText(t);
        entries << MenuEntry::makeAction(Lf("%@（%lld）", t->name(), qint64(count(id))), switchTo(id));
    }
    entries << MenuEntry::makeDivider();
    auto plain = [](const std::function<void()> &fn) {
        return [fn] {
            if (fn)
                fn();
        };
    };
    entries << MenuEntry::makeAction(L("创建团队"), plain(m_cb.onCreateTeam));
    entries << MenuEntry::makeAction(L("通过链接加入"), plain(m_cb.onJoinProject));
    if (m_in.activeTeam && m_in.activeTeam()) {
        entries << MenuEntry::makeAction(L("团队成员"), plain(m_cb.onManageMembers));
        entries << MenuEntry::makeAction(L("团队设置"), plain(m_cb.onTeamSettings));
    }
    return entries;
}

void ProjectLibrary::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
}

} // namespace projects
