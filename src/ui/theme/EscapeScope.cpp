#include "ui/theme/EscapeScope.h"

#include <QVariant>
#include <QWidget>

namespace ui {

namespace {
const char *kClosesOnEscape = "_korvanaClosesOnEscape";
}

void setClosesOnEscape(QWidget *layer, bool on)
{
    if (layer)
        layer->setProperty(kClosesOnEscape, on);
}

bool closesOnEscape(const QWidget *w)
{
    for (const QWidget *x = w; x; x = x->parentWidget()) {
        if (x->property(kClosesOnEscape).toBool())
            return true;
        if (x->isWindow())
            break;
    }
    return false;
}

} // namespace ui
