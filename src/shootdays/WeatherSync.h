#pragma once

// The weather note of a shoot day from the weather service's seven-day
// forecast: one GET of "<base>/v7/weather/7d?location=<lon>,<lat>&key=<key>",
// the forecast day whose "fxDate" is the shoot day's date (in the system's
// time zone), and the note "<textDay> <tempMin>~<tempMax>°C".
//
//   const WeatherSync::Config config = WeatherSync::Config::fromSettings();
//   const QString note = co_await WeatherSync::forecastNote(day->date(), lat, lon, config);
//
// The key and the service's address are settings ("QWeatherAPIKey",
// "QWeatherAPIBaseURL"), empty by default: without both the service counts
// as not configured. The request address holds the key, so it is never
// logged and never part of an error text.
//
// Failures: WeatherSync::WeatherError (not configured, out of the forecast's
// range, an answer with another code), backend::client::BackendError for a
// transport failure (kind by cause, a fixed message) or an unreadable body.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace foundation { class Settings; }

namespace shootdays {

class WeatherSync
{
public:
    static constexpr const char *apiKeySetting = "QWeatherAPIKey";
    static constexpr const char *baseAddressSetting = "QWeatherAPIBaseURL";

    struct Config
    {
        QString apiKey;       // trimmed
        QString baseAddress;  // scheme and host (and port), e.g. "https://api.qweather.com"
        // A key that is not empty and does not begin with "$(", and an address.
        bool isConfigured() const;
        // From the settings (null: the shared ones). When neither is set, the
        // development environment may name them (KORVANA_WEATHER_URL and
        // KORVANA_WEATHER_KEY, as scripts/run sets them for the local
        // backend's stand-in).
        static Config fromSettings(foundation::Settings *settings = nullptr);
    };

    class WeatherError : public std::exception
    {
    public:
        enum class Kind { missingConfiguration, outOfRange, badResponse };
        explicit WeatherError(Kind kind, QString code = {}) : m_kind(kind), m_code(std::move(code)) {}
        Kind kind() const { return m_kind; }
        // badResponse: the service's code, or "url".
        QString code() const { return m_code; }
        // The text shown to the user, in the interface language.
        QString errorDescription() const;
        const char *what() const noexcept override;

    private:
        Kind m_kind;
        QString m_code;
        mutable QByteArray m_what;
    };

    struct Daily
    {
        QString fxDate;
        QString tempMax;
        QString tempMin;
        QString textDay;
    };
    struct Response
    {
        QString code;
        std::optional<QList<Daily>> daily;
        // A body that is not a JSON object, or a required key missing or not
        // a text (the four of every day too): BackendError (Decode).
        static Response decode(const QByteArray &body);
    };

    // "yyyy-MM-dd" of the date in the system's time zone.
    static QString dayKey(const QDateTime &date);
    // "%.2f,%.2f" of longitude, then latitude (point, no locale).
    static QString locationValue(double latitude, double longitude);
    // The request address; none when no valid address results.
    static std::optional<QUrl> requestUrl(const Config &config, double latitude, double longitude);
    // The note for the date from an answer, or the WeatherError it gives.
    static QString noteFrom(const Response &response, const QDateTime &date);

    // The whole lookup. `network` null: one of the calling thread's own.
    static QCoro::Task<QString> forecastNote(QDateTime date, double latitude, double longitude, Config config,
                                              QNetworkAccessManager *network = nullptr);

    // The text of any failure of forecastNote (the WeatherError's own text,
    // the transport's by kind, else a general one).
    static QString describe(std::exception_ptr error);
};

} // namespace shootdays
