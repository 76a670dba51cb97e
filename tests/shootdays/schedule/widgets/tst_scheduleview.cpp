// The schedule view offscreen: the empty state, the header and the cards
// in order, collapsing with a click on a header, the reorder mode (drag
// handles, no opening), a scene dropped on another through the private MIME
// type (U+0000 of the group without a scene included), a click on a row
// opening the shot, and the way back scrolling to it. Rendered in light and
// dark, in the three languages and in the reorder mode for a look.

#include "support/InspectionImage.h"
#include "shootdays/schedule/widgets/ScheduleView.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "support/TestSupport.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Theme.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace shootdays;
using namespace shootdays::schedule;

class TestScheduleView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<store::Store> m_store;
    model::Project *m_project = nullptr;
    QSet<QString> m_collapsed;

    ui::Binding<QSet<QString>> binding()
    {
        return {[this] { return m_collapsed; }, [this](const QSet<QString> &v) { m_collapsed = v; }};
    }

    void save(QWidget *w, const QString &name)
    {
        testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    void addShots()
    {
        const struct
        {
            int order;
            const char *scene;
            const char *time;
            double duration;
            model::ShotStatus status;
            const char *content;
        } rows[] = {
            {3, "B", "夜景", 10, model::ShotStatus::shot, "码头远景，雾很重"},
            {1, "B", " 日出 ", -1, model::ShotStatus::shot, "主角走近"},
            {2, " A\n", "黄昏", 0, model::ShotStatus::pending, ""},
            {0, nullptr, nullptr, 5, model::ShotStatus::cancelled, "取消的镜头"},
            {4, "A", "黄昏", 90, model::ShotStatus::reshoot, "特写：手"},
        };
        for (const auto &r : rows) {
            auto *s = new model::Shot({.order = r.order, .shotNumber = QString::number(r.order + 1),
                                       .size = QStringLiteral("中景"), .movement = QStringLiteral("推"),
                                       .shootingTime = r.time ? std::optional<QString>(QString::fromUtf8(r.time)) : std::nullopt,
                                       .shootingScene = r.scene ? std::optional<QString>(QString::fromUtf8(r.scene)) : std::nullopt,
                                       .content = QString::fromUtf8(r.content),
                                       .durationSec = r.duration < 0 ? std::nullopt : std::optional<double>(r.duration),
                                       .status = r.status});
            s->setProject(m_project);
            m_store->insert(s);
        }
    }

    // A scene card's drag as the card itself starts it: `payload` from
    // sceneDragData() of the view it comes from.
    static void drop(QWidget *card, const QByteArray &payload)
    {
        QMimeData mime;
        mime.setData(QString::fromLatin1(sceneMimeType), payload);
        const QPointF at(card->width() / 2.0, 20);
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &enter);
        QDropEvent dropEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &dropEvent);
    }

