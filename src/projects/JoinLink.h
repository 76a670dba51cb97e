#pragma once

// A pasted invite link: "<web app>/invite/<token>" joins a project,
// "<web app>/team-invite/<token>" a team. Only links of the web
// application's own address count.

#include <QString>
#include <optional>

namespace projects {

struct JoinLink
{
    enum class Kind { Project, Team };
    Kind kind = Kind::Project;
    QString token;
    bool operator==(const JoinLink &) const = default;
};

// Texts around the link (white space, line breaks) are ignored.
std::optional<JoinLink> parseJoinLink(const QString &text, const QString &webAppAddress);

} // namespace projects
