/*
 * Draws one map tile from the base map's vector layers, in logical coordinates from 0 to the tile
 * size. render() prepares an image and calls paint(), which can also draw straight into a caller's
 * painter. paint() moves each feature from layer pixels to tile pixels, clips it slightly outside
 * the tile with clipRing() for areas or clipLine() for lines, and paints the layers from bottom to
 * top. The order of the layers matters, since later ones cover earlier ones. The functions keep no
 * state between calls, so tiles can be rendered on several threads.
 */
#include "geo/TileRenderer.h"

#include "geo/BaseMap.h"
#include "geo/Gazetteer.h"
#include "geo/Relief.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace geo {

namespace {

enum class ClipEdge { Left, Right, Top, Bottom };

bool insideEdge(const QPointF &p, ClipEdge e, const QRectF &r)
{
    switch (e) {
    case ClipEdge::Left: return p.x() >= r.left();
    case ClipEdge::Right: return p.x() <= r.right();
    case ClipEdge::Top: return p.y() >= r.top();
    case ClipEdge::Bottom: return p.y() <= r.bottom();
    }
    return true;
}

// Called for points on opposite sides of the edge, so the coordinates differ and the division is
// defined. With the left edge at 0, a.x = -10 and b.x = 30, t is 10 / 40 = 0.25.
QPointF crossEdge(const QPointF &a, const QPointF &b, ClipEdge e, const QRectF &r)
{
    double t = 0;
    switch (e) {
    case ClipEdge::Left: t = (r.left() - a.x()) / (b.x() - a.x()); break;
    case ClipEdge::Right: t = (r.right() - a.x()) / (b.x() - a.x()); break;
    case ClipEdge::Top: t = (r.top() - a.y()) / (b.y() - a.y()); break;
    case ClipEdge::Bottom: t = (r.bottom() - a.y()) / (b.y() - a.y()); break;
    }
    return a + (b - a) * t;
}

// The stroke widths of the lines per zoom (logical pixels).
double lineWidth(BaseMap::Layer layer, int z)
{
    switch (layer) {
    case BaseMap::Rivers: return z < 4 ? 0.5 : z < 7 ? 0.8 : 1.3;
    case BaseMap::Provinces: return z < 5 ? 0.5 : 0.8;
    case BaseMap::Borders: return z < 3 ? 0.7 : z < 6 ? 1.0 : 1.5;
    case BaseMap::Coast: return z < 4 ? 0.5 : 0.8;
    default: return 1;
    }
}

} // namespace

// Sutherland–Hodgman: the ring is cut by one edge after the other, each pass working on the result
// of the last. A ring that leaves and re-enters the rectangle stays one polygon with connecting
// runs along the border. That is fine for filling, but would show as false lines if stroked, so
// outlines go through clipLine().
QPolygonF TileRenderer::clipRing(const QPolygonF &ring, const QRectF &rect)
{
    QPolygonF out = ring;
    for (ClipEdge e : {ClipEdge::Left, ClipEdge::Right, ClipEdge::Top, ClipEdge::Bottom}) {
        if (out.isEmpty())
            break;
        const QPolygonF in = out;
        out.clear();
        out.reserve(in.size());
        // Starting from the last point includes the closing segment, so the ring need not repeat
        // its first point.
        QPointF prev = in.last();
        bool prevIn = insideEdge(prev, e, rect);
        for (const QPointF &cur : in) {
            const bool curIn = insideEdge(cur, e, rect);
            if (curIn) {
                if (!prevIn)
                    out.append(crossEdge(prev, cur, e, rect));
                out.append(cur);
            } else if (prevIn) {
                out.append(crossEdge(prev, cur, e, rect));
            }
            prev = cur;
            prevIn = curIn;
        }
    }
    return out;
}

