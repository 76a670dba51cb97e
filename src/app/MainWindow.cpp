#include "app/MainWindow.h"

#include "app/KorvanaApp.h"
#include "app/MenuCommands.h"
#include "app/ShotAreaWiring.h"
#include "auth/widgets/AuthGate.h"
#include "auth/widgets/AuthWindow.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "shots/editing/widgets/ReferenceImagePicker.h"
#include "shots/editing/widgets/WindowUndo.h"
#include "window/widgets/RootView.h"

#include <QApplication>
#include <QMenuBar>
#include <QTimer>

namespace app {

MainWindow::MainWindow(backend::AuthService *auth, UpdaterModel *updater, QWidget *parent,
                       model::AccountStore *accounts, std::function<void()> quit)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(foundation::L("Velotide"));
    m_undo = new foundation::UndoManager(this);
    m_windowUndo = new shots::editing::WindowUndo(this, m_undo);
    menuCommands::install(menuBar(), updater, std::move(quit), m_windowUndo);
    // The sizes are the content's; the in-window menu bar comes on top.
    resize(auth::AuthWindow::defaultWindowSize(foundation::Settings::instance(), auth::AuthWindow::chromeHeight(this)));
    installNativeShotTable();
    m_gate = createAuthGate(auth, this, shotWorkspaceFactory(m_undo), accounts);
    setCentralWidget(m_gate);
    auto screenShown = [this](auth::AuthGate::Screen screen) {
        // The steps hold the signed-out account's shots and store.
        if (screen == auth::AuthGate::Screen::Workspace) {
            // The image chooser is made 3 s after the workspace shows (once).
            QTimer::singleShot(imageChooserWarmUpMs, this, [this] {
                if (workspace())
                    shots::editing::warmUpReferenceImageChooser(this);
            });
        }
        if (screen != auth::AuthGate::Screen::Workspace) {
            m_undo->removeAllActions();
            setWindowTitle(foundation::L("Velotide"));
        }
    };
    connect(m_gate, &auth::AuthGate::screenChanged, this, screenShown);
    // A session known at start shows the workspace before the connection.
    screenShown(m_gate->screen());
    qApp->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Hide || watched == this || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    auto *closing = static_cast<QWidget *>(watched);
    // Only a dialog of its own (opened over this window) that holds the
    // activation as it closes, and only while this window shows: with
    // another application in front nothing is taken from it.
    const Qt::WindowType type = closing->windowType();
    if ((type != Qt::Dialog && type != Qt::Window && type != Qt::Sheet) || !closing->parentWidget()
        || closing->parentWidget()->window() != this || !isVisible() || isMinimized())
        return QMainWindow::eventFilter(watched, event);
    // (By the time it hears of its hiding, the widget layer has let go of
    // the dialog as its active window; the window system has not yet.)
    const bool heldActivation = QApplication::activeWindow() == closing
        || (closing->windowHandle() && QGuiApplication::focusWindow() == closing->windowHandle());
    if (!heldActivation)
        return QMainWindow::eventFilter(watched, event);
    raise();
    activateWindow();
    return QMainWindow::eventFilter(watched, event);
}

MainWindow::~MainWindow()
{
    // The workspace goes first: its shot area lets go of the undo manager.
    delete takeCentralWidget();
}

window::RootView *MainWindow::workspace() const
{
    return qobject_cast<window::RootView *>(m_gate ? m_gate->currentScreen() : nullptr);
}

} // namespace app

#include "moc_MainWindow.cpp"
