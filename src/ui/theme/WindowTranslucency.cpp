/*
 * Answers whether windows may be partly transparent. A forced answer comes first, then the
 * platform name, and only on xcb, when built with XCB support, is the X server asked. Nothing but
 * the override is stored, so the X11 answer follows a compositor that starts or stops.
 */
#include "ui/theme/WindowTranslucency.h"

#include <QGuiApplication>
#include <QByteArray>

#ifdef KORVANA_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#endif

namespace ui {

namespace {
std::optional<bool> g_override;

#ifdef KORVANA_HAVE_XCB
bool x11CompositingManagerRuns()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true;  // cannot tell: keep the translucent look
    // The default screen's number from DISPLAY (":0", ":99.1", "host:0.0").
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    if (dot > colon && colon >= 0)
        screen = std::atoi(display.constData() + dot + 1);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The argument 1 means only if it exists: a name never interned comes back as XCB_ATOM_NONE,
    // and the result is false.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return true;
    bool owned = false;
    if (atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        if (owner) {
            owned = owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
    }
    // XCB replies are allocated with malloc and belong to the caller.
    std::free(atom);
    return owned;
}
#endif
} // namespace

bool windowTranslucencyAvailable()
{
    if (g_override)
        return *g_override;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
#ifdef KORVANA_HAVE_XCB
    return x11CompositingManagerRuns();
#else
    return true;
#endif
}

void setWindowTranslucencyOverride(std::optional<bool> available)
{
    g_override = available;
}

} // namespace ui
