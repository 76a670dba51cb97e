#pragma once

// The state and rules of the sheet that moves a personal project into one
// of the user's teams: the chosen team (none at first, also with a single
// team), the move through the team service, and its failure text. A refused
// move leaves the project where it was and the sheet usable, with the same
// team chosen; a successful one reports the team (onTransferred) and stays
// busy until its presenter removes it.

#include "cloudsync/SyncContext.h"
#include "cloudsync/SyncErrors.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

namespace model { class Project; class Team; }

namespace projects {

class TeamTransferController : public QObject
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void()> onClose;
        std::function<void(model::Team *)> onTransferred;
        std::function<void()> onCreateTeam;
    };

    TeamTransferController(cloudsync::SyncContext ctx, model::Project *project, QList<model::Team *> teams,
                           Callbacks callbacks, QObject *parent = nullptr);

    model::Project *project() const;
    QList<model::Team *> teams() const;
    // The user's teams as they are now (a team joined or pulled while the
    // sheet is open joins the list; the choice stays while its team does).
    void setTeams(const QList<model::Team *> &teams);
    const std::optional<QUuid> &selectedTeamId() const { return m_selected; }
    // The chosen team while it is still among the teams.
    model::Team *selectedTeam() const;
    bool isSelected(const model::Team *team) const;
    const std::optional<QUuid> &hoveredTeamId() const { return m_hovered; }
    void setHovered(const model::Team *team); // null: none
    bool isMoving() const { return m_isMoving; }
    // The failure of the last move, worded in the language of the moment.
    std::optional<QString> errorMessage() const;
    bool canConfirm() const { return selectedTeam() && !m_isMoving; }

    // A click on a team row (refused while moving).
    void select(const model::Team *team);
    // "确认转换", Return.
    void confirm();
    void close();
    void createTeam();

    // "3 个成员 · 默认可编辑".
    static QString teamDetail(const model::Team *team);

Q_SIGNALS:
    void changed();

private:
    cloudsync::SyncContext m_ctx;
    QPointer<model::Project> m_project;
    QList<QPointer<model::Team>> m_teams;
    Callbacks m_callbacks;
    std::optional<QUuid> m_selected;
    std::optional<QUuid> m_hovered;
    bool m_isMoving = false;
    std::optional<cloudsync::ProjectTeamTransferError> m_error;
};

} // namespace projects
