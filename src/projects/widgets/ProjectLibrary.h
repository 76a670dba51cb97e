#pragma once

// The project library: the main window's page of the projects of the
// workspace in use, as a grid of cards, with the workspace switcher and its
// menu, the team buttons, "新建项目", and the loading and empty states.
// Everything it shows comes from its inputs (ProjectLibraryController) and
// everything a user chooses goes to a callback; the window decides what
// each does.
//
// The grid is built lazily: only the cards of the rows in (or next to) the
// visible part of the page exist; scrolling makes and drops the others.
// Cells are 230 to 320 wide, 20 apart; the new-project tile is the last cell.

#include "projects/ProjectLibraryController.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;
namespace model { class Project; }
namespace store { class PersistentModel; struct StoreEntity; class Store; }

namespace projects {

class LibraryPage;
class ProjectCard;
class WorkspaceMenuPanel;

class ProjectLibrary : public QWidget
{
    Q_OBJECT
public:
    using Inputs = ProjectLibraryController::Inputs;
    using Callbacks = ProjectLibraryController::Callbacks;

    // accountAvatar: the signed-in user's picture once loaded (null image: none).
    ProjectLibrary(Inputs inputs, Callbacks callbacks, std::function<QImage()> accountAvatar,
                   QWidget *parent = nullptr);
    ~ProjectLibrary() override;

    ProjectLibraryController *controller() const { return m_controller; }
    // Reads the inputs again (projects, teams, workspace, loading).
    void reload();

    // ---- layout (for tests and the benchmark)
    static constexpr int minCellWidth = 230;
    static constexpr int maxCellWidth = 320;
    static constexpr int spacing = 20;
    // Columns and cell width for a grid of this width.
    static std::pair<int, int> gridColumns(int width);
    int columns() const;
    int cellWidth() const;
    // The cards that exist now (the visible rows and their neighbours).
    QList<ProjectCard *> cards() const;
    ProjectCard *cardFor(const model::Project *project) const;
    QWidget *newProjectTile() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *switcher() const;
    QWidget *workspaceMenu() const;
    QWidget *menuLayer() const { return m_layer; }
    bool isShowingEmptyState() const;
    QImage accountAvatar() const;

protected:
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncMenu();
    void layoutOverlays();
    void watchStore(store::Store *store);
    void shotRowsChanged(const QList<store::PersistentModel *> &shots);

    ProjectLibraryController *m_controller;
    std::function<QImage()> m_avatar;
    QScrollArea *m_scroll = nullptr;
    LibraryPage *m_page = nullptr;
    QWidget *m_layer = nullptr;
    WorkspaceMenuPanel *m_panel = nullptr;
    QPointer<store::Store> m_watched;
};

} // namespace projects
