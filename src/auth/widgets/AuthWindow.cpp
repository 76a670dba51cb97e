/*
 * Computes where the one window sits and how large it is in its sign-in and workspace modes, and
 * moves a live window between the two. The free functions are the rules: they read the stored
 * frame and last mode, reject unusable values and fit rectangles to the screen. WindowProbe
 * applies them: setRequested() queues apply(), which settles mode, size limits and geometry, and
 * the event filter writes later moves and resizes back to the settings. Two flags, m_changingFrame
 * and m_pendingFullScreenExit, hold back saving while apply() itself is changing the window.
 */
#include "auth/widgets/AuthWindow.h"

#include "foundation/Settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QWidget>
#include <cmath>
#include <limits>

using namespace foundation;

namespace auth {

namespace AuthWindow {

QString rectToString(const QRectF &r)
{
    auto num = [](double v) { return QString::number(v, 'g', 15); };
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(num(r.x()), num(r.y()), num(r.width()), num(r.height()));
}

std::optional<QRectF> rectFromString(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*\{\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*,\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*\}\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = m.captured(i + 1).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return QRectF(v[0], v[1], v[2], v[3]);
}

std::optional<QRect> savedWorkspaceFrame(const Settings &settings)
{
    const auto text = settings.stringValue(QLatin1String(kFrameKey));
    if (!text)
        return std::nullopt;
    const auto r = rectFromString(*text);
    if (!r)
        return std::nullopt;
    const double vals[] = {r->x(), r->y(), r->width(), r->height()};
    for (double d : vals) {
        if (!std::isfinite(d) || std::fabs(d) > 1e7)
            return std::nullopt;
    }
    if (r->width() < kWorkspaceMinWidth || r->height() < kWorkspaceMinHeight)
        return std::nullopt;
    return r->toRect();
}

bool lastWasWorkspace(const Settings &settings)
{
    // A stored false wins even when a frame is saved.
    if (const auto b = settings.boolValue(QLatin1String(kLastModeKey)))
        return *b;
    return savedWorkspaceFrame(settings).has_value();
}

QSize defaultWindowSize(const Settings &settings, int chrome)
{
    if (lastWasWorkspace(settings)) {
        if (const auto f = savedWorkspaceFrame(settings))
            return f->size();
    }
    return {kSignInWidth, kSignInHeight + chrome};
}

int chromeHeight(const QWidget *window)
{
    const auto *main = qobject_cast<const QMainWindow *>(window);
    // menuWidget() returns null when no menu bar was set, whereas menuBar() would create one.
    QWidget *menu = main ? main->menuWidget() : nullptr;
    // (A child of a window not shown yet counts as hidden until the window
    // shows; only a menu bar hidden on purpose takes no room.)
    if (!menu || (menu->isHidden() && menu->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        return 0;
    if (const auto *bar = qobject_cast<const QMenuBar *>(menu); bar && bar->isNativeMenuBar())
        return 0;
    return std::max(0, menu->sizeHint().height());
}

QRect fitIntoVisible(const QRect &wanted, const QRect &visible)
{
    const int w = std::min(wanted.width(), visible.width());
    const int h = std::min(wanted.height(), visible.height());
    // Exclusive edges, since QRect::right() is one less than x + width. In a visible area of 1440
    // × 900 at the origin, a wanted 880 × 600 at (1000, 700) keeps its size and moves to (560,
    // 300).
    const int visMaxX = visible.x() + visible.width();
    const int visMaxY = visible.y() + visible.height();
    const int x = std::max(visible.x(), std::min(wanted.x(), visMaxX - w));
    const int y = std::max(visible.y(), std::min(wanted.y(), visMaxY - h));
    return {x, y, w, h};
}

QRect defaultWorkspaceFrame(const QRect &visible)
{
    // A 1440 × 900 area gives 1392 × 852, 24 pixels from each edge; on 2560 × 1440 the caps give
    // 1400 × 900.
    const int w = std::min(visible.width() - 48, 1400);
    const int h = std::min(visible.height() - 48, 900);
    QRect r(0, 0, w, h);
    r.moveCenter(visible.center());
    return r;
}

WindowProbe::WindowProbe(QWidget *window, Settings &settings)
    : QObject(window), m_window(window), m_settings(settings)
{
    window->installEventFilter(this);
}

WindowProbe::~WindowProbe()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void WindowProbe::setRequested(std::optional<bool> workspace, bool predictsFromLastLaunch)
{
    m_requested = workspace;
    m_predicts = predictsFromLastLaunch;
    // Several calls before the event loop turns share one queued apply(), which reads the members
    // as the last call left them.
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QPointer<WindowProbe> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        self->m_applyQueued = false;
        self->apply();
    }, Qt::QueuedConnection);
}

QRect WindowProbe::visibleFrame() const
{
    if (m_visibleOverride)
        return *m_visibleOverride;
    QScreen *screen = m_window ? m_window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        return screen->availableGeometry();
    return {0, 0, 1440, 900};
}

bool WindowProbe::isFullScreenOrZoomed() const
{
    return m_window && (m_window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized));
}

void WindowProbe::apply()
{
    const bool predicted = m_predicts ? lastWasWorkspace(m_settings) : false;
    if (!m_window)
        return;
    // A definite request beats the prediction. With neither, the window stays as it is.
    bool target;
    if (m_requested)
        target = *m_requested;
    else if (predicted)
        target = true;
    else
        return;
    if (m_applied && *m_applied == target)
        return;
    if (m_requested && m_predicts)
        m_settings.setBool(QLatin1String(kLastModeKey), target);

    QWidget *w = m_window;
    // Leave full screen first; the change of window state re-runs apply().
    if (!target && (w->windowState() & Qt::WindowFullScreen)) {
        // m_applied still holds the old mode, so the later run passes the equality test above. The
        // flag stops repeated calls from asking for the exit again and blocks saving until
        // eventFilter() sees full screen gone.
        if (!m_pendingFullScreenExit) {
            m_pendingFullScreenExit = true;
            w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
        }
        return;
    }
    // On the way out of the workspace, keep the current frame for a return in this session. A
    // maximised or full-screen geometry is not taken.
    if (m_applied && *m_applied && !(w->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)))
        m_workspaceFrame = w->geometry();
    if (!m_workspaceFrame)
        m_workspaceFrame = savedWorkspaceFrame(m_settings);

