/*
 * Turns place text into coordinates and coordinates into address parts, through a configured web
 * service or the gazetteer. The two coroutines at the end are the entry points: each builds a
 * query, fetches the body through a shared request helper and passes it to a decoder that does no
 * networking. Without a body they run the synchronous offline functions in a detached task. A body
 * that cannot be decoded sends the search offline too, while the reverse lookup then ends with no
 * result. The state kept between calls is a network manager per thread and a constant list of
 * language codes.
 */
#include "geo/Geocoder.h"

#include "foundation/Detached.h"
#include "geo/Gazetteer.h"
#include "geo/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace geo {

namespace {

// A QNetworkAccessManager may be used only from the thread it lives in, so each thread gets its
// own at first use. QThreadStorage owns the pointer and deletes the manager when the thread ends;
// callers must not delete it.
QNetworkAccessManager *geocoderNetwork()
{
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager());
    return managers.localData();
}

const QStringList &interfaceLanguages()
{
    static const QStringList codes{QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en")};
    return codes;
}

QString jsonText(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString().trimmed();
}

std::optional<double> jsonNumber(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<QString> presentText(const QString &s)
{
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// The text with the accents of its Latin letters taken off ("Zürich" ->
// "Zurich"): the gazetteer keeps many names without them. Marks on other
// scripts (the voicing marks of kana) are part of the word and stay.
QString withoutLatinAccents(const QString &text)
{
    // Form D splits é into e and a separate mark, which lets the loop drop the mark alone.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    bool afterLatin = false;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) {
            if (afterLatin)
                continue;
        } else {
            // A mark does not change this flag, so several marks stacked on one Latin letter are
            // all dropped. In が the base か is not Latin: its mark is kept, and form C joins the
            // two again at the end.
            afterLatin = c.script() == QChar::Script_Latin;
        }
        out.append(c);
    }
    return out.normalized(QString::NormalizationForm_C);
}

// Where the query names a city at its start ("上海武康路"): that city, the
// longest such name winning (of one length, the most populous). Every city
// named by a start of the query of two or more characters is among those
// found for its first two, so one scan of the gazetteer serves all lengths
// (a scan per length took seconds for a long street).
std::optional<int> cityAtStart(const QString &query, const QString &languageCode)
{
    // A name needs two characters and must leave at least one of the query over, so a shorter
    // query cannot match.
    if (query.size() < 3)
        return std::nullopt;
    const Gazetteer &g = Gazetteer::shared();
    const QList<int> found = g.search(query.left(2), languageCode);
    const QStringList names = g.names(found, languageCode);
    std::optional<int> best;
    // Zero means no city yet. Names under two characters are skipped, so an equal length below
    // implies that best is set and may be dereferenced.
    qsizetype bestLength = 0;
    for (qsizetype k = 0; k < found.size(); ++k) {
        const QString &n = names.at(k);
        if (n.size() < 2 || n.size() >= query.size() || n.size() < bestLength || !query.startsWith(n))
            continue;
        // Of the cities of one name (Paris, France and Paris, Texas) the
        // most populous.
        if (n.size() > bestLength || g.population(found.at(k)) > g.population(*best)) {
            best = found.at(k);
            bestLength = n.size();
        }
    }
    return best;
}

// Gives the body of a URL, or nothing on a network error, a status other than 200 or a body over
// the limit. The parameters are values so that the coroutine's frame still holds them after it
// suspends. A network passed in must outlive the request.
QCoro::Task<std::optional<QByteArray>> geocoderGet(QUrl url, QString languageCode, QNetworkAccessManager *network)
{
    QNetworkRequest request(url);
    // Milliseconds without progress before Qt aborts the transfer. The abort shows up below as a
    // reply error, so a silent server cannot keep the caller waiting forever.
    request.setTransferTimeout(15000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept-Language", Geocoder::acceptLanguage(languageCode).toLatin1());
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Korvana"));
    // The pointer lives in the coroutine's frame, so the reply survives the suspension and is
    // deleted on each way out.
    std::unique_ptr<QNetworkReply> reply((network ? network : geocoderNetwork())->get(request));
    co_await reply.get();
    // Without an HTTP response the attribute is unset and reads as 0, which fails the test for 200
    // as well.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qCInfo(lcGeo) << "Geocoder.request error:" << int(reply->error()) << status;
        co_return std::nullopt;
    }
    // Asks for one byte more than allowed: a body of exactly maxBodyBytes passes, and getting the
    // extra byte proves that the body is too long.
    const QByteArray body = reply->read(Geocoder::maxBodyBytes + 1);
    if (body.size() > Geocoder::maxBodyBytes)
        co_return std::nullopt;
    co_return body;
}

// Extends the base's own path, so a service under a prefix works: base path /geo/ with /search
// gives /geo/search. One trailing slash is cut to avoid a double one, and a query in the base is
// replaced.
QUrl geocoderUrl(const QString &base, const QString &path, const QUrlQuery &query)
{
    QUrl url(base);
    QString p = url.path();
    if (p.endsWith(u'/'))
        p.chop(1);
    url.setPath(p + path);
    url.setQuery(query);
    return url;
}

} // namespace

