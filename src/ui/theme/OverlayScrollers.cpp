/*
 * Draws thin bars over a scroll area's edges and keeps the area's own QScrollBars, hidden by
 * policy, as the model. The thumb is computed from their range, page step and value; drags and
 * track presses go back through setValue(), whose valueChanged signal calls flash(). One animation
 * drives opacity and visibility together, and a single-shot timer starts the fade-out. Dynamic
 * properties on the area lead from it to its bars.
 */
#include "ui/theme/OverlayScrollers.h"

#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

namespace ui {

namespace {
constexpr int kTrack = 11;     // strip along the edge that takes clicks while shown
constexpr qreal kThumb = 6;    // thumb thickness at rest
constexpr qreal kThumbHover = 9;
constexpr qreal kScrollerInset = 2;
constexpr qreal kMinThumb = 24;
const char *kVertical = "_macOverlayV";
const char *kHorizontal = "_macOverlayH";
} // namespace

OverlayScrollBar::OverlayScrollBar(QAbstractScrollArea *area, Qt::Orientation orientation)
    : QWidget(area), m_area(area), m_orientation(orientation)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(200);
    // Hiding below 0.01 matters beyond looks: a visible but transparent strip would still take the
    // clicks meant for the content under it.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toReal();
        setVisible(m_opacity > 0.01);
        update();
    });
    m_rest = new QTimer(this);
    m_rest->setSingleShot(true);
    m_rest->setInterval(900);
    // A bar still hovered or dragged stays; leaveEvent() and mouseReleaseEvent() start the timer
    // again, so the fade-out is only postponed.
    connect(m_rest, &QTimer::timeout, this, [this] {
        if (!m_hover && !m_dragging)
            fadeTo(0);
    });
    QScrollBar *b = bar();
    connect(b, &QScrollBar::valueChanged, this, [this] { flash(); });
    connect(b, &QScrollBar::rangeChanged, this, [this] { place(); update(); });
    area->installEventFilter(this);
    hide();
    place();
}

QScrollBar *OverlayScrollBar::bar() const
{
    return m_orientation == Qt::Vertical ? m_area->verticalScrollBar()
                                         : m_area->horizontalScrollBar();
}

void OverlayScrollBar::place()
{
    if (!m_area)
        return;
    const QRect vp = m_area->viewport()->geometry();
    // QRect::right() is left + width - 1, hence the + 1: a viewport at 0 and 200 wide puts the
    // vertical bar at 200 - 11 = 189. The horizontal bar ends 11 short so the two do not overlap
    // in the corner.
    if (m_orientation == Qt::Vertical)
        setGeometry(vp.right() + 1 - kTrack, vp.top(), kTrack, vp.height());
    else
        setGeometry(vp.left(), vp.bottom() + 1 - kTrack, vp.width() - kTrack, kTrack);
    raise();
}

// Empty when there is nothing to scroll. For a height of 204, range 0 to 300 and page step 100,
// the track is 200 and the thumb 200 * 100 / 400 = 50; value 150 puts it at 2 + 150 * 150 / 300 =
// 77.
QRectF OverlayScrollBar::thumbRect() const
{
    QScrollBar *b = bar();
    const qreal range = b->maximum() - b->minimum();
    if (range <= 0)
        return QRectF();
    const qreal length = m_orientation == Qt::Vertical ? height() : width();
    const qreal track = length - 2 * kScrollerInset;
    const qreal thumb = std::max(kMinThumb, track * b->pageStep() / (range + b->pageStep()));
    const qreal pos = kScrollerInset + (track - thumb) * (b->value() - b->minimum()) / range;
    const qreal thick = (m_hover || m_dragging) ? kThumbHover : kThumb;
    if (m_orientation == Qt::Vertical)
        return QRectF(width() - kScrollerInset - thick, pos, thick, thumb);
    return QRectF(pos, height() - kScrollerInset - thick, thumb, thick);
}

void OverlayScrollBar::flash()
{
    if (bar()->maximum() <= bar()->minimum())
        return;
    place();
    fadeTo(1);
    m_rest->start();
}

