#include <QTest>

#include "shots/board/widgets/BoardTestProject.h"
#include "workspace/OfflineAreaServices.h"

#include "foundation/LanguagePreferences.h"
#include "media/DecodePool.h"
#include "foundation/Localization.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "shootdays/schedule/widgets/ScheduleView.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/columns/widgets/BatchBar.h"
#include "ui/theme/Popover.h"
#include "shots/board/BoardController.h"
#include "shots/board/CustomColumnsController.h"
#include "shots/widgets/SelectOptionsEditor.h"
#include "shots/board/ShotCardExport.h"
#include "shots/board/widgets/BoardCardPainter.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/board/widgets/ShotCardPresenter.h"
#include "shots/board/widgets/ShotCardView.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"
#include "workspace/widgets/ShotArea.h"
#include "media/widgets/ImageLightbox.h"
#include "media/widgets/ImageViews.h"

#include "media/GifTestData.h"
#include "media/ReferenceImageLoading.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>

using namespace workspace;
using namespace shots::board;
using boardtest::near;
using boardtest::save;
using boardtest::writeImage;
using model::PermissionLevel;
using model::Shot;
using ui::Theme;

namespace {

QString languageName(foundation::AppLanguage l)
{
    switch (l) {
    case foundation::AppLanguage::Simplified: return QStringLiteral("zh_Hans");
    case foundation::AppLanguage::Traditional: return QStringLiteral("zh_Hant");
    default: return QStringLiteral("en");
    }
}

// Holds an answer back until the test lets it go.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

} // namespace

// The shot area in table and board mode (light, dark, three languages), the
// mode tabs, a user's way through adding shots, switching modes and
// exporting a card, and hostile reference images on the board.
class TestShotAreaView : public QObject, protected boardtest::BoardTestProject
{
    Q_OBJECT

    workspace::AuthoringMode m_mode = workspace::AuthoringMode::Table;
    QPointer<Shot> m_selected;

    // Whether a label under `root` shows exactly `text`.
    static bool labelShowing(QWidget *root, const QString &text)
    {
        for (const QLabel *label : root->findChildren<QLabel *>())
            if (label->text() == text)
                return true;
        return false;
    }

    // Whether a label of a window on screen (a popover's too) shows `text`.
    static bool labelOnScreen(const QString &text)
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && labelShowing(window, text))
                return true;
        return false;
    }

    std::unique_ptr<ShotArea> makeArea(workspace::AuthoringMode mode)
    {
        m_mode = mode;
        ShotAreaServices s = workspacetest::offlineAreaServices(m_undo.get(), m_settings.get());
        ShotAreaParams p;
        p.project = m_project;
        p.context = m_store.get();
        p.mode = ui::Binding<workspace::AuthoringMode>::to(&m_mode);
        p.selectedShot = ui::Binding<QPointer<Shot>>::to(&m_selected);
        auto area = std::make_unique<ShotArea>(std::move(p), std::move(s));
        area->resize(1100, 720);
        return area;
    }

