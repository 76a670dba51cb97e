/*
 * Shows a date binding as a clickable field and manages the popover that belongs to it.
 * setPanelShown() takes a panel from makePanel(), gives it to popoverhost and reports the change
 * through stateChanged(); a dismissal by the popover itself comes back through the callback passed
 * there. m_shown holds the open state, while m_panel and m_popover are cleared whenever the
 * popover goes. The file also supplies the layout item that shifts a field by its leading outset.
 */
#include "ui/controls/PopoverField.h"

#include "ui/controls/ControlPaint.h"
#include "ui/controls/PopoverHost.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QMouseEvent>

namespace ui {

namespace {

// The layout item of a field placed with its leading outset: the field is
// laid out as any other and then moved by the outset towards the leading side.
class OutsetItem : public QWidgetItem
{
public:
    explicit OutsetItem(PopoverField *field) : QWidgetItem(field), m_field(field) {}

    void setGeometry(const QRect &r) override
    {
        const int outset = m_field->leadingOutset();
        // An outset of 6 moves a field laid out at x = 100 to 94, or to 106 when the layout runs
        // right to left. The size stays the same.
        QWidgetItem::setGeometry(r.translated(m_field->layoutDirection() == Qt::RightToLeft ? outset : -outset, 0));
    }

private:
    PopoverField *m_field;
};

} // namespace

void addWithLeadingOutset(QBoxLayout *layout, PopoverField *field, Qt::Alignment alignment)
{
    // addWidget() reparents the field; its plain item is then swapped for ours.
    layout->addWidget(field, 0, alignment);
    const int index = layout->indexOf(field);
    // takeAt() gives up ownership of the item, so it is deleted here; the field itself lives on,
    // as a widget item does not own its widget.
    delete layout->takeAt(index);
    auto *item = new OutsetItem(field);
    // The alignment given to addWidget() went with the deleted item.
    item->setAlignment(alignment);
    layout->insertItem(index, item);
}

PopoverField::PopoverField(Binding<QDateTime> date, const QMargins &restPadding, QWidget *parent)
    : QWidget(parent), m_date(std::move(date)), m_restPadding(restPadding)
{
    setAttribute(Qt::WA_Hover);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

PopoverField::~PopoverField()
{
    // The popover's callback captures this field, so the popover is closed before the field goes.
    closePopover();
}

void PopoverField::setDateBinding(Binding<QDateTime> date)
{
    m_date = std::move(date);
    updateGeometry();
    update();
    if (m_panel)
        m_panel->update();
}

void PopoverField::setValueFont(const QFont &f)
{
    m_valueFont = f;
    m_hasValueFont = true;
    updateGeometry();
    update();
}

void PopoverField::setDense(bool on)
{
    m_dense = on;
    updateGeometry();
    update();
}

void PopoverField::setPlain(bool on)
{
    m_plain = on;
    updateGeometry();
    update();
}

QFont PopoverField::chosenValueFont() const
{
    return m_hasValueFont ? m_valueFont : controlpaint::font(14);
}

QMargins PopoverField::padding() const
{
    // Plain wins over dense when both are set.
    if (m_plain)
        return QMargins(6, 3, 6, 3);
    if (m_dense)
        return QMargins(10, 5, 10, 5);
    return m_restPadding;
}

void PopoverField::setPanelShown(bool on)
{
    // Already in the wanted state: an open panel is redrawn, but no second popover opens and no
    // signal goes out.
    if (m_shown == on) {
        if (m_panel)
            m_panel->update();
        return;
    }
    m_shown = on;
    if (on) {
        QWidget *panel = makePanel();
        m_panel = panel;
        m_popover = popoverhost::show(this, panel, [this] {
            // Dismissed by the popover (outside click, Escape).
            m_popover = nullptr;
            m_panel = nullptr;
            // When setPanelShown(false) does the closing, m_shown is already false, so
            // stateChanged() is not emitted twice.
            if (m_shown) {
                m_shown = false;
                update();
                emit stateChanged();
            }
        });
    } else {
        closePopover();
    }
    update();
    emit stateChanged();
}

void PopoverField::closePopover()
{
    // The members are cleared before the close, so that code running during it finds no popover
    // left to close again.
    QObject *pop = m_popover;
    m_popover = nullptr;
    m_panel = nullptr;
    if (pop)
        popoverhost::close(pop);
}

void PopoverField::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void PopoverField::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

void PopoverField::mousePressEvent(QMouseEvent *e)
{
    m_pressed = e->button() == Qt::LeftButton;
}

void PopoverField::mouseReleaseEvent(QMouseEvent *e)
{
    // A click needs the left button pressed and released on the field; dragging off before the
    // release cancels it.
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (click)
        clicked();
}

} // namespace ui

#include "moc_PopoverField.cpp"
