#pragma once

// One row of a shot menu as the headless controllers build it: an action, a
// submenu of further rows, or a divider; with an optional leading dot and a
// destructive style. The widgets turn rows into the theme's menu entries.

#include "model/ShotStatus.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace shots::board {

struct MenuRow
{
    enum class Kind { Action, Submenu, Divider };
    QString title;
    std::optional<QColor> dot;
    bool destructive = false;
    Kind kind = Kind::Action;
    std::function<void()> action;
    QList<MenuRow> submenu;

    static MenuRow makeAction(const QString &title, std::function<void()> action, bool destructive = false,
                              std::optional<QColor> dot = std::nullopt);
    static MenuRow makeSubmenu(const QString &title, QList<MenuRow> rows);
    static MenuRow makeDivider();
};

// The colour of a shooting status (the same in both appearances, opaque
// sRGB): pending 245,166,35; shot 52,199,89; reshoot 71,145,255; cancelled
// 154,154,154.
QColor statusDotColor(model::ShotStatus status);

} // namespace shots::board
