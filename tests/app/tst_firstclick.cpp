// The first click after a sheet or dialog closes (KORVANA_TEST_NEEDS_BACKEND):
// in the application's main window, the settings closed with Escape, the
// save dialog of a PDF export closed, the client review closed. Each time
// the window is the active one again with the keyboard in it (not in what
// closed), and one click, sent to the window where a person clicks, takes
// effect.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QScrollArea>
#include <QTest>

#include "app/MainWindowHarness.h"

#include "export/ShareSheetController.h"
#include "export/widgets/ExportDialogs.h"
#include "export/widgets/ShareSheet.h"
#include "projects/widgets/ProjectCard.h"
#include "projects/widgets/ProjectLibrary.h"
#include "review/ClientReviewSheetController.h"
#include "review/widgets/ClientReviewSheet.h"
#include "settings/widgets/SettingsView.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/Sheets.h"
#include "window/widgets/Overlays.h"
#include "workspace/AuthoringMode.h"
#include "workspace/widgets/ShotArea.h"

using apptest::MainWindowHarness;

namespace {

// One click where a person clicks: sent to the window at that point, so
// that whatever lies over the target there takes it.
void clickAt(QWidget *window, QWidget *target, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1))
        at = target->rect().center();
    const QPoint inWindow = target->mapTo(window, at);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
}

bool inside(const QWidget *area, const QWidget *w)
{
    return w && area && (w == area || area->isAncestorOf(w));
}

} // namespace

