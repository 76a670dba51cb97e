/*
 * Runs the shot workspace with the native shot table installed and checks that edits, filters,
 * permissions, alerts and language changes pass between the two. For each test init() builds a
 * project with three shots in a store, and makeArea() puts a ShotArea over it that holds pointers
 * into the fixture. The tests then act through the area's controllers, the table's coordinator or
 * synthetic input, and poll until the result shows. The last three tests leave that fixture aside
 * and go through a whole window with a store of its own. Language and appearance are process-wide,
 * so tests that change them put them back with scope guards.
 */
#include <QTest>

#include "support/InspectionImage.h"
#include "workspace/OfflineAreaServices.h"

#include "app/ShotAreaWiring.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "home/HomeController.h"
#include "home/widgets/HomeView.h"
#include "home/widgets/IdeaBoardWeb.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/board/CustomColumnsController.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/editing/ShotUndo.h"
#include "shots/widgets/SelectPicker.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "store/Store.h"
#include "support/TestSupport.h"
#include "window/RootController.h"
#include "window/WindowTestUtil.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"
#include "workspace/ShotAreaController.h"
#include "workspace/widgets/ShotArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QInputMethodEvent>
#include <QTableWidget>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

#include "foundation/LanguagePreferences.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Theme.h"

namespace {

// Whether Qt WebEngine's library is mapped into this process.
bool webEngineMapped()
{
    // The kernel lists mapped libraries by path in this file, so the check sees a library however
    // it was loaded. It works on Linux only; where the file can't be opened the answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace

using namespace workspace;
using model::Shot;

// The application puts the native table into the workspace's table mode and
// keeps it fed from the shot area: rows, filter and selection.
class TestShotAreaWiring : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // m_sync is handed a pointer to this, so it has to outlive it. As a plain member declared
    // ahead of m_sync it does, since members are destroyed in reverse order.
    backend::SyncStatus m_status;
    std::unique_ptr<backend::client::BackendClient> m_client;
    std::unique_ptr<cloudsync::ShotSync> m_sync;
    std::unique_ptr<store::Store> m_store;
    // Holds a pointer to m_sync and is itself lent to each area, so it sits between the two: made
    // after the one, and dropped only once the area is gone.
    std::unique_ptr<shots::editing::ShotUndo> m_undo;
    std::unique_ptr<foundation::Settings> m_settings;
    // Made anew by init() and inserted into m_store; nothing here deletes it. cleanup() leaves the
    // pointer as it is, so it may be used only from init() until the store is reset.
    model::Project *m_project = nullptr;
    // In shot order: the shot at index i has order i + 1 and number i + 1, so m_shots.at(1) is
    // shot "2". Only the three shots of init() are in it, not those a test adds later.
    QList<Shot *> m_shots;
    // The area gets a binding to this field, not a copy. init() doesn't set it back to Table, so a
    // test that changed it would hand the change on to the next one.
    workspace::AuthoringMode m_mode = workspace::AuthoringMode::Table;
    // Bound to the area like the mode. A QPointer goes null by itself when its shot is deleted, so
    // it doesn't dangle once the store has gone.
    QPointer<Shot> m_selected;
    // Read when makeArea() runs, so a test has to set it before it builds its area. init() sets it
    // back to false.
    bool m_refuseColumns = false; // column pushes fail (as a refusal of the backend)

    // Builds an area over the fixture with offline services, with `level` as the user's
    // permission. The area keeps pointers to the test's members, so it must be destroyed before
    // cleanup() resets them; a local variable in the test does that, as cleanup() runs after the
    // test function has returned.
    std::unique_ptr<ShotArea> makeArea(model::PermissionLevel level = model::PermissionLevel::canEdit)
    {
        ShotAreaServices s = workspacetest::offlineAreaServices(m_undo.get(), m_settings.get());
        // Answers in place of a backend. A QCoro task starts running at the call, and this one
        // never suspends, so the captured level is read while the lambda still exists.
        s.fetchPermission = [level](model::Project *) -> QCoro::Task<model::PermissionLevel> { co_return level; };
        if (m_refuseColumns) {
            // The sleep comes before the throw so that the refusal arrives from the event loop,
            // after the caller has gone on. A test can so look at the state between the local
            // change and its withdrawal. The lambda captures nothing, so nothing of it is needed
            // after the suspension.
            s.pushColumns = [](QList<model::ProjectCustomColumn>, model::Project *, store::Store *,
                               std::optional<QList<model::ProjectCustomColumn>>) -> QCoro::Task<> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
                throw std::runtime_error("permission denied");
            };
        }
        ShotAreaParams p;
        p.project = m_project;
        p.context = m_store.get();
        p.mode = ui::Binding<workspace::AuthoringMode>::to(&m_mode);
        p.selectedShot = ui::Binding<QPointer<Shot>>::to(&m_selected);
        auto area = std::make_unique<ShotArea>(std::move(p), std::move(s));
        // A given size keeps the layout the same from run to run; the pixel checks and the scroll
        // range below depend on there being room for the table.
        area->resize(1100, 720);
        return area;
    }

private slots:
    // Qt Test calls this before each test function and, for tests with data, before each row, so a
    // row never sees the shots or columns of the one before it.
    void init()
    {
        // Nothing is expected to listen on this local port, so a request that does go out fails on
        // this machine instead of reaching a server.
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_sync = std::make_unique<cloudsync::ShotSync>(m_client.get(), &m_status);
        m_store = std::make_unique<store::Store>();
        // The call gives back something only on failure, hence the negation. m_dir lives as long
        // as the test object and the file name stays the same, so the file of the test before is
        // opened again. Tests should therefore look at m_project and not count what is in the
        // whole store.
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QStringLiteral("s.sqlite"))));
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QStringLiteral("d.json")));
        m_project = new model::Project(QStringLiteral("雨夜"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        m_shots.clear();
        const QStringList contents{QStringLiteral("女主推门而入"), QStringLiteral("窗外霓虹闪烁"),
                                   QStringLiteral("特写：手中的车票")};
        for (int i = 0; i < contents.size(); ++i) {
            // Order and number start at 1: i = 0 gives order 1 and number "1". The three texts
            // share no search word, which the filter test relies on.
            auto *s = new Shot(Shot::Values{.order = i + 1, .shotNumber = QString::number(i + 1),
                                            .content = contents[i]});
            s->setProject(m_project);
            m_store->insert(s);
            m_shots << s;
        }
        // One save for the project and its shots together. As with opening, a result means an
        // error.
        QVERIFY(!m_store->save());
        m_undo = std::make_unique<shots::editing::ShotUndo>(m_sync.get());
        m_selected = nullptr;
        m_refuseColumns = false;
        app::installNativeShotTable();
    }
    void cleanup()
    {
        // Undo work still running uses the sync service and the store, so it is waited for before
        // either goes. m_undo is null when init() stopped at a check before creating it.
        if (m_undo && m_undo->runningTasks() > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_undo->runningTasks(), 0, 20000);
        // The order follows who points to whom: m_undo holds m_sync, and m_sync holds m_client, so
        // the user of an object goes before the object itself.
        m_undo.reset();
        m_sync.reset();
        m_store.reset();
        m_client.reset();
        m_settings.reset();
    }

    // Changes the store first and the filter second, and expects the table to follow both without
    // being told directly. The row counts go 3, 4, 1.
    void tableFollowsTheArea()
    {
        auto area = makeArea();
        area->show();
        auto *table = area->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        // Polled, as are the other row counts, because the rows may arrive through the event loop
        // after the area is shown.
        QTRY_COMPARE(table->rows()->rowCount(), 3);

        // A new shot in the store shows up.
        auto *added = new Shot(Shot::Values{.order = 4, .shotNumber = QStringLiteral("4"),
                                            .content = QStringLiteral("远景：车站")});
        added->setProject(m_project);
        // There is no save after this: being inserted and linked to the project is enough for the
        // shot to show.
        m_store->insert(added);
        QTRY_COMPARE(table->rows()->rowCount(), 4);

        // The area's filter narrows the table's rows.
        shots::columns::ShotFilterState state = area->controller()->filter()->state();
        // The word occurs only in the second shot, so four rows narrow to one and that row must be
        // m_shots.at(1). The state is copied, changed and set back whole, which leaves the other
        // filter settings as they were.
        state.search = QStringLiteral("霓虹");
        area->controller()->filter()->setState(state);
        QTRY_COMPARE(table->rows()->rowCount(), 1);
        QCOMPARE(table->rows()->objectAt(0), m_shots.at(1));
    }

    // The shot area as the application shows it, with the native table (not
    // the workspace's stand-in list) in light and dark and the three
    // languages: the rows are drawn in the theme's ink on the theme's
    // ground, and the header's buttons keep apart.
    void areaWithTheNativeTable_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        // Two appearances times three languages give six rows. The language travels as a number,
        // which also goes into the row's name and the saved image's file name.
        for (const char *appearance : {"light", "dark"})
            for (auto l : {foundation::AppLanguage::Simplified, foundation::AppLanguage::Traditional,
                           foundation::AppLanguage::English})
                QTest::addRow("%s %d", appearance, int(l)) << QString::fromLatin1(appearance) << int(l);
    }
    void areaWithTheNativeTable()
    {
        QFETCH(QString, appearance);
        QFETCH(int, language);
        // Both are set before the area is made, so it is built in this look from the start.
        // Changing the language under a living area is left to the tests further down.
        ui::Theme::setAppearanceSetting(appearance);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        // A failed check returns from the function at once; the guard still runs then, so the next
        // row or test starts in light and Simplified.
        auto resetLook = qScopeGuard([] {
            ui::Theme::setAppearanceSetting(QStringLiteral("light"));
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        });
        auto area = makeArea();
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QVERIFY(!area->findChild<QTableWidget *>()); // no stand-in
        auto *table = area->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        QTRY_COMPARE(table->rows()->rowCount(), 3);
        // The picture is taken only once the columns have their final places; the short wait after
        // it gives pending layout and paint events time to run.
        QTRY_VERIFY(area->controller()->isColumnLayoutInPlace());
        QTest::qWait(100);
        const QImage shown = area->grab().toImage();
        testsupport::saveInspection(shown, QLatin1Char('/') + QStringLiteral("area-native-table-%1-%2.png").arg(appearance).arg(language));
        const bool dark = appearance == QStringLiteral("dark");
        // The table's rectangle in the area's coordinates, since the grabbed picture covers the
        // whole area. Widget coordinates serve as pixel positions here, which fits a device pixel
        // ratio of 1.
        const QRect inTable(table->mapTo(area.get(), QPoint()), table->size());
        // The ground under the last row: light or dark with the appearance.
        const QColor ground = shown.pixelColor(inTable.center().x(), inTable.bottom() - 20);
        // The sample is 20 pixels above the table's bottom edge, well below three rows. The bounds
        // leave a wide gap, so a half-way grey such as 0.5 fails in both appearances.
        QVERIFY2(dark ? ground.lightnessF() < 0.25 : ground.lightnessF() > 0.85, qPrintable(ground.name()));
        // The rows' texts in the theme's ink: pixels close to it, in the rows' band.
        const QColor ink = ui::Theme::ink();
        // A pixel counts when its red, green and blue differences from the ink add up to less than
        // 60: differences of 15, 20 and 20 make 55 and count, 20 each make 60 and don't. That lets
        // in the softened edges of letters but not the ground.
        int inked = 0;
        for (int y = inTable.top(); y < inTable.top() + 220 && y < shown.height(); ++y)
            for (int x = inTable.left(); x <= inTable.right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green()) + qAbs(c.blue() - ink.blue()) < 60)
                    ++inked;
            }
        // More than 200 such pixels can't come from a stray line end or dot; the message carries
        // the count for a failing run.
        QVERIFY2(inked > 200, qPrintable(QString::number(inked)));
        // The add-shot button clear of the toolbar.
        const QRect add(area->addShotButton()->mapTo(area.get(), QPoint()), area->addShotButton()->size());
        QVERIFY(!add.intersects(area->toolbar()->geometry()));
    }

    // A language chosen while the table shows keeps the table, scrolled
    // where it was, with its selection; its header and rows take the new
    // words.
    void tableKeepsItsPlaceAcrossALanguageChange()
    {
        auto back = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        // Adds 57 shots to the three of init(), which makes 60 rows, enough for the table to
        // scroll.
        for (int i = 4; i <= 60; ++i) {
            auto *s = new Shot(Shot::Values{.order = i, .shotNumber = QString::number(i),
                                            .content = QStringLiteral("镜头 %1").arg(i)});
            s->setProject(m_project);
            m_store->insert(s);
        }
        QVERIFY(!m_store->save());
        auto area = makeArea();
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        // A QPointer, so that a table deleted by the language change reads as null in the later
        // check instead of dangling.
        QPointer<shots::table::NativeShotTable> table = area->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        QTRY_COMPARE(table->rows()->rowCount(), 60);
        area->controller()->setSelectedShot(m_shots.at(1));
        // The selection is set on the area and has to reach the table before the language changes;
        // otherwise the comparison afterwards would say nothing about it being kept.
        QTRY_COMPARE(table->coordinator()->selectedId(), std::optional(m_shots.at(1)->remoteId()));
        QScrollBar *bar = table->view()->verticalScrollBar();
        // A scroll bar clamps what it is given, so its range must pass 300 before 300 is set, or
        // the later comparison would fail for the wrong reason.
        QTRY_VERIFY(bar->maximum() > 300);
        bar->setValue(300);
        // Reads the header's words afresh at each call. It goes through `table`, so it may only be
        // called while the table exists.
        const auto titles = [&table] {
            QStringList out;
            for (int i = 0; i < table->coordinator()->columns().size(); ++i)
                out << table->coordinator()->shownTitle(i);
            return out;
        };
        const QStringList simplified = titles();
        QVERIFY(simplified.contains(QStringLiteral("画面内容")));

        const QPointer<QWidget> frame = area->tableFrame();
        QVERIFY(frame);

        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        // Ends on either outcome: the table gone, its frame replaced, or the titles changed. The
        // checks below then tell which one it was, without first running into a timeout. `!table`
        // stands first because titles() would follow a null pointer.
        QTRY_VERIFY(!table || area->tableFrame() != frame || titles() != simplified);
        QVERIFY(table);
        QCOMPARE(area->tableFrame(), frame.data());
        QCOMPARE(area->findChild<shots::table::NativeShotTable *>(), table.data());
        QVERIFY(!titles().contains(QStringLiteral("画面内容")));
        // The bar belongs to the old table's view, so reading it is sound only after the checks
        // above have shown that table to be still in place.
        QCOMPARE(bar->value(), 300);
        QCOMPARE(table->coordinator()->selectedId(), std::optional(m_shots.at(1)->remoteId()));
        QCOMPARE(area->controller()->selectedShot(), m_shots.at(1));

        // The kept table's questions are asked in the language of the moment.
        model::ProjectCustomColumn column;
        column.id = QStringLiteral("c1");
        column.name = QStringLiteral("Props");
        column.type = QStringLiteral("text");
        // Setting a column to be deleted is what raises the question. The column isn't one of the
        // project's; nothing is confirmed here, so nothing gets deleted.
        area->controller()->customColumns()->setDeleting(column);
        // Looks through the widgets of the whole application, since the card need not be a child
        // of the area. It gives an empty string while no card is visible, which keeps the poll
        // going.
        const auto shownTitle = [] {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *card = qobject_cast<ui::AlertCard *>(w); card && card->isVisible())
                    return card->title();
            return QString();
        };
        QTRY_COMPARE(shownTitle(), QStringLiteral("Delete this column?"));
        // Withdraws the question, so that its card is not left open at the end of the test.
        area->controller()->customColumns()->setDeleting(std::nullopt);
    }

    // Reference images that did not all go in are told under a title that
    // names how they came: pasted, or added from files (chooser or drop).
    void imageAlertNamesHowImagesCame_data()
    {
        QTest::addColumn<bool>("files");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("englishMessage");
        // The first title and message of a row are what the alert says when it comes up, the
        // English pair what the same alert says after the language change. In the "files" row one
        // image is offered and none goes in, hence 1 and 0 in its text.
        QTest::newRow("paste") << false << QStringLiteral("无法粘贴参考图") << QStringLiteral("Couldn't paste reference image")
                               << QStringLiteral("请先复制一张图片，或在文件管理器中复制图片文件。")
                               << QStringLiteral("Copy an image first, or copy image files in your file manager.");
        QTest::newRow("files") << true << QStringLiteral("无法添加参考图") << QStringLiteral("Couldn't add reference image")
                               << QStringLiteral("1 张图片中已添加 0 张，其余的没有成功添加。")
                               << QStringLiteral("Images: 1. Added: 0; the others could not be added.");
    }
    void imageAlertNamesHowImagesCame()
    {
        QFETCH(bool, files);
        QFETCH(QString, title);
        QFETCH(QString, english);
        QFETCH(QString, message);
        QFETCH(QString, englishMessage);
        auto area = makeArea();
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        auto *table = area->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        QTRY_COMPARE(table->rows()->rowCount(), 3);
        shots::table::NativeShotTableCoordinator *c = table->coordinator();
        Shot *s = m_shots.at(0);
        // Two ways to the same alert. The file has an image's name but plain text inside, so it
        // can be opened and yet not be added as a picture.
        if (files) {
            const QString bad = m_dir.filePath(QStringLiteral("not-an-image.png"));
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an image");
            f.close();
            c->addReferenceImageFiles({bad}, s);
        } else {
            // A click on the thumbnail makes the shot the paste target; the
            // clipboard holds nothing to paste.
            s->setReferenceImagePaths({QStringLiteral("gone.png")});
            const std::optional<QRectF> thumb = c->thumbnailRect(c->rowHeight());
            QVERIFY(thumb);
            // Four pixels in from the lower left corner, so inside the thumbnail: a rectangle from
            // (10, 10) to (50, 50) is clicked at (14, 46). Without this click there is no paste
            // target, which the next check makes sure of.
            c->handleThumbnailClick(s, thumb->bottomLeft() + QPointF(4, -4));
            QVERIFY(c->canPasteImages());
            // The clipboard may hold something from outside the test, and an image there could be
            // pasted with success, so it is emptied first.
            QGuiApplication::clipboard()->clear();
            c->pasteImagesIntoTarget();
        }
        auto shownCard = []() -> ui::AlertCard * {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *card = qobject_cast<ui::AlertCard *>(w); card && card->isVisible())
                    return card;
            return nullptr;
        };
        auto shownTitle = [&] { return shownCard() ? shownCard()->title() : QString(); };
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(), title, 20000);
        // The controller's error and the card's message are compared separately, which shows that
        // the card tells the controller's own text and not one of its own.
        QCOMPARE(area->controller()->pasteError(), std::optional<QString>(message));
        QCOMPARE(shownCard()->message(), message);

        // Another language chosen while it shows: the title, the message and
        // the button follow.
        auto guard = qScopeGuard([] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        // Neither the paste nor the adding is repeated after this, so the English text has to come
        // from the error already there, with its numbers kept.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_COMPARE(shownTitle(), english);
        QTRY_COMPARE(shownCard()->message(), englishMessage);
        QCOMPARE(shownCard()->buttons().value(0)->text(), QStringLiteral("OK"));
        QCOMPARE(area->controller()->pasteError(), std::optional<QString>(englishMessage));
    }

    // The no-permission alert comes up in the language chosen since the
    // area was made.
    void noPermissionAlertInTheLanguageOfTheMoment()
    {
        auto area = makeArea(model::PermissionLevel::viewOnly);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        // Waits until the level given to makeArea() has arrived, so that the denial falls on an
        // area that knows it may only view.
        QTRY_COMPARE(area->controller()->syncedPermission(),
                     std::optional<model::PermissionLevel>(model::PermissionLevel::viewOnly));
        auto guard = qScopeGuard([] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        const QString english = ShotAreaController::noPermissionTitle();
        // Makes the comparison below mean something: were the title the same in both languages, an
        // alert still in Chinese would pass.
        QVERIFY(english != QStringLiteral("没有编辑权限"));
        area->controller()->deny();
        auto shownTitle = [] {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *card = qobject_cast<ui::AlertCard *>(w); card && card->isVisible())
                    return card->title();
            return QString();
        };
        QTRY_COMPARE(shownTitle(), english);
        area->controller()->setNoPermissionShown(false);
    }

    // The custom-column limit told on screen follows another language
    // chosen while it shows.
    void columnLimitAlertFollowsTheLanguage()
    {
        QList<model::ProjectCustomColumn> ten;
        // Fills the project up to the limit with ids c0 to c9, so that the very next column is one
        // too many.
        for (int i = 0; i < 10; ++i) {
            model::ProjectCustomColumn c;
            c.id = QStringLiteral("c%1").arg(i);
            c.name = QStringLiteral("列%1").arg(i);
            c.type = QStringLiteral("text");
            ten << c;
        }
        m_project->setCustomColumns(ten);
        auto area = makeArea(model::PermissionLevel::canEdit);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        // The permission is awaited first, so that the refusal below can be put down to the limit
        // and not to a right that isn't there yet.
        QTRY_COMPARE(area->controller()->syncedPermission(),
                     std::optional<model::PermissionLevel>(model::PermissionLevel::canEdit));
        // The messages of the area's alerts (the card on screen shows the
        // message of its alert).
        auto shownTexts = [&area] {
            QStringList texts;
            for (ui::MessageAlert *alert : area->findChildren<ui::MessageAlert *>())
                if (alert->message())
                    texts << *alert->message();
            return texts;
        };
        // The eleventh column. It is refused within the call: the error is compared straight away,
        // and only the alert on screen is polled for.
        area->controller()->customColumns()->addColumn(QStringLiteral("text"));
        QCOMPARE(area->controller()->customColumns()->error(), std::optional<QString>(QStringLiteral("每个项目最多 10 个自定义列。")));
        QTRY_VERIFY2(shownTexts().contains(QStringLiteral("每个项目最多 10 个自定义列。")), qPrintable(shownTexts().join(QLatin1Char('|'))));
        auto guard = qScopeGuard([] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        // addColumn() isn't called again, so the English sentence can only be the alert already
        // showing, put into the new language.
        QTRY_VERIFY2(shownTexts().contains(QStringLiteral("A project can have at most 10 custom columns.")),
                     qPrintable(shownTexts().join(QLatin1Char('|'))));
        // The card on screen says it so too.
        const auto cardMessages = [] {
            QStringList out;
            for (QWidget *w : QApplication::allWidgets())
                if (auto *card = qobject_cast<ui::AlertCard *>(w); card && card->isVisible())
                    out << card->message();
            return out;
        };
        QTRY_VERIFY2(cardMessages().contains(QStringLiteral("A project can have at most 10 custom columns.")),
                     qPrintable(cardMessages().join(QLatin1Char('|'))));
    }

    // A shot added with the area's button opens its content cell in the
    // native table; what is typed there (through the input method, as
    // Chinese arrives) and confirmed with Return is the shot's content.
    void addedShotTypedInTheNativeTable()
    {
        auto area = makeArea();
        area->show();
        area->activateWindow();
        // Active, not just exposed: QApplication::focusWidget() gives the focused widget of the
        // active window, and the editor is found through it.
        QVERIFY(QTest::qWaitForWindowActive(area.get()));
        auto *table = area->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        QTRY_COMPARE(table->rows()->rowCount(), 3);
        // The click comes only after the right to edit has arrived, since adding a shot is an
        // edit.
        QTRY_COMPARE(area->controller()->syncedPermission(), std::optional<model::PermissionLevel>(model::PermissionLevel::canEdit));
        auto *add = qobject_cast<QAbstractButton *>(area->addShotButton());
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_COMPARE(m_project->liveShots().size(), 4);
        QWidget *editor = nullptr;
        // The assignment runs again at each poll, so `editor` ends up as the widget that passed.
        // Asking for a descendant of the table rules out the focus still resting on the button or
        // elsewhere in the area.
        QTRY_VERIFY((editor = QApplication::focusWidget()) && table->isAncestorOf(editor));
        // An input method delivers finished text as a commit string and not as key presses.
        // sendEvent() handles the event before it returns, so it can live on the stack.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("雨停了"));
        QCoreApplication::sendEvent(editor, &typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The new shot is expected last, at index 3 after the three of init(). value() gives null
        // when the list is shorter, and the next check catches that.
        Shot *added = m_project->orderedShots().value(3);
        QVERIFY(added);
        QTRY_COMPARE(added->content(), QStringLiteral("雨停了"));
    }

    // Another member renames a custom column (pulled in) while the user
    // types into a cell of the table: the editor stays, and what is typed
    // after the columns were redrawn is the shot's too. The redraw closed
    // the editor, and the rest of the text went nowhere.
    void typingGoesOnWhileAnotherMemberRenamesAColumn()
    {
        m_project->setCustomColumns({model::ProjectCustomColumn{QStringLiteral("c1"), QStringLiteral("机位"),
                                                                QStringLiteral("text"), std::nullopt, std::nullopt}});
        auto area = makeArea();
        area->show();
        area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(area.get()));
        auto *table = area->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        QTRY_COMPARE(table->rows()->rowCount(), 3);
        QTRY_COMPARE(area->controller()->syncedPermission(), std::optional<model::PermissionLevel>(model::PermissionLevel::canEdit));
        // The cell key of a custom column is "custom:" followed by its id, so id c1 becomes
        // "custom:c1". Once it is found, the column is drawn and the rename below changes
        // something on screen.
        QTRY_VERIFY(table->coordinator()->columnIndex(QStringLiteral("custom:c1")) >= 0);
        Shot *shot = table->rows()->shotAt(0);
        const QString before = shot->content();
        // Asks for the focused widget anew at each call, so an editor closed by the redraw fails
        // here instead of being typed into after its end. QVERIFY returns from the lambda only;
        // the test goes on but counts as failed.
        auto type = [table](const QString &text) {
            QWidget *editor = QApplication::focusWidget();
            QVERIFY(editor && table->isAncestorOf(editor));
            QInputMethodEvent typed;
            typed.setCommitString(text);
            QCoreApplication::sendEvent(editor, &typed);
        };

        table->coordinator()->beginEditing(0, QStringLiteral("content"));
        QTRY_VERIFY(QApplication::focusWidget() && table->isAncestorOf(QApplication::focusWidget()));
        type(QStringLiteral("雨"));
        // Typed text reaches the shot without Return, and it goes after the existing text, so the
        // content is the old one plus the new character.
        QCOMPARE(shot->content(), before + QStringLiteral("雨"));

        auto renamed = m_project->customColumns();
        // Only the name changes and the id stays c1, so this is a rename and not one column
        // replaced by another. The list is copied, changed and set back whole.
        renamed[0].name = QStringLiteral("A 机位");
        m_project->setCustomColumns(renamed);
        // Typing resumes only once the table has taken in the new name; earlier, the text could go
        // in before the redraw and the test would miss what it is after.
        QTRY_VERIFY(table->coordinator()->structure().contains(QStringLiteral("A 机位")));
        type(QStringLiteral("停了"));
        QCOMPARE(shot->content(), before + QStringLiteral("雨停了"));
    }

    // An option made in a select cell's menu is picked for the cell at
    // once; when its push is refused the option goes again and the cell
    // holds what it held before, not the missing option (an empty cell).
    void optionMadeInACellAndRefused_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << "a" << true;
        // An empty `before` leaves the cell without an option, so a refusal has to bring it back
        // to none.
        QTest::newRow("refused, from none") << "" << true;
        QTest::newRow("accepted") << "a" << false;
    }
    void optionMadeInACellAndRefused()
    {
        QFETCH(QString, before);
        QFETCH(bool, refused);
        // Set ahead of makeArea(), which decides there whether the area's column pushes fail.
        m_refuseColumns = refused;
        // One select column with a single option. The number of options tells the steps apart
        // later: 2 once one is made, then 1 again if refused or 2 if accepted.
        m_project->setCustomColumns({model::ProjectCustomColumn{
            QStringLiteral("s"), QStringLiteral("机位"), QStringLiteral("select"), std::nullopt,
            QList<model::ProjectCustomColumn::Option>{{QStringLiteral("a"), QStringLiteral("A 机"), QStringLiteral("red")}}}});
        if (!before.isEmpty())
            m_shots[0]->setCustomFields({{QStringLiteral("s"), before}});
        QVERIFY(!m_store->save());
        auto area = makeArea();
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        auto *table = area->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        QTRY_COMPARE(table->rows()->rowCount(), 3);
        QTRY_COMPARE(area->controller()->syncedPermission(), std::optional<model::PermissionLevel>(model::PermissionLevel::canEdit));
        QTRY_VERIFY(table->coordinator()->columnIndex(QStringLiteral("custom:s")) >= 0);
        Shot *shot = table->rows()->shotAt(0);
        QCOMPARE(shot->customFieldValue(QStringLiteral("s")), before);

        table->coordinator()->activateCell(0, QStringLiteral("custom:s"));
        shots::SelectPicker *picker = nullptr;
        // The picker need not be a child of the area, so the visible one is looked for among all
        // widgets. Both returns are cast to QWidget * to give the lambda a single return type; the
        // outer cast turns it back.
        QTRY_VERIFY((picker = qobject_cast<shots::SelectPicker *>([] {
                         for (QWidget *w : QApplication::allWidgets())
                             if (auto *p = qobject_cast<shots::SelectPicker *>(w); p && p->isVisible())
                                 return static_cast<QWidget *>(p);
                         return static_cast<QWidget *>(nullptr);
                     }())));
        // The spy is connected before the option is submitted, so that a push that settles very
        // quickly isn't missed.
        QSignalSpy settled(area->controller()->customColumns(), &shots::board::CustomColumnsController::pushesSettled);
        // No option has this name, so submitting makes a new one; the count of 2 confirms it.
        picker->setQuery(QStringLiteral("C 机"));
        picker->submit();
        const auto options = m_project->customColumns().first().options.value_or(QList<model::ProjectCustomColumn::Option>());
        QCOMPARE(options.size(), 2);
        // The id is made during the submit and can't be known beforehand. The new option stands
        // last, so it is read from there.
        const QString made = options.last().id;
        QCOMPARE(shot->customFieldValue(QStringLiteral("s")), made); // picked at once
        // wait() answers only to a further signal. Were the push already settled, waiting for
        // another would run into the timeout, so the recorded ones are looked at first.
        if (settled.isEmpty()) // an accepted push may have ended already
            QVERIFY(settled.wait(5000));
        // Starting from "a", a refused push takes the cell from "a" to the new id and back to "a".
        // An accepted one leaves it on the new id.
        if (refused) {
            QCOMPARE(m_project->customColumns().first().options->size(), 1);
            QCOMPARE(shot->customFieldValue(QStringLiteral("s")), before);
        } else {
            QCOMPARE(m_project->customColumns().first().options->size(), 2);
            QCOMPARE(shot->customFieldValue(QStringLiteral("s")), made);
        }
    }

    // The header menu offers new custom columns only to members who may edit.
    void addColumnOnlyForEditors_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("offered");
        // The level "status" stands between viewing and editing and must not offer the columns
        // either: changing a status is not enough.
        QTest::newRow("view only") << int(model::PermissionLevel::viewOnly) << false;
        QTest::newRow("status") << int(model::PermissionLevel::canChangeStatus) << false;
        QTest::newRow("editor") << int(model::PermissionLevel::canEdit) << true;
    }
    void addColumnOnlyForEditors()
    {
        QFETCH(int, level);
        QFETCH(bool, offered);
        auto area = makeArea(model::PermissionLevel(model::PermissionLevel::Value(level)));
        area->show();
        QTRY_COMPARE(area->controller()->syncedPermission(), std::optional<model::PermissionLevel>(model::PermissionLevel::Value(level)));
        auto *table = area->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        QTRY_COMPARE(table->rows()->rowCount(), 3);
        // A column that is there without custom ones; it serves only as the header whose menu is
        // asked for.
        const int column = table->coordinator()->columnIndex(QStringLiteral("col.size"));
        QVERIFY(column >= 0);
        // The menu is read only after the permission has come through to the table. Where false is
        // expected this may hold from the start, which is why the area's own permission is awaited
        // above.
        QTRY_COMPARE(table->coordinator()->inputs().canEdit, offered);
        QStringList titles;
        for (const auto &e : table->coordinator()->headerMenuEntries(column))
            titles << e.title;
        // Expected at each level. It shows that the menu has entries at all, so the missing add
        // entries can't be explained by an empty menu.
        QVERIFY(titles.contains(QStringLiteral("隐藏此列")));
        QCOMPARE(titles.contains(QStringLiteral("添加文本列")), offered);
        QCOMPARE(titles.contains(QStringLiteral("添加单选列")), offered);
    }

    // The window's detail column shows the workspace of the open project,
    // with the native table listing its shots.
    void windowShowsTheWorkspace()
    {
        // Brings its own store and services, so the fixture's project and m_store play no part
        // from here on.
        windowtest::Harness h;
        model::Project *p = h.project(QStringLiteral("Harbor"));
        for (int i = 0; i < 30; ++i)
            h.shot(p, i, QStringLiteral("harbor shot %1 at dusk").arg(i + 1));
        QVERIFY(!h.store->save());
        window::RootView view(h.services());
        // The factory is set before a project is opened, so that the detail column builds the
        // application's workspace for it.
        view.setShotAreaFactory(app::shotWorkspaceFactory());
        view.resize(1400, 860);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.controller()->openProject(p);
        // The cast gives null while the detail column shows anything else, so the poll ends once
        // the workspace is the current page.
        QTRY_VERIFY(qobject_cast<ShotArea *>(view.detail()->current()));
        auto *table = view.detail()->current()->findChild<shots::table::NativeShotTable *>();
        QVERIFY(table);
        QTRY_COMPARE(table->rows()->rowCount(), 30);
        QTRY_VERIFY(table->isVisible());
        // The table fills the detail column below the area's header.
        const QRect inWindow(table->mapTo(&view, QPoint()), table->size());
        // Measured against a window of 1400 by 860: the bounds leave room for the side column and
        // the header but not for a table squeezed into a corner.
        QVERIFY(inWindow.width() > 700);
        QVERIFY(inWindow.height() > 500);
        QTest::qWait(50);
        testsupport::saveInspection(view.grab(), QStringLiteral("/app-window-workspace.png"));
    }

    // The home landing page is the dashboard over the window's projects, and
    // the idea-board mode of an open project shows its embedded board page.
    // The web engine is loaded only then: the window, the home page and the
    // shot table run without it.
    void homeAndIdeaBoardThroughTheWindow()
    {
        // The pages come from a local address where nothing answers.
        const testsupport::ScopedEnvironment web("KORVANA_WEB_URL", QByteArray("http://127.0.0.1:9"));
        windowtest::Harness h;
        model::Project *p = h.project(QStringLiteral("Harbor"));
        h.shot(p, 0, QStringLiteral("wide"));
        QVERIFY(!h.store->save());
        window::RootView view(h.services());
        view.setShotAreaFactory(app::shotWorkspaceFactory());
        view.resize(1400, 860);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Before any project is opened the detail column shows the home page, and it lists the one
        // project of the harness.
        QTRY_VERIFY(view.detail()->home());
        QTRY_COMPARE(view.detail()->home()->controller()->sortedProjects(), QList<model::Project *>{p});
        view.controller()->openProject(p);
        QTRY_VERIFY(qobject_cast<ShotArea *>(view.detail()->current()));
        // A loaded library stays mapped, so this holds only if nothing earlier in the process has
        // loaded the engine. Qt Test runs the slots in the order they are declared, so a test that
        // shows an idea board has to stand below this one.
        QVERIFY(!home::isWebPageEngineLoaded());
        QVERIFY(!webEngineMapped());
        view.controller()->setMode(workspace::AuthoringMode::IdeaBoard);
        auto *area = qobject_cast<ShotArea *>(view.detail()->current());
        QTRY_VERIFY(area->findChild<home::IdeaBoardWeb *>());
        auto *board = area->findChild<home::IdeaBoardWeb *>();
        // Asked both ways again, the program's own flag and the process's memory map, so that the
        // earlier "not loaded" can't come from a check that always says no.
        QVERIFY(home::isWebPageEngineLoaded());
        QVERIFY(webEngineMapped());
        QVERIFY(board->web());
        QCOMPARE(board->projectId(), foundation::text::uuidLower(p->remoteId()));
        // The session's tokens go to the web-app address in the fragment.
        QTRY_VERIFY(board->lastRequest());
        // Fully encoded, so that the address can be compared as plain text. A fragment, the part
        // after "#", isn't sent to the server with an HTTP request.
        const QString address = board->lastRequest()->toString(QUrl::FullyEncoded);
        QVERIFY(address.startsWith(QStringLiteral("http://127.0.0.1:9/board-embed?lang=")));
        QVERIFY(address.contains(QStringLiteral("#project=") + board->projectId() + QStringLiteral("&at=")));
    }

    // A language chosen while the idea board shows reaches its page as an
    // event: the board view and its page stay, not loaded again (what the
    // user had on the page would be lost to a reload).
    void ideaBoardKeepsItsPageThroughALanguageChange()
    {
        const testsupport::ScopedEnvironment web("KORVANA_WEB_URL", QByteArray("http://127.0.0.1:9"));
        windowtest::Harness h;
        model::Project *p = h.project(QStringLiteral("Harbor"));
        QVERIFY(!h.store->save());
        window::RootView view(h.services());
        view.setShotAreaFactory(app::shotWorkspaceFactory());
        view.resize(1400, 860);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.controller()->openProject(p);
        QTRY_VERIFY(qobject_cast<ShotArea *>(view.detail()->current()));
        view.controller()->setMode(workspace::AuthoringMode::IdeaBoard);
        auto *area = qobject_cast<ShotArea *>(view.detail()->current());
        // Goes null if the language change deletes the view, which the check after the event loop
        // has run makes use of.
        QPointer<home::IdeaBoardWeb> board;
        QTRY_VERIFY((board = area->findChild<home::IdeaBoardWeb *>()));
        QTRY_VERIFY(board->lastRequest());
        // Made after the first request is there, so it counts what starts from here on and must
        // stay at zero.
        QSignalSpy loads(board.data(), &home::IdeaWebView::loadStarted);
        const auto restore = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        // processEvents() alone may leave deleteLater() requests waiting. Carrying them out here
        // makes sure that a view already given up is really gone before the pointer is looked at.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QVERIFY(board);
        // Exactly one board, and the same one: this also rules out a second view made next to the
        // old.
        QCOMPARE(area->findChildren<home::IdeaBoardWeb *>(), QList<home::IdeaBoardWeb *>{board.data()});
        QVERIFY(board->isVisible());
        // The view has taken the new language while no load was started, which together show that
        // the change came to it without a reload.
        QCOMPARE(board->language(), QStringLiteral("en"));
        QCOMPARE(loads.size(), 0);
    }
};

// Creates the QApplication the widgets need and runs the tests one after another in a single
// process, so process-wide settings that a test fails to restore reach the ones after it.
QTEST_MAIN(TestShotAreaWiring)
#include "tst_shotareawiring.moc"
