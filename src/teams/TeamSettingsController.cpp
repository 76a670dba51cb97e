/*
 * Holds the edit state of a team's settings form and sends the user's changes to the backend. A
 * save or picture change raises its busy flag, packs its work into a coroutine and hands that to
 * changeInLine, which waits for the team's turn, runs it and reports back only while the
 * controller still exists. The queue is kept per team id outside the controller, so several sheets
 * on one team share it. Leaving and dissolving bypass that queue and finish even if the sheet
 * closes first. Team pointers are checked again after a wait, because the team can be deleted
 * meanwhile. Everything relies on running on one thread, as the shared state has no locks.
 */
#include "teams/TeamSettingsController.h"

#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/AvatarCache.h"
#include "media/AvatarSync.h"
#include "model/Team.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>

using cloudsync::SyncContext;
using cloudsync::TeamSync;
using foundation::L;
using foundation::Lf;
using model::PermissionLevel;
using model::Team;

namespace teams {

namespace {

// One value for the whole process, returned by reference so that setSavedDurationMs can overwrite
// it. A timer already started keeps its old duration.
int &savedDurationMs()
{
    static int ms = 1600;
    return ms;
}

// One team's changes, one after another.
struct TeamChangeLine
{
    // Stays true while a turn passes from one change to the next, so a newcomer cannot slip in
    // between.
    bool busy = false;
    // Suspended changes, resumed from the front in the order they arrived.
    std::deque<std::coroutine_handle<>> waiting;
};

std::shared_ptr<TeamChangeLine> changeLineOf(const QUuid &teamId)
{
    // Weak entries: a line lives only as long as a running or waiting change holds it. An expired
    // entry stays in the hash until the next change of that team replaces it.
    static QHash<QUuid, std::weak_ptr<TeamChangeLine>> lines;
    if (auto line = lines.value(teamId).lock())
        return line;
    auto line = std::make_shared<TeamChangeLine>();
    lines.insert(teamId, line);
    return line;
}

// Takes the line at once when it is free, otherwise queues the coroutine. A queued one is resumed
// by endTurn with busy still set on its behalf, so await_resume has nothing to claim.
struct TurnAwaiter
{
    std::shared_ptr<TeamChangeLine> line;
    bool await_ready()
    {
        if (line->busy)
            return false;
        line->busy = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> h) { line->waiting.push_back(h); }
    void await_resume() {}
};

// Waits for the turn of the team's line (the awaiter is named: see
// foundation/Detached.h on temporaries in co_await).
QCoro::Task<> waitForTurn(std::shared_ptr<TeamChangeLine> line)
{
    TurnAwaiter turn{line};
    co_await turn;
}

void endTurn(const std::shared_ptr<TeamChangeLine> &line)
{
    // With nobody waiting the line becomes free. Otherwise busy is left set and ownership goes to
    // the front waiter: with A running and B and C queued, A's end resumes B, and C stays queued
    // until B ends.
    if (line->waiting.empty()) {
        line->busy = false;
        return;
    }
    const std::coroutine_handle<> next = line->waiting.front();
    line->waiting.pop_front();
    // The next change starts in a later turn of the event loop, never
    // inside the one that ends.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

// Ends the turn when the change leaves its scope, however it leaves.
struct TurnGuard
{
    std::shared_ptr<TeamChangeLine> line;
    ~TurnGuard() { endTurn(line); }
};

// Runs `change` in its turn of the team's line; then, while the controller
// is there, hands `finish` the failure (none: it went through).
QCoro::Task<> changeInLine(QPointer<TeamSettingsController> self, QUuid teamId, std::function<QCoro::Task<>()> change,
                           std::function<void(std::exception_ptr)> finish)
{
    // The line, the change and its captures are kept in this coroutine's frame. That matters for
    // the change: a lambda coroutine reads its captures through the closure object, which must
    // outlive its suspensions.
    const auto line = changeLineOf(teamId);
    co_await waitForTurn(line);
    // Created only once the turn is held, since its destructor gives the turn away. It is
    // destroyed after finish has run, so the next change starts after this one has been reported.
    TurnGuard guard{line};
    std::exception_ptr failure;
    try {
        co_await change();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        finish(failure);
}

// "<prefix>：<the failure's description>", both in the language of the moment.
std::function<QString()> failureWording(const char *key, std::exception_ptr failure)
{
    // Keeps the bare key pointer, so the key must be a string literal or live as long. The text is
    // built anew at each call.
    return [key, failure] { return Lf(key, cloudsync::localizedDescription(failure)); };
}

// The team's name and permission as the backend holds them, before a
// picture change sends them along. When they cannot be read, the stored ones
// go (the change itself then says whether the backend can be reached).
QCoro::Task<> freshenTeamSettings(SyncContext ctx, QPointer<Team> team)
{
    try {
        auto pull = TeamSync::pullTeamSettings(ctx, team);
        co_await pull;
    } catch (...) {
    }
}

} // namespace

void TeamSettingsController::setSavedDurationMs(int ms)
{
    savedDurationMs() = ms;
}

TeamSettingsController::TeamSettingsController(SyncContext ctx, Team *team, std::function<void()> onClose,
                                               std::function<void()> onGone, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_team(team), m_onClose(std::move(onClose)), m_onGone(std::move(onGone))
{
    // A new picture only needs a repaint, whereas a new name or permission has to be reconciled
    // with what the user is editing.
    if (team) {
        connect(team, &Team::avatarPathChanged, this, &TeamSettingsController::changed);
        connect(team, &Team::nameChanged, this, &TeamSettingsController::followTeam);
        connect(team, &Team::defaultPermissionChanged, this, &TeamSettingsController::followTeam);
    }
    load();
}

bool TeamSettingsController::isOwner() const
{
    return m_team && m_team->myRoleRawValue() == QLatin1String("owner");
}

bool TeamSettingsController::canManage() const
{
    return m_team && m_team->myRole().canManageMembers();
}

bool TeamSettingsController::hasAvatar() const
{
    return m_team && m_team->avatarPath() && !m_team->avatarPath()->isEmpty();
}

void TeamSettingsController::load()
{
    if (!m_team)
        return;
    // Drops unsaved edits: the edited and the shown values both become the stored ones, and
    // neither field counts as touched.
    m_editName = m_shownName = m_team->name();
    m_editPermission = m_shownPermission = m_team->defaultPermission();
    m_nameTouched = m_permissionTouched = false;
    emit changed();
}

void TeamSettingsController::followTeam()
{
    if (!m_team)
        return;
    // The shown values always move to the stored ones, the edited ones only where untouched. If
    // the user typed "Beta" over "Alpha" and a pull brings "Gamma", the field keeps "Beta" while
    // the shown name becomes "Gamma".
    m_shownName = m_team->name();
    m_shownPermission = m_team->defaultPermission();
    bool followed = false;
    if (!m_nameTouched && m_editName != m_shownName) {
        m_editName = m_shownName;
        followed = true;
    }
    if (!m_permissionTouched && m_editPermission != m_shownPermission) {
        m_editPermission = m_shownPermission;
        followed = true;
    }
    if (followed)
        emit changed();
}

void TeamSettingsController::setEditName(const QString &name)
{
    if (m_editName == name)
        return;
    m_editName = name;
    // The text is kept as typed but compared trimmed: with "Design" shown, typing "Design " does
    // not count as a change. Typing the shown name again clears the mark.
    m_nameTouched = foundation::text::trimWhitespace(name) != m_shownName;
    emit changed();
}

void TeamSettingsController::setEditPermission(PermissionLevel level)
{
    // projectAdmin is not accepted as a team's default permission; such a call changes nothing.
    if (level == PermissionLevel::projectAdmin || m_editPermission == level)
        return;
    m_editPermission = level;
    m_permissionTouched = level != m_shownPermission;
    emit changed();
}

bool TeamSettingsController::nameIsBlank() const
{
    return foundation::text::trimWhitespace(m_editName).isEmpty();
}

std::optional<QString> TeamSettingsController::errorMessage() const
{
    if (!m_error)
        return std::nullopt;
    return m_error();
}

void TeamSettingsController::setError(std::function<QString()> wording)
{
    // The wording is stored, not its text; errorMessage calls it at each read, so the line follows
    // a language switch.
    m_error = std::move(wording);
    emit changed();
}

void TeamSettingsController::close()
{
    if (m_onClose)
        m_onClose();
}

void TeamSettingsController::save()
{
    const QString name = foundation::text::trimWhitespace(m_editName);
    if (name.isEmpty() || !m_team || m_saving)
        return;
    // Set before changeInLine is called: the task starts at once and, if nothing makes it wait,
    // can reach the callback before that call returns.
    m_saving = true;
    m_saved = false;
    m_error = nullptr;
    emit changed();
    // A field the user left alone goes as the backend holds it now: another
    // admin may have changed it since this client last pulled the team.
    const std::function<QCoro::Task<>()> change = [ctx = m_ctx, team = QPointer<Team>(m_team), name,
                                                    permission = m_editPermission, nameTouched = m_nameTouched,
                                                    permissionTouched = m_permissionTouched]() -> QCoro::Task<> {
        // The change may have waited behind others, long enough for the team to be deleted.
        // Throwing sends this down the ordinary failure path.
        if (!team)
            throw cloudsync::TeamOwnershipTransferError(cloudsync::TeamOwnershipTransferError::Kind::unavailable);
        // The pull is needed only when at least one field goes out as stored. With both touched,
        // both values come from the form.
        if (!nameTouched || !permissionTouched) {
            auto fresh = freshenTeamSettings(ctx, team);
            co_await fresh;
            if (!team)
                throw cloudsync::TeamOwnershipTransferError(cloudsync::TeamOwnershipTransferError::Kind::unavailable);
        }
        co_await TeamSync::updateTeam(ctx, team, nameTouched ? name : team->name(),
                                      permissionTouched ? permission : team->defaultPermission(), std::nullopt);
    };
    // Capturing the bare this is sound because changeInLine calls the callback only while the
    // controller exists.
    changeInLine(this, m_team->remoteId(), change, [this](std::exception_ptr failure) {
        m_saving = false;
        if (failure) {
            setError(failureWording("保存失败：%@", failure));
            return;
        }
        m_saved = true;
        // The form now holds what is stored; what is typed meanwhile stays.
        if (m_team) {
            // Measured against the stored value again: if "Beta" was saved and the user has typed
            // "Beta 2" since, the name stays touched and a later pull won't overwrite it.
            m_nameTouched = foundation::text::trimWhitespace(m_editName) != m_team->name();
            m_permissionTouched = m_editPermission != m_team->defaultPermission();
        }
        emit changed();
        QPointer<TeamSettingsController> self(this);
        QTimer::singleShot(savedDurationMs(), this, [self] {
            if (!self)
                return;
            self->m_saved = false;
            emit self->changed();
        });
    });
}

bool TeamSettingsController::pickFile(const QString &filePath)
{
    const auto image = media::readAvatarPicture(filePath);
    if (!image)
        return false;
    // Reached only with a readable picture, so a bad file leaves a crop already in progress as it
    // was.
    m_cropping = media::PickedAvatar::make(*image);
    emit changed();
    return true;
}

bool TeamSettingsController::acceptDrop(const QList<QUrl> &urls)
{
    // Only the first of the dropped files is looked at.
    if (!canManage() || m_uploading || urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    return pickFile(urls.first().toLocalFile());
}

void TeamSettingsController::cropCancelled()
{
    m_cropping.reset();
    emit changed();
}

void TeamSettingsController::cropped(const QImage &image)
{
    m_cropping.reset();
    emit changed();
    uploadCropped(image);
}

void TeamSettingsController::uploadCropped(const QImage &image)
{
    const auto jpeg = media::squareAvatarJPEG(image, 512);
    if (!jpeg) {
        setError([] { return L("无法读取所选图片。"); });
        return;
    }
    if (!m_team)
        return;
    m_uploading = true;
    m_error = nullptr;
    emit changed();
    const std::function<QCoro::Task<>()> change = [ctx = m_ctx, team = QPointer<Team>(m_team),
                                                    jpeg = *jpeg]() -> QCoro::Task<> {
        if (!team)
            throw std::runtime_error("team gone");
        // Read before the update, after which the team may already carry the new path.
        const std::optional<QString> old = team->avatarPath();
        const QString path = co_await TeamSync::uploadTeamAvatar(ctx, team, jpeg);
        if (!team)
            throw std::runtime_error("team gone");
        // The name and permission go along: as the backend holds them now
        // (after any save before, and another admin's change this client has
        // not seen yet), not as last pulled.
        auto fresh = freshenTeamSettings(ctx, team);
        co_await fresh;
        if (!team)
            throw std::runtime_error("team gone");
        co_await TeamSync::updateTeam(ctx, team, team->name(), team->defaultPermission(), path);
        // The old file goes last, once the team refers to the new one, so a failed update never
        // leaves the team without its picture. An equal path is skipped, as deleting it would
        // remove the picture just uploaded. A failed deletion is swallowed because the change
        // itself has succeeded.
        if (old && !old->isEmpty() && *old != path) {
            try {
                co_await TeamSync::removeTeamAvatar(ctx, *old);
            } catch (...) {
            }
        }
        // Runs before the callback raises the reload key, so the new picture is already cached
        // when the view is told.
        media::AvatarCache::instance().storeAhead(path, jpeg);
    };
    changeInLine(this, m_team->remoteId(), change, avatarChanged("头像上传失败：%@"));
}

std::function<void(std::exception_ptr)> TeamSettingsController::avatarChanged(const char *failureKey)
{
    return [this, failureKey](std::exception_ptr failure) {
        m_uploading = false;
        if (failure) {
            setError(failureWording(failureKey, failure));
            return;
        }
        // Raised after a successful upload and a successful removal alike, not after a failure.
        ++m_reloadKey;
        emit changed();
    };
}

void TeamSettingsController::removeAvatar()
{
    if (!m_team || m_uploading)
        return;
    m_uploading = true;
    m_error = nullptr;
    emit changed();
    const std::function<QCoro::Task<>()> change = [ctx = m_ctx, team = QPointer<Team>(m_team)]() -> QCoro::Task<> {
        if (!team)
            throw std::runtime_error("team gone");
        const std::optional<QString> old = team->avatarPath();
        auto fresh = freshenTeamSettings(ctx, team);
        co_await fresh;
        if (!team)
            throw std::runtime_error("team gone");
        // An empty path is sent for the picture, which hasAvatar treats as none; save passes
        // nullopt instead.
        co_await TeamSync::updateTeam(ctx, team, team->name(), team->defaultPermission(), QString());
        if (old && !old->isEmpty()) {
            try {
                co_await TeamSync::removeTeamAvatar(ctx, *old);
            } catch (...) {
            }
        }
    };
    changeInLine(this, m_team->remoteId(), change, avatarChanged("头像删除失败：%@"));
}

namespace {
QCoro::Task<> leaveOrDissolve(QPointer<TeamSettingsController> self, SyncContext ctx, QPointer<Team> team,
                              bool dissolve, std::function<void()> onGone,
                              std::function<void(std::exception_ptr)> onError)
{
    if (!team)
        co_return;
    // Copied up front, because the team object may be gone by the time the backend answers.
    const QUuid id = team->remoteId();
    std::exception_ptr failure;
    try {
        if (dissolve)
            co_await TeamSync::deleteTeam(ctx, id);
        else
            co_await TeamSync::leaveTeam(ctx, id);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure is reported only to a sheet that still exists, and the local team stays in the
    // store.
    if (failure) {
        if (self)
            onError(failure);
        co_return;
    }
    // A pull may have removed the team during the wait, so it is deleted here only if still live.
    // onGone runs either way, from its own copy, even when the controller is gone.
    if (team && team->isLive() && ctx.store) {
        ctx.store->remove(team);
        (void)ctx.store->save();
    }
    if (onGone)
        onGone();
}
} // namespace

void TeamSettingsController::dissolve()
{
    exitTeam(true);
}

void TeamSettingsController::leave()
{
    exitTeam(false);
}

void TeamSettingsController::exitTeam(bool dissolve)
{
    QPointer<TeamSettingsController> self(this);
    leaveOrDissolve(self, m_ctx, m_team, dissolve, m_onGone, [self, dissolve](std::exception_ptr f) {
        if (self)
            self->setError(failureWording(dissolve ? "解散失败：%@" : "退出失败：%@", f));
    });
}

model::Team *TeamSettingsController::team() const
{
    // Null once the team object has been destroyed.
    return m_team;
}

} // namespace teams

#include "moc_TeamSettingsController.cpp"
