/*
 * Holds the start-up steps and joins libraries that do not call each other directly. run() names
 * the application first, then clears old settings, sets the language and connects the account
 * caches. createAuthGate() comes last: it installs the hooks between sync, invites, review and
 * import, then returns a gate that builds a RootView over the signed-in account's store when its
 * workspace factory is called.
 */
#include "app/KorvanaApp.h"

#include "app/ClientReviewWiring.h"

#include "home/widgets/IdeaWebView.h"

#include "auth/widgets/AuthGate.h"
#include "export/widgets/ImportSheet.h"
#include "projects/widgets/ProjectSheets.h"
#include "backend/AuthService.h"
#include "foundation/AppInfo.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "media/AvatarCache.h"
#include "media/IdeaInboxListCache.h"
#include "cloudsync/ShotTagLibrary.h"
#include "collab/AccountCaches.h"
#include "window/widgets/RootView.h"
#include "auth/AuthGateController.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/ShotSync.h"
#include "members/InviteCache.h"
#include "members/InviteLinks.h"
#include "window/InviteLinks.h"
#include "model/AccountStore.h"
#include "model/Project.h"
#include "store/Store.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

using namespace auth;
using namespace window;
using namespace cloudsync;
using namespace media;
using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace app {

// Must run before anything asks for a standard folder or opens the settings, since Qt derives
// those paths from the application name.
void nameApplication()
{
    // No organisation name: the folders are ~/.config/Korvana and its
    // siblings, one level (see AppFolders).
    QApplication::setApplicationName(QStringLiteral("Korvana"));
    QApplication::setApplicationDisplayName(productName());
    // Given without the ".desktop" suffix, as Qt expects. It has to match the installed entry's
    // file name for the desktop to pair the windows with that entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral("korvana"));
}

// Without a parent the caller owns the box and has to delete it, as run() does through a
// unique_ptr.
QMessageBox *storeFailureBox(const QString &reason, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Critical, productName(), L("无法打开本机数据：") + reason, QMessageBox::Ok,
                                parent);
    // The reason may contain characters that look like markup; plain text shows them as they are.
    box->setTextFormat(Qt::PlainText);
    return box;
}

int clearStaleSettings(Settings &settings)
{
    static const QString marker = QStringLiteral("(unknown context at $");
    return settings.removeIf([](const QString &key) { return key.contains(marker); });
}

void connectAccountCaches(AuthService *auth)
{
    // `auth` is both sender and context, so the connection lasts as long as the service. Call this
    // once per service: a second call would run each clearing step twice at a sign-out.
    QObject::connect(auth, &AuthService::signedOut, auth, [] {
        ShotTagLibrary::instance().reset();
        IdeaInboxListCache::purge();
        members::InviteCache::instance().clear();
        collab::clearAccountCaches();
        media::AvatarCache::instance().clearMemory();
        home::IdeaWebView::dropSession();
    });
}

bool loadQtTranslations(const QString &code)
{
    // One translator for Qt's own texts, replaced at each change.
    static QPointer<QTranslator> installed;
    // The old translator goes before the language is looked at, so a change to English or a failed
    // load falls back to Qt's built-in texts instead of keeping the previous language. QPointer
    // turns null if the application object deletes its child first.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (code == QLatin1String("en"))
        return false;
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The locale overload also tries less specific names: for de_DE it looks for qtbase_de_DE,
    // then qtbase_de.
    if (!translator->load(localization::localeFor(code), QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void followInterfaceLanguage()
{
    auto apply = [](const QString &code) {
        QLocale::setDefault(localization::localeFor(code));
        loadQtTranslations(code);
    };
    // Applied once now, because the signal only reports later changes. The static connection lets
    // this function be called again without a second subscription.
    apply(localization::resolvedCode());
    static QMetaObject::Connection connection;
    if (!connection)
        connection = QObject::connect(&LanguagePreferences::instance(), &LanguagePreferences::languageChanged,
                                      QCoreApplication::instance(), apply);
}

void wireSyncServices(ShotSync &shots)
{
    // A shot whose project needs sync pushes the project first.
    shots.setProjectPusher([](model::Project *project, store::Store *store) -> QCoro::Task<> {
        // The lambdas here return the task instead of awaiting it, so no coroutine frame of theirs
        // depends on their captures.
        return ProjectSync::markChangedAndPush(SyncContext(store), project);
    });
    // A project pull ends with the shots of the pulled projects.
    ShotSync *shotSync = &shots;
    // These hooks keep a plain pointer to `shots`, which must therefore outlive their use.
    ProjectSync::ShotPulls pulls;
    pulls.catchUp = [shotSync](SyncContext ctx, QList<QPointer<model::Project>> projects) -> QCoro::Task<> {
        // Projects deleted since the pull are left out: of three with one gone, two are passed on.
        QList<model::Project *> list;
        for (const auto &p : projects)
            if (p)
                list.append(p);
        return shotSync->catchUp(list, ctx.store, false);
    };
    pulls.pull = [shotSync](SyncContext ctx, QPointer<model::Project> project) -> QCoro::Task<> {
        return shotSync->pull(project, ctx.store, false);
    };
    ProjectSync::setShotPulls(pulls);
}

AuthGate *createAuthGate(AuthService *auth, QWidget *parent, window::ShotAreaFactory shotArea,
                         model::AccountStore *accounts)
{
    // The hooks are in place before the gate exists, so a workspace it builds can rely on them.
    wireSyncServices(ShotSync::instance());
    // Invite links the member and team screens copy are never offered back.
    members::setInviteLinkRecorder([](const QString &link) { window::markInviteLinkHandled(link); });
    // The share sheet's review row opens the client review.
    installClientReview();
    // "导入分镜表" in the new-project sheet opens the export library's import sheet.
    projects::NewProjectSheet::setStoryboardImportSheet(
        [](exporting::ImportSheetController::OnImport onImport) -> QWidget * {
            return new exporting::ImportSheet(std::move(onImport));
        });
    auto *gate = new AuthGate(auth, parent, accounts);
    // The store is read when a workspace is built, not when the gate is made, so it is the one the
    // gate's accounts hold at that moment. `shotArea` is copied into each view because the factory
    // can run again after another sign-in.
    gate->setWorkspaceFactory([gate, shotArea](AuthService *a, QWidget *p) -> QWidget * {
        window::RootServices services;
        services.auth = a;
        services.store = gate->controller()->accounts()->store();
        auto *view = new window::RootView(services, p);
        view->setShotAreaFactory(shotArea);
        return view;
    });
    return gate;
}

} // namespace app
