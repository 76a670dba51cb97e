// The location picker's online road through the call sheet's own wiring,
// against the local backend's stand-ins of a tile server and a geocoding
// service, named as scripts/run names them (KORVANA_TEST_NEEDS_BACKEND):
// the map shows the server's tiles and its credit; the search and the
// reverse geocoding are the service's; a street the service does not know
// shows nothing (no offline offer); an address that comes after the call
// sheet was left is still an edit of the day.

#include "shootdays/callsheet/widgets/CallSheetView.h"

#include "backend/client/BackendClient.h"
#include "foundation/LanguagePreferences.h"
#include "geo/MapCanvas.h"
#include "geo/TileDiskCache.h"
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
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace shootdays;
using namespace shootdays::callsheet;
using namespace model;
using foundation::AppLanguage;
using foundation::LanguagePreferences;

namespace {

const QString kOwner = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

// An answer of the geocoding service: the client waits up to 15 s for it
// (then searches offline), and the service's scans of the city list take
// seconds on a busy machine.
constexpr int kServiceWait = 40000;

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

// Land or sea by tint (blue against red), which the relief's light and
// shade of the lowest zooms leave as it is.
bool looksLikeLand(const QColor &c, const geo::MapStyle &style)
{
    const auto tint = [](const QColor &x) { return x.blue() - x.red(); };
    return std::abs(tint(c) - tint(style.land)) < std::abs(tint(c) - tint(style.sea));
}

} // namespace

class TestLocationPickerOnline : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tiles;

private Q_SLOTS:
    void initTestCase()
    {
        const QString api = testsupport::backendFixture().value(QLatin1String("api")).toString();
        if (api.isEmpty())
            QSKIP("no backend fixture");
        QStandardPaths::setTestModeEnabled(true);
        qputenv("KORVANA_MAP_TILE_URL", (api + QStringLiteral("/tiles/{z}/{x}/{y}.png")).toUtf8());
        qputenv("KORVANA_MAP_TILE_ATTRIBUTION", "Korvana local tiles");
        qputenv("KORVANA_GEOCODER_URL", (api + QStringLiteral("/geocoding")).toUtf8());
        geo::TileProvider::shared().reloadConfig();
        QVERIFY(geo::TileProvider::shared().isOnline());
        // Tiles of an earlier run in the same home would not be fetched.
        QVERIFY(m_tiles.isValid());
        geo::TileProvider::shared().setDiskCache(std::make_unique<geo::TileDiskCache>(m_tiles.path(), 64 << 20));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void mapShowsTheServersTiles()
    {
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        MapLayer *map = sheet->map();
        map->setCenter({20, 10});
        map->setZoom(geo::MapCanvas::minZoom);
        const int before = geo::TileProvider::shared().fetchedCount();
        const QImage image = completeMap(map);
        QVERIFY(!image.isNull());
        QVERIFY(geo::TileProvider::shared().fetchedCount() > before);
        QCOMPARE(geo::MapCanvas::attribution(geo::TileProvider::shared()), QStringLiteral("Korvana local tiles"));
        const geo::MapStyle style = geo::MapStyle::light();
        const qreal dpr = image.devicePixelRatio();
        const QColor sahara = image.pixelColor((map->pointOf({23, 10}) * dpr).toPoint());
        const QColor pacific = image.pixelColor((map->pointOf({0, -140}) * dpr).toPoint());
        QVERIFY(looksLikeLand(sahara, style));
        QVERIFY(!looksLikeLand(pacific, style));
        // Streets come from the server: nothing to say about them.
        map->setZoom(15);
        QTRY_VERIFY(!sheet->noticeLabel()->isVisible());
    }

    void searchAndAddressFromTheService()
    {
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        QVERIFY(sheet->picker()->onlineConfig().hasGeocoder());
        searchFor(sheet, QStringLiteral("巴黎"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->resultRows().isEmpty(), kServiceWait);
        QAbstractButton *first = sheet->resultRows().first();
        QCOMPARE(first->findChild<QLabel *>(QStringLiteral("resultName"))->text(), QStringLiteral("巴黎"));
        QVERIFY(first->findChild<QLabel *>(QStringLiteral("resultTitle"))->text().contains(QStringLiteral("法国")));
        QTest::mouseClick(first, Qt::LeftButton);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QVERIFY(std::fabs(*f.day->latitude() - 48.85) < 0.05);
        QCOMPARE(f.day->locationName(), std::optional<QString>(QStringLiteral("巴黎")));
        QTRY_COMPARE_WITH_TIMEOUT(f.day->locationAddress(), std::optional<QString>(QStringLiteral("巴黎")), kServiceWait);
    }

    void addressComingAfterTheCallSheetWentIsAnEdit()
    {
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        searchFor(sheet, QStringLiteral("巴黎"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->resultRows().isEmpty(), kServiceWait);
        QTest::mouseClick(sheet->resultRows().first(), Qt::LeftButton);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QCOMPARE(f.day->locationAddress(), std::nullopt);
        // The user leaves the call sheet before the address comes, and the
        // push made on leaving goes through.
        delete f.view;
        f.view = nullptr;
        delete f.controller;
        f.controller = nullptr;
        f.day->setNeedsSync(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.day->locationAddress(), std::optional<QString>(QStringLiteral("巴黎")), kServiceWait);
        QVERIFY(f.day->needsSync());
    }

    void aStreetTheServiceLacksShowsNothing()
    {
        PickerFixture f;
        LocationPickerSheet *sheet = f.open();
        QVERIFY(sheet);
        searchFor(sheet, QStringLiteral("武康路"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->picker()->isSearching(), kServiceWait);
        QVERIFY(sheet->resultRows().isEmpty());
        QVERIFY(!sheet->messageLabel()->isVisible());
    }
};

QTEST_MAIN(TestLocationPickerOnline)
#include "tst_locationpicker_online.moc"
