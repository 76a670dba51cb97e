/*
 * Turns the text in the join field into one accept call and an outcome line. join() finds the
 * token, marks the controller as working and starts run(), which tries a project invite, a team
 * invite, or one after the other. run() works on its own copies and reaches the controller only
 * through a guarded pointer, because the sheet may be destroyed while a call is pending. State
 * changes are announced through changed(), and views then read the text, the flag and the feedback
 * again.
 */
#include "projects/JoinProjectController.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "projects/JoinLink.h"

#include <QPointer>
#include <chrono>

using foundation::L;

namespace projects {

JoinProjectController::JoinProjectController(cloudsync::SyncContext ctx, const QString &initialLink,
                                             Callbacks callbacks, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_callbacks(std::move(callbacks))
{
    // Filled in once here, so run() can call both accept functions without a null check.
    if (!m_callbacks.acceptProject)
        m_callbacks.acceptProject = [](cloudsync::SyncContext c, QString t) {
            return cloudsync::InviteSync::acceptInvite(c, t);
        };
    if (!m_callbacks.acceptTeam)
        m_callbacks.acceptTeam = [](cloudsync::SyncContext c, QString t) {
            return cloudsync::TeamSync::acceptInvite(c, t);
        };
    m_linkText = initialLink;
}

JoinProjectController::~JoinProjectController() = default;

void JoinProjectController::setLinkText(const QString &text)
{
    // Setting the same text again emits nothing, so a field that writes its text back on changed()
    // does not loop.
    if (m_linkText == text)
        return;
    m_linkText = text;
    Q_EMIT changed();
}

bool JoinProjectController::canJoin() const
{
    return !m_isWorking && !foundation::text::isBlank(m_linkText);
}

std::optional<QString> JoinProjectController::feedback() const
{
    // Feedback::none leaves the switch and ends as nullopt, so no line is shown.
    switch (m_feedback) {
    case Feedback::none:
        break;
    case Feedback::noLink:
        return L("没有识别到有效的分享链接");
    case Feedback::failed:
        return L("加入失败：链接无效或已过期");
    case Feedback::joinedTeam:
        return L("已加入团队");
    case Feedback::joinedProject:
        return L("项目已加入");
    }
    return std::nullopt;
}

void JoinProjectController::setFeedback(Feedback feedback)
{
    m_feedback = feedback;
    // The error mark stays with a cleared line (it is not shown then).
    if (feedback != Feedback::none)
        m_feedbackError = feedback == Feedback::noLink || feedback == Feedback::failed;
    Q_EMIT changed();
}

void JoinProjectController::paste(const std::optional<QString> &clipboardText)
{
    if (!clipboardText)
        return;
    // The text is set first because setFeedback() emits the one changed() that covers both.
    m_linkText = *clipboardText;
    setFeedback(Feedback::none);
}

void JoinProjectController::clear()
{
    m_linkText.clear();
    setFeedback(Feedback::none);
}

void JoinProjectController::close()
{
    if (m_callbacks.onClose)
        m_callbacks.onClose();
}

void JoinProjectController::join()
{
    if (m_isWorking || foundation::text::isBlank(m_linkText))
        return;
    const std::optional<QString> token = joinToken(m_linkText);
    if (!token) {
        setFeedback(Feedback::noLink);
        return;
    }
    // Set before the task starts: a second join meanwhile is refused.
    m_isWorking = true;
    m_feedback = Feedback::none;
    Q_EMIT changed();
    // The lower-cased text goes along because the token alone no longer tells which kind of link
    // it came from.
    run(this, m_ctx, m_callbacks, *token, m_linkText.toLower());
}

QCoro::Task<> JoinProjectController::run(QPointer<JoinProjectController> self, cloudsync::SyncContext ctx,
                                         Callbacks callbacks, QString token, QString lowered)
{
    // For the bare token "abcdefghijkl" this is false, so the project call comes first. If that
    // throws, the text has no "invite" in it, team becomes true and the team call follows. A
    // failed ".../invite/..." link stops after the project call.
    bool team = isTeamInviteText(lowered);
    QUuid joined;
    bool ok = false;
    if (!team) {
        try {
            co_await callbacks.acceptProject(ctx, token);
            ok = true;
        } catch (...) {
            // A bare token (or some other text) may be a team's.
            team = !isInviteText(lowered);
        }
    }
    if (!ok && team) {
        try {
            joined = co_await callbacks.acceptTeam(ctx, token);
            ok = true;
        } catch (...) {
        }
    }
    if (!ok) {
        if (self) {
            // Cleared before setFeedback(), so listeners to changed() can already join again.
            // After a success the flag stays set and further joins are refused.
            self->m_isWorking = false;
            self->setFeedback(Feedback::failed);
        }
        co_return;
    }
    // By now team names the call that succeeded, also for a bare token accepted on the second try.
    if (self)
        self->setFeedback(team ? Feedback::joinedTeam : Feedback::joinedProject);
    if (team) {
        if (callbacks.onJoinedTeam)
            callbacks.onJoinedTeam(foundation::text::uuidText(joined));
    } else if (callbacks.onJoined) {
        callbacks.onJoined();
    }
    if (!self)
        co_return;
    // Nothing cancels this token, so the wait runs its full length and self has to be tested again
    // after it.
    foundation::CancellationToken token_;
    co_await foundation::sleepFor(std::chrono::milliseconds(closeDelayMs), token_);
    // The sheet may have been closed meanwhile (and another one opened):
    // only a sheet that is still there asks to be closed.
    if (self && self->m_callbacks.onClose)
        self->m_callbacks.onClose();
}

} // namespace projects

#include "moc_JoinProjectController.cpp"
