/*
 * Computes hill shading for a map tile by sampling elevation tiles in the plate carrée projection
 * and lighting the slopes between neighbouring samples. shade() picks a model level for the zoom,
 * maps each output pixel back to the model, and gets its data through demTile(), which decodes
 * files and keeps them in a cache. The directory and the availability flag are set once in the
 * constructor; the cache changes afterwards and is guarded by the mutex, so several threads may
 * shade tiles at the same time.
 */
#include "geo/Relief.h"

#include "geo/BaseMap.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <deque>

namespace geo {

Relief &Relief::shared()
{
    // Allocated and not deleted, so no destructor runs at exit while a worker may still be
    // shading.
    static Relief *r = new Relief(BaseMap::dataDirectory() + QStringLiteral("/maps/earth/srtm"));
    return *r;
}

Relief::Relief(const QString &dataDirectory) : m_dir(dataDirectory)
{
    m_tiles.setMaxCost(48 * 1024); // KiB
    // One probe stands for the whole data set; a single tile absent later reads as elevation 0.
    m_available = QFileInfo(m_dir + QStringLiteral("/0/000000/000000_000000.jpg")).isFile();
}

double Relief::strength(int zoom)
{
    if (zoom <= 3)
        return 0.7;
    if (zoom == 4)
        return 0.6;
    if (zoom == 5)
        return 0.45;
    if (zoom == 6)
        return 0.3;
    // Zero makes shade() return a null image, which ends the relief above zoom 6.
    return 0;
}

QImage Relief::demTile(int level, int row, int column) const
{
    // Level in the top bits, then 12 bits each for row and column. The deepest level, 3, has 8
    // rows and 16 columns, so the fields cannot overlap.
    const quint32 key = quint32(level) << 24 | quint32(row) << 12 | quint32(column);
    {
        QMutexLocker lock(&m_mutex);
        // The image is copied while the lock is held, because an insert by another thread may
        // evict the cached object.
        if (const QImage *hit = m_tiles.object(key))
            return *hit;
    }
    // Level 2, row 3, column 5 gives "2/000003/000003_000005.jpg" under the data directory.
    const QString path = QStringLiteral("%1/%2/%3/%3_%4.jpg")
                             .arg(m_dir)
                             .arg(level)
                             .arg(row, 6, 10, QLatin1Char('0'))
                             .arg(column, 6, 10, QLatin1Char('0'));
    QImageReader reader(path);
    QImage image;
    if (reader.size() == QSize(demTileSize, demTileSize))
        image = reader.read().convertToFormat(QImage::Format_Grayscale8);
    if (image.size() != QSize(demTileSize, demTileSize))
        image = QImage();
    // Decoding ran without the lock, so two threads may load the same tile and the later insert
    // replaces the earlier. A null image is stored too, at cost 1, which saves trying a bad file
    // again while the entry lasts.
    QMutexLocker lock(&m_mutex);
    m_tiles.insert(key, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
    return image;
}

QImage Relief::shade(const TileId &tile, int pixels, const QColor &shadow, const QColor &light) const
{
    const double strengthHere = strength(tile.z);
    if (!m_available || strengthHere <= 0 || pixels <= 0 || !tile.isValid())
        return {};
    // Zooms 0 to 2 use level 0, zoom 4 uses level 2 (8 by 4 tiles, 5400 by 2700 pixels), and zooms
    // 5 and 6 share level 3.
    const int level = std::clamp(tile.z - 2, 0, maxLevel);
    const int columns = 2 << level, rows = 1 << level;
    const double demWidth = double(columns) * demTileSize, demHeight = double(rows) * demTileSize;

    // Elevation at a point of the model (bilinear), with tiles fetched as needed.
    struct Fetched
    {
        int row = -1, column = -1;
        QImage image;
    };
    std::deque<Fetched> fetched; // references stay valid as it grows
    // Keeps the tiles of this call at hand, so the many samples per pixel need neither the lock
    // nor the cache.
    const auto image = [&](int row, int column) -> const QImage & {
        for (const Fetched &f : fetched)
            if (f.row == row && f.column == column)
                return f.image;
        fetched.push_back({row, column, demTile(level, row, column)});
        return fetched.back().image;
    };
    const auto sample = [&](double u, double v) -> double {
        // Stops short of the last row so that y0 + 1 still exists: with 675 rows v ends at
        // 673.999, y0 at 673 and y0 + 1 at 674.
        v = std::clamp(v, 0.0, demHeight - 1.001);
        // Longitude wraps round the globe. fmod keeps the sign, hence the correction for negative
        // values; x0 + 1 may still equal the width and is wrapped in at().
        u = std::fmod(u, demWidth);
        if (u < 0)
            u += demWidth;
        const int x0 = int(u), y0 = int(v);
        const double fx = u - x0, fy = v - y0;
        const auto at = [&](int x, int y) -> double {
            x = (x + int(demWidth)) % int(demWidth);
            const QImage &img = image(y / demTileSize, x / demTileSize);
            if (img.isNull())
                return 0;
            return img.constScanLine(y % demTileSize)[x % demTileSize];
        };
        const double a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    };

    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    const QRectF w = tile.worldRect();
    // Light from the north west, 45° up.
    const double lx = -0.5, ly = -0.5, lz = 0.7071;
    // Slopes over a baseline of about two output pixels (which also smooths
    // the model's JPEG blocks); elevation steps per model pixel read as slope.
    const double modelPerPixel = demWidth / mercator::worldPixels(tile.z);
    const int sr = shadow.red(), sg = shadow.green(), sb = shadow.blue();
    const int lr = light.red(), lg = light.green(), lb = light.blue();
    for (int py = 0; py < pixels; ++py) {
        const double wy = w.top() + (py + 0.5) / pixels * w.height();
        const double lat = mercator::point({0, wy}).latitude;
        // Model rows run evenly from latitude 90 at the top to -90 at the bottom, so the row
        // follows from the latitude and is constant along an output line.
        const double v = (90.0 - lat) / 180.0 * demHeight;
        // Mercator stretches the high latitudes: fewer model pixels per pixel there.
        const double step = std::max(1.5, 2.0 * modelPerPixel * std::cos(lat * M_PI / 180));
        // The samples lie 2 * step apart, so dividing by step keeps the shading comparable between
        // wide and narrow baselines.
        const double exaggeration = 0.25 / step;
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(py));
        for (int px = 0; px < pixels; ++px) {
            const double wx = w.left() + (px + 0.5) / pixels * w.width();
            const double u = wx * demWidth;
            const double dx = (sample(u + step, v) - sample(u - step, v)) * exaggeration;
            const double dy = (sample(u, v + step) - sample(u, v - step)) * exaggeration;
            const double nx = -dx, ny = -dy, nz = 2.0;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            const double lit = (nx * lx + ny * ly + nz * lz) / len; // flat: lz
            // Flat ground has the normal (0, 0, 2) and lit equals lz, so delta is 0 and the pixel
            // is transparent. A slope facing the light gives a positive delta, one facing away a
            // negative.
            const double delta = (lit - lz) * strengthHere;
            if (delta < 0) {
                const int a = std::min(90, int(-delta * 200));
                // The format is premultiplied, so each channel is scaled by the alpha: white at
                // alpha 50 is stored as 50, 50, 50, 50.
                line[px] = qRgba(sr * a / 255, sg * a / 255, sb * a / 255, a);
            } else {
                const int a = std::min(50, int(delta * 150));
                line[px] = qRgba(lr * a / 255, lg * a / 255, lb * a / 255, a);
            }
        }
    }
    return out;
}

} // namespace geo
