#pragma once

// A row of the table's own context menus (header, row and thumbnail menus),
// as data; the view shows them with the interface kit's context menu.

#include <QList>
#include <QString>
#include <functional>

namespace shots::table {

struct TableMenuEntry
{
    enum class Kind { Action, Submenu, Divider };
    QString title;
    Kind kind = Kind::Action;
    bool destructive = false;
    std::function<void()> action;
    QList<TableMenuEntry> submenu;

    static TableMenuEntry makeAction(const QString &title, std::function<void()> action, bool destructive = false)
    {
        TableMenuEntry e;
        e.title = title;
        e.action = std::move(action);
        e.destructive = destructive;
        return e;
    }
    static TableMenuEntry makeDivider()
    {
        TableMenuEntry e;
        e.kind = Kind::Divider;
        return e;
    }
    static TableMenuEntry makeSubmenu(const QString &title, QList<TableMenuEntry> entries)
    {
        TableMenuEntry e;
        e.title = title;
        e.kind = Kind::Submenu;
        e.submenu = std::move(entries);
        return e;
    }
};

} // namespace shots::table
