#include "cloudsync/ProjectSync.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/SetIfChanged.h"
#include "cloudsync/SyncSupport.h"
#include "backend/SyncStatus.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/BackendRows.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using backend::client::BackendError;
using foundation::L;
using model::Project;
using model::ProjectRow;
using namespace cloudsync::support;

namespace cloudsync {

namespace {

ProjectSync::ShotPulls &shotPulls()
{
    static ProjectSync::ShotPulls pulls;
    return pulls;
}

support::JoinedRuns &projectPulls()
{
    static support::JoinedRuns runs;
    return runs;
}

// Running pushes, by store and project id.
foundation::SharedOperations<QString, void> &pushTasks()
{
    static foundation::SharedOperations<QString, void> tasks;
    return tasks;
}

// Each upsert the backend accepted gets the next number; the last one of
// each project is kept, by store and project id. A pull notes the number
// when it asks for the list: a row of that list may predate the values of a
// project that went up after that point (its push ended while the pull was
// still on its way), and is not merged into it.
quint64 &upsertSerial()
{
    static quint64 serial = 0;
    return serial;
}

QHash<QString, quint64> &lastUpserts()
{
    static QHash<QString, quint64> last;
    return last;
}

bool upsertedSince(const SyncContext &ctx, const QUuid &projectId, quint64 mark)
{
    return lastUpserts().value(tableKey(ctx.store, idText(projectId))) > mark;
}

// Projects the user left here, numbered in the same series as the upserts,
// by store and project id: a list asked for before the leave still names
// the project, and a pull must not bring it back from that list.
QHash<QString, quint64> &lastLeaves()
{
    static QHash<QString, quint64> leaves;
    return leaves;
}

bool leftSince(const SyncContext &ctx, const QUuid &projectId, quint64 mark)
{
    return lastLeaves().value(tableKey(ctx.store, idText(projectId))) > mark;
}

// Running backend deletions, by store and project id.
foundation::SharedOperations<QString, bool> &deletions()
{
    static foundation::SharedOperations<QString, bool> tasks;
    return tasks;
}

// A local save that failed, as a thrown error.
class LocalSaveError : public std::exception
{
public:
    explicit LocalSaveError(const QString &message) : m_text(message.toUtf8()) {}
    const char *what() const noexcept override { return m_text.constData(); }

private:
    QByteArray m_text;
};

// A blank team id (only spaces and tabs, or empty) counts as none.
std::optional<QString> effectiveTeamId(const std::optional<QString> &teamId)
{
    if (!teamId || foundation::text::trimWhitespace(*teamId).isEmpty())
        return std::nullopt;
    return teamId;
}

// Ids that arrive as empty texts count as absent (rather than failing the
// whole answer).
QJsonValue withoutEmptyIds(const QJsonValue &answer)
{
    if (!answer.isArray())
        return answer;
    QJsonArray rows = answer.toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).isObject())
            continue;
        QJsonObject o = rows.at(i).toObject();
        bool touched = false;
        for (const char *key : {"owner_id", "team_id"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString() && foundation::text::isBlank(v.toString())) {
                o.insert(QLatin1String(key), QJsonValue::Null);
                touched = true;
            }
        }
        if (touched)
            rows.replace(i, o);
    }
    return rows;
}

void reportFailure(const SyncContext &ctx, const char *operation, const char *statusPrefix, std::exception_ptr error,
                   bool record)
{
    logFailure(operation, error);
    if (!record)
        return;
    ctx.syncStatus().setLastErrorWording([statusPrefix, error] { return L(statusPrefix) + localizedDescription(error); });
    ctx.syncStatus().setLastErrorAt(ctx.now());
}

// The live project of a remote id, for a pulled row. None when there is
// none; `skip` when the row must not be applied (the project was deleted
// here and that deletion is not saved or not confirmed yet).
Project *localProjectFor(store::Store &store, const QUuid &id, bool *skip)
{
    *skip = false;
    if (store.hasPendingDeletion(ProjectSync::deletionKind(), idText(id))) {
        *skip = true;
        return nullptr;
    }
    const QList<Project *> live = store.objectsWithKey<Project>(idText(id));
    if (!live.isEmpty())
        return live.first();
    for (store::PersistentModel *o : store.objects(Project::staticEntity())) {
        if (o->isDeleted() && static_cast<Project *>(o)->remoteId() == id) {
            *skip = true;
            return nullptr;
        }
    }
    return nullptr;
}

