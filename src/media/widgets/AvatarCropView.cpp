/*
 * Shows a picture behind a round cut-out, lets the user move and zoom it, and hands the cropped
 * image to a callback. The view owns the AvatarCropState, which holds scale and offset; the canvas
 * and the slider keep no geometry of their own that the crop depends on. Pointer, wheel and pinch
 * input goes to the view, which changes the state, then repaints the canvas and, after a zoom,
 * updates the slider. When a drag or pinch ends, the state names a resting offset and a short
 * animation moves the picture there. Confirming cuts the original image using the state as it then
 * stands.
 */
#include "media/widgets/AvatarCropView.h"

#include "foundation/Localization.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/PrimaryPill.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QtMath>

using foundation::L;
namespace Palette = ui::Palette;
using ui::Theme;

namespace media {

namespace {
// The picture is drawn from a copy of at most this many pixels on its longer
// side (the crop itself cuts the original).
constexpr int kPreviewBound = 2400;
// A drag starts after the pointer has moved this far.
constexpr qreal kDragMinimum = 10;
} // namespace

// ---------------------------------------------------------------- canvas

class AvatarCropCanvas : public QWidget
{
public:
    AvatarCropCanvas(AvatarCropView *view, const QImage &image) : QWidget(view), m_view(view)
    {
        setFixedSize(AvatarCropView::canvasSize);
        // Holds because paintEvent() first fills the whole widget with black; Qt no longer clears
        // the background itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_AcceptTouchEvents);
        setCursor(Qt::OpenHandCursor);
        // Scaling once here keeps each repaint during a drag cheap. A 6000 x 4000 picture becomes
        // 2400 x 1600; its position is unaffected, since paintEvent() takes the target rectangle
        // from the state and not from the preview's size.
        if (image.width() > kPreviewBound || image.height() > kPreviewBound)
            m_preview = image.scaled(kPreviewBound, kPreviewBound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        else
            m_preview = image;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const AvatarCropState &s = m_view->state();
        // The fitted size is multiplied by the zoom, and the offset moves the picture's centre
        // away from the canvas centre. A fitted size of 300 x 200 at scale 2 with offset (10, 0)
        // is drawn 600 x 400, centred 10 pixels to the right.
        const QSizeF fitted = s.fittedSize() * s.scale();
        const QPointF c = QRectF(rect()).center() + s.offset();
        const QRectF target(c.x() - fitted.width() / 2, c.y() - fitted.height() / 2, fitted.width(), fitted.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        if (!m_preview.isNull())
            p.drawImage(target, m_preview);
        const qreal d = AvatarCropState::diameter;
        const QRectF circle(QRectF(rect()).center().x() - d / 2, QRectF(rect()).center().y() - d / 2, d, d);
        // The circle is subtracted from the full rectangle, so the dark layer covers only what
        // lies outside the crop and the picture inside keeps its own brightness.
        QPainterPath dim;
        dim.addRect(QRectF(rect()));
        QPainterPath hole;
        hole.addEllipse(circle);
        p.fillPath(dim.subtracted(hole), QColor(0, 0, 0, qRound(0.55 * 255)));
        p.setPen(QPen(QColor(255, 255, 255, qRound(0.9 * 255)), 1.5));
        p.setBrush(Qt::NoBrush);
        // Moved in by half the pen width of 1.5, so that the ring's outer edge falls on the crop
        // circle instead of reaching beyond it.
        p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        m_pressAt = e->position();
        m_pressed = true;
        m_dragging = false;
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_pressed)
            return;
        // The translation is the total since the press, not the step since the last event, so
        // dragChanged() must not add successive values together.
        const QPointF t = e->position() - m_pressAt;
        // The threshold counts only until the drag has begun: a move of (6, 8) has length 10 and
        // starts it, and afterwards the pointer may return close to the press point and the
        // picture still follows.
        if (!m_dragging && std::hypot(t.x(), t.y()) < kDragMinimum)
            return;
        m_dragging = true;
        m_view->dragChanged(t);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || !m_pressed)
            return;
        m_pressed = false;
        setCursor(Qt::OpenHandCursor);
        // A click that never became a drag ends here without dragEnded(), so it starts no
        // settling.
        if (m_dragging) {
            m_dragging = false;
            m_view->dragEnded();
        }
    }
    void wheelEvent(QWheelEvent *e) override
    {
        // Ctrl+wheel zooms like the slider; a plain wheel is not the canvas's.
        if (!(e->modifiers() & Qt::ControlModifier)) {
            // Ignoring the event lets Qt pass it on to the parent widget, for example to scroll a
            // surrounding area.
            e->ignore();
            return;
        }
        // One notch of a common mouse wheel reports 120, which multiplies the scale by 1.1; two
        // notches give 1.21 and one notch back divides by 1.1. Finer devices report less and get a
        // fractional step.
        const qreal steps = e->angleDelta().y() / 120.0;
        m_view->setZoom(m_view->state().scale() * std::pow(1.1, steps));
        e->accept();
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::NativeGesture) {
            auto *g = static_cast<QNativeGestureEvent *>(e);
            switch (g->gestureType()) {
            case Qt::BeginNativeGesture:
                m_magnification = 1;
                return true;
            case Qt::ZoomNativeGesture:
                // Each event carries only the change since the one before, while pinchChanged() is
                // given the total since the gesture began. Two events of 0.1 give 1.1 and then
                // 1.21.
                m_magnification *= 1 + g->value();
                m_pinching = true;
                m_view->pinchChanged(m_magnification);
                return true;
            case Qt::EndNativeGesture:
                // A gesture can begin and end without any zoom event; pinchEnded() is then not
                // called, as no pinch was reported to the view.
                if (m_pinching)
                    m_view->pinchEnded();
                m_pinching = false;
                m_magnification = 1;
                return true;
            default:
                break;
            }
        }
        return QWidget::event(e);
    }

private:
    AvatarCropView *m_view;
    QImage m_preview;
    QPointF m_pressAt;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_pinching = false;
    qreal m_magnification = 1;
};

