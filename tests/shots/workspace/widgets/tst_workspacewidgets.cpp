/*
 * Exercises a shot workspace against a real store, with a backend address on the local machine.
 * Before each test init builds a project with four differing shots, and cleanup takes everything
 * down in dependency order. makeArea binds an area's mode and selection to members of the fixture,
 * so a click on a tab can be read back from m_mode. Other tests hand the same shots straight to
 * the card painter, the exporter and the floating card. Pictures, animations and permissions
 * arrive later than the call that starts them, so those checks poll. Several tests also save
 * pictures to the output folder.
 */
#include <QtTest>

#include "shots/workspace/OfflineAreaServices.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include <qcoro/qcorotimer.h>
#include "foundation/Settings.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"
#include "model/ModelSchema.h"
#include "model/ReferenceImages.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndo.h"
#include "shots/workspace/BoardController.h"
#include "shots/workspace/CardTexts.h"
#include "shots/workspace/ShotCardExport.h"
#include "shots/workspace/widgets/BoardCardPainter.h"
#include "shots/workspace/widgets/ShotArea.h"
#include "shots/workspace/widgets/ShotBoard.h"
#include "shots/workspace/widgets/ShotCardPresenter.h"
#include "shots/workspace/widgets/ShotCardView.h"
#include "store/Store.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include "TestSupport.h"
#include "media/GifTestData.h"
#include "support/MainThreadWatch.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QScopeGuard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace shots::workspace;
using model::PermissionLevel;
using model::Shot;
using model::ShotStatus;
using ui::Theme;

// Lets the mode travel through a test data column and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(window::AuthoringMode)

