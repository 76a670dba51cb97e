// The project library and the project sheets as widgets, offscreen: the
// lazily built grid and its geometry, the workspace menu and the layer that
// takes the outside click, the cards, the empty and loading states, the
// ratio picker, the info card, the three forms of the project sheet and the
// move and join sheets. Each look is also written as a picture (light and
// dark, three languages) to the test output folder.

#include "support/InspectionImage.h"
#include "backend/AuthService.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "foundation/LanguagePreferences.h"
#include "ui/theme/Buttons.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/GifEncoder.h"
#include "media/GifPlayer.h"
#include "media/widgets/AvatarViews.h"
#include "media/widgets/ImageViews.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/ReferenceImages.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/TextLimits.h"
#include "projects/RatioFrame.h"
#include "projects/widgets/ProjectCard.h"
#include "projects/widgets/ProjectInfoCard.h"
#include "projects/widgets/ProjectLibrary.h"
#include "projects/widgets/ProjectSheets.h"
#include "projects/widgets/RatioPicker.h"
#include "store/Store.h"
#include "support/TestSupport.h"
#include "ui/controls/LengthLimit.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace model;
using namespace projects;
using namespace ui;
using foundation::AppLanguage;
using foundation::LanguagePreferences;

namespace {

// Written in upper case on purpose: project() and team() store it lower-cased as the owner, while
// library() and services() hand it over as it stands. Ownership checks therefore meet both
// spellings of one id, and changing the case here would drop that coverage.
const QString kUser = QStringLiteral("0A4E2C31-9D7B-4B56-8E12-3F4A5B6C7D8E");
const QString kOther = QStringLiteral("11111111-2222-4333-8444-555555555555");

// One appearance paired with one language. The tag ends the names of the pictures that save()
// writes, so it has to differ between looks or one picture would overwrite another.
struct Look
{
    bool dark;
    AppLanguage language;
    QString tag;
};

// The order matters, because tests pick looks by index: the first is the state that init() and
// cleanup() set, at(1) is its dark twin, at(4) is light English, and last() is dark English. Add
// new looks with those positions in mind.
const QList<Look> &looks()
{
    static const QList<Look> all{{false, AppLanguage::Simplified, QStringLiteral("light-zh_Hans")},
                                 {true, AppLanguage::Simplified, QStringLiteral("dark-zh_Hans")},
                                 {false, AppLanguage::Traditional, QStringLiteral("light-zh_Hant")},
                                 {true, AppLanguage::Traditional, QStringLiteral("dark-zh_Hant")},
                                 {false, AppLanguage::English, QStringLiteral("light-en")},
                                 {true, AppLanguage::English, QStringLiteral("dark-en")}};
    return all;
}

// Both settings belong to the whole process, not to a widget, so a look stays in force after the
// test that chose it. Widgets already open are expected to follow the change, which several tests
// rely on.
void applyLook(const Look &look)
{
    Theme::setAppearanceSetting(look.dark ? QStringLiteral("dark") : QStringLiteral("light"));
    LanguagePreferences::instance().setSelection(look.language);
}

// Draws the widget to an image, stores it in the output folder and returns it, so the caller can
// also check pixels. The image is in device pixels: a caller that reads a position has to scale it
// by the image's devicePixelRatio().
QImage save(QWidget *w, const QString &name)
{
    // Layouts and repaints still waiting in the event queue run first; without this the picture
    // could show the state before the last change.
    QCoreApplication::processEvents();
    const QImage image = w->grab().toImage();
    QDir().mkpath(testsupport::outputDir() + QStringLiteral("/projects"));
    testsupport::saveInspection(image, QStringLiteral("/projects/") + name + QStringLiteral(".png"));
    return image;
}

} // namespace

// The fixture behind the tests. A store is opened anew for each test, and the library and sheets
// read from it through functions that capture this object, so a test changes the data or a field
// and then calls reload() or waits. What the library asks the window to do ends up in m_calls
// instead of being carried out.
class TestProjectWidgets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase() and shared by the tests, unlike the store, which init()
    // replaces. services() passes the raw pointer on, so the client has to outlive the sheets.
    std::unique_ptr<backend::client::BackendClient> m_client;
    backend::SyncStatus m_status;
    std::unique_ptr<store::Store> m_store;
    // The text form of the active team's remote id; empty stands for the personal space. The
    // comparison in activeTeam() is by text, so set it with uuidText() and not with another
    // spelling of the id.
    QString m_activeTeam;
    // What the library's isLoading input answers. It is read through a function, so a change takes
    // effect at the next reload().
    bool m_loading = false;
    // The library's callbacks in the order they came, as "verb:argument" or just the verb, such as
    // "open:Half" or "new". Comparing the whole list also proves that nothing else was called.
    QStringList m_calls;

    // Stores a project of kUser with the given number of shots, the first `shot` of them done and
    // the rest pending. project(name, 8, 1) gives one done out of eight; a `shot` above `shots`
    // simply marks them all done, as libraryLooks() does with 12 of 8. Without a team the project
    // is personal.
    Project *project(const QString &name, int shots, int shot, std::optional<QString> team = std::nullopt,
                     const QString &orientation = QStringLiteral("landscape"))
    {
        auto *p = new Project(name, ProjectType::ad, ProjectOrientation::landscape, QStringLiteral("Quenlo"),
                              std::nullopt, QDateTime::currentDateTimeUtc());
        // The format is set again as raw text because the constructor takes just the known values.
        // That way a test can store a format this program doesn't know, such as "ultraWide" in
        // infoCard_data().
        p->setOrientationRawValue(orientation);
        p->setOwnerId(kUser.toLower());
        p->setTeamId(team);
        m_store->insert(p);
        for (int i = 0; i < shots; ++i) {
            // The order counts from 0 and follows creation, so orderedShots().at(3) is the fourth
            // shot made here. Tests use that to pick a shot whose status they know.
            auto *s = new Shot(Shot::Values{.order = i, .status = i < shot ? ShotStatus::shot : ShotStatus::pending});
            s->setProject(p);
            m_store->insert(s);
        }
        return p;
    }
    // Stores a team owned by kUser with the given number of members. The members get random user
    // ids, so none of them is kUser, and 0 leaves a team without member rows. Tests that need
    // kUser as a plain member change the role afterwards.
    Team *team(const QString &name, int members)
    {
        auto *t = new Team(QUuid::createUuid(), name, kUser.toLower(), PermissionLevel::canEdit,
                           QStringLiteral("owner"), QDateTime::currentDateTimeUtc());
        m_store->insert(t);
        for (int i = 0; i < members; ++i) {
            auto *m = new TeamMember(QUuid::createUuid(), QUuid::createUuid().toString(),
                                     QStringLiteral("成员%1").arg(i + 1));
            // The team is set before the insert, so the member already belongs to it when the
            // store announces the new object.
            m->setTeam(t);
            m_store->insert(m);
        }
        return t;
    }
    QList<Team *> teams() const { return m_store->fetch<Team>(); }
    // Looks the team up afresh on each call, so it returns null both for the personal space, where
    // the id is empty, and for a team that has been removed from the store since it was chosen.
    Team *activeTeam() const
    {
        for (Team *t : teams())
            if (foundation::text::uuidText(t->remoteId()) == m_activeTeam)
                return t;
        return nullptr;
    }

    // Builds a shown library over the fixture's data. Its inputs are functions and not copies, so
    // the library sees later changes to the store, m_activeTeam and m_loading when it reads them
    // again. The caller owns the result, which has to go before the fixture's store does.
    std::unique_ptr<ProjectLibrary> library()
    {
        ProjectLibrary::Inputs in;
        in.projects = [this] {
            // The access rules decide what belongs to the workspace, not a plain comparison of
            // team ids: a project whose team is not among teams() counts as personal, which
            // workspaceMenu() checks with "Elsewhere".
            return AccessRules(kUser, teams()).workspaceProjects(m_store->fetch<Project>(), m_activeTeam);
        };
        in.isLoading = [this] { return m_loading; };
        in.teams = [this] { return teams(); };
        in.activeTeam = [this] { return activeTeam(); };
        in.activeTeamId = [this] { return m_activeTeam; };
        in.projectCount = [this](const QString &id) {
            // Counts over the whole store and not just over the open workspace, because the menu
            // shows a count for teams that are not active.
            return AccessRules(kUser, teams()).projectCount(m_store->fetch<Project>(), id);
        };
        in.accountName = [] { return QStringLiteral("alice"); };
        in.userId = [] { return std::optional<QString>(kUser); };
        ProjectLibrary::Callbacks cb;
        cb.onOpen = [this](Project *p) { m_calls << QStringLiteral("open:") + p->name(); };
        // Stands in for the window: it notes the choice and stores the id but doesn't refresh the
        // library. A test that wants to see the new workspace has to call reload() itself.
        cb.onSwitchWorkspace = [this](const QString &id) {
            m_calls << QStringLiteral("switch:") + id;
            m_activeTeam = id;
        };
        cb.onNew = [this] { m_calls << QStringLiteral("new"); };
        cb.onCreateTeam = [this] { m_calls << QStringLiteral("createTeam"); };
        cb.onToggleVisibility = [this](Project *p) { m_calls << QStringLiteral("visibility:") + p->name(); };
        cb.onMoveToTeam = [this](Project *p) { m_calls << QStringLiteral("move:") + p->name(); };
        cb.onDelete = [this](Project *p) { m_calls << QStringLiteral("delete:") + p->name(); };
        auto lib = std::make_unique<ProjectLibrary>(in, cb, [] { return QImage(); });
        // A window of 1440 less a sidebar of 264 leaves 1176. With 40 free at both sides the grid
        // gets 1096, which is the first row of gridColumns_data() and gives four columns; the
        // tests below count on those four.
        lib->resize(1440 - 264, 900);
        lib->show();
        // Lets the first layout happen before the caller asks for cards, columns or geometry.
        QCoreApplication::processEvents();
        return lib;
    }

    // The services of a signed-in user whose backend permission is known at once. It returns a
    // copy, so a test can replace one function, as the sign-in and permission tests do, without
    // touching the others.
    ProjectSheetController::Services services()
    {
        ProjectSheetController::Services s;
        s.ctx = cloudsync::SyncContext(m_store.get(), m_client.get(), &m_status);
        s.userId = [] { return std::optional<QString>(kUser); };
        s.teams = [this] { return teams(); };
        // Answers without reaching the backend. A test about the fetched permission replaces this
        // function, since an immediate answer would hide the time before it arrives.
        s.fetchPermission = [](cloudsync::SyncContext, Project *) -> QCoro::Task<PermissionLevel> {
            co_return PermissionLevel::canEdit;
        };
        return s;
    }

    // A sheet shown as the window does: carded, over a host widget.
    std::unique_ptr<QWidget> host(std::function<QWidget *()> content, ui::Sheet **sheetOut = nullptr)
    {
        // The returned window owns the presenter and the sheet. Assigning a new host to the same
        // variable destroys the former window, so a pointer got from shown() has to be fetched
        // again after that.
        auto window = std::make_unique<QWidget>();
        window->resize(900, 860);
        new SheetPresenter(window.get());
        // The content is passed as a function, so the sheet itself decides when to build it; a
        // test therefore finds its widget with shown() rather than making it first.
        auto *sheet = new Sheet(window.get(), std::move(content));
        window->show();
        sheet->setPresented(true);
        // After this the content exists and is laid out, so shown() can find it right away.
        QCoreApplication::processEvents();
        if (sheetOut)
            *sheetOut = sheet;
        return window;
    }
    // Finds the first descendant of type T, or null when there is none. The window keeps
    // ownership.
    template <typename T>
    T *shown(QWidget *window)
    {
        return window->findChild<T *>();
    }

