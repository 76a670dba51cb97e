#include "shootdays/callsheet/LocationPicker.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/ShootDay.h"

#include <QGeoPositionInfoSource>

#include <cmath>

namespace shootdays::callsheet {

namespace {

QString pickerLanguage()
{
    return foundation::localization::resolvedCode();
}

// The reverse geocoding started by "用此位置"; it holds nothing of the
// picker, which is gone by the time it answers.
QCoro::Task<void> geocodeConfirmedPoint(QPointer<model::ShootDay> day, std::function<void()> onChange,
                                        geo::GeoPoint point, bool fillName, geo::OnlineConfig config)
{
    // An address typed (or pulled) while the answer is on its way is newer
    // than the answer: it stays. So is a name: the answer still brings the
    // address, but names the place only when the day has no name by then.
    const std::optional<QString> addressAsked = day ? day->locationAddress() : std::nullopt;
    const std::optional<QString> nameAsked = day ? day->locationName() : std::nullopt;
    const std::optional<geo::Placemark> placemark = co_await geo::Geocoder::reverse(point, pickerLanguage(), config);
    // The answer names the point confirmed: a day that is elsewhere by now
    // (another place confirmed since, another member's place pulled) keeps
    // the address and name it has.
    if (!day || day->latitude() != point.latitude || day->longitude() != point.longitude
        || day->locationAddress() != addressAsked)
        co_return;
    if (day->locationName() != nameAsked)
        fillName = false;
    LocationPicker::applyPlacemark(day, placemark, fillName, onChange);
}

} // namespace

LocationPicker::LocationPicker(model::ShootDay *day, std::function<void()> onChange, QObject *parent)
    : QObject(parent), m_day(day), m_onChange(std::move(onChange)), m_config(geo::OnlineConfig::fromSettings())
{
    if (day && day->latitude() && day->longitude())
        m_original = Coordinate{*day->latitude(), *day->longitude()};
    m_center.latitude = day && day->latitude() ? *day->latitude() : defaultCenter.latitude;
    m_center.longitude = day && day->longitude() ? *day->longitude() : defaultCenter.longitude;
}

LocationPicker::~LocationPicker() = default;

void LocationPicker::setCenter(const Coordinate &center)
{
    if (!std::isfinite(center.latitude) || !std::isfinite(center.longitude) || m_center == center)
        return;
    m_center = center;
    Q_EMIT changed();
}

void LocationPicker::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT changed();
}

void LocationPicker::clearSearch()
{
    m_query.clear();
    m_results.clear();
    m_noStreetData = false;
    ++m_searchSerial;
    m_searching = false;
    Q_EMIT changed();
}

void LocationPicker::search()
{
    if (foundation::text::trimWhitespace(m_query).isEmpty())
        return;
    const quint64 serial = ++m_searchSerial;
    // The answers to the previous text go at once: none of them is picked
    // by a quick click while this text's answer is on its way.
    m_results.clear();
    m_noStreetData = false;
    m_searching = true;
    Q_EMIT changed();
    runSearch(QPointer<LocationPicker>(this), serial, m_query, m_center, m_config);
}

QCoro::Task<void> LocationPicker::runSearch(QPointer<LocationPicker> self, quint64 serial, QString query,
                                            geo::GeoPoint near, geo::OnlineConfig config)
{
    const geo::SearchAnswer answer = co_await geo::Geocoder::search(query, near, pickerLanguage(), config);
    // Only the answer to the latest search counts.
    if (!self || self->m_searchSerial != serial)
        co_return;
    self->m_searching = false;
    self->m_results = answer.places;
    self->m_noStreetData = answer.noStreetData;
    Q_EMIT self->changed();
}

std::optional<QString> LocationPicker::searchMessage() const
{
    if (!m_noStreetData)
        return std::nullopt;
    return foundation::L("离线地图只有城市，没有街道和门牌：可先选城市，再拖动地图对准场地。");
}

void LocationPicker::pick(int index)
{
    if (index >= 0 && index < m_results.size())
        pick(m_results.at(index));
}

