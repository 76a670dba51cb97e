#pragma once

// Choosing the square of a picked picture that becomes an avatar: the state
// and arithmetic behind the crop view (media/widgets/AvatarCropView.h).
//
// The picture is laid out so that its shorter side equals the diameter of
// the circular window (the fitted size), scaled by the zoom (1 to 6) around
// its centre and moved by the offset (points; positive right and down). A
// clamped offset keeps the circle covered. Confirming cuts the square under
// the circle out of the picture at its own resolution.
//
//   AvatarCropState s(image.size());      // 2000 x 1000 -> fitted 600 x 300
//   s.dragChanged({500, 40});             // follows the pointer freely
//   QPointF target = s.dragEnded();       // (150, 0): where it springs back to
//   QImage square = s.crop(image);        // the square under the circle

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QUuid>

#include <optional>

namespace media {

class AvatarCropState
{
public:
    static constexpr qreal diameter = 300;
    static constexpr qreal minScale = 1;
    static constexpr qreal maxScale = 6;

    explicit AvatarCropState(const QSize &pixelSize);

    QSize pixelSize() const { return m_pixels; }
    // The size at zoom 1: the shorter side equals the diameter.
    QSizeF fittedSize() const;
    qreal scale() const { return m_scale; }
    qreal lastScale() const { return m_lastScale; }
    QPointF offset() const { return m_offset; }
    QPointF lastOffset() const { return m_lastOffset; }
    // Per axis limited to +-max(0, (fitted side x scale - diameter) / 2).
    QPointF clampedOffset(const QPointF &proposed) const;
    QPointF clampedOffset() const { return clampedOffset(m_offset); }

    // A drag: the offset follows the translation from the last resting place,
    // unlimited; its end moves it to where the picture comes to rest
    // (clamped), the base of the next drag, and answers that place. (The
    // view springs the drawn offset there: setShownOffset.)
    void dragChanged(const QPointF &translation);
    QPointF dragEnded();
    // A pinch: the zoom follows the magnification from the last zoom, within
    // 1...6; its end keeps the zoom and answers the resting offset as above.
    void pinchChanged(qreal magnification);
    QPointF pinchEnded();
    // The slider (and Ctrl+wheel): zoom set within 1...6, offset re-limited at once.
    void setZoom(qreal value);
    // The drawn offset while it springs back to rest.
    void setShownOffset(const QPointF &offset) { m_offset = offset; }

    // The square under the circle in the picture's pixels (origin top left),
    // within the picture; none when it is empty or at most 1 pixel wide.
    std::optional<QRect> cropRect() const;
    // The cut square, or the picture unchanged when it cannot be cut.
    QImage crop(const QImage &image) const;

private:
    QSize m_pixels;
    qreal m_scale = 1;
    qreal m_lastScale = 1;
    QPointF m_offset;
    QPointF m_lastOffset;
};

// A picture just picked for an avatar, on its way to the crop view: every
// pick, also of the same file, has a new id.
struct PickedAvatar
{
    QUuid id;
    QImage image;

    static PickedAvatar make(const QImage &image) { return {QUuid::createUuid(), image}; }
};

// Largest picture file taken for an avatar, and largest picture decoded.
inline constexpr qint64 maxPickedAvatarBytes = 40ll * 1024 * 1024;
inline constexpr int maxPickedAvatarSide = 16384;
inline constexpr qint64 maxPickedAvatarPixels = 60'000'000;

// Reads a picture the user chose (a regular file within the size limit) at
// full size, EXIF orientation applied. A file that is too large, not a
// picture, or a picture beyond the limits is refused before it is decoded.
std::optional<QImage> readAvatarPicture(const QString &filePath);
std::optional<QImage> decodeAvatarPicture(const QByteArray &bytes);

} // namespace media
