#pragma once

// The application's own main window (app::MainWindow: menu bar, undo stack,
// sign-in gate, workspace) over the process's shared backend client signed in
// as a user of the local backend fixture, with its own store folder. The
// services the window builds (shot sync, permission, layout, ...) are the
// application's own, talking to the fixture.

#include "app/KorvanaApp.h"
#include "app/MainWindow.h"
#include "auth/widgets/AuthGate.h"
#include "backend/AuthService.h"
#include "backend/client/BackendClient.h"
#include "foundation/LanguagePreferences.h"
#include "model/AccountStore.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "support/BackendTestUtil.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "window/RootController.h"
#include "window/widgets/RootView.h"

#include <QApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace apptest {

// What a window test does first: settings and data in the test folders, the
// Simplified Chinese interface. False without the backend fixture (the test
// then skips).
inline bool prepareWindowTest()
{
    QStandardPaths::setTestModeEnabled(true);
    if (backendtest::api().isEmpty())
        return false;
    foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    return true;
}

inline const QString kPassword = QStringLiteral("window-pass-1");

// Where the shared client reaches the fixture (empty: the fixture itself;
// a test may put a relay in front of it before the first window).
inline QString &sharedApiUrl()
{
    static QString url;
    return url;
}

// The shared client of this test program, pointed at the fixture.
inline backend::client::BackendClient *sharedClient()
{
    static bool configured = false;
    if (!configured) {
        configured = true;
        backend::client::BackendConfig c;
        c.apiUrl = QUrl(sharedApiUrl().isEmpty() ? backendtest::api() : sharedApiUrl());
        c.publicKey = backendtest::anon();
        c.memoryOnlySession = true;
        backend::client::BackendClient::configureInstance(c);
    }
    return backend::client::BackendClient::instance();
}

// Signs the shared client in as this program's user (made on first use).
inline void signInShared()
{
    static QString email;
    backend::client::BackendClient *client = sharedClient();
    if (client->auth()->currentSession())
        return;
    if (email.isEmpty()) {
        email = backendtest::uniqueEmail("window");
        backendtest::createUser(client, email, kPassword);
        return;
    }
    backendtest::await(client->auth()->signInWithPassword(email, kPassword));
}

// The widget holding the keyboard focus, else the fallback (where a key
// typed now goes).
inline QWidget *focusOr(QWidget *fallback)
{
    QWidget *f = QApplication::focusWidget();
    return f ? f : fallback;
}

// A visible widget of a type anywhere (floating panels are windows of their own).
template <typename T>
T *findShown(const QString &objectName = QString())
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible() && (objectName.isEmpty() || t->objectName() == objectName))
            return t;
    return nullptr;
}

// The panel of a floating menu while it is open, else null.
inline ui::ContextMenuPanel *openMenuPanel(ui::ContextMenuController *menu)
{
    if (!menu->root() || !menu->root()->isOpen())
        return nullptr;
    return qobject_cast<ui::ContextMenuPanel *>(menu->root()->content());
}

struct MainWindowHarness
{
    QTemporaryDir dir;
    backend::AuthService *auth = nullptr;
    std::unique_ptr<model::AccountStore> accounts;
    app::MainWindow *window = nullptr;

    explicit MainWindowHarness(bool signedIn = true)
    {
        if (signedIn)
            signInShared();
        auth = new backend::AuthService(sharedClient());
        QTRY_VERIFY(!auth->isLoading());
        accounts = std::make_unique<model::AccountStore>(dir.filePath(QStringLiteral("accounts")));
        window = new app::MainWindow(auth, nullptr, nullptr, accounts.get(), [] {});
        window->resize(1400, 900);
    }
    ~MainWindowHarness()
    {
        delete window;
        accounts.reset();
        delete auth;
    }

    // Shows the window and waits for the signed-in content.
    bool showWorkspace()
    {
        window->show();
        window->activateWindow(); // no window manager under a bare X server
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        QElapsedTimer t;
        t.start();
        while (!root() && t.elapsed() < 15000)
            QTest::qWait(20);
        return root() != nullptr;
    }

    window::RootView *root() const { return window->workspace(); }
    window::RootController *controller() const { return root() ? root()->controller() : nullptr; }
    store::Store *store() const { return accounts->store(); }
    QString userId() const { return auth->session() ? auth->session()->user.id.toString(QUuid::WithoutBraces) : QString(); }

    // A project of the user with its shots, made here and pushed by the
    // window like any local change.
    model::Project *project(const QString &name, const QStringList &contents)
    {
        auto *p = new model::Project(name, model::ProjectType::film, model::ProjectOrientation::landscape, QString(),
                                     std::nullopt, QDateTime::currentDateTimeUtc());
        p->setOwnerId(userId().toLower());
        p->setNeedsSync(true);
        store()->insert(p);
        for (int i = 0; i < contents.size(); ++i) {
            model::Shot::Values v;
            v.order = i + 1;
            v.shotNumber = QString::number(i + 1);
            v.content = contents.at(i);
            auto *s = new model::Shot(v);
            s->setProject(p);
            s->setNeedsSync(true);
            store()->insert(s);
        }
        if (const auto err = store()->save())
            qFatal("the project could not be saved: %s", qPrintable(err->message));
        // Sent up as the window sends what waits when it comes to the front
        // (its first refresh or the realtime join may have passed already).
        if (controller())
            controller()->pushPendingChanges();
        return p;
    }
};

} // namespace apptest
