/*
 * Lays a storyboard out as one tall page in points, draws it in horizontal tiles into a single
 * bitmap and encodes that bitmap as PNG. layOut settles every position and text block first and
 * drawing reads the resulting Page, so offsets used in both places have to stay equal. Image jobs
 * are queued card by card, and the tile loop takes their results by a running index. The coroutine
 * at the end fetches storage-key images first, then hands the snapshot to a worker thread for the
 * rest.
 */
#include "export/LongImage.h"

#include "export/ExportImages.h"
#include "export/ExportText.h"
#include "foundation/Detached.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/ReferenceImages.h"
#include "model/ShotFieldOptions.h"
#include "shootdays/PdfPages.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <unistd.h>

#include <atomic>
#include <cmath>

using foundation::L;
using foundation::Lf;
using foundation::Ln;

namespace exporting {

namespace longimage {

namespace {

// Atomic because a render on a worker thread may read it while another thread sets it; zero means
// no override.
std::atomic<qint64> g_byteLimitForTesting{0};

} // namespace

// Fits the aspect into 120 by 150 points and keeps the ratio: 16:9 gives 120 × 67.5, while 9:16
// would be 213.3 tall and becomes 84.375 × 150.
QSizeF imageBox(double aspect)
{
    // The negated test sends NaN to 16:9 as well, along with zero and negative aspects.
    if (!(aspect > 0))
        aspect = 16.0 / 9.0;
    const qreal h = 120 / aspect;
    if (h > 150)
        return {150 * aspect, 150};
    return {120, h};
}

double scaleFor(double h)
{
    if (!(h > 0))
        return 1;
    // Rounding down to quarters keeps the area within the budget: for h = 50000 the root is about
    // 2.26, four times that floors to 9, and the scale is 2.25. Above roughly 256,000 points the
    // lower clamp wins, so the page exceeds the budget and the byte limit decides.
    const double q = std::floor(4 * std::sqrt(pixelBudget / (pageWidth * h)));
    return std::clamp(q / 4, 1.0, 3.0);
}

QString durationText(const std::optional<double> &seconds)
{
    if (!seconds)
        return {};
    const double d = *seconds;
    // The magnitude bound stays below 2^63, about 9.22e18, so the cast to qint64 is defined. 3.0
    // is shown as a whole number; 2.5, an infinity or a huge value takes the other format.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
        return Lf("%lld 秒", qint64(d));
    return Lf("%lf 秒", d);
}

QString metaLine(const ShotSnapshot &shot)
{
    // Presets (framing, movement, time of day) in the interface language,
    // as the table and the board show them.
    using Field = model::ShotFieldOptions::Category;
    auto shown = [](const QString &stored, Field field) { return model::ShotFieldOptions::displayText(stored, field); };
    QStringList parts;
    for (const QString &v : {shown(shot.size, Field::size), shown(shot.movement, Field::movement),
                             shown(shot.focalLength, Field::focalLength), shown(shot.shootingTime, Field::shootingTime),
                             shown(shot.shootingScene, Field::shootingScene), durationText(shot.duration)}) {
        const QString t = foundation::text::trimWhitespace(v);
        if (!t.isEmpty())
            parts << t;
    }
    return shootdays::pdf::joinedPieces(parts, QStringLiteral(" · "));
}

QString tagsLine(const ShotSnapshot &shot)
{
    if (shot.tags.isEmpty())
        return {};
    return Lf("标签：%@", shootdays::pdf::joinedPieces(shot.tags, QStringLiteral("、")));
}

qint64 bitmapByteLimit()
{
    if (const qint64 forced = g_byteLimitForTesting.load())
        return forced;
    // Never more than a third of the machine's memory (and 2 GiB): an
    // allocation the system grants lazily must not end the application
    // once it is touched.
    qint64 limit = 2ll * 1024 * 1024 * 1024;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 when a value is unknown, and the 2 GiB cap then stands alone. With 3 GiB
    // of memory the third, 1 GiB, is smaller and wins; from 6 GiB up the cap does.
    if (pages > 0 && pageSize > 0)
        limit = std::min(limit, qint64(pages) * pageSize / 3);
    return limit;
}

void setBitmapByteLimitForTesting(qint64 bytes)
{
    g_byteLimitForTesting = bytes;
}

namespace layout {

const QColor kInk(23, 23, 23);
const QColor kSecondary(61, 58, 54);
const QColor kMuted(119, 113, 107);
const QColor kStroke(220, 216, 210);
const QColor kSurfaceAlt(241, 244, 250);
const QColor kBackground(246, 245, 242);

struct Line
{
    TextBlock text;
    QColor colour;
};

// One shot's measured block, in page points. height covers the 14-point padding above and below
// but not the rule under the card, which is why the tile tests add 1.
struct Card
{
    qreal top = 0;
    qreal height = 0;
    int boxes = 0; // images that can be shown (0: the placeholder)
    TextBlock label;
    qreal labelWidth = 0;
    TextBlock status;
    QSizeF chip;
    qreal rowHeight = 0;
    QList<Line> lines;
};

struct Page
{
    QSizeF box;
    qreal rightX = 0;
    TextBlock title;
    TextBlock subtitle;
    qreal ruleY = 0;
    QList<Card> cards;
    TextBlock footer;
    qreal footerY = 0;
    qreal height = 0;
};

// Whether a stored path names an image this machine can read (its header
// alone is read here; a file that fails to decode later shows as empty).
bool readable(const QString &path)
{
    const std::optional<QString> file = model::localReferenceImageUrl(path);
    if (!file)
        return false;
    QImageReader reader(*file);
    return reader.canRead() && reader.size().isValid();
}

// Walks down the page with y as the running edge: a card's top is fixed before its height is
// known, and y moves on afterwards. With probeImages the readable files are counted; without it
// every path counts and no image file is opened.
Page layOut(const StoryboardSnapshot &snapshot, bool probeImages)
{
    Page page;
    page.box = imageBox(snapshot.project.aspect);
    page.rightX = 14 + page.box.width() + 12;
    // A 16:9 box of 120 puts the right column at x = 146 and leaves it 230 wide, with 14 points of
    // margin on both sides and 12 between the columns.
    const qreal rightWidth = pageWidth - 28 - page.box.width() - 12;
    const qreal inner = pageWidth - 32;
    page.title = TextBlock(snapshot.project.name, exportFont(20, QFont::DemiBold), inner);
    const qint64 shotCount = snapshot.shots.size();
    page.subtitle = TextBlock(Ln("%@ · %@ · %lld 个镜头", shotCount, snapshot.project.typeLabel,
                                 snapshot.project.ratioText, shotCount),
                              exportFont(13, QFont::Medium), inner);
    // The 26 above the title and the 4 below it are repeated by the header drawing in the tile
    // loop; change them together.
    qreal y = 26 + page.title.height() + 4 + page.subtitle.height() + 16;
    page.ruleY = y;
    y += 1;
    const QFont labelFont = exportFont(14, QFont::DemiBold);
    const QFont chipFont = exportFont(13, QFont::Medium);
    const QFont lineFont = exportFont(13, QFont::Medium);
    const QFont contentFont = exportFont(13);
    page.cards.reserve(snapshot.shots.size());
    for (qsizetype i = 0; i < snapshot.shots.size(); ++i) {
        const ShotSnapshot &shot = snapshot.shots.at(i);
        Card c;
        c.top = y;
        for (const QString &path : shot.imagePaths)
            if (!probeImages || readable(path))
                ++c.boxes;
        c.status = TextBlock(shot.statusLabel, chipFont, exportTextWidth(shot.statusLabel, chipFont) + 1);
        // The chip adds 7 points left and right and 2 above and below its text, the insets
        // drawCard uses to place it.
        c.chip = QSizeF(exportTextWidth(shot.statusLabel, chipFont) + 14, c.status.height() + 4);
        const QString label = Lf("镜头 %@", shot.number);
        const qreal labelMax = std::max<qreal>(rightWidth - c.chip.width() - 8, 24);
        c.labelWidth = std::min(exportTextWidth(label, labelFont), labelMax);
        c.label = TextBlock(label, labelFont, labelMax);
        c.rowHeight = std::max(c.label.height(), c.chip.height());
        auto add = [&](const QString &text, const QFont &font, const QColor &colour) {
            c.lines.append({TextBlock(text, font, rightWidth), colour});
        };
        const QString meta = metaLine(shot);
        if (!meta.isEmpty())
            add(meta, lineFont, kMuted);
        if (!shot.content.isEmpty())
            add(shot.content, contentFont, kInk);
        if (!shot.dialogue.isEmpty())
            add(Lf("台词：%@", shot.dialogue), lineFont, kSecondary);
        if (!shot.note.isEmpty())
            add(Lf("备注/机位：%@", shot.note), lineFont, kSecondary);
        for (const auto &[name, text] : shot.customEntries)
            add(name + QStringLiteral("：") + text, lineFont, kSecondary);
        if (!shot.tags.isEmpty())
            add(tagsLine(shot), lineFont, kSecondary);
        qreal right = c.rowHeight;
        for (const Line &l : std::as_const(c.lines))
            right += 5 + l.text.height();
        // A card without images still reserves one box for the placeholder. Three boxes of 67.5
        // need 202.5 plus two gaps of 6, so 214.5; the taller column then sets the card's height.
        const int n = std::max(c.boxes, 1);
        const qreal left = n * page.box.height() + (n - 1) * 6;
        c.height = 14 + std::max(left, right) + 14;
        y += c.height;
        if (i + 1 < snapshot.shots.size())
            y += 1; // the rule between two cards
        page.cards.append(std::move(c));
    }
    y += 28;
    page.footer = TextBlock(L("Velotide · Korvana"), exportFont(10), pageWidth, Qt::AlignHCenter);
    page.footerY = y;
    y += page.footer.height() + 24;
    page.height = y;
    return page;
}

void drawRule(QPainter &p, qreal y)
{
    p.fillRect(QRectF(0, y, pageWidth, 1), kStroke);
}

// Draws the whole card at page coordinates, even when just part of it falls in the tile; the
// painter's clip cuts the rest. Its steps of 14, 6, 5 and 8 points mirror those in layOut.
void drawCard(QPainter &p, const Page &page, const Card &c, const QList<std::optional<QImage>> &images, bool last)
{
    const QSizeF box = page.box;
    if (c.boxes == 0) {
        const QRectF r(14, c.top + 14, box.width(), box.height());
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        p.fillPath(path, kSurfaceAlt);
        const TextBlock none(L("无参考图"), exportFont(9), r.width(), Qt::AlignHCenter);
        none.draw(p, r.x(), r.center().y() - none.height() / 2, kMuted);
    }
    for (int i = 0; i < c.boxes; ++i) {
        const QRectF r(14, c.top + 14 + i * (box.height() + 6), box.width(), box.height());
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        const std::optional<QImage> &image = i < images.size() ? images.at(i) : std::optional<QImage>();
        if (image && !image->isNull()) {
            p.save();
            // Intersecting keeps the tile's clip in force next to the rounded corners, and save
            // and restore stop the clip and the hint from reaching later drawing.
            p.setClipPath(path, Qt::IntersectClip);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, *image);
            p.restore();
        } else {
            p.fillPath(path, kSurfaceAlt);
        }
    }
    qreal y = c.top + 14;
    const qreal x = page.rightX;
    c.label.draw(p, x, y + (c.rowHeight - c.label.height()) / 2, kInk);
    const QRectF chip(x + c.labelWidth + 8, y + (c.rowHeight - c.chip.height()) / 2, c.chip.width(), c.chip.height());
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kSurfaceAlt);
    p.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
    p.restore();
    c.status.draw(p, chip.x() + 7, chip.y() + 2, kSecondary);
    y += c.rowHeight;
    for (const Line &l : c.lines) {
        y += 5;
        l.text.draw(p, x, y, l.colour);
        y += l.text.height();
    }
    if (!last)
        drawRule(p, c.top + c.height);
}

} // namespace layout

