#pragma once

// The shot table's symbols and its one text-drawing routine.
//
// Symbols are drawn tinted and cached per symbol, size, colour and pixel
// ratio (at most 512 tinted images; the cache starts over beyond that).

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace shots::table {

struct TableSymbol
{
    const char *name;
    qreal pointSize;
};

namespace TableSymbols {
inline constexpr TableSymbol handle{"line.3.horizontal", 12};
inline constexpr TableSymbol addImage{"plus", 15};
inline constexpr TableSymbol fullscreen{"arrow.up.left.and.arrow.down.right", 10};
inline constexpr TableSymbol upload{"plus", 11};
inline constexpr TableSymbol remove{"trash", 10};
inline constexpr TableSymbol prev{"chevron.left", 13};
inline constexpr TableSymbol next{"chevron.right", 13};
inline constexpr TableSymbol trail{"chevron.right", 11};
inline constexpr TableSymbol checked{"checkmark.circle.fill", 15};
inline constexpr TableSymbol unchecked{"circle", 15};
} // namespace TableSymbols

// `base` moved towards `tint` by `fraction` (0 to 1), opaque.
QColor blend(const QColor &base, const QColor &tint, qreal fraction);

// The tinted image of a symbol (cached).
QPixmap tintedSymbol(const TableSymbol &symbol, const QColor &color, qreal dpr);
// Draws the symbol at its own size centred in `rect`.
void drawSymbol(QPainter &p, const TableSymbol &symbol, const QColor &color, const QRectF &rect);
int symbolCacheCount();

struct TextStyle
{
    QFont font;
    QColor color;
    bool wrap = false;       // word wrapping with 2 pt between lines; else one line, tail cut
    bool centred = false;    // horizontal alignment
    bool strikeOut = false;
};

// Draws a text block of at most `maxLines` lines centred vertically in
// `rect`; the last visible line is cut with "…". Nothing for a rect 4 pt wide
// or less. With 2 lines or more every line counts 2 pt more and 16 pt of the
// rect's height stay free.
void drawText(QPainter &p, const QString &text, const TextStyle &style, int maxLines, const QRectF &rect);
// The lines drawText() shows for the same arguments, as shown (the last one
// with its "…").
QStringList drawnLines(const QString &text, const TextStyle &style, int maxLines, const QRectF &rect);
// The height drawText() gives the text block.
qreal drawTextHeight(const QString &text, const TextStyle &style, int maxLines, const QRectF &rect);

// A column title in the header: one line when it fits `width`, else wrapped
// onto two lines (the second cut with "…"), so that a title longer than its
// column (an English one over a portrait project's picture column) still
// reads. Line breaks in the title read as spaces; nothing for a width of
// 4 pt or less.
QStringList headerTitleLines(const QString &title, const QFont &font, qreal width);
// Draws those lines in the style's font and colour, left-aligned and centred
// vertically in `rect`, one line's height apart.
void drawHeaderTitle(QPainter &p, const QString &title, const TextStyle &style, const QRectF &rect);

} // namespace shots::table
