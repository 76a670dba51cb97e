/*
 * Turns a list of fixed-height blocks into a PDF: heights are split into pages, each page is drawn
 * through one painter, and the bytes go through a small buffering device into a file that is
 * committed at the end. The data runs from painter to PDF writer to PdfOutput to file, so each of
 * these must outlive the one before it. Closing has a strict order: hold back the output, end the
 * painter, correct the held tail, write it, commit. The drawing helpers measure text with the
 * metrics of the painter's own device, so that measured and drawn widths agree.
 */
#include "shootdays/PdfPages.h"

#include "foundation/AppInfo.h"
#include "foundation/FileWrite.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "shootdays/PdfTextLayer.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace shootdays::pdf {

namespace {

// Footer: a 1-pt rule, 8 below it a row of 8-pt texts 11 high, ending at the
// bottom of the content area.
constexpr qreal footerTextHeight = 11;
constexpr qreal footerGap = 8;

} // namespace

// A font that has been through here once matches neither branch or gets the same flag again, so a
// second call changes nothing. An untouched font reports a letter spacing of 0, which is how the
// untracked case is told apart.
void keepLettersApart(QFont &font)
{
    // Text shaping leaves out ligatures when a relative letter spacing is
    // set, and at 100 % the advances stay exactly as they are. A tracked
    // font (an absolute spacing) still forms them: it is set without
    // shaping (Latin and Chinese need none; kerning gives way to the
    // tracking).
    if (font.letterSpacing() == 0)
        font.setLetterSpacing(QFont::PercentageSpacing, 100);
    else if (font.letterSpacingType() == QFont::AbsoluteSpacing)
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
}

QFont font(qreal size, QFont::Weight weight, qreal tracking)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK TC")});
    f.setPointSizeF(size);
    f.setWeight(weight);
    f.setKerning(true);
    // The tracking has to be set before keepLettersApart(), which picks its method by the letter
    // spacing it finds. Set afterwards, the tracking would replace the 100 % spacing and leave the
    // font shaped, with ligatures.
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    keepLettersApart(f);
    return f;
}

// ---- document ----------------------------------------------------------------

// Passes the document on to its file as Qt writes it (in pieces of a
// quarter of a megabyte: Qt writes many small ones), except the part
// written when the document ends (the last page, the fonts, the tables),
// which is held back until the fonts' text maps are corrected.
class PdfOutput : public QIODevice
{
public:
    explicit PdfOutput(QIODevice *file) : m_file(file) { m_pending.reserve(pieceSize); }
    // Bytes can only be added at the end: earlier ones may already have gone to the file, so there
    // is no seeking back.
    bool isSequential() const override { return true; }
    // Everything written so far goes to the file; what follows is held.
    bool holdTheRest()
    {
        // The pending bytes come before the held ones in the document, so they are flushed here.
        // m_written already counts them, which makes m_passed the position of the first held byte.
        m_holding = true;
        m_passed = m_written;
        return pass();
    }
    // Where the held part begins in the document.
    qint64 passed() const { return m_passed; }
    bool failed() const { return m_failed; }
    // Leaves the held part empty, so a second call gives no bytes.
    QByteArray takeHeld() { return std::exchange(m_held, QByteArray()); }

protected:
    // Write-only: reading reports an error.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // After one failed write nothing more is accepted, since later bytes would land at the
        // wrong place in the file.
        if (m_failed)
            return -1;
        if (m_holding) {
            // Held bytes stay in memory whatever their size; they don't touch the file until
            // PdfDocument::close() writes them.
            m_held.append(data, size);
        } else if (m_pending.size() + size <= pieceSize) {
            m_pending.append(data, size);
        } else {
            // A whole piece or more (an embedded image) goes on as it is.
            if (!pass())
                return -1;
            // The pending piece has just been emptied, so a smaller write starts the next one.
            // With 200 KB pending, a write of 100 KB sends the 200 and keeps the 100; one of 300
            // KB sends both at once, in order.
            if (size < pieceSize) {
                m_pending.append(data, size);
            } else if (m_file->write(data, size) != size) {
                m_failed = true;
                return -1;
            }
        }
        // Counts bytes accepted, not bytes in the file: up to one piece of them may still be
        // pending.
        m_written += size;
        return size;
    }

