#pragma once

// What the date and the time field share: a one-line control over a bound
// date that, on a click (press and release of the left button over it),
// opens its panel in a popover below itself. It keeps the value's font, the
// dense and the plain looks, the pointer's hover, and the popover (closed
// with the field; dismissed from outside, the field hears of it).

#include "ui/controls/Binding.h"

#include <QDateTime>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QBoxLayout;

namespace ui {

class PopoverField : public QWidget
{
    Q_OBJECT
public:
    ~PopoverField() override;

    void setDateBinding(Binding<QDateTime> date);
    QDateTime date() const { return m_date.value(); }
    void setValueFont(const QFont &font);
    void setDense(bool on);
    void setPlain(bool on);
    bool isPlain() const { return m_plain; }
    bool isHovering() const { return m_hovering; }

    // The plain look sits 6 pt towards the leading side of its slot so that
    // its text lines up with the column; layouts place it that much further left.
    int leadingOutset() const { return m_plain ? 6 : 0; }

signals:
    void stateChanged();

protected:
    // `restPadding`: the padding of the look that is neither dense nor plain.
    PopoverField(Binding<QDateTime> date, const QMargins &restPadding, QWidget *parent);

    // A click on the field.
    virtual void clicked() = 0;
    // The content of a new panel.
    virtual QWidget *makePanel() = 0;

    bool isPanelShown() const { return m_shown; }
    // Opens or closes the panel (an open one is repainted when asked again).
    void setPanelShown(bool on);
    QWidget *panelWidget() const { return m_panel; }
    // The font set with setValueFont(), else the kit's 14-pt one.
    QFont chosenValueFont() const;
    QMargins padding() const;
    bool isDense() const { return m_dense; }

    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

    Binding<QDateTime> m_date;

private:
    void closePopover();

    QMargins m_restPadding;
    QFont m_valueFont;
    bool m_hasValueFont = false;
    bool m_dense = false;
    bool m_plain = false;
    bool m_hovering = false;
    bool m_pressed = false;
    bool m_shown = false;
    QPointer<QWidget> m_panel;
    QObject *m_popover = nullptr;
};

// Adds `field` to `layout` with `alignment`, taking its leading outset into
// account: the field sits that much past the leading edge of its slot, so
// the text of a plain field starts where the other texts of its column start.
void addWithLeadingOutset(QBoxLayout *layout, PopoverField *field, Qt::Alignment alignment = Qt::AlignLeft);

} // namespace ui
