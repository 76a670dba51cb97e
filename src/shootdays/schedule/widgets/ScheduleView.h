#pragma once

// The shooting schedule of a project (least form until the schedule is
// built): the project's shots in order with their location, each row opening
// its shot on the board; it scrolls to a requested shot once shown and
// reports that it did.

#include "ui/controls/Binding.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QListWidget;

namespace model { class Project; class Shot; }

namespace shootdays::schedule {

class ScheduleView : public QWidget
{
    Q_OBJECT
public:
    ScheduleView(model::Project *project, ui::Binding<QSet<QString>> collapsed,
                 std::optional<QUuid> scrollToShotId, std::function<void(model::Shot *)> onOpenShot,
                 std::function<void()> onDidRestoreScroll, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    // Opens the shot of a row (as a double click does).
    void openRow(int row);

protected:
    void showEvent(QShowEvent *) override;

private:
    void reload();

    QPointer<model::Project> m_project;
    ui::Binding<QSet<QString>> m_collapsed;
    std::optional<QUuid> m_scrollTo;
    std::function<void(model::Shot *)> m_onOpenShot;
    std::function<void()> m_onDidRestoreScroll;
    QListWidget *m_list = nullptr;
    QList<QPointer<model::Shot>> m_shots;
};

} // namespace shootdays::schedule