QString shootingDateText(const Project *p)
{
    return p->shootingDate() ? foundation::iso8601::format(*p->shootingDate()) : QString();
}

struct SentValues
{
    QString name;
    QString type;
    QString orientation;
    QString client;
    std::optional<QString> shootingDate;

    static SentValues of(const Project *p)
    {
        return {p->name(), p->type().rawValue(), p->orientationRawValue(), p->client(),
                p->shootingDate() ? std::optional(shootingDateText(p)) : std::nullopt};
    }
    bool operator==(const SentValues &) const = default;

    // Keyed by the backend's field names, as the sync base is stored.
    QJsonObject toJson() const
    {
        return {{QStringLiteral("name"), name},
                {QStringLiteral("type"), type},
                {QStringLiteral("orientation"), orientation},
                {QStringLiteral("client"), client},
                {QStringLiteral("shooting_date"), shootingDate ? QJsonValue(*shootingDate) : QJsonValue()}};
    }
    QString toBaseText() const
    {
        return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
    }
};

// The fields whose current value differs from the project's sync base, or
// none when it has no readable base (then every field is sent).
std::optional<QJsonArray> changedFields(const Project *p)
{
    if (p->syncBase().isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(p->syncBase().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject base = doc.object();
    const QJsonObject now = SentValues::of(p).toJson();
    QJsonArray out;
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (!base.contains(it.key()))
            return std::nullopt;
        if (base.value(it.key()) != it.value())
            out.append(it.key());
    }
    return out;
}

// The backend refused a project it deleted (it never writes that id again).
bool isDeletedOnBackend(std::exception_ptr failure)
{
    const auto backend = backendError(failure);
    return backend && errorTexts(*backend).searchText().contains(QLatin1String("project deleted"));
}

bool sameUser(const SyncContext &ctx, const QUuid &pushingUser)
{
    const auto held = heldSession(ctx.backend());
    return held && held->user.id == pushingUser;
}

QCoro::Task<> pullNow(SyncContext ctx, bool trackStatus, bool catchUpAllShots)
{
    backend::SyncStatus &status = ctx.syncStatus();
    if (trackStatus)
        status.beginOperation();

    // Deletions made here that the backend has not confirmed go first.
    co_await ProjectSync::pushPendingDeletions(ctx);

    // The projects the sweep below may remove: those already on the backend
    // when the list is asked for. A project created or pushed while the
    // request is out is missing from its answer without being gone.
    QSet<QUuid> sweepable;
    if (ctx.store && ctx.store->isOpen()) {
        for (Project *p : ctx.store->fetch<Project>()) {
            if (!p->needsSync())
                sweepable.insert(p->remoteId());
        }
    }

    QList<ProjectRow> rows;
    std::exception_ptr failure;
    quint64 listAsked = 0;
    try {
        co_await requireSession(ctx.backend());
        listAsked = upsertSerial();
        const QJsonValue answer = co_await rpc(ctx, QStringLiteral("my_projects"));
        rows = decodeRowList<ProjectRow>(withoutEmptyIds(answer), "my_projects");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancellationError(failure)) {
            if (trackStatus)
                status.endOperation(false);
            co_return;
        }
        reportFailure(ctx, "ProjectSync.pull", "拉取失败：", failure, trackStatus);
        if (trackStatus)
            status.endOperation(false);
        co_return;
    }

    QSet<QUuid> remoteIds;
    for (const ProjectRow &row : std::as_const(rows))
        remoteIds.insert(row.id);
    QList<QPointer<Project>> pulled;
    for (const ProjectRow &row : std::as_const(rows)) {
        if (!ctx.store || !ctx.store->isOpen())
            break;
        bool skip = false;
        Project *project = localProjectFor(*ctx.store, row.id, &skip);
        if (skip)
            continue;
        const bool created = !project;
        // Left while the list was on its way: the row predates the leave.
        if (created && leftSince(ctx, row.id, listAsked))
            continue;
        if (created) {
            const QDateTime now = ctx.now();
            project = new Project(row.name, model::ProjectType::shortVideo, model::ProjectOrientation::landscape,
                                  QString(), std::nullopt, now);
            project->setNeedsSync(false);
        }
        // A project whose values went up after the list was asked for keeps
        // them: the row may be older (the next pull brings the backend's).
        if (!project->needsSync() && (created || !upsertedSince(ctx, row.id, listAsked)))
            ProjectSync::merge(row, project, ctx.now());
        if (created)
            ctx.store->insert(project);
        QPointer<Project> guard(project);
        pulled.append(guard);
        co_await MembershipSync::pullMembers(ctx, project, trackStatus, false);
    }

    if (ctx.store && ctx.store->isOpen()) {
        // The sweep: projects the backend no longer lists, unless something
        // of them is still on its way there, they reached it only while the
        // list was being asked for, or they have no owner.
        const QList<Project *> all = ctx.store->fetch<Project>();
        for (Project *p : all) {
            if (remoteIds.contains(p->remoteId()) || p->needsSync() || !sweepable.contains(p->remoteId()))
                continue;
            bool unsynced = false;
            for (model::Shot *s : p->liveShots()) {
                if (s->hasUnsyncedChanges()) {
                    unsynced = true;
                    break;
                }
            }
            if (unsynced || !p->ownerId() || foundation::text::isBlank(*p->ownerId()))
                continue;
            removeProjectHere(*ctx.store, p);
        }
        (void)ctx.store->save();
    }

    const ProjectSync::ShotPulls hooks = shotPulls();
    if (catchUpAllShots) {
        if (hooks.catchUp)
            co_await hooks.catchUp(ctx, pulled);
    } else if (hooks.pull) {
        for (const QPointer<Project> &p : std::as_const(pulled)) {
            if (isLive(p) && p->shots().isEmpty())
                co_await hooks.pull(ctx, p);
        }
    }

    if (trackStatus)
        status.endOperation(true);
    else
        status.setLastSuccessAt(ctx.now());
}

} // namespace

