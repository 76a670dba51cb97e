/*
 * Drives a ShotBatchBar through a ShotBatchController and reads back its labels, sizes, pixels,
 * menus and dialog. A test builds its shots with project(), picks them by remote id through
 * setSelection on the controller, and then looks at the bar, which follows the controller and the
 * shots. Requests for changes end in an Ops object, which mostly just notes them. The store, the
 * language and the appearance are shared by all tests, so the store is opened once before the
 * first project is made, and the language and appearance are put back after each test.
 */
#include <QTest>

#include "support/InspectionImage.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/columns/widgets/BatchBar.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "support/TestSupport.h"
#include "ui/controls/StatusChip.h"
#include "ui/controls/TextField.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;
using namespace model;

namespace {
// Notes the name of an operation in calls instead of carrying it out, so that a test can tell
// which one the controller asked for. Two methods differ: setStatus also changes the shot, and
// copyShots adds nothing to calls.
struct Ops : ShotBatchOperations
{
    QStringList calls;
    // The status really changes here, because the chip test expects the bar to show the new status
    // after applyStatus.
    void setStatus(Shot *s, ShotStatus st) override { s->setStatus(st); calls << "status"; }
    void changeTags(const QList<Shot *> &, const QStringList &, const QStringList &) override { calls << "tags"; }
    void deleteShots(const QList<Shot *> &) override { calls << "delete"; }
    void moveShots(const QList<Shot *> &, Project *, const ShotMoveTarget &) override { calls << "move"; }
    // Hands the given shots back as the copies, so no Shot is made and the project keeps its size.
    // With three shots selected the result has three entries, which is the number the notice tests
    // expect.
    QList<Shot *> duplicateShots(const QList<Shot *> &s, Project *) override { calls << "dup"; return s; }
    void copyShots(const QList<Shot *> &s, Project *, std::function<void(int, const QString &)> done) override
    {
        // Runs the callback before copyShots returns, with the full count, so there is no wait for
        // a copy to finish.
        done(int(s.size()), QString());
    }
};

// True as soon as one pixel of the area is within the tolerance on red, green and blue separately;
// alpha is not compared. For QColor(255, 107, 97) and a tolerance of 12, red must be 243 to 255,
// green 95 to 119 and blue 85 to 109. The area is read in pixels of the image.
bool hasNear(const QImage &img, const QRect &area, const QColor &c, int tolerance)
{
    // QRect::right() and bottom() are the last column and row inside the rectangle, so the loops
    // need <= to reach them.
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance
                && std::abs(p.blue() - c.blue()) <= tolerance)
                return true;
        }
    return false;
}
} // namespace

// The bar's items and their rights, its fixed width for one and two digits,
// colours, menus, the move-to dialog and the notice; pictures in both
// appearances and three languages.
class TestBatchBar : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first: the store goes away before the directory
    // holding its database file is deleted.
    std::unique_ptr<store::Store> m_store;

    // Makes a project in the store with the given number of shots, numbered from "1" while their
    // order starts at 0. For 12 shots the last has order 11 and number "12". The store must
    // already exist, and callers do not delete the result.
    Project *project(int shots)
    {
        auto *p = new Project("片子", ProjectType::film, ProjectOrientation::landscape, {}, std::nullopt,
                              QDateTime::currentDateTimeUtc());
        // Only the project is inserted by hand; the shots are tied to it through setProject below.
        m_store->insert(p);
        for (int i = 0; i < shots; ++i) {
            Shot::Values v;
            v.order = i;
            v.shotNumber = QString::number(i + 1);
            // Even indexes are pending and odd ones shot, so a project of two or more starts with
            // mixed statuses. Tests that need one common status set it themselves.
            v.status = i % 2 ? ShotStatus::shot : ShotStatus::pending;
            (new Shot(v))->setProject(p);
        }
        return p;
    }
    // The controller selects by remote id rather than by pointer, so tests turn their shots into
    // ids here. An empty list gives an empty set.
    static QSet<QUuid> ids(const QList<Shot *> &shots)
    {
        QSet<QUuid> out;
        for (Shot *s : shots)
            out.insert(s->remoteId());
        return out;
    }

