#pragma once

// Accessibility of the shot table. The rows are drawn as bitmaps, so no
// widget carries a cell's content; instead the table view answers Qt's
// accessibility interfaces itself: the table has one child per row (role row,
// labelled "镜头 01，<content>，<status>…"), and each row one child per
// readable cell (labelled "镜号：01", "参考图：3 张", …; role cell, button for
// the shot card, pop-up button for select columns) whose press action does
// what a click on the cell does. Rows and cells are made when asked for and
// forgotten when the table reloads.

class QAccessibleInterface;
class QWidget;

namespace shots::table {

class NativeShotTableView;

// Registers the factory (once per process).
void installTableAccessibility();
// The rows changed: cached row and cell interfaces are dropped.
void notifyTableAccessibilityReset(NativeShotTableView *view);

} // namespace shots::table
