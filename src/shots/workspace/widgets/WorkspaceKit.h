#pragma once

// Small pieces the workspace widgets share: the symbols they need beyond the
// theme's table, menu rows as theme menu entries, and fonts in points.

#include "shots/workspace/MenuRow.h"

#include <QFont>
#include <QList>

namespace ui { struct MenuEntry; }

namespace shots::workspace {

// Registers "checklist" and "arrow.down.to.line" when the theme lacks them.
void ensureWorkspaceSymbols();

QList<ui::MenuEntry> toMenuEntries(const QList<MenuRow> &rows);

// The interface font at a size in points (fractions kept), weight, tracking.
QFont workspaceFont(double points, QFont::Weight weight = QFont::Normal, double tracking = 0);

} // namespace shots::workspace
