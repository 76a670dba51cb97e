#include "members/widgets/MembersView.h"

#include "foundation/Localization.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace members {

MembersView::MembersView(model::Project *project, QWidget *parent) : QWidget(parent), m_project(project)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(new FieldLabel(L("项目成员"), this));
    if (project) {
        for (model::Membership *m : project->members()) {
            if (!m->isLive())
                continue;
            auto *row = new QHBoxLayout;
            auto *name = new QLabel(m->displayName(), this);
            styleLabel(name, Theme::font(14, QFont::Medium), Palette::ink);
            auto *level = new QLabel(m->permission().label(), this);
            styleLabel(level, Theme::font(13), Palette::muted);
            row->addWidget(name);
            row->addStretch();
            row->addWidget(level);
            v->addLayout(row);
            ++m_rows;
        }
    }
    if (m_rows == 0) {
        auto *empty = new QLabel(L("还没有其他成员"), this);
        styleLabel(empty, Theme::font(13), Palette::muted);
        v->addWidget(empty);
    }
    v->addStretch();
}

model::Project *MembersView::project() const
{
    return m_project;
}

} // namespace members
