#pragma once

// The project library: the projects of the workspace in use as a grid of
// cards, the workspace switcher (personal space or a team) and "新建项目".
// Everything it shows comes from its inputs and everything a user chooses
// goes to a callback; the window decides what each does.
//
// A card's menu ends with "删除项目" for the project's owner and "退出项目"
// for everybody else; "移出团队" shows when the card's team placement may
// change, "复制客户链接" when the user manages the project's access.

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QGridLayout;
class QLabel;
namespace model { class Project; class Team; }
namespace ui { struct MenuEntry; class ContextMenuController; class GhostButton; }

namespace projects {

class ProjectLibrary : public QWidget
{
    Q_OBJECT
public:
    using ProjectFn = std::function<void(model::Project *)>;
    struct Inputs
    {
        std::function<QList<model::Project *>()> projects; // the workspace's projects, in order
        std::function<bool()> isLoading;
        std::function<QList<model::Team *>()> teams;
        std::function<model::Team *()> activeTeam;
        std::function<QString()> activeTeamId;
        std::function<int(const QString &teamId)> projectCount;
        std::function<QString()> accountName;
        std::function<QImage()> accountAvatar;
        std::function<bool(const model::Project *)> isOwned;
        std::function<bool(const model::Project *)> canChangeTeamPlacement;
        std::function<bool(const model::Project *)> canManage;
    };
    struct Callbacks
    {
        ProjectFn onOpen, onEdit, onMoveToTeam, onDelete, onLeave, onToggleVisibility, onRemoveFromTeam, onCopyLink,
            onShare, onPermission;
        std::function<void()> onNew;
        std::function<void(const QString &teamId)> onSwitchWorkspace;
        std::function<void()> onCreateTeam, onManageMembers, onJoinProject, onTeamSettings;
    };

    ProjectLibrary(Inputs inputs, Callbacks callbacks, QWidget *parent = nullptr);

    // Builds the grid again from the inputs.
    void reload();
    // The rows of a card's menu (the titles tell what each does).
    QList<ui::MenuEntry> cardMenu(model::Project *project) const;
    // The rows of the workspace switcher.
    QList<ui::MenuEntry> workspaceMenu() const;
    int cardCount() const { return m_cards.size(); }
    QList<QWidget *> cards() const { return m_cards; }
    QString workspaceTitle() const;
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void layoutCards();

    Inputs m_in;
    Callbacks m_cb;
    ui::GhostButton *m_switcher = nullptr;
    QLabel *m_loading = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<QWidget *> m_cards;
    ui::ContextMenuController *m_menu = nullptr;
    int m_columns = 0;
};

} // namespace projects