private Q_SLOTS:
    void init()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        m_store = std::make_unique<store::Store>();
        QVERIFY(!model::openModelStore(*m_store, m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".sqlite")));
        m_project = new model::Project(QStringLiteral("春日短片"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
        m_store->insert(m_project);
        m_collapsed.clear();
        foundation::Settings::instance().remove(sceneOrderKey(m_project->remoteId()));
    }

    void cleanup()
    {
        foundation::Settings::instance().remove(sceneOrderKey(m_project->remoteId()));
        m_store.reset();
    }

    void emptyState()
    {
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("scheduleEmpty")));
        QVERIFY(!view.findChild<QWidget *>(QStringLiteral("scheduleHeader")));
        QVERIFY(view.sceneCards().isEmpty());
    }

    // Cards, collapsing, opening a shot, the reorder mode and a drop.
    void cardsAndDrops()
    {
        addShots();
        QList<model::Shot *> opened;
        int restored = 0;
        ScheduleView view(m_project, binding(), std::nullopt, [&](model::Shot *s) { opened.append(s); },
                          [&] { ++restored; });
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.sceneCards().size(), 3);
        QCOMPARE(view.sceneCards().at(0)->accessibleName(), QStringLiteral("B"));
        QCOMPARE(view.sceneCards().at(2)->accessibleName(), QStringLiteral("未填写场景"));
        QCOMPARE(view.shotRows().size(), 5);
        save(&view, QStringLiteral("schedule-light"));

        // A click on a row opens its shot.
        QTest::mouseClick(view.shotRows().at(0), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);

        // A click on a header collapses its card.
        QTest::mouseClick(view.sceneCard(QStringLiteral("A")), Qt::LeftButton, {}, QPoint(100, 20));
        QTRY_COMPARE(m_collapsed, QSet<QString>{"A"});
        QTRY_COMPARE(view.shotRows().size(), 3);

        // Reorder mode: rows do not open; the last card dropped on "B".
        QTest::mouseClick(view.sortButton(), Qt::LeftButton);
        QTRY_VERIFY(view.controller()->sortMode());
        QTRY_VERIFY(view.sortButton() && view.sortButton()->isActive());
        QTest::mouseClick(view.shotRows().at(0), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        save(&view, QStringLiteral("schedule-reorder"));
        drop(view.sceneCard(QStringLiteral("B")), view.sceneDragData(unscheduledSceneKey()));
        QTRY_COMPARE(loadSceneOrder(m_project->remoteId()), (QStringList{unscheduledSceneKey(), "B", "A"}));
        QTRY_COMPARE(view.sceneCards().at(0)->property("sceneId").toString(), unscheduledSceneKey());
        QVERIFY(!view.controller()->dropTarget());
        // A drop of something that names no scene changes nothing.
        drop(view.sceneCard(QStringLiteral("A")), view.sceneDragData(QStringLiteral("nothing")));
        QCOMPARE(loadSceneOrder(m_project->remoteId()), (QStringList{unscheduledSceneKey(), "B", "A"}));
    }

    // A scene card dragged from another window's schedule (another project
    // with a scene of the same name) or carrying only a scene name is not
    // taken: this project's order stays, no card is marked as the target.
    void dropsFromElsewhereChangeNothing_data()
    {
        QTest::addColumn<bool>("otherWindow");
        QTest::newRow("another project's window") << true;
        QTest::newRow("a bare scene name") << false;
    }
    void dropsFromElsewhereChangeNothing()
    {
        QFETCH(bool, otherWindow);
        addShots();
        auto *other = new model::Project(QStringLiteral("夜航"), model::ProjectType::film,
                                         model::ProjectOrientation::landscape, QString(), std::nullopt,
                                         QDateTime::currentDateTimeUtc());
        m_store->insert(other);
        for (const char *scene : {"A", "B"}) {
            auto *s = new model::Shot({.order = 0, .shotNumber = QStringLiteral("1"),
                                       .shootingScene = QString::fromUtf8(scene)});
            s->setProject(other);
            m_store->insert(s);
        }
        auto forget = qScopeGuard([&] { foundation::Settings::instance().remove(sceneOrderKey(other->remoteId())); });
        QSet<QString> otherCollapsed;
        ScheduleView otherView(other, {[&] { return otherCollapsed; }, [&](const QSet<QString> &v) { otherCollapsed = v; }},
                               std::nullopt, {}, {});
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.controller()->toggleSortMode();
        QTRY_VERIFY(view.controller()->sortMode());
        const QStringList before = view.controller()->sceneOrder();

        const QByteArray payload = otherWindow ? otherView.sceneDragData(QStringLiteral("A"))
                                               : QByteArray("A");
        QWidget *target = view.sceneCard(QStringLiteral("B"));
        QMimeData mime;
        mime.setData(QString::fromLatin1(sceneMimeType), payload);
        const QPoint at(target->width() / 2, 20);
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        const bool entered = enter.isAccepted();
        const bool marked = view.controller()->dropTarget().has_value();
        QDropEvent dropEvent(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropEvent);
        QCoreApplication::processEvents();
        QCOMPARE(view.controller()->sceneOrder(), before);
        QCOMPARE(view.sceneCards().at(0)->property("sceneId").toString(), QStringLiteral("B"));
        QVERIFY(loadSceneOrder(m_project->remoteId()).isEmpty());
        QVERIFY(!entered);
        QVERIFY(!marked);
        QVERIFY(!dropEvent.isAccepted());
    }

    // Coming back from the board: the schedule scrolls to the shot and says so.
    void scrollBack()
    {
        for (int i = 0; i < 60; ++i) {
            auto *s = new model::Shot({.order = i, .shotNumber = QString::number(i + 1),
                                       .shootingScene = QStringLiteral("场景 %1").arg(i / 10)});
            s->setProject(m_project);
            m_store->insert(s);
        }
        const QUuid target = m_project->orderedShots().at(55)->remoteId();
        int restored = 0;
        ScheduleView view(m_project, binding(), target, {}, [&] { ++restored; });
        view.resize(900, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(restored, 1);
        QWidget *row = view.rowOf(target);
        QVERIFY(row);
        const QRect inViewport(row->mapTo(view.scrollArea()->viewport(), QPoint(0, 0)), row->size());
        QVERIFY2(view.scrollArea()->viewport()->rect().intersects(inViewport), "the row is in view");
        QVERIFY(view.scrollArea()->verticalScrollBar()->value() > 0);
    }

    // An edit of a shot or the reorder mode redraws the same cards; a shot
    // that moves to another scene builds them anew.
    void editsRedrawInPlace()
    {
        addShots();
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QList<QWidget *> cards = view.sceneCards();
        model::Shot *shot = m_project->orderedShots().at(2); // order 2, scene "A"
        QWidget *row = view.rowOf(shot->remoteId());
        shot->setContent(QStringLiteral("新的画面"));
        shot->setStatus(model::ShotStatus::shot);
        QTRY_COMPARE(row->accessibleName(), QStringLiteral("3 新的画面"));
        QCOMPARE(view.sceneCards(), cards);
        QCOMPARE(view.rowOf(shot->remoteId()), row);
        view.controller()->toggleSortMode();
        QCOMPARE(view.sceneCards(), cards);
        QVERIFY(view.sortButton()->isActive());
        QVERIFY(cards.at(0)->acceptDrops());
        view.controller()->toggleSortMode();
        QVERIFY(!cards.at(0)->acceptDrops());
        shot->setShootingScene(QStringLiteral("C"));
        QTRY_COMPARE(view.sceneCards().size(), 4);
        QVERIFY(view.sceneCard(QStringLiteral("C")));
    }

    // The rows' pictures take the project's frame: a project turned from
    // 16:9 to 9:16 (here or on another device) narrows them at once.
    void thumbnailsFollowTheFrame()
    {
        QSignalSpy stored(m_store.get(), &store::Store::contentsChanged);
        addShots();
        QTRY_COMPARE(stored.size(), 1); // the new shots are told before the view comes
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QUuid id = m_project->orderedShots().at(1)->remoteId();
        // The right edge of the picture's placeholder, 4 below the top of the picture.
        auto pictureRight = [&] {
            const QImage image = view.rowOf(id)->grab().toImage();
            const QColor fill = ui::Theme::fillStrong();
            int right = -1;
            for (int x = 16 + 36; x < 16 + 36 + 80; ++x) {
                const QColor c = image.pixelColor(x, 12);
                if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) < 12)
                    right = x;
            }
            return right - (16 + 36);
        };
        QVERIFY2(std::abs(pictureRight() - 53) <= 2, qPrintable(QString::number(pictureRight())));
        m_project->setOrientation(model::ProjectOrientation::portrait);
        QTRY_VERIFY2(std::abs(pictureRight() - 17) <= 2, qPrintable(QString::number(pictureRight())));
    }

    // The scene list's title takes the other appearance's colour when the
    // appearance flips while the schedule is open.
    void titleFollowsTheAppearance()
    {
        addShots();
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *label = view.findChild<QLabel *>(QStringLiteral("sceneListTitle"));
        QVERIFY(label);
        QCOMPARE(label->palette().color(QPalette::WindowText), ui::Palette::muted.resolve(false));
        ui::Theme::setAppearanceSetting(QStringLiteral("dark"));
        QTRY_COMPARE(label->palette().color(QPalette::WindowText), ui::Palette::muted.resolve(true));
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Long times of day leave the scene's name whole in its card header:
    // the name keeps its width and the times' chip is cut after it.
    void longTimesKeepTheSceneName()
    {
        auto *s = new model::Shot({.order = 0, .shotNumber = QStringLiteral("1"),
                                   .shootingTime = QStringLiteral("清晨六点半到七点之间天色刚亮时的逆光").repeated(3),
                                   .shootingScene = QStringLiteral("码头仓库外景"), .content = QStringLiteral("画面")});
        s->setProject(m_project);
        m_store->insert(s);
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget *card = view.sceneCard(QStringLiteral("码头仓库外景"));
        QVERIFY(card);
        const QImage image = card->grab().toImage();
        save(card, QStringLiteral("schedule-long-times"));
        const QFont titleFont = ui::Theme::font(15, QFont::DemiBold, -0.3);
        const int titleEnd = 16 + int(QFontMetricsF(titleFont).horizontalAdvance(QStringLiteral("码头仓库外景")));
        // Dark text in a stretch of the header's middle line.
        auto inked = [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = 16; y < 32; ++y)
                    if (image.pixelColor(x, y).lightness() < 110)
                        return true;
            return false;
        };
        // The name's last character, then the chip's text after it.
        QVERIFY(inked(titleEnd - 12, titleEnd - 2));
        QVERIFY(inked(titleEnd + 24, titleEnd + 120));
    }

    // Texts with line breaks (pasted from a spreadsheet cell) keep to one
    // line in the card's header and in the row: scene, shot number, camera.
    void lineBreaksKeepToOneLine()
    {
        auto *s = new model::Shot({.order = 0, .shotNumber = QStringLiteral("8\n9"), .size = QStringLiteral("中景\n换行"),
                                   .shootingScene = QStringLiteral("码头外景\n夜"), .content = QStringLiteral("画面")});
        s->setProject(m_project);
        m_store->insert(s);
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The height over which a band of the image holds dark pixels.
        auto inkHeight = [](const QImage &image, int x0, int x1, int y0, int y1) {
            int top = -1, bottom = -1;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (image.pixelColor(x, y).lightness() < 150) {
                        if (top < 0)
                            top = y;
                        bottom = y;
                        break;
                    }
            return top < 0 ? 0 : bottom - top + 1;
        };
        QWidget *card = view.sceneCard(QStringLiteral("码头外景\n夜"));
        QVERIFY(card);
        const QImage header = card->grab(QRect(0, 0, card->width(), 48)).toImage();
        const int titleHeight = inkHeight(header, 16, 200, 0, 48);
        QVERIFY2(titleHeight > 8 && titleHeight < 26, qPrintable(QString::number(titleHeight)));
        QWidget *row = view.rowOf(s->remoteId());
        const QImage image = row->grab().toImage();
        const int numberHeight = inkHeight(image, 16, 50, 0, image.height());
        QVERIFY2(numberHeight > 6 && numberHeight < 24, qPrintable(QString::number(numberHeight)));
        // The camera column: 180 wide, ending 36 + 14 before the status chip.
        const int cameraHeight = inkHeight(image, image.width() - 400, image.width() - 130, 0, image.height());
        QVERIFY2(cameraHeight > 6 && cameraHeight < 24, qPrintable(QString::number(cameraHeight)));
    }

    // A duration wider than its column is shown whole ("12345.5s", not a
    // clipped "345.5s").
    void longDurationShowsWhole()
    {
        auto *s = new model::Shot({.order = 0, .shotNumber = QStringLiteral("1"), .content = QStringLiteral("画面"),
                                   .durationSec = 12345.5});
        s->setProject(m_project);
        m_store->insert(s);
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.rowOf(s->remoteId())->grab().toImage();
        auto inked = [&](int x) {
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y).lightness() < 170)
                    return true;
            return false;
        };
        // From the right: the status chip, a gap, the duration, a gap (no camera text).
        int x = image.width() - 1;
        while (x > 0 && !inked(x))
            --x;
        for (int gap = 0; x > 0 && gap < 12; --x)
            gap = inked(x) ? 0 : gap + 1;
        while (x > 0 && !inked(x))
            --x;
        const int durationRight = x;
        for (int gap = 0; x > 0 && gap < 12; --x)
            gap = inked(x) ? 0 : gap + 1;
        const int durationWidth = durationRight - (x + 12);
        QFontMetricsF metrics(ui::Theme::font(12, QFont::Medium));
        QVERIFY2(durationWidth > metrics.horizontalAdvance(QStringLiteral("12345.5s")) - 6,
                 qPrintable(QString::number(durationWidth)));
    }

    // The header card keeps its content inside: in English the progress
    // block widens for its legend instead of running past the card.
    void headerKeepsItsLegend_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("zh-Hans") << int(foundation::AppLanguage::Simplified);
        QTest::newRow("en") << int(foundation::AppLanguage::English);
    }
    void headerKeepsItsLegend()
    {
        QFETCH(int, language);
        addShots();
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *header = view.findChild<QWidget *>(QStringLiteral("scheduleHeader"));
        QVERIFY(header);
        // 16 above and below a content of two lines (the figures, or the progress block).
        QVERIFY2(header->height() >= 80 && header->height() <= 96, qPrintable(QString::number(header->height())));
        const QImage image = header->grab().toImage();
        const QColor card = ui::Theme::card();
        // No ink in the card's 22-pixel trailing margin, away from its border.
        for (int y = 8; y < image.height() - 8; ++y)
            for (int x = image.width() - 20; x < image.width() - 4; ++x) {
                const QColor c = image.pixelColor(x, y);
                QVERIFY2(std::abs(c.red() - card.red()) + std::abs(c.green() - card.green())
                             + std::abs(c.blue() - card.blue()) < 30,
                         qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
            }
    }

    // A narrow schedule: the figures never run into the progress block (in
    // English its legend is long); the values shrink, then the column scrolls.
    void narrowHeaderKeepsFiguresApart_data() { headerKeepsItsLegend_data(); }
    void narrowHeaderKeepsFiguresApart()
    {
        QFETCH(int, language);
        addShots();
        m_project->orderedShots().at(0)->setDurationSec(30000); // "≥ 501 分 45 秒"
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(620, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *header = view.findChild<QWidget *>(QStringLiteral("scheduleHeader"));
        QVERIFY(header);
        save(&view, QStringLiteral("schedule-narrow-") + QString::fromLatin1(QTest::currentDataTag()));
        const QImage image = header->grab().toImage();
        // The progress block starts where the status bar and the legend's
        // first dot (pending, orange) start.
        int block = image.width();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - 245) + std::abs(c.green() - 166) + std::abs(c.blue() - 35) < 40)
                    block = std::min(block, x);
            }
        QVERIFY(block > 100 && block < image.width());
        // No ink of the figures in the 20 before it.
        for (int y = 8; y < image.height() - 8; ++y)
            for (int x = block - 20; x < block - 1; ++x)
                QVERIFY2(image.pixelColor(x, y).lightness() > 200,
                         qPrintable(QStringLiteral("ink at %1,%2 (block at %3)").arg(x).arg(y).arg(block)));
    }

    void looks_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh-Hans dark") << int(foundation::AppLanguage::Simplified) << "dark" << "场景列表 · 3 个场景";
        QTest::newRow("zh-Hant light") << int(foundation::AppLanguage::Traditional) << "light" << "場景列表 · 3 個場景";
        QTest::newRow("en light") << int(foundation::AppLanguage::English) << "light" << "Locations · 3";
    }

    void looks()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        QFETCH(QString, title);
        addShots();
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        ScheduleView view(m_project, binding(), std::nullopt, {}, {});
        view.resize(960, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *label = view.findChild<QLabel *>(QStringLiteral("sceneListTitle"));
        QVERIFY(label);
        QCOMPARE(label->text(), title);
        save(&view, QStringLiteral("schedule-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    }
};

QTEST_MAIN(TestScheduleView)
#include "tst_scheduleview.moc"
