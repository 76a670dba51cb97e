// Stand-ins for the online map services, so that the application's online
// map road works without a network:
//
//   GET /tiles/{z}/{x}/{y}.png   an XYZ raster tile server: PNG tiles of 256
//                                pixels drawn from the offline base map (with a
//                                dot per large city: this server draws no text)
//   GET /geocoding/search        a Nominatim-style search (q, limit,
//                                accept-language) answered from the city
//                                gazetteer: a JSON array of places
//   GET /geocoding/reverse       a Nominatim-style reverse lookup (lat, lon):
//                                the nearest city within 60 km, or {"error"}
//
// None needs a key: tile servers and geocoders are asked without one.
#include "core/ServerContext.h"
#include "modules.h"

#include "geo/Gazetteer.h"
#include "geo/Geocoder.h"
#include "geo/TileRenderer.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

namespace {

QString standInLanguage(const HttpRequest &req)
{
    QString lang = req.queryValue(QStringLiteral("accept-language"));
    if (lang.isEmpty())
        lang = QString::fromLatin1(req.header("accept-language"));
    lang = lang.section(u',', 0, 0).trimmed().toLower();
    if (lang.startsWith(QLatin1String("zh-tw")) || lang.startsWith(QLatin1String("zh-hk"))
        || lang.startsWith(QLatin1String("zh-hant")))
        return QStringLiteral("zh-Hant");
    if (lang.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh-Hans");
    return QStringLiteral("en");
}

HttpResponse tile(HttpRequest &req)
{
    QString file = req.param(QStringLiteral("file"));
    if (!file.endsWith(QLatin1String(".png")))
        return HttpResponse::message(404, QStringLiteral("tiles are /tiles/{z}/{x}/{y}.png"));
    file.chop(4);
    bool okZ = false, okX = false, okY = false;
    const geo::TileId id{req.param(QStringLiteral("z")).toInt(&okZ), req.param(QStringLiteral("x")).toInt(&okX),
                         file.toInt(&okY)};
    if (!okZ || !okX || !okY || id.z > 19 || !id.isValid())
        return HttpResponse::message(404, QStringLiteral("no such tile"));
    const QImage image = geo::TileRenderer::render(id, geo::MapStyle::light(), 1.0, true);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    HttpResponse r = HttpResponse::raw(200, png, "image/png");
    r.header("Cache-Control", "max-age=86400");
    return r;
}

HttpResponse search(HttpRequest &req)
{
    const QString q = req.queryValue(QStringLiteral("q"));
    const QString lang = standInLanguage(req);
    bool okLimit = false;
    int limit = req.queryValue(QStringLiteral("limit")).toInt(&okLimit);
    if (!okLimit || limit <= 0)
        limit = 10;
    limit = std::min(limit, 50);
    QJsonArray out;
    // Cities only: what the client's offline search offers for a street is
    // its own business, not a geocoder's answer (and looking for that offer
    // in every language would double the scans of a street's search).
    for (const geo::Place &p : geo::Geocoder::searchCitiesOffline(q, geo::GeoPoint{}, lang)) {
        if (out.size() >= limit)
            break;
        out.append(QJsonObject{{QStringLiteral("lat"), QString::number(p.point.latitude, 'f', 6)},
                               {QStringLiteral("lon"), QString::number(p.point.longitude, 'f', 6)},
                               {QStringLiteral("name"), p.name},
                               {QStringLiteral("display_name"), p.title.isEmpty() ? p.name : p.name + QStringLiteral(", ") + p.title},
                               {QStringLiteral("category"), QStringLiteral("place")},
                               {QStringLiteral("type"), QStringLiteral("city")}});
    }
    return HttpResponse::json(200, out);
}

HttpResponse reverse(HttpRequest &req)
{
    bool okLat = false, okLon = false;
    const geo::GeoPoint p{req.queryValue(QStringLiteral("lat")).toDouble(&okLat),
                          req.queryValue(QStringLiteral("lon")).toDouble(&okLon)};
    if (!okLat || !okLon || !p.isValid())
        return HttpResponse::json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("lat and lon are required")}});
    const geo::Gazetteer &g = geo::Gazetteer::shared();
    const auto index = g.nearest(p, geo::Geocoder::reverseRadiusKm);
    if (!index)
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("error"), QStringLiteral("Unable to geocode")}});
    const geo::City c = g.city(*index, standInLanguage(req));
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("lat"), QString::number(c.point.latitude, 'f', 6)},
                         {QStringLiteral("lon"), QString::number(c.point.longitude, 'f', 6)},
                         {QStringLiteral("name"), c.name},
                         {QStringLiteral("display_name"), QStringList{c.name, c.state, c.country}.join(QStringLiteral(", "))},
                         {QStringLiteral("address"), QJsonObject{{QStringLiteral("city"), c.name},
                                                                 {QStringLiteral("state"), c.state},
                                                                 {QStringLiteral("country"), c.country},
                                                                 {QStringLiteral("country_code"), c.countryCode.toLower()}}}});
}

} // namespace

void registerMapRoutes(ServerContext &ctx)
{
    ctx.router.add("GET", QStringLiteral("/tiles/{z}/{x}/{file}"), tile, RouteOptions{.apiKey = false});
    ctx.router.add("GET", QStringLiteral("/geocoding/search"), search, RouteOptions{.apiKey = false});
    ctx.router.add("GET", QStringLiteral("/geocoding/reverse"), reverse, RouteOptions{.apiKey = false});
}