// Counts image paths without checking them, so a snapshot with unreadable images can give a taller
// page here than the rendered one.
double pageHeight(const StoryboardSnapshot &snapshot)
{
    return layout::layOut(snapshot, false).height;
}

} // namespace longimage

std::optional<QByteArray> renderLongStoryboardPng(const StoryboardSnapshot &snapshot)
{
    using namespace longimage;
    using namespace longimage::layout;
    const Page page = layOut(snapshot, true);
    const double h = page.height;
    if (!(h > 0))
        return std::nullopt;
    const double s = scaleFor(h);
    const qint64 width = qint64(std::ceil(pageWidth * s));
    const qint64 height = qint64(std::ceil(h * s));
    // The range check comes before the cast to int, and the product is computed in 64 bits, four
    // bytes per RGB32 pixel. A page of 10000 points at scale 3 is 1170 × 30000, or 140,400,000
    // bytes, in two tiles.
    if (height <= 0 || height > std::numeric_limits<int>::max() || width * height * 4 > bitmapByteLimit())
        return std::nullopt;
    QImage bitmap(int(width), int(height), QImage::Format_RGB32);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.fill(kBackground);

    // Images in drawing order, at the size they are drawn.
    const QSize pixels(int(std::ceil(page.box.width() * s)), int(std::ceil(page.box.height() * s)));
    QList<ImagePrefetcher::Job> jobs;
    // Queued in the order in which the tile loop takes results. Stopping at the box count keeps a
    // file that became readable after the layout from adding a job the card has no box for.
    for (qsizetype i = 0; i < page.cards.size(); ++i) {
        int shown = 0;
        for (const QString &path : snapshot.shots.at(i).imagePaths) {
            if (shown == page.cards.at(i).boxes)
                break;
            if (!readable(path))
                continue;
            jobs.append({path, pixels});
            ++shown;
        }
    }
    ImagePrefetcher prefetch(jobs);
    qsizetype nextJob = 0;
    // A card's results are taken from the prefetcher once and kept here until the tile in which
    // the card ends; taking them again would move nextJob on to another card's images.
    QHash<qsizetype, QList<std::optional<QImage>>> held; // cards drawn across two tiles
    qsizetype firstCard = 0;

    uchar *bits = bitmap.bits();
    const qsizetype bytesPerLine = bitmap.bytesPerLine();
    for (qint64 offset = 0; offset < height; offset += tileRows) {
        const int rows = int(std::min<qint64>(height - offset, tileRows));
        // A window on the bitmap's own rows: drawing into it draws into the bitmap.
        QImage tile(bits + offset * bytesPerLine, int(width), rows, bytesPerLine, QImage::Format_RGB32);
        // Each window is a QImage with a resolution of its own, so this is set per tile: 2835 dots
        // per metre is about 72 per inch, one dot per point before the painter's scale.
        tile.setDotsPerMeterX(2835);
        tile.setDotsPerMeterY(2835);
        // Back from rows to points: at scale 3 the second tile covers rows 15000 to 30000, which
        // is 5000 to 10000 on the page.
        const double top = offset / s;
        const double bottom = (offset + rows) / s;
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(s, s);
        p.translate(0, -top);
        p.setClipRect(QRectF(0, top, pageWidth, bottom - top));
        if (top < page.ruleY + 1) {
            page.title.draw(p, 16, 26, kInk);
            page.subtitle.draw(p, 16, 26 + page.title.height() + 4, kMuted);
            drawRule(p, page.ruleY);
        }
        for (qsizetype i = firstCard; i < page.cards.size(); ++i) {
            const Card &c = page.cards.at(i);
            if (c.top >= bottom)
                break;
            if (c.top + c.height + 1 <= top)
                continue;
            if (!held.contains(i)) {
                QList<std::optional<QImage>> images;
                for (int b = 0; b < c.boxes; ++b)
                    images.append(prefetch.take(nextJob++));
                held.insert(i, images);
            }
            drawCard(p, page, c, held.value(i), i + 1 == page.cards.size());
        }
        if (page.footerY < bottom && page.footerY + page.footer.height() > top)
            page.footer.draw(p, 0, page.footerY, kMuted);
        p.end();
        // Cards that ended in this tile are done with their images.
        while (firstCard < page.cards.size() && page.cards.at(firstCard).top + page.cards.at(firstCard).height + 1 <= bottom) {
            // The loop's test uses the same extent as the skip test above, rule included, so the
            // next tile, whose top equals this bottom, has no use for a card dropped here.
            held.remove(firstCard);
            ++firstCard;
        }
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A fast zlib level: the picture is mostly flat colour, so the file
    // grows little while encoding takes a fraction of the default time.
    writer.setQuality(80);
    if (!writer.write(bitmap))
        return std::nullopt;
    buffer.close();
    return png;
}

// The snapshot is taken by value because the coroutine outlives the call. Storage keys are awaited
// before the worker starts, as the renderer reads local files alone, and the shared pointer lets
// the job hold the snapshot without copying it.
QCoro::Task<std::optional<QByteArray>> exportLongStoryboardPng(StoryboardSnapshot snapshot)
{
    co_await fetchStorageKeys(snapshot.imagePaths());
    auto shared = std::make_shared<StoryboardSnapshot>(std::move(snapshot));
    const auto job = [shared] { return renderLongStoryboardPng(*shared); };
    std::optional<QByteArray> png = co_await foundation::runDetached(job, foundation::TaskPriority::UserInitiated);
    co_return png;
}

} // namespace exporting
