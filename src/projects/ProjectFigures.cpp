/*
 * Computes what a project card shows: its progress, its menu rows and its shooting date. The
 * functions keep no state; rights arrive as flags and a user id, and titles are looked up in the
 * current language on each call.
 */
#include "projects/ProjectFigures.h"

#include "foundation/Localization.h"
#include "model/CalendarDay.h"
#include "projects/AccessRules.h"

#include <QLocale>
#include <cmath>

using foundation::L;
using model::Project;
using model::ProjectVisibility;

namespace projects {

int progressPercent(const Project::ShotProgress &progress)
{
    // With 10 live shots, 2 cancelled and 3 shot, counted is 8 and 37.5 rounds to 38. The check
    // below also prevents a division by zero.
    const int counted = progress.live - progress.cancelled;
    if (counted <= 0)
        return 0;
    // std::round rounds halves away from zero.
    return int(std::round(double(progress.shot) / double(counted) * 100.0));
}

QList<CardMenuEntry> cardMenu(const Project *project, const CardFlags &flags, const std::optional<QString> &userId)
{
    QList<CardMenuEntry> out;
    if (!project)
        return out;
    // The untranslated key is stored beside the title, so a row can be recognised after a change
    // of language.
    auto add = [&out](CardAction a, const char *key, bool destructive = false) {
        out.append(CardMenuEntry{a, L(key), destructive, key});
    };
    auto divider = [&out] { out.append(CardMenuEntry{}); };
    const bool own = project->isOwnedBy(userId);
    const bool team = project->isTeamProject();
    add(CardAction::Open, "打开项目");
    if (flags.canEdit)
        add(CardAction::Edit, "编辑项目");
    if (!team && own)
        add(CardAction::MoveToTeam, "转为团队项目");
    // The title names what the click will do, not the present state, so its key changes with the
    // visibility.
    if (team && flags.canManageVisibility)
        add(CardAction::ToggleVisibility,
            project->visibility() == ProjectVisibility::restricted ? "设为团队可见" : "设为私密");
    if (flags.canRemoveFromTeam)
        add(CardAction::RemoveFromTeam, "移出团队");
    divider();
    add(CardAction::Permission, "权限");
    add(CardAction::Share, "分享 / 交付");
    if (flags.canManageAccess)
        add(CardAction::CopyLink, "复制客户链接");
    divider();
    if (own)
        add(CardAction::Delete, "删除项目", true);
    else
        add(CardAction::Leave, "退出项目", true);
    return out;
}

QString shootingDateText(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return L("未设置");
    // The date pattern is itself looked up, so a translation can reorder year, month and day.
    return foundation::localization::currentLocale().toString(model::calendarday::dateOf(*date), L("yyyy 年 M 月 d 日"));
}

} // namespace projects
