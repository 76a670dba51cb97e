#pragma once

// Rebuilding a list of widgets from one of its own clicks: the old widgets
// are taken out of their parent at once (so lookups no longer find them)
// and deleted on a later turn, after the click that started it returned.

class QLayout;
class QWidget;

namespace ui {

void discardWidget(QWidget *widget);
// Empties a layout that way (nested layouts are deleted at once).
void clearLayout(QLayout *layout);

} // namespace ui
