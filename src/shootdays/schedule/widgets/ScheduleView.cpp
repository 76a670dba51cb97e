#include "shootdays/schedule/widgets/ScheduleView.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

using foundation::L;
using foundation::Lf;

namespace shootdays::schedule {

ScheduleView::ScheduleView(model::Project *project, ui::Binding<QSet<QString>> collapsed,
                           std::optional<QUuid> scrollToShotId, std::function<void(model::Shot *)> onOpenShot,
                           std::function<void()> onDidRestoreScroll, QWidget *parent)
    : QWidget(parent), m_project(project), m_collapsed(std::move(collapsed)), m_scrollTo(scrollToShotId),
      m_onOpenShot(std::move(onOpenShot)), m_onDidRestoreScroll(std::move(onDidRestoreScroll))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    auto *title = new QLabel(L("拍摄计划"), this);
    title->setFont(ui::Theme::font(15, QFont::DemiBold));
    column->addWidget(title);
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) { openRow(m_list->row(item)); });
    reload();
}

void ScheduleView::reload()
{
    m_list->clear();
    m_shots.clear();
    if (!m_project)
        return;
    for (model::Shot *s : m_project->orderedShots()) {
        const QString scene = s->shootingScene().value_or(QString());
        m_list->addItem(Lf("镜头 %@", s->shotNumber()) + (scene.isEmpty() ? QString() : QStringLiteral(" · ") + scene));
        m_shots.append(s);
    }
}

void ScheduleView::openRow(int row)
{
    if (row < 0 || row >= m_shots.size() || !m_shots.at(row) || !m_onOpenShot)
        return;
    m_onOpenShot(m_shots.at(row).data());
}

void ScheduleView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_scrollTo)
        return;
    const QUuid target = *m_scrollTo;
    m_scrollTo.reset();
    QTimer::singleShot(0, this, [this, target] {
        for (int i = 0; i < m_shots.size(); ++i) {
            if (m_shots.at(i) && m_shots.at(i)->remoteId() == target) {
                m_list->scrollToItem(m_list->item(i), QAbstractItemView::PositionAtCenter);
                m_list->setCurrentRow(i);
                break;
            }
        }
        if (m_onDidRestoreScroll)
            m_onDidRestoreScroll();
    });
}

} // namespace shootdays::schedule
