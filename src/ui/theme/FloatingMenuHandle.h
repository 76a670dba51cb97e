#pragma once

// A floating menu panel: a frameless tool window that shows one content widget
// beside an anchor rectangle, stays 8 pt inside the visible screen (and inside
// the window the anchor belongs to), and closes when the user clicks outside it.
//
// Coordinates are Qt's global coordinates (y grows downwards). The handle shows
// the panel in its constructor; close(notify) hides and drops it. Destroying the
// handle closes the panel too (without notification), so no window or event
// filter outlives it.
//
// Outside clicks are seen by an application-wide event filter that never
// consumes the event: the click that closes a panel still reaches its target.
// A click within 4 pt of the content, or inside one of passthroughFrames(),
// keeps the panel open. Deactivating the application (a click in another
// application) closes it as well. No key closes a panel.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>

namespace ui {

// The frameless window that carries the content, with a transparent margin in
// which the content's card shadows are drawn.
class FloatingPanel : public QWidget
{
    Q_OBJECT
public:
    struct Shadow
    {
        QColor color;
        qreal blur;    // radius in points
        QPointF offset;
    };

    FloatingPanel(bool keyable, qreal margin);
    qreal margin() const { return m_margin; }
    bool isKeyable() const { return m_keyable; }
    QRectF contentRect() const;
    // Shadows painted under the content's rounded card (corner radius given).
    void setCardShadows(const QList<Shadow> &shadows, qreal cornerRadius);

    bool isTranslucent() const { return m_translucent; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void updateMask();
    bool m_keyable;
    bool m_translucent = true;
    qreal m_margin;
    QList<Shadow> m_shadows;
    qreal m_cornerRadius = 0;
};

class FloatingMenuHandle : public QObject
{
    Q_OBJECT
public:
    // content: taken over by the panel. anchor: global rectangle (a zero-size
    // rectangle places against a point). size: the content's size. margin: the
    // transparent room around the content (negative counts as 0).
    FloatingMenuHandle(QWidget *content, const QRectF &anchor, const QSizeF &size,
                          qreal gap, qreal margin, bool opensAbove, bool keyable,
                          std::function<void()> onClose, QObject *parent = nullptr);
    ~FloatingMenuHandle() override;

    // Does nothing once closed. Otherwise removes the event filter, closes the
    // panel, forgets it and then, when notify is true, runs onClose (at most once).
    void close(bool notify);

    bool isOpen() const { return !m_panel.isNull(); }
    FloatingPanel *panel() const { return m_panel.data(); }
    QWidget *content() const { return m_content.data(); }
    // Where the content itself was placed (global coordinates).
    QRectF visibleFrame() const { return m_visibleFrame; }
    // The rectangle that bounded the placement (screen area ∩ host window).
    QRectF bounds() const { return m_bounds; }

    // Clicks inside these global rectangles do not close the panel. Asked anew
    // on every mouse press; may be replaced at any time.
    void setPassthroughFrames(std::function<QList<QRectF>()> frames);

    // Whether the click being released now on `frame` (global; the button a
    // menu opens from) is one whose press closed a panel placed against that
    // same frame, as a press outside it. A button that toggles its menu asks
    // this before opening: the second click on it closes the menu, and its
    // release must not open it again. Holds until that release is handled.
    static bool isClosingClick(const QRectF &frame);

    // Placement of content of `size` against `anchor` inside `bounds`, keeping
    // 8 pt from every edge. Returns the content's top-left corner.
    static QPointF place(const QRectF &anchor, const QSizeF &size, qreal gap,
                         bool opensAbove, const QRectF &bounds);
    // The area the panel may use for `anchor`: the available geometry of the
    // first screen meeting the anchor (else the primary screen, else
    // 0,0 1440×900), cut to the first visible normal window meeting the anchor.
    static QRectF boundsFor(const QRectF &anchor, const QWidget *exclude = nullptr);
    // Inclusive intersection test: a zero-size rectangle on an edge meets it.
    static bool meets(const QRectF &a, const QRectF &b);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enqueueClose();
    static void rememberClosingClick(const QPointF &at);

    QPointer<FloatingPanel> m_panel;
    QPointer<QWidget> m_content;
    std::function<QList<QRectF>()> m_passthrough;
    std::function<void()> m_onClose;
    QRectF m_anchor;
    QRectF m_visibleFrame;
    QRectF m_bounds;
    bool m_filterInstalled = false;
    QMetaObject::Connection m_stateConnection;
};

// A widget's frame in global coordinates: what a menu or popover opened from
// it is placed against, and what FloatingMenuHandle::isClosingClick is asked.
QRectF globalFrame(const QWidget *widget);

} // namespace ui
