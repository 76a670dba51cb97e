/*
 * Shows one picture of a list over a translucent backdrop and turns clicks and keys into a new
 * index or a call of the close callback. The arrow buttons, dots, keys and setPaths() end in
 * setIndex(), which hands the path to a RefImageView child that loads and paints it. Title, dots
 * and counter are painted here, not child widgets, so painting and hit tests share the same
 * rectangle methods, computed afresh from the current size. A press leaves its target in
 * m_pressedDot or m_pressOnBackdrop, and the release acts on it. When the number of paths changes,
 * updateArrows() must run before relayout().
 */
#include "media/widgets/ImageLightbox.h"

#include "foundation/Localization.h"
#include "media/widgets/ImageViews.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

using namespace ui;

namespace media {

namespace {

QColor white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// A round button with a symbol: white at the given opacities.
class CircleButton : public QAbstractButton
{
public:
    CircleButton(QString symbol, qreal side, qreal symbolSize, qreal fillOpacity, qreal strokeOpacity,
                 qreal symbolOpacity, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(std::move(symbol))
        , m_side(side)
        , m_symbolSize(symbolSize)
        , m_fill(fillOpacity)
        , m_stroke(strokeOpacity)
        , m_symbolOpacity(symbolOpacity)
    {
        // Without this a click would take the focus from the lightbox, and Escape and the arrow
        // keys would no longer reach its keyPressEvent().
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        resize(int(side), int(side));
    }
    QSize sizeHint() const override { return QSize(int(m_side), int(m_side)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, m_side, m_side);
        p.setPen(Qt::NoPen);
        p.setBrush(white(m_fill));
        p.drawEllipse(r);
        if (m_stroke > 0) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(white(m_stroke), 1));
            // Inset by half the pen width so that the whole stroke lies within the widget: on a
            // side of 44 it runs from 0.5 to 43.5.
            p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        paintSymbol(&p, r, m_symbol, m_symbolSize, white(m_symbolOpacity));
    }

private:
    QString m_symbol;
    qreal m_side;
    qreal m_symbolSize;
    qreal m_fill;
    qreal m_stroke;
    qreal m_symbolOpacity;
};

constexpr qreal kSide = 28;   // frame column and arrows, left and right
constexpr qreal kTop = 48;    // frame column, top
constexpr qreal kBottom = 24; // frame column, bottom
constexpr qreal kBar = 34;    // top bar height
// Dots repeat every 7 + 7 = 14, so the 3 that the hit tests add around a dot (13 wide) still leave
// 1 between neighbours.
constexpr qreal kDot = 7;
constexpr qreal kDotSpacing = 7;
constexpr qreal kDotsToCounter = 10;

QFont titleFont() { return Theme::font(14, QFont::Medium); }
QFont counterFont() { return Theme::font(13, QFont::Medium); }

} // namespace

ImageLightbox::ImageLightbox(QStringList paths, QString title, std::function<void()> onClose, int index,
                             QWidget *parent)
    : QWidget(parent)
    , m_paths(std::move(paths))
    , m_title(std::move(title))
    , m_onClose(std::move(onClose))
    , m_index(index)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // It covers whatever area it is placed in: a presenter that sizes its
    // content by hint and policy gives it all of that area, not nothing.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_image = new RefImageView(this);
    m_image->setContentMode(ContentMode::Fit);
    auto *placeholder = new QWidget;
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->setPlaceholder(placeholder); // black at opacity 0.001: nothing to see
    // Presses on the picture must fall through to the lightbox, which tells image from backdrop by
    // itself.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_image, &RefImageView::imageShown, this, [this] { update(); });

    m_close = new CircleButton(QStringLiteral("xmark"), 34, 14, 0.12, 0, 0.92, this);
    connect(m_close, &QAbstractButton::clicked, this, [this] { close(); });
    updateArrows();
    if (parent)
        setGeometry(parent->rect());
    // Needs m_image to exist. The explicit relayout() after it is needed because a hidden widget
    // gets its resize event only once it is shown.
    setIndex(index);
    relayout();
}

// There is no early return for an unchanged index: setPaths() relies on that, as the same index
// may stand for another path. With 3 paths, index 3 clears the picture and the counter gets 4 and
// 3.
void ImageLightbox::setIndex(int index)
{
    m_index = index;
    m_image->setPath(index >= 0 && index < count() ? std::optional<QString>(m_paths.at(index)) : std::nullopt);
    update();
}

