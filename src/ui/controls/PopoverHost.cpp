/*
 * Puts a control's panel into a PopoverController and returns that controller as a plain QObject,
 * the handle that close() expects back.
 */
#include "ui/controls/PopoverHost.h"

#include "ui/theme/Popover.h"
#include "ui/theme/FloatingMenuHandle.h"

#include <QPointer>
#include <QWidget>

namespace ui {

namespace popoverhost {

QObject *show(QWidget *anchor, QWidget *content, std::function<void()> onDismiss, Edge edge)
{
    auto *controller = new PopoverController;
    // Lets the dismissal callback skip a controller that is already gone.
    QPointer<PopoverController> guard(controller);
    const QRectF rect = globalFrame(anchor);
    controller->show(anchor->window(), rect,
                     edge == Edge::Below ? PopoverController::Edge::Bottom : PopoverController::Edge::Top,
                     PopoverController::Alignment::Leading, content, [guard, onDismiss = std::move(onDismiss)] {
                         if (guard)
                             guard->deleteLater();
                         if (onDismiss)
                             onDismiss();
                     });
    return controller;
}

void close(QObject *popover)
{
    // A null pointer or an object of another class fails the cast, and nothing happens.
    if (auto *c = qobject_cast<PopoverController *>(popover)) {
        c->close(true, false);
        c->deleteLater();
    }
}

} // namespace popoverhost

} // namespace ui
