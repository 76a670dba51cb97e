/*
 * Draws the borderless button and the two dialog footer buttons by hand on top of QAbstractButton,
 * which supplies the pressed state and the clicks. The setters store state and ask for a repaint
 * or a new layout; paintEvent and sizeHint then work from that state. In the ghost button, enter
 * and leave events drive an animation whose level currentFill turns into a background, while the
 * label is text, a symbol or a child widget. The primary button uses a looping animation to turn
 * its spinner while busy.
 */
#include "ui/theme/Buttons.h"

#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

namespace ui {

// --- ghost --------------------------------------------------------------------

GhostButton::GhostButton(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    m_hoverAnim = new QVariantAnimation(this);
    m_hoverAnim->setDuration(120);
    m_hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverLevel = v.toReal();
        update();
    });
    // currentFill depends on isDown(), so both ends of a press need a repaint.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void GhostButton::setActive(bool active)
{
    m_active = active;
    update();
}

void GhostButton::setCapsule(bool capsule)
{
    m_capsule = capsule;
    update();
}

// The symbol must be cleared because sizeHint and paintLabel test it before the text, and a
// leftover one would hide the new label. Dropping the pair keeps paintLabel from overwriting the
// fixed colour.
void GhostButton::setLabel(const QString &text, const QFont &font, const QColor &color)
{
    m_pair.reset();
    m_text = text;
    m_font = font;
    m_color = color;
    m_symbol.clear();
    setText(text);
    updateGeometry();
    update();
}

void GhostButton::setLabel(const QString &text, const QFont &font, const ColorPair &color)
{
    // This call resets m_pair, so the pair is stored after it; in the other order the colour would
    // stay as resolved here.
    setLabel(text, font, color.color());
    m_pair = color;
}

void GhostButton::setSymbol(const QString &symbol, qreal pointSize, const ColorPair &color)
{
    setSymbol(symbol, pointSize, color.color());
    m_pair = color;
}

void GhostButton::setSymbol(const QString &symbol, qreal pointSize, const QColor &color)
{
    m_pair.reset();
    m_symbol = symbol;
    m_symbolSize = pointSize;
    m_color = color;
    m_text.clear();
    updateGeometry();
    update();
}

void GhostButton::setLabelWidget(QWidget *label)
{
    if (!layout()) {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(m_padding);
        l->setSpacing(0);
    }
    // A new label replaces the one before (never two side by side).
    if (m_labelWidget && m_labelWidget != label) {
        layout()->removeWidget(m_labelWidget);
        m_labelWidget->hide();
        m_labelWidget->deleteLater();
    }
    m_labelWidget = label;
    // Without this the label would receive the mouse events itself, and clicks on it would not
    // press the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(label);
    m_text.clear();
    m_symbol.clear();
}

// Works before or after setLabelWidget: an existing layout is updated here, and a later one takes
// its margins from m_padding.
void GhostButton::setPadding(const QMargins &padding)
{
    m_padding = padding;
    if (layout())
        layout()->setContentsMargins(padding);
    updateGeometry();
}

// A label widget is measured by the layout, whose margins already hold the padding. Otherwise the
// sum is rounded up so the label is not cut: text 40.2 wide with 14 on both sides gives 68.2,
// hence 69.
QSize GhostButton::sizeHint() const
{
    QSizeF inner;
    if (m_labelWidget)
        return layout()->sizeHint();
    if (!m_symbol.isEmpty()) {
        const qreal side = Symbols::boxSide(m_symbolSize);
        inner = QSizeF(side, side);
    } else if (!m_text.isEmpty()) {
        const QFontMetricsF fm(m_font);
        inner = QSizeF(fm.horizontalAdvance(m_text), fm.height());
    }
    return QSize(qCeil(inner.width() + m_padding.left() + m_padding.right()),
                 qCeil(inner.height() + m_padding.top() + m_padding.bottom()));
}

// Active or pressed wins over hover, even on a disabled button. The hover level replaces the alpha
// of the fill, so halfway through the fade at 0.5 it is half opaque.
QColor GhostButton::currentFill() const
{
    if (m_active || isDown())
        return Theme::fillStrong();
    if (isEnabled() && m_hoverLevel > 0) {
        QColor c = Theme::fill();
        c.setAlphaF(float(m_hoverLevel));
        return c;
    }
    return Qt::transparent;
}

void GhostButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QColor fill = currentFill();
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(Paint::roundedRect(QRectF(rect()), m_capsule ? 8 : 7));
    }
    paintLabel(p, rect().marginsRemoved(m_padding));
}

void GhostButton::paintLabel(QPainter &p, const QRect &r)
{
    // Resolved again at each paint, so a change of appearance needs only a repaint, not a new
    // setLabel call.
    if (m_pair)
        m_color = m_pair->color();
    if (!m_symbol.isEmpty()) {
        Symbols::paint(&p, QRectF(r), m_symbol, m_symbolSize, m_color);
    } else if (!m_text.isEmpty()) {
        p.setFont(m_font);
        p.setPen(m_color);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }
}

void GhostButton::setHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_hoverAnim->stop();
    // Starting from the current level avoids a jump when the pointer turns back mid-fade: leaving
    // at 0.4 fades from 0.4 to 0.
    m_hoverAnim->setStartValue(m_hoverLevel);
    m_hoverAnim->setEndValue(hover ? 1.0 : 0.0);
    m_hoverAnim->start();
}

void GhostButton::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    setHover(true);
}

void GhostButton::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    setHover(false);
}

// The painter opacity set in paintEvent does not reach a child widget, so a label widget gets its
// own effect with the same 0.45. The widget owns the effect, and setting null deletes it.
void GhostButton::changeEvent(QEvent *e)
{
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange && m_labelWidget) {
        // Label widgets fade with the button.
        if (isEnabled()) {
            m_labelWidget->setGraphicsEffect(nullptr);
        } else {
            auto *fx = new QGraphicsOpacityEffect(m_labelWidget);
            fx->setOpacity(0.45);
            m_labelWidget->setGraphicsEffect(fx);
        }
    }
}

// --- primary ------------------------------------------------------------------

DialogPrimaryButton::DialogPrimaryButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(900);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toReal();
        update();
    });
}

void DialogPrimaryButton::setBusy(bool busy)
{
    // A repeated call must not restart the spinner or trigger another layout.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_spin->start();
    else
        m_spin->stop();
    updateGeometry();
    update();
}

void DialogPrimaryButton::setDestructive(bool destructive)
{
    m_destructive = destructive;
    update();
}

static constexpr qreal kSpinner = 12; // the mini progress indicator

// Being busy widens the button by 18, the spinner plus its gap: text 40.2 wide gives 73 idle and
// 91 busy. paintEvent has to use the same font and gap.
QSize DialogPrimaryButton::sizeHint() const
{
    const QFontMetricsF fm(Theme::font(14, QFont::Medium));
    qreal w = 16 + fm.horizontalAdvance(text()) + 16;
    if (m_busy)
        w += kSpinner + 6;
    return QSize(qCeil(w), 30);
}

void DialogPrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled())
        p.setOpacity(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(m_destructive ? Theme::danger() : Theme::accent());
    p.drawPath(Paint::roundedRect(QRectF(rect()), 8));
    const QColor fg = m_destructive ? QColor(Qt::white) : Theme::onAccent();
    const QFont font = Theme::font(14, QFont::Medium);
    const QFontMetricsF fm(font);
    qreal content = fm.horizontalAdvance(text()) + (m_busy ? kSpinner + 6 : 0);
    // Spinner and text are centred as one block. At width 91 with text 40.2 wide the content is
    // 58.2, so the spinner starts at 16.4 and the text at 34.4.
    qreal x = (width() - content) / 2;
    if (m_busy) {
        const QRectF box(x, (height() - kSpinner) / 2, kSpinner, kSpinner);
        QPen pen(fg, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise, so the minus sign turns the
        // spinner clockwise; the 270 degree span leaves a quarter open. The inset of 1 keeps the
        // 1.6 wide stroke inside the box.
        p.drawArc(box.adjusted(1, 1, -1, -1), int(-m_angle * 16), 270 * 16);
        x += kSpinner + 6;
    }
    p.setFont(font);
    p.setPen(fg);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- secondary ----------------------------------------------------------------

DialogSecondaryButton::DialogSecondaryButton(const QString &title, QWidget *parent)
    : GhostButton(parent)
{
    setLabel(title, Theme::font(14), Palette::secondary);
    // No vertical padding is needed, since the fixed height sets the size and the label is centred
    // in it.
    setPadding(QMargins(14, 0, 14, 0));
    setFixedHeight(30);
}

} // namespace ui

#include "moc_Buttons.cpp"
