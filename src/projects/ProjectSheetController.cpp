/*
 * Holds what the user types and picks for a project, decides from the local rights and a
 * permission asked of the backend what may be changed, and turns the primary button into a save.
 * The edited project's values are copied in at construction, and that snapshot later separates
 * what the user touched from what others changed meanwhile. save() hands the form to
 * ProjectSaving, which writes the store before anything is sent; the pushes and a changed
 * visibility then run as tasks that can outlive the controller. Setters and finished steps report
 * through changed(), and the presenter closes the sheet on closeRequested().
 */
#include "projects/ProjectSheetController.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/CalendarDay.h"
#include "model/OwnAccess.h"
#include "model/Project.h"
#include "model/Team.h"
#include "model/TeamRole.h"
#include "model/TextLimits.h"
#include "projects/AccessRules.h"
#include "projects/ProjectSaving.h"
#include "store/Store.h"

using exporting::StoryboardTableImport;
using foundation::L;
using foundation::Lf;
using foundation::Ln;
using model::PermissionLevel;
using model::Project;
using model::ProjectOrientation;
using model::ProjectVisibility;
using model::Team;

namespace projects {

ProjectSheetController::ProjectSheetController(Services services, Project *editing, bool startOnPermission,
                                               std::function<void(Project *)> onCreated, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_editing(editing), m_startOnPermission(startOnPermission),
      m_onCreated(std::move(onCreated))
{
    // The snapshot comes before the watches, since followVisibility() moves the baseline that
    // fillFromEditing() sets.
    fillFromEditing();
    if (m_editing)
        connect(m_editing, &Project::visibilityRawValueChanged, this, &ProjectSheetController::followVisibility);
    if (m_editing && m_services.ctx.store)
        model::watchOwnAccessRows(m_services.ctx.store, this, [this] { followOwnAccess(); });
    // Does nothing for a new project or a signed-out user; canManageAccess() then goes by the
    // local rule.
    fetchPermission();
}

// Clears the flag shared with a running permission fetch, which holds its own reference to it and
// so can still read it after this object is gone.
ProjectSheetController::~ProjectSheetController()
{
    *m_alive = false;
}

// ---------------------------------------------------------------- form

ProjectSheetController::Form ProjectSheetController::form() const
{
    if (!m_editing)
        return Form::Create;
    // The permission start counts only with a project; without one the sheet is the create form
    // whatever was passed.
    return m_startOnPermission ? Form::Permission : Form::Edit;
}

Project *ProjectSheetController::editing() const
{
    return m_editing;
}

QString ProjectSheetController::title() const
{
    switch (form()) {
    case Form::Create:
        return L("新建项目");
    case Form::Edit:
        return L("编辑项目");
    case Form::Permission:
        return L("项目权限");
    }
    return {};
}

QString ProjectSheetController::primaryLabel() const
{
    switch (form()) {
    case Form::Create:
        return L("创建项目");
    case Form::Edit:
        return L("保存");
    case Form::Permission:
        return L("完成");
    }
    return {};
}

bool ProjectSheetController::showsPermissionContent() const
{
    return form() == Form::Permission || (form() == Form::Edit && m_tab == EditTab::Visibility);
}

void ProjectSheetController::fillFromEditing()
{
    if (!m_editing)
        return;
    m_name = m_editing->name();
    m_client = m_editing->client();
    m_type = m_editing->type();
    // An unknown stored orientation is shown as landscape. The snapshot below takes that shown
    // value too, so a field the user leaves alone counts as untouched and the stored value is not
    // overwritten.
    m_orientation = ProjectOrientation::fromRawValue(m_editing->orientationRawValue())
                        .value_or(ProjectOrientation::landscape);
    // A stored but invalid date counts as none; the field then keeps the moment the controller was
    // made, from the member's initialiser.
    const bool dated = m_editing->shootingDate() && m_editing->shootingDate()->isValid();
    // The field shows the calendar day the project is dated, as on every
    // other member's machine.
    if (dated)
        m_date = model::calendarday::startHere(*m_editing->shootingDate());
    m_visibility = m_editing->visibility();
    m_shownVisibility = m_visibility;
    // The date kept here is the stored one, not the day start shown in m_date, so that
    // storedDate() can give back exactly what was stored.
    m_opened = ProjectForm{m_name, m_client, m_type, m_orientation,
                           dated ? *m_editing->shootingDate() : QDateTime()};
    m_shownDate = m_date;
}

// Moves the baseline even when the user has picked something, but changes the chooser only when
// they have not. Their pick therefore survives a change pulled in from another member.
void ProjectSheetController::followVisibility()
{
    if (!m_editing)
        return;
    m_shownVisibility = m_editing->visibility();
    if (!m_visibilityPicked)
        assign(m_visibility, m_shownVisibility);
}

// Emits changed() only for a real difference, so a widget that writes back the value it was just
// shown starts no further round of updates.
template <typename T>
void ProjectSheetController::assign(T &member, const T &value)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT changed();
}

void ProjectSheetController::setName(const QString &value) { assign(m_name, value); }
void ProjectSheetController::setClient(const QString &value) { assign(m_client, value); }
void ProjectSheetController::setType(model::ProjectType value) { assign(m_type, value); }
void ProjectSheetController::setOrientation(ProjectOrientation value) { assign(m_orientation, value); }
void ProjectSheetController::setDate(const QDateTime &value)
{
    if (value.isValid()) // the date can't be cleared
        assign(m_date, value);
}
void ProjectSheetController::setVisibility(ProjectVisibility value)
{
    // Measured against the project's latest visibility, not the one at opening: picking that value
    // again clears the mark, and the chooser follows the project once more.
    m_visibilityPicked = value != m_shownVisibility;
    assign(m_visibility, value);
}
void ProjectSheetController::setTab(EditTab value) { assign(m_tab, value); }
void ProjectSheetController::setShowAddSpecified(bool value)
{
    // Hiding is accepted in every form; showing needs a project to add people to.
    if (!value || m_editing)
        assign(m_showAddSpecified, value);
}
void ProjectSheetController::setShowStoryboardImport(bool value)
{
    if (!value || form() == Form::Create)
        assign(m_showStoryboardImport, value);
}

QString ProjectSheetController::importSummary() const
{
    if (m_importedRows.isEmpty())
        return {};
    return Ln("将创建 %lld 个镜头，创建后可继续编辑。", qint64(m_importedRows.size()));
}

std::optional<QString> ProjectSheetController::saveError() const
{
    return m_saveError ? std::optional<QString>(m_saveError()) : std::nullopt;
}

void ProjectSheetController::clearSaveError()
{
    if (!m_saveError)
        return;
    m_saveError = {};
    Q_EMIT changed();
}

void ProjectSheetController::setSaveError(std::function<QString()> wording)
{
    m_saveError = std::move(wording);
    Q_EMIT changed();
}

void ProjectSheetController::setSaving(bool on)
{
    if (m_isSaving == on)
        return;
    m_isSaving = on;
    Q_EMIT changed();
}

// ---------------------------------------------------------------- rights

std::optional<QString> ProjectSheetController::userId() const
{
    return m_services.userId ? m_services.userId() : std::nullopt;
}

bool ProjectSheetController::canSave() const
{
    // Tests the name as it will be stored, so one made of spaces alone, full-width ones included,
    // is refused.
    return !trimmedFormText(m_name).isEmpty();
}

// Ownership is decided locally and comes first. For anyone else the backend's answer, once there,
// replaces the local rule in both directions: a local projectAdmin whom the backend gives another
// level gets false.
bool ProjectSheetController::canManageAccess() const
{
    if (!m_editing)
        return true;
    const std::optional<QString> uid = userId();
    if (m_editing->isOwnedBy(uid))
        return true;
    if (m_syncedPermission)
        return *m_syncedPermission == PermissionLevel::projectAdmin;
    return m_editing->permissionForUser(uid) == PermissionLevel::projectAdmin;
}

// Null for a personal project and also for a team that is not among the local ones, so callers
// must handle both. The ids are compared as exact text.
Team *ProjectSheetController::editingTeam() const
{
    if (!m_editing || !m_editing->teamId() || !m_services.teams)
        return nullptr;
    for (Team *t : m_services.teams())
        if (AccessRules::teamIdText(t) == *m_editing->teamId())
            return t;
    return nullptr;
}

bool ProjectSheetController::canChangeVisibility() const
{
    if (canManageAccess())
        return true;
    // Someone without project admin rights may still change the visibility through their role in
    // the team, which needs the team to be held locally.
    const Team *team = editingTeam();
    return team && model::TeamRole::parseOrMember(team->myRoleRawValue()).canManageMembers();
}

QList<PermissionLevel> ProjectSheetController::assignablePermissions() const
{
    if (m_editing && !m_editing->isOwnedBy(userId()))
        return PermissionLevel::memberAssignable();
    // Also reached for a new project, whose creator will be its owner.
    return PermissionLevel::ownerAssignable();
}

std::optional<QString> ProjectSheetController::teamName() const
{
    const Team *team = editingTeam();
    return team ? std::optional<QString>(team->name()) : std::nullopt;
}

// Compares with the project's visibility at the time of the call. If another member has already
// set the value picked here, there is nothing left to send. A team id that is not a UUID also
// gives none.
std::optional<QUuid> ProjectSheetController::visibilityChangeTeam() const
{
    if (!m_editing || !canChangeVisibility() || !m_editing->isTeamProject() || m_visibility == m_editing->visibility())
        return std::nullopt;
    return foundation::text::parseUuid(m_editing->teamId().value_or(QString()));
}

// ---------------------------------------------------------------- permission fetch

QString ProjectSheetController::ownAccessKey() const
{
    if (!m_editing)
        return {};
    return model::ownAccessKey(*m_editing, userId().value_or(QString()), editingTeam());
}

void ProjectSheetController::followOwnAccess()
{
    // Before the first answer the local rule decides and the answer is awaited.
    if (!m_syncedPermission || !m_editing)
        return;
    const QString key = ownAccessKey();
    // The watched rows can change without touching this user's rights; an equal key saves a
    // needless request.
    if (key == m_accessKey)
        return;
    fetchPermission();
}

void ProjectSheetController::fetchPermission()
{
    if (!m_editing || !userId())
        return;
    // Noted before asking, so that during a repeated fetch a further change of rights differs from
    // this key and starts a newer one.
    m_accessKey = ownAccessKey();
    // Numbers the request. If run 1 is still waiting when run 2 starts, the counter is 2 and the
    // answer of run 1 is dropped, even when it arrives last.
    const quint64 run = ++m_permissionFetch;
    std::function<QCoro::Task<PermissionLevel>(cloudsync::SyncContext, Project *)> fetch = m_services.fetchPermission;
    if (!fetch)
        fetch = [](cloudsync::SyncContext ctx, Project *p) { return cloudsync::MembershipSync::fetchPermission(ctx, p); };
    // The lambda captures nothing: its closure is a temporary that is gone after this statement,
    // while parameters are copied into the coroutine and last across co_await.
    [](QPointer<ProjectSheetController> self, std::shared_ptr<bool> alive,
       std::function<QCoro::Task<PermissionLevel>(cloudsync::SyncContext, Project *)> fetch, cloudsync::SyncContext ctx,
       QPointer<Project> project, quint64 run) -> QCoro::Task<> {
        const PermissionLevel level = co_await fetch(ctx, project);
        // The shared flag is read first because the destructor clears it before QObject's own
        // destructor resets the QPointer.
        if (!*alive || !self || self->m_editing != project || run != self->m_permissionFetch)
            co_return;
        self->m_syncedPermission = level;
        // Taken again because the rows may have changed during the wait; from here on only a
        // change after this answer asks again.
        self->m_accessKey = self->ownAccessKey();
        Q_EMIT self->changed();
        Q_EMIT self->permissionFetched();
    }(this, m_alive, fetch, m_services.ctx, m_editing, run);
}

// ---------------------------------------------------------------- sample and import

const QString &ProjectSheetController::sampleTable()
{
    // Nine columns, split at ASCII commas. Commas inside a cell must stay full-width, and an empty
    // cell (a shot without dialogue) must keep its comma, or the later columns shift.
    static const QString table = QStringLiteral(
        "镜号,画面内容,台词,景别,运镜,拍摄场景,场景时段,时长,备注\n"
        "01,晨光穿过窗户落在空桌上,,全景,固定,咖啡店,日景,3,先建立空间；可添加自己的参考图\n"
        "02,主角推开店门走向吧台,早上好,中景,跟,咖啡店,日景,4,在看板浏览整体节奏\n"
        "03,咖啡豆落进磨豆机,,特写,固定,吧台,日景,2,打开镜头查看完整内容\n"
        "04,热水缓缓注入滤杯,,近景,推,吧台,日景,4,试着把这个镜头标记为已拍\n"
        "05,主角接过咖啡望向窗外,今天也慢一点,中景,固定,窗边,日景,5,从拍摄计划跳回这个镜头\n"
        "06,杯子放回桌上留下暖光,,特写,拉,窗边,日景,3,这是可编辑可删除的示例，不是真实拍摄任务");
    return table;
}

QString ProjectSheetController::sampleName()
{
    return QStringLiteral("示例 · 一杯咖啡的早晨");
}

void ProjectSheetController::fillSample()
{
    if (form() != Form::Create || m_isSaving)
        return;
    // Replaces a name already typed, unlike importRows(), which fills in only a blank one.
    m_name = sampleName();
    try {
        const auto table = StoryboardTableImport::parse(sampleTable());
        m_importedRows = StoryboardTableImport::mapRows(table, StoryboardTableImport::guessFields(table.headers)).rows;
    } catch (const StoryboardTableImport::ImportError &) {
        // When the table can't be read, no rows from an earlier import stay behind under the
        // sample's name.
        m_importedRows.clear();
    }
    Q_EMIT changed();
}

void ProjectSheetController::importRows(const QList<Row> &rows, const QString &fileName)
{
    if (form() != Form::Create || m_isSaving)
        return;
    // A second import replaces the rows of the first; they are not added together.
    m_importedRows = rows;
    // A typed name wins, then the file's name, trimmed and cut to the stored limit, then a default
    // for a pasted table.
    if (foundation::text::isBlank(m_name))
        m_name = foundation::text::isBlank(fileName) ? L("导入的分镜项目")
                                                     : model::textlimits::within(fileName.trimmed(), model::textlimits::name);
    Q_EMIT changed();
}

// ---------------------------------------------------------------- save

void ProjectSheetController::close()
{
    if (m_isSaving)
        return;
    Q_EMIT closeRequested();
}

void ProjectSheetController::save()
{
    if (form() == Form::Permission) {
        // The request goes on after the sheet has closed, so a refusal reaches the user through
        // Services::notify and not as a save error.
        applyVisibility();
        Q_EMIT closeRequested();
        return;
    }
    if (m_isSaving || !canSave())
        return;
    // Set before the task starts: a second press meanwhile is refused.
    setSaving(true);
    // performSave() has no co_await and QCoro tasks start at once, so it has finished when this
    // returns. By then onCreated or the closing may have destroyed the controller: touch no member
    // after this call.
    performSave();
}

QDateTime ProjectSheetController::storedDate() const
{
    // A field still showing the day it opened on leaves the value as the
    // project held it then.
    if (m_opened && m_opened->date.isValid() && m_date == m_shownDate)
        return m_opened->date;
    // The day is read in local time: 23:00 UTC on the 2nd is 07:00 on the 3rd at UTC+8, and the
    // 3rd is stored.
    return model::calendarday::storedFor(m_date.toLocalTime().date());
}

QCoro::Task<> ProjectSheetController::performSave()
{
    ProjectForm fields{m_name, m_client, m_type, m_orientation, storedDate()};
    store::Store *store = m_services.ctx.store;
    if (m_editing) {
        // A project that had no date when the sheet opened gets the one the
        // form shows, unless another member gave it one meanwhile and the
        // user left the form's untouched: theirs stays.
        const std::optional<QDateTime> held = m_editing->shootingDate();
        // The opened date is invalid here, so saveProjectEdit() would take any valid form date for
        // a change and write it. Handing it the held date makes that write change nothing.
        if (m_opened && !m_opened->date.isValid() && m_date == m_shownDate && held && held->isValid())
            fields.date = *held;
        const SaveOutcome out = saveProjectEdit(store, m_editing, fields, m_services.ctx.now(), m_opened);
        // No project with an error is a failed store save; no project and no error is worded as a
        // project that no longer exists.
        if (!out.project) {
            // The error is captured by value because the wording is made at each later reading,
            // long after this outcome is gone.
            setSaveError([error = out.error] {
                return error ? L("本机保存失败，请重试：") + *error : L("项目不存在或已被删除，请刷新项目列表。");
            });
            setSaving(false);
            co_return;
        }
        finishSave(out.project);
        co_return;
    }
    const std::optional<QString> user = userId();
    if (!user) {
        setSaveError([] { return L("请先登录后再创建项目，当前填写的内容会保留。"); });
        setSaving(false);
        co_return;
    }
    // Just before the insert: still the same signed-in user.
    const std::optional<QString> now = userId();
    // A missing store ends here too, before the insert that needs it.
    if (!now || !foundation::text::sameId(*now, *user) || !store) {
        setSaveError([] { return L("账号已切换，请返回后重新创建。当前填写的内容会保留。"); });
        setSaving(false);
        co_return;
    }
    const SaveOutcome out = createProjectWithShots(store, fields, m_importedRows, *user, m_services.ctx.now());
    if (!out.project) {
        setSaveError([error = out.error.value_or(QString())] { return L("本机保存失败，请重试：") + error; });
        setSaving(false);
        co_return;
    }
    finishSave(out.project);
}

void ProjectSheetController::finishSave(Project *project)
{
    // Not awaited: the local save is already done, so the sheet closes without waiting for the
    // network. The task works on its own copy of the context, but the shot service must outlive
    // it.
    pushSavedProject(m_services.ctx, m_services.shots, project);
    // ProjectForm carries no visibility, so saving the fields has not touched it and it goes out
    // as a request of its own.
    if (form() == Form::Edit)
        applyVisibility();
    // Called after an edit as well as after a creation. The callback may destroy this controller,
    // so a copy is run, not the member that would be destroyed with it.
    const auto onCreated = m_onCreated;
    QPointer<ProjectSheetController> self(this);
    if (onCreated)
        onCreated(project);
    if (!self)
        return;
    // Cleared before the signal because close() refuses while saving. Set directly, so that
    // changed() comes after the close request and only if the controller survived it.
    m_isSaving = false; // the sheet closes; nobody presses again
    Q_EMIT closeRequested();
    if (self)
        Q_EMIT changed();
}

void ProjectSheetController::applyVisibility()
{
    const std::optional<QUuid> team = visibilityChangeTeam();
    if (!team)
        return;
    // Takes copies and never `this`, since the sheet is normally gone before the backend answers.
    [](cloudsync::SyncContext ctx, QPointer<Project> project, QUuid team, ProjectVisibility visibility,
       std::function<void(std::function<QString()>)> notify) -> QCoro::Task<> {
        const bool applied = co_await applyVisibilityChange(ctx, project, team, visibility);
        if (!applied && notify)
            notify([] { return L("可见性修改失败"); });
    }(m_services.ctx, m_editing, *team, m_visibility, m_services.notify);
}

QCoro::Task<> pushSavedProject(cloudsync::SyncContext ctx, cloudsync::ShotSync *shots, Project *projectArg)
{
    QPointer<Project> project(projectArg);
    co_await cloudsync::ProjectSync::markChangedAndPush(ctx, project);
    // The project may be deleted during the first push; the QPointer is then null and its shots
    // are not pushed.
    if (!project || !ctx.store)
        co_return;
    cloudsync::ShotSync &sync = shots ? *shots : cloudsync::ShotSync::instance();
    co_await sync.pushPending(ctx.store, project);
}

} // namespace projects

#include "moc_ProjectSheetController.cpp"