// ---------------------------------------------------------------- slider

AvatarZoomSlider::AvatarZoomSlider(qreal minimum, qreal maximum, QWidget *parent)
    : QWidget(parent), m_min(minimum), m_max(maximum), m_value(minimum)
{
    setMinimumHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// Sets the value from outside, clamped to the range, without emitting valueMoved. The view relies
// on this: syncSlider() runs inside setZoom(), and a signal from here would call setZoom() again.
void AvatarZoomSlider::setValue(qreal value)
{
    value = qBound(m_min, value, m_max);
    if (qFuzzyCompare(value, m_value))
        return;
    m_value = value;
    update();
}

QRectF AvatarZoomSlider::trackRect() const
{
    // The track is inset by half the knob on both sides, so the knob stays inside the widget at
    // either end. At width 200 the track runs from 8 to 192.
    constexpr qreal knob = 16;
    return QRectF(knob / 2, height() / 2.0 - 2, width() - knob, 4);
}

QSize AvatarZoomSlider::sizeHint() const
{
    return {200, 20};
}

void AvatarZoomSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    // An empty range would divide by zero, so the knob then stays at the left end.
    const qreal t = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    const qreal x = track.left() + t * track.width();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::fillStrong());
    p.drawRoundedRect(track, 2, 2);
    p.setBrush(Theme::accent());
    p.drawRoundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), 2, 2);
    const QRectF knob(x - 8, height() / 2.0 - 8, 16, 16);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(knob.translated(0, 0.5));
    p.setBrush(Theme::card());
    p.setPen(QPen(Theme::border(), 1));
    p.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
}

// Turns a pointer position into a value and reports it as a user's change. At width 200, x = 100
// is the middle of the track and gives the middle of the range; positions beyond the track are
// clamped to its ends, so a drag may leave the widget.
void AvatarZoomSlider::moveTo(qreal x)
{
    const QRectF track = trackRect();
    const qreal t = track.width() > 0 ? qBound<qreal>(0, (x - track.left()) / track.width(), 1) : 0;
    const qreal v = m_min + t * (m_max - m_min);
    m_value = v;
    update();
    emit valueMoved(v);
}

void AvatarZoomSlider::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        moveTo(e->position().x());
}

void AvatarZoomSlider::mouseMoveEvent(QMouseEvent *e)
{
    // Move events name no single button in button(), so the held buttons are tested instead.
    if (e->buttons() & Qt::LeftButton)
        moveTo(e->position().x());
}

// ---------------------------------------------------------------- view

namespace {

class CropTitleRow : public QWidget
{
public:
    explicit CropTitleRow(QWidget *parent) : QWidget(parent)
    {
        // Padding, text line, padding and the one-pixel divider drawn along the bottom, 49 in all.
        setFixedHeight(14 + 20 + 14 + 1);
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(Theme::font(15, QFont::DemiBold, -0.3));
        p.setPen(Theme::ink());
        p.drawText(QRectF(20, 0, width() - 40, height() - 1), Qt::AlignLeft | Qt::AlignVCenter, L("裁剪头像"));
        p.fillRect(QRectF(0, height() - 1, width(), 1), Theme::border());
    }
    void changeEvent(QEvent *e) override
    {
        QWidget::changeEvent(e);
        // The title is looked up while painting, so a repaint is enough to show it in the new
        // language.
        if (e->type() == QEvent::LanguageChange)
            update();
    }
};

// A small muted symbol drawn at either end of the zoom slider; the colour is read at each paint,
// so a theme change needs only an update.
class SymbolMark : public QWidget
{
public:
    SymbolMark(const QString &name, QWidget *parent) : QWidget(parent), m_name(name)
    {
        setFixedSize(16, 16);
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::paintSymbol(&p, QRectF(rect()), m_name, 13, Theme::muted());
    }

private:
    QString m_name;
};

} // namespace