void ImageLightbox::setPaths(const QStringList &paths)
{
    if (paths == m_paths)
        return;
    // The path on screen has to be read before m_paths is replaced.
    const bool shown = m_index >= 0 && m_index < count();
    const QString current = shown ? m_paths.at(m_index) : QString();
    m_paths = paths;
    // A dot pressed before the change belongs to the old row, so its release must not pick an
    // image from the new one.
    m_pressedDot = -1;
    const int n = count();
    // The same image where it is still there (the occurrence nearest to
    // where it was), else the same place, kept within the list.
    int index = std::clamp(m_index, 0, std::max(0, n - 1));
    // With x shown at 2 and a new list x, b, c, x, place 0 is found first (distance 2), then place
    // 3 wins (distance 1). On a tie the earlier one stays. If x is gone, the clamped index counts:
    // 4 in a list of 3 becomes 2, and an empty list gives 0, for which setIndex() shows nothing.
    int found = -1;
    if (shown) {
        for (int i = 0; i < n; ++i) {
            if (m_paths.at(i) == current && (found < 0 || std::abs(i - m_index) < std::abs(found - m_index)))
                found = i;
        }
    }
    if (found >= 0)
        index = found;
    updateArrows();
    setIndex(index);
    // The margins change when the count crosses two, without a resize event to trigger the layout.
    relayout();
}

void ImageLightbox::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    update();
}

// Acts only when the count crosses two; going from 3 to 5 paths keeps the present buttons.
void ImageLightbox::updateArrows()
{
    const bool wanted = count() >= 2;
    if (wanted == (m_prev != nullptr))
        return;
    if (!wanted) {
        for (QAbstractButton *b : {m_prev, m_next}) {
            b->hide();
            // Deferred, since the change of paths may come from within a button's own click. The
            // pointers are cleared at once, because m_prev is the test for arrows here and in
            // relayout().
            b->deleteLater();
        }
        m_prev = m_next = nullptr;
        return;
    }
    m_prev = new CircleButton(QStringLiteral("chevron.left"), 44, 16, 0.14, 0.18, 0.95, this);
    m_next = new CircleButton(QStringLiteral("chevron.right"), 44, 16, 0.14, 0.18, 0.95, this);
    connect(m_prev, &QAbstractButton::clicked, this, [this] { previous(); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { next(); });
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_prev->show();
    m_next->show();
}

void ImageLightbox::previous()
{
    const int n = count();
    if (n == 0)
        return;
    // Adding n first keeps the first step back from going negative: from 0 of 3 it is (0 + 2) % 3
    // = 2.
    setIndex((m_index + n - 1) % n);
}

void ImageLightbox::next()
{
    const int n = count();
    if (n == 0)
        return;
    setIndex((m_index + 1) % n);
}

// Hides and deletes nothing itself. Keep it the last step of its callers, as the callback may end
// the lightbox's life.
void ImageLightbox::close()
{
    if (m_onClose)
        m_onClose();
}

QMargins ImageLightbox::imageMargins() const
{
    // An arrow ends at 28 + 44 = 72 from the side, so 112 leaves 40 between it and the image. The
    // larger bottom margin makes room for dots and counter.
    return count() < 2 ? QMargins(72, 104, 72, 64) : QMargins(112, 104, 112, 88);
}

QRectF ImageLightbox::imageArea() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(imageMargins()));
}

// Scales the image as Fit does: 400 x 100 in an area of 800 x 600 gives min(2, 6) = 2, so 800 x
// 200, centred. While no image is known the whole area stands in for it, and with the margins
// added back that is the entire widget, so a click during loading does not close.
QRectF ImageLightbox::imageHitRect() const
{
    const QRectF area = imageArea();
    // A GIF plays in a view of its own: the frame on screen is its image.
    QImage img = m_image->image();
    if (img.isNull() && m_image->animatedView())
        img = m_image->animatedView()->current();
    else if (img.isNull() && m_image->layerView())
        img = m_image->layerView()->shownImage();
    QRectF shown = area;
    if (!img.isNull() && !area.isEmpty()) {
        const qreal s = std::min(area.width() / img.width(), area.height() / img.height());
        const QSizeF size(img.width() * s, img.height() * s);
        shown = QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                       size.height());
    }
    return shown.marginsAdded(QMarginsF(imageMargins()));
}

QRectF ImageLightbox::titleRect() const
{
    if (m_title.isEmpty())
        return {};
    const QFontMetricsF fm(titleFont());
    const qreal w = fm.horizontalAdvance(m_title) + 24;
    const qreal h = fm.height() + 12;
    // 48 + 17 = 65, which is also the middle of the 34-high close button.
    const qreal barMid = kTop + kBar / 2;
    return QRectF(width() / 2.0 - w / 2, barMid - h / 2, w, h);
}

