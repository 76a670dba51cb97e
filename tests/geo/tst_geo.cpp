// The map library offline: the Natural Earth reader (hand-made files and
// the installed layers), cutting shapes to a tile, tiles that show land,
// sea and borders where they are, the city gazetteer in the three
// interface languages, the offline search (a street offers its city) and
// reverse geocoding, the tile disk cache's bound, the services' settings
// and the services' answers.

#include "geo/BaseMap.h"
#include "geo/Gazetteer.h"
#include "geo/Geocoder.h"
#include "geo/MapStyle.h"
#include "geo/NaturalEarthFile.h"
#include "geo/OnlineConfig.h"
#include "geo/TileDiskCache.h"
#include "geo/TileRenderer.h"
#include "foundation/Settings.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace geo;

namespace {

// A file in the layers' format, written field by field.
class Pn2Writer
{
public:
    // The header takes six bytes: the version at 0, the leaf count at 1 to 4, the tag flag at 5.
    // refusesBrokenFiles_data() changes bytes by these positions, so a change here must be
    // followed there.
    Pn2Writer(quint32 leaves, bool tagged)
    {
        u8(2);
        u32(leaves);
        u8(tagged ? 1 : 0);
    }
    void u8(quint8 v) { m_bytes.append(char(v)); }
    // Numbers are written high byte first: 300 goes out as 1, 44.
    void u16(quint16 v) { u8(quint8(v >> 8)); u8(quint8(v)); }
    void u32(quint32 v) { u16(quint16(v >> 16)); u16(quint16(v)); }
    // Writes one leaf. The list is taken by value because its first point is removed below. It
    // must hold at least one point, and the others must lie within about one degree of the first,
    // since an offset is a signed byte and 127 / 120 is 1.058.
    void ring(quint8 kind, quint32 id, std::optional<quint8> tag, QList<QPointF> lonLat)
    {
        u8(kind);
        u32(id);
        // Members of a group carry no tag of their own; the group's tag is written once in its
        // head.
        if (tag)
            u8(*tag);
        // One anchor, the rest as offsets from it (1/120 degree).
        u32(1);
        const QPointF a = lonLat.takeFirst();
        // Latitude goes before longitude, the reverse of QPointF's x and y. A latitude of 40 is
        // stored as 4800, and even 180 degrees is 21600, which fits a signed 16-bit number.
        u16(quint16(qint16(std::lround(a.y() * 120))));
        u16(quint16(qint16(std::lround(a.x() * 120))));
        // The count leaves the anchor out: a ring of four points writes 3.
        u16(quint16(lonLat.size()));
        for (const QPointF &p : lonLat) {
            // Offsets are taken from the anchor, not from the point before. With the anchor (10,
            // 40), the point (11, 41) is written as 120, 120.
            u8(quint8(qint8(std::lround((p.y() - a.y()) * 120))));
            u8(quint8(qint8(std::lround((p.x() - a.x()) * 120))));
        }
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Whether a pixel is nearer the one colour than the other by its tint (blue
// against red), which the relief's light and shade leave as it is.
bool nearColour(QRgb pixel, const QColor &want, const QColor &other)
{
    // Adding the same amount to red and blue leaves their difference alone, which is why one
    // number is enough. Wanted and other colour must differ in it: on a tie the strict comparison
    // below gives false.
    const auto tint = [](int r, int b) { return b - r; };
    const int t = tint(qRed(pixel), qBlue(pixel));
    return std::abs(t - tint(want.red(), want.blue())) < std::abs(t - tint(other.red(), other.blue()));
}

// The pixel of a tile image at a coordinate (the tile must hold it).
QRgb pixelAt(const QImage &image, const TileId &tile, const GeoPoint &point)
{
    const QRectF w = tile.worldRect();
    // The distance from the tile's corner, as a share of the tile's width, is scaled to pixels. At
    // zoom 1 a tile is 0.5 wide: longitude 10 is x 0.5278 in the world, 0.0278 into the right-hand
    // tile, so pixel 14 of 256. The width serves both axes because tiles are square.
    const QPointF p = (mercator::world(point) - w.topLeft()) / w.width() * image.width();
    return image.pixel(int(p.x()), int(p.y()));
}

} // namespace

class TestGeo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other slots. When it fails, Qt Test skips them, so a machine without the
    // data gets one clear message instead of a failure in each map and city test.
    void initTestCase()
    {
        QVERIFY2(BaseMap::shared().isAvailable(), "the map data (Debian marble-qt-data) is not installed");
        QVERIFY2(Gazetteer::shared().isAvailable(), "the gazetteer (libgeonames) has no cities");
    }

    void readsTheFormat()
    {
        // A tagged file: a group (outer ring with a hole) and a line.
        Pn2Writer w(3, true);
        // Kind 4 opens a group: id, tag, then the number of members that follow. The group itself
        // is no leaf; the three in the header are its two rings and the line.
        w.u8(4);
        w.u32(1);
        w.u8(7); // tag of the group
        w.u8(2); // two members
        // Kind 2 is an outer ring and kind 3 a hole in it. The corners are multiples of 1/120
        // degree, so writing and reading loses nothing.
        w.ring(2, 1, std::nullopt, {{10, 40}, {11, 40}, {11, 41}, {10, 41}});
        w.ring(3, 1, std::nullopt, {{10.25, 40.25}, {10.5, 40.25}, {10.5, 40.5}});
        // Kind 0 is an open line. Its anchor is negative, stored as -120, -120, which fails if the
        // reader takes the 16 bits as unsigned.
        w.ring(0, 2, 3, {{-1, -1}, {-0.5, -0.75}});
        const auto shapes = NaturalEarthFile::read(w.bytes());
        QVERIFY(shapes);
        // Three leaves make two shapes, because the hole becomes a second part of its area.
        QCOMPARE(shapes->size(), 2);
        const Shape &area = shapes->at(0);
        QVERIFY(area.area);
        QCOMPARE(area.tag, quint8(7));
        QCOMPARE(area.parts.size(), 2);
        // Points come back as longitude, latitude. This one is the anchor (10, 40) plus offsets of
        // 120 / 120.
        QCOMPARE(area.parts.at(0).at(2), QPointF(11, 41));
        QCOMPARE(area.parts.at(1).at(1), QPointF(10.5, 40.25));
        const Shape &line = shapes->at(1);
        QVERIFY(!line.area);
        QCOMPARE(line.tag, quint8(3));
        QCOMPARE(line.parts.at(0).at(1), QPointF(-0.5, -0.75));
    }

    void refusesBrokenFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        Pn2Writer good(1, false);
        good.ring(0, 1, std::nullopt, {{0, 0}, {1, 1}});
        const QByteArray ok = good.bytes();
        // The lost byte is the longitude offset of the last point, so everything up to there still
        // reads well.
        QTest::newRow("cut short") << ok.left(ok.size() - 1);
        QByteArray version = ok;
        version[0] = 3;
        QTest::newRow("other version") << version;
        QByteArray count = ok;
        // Byte 4 is the low byte of the leaf count. The header now promises two leaves and the
        // data ends after one.
        count[4] = 2;
        QTest::newRow("leaf count") << count;
        Pn2Writer hole(1, false);
        // The ring is well formed in itself; what makes the file bad is that no outer ring comes
        // before it.
        hole.ring(3, 1, std::nullopt, {{0, 0}, {1, 1}, {1, 0}});
        QTest::newRow("hole without an area") << hole.bytes();
        QByteArray huge = ok;
        // Byte 11 follows the header (6), the kind (1) and the id (4), so it is the high byte of
        // the anchor count. The count becomes 0x7f000001, and the reader must refuse it.
        huge[11] = char(0x7f); // anchor count far past the file
        QTest::newRow("anchor count past the end") << huge;
        QTest::newRow("empty") << QByteArray();
    }

