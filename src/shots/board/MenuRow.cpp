/*
 * Builds the menu rows that the shot menus are made of and picks the dot colour for a status. Each
 * maker starts from a default row and sets only what its kind needs.
 */
#include "shots/board/MenuRow.h"

namespace shots::board {

MenuRow MenuRow::makeAction(const QString &title, std::function<void()> action, bool destructive,
                            std::optional<QColor> dot)
{
    // The kind is left at its default, Action.
    MenuRow r;
    r.title = title;
    r.action = std::move(action);
    r.destructive = destructive;
    r.dot = dot;
    return r;
}

MenuRow MenuRow::makeSubmenu(const QString &title, QList<MenuRow> rows)
{
    MenuRow r;
    r.title = title;
    r.kind = Kind::Submenu;
    r.submenu = std::move(rows);
    return r;
}

MenuRow MenuRow::makeDivider()
{
    MenuRow r;
    r.kind = Kind::Divider;
    return r;
}

QColor statusDotColor(model::ShotStatus status)
{
    if (status == model::ShotStatus::shot)
        return QColor(52, 199, 89);
    if (status == model::ShotStatus::reshoot)
        return QColor(71, 145, 255);
    if (status == model::ShotStatus::cancelled)
        return QColor(154, 154, 154);
    // Pending ends here, as does a status that none of the tests above matched.
    return QColor(245, 166, 35);
}

} // namespace shots::board
