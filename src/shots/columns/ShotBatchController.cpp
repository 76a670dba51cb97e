/*
 * Runs the batch actions on the checked shots and keeps the state the batch bar, its menus and its
 * dialog show. An action checks the user's right, takes selectedShots(), counts the ones the
 * filter hides, hands the list to ShotBatchOperations and may post a notice. The hidden count is
 * taken before the change, because the change itself can alter what the filter lets through. Store
 * signals are gathered into shotsChanged(), and setters emit only on a real change. Callbacks that
 * can run late hold QPointers, since the controller or a project may be gone by then.
 */
#include "shots/columns/ShotBatchController.h"
#include "foundation/Delays.h"

#include "shots/columns/ShotFilterController.h"
#include "shots/editing/MoveToNumber.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "store/Store.h"

#include <algorithm>

using namespace foundation;
using model::Project;
using model::Shot;

namespace shots::columns {

ShotBatchController::ShotBatchController(Project *project, ShotBatchOperations *operations, QObject *parent)
    : QObject(parent), m_project(project), m_operations(operations)
{
    watch();
}

// Connects to the store of the current project, dropping the earlier connections first so that a
// switch of project neither doubles the signals nor leaves the old store connected. m_project must
// be set before the call. Without a project or a store nothing is watched.
void ShotBatchController::watch()
{
    for (const auto &c : std::as_const(m_watch))
        disconnect(c);
    m_watch.clear();
    if (!m_project || !m_project->store())
        return;
    const store::StoreEntity *shotEntity = &Shot::staticEntity();
    // Gathers a burst of store signals into one shotsChanged(): the first sets the flag and starts
    // a zero timer, later ones return early until it fires. Fifty rows inserted in one loop emit
    // once. The flag is cleared before the emit so that a change made by a slot schedules a new
    // round.
    auto schedule = [this] {
        if (m_shotsChangedScheduled)
            return;
        m_shotsChangedScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_shotsChangedScheduled = false;
            Q_EMIT shotsChanged();
        });
    };
    store::Store *store = m_project->store();
    // Insert and remove tell only the entity, not the row, so a shot of any project in the store
    // counts here.
    m_watch << connect(store, &store::Store::rowsInserted, this,
                       [shotEntity, schedule](const store::StoreEntity *e) {
                           if (e == shotEntity)
                               schedule();
                       });
    m_watch << connect(store, &store::Store::rowsRemoved, this,
                       [shotEntity, schedule](const store::StoreEntity *e) {
                           if (e == shotEntity)
                               schedule();
                       });
    // A changed row matters only when it is a checked shot and the column can alter the derived
    // values: the status for commonStatus(), the order or the project for selectedShots(). The
    // entity is compared first because the cast to Shot below depends on it.
    m_watch << connect(store, &store::Store::rowChanged, this,
                       [this, shotEntity, schedule](store::PersistentModel *o, int column) {
                           if (&o->entity() != shotEntity
                               || (column != Shot::StatusColumn && column != Shot::OrderColumn
                                   && column != Shot::ProjectColumn))
                               return;
                           if (m_selection.contains(static_cast<Shot *>(o)->remoteId()))
                               schedule();
                       });
}

ShotBatchController::~ShotBatchController() = default;

// watch() reads m_project, so it follows the assignment. The checked ids belong to the project
// left behind, so they are dropped and the dialog and tags panel are closed.
void ShotBatchController::setProject(Project *project)
{
    if (m_project == project)
        return;
    m_project = project;
    watch();
    setSelection({});
    setMoveToShown(false);
    setTagsShown(false);
}