private:
    // Sends the pending piece to the file. A short write counts as a failure, and the failure
    // sticks: each later call gives false too.
    bool pass()
    {
        if (!m_pending.isEmpty() && m_file->write(m_pending) != m_pending.size())
            m_failed = true;
        m_pending.truncate(0); // the buffer is kept for the next piece
        return !m_failed;
    }

    static constexpr qsizetype pieceSize = 256 * 1024;

    // Not owned: PdfDocument keeps the file and declares it before this device, so it is destroyed
    // after it.
    QIODevice *m_file;
    QByteArray m_pending;
    QByteArray m_held;
    qint64 m_written = 0;
    qint64 m_passed = 0;
    bool m_holding = false;
    bool m_failed = false;
};

// Each step needs the one before it. Whenever one fails, m_painter stays or becomes null, and that
// is what isOpen() goes by.
PdfDocument::PdfDocument(const QString &filePath) : m_file(std::make_unique<foundation::AtomicFileWriter>(filePath))
{
    if (!m_file->open(QIODevice::WriteOnly))
        return;
    m_output = std::make_unique<PdfOutput>(m_file.get());
    m_output->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_writer = std::make_unique<QPdfWriter>(m_output.get());
    // Set before the painter begins: at 72 dots per inch a device unit equals a point, and the
    // font metrics taken from the device come out in the layout's own units.
    m_writer->setResolution(72);
    m_writer->setPageLayout(QPageLayout(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point),
                                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    m_writer->setCreator(foundation::productName());
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_writer.get())) {
        // The painter goes before the writer it was to paint on, and the file is cancelled so that
        // nothing replaces an existing one.
        m_painter.reset();
        m_writer.reset();
        m_file->cancelWriting();
    }
}

PdfDocument::~PdfDocument()
{
    if (!m_closed && m_painter) {
        // Never finished: leave no partial file behind.
        m_painter->end();
        m_file->cancelWriting();
    }
}

foundation::FileWriteError PdfDocument::writeError() const
{
    return m_file->writeError();
}

bool PdfDocument::isOpen() const
{
    // False again once close() has been called, whether or not it succeeded.
    return m_painter && !m_closed;
}

void PdfDocument::beginPage()
{
    // The painter's begin() opened the first page.
    if (m_pages > 0)
        m_writer->newPage();
    // The count also tells the next call that a real page break is needed.
    ++m_pages;
}

bool PdfDocument::close()
{
    if (!isOpen())
        return false;
    // Set before anything can fail, so that neither a second close() nor the destructor ends the
    // painter or cancels the file again.
    m_closed = true;
    // Must come before the painter ends, because ending it writes the fonts and tables that need
    // correcting. The painter is ended even when this flush failed.
    const bool passed = m_output->holdTheRest();
    const bool ended = m_painter->end() && passed;
    if (!ended || m_output->failed()) {
        m_file->cancelWriting();
        return false;
    }
    // The tail is cut out of the document, so its place in the whole file goes with it: byte 0 of
    // the tail is byte `offset` of the file.
    const qint64 offset = m_output->passed();
    const QByteArray tail = correctedTextLayer(m_output->takeHeld(), offset);
    if (m_file->write(tail) != tail.size()) {
        m_file->cancelWriting();
        return false;
    }
    return m_file->commit();
}

PageRenderer pdfPageRenderer(PdfDocument &document)
{
    // Holds the document by reference: the document must outlive the returned function. Once the
    // document is closed, or if it never opened, a call does nothing.
    return [&document](const QSizeF &, const std::function<void(QPainter &)> &draw) {
        if (!document.isOpen())
            return;
        document.beginPage();
        QPainter &p = *document.painter();
        // Pages share one painter, so its state is put back after each; a pen, clip or transform
        // left by one page would otherwise carry into the next.
        p.save();
        draw(p);
        p.restore();
    };
}

// ---- pagination and page ----------------------------------------------------------

QList<qsizetype> pageStarts(const QList<qreal> &heights)
{
    // Page 0 begins at block 0 even when there are no blocks, which gives an empty document its
    // single page.
    QList<qsizetype> starts{0};
    qreal running = 0;
    bool pageEmpty = true;
    for (qsizetype i = 0; i < heights.size(); ++i) {
        const qreal h = heights.at(i);
        if (pageEmpty) {
            running += h;
            pageEmpty = false;
            continue;
        }
        // Heights 400, 338 and 10 make 400, then 400 + 338 + 10 = 748, which still fits, then 768,
        // which does not: the third block opens a page and the running height restarts at 10,
        // without spacing before it.
        running += h + blockSpacing;
        if (running > pageBudget) {
            starts.append(i);
            running = h;
        }
    }
    return starts;
}

