/*
 * Builds what a call-sheet page needs to run in a test and puts the page in a real window. The
 * constructor makes the store, the project and a backend client; a test then adds a full day or a
 * view-only member, sets the user or the forecast, and calls show(), which creates the controller
 * and the view from that state. The forecast is copied at that moment and must be set before it,
 * while the user is read anew at each request and may change later. Widgets are then reached by
 * object name through find().
 */
#pragma once

// The call-sheet page's tests: a project in a store of its own, the page
// in a window with its sheet presenter, a full day to show, a view-only
// member.

#include "support/InspectionImage.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"

#include "backend/client/BackendClient.h"
#include "foundation/LanguagePreferences.h"
#include "media/widgets/AvatarImage.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/TextLimits.h"
#include "shootdays/ShootDaySync.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"
#include "shootdays/callsheet/widgets/CallSheetParts.h"
#include "shootdays/callsheet/widgets/LocationPickerSheet.h"
#include "shootdays/callsheet/widgets/MapLayer.h"
#include "store/Store.h"
#include "support/PdfText.h"
#include "support/TestSupport.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/DateField.h"
#include "ui/controls/LengthLimit.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TimeField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

#include <algorithm>

namespace callsheetviewtest {

using namespace shootdays;
using namespace shootdays::callsheet;
using namespace model;
using foundation::AppLanguage;
using foundation::LanguagePreferences;

// The project belongs to the first; viewer() switches to the second. Both are inline, so several
// sources of one program can include this header.
inline const QString kOwner = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
inline const QString kViewer = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002");

struct Fixture
{
    QTemporaryDir dir;
    store::Store store;
    Project *project = nullptr;
    std::unique_ptr<backend::client::BackendClient> client;
    ShootDaySync sync;
    // Without a value, nobody is signed in. The tests may change it after show() too.
    std::optional<QString> user = kOwner;
    // The day's forecast (none: the weather service's).
    std::function<QCoro::Task<QString>(QDateTime, double, double)> forecast;
    // Declared after the store, the client and the sync, so it is destroyed before them, and the
    // controller and the view, its children, go while the objects they use still exist.
    QWidget window;
    CallSheetController *controller = nullptr;
    CallSheetView *view = nullptr;

    Fixture()
    {
        if (const auto err = openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))))
            qFatal("store: %s", qPrintable(err->message));
        project = new Project(QStringLiteral("新品TVC"), ProjectType::ad, ProjectOrientation::landscape, QString(),
                              std::nullopt, QDateTime::currentDateTimeUtc());
        project->setOwnerId(kOwner);
        // Starts lowered, so a test can tell when an edit raises it.
        project->setNeedsSync(false);
        store.insert(project);
        backend::client::BackendConfig config;
        // An address on this machine, so requests made by the page don't reach a real server.
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("key");
        config.memoryOnlySession = true;
        client = std::make_unique<backend::client::BackendClient>(config);
        new ui::SheetPresenter(&window);
        window.resize(1040, 1400);
    }

    // Call it once, when the data is in place. A window that doesn't appear is recorded as a
    // failure, but QVERIFY leaves only this method, so the calling test goes on.
    void show()
    {
        CallSheetController::Services services;
        // Captures the fixture itself, not the current user, so the fixture must outlive the
        // controller.
        services.userId = [this] { return user; };
        services.sync = &sync;
        services.forecast = forecast;
        controller = new CallSheetController(project, cloudsync::SyncContext(&store, client.get()), services, &window);
        view = new CallSheetView(controller, &window);
        // No layout is set here, so the view takes the window's size once and doesn't follow a
        // later resize.
        view->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void fullDay()
    {
        auto *day = new ShootDay(QDateTime(QDate(2024, 6, 21), QTime(0, 0), QTimeZone("Asia/Shanghai")), 1);
        day->setProject(project);
        store.insert(day);
        // Counted from the day's midnight: 6:30 for the call and 7:00 on set.
        day->setCallTime(day->date().addSecs(6 * 3600 + 1800));
        day->setOnSetTime(day->date().addSecs(7 * 3600));
        day->setLocationName(QStringLiteral("Quenlo 影棚 A"));
        day->setLocationAddress(QStringLiteral("上海市徐汇区漕溪北路 88 号"));
        day->setLatitude(31.2304);
        day->setLongitude(121.4737);
        day->setWeatherNote(QStringLiteral("多云 12~25°C"));
        day->setNote(QStringLiteral("1. 演员 6:00 到场化妆\n2. 器材走货梯"));
        day->setSceneNames({QStringLiteral("咖啡馆"), QStringLiteral("街口")});
        const QStringList scenes{QStringLiteral("咖啡馆"), QStringLiteral("街口"), QStringLiteral("咖啡馆")};
        // The third shot returns to the first scene, so 咖啡馆 holds shots 1 and 3 and 街口 holds shot
        // 2. Shot 2 has no content, and shot 3 is a cancelled night shot, which gives 咖啡馆 two
        // times of day and a mix of states.
        for (int i = 0; i < 3; ++i) {
            Shot::Values v;
            v.order = i;
            v.shotNumber = QString::number(i + 1);
            v.content = i == 1 ? QString() : QStringLiteral("女主推门进店，环顾四周");
            v.shootingScene = scenes.at(i);
            v.shootingTime = i == 2 ? QStringLiteral("夜景") : QStringLiteral("日景");
            v.status = i == 2 ? ShotStatus::cancelled : ShotStatus::pending;
            auto *s = new Shot(v);
            s->setProject(project);
            store.insert(s);
        }
        const QStringList names{QStringLiteral("林导"), QStringLiteral("王摄影"), QStringLiteral("Alex")};
        for (int i = 0; i < names.size(); ++i) {
            auto *m = new ShootDayMember(names.at(i), i == 0 ? QStringLiteral("导演") : QStringLiteral("摄影"),
                                         day->onSetTime(), i + 1);
            m->setDay(day);
            store.insert(m);
        }
        // Someone who belongs to the project but is not in the day's crew, so the two lists
        // differ.
        auto *membership = new Membership(QUuid::createUuid(), QStringLiteral("user-x"), QStringLiteral("赵制片"),
                                          std::nullopt, RoleTag::producer, std::nullopt, PermissionLevel::canEdit,
                                          QDateTime::currentDateTimeUtc());
        membership->setProject(project);
        store.insert(membership);
    }

    void viewer()
    {
        // The id is given in lower case here, while the user below keeps the upper case, so the
        // page has to match ids without regard to case to find this permission.
        auto *m = new Membership(QUuid::createUuid(), kViewer.toLower(), QStringLiteral("看客"), std::nullopt, RoleTag::other,
                                 std::nullopt, PermissionLevel::viewOnly, QDateTime::currentDateTimeUtc());
        m->setProject(project);
        store.insert(m);
        user = kViewer;
    }

    // Looks through everything below the window and gives null if no object has both the name and
    // the type.
    template <typename T = QWidget>
    T *find(const char *name) const
    {
        return window.findChild<T *>(QLatin1String(name));
    }
};

// Creates the folder if needed, so the path can be written to at once. Pass the name without an
// extension.
inline QString outputPath(const QString &name)
{
    QDir().mkpath(testsupport::outputDir() + QStringLiteral("/callsheet"));
    return testsupport::outputDir() + QStringLiteral("/callsheet/") + name + QStringLiteral(".png");
}

} // namespace callsheetviewtest
