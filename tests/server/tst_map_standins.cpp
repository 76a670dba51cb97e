// The local backend's map stand-ins: XYZ tiles drawn from the offline map
// (PNG, 256 pixels; no key asked), tiles
// outside the world or of another name refused, and the geocoding
// service's search and reverse lookup answered from the city gazetteer in
// the language asked for (in Traditional Chinese in Traditional script).
//
// KORVANA_TEST_NEEDS_BACKEND

#include "ServerTestUtil.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace servertest;

class TestMapStandIns : public QObject
{
    Q_OBJECT

    Fixture m_f;
    QNetworkAccessManager m_nam;

    Reply get(const QString &pathAndQuery, const QByteArray &language = {})
    {
        QNetworkRequest req(QUrl(m_f.api + pathAndQuery));
        if (!language.isEmpty())
            req.setRawHeader("Accept-Language", language);
        return finish(m_nam.get(req));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_f = fixture();
        if (m_f.isEmpty())
            QSKIP("no backend fixture");
    }

    void tiles()
    {
        const Reply r = get(QStringLiteral("/tiles/1/1/0.png"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-type"), QByteArray("image/png"));
        // A PNG of 256 × 256 (its header; the picture itself is checked by
        // the client's map tests).
        QVERIFY(r.body.startsWith("\x89PNG\r\n\x1a\n"));
        const auto be32 = [&](int at) {
            return quint32(quint8(r.body[at])) << 24 | quint32(quint8(r.body[at + 1])) << 16
                | quint32(quint8(r.body[at + 2])) << 8 | quint32(quint8(r.body[at + 3]));
        };
        QCOMPARE(r.body.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(be32(16), 256u);
        QCOMPARE(be32(20), 256u);
    }

    void refusedTiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("outside the world") << "/tiles/2/4/0.png";
        QTest::newRow("too deep") << "/tiles/23/0/0.png";
        QTest::newRow("not numbers") << "/tiles/a/b/c.png";
        QTest::newRow("another kind") << "/tiles/1/0/0.jpeg";
    }

    void refusedTiles()
    {
        QFETCH(QString, path);
        QCOMPARE(get(path).status, 404);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("上海") << "上海" << QByteArray("zh-CN") << "上海";
        QTest::newRow("巴黎") << "巴黎" << QByteArray("zh-CN") << "巴黎";
        QTest::newRow("Paris") << "Paris" << QByteArray("en") << "Paris";
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, language);
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
        q.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
        const Reply r = get(QStringLiteral("/geocoding/search?") + q.toString(QUrl::FullyEncoded), language);
        QCOMPARE(r.status, 200);
        QVERIFY(!r.array.isEmpty());
        const QJsonObject first = r.array.first().toObject();
        QTEST(first.value(QLatin1String("name")).toString(), "name");
        QVERIFY(first.value(QLatin1String("lat")).toString().toDouble() != 0);
        // A street is not a city: nothing.
        QVERIFY(get(QStringLiteral("/geocoding/search?q=%E6%AD%A6%E5%BA%B7%E8%B7%AF"), language).array.isEmpty());
    }

    // Every text of an answer is in the language asked for: in Traditional
    // Chinese the place and its country in Traditional script (the
    // gazetteer's catalogues give most of them in Simplified script), also
    // when the query is typed in Simplified script.
    void answersInTheLanguageAsked_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("notShown"); // the other script's country
        QTest::newRow("巴黎, Traditional") << "巴黎" << QByteArray("zh-TW") << "巴黎" << "法國" << "法国";
        QTest::newRow("New York, Traditional") << "New York" << QByteArray("zh-TW") << "紐約市" << "美國" << "美国";
        QTest::newRow("上海, Traditional") << "上海" << QByteArray("zh-TW") << "上海" << "中國" << "中国";
        QTest::newRow("東京 typed in Traditional") << "東京" << QByteArray("zh-TW") << "東京都" << "日本" << "";
        QTest::newRow("东京 typed in Simplified") << "东京" << QByteArray("zh-TW") << "東京都" << "日本" << "";
        QTest::newRow("巴黎, Simplified") << "巴黎" << QByteArray("zh-CN") << "巴黎" << "法国" << "法國";
        QTest::newRow("New York, English") << "New York" << QByteArray("en") << "New York" << "United States of America" << "美";
    }
    void answersInTheLanguageAsked()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, language);
        QFETCH(QString, name);
        QFETCH(QString, country);
        QFETCH(QString, notShown);
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
        q.addQueryItem(QStringLiteral("accept-language"), QString::fromLatin1(language));
        const Reply r = get(QStringLiteral("/geocoding/search?") + q.toString(QUrl::FullyEncoded));
        QCOMPARE(r.status, 200);
        QVERIFY(!r.array.isEmpty());
        const QJsonObject first = r.array.first().toObject();
        QTEST(first.value(QLatin1String("name")).toString(), "name");
        const QString shown = first.value(QLatin1String("display_name")).toString();
        QVERIFY2(shown.endsWith(country), qPrintable(shown));
        QVERIFY2(notShown.isEmpty() || !shown.contains(notShown), qPrintable(shown));
        // The reverse lookup of the place, likewise.
        const Reply back = get(QStringLiteral("/geocoding/reverse?lat=%1&lon=%2")
                                   .arg(first.value(QLatin1String("lat")).toString(),
                                        first.value(QLatin1String("lon")).toString()),
                               language);
        QCOMPARE(back.status, 200);
        const QJsonObject address = back.json.value(QLatin1String("address")).toObject();
        QCOMPARE(address.value(QLatin1String("country")).toString(), country);
        QCOMPARE(back.json.value(QLatin1String("name")).toString(), name);
    }

    void reverse()
    {
        Reply r = get(QStringLiteral("/geocoding/reverse?lat=48.86&lon=2.35&accept-language=zh-CN"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value(QLatin1String("name")).toString(), QStringLiteral("巴黎"));
        QCOMPARE(r.json.value(QLatin1String("address")).toObject().value(QLatin1String("city")).toString(), QStringLiteral("巴黎"));
        r = get(QStringLiteral("/geocoding/reverse?lat=0&lon=-140"));
        QCOMPARE(r.status, 200);
        QVERIFY(r.json.contains(QLatin1String("error")));
        QCOMPARE(get(QStringLiteral("/geocoding/reverse?lat=north&lon=2")).status, 400);
        QCOMPARE(get(QStringLiteral("/geocoding/reverse?lat=95&lon=2")).status, 400);
    }
};

QTEST_GUILESS_MAIN(TestMapStandIns)
#include "tst_map_standins.moc"
