/*
 * Asks a weather service for its daily forecast and turns the entry for one date into a short
 * note. forecastNote() runs the whole path: configuration check, requestUrl(), the GET, a size
 * limit, Response::decode() and noteFrom(). A step that cannot go on ends the lookup with an
 * exception, which describe() turns into text for the user. Apart from one network manager per
 * thread, lookups share no state.
 */
#include "shootdays/WeatherSync.h"

#include "backend/client/BackendError.h"
#include "backend/client/BackendTransport.h"
#include "cloudsync/SyncErrors.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadStorage>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>
#include <memory>

using backend::client::BackendError;
using foundation::L;
using foundation::Lf;

namespace shootdays {

namespace {

constexpr qint64 maxBodyBytes = 1024 * 1024;

QNetworkAccessManager *threadNetwork()
{
    // A QNetworkAccessManager may only be used from the thread it belongs to, so each thread gets
    // its own on first use. QThreadStorage owns it and deletes it when the thread ends.
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager());
    return managers.localData();
}

QString requiredText(const QJsonObject &o, const char *key, const char *where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw BackendError::decode(QStringLiteral("weather: %1\"%2\" missing or not a text")
                                       .arg(QLatin1String(where), QLatin1String(key)));
    return v.toString();
}

} // namespace

// ---- configuration -------------------------------------------------------------

bool WeatherSync::Config::isConfigured() const
{
    // The address only has to be non-blank here. Whether it parses is decided by requestUrl(), so
    // a configured service can still fail with the code "url".
    return !apiKey.isEmpty() && !apiKey.startsWith(QLatin1String("$(")) && !baseAddress.trimmed().isEmpty();
}

WeatherSync::Config WeatherSync::Config::fromSettings(foundation::Settings *settings)
{
    foundation::Settings &s = settings ? *settings : foundation::Settings::instance();
    Config c;
    c.apiKey = foundation::text::trimWhitespaceAndNewlines(s.stringValue(QLatin1String(apiKeySetting)).value_or(QString()));
    c.baseAddress = s.stringValue(QLatin1String(baseAddressSetting)).value_or(QString()).trimmed();
    // The environment counts only when both settings are empty. A key set without an address stays
    // as it is, so key and address never come from different sources.
    if (c.apiKey.isEmpty() && c.baseAddress.isEmpty()) {
        // Development runs against the local backend's stand-in.
        c.apiKey = foundation::text::trimWhitespaceAndNewlines(qEnvironmentVariable("KORVANA_WEATHER_KEY"));
        c.baseAddress = qEnvironmentVariable("KORVANA_WEATHER_URL").trimmed();
    }
    return c;
}

// ---- errors ---------------------------------------------------------------------

QString WeatherSync::WeatherError::errorDescription() const
{
    switch (m_kind) {
    case Kind::missingConfiguration:
        return L("尚未配置天气服务，请手动填写天气。");
    case Kind::outOfRange:
        return L("该日期超出 7 天预报范围，请手填天气。");
    case Kind::badResponse:
        break;
    }
    return Lf("天气服务返回异常（%@）。", m_code);
}

const char *WeatherSync::WeatherError::what() const noexcept
{
    switch (m_kind) {
    case Kind::missingConfiguration:
        return "weather: not configured";
    case Kind::outOfRange:
        return "weather: the date is not in the forecast";
    case Kind::badResponse:
        break;
    }
    // The returned pointer has to outlive this call, so the bytes are kept in the exception
    // itself; they stay valid until what() is called again or the exception is destroyed.
    m_what = "weather: bad response (" + m_code.toUtf8() + ")";
    return m_what.constData();
}

QString WeatherSync::describe(std::exception_ptr error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so null skips to the general text below.
        if (error)
            std::rethrow_exception(error);
    } catch (const WeatherError &e) {
        return e.errorDescription();
    } catch (const BackendError &e) {
        return cloudsync::localizedDescription(e);
    } catch (...) {
    }
    return L("天气获取失败");
}

// ---- request and answer ------------------------------------------------------------

