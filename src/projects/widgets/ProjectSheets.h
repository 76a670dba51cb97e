#pragma once

// The project sheets the main window opens:
// - NewProjectSheet: a new project, or the edit form of one (optionally
//   opening on its permission and members page). It saves the project
//   itself, starts its push and reports the saved project to onCreated.
// - ProjectTeamTransferSheet: moves a personal project into one of the
//   user's teams; a refusal is shown in the sheet, which stays open.
// - JoinProjectSheet: joins a project or a team by a pasted invite link.
// - ProjectInfoCard: the facts of the open project (for the header's popover).
//
// These forms carry what the window relies on; the full screens come with
// the project library's own work.

#include "cloudsync/SyncContext.h"
#include "model/ShotInput.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
namespace ui { class TextField; class DialogPrimaryButton; class GhostButton; class Sheet; }
namespace model { class Project; class Team; }

namespace projects {

class NewProjectSheet : public QWidget
{
    Q_OBJECT
public:
    // editing: none for a new project. ownerId: the signed-in user's id.
    NewProjectSheet(cloudsync::SyncContext ctx, std::optional<QString> ownerId,
                    std::function<void(model::Project *)> onCreated, model::Project *editing = nullptr,
                    bool startOnPermission = false, QWidget *parent = nullptr);

    ui::TextField *nameField() const { return m_name; }
    ui::TextField *clientField() const { return m_client; }
    ui::DialogPrimaryButton *saveButton() const { return m_save; }
    bool isOnPermissionPage() const { return m_onPermission; }
    model::Project *editing() const;
    QString errorText() const;
    // The frame chosen (raw value).
    QString orientation() const { return m_orientation; }
    void setOrientation(const QString &raw);
    QSize sizeHint() const override { return {520, 430}; }

    // The shots a new project will be created with (from "导入分镜表").
    const QList<model::ShotInput> &importedShots() const { return m_imported; }
    void setImportedShots(const QList<model::ShotInput> &shots);
    ui::GhostButton *importButton() const { return m_importButton; }
    ui::Sheet *importSheet() const { return m_importSheet; }

    // Saves (what the primary button does).
    void save();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void showPage(bool permission);
    void close();

    cloudsync::SyncContext m_ctx;
    std::optional<QString> m_ownerId;
    std::function<void(model::Project *)> m_onCreated;
    QPointer<model::Project> m_editing;
    bool m_onPermission = false;
    QString m_orientation = QStringLiteral("landscape");
    ui::TextField *m_name = nullptr;
    ui::TextField *m_client = nullptr;
    ui::DialogPrimaryButton *m_save = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_basicPage = nullptr;
    QWidget *m_permissionPage = nullptr;
    ui::GhostButton *m_basicTab = nullptr;
    ui::GhostButton *m_permissionTab = nullptr;
    QList<ui::GhostButton *> m_orientationButtons;
    // A new project's shots from an imported storyboard table.
    QList<model::ShotInput> m_imported;
    ui::GhostButton *m_importButton = nullptr;
    QLabel *m_importCount = nullptr;
    ui::Sheet *m_importSheet = nullptr;
};

class ProjectTeamTransferSheet : public QWidget
{
    Q_OBJECT
public:
    ProjectTeamTransferSheet(cloudsync::SyncContext ctx, model::Project *project, QList<model::Team *> teams,
                             std::function<void()> onClose, std::function<void(model::Team *)> onTransferred,
                             std::function<void()> onCreateTeam, QWidget *parent = nullptr);
    model::Project *project() const;
    QList<QWidget *> teamButtons() const { return m_teamButtons; }
    QString errorText() const;
    QSize sizeHint() const override { return {460, 380}; }

    void transferTo(model::Team *team);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    cloudsync::SyncContext m_ctx;
    QPointer<model::Project> m_project;
    std::function<void()> m_onClose;
    std::function<void(model::Team *)> m_onTransferred;
    QLabel *m_error = nullptr;
    QList<QWidget *> m_teamButtons;
    bool m_busy = false;
};

class JoinProjectSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int closeDelayMs = 700;

    JoinProjectSheet(cloudsync::SyncContext ctx, const QString &initialLink, std::function<void()> onClose,
                     std::function<void()> onJoined, std::function<void(const QString &teamId)> onJoinedTeam,
                     QWidget *parent = nullptr);
    ui::TextField *linkField() const { return m_link; }
    ui::DialogPrimaryButton *joinButton() const { return m_join; }
    QString messageText() const;
    QSize sizeHint() const override { return {480, 260}; }

    void join();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    cloudsync::SyncContext m_ctx;
    std::function<void()> m_onClose;
    std::function<void()> m_onJoined;
    std::function<void(const QString &)> m_onJoinedTeam;
    ui::TextField *m_link = nullptr;
    ui::DialogPrimaryButton *m_join = nullptr;
    QLabel *m_message = nullptr;
    bool m_busy = false;
};

class ProjectInfoCard : public QWidget
{
    Q_OBJECT
public:
    ProjectInfoCard(model::Project *project, bool canEdit, std::function<void()> onEdit, QWidget *parent = nullptr);
    ui::GhostButton *editButton() const { return m_edit; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ui::GhostButton *m_edit = nullptr;
};

} // namespace projects
