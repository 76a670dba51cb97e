// The map library's online road against the local backend's stand-ins
// (KORVANA_TEST_NEEDS_BACKEND): tiles fetched from the XYZ tile server,
// kept in the disk cache and served from it the next time, a tile the
// server does not have replaced by the offline one; search and reverse
// geocoding answered by the geocoding service, and the offline answers
// when the service cannot be reached.

#include "geo/Geocoder.h"
#include "geo/MapStyle.h"
#include "geo/TileDiskCache.h"
#include "geo/TileProvider.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace geo;

namespace {

// An absent "api" entry becomes an empty string, which is how initTestCase recognises a run
// without the backend.
QString api()
{
    return testsupport::backendFixture().value(QLatin1String("api")).toString();
}

// Tiles and geocoding hang off the same base address. The braces in the template stay as literal
// text here; the provider fills them in for each tile.
OnlineConfig standIn()
{
    OnlineConfig c;
    c.tileTemplate = api() + QStringLiteral("/tiles/{z}/{x}/{y}.png");
    c.tileAttribution = QStringLiteral("local tiles");
    c.geocoderUrl = api() + QStringLiteral("/geocoding");
    return c;
}

// Asks once to start the load, then up to 100 rounds of 200 ms, so about 20 seconds at most. A
// null result means that time ran out, and callers have to check for it.
QImage waitForTile(TileProvider &tiles, const TileId &id, const MapStyle &style)
{
    QImage image = tiles.tile(id, style, 1);
    QSignalSpy ready(&tiles, &TileProvider::tileReady);
    for (int i = 0; i < 100 && image.isNull(); ++i) {
        // The result of the wait is ignored on purpose: the signal may concern another tile, or
        // may have come before the spy existed. Asking again after each round covers both cases at
        // the cost of one pause.
        ready.wait(200);
        image = tiles.tile(id, style, 1);
    }
    return image;
}

} // namespace

