#include "home/widgets/HomeView.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace home {

HomeView::HomeView(QList<model::Project *> projects, const QString &displayName, const QImage &avatar,
                   Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_name(displayName), m_avatar(avatar), m_callbacks(std::move(callbacks))
{
    for (model::Project *p : projects)
        m_projects.append(p);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(48, 36, 48, 36);
    v->setSpacing(10);
    m_greeting = new QLabel(this);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    styleLabel(m_greeting, Theme::font(24, QFont::DemiBold, -0.4), Palette::ink);
    v->addWidget(m_greeting);
    auto *row = new QHBoxLayout;
    auto *recent = new QLabel(L("最近的项目"), this);
    styleLabel(recent, Theme::font(13, QFont::Medium), Palette::muted);
    row->addWidget(recent);
    row->addStretch();
    auto *all = new GhostButton(this);
    all->setObjectName(QStringLiteral("viewAll"));
    all->setLabel(L("查看全部"), Theme::font(13, QFont::Medium), Palette::secondary);
    all->setPadding(QMargins(8, 4, 8, 4));
    connect(all, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.onViewAll)
            m_callbacks.onViewAll();
    });
    row->addWidget(all);
    v->addSpacing(14);
    v->addLayout(row);
    m_list = new QVBoxLayout;
    m_list->setSpacing(4);
    v->addLayout(m_list);
    v->addStretch();
    rebuild();
}

void HomeView::setProjects(const QList<model::Project *> &projects)
{
    m_projects.clear();
    for (model::Project *p : projects)
        m_projects.append(p);
    rebuild();
}

void HomeView::setDisplayName(const QString &name)
{
    m_name = name;
    m_greeting->setText(Lf("你好，%@", m_name));
}

void HomeView::rebuild()
{
    m_greeting->setText(Lf("你好，%@", m_name));
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_buttons.clear();
    int shown = 0;
    for (const QPointer<model::Project> &p : std::as_const(m_projects)) {
        if (!p || !p->isLive())
            continue;
        if (shown++ >= recentCount)
            break;
        auto *b = new GhostButton(this);
        b->setLabel(p->name(), Theme::font(14, QFont::Medium), Palette::ink);
        b->setPadding(QMargins(12, 8, 12, 8));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QPointer<model::Project> project = p;
        connect(b, &QAbstractButton::clicked, this, [this, project] {
            if (project && m_callbacks.onOpen)
                m_callbacks.onOpen(project);
        });
        m_list->addWidget(b);
        m_buttons.append(b);
    }
    if (shown == 0) {
        auto *empty = new QLabel(L("还没有项目"), this);
        styleLabel(empty, Theme::font(13, QFont::Medium), Palette::muted);
        m_list->addWidget(empty);
    }
}

void HomeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
}

} // namespace home
