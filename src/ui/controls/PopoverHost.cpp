#include "ui/controls/PopoverHost.h"

#include "ui/theme/MacPopover.h"

#include <QPointer>
#include <QWidget>

namespace popoverhost {

QObject *show(QWidget *anchor, QWidget *content, std::function<void()> onDismiss, Edge edge)
{
    auto *controller = new MacPopoverController;
    QPointer<MacPopoverController> guard(controller);
    const QRectF rect(QPointF(anchor->mapToGlobal(QPoint(0, 0))), QSizeF(anchor->size()));
    controller->show(anchor->window(), rect,
                     edge == Edge::Below ? MacPopoverController::Edge::Bottom : MacPopoverController::Edge::Top,
                     MacPopoverController::Alignment::Leading, content, [guard, onDismiss = std::move(onDismiss)] {
                         if (guard)
                             guard->deleteLater();
                         if (onDismiss)
                             onDismiss();
                     });
    return controller;
}

void close(QObject *popover)
{
    if (auto *c = qobject_cast<MacPopoverController *>(popover)) {
        c->close(true, false);
        c->deleteLater();
    }
}

} // namespace popoverhost
