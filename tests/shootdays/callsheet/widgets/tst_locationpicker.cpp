// The location picker through the call sheet's own wiring (the call-sheet
// page presents it from its controller): the base map shows the world's
// land, sea and borders at the first zoom, light and dark; the search finds
// "上海", "巴黎" and "Paris" (in Chinese and in English), a street offers its
// city and says that the offline map has no streets; picking a result and
// "用此位置" set the day's coordinate and name, and the reverse geocoding
// then its address; past the data's detail the map says once that streets
// and buildings are not shown. All offline; the online road is
// tst_locationpicker_online.

#include "support/InspectionImage.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"

#include "backend/client/BackendClient.h"
#include "foundation/LanguagePreferences.h"
#include "geo/MapCanvas.h"
#include "geo/TileProvider.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "shootdays/ShootDaySync.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "shootdays/callsheet/LocationPicker.h"
#include "shootdays/callsheet/widgets/LocationPickerSheet.h"
#include "shootdays/callsheet/widgets/MapLayer.h"
#include "store/Store.h"
#include "support/TestSupport.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>

using namespace shootdays;
using namespace shootdays::callsheet;
using namespace model;
using foundation::AppLanguage;
using foundation::LanguagePreferences;

namespace {

const QString kOwner = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

struct PickerFixture
{
    QTemporaryDir dir;
    store::Store store;
    Project *project = nullptr;
    ShootDay *day = nullptr;
    std::unique_ptr<backend::client::BackendClient> client;
    ShootDaySync sync;
    QWidget window;
    CallSheetController *controller = nullptr;
    CallSheetView *view = nullptr;

    explicit PickerFixture(std::optional<geo::GeoPoint> at = std::nullopt)
    {
        if (const auto err = openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))))
            qFatal("store: %s", qPrintable(err->message));
        project = new Project(QStringLiteral("新品TVC"), ProjectType::ad, ProjectOrientation::landscape, QString(),
                              std::nullopt, QDateTime::currentDateTimeUtc());
        project->setOwnerId(kOwner);
        project->setNeedsSync(false);
        store.insert(project);
        day = new ShootDay(QDateTime(QDate(2024, 6, 21), QTime(0, 0), QTimeZone("Asia/Shanghai")), 1);
        day->setProject(project);
        store.insert(day);
        if (at) {
            day->setLatitude(at->latitude);
            day->setLongitude(at->longitude);
        }
        backend::client::BackendConfig config;
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("key");
        config.memoryOnlySession = true;
        client = std::make_unique<backend::client::BackendClient>(config);
        new ui::SheetPresenter(&window);
        window.resize(1040, 900);
        CallSheetController::Services services;
        services.userId = [] { return std::optional<QString>(kOwner); };
        services.sync = &sync;
        controller = new CallSheetController(project, cloudsync::SyncContext(&store, client.get()), services, &window);
        view = new CallSheetView(controller, &window);
        view->setGeometry(window.rect());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }

    // Opens the picker as the location card's button does.
    LocationPickerSheet *open()
    {
        QAbstractButton *pick = window.findChild<QAbstractButton *>(QStringLiteral("pickLocationButton"));
        if (!pick)
            return nullptr;
        QTest::mouseClick(pick, Qt::LeftButton);
        LocationPickerSheet *sheet = nullptr;
        for (int i = 0; i < 100 && !sheet; ++i) {
            QCoreApplication::processEvents();
            sheet = window.findChild<LocationPickerSheet *>();
            if (!sheet)
                QTest::qWait(20);
        }
        return sheet;
    }
};

// Types into the search field and ends its editing with Return.
void searchFor(LocationPickerSheet *sheet, const QString &text)
{
    ui::TextField *field = sheet->searchField();
    field->setFocus();
    field->selectAll();
    // Typed as an input method hands it over (Chinese text included).
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(field, &typed);
    QTest::keyClick(field, Qt::Key_Return);
}

// The map once every tile is drawn.
QImage completeMap(MapLayer *map)
{
    QImage image;
    for (int i = 0; i < 300; ++i) {
        image = map->grab().toImage();
        if (map->isComplete())
            return image;
        QTest::qWait(30);
    }
    return {};
}

int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Land or sea by tint (blue against red), which the relief's light and
// shade of the lowest zooms leave as it is.
bool looksLikeLand(const QColor &c, const geo::MapStyle &style)
{
    const auto tint = [](const QColor &x) { return x.blue() - x.red(); };
    return std::abs(tint(c) - tint(style.land)) < std::abs(tint(c) - tint(style.sea));
}