AvatarCropView::AvatarCropView(const QImage &image, std::function<void()> onCancel,
                               std::function<void(const QImage &)> onCrop, QWidget *parent)
    : QWidget(parent), m_image(image), m_state(image.size()), m_onCancel(std::move(onCancel)),
      m_onCrop(std::move(onCrop))
{
    setObjectName(QStringLiteral("avatarCropView"));
    setFixedWidth(canvasSize.width());
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new CropTitleRow(this));
    m_canvas = new AvatarCropCanvas(this, image);
    v->addWidget(m_canvas);

    auto *zoom = new QHBoxLayout;
    zoom->setContentsMargins(24, 12, 24, 12);
    zoom->setSpacing(10);
    zoom->addWidget(new SymbolMark(QStringLiteral("minus.magnifyingglass"), this));
    m_slider = new AvatarZoomSlider(AvatarCropState::minScale, AvatarCropState::maxScale, this);
    m_slider->setObjectName(QStringLiteral("cropZoom"));
    // User moves of the slider take the same path as Ctrl+wheel, so both end a running settle
    // before zooming.
    connect(m_slider, &AvatarZoomSlider::valueMoved, this, [this](qreal value) { setZoom(value); });
    zoom->addWidget(m_slider, 1);
    zoom->addWidget(new SymbolMark(QStringLiteral("plus.magnifyingglass"), this));
    v->addLayout(zoom);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 14, 20, 14);
    auto *cancel = new ui::PlainButton([] { return L("取消"); }, Theme::font(14, QFont::Medium), Palette::secondary,
                                       this);
    cancel->setObjectName(QStringLiteral("cropCancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_onCancel)
            m_onCancel();
    });
    m_cancel = cancel;
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto *confirm = new ui::PrimaryPillButton(QStringLiteral("确定"), 26, this);
    confirm->setObjectName(QStringLiteral("cropConfirm"));
    connect(confirm, &QAbstractButton::clicked, this, &AvatarCropView::crop);
    m_confirm = confirm;
    buttons->addWidget(confirm);
    v->addLayout(buttons);

    m_settle = new QVariantAnimation(this);
    m_settle->setDuration(220);
    m_settle->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step writes the offset into the state, which is what the canvas paints from;
    // the animation itself never touches the canvas's geometry.
    connect(m_settle, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_state.setShownOffset(value.toPointF());
        m_canvas->update();
    });
    // The slider starts at its minimum, so it is brought to the state's initial scale here.
    syncSlider();
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

AvatarCropView::~AvatarCropView() = default;

QWidget *AvatarCropView::canvas() const
{
    return m_canvas;
}

QSize AvatarCropView::sizeHint() const
{
    return {canvasSize.width(), QWidget::sizeHint().height()};
}

void AvatarCropView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::surface());
}

void AvatarCropView::dragChanged(const QPointF &translation)
{
    // Stopped first, because a running settle would keep overwriting the offset that the drag
    // sets.
    m_settle->stop();
    m_state.dragChanged(translation);
    m_canvas->update();
}

void AvatarCropView::dragEnded()
{
    // The shown offset is read before the state ends the drag, as it is the point from which the
    // animation has to start. pinchEnded() keeps the same order.
    const QPointF from = m_state.offset();
    settleFrom(from, m_state.dragEnded());
}

void AvatarCropView::pinchChanged(qreal magnification)
{
    m_state.pinchChanged(magnification);
    syncSlider();
    m_canvas->update();
}

void AvatarCropView::pinchEnded()
{
    const QPointF from = m_state.offset();
    settleFrom(from, m_state.pinchEnded());
    syncSlider();
}

// Zooms for the slider and Ctrl+wheel. While a settle is running, the picture is first put at the
// state's last offset, so that the zoom does not begin from a position halfway through the
// animation.
void AvatarCropView::setZoom(qreal value)
{
    if (isSettling()) {
        m_settle->stop();
        m_state.setShownOffset(m_state.lastOffset());
    }
    m_state.setZoom(value);
    syncSlider();
    m_canvas->update();
}

bool AvatarCropView::isSettling() const
{
    return m_settle->state() == QAbstractAnimation::Running;
}

void AvatarCropView::settleFrom(const QPointF &from, const QPointF &target)
{
    m_settle->stop();
    // Nothing has to move, so no animation is started; the repaint still shows whatever the end of
    // the gesture changed in the state.
    if (from == target) {
        m_canvas->update();
        return;
    }
    // Shows the starting point again until the animation takes over, so that the picture does not
    // jump to the target and back.
    m_state.setShownOffset(from);
    m_settle->setStartValue(from);
    m_settle->setEndValue(target);
    m_settle->start();
}

void AvatarCropView::syncSlider()
{
    m_slider->setValue(m_state.scale());
}

void AvatarCropView::crop()
{
    // Cuts m_image, the picture at full size, and not the canvas's reduced preview, so the bound
    // of 2400 pixels does not limit the quality of the result.
    if (m_onCrop)
        m_onCrop(m_state.crop(m_image));
}

} // namespace media

#include "moc_AvatarCropView.cpp"
