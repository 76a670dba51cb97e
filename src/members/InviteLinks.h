#pragma once

// Invite links of a project as the members view shows them: the validity
// choice of a new link, the texts of an issued link's row, and the one
// place that records a link this application put on the clipboard.

#include "cloudsync/InviteSync.h"
#include "members/MemberRules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace members {

// The validity of a new link, offered in this order.
class ProjectInviteExpiry
{
public:
    enum Value { oneDay, sevenDays, never };
    constexpr ProjectInviteExpiry(Value v = sevenDays) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;                    // "oneDay", "sevenDays", "never"
    static std::optional<ProjectInviteExpiry> fromRawValue(const QString &raw);
    static QList<ProjectInviteExpiry> allCases();
    QString label() const;                       // "1 天", "7 天", "永久", looked up
    // `now` plus one or seven calendar days in local time (the same time of
    // day across a month's end or a change of daylight saving); none for never.
    std::optional<QDateTime> expiresAt(const QDateTime &now) const;

private:
    Value m_value;
};

// "已撤销", else "已过期" when the expiry is not later than now, else "有效".
QString inviteStatusText(const cloudsync::InviteSync::ManagedInvite &invite, const QDateTime &now);
// "你" for the signed-in user's links; else the name of the first member of
// the merged list with that account; else "项目成员".
QString inviteCreatorText(const cloudsync::InviteSync::ManagedInvite &invite,
                          const std::optional<QString> &currentUserId, const QList<EffectiveProjectMember> &members);
// "永久有效", or "有效至 " and the date (abbreviated, no time).
QString inviteValidityText(const cloudsync::InviteSync::ManagedInvite &invite);
// "持有链接的人将以 <level> 权限加入 · <validity>有效".
QString inviteDetailText(model::PermissionLevel permission, ProjectInviteExpiry expiry);

// A link the application itself put on the clipboard (project and team
// invite links) is recorded as handled, so that the main window does not
// offer to join through it. The main window installs the recorder; without
// one nothing is recorded.
void setInviteLinkRecorder(std::function<void(const QString &)> recorder);
void recordCopiedInviteLink(const QString &link);

} // namespace members
