#pragma once

// Online map services named in the settings, like the weather service: a
// raster tile server in the common XYZ convention ("MapTileURL", e.g.
// "https://tiles.example.org/{z}/{x}/{y}.png", with its "MapTileAttribution")
// and a geocoding service answering Nominatim-style /search and /reverse
// ("GeocoderURL"). Empty: not configured, and the map, search and address
// lookup stay offline. When the settings name neither, a development run
// may name them in the environment (KORVANA_MAP_TILE_URL,
// KORVANA_MAP_TILE_ATTRIBUTION, KORVANA_GEOCODER_URL; scripts/run points
// them at the local backend's stand-ins).

#include <QString>
#include <QUrl>

#include <optional>

namespace foundation { class Settings; }

namespace geo {

struct OnlineConfig
{
    static constexpr const char *tileUrlSetting = "MapTileURL";
    static constexpr const char *tileAttributionSetting = "MapTileAttribution";
    static constexpr const char *geocoderUrlSetting = "GeocoderURL";

    QString tileTemplate;
    QString tileAttribution;
    QString geocoderUrl;

    // An http(s) template holding {z}, {x} and {y}.
    bool hasTiles() const;
    // An http(s) address.
    bool hasGeocoder() const;
    // The address of one tile; none when the template is not usable.
    std::optional<QUrl> tileUrl(int z, int x, int y) const;

    static OnlineConfig fromSettings(foundation::Settings *settings = nullptr);
    bool operator==(const OnlineConfig &) const = default;
};

} // namespace geo
