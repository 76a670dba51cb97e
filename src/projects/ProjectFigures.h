#pragma once

// What the project card, its menu and the info card show of a project,
// computed from the live models each time (nothing cached):
//
// - progressPercent: the shots with status "shot" of the live shots less the
//   cancelled ones, in whole percent, halves away from zero (1 of 8 -> 13,
//   199 of 200 -> 100); 0 when no shot that is not cancelled remains.
// - cardMenu: the entries of a card's context menu for the user's rights.
// - shootingDateText: the shooting date in the interface language, or
//   "未设置".

#include "model/Project.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace projects {

struct CardFlags;

int progressPercent(const model::Project::ShotProgress &progress);
inline bool isCompletePercent(int percent) { return percent == 100; }

// The actions of a project card, each bound by the library to its callback
// of the same name.
enum class CardAction {
    Open, Edit, MoveToTeam, ToggleVisibility, RemoveFromTeam, Permission, Share, CopyLink, Delete, Leave
};

struct CardMenuEntry
{
    std::optional<CardAction> action; // none: a divider
    QString title;                    // looked up; empty for a divider
    bool destructive = false;
    const char *key = nullptr;        // the title before look-up: what the row means
    bool isDivider() const { return !action; }
};

// The entries in their order (6 to 10 rows, two dividers among them).
QList<CardMenuEntry> cardMenu(const model::Project *project, const CardFlags &flags,
                              const std::optional<QString> &userId);

QString shootingDateText(const std::optional<QDateTime> &date);

} // namespace projects