void OverlayScrollBar::fadeTo(qreal target)
{
    // The + 1 is there because qFuzzyCompare does not work against 0. A running animation is
    // replaced in any case, as it may be heading for the other end.
    if (qFuzzyCompare(m_opacity + 1, target + 1) && m_fade->state() != QAbstractAnimation::Running)
        return;
    m_fade->stop();
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(target);
    m_fade->start();
}

void OverlayScrollBar::paintEvent(QPaintEvent *)
{
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty() || m_opacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(m_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::isDark() ? QColor(255, 255, 255, 110) : QColor(0, 0, 0, 110));
    const qreal r = std::min(thumb.width(), thumb.height()) / 2;
    p.drawRoundedRect(thumb, r, r);
}

void OverlayScrollBar::mousePressEvent(QMouseEvent *e)
{
    const QRectF thumb = thumbRect();
    const qreal at = m_orientation == Qt::Vertical ? e->position().y() : e->position().x();
    const qreal start = m_orientation == Qt::Vertical ? thumb.top() : thumb.left();
    const qreal end = m_orientation == Qt::Vertical ? thumb.bottom() : thumb.right();
    // Only the position along the bar counts, so a press beside the thumb but within the strip
    // grabs it too. The offset keeps the grabbed point under the pointer.
    if (at >= start && at <= end) {
        m_dragging = true;
        m_dragOffset = at - start;
    } else {
        QScrollBar *b = bar();
        b->setValue(b->value() + (at < start ? -b->pageStep() : b->pageStep()));
    }
    e->accept();
}

void OverlayScrollBar::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    QScrollBar *b = bar();
    const QRectF thumb = thumbRect();
    const qreal length = (m_orientation == Qt::Vertical ? height() : width()) - 2 * kScrollerInset;
    const qreal thumbLen = m_orientation == Qt::Vertical ? thumb.height() : thumb.width();
    // Inverts the formula of thumbRect(): with a track of 200 and a thumb of 50, a grab 10 into
    // the thumb and the pointer at 87 give 87 - 10 - 2 = 75, half of the free 150, so the value
    // becomes the middle of the range.
    const qreal at = (m_orientation == Qt::Vertical ? e->position().y() : e->position().x())
        - m_dragOffset - kScrollerInset;
    const qreal free = length - thumbLen;
    // A thumb that fills a very short track has no travel to divide by.
    if (free <= 0)
        return;
    const qreal fraction = std::clamp(at / free, 0.0, 1.0);
    b->setValue(b->minimum() + qRound(fraction * (b->maximum() - b->minimum())));
}

void OverlayScrollBar::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    m_rest->start();
    update();
}

void OverlayScrollBar::enterEvent(QEnterEvent *)
{
    m_hover = true;
    fadeTo(1);
    update();
}

void OverlayScrollBar::leaveEvent(QEvent *)
{
    m_hover = false;
    m_rest->start();
    update();
}

bool OverlayScrollBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return QWidget::eventFilter(watched, event);
}

void OverlayScrollers::apply(QAbstractScrollArea *area)
{
    if (!area)
        return;
    // Auto-hiding every time; the bars themselves only once.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (area->property(kVertical).isValid())
        return;
    auto *v = new OverlayScrollBar(area, Qt::Vertical);
    auto *h = new OverlayScrollBar(area, Qt::Horizontal);
    area->setProperty(kVertical, QVariant::fromValue<QObject *>(v));
    area->setProperty(kHorizontal, QVariant::fromValue<QObject *>(h));
}

OverlayScrollBar *OverlayScrollers::bar(QAbstractScrollArea *area, Qt::Orientation o)
{
    if (!area)
        return nullptr;
    // An area without bars yields an invalid variant, hence a null pointer, which qobject_cast
    // passes on.
    return qobject_cast<OverlayScrollBar *>(
        area->property(o == Qt::Vertical ? kVertical : kHorizontal).value<QObject *>());
}

} // namespace ui

#include "moc_OverlayScrollers.cpp"
