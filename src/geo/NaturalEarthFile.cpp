/*
 * Decodes binary map outlines into shapes made of rings in degrees. After a short header come
 * records up to the end of the bytes, each a ring or a group of further records, read recursively
 * through one cursor that only moves forward. Decoding is all or nothing: a malformed record or a
 * wrong total of rings rejects the input.
 */
#include "geo/NaturalEarthFile.h"

#include <QFile>
#include <QFileInfo>

namespace geo {

namespace {

// Reads big-endian values, so the bytes 01 02 give 258. The readers do not check bounds: call has
// first. The bytes are not owned and must outlive the cursor.
class Pn2Cursor
{
public:
    explicit Pn2Cursor(const QByteArray &b) : m_data(reinterpret_cast<const uchar *>(b.constData())), m_size(b.size()) {}

    bool has(qsizetype n) const { return n >= 0 && m_size - m_pos >= n; }
    qsizetype left() const { return m_size - m_pos; }
    quint8 u8() { return m_data[m_pos++]; }
    quint16 u16()
    {
        const quint16 v = quint16(m_data[m_pos] << 8 | m_data[m_pos + 1]);
        m_pos += 2;
        return v;
    }
    qint16 i16() { return qint16(u16()); }
    quint32 u32()
    {
        const quint32 v = quint32(m_data[m_pos]) << 24 | quint32(m_data[m_pos + 1]) << 16
            | quint32(m_data[m_pos + 2]) << 8 | quint32(m_data[m_pos + 3]);
        m_pos += 4;
        return v;
    }
    qint8 i8() { return qint8(u8()); }

private:
    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

enum Pn2Kind : quint8 { Pn2Line = 0, Pn2Outer = 2, Pn2Hole = 3, Pn2Group = 4 };

bool readPn2Ring(Pn2Cursor &c, QPolygonF &ring)
{
    if (!c.has(4))
        return false;
    const quint32 anchors = c.u32();
    // An anchor takes at least 6 bytes, so 20 bytes left can hold 3 at most; a larger count is
    // refused before the loop.
    if (qsizetype(anchors) > c.left() / 6)
        return false;
    constexpr double unit = 1.0 / NaturalEarthFile::unitsPerDegree;
    for (quint32 a = 0; a < anchors; ++a) {
        if (!c.has(6))
            return false;
        const int lat = c.i16();
        const int lon = c.i16();
        const quint16 n = c.u16();
        if (!c.has(qsizetype(n) * 2))
            return false;
        ring.append(QPointF(lon * unit, lat * unit));
        for (quint16 i = 0; i < n; ++i) {
            const int dlat = c.i8();
            const int dlon = c.i8();
            // Offsets count from the anchor, not from the previous point. The file stores latitude
            // first, while the point has longitude as x.
            ring.append(QPointF((lon + dlon) * unit, (lat + dlat) * unit));
        }
    }
    return true;
}

// One record into `shape` (a new shape at the top level). Returns false on
// anything out of the format.
bool readPn2Record(Pn2Cursor &c, bool tagged, int depth, QList<Shape> &out, quint32 &leaves)
{
    if (depth > 4 || !c.has(5))
        return false;
    const quint8 kind = c.u8();
    const quint32 id = c.u32();
    quint8 tag = 0;
    if (tagged && depth == 0) {
        if (!c.has(1))
            return false;
        tag = c.u8();
    }
    // Only a top-level record other than a hole starts a shape. Holes and group members join the
    // last one, and their own ids are dropped.
    if (depth == 0 && kind != Pn2Hole) {
        Shape s;
        s.id = id;
        s.tag = tag;
        out.append(s);
    }
    if (out.isEmpty())
        return false; // a hole with no area before it
    Shape &shape = out.last();
    switch (kind) {
    case Pn2Group: {
        if (!c.has(1))
            return false;
        const quint8 members = c.u8();
        for (quint8 i = 0; i < members; ++i)
            if (!readPn2Record(c, tagged, depth + 1, out, leaves))
                return false;
        return true;
    }
    case Pn2Line:
    case Pn2Outer:
    case Pn2Hole: {
        QPolygonF ring;
        if (!readPn2Ring(c, ring))
            return false;
        // Counted even when the ring is too short to keep, because the header's total is compared
        // with the rings read.
        ++leaves;
        shape.area = shape.area || kind != Pn2Line;
        if (ring.size() >= 2)
            shape.parts.append(std::move(ring));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::optional<QList<Shape>> NaturalEarthFile::read(const QByteArray &bytes)
{
    Pn2Cursor c(bytes);
    if (!c.has(6))
        return std::nullopt;
    const quint8 version = c.u8();
    const quint32 leafCount = c.u32();
    const quint8 tagged = c.u8();
    if (version != 2 || tagged > 1)
        return std::nullopt;
    QList<Shape> shapes;
    quint32 leaves = 0;
    while (c.left() > 0)
        if (!readPn2Record(c, tagged == 1, 0, shapes, leaves))
            return std::nullopt;
    // Catches input cut off exactly between two records, which the loop alone would accept.
    if (leaves != leafCount)
        return std::nullopt;
    return shapes;
}

std::optional<QList<Shape>> NaturalEarthFile::load(const QString &path)
{
    QFile f(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxFileSize || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return read(f.readAll());
}

} // namespace geo
