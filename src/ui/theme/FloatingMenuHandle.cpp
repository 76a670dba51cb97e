#include "ui/theme/FloatingMenuHandle.h"

#include "ui/theme/Paint.h"
#include "ui/theme/WindowTranslucency.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

namespace ui {

// --- FloatingPanel ---------------------------------------------------------

FloatingPanel::FloatingPanel(bool keyable, qreal margin)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::NoDropShadowWindowHint
                           | (keyable ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus))
    , m_keyable(keyable)
    , m_margin(margin)
{
    // Without a compositing manager the transparent margin would show black:
    // the panel is then as large as its content (margin 0, see the handle),
    // without shadows, its corners cut by a mask.
    m_translucent = windowTranslucencyAvailable();
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (!keyable)
        setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("MacFloatingPanel"));
}

QRectF FloatingPanel::contentRect() const
{
    return QRectF(m_margin, m_margin, width() - 2 * m_margin, height() - 2 * m_margin);
}

void FloatingPanel::setCardShadows(const QList<Shadow> &shadows, qreal cornerRadius)
{
    m_shadows = shadows;
    m_cornerRadius = cornerRadius;
    updateMask();
    update();
}

void FloatingPanel::updateMask()
{
    if (m_translucent || m_cornerRadius <= 0)
        return;
    setMask(QRegion(Paint::roundedRect(QRectF(rect()), m_cornerRadius).toFillPolygon().toPolygon()));
}

void FloatingPanel::resizeEvent(QResizeEvent *)
{
    updateMask();
}

void FloatingPanel::paintEvent(QPaintEvent *)
{
    if (m_shadows.isEmpty() || !m_translucent)
        return;
    QPainter p(this);
    for (const Shadow &s : m_shadows)
        Paint::softShadow(&p, contentRect(), m_cornerRadius, s.color, s.blur, s.offset);
}

// --- placement ----------------------------------------------------------------

bool FloatingMenuHandle::meets(const QRectF &a, const QRectF &b)
{
    const QRectF x = a.normalized(), y = b.normalized();
    return x.left() <= y.right() && y.left() <= x.right() && x.top() <= y.bottom()
        && y.top() <= x.bottom();
}

QPointF FloatingMenuHandle::place(const QRectF &anchor, const QSizeF &size, qreal gap,
                                     bool opensAbove, const QRectF &B)
{
    const qreal w = size.width(), h = size.height();
    // Horizontal: start at the anchor's left edge, pull left to stay 8 inside
    // the right edge, then right to stay 8 inside the left edge (left wins).
    qreal x = anchor.left();
    if (x + w > B.right() - 8)
        x = B.right() - 8 - w;
    x = std::max(x, B.left() + 8);

    // Vertical side (y down): "above" puts the content's bottom gap above the
    // anchor's top; "below" its top gap under the anchor's bottom. The flip is
    // taken without checking the other side.
    qreal y;
    if (opensAbove) {
        y = anchor.top() - gap - h;
        if (y < B.top() + 8)
            y = anchor.bottom() + gap;
    } else {
        y = anchor.bottom() + gap;
        if (y + h > B.bottom() - 8)
            y = anchor.top() - gap - h;
    }
    // Keep the bottom 8 inside, then the top 8 inside; the top edge wins for
    // content taller than the bounds.
    y = std::min(y, B.bottom() - 8 - h);
    y = std::max(y, B.top() + 8);
    return QPointF(x, y);
}

QRectF FloatingMenuHandle::boundsFor(const QRectF &anchor, const QWidget *exclude)
{
    QRectF screenArea;
    bool found = false;
    const auto screens = QGuiApplication::screens();
    for (QScreen *s : screens) {
        if (meets(s->availableGeometry(), anchor)) {
            screenArea = s->availableGeometry();
            found = true;
            break;
        }
    }
    if (!found) {
        if (QScreen *s = QGuiApplication::primaryScreen())
            screenArea = s->availableGeometry();
        else
            screenArea = QRectF(0, 0, 1440, 900);
    }

    const QWidget *host = nullptr;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const auto tops = QApplication::topLevelWidgets();
        for (const QWidget *w : tops) {
            if (w == exclude || !w->isVisible() || w->isMinimized())
                continue;
            const Qt::WindowType type = w->windowType();
            if (type != Qt::Window && type != Qt::Dialog)
                continue;
            if (w->windowFlags() & Qt::WindowStaysOnTopHint)
                continue;
            const QRectF frame = QRectF(w->frameGeometry()).adjusted(-1, -1, 1, 1);
            if (meets(frame, anchor)) {
                host = w;
                break;
            }
        }
    }
    if (!host)
        return screenArea;
    const QRectF both = QRectF(host->frameGeometry()).intersected(screenArea);
    // A host on another screen than the chosen area: the screen area alone.
    return both.isEmpty() ? screenArea : both;
}

// --- handle -------------------------------------------------------------------

