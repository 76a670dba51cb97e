#pragma once

// Text for the export renderers (storyboard PDF, long image): the type at a
// size in points, and blocks of plain text laid out once and drawn where
// they were measured.
//
// Everything is measured against a 72-dpi device, so one unit is one point
// on the PDF page and one logical pixel of the long image before its scale.
// A block wraps at word boundaries, and anywhere inside a word too long for
// its width, so no text ever runs past its column; its height is the sum of
// its lines (leading included) rounded up to a whole point. Text is always
// plain: line breaks in it ("\n", "\r\n", "\r") start new lines, nothing
// else is interpreted.
//
// Thread-safe: each thread measures against its own device.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <memory>

class QPainter;
class QPaintDevice;
class QTextLayout;

namespace exporting {

// The interface type (Noto Sans, with the CJK faces for Chinese) at a size
// in points and a weight, unhinted so that it measures the same on every
// device, and without ligatures (the text read back from a PDF is the text
// drawn: "ffi" stays three letters).
QFont exportFont(qreal pointSize, QFont::Weight weight = QFont::Normal);

// The 72-dpi device of the calling thread.
QPaintDevice *exportMeasureDevice();

// Width of a one-line text, rounded up to a whole point.
qreal exportTextWidth(const QString &text, const QFont &font);

class TextBlock
{
public:
    TextBlock() = default;
    TextBlock(const QString &text, const QFont &font, qreal width, Qt::Alignment alignment = Qt::AlignLeft);

    // The text in at most maxLines lines: what does not fit ends the last
    // one with an ellipsis.
    static TextBlock atMostLines(const QString &text, const QFont &font, qreal width, int maxLines,
                                 Qt::Alignment alignment = Qt::AlignLeft);

    bool isEmpty() const { return !m_layout; }
    qreal width() const { return m_width; }
    // Laid-out height rounded up to a whole point (0 for an empty block).
    qreal height() const { return m_height; }
    int lineCount() const;
    // The bottom of each line, from the block's top (the last one is
    // height()): the places a block may be cut between two pages.
    QList<qreal> lineEnds() const;
    // Draws the block with its top-left corner at (x, y).
    void draw(QPainter &p, qreal x, qreal y, const QColor &color) const;
    // Draws only the lines that lie within [from, to] of the block's own
    // height, where the whole block would be drawn with its top at (x, y).
    void drawLines(QPainter &p, qreal x, qreal y, const QColor &color, qreal from, qreal to) const;

private:
    std::shared_ptr<QTextLayout> m_layout;
    qreal m_width = 0;
    qreal m_height = 0;
};

} // namespace exporting
