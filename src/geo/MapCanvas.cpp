/*
 * Draws a map view in layers: sea, tiles, city names, then the credit line. Positions go from
 * degrees to the projection's unit square and on to world pixels at a zoom, and are placed
 * relative to the view's centre. Tiles come from a whole zoom level and are scaled to the view's
 * fractional one. A tile that is not ready gets a substitute and makes the paint report itself
 * incomplete, so the caller can paint again. Drawn city names are cached between paints.
 */
#include "geo/MapCanvas.h"

#include "geo/Gazetteer.h"
#include "geo/TileProvider.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace geo {

namespace {

QPointF canvasWorldPixel(const GeoPoint &p, double zoom)
{
    return mercator::world(p) * mercator::worldPixels(zoom);
}

// A city's name drawn once (dot, haloed text) and then copied.
struct LabelSprite
{
    QImage image;
    QPointF dotOffset; // from the sprite's top left to the dot's centre
};

// The key holds all that changes the picture except the colours, for which the dark flag stands:
// two styles with the same flag share sprites. The returned reference is good only until a later
// call evicts the entry.
const LabelSprite &labelSprite(const QString &name, const MapStyle &style, const QFont &font, qreal dpr)
{
    static QCache<QString, LabelSprite> sprites(2000);
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(style.dark).arg(dpr).arg(font.key());
    if (const LabelSprite *hit = sprites.object(key))
        return *hit;
    const QFontMetricsF fm(font);
    const double textWidth = fm.horizontalAdvance(name);
    const QSizeF size(8 + textWidth + 4, fm.height() + 4);
    auto *sprite = new LabelSprite;
    // The extra pixel each way makes up for rounding: 60 × 18 at ratio 2 becomes 121 × 37. The
    // ratio is set before the painter opens, so the drawing below uses logical units.
    sprite->image = QImage((size * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    sprite->image.setDevicePixelRatio(dpr);
    sprite->image.fill(Qt::transparent);
    // With radius 2.5 and a pen 1 wide the dot spans 0.5 to 6.5, clear of the text that starts at
    // 8.
    sprite->dotOffset = QPointF(3.5, size.height() / 2);
    QPainter p(&sprite->image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(style.labelHalo, 1));
    p.setBrush(style.cityDot);
    p.drawEllipse(sprite->dotOffset, 2.5, 2.5);
    // The halo: the text in the halo's colour around it, then the text.
    p.setFont(font);
    const QPointF baseline(8, 2 + fm.ascent());
    QColor halo = style.labelHalo;
    // The eight copies overlap, and a translucent colour would build up unevenly where they do.
    halo.setAlpha(255);
    p.setPen(halo);
    for (const QPointF &d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1), QPointF(-1, -1),
                             QPointF(1, 1), QPointF(-1, 1), QPointF(1, -1)})
        p.drawText(baseline + d, name);
    p.setPen(style.labelText);
    p.drawText(baseline, name);
    p.end();
    // The cache takes ownership. An entry costs 1 of 2000, so the new one is not refused and the
    // pointer is still valid for the return.
    sprites.insert(key, sprite);
    return *sprite;
}

} // namespace

// Halves round up, so 13.4 uses the tiles of 13 and 13.5 those of 14.
int MapCanvas::tileZoom(double zoom)
{
    return std::clamp(int(std::lround(zoom)), 0, int(maxZoom));
}

// The first bound above the zoom decides: 5.5 gives 700000. From 9 on, zero admits cities of
// whatever size, and paint thins them by its count and overlap tests.
quint32 MapCanvas::labelPopulation(double zoom)
{
    if (zoom < 3)
        return 8000000;
    if (zoom < 4)
        return 3000000;
    if (zoom < 5)
        return 1500000;
    if (zoom < 6)
        return 700000;
    if (zoom < 7)
        return 300000;
    if (zoom < 8)
        return 150000;
    if (zoom < 9)
        return 60000;
    return 0;
}

QString MapCanvas::attribution(const TileProvider &tiles)
{
    if (!tiles.isOnline())
        return QStringLiteral("Natural Earth · GeoNames");
    const OnlineConfig c = tiles.config();
    if (!c.tileAttribution.isEmpty())
        return c.tileAttribution;
    return c.tileUrl(0, 0, 0).value_or(QUrl()).host();
}

// Both positions are taken at the view's own fractional zoom, so their difference is already in
// view pixels.
QPointF MapCanvas::pointOf(const View &view, const GeoPoint &point)
{
    const QPointF d = canvasWorldPixel(point, view.zoom) - canvasWorldPixel(view.center, view.zoom);
    return QPointF(view.size.width() / 2, view.size.height() / 2) + d;
}

// The inverse of pointOf. Above or below the square world y is held at its edge; x is passed on as
// it is, since the map repeats sideways.
GeoPoint MapCanvas::coordinateAt(const View &view, const QPointF &point)
{
    const QPointF offset = (point - QPointF(view.size.width() / 2, view.size.height() / 2)) / mercator::worldPixels(view.zoom);
    const QPointF w = mercator::world(view.center) + offset;
    return mercator::point(QPointF(w.x(), std::clamp(w.y(), 0.0, 1.0)));
}