    void refusesBrokenFiles()
    {
        QFETCH(QByteArray, bytes);
        // One fault refuses the whole file; the shapes read before it are not handed out.
        QVERIFY(!NaturalEarthFile::read(bytes));
    }

    void installedLayersLoad()
    {
        const auto land = NaturalEarthFile::load(BaseMap::dataDirectory() + u'/' + BaseMap::fileName(BaseMap::Land));
        QVERIFY(land);
        QVERIFY(land->size() > 1000);
        // A null rectangle united with another gives the other, so the start value adds no point
        // at 0, 0.
        QRectF bounds;
        for (const Shape &s : *land)
            for (const QPolygonF &p : s.parts)
                bounds = bounds.united(p.boundingRect());
        // The extra 0.01 degree allows for rounding at the edges of the world.
        QVERIFY2(bounds.left() >= -180.01 && bounds.right() <= 180.01 && bounds.top() >= -90.01 && bounds.bottom() <= 90.01,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(bounds.left()).arg(bounds.right()).arg(bounds.top()).arg(bounds.bottom())));
        // The land must also reach both ends of the longitudes and the far south; top() is the
        // smallest y and so the southernmost latitude. Exchanged axes or a layer read in part
        // would fail here.
        QVERIFY(bounds.left() < -179 && bounds.right() > 179 && bounds.top() < -80);
        // Every layer reads.
        for (int l = 0; l < BaseMap::LayerCount; ++l)
            QVERIFY2(!BaseMap::shared().layer(BaseMap::Layer(l), 3)->features.isEmpty(),
                     qPrintable(BaseMap::fileName(BaseMap::Layer(l))));
    }