QList<QPolygonF> TileRenderer::clipLine(const QPolygonF &line, const QRectF &rect)
{
    // Liang–Barsky per segment, joining runs that stay inside.
    QList<QPolygonF> pieces;
    QPolygonF current;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QPointF a = line.at(i - 1), b = line.at(i);
        const QPointF d = b - a;
        double t0 = 0, t1 = 1;
        // Each p and q pair is one edge of the rectangle, and the part inside satisfies t * p <=
        // q. For a rectangle from 0 to 10 and a segment from (-10, 5) to (30, 5), the left edge
        // gives t0 = 10/40 = 0.25 and the right edge t1 = 20/40 = 0.5, which leaves (0, 5) to (10,
        // 5).
        const double p[4] = {-d.x(), d.x(), -d.y(), d.y()};
        const double q[4] = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(), rect.bottom() - a.y()};
        bool visible = true;
        for (int k = 0; k < 4 && visible; ++k) {
            // Parallel to this edge: there is no crossing to compute, and the segment is either
            // wholly outside it or not limited by it.
            if (p[k] == 0) {
                if (q[k] < 0)
                    visible = false;
            } else {
                const double t = q[k] / p[k];
                if (p[k] < 0)
                    t0 = std::max(t0, t);
                else
                    t1 = std::min(t1, t);
                if (t0 > t1)
                    visible = false;
            }
        }
        if (!visible) {
            if (current.size() >= 2)
                pieces.append(current);
            current.clear();
            continue;
        }
        const QPointF from = a + d * t0, to = a + d * t1;
        // t0 > 0 means the line enters the rectangle here, so a new piece begins. Otherwise the
        // segment starts where the previous one ended and that point is already in the piece.
        if (current.isEmpty() || t0 > 0) {
            if (current.size() >= 2)
                pieces.append(current);
            current = QPolygonF{from};
        }
        current.append(to);
        // The line leaves the rectangle within this segment. Closing the piece keeps the exit from
        // being joined to the next entry by a line that is not on the map.
        if (t1 < 1) {
            pieces.append(current);
            current.clear();
        }
    }
    if (current.size() >= 2)
        pieces.append(current);
    return pieces;
}

QImage TileRenderer::render(const TileId &tile, const MapStyle &style, qreal dpr, bool cityDots, const BaseMap *map)
{
    // At a pixel ratio of 1.5 a tile of 256 logical pixels becomes 384 pixels wide; drawing stays
    // in logical pixels.
    const int px = int(std::lround(mercator::tileSize * dpr));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    // The new image has undefined contents, and paint() covers all of it with the sea colour
    // first.
    paint(p, tile, style, map);
    if (cityDots) {
        const Gazetteer &g = Gazetteer::shared();
        // The further out, the larger a city must be to get a dot: 300000 people at zooms 5 and 6,
        // any size from zoom 9.
        const quint32 minPopulation = tile.z < 3 ? 5000000 : tile.z < 5 ? 1000000 : tile.z < 7 ? 300000 : tile.z < 9 ? 80000 : 0;
        const QRectF w = tile.worldRect();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(style.labelHalo, 1));
        p.setBrush(style.cityDot);
        for (int i : g.citiesIn(w, minPopulation, 200)) {
            const QPointF c = mercator::world(g.position(i));
            // Both the city and the tile's rectangle are in world coordinates; the offset within
            // the tile is scaled up to logical pixels.
            const QPointF at((c.x() - w.left()) / w.width() * mercator::tileSize,
                             (c.y() - w.top()) / w.height() * mercator::tileSize);
            p.drawEllipse(at, 2.5, 2.5);
        }
    }
    p.end();
    return image;
}

