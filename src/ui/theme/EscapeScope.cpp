/*
 * Keeps Escape handling state on the widgets themselves, so no registry needs cleaning up. A layer
 * carries a dynamic property, found by walking up the parents; a field carries a child object
 * holding its callback.
 */
#include "ui/theme/EscapeScope.h"

#include <QVariant>
#include <QWidget>

namespace ui {

namespace {
const char *kClosesOnEscape = "_korvanaClosesOnEscape";
const char *kEscapeTaker = "_korvanaEscapeTaker";

// Holds a field's answer, as a child of the field.
class EscapeTaker : public QObject
{
public:
    EscapeTaker(QWidget *field, std::function<bool()> open) : QObject(field), open(std::move(open))
    {
        setObjectName(QString::fromLatin1(kEscapeTaker));
    }
    std::function<bool()> open;
};

EscapeTaker *takerOf(const QWidget *w)
{
    // The cast relies on the object name alone, so no other child may use that name.
    for (QObject *child : w->children())
        if (child->objectName() == QLatin1String(kEscapeTaker))
            return static_cast<EscapeTaker *>(child);
    return nullptr;
}
} // namespace

void setClosesOnEscape(QWidget *layer, bool on)
{
    if (layer)
        layer->setProperty(kClosesOnEscape, on);
}

bool closesOnEscape(const QWidget *w)
{
    for (const QWidget *x = w; x; x = x->parentWidget()) {
        // An unset property reads as false. The window itself is still tested before the walk
        // stops.
        if (x->property(kClosesOnEscape).toBool())
            return true;
        if (x->isWindow())
            break;
    }
    return false;
}

void setTakesEscapeWhile(QWidget *field, std::function<bool()> open)
{
    if (!field)
        return;
    // Removing the old answer first keeps at most one per field.
    delete takerOf(field);
    if (open)
        new EscapeTaker(field, std::move(open));
}

bool takesEscape(const QWidget *w)
{
    const EscapeTaker *taker = w ? takerOf(w) : nullptr;
    return taker && taker->open && taker->open();
}

} // namespace ui
