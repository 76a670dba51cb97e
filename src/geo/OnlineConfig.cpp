/*
 * Turns the map service settings into addresses that can be requested. fromSettings() copies and
 * trims the text without checking it; the checks run when hasTiles(), hasGeocoder() or tileUrl()
 * is called, so a malformed address is kept but counts as not configured. hasTiles() builds a
 * trial address for tile 0/0/0 through tileUrl().
 */
#include "geo/OnlineConfig.h"

#include "foundation/Settings.h"

namespace geo {

namespace {

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

bool OnlineConfig::hasTiles() const
{
    return tileUrl(0, 0, 0).has_value();
}

bool OnlineConfig::hasGeocoder() const
{
    return isWebAddress(QUrl(geocoderUrl));
}

std::optional<QUrl> OnlineConfig::tileUrl(int z, int x, int y) const
{
    // Without all three placeholders different tiles would share one address, so such a template
    // is refused.
    if (!tileTemplate.contains(QLatin1String("{z}")) || !tileTemplate.contains(QLatin1String("{x}"))
        || !tileTemplate.contains(QLatin1String("{y}")))
        return std::nullopt;
    QString text = tileTemplate;
    text.replace(QLatin1String("{z}"), QString::number(z))
        .replace(QLatin1String("{x}"), QString::number(x))
        .replace(QLatin1String("{y}"), QString::number(y));
    const QUrl url(text);
    if (!isWebAddress(url))
        return std::nullopt;
    return url;
}

OnlineConfig OnlineConfig::fromSettings(foundation::Settings *settings)
{
    foundation::Settings &s = settings ? *settings : foundation::Settings::instance();
    OnlineConfig c;
    c.tileTemplate = s.stringValue(QLatin1String(tileUrlSetting)).value_or(QString()).trimmed();
    c.tileAttribution = s.stringValue(QLatin1String(tileAttributionSetting)).value_or(QString()).trimmed();
    c.geocoderUrl = s.stringValue(QLatin1String(geocoderUrlSetting)).value_or(QString()).trimmed();
    // The environment is read when both addresses are empty. A geocoder set alone keeps the tile
    // template empty, and an attribution set alone is overwritten here.
    if (c.tileTemplate.isEmpty() && c.geocoderUrl.isEmpty()) {
        c.tileTemplate = qEnvironmentVariable("KORVANA_MAP_TILE_URL").trimmed();
        c.tileAttribution = qEnvironmentVariable("KORVANA_MAP_TILE_ATTRIBUTION").trimmed();
        c.geocoderUrl = qEnvironmentVariable("KORVANA_GEOCODER_URL").trimmed();
    }
    return c;
}

} // namespace geo