    void clipsShapesToTheTile()
    {
        const QRectF r(0, 0, 10, 10);
        // A square half outside keeps the inside half.
        const QPolygonF cut = TileRenderer::clipRing(QPolygonF{{-5, 2}, {5, 2}, {5, 8}, {-5, 8}}, r);
        // Two new corners appear where the square crosses x = 0, at y 2 and y 8, and the corners
        // at x = -5 are gone.
        QCOMPARE(cut.boundingRect(), QRectF(QPointF(0, 2), QPointF(5, 8)));
        QVERIFY(TileRenderer::clipRing(QPolygonF{{20, 20}, {30, 20}, {30, 30}}, r).isEmpty());
        // A line through the tile and out and in again: two pieces.
        const auto pieces = TileRenderer::clipLine(QPolygonF{{-5, 5}, {5, 5}, {5, 15}, {8, 15}, {8, 5}}, r);
        // The line leaves through the bottom at (5, 10), runs along y = 15 outside and returns at
        // (8, 10). Joining the pieces along the tile's edge would draw a stretch of line that does
        // not exist.
        QCOMPARE(pieces.size(), 2);
        QCOMPARE(pieces.at(0).first(), QPointF(0, 5));
        QCOMPARE(pieces.at(0).last(), QPointF(5, 10));
        QCOMPARE(pieces.at(1).first(), QPointF(8, 10));
        QCOMPARE(pieces.at(1).last(), QPointF(8, 5));
    }

