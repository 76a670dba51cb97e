#pragma once

// The avatar crop view: the picked picture under a dimmed canvas with a
// circular window of 300 pt; the user moves it by dragging and enlarges it
// by pinching (where the platform delivers the gesture), with Ctrl+wheel or
// with the slider (1 to 6). "确定" hands the square under the circle to
// onCrop, at the picture's own resolution (the picture unchanged when it
// cannot be cut); "取消" calls onCancel. The view never closes itself: the
// caller closes its sheet in both actions. It takes a plain picture, so
// the team settings and the profile settings both show it.
//
// 420 pt wide: the title row, the 420 x 360 canvas, the zoom row and the
// button row, on the surface colour. The state and its arithmetic live in
// media::AvatarCropState.

#include "media/AvatarCrop.h"

#include <QImage>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QVariantAnimation;

namespace media {

class AvatarCropCanvas;
class AvatarZoomSlider;

class AvatarCropView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize canvasSize{420, 360};

    AvatarCropView(const QImage &image, std::function<void()> onCancel, std::function<void(const QImage &)> onCrop,
                   QWidget *parent = nullptr);
    ~AvatarCropView() override;

    const AvatarCropState &state() const { return m_state; }
    const QImage &image() const { return m_image; }
    QWidget *canvas() const;
    AvatarZoomSlider *slider() const { return m_slider; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    QAbstractButton *confirmButton() const { return m_confirm; }

    // The input of the gestures, as the canvas feeds it (also for tests).
    void dragChanged(const QPointF &translation);
    void dragEnded();
    void pinchChanged(qreal magnification);
    void pinchEnded();
    void setZoom(qreal value);
    // "确定": onCrop with the cut square.
    void crop();
    // True while the picture springs back to its resting place.
    bool isSettling() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void settleFrom(const QPointF &from, const QPointF &target);
    void syncSlider();

    QImage m_image;
    AvatarCropState m_state;
    std::function<void()> m_onCancel;
    std::function<void(const QImage &)> m_onCrop;
    AvatarCropCanvas *m_canvas = nullptr;
    AvatarZoomSlider *m_slider = nullptr;
    QAbstractButton *m_cancel = nullptr;
    QAbstractButton *m_confirm = nullptr;
    QVariantAnimation *m_settle = nullptr;
};

// The zoom slider of the crop view: a continuous value between a minimum
// and a maximum on a thin track with a round knob.
class AvatarZoomSlider : public QWidget
{
    Q_OBJECT
public:
    AvatarZoomSlider(qreal minimum, qreal maximum, QWidget *parent = nullptr);
    qreal value() const { return m_value; }
    // Shows a value (no signal).
    void setValue(qreal value);
    QRectF trackRect() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The user moved the knob.
    void valueMoved(qreal value);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;

private:
    void moveTo(qreal x);
    qreal m_min;
    qreal m_max;
    qreal m_value;
};

} // namespace media