QList<QList<Block>> paginate(const QList<Block> &blocks)
{
    QList<qreal> heights;
    heights.reserve(blocks.size());
    for (const Block &b : blocks)
        heights.append(b.h);
    const QList<qsizetype> starts = pageStarts(heights);
    QList<QList<Block>> pages;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // A page ends where the next one starts, and the last one at the end of the list. With no
        // blocks this gives one page holding an empty list.
        const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : blocks.size();
        pages.append(blocks.mid(starts.at(i), end - starts.at(i)));
    }
    return pages;
}

qreal footerTop()
{
    // 842 - 34 - 11 - 8 - 1 = 788. Blocks within the budget end at 34 + 748 = 782 at the latest,
    // so 6 points stay free above the rule. A change to the budget or the footer sizes must keep
    // that gap.
    return pageHeight - pagePadding - footerTextHeight - footerGap - 1;
}

void drawPage(QPainter &p, const QList<Block> &blocks, int page, int total)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(0, 0, pageWidth, pageHeight), Qt::white);
    qreal y = pagePadding;
    for (const Block &b : blocks) {
        // A block without a drawing function still takes up its height, as it did in the
        // pagination.
        if (b.draw) {
            p.save();
            b.draw(p, QRectF(pagePadding, y, contentWidth, b.h));
            p.restore();
        }
        // The same spacing that pageStarts() counted; if the two differed, a full page could run
        // into the footer.
        y += b.h + blockSpacing;
    }
    const qreal rule = footerTop();
    drawRule(p, pagePadding, rule, contentWidth);
    const QRectF row(pagePadding, rule + 1 + footerGap, contentWidth, footerTextHeight);
    const QFont f = font(8);
    drawLine(p, row, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velotide · Korvana"), f, color::muted());
    drawLine(p, row, Qt::AlignRight | Qt::AlignVCenter,
             foundation::Lf("%lld / %lld", qint64(page), qint64(total)), f, color::muted());
    p.restore();
}

// ---- pieces ------------------------------------------------------------------------

QString isolatedPiece(const QString &text)
{
    // Goes by whole code points, since right-to-left letters outside the basic plane are stored as
    // two units that have no such direction on their own. Explicit right-to-left controls count
    // too, so their effect stays inside the piece.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return QChar(0x2068) + text + QChar(0x2069);
        default:
            break;
        }
    }
    return text;
}

QString joinedPieces(const QStringList &pieces, const QString &separator)
{
    QStringList out;
    out.reserve(pieces.size());
    for (const QString &piece : pieces)
        out << isolatedPiece(piece);
    return out.join(separator);
}

qreal textWidth(const QPainter &p, const QFont &f, const QString &text)
{
    return QFontMetricsF(f, p.device()).horizontalAdvance(foundation::text::oneLine(text));
}

