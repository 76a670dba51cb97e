#pragma once

namespace window {

// Adds the symbol names the main window draws that the theme's table does
// not know yet (idempotent).
void registerWindowSymbols();

} // namespace window
