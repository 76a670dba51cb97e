#pragma once

// Layers that close on Escape while the keyboard is in them: the card of an
// in-window sheet, the settings panel. A text field inside one that has no use
// of its own for the key (nothing of its own open, no cancel action) lets
// Escape go on to the layer, so that Escape in the field closes what holds it.
// Elsewhere (a page of the window, a table) the field keeps Escape to itself.
//
//   ui::setClosesOnEscape(layer);            // the layer handles the key itself
//   if (ui::closesOnEscape(field)) ...       // field lies in such a layer
//
// A layer that sees Escape before the field does (a popover, which watches
// the keys of its whole window) asks the field first: a field with a list of
// its own open says so, gets the key and closes the list; the next Escape
// closes the layer.
//
//   ui::setTakesEscapeWhile(input, [this] { return menuOpen(); });
//   if (ui::takesEscape(target)) ...         // leave the key to the field

#include <functional>

class QWidget;

namespace ui {

void setClosesOnEscape(QWidget *layer, bool on = true);
// True when `w` or one of its ancestors (up to its window) is such a layer.
bool closesOnEscape(const QWidget *w);

// `open` answers whether `field` now has something of its own that Escape
// closes (it lives as long as the field; null: nothing).
void setTakesEscapeWhile(QWidget *field, std::function<bool()> open);
// True when `w` itself said so and `open` holds now.
bool takesEscape(const QWidget *w);

} // namespace ui
