/*
 * Fills the menu bar and turns triggered commands into bus notifications, except for the update
 * check, quit, and undo and redo. Menus and actions whose titles are looked up here also leave a
 * closure in a Retitler owned by the bar; a language change runs them all, so titles change in
 * place without rebuilding the menus.
 */
#include "app/MenuCommands.h"

#include "app/UpdaterModel.h"
#include "foundation/AppInfo.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/SoftwareUpdater.h"
#include "shots/editing/widgets/WindowUndo.h"
#include "workspace/AuthoringMode.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <memory>

using namespace window;
using namespace foundation;

namespace app {

namespace menuCommands {

namespace {

void post(const char *name, const QVariant &object = QVariant())
{
    NotificationBus::instance().post(QString::fromLatin1(name), object);
}

// Re-applies every looked-up title when the language changes.
struct Retitler : QObject {
    using QObject::QObject;
    // The closures hold plain pointers to menus and actions of the same bar that owns this object.
    // Removing one of those from the bar early would leave its closure dangling.
    QList<std::function<void()>> updates;
    void apply() { for (auto &u : updates) u(); }
};

// `zhTitle` is both the lookup key and the first title. Only the pointer is kept for later
// language changes, so pass a string literal, not a temporary buffer.
QAction *addCommand(QMenu *menu, Retitler *titles, const char *zhTitle, const QKeySequence &shortcut,
                    std::function<void()> fn)
{
    auto *action = menu->addAction(L(zhTitle));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // Works from whichever of the application's windows is active, not just the one that
        // carries the menu bar.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    QObject::connect(action, &QAction::triggered, action, [fn = std::move(fn)] { fn(); });
    titles->updates << [action, zhTitle] { action->setText(L(zhTitle)); };
    return action;
}

} // namespace

void quitApplication()
{
    // Windows close before sync() so that settings they store while closing are written too.
    QApplication::closeAllWindows();
    Settings::instance().sync();
    QCoreApplication::quit();
}

void install(QMenuBar *bar, UpdaterModel *updater, std::function<void()> quit, shots::editing::WindowUndo *undo)
{
    auto *titles = new Retitler(bar);

    // Application menu: the update check.
    auto *appMenu = bar->addMenu(foundation::productName());
    auto *check = addCommand(appMenu, titles, "检查更新…", {}, [updater, bar] {
        // Without an updater the entry stays enabled but does nothing. The state is asked again
        // here instead of relying on the action having been disabled in time.
        if (!updater || !updater->canCheck())
            return;
        // The result of this check, over the active window. A check started
        // elsewhere (the settings' button) shows its result there.
        auto shown = std::make_shared<QMetaObject::Connection>();
        *shown = QObject::connect(updater, &UpdaterModel::checkFinished, bar, [shown](const QString &message) {
            // Disconnected before exec(), whose nested event loop could deliver another
            // checkFinished and open a second box.
            QObject::disconnect(*shown);
            QMessageBox box(QMessageBox::Information, L("检查更新"), message, QMessageBox::Ok,
                            QApplication::activeWindow());
            box.setTextFormat(Qt::PlainText); // may carry the update feed's or the server's words
            box.exec();
        });
        // Started only after the connection is made, so a result reported straight away is still
        // shown.
        updater->controller()->checkForUpdates();
    });
    check->setEnabled(!updater || updater->canCheck());
    if (updater)
        QObject::connect(updater, &UpdaterModel::canCheckChanged, check, &QAction::setEnabled);

    // Quit: the Mac's system menu has it by itself; here it is ours.
    appMenu->addSeparator();
    auto *quitAction = addCommand(appMenu, titles, "退出", QKeySequence(Qt::CTRL | Qt::Key_Q),
                                  quit ? std::move(quit) : std::function<void()>(quitApplication));
    quitAction->setMenuRole(QAction::QuitRole);

    auto *fileMenu = bar->addMenu(L("文件"));
    titles->updates << [fileMenu] { fileMenu->setTitle(L("文件")); };
    addCommand(fileMenu, titles, "新建项目", QKeySequence(Qt::CTRL | Qt::Key_N), [] { post(notes::kvNewProject); });
    addCommand(fileMenu, titles, "加镜头", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [] { post(kvAddShot); });

    // Without `undo` there is no edit menu at all. Its two actions come from WindowUndo and are
    // not given to the Retitler, which would overwrite the step names in their titles.
    if (undo) {
        // The window's history: titles name the step ("撤销 删除镜头").
        auto *editMenu = bar->addMenu(L("编辑"));
        editMenu->setObjectName(QStringLiteral("editMenu"));
        titles->updates << [editMenu] { editMenu->setTitle(L("编辑")); };
        editMenu->addAction(undo->undoAction());
        editMenu->addAction(undo->redoAction());
    }

    auto *projectMenu = bar->addMenu(L("项目"));
    titles->updates << [projectMenu] { projectMenu->setTitle(L("项目")); };
    // The "user" argument travels with the notification, so a receiver can tell this refresh from
    // one posted with another origin.
    addCommand(projectMenu, titles, "刷新", QKeySequence(Qt::CTRL | Qt::Key_R),
               [] { post(notes::kvRefresh, QStringLiteral("user")); });
    addCommand(projectMenu, titles, "回到项目库", QKeySequence(Qt::CTRL | Qt::Key_0), [] { post(notes::kvLibrary); });

    auto *viewMenu = bar->addMenu(L("视图"));
    titles->updates << [viewMenu] { viewMenu->setTitle(L("视图")); };
    const auto &modes = authoringMode::allCases();
    // The mode's position in allCases() gives both the shortcut and the posted value: the third
    // mode has i = 2, gets Ctrl+3 and posts 2. Receivers must read the index in the same order,
    // and the digit keys reach only nine modes.
    for (int i = 0; i < modes.size(); ++i) {
        const AuthoringMode mode = modes.at(i);
        auto *action = viewMenu->addAction(authoringMode::title(mode));
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        action->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(action, &QAction::triggered, action, [i] { post(notes::kvSelectView, i); });
        titles->updates << [action, mode] { action->setText(authoringMode::title(mode)); };
    }

    auto *helpMenu = bar->addMenu(L("帮助"));
    titles->updates << [helpMenu] { helpMenu->setTitle(L("帮助")); };
    addCommand(helpMenu, titles, "键盘快捷键", QKeySequence(Qt::CTRL | Qt::Key_Slash), [] { post(notes::kvShortcuts); });

    // `titles` is the context object, so the subscription to the process-wide preferences ends
    // when the bar deletes it.
    QObject::connect(&LanguagePreferences::instance(), &LanguagePreferences::languageChanged, titles,
                     [titles] { titles->apply(); });
}

} // namespace menuCommands

} // namespace app