FloatingMenuHandle::FloatingMenuHandle(QWidget *content, const QRectF &anchor,
                                             const QSizeF &size, qreal gap, qreal margin,
                                             bool opensAbove, bool keyable,
                                             std::function<void()> onClose, QObject *parent)
    : QObject(parent)
    , m_passthrough([] { return QList<QRectF>(); })
    , m_onClose(std::move(onClose))
    , m_anchor(anchor)
{
    // The margin holds shadows; only a compositing manager can draw it.
    const qreal m = (std::isfinite(margin) && margin > 0 && windowTranslucencyAvailable()) ? margin : 0.0;
    const qreal w = size.width(), h = size.height();

    auto *panel = new FloatingPanel(keyable, m);
    panel->resize(qCeil(w + 2 * m), qCeil(h + 2 * m));
    if (content) {
        content->setParent(panel);
        content->setGeometry(QRectF(m, m, w, h).toRect());
        content->show();
    }
    m_content = content;

    m_bounds = boundsFor(anchor, panel);
    const QPointF at = place(anchor, size, gap, opensAbove, m_bounds);
    m_visibleFrame = QRectF(at, size);
    panel->move(QPointF(at.x() - m, at.y() - m).toPoint());
    panel->show();
    if (keyable) {
        panel->raise();
        panel->activateWindow();
    }
    m_panel = panel;

    QCoreApplication::instance()->installEventFilter(this);
    m_filterInstalled = true;
    // A click in another application: approximated by the application losing
    // its active state.
    m_stateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                [this](Qt::ApplicationState state) {
                                    // (On X11 focus moving between our own
                                    // windows does not pass through an
                                    // inactive state.)
                                    if (state != Qt::ApplicationActive)
                                        enqueueClose();
                                });
}

FloatingMenuHandle::~FloatingMenuHandle()
{
    // A handle never leaves its panel or event filter behind.
    close(false);
}

void FloatingMenuHandle::setPassthroughFrames(std::function<QList<QRectF>()> frames)
{
    m_passthrough = frames ? std::move(frames) : [] { return QList<QRectF>(); };
}

void FloatingMenuHandle::close(bool notify)
{
    if (m_panel.isNull())
        return;
    if (m_filterInstalled) {
        QCoreApplication::instance()->removeEventFilter(this);
        m_filterInstalled = false;
    }
    disconnect(m_stateConnection);
    FloatingPanel *panel = m_panel.data();
    m_panel.clear();
    panel->hide();
    // The panel may be closing from inside one of its own event handlers.
    panel->deleteLater();
    if (notify && m_onClose) {
        const std::function<void()> cb = m_onClose; // onClose may destroy this handle
        cb();
    }
}

void FloatingMenuHandle::enqueueClose()
{
    // Runs after the current event has been handled; nothing if the handle is gone.
    QTimer::singleShot(0, this, [this] { close(true); });
}

bool FloatingMenuHandle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || m_panel.isNull())
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton)
        return false;
    const QPointF at = me->globalPosition();
    const QRectF content = QRectF(m_panel->geometry()).adjusted(
        m_panel->margin(), m_panel->margin(), -m_panel->margin(), -m_panel->margin());
    if (content.adjusted(-4, -4, 4, 4).contains(at))
        return false;
    const QList<QRectF> frames = m_passthrough();
    for (const QRectF &r : frames)
        if (r.contains(at))
            return false;
    if (m_anchor.contains(at))
        rememberClosingClick(at);
    enqueueClose();
    return false;
}

namespace {

// The press of the click that is closing a panel from the panel's own
// anchor, until that click's release has been handled.
class ClosingClick : public QObject
{
public:
    std::optional<QPointF> press;
    bool released = false;

    void remember(const QPointF &at)
    {
        if (!press)
            qApp->installEventFilter(this);
        press = at;
        released = false;
    }

    void forget()
    {
        if (!press)
            return;
        qApp->removeEventFilter(this);
        press.reset();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && press && !released) {
            released = true;
            // After the release reached its widget, whose click asks.
            QTimer::singleShot(0, this, [this] {
                if (released)
                    forget();
            });
        } else if (event->type() == QEvent::MouseButtonPress && press && released) {
            forget(); // the next click began before the turn after the release
        }
        return QObject::eventFilter(watched, event);
    }
};

ClosingClick &closingClick()
{
    static ClosingClick *click = new ClosingClick;
    return *click;
}

} // namespace

QRectF globalFrame(const QWidget *widget)
{
    return QRectF(QPointF(widget->mapToGlobal(QPoint(0, 0))), QSizeF(widget->size()));
}

void FloatingMenuHandle::rememberClosingClick(const QPointF &at)
{
    closingClick().remember(at);
}

bool FloatingMenuHandle::isClosingClick(const QRectF &frame)
{
    const std::optional<QPointF> &press = closingClick().press;
    return press && frame.contains(*press);
}

} // namespace ui

#include "moc_FloatingMenuHandle.cpp"