qreal baselineIn(const QPainter &p, const QFont &f, qreal top, qreal box)
{
    const QFontMetricsF fm(f, p.device());
    // Centres ascent plus descent, not the line spacing. With ascent 10 and descent 3 in a box of
    // 19 at top 100, the baseline is 100 + 3 + 10 = 113.
    return top + (box - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
}

void drawAtBaseline(QPainter &p, qreal x, qreal baseline, qreal maxWidth, const QString &lines, const QFont &f,
                    const QColor &colour)
{
    const QString text = foundation::text::oneLine(lines);
    const QFontMetricsF fm(f, p.device());
    p.save();
    p.setFont(f);
    p.setPen(colour);
    // The 0.01 absorbs rounding: a box sized from the text's own width, padded and then unpadded,
    // may come out a hair narrower and would otherwise cut text that fits.
    p.drawText(QPointF(x, baseline), fm.horizontalAdvance(text) <= maxWidth + 0.01
                                         ? text
                                         : fm.elidedText(text, Qt::ElideRight, maxWidth));
    p.restore();
}

void drawLine(QPainter &p, const QRectF &rect, int flags, const QString &lines, const QFont &f, const QColor &colour)
{
    const QString text = foundation::text::oneLine(lines);
    const QFontMetricsF fm(f, p.device());
    const QString shown = fm.horizontalAdvance(text) <= rect.width() + 0.01
        ? text
        : fm.elidedText(text, Qt::ElideRight, rect.width());
    p.save();
    p.setFont(f);
    p.setPen(colour);
    p.drawText(rect, flags | Qt::TextSingleLine, shown);
    p.restore();
}

void drawFittedLine(QPainter &p, const QRectF &rect, int flags, const QString &text, const QFont &f,
                    const QColor &colour, qreal minScale)
{
    const qreal width = textWidth(p, f, text);
    // The second test covers empty text and keeps a zero width out of the division below.
    if (width <= rect.width() || width <= 0) {
        drawLine(p, rect, flags, text, f, colour);
        return;
    }
    auto scaled = [&f](qreal scale) {
        QFont smaller = f;
        smaller.setPointSizeF(f.pointSizeF() * scale);
        // An absolute spacing does not follow the point size, so it is scaled along; otherwise a
        // tracked text would shrink less than asked.
        if (f.letterSpacingType() == QFont::AbsoluteSpacing && f.letterSpacing() != 0)
            smaller.setLetterSpacing(QFont::AbsoluteSpacing, f.letterSpacing() * scale);
        return smaller;
    };
    // A text of 125 in a width of 100 starts at 0.8. One of 200 with minScale 0.55 would need 0.5,
    // so it stops at 0.55, skips the loop and is cut by drawLine().
    qreal scale = std::max(minScale, rect.width() / width);
    QFont smaller = scaled(scale);
    // A text's width does not follow its size exactly: a smaller size that
    // still does not fit goes down a little more, to the smallest allowed,
    // before the text is cut.
    while (scale > minScale && textWidth(p, smaller, text) > rect.width() + 0.01) {
        scale = std::max(minScale, scale - 0.01);
        smaller = scaled(scale);
    }
    drawLine(p, rect, flags, text, smaller, colour);
}

void drawCard(QPainter &p, const QRectF &rect, const std::function<void()> &content)
{
    constexpr qreal radius = 10;
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, Qt::white);
    // Intersects with the caller's clip rather than replacing it, so a card inside a clipped area
    // stays inside it.
    p.setClipPath(shape, Qt::IntersectClip);
    if (content)
        content();
    p.restore();
    // The stroke comes after the content and outside its clip, so content that fills the card
    // cannot cover the edge.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color::line(), 1));
    p.setBrush(Qt::NoBrush);
    // A pen 1 wide reaches half a point to each side of its path, so moving the path in by 0.5
    // puts the whole stroke inside the rectangle; the radius shrinks by as much to keep the
    // corners concentric.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.restore();
}

QSizeF pillSize(const QPainter &p, const QString &text)
{
    const QFont f = font(8.5, QFont::Bold);
    const QFontMetricsF fm(f, p.device());
    return {fm.horizontalAdvance(foundation::text::oneLine(text)) + 14, fm.height() + 4};
}

