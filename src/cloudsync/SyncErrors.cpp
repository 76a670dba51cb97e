/*
 * Turns a thrown failure into the texts and decisions the sync code acts on. An exception pointer
 * is rethrown and caught by type, which yields its two texts, its backend error or whether it was
 * a cancellation. A backend error is then classified by kind, HTTP status, code and phrases found
 * in its lower-cased text, so the server's wording decides which localised sentence appears. The
 * typed errors translate their kind when asked, and lend their cause to the same classification.
 */
#include "cloudsync/SyncErrors.h"

#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "model/BackendRows.h"

#include <QRegularExpression>

using backend::client::BackendError;
using foundation::L;
using foundation::Lf;

namespace cloudsync {

namespace {

// The match is case-sensitive and the callers pass lower-cased text, so a phrase written with a
// capital would not be found.
bool containsAny(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *p : phrases) {
        if (text.contains(QLatin1String(p)))
            return true;
    }
    return false;
}

} // namespace

QString ErrorTexts::searchText() const
{
    return (message + QLatin1Char(' ') + description).toLower();
}

ErrorTexts errorTexts(const BackendError &error)
{
    return {error.message(), error.description()};
}

// A null pointer gives two empty texts. SyncError has to be caught ahead of std::exception, its
// base: the other way round its user-facing message would be lost, and both texts would be what(),
// the debug form.
ErrorTexts errorTexts(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        return errorTexts(e);
    } catch (const SyncError &e) {
        return {e.errorDescription(), e.debugDescription()};
    } catch (const model::RowDecodeError &e) {
        return {e.message(), e.message()};
    } catch (const foundation::CancelledError &) {
        return {QStringLiteral("cancelled"), QStringLiteral("cancelled")};
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        return {text, text};
    } catch (...) {
    }
    return {QStringLiteral("unknown error"), QStringLiteral("unknown error")};
}

// Returns a copy, so the result outlives the exception. A typed error made without a cause gives
// none, just as an unrelated exception does.
std::optional<BackendError> backendError(std::exception_ptr error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        return e;
    } catch (const SyncError &e) {
        return e.cause();
    } catch (...) {
    }
    return std::nullopt;
}

// Looks at the thrown error itself: a typed error answers false here even when its cause is a
// cancelled backend call.
bool isCancellationError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        return backend::client::isCancellationError(e);
    } catch (const foundation::CancelledError &) {
        return true;
    } catch (...) {
    }
    return false;
}

QString localizedDescription(const BackendError &error)
{
    // Transport kinds are settled without reading any text. An Http error leaves through default
    // and is judged below, first by status and then by phrase, where the first match wins and the
    // order of the tests matters.
    switch (error.kind()) {
    case BackendError::Kind::NotConnected:
        return L("网络好像断开了，请检查后重试。");
    case BackendError::Kind::TimedOut:
        return L("连接超时，请稍后重试。");
    case BackendError::Kind::Network:
        return L("网络异常，请稍后重试。");
    case BackendError::Kind::NoSession:
        return L("尚未登录，请先登录。");
    case BackendError::Kind::Decode:
        return L("服务器返回的数据无法读取。");
    default:
        break;
    }
    // The service or its database is in trouble (down, restarting): its own
    // words (a database error, a socket path) are for the log only.
    if (error.kind() == BackendError::Kind::Http && error.status() >= 500)
        return L("服务器暂时无法响应，请稍后重试。");
    // The backend's refusals that the services recognise read in the
    // interface language; any other answer keeps the service's own words.
    if (error.kind() == BackendError::Kind::Http) {
        const QString text = errorTexts(error).searchText();
        if (text.contains(QLatin1String("not signed in")))
            return L("尚未登录，请先登录。");
        if (text.contains(QLatin1String("shoot day deleted")))
            return L("这个拍摄日已在云端删除。");
        if (text.contains(QLatin1String("shoot day changed")))
            return L("其他成员在此期间修改了这个拍摄日，已为你保留。");
        if (containsAny(text, {"project deleted", "project not found"}))
            return L("项目不存在或已被删除，请刷新项目列表。");
        if (text.contains(QLatin1String("shot not found")))
            return L("这个镜头在云端已不存在。");
        if (text.contains(QLatin1String("at most 9 reference images")))
            return L("每个镜头最多可以添加 9 张参考图。");
        // Limits the client keeps, passed with what another member added meanwhile.
        if (text.contains(QLatin1String("too many custom columns")))
            return L("每个项目最多 10 个自定义列。");
        if (text.contains(QLatin1String("too many options in custom column")))
            return L("每个单选列最多 30 个选项。");
        // A text longer than the backend stores ("shot content is too long
        // (at most 10000 characters)"): the fields keep within it, a text
        // from elsewhere may not.
        if (error.code() == QLatin1String("22001") || text.contains(QLatin1String(" is too long (at most "))) {
            // The pattern is lower-case because it runs on the search text. "shot content is too
            // long (at most 10000 characters)" captures 10000 for the sentence; an error known
            // only by code 22001 may hold no number, and then gets the sentence without a limit.
            static const QRegularExpression most(QStringLiteral("at most (\\d+) characters"));
            const QRegularExpressionMatch m = most.match(text);
            if (m.hasMatch())
                return Lf("文字超过了可以保存的长度（最多 %lld 个字），这项更改没有保存到云端。", m.captured(1).toLongLong());
            return L("文字超过了可以保存的长度，这项更改没有保存到云端。");
        }
        if (text.contains(QLatin1String("comment not found")))
            return L("这条评论在云端已不存在。");
        if (text.contains(QLatin1String("membership not found")))
            return L("找不到这位成员，可能已被移出项目，请刷新成员列表后重试。");
        if (text.contains(QLatin1String("cannot change the project owner")))
            return L("项目所有者已在项目中，其权限不能更改。");
        if (containsAny(text, {"not a project member", "not a member of this project"}))
            return L("你已不是这个项目的成员。");
        // Has to precede the next test: "target is not a team member" also contains "not a team
        // member", which would tell the user that they had left the team themselves.
        if (text.contains(QLatin1String("target is not a team member")))
            return L("目标用户已不在团队中，请刷新成员列表后重试。");
        if (text.contains(QLatin1String("not a team member")))
            return L("你已不在这个团队中，请刷新团队列表后重试。");
        if (text.contains(QLatin1String("team not found")))
            return L("这个团队已不存在，请刷新团队列表。");
        if (text.contains(QLatin1String("cannot remove the team owner")))
            return L("不能移除团队所有者。");
        if (text.contains(QLatin1String("team owner cannot leave")))
            return L("团队所有者不能退出团队，请先转让所有权或解散团队。");
        // The general refusal comes last because the specific answers above can arrive with the
        // same 403 or 42501; tested earlier, it would hide the precise reason.
        if (isRefusal(error) || containsAny(text, {"insufficient permission", "permission denied"}))
            return L("没有权限完成这项更改。");
    }
    // Unrecognised answers show the server's message, or the full description when the message is
    // empty, so that the user does not get a blank text.
    const QString message = error.message();
    return message.isEmpty() ? error.description() : message;
}

