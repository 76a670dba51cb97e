#pragma once

// Symbol images by name. Names are the symbol names the interface uses
// ("checkmark", "chevron.down", "xmark", ...); each maps to one glyph of the
// Material Design Icons font (Debian fonts-materialdesignicons-webfont 1.6.50)
// and is drawn tinted in any colour at a size given in points.
//
//   QPixmap pm = symbolPixmap("checkmark", 11, Theme::accent());
//   paintSymbol(&painter, rect, "chevron.right", 11, Theme::muted());
//
// The glyph is scaled so that its visible shape is about as tall as text of the
// same point size. An unknown name draws nothing (and Symbols::contains()
// tells so). New names are added to the table in Symbols.cpp, or at run time
// with Symbols::add().

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace ui {

class Symbols
{
public:
    // Codepoint of the glyph for `name`, or 0 when the name is unknown.
    static char32_t glyph(const QString &name);
    static bool contains(const QString &name) { return glyph(name) != 0; }
    static QStringList names();
    // Adds or replaces a name at run time.
    static void add(const QString &name, char32_t codepoint);

    // Family of the loaded icon font (empty when the font could not be loaded).
    static QString fontFamily();
    // Icon font for a symbol of `pointSize` points.
    static QFont font(qreal pointSize);
    // Side of the square box that a symbol of `pointSize` occupies, in points.
    static qreal boxSide(qreal pointSize);

    static QPixmap pixmap(const QString &name, qreal pointSize, const QColor &color,
                          qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &name, qreal pointSize, const QColor &color);
    // Draws the symbol centred (or as aligned) in `rect`.
    static void paint(QPainter *painter, const QRectF &rect, const QString &name,
                      qreal pointSize, const QColor &color,
                      Qt::Alignment alignment = Qt::AlignCenter);
};

inline QPixmap symbolPixmap(const QString &name, qreal pointSize, const QColor &color,
                            qreal devicePixelRatio = 1.0)
{
    return Symbols::pixmap(name, pointSize, color, devicePixelRatio);
}
inline QIcon symbolIcon(const QString &name, qreal pointSize, const QColor &color)
{
    return Symbols::icon(name, pointSize, color);
}
inline void paintSymbol(QPainter *painter, const QRectF &rect, const QString &name,
                        qreal pointSize, const QColor &color,
                        Qt::Alignment alignment = Qt::AlignCenter)
{
    Symbols::paint(painter, rect, name, pointSize, color, alignment);
}

} // namespace ui