void ShotBatchController::setSelection(const QSet<QUuid> &selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

void ShotBatchController::toggleChecked(const QUuid &shotId)
{
    QSet<QUuid> s = m_selection;
    // remove() returns false when the id was not in the set, which means the shot was unchecked
    // and must be added. The work is done on a copy so that setSelection() can compare it with the
    // old set and emit.
    if (!s.remove(shotId))
        s.insert(shotId);
    setSelection(s);
}

void ShotBatchController::setManageMode(bool on)
{
    if (m_manageMode == on)
        return;
    m_manageMode = on;
    // Leaving select mode (also by a switch of the view, which takes the
    // bar away with its popovers) closes the tags panel and the move-to
    // dialog; a flag left on would keep the tags button from opening the
    // panel again.
    if (!on) {
        setTagsShown(false);
        setMoveToShown(false);
    }
    Q_EMIT manageModeChanged();
}

void ShotBatchController::setCurrentShot(Shot *shot)
{
    if (m_currentShot == shot)
        return;
    m_currentShot = shot;
    Q_EMIT currentShotChanged();
}

void ShotBatchController::setRights(bool canEdit, bool canStatus)
{
    if (m_canEdit == canEdit && m_canStatus == canStatus)
        return;
    m_canEdit = canEdit;
    m_canStatus = canStatus;
    Q_EMIT rightsChanged();
}

void ShotBatchController::setPermission(model::PermissionLevel level)
{
    // The first comparison relies on PermissionLevel listing the stronger levels after the weaker
    // ones.
    setRights(level >= model::PermissionLevel::canEdit, level != model::PermissionLevel::viewOnly);
}

void ShotBatchController::setFilter(ShotFilterController *filter) { m_filter = filter; }

QList<Shot *> ShotBatchController::selectedShots() const
{
    QList<Shot *> out;
    if (!m_project || m_selection.isEmpty())
        return out;
    // Walking the project's shots rather than the set gives list order and drops ids the project
    // no longer has: with five ids checked and one of those shots gone, four shots come back. The
    // selection itself keeps the stale id.
    for (Shot *s : m_project->orderedShots()) {
        if (m_selection.contains(s->remoteId()))
            out << s;
    }
    return out;
}

QString ShotBatchController::countText() const { return Lf("已选 %lld 项", count()); }

std::optional<model::ShotStatus> ShotBatchController::commonStatus() const
{
    QSet<model::ShotStatus> statuses;
    for (const Shot *s : selectedShots())
        statuses.insert(s->status());
    // An empty selection leaves the set empty and mixed statuses leave two or more in it, so both
    // give none.
    if (statuses.size() == 1)
        return *statuses.cbegin();
    return std::nullopt;
}

qint64 ShotBatchController::hiddenCount(const QList<Shot *> &shots) const
{
    if (!m_filter || !m_filter->isActive() || shots.isEmpty())
        return 0;
    // The filter is prepared once for the whole list, then asked for each shot. With five shots of
    // which two do not pass, the result is 2.
    const PreparedShotFilter prepared(m_filter->state(), m_project);
    return std::count_if(shots.cbegin(), shots.cend(), [&](const Shot *s) { return !prepared.passes(s); });
}

QString ShotBatchController::withHidden(const QString &text, qint64 hidden) const
{
    return hidden > 0 ? text + Lf("（%lld 个被筛选隐藏）", hidden) : text;
}

// Returns true even when no hook is set, so that refuses() can use it as its result.
bool ShotBatchController::deny()
{
    if (m_onDenied)
        m_onDenied();
    return true;
}

bool ShotBatchController::refuses(bool right)
{
    // deny() runs only when the right is missing: refuses(true) is false with no callback,
    // refuses(false) calls the hook and is true.
    return !right && deny();
}

void ShotBatchController::applyStatus(model::ShotStatus status)
{
    if (refuses(m_canStatus))
        return;
    const QList<Shot *> shots = selectedShots();
    const qint64 hidden = hiddenCount(shots);
    for (Shot *s : shots) {
        if (m_operations)
            m_operations->setStatus(s, status);
    }
    // Posted only when the filter hides some of the changed shots. The wording runs again at each
    // read, so it captures the number of shots and not the list, whose pointers may not last as
    // long as the notice.
    if (hidden > 0)
        showNotice([this, n = qint64(shots.size()), status, hidden] {
            return withHidden(Ln("已将 %lld 个镜头设为「%@」", n, n, status.label()), hidden);
        });
}

void ShotBatchController::applyTags(const QStringList &adding, const QStringList &removing)
{
    // Closed before the right is checked, so the panel goes away on a refusal too.
    setTagsShown(false);
    // The panel, a menu or the dialog may have been open when the user lost
    // the right to edit (the bar no longer offers them then).
    if (refuses(m_canEdit))
        return;
    const QList<Shot *> shots = selectedShots();
    const qint64 hidden = hiddenCount(shots);
    if (m_operations)
        m_operations->changeTags(shots, adding, removing);
    if (hidden > 0)
        showNotice([this, n = qint64(shots.size()), hidden] { return withHidden(Ln("已修改 %lld 个镜头的标签", n), hidden); });
}

void ShotBatchController::deleteSelected()
{
    if (refuses(m_canEdit))
        return;
    const QList<Shot *> shots = selectedShots();
    if (shots.isEmpty())
        return;
    const qint64 hidden = hiddenCount(shots);
    // This test needs the selection, so it comes before the selection is cleared. The current shot
    // is let go before the delete, so nothing that follows it still shows a shot being deleted.
    if (m_currentShot && m_selection.contains(m_currentShot->remoteId()))
        setCurrentShot(nullptr);
    // The shots were collected above, since selectedShots() would be empty from here on. With
    // nothing checked, showNotice() below also sends its text to the toast.
    setSelection({});
    if (m_operations)
        m_operations->deleteShots(shots);
    if (hidden > 0)
        showNotice([this, n = qint64(shots.size()), hidden] { return withHidden(Ln("已删除 %lld 个镜头", n), hidden); });
}

void ShotBatchController::done() { setManageMode(false); }

// ---- move and copy --------------------------------------------------------------

QList<BatchMenuRow> ShotBatchController::moveMenuEntries()
{
    // A menu may outlive the controller, so each action checks this pointer before it calls back.
    QPointer<ShotBatchController> self(this);
    return {
        {L("移到最前"), [self] { if (self) self->moveSelected(ShotMoveTarget::front()); }, {}},
        {L("移到最后"), [self] { if (self) self->moveSelected(ShotMoveTarget::end()); }, {}},
        {L("移到指定镜号之前…"), [self] { if (self) self->openMoveTo(); }, {}},
    };
}

QList<BatchMenuRow> ShotBatchController::copyMenuEntries()
{
    QPointer<ShotBatchController> self(this);
    QList<BatchMenuRow> rows{{L("复制到本项目"), [self] { if (self) self->duplicateHere(); }, {}}};
    const QList<Project *> targets = copyTargets();
    if (targets.isEmpty()) {
        // A row that only informs: its action does nothing, and with no submenu entries
        // isSubmenu() is false.
        rows.append({L("没有可复制到的其他项目"), [] {}, {}});
        return rows;
    }
    BatchMenuRow submenu{L("复制到其他项目"), {}, {}};
    // copyTargets() has the most recently updated first, so the cut keeps those: of 23 projects
    // the last three are not offered. Each row holds its project by QPointer, which copySelected()
    // receives as null if the project has been destroyed.
    for (Project *p : targets.mid(0, maxCopyTargets)) {
        QPointer<Project> target(p);
        submenu.submenu.append({p->name().isEmpty() ? L("未命名项目") : p->name(), [self, target] {
                                    if (self)
                                        self->copySelected(target);
                                }, {}});
    }
    rows.append(submenu);
    return rows;
}

void ShotBatchController::moveSelected(const ShotMoveTarget &target)
{
    if (refuses(m_canEdit))
        return;
    const QList<Shot *> shots = selectedShots();
    const qint64 hidden = hiddenCount(shots);
    if (m_operations && m_project)
        m_operations->moveShots(shots, m_project, target);
    if (hidden > 0)
        showNotice([this, n = qint64(shots.size()), hidden] { return withHidden(Ln("已移动 %lld 个镜头", n), hidden); });
}

namespace {

// What the user's teams give them in a project: a team's owner or admin
// manages every project of the team; a member has the team's default level
// in its projects that are not restricted.
model::PermissionLevel levelThroughTeam(const Project &project, const QList<model::Team *> &teams)
{
    if (!project.isTeamProject())
        return model::PermissionLevel::viewOnly;
    // The project keeps its team id as text, so it is trimmed and parsed before it can be compared
    // with the team's QUuid.
    const std::optional<QUuid> teamId =
        foundation::text::parseUuid(foundation::text::trimWhitespaceAndNewlines(project.teamId().value_or(QString())));
    if (!teamId)
        return model::PermissionLevel::viewOnly;
    for (const model::Team *t : teams) {
        if (!t->isLive() || t->remoteId() != *teamId)
            continue;
        if (t->myRole().canManageMembers())
            return model::PermissionLevel::projectAdmin;
        if (project.visibility() != model::ProjectVisibility::restricted)
            return t->defaultPermission();
        break;
    }
    return model::PermissionLevel::viewOnly;
}

} // namespace

QList<Project *> ShotBatchController::copyTargets() const
{
    if (!m_project || !m_project->store())
        return {};
    const std::optional<QString> user = m_userId ? m_userId() : std::nullopt;
    const Project *self = m_project;
    // A team project grants what the team gives as well as what the
    // project's own members list says (the backend takes the higher).
    const QList<model::Team *> teams = m_project->store()->fetch<model::Team>();
    QList<Project *> out = m_project->store()->fetch<Project>([&](const Project *p) {
        if (p == self || p->isDeleted())
            return false;
        // The higher of the two levels counts: a user listed with viewOnly in a project whose team
        // gives canEdit by default gets canEdit, and the project is offered.
        const model::PermissionLevel level = std::max(p->permissionForUser(user), levelThroughTeam(*p, teams));
        return level == model::PermissionLevel::canEdit || level == model::PermissionLevel::projectAdmin;
    });
    // Stable, so projects with the same update time stay in the order the store gave them.
    std::stable_sort(out.begin(), out.end(),
                     [](const Project *a, const Project *b) { return a->updatedAt() > b->updatedAt(); });
    return out;
}

void ShotBatchController::duplicateHere()
{
    if (refuses(m_canEdit))
        return;
    const QList<Shot *> shots = selectedShots();
    const qint64 hidden = hiddenCount(shots);
    const QList<Shot *> copies =
        m_operations && m_project ? m_operations->duplicateShots(shots, m_project) : QList<Shot *>();
    // Unlike the other actions this one posts its notice even when nothing is hidden, and counts
    // the copies returned rather than the shots checked. Without operations or a project that
    // number is 0.
    showNotice([this, n = qint64(copies.size()), hidden] { return withHidden(Ln("已复制 %lld 个镜头", n), hidden); });
}

void ShotBatchController::copySelected(Project *target)
{
    if (!m_operations)
        return;
    if (refuses(m_canEdit))
        return;
    // The project went away since the menu was built (deleted, or the user
    // left it; a pull removed it): nothing could reach it.
    if (!target || !target->isLive()) {
        showNotice([] { return L("项目不存在或已被删除，请刷新项目列表。"); });
        return;
    }
    const QList<Shot *> shots = selectedShots();
    const qint64 hidden = hiddenCount(shots);
    // Read now, because the project may be gone by the time the copy ends and the notice is
    // worded.
    const QString name = target->name();
    QPointer<ShotBatchController> self(this);
    m_operations->copyShots(shots, target, [self, name, hidden](int copied, const QString &failures) {
        if (!self)
            return;
        // The copy's own report of failures stays as it came.
        ShotBatchController *c = self;
        // The plain pointer is enough inside the wording: m_notice lives in the controller, and
        // the toast calls the wording only while its own QPointer is set.
        self->showNotice([c, copied, failures, name, hidden] {
            const QString text =
                failures.isEmpty() ? Ln("已复制 %lld 个镜头到「%@」", copied, qint64(copied), name) : failures;
            return c->withHidden(text, hidden);
        });
    });
}

// ---- move-to dialog ----------------------------------------------------------------

void ShotBatchController::setMoveToShown(bool shown)
{
    if (m_showMoveTo == shown)
        return;
    m_showMoveTo = shown;
    Q_EMIT moveToChanged();
}

void ShotBatchController::setMoveToText(const QString &text)
{
    if (m_moveToText == text)
        return;
    m_moveToText = text;
    Q_EMIT moveToChanged();
}

void ShotBatchController::openMoveTo()
{
    // Sets the fields directly so that clearing the old text and error and showing the dialog give
    // one signal. It is emitted even if the dialog was already open.
    m_moveToText.clear();
    m_moveToError = false;
    m_showMoveTo = true;
    Q_EMIT moveToChanged();
}

void ShotBatchController::confirmMoveTo()
{
    // Checked here as well as in moveSelected(), so that a user without the right sees the dialog
    // close instead of an error about the number.
    if (!m_canEdit) {
        setMoveToShown(false);
        deny();
        return;
    }
    const std::optional<ShotMoveTarget> target =
        m_project ? shots::editing::moveTargetForNumber(m_moveToText, m_project->orderedShots(), m_selection)
                  : std::nullopt;
    // The dialog stays open with the typed text, so the number can be corrected.
    if (!target) {
        m_moveToError = true;
        Q_EMIT moveToChanged();
        return;
    }
    moveSelected(*target);
    setMoveToShown(false);
}

// ---- notice and tags popover -------------------------------------------------------

std::optional<QString> ShotBatchController::notice() const
{
    if (!m_notice)
        return std::nullopt;
    return m_notice();
}

void ShotBatchController::showNotice(const QString &text)
{
    // A fixed text goes through the same path as a wording that returns it unchanged, so a change
    // of language does not reword it.
    showNotice([text] { return text; });
}

void ShotBatchController::showNotice(std::function<QString()> wording)
{
    if (!wording)
        return;
    const QString text = wording();
    // Copied, not moved: the toast below may still take the wording.
    m_notice = wording;
    // Numbers the notices so that a timer can tell whether its own is still the one shown. If
    // notice 1 comes at 0 ms and notice 2 at 1000 ms, the first timer fires at 2500 ms, finds 2
    // and does nothing; the second clears the notice at 3500 ms.
    const quint64 generation = ++m_noticeGeneration;
    Q_EMIT noticeChanged();
    Q_EMIT noticePosted(text);
    // The shot area shows the bar only in manage mode with a shot checked.
    // The toast words the notice as the bar would, for as long as this
    // controller exists (its wordings read it); after that in its last words.
    if (m_selection.isEmpty() || !m_manageMode) {
        // Shared because the lambda has to store the latest wording across calls. It starts with
        // the text just made, so there is something to return even if the controller goes before
        // the first call.
        auto last = std::make_shared<QString>(text);
        (m_status ? m_status.data() : &backend::SyncStatus::instance())
            ->postNotice([self = QPointer<ShotBatchController>(this), wording = std::move(wording), last] {
                if (self)
                    *last = wording();
                return *last;
            });
    }
    QPointer<ShotBatchController> self(this);
    // Only the newest notice's timer clears it (also when two notices say
    // the same).
    foundation::callAfter(std::chrono::milliseconds(noticeMs), this, [self, generation] {
        if (self && self->m_noticeGeneration == generation) {
            self->m_notice = {};
            Q_EMIT self->noticeChanged();
        }
    });
}

void ShotBatchController::setTagsShown(bool shown)
{
    if (m_showTags == shown)
        return;
    m_showTags = shown;
    Q_EMIT tagsShownChanged();
}

} // namespace shots::columns

#include "moc_ShotBatchController.cpp"
