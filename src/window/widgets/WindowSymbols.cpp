/*
 * Adds a few glyph code points to the theme's symbol table under the names the main window draws
 * with, on the first call and on no later one.
 */
#include "window/widgets/WindowSymbols.h"

#include "ui/theme/Symbols.h"

namespace window {

void registerWindowSymbols()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    using ui::Symbols;
    const struct { const char *name; char32_t glyph; } table[] = {
        {"chevron.backward", 0xF141},                   // chevron-left
        {"clock.arrow.circlepath", 0xF2DA},             // history
        {"sidebar.left", 0xF0CC},                       // border-left
        {"film.stack", 0xF381},                         // movie
        {"arrow.up.right", 0xF05C},                     // arrow-top-right
        {"rectangle.portrait.and.arrow.right", 0xF343}, // logout
    };
    // A name the theme already defines keeps its own glyph.
    for (const auto &e : table)
        if (!Symbols::contains(QString::fromLatin1(e.name)))
            Symbols::add(QString::fromLatin1(e.name), e.glyph);
}

} // namespace window
