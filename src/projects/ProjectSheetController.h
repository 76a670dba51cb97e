#pragma once

// The state and rules of the project sheet, in its three forms:
// - create (no project): the info form with "试用示例" and the storyboard
//   import entry; the primary button "创建项目" makes a personal project
//   with one shot per imported row;
// - edit (a project): tabs "项目信息" and "权限"; "保存" writes the
//   information, then applies a changed visibility;
// - permission (a project, opened on its permission content): "完成" only
//   applies a changed visibility.
//
// The widget (projects/widgets/ProjectSheets.h) shows this state and calls
// the actions; closeRequested() asks its presenter to close the sheet.
// Everything runs on the main thread; isSaving is set before the save task
// starts, so a second press is refused.
//
//   ProjectSheetController c(services, nullptr, false, [](Project *p) { open(p); });
//   c.fillSample();           // "示例 · 一杯咖啡的早晨", 6 rows
//   c.save();                 // store once, push in the background, onCreated, close

#include "cloudsync/SyncContext.h"
#include "export/StoryboardTableImport.h"
#include "model/PermissionLevel.h"
#include "model/ProjectEnums.h"
#include "projects/ProjectSaving.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cloudsync { class ShotSync; }
namespace model { class Project; class Team; }

namespace projects {

class ProjectSheetController : public QObject
{
    Q_OBJECT
public:
    enum class Form { Create, Edit, Permission };
    enum class EditTab { Info, Visibility };
    using Row = exporting::StoryboardTableImport::Row;

    struct Services
    {
        cloudsync::SyncContext ctx;
        // The signed-in user's id (any letter case); none when signed out.
        std::function<std::optional<QString>()> userId;
        // The local teams, oldest first.
        std::function<QList<model::Team *>()> teams;
        // Tells the user something after the sheet has closed (a refused
        // visibility change), as a wording made in the interface language
        // of the moment each time it is called; null: nobody is told.
        std::function<void(std::function<QString()>)> notify;
        // The shot service that pushes the new project's shots (null: the shared one).
        cloudsync::ShotSync *shots = nullptr;
        // The user's permission from the backend (null: MembershipSync::fetchPermission).
        std::function<QCoro::Task<model::PermissionLevel>(cloudsync::SyncContext, model::Project *)> fetchPermission;
    };

    ProjectSheetController(Services services, model::Project *editing, bool startOnPermission,
                           std::function<void(model::Project *)> onCreated, QObject *parent = nullptr);
    ~ProjectSheetController() override;

    // ---- the form
    Form form() const;
    model::Project *editing() const;
    QString title() const;
    QString primaryLabel() const;
    bool showsTabBar() const { return form() == Form::Edit; }
    bool showsCreateRow() const { return form() == Form::Create; }
    bool showsPermissionContent() const;

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QString &client() const { return m_client; }
    void setClient(const QString &client);
    model::ProjectType type() const { return m_type; }
    void setType(model::ProjectType type);
    model::ProjectOrientation orientation() const { return m_orientation; }
    void setOrientation(model::ProjectOrientation orientation);
    // The shooting date as the field shows it: an instant on that calendar
    // day here (the start of the project's day when editing one).
    const QDateTime &date() const { return m_date; }
    void setDate(const QDateTime &date);
    model::ProjectVisibility visibility() const { return m_visibility; }
    void setVisibility(model::ProjectVisibility visibility);
    EditTab tab() const { return m_tab; }
    void setTab(EditTab tab);
    bool showAddSpecified() const { return m_showAddSpecified; }
    void setShowAddSpecified(bool on);
    bool showStoryboardImport() const { return m_showStoryboardImport; }
    void setShowStoryboardImport(bool on);
    const QList<Row> &importedRows() const { return m_importedRows; }
    // "将创建 %lld 个镜头，创建后可继续编辑。"; empty without pending rows.
    QString importSummary() const;
    // In the interface language of the moment.
    std::optional<QString> saveError() const;
    void clearSaveError();
    bool isSaving() const { return m_isSaving; }
    std::optional<model::PermissionLevel> syncedPermission() const { return m_syncedPermission; }