private slots:
    void initTestCase()
    {
        resetLook();
    }
    void init()
    {
        openProject();
        m_selected = nullptr;
    }
    void cleanup()
    {
        closeProject();
    }

    // ---- the shot area

    void area_data()
    {
        QTest::addColumn<workspace::AuthoringMode>("mode");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        for (auto mode : {workspace::AuthoringMode::Table, workspace::AuthoringMode::Board}) {
            for (const char *appearance : {"light", "dark"}) {
                for (auto l : {foundation::AppLanguage::Simplified, foundation::AppLanguage::Traditional,
                               foundation::AppLanguage::English}) {
                    const QString name = QStringLiteral("%1-%2-%3")
                                             .arg(mode == workspace::AuthoringMode::Table ? "table" : "board",
                                                  appearance, languageName(l));
                    QTest::newRow(qPrintable(name)) << mode << QString::fromLatin1(appearance) << int(l);
                }
            }
        }
    }
    void area()
    {
        QFETCH(workspace::AuthoringMode, mode);
        QFETCH(QString, appearance);
        QFETCH(int, language);
        Theme::setAppearanceSetting(appearance);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        auto area = makeArea(mode);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        if (mode == workspace::AuthoringMode::Board) {
            ShotBoard *board = area->board();
            QVERIFY(board);
            QTRY_VERIFY(board->grid()->lastPaintedCards() > 0);
            QTRY_COMPARE(board->grid()->pendingCovers(), 0);
            // As many 240–320 pt columns as the width allows, 14 apart, padded 20.
            const auto g = board->grid()->geometry();
            QVERIFY(g.columns >= 3);
            QVERIFY(g.card >= 240 && g.card <= 320);
            QCOMPARE(board->grid()->cardRect(0).left(), 20.0);
            QCOMPARE(board->grid()->cardRect(0).top(), 20.0);
        }
        QTest::qWait(50);
        save(area.get(), QString::fromLatin1(QTest::currentDataTag()));

        // Header: the tabs at the leading edge (16 pt in), the pill on the current tab.
        const QRect tabs = area->tabBar()->geometry();
        QCOMPARE(tabs.left(), 16);
        const QRectF pill = area->tabBar()->pillRect();
        QCOMPARE(pill, area->tabBar()->tabRect(area->tabBar()->indexOf(mode)));
        const QImage header = area->header()->grab().toImage();
        const QPoint pillCentre = area->tabBar()->mapTo(area->header(), pill.center().toPoint() + QPoint(0, -5));
        QVERIFY2(near(header.pixelColor(pillCentre), Theme::card(), 3) || header.pixelColor(pillCentre) != Theme::fillStrong(),
                 qPrintable(header.pixelColor(pillCentre).name()));
        // The add-shot button only in table mode; the toolbar 7 pt from the top, 16 from the trailing edge.
        QCOMPARE(area->addShotButton()->isVisible(), mode == workspace::AuthoringMode::Table);
        QVERIFY(area->toolbar()->isVisible());
        QCOMPARE(area->toolbar()->geometry().top(), 7);
        QCOMPARE(area->width() - area->toolbar()->geometry().right() - 1, 16);
        if (mode == workspace::AuthoringMode::Table) {
            // The add-shot button and the toolbar never overlap.
            const QRect add(area->addShotButton()->mapTo(area.get(), QPoint(0, 0)), area->addShotButton()->size());
            QVERIFY2(!add.intersects(area->toolbar()->geometry()),
                     qPrintable(QStringLiteral("%1 %2").arg(add.right()).arg(area->toolbar()->geometry().left())));
            QCOMPARE(area->addShotButton()->toolTip(), foundation::L("加镜头"));
        }
        // Background of the area.
        const QImage whole = area->grab().toImage();
        QVERIFY(near(whole.pixelColor(whole.width() / 2, whole.height() - 3), Theme::background(), 8));
    }

    // The failure alert of a shot card export speaks a language chosen while
    // it shows, its message too.
    void cardExportAlertFollowsTheLanguage()
    {
        auto back = qScopeGuard([] {
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
            ShotCardExporter::instance().setChooser(
                [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        });
        auto area = makeArea(workspace::AuthoringMode::Table);
        area->show();
        area->activateWindow(); // no window manager under a bare X server
        QVERIFY(QTest::qWaitForWindowActive(area.get()));
        // The place chosen is a folder: the card is not written.
        QTemporaryDir folder;
        ShotCardExporter::instance().setChooser(
            [path = folder.path()](QString) -> QCoro::Task<std::optional<QString>> { co_return path; });
        QCOMPARE(int(QCoro::waitFor(ShotCardExporter::instance().exportShotCard(m_project->orderedShots().first(),
                                                                                m_project))),
                 int(ShotCardExporter::Outcome::WriteFailed));
        ui::SheetPresenter *presenter = ui::SheetPresenter::forWidget(area.get());
        QVERIFY(presenter);
        QTRY_COMPARE(presenter->stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("镜头卡片没有导出"));
        QCOMPARE(card->message(), QStringLiteral("镜头卡片没有保存：目标是文件夹"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Shot card not exported"));
        QTRY_COMPARE(card->message(), QStringLiteral("Shot card not saved: It's a folder"));
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("OK"));
        card->buttons().first()->click();
        QTRY_VERIFY(presenter->stack().isEmpty());
    }

    // The batch bar stays centred over the table and inside it while a long
    // notice shows.
    void batchBarWithALongNotice()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        auto area = makeArea(workspace::AuthoringMode::Table);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        area->controller()->setManageMode(true);
        area->controller()->batch()->setSelection({m_project->orderedShots().first()->remoteId()});
        QWidget *bar = area->batchBar();
        QTRY_VERIFY(bar && bar->isVisible());
        const QSize plain = bar->size();
        area->controller()->batch()->showNotice(
            QStringLiteral("Copied 1 shot to \u201cHarbor at night \u2013 the long director's cut for the client\u201d "
                           "(2 hidden by the filter)"));
        QTRY_VERIFY(bar->size() != plain); // the notice laid out
        QCoreApplication::processEvents();
        QWidget *frame = area->tableFrame();
        QVERIFY(qAbs(bar->geometry().center().x() - frame->width() / 2) <= 1);
        QVERIFY(bar->x() >= 0 && bar->geometry().right() < frame->width());
        save(area.get(), QStringLiteral("batch-bar-long-notice"));
    }

    // The tags panel was open when the view switched to the board (the
    // bar went away with it): back in the table, the tags button opens the
    // panel again; it did nothing, the panel counting as still open.
    void tagsOpenAgainAfterAModeSwitch()
    {
        auto area = makeArea(workspace::AuthoringMode::Table);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        shots::columns::ShotBatchController *batch = area->controller()->batch();
        shots::columns::ShotBatchBar *bar = nullptr;
        const auto checkOne = [&] {
            area->controller()->setManageMode(true);
            batch->setSelection({m_project->orderedShots().first()->remoteId()});
            return QTest::qWaitFor([&] {
                bar = qobject_cast<shots::columns::ShotBatchBar *>(area->batchBar());
                return bar && bar->isVisible();
            });
        };
        QVERIFY(checkOne());
        bar->tagsButton()->click();
        QTRY_VERIFY(bar->tagsPopover()->isPresented());
        area->controller()->selectMode(workspace::AuthoringMode::Board);
        QTRY_VERIFY(area->board());
        QVERIFY(!batch->isTagsShown());
        QVERIFY(!batch->isMoveToShown());
        area->controller()->selectMode(workspace::AuthoringMode::Table);
        QVERIFY(checkOne());
        // The table the switch took away has gone.
        QTRY_COMPARE(area->findChildren<shots::columns::ShotBatchBar *>().size(), 1);
        QVERIFY(!bar->tagsPopover()->isPresented());
        bar->tagsButton()->click();
        QTRY_VERIFY(bar->tagsPopover()->isPresented());
        QVERIFY(batch->isTagsShown());
    }

    // A select column's options editor, or the question before deleting a
    // column, was open over the table when the view switched to the board
    // (Ctrl+2 works while they show): back in the table, asking again for
    // the same column opens it; it did nothing, counted as still open.
    void columnSheetsOpenAgainAfterAModeSwitch_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("options editor") << false;
        QTest::newRow("delete question") << true;
    }
    void columnSheetsOpenAgainAfterAModeSwitch()
    {
        QFETCH(bool, deleting);
        auto area = makeArea(workspace::AuthoringMode::Table);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        CustomColumnsController *cols = area->controller()->customColumns();
        cols->addColumn(QStringLiteral("select"));
        QTRY_VERIFY(!m_project->activeCustomColumns().isEmpty());
        const QString id = m_project->activeCustomColumns().last().id;
        const auto ask = [&] {
            if (deleting)
                cols->requestDelete(id);
            else
                cols->requestEditOptions(id);
        };
        const auto shown = [&] {
            ui::SheetPresenter *presenter = ui::SheetPresenter::forWidget(area.get());
            if (!presenter)
                return false;
            for (const auto &entry : presenter->stack()) {
                QWidget *w = entry.content.data();
                if (!w || !w->isVisible())
                    continue;
                if (deleting ? bool(qobject_cast<ui::AlertCard *>(w))
                             : bool(w->findChild<shots::SelectOptionsEditor *>()
                                    || qobject_cast<shots::SelectOptionsEditor *>(w)))
                    return true;
            }
            return false;
        };
        ask();
        QTRY_VERIFY(shown());
        area->controller()->setMode(workspace::AuthoringMode::Board);
        QTRY_VERIFY(area->board());
        QTRY_VERIFY(!shown());
        area->controller()->setMode(workspace::AuthoringMode::Table);
        QTRY_VERIFY(area->tableFrame());
        QVERIFY(!shown());
        ask();
        QTRY_VERIFY(shown());
        if (!deleting)
            return;
        // Its "删除" deletes the column and closes the question.
        ui::SheetPresenter *presenter = ui::SheetPresenter::forWidget(area.get());
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QAbstractButton *remove = nullptr;
        for (QAbstractButton *b : card->buttons())
            if (b->text() == QStringLiteral("删除"))
                remove = b;
        QVERIFY(remove);
        remove->click();
        QTRY_VERIFY(!shown());
        QVERIFY(m_project->activeCustomColumns().isEmpty() || m_project->activeCustomColumns().last().id != id);
        QVERIFY(!cols->deleting());
    }

    // The lightbox opened from the table (its full-screen control, a double
    // click) or from the board covers the whole window; it used to be laid
    // out at 0 x 0 and so never showed.
    void lightboxCoversTheWindow_data()
    {
        QTest::addColumn<workspace::AuthoringMode>("mode");
        QTest::newRow("table") << workspace::AuthoringMode::Table;
        QTest::newRow("board") << workspace::AuthoringMode::Board;
    }
    void lightboxCoversTheWindow()
    {
        QFETCH(workspace::AuthoringMode, mode);
        auto area = makeArea(mode);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(area.get()));
        Shot *withImages = nullptr;
        for (Shot *s : std::as_const(m_shots))
            if (s->refImagePaths().size() >= 2 && !withImages)
                withImages = s;
        QVERIFY(withImages);
        if (mode == workspace::AuthoringMode::Table) {
            area->controller()->openLightbox(withImages, 0);
        } else {
            auto *board = area->findChild<ShotBoard *>();
            QVERIFY(board);
            board->controller()->setLightboxShot(withImages);
        }
        media::ImageLightbox *box = nullptr;
        QTRY_VERIFY((box = area->window()->findChild<media::ImageLightbox *>()) && box->isVisible());
        QTRY_COMPARE(box->geometry(), area->window()->rect());
        // It takes the keyboard: the arrows page through its images instead
        // of moving the selection of the view underneath.
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(box->counterText(), QStringLiteral("2 / %1").arg(withImages->refImagePaths().size()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!area->window()->findChild<media::ImageLightbox *>() || !box->isVisible());
    }

    // The board's floating card (opened from the card's menu) asked for the
    // full-screen view while it shows the second image: the lightbox opens
    // at that image, as the table's card does.
    void boardCardOpensTheLightboxAtItsImage()
    {
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        Shot *withImages = nullptr;
        for (Shot *s : std::as_const(m_shots))
            if (s->refImagePaths().size() >= 2 && !withImages)
                withImages = s;
        QVERIFY(withImages);
        auto *board = area->findChild<ShotBoard *>();
        QVERIFY(board);
        board->controller()->openCard(withImages);
        ShotCardPresenter *presenter = board->cardPresenter();
        QTRY_VERIFY(presenter->isShown() && presenter->view());
        ShotCardView *card = presenter->view();
        card->stepImage(1);
        QCOMPARE(card->index(), 1);
        QTest::mouseClick(card->fullscreenButton(), Qt::LeftButton);
        media::ImageLightbox *box = nullptr;
        QTRY_VERIFY((box = area->window()->findChild<media::ImageLightbox *>()) && box->isVisible());
        QVERIFY(!presenter->isShown());
        QCOMPARE(box->index(), 1);
        QCOMPARE(box->counterText(), QStringLiteral("2 / %1").arg(withImages->refImagePaths().size()));
    }

    // While the lightbox shows, the shot's images change under it (another
    // member removes or replaces one, an undo): it follows the shot, keeps
    // the image on screen where that is still there, and never points past
    // the end of the list. It used to keep the list it was opened with.
    void lightboxFollowsTheShotsImages_data()
    {
        QTest::addColumn<workspace::AuthoringMode>("mode");
        QTest::newRow("table") << workspace::AuthoringMode::Table;
        QTest::newRow("board") << workspace::AuthoringMode::Board;
    }
    void lightboxFollowsTheShotsImages()
    {
        QFETCH(workspace::AuthoringMode, mode);
        auto area = makeArea(mode);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        Shot *shot = m_shots[0];
        const QString a = QStringLiteral("p/s/a.jpg"), b = QStringLiteral("p/s/b.jpg"),
                      c = QStringLiteral("p/s/c.jpg"), d = QStringLiteral("p/s/d.jpg");
        shot->setReferenceImagePaths({a, b, c});
        if (mode == workspace::AuthoringMode::Table) {
            area->controller()->openLightbox(shot, 1);
        } else {
            auto *board = area->findChild<ShotBoard *>();
            QVERIFY(board);
            board->controller()->setLightboxShot(shot, 1);
        }
        media::ImageLightbox *box = nullptr;
        QTRY_VERIFY((box = area->window()->findChild<media::ImageLightbox *>()) && box->isVisible());
        const auto shown = [&box]() -> QString {
            const auto path = box->imageView()->path();
            return path.value_or(QString());
        };
        QCOMPARE(shown(), b);

        shot->setReferenceImagePaths({b, c}); // one before it removed: the same image stays
        QCOMPARE(box->paths(), QStringList({b, c}));
        QCOMPARE(shown(), b);
        QCOMPARE(box->counterText(), QStringLiteral("1 / 2"));

        box->next();
        shot->setReferenceImagePaths({b, d}); // the shown one replaced: the new one in its place
        QCOMPARE(shown(), d);
        QCOMPARE(box->counterText(), QStringLiteral("2 / 2"));

        shot->setReferenceImagePaths({b}); // the shown last one removed: the one that is left
        QCOMPARE(shown(), b);
        QCOMPARE(box->index(), 0);
        QVERIFY(!box->nextButton());
        QTest::keyClick(box, Qt::Key_Right); // no arrows for one image
        QCOMPARE(box->index(), 0);

        shot->setReferenceImagePaths({b, a}); // one added: the arrows are back
        QVERIFY(box->nextButton());
        QTest::mouseClick(box->nextButton(), Qt::LeftButton);
        QCOMPARE(shown(), a);
        QCOMPARE(box->counterText(), QStringLiteral("2 / 2"));
    }

    // The lightbox's title ("Shot 3") carries the number the shot has now
    // (renumbered by a move or another member) and, in the table, speaks a
    // language chosen while it shows (the board is made again then, which
    // closes it). It kept the text it was opened with.
    void lightboxTitleFollowsNumberAndLanguage_data()
    {
        QTest::addColumn<workspace::AuthoringMode>("mode");
        QTest::newRow("table") << workspace::AuthoringMode::Table;
        QTest::newRow("board") << workspace::AuthoringMode::Board;
    }
    void lightboxTitleFollowsNumberAndLanguage()
    {
        QFETCH(workspace::AuthoringMode, mode);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        const auto restore = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        auto area = makeArea(mode);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        Shot *shot = m_shots[0];
        shot->setReferenceImagePaths({QStringLiteral("p/s/a.jpg"), QStringLiteral("p/s/b.jpg")});
        if (mode == workspace::AuthoringMode::Table) {
            area->controller()->openLightbox(shot, 0);
        } else {
            auto *board = area->findChild<ShotBoard *>();
            QVERIFY(board);
            board->controller()->setLightboxShot(shot, 0);
        }
        const auto shownBox = [&area]() -> media::ImageLightbox * {
            auto *box = area->window()->findChild<media::ImageLightbox *>();
            return box && box->isVisible() ? box : nullptr;
        };
        QTRY_VERIFY(shownBox());
        QCOMPARE(shownBox()->title(), QStringLiteral("镜号 ") + shot->shotNumber());

        shot->setShotNumber(QStringLiteral("12A"));
        QCOMPARE(shownBox()->title(), QStringLiteral("镜号 12A"));
        if (mode != workspace::AuthoringMode::Table)
            return;
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_VERIFY(shownBox() && shownBox()->title() == QStringLiteral("Shot 12A"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Traditional);
        QTRY_VERIFY(shownBox() && shownBox()->title() == QStringLiteral("鏡號 12A"));
        QCOMPARE(shownBox()->paths().size(), 2);
    }

    // The shot whose images the lightbox shows is deleted by another member
    // (the pull takes it out of the store) or with its project: the lightbox
    // closes, and a lightbox opened afterwards shows its own shot. It stayed
    // open over the shot that was gone. Another shot going leaves it open.
    void lightboxClosesWithItsShot_data()
    {
        QTest::addColumn<workspace::AuthoringMode>("mode");
        QTest::addColumn<bool>("withProject");
        QTest::newRow("table") << workspace::AuthoringMode::Table << false;
        QTest::newRow("board") << workspace::AuthoringMode::Board << false;
        QTest::newRow("table-project") << workspace::AuthoringMode::Table << true;
        QTest::newRow("board-project") << workspace::AuthoringMode::Board << true;
    }
    void lightboxClosesWithItsShot()
    {
        QFETCH(workspace::AuthoringMode, mode);
        QFETCH(bool, withProject);
        auto area = makeArea(mode);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        ShotBoard *board = mode == workspace::AuthoringMode::Board ? area->findChild<ShotBoard *>() : nullptr;
        QVERIFY(mode == workspace::AuthoringMode::Table || board);
        const auto open = [&](Shot *shot) {
            if (board)
                board->controller()->setLightboxShot(shot, 0);
            else
                area->controller()->openLightbox(shot, 0);
        };
        const auto isOpen = [&] {
            return board ? board->controller()->lightboxShot() != nullptr : area->controller()->isLightboxOpen();
        };
        const auto shownBox = [&area]() -> media::ImageLightbox * {
            const auto boxes = area->window()->findChildren<media::ImageLightbox *>();
            for (media::ImageLightbox *box : boxes)
                if (box->isVisible())
                    return box;
            return nullptr;
        };
        Shot *shot = m_shots[1];
        open(shot);
        QTRY_VERIFY(shownBox());
        QCOMPARE(shownBox()->paths(), shot->refImagePaths());

        m_store->remove(m_shots[0]);
        QVERIFY(!m_store->save());
        QCoreApplication::processEvents();
        QVERIFY(isOpen());
        QVERIFY(shownBox());

        m_store->remove(withProject ? static_cast<store::PersistentModel *>(m_project)
                                    : static_cast<store::PersistentModel *>(shot));
        QVERIFY(!m_store->save());
        QTRY_VERIFY(!shownBox());
        QVERIFY(!isOpen());
        if (withProject)
            return;

        Shot *other = m_shots[2];
        open(other);
        QTRY_VERIFY(shownBox());
        QCOMPARE(shownBox()->paths(), other->refImagePaths());
    }

    // The board's way back to the schedule and its selection bar, made in the
    // light appearance, take the dark one's colours when it is switched on
    // while they are on screen.
    void boardBarsFollowTheAppearance()
    {
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        area->controller()->openShotFromSchedule(m_shots[0]);
        ShotBoard *board = area->board();
        QVERIFY(board);
        BoardFocusBar *focus = board->focusBar();
        QTRY_VERIFY(focus->isVisible());
        area->controller()->setManageMode(true);
        board->controller()->toggleSelection(m_shots[1]);
        BoardSelectionBar *bar = board->selectionBar();
        QTRY_VERIFY(bar->isVisible());
        const auto labelText = [](QWidget *root, const QString &text) -> QLabel * {
            for (QLabel *l : root->findChildren<QLabel *>())
                if (l->text() == text)
                    return l;
            return nullptr;
        };
        QLabel *caption = labelText(focus, QStringLiteral("拍摄计划定位"));
        QLabel *title = labelText(focus, focus->titleText());
        QLabel *back = labelText(focus, QStringLiteral("返回拍摄计划"));
        QLabel *count = labelText(bar, bar->countText());
        QVERIFY(caption && title && back && count);

        Theme::setAppearanceSetting(QStringLiteral("dark"));
        QCOMPARE(caption->palette().color(QPalette::WindowText), ui::Palette::muted.resolve(true));
        QCOMPARE(title->palette().color(QPalette::WindowText), ui::Palette::ink.resolve(true));
        QCOMPARE(back->palette().color(QPalette::WindowText), ui::Palette::secondary.resolve(true));
        QCOMPARE(count->palette().color(QPalette::WindowText), ui::Palette::onAccent.resolve(true));

    }

    // Another member's changes, pulled in while the board's bars show: the
    // status chip of the checked shots and the focused shot's number follow
    // them, and the way back goes when the focused shot is deleted.
    void boardBarsFollowPulledChanges()
    {
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        m_shots[1]->setStatus(model::ShotStatus::pending);
        m_shots[2]->setStatus(model::ShotStatus::pending);
        area->controller()->openShotFromSchedule(m_shots[0]);
        ShotBoard *board = area->board();
        BoardFocusBar *focus = board->focusBar();
        QTRY_VERIFY(focus->isVisible());
        area->controller()->setManageMode(true);
        board->controller()->toggleSelection(m_shots[1]);
        board->controller()->toggleSelection(m_shots[2]);
        auto *chip = static_cast<ui::StatusChipButton *>(board->selectionBar()->statusChip());
        QTRY_VERIFY(board->selectionBar()->isVisible());
        QCOMPARE(chip->status(), std::optional<model::ShotStatus>(model::ShotStatus::pending));

        m_shots[2]->setStatus(model::ShotStatus::shot);
        QTRY_VERIFY(!chip->status().has_value()); // mixed now
        m_shots[0]->setShotNumber(QStringLiteral("09"));
        QTRY_COMPARE(focus->titleText(), QStringLiteral("镜头 09"));
        m_store->remove(m_shots[0]);
        QTRY_VERIFY(!focus->isVisible());
    }

    // A language chosen while the board shows: the board stays with what the
    // user has on it (the checked cards, the way back to the schedule) and
    // its cards and bars take the new language's texts. The board used to
    // be made anew, which forgot the checked cards while select mode stayed
    // on, and its cards kept the texts they were first drawn with.
    void boardFollowsALanguageChange()
    {
        auto back = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        auto waitForCards = [](ShotArea *a) {
            BoardGrid *grid = a->board()->grid();
            QTRY_VERIFY(grid->lastPaintedCards() > 0);
            QTRY_COMPARE(grid->pendingCovers(), 0);
        };
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        waitForCards(area.get());
        QPointer<ShotBoard> board = area->board();
        BoardGrid *grid = board->grid();
        const QImage simplified = grid->viewport()->grab().toImage();

        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        workspace::AuthoringMode englishMode = workspace::AuthoringMode::Board;
        QPointer<Shot> englishSelected;
        ShotAreaParams p;
        p.project = m_project;
        p.context = m_store.get();
        p.mode = ui::Binding<workspace::AuthoringMode>::to(&englishMode);
        p.selectedShot = ui::Binding<QPointer<Shot>>::to(&englishSelected);
        ShotArea english(std::move(p), workspacetest::offlineAreaServices(m_undo.get(), m_settings.get()));
        english.resize(area->size());
        english.show();
        QVERIFY(QTest::qWaitForWindowExposed(&english));
        waitForCards(&english);
        const QImage drawnInEnglish = english.board()->grid()->viewport()->grab().toImage();
        QVERIFY(drawnInEnglish != simplified);
        QCOMPARE(area->board(), board.data());
        QTRY_VERIFY(grid->viewport()->grab().toImage() == drawnInEnglish);
        // The toolbar's buttons are named in it too.
        QCOMPARE(area->filterButton()->accessibleName(), QStringLiteral("Filter"));
        QCOMPARE(area->selectButton()->accessibleName(), QStringLiteral("Select"));
        QCOMPARE(area->columnsButton()->accessibleName(), QStringLiteral("Columns"));
        english.hide();

        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        area->controller()->openShotFromSchedule(m_shots[0]);
        board = area->board();
        BoardFocusBar *focus = board->focusBar();
        QTRY_VERIFY(focus->isVisible());
        area->controller()->setManageMode(true);
        board->controller()->toggleSelection(m_shots[1]);
        board->controller()->toggleSelection(m_shots[2]);
        BoardSelectionBar *bar = board->selectionBar();
        QTRY_VERIFY(bar->isVisible());
        const auto labels = [](QWidget *root) {
            QStringList out;
            for (QLabel *l : root->findChildren<QLabel *>())
                out << l->text();
            return out;
        };
        const auto buttons = [](QWidget *root) {
            QStringList out;
            for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
                out << b->text();
            return out;
        };
        QTRY_VERIFY(labels(focus).contains(QStringLiteral("拍摄计划定位")));
        QVERIFY(labels(focus).contains(QStringLiteral("返回拍摄计划")));
        QVERIFY(buttons(bar).contains(QStringLiteral("删除")));
        QVERIFY(buttons(bar).contains(QStringLiteral("完成")));
        QCOMPARE(bar->statusChip()->toolTip(), QStringLiteral("批量设状态"));
        auto *chip = static_cast<ui::StatusChipButton *>(bar->statusChip());
        QVERIFY(!chip->status().has_value()); // pending and shot
        const int narrowChip = chip->sizeHint().width();
        const int narrow = bar->width();

        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_VERIFY(labels(focus).contains(QStringLiteral("From the schedule")));
        QCOMPARE(area->board(), board.data());
        QVERIFY(labels(focus).contains(QStringLiteral("Back to schedule")));
        QVERIFY(labels(focus).contains(QStringLiteral("Shot 1")));
        // Still the checked cards, in select mode.
        QVERIFY(area->controller()->isManageMode());
        QCOMPARE(board->controller()->selection(), (QSet<QUuid>{m_shots[1]->remoteId(), m_shots[2]->remoteId()}));
        QVERIFY(bar->isVisible());
        QVERIFY(buttons(bar).contains(QStringLiteral("Delete")));
        QVERIFY(buttons(bar).contains(QStringLiteral("Done")));
        QCOMPARE(bar->statusChip()->toolTip(), QStringLiteral("Set status for all"));
        QCOMPARE(bar->countText(), QStringLiteral("2 selected"));
        QVERIFY(chip->sizeHint().width() != narrowChip); // "Mixed" for "多种状态"
        // Wider words: the bar grows and stays centred.
        QTRY_VERIFY(bar->width() > narrow);
        QTRY_VERIFY(qAbs(bar->geometry().center().x() - board->width() / 2) <= 1);
    }

    // The selection bar stays centred over the board when its status chip
    // takes another width: a status picked for the checked shots, or one of
    // them changed by another member.
    void boardSelectionBarStaysCentred()
    {
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        ShotBoard *board = area->board();
        area->controller()->setManageMode(true);
        m_shots[1]->setStatus(model::ShotStatus::pending);
        m_shots[2]->setStatus(model::ShotStatus::shot);
        board->controller()->toggleSelection(m_shots[1]);
        board->controller()->toggleSelection(m_shots[2]);
        BoardSelectionBar *bar = board->selectionBar();
        QTRY_VERIFY(bar->isVisible());
        const auto centred = [&] { return qAbs(bar->geometry().center().x() - board->width() / 2) <= 1; };
        QTRY_VERIFY(centred());
        const int mixed = bar->width();

        board->controller()->batchSetStatus(model::ShotStatus::shot); // "已拍" is narrower than "多种状态"
        QTRY_VERIFY(bar->width() < mixed);
        QTRY_VERIFY(centred());

        m_shots[1]->setStatus(model::ShotStatus::reshoot); // pulled in: mixed again
        QTRY_COMPARE(bar->width(), mixed);
        QTRY_VERIFY(centred());
    }

    // Quick clicks on a card in select mode, as the window system delivers
    // them (the second of a pair comes as a double click): each one checks
    // or unchecks the card. The second click of a pair was lost, so a card
    // checked and unchecked again in a hurry stayed checked.
    void boardCardTakesQuickClicks_data()
    {
        QTest::addColumn<bool>("checkedBefore");
        QTest::newRow("checked and unchecked") << false;
        QTest::newRow("unchecked and checked again") << true;
    }
    void boardCardTakesQuickClicks()
    {
        QFETCH(bool, checkedBefore);
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        ShotBoard *board = area->board();
        BoardGrid *grid = board->grid();
        QTRY_VERIFY(grid->lastPaintedCards() > 0);
        area->controller()->setManageMode(true);
        QWindow *window = area->windowHandle();
        const QPoint at = grid->viewport()->mapTo(area.get(), grid->cardRect(1).center().toPoint());
        if (checkedBefore)
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(board->controller()->isChecked(m_shots[1]), checkedBefore);
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(board->controller()->isChecked(m_shots[1]), checkedBefore);
        QCOMPARE(board->selectionBar()->isVisible(), checkedBefore);
        QCOMPARE(board->controller()->countText(), checkedBefore ? QStringLiteral("已选 1 项") : QStringLiteral("已选 0 项"));
    }

    // The columns picker of the board mode: a field shown or hidden without
    // changing the cards' height (the status capsule over the picture) is
    // drawn on the cards at once.
    void boardCardsFollowTheChosenFields()
    {
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        BoardGrid *grid = area->board()->grid();
        QTRY_VERIFY(grid->lastPaintedCards() > 0);
        QTRY_COMPARE(grid->pendingCovers(), 0);
        BoardController *board = area->board()->controller();
        Shot *first = board->model()->shotAt(0);
        BoardCardLook look;
        look.fields = board->fields();
        look.aspectRatio = board->aspectRatio();
        QVERIFY(look.fields.contains(shots::columns::ShotColumn::status));
        const double height = grid->geometry().cardHeight;
        const QRectF status = BoardCardPainter::statusRect(*first, grid->geometry().card, look)
                                  .translated(grid->cardRect(0).topLeft() - QPointF(0, grid->verticalScrollBar()->value()));
        QVERIFY(!status.isEmpty());
        const QPoint probe(qRound(status.left() + 3), qRound(status.center().y())); // the capsule's fill
        auto shown = [&] { return grid->viewport()->grab().toImage().pixelColor(probe); };
        const QColor withStatus = shown();

        area->controller()->hideColumn(QStringLiteral("col:status"));
        QVERIFY(!board->fields().contains(shots::columns::ShotColumn::status));
        QCOMPARE(grid->geometry().cardHeight, height);
        QTRY_VERIFY(!near(shown(), withStatus));
        const QColor without = shown();

        area->controller()->revealColumns({shots::columns::ShotColumn::status});
        QTRY_VERIFY(near(shown(), withStatus));
        QVERIFY(!near(without, withStatus));
    }

    // The project's frame changed while the board shows (in the project's
    // sheet, or by another member): the cards take its aspect at once; they
    // kept the old one until something else laid the board out again.
    void boardCardsFollowTheProjectsFrame()
    {
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        BoardGrid *grid = area->board()->grid();
        QTRY_VERIFY(grid->lastPaintedCards() > 0);
        const double landscape = grid->geometry().cardHeight;
        const double width = grid->geometry().card;
        m_project->setOrientation(model::ProjectOrientation::portrait);
        QTRY_VERIFY(grid->geometry().cardHeight > landscape);
        QCOMPARE(grid->geometry().card, width);
        // The picture is as tall as the frame asks for.
        QVERIFY(grid->geometry().cardHeight - landscape > width * (16.0 / 9.0 - 9.0 / 16.0) - 1);
    }

    void modeSwitchFromTheTabs()
    {
        auto area = makeArea(workspace::AuthoringMode::Table);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        const QRectF boardTab = area->tabBar()->tabRect(1);
        QTest::mouseClick(area->tabBar(), Qt::LeftButton, {}, boardTab.center().toPoint());
        QCOMPARE(m_mode, workspace::AuthoringMode::Board);
        QTRY_VERIFY(area->board());
        QTRY_VERIFY(!area->addShotButton()->isVisible());
        QTRY_COMPARE(area->tabBar()->pillRect(), boardTab); // the pill slides over
        QTest::mouseClick(area->tabBar(), Qt::LeftButton, {}, area->tabBar()->tabRect(3).center().toPoint());
        QCOMPARE(m_mode, workspace::AuthoringMode::CallSheet);
        QTRY_VERIFY(!area->toolbar()->isVisible());
        QTRY_COMPARE(area->tabBar()->pillRect(), area->tabBar()->tabRect(3));
        QVERIFY(!area->board());
        // The call-sheet mode shows the call sheet of the area's project.
        auto *sheet = area->findChild<shootdays::callsheet::CallSheetView *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->controller()->project(), area->controller()->project());
        save(area.get(), QStringLiteral("callsheet-light-zh_Hans"));
    }


    // A team member without a membership of their own: the call sheet goes
    // by the rights the backend answered, as the shot list does.
    void callSheetRightsAreTheShotAreas_data()
    {
        QTest::addColumn<int>("answered");
        QTest::addColumn<bool>("canEdit");
        QTest::newRow("team lets members edit") << int(PermissionLevel::canEdit) << true;
        QTest::newRow("team lets members view") << int(PermissionLevel::viewOnly) << false;
    }
    void callSheetRightsAreTheShotAreas()
    {
        QFETCH(int, answered);
        QFETCH(bool, canEdit);
        m_project->setOwnerId(QStringLiteral("AAAAAAAA-0000-0000-0000-00000000000A"));
        m_mode = workspace::AuthoringMode::CallSheet;
        ShotAreaServices s = workspacetest::offlineAreaServices(m_undo.get(), m_settings.get());
        const QUuid me = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-0000-0000-00000000000B"));
        s.session = [me] { return std::optional<ShotListSession>(ShotListSession{me, QStringLiteral("at"), QStringLiteral("rt")}); };
        const PermissionLevel level = PermissionLevel(PermissionLevel::Value(answered));
        Gate gate;
        s.fetchPermission = [level, &gate](model::Project *) -> QCoro::Task<PermissionLevel> {
            co_await qCoro(&gate, &Gate::opened);
            co_return level;
        };
        ShotAreaParams p;
        p.project = m_project;
        p.context = m_store.get();
        p.mode = ui::Binding<workspace::AuthoringMode>::to(&m_mode);
        p.selectedShot = ui::Binding<QPointer<Shot>>::to(&m_selected);
        ShotArea area(std::move(p), std::move(s));
        area.resize(1100, 720);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto *sheet = area.findChild<shootdays::callsheet::CallSheetView *>();
        QVERIFY(sheet);
        const QList<QWidget *> shields = sheet->findChildren<QWidget *>(QStringLiteral("shield"));
        QVERIFY(!shields.isEmpty());
        // Not a member: shielded until the backend's answer comes.
        for (QWidget *shield : shields)
            QTRY_VERIFY(!shield->isHidden());
        Q_EMIT gate.opened();
        QTRY_COMPARE(area.controller()->syncedPermission(), std::optional<PermissionLevel>(level));
        QCOMPARE(sheet->controller()->canEditSheet(), canEdit);
        // The sections' shields follow the answer.
        for (QWidget *shield : shields)
            QTRY_COMPARE(!shield->isHidden(), !canEdit);
    }

    // A new interface language words the call sheet anew where it stands:
    // the page the user scrolled, the member picker they opened and the day
    // they were on stay; its captions, titles and the picker's words change.
    void callSheetRetranslatesInPlace()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        const auto restore = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        const QString crewZh = QStringLiteral("人员到场");
        const QString membersZh = QStringLiteral("项目成员");
        QList<model::ShootDay *> days;
        for (int i = 1; i <= 3; ++i) {
            auto *day = new model::ShootDay(QDateTime(QDate(2024, 6, 20 + i), QTime(0, 0)), i);
            day->setProject(m_project);
            m_store->insert(day);
            days.append(day);
        }
        // Enough people for a page taller than the window.
        for (int i = 0; i < 14; ++i) {
            auto *person = new model::ShootDayMember(QStringLiteral("P%1").arg(i), QStringLiteral("摄影"), std::nullopt, i);
            person->setDay(days.at(2));
            m_store->insert(person);
        }
        QVERIFY(!m_store->save());
        auto area = makeArea(workspace::AuthoringMode::CallSheet);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QPointer<shootdays::callsheet::CallSheetView> sheet = area->findChild<shootdays::callsheet::CallSheetView *>();
        QVERIFY(sheet);
        sheet->controller()->selectDay(days.at(2));
        QTRY_VERIFY(labelShowing(sheet, crewZh));
        QScrollBar *bar = sheet->findChild<QScrollArea *>()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(200);
        sheet->controller()->setMemberPickerShown(true);
        QTRY_VERIFY(sheet->findChild<QWidget *>(QStringLiteral("memberPicker")));
        QTRY_VERIFY(labelShowing(sheet, membersZh));
        // The page scrolled to show the picker.
        QTRY_VERIFY(bar->value() > 0 && bar->value() < 200);
        const int scrolled = bar->value();
        sheet->controller()->setDayMenuShown(true);
        QTRY_VERIFY(labelOnScreen(QStringLiteral("删除当天")));

        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_VERIFY(sheet && labelShowing(sheet, QStringLiteral("Crew")));
        QTRY_VERIFY(labelShowing(sheet, QStringLiteral("Project members")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(sheet);
        QCOMPARE(area->findChild<shootdays::callsheet::CallSheetView *>(), sheet.data());
        QVERIFY(!labelShowing(sheet, crewZh));
        QVERIFY(!labelShowing(sheet, membersZh));
        QCOMPARE(sheet->controller()->activeDay(), days.at(2));
        QVERIFY(sheet->controller()->isMemberPickerShown());
        QVERIFY(sheet->controller()->isDayMenuShown());
        QTRY_VERIFY(labelOnScreen(QStringLiteral("Delete this day")));
        QCOMPARE(bar->value(), scrolled);
    }

    // Likewise the schedule keeps where the user scrolled to.
    void scheduleRetranslatesInPlace()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        const auto restore = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        for (int i = 0; i < 16; ++i) {
            model::Shot::Values v{.order = 10 + i, .shotNumber = QString::number(10 + i),
                                  .shootingScene = QStringLiteral("场景 %1").arg(i)};
            auto *shot = new model::Shot(v);
            shot->setProject(m_project);
            m_store->insert(shot);
        }
        QVERIFY(!m_store->save());
        auto area = makeArea(workspace::AuthoringMode::Schedule);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QPointer<shootdays::schedule::ScheduleView> schedule = area->findChild<shootdays::schedule::ScheduleView *>();
        QVERIFY(schedule);
        QScrollBar *bar = schedule->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 300);
        bar->setValue(300);

        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_VERIFY(schedule && labelShowing(schedule, QStringLiteral("Locations · 17")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(schedule);
        QCOMPARE(area->findChild<shootdays::schedule::ScheduleView *>(), schedule.data());
        QTRY_COMPARE(bar->value(), 300);
    }

    // ---- as a user would: add shots, switch modes, open a card's menu, export a card

    void userJourney()
    {
        auto area = makeArea(workspace::AuthoringMode::Table);
        area->show();
        area->activateWindow(); // no window manager under a bare X server
        QVERIFY(QTest::qWaitForWindowActive(area.get()));
        QTRY_COMPARE(area->controller()->syncedPermission(), std::optional<PermissionLevel>(PermissionLevel::canEdit));
        const QString target = m_dir.filePath(QStringLiteral("journey.png"));
        QString suggested;
        ShotCardExporter::instance().setChooser([&](QString name) -> QCoro::Task<std::optional<QString>> {
            suggested = name;
            co_return target;
        });

        auto *add = qobject_cast<QAbstractButton *>(area->addShotButton());
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(m_project->liveShots().size(), 6);
        // The new shot's content cell is being edited: type into it.
        QLineEdit *editor = nullptr;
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
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, third, grid->viewport()->mapToGlobal(third));
        QCoreApplication::sendEvent(grid->viewport(), &menuEvent);
        if (!grid->menu()->root()) {
            QTest::mousePress(grid->viewport(), Qt::RightButton, {}, third);
            QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, third);
        }
        QTRY_VERIFY(grid->menu()->root() && grid->menu()->root()->isOpen());
        save(grid->menu()->root()->content(), QStringLiteral("journey-card-menu"));
        grid->menu()->closeAll();
        // "下载镜头卡片" of that card.
        const auto rows = area->board()->controller()->menuEntries(m_shots[2]);
        QCOMPARE(rows[2].title, QStringLiteral("下载镜头卡片"));
        rows[2].action();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 10000);
        QCOMPARE(suggested, QStringLiteral("雨夜-镜头3.png"));
        QTRY_COMPARE(QImage(target).width(), 1260);

        // Back to the table: the shots added are there.
        QTest::mouseClick(area->tabBar(), Qt::LeftButton, {}, area->tabBar()->tabRect(0).center().toPoint());
        QTRY_VERIFY(area->tableFrame());
        QVERIFY(area->addShotButton()->isVisible());
    }

    // ---- covers of a long board

    // The colour at the centre of a card's image area as the board shows it.
    static QColor coverColourShown(BoardGrid *grid, int index)
    {
        const QImage shown = grid->viewport()->grab().toImage();
        const QRectF image = BoardCardPainter::imageRect(grid->geometry().card, 16.0 / 9.0)
                                 .translated(grid->cardRect(index).topLeft())
                                 .translated(0, -grid->verticalScrollBar()->value());
        return shown.pixelColor(image.center().toPoint() * shown.devicePixelRatio());
    }

    // A board of 300 more shots, each with a cover of its own, scrolled
    // through to its end: the covers of the cards scrolled away are not kept
    // by the board once the shared image cache dropped them, and the drawn
    // cards it keeps stay within their budget. Scrolled back, the first
    // covers are decoded again and shown.
    void longBoardKeepsOnlyCoversAroundTheView()
    {
        media::refImageCache().clear();
        const QColor colour(40, 110, 200);
        for (int i = 0; i < 300; ++i) {
            model::Shot::Values v{.order = 10 + i, .shotNumber = QString::number(10 + i)};
            v.refImagePaths = QStringList{writeImage(m_dir.path(), QStringLiteral("long-%1-%2.png").arg(m_files).arg(i),
                                                     colour, QSize(64, 36))};
            auto *s = new model::Shot(v);
            s->setProject(m_project);
            m_store->insert(s);
        }
        QVERIFY(!m_store->save());
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QTRY_VERIFY(area->board());
        BoardGrid *grid = area->board()->grid();
        BoardShotModel *shots = area->board()->controller()->model();
        QCOMPARE(shots->rowCount(), 304);
        const QString firstLong = shots->shotAt(4)->coverImagePath().value_or(QString());
        QVERIFY(firstLong.contains(QStringLiteral("long-")));
        QTRY_VERIFY(grid->lastPaintedCards() > 0);
        QTRY_VERIFY(!grid->coverFor(firstLong).isNull());
        QScrollBar *bar = grid->verticalScrollBar();
        QVERIFY(bar->maximum() > 10 * bar->pageStep());
        for (int y = 0;; y = std::min(bar->maximum(), y + bar->pageStep())) {
            bar->setValue(y);
            grid->viewport()->repaint();
            const int shown = grid->indexAt(QPointF(grid->cardRect(0).center().x(), grid->viewport()->height() / 2.0));
            if (shown >= 4) {
                const QString path = shots->shotAt(shown)->coverImagePath().value_or(QString());
                QTRY_VERIFY(!grid->coverFor(path).isNull());
            }
            QTRY_COMPARE(grid->pendingCovers(), 0);
            if (y == bar->maximum())
                break;
        }
        QVERIFY(media::refImageCache().count() <= media::refImageCacheCount);
        QVERIFY(grid->coverFor(firstLong).isNull());
        QVERIFY2(grid->keptCardBytes() <= BoardGrid::cardCacheBytes, qPrintable(QString::number(grid->keptCardBytes())));

        bar->setValue(0);
        grid->viewport()->repaint();
        QTRY_VERIFY(!grid->coverFor(firstLong).isNull());
        QTRY_VERIFY2(near(coverColourShown(grid, 4), colour, 12), qPrintable(coverColourShown(grid, 4).name()));
    }

    // A cover whose file is not there when the board first asks (its
    // download failed while offline) is asked for again after a pause; once
    // it is there the card shows it.
    void missingCoverIsTriedAgain()
    {
        const QString name = QStringLiteral("later-%1.png").arg(m_files);
        const QString later = m_dir.filePath(name);
        m_shots[0]->setReferenceImagePaths({later});
        QVERIFY(!m_store->save());
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QTRY_VERIFY(area->board());
        BoardGrid *grid = area->board()->grid();
        QTRY_VERIFY(grid->lastPaintedCards() >= 4);
        QTRY_COMPARE(grid->pendingCovers(), 0);
        QVERIFY(grid->coverFor(later).isNull());
        // Back online: the file arrives.
        const QColor colour(220, 60, 120);
        QCOMPARE(writeImage(m_dir.path(), name, colour), later);
        QTRY_VERIFY_WITH_TIMEOUT(!grid->coverFor(later).isNull(), 10000);
        QTRY_VERIFY2(near(coverColourShown(grid, 0), colour, 12), qPrintable(coverColourShown(grid, 0).name()));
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
        const QString costly = write(QStringLiteral("costly.gif"),
                                     hostileGif(QSize(4096, 4096), frameRecord(QSize(64, 64)), 2000));
        const QString big = writeImage(m_dir.path(), QStringLiteral("big-%1.png").arg(m_files), QColor(30, 160, 90),
                                       QSize(2400, 1800));
        QVERIFY(!huge.isEmpty() && !tiny.isEmpty() && !costly.isEmpty());
        QVERIFY(QFileInfo(tiny).size() < 1024);
        // 2400 x 1800 x 4 bytes is about 16.5 MB: above a limit of 8 MB.
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(8);
        auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        // (the fourth shot is cancelled: its card is drawn at half strength)
        const QStringList covers{huge, tiny, big, costly};
        for (int i = 0; i < covers.size(); ++i)
            m_shots[i]->setReferenceImagePaths({covers[i]});
        QVERIFY(!m_store->save());

        const media::DecodeCounts decodedBefore = media::decodeCounts();
        auto area = makeArea(workspace::AuthoringMode::Board);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QTRY_VERIFY(area->board());
        BoardGrid *grid = area->board()->grid();
        QTRY_VERIFY(grid->lastPaintedCards() >= 4);
        QTRY_COMPARE_WITH_TIMEOUT(grid->pendingCovers(), 0, 30000);
        QVERIFY(grid->coverFor(huge).isNull());
        QVERIFY(grid->coverFor(tiny).isNull());
        const QImage still = grid->coverFor(costly);
        QVERIFY(!still.isNull());
        QCOMPARE(still.width(), still.height()); // the first frame of the square screen
        const QImage scaled = grid->coverFor(big);
        QVERIFY(!scaled.isNull());
        QCOMPARE(qRound(scaled.width() * 3.0 / scaled.height()), 4);
        // Every decoding ran off the main thread.
        const media::DecodeCounts decoded = media::decodeCounts();
        QCOMPARE(decoded.onMainThread, decodedBefore.onMainThread);
        QVERIFY(decoded.elsewhere > decodedBefore.elsewhere);
        // The placeholder is drawn where a refused cover would be: the
        // image area of the first card is not the green of any picture.
        QTest::qWait(50);
        const QImage shown = grid->viewport()->grab().toImage();
        const QRectF cardImage = BoardCardPainter::imageRect(grid->geometry().card, 16.0 / 9.0)
                                     .translated(grid->cardRect(0).topLeft());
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
        QVERIFY(qint64(full.width()) * full.height() * 4 <= 8ll * 1024 * 1024);
        QVERIFY(full.width() >= 600);
    }
};

QTEST_MAIN(TestShotAreaView)
#include "tst_shotareaview.moc"
