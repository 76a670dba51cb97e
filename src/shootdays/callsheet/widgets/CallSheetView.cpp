#include "shootdays/callsheet/widgets/CallSheetView.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

using foundation::L;
using foundation::Lf;

namespace shootdays::callsheet {

CallSheetView::CallSheetView(model::Project *project, QWidget *parent) : QWidget(parent), m_project(project)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    auto *title = new QLabel(L("通告单"), this);
    title->setFont(ui::Theme::font(15, QFont::DemiBold));
    column->addWidget(title);
    auto *count = new QLabel(Lf("%lld 个拍摄日", qint64(project ? project->shootDays().size() : 0)), this);
    column->addWidget(count);
    column->addStretch(1);
}

} // namespace shootdays::callsheet