private Q_SLOTS:
    // Test mode is switched on before the store is opened, so that standard paths asked for later
    // point to test locations and not to the user's own.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting("light");
        m_store = std::make_unique<store::Store>();
        // openModelStore gives something that tests as true when it fails, hence the negation. The
        // file lies in the temporary directory and starts out new on each run.
        QVERIFY(!openModelStore(*m_store, m_dir.filePath("bar.sqlite")));
    }
    // Qt Test runs this after each test, also after one that stopped at a failed check, so a
    // language or appearance set in a test does not reach the next.
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting("light");
    }

    // Compares the bar's width for 1 and for 12 selected shots, then follows the chip and the
    // count as the shots change.
    void widthHoldsForOneAndTwoDigits()
    {
        Project *p = project(12);
        for (Shot *s : p->orderedShots())
            s->setStatus(ShotStatus::shot); // the same chip in both cases
        Ops ops;
        ShotBatchController c(p, &ops);
        ShotBatchBar bar(&c);
        c.setSelection({p->orderedShots().first()->remoteId()});
        // The bar is not shown in this test, so no layout pass sets its width; adjustSize has to
        // come before each reading.
        bar.adjustSize();
        QCOMPARE(bar.countLabel()->text(), QStringLiteral("已选 1 项"));
        const int one = bar.width();
        c.setSelection(ids(p->orderedShots()));
        bar.adjustSize();
        QCOMPARE(bar.countLabel()->text(), QStringLiteral("已选 12 项"));
        // The label has gained a digit but the width must be the same, so the bar does not jump
        // while shots are being checked.
        QCOMPARE(bar.width(), one);
        QCOMPARE(bar.statusChip()->status(), std::optional<ShotStatus>(ShotStatus::shot));
        p->orderedShots().first()->setStatus(ShotStatus::pending);
        // The first shot has just become pending and the second is still shot. Two different
        // statuses leave the chip without one, so status() is empty.
        c.setSelection(ids(p->orderedShots().mid(0, 2)));
        QVERIFY(!bar.statusChip()->status()); // mixed
        // Picking a status for all shows it on the chip.
        c.applyStatus(ShotStatus::reshoot);
        // Polled rather than compared at once, since the chip may catch up only when the event
        // loop runs.
        QTRY_COMPARE(bar.statusChip()->status(), std::optional<ShotStatus>(ShotStatus::reshoot));
        // A checked shot deleted elsewhere leaves the count.
        m_store->remove(p->orderedShots().first());
        // Two shots were selected and one has been removed from the store, so the count falls to 1
        // without another setSelection.
        QTRY_COMPARE(bar.countLabel()->text(), QStringLiteral("已选 1 项"));
    }

    // Lowers the permission while the bar is on screen and checks which items go, which stay, and
    // what a click on one that stays does.
    void itemsFollowTheRights()
    {
        Project *p = project(2);
        Ops ops;
        ShotBatchController c(p, &ops);
        c.setSelection(ids(p->orderedShots()));
        ShotBatchBar bar(&c);
        bar.show();
        // isVisible() is true only when the parents are shown too, so the bar must be on screen
        // before its buttons are asked.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(bar.tagsButton()->isVisible() && bar.moveButton()->isVisible() && bar.copyButton()->isVisible());
        const int wide = bar.sizeHint().width();
        c.setPermission(PermissionLevel::canChangeStatus);
        QVERIFY(!bar.tagsButton()->isVisible() && !bar.moveButton()->isVisible() && !bar.copyButton()->isVisible());
        QVERIFY(bar.deleteButton()->isVisible() && bar.doneButton()->isVisible() && bar.statusChip()->isVisible());
        // The hidden buttons must give up their room; otherwise the bar would keep gaps where they
        // stood.
        QVERIFY(bar.sizeHint().width() < wide);
        int denied = 0;
        c.setOnDenied([&] { ++denied; });
        // Delete stays visible without the right to use it. The click reaches the denied handler
        // once and the two shots remain selected.
        QTest::mouseClick(bar.deleteButton(), Qt::LeftButton);
        QCOMPARE(denied, 1);
        QCOMPARE(c.selection().size(), 2);
        // Manage mode is switched on first so that the click on Done has something to end.
        c.setManageMode(true);
        QTest::mouseClick(bar.doneButton(), Qt::LeftButton);
        QVERIFY(!c.isManageMode());
    }

    void barColours_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    // Samples single pixels of the grabbed bar, once for each appearance. The appearance is set
    // before the bar is built.
    void barColours()
    {
        QFETCH(QString, appearance);
        ui::Theme::setAppearanceSetting(appearance);
        Project *p = project(3);
        Ops ops;
        ShotBatchController c(p, &ops);
        c.setSelection(ids(p->orderedShots()));
        ShotBatchBar bar(&c);
        bar.adjustSize();
        const QImage img = bar.grab().toImage();
        const QRectF r = bar.barRect();
        // The widget is 28 taller than the bar painted in it. The difference leaves room for the
        // shadow, so positions are taken from barRect() and not from the widget's edges.
        QCOMPARE(r.height(), bar.height() - 28.0);
        // The bar's fill between the count and the divider.
        const QPoint fill(int(r.left()) + 6, int(r.center().y()));
        // rgb() reports full opacity whatever the alpha is, so this compares the colour alone.
        QCOMPARE(img.pixelColor(fill).rgb(), ui::Theme::accent().rgb());
        // Shadow below the bar: darker than nothing, strongest under it.
        QVERIFY(img.pixelColor(int(r.center().x()), int(r.bottom()) + 4).alpha() > 0);
        // The corner lies outside bar and shadow and must stay fully transparent, or a box would
        // show around the bar.
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
        // Delete in its fixed red, the other buttons in onAccent.
        QCOMPARE(bar.deleteButton()->foreground(), QColor(255, 107, 97));
        QCOMPARE(bar.doneButton()->foreground(), ui::Theme::onAccent());
        const QRect del = bar.deleteButton()->geometry();
        // The tolerance allows for smoothed edges of the glyph. The next check uses a wider 40
        // because it looks for absence: no pixel of Done may come even roughly near the red, which
        // makes it the stricter test.
        QVERIFY(hasNear(img, del, QColor(255, 107, 97), 12));
        QVERIFY(!hasNear(img, bar.doneButton()->geometry(), QColor(255, 107, 97), 40));
    }

    // Opens two menus in turn, then sends the move-to dialog first a number that fails and then
    // one that works.
    void menusAndMoveToDialog()
    {
        Project *p = project(10);
        Ops ops;
        ShotBatchController c(p, &ops);
        c.setSelection({p->orderedShots().at(2)->remoteId()});
        QWidget window;
        window.resize(700, 300);
        // The window is the bar's parent and deletes it. The window is declared after the
        // controller, so the bar is gone before the controller it uses.
        auto *bar = new ShotBatchBar(&c, {}, &window);
        bar->move(40, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(bar->moveButton(), Qt::LeftButton);
        QVERIFY(bar->menu()->root());
        // Clicked while the first menu is still open, to show that a menu is there after the
        // change as well.
        QTest::mouseClick(bar->copyButton(), Qt::LeftButton); // the other menu replaces it
        QVERIFY(bar->menu()->root());

        bar->menu()->closeAll();
        c.openMoveTo();
        QVERIFY(bar->moveToPopover()->isPresented());
        // The dialog is looked up in the popover's panel, so openMoveTo has to come first.
        auto *dialog = bar->moveToPopover()->controller()->panel()->findChild<MoveToDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->errorLabel()->isHidden());
        // Shot numbers run from 1 to 10, so "0" matches none. The error appears and the popover
        // stays open for another try.
        c.setMoveToText("0");
        QTest::mouseClick(dialog->moveButton(), Qt::LeftButton);
        QVERIFY(!dialog->errorLabel()->isHidden());
        QVERIFY(bar->moveToPopover()->isPresented());
        dialog->field()->setText("5");
        dialog->field()->setTextBinding(dialog->field()->textBinding());
        // The controller gets the text directly as well, so the click acts on "5", the number of
        // the shot at index 4.
        c.setMoveToText("5");
        QTest::mouseClick(dialog->moveButton(), Qt::LeftButton);
        // A single entry also proves that the failed try with "0" did not reach the operations.
        QCOMPARE(ops.calls, QStringList{"move"});
        QVERIFY(!bar->moveToPopover()->isPresented());
    }

    // The move-to dialog follows a language chosen while it shows.
    void moveToDialogFollowsTheLanguage()
    {
        Project *p = project(10);
        Ops ops;
        ShotBatchController c(p, &ops);
        c.setSelection({p->orderedShots().at(2)->remoteId()});
        QWidget window;
        window.resize(700, 300);
        auto *bar = new ShotBatchBar(&c, {}, &window);
        bar->move(40, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        c.openMoveTo();
        auto *dialog = bar->moveToPopover()->controller()->panel()->findChild<MoveToDialog *>();
        QVERIFY(dialog);
        c.setMoveToText("0");
        // Confirmed through the controller instead of the button. The error must be showing before
        // the language changes, so that its text is put to the test too.
        c.confirmMoveTo();
        QVERIFY(!dialog->errorLabel()->isHidden());
        QStringList texts;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            texts << l->text();
        // The joined texts appear in the failure message, which shows what the dialog contained
        // instead.
        QVERIFY2(texts.contains(QStringLiteral("移到指定镜号之前")), qPrintable(texts.join(u'|')));

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // Lets queued updates run before the labels are read again.
        QCoreApplication::processEvents();
        texts.clear();
        for (QLabel *l : dialog->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY2(texts.contains(L("移到指定镜号之前")), qPrintable(texts.join(u'|')));
        // L() looks up the same key the dialog uses, so the check above would also pass with no
        // translation at all. This line, and the similar ones below, make sure the English text
        // differs.
        QVERIFY(L("移到指定镜号之前") != QStringLiteral("移到指定镜号之前"));
        QCOMPARE(dialog->errorLabel()->text(), L("没有这个镜号"));
        QVERIFY(dialog->errorLabel()->text() != QStringLiteral("没有这个镜号"));
        QCOMPARE(dialog->moveButton()->text(), L("移动"));
        QCOMPARE(dialog->field()->placeholderText(), L("镜号，如 5"));
        QVERIFY(dialog->field()->placeholderText() != QStringLiteral("镜号，如 5"));
    }

    void noticeShowsInTheBar()
    {
        Project *p = project(3);
        Ops ops;
        ShotBatchController c(p, &ops);
        c.setSelection(ids(p->orderedShots()));
        ShotBatchBar bar(&c);
        bar.adjustSize();
        // Taken before the notice appears, as the width to compare with afterwards.
        const int before = bar.width();
        QVERIFY(bar.noticeLabel()->isHidden());
        // Ops answers at once, so the notice can be checked without waiting.
        c.duplicateHere();
        QVERIFY(!bar.noticeLabel()->isHidden());
        QCOMPARE(bar.noticeLabel()->text(), QStringLiteral("已复制 3 个镜头"));
        bar.adjustSize();
        QVERIFY(bar.width() > before);
        // The notice goes away by itself. The check polls and ends as soon as the label is hidden;
        // 30 seconds is just the limit.
        QTRY_VERIFY_WITH_TIMEOUT(bar.noticeLabel()->isHidden(), 30000);
    }

    // The notice shown speaks a language chosen while it shows.
    void noticeFollowsTheLanguage()
    {
        // Restores the language however the test is left, including the early return of a failed
        // check.
        const auto restore = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
        Project *p = project(3);
        Ops ops;
        ShotBatchController c(p, &ops);
        c.setSelection(ids(p->orderedShots()));
        ShotBatchBar bar(&c);
        c.duplicateHere();
        QCOMPARE(bar.noticeLabel()->text(), QStringLiteral("已复制 3 个镜头"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(bar.noticeLabel()->text(), Ln("已复制 %lld 个镜头", 3));
        // Without this the comparison above could pass on an untranslated text, because both sides
        // would be the same Chinese string.
        QVERIFY2(!bar.noticeLabel()->text().contains(QStringLiteral("镜头")), qPrintable(bar.noticeLabel()->text()));
        QVERIFY(!bar.noticeLabel()->isHidden());
    }

    // A notice longer than the list leaves room for wraps within that room
    // (the bar grows taller), so that no end of the bar is cut off.
    void longNoticeWrapsWithinTheList()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        Project *p = project(12);
        Ops ops;
        ShotBatchController c(p, &ops);
        c.setSelection(ids(p->orderedShots().mid(0, 3)));
        QWidget list;
        list.resize(800, 300);
        auto *bar = new ShotBatchBar(&c, {}, &list);
        list.show();
        bar->adjustSize();
        // Height with no notice, the measure for whether the long one has wrapped.
        const int plain = bar->height();
        c.showNotice(QStringLiteral("Copied 3 shots to \u201cHarbor at night \u2013 the long director's cut\u201d "
                                    "(2 hidden by the filter)"));
        bar->adjustSize();
        // The list is 800 wide, so the bar may take at most 768.
        QVERIFY2(bar->width() <= list.width() - 32, qPrintable(QString::number(bar->width())));
        QVERIFY(bar->height() > plain);
        // Only direct children are checked: their geometry is in the bar's own coordinates, as
        // barRect() is. Hidden items are skipped, since they take no part in the layout.
        for (QWidget *w : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isHidden())
                QVERIFY2(bar->barRect().contains(QRectF(w->geometry())), qPrintable(w->metaObject()->className()));
        }
    }

    // Two appearances times three languages give six rows. The row name, such as "dark-en", also
    // ends up in the picture's file name.
    void pictures_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        for (const QString &a : {QStringLiteral("light"), QStringLiteral("dark")}) {
            QTest::newRow(qPrintable(a + "-zh_Hans")) << a << int(AppLanguage::Simplified);
            QTest::newRow(qPrintable(a + "-zh_Hant")) << a << int(AppLanguage::Traditional);
            QTest::newRow(qPrintable(a + "-en")) << a << int(AppLanguage::English);
        }
    }
    void pictures()
    {
        QFETCH(QString, appearance);
        QFETCH(int, language);
        ui::Theme::setAppearanceSetting(appearance);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        Project *p = project(12);
        Ops ops;
        ShotBatchController c(p, &ops);
        c.setSelection(ids(p->orderedShots().mid(0, 3)));
        ShotBatchBar bar(&c);
        // Brings up the notice so that it is in the picture, then adjustSize makes room for it
        // before the image is sized.
        c.duplicateHere();
        bar.adjustSize();
        // A backdrop like the shot list's, so that the shadow shows.
        QImage img(bar.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(ui::Theme::background());
        QPainter painter(&img);
        // With DrawChildren alone the widget's window background is left out, so the colour filled
        // in above stays visible around the bar and under its shadow.
        bar.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        // The painter has to finish before the image is saved.
        painter.end();
        QVERIFY(testsupport::saveInspection(img, QStringLiteral("/batchbar_") + QTest::currentDataTag() + ".png"));
        // Every item inside the bar.
        for (QWidget *w : bar.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isHidden())
                QVERIFY2(bar.barRect().contains(QRectF(w->geometry())), qPrintable(w->metaObject()->className()));
        }
    }
};

QTEST_MAIN(TestBatchBar)
#include "tst_batchbar.moc"
