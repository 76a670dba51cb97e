/*
 * Shows a content widget in a frameless window beside an anchor and ties that to an on/off value.
 * Popover holds the value and makes the content; PopoverController places the panel, animates it
 * and watches the application's events; the panel paints the shadows and the card inside it clips
 * the content. A layout request from the content leads back to the controller's resize(), which
 * places the card anew. A click, Escape or deactivation ends in close(true, true), whose callback
 * sets the value back to false.
 */
#include "ui/theme/Popover.h"

#include "ui/theme/EscapeScope.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WindowTranslucency.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ui {

// The visible card: Theme::card, radius 10, 0.5-pt border, content clipped.
class PopoverCard : public QWidget
{
public:
    PopoverCard(QWidget *parent, PopoverController *controller)
        : QWidget(parent), m_controller(controller)
    {
        // Without margins or spacing the card is exactly as large as its content, which
        // contentSize() and the controller's resize() count on.
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
    }
    void setContent(QWidget *content)
    {
        // The old content is hidden at once, so the layout no longer counts it, but deleted later,
        // since one of its own handlers may have asked for the swap. The new widget must be a
        // different one: the current widget passed again would be deleted too.
        if (m_content) {
            m_content->removeEventFilter(this);
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = content;
        if (content) {
            layout()->addWidget(content);
            content->installEventFilter(this);
            content->show();
        }
    }
    QSizeF contentSize() const
    {
        if (!m_content)
            return QSizeF(1, 1);
        // Takes the larger of hint and minimum per direction: a hint of 180×90 with a minimum of
        // 200×60 gives 200×90. The result may still be empty; show() then uses 1×1 and resize()
        // ignores it.
        QSize s = m_content->sizeHint().expandedTo(m_content->minimumSize());
        if (!s.isValid() || s.width() < 1 || s.height() < 1)
            s = m_content->minimumSizeHint();
        return QSizeF(s);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Child widgets paint over the card's rounded corners, so only a mask can clip the content
        // to them.
        setMask(QRegion(Paint::roundedRect(QRectF(rect()), 10).toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Paint::card(&p, QRectF(rect()), 10, Theme::card(), Theme::border(), 0.5);
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            scheduleResize();
        return QWidget::event(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_content && event->type() == QEvent::LayoutRequest)
            scheduleResize();
        return QWidget::eventFilter(watched, event);
    }
    void scheduleResize()
    {
        {
            // The card follows its content's size (the reported size is the card's own).
            QPointer<PopoverController> c = m_controller;
            QPointer<PopoverCard> self(this);
            // The filter sees the request before the content has handled it, so the size is read
            // on a later turn of the event loop. Both pointers are checked then, as either object
            // may be gone.
            QTimer::singleShot(0, this, [c, self] {
                if (c && self)
                    c->resize(self->contentSize());
            });
        }
    }

private:
    // A card fading out may outlive its controller (the popover's owner
    // went away meanwhile, as the batch bar does with a switch of the view).
    QPointer<PopoverController> m_controller;
    QPointer<QWidget> m_content;
};

namespace {
class PopoverPanel : public QWidget
{
public:
    // The platform's drop shadow is turned off because paintEvent() draws the card's own in the
    // margin.
    PopoverPanel(QWidget *parent, bool translucent)
        : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
          translucent(translucent)
    {
        // Without a compositing manager the transparent margin would show
        // black: the panel is then just the card, its corners cut by a mask.
        if (translucent) {
            setAttribute(Qt::WA_TranslucentBackground);
            setAttribute(Qt::WA_NoSystemBackground);
        }
        setObjectName(QStringLiteral("MacPopoverPanel"));
    }
    QPointer<QWidget> card;
    const bool translucent;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (!translucent)
            setMask(QRegion(Paint::roundedRect(QRectF(rect()), 10).toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!card || !translucent)
            return;
        QPainter p(this);
        // The larger shadow spreads 6 (half its blur) and is moved down by 8, so it reaches 14
        // below the card, well within the 36 that insetsFor() leaves under a card below its
        // anchor.
        const QRectF r(card->geometry());
        Paint::softShadow(&p, r, 10, QColor(0, 0, 0, 26), 12, QPointF(0, 8));
        Paint::softShadow(&p, r, 10, QColor(0, 0, 0, 13), 1.5, QPointF(0, 1));
    }
};

QEasingCurve openCurve()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    // Both control points lie at full height, so the curve rises fast and settles slowly without
    // overshooting.
    c.addCubicBezierSegment(QPointF(0.23, 1.0), QPointF(0.32, 1.0), QPointF(1.0, 1.0));
    return c;
}
} // namespace

// --- placement ----------------------------------------------------------------

QRectF PopoverController::visibleFrameFor(const QRectF &anchor)
{
    const auto screens = QGuiApplication::screens();
    // The screen is matched by its full geometry, so an anchor in an area reserved by the system
    // still finds its screen; the card is then kept to the available part.
    for (QScreen *s : screens)
        if (FloatingMenuHandle::meets(QRectF(s->geometry()), anchor))
            return s->availableGeometry();
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRectF();
}

// Flips to the other side only if the card fits there in full; otherwise it stays on the requested
// side and the final clamp may push it over the anchor. With an anchor from y 700 to 724, a height
// of 300 and a frame of 0 to 900, the lower place would end at 730 + 300 = 1030, past 892, so the
// card goes to 700 - 6 - 300 = 394.
QRectF PopoverController::cardFrame(const QSizeF &size, const QRectF &anchor, Edge edge,
                                       Alignment alignment, const QRectF &V)
{
    const qreal W = size.width(), H = size.height();
    qreal x;
    switch (alignment) {
    case Alignment::Leading: x = anchor.left(); break;
    case Alignment::Center: x = anchor.center().x() - W / 2; break;
    default: x = anchor.right() - W; break;
    }
    const qreal below = anchor.bottom() + 6;    // card top 6 under the anchor
    const qreal above = anchor.top() - 6 - H;   // card bottom 6 over the anchor
    qreal y;
    if (edge == Edge::Bottom)
        y = (below + H > V.bottom() - 8 && above >= V.top() + 8) ? above : below;
    else
        y = (above < V.top() + 8 && below + H <= V.bottom() - 8) ? below : above;
    // Keep 8 inside the visible frame. Applied last: the right bound on x, the
    // top bound on y (a card larger than the frame keeps its top visible).
    x = std::min(std::max(x, V.left() + 8), V.right() - W - 8);
    y = std::max(std::min(y, V.bottom() - 8 - H), V.top() + 8);
    return QRectF(x, y, W, H);
}

QMarginsF PopoverController::insetsFor(const QRectF &card, const QRectF &anchor)
{
    // The inset of 6 on the anchor's side equals the gap left by cardFrame(), so the panel window
    // ends at the anchor instead of covering it. A card that was clamped over its anchor counts as
    // below.
    const bool isAbove = card.bottom() <= anchor.top() + 0.5;
    return isAbove ? QMarginsF(26, 26, 26, 6) : QMarginsF(26, 6, 26, 36);
}

QRectF PopoverController::panelFrame(const QRectF &card) const
{
    // Reads m_insets, so these must already be chosen for this card.
    return card.marginsAdded(m_insets);
}

QRectF PopoverController::cardFrame() const
{
    if (!m_panel || !m_card)
        return QRectF();
    return QRectF(QPointF(m_panel->mapToGlobal(m_card->pos())), QSizeF(m_card->size()));
}

// --- controller ---------------------------------------------------------------

PopoverController::PopoverController(QObject *parent) : QObject(parent) {}

PopoverController::~PopoverController()
{
    // Unlike a bare platform controller, ours leaves no window or filter behind.
    close(false, false);
}

void PopoverController::show(QWidget *parentWindow, const QRectF &anchor, Edge edge,
                                Alignment alignment, QWidget *content,
                                std::function<void()> onClose)
{
    // Closing first, and silently, leaves no panel or monitor of an earlier call behind, and the
    // former callback does not run.
    close(false, false);
    m_onClose = std::move(onClose);
    m_edge = edge;
    m_alignment = alignment;
    m_anchor = anchor;
    m_parentWindow = parentWindow ? parentWindow->window() : nullptr;
    m_translucent = windowTranslucencyAvailable();
    // A provisional value: the side is known only after cardFrame() has run, and insetsFor() then
    // replaces it. Without translucency the insets stay zero and the panel is as large as the
    // card.
    m_insets = m_translucent ? QMarginsF(26, 6, 26, 36) : QMarginsF();

    auto *panel = new PopoverPanel(m_parentWindow, m_translucent);
    auto *card = new PopoverCard(panel, this);
    panel->card = card;
    card->setContent(content);
    QSizeF size = card->contentSize();
    if (size.width() < 1 || size.height() < 1)
        size = QSizeF(1, 1);

    const QRectF cardRect = cardFrame(size, anchor, edge, alignment, visibleFrameFor(anchor));
    if (m_translucent)
        m_insets = insetsFor(cardRect, anchor);
    const QRectF frame = panelFrame(cardRect);
    panel->resize(frame.size().toSize());
    card->setGeometry(QRectF(m_insets.left(), m_insets.top(), size.width(), size.height()).toRect());

    // Slide in from 4 pt towards the anchor of the requested edge, fading in.
    const QPoint end = frame.topLeft().toPoint();
    const QPoint start = end + QPoint(0, edge == Edge::Bottom ? -4 : 4);
    panel->move(start);
    // Set before show(), or the panel would appear at full strength before the first animation
    // step.
    panel->setWindowOpacity(0.0);
    panel->show();
    panel->raise();
    panel->activateWindow();
    m_panel = panel;
    m_card = card;
    m_open = true;

    auto *anim = new QVariantAnimation(panel);
    anim->setDuration(120);
    anim->setEasingCurve(openCurve());
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    QPointer<QWidget> p(panel);
    // The panel is both parent of the animation and context of the connection, so neither outlives
    // it, and close() can find the animation among its children.
    connect(anim, &QVariantAnimation::valueChanged, panel, [p, start, end](const QVariant &v) {
        const qreal t = v.toReal();
        p->setWindowOpacity(t);
        p->move(QPoint(start.x(), qRound(start.y() + (end.y() - start.y()) * t)));
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);

    // Comes last because eventFilter() compares against the panel and parent window set above.
    installMonitors();
}

void PopoverController::close(bool animated, bool notify)
{
    removeMonitors();
    if (!m_panel)
        return;
    QWidget *panel = m_panel.data();
    // The members are cleared before the panel is gone, so a second close() during the fade
    // returns early and the callback runs at most once per show(). From here the fade depends on
    // the panel alone and goes on even if the controller is destroyed.
    m_panel.clear();
    m_card.clear();
    m_open = false;
    if (animated) {
        // Any opening animation stops; the panel fades out and goes.
        const auto anims = panel->findChildren<QVariantAnimation *>();
        for (auto *a : anims)
            a->stop();
        auto *fade = new QVariantAnimation(panel);
        fade->setDuration(80);
        // Starting from the current opacity avoids a jump when the popover closes while still
        // fading in.
        fade->setStartValue(panel->windowOpacity());
        fade->setEndValue(0.0);
        connect(fade, &QVariantAnimation::valueChanged, panel,
                [panel](const QVariant &v) { panel->setWindowOpacity(v.toReal()); });
        connect(fade, &QVariantAnimation::finished, panel, [panel] {
            panel->hide();
            panel->deleteLater();
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        panel->hide();
        panel->deleteLater();
    }
    if (notify && m_onClose) {
        // The callback may call show(), which replaces m_onClose, or destroy the controller; the
        // copy keeps the running function alive, and no member is touched after it.
        const std::function<void()> cb = m_onClose;
        cb();
    }
}

void PopoverController::update(QWidget *content)
{
    // The content is taken over in either case, so a caller must not use or delete it after the
    // call.
    if (!m_open || !m_card) {
        delete content;
        return;
    }
    m_card->setContent(content);
    resize(m_card->contentSize());
}

void PopoverController::resize(const QSizeF &cardSize)
{
    // A card without content reports 1×1; ignoring that keeps the last real size.
    if (!m_panel || !m_card || cardSize.width() <= 1 || cardSize.height() <= 1)
        return;
    const QRectF card = cardFrame(cardSize, m_anchor, m_edge, m_alignment, visibleFrameFor(m_anchor));
    if (m_translucent)
        m_insets = insetsFor(card, m_anchor);
    const QRectF frame = panelFrame(card);
    const QRectF now(m_panel->geometry());
    // The panel's geometry is in whole points while the computed frame may not be, so differences
    // up to 0.5 count as rounding and do not move the window.
    const bool changed = qAbs(now.height() - frame.height()) > 0.5
        || qAbs(now.width() - frame.width()) > 0.5 || qAbs(now.top() - frame.top()) > 0.5;
    // Set even if the panel stays put, because a change of side also changes the insets and with
    // them the card's place in the panel.
    m_card->setGeometry(QRectF(m_insets.left(), m_insets.top(), cardSize.width(), cardSize.height()).toRect());
    if (changed)
        m_panel->setGeometry(frame.toRect());
    m_panel->update();
}

void PopoverController::installMonitors()
{
    // A second run would connect the state signal twice, and only the last connection could be cut
    // again.
    if (m_monitors)
        return;
    qApp->installEventFilter(this);
    m_monitors = true;
    m_stateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                [this](Qt::ApplicationState s) {
                                    if (s != Qt::ApplicationActive)
                                        QTimer::singleShot(0, this, [this] { close(true, true); });
                                });
}

void PopoverController::removeMonitors()
{
    if (m_monitors) {
        qApp->removeEventFilter(this);
        m_monitors = false;
    }
    // Runs on every close(), also with nothing installed; disconnecting an empty or already cut
    // connection has no effect.
    disconnect(m_stateConnection);
}

bool PopoverController::eventFilter(QObject *watched, QEvent *event)
{
    // An application-wide filter also sees events sent to windows and other non-widget objects;
    // only those delivered to widgets are judged.
    if (!m_panel || !watched->isWidgetType())
        return false;
    QWidget *window = static_cast<QWidget *>(watched)->window();
    if (event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton)
            return false;
        // Clicks in the popover, or in another window of ours, leave it open.
        if (window == m_panel || window != m_parentWindow)
            return false;
        // A press on the anchor, with 2 around it, is left to the anchor: if it closed the popover
        // here, a handler there that toggles would open it again.
        if (!m_anchor.adjusted(-2, -2, 2, 2).contains(me->globalPosition()))
            close(true, true);
        return false; // the click still reaches its target
    }
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Escape closes the popover first, wherever the keyboard is in its
        // window (a popover that takes no typing leaves the focus there),
        // except in a field of the popover with a list of its own open: the
        // field closes that, and the next Escape the popover.
        if (ke->key() == Qt::Key_Escape && window == m_panel && takesEscape(static_cast<QWidget *>(watched)))
            return false;
        if (ke->key() == Qt::Key_Escape && (window == m_panel || window == m_parentWindow)) {
            close(true, true);
            // Consumed, so the same Escape does not also act on the parent window, such as closing
            // a dialog.
            return true;
        }
    }
    return false;
}

// --- binding ------------------------------------------------------------------

Popover::Popover(QWidget *anchorView, Edge edge, Alignment alignment,
                       std::function<QWidget *()> content)
    : QObject(anchorView)
    , m_anchor(anchorView)
    , m_edge(edge)
    , m_alignment(alignment)
    , m_content(std::move(content))
    , m_controller(new PopoverController(this))
{
    // The anchor is also the parent, so it must not be null, and the popover goes when it does.
    // The filter is there to notice the anchor being hidden.
    anchorView->installEventFilter(this);
}

Popover::~Popover()
{
    m_controller->close(false, false);
}

void Popover::setPresented(bool presented)
{
    if (presented == m_presented)
        return;
    m_presented = presented;
    emit presentedChanged(presented);
    if (!presented) {
        // No notification, since the value has changed and the signal has gone out already; the
        // callback serves closings that begin in the controller.
        m_controller->close(true, false);
        return;
    }
    if (!m_anchor || !m_anchor->isVisible() || !m_anchor->window()->isVisible()) {
        // No anchor on screen: nothing opens.
        m_presented = false;
        // Listeners have just been told true, so they get a false to match.
        emit presentedChanged(false);
        return;
    }
    const QRectF anchor = globalFrame(m_anchor);
    QPointer<Popover> self(this);
    // The content function runs for each opening, and must return a new widget each time because
    // the former one is deleted with its panel.
    m_controller->show(m_anchor->window(), anchor, m_edge, m_alignment,
                       m_content ? m_content() : new QWidget, [self] {
                           if (self && self->m_presented) {
                               self->m_presented = false;
                               emit self->presentedChanged(false);
                           }
                       });
}

void Popover::refresh()
{
    // The value can be true with no panel open, after the anchor was hidden, so both are checked
    // before new content is made.
    if (m_presented && m_controller->isOpen() && m_content)
        m_controller->update(m_content());
}

bool Popover::eventFilter(QObject *watched, QEvent *event)
{
    // The presenting view goes away: the panel vanishes at once; the binding
    // keeps its value.
    if (watched == m_anchor && event->type() == QEvent::Hide && !event->spontaneous())
        m_controller->close(false, false);
    return QObject::eventFilter(watched, event);
}

} // namespace ui

#include "moc_Popover.cpp"