QString Geocoder::acceptLanguage(const QString &languageCode)
{
    if (languageCode == QLatin1String("zh-Hant"))
        return QStringLiteral("zh-TW");
    if (languageCode == QLatin1String("en"))
        return QStringLiteral("en");
    // Unknown codes end here too, not just zh-Hans.
    return QStringLiteral("zh-CN");
}

Place Geocoder::placeOfCity(int index, const QString &languageCode)
{
    const City c = Gazetteer::shared().city(index, languageCode);
    QStringList parts;
    // A part equal to the city's name, or to a part already taken, is left out, so a city named
    // like its country does not repeat itself. With nothing left the title is empty.
    for (const QString &s : {c.state, c.country})
        if (!s.isEmpty() && s != c.name && !parts.contains(s))
            parts.append(s);
    return Place{c.name, parts.join(languageCode == QLatin1String("en") ? QStringLiteral(", ") : QStringLiteral("，")), c.point};
}

QList<Place> Geocoder::searchCitiesOffline(const QString &query, const GeoPoint &near, const QString &languageCode)
{
    QList<Place> places;
    const Gazetteer &g = Gazetteer::shared();
    const QString q = query.trimmed();
    if (q.isEmpty() || !g.isAvailable())
        return places;
    const QString folded = withoutLatinAccents(q);
    // Stops at the first language with hits, so results of two languages are never mixed. The
    // places are still named in languageCode, whichever language matched.
    const auto searchAll = [&](const QString &text) {
        QList<int> hits = g.search(text, languageCode);
        for (const QString &other : interfaceLanguages()) {
            if (!hits.isEmpty())
                break;
            if (other != languageCode)
                hits = g.search(text, other);
        }
        return hits;
    };
    QList<int> found = searchAll(q);
    // The text as typed has precedence; the form without accents is tried only when no language
    // knew the first.
    if (found.isEmpty() && folded != q)
        found = searchAll(folded);
    if (!found.isEmpty()) {
        // Those near the map first (within the region a search prefers),
        // otherwise in the gazetteer's order.
        std::stable_sort(found.begin(), found.end(), [&](int a, int b) {
            // Compares only near with far. Two cities 5 km and 25 km away count as equal, and the
            // stable sort leaves them in the order found.
            const bool na = distanceKm(g.position(a), near) < 30, nb = distanceKm(g.position(b), near) < 30;
            return na && !nb;
        });
        for (int i : found)
            places.append(placeOfCity(i, languageCode));
    }
    return places;
}

// A blank query or an unavailable gazetteer returns an empty answer with noStreetData unset. Once
// the city search has failed the flag is set, even if there is no city to offer.
SearchAnswer Geocoder::searchOffline(const QString &query, const GeoPoint &near, const QString &languageCode)
{
    SearchAnswer answer;
    const Gazetteer &g = Gazetteer::shared();
    const QString q = query.trimmed();
    if (q.isEmpty() || !g.isAvailable())
        return answer;
    answer.places = searchCitiesOffline(q, near, languageCode);
    if (!answer.places.isEmpty())
        return answer;
    // No city of that name: streets and addresses are not in the offline
    // data. Offer the city the text begins with, else the one near the map.
    const QString folded = withoutLatinAccents(q);
    std::optional<int> offer;
    // The names differ by language (Paris, France is "巴黎" in Chinese,
    // Paris, Texas keeps "Paris"): of the cities found in each, the most
    // populous.
    for (const QString &text : {q, folded}) {
        for (const QString &code : interfaceLanguages()) {
            const auto city = cityAtStart(text, code);
            if (city && (!offer || g.population(*city) > g.population(*offer)))
                offer = city;
        }
        // A city named by the text as typed, in whichever language, ends the search before the
        // unaccented form is tried.
        if (offer)
            break;
    }
    if (!offer)
        offer = g.nearest(near, offerRadiusKm);
    answer.noStreetData = true;
    if (offer)
        answer.places.append(placeOfCity(*offer, languageCode));
    return answer;
}

// The city nearest the point fills both locality and name. With no city within reverseRadiusKm, or
// none with a name in this language, there is no answer.
std::optional<Placemark> Geocoder::reverseOffline(const GeoPoint &point, const QString &languageCode)
{
    const auto index = Gazetteer::shared().nearest(point, reverseRadiusKm);
    if (!index)
        return std::nullopt;
    const QString name = Gazetteer::shared().name(*index, languageCode);
    if (name.isEmpty())
        return std::nullopt;
    Placemark p;
    p.locality = name;
    p.name = name;
    return p;
}