QString ImageLightbox::counterText() const
{
    return foundation::Lf("%lld / %lld", qint64(m_index) + 1, qint64(count()));
}

QRectF ImageLightbox::counterRect() const
{
    const QFontMetricsF fm(counterFont());
    const qreal w = fm.horizontalAdvance(counterText());
    const qreal h = fm.height();
    return QRectF(width() / 2.0 - w / 2, height() - kBottom - h, w, h);
}

QRectF ImageLightbox::dotRect(int i) const
{
    const int n = count();
    // Three dots take 3 x 7 + 2 x 7 = 35. In a width of 1000 they start at 482.5, and the middle
    // one, at 496.5, is centred on 500.
    const qreal total = n * kDot + (n - 1) * kDotSpacing;
    const qreal x0 = width() / 2.0 - total / 2;
    const qreal y = counterRect().top() - kDotsToCounter - kDot;
    return QRectF(x0 + i * (kDot + kDotSpacing), y, kDot, kDot);
}

void ImageLightbox::relayout()
{
    m_image->setGeometry(imageArea().toRect());
    // The 34 here, and the 44 and its half 22 below, are the sides given to the buttons on
    // creation and must change with them.
    m_close->move(int(width() - kSide - 34), int(kTop));
    if (m_prev) {
        const int y = int(height() / 2.0 - 22);
        m_prev->move(int(kSide), y);
        m_next->move(int(width() - kSide - 44), y);
    }
}

void ImageLightbox::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    relayout();
}

bool ImageLightbox::event(QEvent *e)
{
    // Keep covering the parent.
    if (e->type() == QEvent::ParentChange && parentWidget())
        setGeometry(parentWidget()->rect());
    // Its keys (Escape, the arrows) are its own once it shows, not those of
    // the view that opened it and still holds the focus underneath.
    if (e->type() == QEvent::Show)
        setFocus(Qt::OtherFocusReason);
    return QWidget::event(e);
}

void ImageLightbox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor backdrop(Qt::black);
    backdrop.setAlphaF(0.93f);
    p.fillRect(rect(), backdrop);

    if (!m_title.isEmpty()) {
        const QRectF r = titleRect();
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.12));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(titleFont());
        p.setPen(white(0.92));
        p.drawText(r, Qt::AlignCenter, m_title);
    }
    if (count() >= 2) {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < count(); ++i) {
            // With an index outside the list no dot is bright.
            p.setBrush(white(i == m_index ? 0.95 : 0.35));
            p.drawEllipse(dotRect(i));
        }
        p.setFont(counterFont());
        p.setPen(white(0.8));
        p.drawText(counterRect(), Qt::AlignCenter, counterText());
    }
}

void ImageLightbox::mousePressEvent(QMouseEvent *e)
{
    m_pressedDot = -1;
    m_pressOnBackdrop = false;
    if (e->button() != Qt::LeftButton)
        return;
    const QPointF pos = e->position();
    // Dots come first because they can lie outside the image's hit rectangle; without the early
    // return, pressing one would count as a press on the backdrop and close the view.
    if (count() >= 2) {
        for (int i = 0; i < count(); ++i) {
            if (dotRect(i).adjusted(-3, -3, 3, 3).contains(pos)) {
                m_pressedDot = i;
                return;
            }
        }
    }
    m_pressOnBackdrop = !imageHitRect().contains(pos);
}

// Press and release must agree: a drag from the image to the backdrop does not close, and leaving
// a dot before the release drops the choice.
void ImageLightbox::mouseReleaseEvent(QMouseEvent *e)
{
    const QPointF pos = e->position();
    if (m_pressedDot >= 0) {
        const int dot = m_pressedDot;
        m_pressedDot = -1;
        if (dotRect(dot).adjusted(-3, -3, 3, 3).contains(pos))
            setIndex(dot);
        return;
    }
    if (m_pressOnBackdrop) {
        m_pressOnBackdrop = false;
        if (!imageHitRect().contains(pos))
            close();
    }
}

void ImageLightbox::keyPressEvent(QKeyEvent *e)
{
    // Arrow keys can carry the keypad modifier (on macOS they do), so it is ignored; with Shift,
    // Ctrl and the like the key goes on to the base class.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (e->key() == Qt::Key_Escape && plain) {
        close();
        return;
    }
    if (count() >= 2 && plain) {
        if (e->key() == Qt::Key_Left) {
            previous();
            return;
        }
        if (e->key() == Qt::Key_Right) {
            next();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

} // namespace media

#include "moc_ImageLightbox.cpp"