const QString &ProjectSync::deletionKind()
{
    static const QString kind = QStringLiteral("project");
    return kind;
}

void ProjectSync::setShotPulls(ShotPulls pulls)
{
    shotPulls() = std::move(pulls);
}

QCoro::Task<> ProjectSync::pull(SyncContext ctx, bool trackStatus, bool catchUpAllShots)
{
    const unsigned flags = (trackStatus ? 1u : 0u) | (catchUpAllShots ? 2u : 0u);
    const std::function<QCoro::Task<>()> body = [ctx, trackStatus, catchUpAllShots]() {
        return pullNow(ctx, trackStatus, catchUpAllShots);
    };
    co_await projectPulls().run(tableKey(ctx.store, QStringLiteral("projects")), flags, body);
}

void ProjectSync::merge(const ProjectRow &row, Project *project, const QDateTime &now)
{
    bool changed = false;
    if (project->remoteId() != row.id)
        project->setRemoteId(row.id);
    setIfChanged(project, &Project::ownerId, &Project::setOwnerId,
                 row.owner_id ? std::optional(idText(*row.owner_id)) : std::nullopt, changed);
    if (project->name() != row.name)
        project->setName(row.name);
    if (const auto type = model::ProjectType::fromRawValue(row.type); type && *type != project->type())
        project->setType(*type);
    if (project->orientationRawValue() != row.orientation)
        project->setOrientationRawValue(row.orientation);
    const QString client = row.client.value_or(QString());
    if (project->client() != client)
        project->setClient(client);
    setIfChanged(project, &Project::shootingDate, &Project::setShootingDate,
                 foundation::parseServerTimestamp(row.shooting_date), changed);

    const auto teamEdit = project->teamLocalEditAt();
    if (!(teamEdit && teamEdit->msecsTo(now) < teamHoldBackMs)) {
        const std::optional<QString> team = row.team_id ? std::optional(idText(*row.team_id)) : std::nullopt;
        // A blank local team id already means "no team": nothing to change.
        if (effectiveTeamId(project->teamId()) != team)
            setIfChanged(project, &Project::teamId, &Project::setTeamId, team, changed);
    }

    const auto visibilityEdit = project->visibilityLocalEditAt();
    if (row.visibility && !(visibilityEdit && visibilityEdit->msecsTo(now) < visibilityHoldBackMs)) {
        const QString visibility = row.visibility->toLower() == QLatin1String("private") ? QStringLiteral("private")
                                                                                         : QStringLiteral("team");
        if (project->visibilityRawValue() != visibility)
            project->setVisibilityRawValue(visibility);
    }

    if (const auto updated = foundation::parseServerTimestamp(row.updated_at);
        updated && updated->toMSecsSinceEpoch() != project->updatedAt().toMSecsSinceEpoch())
        project->setUpdatedAt(*updated);

    // In step with the backend: a later edit here is measured against this.
    project->setSyncBase(SentValues::of(project).toBaseText());
}

