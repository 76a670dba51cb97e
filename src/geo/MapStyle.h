#pragma once

// The base map's palette, light and dark. The map has
// colours of its own (sea, land, borders …), chosen to sit with the
// application's light and dark appearance.

#include <QColor>

namespace geo {

struct MapStyle
{
    bool dark = false;
    QColor sea, land, urban, glacier, river, province, border, coast, relief, reliefLight;
    QColor cityDot, labelText, labelHalo, noticeText;

    static MapStyle light();
    static MapStyle darkStyle();
    static MapStyle forAppearance(bool dark) { return dark ? darkStyle() : light(); }
};

} // namespace geo
