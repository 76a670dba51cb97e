#pragma once

// The shot table's own small palette, its fonts and its status colours. The
// table draws its rows and header itself and does not use the theme colours
// of the rest of the interface.
//
// Each colour is a (dark, light) pair of 0xRRGGBB values, resolved for the
// appearance the view shows (dark or not) each time it is asked for.

#include "model/ShotStatus.h"

#include <QColor>
#include <QFont>

namespace shots::table {

struct TableColor
{
    unsigned int darkRgb;
    unsigned int lightRgb;

    QColor resolve(bool dark, qreal alpha = 1.0) const;
};

namespace TablePalette {
// Scroll view, table and row base; header rename field; header blend target.
inline constexpr TableColor surface{0x222221, 0xFFFFFF};
// Header background; fills of the thumbnail box, chips and badges.
inline constexpr TableColor background{0x191918, 0xF1F0EC};
// Tint of a selected, hovered or edited row.
inline constexpr TableColor highlight{0x2A2A28, 0xE9E7E3};
// Separators, dividers, borders.
inline constexpr TableColor separator{0x3B3A37, 0xDCD8D2};
// Strongest foreground: checked tint, open-card button, check marks, drop line.
inline constexpr TableColor ink{0xF7F7F4, 0x050505};
// Symbols on an ink fill.
inline constexpr TableColor onInk{0x111110, 0xFFFFFF};
// Shot number, content, chip and badge text.
inline constexpr TableColor text{0xEEEEE5, 0x171717};
// Header titles, text of built-in and custom text columns.
inline constexpr TableColor secondaryText{0xC9C6BF, 0x3D3A36};
// Placeholders, drag handle, empty check circle, add-image symbol.
inline constexpr TableColor tertiaryText{0x97948C, 0x77716B};
} // namespace TablePalette

// The dot of a status chip (the same in both appearances).
QColor statusColor(model::ShotStatus status);

// Fonts, each made once per process. The system UI font stands in for the
// rounded system font; its digits are of fixed width.
const QFont &tableContentFont(); // 14 regular: picture content
const QFont &tableBodyFont();    // 13 regular: text columns, default of drawText
const QFont &tableDigitFont();   // 13 regular, fixed-width digits: durations
const QFont &tableNumberFont();  // 13 semibold, fixed-width digits: shot number
const QFont &tableChipFont();    // 12 medium: option, status and tag chips
const QFont &tableBadgeFont();   // 11 medium: count badges
const QFont &tableHeaderFont();  // 12 medium: header titles and the rename field

// The system UI font at a size in points (pixels) and weight.
QFont tableFont(qreal pointSize, QFont::Weight weight);

} // namespace shots::table