// ---------------------------------------------------------------- push

QJsonObject ProjectSync::upsertParams(const Project *p)
{
    const SentValues v = SentValues::of(p);
    QJsonObject o{{QStringLiteral("p_id"), idText(p->remoteId())},
                  {QStringLiteral("p_name"), v.name},
                  {QStringLiteral("p_type"), v.type},
                  {QStringLiteral("p_orientation"), v.orientation},
                  {QStringLiteral("p_client"), v.client},
                  {QStringLiteral("p_shooting_date"),
                   v.shootingDate ? QJsonValue(*v.shootingDate) : QJsonValue(QJsonValue::Null)}};
    // Only what changed here is written over the backend's values: another
    // member's change of a field left alone here stays.
    if (const auto fields = changedFields(p))
        o.insert(QStringLiteral("p_fields"), *fields);
    return o;
}

void ProjectSync::noteLeft(const SyncContext &ctx, const QUuid &projectId)
{
    lastLeaves().insert(tableKey(ctx.store, idText(projectId)), ++upsertSerial());
}

bool ProjectSync::isPushing(const SyncContext &ctx, const QUuid &projectId)
{
    return pushTasks().isRunning(tableKey(ctx.store, idText(projectId)));
}

bool ProjectSync::isOnBackend(const Project *project)
{
    return project && (!project->syncBase().isEmpty() || !project->needsSync());
}

QCoro::Task<> ProjectSync::markChangedAndPush(SyncContext ctx, Project *projectArg)
{
    QPointer<Project> project(projectArg);
    if (!isLive(project) || !ctx.store)
        co_return;
    project->setNeedsSync(true);
    if (const auto err = ctx.store->save()) {
        const QString message = err->message;
        ctx.syncStatus().setLastErrorWording([message] { return L("未能保存本机项目，请重试：") + message; });
        ctx.syncStatus().setLastErrorAt(ctx.now());
        co_return;
    }
    const QString key = tableKey(ctx.store, idText(project->remoteId()));
    const std::function<QCoro::Task<>()> start = [ctx, project]() { return ProjectSync::push(ctx, project); };
    co_await pushTasks().join(key, start);
}

