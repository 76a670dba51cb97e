// One product name wherever a person reads it, through the application's
// own start-up steps and main window against the local backend
// (KORVANA_TEST_NEEDS_BACKEND): the name the desktop shows for every
// window, the window title, the application menu, the message boxes, the
// desktop entry, the settings' about page and the documents the exports
// write. The internal name stays where only the machine reads it. The
// settings name no other system than this one.

#include "app/MainWindowHarness.h"
#include "support/PdfText.h"

#include "app/DesktopIntegration.h"
#include "app/KorvanaApp.h"
#include "auth/widgets/AuthContentScroll.h"
#include "export/ExportSnapshot.h"
#include "export/StoryboardPdf.h"
#include "foundation/AppInfo.h"
#include "foundation/Localization.h"
#include "model/ShootDay.h"
#include "settings/SettingsSection.h"
#include "settings/widgets/SettingsView.h"
#include "window/widgets/Overlays.h"
#include "shootdays/callsheet/CallSheetPDF.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace apptest;
using foundation::AppLanguage;
using foundation::LanguagePreferences;

namespace {

const QString kBrand = QStringLiteral("Velotide");
// The footer the exported documents carry.
const QString kFooter = QStringLiteral("Velotide · Korvana");

// Texts a person reads in the application's visible widgets and windows
// that name the product otherwise than by its brand, in any case (the
// about page's web site included: its host is read as a name too).
QStringList otherNames()
{
    QStringList out;
    const auto check = [&out](const QString &where, const QString &text) {
        if (text.contains(QLatin1String("Korvana"), Qt::CaseInsensitive))
            out << QStringLiteral("%1: \"%2\"").arg(where, text);
    };
    for (QWidget *w : QApplication::allWidgets()) {
        if (!w->isVisible())
            continue;
        if (w->isWindow())
            check(QStringLiteral("window title"), w->windowTitle());
        if (auto *l = qobject_cast<QLabel *>(w))
            check(QStringLiteral("label"), l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            check(QStringLiteral("button"), b->text());
        check(QStringLiteral("tooltip"), w->toolTip());
    }
    return out;
}

// Every menu title and command of the menu bar, submenus included.
QStringList menuTexts(QMenuBar *bar)
{
    QStringList out;
    std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &actions) {
        for (QAction *a : actions) {
            out << a->text();
            if (a->menu())
                walk(a->menu()->actions());
        }
    };
    walk(bar->actions());
    return out;
}

QString pdfCreator(const QString &path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(30000))
        return QStringLiteral("<pdfinfo failed>");
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Creator:\\s*(.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The document names the product by its brand only: its creator, and its
// footer on every page as the exports write it.
void checkDocument(const QString &path, int pages)
{
    QCOMPARE(pdfCreator(path), kBrand);
    const QString text = testsupport::pdfText(path);
    QVERIFY2(text.count(kFooter) >= pages, qPrintable(text));
    QString rest = text;
    rest.remove(kFooter);
    QVERIFY2(!rest.contains(QLatin1String("Korvana"), Qt::CaseInsensitive), qPrintable(text));
}

} // namespace

class TestProductName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        app::nameApplication();
    }

    void cleanup() { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); }

    // The desktop shows the brand for every window of the application; the
    // folders and the desktop file keep the internal name.
    void applicationNames()
    {
        QCOMPARE(foundation::productName(), kBrand);
        QCOMPARE(QGuiApplication::applicationDisplayName(), kBrand);
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Korvana"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("korvana"));
    }

    // Signed out, the sign-in screen under the same window title: the
    // brand and no other name (runs before any test signs in).
    void signInScreen()
    {
        MainWindowHarness h(false);
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window));
        QCOMPARE(h.window->windowTitle(), kBrand);
        QTRY_VERIFY([&] {
            for (QLabel *l : h.window->findChildren<QLabel *>())
                if (l->isVisible() && l->text() == kBrand)
                    return true;
            return false;
        }());
        const QStringList found = otherNames();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        // The credit under the artwork is painted, not a label: every
        // artwork's credit names the studio by the brand too.
        for (const auth::LoginArt &art : auth::LoginArt::table())
            QVERIFY2(!art.artist.contains(QLatin1String("Korvana")), qPrintable(art.artist));
    }

    // The window, its menus, the about page and whatever else shows: the
    // brand and no other name, in every interface language.
    void mainWindow_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("zh-Hans") << int(AppLanguage::Simplified);
        QTest::newRow("zh-Hant") << int(AppLanguage::Traditional);
        QTest::newRow("en") << int(AppLanguage::English);
    }
    void mainWindow()
    {
        QFETCH(int, language);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        QCOMPARE(h.window->windowTitle(), kBrand);
        QMenuBar *bar = h.window->findChild<QMenuBar *>();
        QVERIFY(bar);
        QVERIFY(!bar->actions().isEmpty());
        QCOMPARE(bar->actions().first()->text(), kBrand);
        const QStringList menus = menuTexts(bar);
        for (const QString &text : menus)
            QVERIFY2(!text.contains(QLatin1String("Korvana")), qPrintable(text));
        QStringList found = otherNames();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

        h.controller()->openSettings(settings::SettingsSection::About);
        QLabel *name = nullptr;
        QTRY_VERIFY([&] {
            for (QLabel *l : h.window->findChildren<QLabel *>())
                if (l->isVisible() && l->text() == kBrand)
                    name = l;
            return name != nullptr;
        }());
        found = otherNames();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        // The site row names the product's site.
        QVERIFY([&] {
            for (QLabel *l : h.window->findChildren<QLabel *>())
                if (l->isVisible() && l->text() == QLatin1String("velotide.cn"))
                    return true;
            return false;
        }());
        h.controller()->setShowSettings(false);
    }

    // The settings, page by page, name no other system than the one they
    // run on: the appearance page's note on following the system speaks of
    // the system's appearance, in every interface language.
    void settingsNameNoOtherSystem_data() { mainWindow_data(); }
    void settingsNameNoOtherSystem()
    {
        QFETCH(int, language);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        const auto shownTexts = [&h] {
            QStringList out;
            for (QWidget *w : h.window->findChildren<QWidget *>()) {
                if (!w->isVisible())
                    continue;
                if (auto *l = qobject_cast<QLabel *>(w))
                    out << l->text();
                if (auto *b = qobject_cast<QAbstractButton *>(w))
                    out << b->text();
                out << w->toolTip();
            }
            return out;
        };
        for (settings::SettingsSection section : settings::settingsSection::allCases()) {
            h.controller()->openSettings(section);
            settings::SettingsView *view = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((view = h.root()->settingsLayer()->view()) && view->isVisible()
                                         && view->section() == section && view->currentPage(),
                                     20000);
            if (section == settings::SettingsSection::Appearance) {
                // The note under the choice, naming the choice it explains.
                QTRY_VERIFY([&] {
                    for (QLabel *l : view->currentPage()->findChildren<QLabel *>())
                        if (l->isVisible() && l->text().contains(foundation::L("跟随系统")) && l->text().size() > 12)
                            return true;
                    return false;
                }());
            }
            for (const QString &text : shownTexts())
                QVERIFY2(!text.contains(QLatin1String("macOS"), Qt::CaseInsensitive),
                         qPrintable(QStringLiteral("page %1: \"%2\"").arg(int(section)).arg(text)));
        }
        h.controller()->setShowSettings(false);
    }

    // The box that says the local data cannot be opened is titled with the brand.
    void messageBox()
    {
        std::unique_ptr<QMessageBox> box(app::storeFailureBox(QStringLiteral("disk")));
        QCOMPARE(box->windowTitle(), kBrand);
        QVERIFY(box->text().endsWith(QStringLiteral("disk")));
    }

    // The launcher lists the application under the brand and starts the
    // binary of its internal name.
    void desktopEntry()
    {
        const QStringList lines = app::DesktopIntegration::desktopEntry(QStringLiteral("/usr/bin/korvana")).split(u'\n');
        QVERIFY(lines.contains(QStringLiteral("Name=Velotide")));
        for (const QString &line : lines)
            if (!line.startsWith(QLatin1String("Exec=")) && !line.startsWith(QLatin1String("Icon="))
                && !line.startsWith(QLatin1String("MimeType=")))
                QVERIFY2(!line.contains(QLatin1String("Korvana"), Qt::CaseInsensitive), qPrintable(line));
    }

    // The storyboard PDF and the call sheet PDF carry the brand as their
    // creator and the footer on every page.
    void documents()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        model::Project *p = h.project(QStringLiteral("Harbour"), {QStringLiteral("Waves"), QStringLiteral("Gulls")});
        auto *day = new model::ShootDay(QDateTime::currentDateTime().addDays(1), 1);
        day->setProject(p);
        day->setNeedsSync(true);
        h.store()->insert(day);
        QVERIFY(!h.store()->save());
        QTemporaryDir dir;

        const QString callSheet = dir.filePath(QStringLiteral("call.pdf"));
        QVERIFY(shootdays::callsheet::CallSheetPDF::write(*p, *day, callSheet));
        checkDocument(callSheet, 1);

        const QString storyboard = dir.filePath(QStringLiteral("board.pdf"));
        exporting::StoryboardPdfOptions options;
        options.exportTime = QDateTime::currentDateTime();
        const exporting::StoryboardSnapshot snapshot = exporting::StoryboardSnapshot::capture(*p, p->orderedShots(), false);
        QVERIFY(exporting::drawStoryboardPdf(snapshot, storyboard, options));
        checkDocument(storyboard, 1);
    }
};

QTEST_MAIN(TestProductName)
#include "tst_productname.moc"
