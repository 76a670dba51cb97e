/*
 * Draws a text-only button whose label comes from a function. Painting and sizing call label()
 * directly, while the copy handed to QAbstractButton::setText() keeps the base class's text in
 * step and is renewed when the source or the language changes.
 */
#include "ui/theme/PlainButton.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace ui {

PlainButton::PlainButton(std::function<QString()> text, const QFont &font, const ThemeColor &color, QWidget *parent)
    : QAbstractButton(parent), m_text(std::move(text)), m_font(font), m_color(color)
{
    // Without a focus policy, a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QAbstractButton::setText(label());
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void PlainButton::setTextSource(std::function<QString()> text)
{
    m_text = std::move(text);
    QAbstractButton::setText(label());
    updateGeometry();
    update();
}

void PlainButton::setLabelColor(const ThemeColor &color)
{
    // The colour does not affect the size, so a repaint is enough; font, padding and text also
    // need updateGeometry().
    m_color = color;
    update();
}

void PlainButton::setLabelFont(const QFont &font)
{
    m_font = font;
    updateGeometry();
    update();
}

void PlainButton::setPadding(const QMargins &padding)
{
    m_padding = padding;
    updateGeometry();
    update();
}

QString PlainButton::label() const
{
    return m_text ? m_text() : QString();
}

QSize PlainButton::sizeHint() const
{
    const QFontMetricsF fm(m_font);
    // Rounding up keeps a fractional width from clipping the text: 41.3 with 4 on each side gives
    // 50.
    return {qCeil(fm.horizontalAdvance(label())) + m_padding.left() + m_padding.right(),
            qCeil(fm.height()) + m_padding.top() + m_padding.bottom()};
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.45);
    p.setFont(m_font);
    p.setPen(m_color.resolve());
    p.drawText(QRectF(rect()).marginsRemoved(QMarginsF(m_padding)), Qt::AlignCenter, label());
}

void PlainButton::changeEvent(QEvent *e)
{
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        QAbstractButton::setText(label());
        updateGeometry();
        update();
    }
}

} // namespace ui

#include "moc_PlainButton.cpp"