class TestFirstClick : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowHarness> m_h;

    window::RootController *c() const { return m_h->controller(); }

    // The window is the active one again, the keyboard in it and not in
    // `gone` (what just closed).
    void verifyWindowActiveAgain(const QWidget *gone)
    {
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(m_h->window));
        QVERIFY(!inside(gone, QApplication::focusWidget()));
        if (QWidget *f = QApplication::focusWidget()) {
            QCOMPARE(f->window(), static_cast<QWidget *>(m_h->window));
            // On something in sight, where a person sees what they type.
            QVERIFY2(!f->visibleRegion().isEmpty(), qPrintable(f->objectName()));
        }
    }

    projects::ProjectCard *cardOf(model::Project *p)
    {
        c()->setSelectedProject(nullptr);
        c()->setLanding(window::Landing::Library);
        projects::ProjectCard *card = nullptr;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            auto *lib = m_h->root()->findChild<projects::ProjectLibrary *>();
            if (lib && lib->isVisible() && (card = lib->cardFor(p)) && card->isVisible()) {
                lib->scrollArea()->ensureWidgetVisible(card);
                return card;
            }
            QTest::qWait(50);
        }
        return nullptr;
    }

    // The card of a project where the library shows it now (the grid
    // follows the projects' order, which a sync may change meanwhile).
    projects::ProjectCard *shownCard(model::Project *p)
    {
        auto *lib = m_h->root()->findChild<projects::ProjectLibrary *>();
        projects::ProjectCard *card = lib ? lib->cardFor(p) : nullptr;
        if (card)
            lib->scrollArea()->ensureWidgetVisible(card);
        return card;
    }

    workspace::ShotArea *openArea(model::Project *p)
    {
        c()->openProject(p);
        c()->setMode(workspace::AuthoringMode::Table);
        workspace::ShotArea *area = nullptr;
        QElapsedTimer t;
        t.start();
        while (!(area = qobject_cast<workspace::ShotArea *>(m_h->root()->detail()->current())) && t.elapsed() < 20000)
            QTest::qWait(20);
        return area;
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        exporting::installExportSaveDialog();
        m_h = std::make_unique<MainWindowHarness>();
        QVERIFY(m_h->showWorkspace());
        QVERIFY(QTest::qWaitForWindowActive(m_h->window));
        // The window's first moments: the warm-up of its text fields holds
        // the keyboard briefly, out of sight.
        auto *warmup = m_h->root()->findChild<QWidget *>(QStringLiteral("warmupField"));
        QVERIFY(warmup);
        QTRY_VERIFY(!warmup->hasFocus());
    }

    void cleanupTestCase() { m_h.reset(); }

    // Settings opened from the window and closed with Escape pressed where
    // the keyboard is; then one click on a project card opens the project.
    void cardAfterSettingsClosedWithEscape()
    {
        model::Project *p = m_h->project(QStringLiteral("设置之后"), {QStringLiteral("一")});
        projects::ProjectCard *card = cardOf(p);
        QVERIFY(card);
        c()->setShowSettings(true);
        auto *layer = m_h->root()->findChild<window::SettingsLayer *>();
        QVERIFY(layer);
        QTRY_VERIFY(layer->view() && layer->view()->isVisible());
        QPointer<settings::SettingsView> view = layer->view();
        QTest::keyClick(apptest::focusOr(m_h->window), Qt::Key_Escape);
        QVERIFY(!c()->showSettings());
        verifyWindowActiveAgain(view);
        QVERIFY((card = shownCard(p)));
        clickAt(m_h->window, card);
        QTRY_COMPARE(c()->selectedProject(), p);
    }

    // Settings left while typing in one of its fields, by a click on the
    // dimmed backdrop: the keyboard leaves the fading panel at once, and one
    // click on a project card opens the project.
    void cardAfterSettingsLeftFromAField()
    {
        model::Project *p = m_h->project(QStringLiteral("资料之后"), {QStringLiteral("一")});
        projects::ProjectCard *card = cardOf(p);
        QVERIFY(card);
        c()->setShowSettings(true);
        auto *layer = m_h->root()->findChild<window::SettingsLayer *>();
        QVERIFY(layer);
        QTRY_VERIFY(layer->view() && layer->view()->isVisible());
        QPointer<settings::SettingsView> view = layer->view();
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = [&]() -> QLineEdit * {
            for (QLineEdit *e : view->findChildren<QLineEdit *>())
                if (e->isVisible() && e->isEnabled() && !e->visibleRegion().isEmpty())
                    return e;
            return nullptr;
        }()));
        clickAt(m_h->window, field);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field));

        clickAt(m_h->window, layer, QPoint(4, layer->height() - 4));
        QVERIFY(!c()->showSettings());
        verifyWindowActiveAgain(view);
        QVERIFY((card = shownCard(p)));
        clickAt(m_h->window, card);
        QTRY_COMPARE(c()->selectedProject(), p);
    }

    // The PDF export's save dialog, closed without saving; then one click on
    // the share sheet's "客户审阅" opens the client review; closed with
    // "完成", then Escape closes the share sheet and one click on the
    // "分镜板" tab switches the mode.
    void clicksAfterTheSaveDialogAndTheClientReview()
    {
        model::Project *p = m_h->project(QStringLiteral("导出之后"), {QStringLiteral("一")});
        workspace::ShotArea *area = openArea(p);
        QVERIFY(area);
        c()->setShowShare(true);
        exporting::ShareSheet *share = nullptr;
        QTRY_VERIFY((share = apptest::findShown<exporting::ShareSheet>()));
        QTRY_VERIFY(share->exportRow(1) && share->exportRow(1)->isVisible());

        clickAt(m_h->window, share->exportRow(1)); // "导出 PDF 分镜表"
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = apptest::findShown<QFileDialog>()));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(dialog));
        QTest::keyClick(apptest::focusOr(dialog), Qt::Key_Escape);
        QTRY_VERIFY(!apptest::findShown<QFileDialog>());
        verifyWindowActiveAgain(nullptr);
        QVERIFY(inside(m_h->root()->sheetPresenter()->layerOf(m_h->root()->sheetPresenter()->stack().last().id),
                       QApplication::focusWidget()));

        QTRY_VERIFY(share->reviewButton()->isEnabled());
        // Scrolled into the card first, as a person scrolls to it.
        for (QWidget *w = share; w; w = w->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
                scroll->ensureWidgetVisible(share->reviewButton());
                break;
            }
        QTRY_VERIFY(share->reviewButton()->visibleRegion().boundingRect().height() >= 12);
        clickAt(m_h->window, share->reviewButton(), share->reviewButton()->visibleRegion().boundingRect().center());
        review::ClientReviewSheet *reviewSheet = nullptr;
        QTRY_VERIFY((reviewSheet = apptest::findShown<review::ClientReviewSheet>()));
        QPointer<review::ClientReviewSheet> gone(reviewSheet);
        QTRY_VERIFY(!reviewSheet->controller()->isBusy());
        clickAt(m_h->window, reviewSheet->doneButton());
        QTRY_VERIFY(!apptest::findShown<review::ClientReviewSheet>());
        verifyWindowActiveAgain(gone);

        QTest::keyClick(apptest::focusOr(m_h->window), Qt::Key_Escape);
        QTRY_VERIFY(!apptest::findShown<exporting::ShareSheet>());
        verifyWindowActiveAgain(nullptr);
        QCOMPARE(c()->mode(), workspace::AuthoringMode::Table);
        auto *tabs = area->tabBar();
        clickAt(m_h->window, tabs, tabs->tabRect(1).center().toPoint());
        QTRY_COMPARE(c()->mode(), workspace::AuthoringMode::Board);
    }
};

QTEST_MAIN(TestFirstClick)
#include "tst_firstclick.moc"
