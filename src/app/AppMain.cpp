#include "app/AppMain.h"

#include "app/DesktopIntegration.h"
#include "app/KorvanaApp.h"
#include "auth/widgets/MacAuthGate.h"
#include "backend/AuthService.h"
#include "auth/widgets/MacAuthWindow.h"
#include "app/MacUpdaterModel.h"
#include "app/MenuCommands.h"
#include "app/SingleInstance.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>

#include <malloc.h>

int korvanaMain(int argc, char **argv)
{
    // Large decode and load bursts free and re-allocate much memory; keep it
    // in the process instead of handing it back to the system each time.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvana"));
    QApplication::setOrganizationName(QStringLiteral("Korvana"));
    QApplication::setDesktopFileName(QStringLiteral("korvana"));

    // One instance per user: a later launch hands its links over and exits.
    SingleInstance instance;
    const QStringList links = SingleInstance::linksFromArguments(QApplication::arguments());
    if (instance.sendToRunningInstance(links))
        return 0;
    instance.listen();
    DesktopIntegration::registerUrlScheme(QApplication::applicationFilePath());

    UserDefaults &defaults = UserDefaults::standard();
    korvanaApp::clearStaleDefaults(defaults);
    MacUpdaterModel updater(defaults);

    QLocale::setDefault(localization::localeFor(localization::resolvedCode()));
    QObject::connect(&LanguagePreferences::shared(), &LanguagePreferences::languageChanged, &app,
                     [](const QString &code) { QLocale::setDefault(localization::localeFor(code)); });

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Korvana"));
    window.resize(MacAuthWindow::defaultWindowSize(defaults));
    menuCommands::install(window.menuBar(), &updater);
    AuthService auth;
    korvanaApp::connectAccountCaches(&auth);
    auto *gate = korvanaApp::createAuthGate(&auth, &window);
    window.setCentralWidget(gate);
    QObject::connect(gate, &MacAuthGate::storeFailed, &app, [](const QString &message) {
        QMessageBox::critical(nullptr, QStringLiteral("Korvana"), L("无法打开本机数据：") + message);
        QApplication::exit(1);
    });
    window.show();
    for (const QString &link : links)
        gate->handleOpenURL(QUrl(link));
    QObject::connect(&instance, &SingleInstance::linkReceived, &window, [&window, gate](const QUrl &url) {
        gate->handleOpenURL(url);
        window.raise();
        window.activateWindow();
    });
    return app.exec();
}
