#include "export/widgets/ShareSheet.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace exporting {

ShareSheet::ShareSheet(model::Project *project, std::optional<QList<model::Shot *>> scopeShots, QWidget *parent)
    : QWidget(parent), m_project(project)
{
    m_filtered = scopeShots.has_value();
    m_count = scopeShots ? int(scopeShots->size()) : (project ? int(project->liveShots().size()) : 0);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(L("分享 / 交付"), project ? project->name() : QString(),
                                 [this] { SheetPresenter::dismissSheetOf(this); }, nullptr, this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 18, 20, 20);
    body->setSpacing(8);
    auto *scope = new QLabel(m_filtered ? Lf("导出当前筛选出的 %lld 个镜头", qint64(m_count))
                                        : Lf("导出全部 %lld 个镜头", qint64(m_count)),
                             this);
    scope->setObjectName(QStringLiteral("shareScope"));
    styleLabel(scope, Theme::font(14, QFont::Medium), Palette::ink);
    body->addWidget(scope);
    auto *hint = new QLabel(L("长图、PDF、CSV 与客户查看链接在这里生成。"), this);
    hint->setWordWrap(true);
    styleLabel(hint, Theme::font(13), Palette::muted);
    body->addWidget(hint);
    body->addStretch();
    v->addLayout(body, 1);
}

model::Project *ShareSheet::project() const
{
    return m_project;
}

void ShareSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace exporting
