/*
 * Reads the layer files in the constructor, turning longitude and latitude into unit-square
 * coordinates, and leaves these sources unchanged afterwards. layer() scales a source to the
 * pixels of one zoom, drops parts too small to see, thins the others with simplifyLine() and keeps
 * the result in a slot per layer and zoom. The slots are the only data that changes after
 * construction, and one mutex guards them.
 */
#include "geo/BaseMap.h"

#include "geo/GeoPoint.h"
#include "geo/NaturalEarthFile.h"

#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace geo {

namespace {

// Douglas–Peucker on a polyline, keeping the ends.
QPolygonF simplifyLine(const QPolygonF &in, double tolerance)
{
    const int n = int(in.size());
    if (n <= 2)
        return in;
    std::vector<char> keep(size_t(n), 0);
    keep[0] = keep[size_t(n - 1)] = 1;
    std::vector<std::pair<int, int>> stack{{0, n - 1}};
    const double tol2 = tolerance * tolerance;
    // Each pair on the stack is a stretch whose two ends are already kept. Using a stack instead
    // of recursion keeps long coastlines from deepening the call stack.
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        const QPointF pa = in.at(a), pb = in.at(b);
        const QPointF d = pb - pa;
        const double len2 = d.x() * d.x() + d.y() * d.y();
        double worst = -1;
        int at = -1;
        for (int i = a + 1; i < b; ++i) {
            const QPointF v = in.at(i) - pa;
            double dist2;
            // Ends that coincide, as in a ring that repeats its first point, define no line, so
            // the distance to that point is used and the division by zero is avoided.
            if (len2 <= 0) {
                dist2 = v.x() * v.x() + v.y() * v.y();
            } else {
                // Cross product over length is the distance to the line through both ends. From
                // (0,0) to (4,0), the point (2,1) gives -4, and 16 / 16 = 1 exceeds 0.25
                // (tolerance 0.5 squared), so it is kept.
                const double cross = v.x() * d.y() - v.y() * d.x();
                dist2 = cross * cross / len2;
            }
            if (dist2 > worst) {
                worst = dist2;
                at = i;
            }
        }
        if (at >= 0 && worst > tol2) {
            keep[size_t(at)] = 1;
            stack.push_back({a, at});
            stack.push_back({at, b});
        }
    }
    QPolygonF out;
    out.reserve(n / 2);
    for (int i = 0; i < n; ++i)
        if (keep[size_t(i)])
            out.append(in.at(i));
    return out;
}

} // namespace

BaseMap &BaseMap::shared()
{
    // Never deleted, so the reference stays valid during static destruction.
    static BaseMap *m = new BaseMap(dataDirectory());
    return *m;
}

QString BaseMap::dataDirectory()
{
    const QString env = qEnvironmentVariable("KORVANA_MAP_DATA");
    return env.isEmpty() ? QStringLiteral("/usr/share/marble/data") : env;
}

QString BaseMap::fileName(Layer layer)
{
    switch (layer) {
    case Land: return QStringLiteral("naturalearth/ne_50m_land.pn2");
    case Glaciers: return QStringLiteral("naturalearth/ne_50m_glaciated_areas.pn2");
    case Urban: return QStringLiteral("naturalearth/ne_50m_urban_areas.pn2");
    case Lakes: return QStringLiteral("naturalearth/ne_50m_lakes.pn2");
    case Rivers: return QStringLiteral("naturalearth/ne_50m_rivers_lake_centerlines.pn2");
    case Provinces: return QStringLiteral("naturalearth/ne_50m_admin_1_states_provinces_lines.pn2");
    case Borders: return QStringLiteral("naturalearth/ne_50m_admin_0_boundary_lines_land.pn2");
    case Coast: return QStringLiteral("naturalearth/ne_50m_coastline.pn2");
    case LayerCount: break;
    }
    return {};
}

BaseMap::BaseMap(const QString &dataDirectory)
{
    for (int l = 0; l < LayerCount; ++l) {
        const auto shapes = NaturalEarthFile::load(dataDirectory + u'/' + fileName(Layer(l)));
        // A layer that cannot be loaded keeps an empty source; layer() then returns a result
        // without features, not null.
        if (!shapes)
            continue;
        Source &src = m_sources[size_t(l)];
        for (const Shape &s : *shapes) {
            QList<QPolygonF> parts;
            parts.reserve(s.parts.size());
            for (const QPolygonF &ring : s.parts) {
                QPolygonF projected;
                projected.reserve(ring.size());
                for (const QPointF &p : ring)
                    projected.append(mercator::world({p.y(), p.x()}));
                parts.append(std::move(projected));
            }
            src.area = src.area || s.area;
            src.shapes.append(std::move(parts));
            // Must grow in step with shapes, since layer() pairs the two by index.
            src.tags.append(s.tag);
        }
        if (l == Land)
            m_available = !src.shapes.isEmpty();
    }
}

std::shared_ptr<const BaseMap::ZoomLayer> BaseMap::layer(Layer layer, int zoom) const
{
    zoom = std::clamp(zoom, 0, maxGeometryZoom);
    // Held while building too: a second thread asking for the same slot waits and shares the
    // result instead of making it again.
    QMutexLocker lock(&m_mutex);
    auto &slot = m_zooms[size_t(layer)][size_t(zoom)];
    if (slot)
        return slot;
    const Source &src = m_sources[size_t(layer)];
    auto out = std::make_shared<ZoomLayer>();
    out->zoom = zoom;
    out->area = src.area;
    const double scale = mercator::worldPixels(zoom);
    const double tolerance = 0.5;
    for (qsizetype s = 0; s < src.shapes.size(); ++s) {
        Feature f;
        f.tag = src.tags.at(s);
        for (const QPolygonF &part : src.shapes.at(s)) {
            QPolygonF px;
            px.reserve(part.size());
            for (const QPointF &p : part)
                px.append(p * scale);
            const QRectF b = px.boundingRect();
            // Too small to show at this zoom.
            if (b.width() < 0.75 && b.height() < 0.75)
                continue;
            QPolygonF simple = simplifyLine(px, tolerance);
            // A ring thinned down to its two ends encloses nothing, whereas two points still make
            // a line.
            if (simple.size() < (src.area ? 3 : 2))
                continue;
            f.bounds = f.bounds.isNull() ? b : f.bounds.united(b);
            f.partBounds.append(b);
            f.parts.append(std::move(simple));
        }
        if (f.parts.isEmpty())
            continue;
        out->features.append(std::move(f));
    }
    slot = out;
    return slot;
}

} // namespace geo