    void tilesShowLandAndSea_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("land");
        // Every place is checked in both appearances, as their land and sea colours come from
        // different styles. The appearance is part of the row's name so that a failure tells which
        // one it was.
        for (bool dark : {false, true}) {
            const char *a = dark ? "dark" : "light";
            QTest::addRow("%s Sahara", a) << dark << 23.0 << 10.0 << true;
            QTest::addRow("%s Pacific", a) << dark << 0.0 << -140.0 << false;
            QTest::addRow("%s Henan", a) << dark << 34.0 << 113.0 << true;
            QTest::addRow("%s East China Sea", a) << dark << 29.0 << 125.0 << false;
            QTest::addRow("%s Brazil", a) << dark << -10.0 << -50.0 << true;
            // Water enclosed by land must have the sea's colour too.
            QTest::addRow("%s Caspian Sea", a) << dark << 42.0 << 50.5 << false;
        }
    }

    void tilesShowLandAndSea()
    {
        QFETCH(bool, dark);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, land);
        const MapStyle style = MapStyle::forAppearance(dark);
        // The first zoom at which the world is four tiles.
        const GeoPoint point{latitude, longitude};
        const QPointF w = mercator::world(point);
        // World coordinates run from 0 to 1, so at zoom 1 doubling and cutting them gives column
        // and row. The Sahara point has x 0.528 and lies north of the equator: column 1, row 0.
        const TileId tile{1, int(w.x() * 2), int(w.y() * 2)};
        const QImage image = TileRenderer::render(tile, style);
        QCOMPARE(image.size(), QSize(256, 256));
        // The tile was chosen from the same point, so the pixel is sure to lie inside the image.
        // The tests below ask which of the two colours is nearer, since relief shading keeps the
        // pixel from matching exactly.
        const QRgb px = pixelAt(image, tile, point);
        if (land)
            QVERIFY2(nearColour(px, style.land, style.sea), qPrintable(QColor(px).name()));
        else
            QVERIFY2(nearColour(px, style.sea, style.land), qPrintable(QColor(px).name()));
    }

    void tilesDrawBorders()
    {
        // Europe at zoom 3: country borders in their colour.
        const MapStyle style = MapStyle::light();
        // Column 4 and row 2 of 8 cover longitudes 0 to 45 east and latitudes from about 41 to
        // 66.5 north.
        const TileId tile{3, 4, 2};
        const QImage image = TileRenderer::render(tile, style);
        int border = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The differences of the three channels are added up, and a sum below 30 still
                // counts as the border colour, so slightly blended pixels are found as well.
                if (std::abs(c.red() - style.border.red()) + std::abs(c.green() - style.border.green())
                        + std::abs(c.blue() - style.border.blue()) < 30)
                    ++border;
            }
        QVERIFY2(border > 100, qPrintable(QString::number(border)));
    }

    void gazetteerFindsCities_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("timeZone");
        QTest::newRow("上海") << "上海" << "zh-Hans" << "上海" << "中国" << "Asia/Shanghai";
        QTest::newRow("巴黎") << "巴黎" << "zh-Hans" << "巴黎" << "法国" << "Europe/Paris";
        QTest::newRow("Paris in English") << "Paris" << "en" << "Paris" << "France" << "Europe/Paris";
        // The language of the query and that of the answer are independent: a Latin name finds the
        // city, which is then named in Chinese.
        QTest::newRow("Paris in Chinese") << "Paris" << "zh-Hans" << "巴黎" << "法国" << "Europe/Paris";
        QTest::newRow("台北 in Traditional") << "台北" << "zh-Hant" << "台北市" << "台灣" << "Asia/Taipei";
        // Names the library has only in Simplified script, in Traditional.
        QTest::newRow("巴黎 in Traditional") << "巴黎" << "zh-Hant" << "巴黎" << "法國" << "Europe/Paris";
        QTest::newRow("上海 in Traditional") << "上海" << "zh-Hant" << "上海" << "中國" << "Asia/Shanghai";
        // The typed text is shorter than the name shown, and both are in Traditional script.
        QTest::newRow("紐約 typed in Traditional") << "紐約" << "zh-Hant" << "紐約市" << "美國" << "America/New_York";
    }

    void gazetteerFindsCities()
    {
        QFETCH(QString, query);
        QFETCH(QString, language);
        const Gazetteer &g = Gazetteer::shared();
        // The search returns indices into the gazetteer, best match first. city() turns an index
        // into names, and the language is passed again there because the index carries none.
        const QList<int> found = g.search(query, language);
        QVERIFY(!found.isEmpty());
        const City c = g.city(found.first(), language);
        // QTEST compares with the column of the given name in the current row.
        QTEST(c.name, "name");
        QTEST(c.country, "country");
        QTEST(c.timeZone, "timeZone");
        // The process's own LANGUAGE is left as it was.
        QCOMPARE(qgetenv("LANGUAGE"), QByteArray("zh_CN"));
    }

    void gazetteerNearest()
    {
        const Gazetteer &g = Gazetteer::shared();
        const auto paris = g.nearest({48.86, 2.35}, 50);
        QVERIFY(paris);
        QCOMPARE(g.name(*paris, QStringLiteral("en")), QStringLiteral("Paris"));
        // With no city in reach the answer is none, not the nearest one however far away.
        QVERIFY(!g.nearest({0, -140}, 100)); // the middle of the Pacific
        // The most populous first, inside the box only.
        const QRectF china(mercator::world({45, 100}), mercator::world({20, 125}));
        const QList<int> big = g.citiesIn(china, 10000000, 3);
        QCOMPARE(big.size(), 3);
        QCOMPARE(g.name(big.first(), QStringLiteral("zh-Hans")), QStringLiteral("上海"));
        // Compares the counts with each other, not with fixed numbers, so new population figures
        // in the data do not matter here.
        QVERIFY(g.population(big.at(0)) >= g.population(big.at(1)));
    }

    // noStreetData is expected where the text is a street or begins with a city's name and goes
    // on. The place offered is then the city, which must not pass for the street itself.
    void offlineSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("nearLatitude");
        QTest::addColumn<double>("nearLongitude");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("noStreetData");
        QTest::newRow("city") << "上海" << "zh-Hans" << 0.0 << 0.0 << "上海" << false;
        QTest::newRow("another language's name") << "上海" << "en" << 0.0 << 0.0 << "Shanghai" << false;
        // The map is at Shanghai, yet the name decides: nearness must not outweigh a match.
        QTest::newRow("巴黎") << "巴黎" << "zh-Hans" << 31.23 << 121.47 << "巴黎" << false;
        // The text names no city, so the one nearest to the map is offered.
        QTest::newRow("street: the city near the map") << "武康路" << "zh-Hans" << 31.2304 << 121.4737 << "上海" << true;
        // The city at the start of the text wins over the map's position, which is in Paris here.
        QTest::newRow("street: the city it names") << "上海武康路" << "zh-Hans" << 48.86 << 2.35 << "上海" << true;
        QTest::newRow("street in English") << "Rue de Rivoli" << "en" << 48.86 << 2.35 << "Paris" << true;
        QTest::newRow("accented name") << "Zürich" << "en" << 0.0 << 0.0 << "Zurich" << false;
        QTest::newRow("accented name, in Chinese") << "Zürich" << "zh-Hans" << 0.0 << 0.0 << "苏黎世" << false;
        // The city's name is only the beginning of one long word, and its ü has to match as well.
        // The map's position at 0, 0 is of no help.
        QTest::newRow("street of an accented city") << "Zürichbergstrasse" << "en" << 0.0 << 0.0 << "Zurich" << true;
        QTest::newRow("Traditional: a city typed in Traditional")
            << "蘇黎世" << "zh-Hant" << 0.0 << 0.0 << "蘇黎世" << false;
        // The query may be in either script; the answer follows the interface language.
        QTest::newRow("Traditional: a city typed in Simplified")
            << "苏黎世" << "zh-Hant" << 0.0 << 0.0 << "蘇黎世" << false;
        QTest::newRow("Traditional: a street, the city near the map")
            << "武康路" << "zh-Hant" << 31.2304 << 121.4737 << "上海" << true;
    }

    void offlineSearch()
    {
        QFETCH(QString, query);
        QFETCH(QString, language);
        QFETCH(double, nearLatitude);
        QFETCH(double, nearLongitude);
        const SearchAnswer a = Geocoder::searchOffline(query, {nearLatitude, nearLongitude}, language);
        QVERIFY(!a.places.isEmpty());
        // Only the first place is compared; the list may hold more.
        QTEST(a.places.first().name, "first");
        QTEST(a.noStreetData, "noStreetData");
        QVERIFY(a.places.first().point.isValid());
        QVERIFY(!a.places.first().title.isEmpty());
        // Nothing at all for white space.
        QVERIFY(Geocoder::searchOffline(QStringLiteral("  "), {}, language).places.isEmpty());
    }

    // A text that begins with a name many cities share offers the best
    // known of them, not the first the city list holds.
    void offerOfASharedName_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("Paris, France") << "Paris, France" << "en" << 48.86 << 2.35;
        QTest::newRow("Paris, France in Chinese") << "Paris, France" << "zh-Hans" << 48.86 << 2.35;
        // The expected point is London in England; other cities share the name.
        QTest::newRow("a street of London") << "London Road 12" << "en" << 51.51 << -0.13;
    }

    void offerOfASharedName()
    {
        QFETCH(QString, query);
        QFETCH(QString, language);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const SearchAnswer a = Geocoder::searchOffline(query, {0, 0}, language);
        // The text goes on after the city's name, so even "Paris, France" counts as one without
        // street data.
        QVERIFY(a.noStreetData);
        QCOMPARE(a.places.size(), 1);
        // Tells cities of the same name apart by distance, 30 km being wide enough for different
        // ideas of a city's centre. On failure the title shows which one was offered.
        QVERIFY2(distanceKm(a.places.first().point, {latitude, longitude}) < 30, qPrintable(a.places.first().title));
    }

    void offlineReverse()
    {
        const auto mark = Geocoder::reverseOffline({31.2304, 121.4737}, QStringLiteral("zh-Hans"));
        QVERIFY(mark);
        // The offline data knows cities and no streets, so the city serves as both the locality
        // and the name.
        QCOMPARE(mark->locality, std::optional<QString>(QStringLiteral("上海")));
        QCOMPARE(mark->name, std::optional<QString>(QStringLiteral("上海")));
        QVERIFY(!Geocoder::reverseOffline({0, -140}, QStringLiteral("zh-Hans")));
    }

    void diskCacheKeepsItsBound()
    {
        QTemporaryDir dir;
        const QString tmpl = QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png");
        {
            // The bound is in bytes. Three tiles of 1000 fill it exactly, and none of them may be
            // dropped, so a size equal to the bound is still allowed.
            TileDiskCache cache(dir.path(), 3000);
            for (int x = 0; x < 3; ++x)
                cache.write(tmpl, {2, x, 0}, QByteArray(1000, char('a' + x)));
            QCOMPARE(cache.size(), 3000);
            // Reading (2,0,0) makes (2,1,0) the least recently used.
            QCOMPARE(cache.read(tmpl, {2, 0, 0}), std::optional<QByteArray>(QByteArray(1000, 'a')));
            // A fourth tile would make 4000 bytes, so one has to go: (2,1,0), because the read
            // above has renewed (2,0,0).
            cache.write(tmpl, {2, 3, 0}, QByteArray(1000, 'd'));
            QCOMPARE(cache.size(), 3000);
            QVERIFY(!cache.read(tmpl, {2, 1, 0}));
            QVERIFY(cache.read(tmpl, {2, 0, 0}));
            // Another server's tiles are its own.
            QVERIFY(!cache.read(QStringLiteral("https://other.example.org/{z}/{x}/{y}.png"), {2, 0, 0}));
            // Nothing for tiles outside the world.
            cache.write(tmpl, {2, 4, 0}, QByteArray(10, 'x'));
            // Zoom 2 has columns 0 to 3, so column 4 does not exist and the write must leave
            // nothing behind.
            QVERIFY(!cache.read(tmpl, {2, 4, 0}));
        }
        // A new cache over the same folder knows its files and their order
        // of use (the files' times): (2,2,0) is the oldest.
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-100);
        QDirIterator files(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            // setFileTime() needs an open file, and ReadWrite opens it without emptying it.
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The path ends in zoom/column/row, so the name of the file's folder is the column.
            const int x = QFileInfo(f).dir().dirName().toInt();
            // Column 2 gets the earliest time, then 3, then 0. Setting the times by hand gives a
            // clear order, where files written moments apart could share one.
            f.setFileTime(t0.addSecs(x == 2 ? 1 : x == 3 ? 2 : 3), QFileDevice::FileModificationTime);
        }
        // The folder holds 3000 bytes and the new bound is 2000, so the cache has to trim while it
        // is being built, before any write.
        TileDiskCache again(dir.path(), 2000);
        QCOMPARE(again.size(), 2000);
        QVERIFY(!again.read(tmpl, {2, 2, 0}));
        QVERIFY(again.read(tmpl, {2, 3, 0}));
        QVERIFY(again.read(tmpl, {2, 0, 0}));
        // Every file lies under the folder, named by numbers alone.
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(dir.path()).relativeFilePath(it.next());
            // The path is 24 lower-case hex digits, then zoom, column and row, without an
            // extension. No text of the server's address gets into it.
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{24}/\\d+/\\d+/\\d+$")).match(rel).hasMatch(), qPrintable(rel));
        }
    }

    void onlineConfig_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("url");
        QTest::newRow("xyz") << "https://t.example.org/{z}/{x}/{y}.png" << "https://t.example.org/3/5/2.png";
        // The places to fill in may stand in the query too, and plain http is accepted.
        QTest::newRow("query") << "http://127.0.0.1:8080/tiles?z={z}&x={x}&y={y}" << "http://127.0.0.1:8080/tiles?z=3&x=5&y=2";
        // Without {y} all rows of a column would share one address, so the template is refused as
        // a whole.
        QTest::newRow("no {y}") << "https://t.example.org/{z}/{x}.png" << "";
        QTest::newRow("file scheme") << "file:///tmp/{z}/{x}/{y}.png" << "";
        QTest::newRow("empty") << "" << "";
    }

    void onlineConfig()
    {
        QFETCH(QString, tmpl);
        QFETCH(QString, url);
        OnlineConfig c;
        c.tileTemplate = tmpl;
        // The arguments are zoom, column, row. None is turned into an empty QUrl, whose text
        // equals the empty expected value of the refused rows.
        QCOMPARE(c.tileUrl(3, 5, 2).value_or(QUrl()).toString(), url);
        // hasTiles() must agree with tileUrl(), so a template that can't give an address also
        // counts as no tile service.
        QCOMPARE(c.hasTiles(), !url.isEmpty());
    }

    void configFromSettings()
    {
        // Declared before the settings so that it is destroyed after them; the folder still exists
        // while they are being closed.
        QTemporaryDir dir;
        foundation::Settings settings(dir.filePath(QStringLiteral("d.json")));
        // Fresh settings name no tile service, so nothing goes online until one is entered.
        QVERIFY(!OnlineConfig::fromSettings(&settings).hasTiles());
        settings.setString(QLatin1String(OnlineConfig::tileUrlSetting), QStringLiteral(" https://t.example.org/{z}/{x}/{y}.png "));
        settings.setString(QLatin1String(OnlineConfig::geocoderUrlSetting), QStringLiteral("https://geo.example.org"));
        const OnlineConfig c = OnlineConfig::fromSettings(&settings);
        QVERIFY(c.hasTiles());
        QVERIFY(c.hasGeocoder());
        // The blanks around the stored text are gone.
        QCOMPARE(c.tileTemplate, QStringLiteral("https://t.example.org/{z}/{x}/{y}.png"));
    }

    void decodesServiceAnswers()
    {
        // Coordinates may come as texts or as numbers. The third entry has no readable latitude
        // and the fourth lies beyond 90 degrees; both are left out without spoiling the others.
        const auto places = Geocoder::decodeSearch(R"([
            {"lat": "31.2198", "lon": "121.4390", "name": "武康路", "display_name": "武康路, 徐汇区, 上海市, 中国"},
            {"lat": 48.85, "lon": 2.35, "display_name": "Paris, Île-de-France, France"},
            {"lat": "north", "lon": "1"},
            {"lat": "95", "lon": "1"}])");
        QVERIFY(places);
        QCOMPARE(places->size(), 2);
        QCOMPARE(places->at(0).name, QStringLiteral("武康路"));
        QCOMPARE(places->at(0).point, (GeoPoint{31.2198, 121.4390}));
        // This entry has no name, so the part of display_name before the first comma takes its
        // place.
        QCOMPARE(places->at(1).name, QStringLiteral("Paris"));
        // Valid JSON of the wrong kind, an object instead of a list, is a failure, which is
        // different from an empty list of places.
        QVERIFY(!Geocoder::decodeSearch("{}"));
        QVERIFY(!Geocoder::decodeSearch("not json"));

        const auto mark = Geocoder::decodeReverse(R"({"name": "", "address": {"road": "武康路", "house_number": "100号",
            "suburb": "湖南路街道", "city_district": "徐汇区", "city": "上海市"}})");
        QVERIFY(mark);
        QCOMPARE(mark->locality, std::optional<QString>(QStringLiteral("上海市")));
        // The address holds a suburb and a city_district; the district is the one used.
        QCOMPARE(mark->subLocality, std::optional<QString>(QStringLiteral("徐汇区")));
        QCOMPARE(mark->thoroughfare, std::optional<QString>(QStringLiteral("武康路")));
        // The empty name counts as missing and is built from road and house number, joined without
        // a blank.
        QCOMPARE(mark->name, std::optional<QString>(QStringLiteral("武康路100号")));
        QVERIFY(!Geocoder::decodeReverse(R"({"error": "Unable to geocode"})"));
        // An address without any fields gives none, not a place mark with nothing in it.
        QVERIFY(!Geocoder::decodeReverse(R"({"address": {}})"));
    }
};

// A QCoreApplication is enough because tiles are drawn into a QImage. Drawing text into them would
// need a QGuiApplication for the fonts.
QTEST_GUILESS_MAIN(TestGeo)
#include "tst_geo.moc"
