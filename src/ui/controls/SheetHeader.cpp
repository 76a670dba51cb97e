/*
 * Paints a sheet's title bar by hand and turns a left-button release over the close square into a
 * call of the caller's callback. sizeHint() builds the height from the same fonts and gaps that
 * paintEvent() lays out again, so the two must change together. closeRect() alone places the
 * square for drawing, hover and click.
 */
#include "ui/controls/SheetHeader.h"

#include "ui/controls/ControlPaint.h"
#include "ui/theme/MacTheme.h"

#include <QMouseEvent>
#include <QPainter>

SheetHeader::SheetHeader(QString title, QString subtitle, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_onClose(std::move(onClose))
{
    // Without tracking, moves arrive only while a button is held and the hover fill would not
    // appear.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize SheetHeader::sizeHint() const
{
    qreal h = controlpaint::lineHeight(MacTheme::font(15, QFont::DemiBold, -0.3));
    if (!m_subtitle.isEmpty())
        h += 1 + controlpaint::lineHeight(controlpaint::font(13));
    // 24 pt of vertical room plus the 1-pt divider: line heights of 18 and 16 give 18 + 1 + 16 +
    // 25 = 60.
    return QSize(360, int(std::ceil(h)) + 24 + 1);
}

QRectF SheetHeader::closeRect() const
{
    // Centred in the height above the divider: in a 360 x 60 header the square starts at x 318, y
    // 16.5.
    return QRectF(width() - 16 - 26, (height() - 1 - 26) / 2.0, 26, 26);
}

void SheetHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFont tf = MacTheme::font(15, QFont::DemiBold, -0.3);
    const QFont sf = controlpaint::font(13);
    const qreal th = controlpaint::lineHeight(tf);
    const qreal sh = m_subtitle.isEmpty() ? 0 : 1 + controlpaint::lineHeight(sf);
    const qreal top = (height() - 1 - th - sh) / 2;
    const qreal textW = closeRect().left() - 8 - 18;
    controlpaint::text(p, QRectF(18, top, textW, th), m_title, tf, MacTheme::ink());
    if (!m_subtitle.isEmpty())
        controlpaint::text(p, QRectF(18, top + th + 1, textW, sh - 1), m_subtitle, sf, MacTheme::muted());
    if (m_closeHover)
        controlpaint::fillRounded(p, closeRect(), 7, MacTheme::fill());
    controlpaint::symbol(p, QStringLiteral("xmark"), closeRect(), 11, MacTheme::muted(), QFont::DemiBold);
    p.fillRect(QRectF(0, height() - 1, width(), 1), MacTheme::divider());
}

void SheetHeader::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && closeRect().contains(e->position()) && m_onClose)
        m_onClose();
}

void SheetHeader::mouseMoveEvent(QMouseEvent *e)
{
    const bool h = closeRect().contains(e->position());
    if (h != m_closeHover) {
        m_closeHover = h;
        update();
    }
}

void SheetHeader::leaveEvent(QEvent *)
{
    m_closeHover = false;
    update();
}
