/*
 * Empties layouts recursively, deleting their items at once but leaving the widgets to the event
 * loop.
 */
#include "ui/controls/LayoutClearing.h"

#include <QLayout>
#include <QWidget>

namespace ui {

void discardWidget(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            discardWidget(w);
        // A nested layout is its own item.
        if (QLayout *l = item->layout()) {
            // Emptied first, so that widgets inside the nested layout are discarded too.
            clearLayout(l);
            delete l;
        } else {
            delete item;
        }
    }
}

} // namespace ui
