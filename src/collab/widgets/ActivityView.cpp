#include "collab/widgets/ActivityView.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace collab {

ActivityView::ActivityView(model::Project *project, bool embedded, QWidget *parent)
    : QWidget(parent), m_project(project), m_embedded(embedded)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(22, 16, 22, 16);
    v->addStretch();
    auto *empty = new QLabel(L("暂无动态"), this);
    empty->setObjectName(QStringLiteral("activityEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    styleLabel(empty, Theme::font(13, QFont::Medium), Palette::muted);
    v->addWidget(empty);
    v->addStretch();
}

model::Project *ActivityView::project() const
{
    return m_project;
}

} // namespace collab
