/*
 * Measures and draws a filled button with one shared font, so the size hint fits the drawn title.
 * The button's hint and paint event both go through static functions that need no instance,
 * passing a freshly looked-up title.
 */
#include "ui/theme/PrimaryPill.h"

#include "foundation/Localization.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace ui {

namespace {
QFont pillFont()
{
    return Theme::font(14, QFont::Medium);
}
} // namespace

PrimaryPillButton::PrimaryPillButton(const QString &titleKey, qreal horizontalPadding, QWidget *parent)
    : QAbstractButton(parent), m_key(titleKey), m_padding(horizontalPadding)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(title());
    // Colours are read at each paint, so a repaint is enough here.
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString PrimaryPillButton::title() const
{
    return foundation::L(m_key);
}

QSizeF PrimaryPillButton::pillSize(const QString &title, qreal horizontalPadding)
{
    const QFontMetricsF fm(pillFont());
    return {fm.horizontalAdvance(title) + 2 * horizontalPadding, fm.height() + 2 * 8};
}

QSize PrimaryPillButton::sizeHint() const
{
    const QSizeF s = pillSize(title(), m_padding);
    // Rounded up so the title is not cut: 75.2 wide asks for 76.
    return {qCeil(s.width()), qCeil(s.height())};
}

void PrimaryPillButton::paint(QPainter &p, const QRectF &r, const QString &title)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent());
    p.drawPath(Paint::roundedRect(r, 8));
    p.setFont(pillFont());
    p.setPen(Theme::onAccent());
    p.drawText(r, Qt::AlignCenter, title);
    p.restore();
}

void PrimaryPillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Set before the shared drawing, whose save and restore keep it, so fill and title fade
    // together.
    if (!isEnabled())
        p.setOpacity(0.45);
    paint(p, QRectF(rect()), title());
}

void PrimaryPillButton::changeEvent(QEvent *e)
{
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        setText(title());
        // The size policy is fixed to the hint, so a longer or shorter translation needs a new
        // layout.
        updateGeometry();
        update();
    }
}

} // namespace ui

#include "moc_PrimaryPill.cpp"
