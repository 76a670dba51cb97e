#pragma once

// New reference images brought into one of the two stored forms before they
// are uploaded: a GIF of at most 10 MiB, or a JPEG of at most 1600 pixels.
//
// - A GIF within the limit is stored unchanged (no decoding at all).
// - A larger GIF is re-encoded at 720 px keeping every frame; when that is
//   still too large, the original is re-encoded at 480 px keeping every
//   other frame (the delays of a dropped frame go to the frame before it, so
//   the playing time stays). A GIF that cannot be brought under the limit
//   becomes a JPEG of its first frame.
// - Every other image (PNG, TIFF, WebP, ...) becomes a JPEG of at most 1600
//   px on its longer side, quality 0.85, EXIF orientation applied,
//   transparent areas on white.
//
// Decoding and encoding run detached; the progress callback is called on the
// caller's thread.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace media {

struct UploadTriple
{
    QByteArray data;
    QString extension;   // "gif" or "jpg"
    QString contentType; // "image/gif" or "image/jpeg"
};

inline constexpr qint64 gifSizeLimit = 10'485'760;
inline constexpr int jpegMaxPixels = 1600;

// Shows a progress text; none clears it.
using ProgressCallback = std::function<void(const std::optional<QString> &)>;

QCoro::Task<std::optional<UploadTriple>> prepareReferenceImageUpload(QString filePath, ProgressCallback progress,
                                                                     QString counterSuffix);
QCoro::Task<std::optional<UploadTriple>> preparePastedReferenceImage(QByteArray data);

// The GIF re-encoded at a pixel bound keeping every step-th frame; none when
// the data is no GIF, is beyond the decoder's limits (its work included) or
// nothing could be written. Blocking.
std::optional<QByteArray> reencodeGIF(const QByteArray &data, int bound, int step);

// The first image of the data as a JPEG of at most 1600 px. Blocking.
std::optional<QByteArray> referenceJPEGData(const QByteArray &data);

} // namespace media