    // The size limits set below can resize the window, and those events reach
    // saveWorkspaceFrame(). Each return after this point has to clear the flag, or no frame would
    // be saved until a later apply() did so.
    m_changingFrame = true;
    const QRect visible = visibleFrame();
    const QRect current = w->geometry();
    // The sizes are the content's: an in-window menu bar comes on top.
    const int chrome = chromeHeight(w);

    // Maximise ("zoom") only in the workspace; the sign-in window keeps its width.
    const bool wantMaxButton = target;
    if (bool(w->windowFlags() & Qt::WindowMaximizeButtonHint) != wantMaxButton) {
        // The window keeps showing while its zoom button comes or goes: the
        // flag goes to the window system on the window as it is. (QWidget's
        // own change of flags hides the window and shows it again; a window
        // withdrawn and mapped again at once, right after its first showing
        // at launch, can be lost by the window manager and stay unmapped, and
        // the keyboard comes back without the application hearing of it.)
        Qt::WindowFlags flags = w->windowFlags();
        flags.setFlag(Qt::WindowMaximizeButtonHint, wantMaxButton);
        w->overrideWindowFlags(flags);
        if (QWindow *native = w->windowHandle())
            native->setFlags(flags);
    }
    if (!target && (w->windowState() & Qt::WindowMaximized))
        w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
    if (target) {
        // The limits go before setGeometry(), which is bounded by them: with the sign-in maximum
        // of 880 still set, a 1200 wide workspace would come out 880 wide.
        w->setMinimumSize(kWorkspaceMinWidth, kWorkspaceMinHeight + chrome);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        w->setMinimumSize(kSignInWidth, kSignInMinHeight + chrome);
        w->setMaximumSize(kSignInWidth, kSignInMaxHeight + chrome);
    }

    QRect wanted;
    if (target) {
        // First pass on a prediction alone: a window already within one pixel of the saved size,
        // and wholly visible, keeps its place instead of jumping to the saved position.
        if (!m_requested && !m_applied && m_workspaceFrame) {
            const bool close = std::abs(current.width() - m_workspaceFrame->width()) < 2
                               && std::abs(current.height() - m_workspaceFrame->height()) < 2;
            if (close && visible.contains(current)) {
                m_applied = true;
                m_changingFrame = false;
                return;
            }
        }
        wanted = m_workspaceFrame ? *m_workspaceFrame : defaultWorkspaceFrame(visible);
    } else {
        // On the first pass a window already within the sign-in limits is left alone. With a 24
        // pixel menu bar, heights from 604 to 784 pass.
        if (!m_applied) {
            const bool widthOk = std::abs(current.width() - kSignInWidth) <= 1;
            const int content = current.height() - chrome;
            const bool heightOk = content >= kSignInMinHeight && content <= kSignInMaxHeight;
            if (visible.contains(current) && widthOk && heightOk) {
                m_applied = false;
                m_changingFrame = false;
                return;
            }
        }
        wanted = QRect(0, 0, kSignInWidth, kSignInHeight + chrome);
        wanted.moveCenter(current.center());
    }
    const QRect fitted = fitIntoVisible(wanted, visible);
    m_applied = target;
    w->setGeometry(fitted);
    m_changingFrame = false;
}

void WindowProbe::saveWorkspaceFrame()
{
    // Applied and requested mode must both be the workspace: a window that is only predicted, or
    // about to return to sign-in, must not overwrite the saved frame.
    if (!m_window || !m_applied || !*m_applied || !m_requested || !*m_requested)
        return;
    if (m_changingFrame || m_pendingFullScreenExit || isFullScreenOrZoomed())
        return;
    m_workspaceFrame = m_window->geometry();
    m_settings.setString(QLatin1String(kFrameKey), rectToString(QRectF(*m_workspaceFrame)));
}

bool WindowProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Close:
            saveWorkspaceFrame();
            break;
        case QEvent::WindowStateChange:
            // The apply() that asked to leave full screen stopped there; the rest of the switch
            // runs from the queue, once this event has been delivered.
            if (m_pendingFullScreenExit && !(m_window->windowState() & Qt::WindowFullScreen)) {
                m_pendingFullScreenExit = false;
                QPointer<WindowProbe> self(this);
                QMetaObject::invokeMethod(this, [self] { if (self) self->apply(); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace AuthWindow

} // namespace auth

#include "moc_AuthWindow.cpp"