// The painter's state is saved here and restored at the end, so a return added in between would
// leave the clip and pen changed for the caller.
bool MapCanvas::paint(QPainter &p, const View &view, const MapStyle &style, TileProvider &tiles, const Options &options)
{
    const QRectF area(QPointF(0, 0), view.size);
    p.save();
    p.setClipRect(area);
    p.fillRect(area, style.sea);
    const int tz = tileZoom(view.zoom);
    const int n = 1 << tz;
    // At zoom 13.4 the tiles of 13 are enlarged by 2^0.4, about 1.32; at 13.5 those of 14 shrink
    // to about 0.71.
    const double scale = std::exp2(view.zoom - tz); // tile pixels -> view pixels
    const QPointF centre = canvasWorldPixel(view.center, tz);
    // This corner is in pixels of the tile zoom, which is why view sizes are divided by scale here
    // and in the ranges below.
    const QPointF topLeft = centre - QPointF(view.size.width() / 2, view.size.height() / 2) / scale;
    const double span = mercator::tileSize * scale;
    // Columns may run below 0 or past n - 1, where the world repeats; rows are held within 0 to n
    // - 1 because it does not repeat vertically.
    const int x0 = int(std::floor(topLeft.x() / mercator::tileSize));
    const int y0 = std::max(0, int(std::floor(topLeft.y() / mercator::tileSize)));
    const int x1 = int(std::floor((topLeft.x() + view.size.width() / scale) / mercator::tileSize));
    const int y1 = std::min(n - 1, int(std::floor((topLeft.y() + view.size.height() / scale) / mercator::tileSize)));
    bool complete = true;
    p.setRenderHint(QPainter::SmoothPixmapTransform, std::fabs(scale - 1) > 1e-6);
    for (int ty = y0; ty <= y1; ++ty) {
        for (int tx = x0; tx <= x1; ++tx) {
            // Brings a repeated column into range: with n = 4, column -1 becomes 3. The sum is
            // needed because % keeps the sign in C++. The target below uses the unwrapped tx, so
            // each copy lands in its own place.
            const TileId id{tz, ((tx % n) + n) % n, ty};
            const QRectF target((tx * mercator::tileSize - topLeft.x()) * scale, (ty * mercator::tileSize - topLeft.y()) * scale,
                                span, span);
            // Whole device pixels, so that neighbours meet without a seam.
            const QRectF snapped(QPointF(std::floor(target.left()), std::floor(target.top())),
                                 QPointF(std::floor(target.right()), std::floor(target.bottom())));
            QImage image = options.synchronous ? tiles.tileNow(id, style, options.devicePixelRatio)
                                               : tiles.tile(id, style, options.devicePixelRatio);
            if (!image.isNull()) {
                p.drawImage(snapped, image);
                continue;
            }
            complete = false;
            // The nearest ready parent, enlarged.
            bool drawn = false;
            for (int up = 1; up <= 6 && tz - up >= 0 && !drawn; ++up) {
                const TileId parent{tz - up, id.x >> up, id.y >> up};
                const QImage pi = tiles.peek(parent, style, options.devicePixelRatio);
                if (pi.isNull())
                    continue;
                // A parent covers part × part tiles. For x = 13 and up = 2 the parent is column 3
                // and the tile is column 1 of its 4, which is 128 to 256 in an image 512 pixels
                // wide.
                const int part = 1 << up;
                const double size = pi.width() / double(part);
                const QRectF source((id.x % part) * size, (id.y % part) * size, size, size);
                p.drawImage(snapped, pi, source);
                drawn = true;
            }
            if (!drawn)
                p.fillRect(snapped, style.land);
        }
    }

    if (options.labels && !tiles.isOnline()) {
        const Gazetteer &g = Gazetteer::shared();
        const double worldPx = mercator::worldPixels(view.zoom);
        const QPointF c = mercator::world(view.center);
        const QRectF world(c.x() - view.size.width() / 2 / worldPx, c.y() - view.size.height() / 2 / worldPx,
                           view.size.width() / worldPx, view.size.height() / worldPx);
        const QList<int> cities = g.citiesIn(world.adjusted(-world.width() * 0.1, -world.height() * 0.1,
                                                            world.width() * 0.1, world.height() * 0.1),
                                             labelPopulation(view.zoom), 80);
        QList<QRectF> taken;
        int shown = 0;
        const QStringList names = g.names(cities, options.languageCode);
        for (qsizetype k = 0; k < cities.size(); ++k) {
            const int i = cities.at(k);
            if (shown >= 40)
                break;
            const QPointF w = mercator::world(g.position(i));
            // The copy of the world nearest the centre.
            const double dx = std::round(c.x() - w.x());
            // With the centre at x 0.99 and a city at 0.01, dx is 1 and the city is placed at
            // 1.01, just east of the centre instead of a world away.
            const QPointF at = QPointF(view.size.width() / 2, view.size.height() / 2) + (QPointF(w.x() + dx, w.y()) - c) * worldPx;
            const QString &name = names.at(k);
            if (name.isEmpty())
                continue;
            const LabelSprite &sprite = labelSprite(name, style, options.labelFont, options.devicePixelRatio);
            const QRectF box(at - sprite.dotOffset, sprite.image.deviceIndependentSize());
            if (!area.contains(box))
                continue;
            // First come, first placed: a later name that overlaps one already drawn is dropped,
            // so the order of the list decides. Skipped names do not count towards the 40.
            if (std::any_of(taken.cbegin(), taken.cend(), [&](const QRectF &r) { return r.intersects(box); }))
                continue;
            taken.append(box);
            ++shown;
            p.drawImage(box.topLeft(), sprite.image);
        }
    }

    if (options.attribution) {
        QFont f = options.labelFont;
        f.setPixelSize(9);
        f.setWeight(QFont::Normal);
        const QString text = attribution(tiles);
        const QFontMetricsF fm(f, p.device());
        const QRectF box(area.left(), area.bottom() - fm.height() - 2,
                         fm.horizontalAdvance(text) + 8, fm.height() + 2);
        QColor back = style.dark ? QColor(0, 0, 0, 120) : QColor(255, 255, 255, 160);
        p.fillRect(box, back);
        p.setFont(f);
        p.setPen(style.noticeText);
        p.drawText(box, Qt::AlignCenter, text);
    }
    p.restore();
    return complete;
}

} // namespace geo