void TileRenderer::paint(QPainter &p, const TileId &tile, const MapStyle &style, const BaseMap *map)
{
    const BaseMap &m = map ? *map : BaseMap::shared();
    const QRectF tileRect(0, 0, mercator::tileSize, mercator::tileSize);
    // Clip, pen, brush and hints are changed below, so the caller's painter gets its state back at
    // the end.
    p.save();
    p.setClipRect(tileRect);
    p.fillRect(tileRect, style.sea);
    p.setRenderHint(QPainter::Antialiasing);
    // Beyond the deepest geometry the same shapes are enlarged. Two zooms deeper the scale is 4,
    // and the layer point (100, 50) lands at (400, 200) less the origin, which is (144, 200) in
    // tile (1, 0).
    const int gz = std::min(tile.z, BaseMap::maxGeometryZoom);
    // Layer pixels (of zoom gz) to tile pixels: scale, then shift.
    const double scale = std::exp2(tile.z - gz);
    const QPointF origin(double(tile.x) * mercator::tileSize, double(tile.y) * mercator::tileSize);
    const auto toTile = [&](const QPolygonF &in, QPolygonF &out) {
        out.resize(in.size());
        for (qsizetype i = 0; i < in.size(); ++i)
            out[i] = in.at(i) * scale - origin;
    };
    QPainterPath landPath;
    const auto fill = [&](BaseMap::Layer layer, const QColor &colour) {
        const auto l = m.layer(layer, gz);
        // Two pixels beyond the tile, so the artificial edges made by clipping and their
        // antialiasing fall outside the visible part.
        const QRectF cut = tileRect.adjusted(-2, -2, 2, 2);
        // The clip rectangle taken back to layer pixels, so that features and parts out of reach
        // are skipped before their points are converted. At scale 4 and origin 256 it starts at
        // 63.5 and is 65 wide.
        const QRectF reach(origin / scale + cut.topLeft() / scale, cut.size() / scale);
        QPolygonF local;
        for (const BaseMap::Feature &f : l->features) {
            if (!f.bounds.intersects(reach))
                continue;
            QPainterPath path;
            // Outer rings and holes of a feature go into one path, and the odd-even rule leaves
            // the holes unpainted.
            path.setFillRule(Qt::OddEvenFill);
            for (qsizetype i = 0; i < f.parts.size(); ++i) {
                if (!f.partBounds.at(i).intersects(reach))
                    continue;
                toTile(f.parts.at(i), local);
                const QPolygonF clipped = clipRing(local, cut);
                if (clipped.size() >= 3)
                    path.addPolygon(clipped);
            }
            if (path.isEmpty())
                continue;
            p.fillPath(path, colour);
            // The land outline is collected while it is painted, since it later limits the relief.
            // Land therefore has to be filled before the shading is drawn.
            if (layer == BaseMap::Land)
                landPath.addPath(path);
        }
    };
    const auto stroke = [&](BaseMap::Layer layer, const QPen &pen, int minTag = 0) {
        const auto l = m.layer(layer, gz);
        // Wider than the pen, so the cut ends of a line, their caps included, are not seen at the
        // tile's edge.
        const double margin = pen.widthF() + 2;
        const QRectF cut = tileRect.adjusted(-margin, -margin, margin, margin);
        const QRectF reach(origin / scale + cut.topLeft() / scale, cut.size() / scale);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPolygonF local;
        for (const BaseMap::Feature &f : l->features) {
            if (f.tag < minTag || !f.bounds.intersects(reach))
                continue;
            for (qsizetype i = 0; i < f.parts.size(); ++i) {
                if (!f.partBounds.at(i).intersects(reach))
                    continue;
                toTile(f.parts.at(i), local);
                // A ring in an area layer needs its closing segment for the outline; clipLine()
                // does not add one.
                if (l->area)
                    local.append(local.first());
                for (const QPolygonF &piece : clipLine(local, cut))
                    p.drawPolyline(piece);
            }
        }
    };

    fill(BaseMap::Land, style.land);
    // Computed at the device's resolution, but with no fewer pixels than the logical tile size.
    // The result is null above the relief zooms or without elevation data, and the land then stays
    // plain.
    const QImage shade = Relief::shared().shade(tile, int(std::lround(mercator::tileSize * std::max(1.0, p.device()->devicePixelRatioF()))), style.relief, style.reliefLight);
    if (!shade.isNull() && !landPath.isEmpty()) {
        // Relief of the land only: the sea floor stays flat.
        p.save();
        landPath.setFillRule(Qt::OddEvenFill);
        p.setClipPath(landPath, Qt::IntersectClip);
        p.drawImage(tileRect, shade);
        p.restore();
    }
    if (tile.z >= 2)
        fill(BaseMap::Glaciers, style.glacier);
    if (tile.z >= 4)
        fill(BaseMap::Urban, style.urban);
    // Lakes are painted after the relief and in the sea colour, so the shading of the land does
    // not show on the water.
    fill(BaseMap::Lakes, style.sea);
    if (tile.z >= 3)
        stroke(BaseMap::Rivers, QPen(style.river, lineWidth(BaseMap::Rivers, tile.z), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (tile.z >= 3) {
        QPen pen(style.province, lineWidth(BaseMap::Provinces, tile.z), Qt::DashLine, Qt::FlatCap, Qt::RoundJoin);
        // Qt measures dashes in pen widths: at width 0.5 the dash is 2 pixels and the gap 1.5, at
        // 0.8 they are 3.2 and 2.4.
        pen.setDashPattern({4, 3});
        stroke(BaseMap::Provinces, pen);
    }
    stroke(BaseMap::Coast, QPen(style.coast, lineWidth(BaseMap::Coast, tile.z), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Borders come last, so rivers, province lines and the coast do not cover them.
    stroke(BaseMap::Borders, QPen(style.border, lineWidth(BaseMap::Borders, tile.z), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

} // namespace geo
