#pragma once

// The project library's state and rules without widgets: what the header,
// the workspace menu, the grid and the empty state show, and the rights of
// every card. The library keeps no data of its own apart from the menu flag;
// everything comes from its inputs each time it is asked, and every choice
// goes to a callback (the main window decides what each does).

#include "projects/AccessRules.h"
#include "projects/ProjectFigures.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace model { class Project; class Team; }

namespace projects {

class ProjectLibraryController : public QObject
{
    Q_OBJECT
public:
    using ProjectFn = std::function<void(model::Project *)>;
    struct Inputs
    {
        std::function<QList<model::Project *>()> projects; // the workspace's projects, in order
        std::function<bool()> isLoading;
        std::function<QList<model::Team *>()> teams; // every local team, oldest first
        std::function<model::Team *()> activeTeam;
        std::function<QString()> activeTeamId;
        std::function<int(const QString &workspaceId)> projectCount;
        std::function<QString()> accountName;
        std::function<std::optional<QString>()> userId; // the signed-in user's id
    };
    struct Callbacks
    {
        ProjectFn onOpen, onEdit, onMoveToTeam, onDelete, onLeave, onToggleVisibility, onRemoveFromTeam, onCopyLink,
            onShare, onPermission;
        std::function<void()> onNew;
        std::function<void(const QString &workspaceId)> onSwitchWorkspace;
        std::function<void()> onCreateTeam, onManageMembers, onJoinProject, onTeamSettings;
    };

    // One row of the workspace menu.
    struct WorkspaceRow
    {
        QString workspaceId; // "" for the personal space
        QString monogram;
        QString title;
        QString subtitle;
        bool selected = false;
        bool isPersonal = false;
        std::optional<QString> teamAvatarPath;
        bool operator==(const WorkspaceRow &) const = default;
    };

    ProjectLibraryController(Inputs inputs, Callbacks callbacks, QObject *parent = nullptr);

    const Inputs &inputs() const { return m_in; }
    QList<model::Project *> projects() const;
    bool isLoading() const;
    model::Team *activeTeam() const;
    QString workspaceTitle() const;
    QString accountName() const;
    // The personal row, one per team, in the teams' order.
    QList<WorkspaceRow> workspaceRows() const;
    // "只有你自己 · 3 个项目" / "4 个成员 · 3 个项目".
    QString subtitle() const;
    // The active team's member names for the stack (at most four) and how
    // many more there are.
    QStringList memberStackNames() const;
    int memberStackRest() const;
    // The empty state: "加载中…" while loading, else "还没有项目" and its hint.
    QString emptyTitle() const;
    std::optional<QString> emptyHint() const;

    AccessRules rules() const;
    CardFlags cardFlags(const model::Project *project) const;
    QList<CardMenuEntry> cardMenu(const model::Project *project) const;
    // Runs the callback of a card's action.
    void run(CardAction action, model::Project *project) const;
    // Runs a row chosen from a menu built earlier, only while the project
    // still offers that row with the same meaning: a project that was moved,
    // made private or handed over meanwhile is left as it is.
    void runChosen(const CardMenuEntry &chosen, model::Project *project) const;

    // ---- the workspace menu
    bool showWorkspaceMenu() const { return m_showMenu; }
    void toggleWorkspaceMenu();
    void closeWorkspaceMenu();
    // A row was chosen: the menu closes, then the callback.
    void chooseWorkspace(const QString &workspaceId);
    void chooseCreateTeam();

    // ---- header actions
    void newProject();
    void joinProject();
    void teamSettings();
    void manageMembers();

    // The first character of a name, trimmed and upper-cased ("?" when none).
    static QString monogramLetter(const QString &name);

Q_SIGNALS:
    void changed();

private:
    Inputs m_in;
    Callbacks m_cb;
    bool m_showMenu = false;
};

} // namespace projects