// Only errors that hold a backend error need the second look. A plain backend error misses the
// SyncError handler, falls through the catch-all and is worded from its kind and text. Errors
// without one take the message of errorTexts(), which for a typed error is again its
// errorDescription().
QString localizedDescription(std::exception_ptr error)
{
    if (const auto backend = backendError(error)) {
        // A typed error says more than the backend error it came from.
        try {
            std::rethrow_exception(error);
        } catch (const SyncError &e) {
            return e.errorDescription();
        } catch (...) {
        }
        return localizedDescription(*backend);
    }
    return errorTexts(error).message;
}

bool isRefusal(const BackendError &error)
{
    return error.status() == 403 || error.code() == QLatin1String("42501");
}

bool isMissingProcedure(const BackendError &error)
{
    // Refusals are ruled out before any text is searched, since their wording may contain a phrase
    // such as "does not exist", and a caller would then take lack of rights for an older backend.
    // 401 needs its own test because isRefusal() does not cover it.
    if (isRefusal(error) || error.status() == 401)
        return false;
    if (error.code().compare(QLatin1String("PGRST202"), Qt::CaseInsensitive) == 0)
        return true;
    const QString text = errorTexts(error).searchText();
    return containsAny(text, {"could not find the function", "pgrst202", "schema cache", "does not exist"});
}

// ---------------------------------------------------------------- errors

const char *SyncError::what() const noexcept
{
    // The bytes are kept in the object because what() returns a bare pointer. It stays valid until
    // what() is called again or the error is destroyed.
    m_what = debugDescription().toUtf8();
    return m_what.constData();
}

InviteSyncError InviteSyncError::underlying(const QString &message, std::optional<BackendError> cause)
{
    return InviteSyncError(Kind::underlying, message, std::move(cause));
}

InviteSyncError InviteSyncError::emptyInviteResponse()
{
    return InviteSyncError(Kind::emptyInviteResponse, {}, std::nullopt);
}

InviteSyncError InviteSyncError::backendNotReady(std::optional<BackendError> cause)
{
    return InviteSyncError(Kind::backendNotReady, {}, std::move(cause));
}

QString InviteSyncError::errorDescription() const
{
    switch (m_kind) {
    case Kind::underlying:
        // The carried message is returned as it was given, so unlike the other two kinds it does
        // not follow a later change of language.
        return m_message;
    case Kind::emptyInviteResponse:
        return L("没有生成邀请链接，请稍后重试");
    case Kind::backendNotReady:
        return L("邀请链接服务还没配置完成。请先在 Supabase 执行 invite_links.sql。");
    }
    return {};
}