// A geocoding service on this machine that answers only when the test
// hands it an answer: each request waits, in the order it came.
class HeldGeocoder : public QObject
{
public:
    HeldGeocoder()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    m_partial[socket] += socket->readAll();
                    if (m_partial[socket].contains("\r\n\r\n") && !m_waiting.contains(socket))
                        m_waiting.append(socket);
                });
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Requests waiting for their answer.
    int waiting() const { return int(m_waiting.size()); }
    // The first waiting request's first line ("GET /search?q=… HTTP/1.1").
    QByteArray firstRequest() const
    {
        return m_waiting.isEmpty() ? QByteArray() : m_partial.value(m_waiting.first()).split('\r').first();
    }
    // Answers the first waiting request with a Nominatim-style list.
    void answer(const QByteArray &json)
    {
        QPointer<QTcpSocket> socket = m_waiting.takeFirst();
        if (!socket)
            return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        socket->disconnectFromHost();
    }

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_waiting;
    QHash<QTcpSocket *, QByteArray> m_partial;
};

// The names of the result rows shown.
QStringList shownNames(LocationPickerSheet *sheet)
{
    QStringList names;
    for (QAbstractButton *row : sheet->resultRows())
        if (row->isVisible())
            names << row->findChild<QLabel *>(QStringLiteral("resultName"))->text();
    return names;
}

} // namespace

class TestLocationPicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv("KORVANA_MAP_TILE_URL");
        qunsetenv("KORVANA_GEOCODER_URL");
        geo::TileProvider::shared().reloadConfig();
        QVERIFY(!geo::TileProvider::shared().isOnline());
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void firstZoomShowsLandSeaAndBorders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void firstZoomShowsLandSeaAndBorders()
    {
        QFETCH(bool, dark);
        ui::Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        MapLayer *map = sheet->map();
        map->setCenter({20, 10});
        map->setZoom(geo::MapCanvas::minZoom);
        const QImage image = completeMap(map);
        QVERIFY(!image.isNull());
        QVERIFY(testsupport::saveInspection(image, QStringLiteral("/picker-world-%1.png").arg(dark ? "dark" : "light")));
        const geo::MapStyle style = geo::MapStyle::forAppearance(dark);
        const qreal dpr = image.devicePixelRatio();
        const auto at = [&](const geo::GeoPoint &p) { return image.pixelColor((map->pointOf(p) * dpr).toPoint()); };
        const auto isLand = [&](const geo::GeoPoint &p) { return looksLikeLand(at(p), style); };
        for (const geo::GeoPoint &land : {geo::GeoPoint{23, 10}, geo::GeoPoint{-10, -50}, geo::GeoPoint{60, 100},
                                          geo::GeoPoint{-25, 135}, geo::GeoPoint{40, -100}})
            QVERIFY2(isLand(land), qPrintable(QStringLiteral("%1,%2: %3").arg(land.latitude).arg(land.longitude).arg(at(land).name())));
        for (const geo::GeoPoint &sea : {geo::GeoPoint{0, -140}, geo::GeoPoint{-30, 80}, geo::GeoPoint{30, -40}})
            QVERIFY2(!isLand(sea), qPrintable(QStringLiteral("%1,%2: %3").arg(sea.latitude).arg(sea.longitude).arg(at(sea).name())));
        // Country borders are drawn.
        int border = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y);
                    colourDistance(c, style.border) < std::min(colourDistance(c, style.land), colourDistance(c, style.sea)))
                    ++border;
        QVERIFY2(border > 200, qPrintable(QString::number(border)));
        // The whole world shows: no notice about streets here.
        QVERIFY(!sheet->noticeLabel()->isVisible());
    }

    void searchPickAndConfirm_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("上海") << "zh-Hans" << "上海" << "上海" << 31.22 << 121.46;
        QTest::newRow("巴黎") << "zh-Hans" << "巴黎" << "巴黎" << 48.85 << 2.35;
        QTest::newRow("Paris in Chinese") << "zh-Hans" << "Paris" << "巴黎" << 48.85 << 2.35;
        QTest::newRow("Paris in English") << "en" << "Paris" << "Paris" << 48.85 << 2.35;
        QTest::newRow("上海 in English") << "en" << "上海" << "Shanghai" << 31.22 << 121.46;
    }
    void searchPickAndConfirm()
    {
        QFETCH(QString, language);
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        LanguagePreferences::instance().setSelection(language == QLatin1String("en") ? AppLanguage::English
                                                                                      : AppLanguage::Simplified);
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        searchFor(sheet, query);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->resultRows().isEmpty(), 30000);
        QVERIFY(sheet->resultRows().size() <= LocationPicker::maxResultsShown);
        QAbstractButton *first = sheet->resultRows().first();
        QVERIFY(first->isVisible());
        QCOMPARE(first->findChild<QLabel *>(QStringLiteral("resultName"))->text(), name);
        QVERIFY(!sheet->messageLabel()->isVisible());
        QTest::mouseClick(first, Qt::LeftButton);
        // The list goes, the map moves there, the field shows the name.
        QTRY_VERIFY(sheet->resultRows().isEmpty());
        QCOMPARE(sheet->searchField()->text(), name);
        QVERIFY(std::fabs(sheet->map()->center().latitude - latitude) < 0.05);
        QVERIFY(std::fabs(sheet->map()->center().longitude - longitude) < 0.05);
        QVERIFY(!f.day->latitude());

        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QVERIFY(f.day->latitude() && f.day->longitude());
        QVERIFY(std::fabs(*f.day->latitude() - latitude) < 0.05);
        QVERIFY(std::fabs(*f.day->longitude() - longitude) < 0.05);
        QCOMPARE(f.day->locationName(), std::optional<QString>(name));
        // The sheet closes; the reverse geocoding then fills the address
        // (the city) and keeps the picked name.
        QTRY_VERIFY(!f.controller->isLocationPickerShown());
        QTRY_COMPARE(f.day->locationAddress(), std::optional<QString>(name));
        QCOMPARE(f.day->locationName(), std::optional<QString>(name));
        QVERIFY(f.day->needsSync());
        // The card's button now says the place is set.
        QTRY_VERIFY(f.window.findChild<QAbstractButton *>(QStringLiteral("pickLocationButton")));
    }

    // The address of a confirmed point comes a moment later. When the day is
    // elsewhere by then (another place confirmed since, another member's
    // place pulled) or its address was typed meanwhile, the answer is not
    // the day's: the day keeps what it has. A name typed meanwhile stays
    // too; the address still comes.
    void lateAddressKeepsToItsPoint_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address"); // empty: none
        QTest::addColumn<QString>("typedName"); // empty: none typed
        QTest::addColumn<QString>("name");      // empty: none
        QTest::newRow("still there") << false << QString() << QStringLiteral("上海") << QString()
                                     << QStringLiteral("上海");
        QTest::newRow("moved meanwhile") << true << QString() << QString() << QString() << QString();
        QTest::newRow("typed meanwhile") << false << QStringLiteral("漕溪北路 88 号") << QStringLiteral("漕溪北路 88 号")
                                         << QString() << QString();
        QTest::newRow("named meanwhile") << false << QString() << QStringLiteral("上海") << QStringLiteral("Quenlo影棚 A")
                                         << QStringLiteral("Quenlo影棚 A");
    }
    void lateAddressKeepsToItsPoint()
    {
        QFETCH(bool, moved);
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(QString, typedName);
        QFETCH(QString, name);
        PickerFixture f;
        auto *other = new ShootDay(QDateTime(QDate(2024, 6, 22), QTime(0, 0), QTimeZone("Asia/Shanghai")), 2);
        other->setProject(f.project);
        f.store.insert(other);

        // The addresses are looked up on the shared pool: with one thread,
        // held by the test until it lets go, they answer in the order asked.
        QThreadPool *pool = QThreadPool::globalInstance();
        struct Hold
        {
            QThreadPool *pool;
            int threads = pool->maxThreadCount();
            QSemaphore gate{0};
            ~Hold()
            {
                gate.release();
                pool->setMaxThreadCount(threads);
            }
        } hold{pool};
        pool->setMaxThreadCount(1);
        QSemaphore started;
        pool->start(
            [&hold, &started] {
                started.release();
                hold.gate.acquire();
            },
            100);
        QVERIFY(started.tryAcquire(1, 10000));

        LocationPicker first(f.day, [] {});
        first.setCenter({31.2304, 121.4737});
        QVERIFY(first.confirm());
        LocationPicker second(other, [] {});
        second.setCenter({48.8566, 2.3522});
        QVERIFY(second.confirm());
        if (moved) {
            f.day->setLatitude(39.9042);
            f.day->setLongitude(116.4074);
        }
        if (!typed.isEmpty())
            f.day->setLocationAddress(typed);
        if (!typedName.isEmpty())
            f.day->setLocationName(typedName);
        hold.gate.release();
        // The other day's answer comes after the first day's.
        QTRY_COMPARE_WITH_TIMEOUT(other->locationAddress(), std::optional<QString>(QStringLiteral("巴黎")), 30000);
        QCOMPARE(f.day->locationAddress(), address.isEmpty() ? std::nullopt : std::optional<QString>(address));
        QCOMPARE(f.day->locationName(), name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    }

    // A place picked while a later search is still on its way: the pick
    // stands, and that search's answer, coming afterwards, opens no list of
    // another text's places over the picked one. The list no longer offers
    // the earlier text's places meanwhile. (No window shows while the pool
    // is held: painting uses the pool too.)
    void pickEndsTheSearchOnItsWay()
    {
        QTemporaryDir dir;
        store::Store store;
        QVERIFY(!openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))));
        auto *project = new Project(QStringLiteral("新品TVC"), ProjectType::ad, ProjectOrientation::landscape,
                                    QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        store.insert(project);
        auto *day = new ShootDay(QDateTime(QDate(2024, 6, 21), QTime(0, 0), QTimeZone("Asia/Shanghai")), 1);
        day->setProject(project);
        store.insert(day);
        LocationPicker picker(day, [] {});
        picker.setQuery(QStringLiteral("上海"));
        picker.search();
        QTRY_VERIFY_WITH_TIMEOUT(!picker.results().isEmpty(), 30000);
        QCOMPARE(picker.results().first().name, QStringLiteral("上海"));
        const geo::Place shanghai = picker.results().first();

        // The next search is answered on the shared pool, held by the test.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        QSemaphore gate;
        QSemaphore started;
        const auto restore = qScopeGuard([&] {
            gate.release();
            pool->setMaxThreadCount(threads);
        });
        pool->setMaxThreadCount(1);
        pool->start(
            [&gate, &started] {
                started.release();
                gate.acquire();
            },
            100);
        QVERIFY(started.tryAcquire(1, 10000));
        picker.setQuery(QStringLiteral("巴黎"));
        picker.search();
        QVERIFY(picker.isSearching());
        // The places of "上海" are gone from the list: nothing to pick there.
        QVERIFY(picker.results().isEmpty());
        picker.pick(0);
        QCOMPARE(picker.pickedName(), QString());
        QVERIFY(picker.isSearching());
        // One is picked all the same (as the list showed it before).
        picker.pick(shanghai);
        QVERIFY(picker.results().isEmpty());
        QCOMPARE(picker.pickedName(), QStringLiteral("上海"));
        QCOMPARE(picker.query(), QStringLiteral("上海"));

        // The answer for "巴黎" comes now.
        gate.release();
        QVERIFY(pool->waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(picker.results().isEmpty());
        QVERIFY(!picker.isSearching());
        QCOMPARE(picker.query(), QStringLiteral("上海"));
        QVERIFY(std::fabs(picker.center().latitude - 31.22) < 0.05);
        QVERIFY(picker.confirm());
        QCOMPARE(day->locationName(), std::optional<QString>(QStringLiteral("上海")));
    }

    // From the moment a new search is sent, the previous search's places are
    // gone from the list, which says that it is searching: a quick click
    // where a place of the old text was picks nothing. The answer then
    // fills the list. (A geocoding service of the test's holds the answer
    // back; the offline search changes the list alike.)
    void newSearchLetsTheOldAnswerGo_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("searching");
        QTest::newRow("zh-Hans-light") << int(AppLanguage::Simplified) << "light" << "正在搜索…";
        QTest::newRow("zh-Hant-dark") << int(AppLanguage::Traditional) << "dark" << "正在搜尋…";
        QTest::newRow("en-light") << int(AppLanguage::English) << "light" << "Searching…";
        QTest::newRow("en-dark") << int(AppLanguage::English) << "dark" << "Searching…";
    }
    void newSearchLetsTheOldAnswerGo()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        QFETCH(QString, searching);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        HeldGeocoder service;
        qputenv("KORVANA_GEOCODER_URL", service.address().toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("KORVANA_GEOCODER_URL"); });
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        QVERIFY(sheet->picker()->onlineConfig().hasGeocoder());
        const Coordinate before = sheet->picker()->center();

        searchFor(sheet, QStringLiteral("东京"));
        QTRY_COMPARE(service.waiting(), 1);
        service.answer(R"([{"lat":"35.6895","lon":"139.6917","name":"东京","display_name":"东京, 日本"}])");
        QTRY_COMPARE(shownNames(sheet), QStringList{QStringLiteral("东京")});
        QVERIFY(!sheet->searchingRow());
        QAbstractButton *old = sheet->resultRows().first();
        const QPoint oldSpot = old->mapTo(sheet, old->rect().center());

        // The next text is sent; its answer is held back.
        searchFor(sheet, QStringLiteral("武康路"));
        QTRY_COMPARE(service.waiting(), 1);
        QVERIFY(service.firstRequest().contains(QUrl::toPercentEncoding(QStringLiteral("武康路"))));
        QVERIFY(sheet->picker()->isSearching());
        QVERIFY(sheet->picker()->results().isEmpty());
        QVERIFY(sheet->resultRows().isEmpty());
        QWidget *row = sheet->searchingRow();
        QVERIFY(row && row->isVisible());
        auto *label = row->findChild<QLabel *>(QStringLiteral("searchingLabel"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), searching);
        QVERIFY(label->width() >= label->sizeHint().width());
        // The words read on the list's ground.
        QCoreApplication::processEvents();
        const QImage shot = sheet->grab().toImage();
        QVERIFY(testsupport::saveInspection(QPixmap::fromImage(shot),
                                            QStringLiteral("/picker-searching-%1.png").arg(QLatin1String(QTest::currentDataTag()))));
        // A quick click where 东京 was picks nothing.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, oldSpot);
        QCoreApplication::processEvents();
        QCOMPARE(sheet->picker()->pickedName(), QString());
        QCOMPARE(sheet->picker()->center(), before);
        QCOMPARE(sheet->picker()->query(), QStringLiteral("武康路"));

        service.answer(R"([{"lat":"31.2120","lon":"121.4380","name":"武康路","display_name":"武康路, 徐汇区, 上海"}])");
        QTRY_COMPARE(shownNames(sheet), QStringList{QStringLiteral("武康路")});
        QVERIFY(!sheet->searchingRow());
        QVERIFY(!sheet->picker()->isSearching());
        QTest::mouseClick(sheet->resultRows().first(), Qt::LeftButton);
        QTRY_COMPARE(sheet->picker()->pickedName(), QStringLiteral("武康路"));
    }

    void streetOffersTheCity()
    {
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        searchFor(sheet, QStringLiteral("武康路"));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->resultRows().size(), 1, 30000);
        QVERIFY(sheet->messageLabel()->isVisible());
        QCOMPARE(sheet->messageLabel()->text(),
                 QStringLiteral("离线地图只有城市，没有街道和门牌：可先选城市，再拖动地图对准场地。"));
        QCOMPARE(sheet->resultRows().first()->findChild<QLabel *>(QStringLiteral("resultName"))->text(), QStringLiteral("上海"));
        completeMap(sheet->map());
        QVERIFY(testsupport::saveInspection(sheet->grab(), QStringLiteral("/picker-street.png")));
        // The message sits below the list, both under the search bar.
        QVERIFY(sheet->messageLabel()->geometry().top() > sheet->resultRows().first()->mapTo(sheet->messageLabel()->parentWidget(), QPoint(0, 0)).y());
        QTest::mouseClick(sheet->resultRows().first(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->messageLabel()->isVisible());
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QCOMPARE(f.day->locationName(), std::optional<QString>(QStringLiteral("上海")));
    }

    // A language chosen while the sheet shows rewords all of it: its title,
    // the search field's placeholder, the buttons, the tooltip of the
    // current-location button, what the offline data cannot show, and the
    // message said under the results.
    void textsFollowTheLanguage()
    {
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        searchFor(sheet, QStringLiteral("武康路"));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->resultRows().size(), 1, 30000);
        QTRY_VERIFY(sheet->noticeLabel()->isVisible());
        auto *header = sheet->findChild<ui::SheetHeader *>();
        QVERIFY(header);
        QCOMPARE(header->titleLabel()->text(), QStringLiteral("选择场地"));

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(header->titleLabel()->text(), QStringLiteral("Choose a location"));
        QCOMPARE(sheet->searchField()->placeholderText(), QStringLiteral("Search places / addresses"));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("Use this location"));
        QCOMPARE(sheet->locateButton()->toolTip(), QStringLiteral("Go to my location"));
        QCOMPARE(sheet->noticeLabel()->text(), QStringLiteral("The offline map doesn't show streets or buildings"));
        QVERIFY(sheet->messageLabel()->isVisible());
        QVERIFY(sheet->messageLabel()->text().startsWith(QStringLiteral("The offline map has cities but no streets")));
        // The result is still there to pick.
        QCOMPARE(sheet->resultRows().size(), 1);
        QTest::mouseClick(sheet->resultRows().first(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->messageLabel()->isVisible());
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QVERIFY(f.day->latitude());
    }

    void movedMapIsNamedByItsNearestCity()
    {
        PickerFixture f;
        f.day->setLocationName(QStringLiteral("旧名字"));
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        // The map moved to Paris without a search: the nearest city names it.
        sheet->picker()->setCenter({48.86, 2.34});
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QCOMPARE(f.day->locationName(), std::optional<QString>(QStringLiteral("旧名字")));
        QTRY_COMPARE(f.day->locationName(), std::optional<QString>(QStringLiteral("巴黎")));
        QCOMPARE(f.day->locationAddress(), std::optional<QString>(QStringLiteral("巴黎")));
    }

    // "用此位置" right after a wheel zoom (within the pause that settles a
    // move) saves where the map stands, not where it stood before.
    void confirmRightAfterAZoom()
    {
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        sheet->picker()->setCenter({31.23, 121.47});
        MapLayer *map = sheet->map();
        map->setRegion({31.23, 121.47}, 2.0);
        // Zoom in about a point away from the centre: the centre moves.
        const QPointF at(map->width() * 0.8, map->height() * 0.8);
        QWheelEvent wheel(at, map->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(map, &wheel);
        const Coordinate shown = map->center();
        QVERIFY(std::fabs(shown.latitude - 31.23) > 0.01);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QVERIFY(f.day->latitude() && f.day->longitude());
        QCOMPARE(*f.day->latitude(), shown.latitude);
        QCOMPARE(*f.day->longitude(), shown.longitude);
    }

    // A place nearer a pole than the map reaches keeps its point when the
    // map is only zoomed: "用此位置" saves it as it was, not the map's edge.
    void zoomKeepsAPlaceBeyondTheMapsEdge_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("south pole") << -89.99 << 0.0;
        QTest::newRow("far north") << 87.5 << -40.0;
    }

    void zoomKeepsAPlaceBeyondTheMapsEdge()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        PickerFixture f(geo::GeoPoint{latitude, longitude});
        f.day->setLocationName(QStringLiteral("科考站"));
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        MapLayer *map = sheet->map();
        map->setFocus();
        QTest::keyClick(map, Qt::Key_Minus);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QCOMPARE(f.day->latitude(), std::optional<double>(latitude));
        QCOMPARE(f.day->longitude(), std::optional<double>(longitude));
        QCOMPARE(f.day->locationName(), std::optional<QString>(QStringLiteral("科考站")));
    }

    void streetsNotShownIsSaidPastTheData()
    {
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        // The picker opens on a span of 0.04°: past the offline data.
        QTRY_VERIFY(sheet->map()->zoom() > 12);
        QTRY_VERIFY(sheet->noticeLabel()->isVisible());
        QCOMPARE(sheet->noticeLabel()->text(), QStringLiteral("离线地图不显示街道和建筑"));
        sheet->map()->setZoom(6);
        QTRY_VERIFY(!sheet->noticeLabel()->isVisible());
    }

    void cardTileShowsTheSameBaseMap()
    {
        // A day on the coast: the tile shows land and sea as the picker's map does.
        PickerFixture f(geo::GeoPoint{31.0, 122.0});
        QTRY_VERIFY(f.window.findChild<QWidget *>(QStringLiteral("locationTile")));
        MapLayer *tileMap = f.window.findChild<QWidget *>(QStringLiteral("locationTile"))->findChild<MapLayer *>();
        QVERIFY(tileMap);
        QTRY_VERIFY(tileMap->isVisible());
        tileMap->setZoom(7);
        const QImage image = completeMap(tileMap);
        QVERIFY(!image.isNull());
        const geo::MapStyle style = geo::MapStyle::light();
        const qreal dpr = image.devicePixelRatio();
        const QColor west = image.pixelColor((tileMap->pointOf({31.0, 121.7}) * dpr).toPoint());
        const QColor east = image.pixelColor((tileMap->pointOf({31.0, 122.3}) * dpr).toPoint());
        QVERIFY2(colourDistance(west, style.land) < colourDistance(west, style.sea) || colourDistance(west, style.urban) < 30,
                 qPrintable(west.name()));
        QVERIFY2(colourDistance(east, style.sea) < colourDistance(east, style.land), qPrintable(east.name()));
    }
};

QTEST_MAIN(TestLocationPicker)
#include "tst_locationpicker.moc"