QCoro::Task<> ProjectSync::push(SyncContext ctx, QPointer<Project> project)
{
    backend::SyncStatus &status = ctx.syncStatus();
    status.beginOperation();
    std::exception_ptr failure;
    try {
        const auto session = co_await requireSession(ctx.backend());
        const QUuid pushingUser = session.user.id;
        if (!isLive(project) || !project->needsSync()) {
            status.endOperation(true);
            co_return;
        }
        if (!sameUser(ctx, pushingUser)) {
            status.endOperation(false);
            co_return;
        }
        for (;;) {
            const SentValues sent = SentValues::of(project);
            const QString key = tableKey(ctx.store, idText(project->remoteId()));
            co_await rpc(ctx, QStringLiteral("upsert_project"), upsertParams(project));
            lastUpserts().insert(key, ++upsertSerial());
            if (!isLive(project) || !ctx.store || !sameUser(ctx, pushingUser)) {
                status.endOperation(false);
                co_return;
            }
            // The backend holds what was sent of every field changed here,
            // and the fields sent unchanged equal the base already.
            project->setSyncBase(sent.toBaseText());
            if (SentValues::of(project) == sent) {
                project->setNeedsSync(false);
                if (const auto err = ctx.store->save())
                    throw LocalSaveError(err->message);
            }
            if (!project->needsSync())
                break;
            // Changed while the values were on their way: send again.
            if (!sameUser(ctx, pushingUser)) {
                status.endOperation(false);
                co_return;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        status.endOperation(true);
        co_return;
    }
    if (isDeletedOnBackend(failure) && isLive(project) && ctx.store) {
        // Its owner deleted it: it stays deleted. The changes made here go
        // with it (its shots, the downloaded copies of their images and the
        // images kept for a later upload), and the user is told.
        logFailure("ProjectSync.push", failure);
        const QString name = project->name();
        removeProjectHere(*ctx.store, project);
        (void)ctx.store->save();
        status.postNotice([name] { return foundation::Lf("项目「%@」已被所有者删除，本机的改动未能保存", name); });
        status.endOperation(false);
        co_return;
    }
    if (!isCancellationError(failure))
        reportFailure(ctx, "ProjectSync.push", "✗ 推送失败：", failure, true);
    const auto backend = backendError(failure);
    if (backend && isRefusal(*backend) && isLive(project) && ctx.store) {
        // The backend will never take these values from this user (no
        // longer allowed to edit the project, or no longer in it). Kept
        // marked, the project would pass every pull over and keep the
        // refused values for good (and never leave the store): the change is
        // given up and the backend's project comes back.
        project->setNeedsSync(false);
        (void)ctx.store->save();
        status.endOperation(false);
        co_await pull(ctx, false, false);
        co_return;
    }
    status.endOperation(false);
}

// ---------------------------------------------------------------- deletion

QCoro::Task<> ProjectSync::deleteProject(SyncContext ctx, Project *project)
{
    if (!project || !project->isLive() || !ctx.store)
        co_return;
    const QUuid id = project->remoteId();
    store::PendingDeletion record;
    record.kind = deletionKind();
    record.remoteId = idText(id);
    record.requestedAt = ctx.now();
    // The record is saved with the deletion itself: both or neither.
    ctx.store->addPendingDeletion(record);
    // The downloaded copies of its images go with it, as when leaving.
    removeProjectHere(*ctx.store, project);
    (void)ctx.store->save();
    const bool refused = co_await deleteRemote(ctx, id);
    // A refused deletion brings the project back from the backend.
    if (refused && ctx.store)
        co_await pull(ctx, false, false);
}

namespace {

// True when the backend refused the deletion (its record is then dropped).
QCoro::Task<bool> deleteRemoteNow(SyncContext ctx, QUuid projectId)
{
    backend::SyncStatus &status = ctx.syncStatus();
    status.beginOperation();
    const QString idString = idText(projectId);
    std::exception_ptr failure;
    try {
        co_await requireSession(ctx.backend());
        const QJsonObject args{{QStringLiteral("p_id"), idString}};
        co_await rpc(ctx, QStringLiteral("delete_project"), args);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (ctx.store) {
            ctx.store->removePendingDeletion(ProjectSync::deletionKind(), idString);
            (void)ctx.store->save();
        }
        status.endOperation(true);
        co_return false;
    }
    if (isCancellationError(failure)) {
        status.endOperation(false);
        co_return false;
    }
    logFailure("ProjectSync.deleteProject", failure);
    const auto backend = backendError(failure);
    if (backend && isRefusal(*backend)) {
        // Only the owner deletes a project: this deletion will never happen.
        // The project comes back from the backend, and the user learns why.
        if (ctx.store) {
            ctx.store->removePendingDeletion(ProjectSync::deletionKind(), idString);
            (void)ctx.store->save();
        }
        status.setLastErrorWording([] { return L("项目删除失败：") + L("只有项目所有者可以删除整个项目"); });
        status.setLastErrorAt(ctx.now());
        status.endOperation(false);
        co_return true;
    }
    if (ctx.store) {
        ctx.store->notePendingDeletionAttempt(ProjectSync::deletionKind(), idString, localizedDescription(failure));
        (void)ctx.store->save();
    }
    status.setLastErrorWording([failure] { return L("项目删除失败：") + localizedDescription(failure); });
    status.setLastErrorAt(ctx.now());
    status.endOperation(false);
    co_return false;
}

} // namespace

QCoro::Task<bool> ProjectSync::deleteRemote(SyncContext ctx, QUuid projectId)
{
    const std::function<QCoro::Task<bool>()> start = [ctx, projectId]() { return deleteRemoteNow(ctx, projectId); };
    co_return co_await deletions().join(tableKey(ctx.store, idText(projectId)), start);
}

QCoro::Task<> ProjectSync::deleteRemoteProject(SyncContext ctx, QUuid projectId)
{
    co_await deleteRemote(ctx, projectId);
}

QCoro::Task<> ProjectSync::pushPendingDeletions(SyncContext ctx)
{
    if (!ctx.store || ctx.store->pendingDeletions(deletionKind()).isEmpty())
        co_return;
    // Nobody signed in: the records wait (they belong to this store's account).
    try {
        co_await requireSession(ctx.backend());
    } catch (...) {
        co_return;
    }
    if (!ctx.store)
        co_return;
    const QList<store::PendingDeletion> pending = ctx.store->pendingDeletions(deletionKind());
    for (const store::PendingDeletion &d : pending) {
        const auto id = foundation::text::parseUuid(d.remoteId);
        if (!id || !ctx.store)
            continue;
        co_await deleteRemoteProject(ctx, *id);
    }
}

} // namespace cloudsync