QString InviteSyncError::debugDescription() const
{
    switch (m_kind) {
    case Kind::underlying:
        return QStringLiteral("InviteSyncError.underlying(%1)").arg(m_message);
    case Kind::emptyInviteResponse:
        return QStringLiteral("InviteSyncError.emptyInviteResponse");
    case Kind::backendNotReady:
        return QStringLiteral("InviteSyncError.backendNotReady");
    }
    return {};
}

// These errors have no cause, so localizedDescription() reaches this text through errorTexts().
QString MembershipSyncError::errorDescription() const
{
    switch (m_kind) {
    case Kind::profileNotFound:
        return L("没有找到这个昵称或邮箱对应的注册用户");
    case Kind::ambiguousDisplayName:
        return L("有多个同名用户，请改用对方的邮箱添加");
    }
    return {};
}

QString MembershipSyncError::debugDescription() const
{
    return m_kind == Kind::profileNotFound ? QStringLiteral("MembershipSyncError.profileNotFound")
                                           : QStringLiteral("MembershipSyncError.ambiguousDisplayName");
}

QString ProjectTeamTransferError::errorDescription() const
{
    switch (m_kind) {
    case Kind::alreadyBelongsToTeam:
        return L("这个项目已经属于团队，无需再次转换。");
    case Kind::projectNotFound:
        return L("项目不存在或已被删除，请刷新项目列表。");
    case Kind::notProjectOwner:
        return L("只有项目所有者可以把个人项目转为团队项目。");
    case Kind::notTeamMember:
        return L("你已不在这个团队中，请刷新团队列表后重试。");
    case Kind::unavailable:
        return L("暂时无法转换，请检查网络后重试。");
    }
    return {};
}

QString ProjectTeamTransferError::debugDescription() const
{
    // Indexed by the enum's value, so the names must stand in the order of Kind: notTeamMember is
    // 3 and reads names[3]. A kind added without a name in the same place would shift the names or
    // read past the end.
    static const char *const names[] = {"alreadyBelongsToTeam", "projectNotFound", "notProjectOwner", "notTeamMember",
                                        "unavailable"};
    return QStringLiteral("ProjectTeamTransferError.") + QLatin1String(names[int(m_kind)]);
}

QString TeamOwnershipTransferError::errorDescription() const
{
    switch (m_kind) {
    case Kind::notOwner:
        return L("只有团队所有者可以转让所有权。");
    case Kind::targetNotMember:
        return L("目标用户已不在团队中，请刷新成员列表后重试。");
    case Kind::unavailable:
        return L("暂时无法转让所有权，请检查网络后重试。");
    }
    return {};
}

QString TeamOwnershipTransferError::debugDescription() const
{
    // Same rule as above: one name for each Kind, in the enum's order.
    static const char *const names[] = {"notOwner", "targetNotMember", "unavailable"};
    return QStringLiteral("TeamOwnershipTransferError.") + QLatin1String(names[int(m_kind)]);
}

// The backend error is drawn out of the failure for cause(), and the reason is worded once in the
// language of this moment. The failure itself is kept too, so that reason() can word it again
// later.
TeamAssignmentError::TeamAssignmentError(std::exception_ptr failure)
    : SyncError(backendError(failure)), m_reason(localizedDescription(failure)), m_failure(failure)
{
}

QString TeamAssignmentError::reason() const
{
    // An error built from a ready text has no failure to word again and returns that text
    // unchanged.
    return m_failure ? localizedDescription(m_failure) : m_reason;
}

QString TeamAssignmentError::errorDescription() const
{
    return foundation::Lf("项目未能加入团队，已放回原处：%@", reason());
}

QString TeamAssignmentError::debugDescription() const
{
    // Uses the stored reason, not reason(), so the debug text stays the same after a change of
    // language.
    return QStringLiteral("TeamAssignmentError(%1)").arg(m_reason);
}

QString LeaveProjectError::errorDescription() const
{
    switch (m_kind) {
    case Kind::ownerCannotLeave:
        return foundation::Lf("退出项目失败：%@", L("项目所有者不能退出自己的项目。"));
    case Kind::onlyThroughTeam:
        return foundation::Lf("退出项目失败：%@", L("你是通过团队看到这个项目的，不能单独退出。"));
    case Kind::failed:
        break;
    }
    // Reached for `failed` alone. A backend cause takes precedence over m_reason, which is shown
    // only when there is no cause; the two kinds above ignore both.
    return foundation::Lf("退出项目失败：%@", cause() ? localizedDescription(*cause()) : m_reason);
}

QString LeaveProjectError::debugDescription() const
{
    // In the order of Kind, like the other name tables. The debug text includes m_reason for each
    // kind, also where errorDescription() leaves it out.
    static const char *const names[] = {"ownerCannotLeave", "onlyThroughTeam", "failed"};
    return QStringLiteral("LeaveProjectError.%1(%2)").arg(QLatin1String(names[int(m_kind)]), m_reason);
}

} // namespace cloudsync
