/*
 * Wraps a line edit in a padded, painted frame whose border shows the focus. The constructor takes
 * the field as a child and strips its own frame and margins, so that paintEvent can draw the box
 * behind it. The focus state comes either from setFocused, called by hand, or from the event
 * filter that setFollowsFocus installs; both end in the same flag and a repaint.
 */
#include "ui/controls/FieldStyle.h"

#include "ui/controls/ControlPaint.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace ui {

FieldStyle::FieldStyle(QLineEdit *field, QWidget *parent) : QWidget(parent), m_field(field)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(padding);
    h->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!field)
        return;
    field->setParent(this);
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setTextMargins(0, 0, 0, 0);
    field->setFont(Theme::font(fontSize));
    // A plain line edit: transparent, ink text that follows the appearance.
    if (!qobject_cast<TextField *>(field))
        setLineEditColors(field, Palette::ink);
    // A single line: the font's own height, at least 18 pt.
    field->setFixedHeight(qMax(18, field->fontMetrics().height()));
    h->addWidget(field);
    // Card and border colours are read at paint time, so a repaint is enough to pick up a new
    // appearance.
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void FieldStyle::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    update();
}

void FieldStyle::setFollowsFocus(bool on)
{
    // m_field turns null once the field is destroyed, and the call then does nothing.
    if (m_followsFocus == on || !m_field)
        return;
    m_followsFocus = on;
    if (on) {
        m_field->installEventFilter(this);
        // The filter reports only later changes, so the present focus is taken over here.
        setFocused(m_field->hasFocus());
    } else {
        m_field->removeEventFilter(this);
    }
}

QColor FieldStyle::backgroundColor() const
{
    return Theme::card();
}

QColor FieldStyle::borderColorFor(bool focused)
{
    return focused ? Palette::muted.color(0.7) : Theme::border();
}

QColor FieldStyle::borderColor() const
{
    return borderColorFor(m_focused);
}

void FieldStyle::paint(QPainter &p, const QRectF &rect, bool focused)
{
    // restore() undoes the antialiasing hint, so the caller's painter keeps its own state.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    Paint::card(&p, rect, cornerRadius, Theme::card(), borderColorFor(focused), 1);
    p.restore();
}

QColor FieldStyle::compactBorderColor()
{
    return Theme::border(0.78);
}

void FieldStyle::paintCompact(QPainter &p, const QRectF &rect)
{
    controlpaint::strokeInside(p, rect, compactCornerRadius, compactBorderColor(), 1);
}

void FieldStyle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_focused);
}

bool FieldStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        setFocused(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

} // namespace ui

#include "moc_FieldStyle.cpp"
