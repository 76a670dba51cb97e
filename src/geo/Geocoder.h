#pragma once

// Place search and reverse geocoding. Offline, always: the cities of the
// gazetteer, searched in the interface language and, when that finds
// nothing, in the other interface languages; a search that finds no city
// offers the city it names or the one nearest the map instead, and says
// that the offline data holds no streets. Online, where a geocoding
// service is configured (OnlineConfig): its Nominatim-style answers, with
// the offline answer standing in when the service cannot be reached.
//
//   const auto answer = co_await Geocoder::search(u"武康路"_s, centre, u"zh-Hans"_s, config);
//   // answer.places = [上海], answer.noStreetData = true
//   const auto mark = co_await Geocoder::reverse(point, u"zh-Hans"_s, config);

#include "geo/GeoPoint.h"
#include "geo/OnlineConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace geo {

// A search result.
struct Place
{
    QString name;  // may be empty
    QString title; // one line: province, country or the address
    GeoPoint point;
    bool operator==(const Place &) const = default;
};

// A reverse-geocoding answer: the parts of an address, each optional.
struct Placemark
{
    std::optional<QString> locality;
    std::optional<QString> subLocality;
    std::optional<QString> thoroughfare;
    std::optional<QString> name;
    bool operator==(const Placemark &) const = default;
};

struct SearchAnswer
{
    QList<Place> places;
    // The offline data found no place of that name: what it offers is a
    // city, and streets are not in it.
    bool noStreetData = false;
    bool online = false;
};

class Geocoder
{
public:
    static constexpr double offerRadiusKm = 300;
    static constexpr double reverseRadiusKm = 60;
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    // ---- offline (synchronous, any thread)
    static SearchAnswer searchOffline(const QString &query, const GeoPoint &near, const QString &languageCode);
    // Only the cities of that name (the first half of searchOffline): none
    // for a street, and no city offered instead.
    static QList<Place> searchCitiesOffline(const QString &query, const GeoPoint &near, const QString &languageCode);
    static std::optional<Placemark> reverseOffline(const GeoPoint &point, const QString &languageCode);
    // A city as a search result: its name, and its province and country.
    static Place placeOfCity(int index, const QString &languageCode);

    // ---- online where configured, else offline
    static QCoro::Task<SearchAnswer> search(QString query, GeoPoint near, QString languageCode, OnlineConfig config,
                                            QNetworkAccessManager *network = nullptr);
    static QCoro::Task<std::optional<Placemark>> reverse(GeoPoint point, QString languageCode, OnlineConfig config,
                                                         QNetworkAccessManager *network = nullptr);

    // The service's answers (JSON); none when the body is not one.
    static std::optional<QList<Place>> decodeSearch(const QByteArray &body);
    static std::optional<Placemark> decodeReverse(const QByteArray &body);
    // "zh-Hans" -> "zh-CN", "zh-Hant" -> "zh-TW", "en" -> "en".
    static QString acceptLanguage(const QString &languageCode);
};

} // namespace geo
