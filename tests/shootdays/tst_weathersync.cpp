// The weather lookup: the configuration rule, the request address (longitude
// first, two decimals, the key encoded), the strict reading of the answer,
// the note and the error texts, and the whole lookup against the local
// backend's stand-in (whose reply a test sets for its own location).
//
// KORVANA_TEST_NEEDS_BACKEND

#include "shootdays/WeatherSync.h"

#include "backend/client/BackendError.h"
#include "foundation/Settings.h"
#include "support/BackendTestUtil.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

using namespace shootdays;
using Error = WeatherSync::WeatherError;

namespace {

// Every entry gets the same text and the same temperatures as JSON strings, so the dates alone
// decide whether a day is found. An empty list of dates still writes a "daily" array, which the
// answers treat differently from a body with no such field.
QByteArray reply(const QString &code, const QStringList &dates)
{
    QJsonArray daily;
    for (const QString &d : dates)
        daily.append(QJsonObject{{"fxDate", d}, {"tempMax", "25"}, {"tempMin", "12"}, {"textDay", "多云"}});
    return QJsonDocument(QJsonObject{{"code", code}, {"daily", daily}}).toJson();
}

} // namespace

class TestWeatherSync : public QObject
{
    Q_OBJECT
private slots:
    // Set before the first test asks for local time, so that QDateTime::currentDateTime() in the
    // lookups below counts days by Shanghai's clock and not by the machine's.
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    // The used key is compared in the unconfigured rows too. A blank key is trimmed to nothing,
    // while an unresolved "$(...)" keeps its text and still counts as not configured.
    void configuration_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("usedKey");
        QTest::newRow("key and address") << " abc \n" << "https://api.example.com" << true << "abc";
        QTest::newRow("blank key") << "   " << "https://api.example.com" << false << "";
        QTest::newRow("unresolved build variable") << "$(QWEATHER_KEY)" << "https://api.example.com" << false
                                                   << "$(QWEATHER_KEY)";
        QTest::newRow("no address") << "abc" << "" << false << "abc";
    }
    void configuration()
    {
        QFETCH(QString, key);
        QFETCH(QString, base);
        QFETCH(bool, configured);
        QFETCH(QString, usedKey);
        QTemporaryDir dir;
        // The settings live in a fresh temporary directory, so no value carries over from another
        // row. The directory is declared first and thus outlives the settings object that points
        // into it.
        foundation::Settings settings(dir.filePath(QStringLiteral("d.json")));
        settings.setString(QLatin1String(WeatherSync::apiKeySetting), key);
        settings.setString(QLatin1String(WeatherSync::baseAddressSetting), base);
        const WeatherSync::Config c = WeatherSync::Config::fromSettings(&settings);
        QCOMPARE(c.isConfigured(), configured);
        QCOMPARE(c.apiKey, usedKey);
    }

    void requestAddress()
    {
        // An unencoded "&" would end the key parameter early, and "+" is often read as a space, so
        // both must arrive as %26 and %2B. The base address ends in a slash, which must not be
        // doubled in the path.
        const WeatherSync::Config c{QStringLiteral("k&y+1"), QStringLiteral("https://api.example.com/")};
        // Latitude goes in first but comes out second: 31.2304, 121.4737 becomes "121.47,31.23".
        const auto url = WeatherSync::requestUrl(c, 31.2304, 121.4737);
        QVERIFY(url);
        QCOMPARE(url->path(), QStringLiteral("/v7/weather/7d"));
        QCOMPARE(url->query(QUrl::FullyEncoded), QStringLiteral("location=121.47,31.23&key=k%26y%2B1"));
        // Negative values are rounded to the nearest hundredth, not cut off: -151.2093 gives
        // -151.21, where cutting would give -151.20.
        QCOMPARE(WeatherSync::locationValue(-33.8688, -151.2093), QStringLiteral("-151.21,-33.87"));
        // An address that cannot be used yields no URL at all. The ftp one is well formed, so the
        // scheme itself must be checked.
        QVERIFY(!WeatherSync::requestUrl({QStringLiteral("k"), QStringLiteral("not an address")}, 1, 2));
        QVERIFY(!WeatherSync::requestUrl({QStringLiteral("k"), QStringLiteral("ftp://x.example.com")}, 1, 2));
    }

    // A row fills either the note or the error. An empty forecast list means the day is out of
    // range, whereas code 200 without a list is reported as a service error that quotes the 200. A
    // temperature sent as a number is refused, not converted.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("note");  // empty: an error
        QTest::addColumn<QString>("error"); // its text, or "decode"
        const QDateTime day(QDate(2024, 6, 21), QTime(0, 0), QTimeZone("Asia/Shanghai"));
        QTest::newRow("matching day") << reply("200", {"2024-06-20", "2024-06-21"}) << "多云 12~25°C" << "";
        QTest::newRow("not in the forecast") << reply("200", {"2024-06-22"}) << ""
                                             << "该日期超出 7 天预报范围，请手填天气。";
        QTest::newRow("empty list") << reply("200", {}) << "" << "该日期超出 7 天预报范围，请手填天气。";
        QTest::newRow("no list") << QByteArray(R"({"code":"200"})") << "" << "天气服务返回异常（200）。";
        QTest::newRow("code 402") << QByteArray(R"({"code":"402"})") << "" << "天气服务返回异常（402）。";
        QTest::newRow("a number as temperature")
            << QByteArray(R"({"code":"200","daily":[{"fxDate":"2024-06-21","tempMax":25,"tempMin":"12","textDay":"晴"}]})")
            << "" << "decode";
        QTest::newRow("not JSON") << QByteArray("<html>") << "" << "decode";
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, note);
        QFETCH(QString, error);
        // Midnight in Shanghai on 21 June is 16:00 UTC on 20 June, so a key taken from the UTC
        // date would name the wrong day.
        const QDateTime day(QDate(2024, 6, 21), QTime(0, 0), QTimeZone("Asia/Shanghai"));
        QCOMPARE(WeatherSync::dayKey(day), QStringLiteral("2024-06-21"));
        // Decoding and choosing the day fail with different exception types, hence two handlers. A
        // wrong outcome cannot slip through: an unexpected note is compared with an empty string,
        // and an unexpected error with the row's empty or different error text.
        try {
            const QString got = WeatherSync::noteFrom(WeatherSync::Response::decode(body), day);
            QCOMPARE(got, note);
        } catch (const Error &e) {
            QCOMPARE(e.errorDescription(), error);
        } catch (const backend::client::BackendError &e) {
            QCOMPARE(QStringLiteral("decode"), error);
            QCOMPARE(e.kind(), backend::client::BackendError::Kind::Decode);
        }
    }

    void notConfiguredAsksNothing()
    {
        // The flag is needed because a lookup that returned normally would skip the handler and
        // its checks. It also stays false for an error of another kind.
        bool threw = false;
        try {
            backendtest::await(WeatherSync::forecastNote(QDateTime::currentDateTime(), 1, 2, {}));
        } catch (const Error &e) {
            threw = e.kind() == Error::Kind::missingConfiguration;
            QCOMPARE(e.errorDescription(), QStringLiteral("尚未配置天气服务，请手动填写天气。"));
        }
        QVERIFY(threw);
    }

    void unreachableServiceHidesTheAddress()
    {
        // Port 9 on the loopback address is expected to have no listener, so the request fails
        // without leaving the machine. The key has no characters that URL encoding changes, so a
        // plain text search would find it in a quoted address.
        const WeatherSync::Config c{QStringLiteral("secret-key"), QStringLiteral("http://127.0.0.1:9")};
        try {
            backendtest::await(WeatherSync::forecastNote(QDateTime::currentDateTime(), 1, 2, c));
            QFAIL("no failure");
        } catch (const backend::client::BackendError &e) {
            QVERIFY(e.isNetwork());
            QVERIFY(!e.description().contains(QLatin1String("secret-key")));
            // The user-facing text is built separately from the error's own description, so both
            // are searched for the key.
            QVERIFY(!WeatherSync::describe(std::make_exception_ptr(e)).contains(QLatin1String("secret-key")));
        }
    }

    void standIn()
    {
        if (backendtest::api().isEmpty())
            QSKIP("no backend fixture");
        const WeatherSync::Config c{QStringLiteral("test-key"), backendtest::api()};
        // Today is in the stand-in's seven days.
        const QString note = backendtest::await(WeatherSync::forecastNote(QDateTime::currentDateTime(), 30.5, 114.3, c));
        // The test checks the shape of the note and not its values, which belong to the backend's
        // reply.
        QVERIFY2(note.endsWith(QStringLiteral("°C")) && note.contains(u'~'), qPrintable(note));
        // A reply set for this location: code 402.
        const QString location = WeatherSync::locationValue(29.56, 106.55);
        // The reply is stored under the same rounded "longitude,latitude" text that the lookup
        // sends, here "106.55,29.56". A different spelling would not match the request. Status 204
        // is checked first, so a failed setup is not mistaken for a failed lookup.
        const auto r = backendtest::rawRequest(
            "PUT", QUrl(backendtest::api() + QStringLiteral("/__dev/weather")), backendtest::serviceKey().toUtf8(),
            QJsonDocument(QJsonObject{{"location", location}, {"reply", QJsonObject{{"code", "402"}}}}).toJson());
        QCOMPARE(r.status, 204);
        try {
            backendtest::await(WeatherSync::forecastNote(QDateTime::currentDateTime(), 29.56, 106.55, c));
            QFAIL("no failure");
        } catch (const Error &e) {
            QCOMPARE(e.errorDescription(), QStringLiteral("天气服务返回异常（402）。"));
        }
    }
};

// No window is needed, but the awaited network calls need the core application's event loop.
QTEST_GUILESS_MAIN(TestWeatherSync)
#include "tst_weathersync.moc"
