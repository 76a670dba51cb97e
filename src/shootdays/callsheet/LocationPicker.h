#pragma once

// The state of the location picker ("选择场地"): the point under the centre
// pin, the place search and its results, the current-location request, and
// what "用此位置" writes into the day, followed by the reverse geocoding of
// the point.
//
// Search and reverse geocoding go through geo::Geocoder: the offline city
// gazetteer always, an online geocoding service where one is configured.
// Offline, a text that names no city (a street) offers a city instead and
// says that there are no streets in the offline data. The current location
// comes from the platform's positioning (QtPositioning); without a source,
// or when it is refused, the request ends quietly as refused.
//
//   LocationPicker picker(day, [&] { controller.locationPicked(day); });
//   picker.setQuery(u"上海"_s); picker.search();        // results() follow (changed())
//   picker.pick(0);                                      // centre and name from the result
//   picker.confirm();                                    // writes the day, runs onChange, geocodes

#include "geo/Geocoder.h"
#include "geo/GeoPoint.h"
#include "geo/OnlineConfig.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QGeoPositionInfoSource;

#include "model/ShootDay.h"

namespace shootdays::callsheet {

using Coordinate = geo::GeoPoint;

class LocationPicker : public QObject
{
    Q_OBJECT
public:
    static constexpr Coordinate defaultCenter{31.2304, 121.4737};
    static constexpr int maxResultsShown = 6;

    LocationPicker(model::ShootDay *day, std::function<void()> onChange, QObject *parent = nullptr);
    ~LocationPicker() override;

    Coordinate center() const { return m_center; }
    // A move of the map ended here.
    void setCenter(const Coordinate &center);
    std::optional<Coordinate> originalCoordinate() const { return m_original; }

    // The services used (by default those of the settings).
    void setOnlineConfig(const geo::OnlineConfig &config) { m_config = config; }
    geo::OnlineConfig onlineConfig() const { return m_config; }

    // ---- search
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    void clearSearch();
    // The search field ended editing: a search of the text as typed, unless
    // it is only white space. The previous results go as it starts
    // (isSearching() until the answer comes); the answer fills results()
    // (changed()).
    void search();
    bool isSearching() const { return m_searching; }
    const QList<geo::Place> &results() const { return m_results; }
    // The first six results, those the list shows.
    QList<geo::Place> shownResults() const { return m_results.mid(0, maxResultsShown); }
    // Takes a result as the point and the name; a search still on its way
    // is dropped.
    void pick(int index);
    void pick(const geo::Place &place);
    QString pickedName() const { return m_pickedName; }
    // Said under the search bar: the offline data has no streets (worded in
    // the interface language of the moment).
    std::optional<QString> searchMessage() const;

    // ---- current location
    bool isLocating() const { return m_busy; }
    std::optional<Coordinate> locatedCoordinate() const { return m_located; }
    // Within 0.0005° of the last fix on both axes.
    bool isAtCurrentLocation() const;
    void locateMe();
    void setPositionSource(QGeoPositionInfoSource *source);
    // A fix arrived (from the source, or from a test).
    void applyFix(const Coordinate &fix);

    // "用此位置": the point into the day, its name from the picked result or
    // the trimmed search text, onChange, then the reverse geocoding of the
    // point, which outlives the picker. Returns false when the day is gone
    // (nothing is written then).
    bool confirm();

    // The reverse-geocoding answer into the day: the address from its
    // parts, the name when fillName (or when the day has none), then
    // onChange. No placemark: nothing at all.
    static void applyPlacemark(model::ShootDay *day, const std::optional<geo::Placemark> &placemark, bool fillName,
                               const std::function<void()> &onChange);
    // locality, subLocality, thoroughfare, name joined without a separator;
    // a part that repeats the one before it is left out. Empty: no part.
    static QString addressOf(const geo::Placemark &placemark);

Q_SIGNALS:
    void changed();
    // The map should move to this point, showing this latitude span.
    void focusRequested(geo::GeoPoint point, double span);

private:
    void locatingEnded();
    static QCoro::Task<void> runSearch(QPointer<LocationPicker> self, quint64 serial, QString query,
                                       geo::GeoPoint near, geo::OnlineConfig config);

    QPointer<model::ShootDay> m_day;
    std::function<void()> m_onChange;
    geo::OnlineConfig m_config;
    Coordinate m_center;
    std::optional<Coordinate> m_original;
    QString m_query;
    QString m_pickedName;
    QList<geo::Place> m_results;
    bool m_noStreetData = false; // the last answer's data had no streets
    bool m_searching = false;
    quint64 m_searchSerial = 0;
    bool m_busy = false;
    std::optional<Coordinate> m_located;
    QGeoPositionInfoSource *m_source = nullptr;
    bool m_ownsSource = false;
};

} // namespace shootdays::callsheet
