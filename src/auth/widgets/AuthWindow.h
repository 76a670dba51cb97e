#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <optional>

class QWidget;
namespace foundation { class Settings; }

namespace auth {

// The one window switches between a compact sign-in window (880 wide, no full
// screen, no maximise) and a freely resizable workspace window whose frame is
// remembered across launches. `AuthWindow` holds the rules; its
// `WindowProbe` brings a real window into the requested mode.
namespace AuthWindow {

inline constexpr const char *kFrameKey = "mac.workspace.windowFrame";
inline constexpr const char *kLastModeKey = "mac.window.lastWasWorkspace";

inline constexpr int kSignInWidth = 880;
inline constexpr int kSignInHeight = 600;
inline constexpr int kSignInMinHeight = 580;
inline constexpr int kSignInMaxHeight = 760;
inline constexpr int kWorkspaceMinWidth = 920;
inline constexpr int kWorkspaceMinHeight = 600;

// Rectangle text form "{{x, y}, {w, h}}" (the form the frame is stored in).
QString rectToString(const QRectF &r);
std::optional<QRectF> rectFromString(const QString &text);

// The saved workspace frame: present only when finite and at least 920 × 600.
std::optional<QRect> savedWorkspaceFrame(const foundation::Settings &settings);
// The stored Bool when there is one; otherwise whether a frame is saved.
bool lastWasWorkspace(const foundation::Settings &settings);
// Default size of the window at launch: the content's 880 × 600 plus the
// window's `chrome` height above it, or the saved workspace frame's size
// (a frame is the whole window's).
QSize defaultWindowSize(const foundation::Settings &settings, int chrome = 0);

// Height the window adds above its content: an in-window menu bar of a
// QMainWindow (0 for a plain widget or a menu bar shown by the desktop).
// The sizes above are the content's; the window is this much taller.
int chromeHeight(const QWidget *window);

// Fits `wanted` into `visible`: shrink to it, then push inside.
QRect fitIntoVisible(const QRect &wanted, const QRect &visible);
// Default workspace frame when none is known: min(visible − 48, 1400 × 900), centred.
QRect defaultWorkspaceFrame(const QRect &visible);

// Brings a top-level window into the requested mode and keeps the workspace
// frame in the user defaults. The probe belongs to the window.
class WindowProbe : public QObject
{
    Q_OBJECT
public:
    WindowProbe(QWidget *window, foundation::Settings &settings);
    ~WindowProbe() override;

    // std::nullopt while the account state is still loading.
    void setRequested(std::optional<bool> workspace, bool predictsFromLastLaunch);
    std::optional<bool> appliedWorkspace() const { return m_applied; }

    // Applies the requested mode now (normally queued after setRequested).
    void apply();

    // Visible area used for the window (its screen's, else the primary one's,
    // else 1440 × 900). Tests may override it.
    void setVisibleFrameOverride(std::optional<QRect> r) { m_visibleOverride = r; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect visibleFrame() const;
    void saveWorkspaceFrame();
    bool isFullScreenOrZoomed() const;

    QPointer<QWidget> m_window;
    foundation::Settings &m_settings;
    std::optional<bool> m_requested;
    bool m_predicts = false;
    std::optional<bool> m_applied;
    std::optional<QRect> m_workspaceFrame;
    std::optional<QRect> m_visibleOverride;
    bool m_changingFrame = false;
    bool m_pendingFullScreenExit = false;
    bool m_applyQueued = false;
};

} // namespace AuthWindow

} // namespace auth
