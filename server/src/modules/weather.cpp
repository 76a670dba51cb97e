// /v7/weather/7d: a stand-in for the weather service's seven-day forecast,
// so that the call sheet's weather lookup works without a network. It
// answers in the service's reply shape: {"code": "200", "daily": [seven days
// from today, each with "fxDate", "tempMax", "tempMin", "textDay", ...]},
// made up from the place and the date (the same request gives the same
// answer). A request without a key gets the service's code "401", a
// location that is not "<longitude>,<latitude>" the code "400". The reply
// is always HTTP 200 with the code in the body, as the service does.
//
// Development mode adds PUT /__dev/weather (service key only): {"location":
// "121.47,31.23", "reply": {...}} makes requests for exactly that location
// text answer with the given body ("reply": null goes back to the made-up
// forecast). Tests use it to set the reply of their own location.
#include "core/ServerContext.h"
#include "modules.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>

#include <cmath>

namespace {

QMutex g_mutex;
QHash<QString, QJsonObject> g_replies; // location text -> reply set by a test

std::optional<std::pair<double, double>> parseLocation(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    bool okLon = false, okLat = false;
    const double lon = parts.at(0).toDouble(&okLon);
    const double lat = parts.at(1).toDouble(&okLat);
    if (!okLon || !okLat || !std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lon) > 180 || std::fabs(lat) > 90)
        return std::nullopt;
    return std::make_pair(lon, lat);
}

QJsonObject madeUpForecast(double lon, double lat)
{
    static const char *const texts[] = {"晴", "多云", "阴", "小雨", "晴", "多云", "阵雨"};
    const QDate today = QDate::currentDate();
    // Warmer near the equator and in the northern summer, a little noise by place and day.
    const int seed = int(std::lround(std::fabs(lat) * 7 + std::fabs(lon) * 3));
    QJsonArray daily;
    for (int i = 0; i < 7; ++i) {
        const QDate day = today.addDays(i);
        const double season = std::cos((day.dayOfYear() - 196) / 365.0 * 2 * M_PI) * (lat >= 0 ? 1 : -1);
        const int high = int(std::lround(30 - std::fabs(lat) * 0.35 + season * 8)) + (seed + i) % 3;
        const int low = high - 7 - (seed + 2 * i) % 4;
        daily.append(QJsonObject{{QStringLiteral("fxDate"), day.toString(Qt::ISODate)},
                                 {QStringLiteral("tempMax"), QString::number(high)},
                                 {QStringLiteral("tempMin"), QString::number(low)},
                                 {QStringLiteral("textDay"), QString::fromUtf8(texts[(seed + day.dayOfYear()) % 7])},
                                 {QStringLiteral("textNight"), QString::fromUtf8(texts[(seed + day.dayOfYear() + 1) % 7])},
                                 {QStringLiteral("humidity"), QString::number(50 + (seed + i) % 40)}});
    }
    return QJsonObject{{QStringLiteral("code"), QStringLiteral("200")},
                       {QStringLiteral("updateTime"), QDateTime::currentDateTime().toOffsetFromUtc(
                            QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODate)},
                       {QStringLiteral("fxLink"), QString()},
                       {QStringLiteral("daily"), daily}};
}

HttpResponse forecast(HttpRequest &req)
{
    if (req.queryValue(QStringLiteral("key")).trimmed().isEmpty())
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("code"), QStringLiteral("401")}});
    const QString location = req.queryValue(QStringLiteral("location"));
    {
        QMutexLocker lock(&g_mutex);
        const auto it = g_replies.constFind(location);
        if (it != g_replies.constEnd())
            return HttpResponse::json(200, *it);
    }
    const auto place = parseLocation(location);
    if (!place)
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("code"), QStringLiteral("400")}});
    return HttpResponse::json(200, madeUpForecast(place->first, place->second));
}

HttpResponse setReply(HttpRequest &req)
{
    if (!req.caller.isService())
        return HttpResponse::message(403, QStringLiteral("the service key is required"));
    bool ok = false;
    const QJsonObject body = req.jsonObject(&ok);
    const QString location = body.value(QLatin1String("location")).toString();
    if (!ok || location.isEmpty())
        return HttpResponse::message(400, QStringLiteral("expected {\"location\": text, \"reply\": object or null}"));
    QMutexLocker lock(&g_mutex);
    if (body.value(QLatin1String("reply")).isObject())
        g_replies.insert(location, body.value(QLatin1String("reply")).toObject());
    else
        g_replies.remove(location);
    return HttpResponse::empty(204);
}

} // namespace

void registerWeatherRoutes(ServerContext &ctx)
{
    ctx.router.add("GET", QStringLiteral("/v7/weather/7d"), forecast, RouteOptions{.apiKey = false});
    if (ctx.config.devMode)
        ctx.router.add("PUT", QStringLiteral("/__dev/weather"), setReply);
}