class TestGeoOnline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so the tests below can rely on a non-empty
        // base address.
        if (api().isEmpty())
            QSKIP("no backend fixture");
        // KORVANA_TEST_NEEDS_BACKEND
    }

    void tilesComeFromTheServerAndItsCache()
    {
        // Declared outside the inner block so that the folder outlives the first provider and
        // still holds its tiles for the second one.
        QTemporaryDir dir;
        const MapStyle style = MapStyle::light();
        const TileId europe{3, 4, 2};
        {
            TileProvider tiles;
            tiles.setDiskCache(std::make_unique<TileDiskCache>(dir.path(), 8 << 20));
            tiles.setConfig(standIn());
            QVERIFY(tiles.isOnline());
            const QImage image = waitForTile(tiles, europe, style);
            QVERIFY(!image.isNull());
            QCOMPARE(tiles.fetchedCount(), 1);
            QCOMPARE(image.deviceIndependentSize(), QSizeF(256, 256));
            // The server's tile shows land where France is, sea in the Bay of Biscay.
            const QRectF w = europe.worldRect();
            const auto at = [&](const GeoPoint &p) {
                const QPointF px = (mercator::world(p) - w.topLeft()) / w.width() * image.width();
                return QColor(image.pixel(int(px.x()), int(px.y())));
            };
            // Compares sums of absolute channel differences, so a tile need not match the style's
            // colours exactly. A tie counts as not closer.
            const auto closer = [](const QColor &c, const QColor &a, const QColor &b) {
                const auto d = [&](const QColor &x) {
                    return std::abs(c.red() - x.red()) + std::abs(c.green() - x.green()) + std::abs(c.blue() - x.blue());
                };
                return d(a) < d(b);
            };
            QVERIFY(closer(at({46.5, 2.5}), style.land, style.sea));
            QVERIFY(closer(at({45.5, -4.0}), style.sea, style.land));
            // The second half depends on this: without a stored tile there would be nothing to
            // serve from disk.
            QVERIFY(tiles.diskCache()->size() > 0);
        }
        // A new provider over the same disk cache: no request.
        TileProvider again;
        again.setDiskCache(std::make_unique<TileDiskCache>(dir.path(), 8 << 20));
        again.setConfig(standIn());
        QVERIFY(!waitForTile(again, europe, style).isNull());
        // Template, tile and style are the same as before, so a count of zero shows the image came
        // without a successful fetch.
        QCOMPARE(again.fetchedCount(), 0);
    }

    // The fresh folder holds no tile, and the fetched count stays at zero, so the image can only
    // be the offline one. The failed count of exactly 1 also means that the repeated asks in
    // waitForTile add no further failures.
    void aTileTheServerLacksFallsBackOffline()
    {
        QTemporaryDir dir;
        TileProvider tiles;
        tiles.setDiskCache(std::make_unique<TileDiskCache>(dir.path(), 8 << 20));
        OnlineConfig c = standIn();
        c.tileTemplate = api() + QStringLiteral("/tiles/{z}/{x}/{y}.jpeg"); // answered 404
        tiles.setConfig(c);
        const QImage image = waitForTile(tiles, {2, 3, 1}, MapStyle::light());
        QVERIFY(!image.isNull());
        QCOMPARE(tiles.failedCount(), 1);
        QCOMPARE(tiles.fetchedCount(), 0);
    }

    void searchAndReverse_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("上海") << "上海" << "zh-Hans" << "上海";
        QTest::newRow("巴黎") << "巴黎" << "zh-Hans" << "巴黎";
        QTest::newRow("Paris") << "Paris" << "en" << "Paris";
    }

    void searchAndReverse()
    {
        QFETCH(QString, query);
        QFETCH(QString, language);
        QFETCH(QString, name);
        // The same point is passed for every row, so Paris has to be found by its name although
        // the point is in Shanghai.
        const SearchAnswer a = QCoro::waitFor(Geocoder::search(query, {31.23, 121.47}, language, standIn()));
        QVERIFY(a.online);
        QVERIFY(!a.places.isEmpty());
        QCOMPARE(a.places.first().name, name);
        // A round trip: the point found by the search goes into the reverse lookup, which must
        // name the same city. The check for an empty list above returns early, so first() is never
        // called on one.
        const auto mark = QCoro::waitFor(Geocoder::reverse(a.places.first().point, language, standIn()));
        QVERIFY(mark);
        QCOMPARE(mark->locality, std::optional<QString>(name));
    }

    void streetsAreTheServicesBusiness()
    {
        // The service finds no street "武康路" (the stand-in knows cities only):
        // its empty answer stands, nothing is offered.
        const SearchAnswer a = QCoro::waitFor(Geocoder::search(QStringLiteral("武康路"), {31.23, 121.47},
                                                               QStringLiteral("zh-Hans"), standIn()));
        QVERIFY(a.online);
        QVERIFY(a.places.isEmpty());
        // This flag separates the two empty-handed cases: an online answer without hits leaves it
        // false, while the offline answer in the next test sets it.
        QVERIFY(!a.noStreetData);
    }

    void unreachableServiceFallsBackOffline()
    {
        OnlineConfig c;
        // Port 9 on the loopback address normally has no listener, so the request fails without
        // leaving the machine.
        c.geocoderUrl = QStringLiteral("http://127.0.0.1:9");
        const SearchAnswer a = QCoro::waitFor(Geocoder::search(QStringLiteral("武康路"), {31.2304, 121.4737},
                                                               QStringLiteral("zh-Hans"), c));
        QVERIFY(!a.online);
        QVERIFY(a.noStreetData);
        // The offline answer offers the city in place of the street. value(0) gives a default
        // place on an empty list, so a missing answer fails the comparison instead of reading past
        // the end.
        QCOMPARE(a.places.value(0).name, QStringLiteral("上海"));
        const auto mark = QCoro::waitFor(Geocoder::reverse({48.86, 2.35}, QStringLiteral("zh-Hans"), c));
        QVERIFY(mark);
        QCOMPARE(mark->locality, std::optional<QString>(QStringLiteral("巴黎")));
    }
};

// No GUI application is needed, since QImage works without one. The moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestGeoOnline)
#include "tst_geoonline.moc"
