/*
 * Lays out and paints elided or wrapped text, and paints symbols from a shared cache of tinted
 * pixmaps. Text goes through two steps: measure() settles how many lines fit and how tall the
 * block is, then layOutLines() turns that into strings with offsets. Both drawText() and
 * drawnLines() read that one result, so the reported lines match the painted ones. Column titles
 * take a separate, simpler path with its own two-line rule. The symbol cache is the only state
 * kept between calls.
 */
#include "shots/table/widgets/TableDrawing.h"

#include "foundation/Text.h"
#include "shots/table/TableText.h"
#include "ui/theme/Symbols.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include <algorithm>

namespace shots::table {

namespace {

constexpr int kSymbolCacheLimit = 512;

// The map is created on first use and has no lock, so calls belong on the GUI thread, where
// QPixmap is used anyway.
QHash<QString, QPixmap> &symbolCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

struct Block
{
    qreal lineHeight = 0;
    // Distance from one line's top to the next: the line height, plus 2 when the block may have
    // several lines.
    qreal pitch = 0;
    qreal height = 0; // of the block as drawn
    int lines = 0;
};

// Without wrapping, or with one line allowed, the layout is never touched and may be null.
// Otherwise this fills the layout with lines, which the caller can read back afterwards.
Block measure(const QString &text, const TextStyle &style, int maxLines, const QRectF &rect, QTextLayout *layout)
{
    Block b;
    b.lineHeight = std::ceil(tableLineHeight(style.font));
    const bool multi = maxLines >= 2;
    b.pitch = b.lineHeight + (multi ? 2 : 0);
    const qreal available = multi ? rect.height() - 16 : rect.height();
    if (maxLines == 1 || !style.wrap) {
        b.lines = 1;
        b.height = b.lineHeight;
        return b;
    }
    const qreal limit = std::min(maxLines * b.pitch, available);
    // The gap after the last line is not needed, hence the + 2. With line height 16, pitch 18,
    // maxLines 3 and a rect 68 high, limit is 52 and (52 + 2) / 18 gives 3 lines; at 64 high it is
    // 50 / 18, so 2.
    const int fit = std::max(1, int(std::floor((limit + 2) / b.pitch)));
    int lines = 0;
    if (layout) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(std::max<qreal>(rect.width(), 1));
            ++lines;
            // Stops one line past the fit. That extra line stays in the layout and is how
            // layOutLines() learns that text was left over.
            if (lines > fit)
                break;
        }
        layout->endLayout();
    }
    b.lines = std::max(1, std::min(lines, fit));
    // Three lines at pitch 18 take 3 * 18 - 2 = 52. The upper bound never drops below one line
    // height, so a very low rect still yields a full line.
    b.height = std::min(std::ceil(b.lines * b.pitch - (b.lines > 1 ? 2 : 0)), std::max(limit, b.lineHeight));
    return b;
}

} // namespace

QColor blend(const QColor &base, const QColor &tint, qreal fraction)
{
    // Out-of-range fractions are clamped. A red of 0.2 moved towards 1.0 by 0.25 becomes 0.2 *
    // 0.75 + 1.0 * 0.25 = 0.4.
    const qreal f = std::clamp(fraction, 0.0, 1.0);
    return QColor::fromRgbF(float(base.redF() * (1 - f) + tint.redF() * f),
                            float(base.greenF() * (1 - f) + tint.greenF() * f),
                            float(base.blueF() * (1 - f) + tint.blueF() * f));
}

QPixmap tintedSymbol(const TableSymbol &symbol, const QColor &color, qreal dpr)
{
    // Everything that changes the pixels must be in the key, or one colour or pixel ratio would be
    // served the image of another.
    const QString key = QString::fromLatin1(symbol.name) + u'|' + QString::number(symbol.pointSize) + u'|'
                        + QString::number(color.rgba(), 16) + u'|' + QString::number(dpr);
    QHash<QString, QPixmap> &cache = symbolCache();
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // Checked only on a miss, just before inserting, so the count never passes the limit.
    if (cache.size() >= kSymbolCacheLimit)
        cache.clear();
    const QPixmap pm = ui::Symbols::pixmap(QString::fromLatin1(symbol.name), symbol.pointSize, color, dpr);
    cache.insert(key, pm);
    return pm;
}

int symbolCacheCount()
{
    return int(symbolCache().size());
}

void drawSymbol(QPainter &p, const TableSymbol &symbol, const QColor &color, const QRectF &rect)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = tintedSymbol(symbol, color, dpr);
    if (pm.isNull())
        return;
    // The size in logical units, so a pixmap 30 pixels wide at ratio 2 is centred as 15.
    const QSizeF size = pm.deviceIndependentSize();
    p.drawPixmap(QPointF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2), pm);
}

qreal drawTextHeight(const QString &text, const TextStyle &style, int maxLines, const QRectF &rect)
{
    QString t = text;
    // QTextLayout breaks lines at U+2028 but not at a plain newline, so newlines are swapped
    // before measuring. Empty text still yields one line's height here, although drawText() paints
    // nothing for it.
    t.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(t, style.font);
    return measure(t, style, maxLines, rect, &layout).height;
}