private slots:
    void initTestCase()
    {
        // Test mode sends the standard paths to separate test folders, so that settings and data
        // of the person running the tests stay untouched. It is set before the client is made.
        QStandardPaths::setTestModeEnabled(true);
        // The address is on the local machine, so a sheet that does try to send something doesn't
        // leave it.
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
    }
    // Runs before each test and brings back the shared state: look, store, workspace, loading flag
    // and call list. A new field that tests change needs its reset here as well.
    void init()
    {
        applyLook(looks().first());
        m_store = std::make_unique<store::Store>();
        // The temporary folder lives for the whole run, so the random number in the name keeps a
        // test from opening the file of an earlier one. openModelStore() gives back something that
        // tests true on failure, hence the negation.
        QVERIFY(!openModelStore(*m_store, m_dir.filePath(QStringLiteral("w%1.sqlite").arg(QRandomGenerator::global()->generate()))));
        m_activeTeam.clear();
        m_loading = false;
        m_calls.clear();
    }
    // By now the widgets a test held in local variables are gone, also when a check failed and
    // returned early, so no sheet or card is left that still points into the store being closed.
    void cleanup()
    {
        m_store.reset();
        applyLook(looks().first());
    }

    // The expected numbers follow from cells of at least 230 and at most 320 with gaps of 20. A
    // width takes (width + 20) / 250 columns, rounded down but at least one, and the cells share
    // what the gaps leave.
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cell");
        // 1096 takes 1116 / 250 = 4 columns; three gaps use 60, and 1036 / 4 = 259.
        QTest::newRow("window of 1440 with the sidebar") << 1440 - 264 - 80 << 4 << 259;
        // 1380 / 250 gives 5 columns, four gaps use 80, and 1280 / 5 = 256.
        QTest::newRow("wide") << 1360 << 5 << 256;
        // 720 / 250 gives 2 columns; (700 - 20) / 2 would be 340, which the cap brings down to
        // 320.
        QTest::newRow("two wide cells are capped at 320") << 700 << 2 << 320;
        // 500 / 250 is exactly 2: the boundary at which a second column just fits. One pixel less
        // gives a single column.
        QTest::newRow("exactly two minimal cells") << 480 << 2 << 230;
        // 120 / 250 would be 0 columns. The grid keeps one, at its minimal width, even though 230
        // is wider than the room.
        QTest::newRow("narrow: one minimal cell") << 100 << 1 << 230;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        const auto [cols, cell] = ProjectLibrary::gridColumns(width);
        QTEST(cols, "columns");
        QTEST(cell, "cell");
    }

    // Only the rows in view (and one next to them) have cards; scrolling
    // makes the others. The new-project tile is the last cell.
    void lazyGrid()
    {
        // The done count runs from 0 to 8 of 8 shots, so the cards pass through the whole range of
        // progress.
        for (int i = 0; i < 40; ++i)
            project(QStringLiteral("P%1").arg(i), 8, i % 9);
        auto lib = library();
        const int cols = lib->columns();
        QCOMPARE(cols, 4);
        const int visible = int(lib->cards().size());
        // Fewer cards than projects is the proof of laziness; the lower bound keeps an empty grid
        // from passing.
        QVERIFY2(visible > 0 && visible < 40, qPrintable(QString::number(visible)));
        // Cards are made by whole rows, so their number is a multiple of the columns. This holds
        // at the top of the list, where no row is the short last one.
        QCOMPARE(visible % cols, 0);
        // Cells 20 apart; the first card 40 from the left and at the grid top.
        const QRect a = lib->cards().at(0)->geometry(), b = lib->cards().at(1)->geometry();
        // QRect::right() is left + width - 1, so one more has to come off to get the free pixels
        // between two cards.
        QCOMPARE(b.left() - a.right() - 1, ProjectLibrary::spacing);
        QCOMPARE(a.left(), 40);
        QCOMPARE(a.width(), lib->cellWidth());
        QCOMPARE(a.height(), ProjectCard::heightForWidth_(a.width()));
        QScrollBar *bar = lib->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QList<ProjectCard *> cards = lib->cards();
        QVERIFY(cards.last()->project()->name() == QStringLiteral("P39"));
        // Scrolled to the end, the list of cards must have dropped the first row, not just gained
        // the last one.
        QVERIFY(cards.first()->project()->name() != QStringLiteral("P0"));
        QWidget *tile = lib->newProjectTile();
        QVERIFY(tile);
        // The tile is cell 40: on the last card's row, or the next one when that row is full.
        const int rowsAfterLast = 40 / cols - 39 / cols;
        // With four columns 40 / 4 - 39 / 4 is 10 - 9 = 1: the 40 cards fill ten rows and the tile
        // starts the eleventh, one card height and one gap lower. With three columns it would be
        // 13 - 13 = 0, the same row.
        QCOMPARE(tile->geometry().top(),
                 cards.last()->geometry().top() + rowsAfterLast * (cards.last()->height() + ProjectLibrary::spacing));
        QVERIFY(tile->height() >= 220);
        // The tile reports through onNew alone; the comparison with the full list also shows that
        // scrolling opened no project.
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(m_calls, QStringList{QStringLiteral("new")});
    }

    // Covers that are animated GIFs play only on the cards in view: the
    // cards made for the row next to the view keep their first frame and
    // hold no player; scrolled into view they play, and the ones that left
    // the view stop.
    void gifCoversPlayOnlyInView()
    {
        media::GifEncoder encoder(QSize(64, 36));
        // Four frames of different colours: the player's frame count is compared with 4 below, and
        // having more than one frame is what lets shownIndex() move on.
        for (const QColor &c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow)}) {
            QImage frame(64, 36, QImage::Format_RGB32);
            frame.fill(c);
            QVERIFY(encoder.addFrame(frame, 0.05));
        }
        const std::optional<QByteArray> gif = encoder.finish();
        QVERIFY(gif);
        // 24 projects in four columns make six rows, enough for some cards to lie outside the
        // view. Each project has one shot, whose picture becomes its cover.
        for (int i = 0; i < 24; ++i) {
            Project *p = project(QStringLiteral("G%1").arg(i), 1, 0);
            const QString path = m_dir.filePath(QStringLiteral("gif%1-%2.gif").arg(i).arg(QRandomGenerator::global()->generate()));
            QFile f(path);
            // The write is compared with the full size, so a half-written file fails here and not
            // later as a cover that never plays.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(*gif) == gif->size());
            f.close();
            // Done before the path reaches the shot, so the file is already allowed when a card
            // first asks for the cover.
            referenceImages::allowUserChosenFile(path);
            p->orderedShots().first()->setRefImagePaths({path});
        }
        auto lib = library();
        QScrollBar *bar = lib->scrollArea()->verticalScrollBar();
        // A card's geometry is in the coordinates of the scrolled content, so the visible part is
        // the viewport's size moved down by the scroll value. A card that shows by a single pixel
        // counts as in view.
        const auto inView = [&](ProjectCard *card) {
            const QRect view(0, bar->value(), lib->scrollArea()->viewport()->width(),
                             lib->scrollArea()->viewport()->height());
            return card->geometry().intersects(view);
        };
        // In view: a player that moves on; out of view: the first frame and
        // no player.
        const auto playingInViewOnly = [&](int &in, int &out) {
            in = out = 0;
            // The counts start again on each try. False means "not yet" as much as "wrong",
            // because QTRY_VERIFY calls this until it holds or the time is up; a card whose cover
            // has not arrived ends the try.
            for (ProjectCard *card : lib->cards()) {
                media::AnimatedGifView *view = card->cover()->animatedView();
                if (!view || view->current().isNull() || card->coverImage().isNull())
                    return false;
                if (inView(card)) {
                    // An index of at least 1 shows that the animation really left its first frame.
                    // When the loop happens to be back at frame 0, the next try catches it later.
                    if (!view->player() || view->player()->frameCount() != 4 || view->shownIndex() < 1)
                        return false;
                    ++in;
                } else {
                    // Out of view it isn't enough for the animation to pause: the player itself
                    // must be gone, since it is what holds the GIF's frames.
                    if (view->player() || view->isRunning())
                        return false;
                    ++out;
                }
            }
            return true;
        };
        int in = 0, out = 0;
        QTRY_VERIFY(playingInViewOnly(in, out));
        // Without cards on both sides of the edge the check above would pass with nothing to
        // compare.
        QVERIFY2(in > 0 && out > 0, qPrintable(QStringLiteral("%1 %2").arg(in).arg(out)));
        // A card that was out of view plays once it scrolls in; the first
        // row, scrolled away, stops.
        ProjectCard *below = nullptr;
        // Picks the highest card outside the view. The page is still at the top here, so that is a
        // card of the row right below the visible ones.
        for (ProjectCard *card : lib->cards())
            if (!inView(card) && (!below || card->geometry().top() < below->geometry().top()))
                below = card;
        QVERIFY(below);
        // The name is kept because the widget may show another project after the scroll: cards are
        // reused, so the pointer says nothing about the project any more.
        const QString belowName = below->project()->name();
        // The scroll bar limits the value to its range, so the row ends at the top of the view or
        // as near to it as the page allows.
        bar->setValue(below->geometry().top());
        QCoreApplication::processEvents();
        QTRY_VERIFY(playingInViewOnly(in, out));
        QVERIFY(out > 0);
        bool found = false;
        // Looks for the project by name among the present cards, and asks for both a place in the
        // view and a player, so a card that merely exists is not enough.
        for (ProjectCard *card : lib->cards())
            found = found || (card->project()->name() == belowName && inView(card) && card->cover()->animatedView()->player());
        QVERIFY(found);
    }

    // Scrolling reuses the cards of rows that left the view: no card is
    // made per scroll step, and a reused card shows its new project's cover
    // (never the one it showed before), scaled to the cover's size.
    void scrollingReusesCards()
    {
        // Indexed like the projects: the colour at i belongs to "P" followed by i, which is how
        // the checks below get from a card to the colour it must show.
        QList<QColor> colours;
        for (int i = 0; i < 40; ++i) {
            Project *p = project(QStringLiteral("P%1").arg(i), 1, 0);
            // 47 and 360 share no factor, so the 40 hues all differ: i = 7 gives 329 and i = 8
            // gives 376 - 360 = 16. A cover taken from another project can therefore not pass by
            // chance.
            const QColor colour = QColor::fromHsv((i * 47) % 360, 200, 220);
            QImage img(640, 360, QImage::Format_RGB32);
            // One flat colour survives scaling unchanged, so the middle pixel of a cover can be
            // compared exactly.
            img.fill(colour);
            const QString path = m_dir.filePath(QStringLiteral("cover%1-%2.png").arg(i).arg(QRandomGenerator::global()->generate()));
            QVERIFY(img.save(path));
            referenceImages::allowUserChosenFile(path);
            p->orderedShots().first()->setRefImagePaths({path});
            colours << colour;
        }
        auto lib = library();
        // Counts the card widgets anywhere under the library, whether or not cards() lists them,
        // so a card that is made and set aside still shows up in the number.
        const auto allCards = [&] { return lib->findChildren<ProjectCard *>(); };
        const auto coversMatch = [&] {
            for (ProjectCard *card : lib->cards()) {
                const QImage &cover = card->coverImage();
                // The size is compared in device pixels: a cover prepared for the logical size
                // would look blurred on a scaled screen and fails here.
                if (cover.isNull() || cover.size() != card->coverRect().size() * card->devicePixelRatioF())
                    return false;
                // The name without its "P" is the index, so "P12" gives 12.
                const int index = card->project()->name().mid(1).toInt();
                if (cover.pixelColor(cover.width() / 2, cover.height() / 2).rgb() != colours.at(index).rgb())
                    return false;
            }
            return true;
        };
        // Right after a scroll step a card shows its project's cover or
        // the placeholder, never another project's.
        const auto noStaleCover = [&] {
            // Differs from coversMatch() in that a missing cover is fine, because the new one may
            // still be loading. A wrong colour is not.
            for (ProjectCard *card : lib->cards()) {
                const QImage &cover = card->coverImage();
                const int index = card->project()->name().mid(1).toInt();
                if (!cover.isNull()
                    && cover.pixelColor(cover.width() / 2, cover.height() / 2).rgb() != colours.at(index).rgb())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(coversMatch());
        QScrollBar *bar = lib->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Steps of 40 are far smaller than a row, so rows enter and leave one after another as in
        // real scrolling.
        for (int y = 0; y <= bar->maximum(); y += 40) {
            bar->setValue(y);
            // Checked before events are processed: at this moment a reused card has its new
            // project but nothing queued has run, which is when an old cover would still be
            // visible.
            QVERIFY(noStaleCover());
            QCoreApplication::processEvents();
        }
        bar->setValue(bar->maximum());
        QTRY_VERIFY(coversMatch());
        // The way up is tested separately, because there the cards are taken from rows that leave
        // at the bottom.
        for (int y = bar->maximum(); y >= 0; y -= 40) {
            bar->setValue(y);
            QVERIFY(noStaleCover());
            QCoreApplication::processEvents();
        }
        bar->setValue(0);
        QTRY_VERIFY(coversMatch());
        // After one pass down and up, another pass makes no card.
        const int made = int(allCards().size());
        // A grid that made a card per project would have 40 by now. The number also serves as the
        // baseline for the next pass.
        QVERIFY2(made < 40, qPrintable(QString::number(made)));
        for (int y = 0; y <= bar->maximum(); y += 40) {
            bar->setValue(y);
            QCoreApplication::processEvents();
        }
        bar->setValue(bar->maximum());
        // Equality, not a limit: after the first passes the reused cards must cover every scroll
        // position of another one.
        QCOMPARE(int(allCards().size()), made);
        QTRY_VERIFY(coversMatch());
        // What the page shows is the cover of the project under it.
        const QImage shown = lib->grab().toImage();
        int checked = 0;
        for (ProjectCard *card : lib->cards()) {
            // The centre is mapped into the library's coordinates, the ones its picture uses.
            // Cards of the row beside the view may fall outside it and are passed over.
            const QPoint centre = card->mapTo(lib.get(), card->coverRect().center());
            if (!lib->rect().contains(centre))
                continue;
            QCOMPARE(shown.pixelColor(centre).rgb(), colours.at(card->project()->name().mid(1).toInt()).rgb());
            ++checked;
        }
        // At least one full row of four must have been compared, or skipping cards could leave the
        // loop without a single check.
        QVERIFY(checked >= 4);
    }

    // A card draws from a prepared image; it is made again when the project,
    // the appearance or the language changes.
    void cardImageFollowsChanges()
    {
        Project *p = project(QStringLiteral("Before"), 4, 1);
        auto lib = library();
        ProjectCard *card = lib->cardFor(p);
        QVERIFY(card);
        const QImage before = card->grab().toImage();
        // A spot in the middle, six pixels above the lower edge, where the card shows its plain
        // ground. It tells the appearance from one pixel, whatever the texts are.
        const QPoint info(card->width() / 2, card->height() - 6);
        QCOMPARE(before.pixelColor(info).rgb(), Theme::card().rgb());
        p->setName(QStringLiteral("After, a longer name"));
        // No events are processed in between, so the new name has to be in the very next drawing
        // and must not wait for a timer or a queued refresh.
        QVERIFY(card->grab().toImage() != before);
        const QImage named = card->grab().toImage();
        applyLook(looks().at(1));
        QCOMPARE(card->grab().toImage().pixelColor(info).rgb(), Theme::card().rgb());
        // Goes through English and back. If the prepared image were kept from the other language
        // or the dark look, the comparison with the earlier picture would fail.
        applyLook(looks().at(4));
        QCoreApplication::processEvents();
        applyLook(looks().at(0));
        QCoreApplication::processEvents();
        QCOMPARE(card->grab().toImage(), named);
    }

    // The menu: personal row, team rows, create row; a click outside only
    // closes it (the card under it is not opened); a row switches.
    void workspaceMenu()
    {
        Team *crew = team(QStringLiteral("剧组"), 6);
        project(QStringLiteral("Mine"), 2, 1);
        project(QStringLiteral("Crew's"), 2, 2, foundation::text::uuidText(crew->remoteId()));
        // This team id belongs to no team in the store, so the project is counted in the personal
        // space rather than vanishing from both.
        project(QStringLiteral("Elsewhere"), 0, 0, QStringLiteral("99999999-9999-4999-8999-999999999999"));
        auto lib = library();
        QCOMPARE(lib->cards().size(), 2); // the other team's project is personal
        QTest::mouseClick(lib->switcher(), Qt::LeftButton);
        QVERIFY(lib->controller()->showWorkspaceMenu());
        QWidget *menu = lib->workspaceMenu();
        QVERIFY(menu && menu->isVisible());
        const auto rows = menu->findChildren<WorkspaceMenuRow *>();
        QCOMPARE(rows.size(), 2);
        // The two are "Mine" and "Elsewhere"; "Crew's" is counted in the team's row.
        QCOMPARE(rows.at(0)->row().subtitle, QStringLiteral("2 个项目 · 只有你自己"));
        QVERIFY(rows.at(0)->row().selected);
        QCOMPARE(rows.at(1)->row().subtitle, QStringLiteral("6 个成员 · 1 个项目"));
        QVERIFY(menu->findChild<WorkspaceCreateRow *>());
        // The panel sits at 40, 81 of the library, 300 wide.
        const QRect card = menu->findChild<WorkspaceMenuRow *>()->geometry();
        // The rows lie 6 inside the panel on both axes, so taking 6 off the first row's corner
        // gives the corner of the panel itself.
        QCOMPARE(menu->mapTo(lib.get(), card.topLeft()) - QPoint(6, 6), QPoint(40, 81));
        save(lib.get(), QStringLiteral("library-menu-light-zh_Hans"));
        // A click on a card under the layer only closes the menu.
        ProjectCard *first = lib->cards().at(0);
        // The layer covers the library from its corner, so a position in the library can be used
        // as a position in the layer.
        const QPoint onCard = first->mapTo(lib.get(), first->rect().center());
        QTest::mouseClick(lib->menuLayer(), Qt::LeftButton, {}, onCard);
        QVERIFY(!lib->controller()->showWorkspaceMenu());
        // An empty list proves that the click didn't reach the card, which would have added an
        // "open:" entry.
        QVERIFY(m_calls.isEmpty());
        // Choosing the team: the menu closes, then the switch.
        QTest::mouseClick(lib->switcher(), Qt::LeftButton);
        QTest::mouseClick(lib->workspaceMenu()->findChildren<WorkspaceMenuRow *>().at(1), Qt::LeftButton);
        QVERIFY(!lib->controller()->showWorkspaceMenu());
        QCOMPARE(m_calls, QStringList{QStringLiteral("switch:") + foundation::text::uuidText(crew->remoteId())});
        // The callback changed just the fixture's active team; this makes the library read it and
        // show the team's single project.
        lib->reload();
        QCOMPARE(lib->cards().size(), 1);
        // Four members in the stack and "+2".
        QCOMPARE(lib->findChildren<media::MemberAvatar *>().size(), 4);
        // Six members less the four drawn as avatars leaves 2.
        QCOMPARE(lib->controller()->memberStackRest(), 2);
        QCOMPARE(lib->controller()->subtitle(), QStringLiteral("6 个成员 · 1 个项目"));
        // The create row.
        QTest::mouseClick(lib->switcher(), Qt::LeftButton);
        QTest::mouseClick(lib->workspaceMenu()->findChild<WorkspaceCreateRow *>(), Qt::LeftButton);
        // Only the last entry is compared, as the earlier switch is still in the list.
        QCOMPARE(m_calls.last(), QStringLiteral("createTeam"));
    }

    // The open menu follows the teams: a team that arrives (the first pull,
    // a join) gets its row, one that goes loses it; the menu stays open.
    void openMenuFollowsTheTeams()
    {
        project(QStringLiteral("Mine"), 1, 0);
        Team *old = team(QStringLiteral("旧组"), 1);
        auto lib = library();
        QTest::mouseClick(lib->switcher(), Qt::LeftButton);
        // Reads the rows from the menu on each call, because the set of rows changes while it is
        // open. Hidden rows are left out, so a row on its way out doesn't count, and a closed menu
        // without a panel gives an empty list.
        const auto titles = [&lib] {
            QStringList out;
            if (QWidget *menu = lib->workspaceMenu())
                for (WorkspaceMenuRow *row : menu->findChildren<WorkspaceMenuRow *>())
                    if (row->isVisible())
                        out << row->row().title;
            return out;
        };
        QCOMPARE(titles(), (QStringList{QStringLiteral("个人空间"), QStringLiteral("旧组")}));

        Team *crew = team(QStringLiteral("灯光组"), 3);
        m_store->remove(old);
        lib->reload(); // what the window does when its teams change
        // Polled, as the rows may be rebuilt after reload() returns. The order is checked too: the
        // personal space stays first.
        QTRY_COMPARE(titles(), (QStringList{QStringLiteral("个人空间"), QStringLiteral("灯光组")}));
        QVERIFY(lib->controller()->showWorkspaceMenu());
        QVERIFY(lib->menuLayer()->isVisible());
        // Clicking the new row shows that it is connected and not just drawn: its choice must
        // carry the id of the team that arrived.
        QTest::mouseClick(lib->workspaceMenu()->findChildren<WorkspaceMenuRow *>().at(1), Qt::LeftButton);
        QVERIFY(!lib->controller()->showWorkspaceMenu());
        QCOMPARE(m_calls, QStringList{QStringLiteral("switch:") + foundation::text::uuidText(crew->remoteId())});
    }

    void cards()
    {
        Project *done = project(QStringLiteral("Done"), 200, 199);
        Project *half = project(QStringLiteral("Half"), 8, 1, std::nullopt, QStringLiteral("cinema"));
        auto lib = library();
        ProjectCard *a = lib->cardFor(done);
        ProjectCard *b = lib->cardFor(half);
        QVERIFY(a && b);
        // 199 of 200 is 99.5 percent, which rounds up to 100 even though one shot is still open.
        QCOMPARE(a->progress(), 100);
        // 1 of 8 is 12.5 percent, rounded up to 13.
        QCOMPARE(b->progress(), 13);
        // The cover is 16:9 of the card whatever the format.
        QCOMPARE(b->coverRect().height(), b->width() * 9 / 16);
        // Near the lower left corner, which is the text part and not the cover: the whole card
        // opens the project.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, b->height() - 20));
        QCOMPARE(m_calls, QStringList{QStringLiteral("open:Half")});
        // A shot's status change shows at once.
        half->orderedShots().at(3)->setStatus(ShotStatus::shot);
        // Two of eight are done now. No reload() is called, so the card has to listen to the shots
        // itself.
        QTRY_COMPARE(b->progress(), 25);
        QStringList titles;
        for (const CardMenuEntry &e : b->menuEntries())
            titles << (e.isDivider() ? QStringLiteral("—") : e.title);
        QCOMPARE(titles, (QStringList{"打开项目", "编辑项目", "转为团队项目", "—", "权限", "分享 / 交付",
                                      "复制客户链接", "—", "删除项目"}));
        // A deleted project's card draws nothing and offers nothing.
        m_store->remove(half);
        // The card outlives its project here because the library has not been reloaded. It has to
        // notice that the project is gone instead of reading it.
        QVERIFY(b->menuEntries().isEmpty());
    }

    // A row of a menu opened earlier acts only while the project still offers
    // it: another member may have changed the project meanwhile.
    void cardMenuChosenLater_data()
    {
        // The columns are the starting workspace, the menu row that is chosen, what happens to the
        // project while the menu is open, and the one call that must follow. An empty `expected`
        // means that choosing the row does nothing.
        QTest::addColumn<bool>("inTeam");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unchanged") << true << "设为私密" << "" << "visibility:P";
        QTest::newRow("made private meanwhile") << true << "设为私密" << "private" << "";
        QTest::newRow("moved into a team meanwhile") << false << "转为团队项目" << "team" << "";
        QTest::newRow("handed over meanwhile") << false << "删除项目" << "owner" << "";
        // The row is still offered after a rename, so it acts, and on the project as it is now:
        // the call carries the new name Q, not the P that the menu was opened with.
        QTest::newRow("renamed meanwhile") << false << "删除项目" << "rename" << "delete:Q";
    }
    void cardMenuChosenLater()
    {
        QFETCH(bool, inTeam);
        QFETCH(QString, row);
        QFETCH(QString, change);
        QFETCH(QString, expected);
        // The team is stored for the personal cases too, since the "team" change needs one to move
        // the project into.
        Team *crew = team(QStringLiteral("剧组"), 1);
        const QString teamId = foundation::text::uuidText(crew->remoteId());
        Project *p = project(QStringLiteral("P"), 1, 0, inTeam ? std::optional<QString>(teamId) : std::nullopt);
        m_activeTeam = inTeam ? teamId : QString();
        auto lib = library();
        ProjectCard *card = lib->cardFor(p);
        QVERIFY(card);
        // Taken before the change, as an open menu would be. The entries keep their actions, so
        // one can be called later although a fresh menu might not list it.
        const QList<MenuEntry> menu = card->contextMenu();
        const auto chosen = std::find_if(menu.begin(), menu.end(), [&](const MenuEntry &e) { return e.title == row; });
        QVERIFY(chosen != menu.end());
        if (change == QLatin1String("private"))
            p->setVisibilityRawValue(QStringLiteral("private"));
        else if (change == QLatin1String("team"))
            p->setTeamId(teamId);
        else if (change == QLatin1String("owner"))
            p->setOwnerId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        else if (change == QLatin1String("rename"))
            p->setName(QStringLiteral("Q"));
        // Entries from before the choice are dropped, so the comparison sees nothing but what the
        // action causes.
        m_calls.clear();
        chosen->action();
        QCOMPARE(m_calls, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    // The loading flag counts only while there is nothing to show: with an empty list it replaces
    // the text, and with one project present the grid stays.
    void emptyAndLoading()
    {
        m_loading = true;
        auto lib = library();
        QVERIFY(lib->isShowingEmptyState());
        QCOMPARE(lib->controller()->emptyTitle(), QStringLiteral("加载中…"));
        // While loading, the hint to create a project is left out, since projects may still
        // arrive.
        QVERIFY(!lib->controller()->emptyHint());
        save(lib.get(), QStringLiteral("library-loading-light-zh_Hans"));
        m_loading = false;
        lib->reload();
        QCOMPARE(lib->controller()->emptyTitle(), QStringLiteral("还没有项目"));
        QCOMPARE(lib->controller()->emptyHint(), QStringLiteral("点右上角「新建项目」开始。"));
        // The tile is part of the grid, so it doesn't exist in the empty state.
        QVERIFY(!lib->newProjectTile());
        // A list while loading shows the grid.
        project(QStringLiteral("P"), 0, 0);
        m_loading = true;
        lib->reload();
        QVERIFY(!lib->isShowingEmptyState());
    }

    // The picker writes its choice through the binding into `chosen` and reads it from there
    // again, so the variable is declared first and outlives the picker.
    void ratioPicker()
    {
        ProjectOrientation chosen = ProjectOrientation::landscape;
        RatioPicker picker(Binding<ProjectOrientation>::to(&chosen));
        picker.show();
        QCOMPARE(picker.chips().size(), 8);
        QCOMPARE(picker.viewfinder()->size(), QSize(152, 100));
        // The frame fits a room of 132 by 84 inside the board. 16:9 is limited by the width: 132 *
        // 9 / 16 = 74.25, so 74.
        QCOMPARE(picker.viewfinder()->frameSize(), QSize(132, 74));
        QVERIFY(picker.chip(ProjectOrientation::landscape)->isSelected());
        QCOMPARE(picker.chip(ProjectOrientation::landscape)->fillColor(), Theme::accent());
        // The rows: wide formats above.
        QVERIFY(picker.chip(ProjectOrientation::landscape)->y() < picker.chip(ProjectOrientation::portrait)->y());
        QCOMPARE(picker.chip(ProjectOrientation::academy)->y(), picker.chip(ProjectOrientation::cinema)->y());
        QTest::mouseClick(picker.chip(ProjectOrientation::portrait), Qt::LeftButton);
        QCOMPARE(chosen, ProjectOrientation(ProjectOrientation::portrait));
        // 9:16 is limited by the height: 84 * 9 / 16 = 47.25, so 47.
        QCOMPARE(picker.viewfinder()->frameSize(), QSize(47, 84));
        QVERIFY(picker.chip(ProjectOrientation::portrait)->isSelected());
        QVERIFY(!picker.chip(ProjectOrientation::landscape)->isSelected());
        // frameSize() gives the goal at once, while frameRect() is what is drawn and gets there
        // over time, hence the polling. The centre must stay at 76, 50, the middle of the 152 by
        // 100 board.
        QTRY_COMPARE(picker.viewfinder()->frameRect().size().toSize(), QSize(47, 84));
        QCOMPARE(picker.viewfinder()->frameRect().center(), QPointF(76, 50));
        // The chips' texts are the same in every language.
        applyLook(looks().last());
        QCOMPARE(picker.chip(ProjectOrientation::cinema)->text(), QStringLiteral("2.39:1"));
        for (const Look &look : looks()) {
            applyLook(look);
            for (ProjectOrientation o : ProjectOrientation::allCases()) {
                chosen = o;
                // `chosen` was written directly and not through a chip, so the picker has to be
                // told to read it again.
                picker.refresh();
                // The picture is taken right after this, so the frame must already stand at its
                // final size.
                picker.viewfinder()->setOrientation(o, false);
                const QImage image = save(&picker, QStringLiteral("ratio-%1-%2").arg(o.rawValue(), look.tag));
                // The board is the surface colour at its centre top.
                QCOMPARE(image.pixelColor(QPoint(76 * image.devicePixelRatio(), 2)).rgb(), Theme::surface().rgb());
                // Since the texts don't change with the language, the full set of formats is drawn
                // just in Simplified Chinese; the other languages stop after the first one. The
                // break leaves the inner loop alone.
                if (look.language != AppLanguage::Simplified)
                    break;
            }
        }
    }

    void infoCard_data()
    {
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<int>("coverHeight");
        // The card is 300 wide, so the cover is 300 * 9 / 16 = 168.75, rounded to 169.
        QTest::newRow("16:9") << "landscape" << 169;
        // 300 * 16 / 9 = 533.3, rounded to 533: unlike the library's cards, this cover follows the
        // project's format.
        QTest::newRow("9:16") << "portrait" << 533;
        QTest::newRow("unknown format reads as 16:9") << "ultraWide" << 169;
    }
    void infoCard()
    {
        QFETCH(QString, orientation);
        Project *p = project(QStringLiteral("一杯咖啡的早晨，一个很长很长的项目名字会在第二行结束的时候被截断"), 4, 2,
                             std::nullopt, orientation);
        // A cancelled shot leaves the progress but not the shot count: two of the remaining three
        // are done, which gives 67 percent, while the text still says 4.
        p->orderedShots().at(3)->setStatus(ShotStatus::cancelled);
        int edits = 0;
        ProjectInfoCard card(p, true, [&] { ++edits; });
        card.show();
        QCOMPARE(card.width(), 300);
        QTEST(card.cover()->height(), "coverHeight");
        QCOMPARE(card.progressPercent(), 67);
        // The project was made without a shooting date, so the card shows the text for a missing
        // one.
        QCOMPARE(card.dateText(), QStringLiteral("未设置"));
        QCOMPARE(card.clientText(), QStringLiteral("Quenlo"));
        QCOMPARE(card.shotCountText(), QStringLiteral("4 个"));
        QTest::mouseClick(card.editButton(), Qt::LeftButton);
        QCOMPARE(edits, 1);
        // The cover follows a picture given to a shot while the card shows.
        QVERIFY(!card.cover()->path());
        // The second shot gets its picture first. When the first shot gets one as well, the cover
        // changes to it: the earliest shot in order that has a picture wins, not the latest
        // change.
        p->orderedShots().at(1)->setReferenceImagePaths({QStringLiteral("shots/cover-b.jpg")});
        QCOMPARE(card.cover()->path(), std::optional<QString>(QStringLiteral("shots/cover-b.jpg")));
        p->orderedShots().at(0)->setReferenceImagePaths({QStringLiteral("shots/cover-a.jpg")});
        QCOMPARE(card.cover()->path(), std::optional<QString>(QStringLiteral("shots/cover-a.jpg")));
        // Taking both pictures away has to clear the cover as well; a card that reacted just to
        // added pictures would keep the old path.
        p->orderedShots().at(0)->setReferenceImagePaths({});
        p->orderedShots().at(1)->setReferenceImagePaths({});
        QVERIFY(!card.cover()->path());
        // Without the right to edit there is no button at all, and the card is lower by the room
        // it would take.
        ProjectInfoCard readOnly(p, false, {});
        QVERIFY(!readOnly.editButton());
        QVERIFY(readOnly.sizeHint().height() < card.sizeHint().height());
        for (const Look &look : looks()) {
            applyLook(look);
            save(&card, QStringLiteral("infocard-%1-%2").arg(orientation, look.tag));
        }
    }

    // A name or client pasted past what the backend stores: the sheet takes
    // what fits, keeps what was typed and says why; a name stored longer
    // before shows whole.
    void projectSheetKeepsToTheStoredLimit_data()
    {
        QTest::addColumn<bool>("client");
        QTest::newRow("name") << false;
        QTest::newRow("client") << true;
    }
    void projectSheetKeepsToTheStoredLimit()
    {
        QFETCH(bool, client);
        auto window = host([this]() -> QWidget * { return new NewProjectSheet(services(), nullptr, false, {}); });
        auto *sheet = shown<NewProjectSheet>(window.get());
        QVERIFY(sheet);
        ui::TextField *field = client ? sheet->clientField() : sheet->nameField();
        // Typing and pasting go to the field with the focus, and a widget gets the focus only in
        // the active window, so the test waits for it before the first key.
        window->activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("Rain"));
        // The pasted text alone is as long as the limit, so with the four letters already typed it
        // is four too many. The field must end exactly at the limit with "Rain" still in front.
        QApplication::clipboard()->setText(QString(model::textlimits::name, QChar(0x5F71)));
        QTest::keySequence(field, QKeySequence::Paste);
        QCOMPARE(field->text().size(), qsizetype(model::textlimits::name));
        QVERIFY(field->text().startsWith(QStringLiteral("Rain")));
        QVERIFY(ui::shownLengthLimitNotice(field));

        if (client)
            return;
        // 40 characters past the limit, as a name stored earlier could be. The limit works on
        // input, so opening the sheet must not shorten the name.
        const QString stored(model::textlimits::name + 40, QChar(0x540D));
        Project *p = project(stored, 1, 0);
        window = host([p, this]() -> QWidget * { return new NewProjectSheet(services(), p, false, {}); });
        sheet = shown<NewProjectSheet>(window.get());
        QCOMPARE(sheet->nameField()->text(), stored);
    }

    // The three forms of the project sheet.
    void projectSheet()
    {
        Team *crew = team(QStringLiteral("剧组"), 3);
        Project *p = project(QStringLiteral("雨夜"), 3, 1, foundation::text::uuidText(crew->remoteId()));
        for (const Look &look : looks()) {
            applyLook(look);
            // Create: sample and import row, no tabs.
            auto window = host([this]() -> QWidget * { return new NewProjectSheet(services(), nullptr, false, {}); });
            auto *sheet = shown<NewProjectSheet>(window.get());
            QVERIFY(sheet);
            QVERIFY(!sheet->tabBar());
            QVERIFY(sheet->sampleButton()->isVisible());
            // Saving needs a name, so the button starts disabled and the sample, which fills one
            // in, enables it.
            QVERIFY(!sheet->saveButton()->isEnabled());
            QTest::mouseClick(sheet->sampleButton(), Qt::LeftButton);
            QCOMPARE(sheet->nameField()->text(), QStringLiteral("示例 · 一杯咖啡的早晨"));
            QVERIFY(sheet->importSummary()->isVisible());
            QVERIFY(sheet->saveButton()->isEnabled());
            QCOMPARE(sheet->width(), 520);
            save(window.get(), QStringLiteral("sheet-create-%1").arg(look.tag));
            // Edit: tabs, the info form first, then the permission content.
            window = host([p, this]() -> QWidget * { return new NewProjectSheet(services(), p, false, {}); });
            // The former window was destroyed by the assignment, so the old sheet pointer is dead
            // and the new sheet has to be looked up.
            sheet = shown<NewProjectSheet>(window.get());
            QVERIFY(sheet->tabBar());
            QVERIFY(!sheet->sampleButton());
            QCOMPARE(sheet->nameField()->text(), QStringLiteral("雨夜"));
            save(window.get(), QStringLiteral("sheet-edit-%1").arg(look.tag));
            sheet->tabBar()->click(1);
            QVERIFY(sheet->permissionContent()->isVisible());
            QVERIFY(!sheet->infoForm()->isVisible());
            // Permission: no tabs, the chooser of a team project.
            window = host([p, this]() -> QWidget * { return new NewProjectSheet(services(), p, true, {}); });
            sheet = shown<NewProjectSheet>(window.get());
            QVERIFY(!sheet->tabBar());
            QVERIFY(sheet->visibilityChooser());
            QCOMPARE(sheet->visibilityChooser()->heading()->text(),
                     foundation::Lf("此项目属于团队「%@」，选择谁能看到它。", QStringLiteral("剧组")));
            // The row of chosen members belongs to a private project; it stays hidden until the
            // private choice is clicked.
            QVERIFY(!sheet->visibilityChooser()->specifiedRow()->isVisible());
            QTest::mouseClick(sheet->visibilityChooser()->privateRow(), Qt::LeftButton);
            QVERIFY(sheet->visibilityChooser()->specifiedRow()->isVisible());
            // The chooser has just grown by that row, which makes this the moment to check that
            // the content keeps to its greatest height.
            QVERIFY(sheet->permissionContent()->height() <= 470);
            save(window.get(), QStringLiteral("sheet-permission-%1").arg(look.tag));
        }
    }

    // The permission content of a team project keeps within the sheet in
    // every language and appearance: the members' header line wraps beside
    // "添加协作者" where it is longer than the room left (in English the
    // content grew wider than its scroll area, which cut off the button and
    // the visibility marks at the right), and the content scrolls under thin
    // overlay bars like the other sheets (no system scroll bar with arrow
    // buttons takes a strip beside it).
    void permissionContentFitsTheSheet_data()
    {
        QTest::addColumn<int>("look");
        for (int i = 0; i < looks().size(); ++i)
            QTest::newRow(qPrintable(looks().at(i).tag)) << i;
    }
    void permissionContentFitsTheSheet()
    {
        QFETCH(int, look);
        applyLook(looks().at(look));
        // Eight members make the list long enough for the content to need scrolling, which the
        // last checks depend on.
        Team *crew = team(QStringLiteral("剧组"), 8);
        Project *p = project(QStringLiteral("雨夜"), 3, 1, foundation::text::uuidText(crew->remoteId()));
        auto window = host([p, this]() -> QWidget * { return new NewProjectSheet(services(), p, true, {}); });
        auto *sheet = shown<NewProjectSheet>(window.get());
        QVERIFY(sheet && sheet->visibilityChooser());
        QTest::mouseClick(sheet->visibilityChooser()->privateRow(), Qt::LeftButton);
        QCoreApplication::processEvents();
        auto *scroll = qobject_cast<QScrollArea *>(sheet->permissionContent());
        QVERIFY(scroll && scroll->widget());
        // Equal widths mean that nothing reaches past the right edge: content with a larger
        // minimal width would be wider than the viewport and be cut off.
        QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
        auto *add = sheet->findChild<QWidget *>(QStringLiteral("addCollaborator"));
        QVERIFY(add && add->isVisible());
        // The button's rectangle is moved into the viewport's coordinates; contains() then demands
        // that it is visible in full and not just partly.
        const QRect addInView(add->mapTo(scroll->viewport(), QPoint(0, 0)), add->size());
        QVERIFY2(scroll->viewport()->rect().contains(addInView),
                 qPrintable(QStringLiteral("button %1..%2, view %3").arg(addInView.left()).arg(addInView.right())
                                .arg(scroll->viewport()->width())));
        // The visibility rows' marks show whole too.
        QWidget *row = sheet->visibilityChooser()->privateRow();
        const QRect rowInView(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
        QVERIFY(rowInView.right() < scroll->viewport()->width());
        // The header line is whole: as high as its wrapped text needs.
        auto *line = sheet->findChild<QLabel *>(QStringLiteral("teamLine"));
        QVERIFY(line && line->isVisible());
        // For a wrapping label, heightForWidth() is the height its text takes at the present
        // width. Anything lower would cut off a line.
        QVERIFY(line->height() >= line->heightForWidth(line->width()));

        // The content is taller than the area, so it scrolls, under an
        // overlay bar, with the sheet's full width.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // The hidden system bar still keeps the range and the position. The overlay bar is drawn
        // over the content, so the viewport loses no width to it.
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(scroll->viewport()->width(), scroll->width());
        QCOMPARE(scroll->widget()->width(), sheet->width());
        QVERIFY(ui::OverlayScrollers::bar(scroll, Qt::Vertical));
    }

    // Who sees the visibility chooser of someone else's team project follows
    // the permission the backend reports once it is known: a project admin
    // whose local membership still says editor gets it then, and one the
    // backend no longer counts as admin loses it (the sheet kept what the
    // local rule gave when it opened).
    void chooserFollowsTheFetchedPermission_data()
    {
        // The levels travel through the table as integers and are turned back with
        // PermissionLevel::Value where they are used.
        QTest::addColumn<int>("local");
        QTest::addColumn<int>("fetched");
        QTest::newRow("made an admin") << int(PermissionLevel::canEdit) << int(PermissionLevel::projectAdmin);
        QTest::newRow("no longer an admin") << int(PermissionLevel::projectAdmin) << int(PermissionLevel::canEdit);
    }

    void chooserFollowsTheFetchedPermission()
    {
        QFETCH(int, local);
        QFETCH(int, fetched);
        Team *crew = team(QStringLiteral("剧组"), 0);
        // As a plain member, and with somebody else as owner, kUser gets no right from the team or
        // from ownership. The membership below is then what decides about the chooser.
        crew->setMyRoleRawValue(QStringLiteral("member"));
        Project *p = project(QStringLiteral("别人的片"), 0, 0, foundation::text::uuidText(crew->remoteId()));
        p->setOwnerId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // This is the local knowledge, stored before the sheet opens: its level is the first
        // column of the data, and the backend's later answer is the second.
        auto *mine = new Membership(QUuid::createUuid(), kUser.toLower(), QStringLiteral("alice"), std::nullopt,
                                    RoleTag::other, std::nullopt, PermissionLevel(PermissionLevel::Value(local)),
                                    QDateTime::currentDateTimeUtc());
        mine->setProject(p);
        m_store->insert(mine);
        ProjectSheetController::Services s = services();
        // The answer is held until the sheet was seen with the local rights.
        auto answered = std::make_shared<bool>(false);
        // A coroutine lambda reads its captures from the function object, so that object has to
        // live as long as the wait. The flag is shared between the test and the copies of this
        // function, which is why it is held by a shared pointer.
        s.fetchPermission = [fetched, answered](cloudsync::SyncContext, Project *) -> QCoro::Task<PermissionLevel> {
            // Gives control back to the event loop every 10 milliseconds, so the sheet stays
            // responsive and the change of the flag is seen soon after.
            while (!*answered)
                co_await foundation::sleepFor(std::chrono::milliseconds(10), foundation::CancellationToken());
            co_return PermissionLevel(PermissionLevel::Value(fetched));
        };
        auto window = host([p, s]() -> QWidget * { return new NewProjectSheet(s, p, true, {}); });
        auto *sheet = shown<NewProjectSheet>(window.get());
        const auto chooserShown = [sheet] {
            return sheet->visibilityChooser() && sheet->visibilityChooser()->isVisible();
        };
        // The answer is still held back here, so what shows is the result of the local rule alone.
        QCOMPARE(chooserShown(), local == PermissionLevel::projectAdmin);
        *answered = true;
        // Both directions are tested: the chooser has to appear as well as disappear, since the
        // fetched level replaces the local one rather than adding to it.
        QTRY_COMPARE(chooserShown(), fetched == PermissionLevel::projectAdmin);
    }

    // The specified members of a private project follow its memberships
    // while the chooser is open: one added (in the members panel below, or
    // by someone else) or removed shows at once.
    void specifiedMembersFollowTheProject()
    {
        Team *crew = team(QStringLiteral("剧组"), 0);
        Project *p = project(QStringLiteral("雨夜"), 0, 0, foundation::text::uuidText(crew->remoteId()));
        // The membership gets its project before it is inserted, so the open chooser can tell from
        // the insertion alone that it belongs to this project.
        auto member = [&](const QString &name) {
            auto *m = new Membership(QUuid::createUuid(), QUuid::createUuid().toString(QUuid::WithoutBraces), name,
                                     std::nullopt, RoleTag::other, std::nullopt, PermissionLevel::canEdit,
                                     QDateTime::currentDateTimeUtc());
            m->setProject(p);
            m_store->insert(m);
            return m;
        };
        Membership *ann = member(QStringLiteral("Ann"));
        // The chooser keeps a pointer to the controller. Declared in this order, the chooser is
        // destroyed first.
        ProjectSheetController c(services(), p, true, {});
        VisibilityChooser chooser(&c);
        const auto initials = [&] {
            // Counts by object name among the row's children, so a widget that is merely hidden or
            // waiting to be deleted would still be counted.
            return chooser.specifiedRow()->findChildren<QWidget *>(QStringLiteral("specifiedMember")).size();
        };
        QCOMPARE(initials(), 1);
        member(QStringLiteral("Bo"));
        // Compared directly, with no polling: the row is up to date as soon as the insertion
        // returns. The same holds for the removal below.
        QCOMPARE(initials(), 2);
        m_store->remove(ann);
        QCOMPARE(initials(), 1);
    }

    // A team dissolved (or left) while the move sheet is open leaves the
    // list: its row goes, and a choice of it can no longer be confirmed.
    void moveSheetDropsGoneTeam()
    {
        Project *p = project(QStringLiteral("海边的一天"), 0, 0);
        Team *crew = team(QStringLiteral("剧组"), 3);
        team(QStringLiteral("工作室"), 0);
        // The teams are saved first, so the later removal concerns a stored team and not one that
        // was just added.
        QVERIFY(!m_store->save());
        auto window = host([p, this]() -> QWidget * {
            return new ProjectTeamTransferSheet(cloudsync::SyncContext(m_store.get()), p, teams(), {});
        });
        auto *move = shown<ProjectTeamTransferSheet>(window.get());
        QCOMPARE(move->teamRows().size(), 2);
        QAbstractButton *crewRow = nullptr;
        // The row is found through the controller's list, where the same index means the same
        // team. The order in which teams are fetched is not taken for granted.
        for (QAbstractButton *row : move->teamRows())
            if (move->controller()->teams().indexOf(crew) == move->teamRows().indexOf(row))
                crewRow = row;
        QVERIFY(crewRow);
        QTest::mouseClick(crewRow, Qt::LeftButton);
        QVERIFY(move->confirmButton()->isEnabled());
        m_store->remove(crew);
        QVERIFY(!m_store->save());
        // The row is hidden and not deleted, which is why the test can go on using its pointer and
        // why the count below looks at visibility.
        QTRY_VERIFY(!crewRow->isVisible());
        // The gone team was the one chosen. The choice must fall with it, even though another team
        // is still on offer.
        QVERIFY(!move->confirmButton()->isEnabled());
        QCOMPARE(std::count_if(move->teamRows().cbegin(), move->teamRows().cend(),
                               [](const QAbstractButton *r) { return r->isVisible(); }),
                 1);
    }

    void moveAndJoinSheets()
    {
        Project *p = project(QStringLiteral("海边的一天"), 0, 0);
        team(QStringLiteral("剧组"), 3);
        team(QStringLiteral("工作室"), 0);
        for (const Look &look : looks()) {
            applyLook(look);
            auto window = host([p, this]() -> QWidget * {
                return new ProjectTeamTransferSheet(cloudsync::SyncContext(m_store.get()), p, teams(), {});
            });
            auto *move = shown<ProjectTeamTransferSheet>(window.get());
            QCOMPARE(move->teamRows().size(), 2);
            QVERIFY(!move->confirmButton()->isEnabled());
            QTest::mouseClick(move->teamRows().at(0), Qt::LeftButton);
            QVERIFY(move->confirmButton()->isEnabled());
            // The sheet adapts its height to the teams within these bounds.
            QVERIFY(move->height() >= 430 && move->height() <= 620);
            save(window.get(), QStringLiteral("sheet-move-%1").arg(look.tag));
            // With no teams there is nothing to choose, so the sheet has no confirm button and
            // offers to create a team instead.
            window = host([p]() -> QWidget * {
                return new ProjectTeamTransferSheet(cloudsync::SyncContext(), p, {}, {});
            });
            move = shown<ProjectTeamTransferSheet>(window.get());
            QVERIFY(!move->confirmButton());
            QVERIFY(move->createTeamButton());
            save(window.get(), QStringLiteral("sheet-move-empty-%1").arg(look.tag));

            // The reader is shared by all join sheets, so the test doesn't depend on the real
            // clipboard. It stays set until it is replaced, which is why it is cleared after the
            // loop.
            JoinProjectSheet::setClipboardReader([] { return std::optional<QString>(QStringLiteral("abcdefghijk")); });
            window = host([]() -> QWidget * { return new JoinProjectSheet(cloudsync::SyncContext(), QString(), {}); });
            auto *join = shown<JoinProjectSheet>(window.get());
            QVERIFY(!join->joinButton()->isEnabled());
            QVERIFY(!join->clearButton()->isEnabled());
            QTest::mouseClick(join->pasteButton(), Qt::LeftButton);
            // Some text is enough to enable the button. Whether it holds a share link is found out
            // on the click, which then gives the feedback compared below.
            QVERIFY(join->joinButton()->isEnabled());
            QTest::mouseClick(join->joinButton(), Qt::LeftButton);
            QCOMPARE(join->feedbackText(), foundation::L("没有识别到有效的分享链接"));
            QCOMPARE(join->width(), 440);
            save(window.get(), QStringLiteral("sheet-join-%1").arg(look.tag));
        }
        JoinProjectSheet::setClipboardReader({});
    }

    // A language chosen while the move, join and permission sheets are open
    // reaches their texts.
    void sheetsFollowTheLanguage()
    {
        // Collects the texts of labels alone. Buttons and fields are no QLabel, so their texts are
        // compared one by one further down.
        const auto labelTexts = [](QWidget *w) {
            QStringList texts;
            for (QLabel *l : w->findChildren<QLabel *>())
                texts << l->text();
            return texts;
        };
        Team *crew = team(QStringLiteral("剧组"), 1);
        Project *mine = project(QStringLiteral("海边的一天"), 0, 0);
        Project *shared = project(QStringLiteral("雨夜"), 0, 0, foundation::text::uuidText(crew->remoteId()));
        // The four sheets are opened before the language changes, each in its own window, so what
        // they show in English afterwards comes from following the change and not from being built
        // anew.
        auto move = host([mine, this]() -> QWidget * {
            return new ProjectTeamTransferSheet(cloudsync::SyncContext(m_store.get()), mine, teams(), {});
        });
        auto join = host([]() -> QWidget * { return new JoinProjectSheet(cloudsync::SyncContext(), QString(), {}); });
        auto permission = host([shared, this]() -> QWidget * { return new NewProjectSheet(services(), shared, true, {}); });
        auto create = host([this]() -> QWidget * { return new NewProjectSheet(services(), nullptr, false, {}); });
        // A failed check returns from the function at once. The guard runs then as well, so
        // English and the replaced clipboard reader don't reach the next tests.
        const auto restore = qScopeGuard([] {
            LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
            JoinProjectSheet::setClipboardReader({});
        });
        // The join sheet's outcome line, showing as the language changes.
        JoinProjectSheet::setClipboardReader([] { return std::optional<QString>(QStringLiteral("abcdefghijk")); });
        auto *joinSheet = shown<JoinProjectSheet>(join.get());
        QTest::mouseClick(joinSheet->pasteButton(), Qt::LeftButton);
        QTest::mouseClick(joinSheet->joinButton(), Qt::LeftButton);
        QCOMPARE(joinSheet->feedbackText(), QStringLiteral("没有识别到有效的分享链接"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // This first check waits, since the change may arrive through the event loop; the ones
        // after it compare directly.
        QTRY_VERIFY(labelTexts(move.get()).contains(QStringLiteral("Move to a Team")));
        QCOMPARE(joinSheet->feedbackText(), QStringLiteral("No valid share link found"));
        QVERIFY(labelTexts(move.get()).contains(QStringLiteral("Choose a team")));
        QVERIFY(labelTexts(move.get()).contains(QStringLiteral("Choose the team this project goes into.")));
        QVERIFY(labelTexts(join.get()).contains(QStringLiteral("Join a Project / Team")));
        QCOMPARE(shown<JoinProjectSheet>(join.get())->pasteButton()->text(), QStringLiteral("Paste"));
        auto *chooser = shown<NewProjectSheet>(permission.get())->visibilityChooser();
        // The sentence contains the team's name, so the chooser has to put it together again and
        // not just look up a fixed text. The name itself stays as it is.
        QCOMPARE(chooser->heading()->text(),
                 QStringLiteral("This project belongs to the team \u201c剧组\u201d. Choose who can see it."));
        QVERIFY(labelTexts(chooser->specifiedRow()).contains(QStringLiteral("Specific members")));
        // The project form: group labels, placeholders, buttons and the alert.
        auto *form = shown<NewProjectSheet>(create.get());
        // The texts are taken from the info form and not the whole sheet, so a label elsewhere
        // can't satisfy the check.
        const QStringList formTexts = labelTexts(form->infoForm());
        for (const char *text : {"Project name", "Client", "Frame", "Shooting date"})
            QVERIFY2(formTexts.contains(QLatin1String(text)), text);
        QCOMPARE(form->nameField()->placeholderText(), QStringLiteral("e.g. Brand TVC · Quenlo Coffee"));
        QCOMPARE(form->sampleButton()->text(), QStringLiteral("Try the Sample"));
        QCOMPARE(form->saveAlert()->title(), QStringLiteral("Couldn't Save"));
        // The cancel button draws the word of the new language (it is as wide
        // as a button made with that word).
        auto *cancel = form->findChild<QAbstractButton *>(QStringLiteral("cancelSheet"));
        QVERIFY(cancel);
        // The button is compared through the size it asks for, against one freshly made with the
        // English word. A button that kept the width of the Chinese word would differ.
        QCOMPARE(cancel->sizeHint(), ui::DialogSecondaryButton(QStringLiteral("Cancel")).sizeHint());
    }

    // A failed save's alert tells its message in a language chosen while it
    // shows, as its title.
    void saveFailureFollowsTheLanguage()
    {
        // Puts the language back when a check below fails and returns early.
        const auto restore = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
        ProjectSheetController::Services signedOut = services();
        // No user id means nobody is signed in, which makes the save fail without needing a
        // backend.
        signedOut.userId = [] { return std::optional<QString>(); };
        auto window = host([signedOut]() -> QWidget * { return new NewProjectSheet(signedOut, nullptr, false, {}); });
        auto *sheet = shown<NewProjectSheet>(window.get());
        QVERIFY(sheet);
        // The controller is used directly: a name is set, so the missing sign-in is what stops the
        // save and not an empty field.
        sheet->controller()->setName(QStringLiteral("P"));
        sheet->controller()->save();
        auto *presenter = window->findChild<SheetPresenter *>();
        // The alert is the top entry of the presenter's stack. Both the stack and the type of its
        // content are checked, because the alert may appear some time after save() returns.
        QTRY_VERIFY(!presenter->stack().isEmpty() && qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data()));
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QCOMPARE(card->message(), QStringLiteral("请先登录后再创建项目，当前填写的内容会保留。"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Couldn't Save"));
        QTRY_COMPARE(card->message(), QStringLiteral("Please sign in before creating a project. What you've entered is kept."));
        // The card on screen and the sheet's own alert must agree; otherwise one of them still
        // held the old language.
        QCOMPARE(sheet->saveAlert()->message(), card->message());
        card->buttons().first()->click();
        // Closing the alert has to clear the error in the controller, or the same alert would
        // still count as pending.
        QTRY_VERIFY(!sheet->controller()->saveError());
    }

    // The library's looks: personal and team space, a card's menu.
    void libraryLooks()
    {
        Team *crew = team(QStringLiteral("剧组"), 6);
        // Seven projects, one for each of the first seven formats. The done count rises by two, so
        // progress grows from 0 of 8 to 8 of 8 at the fifth project, and the last two ask for more
        // than there are and stay complete.
        for (int i = 0; i < 7; ++i)
            project(QStringLiteral("项目 %1").arg(i + 1), 8, i * 2, std::nullopt,
                    ProjectOrientation::allCases().at(i).rawValue());
        project(QStringLiteral("团队片"), 4, 4, foundation::text::uuidText(crew->remoteId()));
        for (const Look &look : looks()) {
            applyLook(look);
            // The pass before left the team active, so the personal space has to be chosen again
            // before the library is built.
            m_activeTeam.clear();
            auto lib = library();
            save(lib.get(), QStringLiteral("library-personal-%1").arg(look.tag));
            m_activeTeam = foundation::text::uuidText(crew->remoteId());
            lib->reload();
            save(lib.get(), QStringLiteral("library-team-%1").arg(look.tag));
            // The card's menu as drawn.
            QList<MenuEntry> entries;
            // Copies the titles, dividers and warning marks of the first card's menu with actions
            // that do nothing, as the panel here is only drawn and never chosen from.
            for (const CardMenuEntry &e : lib->cards().at(0)->menuEntries())
                entries << (e.isDivider() ? MenuEntry::makeDivider()
                                          : MenuEntry::makeAction(e.title, [] {}, std::nullopt, e.destructive));
            ContextMenuPanel panel(entries, {}, {});
            // Nothing opens this panel as a popup, so it has to be given the size that its entries
            // need before it is drawn.
            panel.resize(ContextMenuPanel::contentSize(entries).toSize());
            save(&panel, QStringLiteral("library-cardmenu-%1").arg(look.tag));
        }
    }
};

// Supplies main() with a QApplication, as widgets need one. The class is declared in a source
// file, so its generated moc code has to be included after it.
QTEST_MAIN(TestProjectWidgets)
#include "tst_projectwidgets.moc"
