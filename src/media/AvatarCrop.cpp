/*
 * Turns drags, pinches and zoom settings into a scale and an offset, and those into a square of
 * picture pixels. Gesture changes build on the last resting values, and the end methods clamp the
 * offset and store it as the next base. Decoding checks the limits on bytes and pixels before it
 * reads the picture.
 */
#include "media/AvatarCrop.h"

#include "media/ImageFiles.h"

#include <QBuffer>
#include <QImageReader>
#include <QtMath>

namespace media {

AvatarCropState::AvatarCropState(const QSize &pixelSize) : m_pixels(pixelSize)
{
}

QSizeF AvatarCropState::fittedSize() const
{
    const qreal w = m_pixels.width();
    const qreal h = m_pixels.height();
    // An empty side would divide by zero below; a fitted size equal to the window avoids that.
    if (w <= 0 || h <= 0)
        return {diameter, diameter};
    if (w > h)
        return {w * diameter / h, diameter};
    return {diameter, h * diameter / w};
}

QPointF AvatarCropState::clampedOffset(const QPointF &proposed) const
{
    // At zoom 1 a 2000 x 1000 picture is 600 x 300, so x may move 150 either way and y not at all;
    // at zoom 2 the limits are 450 and 150.
    const QSizeF fitted = fittedSize();
    const qreal limX = qMax<qreal>(0, (fitted.width() * m_scale - diameter) / 2);
    const qreal limY = qMax<qreal>(0, (fitted.height() * m_scale - diameter) / 2);
    return {qBound(-limX, proposed.x(), limX), qBound(-limY, proposed.y(), limY)};
}

void AvatarCropState::dragChanged(const QPointF &translation)
{
    m_offset = m_lastOffset + translation;
}

QPointF AvatarCropState::dragEnded()
{
    m_offset = clampedOffset(m_offset);
    m_lastOffset = m_offset;
    return m_offset;
}

void AvatarCropState::pinchChanged(qreal magnification)
{
    // Multiplies the zoom at the start of the pinch, not the current one, which would compound:
    // from 2, a magnification of 1.5 gives 3, and 4 stops at 6.
    m_scale = qBound(minScale, m_lastScale * magnification, maxScale);
}

QPointF AvatarCropState::pinchEnded()
{
    m_lastScale = m_scale;
    m_offset = clampedOffset(m_offset);
    m_lastOffset = m_offset;
    return m_offset;
}

void AvatarCropState::setZoom(qreal value)
{
    m_scale = qBound(minScale, value, maxScale);
    m_lastScale = m_scale;
    m_offset = clampedOffset(m_offset);
    m_lastOffset = m_offset;
}

std::optional<QRect> AvatarCropState::cropRect() const
{
    const qreal W = m_pixels.width();
    const qreal H = m_pixels.height();
    if (W <= 0 || H <= 0)
        return std::nullopt;
    const QSizeF f = fittedSize();
    const qreal s = m_scale;
    // During a drag or pinch the offset may lie beyond its limits, so it is clamped again here.
    const QPointF o = clampedOffset(m_offset);
    // r is picture pixels per point. For 2000 x 1000 at zoom 2 it is 2000 / 1200, so with no
    // offset the square starts at (750, 250) and is 500 wide.
    const qreal r = W / (f.width() * s);
    const QRectF square(r * ((f.width() * s - diameter) / 2 - o.x()), r * ((f.height() * s - diameter) / 2 - o.y()),
                        r * diameter, r * diameter);
    const QRectF cut = square.intersected(QRectF(0, 0, W, H));
    if (cut.isEmpty() || cut.width() <= 1)
        return std::nullopt;
    // Whole pixels: the edges rounded to the nearest pixel.
    const int x = qRound(cut.left());
    const int y = qRound(cut.top());
    const QRect px(x, y, qRound(cut.right()) - x, qRound(cut.bottom()) - y);
    if (px.width() <= 1 || px.height() <= 0)
        return std::nullopt;
    return px;
}

QImage AvatarCropState::crop(const QImage &image) const
{
    if (image.isNull())
        return image;
    // Zoom and offset are in points, so they also fit an image whose pixel size differs from
    // m_pixels.
    AvatarCropState own = *this;
    own.m_pixels = image.size();
    const auto r = own.cropRect();
    if (!r)
        return image;
    QImage cut = image.copy(*r);
    return cut.isNull() ? image : cut;
}

std::optional<QImage> decodeAvatarPicture(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxPickedAvatarBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Asked before read(), so an oversized picture is never decoded; one whose size cannot be told
    // is refused too.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.width() > maxPickedAvatarSide || stored.height() > maxPickedAvatarSide
        || qint64(stored.width()) * stored.height() > maxPickedAvatarPixels)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(1.0);
    return image;
}

std::optional<QImage> readAvatarPicture(const QString &filePath)
{
    const auto bytes = readRegularFile(filePath, maxPickedAvatarBytes);
    if (!bytes)
        return std::nullopt;
    return decodeAvatarPicture(*bytes);
}

} // namespace media