namespace {

// Renders the widget through grab(), so other windows on the screen do not matter. The result of
// the save is ignored: a picture that cannot be written does not fail a test.
void save(QWidget *w, const QString &name)
{
    w->grab().save(testsupport::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Compares channel by channel and ignores alpha. With the default tolerance a red of 70 matches 76
// but not 77.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString languageName(foundation::AppLanguage l)
{
    // The result becomes part of the data tags and so of the picture file names. Any language
    // other than the two Chinese ones yields "en".
    switch (l) {
    case foundation::AppLanguage::Simplified: return QStringLiteral("zh_Hans");
    case foundation::AppLanguage::Traditional: return QStringLiteral("zh_Hant");
    default: return QStringLiteral("en");
    }
}

// A picture file of a colour, as a reference image.
QString writeImage(const QString &dir, const QString &name, const QColor &c, QSize size = QSize(320, 180))
{
    // One flat colour lets a test recognise the picture after scaling by sampling a single pixel.
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    const QString path = dir + QLatin1Char('/') + name;
    img.save(path);
    model::referenceImages::allowUserChosenFile(path); // as if the user had picked it
    return path;
}

QCoro::Task<> sleepMs(int ms)
{
    // The timer lives in the coroutine's frame and so survives the suspension. The thread is not
    // blocked, but an event loop has to run for the timer to fire.
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

} // namespace

// The workspace's widgets: the shot area in table and board mode (light,
// dark, three languages), the board card's badge, capsules and tooltip, the
// card export image and file, and the floating card's keys.
class TestWorkspaceWidgets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The sync holds plain pointers to the client and the status, and the undo one to the sync.
    // They are created in that order in init and released the other way round in cleanup.
    std::unique_ptr<backend::client::BackendClient> m_client;
    backend::SyncStatus m_status;
    std::unique_ptr<cloudsync::ShotSync> m_sync;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<shots::editing::ShotUndo> m_undo;
    std::unique_ptr<foundation::Settings> m_settings;
    // The project and the shots are inserted into m_store and not deleted here. These pointers are
    // replaced by init and must not be used once cleanup has released the store.
    model::Project *m_project = nullptr;
    QList<Shot *> m_shots;
    // Areas read and write the mode and the selection through bindings to these two members.
    window::AuthoringMode m_mode = window::AuthoringMode::Table;
    QPointer<Shot> m_selected;
    // One temporary folder serves the whole run, so this counter keeps the files of one test apart
    // from those of the next.
    int m_files = 0;

    // Returns a sized area that is not shown yet. It uses the undo, settings and store of the
    // fixture, so a test must let go of it before cleanup; a local variable does.
    std::unique_ptr<ShotArea> makeArea(window::AuthoringMode mode)
    {
        // Set before the area is built, because the binding made below reads this member.
        m_mode = mode;
        ShotAreaServices s = workspacetest::offlineAreaServices(m_undo.get(), m_settings.get());
        ShotAreaParams p;
        p.project = m_project;
        p.context = m_store.get();
        p.mode = ui::Binding<window::AuthoringMode>::to(&m_mode);
        p.selectedShot = ui::Binding<QPointer<Shot>>::to(&m_selected);
        auto area = std::make_unique<ShotArea>(std::move(p), std::move(s));
        area->resize(1100, 720);
        return area;
    }

private slots:
    void initTestCase()
    {
        // Appearance and language apply to the whole process. The expected strings in these tests
        // are Simplified Chinese.
        Theme::setAppearanceSetting("light");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }
    void init()
    {
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_sync = std::make_unique<cloudsync::ShotSync>(m_client.get(), &m_status);
        m_store = std::make_unique<store::Store>();
        // The result is true on failure, hence the negation, and the same goes for save() below.
        // The counter is raised here, and the settings and picture names that follow use the new
        // number.
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QStringLiteral("s%1.sqlite").arg(++m_files))));
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QStringLiteral("d%1.json").arg(m_files)));
        m_project = new model::Project(QStringLiteral("雨夜"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        m_shots.clear();
        // The second shot has no content, so the widgets also meet an empty text.
        const QStringList contents{QStringLiteral("女主推门而入，雨水顺着伞沿滴落"), QString(),
                                   QStringLiteral("窗外霓虹闪烁，男主回头"), QStringLiteral("特写：手中的车票")};
        const QList<QColor> colours{QColor(70, 90, 140), QColor(150, 80, 60), QColor(60, 120, 90), QColor(200, 170, 90)};
        // The index is zero-based while order and number start at 1: m_shots[2] is the shot
        // numbered 3. Durations come out as 2.5, none, 7.5 and 10 seconds.
        for (int i = 0; i < contents.size(); ++i) {
            Shot::Values v{.order = i + 1, .shotNumber = QString::number(i + 1), .size = QStringLiteral("中景"),
                           .movement = QStringLiteral("推"), .focalLength = QStringLiteral("35mm"),
                           .shootingTime = QStringLiteral("夜景"), .content = contents[i],
                           .durationSec = i == 1 ? std::nullopt : std::optional<double>(2.5 * (i + 1))};
            QStringList images;
            // Gives the four shots 1, 2, 3 and 1 pictures. Later tests rely on this: m_shots[0]
            // has a single picture and m_shots[2] has three, the first of them in colours[2].
            for (int k = 0; k <= i % 3; ++k)
                images << writeImage(m_dir.path(), QStringLiteral("img-%1-%2-%3.png").arg(m_files).arg(i).arg(k),
                                     colours[(i + k) % colours.size()]);
            v.refImagePaths = images;
            // The first two shots are pending, the third is shot and the fourth cancelled. The
            // board card test needs the cancelled one for its faded look.
            v.status = i == 3 ? ShotStatus::cancelled : (i == 2 ? ShotStatus::shot : ShotStatus::pending);
            auto *s = new Shot(v);
            s->setProject(m_project);
            s->setTags({QStringLiteral("外景"), QStringLiteral("夜")});
            m_store->insert(s);
            m_shots << s;
        }
        QVERIFY(!m_store->save());
        m_undo = std::make_unique<shots::editing::ShotUndo>(m_sync.get());
        m_selected = nullptr;
    }
    void cleanup()
    {
        // Also runs after a failed test, so a dark or English case that stopped halfway does not
        // colour the next one.
        Theme::setAppearanceSetting("light");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        // Undo work still running may use the sync and the store, so it has to finish before they
        // are released. The null check covers an init that stopped before creating the undo.
        if (m_undo && m_undo->runningTasks() > 0)
            QTRY_COMPARE_WITH_TIMEOUT(m_undo->runningTasks(), 0, 20000);
        // Users go before what they use: the undo before the sync, the sync before the client.
        m_undo.reset();
        m_sync.reset();
        m_store.reset();
        m_client.reset();
        m_settings.reset();
    }

    // ---- the shot area

    void area_data()
    {
        QTest::addColumn<window::AuthoringMode>("mode");
        QTest::addColumn<QString>("appearance");
        // The language travels as an int and is cast back in area(), so it needs no metatype
        // declaration of its own.
        QTest::addColumn<int>("language");
        for (auto mode : {window::AuthoringMode::Table, window::AuthoringMode::Board}) {
            for (const char *appearance : {"light", "dark"}) {
                for (auto l : {foundation::AppLanguage::Simplified, foundation::AppLanguage::Traditional,
                               foundation::AppLanguage::English}) {
                    // Two modes, two appearances and three languages make 12 rows. A tag such as
                    // "table-light-zh_Hans" is also the name of the saved picture.
                    const QString name = QStringLiteral("%1-%2-%3")
                                             .arg(mode == window::AuthoringMode::Table ? "table" : "board",
                                                  appearance, languageName(l));
                    QTest::newRow(qPrintable(name)) << mode << QString::fromLatin1(appearance) << int(l);
                }
            }
        }
    }
    void area()
    {
        QFETCH(window::AuthoringMode, mode);
        QFETCH(QString, appearance);
        QFETCH(int, language);
        // Appearance and language are set before the area exists, so its widgets are built with
        // them from the start.
        Theme::setAppearanceSetting(appearance);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        auto area = makeArea(mode);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        if (mode == window::AuthoringMode::Board) {
            ShotBoard *board = area->board();
            QVERIFY(board);
            // Waits for a painted card and then for its pictures, so the screenshot below shows
            // finished covers.
            QTRY_VERIFY(board->grid()->lastPaintedCards() > 0);
            QTRY_COMPARE(board->grid()->pendingCovers(), 0);
            // As many 240–320 pt columns as the width allows, 14 apart, padded 20.
            const auto g = board->grid()->geometry();
            // If the grid spans all 1100 pt, 1060 remain between the paddings. Four columns of 240
            // with three gaps need 1002 and five would need 1256, which gives four; the check asks
            // for three or more.
            QVERIFY(g.columns >= 3);
            QVERIFY(g.card >= 240 && g.card <= 320);
            QCOMPARE(board->grid()->cardRect(0).left(), 20.0);
            QCOMPARE(board->grid()->cardRect(0).top(), 20.0);
        }
        // Gives queued repaints time to run before the picture is taken.
        QTest::qWait(50);
        save(area.get(), QString::fromLatin1(QTest::currentDataTag()));

        // Header: the tabs at the leading edge (16 pt in), the pill on the current tab.
        const QRect tabs = area->tabBar()->geometry();
        QCOMPARE(tabs.left(), 16);
        const QRectF pill = area->tabBar()->pillRect();
        // Compared at once, because no mode change has happened that would set the pill sliding.
        QCOMPARE(pill, area->tabBar()->tabRect(area->tabBar()->indexOf(mode)));
        const QImage header = area->header()->grab().toImage();
        // The sample point lies 5 px above the pill's centre. It is converted to header
        // coordinates because the grabbed image covers the header, not the tab bar.
        const QPoint pillCentre = area->tabBar()->mapTo(area->header(), pill.center().toPoint() + QPoint(0, -5));
        // Either condition is enough: the pixel is close to the card colour, or it differs from
        // the strong fill.
        QVERIFY2(near(header.pixelColor(pillCentre), Theme::card(), 3) || header.pixelColor(pillCentre) != Theme::fillStrong(),
                 qPrintable(header.pixelColor(pillCentre).name()));
        // The add-shot button only in table mode; the toolbar 7 pt from the top, 16 from the trailing edge.
        QCOMPARE(area->addShotButton()->isVisible(), mode == window::AuthoringMode::Table);
        QVERIFY(area->toolbar()->isVisible());
        QCOMPARE(area->toolbar()->geometry().top(), 7);
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. In a width of
        // 1100 it has to be 1083 to leave 16.
        QCOMPARE(area->width() - area->toolbar()->geometry().right() - 1, 16);
        if (mode == window::AuthoringMode::Table) {
            // The add-shot button and the toolbar never overlap.
            const QRect add(area->addShotButton()->mapTo(area.get(), QPoint(0, 0)), area->addShotButton()->size());
            // Both rectangles must be in the area's coordinates, so the button is mapped there
            // first. On failure the message gives the button's right edge and the toolbar's left
            // edge.
            QVERIFY2(!add.intersects(area->toolbar()->geometry()),
                     qPrintable(QStringLiteral("%1 %2").arg(add.right()).arg(area->toolbar()->geometry().left())));
            QCOMPARE(area->addShotButton()->toolTip(), foundation::L("加镜头"));
        }
        // Background of the area.
        const QImage whole = area->grab().toImage();
        // Samples the middle of the area, 3 px above its bottom edge.
        QVERIFY(near(whole.pixelColor(whole.width() / 2, whole.height() - 3), Theme::background(), 8));
    }

    void modeSwitchFromTheTabs()
    {
        auto area = makeArea(window::AuthoringMode::Table);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        // Tabs are addressed by position: 0 is the table, 1 the board and 3 the call sheet.
        const QRectF boardTab = area->tabBar()->tabRect(1);
        QTest::mouseClick(area->tabBar(), Qt::LeftButton, {}, boardTab.center().toPoint());
        // The click writes the mode through the binding before it returns. The widgets for that
        // mode may follow later, so they are polled.
        QCOMPARE(m_mode, window::AuthoringMode::Board);
        QTRY_VERIFY(area->board());
        QTRY_VERIFY(!area->addShotButton()->isVisible());
        QTRY_COMPARE(area->tabBar()->pillRect(), boardTab); // the pill slides over
        QTest::mouseClick(area->tabBar(), Qt::LeftButton, {}, area->tabBar()->tabRect(3).center().toPoint());
        QCOMPARE(m_mode, window::AuthoringMode::CallSheet);
        QTRY_VERIFY(!area->toolbar()->isVisible());
        QTRY_COMPARE(area->tabBar()->pillRect(), area->tabBar()->tabRect(3));
        // The board accessor gives null outside board mode, so a pointer taken earlier must not be
        // kept across a switch.
        QVERIFY(!area->board());
        // The call-sheet mode shows the call sheet of the area's project.
        auto *sheet = area->findChild<shootdays::callsheet::CallSheetView *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->controller()->project(), area->controller()->project());
        save(area.get(), QStringLiteral("callsheet-light-zh_Hans"));
    }


    // ---- as a user would: add shots, switch modes, open a card's menu, export a card

    void userJourney()
    {
        auto area = makeArea(window::AuthoringMode::Table);
        area->show();
        area->activateWindow(); // no window manager under a bare X server
        QVERIFY(QTest::qWaitForWindowActive(area.get()));
        // The permission is empty until it has been looked up. Waiting for it here means that the
        // clicks below act on a project known to be editable.
        QTRY_COMPARE(area->controller()->syncedPermission(), std::optional<PermissionLevel>(PermissionLevel::canEdit));
        const QString target = m_dir.filePath(QStringLiteral("journey.png"));
        QString suggested;
        // Takes the place of the save dialog on the shared exporter, which the card menu uses. It
        // records the suggested name and answers with a path in the temporary folder.
        ShotCardExporter::instance().setChooser([&](QString name) -> QCoro::Task<std::optional<QString>> {
            suggested = name;
            co_return target;
        });

        auto *add = qobject_cast<QAbstractButton *>(area->addShotButton());
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        // The four shots from init and the two just added.
        QCOMPARE(m_project->liveShots().size(), 6);
        // The new shot's content cell is being edited: type into it.
        QLineEdit *editor = nullptr;
        // The expression is evaluated again on each poll and leaves the first visible line edit in
        // editor. Hidden editors are passed over.
        QTRY_VERIFY((editor = [&]() -> QLineEdit * {
            for (QLineEdit *e : area->tableFrame()->findChildren<QLineEdit *>())
                if (e->isVisible())
                    return e;
            return nullptr;
        }()));
        QInputMethodEvent typed; // Chinese arrives through the input method
        typed.setCommitString(QStringLiteral("雨停了"));
        QCoreApplication::sendEvent(editor, &typed);
        QCOMPARE(editor->text(), QStringLiteral("雨停了"));
        // (storing the typed text is the native table's part; this stand-in only shows the editor)
        save(area.get(), QStringLiteral("journey-table"));

        QTest::mouseClick(area->tabBar(), Qt::LeftButton, {}, area->tabBar()->tabRect(1).center().toPoint());
        QTRY_VERIFY(area->board());
        BoardGrid *grid = area->board()->grid();
        QTRY_VERIFY(grid->lastPaintedCards() > 0);
        QTRY_COMPARE(grid->pendingCovers(), 0);
        QTRY_COMPARE(area->tabBar()->pillRect(), area->tabBar()->tabRect(1));
        QTest::qWait(50);
        save(area.get(), QStringLiteral("journey-board"));
        // Right click on the third card: the card menu.
        const QPoint third = grid->cardRect(2).center().toPoint();
        // The event needs the point twice, in viewport coordinates and in global ones. cardRect(2)
        // is the third card, counted from 0.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, third, grid->viewport()->mapToGlobal(third));
        QCoreApplication::sendEvent(grid->viewport(), &menuEvent);
        // If the context menu event opened nothing, a real press and release of the right button
        // are tried.
        if (!grid->menu()->root()) {
            QTest::mousePress(grid->viewport(), Qt::RightButton, {}, third);
            QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, third);
        }
        QTRY_VERIFY(grid->menu()->root() && grid->menu()->root()->isOpen());
        // The menu's content is saved by itself, as the earlier screenshots take in the area
        // alone.
        save(grid->menu()->root()->content(), QStringLiteral("journey-card-menu"));
        grid->menu()->closeAll();
        // "下载镜头卡片" of that card.
        const auto rows = area->board()->controller()->menuEntries(m_shots[2]);
        // The title is checked before the entry is run, so a change in the menu's order fails here
        // rather than triggering another action.
        QCOMPARE(rows[2].title, QStringLiteral("下载镜头卡片"));
        rows[2].action();
        // The action returns before the export is done, so the file is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 10000);
        QCOMPARE(suggested, QStringLiteral("雨夜-镜头3.png"));
        // The file can exist before it is complete, so its width is polled as well. 1260 is the
        // card's 420 pt at three pixels per point.
        QTRY_COMPARE(QImage(target).width(), 1260);

        // Back to the table: the shots added are there.
        QTest::mouseClick(area->tabBar(), Qt::LeftButton, {}, area->tabBar()->tabRect(0).center().toPoint());
        QTRY_VERIFY(area->tableFrame());
        QVERIFY(area->addShotButton()->isVisible());
    }

    // ---- board card

    void boardCard()
    {
        BoardCardLook look;
        look.fields = {shots::columns::ShotColumn::size, shots::columns::ShotColumn::duration,
                       shots::columns::ShotColumn::status, shots::columns::ShotColumn::tags};
        // The badge: ＋(n − 1) for n ≥ 2 images; none for one.
        QCOMPARE(BoardCardPainter::badgeText(2), QStringLiteral("＋2"));
        QVERIFY(BoardCardPainter::badgeRect(*m_shots[0], 280, look).isEmpty()); // one image
        const QRectF badge = BoardCardPainter::badgeRect(*m_shots[2], 280, look);  // three images
        QVERIFY(!badge.isEmpty());
        const QRectF image = BoardCardPainter::imageRect(280, look.aspectRatio);
        // 280 / (16 / 9) is 157.5, so this also fixes the default look's ratio at 16:9.
        QCOMPARE(image.height(), 280 / (16.0 / 9.0));
        QCOMPARE(badge.right(), image.right() - 8);
        QCOMPARE(badge.bottom(), image.bottom() - 8);
        QVERIFY(BoardCardPainter::badgeSize(QStringLiteral("＋12")).width()
                > BoardCardPainter::badgeSize(QStringLiteral("＋2")).width());
        // The badge's width depends on how many digits it shows, not on which, so 12 and 88 take
        // the same room.
        QCOMPARE(BoardCardPainter::badgeSize(QStringLiteral("＋12")).width(),
                 BoardCardPainter::badgeSize(QStringLiteral("＋88")).width());
        // The comment bubble's tooltip.
        QCOMPARE(BoardCardPainter::bubbleTooltip(0), QStringLiteral("添加评论"));
        QCOMPARE(BoardCardPainter::bubbleTooltip(12), QStringLiteral("查看 12 条评论"));
        // Duration capsule text.
        QCOMPARE(durationShort(3), QStringLiteral("3s"));
        QCOMPARE(durationShort(2.5), QStringLiteral("2.5s"));
        // The content keeps to its two lines whatever its length: English
        // words are not cut in the middle, the rest ends in an ellipsis.
        const QString english = QStringLiteral("The heroine pushes the door open while rain drips from the umbrella "
                                               "and neon flickers through the window behind her");
        const auto [first, second] = BoardCardPainter::contentLines(english, 280);
        QVERIFY(!first.isEmpty() && english.startsWith(first));
        // The character after the first line has to be a space, which shows that the break fell
        // between two words.
        QVERIFY2(english.at(first.size()).isSpace(), qPrintable(first)); // the line ends at a word's end
        QVERIFY(second.endsWith(QChar(0x2026)));
        // The second line must carry on where the first stopped. Its ellipsis is dropped and eight
        // characters are compared, enough to show that no word was lost or repeated.
        QVERIFY(english.mid(first.size()).trimmed().startsWith(second.chopped(1).trimmed().left(8)));
        const auto [short1, short2] = BoardCardPainter::contentLines(QStringLiteral("Wide shot"), 280);
        QCOMPARE(short1, QStringLiteral("Wide shot"));
        QVERIFY(short2.isEmpty());
        // A line break in the text ends the first line even when more would fit.
        const auto [line1, line2] = BoardCardPainter::contentLines(QStringLiteral("推门\n回头"), 280);
        QCOMPARE(line1, QStringLiteral("推门"));
        QCOMPARE(line2, QStringLiteral("回头"));
        // Chinese text fills its first line (breaks between characters).
        const QString chinese = QString(60, QChar(0x96E8));
        const auto [zh1, zh2] = BoardCardPainter::contentLines(chinese, 280);
        // The bounds allow 11 to 24 characters on the first line, which leaves room for differing
        // fonts.
        QVERIFY(zh1.size() > 10 && zh1.size() < 25 && !zh2.isEmpty());

        // Looks: the accent border when highlighted, a half-strength cancelled card.
        auto paint = [&](const Shot &shot, const BoardCardLook &l) {
            const double h = BoardCardPainter::cardHeight(280, l);
            QImage img(QSize(280, int(std::ceil(h))), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            BoardCardPainter::paint(p, shot, 280, l, QImage(), false);
            p.end();
            return img;
        };
        BoardCardLook selected = look;
        selected.selected = true;
        const QImage plain = paint(*m_shots[0], look);
        const QImage sel = paint(*m_shots[0], selected);
        // Despite its name this row lies 20 px above the card's bottom edge, below the picture.
        const int midY = plain.height() - 20;
        // Column 0 is the card's left edge, where the border runs. The wide tolerance leaves room
        // for blending at an antialiased edge.
        QVERIFY2(near(sel.pixelColor(0, midY), Theme::accent(), 40), qPrintable(sel.pixelColor(0, midY).name()));
        QVERIFY(!near(plain.pixelColor(0, midY), Theme::accent(), 40));
        const QImage cancelled = paint(*m_shots[3], look);
        // Half strength is an alpha of about 128, so 160 separates it from the plain card, which
        // must exceed 240.
        QVERIFY2(cancelled.pixelColor(140, midY).alpha() < 160, qPrintable(QString::number(cancelled.pixelColor(140, midY).alpha())));
        QVERIFY(plain.pixelColor(140, midY).alpha() > 240);
        sel.save(testsupport::outputDir() + QStringLiteral("/boardcard-selected.png"));
        cancelled.save(testsupport::outputDir() + QStringLiteral("/boardcard-cancelled.png"));
    }

    // ---- hostile images on the board and the floating card

    // Reference images come from any collaborator. On the real board: a GIF
    // with a 65535 x 65535 screen and a tiny file with an 8192 x 4880 screen
    // keep the placeholder; 2,000 frames on the largest screen allowed show
    // their first frame; a still beyond Qt's allocation limit shows scaled,
    // on the card and in the floating card's full-size picture. The board
    // keeps answering meanwhile.
    void hostileImagesOnTheBoard()
    {
        // Gives an empty path when the file cannot be opened or is written short; the check after
        // the four files catches that. The file number in the name keeps runs of init apart.
        const auto write = [&](const QString &name, const QByteArray &data) {
            const QString path = m_dir.filePath(QStringLiteral("%1-%2").arg(m_files).arg(name));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
                return QString();
            f.close();
            model::referenceImages::allowUserChosenFile(path);
            return path;
        };
        using giftest::frameRecord;
        using giftest::hostileGif;
        const QString huge = write(QStringLiteral("huge.gif"), hostileGif(QSize(65535, 65535), frameRecord(QSize(1, 1)), 1));
        const QString tiny = write(QStringLiteral("tiny.gif"), hostileGif(QSize(8192, 4880), frameRecord(QSize(1, 1)), 2));
        // One frame at 4 bytes per pixel is 64 MiB, so holding all 2,000 would take 125 GiB. A
        // cover therefore has to stop after the first.
        const QString costly = write(QStringLiteral("costly.gif"),
                                     hostileGif(QSize(4096, 4096), frameRecord(QSize(64, 64)), 2000));
        const QString big = writeImage(m_dir.path(), QStringLiteral("big-%1.png").arg(m_files), QColor(30, 160, 90),
                                       QSize(2400, 1800));
        QVERIFY(!huge.isEmpty() && !tiny.isEmpty() && !costly.isEmpty());
        // The size on disk says nothing about the cost of decoding: a full 8192 x 4880 screen
        // takes 8192 x 4880 x 4 bytes, about 152 MiB.
        QVERIFY(QFileInfo(tiny).size() < 1024);
        // 2400 x 1800 x 4 bytes is about 16.5 MB: above a limit of 8 MB.
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(8);
        // The limit applies to the whole process, so it is put back even when a check returns
        // early. The guard is declared before the area and the card and therefore acts after both
        // are gone.
        auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        // (the fourth shot is cancelled: its card is drawn at half strength)
        const QStringList covers{huge, tiny, big, costly};
        for (int i = 0; i < covers.size(); ++i)
            m_shots[i]->setReferenceImagePaths({covers[i]});
        QVERIFY(!m_store->save());

        auto area = makeArea(window::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QTRY_VERIFY(area->board());
        BoardGrid *grid = area->board()->grid();
        // Started once the board exists, so the gaps measured are those while covers load and not
        // those of building the window.
        testsupport::MainThreadWatch watch;
        QTRY_VERIFY(grid->lastPaintedCards() >= 4);
        QTRY_COMPARE_WITH_TIMEOUT(grid->pendingCovers(), 0, 30000);
        watch.stop();
        // A null cover with nothing left pending means that the file was refused, not that it is
        // still loading.
        QVERIFY(grid->coverFor(huge).isNull());
        QVERIFY(grid->coverFor(tiny).isNull());
        const QImage still = grid->coverFor(costly);
        QVERIFY(!still.isNull());
        QCOMPARE(still.width(), still.height()); // the first frame of the square screen
        const QImage scaled = grid->coverFor(big);
        QVERIFY(!scaled.isNull());
        // Checks the ratio without fixing the size: 2400 x 1800 is 4:3, so width times 3 over
        // height rounds to 4. A 640 x 480 cover gives 1920 / 480 = 4.
        QCOMPARE(qRound(scaled.width() * 3.0 / scaled.height()), 4);
        QVERIFY2(watch.longestGapMs() < 1000, qPrintable(QString::number(watch.longestGapMs())));
        // The placeholder is drawn where a refused cover would be: the
        // image area of the first card is not the green of any picture.
        QTest::qWait(50);
        const QImage shown = grid->viewport()->grab().toImage();
        // imageRect is relative to its card, so it is moved to the card's place in the viewport.
        const QRectF cardImage = BoardCardPainter::imageRect(grid->geometry().card, 16.0 / 9.0)
                                     .translated(grid->cardRect(0).topLeft());
        // The grabbed image counts device pixels, so the point is multiplied by the pixel ratio
        // before sampling.
        const QColor refusedAt = shown.pixelColor(cardImage.center().toPoint() * shown.devicePixelRatio());
        const QRectF bigImage = BoardCardPainter::imageRect(grid->geometry().card, 16.0 / 9.0)
                                    .translated(grid->cardRect(2).topLeft());
        const QColor bigAt = shown.pixelColor(bigImage.center().toPoint() * shown.devicePixelRatio());
        QVERIFY2(near(bigAt, QColor(30, 160, 90), 12), qPrintable(bigAt.name()));
        QVERIFY2(!near(refusedAt, QColor(30, 160, 90), 40), qPrintable(refusedAt.name()));
        save(area.get(), QStringLiteral("board-hostile-images"));

        // The floating card decodes at full size: the large still comes
        // scaled under the limit, not as nothing.
        ShotCardView card(m_shots[2], 16.0 / 9.0, std::nullopt, false, {});
        card.resize(ShotCardView::width, card.cardHeight());
        card.show();
        QTRY_VERIFY_WITH_TIMEOUT(!card.picture()->image().isNull(), 20000);
        const QImage full = card.picture()->image();
        // 8 MiB at 4 bytes per pixel are 2,097,152 pixels. A 4:3 picture can then be about 1672 x
        // 1254 at most.
        QVERIFY(qint64(full.width()) * full.height() * 4 <= 8ll * 1024 * 1024);
        // The lower bound rules out a small thumbnail standing in for the full-size picture.
        QVERIFY(full.width() >= 600);
    }

    // ---- card export

    void exportGeometry_data()
    {
        QTest::addColumn<int>("orientation");
        // The picture is 420 pt wide and its height is 420 divided by the ratio: 236.25 for 16:9,
        // about 746.7 for portrait and about 175.7 for 2.39.
        QTest::addColumn<double>("picture");
        QTest::newRow("landscape") << int(model::ProjectOrientation::landscape) << 236.25;
        QTest::newRow("portrait") << int(model::ProjectOrientation::portrait) << 420 / (9.0 / 16.0);
        QTest::newRow("square") << int(model::ProjectOrientation::square) << 420.0;
        QTest::newRow("cinema") << int(model::ProjectOrientation::cinema) << 420 / 2.39;
    }
    void exportGeometry()
    {
        QFETCH(int, orientation);
        QFETCH(double, picture);
        m_project->setOrientation(model::ProjectOrientation(model::ProjectOrientation::Value(orientation)));
        Shot *shot = m_shots[1];
        // Without pictures the export has to draw its placeholder, whose colour is sampled below.
        shot->setRefImagePaths({});
        // Measuring and rendering take the snapshot alone, so changes to the shot after this line
        // do not reach the image.
        const ShotCardSnapshot card = ShotCardSnapshot::capture(*shot, m_project);
        const ShotCardGeometry g = measureShotCard(card);
        QCOMPARE(g.pictureHeight, picture);
        const QImage img = renderShotCard(card);
        QCOMPARE(img.width(), 1260);
        // Points are scaled by 3 and rounded up, so a fractional height keeps its last row.
        QCOMPARE(img.height(), int(std::ceil(g.height() * 3)));
        // The picture area without a cover: thumbBG with "无参考图"; the card white below.
        QCOMPARE(img.pixelColor(10, 10), cardColors::thumbBackground());
        // Ten pixels below the picture: for landscape 236.25 x 3 is 708.75, cut to 708, which
        // gives row 718.
        QCOMPARE(img.pixelColor(10, int(picture * 3) + 10), cardColors::cardBackground());
        QCOMPARE(card.noCoverText, QStringLiteral("无参考图"));
    }

    void exportTexts()
    {
        Shot *shot = m_shots[0];
        // The spaces are there to be trimmed in the meta line. Focal length and shooting time are
        // cleared so that both drop out together with their separators.
        shot->setSize(QStringLiteral(" 中景 "));
        shot->setMovement(QStringLiteral("推"));
        shot->setFocalLength(std::nullopt);
        shot->setShootingTime(std::nullopt);
        shot->setDurationSec(3.0);
        // A dialogue of one space still counts as present: its section appears below with the
        // space untrimmed.
        shot->setDialogue(QStringLiteral(" "));
        const ShotCardSnapshot card = ShotCardSnapshot::capture(*shot, m_project);
        QCOMPARE(card.title, QStringLiteral("镜头 1"));
        QCOMPARE(card.metaLine, QStringLiteral("中景 · 推 · 3 秒"));
        QCOMPARE(card.footer, QStringLiteral("雨夜 · Velotide"));
        QStringList labels;
        for (const auto &s : card.sections)
            labels << s.first;
        // The sections come in a fixed order of picture content, dialogue and tags, and the checks
        // around this one index into it.
        QCOMPARE(labels, (QStringList{"画面", "台词", "标签"}));
        QCOMPARE(card.sections[1].second, QStringLiteral(" "));
        QCOMPARE(card.sections[2].second, QStringLiteral("外景、夜"));
        shot->setContent(QString());
        // Empty content keeps its section and shows a dash. Without a project the footer starts
        // with an empty name, as the next check shows.
        QCOMPARE(ShotCardSnapshot::capture(*shot, nullptr).sections[0].second, QStringLiteral("—"));
        QCOMPARE(ShotCardSnapshot::capture(*shot, nullptr).footer, QStringLiteral(" · Velotide"));
        // A whole number of seconds loses its decimals, as with 3.0 above, while 2.5 keeps its
        // fraction.
        shot->setDurationSec(2.5);
        QCOMPARE(ShotCardSnapshot::capture(*shot, m_project).metaLine, QStringLiteral("中景 · 推 · 2.5 秒"));
    }

    void exportFileName_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("hasProject");
        QTest::addColumn<QString>("expected");
        // Without a project the word 镜头 takes the place of the project's name.
        QTest::newRow("no project") << QString() << false << QStringLiteral("镜头-镜头3.png");
        QTest::newRow("plain") << QStringLiteral("雨夜") << true << QStringLiteral("雨夜-镜头3.png");
        QTest::newRow("slash") << QStringLiteral("A/B") << true << QStringLiteral("A_B-镜头3.png");
        QTest::newRow("leading dots") << QStringLiteral("..隐藏") << true << QStringLiteral("隐藏-镜头3.png");
        // The zero character is joined in as a QChar. Like the slash it turns into an underscore,
        // whereas leading dots are dropped altogether.
        QTest::newRow("nul") << QStringLiteral("A") + QChar(0) + QStringLiteral("B") << true
                             << QStringLiteral("A_B-镜头3.png");
        QTest::newRow("spaces and colons kept") << QStringLiteral("第 1 集: 雨") << true
                                                << QStringLiteral("第 1 集: 雨-镜头3.png");
    }
    void exportFileName()
    {
        QFETCH(QString, project);
        QFETCH(bool, hasProject);
        QFETCH(QString, expected);
        m_shots[2]->setShotNumber(QStringLiteral("3"));
        // The name is set in the row without a project too, but there the project is not handed to
        // the function.
        m_project->setName(project);
        QCOMPARE(shotCardFileName(*m_shots[2], hasProject ? m_project : nullptr), expected);
    }

    void exportWritesTheFile()
    {
        // A local exporter, so the choosers set here, which refer to local variables, go away with
        // the test.
        ShotCardExporter exporter;
        QString suggested;
        const QString target = m_dir.filePath(QStringLiteral("card.png"));
        exporter.setChooser([&](QString name) -> QCoro::Task<std::optional<QString>> {
            suggested = name;
            co_return target;
        });
        QElapsedTimer clock;
        clock.start();
        auto task = exporter.exportShotCard(m_shots[2], m_project);
        // Runs an event loop until the coroutine has finished, so the outcome is final and the
        // file can be read directly.
        const auto outcome = QCoro::waitFor(task);
        qInfo("card export: %lld ms from the click to the file written", clock.elapsed());
        QCOMPARE(int(outcome), int(ShotCardExporter::Outcome::Saved));
        QCOMPARE(suggested, QStringLiteral("雨夜-镜头3.png"));
        QImage written(target);
        QCOMPARE(written.width(), 1260);
        // The cover fills the picture area.
        QVERIFY(near(written.pixelColor(30, 30), QColor(60, 120, 90), 3));
        written.save(testsupport::outputDir() + QStringLiteral("/card-export.png"));

        // Cancelled: nothing written.
        QFile::remove(target);
        exporter.setChooser([](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        QCOMPARE(int(QCoro::waitFor(exporter.exportShotCard(m_shots[2], m_project))),
                 int(ShotCardExporter::Outcome::Cancelled));
        QVERIFY(!QFile::exists(target));

        // A failed write is reported.
        QSignalSpy failed(&exporter, &ShotCardExporter::failed);
        exporter.setChooser([](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("/nonexistent-folder/x/card.png");
        });
        QCOMPARE(int(QCoro::waitFor(exporter.exportShotCard(m_shots[2], m_project))),
                 int(ShotCardExporter::Outcome::WriteFailed));
        QCOMPARE(failed.size(), 1);
    }

    void oneExportDialogAtATime()
    {
        ShotCardExporter exporter;
        QEventLoop *loop = nullptr;
        int asked = 0;
        bool release = false;
        // This chooser stays open until release is set. It sleeps between looks at the flag, so
        // the event loop keeps running and a second export can be tried meanwhile.
        exporter.setChooser([&](QString) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            while (!release)
                co_await sleepMs(10);
            co_return std::nullopt;
        });
        Q_UNUSED(loop);
        // The task is kept in a variable because it is still suspended while the second export
        // runs; its outcome is read further down.
        auto first = exporter.exportShotCard(m_shots[0], m_project);
        QTRY_VERIFY(exporter.isDialogOpen());
        // A second export is turned away without asking for a path, which is why asked is still 1
        // at the end.
        QCOMPARE(int(QCoro::waitFor(exporter.exportShotCard(m_shots[1], m_project))),
                 int(ShotCardExporter::Outcome::Busy));
        // Must be set before waiting for the first task, whose chooser would otherwise loop on.
        release = true;
        QCOMPARE(int(QCoro::waitFor(first)), int(ShotCardExporter::Outcome::Cancelled));
        QCOMPARE(asked, 1);
        QVERIFY(!exporter.isDialogOpen());
    }

    // ---- floating card

    void cardView()
    {
        // The height is 380 divided by the ratio, capped at 240. 16:9 gives 213.75 and 2.39 about
        // 159, while 4:3 would give 285 and is cut to 240.
        QCOMPARE(ShotCardView::pictureHeight(16.0 / 9.0), 213.75);
        QCOMPARE(ShotCardView::pictureHeight(1), 240.0);
        QCOMPARE(ShotCardView::pictureHeight(9.0 / 16.0), 240.0);
        QCOMPARE(ShotCardView::pictureHeight(4.0 / 3.0), 240.0);
        QVERIFY(std::abs(ShotCardView::pictureHeight(2.39) - 380 / 2.39) < 1e-9);

        // The fourth argument adds the hint for stepping through shots; the hint for pictures
        // appears here because the shot has three.
        ShotCardView three(m_shots[2], 16.0 / 9.0, std::nullopt, true, {});
        QCOMPARE(three.keyHints(), QStringLiteral("空格关闭 · ↑↓ 切换镜头 · ←→ 切换参考图"));
        ShotCardView one(m_shots[0], 16.0 / 9.0, std::nullopt, false, {});
        QCOMPARE(one.keyHints(), QStringLiteral("空格关闭"));
        QVERIFY(one.fullscreenButton() && !one.fullscreenButton()->isHidden());
        // Three images: → twice and ← three times end at index 2.
        for (int d : {1, 1, -1, -1, -1})
            three.stepImage(d);
        QCOMPARE(three.index(), 2);
        one.stepImage(1);
        QCOMPARE(one.index(), 0);
        // With the text area collapsed only the picture and the footer remain.
        ShotCardView chrome(m_shots[2], 16.0 / 9.0, 0.0, true, {});
        QVERIFY(chrome.cardHeight() < three.cardHeight());
        // The 16:9 picture alone takes 213.75, so a collapsed card cannot be lower than that.
        QVERIFY(chrome.cardHeight() >= 213);
        for (const char *appearance : {"light", "dark"}) {
            // Set before the view is built, so that it is drawn in this appearance from the start.
            Theme::setAppearanceSetting(appearance);
            ShotCardView v(m_shots[2], 16.0 / 9.0, std::nullopt, true, {});
            v.resize(ShotCardView::width, v.cardHeight());
            v.show();
            QVERIFY(QTest::qWaitForWindowExposed(&v));
            QTRY_VERIFY(!v.picture()->image().isNull());
            save(&v, QStringLiteral("shotcard-%1").arg(appearance));
        }
    }

    void floatingCardKeys()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        auto *other = new QWidget(&window);
        // A plain QWidget takes no focus by default, and the keys below are sent to a focused
        // widget that is no text field.
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(field);
        layout->addWidget(other);
        window.resize(600, 400);
        window.show();
        window.activateWindow(); // no window manager under a bare X server
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), other);

        ShotCardPresenter presenter;
        QList<int> steps;
        ShotCardPresenter::Request r;
        r.shot = m_shots[2];
        r.project = m_project;
        r.anchor = window.mapToGlobal(QPoint(100, 100));
        // Records the direction of each step, 1 for down and -1 for up.
        r.onStep = [&](int d) { steps << d; };
        presenter.show(r);
        QVERIFY(presenter.isShown());
        QCOMPARE(presenter.shotId(), m_shots[2]->remoteId());
        QCOMPARE(presenter.view()->imageCount(), 3);

        // The keys go to a widget of the window, not to the card: the presenter has to pick them
        // up while it is shown.
        QTest::keyClick(other, Qt::Key_Right);
        QCOMPARE(presenter.view()->index(), 1);
        QTest::keyClick(other, Qt::Key_Left);
        QTest::keyClick(other, Qt::Key_Left);
        // Two steps back from index 1 pass 0 and wrap to the last of the three pictures.
        QCOMPARE(presenter.view()->index(), 2);
        QTest::keyClick(other, Qt::Key_Down);
        QTest::keyClick(other, Qt::Key_Up);
        QCOMPARE(steps, (QList<int>{1, -1}));
        QTest::keyClick(other, Qt::Key_Down, Qt::ControlModifier); // passes on
        QTest::keyClick(other, Qt::Key_Left, Qt::AltModifier);
        // Keys held with Control or Alt leave both the step list and the picture index as they
        // were.
        QCOMPARE(steps.size(), 2);
        QCOMPARE(presenter.view()->index(), 2);
        QTest::keyClick(other, Qt::Key_Space);
        QVERIFY(!presenter.isShown());
        // Closing also has to remove the key monitor, or the space bar would go on being taken
        // from the window.
        QVERIFY(!presenter.hasKeyMonitor());

        // A board card (no stepping): ↓ passes on; typing in a field is never taken.
        r.onStep = {};
        r.mode = ShotCardPresenter::Mode::Hover;
        presenter.show(r);
        QTest::keyClick(other, Qt::Key_Down);
        QVERIFY(steps.size() == 2 && presenter.isShown());
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The space that closed the card before is now text: it ends up in the field and the card
        // stays open.
        QTest::keyClick(field, Qt::Key_Space);
        QVERIFY(presenter.isShown());
        QCOMPARE(field->text(), QStringLiteral(" "));
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Escape);
        QVERIFY(!presenter.isShown());

        // A pinned card ends the editing of a field.
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        r.mode = ShotCardPresenter::Mode::Pinned;
        presenter.show(r);
        QVERIFY(!field->hasFocus());
        presenter.close();
    }
};

QTEST_MAIN(TestWorkspaceWidgets)
#include "tst_workspacewidgets.moc"
