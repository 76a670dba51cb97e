#pragma once

// The A4 pages of the call-sheet and shooting-plan PDFs: the document, the
// per-page drawing routine, the greedy pagination by fixed block heights,
// the page frame with its footer, and the small drawing pieces both
// documents share (palette, fonts, card, pill, one-line texts).
//
// One unit is one point: the document is 595 x 842 with no margins at a
// resolution of 72, so every size of the layout is used as written.
//
//   shootdays::pdf::PdfDocument doc(path);
//   if (!doc.isOpen()) return failure;
//   const auto pages = shootdays::pdf::paginate(blocks);
//   const auto render = shootdays::pdf::pdfPageRenderer(doc);
//   for (int i = 0; i < pages.size(); ++i)
//       render(shootdays::pdf::pageSize(), [&](QPainter &p) { shootdays::pdf::drawPage(p, pages[i], i + 1, pages.size()); });
//   if (!doc.close()) return failure;
//
// Main thread (or any one thread: no shared state besides the fonts).

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>

class QPainter;
class QPaintDevice;
class QPdfWriter;

namespace foundation { class AtomicFileWriter; struct FileWriteError; }

namespace shootdays::pdf {

// ---- geometry --------------------------------------------------------------

inline constexpr qreal pageWidth = 595;
inline constexpr qreal pageHeight = 842;
inline constexpr qreal pagePadding = 34;
inline constexpr qreal contentWidth = pageWidth - 2 * pagePadding; // 527
// Space counted (and drawn) between two blocks of a page.
inline constexpr qreal blockSpacing = 10;
// The greatest running height of the blocks of one page.
inline constexpr qreal pageBudget = 748;
inline QSizeF pageSize() { return {pageWidth, pageHeight}; }

// ---- palette (fixed, whatever the appearance) ------------------------------

namespace color {
inline QColor ink() { return QColor(0x17, 0x17, 0x17); }
inline QColor secondary() { return QColor(0x3D, 0x3A, 0x36); }
inline QColor muted() { return QColor(0x77, 0x71, 0x6B); }
inline QColor line() { return QColor(0xDC, 0xD8, 0xD2); }
inline QColor fill(qreal opacity = 1) { QColor c(0xE7, 0xE5, 0xE1); c.setAlphaF(float(opacity)); return c; }
} // namespace color

// The document's type at a size in points (fractions allowed), a weight and
// a letter spacing in points. Never forms ligatures ("ff", "fi" stay two
// letters), so that the text read back from the page is the text drawn.
QFont font(qreal size, QFont::Weight weight = QFont::Normal, qreal tracking = 0);
// Keeps a font from forming ligatures without changing its letter spacing
// (a relative spacing of exactly 100 % turns them off and moves nothing; a
// tracked font is set without shaping).
void keepLettersApart(QFont &font);

// ---- document and page routine ---------------------------------------------

class PdfOutput;

class PdfDocument
{
public:
    // Opens the file for writing (replacing it on close). isOpen() is false
    // when it cannot be created or is not a regular file (writeError() says
    // why); nothing is written then. When the document ends, the text maps
    // of its fonts are corrected (PdfTextLayer.h) before the last part goes
    // to the file.
    explicit PdfDocument(const QString &filePath);
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    bool isOpen() const;
    QPainter *painter() const { return m_painter.get(); }
    int pagesBegun() const { return m_pages; }
    // Ends the document and writes the file; false when it could not be
    // written completely (the old file, if any, is then left as it was).
    bool close();
    // Why the file could not be created or written (none while all is
    // well, and none when the drawing itself failed).
    foundation::FileWriteError writeError() const;

private:
    friend std::function<void(const QSizeF &, const std::function<void(QPainter &)> &)> pdfPageRenderer(PdfDocument &);
    void beginPage();

