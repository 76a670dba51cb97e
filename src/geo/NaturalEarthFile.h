#pragma once

// Reader of the Natural Earth layers as Debian's map data packages install
// them (files "ne_50m_*.pn2"): a small big-endian binary format.
//
//   file    := version:u8 (2) leafCount:u32 tagged:u8 record*
//   record  := kind:u8 id:u32 [tag:u8, when tagged and at the top level]
//              ( kind 4: members:u8 record{members}        a group of parts
//              | kinds 0, 2, 3: anchors:u32 anchor{anchors} )
//   anchor  := lat:i16 lon:i16 n:u16 (dlat:i8 dlon:i8){n}
//
// Kind 0 is a line, 2 the outer ring of an area, 3 a hole in the area of the
// ring before it. Coordinates are in 1/120 of a degree; each anchor is
// followed by points given as offsets from that anchor. `tag` is a small
// class number some layers carry (a colour index of countries, a rank of
// province lines).
//
//   const auto shapes = NaturalEarthFile::load(dir + "/ne_50m_land.pn2");
//   if (!shapes) ...;   // missing, not this format, or cut short

#include <QByteArray>
#include <QList>
#include <QPolygonF>
#include <QString>

#include <optional>

namespace geo {

struct Shape
{
    // Points as (longitude, latitude) in degrees. An area: its outer rings
    // and holes (even-odd filling gives the area); a line: its parts.
    QList<QPolygonF> parts;
    bool area = false;
    quint8 tag = 0;
    quint32 id = 0;
};

class NaturalEarthFile
{
public:
    static constexpr qint64 maxFileSize = 32 * 1024 * 1024;
    static constexpr double unitsPerDegree = 120.0;

    static std::optional<QList<Shape>> read(const QByteArray &bytes);
    static std::optional<QList<Shape>> load(const QString &path);
};

} // namespace geo
