// Sunrise and sunset by the sunrise equation: reference instants to the
// second, the day number taken from the instant itself, polar day and night.

#include "shootdays/callsheet/SunTimes.h"

#include <QTest>
#include <QTimeZone>

using shootdays::callsheet::sunriseSunset;

class TestSunTimes : public QObject
{
    Q_OBJECT
private slots:
    void times_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QDateTime>("sunrise"); // invalid: none
        QTest::addColumn<QDateTime>("sunset");
        const QTimeZone utc = QTimeZone::utc();
        const QTimeZone beijing("Asia/Shanghai");
        QTest::newRow("equator, 2024-06-21 UTC")
            << QDateTime(QDate(2024, 6, 21), QTime(0, 0), utc) << 0.0 << 0.0
            << QDateTime(QDate(2024, 6, 21), QTime(5, 58, 10), utc) << QDateTime(QDate(2024, 6, 21), QTime(18, 5, 26), utc);
        // Local midnight of 21 June in Beijing is still 20 June in UTC: the
        // day number comes from the instant, so the times fall on 20 June.
        QTest::newRow("Beijing, midnight UTC+8")
            << QDateTime(QDate(2024, 6, 21), QTime(0, 0), beijing) << 39.9042 << 116.4074
            << QDateTime(QDate(2024, 6, 20), QTime(4, 45, 47), beijing)
            << QDateTime(QDate(2024, 6, 20), QTime(19, 46, 1), beijing);
        QTest::newRow("polar day") << QDateTime(QDate(2024, 6, 25), QTime(12, 0), utc) << 78.22 << 15.65
                                   << QDateTime() << QDateTime();
        QTest::newRow("polar night south") << QDateTime(QDate(2024, 12, 24), QTime(12, 0), utc) << -70.0 << 0.0
                                           << QDateTime() << QDateTime();
        QTest::newRow("not a number") << QDateTime(QDate(2024, 6, 21), QTime(0, 0), utc) << std::nan("") << 0.0
                                      << QDateTime() << QDateTime();
    }
    void times()
    {
        QFETCH(QDateTime, date);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QDateTime, sunrise);
        QFETCH(QDateTime, sunset);
        const auto sun = sunriseSunset(date, latitude, longitude);
        QCOMPARE(sun.has_value(), sunrise.isValid());
        if (!sun)
            return;
        // To the second.
        QVERIFY2(std::abs(sun->sunrise.msecsTo(sunrise)) < 1000, qPrintable(sun->sunrise.toString(Qt::ISODate)));
        QVERIFY2(std::abs(sun->sunset.msecsTo(sunset)) < 1000, qPrintable(sun->sunset.toString(Qt::ISODate)));
    }
};

QTEST_GUILESS_MAIN(TestSunTimes)
#include "tst_suntimes.moc"
