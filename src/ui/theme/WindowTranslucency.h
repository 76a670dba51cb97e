#pragma once

// Whether top-level windows can be drawn partly transparent (shadows around
// a floating card). On X11 that needs a compositing manager; without one the
// transparent parts of a window show black. Floating panels ask here and,
// without translucency, are exactly as large as their card (no margin, no
// shadow, the card's rounded shape cut out with a window mask).

#include <optional>

namespace ui {

// True on platforms that always composite (Wayland, offscreen) and on X11
// while a compositing manager owns the screen's _NET_WM_CM_Sn selection.
bool windowTranslucencyAvailable();

// Tests force an answer (std::nullopt: ask the platform again).
void setWindowTranslucencyOverride(std::optional<bool> available);

} // namespace ui
