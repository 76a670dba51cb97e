#pragma once

// The state of the location picker ("选择场地"): the point under the centre
// pin, the search text, the current-location request, and what "用此位置"
// writes into the day.
//
// This machine has no map, place-search or geocoding service: the map is an
// offline layer of our own, a search says that place search is unavailable
// and changes nothing, and no address is looked up for the point (the
// address field keeps what the user typed). The current location comes from
// the platform's positioning (QtPositioning); without a source, or when it
// is refused, the request ends quietly as refused.
//
//   LocationPicker picker(day, [&] { controller.locationPicked(day); });
//   picker.setCenter(lat, lon);        // a move of the map ended
//   picker.confirm();                  // writes the day, runs onChange once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QGeoPositionInfoSource;

#include "model/ShootDay.h"

namespace shootdays::callsheet {

struct Coordinate
{
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate &) const = default;
};

class LocationPicker : public QObject
{
    Q_OBJECT
public:
    static constexpr Coordinate defaultCenter{31.2304, 121.4737};

    // The positioning source is made on the first request; tests may hand
    // one in (null: the platform's default, which may not exist).
    LocationPicker(model::ShootDay *day, std::function<void()> onChange, QObject *parent = nullptr);
    ~LocationPicker() override;

    Coordinate center() const { return m_center; }
    // A move of the map ended here.
    void setCenter(const Coordinate &center);
    std::optional<Coordinate> originalCoordinate() const { return m_original; }

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    void clearSearch();
    // The search field ended editing. With text to search: the message that
    // place search is unavailable here; nothing else changes.
    void search();
    std::optional<QString> searchMessage() const { return m_searchMessage; }

    // ---- current location
    bool isLocating() const { return m_busy; }
    std::optional<Coordinate> locatedCoordinate() const { return m_located; }
    // Within 0.0005° of the last fix on both axes.
    bool isAtCurrentLocation() const;
    void locateMe();
    void setPositionSource(QGeoPositionInfoSource *source);
    // A fix arrived (from the source, or from a test).
    void applyFix(const Coordinate &fix);

    // "用此位置": the point into the day, the trimmed search text as its
    // name (when there is one), then onChange. Returns false when the day is
    // gone (nothing is written then).
    bool confirm();

Q_SIGNALS:
    void changed();
    // The map should move to this point (a fix).
    void focusRequested(shootdays::callsheet::Coordinate point);

private:
    void locatingEnded();

    QPointer<model::ShootDay> m_day;
    std::function<void()> m_onChange;
    Coordinate m_center;
    std::optional<Coordinate> m_original;
    QString m_query;
    std::optional<QString> m_searchMessage;
    bool m_busy = false;
    std::optional<Coordinate> m_located;
    QGeoPositionInfoSource *m_source = nullptr;
    bool m_ownsSource = false;
};

} // namespace shootdays::callsheet