    // ---- derived rights
    bool canSave() const;
    bool canManageAccess() const;
    model::Team *editingTeam() const;
    bool canChangeVisibility() const;
    QList<model::PermissionLevel> assignablePermissions() const;
    // The edited project's team name (none when its team is not local).
    std::optional<QString> teamName() const;
    // The team a changed visibility goes to, when the rule applies (the
    // user may change it, a team project, another visibility, a UUID team id).
    std::optional<QUuid> visibilityChangeTeam() const;

    // ---- actions
    // "试用示例": the sample name and its six rows.
    void fillSample();
    // The rows confirmed in the storyboard import sheet.
    // Rows of an imported table; a nameless project takes the name of the
    // file they came from (fileName: its base name, empty for a pasted table).
    void importRows(const QList<Row> &rows, const QString &fileName = QString());
    // The primary button.
    void save();
    // Close button, "取消", Escape (refused while saving).
    void close();

    // The sample storyboard (722 bytes of UTF-8) and its project name.
    static const QString &sampleTable();
    static QString sampleName();

Q_SIGNALS:
    void changed();
    void closeRequested();
    // The permission fetch ended (tests).
    void permissionFetched();

private:
    void fillFromEditing();
    // The shooting date the save writes: the start of the form's day
    // (model/CalendarDay.h), or the project's own value when the field
    // still shows the day it opened on.
    QDateTime storedDate() const;
    void followVisibility();
    void fetchPermission();
    // What the user's own rights here follow, as the store holds it: their
    // membership, the project's owner, team and visibility, their role in
    // that team. A change after the first answer asks the backend again.
    QString ownAccessKey() const;
    void followOwnAccess();
    std::optional<QString> userId() const;
    QCoro::Task<> performSave();
    void applyVisibility();
    void finishSave(model::Project *project);
    void setSaving(bool on);
    // How the failure is worded, each time it is read.
    void setSaveError(std::function<QString()> wording);
    template <typename T>
    void assign(T &member, const T &value);

    Services m_services;
    QPointer<model::Project> m_editing;
    bool m_startOnPermission = false;
    std::function<void(model::Project *)> m_onCreated;

    QString m_name;
    QString m_client;
    model::ProjectType m_type = model::ProjectType::ad;
    model::ProjectOrientation m_orientation = model::ProjectOrientation::landscape;
    QDateTime m_date = QDateTime::currentDateTime();
    // The edit form as it opened (its date the project's stored value,
    // invalid for a project without one): a field still showing that value
    // is left as the project holds it.
    std::optional<ProjectForm> m_opened;
    // The date the form showed when it opened (for a project without one,
    // the moment the sheet opened).
    QDateTime m_shownDate;
    model::ProjectVisibility m_visibility = model::ProjectVisibility::team;
    // The project's visibility as the chooser last took it over, and whether
    // the user picked another one. Until they do, the chooser follows the
    // project (another manager's change pulled in meanwhile), so "保存" /
    // "完成" never puts back a visibility the user did not pick.
    model::ProjectVisibility m_shownVisibility = model::ProjectVisibility::team;
    bool m_visibilityPicked = false;
    bool m_showAddSpecified = false;
    bool m_showStoryboardImport = false;
    QList<Row> m_importedRows;
    std::function<QString()> m_saveError; // none: no failure
    bool m_isSaving = false;
    EditTab m_tab = EditTab::Info;
    std::optional<model::PermissionLevel> m_syncedPermission;
    QString m_accessKey;           // ownAccessKey() when the permission was last asked
    quint64 m_permissionFetch = 0; // the latest asking; older answers are dropped
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The pushes after a saved project: the project, then its shots that need it.
QCoro::Task<> pushSavedProject(cloudsync::SyncContext ctx, cloudsync::ShotSync *shots, model::Project *project);

} // namespace projects