QString WeatherSync::dayKey(const QDateTime &date)
{
    // The local date can differ from the UTC one: 2024-05-01 22:00 UTC is "2024-05-02" in a UTC+8
    // zone.
    return date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString WeatherSync::locationValue(double latitude, double longitude)
{
    // QString::asprintf formats with the C locale: a point, whatever the user's locale.
    return QString::asprintf("%.2f,%.2f", longitude, latitude);
}

std::optional<QUrl> WeatherSync::requestUrl(const Config &config, double latitude, double longitude)
{
    // NaN or infinity would otherwise be printed into the query as text.
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return std::nullopt;
    QUrl url(config.baseAddress.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    QString path = url.path();
    // Trailing slashes go so that the joined path has no double slash: a base path of "/api/"
    // gives "/api/v7/weather/7d", and "/" gives "/v7/weather/7d".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v7/weather/7d"));
    // The key is percent-encoded so that its characters cannot end the parameter: "a&b" is sent as
    // "a%26b". The comma between the coordinates is exempt and stays readable.
    const QByteArray query = "location=" + QUrl::toPercentEncoding(locationValue(latitude, longitude), ",")
        + "&key=" + QUrl::toPercentEncoding(config.apiKey);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

WeatherSync::Response WeatherSync::Response::decode(const QByteArray &body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw BackendError::decode(QStringLiteral("weather: the answer is not a JSON object"));
    const QJsonObject o = doc.object();
    Response r;
    r.code = requiredText(o, "code", "");
    const QJsonValue daily = o.value(QLatin1String("daily"));
    // An answer without days is not a decoding error: `daily` stays empty, and noteFrom() can then
    // report the code the service gave.
    if (daily.isUndefined() || daily.isNull())
        return r;
    if (!daily.isArray())
        throw BackendError::decode(QStringLiteral("weather: \"daily\" is not a list"));
    QList<Daily> days;
    for (const QJsonValue &v : daily.toArray()) {
        if (!v.isObject())
            throw BackendError::decode(QStringLiteral("weather: a day is not an object"));
        const QJsonObject d = v.toObject();
        days.append(Daily{requiredText(d, "fxDate", "a day's "), requiredText(d, "tempMax", "a day's "),
                          requiredText(d, "tempMin", "a day's "), requiredText(d, "textDay", "a day's ")});
    }
    r.daily = days;
    return r;
}

QString WeatherSync::noteFrom(const Response &response, const QDateTime &date)
{
    if (response.code != QLatin1String("200") || !response.daily)
        throw WeatherError(WeatherError::Kind::badResponse, response.code);
    const QString key = dayKey(date);
    for (const Daily &d : *response.daily) {
        // Dates are compared as text, so fxDate must have the exact form of dayKey(). With textDay
        // "晴", tempMin "18" and tempMax "26" the note is "晴 18~26°C".
        if (d.fxDate == key)
            return d.textDay + u' ' + d.tempMin + u'~' + d.tempMax + QStringLiteral("°C");
    }
    throw WeatherError(WeatherError::Kind::outOfRange);
}

QCoro::Task<QString> WeatherSync::forecastNote(QDateTime date, double latitude, double longitude, Config config,
                                               QNetworkAccessManager *network)
{
    if (!config.isConfigured())
        throw WeatherError(WeatherError::Kind::missingConfiguration);
    const std::optional<QUrl> url = requestUrl(config, latitude, longitude);
    if (!url)
        throw WeatherError(WeatherError::Kind::badResponse, QStringLiteral("url"));
    QNetworkRequest request(*url);
    request.setTransferTimeout(30000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkAccessManager *nam = network ? network : threadNetwork();
    std::unique_ptr<QNetworkReply> reply(nam->get(request));
    co_await reply.get();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP status such as 401 also sets error(), yet its body may be an answer with a code.
    // Only an error without a status counts as a transport failure; the rest goes on to decoding.
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        // A transport failure: its kind, never the address (it holds the key).
        const auto kind = backend::client::classifyNetworkError(int(reply->error()));
        throw BackendError(kind, QStringLiteral("The weather service could not be reached."));
    }
    // Reading one byte past the limit tells a full body from one that is too long: 1048576 bytes
    // pass, 1048577 are refused.
    const QByteArray body = reply->read(maxBodyBytes + 1);
    if (body.size() > maxBodyBytes)
        throw BackendError::decode(QStringLiteral("weather: the answer is too large"));
    co_return noteFrom(Response::decode(body), date);
}

} // namespace shootdays