qreal drawPill(QPainter &p, qreal x, qreal centreY, const QString &text, qreal maxWidth)
{
    QSizeF size = pillSize(p, text);
    // The default limit is infinite, which leaves the natural width; a negative limit gives 0.
    size.setWidth(std::max<qreal>(0, std::min(size.width(), maxWidth)));
    const QRectF r(x, centreY - size.height() / 2, size.width(), size.height());
    const qreal radius = r.height() / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color::fill(0.4));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(color::line(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.restore();
    drawLine(p, r.adjusted(7, 0, -7, 0), Qt::AlignCenter, text, font(8.5, QFont::Bold), color::muted());
    return size.width();
}

TitleAndPill fitTitleAndPill(const QPainter &p, const QFont &titleFont, const QString &title, const QString &pill,
                             qreal room)
{
    room = std::max<qreal>(0, room);
    const qreal titleNatural = textWidth(p, titleFont, title);
    qreal pillW = pill.isEmpty() ? 0 : pillSize(p, pill).width();
    if (pillW > 0 && titleNatural + 8 + pillW > room) {
        constexpr qreal smallestPill = 40;
        // With room 300, title 250 and label 200, the label gets 300 - 150 - 8 = 142 and the title
        // 150. A label of 100 keeps its 100, and the title takes the 192 left over.
        pillW = std::min(pillW, room - std::min(titleNatural, room / 2) - 8);
        // With room 90 and title 60, a label of 50 would get 37, so it is dropped and the title
        // has the whole room. A label naturally narrower than 40 is dropped as soon as the two do
        // not fit.
        if (pillW < smallestPill)
            pillW = 0;
    }
    return {std::min(titleNatural, std::max<qreal>(0, room - (pillW > 0 ? pillW + 8 : 0))), pillW};
}

void drawRule(QPainter &p, qreal x, qreal y, qreal width, qreal opacity)
{
    QColor c = color::line();
    c.setAlphaF(float(opacity));
    // Filled as a strip with its top at y, not stroked around y, so it covers y to y + 1 exactly;
    // footerTop() counts on that.
    p.fillRect(QRectF(x, y, width, 1), c);
}

void drawSectionTitle(QPainter &p, const QRectF &rect, const QString &title)
{
    const QFont f = font(11, QFont::Bold);
    const qreal w = std::min(rect.width(), textWidth(p, f, title));
    drawLine(p, QRectF(rect.x(), rect.y(), w, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, title, f,
             color::secondary());
    const qreal x = rect.x() + w + 8;
    // A title as wide as the rectangle puts x past its right edge, and no rule is drawn.
    if (x < rect.right())
        drawRule(p, x, rect.center().y(), rect.right() - x);
}

void drawFigureCard(QPainter &p, const QRectF &rect, const QList<FigureCell> &cells)
{
    // Also keeps the column width below from dividing by zero.
    if (cells.isEmpty())
        return;
    drawCard(p, rect, [&] {
        const qreal n = qreal(cells.size());
        // The n - 1 dividing lines are taken off first. Four cells in 527 are (527 - 3) / 4 = 131
        // wide and begin 132 apart, so the last one ends exactly at the right edge.
        const qreal cellW = (rect.width() - (n - 1)) / n;
        // 9.6 + 4 + 19.2 + 4 + 10.2 = 47: the height of the three lines with their gaps, which is
        // centred in the cell. It must match the steps of y below.
        const qreal h = lineBox(8) + 4 + lineBox(16) + 4 + lineBox(8.5);
        for (int i = 0; i < cells.size(); ++i) {
            const QRectF cell(rect.x() + i * (cellW + 1), rect.y(), cellW, rect.height());
            const qreal x = cell.x() + 14;
            const qreal w = cell.width() - 28;
            qreal y = cell.y() + (cell.height() - h) / 2;
            drawLine(p, QRectF(x, y, w, lineBox(8)), Qt::AlignLeft | Qt::AlignVCenter, cells.at(i).label,
                     font(8, QFont::Bold, 0.6), color::muted());
            y += lineBox(8) + 4;
            drawFittedLine(p, QRectF(x, y, w, lineBox(16)), Qt::AlignLeft | Qt::AlignVCenter, cells.at(i).value,
                           font(16, QFont::Bold), color::ink(), 0.55);
            y += lineBox(16) + 4;
            drawLine(p, QRectF(x, y, w, lineBox(8.5)), Qt::AlignLeft | Qt::AlignVCenter, cells.at(i).detail, font(8.5),
                     color::muted());
            if (i + 1 < cells.size())
                p.fillRect(QRectF(cell.right(), rect.y(), 1, rect.height()), color::line());
        }
    });
}

QColor faded(const QColor &colour, bool on)
{
    if (!on)
        return colour;
    // The colour's own alpha is folded in, so the result is opaque. A channel of 23 at full alpha
    // becomes 23 x 0.45 + 255 x 0.55 = 150.6, rounded to 151.
    const qreal a = cancelledRowOpacity * colour.alphaF();
    auto mix = [a](int c) { return qRound(c * a + 255 * (1 - a)); };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

QFont struckOut(QFont font, bool on)
{
    font.setStrikeOut(on);
    return font;
}

QRectF drawShotNumberBadge(QPainter &p, qreal x, qreal centreY, qreal maxWidth, const QString &number, bool struck)
{
    const QFont f = struckOut(font(9, QFont::Bold), struck);
    const qreal h = lineBox(9) + 4;
    // The 12 is the padding of 6 on each side that the text below gives back; when maxWidth is
    // smaller, the number is cut with an ellipsis.
    const QRectF badge(x, centreY - h / 2, std::max<qreal>(0, std::min(textWidth(p, f, number) + 12, maxWidth)), h);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The fill fades through its alpha, 0.7 x 0.45 = 0.315, while the number over it gets an
    // opaque faded colour.
    p.setBrush(color::fill(struck ? 0.7 * cancelledRowOpacity : 0.7));
    p.drawRoundedRect(badge, 5, 5);
    p.restore();
    drawLine(p, badge.adjusted(6, 0, -6, 0), Qt::AlignCenter, number, f, faded(color::secondary(), struck));
    return badge;
}

} // namespace shootdays::pdf