namespace {

// The lines drawText() shows, each with its own left edge (relative to the
// rect's) and its top (relative to the rect's vertical centre).
struct ShownLine
{
    QString text;
    qreal x = 0;
    qreal top = 0;
};

QList<ShownLine> layOutLines(const QString &text, const TextStyle &style, int maxLines, const QRectF &rect)
{
    QList<ShownLine> out;
    if (rect.width() <= 4 || text.isEmpty())
        return out;
    QFont font = style.font;
    if (style.strikeOut)
        font.setStrikeOut(true);
    const QFontMetricsF fm(font);
    // Each line is centred by its own width, so lines of different length get different left
    // edges.
    const auto place = [&](const QString &shown, qreal top) {
        const qreal w = fm.horizontalAdvance(shown);
        out.append({shown, style.centred ? (rect.width() - w) / 2 : 0.0, top});
    };
    if (maxLines <= 1 || !style.wrap) {
        const Block b = measure(text, style, maxLines, rect, nullptr);
        place(fm.elidedText(foundation::text::oneLine(text), Qt::ElideRight, rect.width()),
              -b.height / 2 + (b.height - (fm.ascent() + fm.descent())) / 2);
        return out;
    }
    QString t = text;
    t.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(t, font);
    const Block b = measure(t, style, maxLines, rect, &layout);
    // Centres the glyphs in the rounded-up line height. With line height 16, ascent plus descent
    // 14 and two lines at pitch 18, the block is 34 high, inner is 1 and the tops are -16 and 2.
    const qreal inner = (b.lineHeight - (fm.ascent() + fm.descent())) / 2;
    for (int i = 0; i < b.lines && i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal top = -b.height / 2 + i * b.pitch + inner;
        const bool last = i == b.lines - 1 && layout.lineCount() > b.lines;
        // The rest of the text on the last visible line, cut at its end.
        const QString shown = last ? fm.elidedText(foundation::text::oneLine(t.mid(line.textStart())), Qt::ElideRight, rect.width())
                                   : foundation::text::oneLine(t.mid(line.textStart(), line.textLength()));
        place(shown, top);
    }
    return out;
}

} // namespace

QStringList drawnLines(const QString &text, const TextStyle &style, int maxLines, const QRectF &rect)
{
    QStringList out;
    for (const ShownLine &line : layOutLines(text, style, maxLines, rect))
        out << line.text;
    return out;
}

void drawText(QPainter &p, const QString &text, const TextStyle &style, int maxLines, const QRectF &rect)
{
    const QList<ShownLine> lines = layOutLines(text, style, maxLines, rect);
    if (lines.isEmpty())
        return;
    // Must be the same font layOutLines() measured with, or the elision and centring would not
    // match what is painted.
    QFont font = style.font;
    if (style.strikeOut)
        font.setStrikeOut(true);
    const QFontMetricsF fm(font);
    p.save();
    p.setPen(style.color);
    p.setFont(font);
    for (const ShownLine &line : lines)
        p.drawText(QPointF(rect.x() + line.x, rect.center().y() + line.top + fm.ascent()), line.text);
    p.restore();
}

QStringList headerTitleLines(const QString &title, const QFont &font, qreal width)
{
    const QString text = foundation::text::oneLine(title);
    if (width <= 4 || text.isEmpty())
        return {};
    const QFontMetricsF fm(font);
    if (fm.horizontalAdvance(text) <= width)
        return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid())
        first.setLineWidth(width);
    layout.endLayout();
    // Only the first line is laid out; its length is where the title is split. If the layout takes
    // nothing or the whole text although the metrics found it too wide, the title falls back to
    // one elided line.
    const qsizetype n = first.isValid() ? first.textLength() : 0;
    if (n <= 0 || n >= text.size())
        return {fm.elidedText(text, Qt::ElideRight, width)};
    // The break leaves the separating space on the first line: "Reference pictures" split after 10
    // characters gives "Reference" once trimmed, then "pictures".
    QString head = text.left(n);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    return {head, fm.elidedText(text.mid(n), Qt::ElideRight, width)};
}

void drawHeaderTitle(QPainter &p, const QString &title, const TextStyle &style, const QRectF &rect)
{
    const QStringList lines = headerTitleLines(title, style.font, rect.width());
    if (lines.isEmpty())
        return;
    const QFontMetricsF fm(style.font);
    const qreal lineHeight = std::ceil(tableLineHeight(style.font));
    // Unlike drawText(), no extra gap is added between lines. Two lines of height 16 with glyphs
    // 14 high start 15 above and 1 below the centre.
    const qreal top = rect.center().y() - lines.size() * lineHeight / 2
                      + (lineHeight - (fm.ascent() + fm.descent())) / 2;
    p.save();
    p.setPen(style.color);
    p.setFont(style.font);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(rect.x(), top + i * lineHeight + fm.ascent()), lines.at(i));
    p.restore();
}

} // namespace shots::table
