#include "app/AppMain.h"
#include "app/MainWindow.h"

#include "app/AppFolders.h"
#include "app/AppIcon.h"
#include "app/DesktopIntegration.h"
#include "app/KorvanaApp.h"
#include "app/Logging.h"
#include "auth/widgets/AuthGate.h"
#include "backend/AuthService.h"
#include "app/UpdaterModel.h"
#include "settings/widgets/AboutPage.h"
#include "foundation/SoftwareUpdater.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "export/widgets/ExportDialogs.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/ProcessMemory.h"
#include "foundation/ScratchFile.h"
#include "foundation/Settings.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <memory>

using namespace auth;
using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace app {

int run(int argc, char **argv)
{
    foundation::keepFreedMemoryInProcess();

    QApplication app(argc, argv);
    app::nameApplication();
    QApplication::setWindowIcon(AppIcon::icon());

    // From here on a termination signal quits as the Quit command does (a
    // launch that is handing over still exits on its own).
    app::quitOnTerminationSignals();

    // One instance per user: a later launch hands its links over and exits.
    SingleInstance instance;
    const QStringList links = SingleInstance::linksFromArguments(QApplication::arguments());
    switch (instance.start(links)) {
    case SingleInstance::Start::HandedOver:
        return 0;
    case SingleInstance::Start::NoAnswer:
        // The lock's holder never answered (its socket went away): run
        // anyway rather than not start at all.
        qCWarning(lcApp, "Another instance holds the instance lock but does not answer; starting anyway");
        break;
    case SingleInstance::Start::Primary:
        break;
    }
    // What an earlier session left in its private export folders when it was
    // killed in the middle of an export.
    foundation::clearStaleScratchFolders();
    AppFolders::moveUpDoubledLocations();
    DesktopIntegration::registerUrlScheme(QApplication::applicationFilePath());

    Settings &settings = Settings::instance();
    app::clearStaleSettings(settings);
    UpdaterModel updater(settings);
    settings::AboutPage::setSharedUpdater(updater.controller()->updater());

    app::followInterfaceLanguage();

    // Every widget follows the theme's appearance (text, caret, selection).
    ui::Theme::applyWidgetPalette();
    // The symbol font is registered before any window draws: registering
    // an application font drops every font the process has loaded, and the
    // first window that draws a symbol (the main window's sidebar and home
    // page) would load its texts' fonts twice.
    (void)ui::Symbols::fontFamily();

    AuthService auth;
    app::connectAccountCaches(&auth);
    exporting::installExportSaveDialog();
    MainWindow window(&auth, &updater);
    auto *gate = window.gate();
    QObject::connect(gate, &AuthGate::storeFailed, &app, [](const QString &message) {
        std::unique_ptr<QMessageBox> box(app::storeFailureBox(message));
        box->exec();
        QApplication::exit(1);
    });
    window.show();
    for (const QString &link : links)
        gate->handleOpenUrl(QUrl(link));
    QObject::connect(&instance, &SingleInstance::linkReceived, &window,
                     [gate](const QUrl &url) { gate->handleOpenUrl(url); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    return app.exec();
}

} // namespace app
