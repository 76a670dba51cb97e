/*
 * Words the state, creator and validity of an invite link for display, and turns a validity choice
 * into an expiry time. The current time, the user and the members are passed in, so these
 * functions keep nothing between calls. The one shared state is the recorder function, which
 * setInviteLinkRecorder() replaces and recordCopiedInviteLink() calls.
 */
#include "members/InviteLinks.h"

#include "foundation/Localization.h"

using cloudsync::InviteSync;
using foundation::L;
using foundation::Lf;

namespace members {

QString ProjectInviteExpiry::rawValue() const
{
    switch (m_value) {
    case oneDay:
        return QStringLiteral("oneDay");
    case sevenDays:
        return QStringLiteral("sevenDays");
    case never:
        return QStringLiteral("never");
    }
    return {};
}

std::optional<ProjectInviteExpiry> ProjectInviteExpiry::fromRawValue(const QString &raw)
{
    // The search goes through rawValue(), so both directions share one table. The match is exact:
    // "oneday" or an empty text gives nullopt.
    for (ProjectInviteExpiry e : allCases()) {
        if (e.rawValue() == raw)
            return e;
    }
    return std::nullopt;
}

QList<ProjectInviteExpiry> ProjectInviteExpiry::allCases()
{
    return {oneDay, sevenDays, never};
}

QString ProjectInviteExpiry::label() const
{
    switch (m_value) {
    case oneDay:
        return L("1 天");
    case sevenDays:
        return L("7 天");
    case never:
        return L("永久");
    }
    return {};
}

std::optional<QDateTime> ProjectInviteExpiry::expiresAt(const QDateTime &now) const
{
    switch (m_value) {
    case oneDay:
        // Converted first because addDays() keeps the clock time of the date-time's own zone. A
        // `now` in UTC would keep its UTC hour and land an hour off in local time across a
        // daylight saving change.
        return now.toLocalTime().addDays(1);
    case sevenDays:
        return now.toLocalTime().addDays(7);
    case never:
        return std::nullopt;
    }
    return std::nullopt;
}

QString inviteStatusText(const InviteSync::ManagedInvite &invite, const QDateTime &now)
{
    if (invite.revokedAt)
        return L("已撤销");
    if (invite.expiresAt && *invite.expiresAt <= now)
        return L("已过期");
    return L("有效");
}

QString inviteCreatorText(const InviteSync::ManagedInvite &invite, const std::optional<QString> &currentUserId,
                          const QList<EffectiveProjectMember> &members)
{
    // Written as normalizedAccountId() writes ids, without braces and in lower case, so that plain
    // text comparison works below.
    const QString creator = invite.createdBy.toString(QUuid::WithoutBraces).toLower();
    if (currentUserId && currentUserId->toLower() == creator)
        return L("你");
    for (const EffectiveProjectMember &m : members) {
        if (normalizedAccountId(m.userID) == creator)
            return m.displayName;
    }
    return L("项目成员");
}

QString inviteValidityText(const InviteSync::ManagedInvite &invite)
{
    if (!invite.expiresAt)
        return L("永久有效");
    return L("有效至 ")
           + foundation::formattedInAppLanguage(invite.expiresAt->toLocalTime(), foundation::DateStyle::Abbreviated,
                                                foundation::TimeStyle::Omitted);
}

QString inviteDetailText(model::PermissionLevel permission, ProjectInviteExpiry expiry)
{
    return Lf("持有链接的人将以 %@ 权限加入 · %@有效", permission.label(), expiry.label());
}

namespace {
std::function<void(const QString &)> &recorder()
{
    // Built on first use and empty until a recorder is installed, which is why
    // recordCopiedInviteLink() tests it before the call.
    static std::function<void(const QString &)> r;
    return r;
}
} // namespace

void setInviteLinkRecorder(std::function<void(const QString &)> r)
{
    recorder() = std::move(r);
}

void recordCopiedInviteLink(const QString &link)
{
    if (recorder())
        recorder()(link);
}

} // namespace members
