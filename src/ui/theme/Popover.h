#pragma once

// Popover: a floating card below or above an anchor widget, in a frameless
// tool window of the anchor's window. It takes the keyboard focus, closes on a
// click in the anchor's window outside the anchor (±2 pt), on Escape inside it
// and when the application is deactivated, and tells its presenter so.
//
//   auto *pop = new Popover(button, Popover::Edge::Bottom,
//                              Popover::Alignment::Leading,
//                              [=] { return new DatePickerPanel(...); });
//   connect(button, &QAbstractButton::clicked, [=] { pop->setPresented(!pop->isPresented()); });
//
// Coordinates are Qt's global coordinates (y down).

#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace ui {

class PopoverCard;

class PopoverController : public QObject
{
    Q_OBJECT
public:
    enum class Edge { Top, Bottom };
    enum class Alignment { Leading, Center, Trailing };

    explicit PopoverController(QObject *parent = nullptr);
    ~PopoverController() override;

    // Opens (replacing an open popover at once, without onClose) beside
    // `anchor` (global rectangle). The content widget is taken over; its size
    // hint is the card size, and it is re-measured when its layout changes.
    void show(QWidget *parentWindow, const QRectF &anchor, Edge edge, Alignment alignment,
              QWidget *content, std::function<void()> onClose);
    // notify: run onClose (closes the popover decided itself).
    void close(bool animated, bool notify);
    // Replaces the content of an open popover.
    void update(QWidget *content);
    // Re-places the open panel for a new card size (no animation; only when
    // the size or vertical position changes by more than 0.5 pt).
    void resize(const QSizeF &cardSize);

    bool isOpen() const { return m_open; }
    QWidget *panel() const { return m_panel.data(); }
    QRectF cardFrame() const; // where the card is (global)
    QMarginsF insets() const { return m_insets; }

    // Placement of a card of `size` for `anchor` in the visible frame `V`.
    static QRectF cardFrame(const QSizeF &size, const QRectF &anchor, Edge edge,
                            Alignment alignment, const QRectF &V);
    // Transparent room around the card: 6 on the side that faces the anchor.
    // (None at all where windows cannot be translucent: see
    // windowTranslucencyAvailable().)
    static QMarginsF insetsFor(const QRectF &card, const QRectF &anchor);
    // The visible frame of the screen meeting `anchor` (else the primary
    // screen's, else an empty rectangle).
    static QRectF visibleFrameFor(const QRectF &anchor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installMonitors();
    void removeMonitors();
    QRectF panelFrame(const QRectF &card) const;

    QPointer<QWidget> m_panel;
    QPointer<PopoverCard> m_card;
    QPointer<QWidget> m_parentWindow;
    QRectF m_anchor;
    Edge m_edge = Edge::Bottom;
    Alignment m_alignment = Alignment::Trailing;
    std::function<void()> m_onClose;
    bool m_open = false;
    bool m_monitors = false;
    QMarginsF m_insets{26, 6, 26, 36}; // left, top, right, bottom
    bool m_translucent = true;         // a compositing manager draws the margin
    QMetaObject::Connection m_stateConnection;
};

// The presenting binding over a controller, attached to an anchor widget.
class Popover : public QObject
{
    Q_OBJECT
public:
    using Edge = PopoverController::Edge;
    using Alignment = PopoverController::Alignment;

    Popover(QWidget *anchorView, Edge edge, Alignment alignment,
               std::function<QWidget *()> content);
    ~Popover() override;

    bool isPresented() const { return m_presented; }
    // true opens against the anchor's current rectangle (an anchor that is not
    // in a shown window sets the binding back to false); false fades it out.
    void setPresented(bool presented);
    // Rebuilds the content of an open popover (the presenter's state changed).
    void refresh();
    PopoverController *controller() const { return m_controller; }

signals:
    void presentedChanged(bool presented);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
    Edge m_edge;
    Alignment m_alignment;
    std::function<QWidget *()> m_content;
    PopoverController *m_controller;
    bool m_presented = false;
};

} // namespace ui
