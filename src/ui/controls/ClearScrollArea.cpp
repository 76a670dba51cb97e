#include "ui/controls/ClearScrollArea.h"

#include <QEvent>
#include <QScrollArea>

namespace ui {

namespace {

// The scroll area fills the widget it is given (QScrollArea::setWidget turns
// the widget's background on after taking it into the viewport and before
// showing it): a widget that comes into the viewport is cleared when it is
// shown there, and when it is polished.
class ViewportWatch : public QObject
{
public:
    explicit ViewportWatch(QScrollArea *area) : QObject(area), m_area(area) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (watched == m_area->viewport())
                if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                    child->installEventFilter(this);
            break;
        case QEvent::ChildPolished:
            if (watched == m_area->viewport())
                clear(qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()));
            break;
        case QEvent::ShowToParent:
            clear(qobject_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void clear(QWidget *child)
    {
        if (child && child == m_area->widget())
            child->setAutoFillBackground(false);
    }
    QScrollArea *m_area;
};

} // namespace

void clearScrollBackground(QScrollArea *area)
{
    if (!area)
        return;
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    if (QWidget *content = area->widget())
        content->setAutoFillBackground(false);
    // Once per area (a second call only clears again).
    const char *const watched = "clearScrollBackgroundWatch";
    if (!area->property(watched).toBool()) {
        area->setProperty(watched, true);
        auto *watch = new ViewportWatch(area);
        area->viewport()->installEventFilter(watch);
        if (QWidget *content = area->widget())
            content->installEventFilter(watch);
    }
}

} // namespace ui