    std::unique_ptr<foundation::AtomicFileWriter> m_file;
    std::unique_ptr<PdfOutput> m_output;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    int m_pages = 0;
    bool m_closed = false;
};

// Emits one page per call: begins a page of the document's A4 media box,
// hands the drawing function the painter, ends the page. The size it is
// given is not used. Both PDFs render every page through it.
using PageRenderer = std::function<void(const QSizeF &size, const std::function<void(QPainter &)> &draw)>;
PageRenderer pdfPageRenderer(PdfDocument &document);

// ---- blocks, pagination, page frame ----------------------------------------

// One block of a document: its height as the pagination counts it, and how
// it draws itself into a rectangle of the content width and that height.
struct Block
{
    qreal h = 0;
    std::function<void(QPainter &, const QRectF &)> draw;
};

// Greedy pages: a block goes onto the last page when the running height
// plus the spacing plus its height stays within the budget (exactly 748
// still fits), else it opens a new page. The first block of a page is
// placed however tall it is. Always at least one page.
QList<QList<Block>> paginate(const QList<Block> &blocks);
// The same rule over bare heights: the index of the first block of each page.
QList<qsizetype> pageStarts(const QList<qreal> &heights);

// One page: white, the blocks from the top-left of the 527 x 774 content
// area 10 apart, and the footer (a rule, "Velotide · Korvana" at the left,
// "page / total" at the right) pinned to the bottom of the content area.
void drawPage(QPainter &p, const QList<Block> &blocks, int page, int total);
// The top of the footer's rule: blocks must end above it.
qreal footerTop();

// ---- shared pieces ---------------------------------------------------------

// A piece of a line made of several (the values of a shot joined by " · ",
// its tags, times of day): when it holds a right-to-left letter it is
// wrapped in a first-strong isolate (U+2068 ... U+2069), so that it reads
// in its own direction without pulling the number, unit or separator after
// it into its run ("שלום · 3 秒" would show "3 · שלום 秒"). Any other text
// is returned as it is.
QString isolatedPiece(const QString &text);
// The pieces joined by the separator, each one isolatedPiece().
QString joinedPieces(const QStringList &pieces, const QString &separator);
// Line box of the document's type: 1.2 x the size.
inline qreal lineBox(qreal size) { return size * 1.2; }
// The texts below are single lines: a line break in them is measured and
// drawn as a space.
// Width of a text in a font, measured for the painter's device.
qreal textWidth(const QPainter &p, const QFont &font, const QString &text);
// The baseline of one line of the font centred in a box of height `box` at `top`.
qreal baselineIn(const QPainter &p, const QFont &font, qreal top, qreal box);
// One line from x on a baseline, cut with an ellipsis beyond maxWidth.
void drawAtBaseline(QPainter &p, qreal x, qreal baseline, qreal maxWidth, const QString &text, const QFont &font,
                    const QColor &colour);
// One line in the rectangle, cut with an ellipsis at its end when it does
// not fit. flags: Qt alignment flags.
void drawLine(QPainter &p, const QRectF &rect, int flags, const QString &text, const QFont &font,
              const QColor &colour);
// One line that first shrinks, down to minScale of its size, and only then
// is cut.
void drawFittedLine(QPainter &p, const QRectF &rect, int flags, const QString &text, const QFont &font,
                    const QColor &colour, qreal minScale);
// A card: white, clipped to a rounded rectangle of radius 10, its content
// drawn by `content`, and a 1-pt line-colour stroke inside the edge.
void drawCard(QPainter &p, const QRectF &rect, const std::function<void()> &content);
// The capsule label of headers and scene cards (8.5 bold muted text, 7 and 2
// of padding, fill at 40 %, line-colour stroke): its size, and drawing it
// with its left edge at x, centred on y, at most maxWidth wide (its text
// cut with an ellipsis). Gives the width drawn.
QSizeF pillSize(const QPainter &p, const QString &text);
qreal drawPill(QPainter &p, qreal x, qreal centreY, const QString &text,
               qreal maxWidth = std::numeric_limits<qreal>::infinity());
// A title and a capsule label after it, 8 apart, within `room`: the widths
// they get. Both their own when they fit; otherwise the title keeps half
// of the room (or what it needs of it) and the label the rest, cut, or
// none at all (0) when less than 40 of it would show. A long label never
// pushes the title out of its place.
struct TitleAndPill
{
    qreal title = 0;
    qreal pill = 0;
};
TitleAndPill fitTitleAndPill(const QPainter &p, const QFont &titleFont, const QString &title, const QString &pill,
                             qreal room);
// A 1-pt horizontal rule in the line colour (opacity applied).
void drawRule(QPainter &p, qreal x, qreal y, qreal width, qreal opacity = 1);
// A heading of the document (11 bold, secondary) with a rule filling the
// rest of the width, centred in the rectangle.
void drawSectionTitle(QPainter &p, const QRectF &rect, const QString &title);

// A card of figures: equal columns with a 1-pt line between two, each a
// label (8 bold, muted), a value (16 bold, ink; shrinks to 55 % before it is
// cut) and a detail (8.5, muted), padded by 14 at the sides and centred.
struct FigureCell
{
    QString label, value, detail;
};
void drawFigureCard(QPainter &p, const QRectF &rect, const QList<FigureCell> &cells);

// A shot's number on its badge (9 bold secondary on fill at 70 %, radius 5,
// 6 and 2 of padding), its left edge at x and centred on centreY, at most
// maxWidth wide, faded and struck through for a cancelled shot. Gives the
// badge's rectangle.
QRectF drawShotNumberBadge(QPainter &p, qreal x, qreal centreY, qreal maxWidth, const QString &number,
                           bool struckOut = false);

// A cancelled shot's row as the screens show it: faded to this opacity, its
// number and its content struck through. The colours are faded over white
// rather than drawn at an opacity, so that a strike line crossing a letter
// does not darken it (a PDF has no group opacity for a row).
inline constexpr qreal cancelledRowOpacity = 0.45;
QColor faded(const QColor &colour, bool on = true);
// The font, struck through when `on`.
QFont struckOut(QFont font, bool on);

} // namespace shootdays::pdf