// An empty array gives an empty list, which is not the same as no value: search accepts the first
// as the service's answer and goes offline on the second. An entry without valid coordinates is
// skipped without spoiling the others.
std::optional<QList<Place>> Geocoder::decodeSearch(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<Place> places;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        const auto lat = jsonNumber(o.value(QLatin1String("lat")));
        const auto lon = jsonNumber(o.value(QLatin1String("lon")));
        if (!lat || !lon)
            continue;
        const GeoPoint point{*lat, *lon};
        if (!point.isValid())
            continue;
        QString name = jsonText(o, "name");
        QString title = jsonText(o, "display_name");
        // The title's text before its first comma stands in for a missing name: "Wukang Road,
        // Xuhui, Shanghai" gives "Wukang Road". If the title is empty too, the name stays empty.
        if (name.isEmpty())
            name = title.section(u',', 0, 0).trimmed();
        places.append(Place{name, title, point});
    }
    return places;
}

std::optional<Placemark> Geocoder::decodeReverse(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.contains(QLatin1String("error")))
        return std::nullopt;
    const QJsonObject a = o.value(QLatin1String("address")).toObject();
    // Returns the first key that has text, so the order of each list below is a ranking: an
    // address with both a city and a county gives the city.
    const auto first = [&](std::initializer_list<const char *> keys) -> std::optional<QString> {
        for (const char *k : keys)
            if (const QString s = jsonText(a, k); !s.isEmpty())
                return s;
        return std::nullopt;
    };
    Placemark p;
    p.locality = first({"city", "town", "village", "municipality", "county"});
    p.subLocality = first({"city_district", "district", "suburb", "borough", "quarter", "neighbourhood"});
    p.thoroughfare = first({"road", "pedestrian", "street"});
    p.name = presentText(jsonText(o, "name"));
    // Only an unnamed result on a known road is named by its address. The number follows without a
    // space: 武康路 and 100号 give 武康路100号.
    if (!p.name && p.thoroughfare) {
        const QString number = jsonText(a, "house_number");
        if (!number.isEmpty())
            p.name = *p.thoroughfare + number;
    }
    // An answer with none of the four parts counts as no answer, so a returned Placemark has at
    // least one.
    if (!p.locality && !p.subLocality && !p.thoroughfare && !p.name)
        return std::nullopt;
    return p;
}

QCoro::Task<SearchAnswer> Geocoder::search(QString query, GeoPoint near, QString languageCode, OnlineConfig config,
                                           QNetworkAccessManager *network)
{
    if (config.hasGeocoder()) {
        QUrlQuery q;
        // QUrlQuery expects values that are already percent-encoded and leaves a plus sign alone.
        // Encoding first keeps +, & and % in the text from being read as syntax: A&B is sent as
        // A%26B.
        q.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
        q.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
        q.addQueryItem(QStringLiteral("limit"), QStringLiteral("10"));
        q.addQueryItem(QStringLiteral("accept-language"), acceptLanguage(languageCode));
        // The region a search prefers: 0.5° around the map's centre.
        q.addQueryItem(QStringLiteral("viewbox"), QStringLiteral("%1,%2,%3,%4")
                                                      .arg(near.longitude - 0.25, 0, 'f', 5)
                                                      .arg(near.latitude + 0.25, 0, 'f', 5)
                                                      .arg(near.longitude + 0.25, 0, 'f', 5)
                                                      .arg(near.latitude - 0.25, 0, 'f', 5));
        const auto body = co_await geocoderGet(geocoderUrl(config.geocoderUrl, QStringLiteral("/search"), q), languageCode, network);
        if (body) {
            if (const auto places = decodeSearch(*body)) {
                SearchAnswer answer;
                answer.places = *places;
                answer.online = true;
                co_return answer;
            }
        }
    }
    // Off the main thread: the gazetteer's search scans every city.
    const auto offline = [query, near, languageCode] { return searchOffline(query, near, languageCode); };
    // The lambda holds copies, so the task on the other thread has no references into this
    // coroutine's frame.
    co_return co_await foundation::runDetached(offline, foundation::TaskPriority::UserInitiated);
}

QCoro::Task<std::optional<Placemark>> Geocoder::reverse(GeoPoint point, QString languageCode, OnlineConfig config,
                                                        QNetworkAccessManager *network)
{
    if (config.hasGeocoder()) {
        QUrlQuery q;
        // Seven decimals are about a centimetre on the ground. Fixed notation keeps tiny values
        // free of exponents: 0.00001 is sent as 0.0000100.
        q.addQueryItem(QStringLiteral("lat"), QString::number(point.latitude, 'f', 7));
        q.addQueryItem(QStringLiteral("lon"), QString::number(point.longitude, 'f', 7));
        q.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
        q.addQueryItem(QStringLiteral("accept-language"), acceptLanguage(languageCode));
        const auto body = co_await geocoderGet(geocoderUrl(config.geocoderUrl, QStringLiteral("/reverse"), q), languageCode, network);
        if (body) {
            // A service's "nothing here" is its answer; only an unreachable
            // service falls back on the offline one.
            co_return decodeReverse(*body);
        }
    }
    const auto offline = [point, languageCode] { return reverseOffline(point, languageCode); };
    co_return co_await foundation::runDetached(offline, foundation::TaskPriority::UserInitiated);
}

} // namespace geo
