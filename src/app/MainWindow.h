#pragma once

// The application's one window: the menu bar (the menu commands and the
// Edit menu), the window's undo stack, and the sign-in gate that shows the
// login screens or, once signed in, the main window's content with the shot
// workspace of the open project.
//
// The window owns one undo manager for its whole life. The shot workspace
// registers every shot edit on it; Undo and Redo of the Edit menu, and
// Ctrl+Z / Ctrl+Shift+Z / Ctrl+Y anywhere in the window, act on it (a text
// editor with something of its own to undo takes the key first). Signing out
// empties it: its steps belong to the account's store.
//
// A dialog of the window (a save or file dialog) that closes while it is
// the active window hands the activation back to the window, whose keyboard
// goes back where it was: the next click and key are the window's, whatever
// the window manager makes active next.
//
//   app::MainWindow window(&auth, &updater);
//   window.show();

#include <QMainWindow>

#include <functional>

namespace auth { class AuthGate; }
namespace backend { class AuthService; }
namespace foundation { class UndoManager; }
namespace model { class AccountStore; }
namespace shots::editing { class WindowUndo; }
namespace window { class RootView; }

namespace app {

class UpdaterModel;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int imageChooserWarmUpMs = 3000;

    // `accounts` defaults to the process's account stores; `quit` to
    // quitting the application (the "退出" command).
    MainWindow(backend::AuthService *auth, UpdaterModel *updater, QWidget *parent = nullptr,
               model::AccountStore *accounts = nullptr, std::function<void()> quit = {});
    ~MainWindow() override;

    auth::AuthGate *gate() const { return m_gate; }
    foundation::UndoManager *undoManager() const { return m_undo; }
    shots::editing::WindowUndo *windowUndo() const { return m_windowUndo; }
    // The signed-in content, none while a sign-in screen shows.
    window::RootView *workspace() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    foundation::UndoManager *m_undo = nullptr;
    shots::editing::WindowUndo *m_windowUndo = nullptr;
    auth::AuthGate *m_gate = nullptr;
};

} // namespace app