void LocationPicker::pick(const geo::Place &place)
{
    if (!place.point.isValid())
        return;
    m_center = place.point;
    // The pick ends the search: an answer still on its way (to a text
    // searched after the list picked from was shown) no longer opens a list.
    ++m_searchSerial;
    m_searching = false;
    if (!place.name.isEmpty()) {
        m_pickedName = place.name;
        m_query = place.name;
    }
    m_results.clear();
    m_noStreetData = false;
    Q_EMIT changed();
    Q_EMIT focusRequested(place.point, 0.02);
}

bool LocationPicker::isAtCurrentLocation() const
{
    return m_located && std::fabs(m_center.latitude - m_located->latitude) < 0.0005
        && std::fabs(m_center.longitude - m_located->longitude) < 0.0005;
}

void LocationPicker::setPositionSource(QGeoPositionInfoSource *source)
{
    if (m_source && m_ownsSource)
        m_source->deleteLater();
    m_source = source;
    m_ownsSource = false;
}

void LocationPicker::locateMe()
{
    if (m_busy)
        return;
    if (!m_source) {
        m_source = QGeoPositionInfoSource::createDefaultSource(this);
        m_ownsSource = m_source != nullptr;
    }
    if (!m_source)
        return; // no source here: as refused, nothing to show
    m_busy = true;
    Q_EMIT changed();
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
        if (!m_busy || !info.isValid())
            return;
        applyFix(Coordinate{info.coordinate().latitude(), info.coordinate().longitude()});
    }, Qt::UniqueConnection);
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error) {
        locatingEnded();
    }, Qt::UniqueConnection);
    m_source->requestUpdate(15000);
}

void LocationPicker::locatingEnded()
{
    if (!m_busy)
        return;
    m_busy = false;
    Q_EMIT changed();
}

void LocationPicker::applyFix(const Coordinate &fix)
{
    m_busy = false;
    m_located = fix;
    Q_EMIT changed();
    Q_EMIT focusRequested(fix, 0.02);
}

bool LocationPicker::confirm()
{
    model::ShootDay *day = m_day;
    if (!day || !day->isLive())
        return false;
    day->setLatitude(m_center.latitude);
    day->setLongitude(m_center.longitude);
    const QString typed = foundation::text::trimWhitespace(m_query);
    if (!m_pickedName.isEmpty())
        day->setLocationName(m_pickedName);
    else if (!typed.isEmpty())
        day->setLocationName(typed);
    const bool moved = !m_original || std::fabs(m_original->latitude - m_center.latitude) > 0.000001
        || std::fabs(m_original->longitude - m_center.longitude) > 0.000001;
    const bool fillName = moved && m_pickedName.isEmpty() && typed.isEmpty();
    if (m_onChange)
        m_onChange();
    geocodeConfirmedPoint(QPointer<model::ShootDay>(day), m_onChange, m_center, fillName, m_config);
    return true;
}

QString LocationPicker::addressOf(const geo::Placemark &p)
{
    QString out;
    QString previous;
    for (const auto &part : {p.locality, p.subLocality, p.thoroughfare, p.name}) {
        if (!part || part->isEmpty() || *part == previous)
            continue;
        out += *part;
        previous = *part;
    }
    return out;
}

void LocationPicker::applyPlacemark(model::ShootDay *day, const std::optional<geo::Placemark> &placemark, bool fillName,
                                    const std::function<void()> &onChange)
{
    if (!placemark || !day || !day->isLive())
        return;
    const geo::Placemark &p = *placemark;
    const bool anyPart = p.locality || p.subLocality || p.thoroughfare || p.name;
    if (anyPart)
        day->setLocationAddress(addressOf(p));
    if (!fillName)
        fillName = !day->locationName() || day->locationName()->isEmpty();
    if (fillName) {
        if (p.name)
            day->setLocationName(*p.name);
        else if (p.subLocality)
            day->setLocationName(*p.subLocality);
    }
    if (onChange)
        onChange();
}

} // namespace shootdays::callsheet

#include "moc_LocationPicker.cpp"
