#include "shootdays/callsheet/LocationPicker.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/ShootDay.h"

#include <QGeoPositionInfoSource>

#include <cmath>

namespace shootdays::callsheet {

LocationPicker::LocationPicker(model::ShootDay *day, std::function<void()> onChange, QObject *parent)
    : QObject(parent), m_day(day), m_onChange(std::move(onChange))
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
    m_searchMessage.reset();
    Q_EMIT changed();
}

void LocationPicker::search()
{
    if (foundation::text::trimWhitespace(m_query).isEmpty())
        return;
    m_searchMessage = foundation::L("这里无法搜索地点：请拖动地图，把中心点对准场地。");
    Q_EMIT changed();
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
    Q_EMIT focusRequested(fix);
}

bool LocationPicker::confirm()
{
    model::ShootDay *day = m_day;
    if (!day || !day->isLive())
        return false;
    day->setLatitude(m_center.latitude);
    day->setLongitude(m_center.longitude);
    const QString name = foundation::text::trimWhitespace(m_query);
    if (!name.isEmpty())
        day->setLocationName(name);
    if (m_onChange)
        m_onChange();
    return true;
}

} // namespace shootdays::callsheet
