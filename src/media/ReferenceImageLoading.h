#pragma once

// Stored reference-image paths turned into images.
//
// refImageCache(): the one process-wide cache of decoded reference images,
// at most 200, by referenceImageCacheKey() (the path, or the path, "@" and a
// pixel bound). Besides the count it keeps at most 512 MiB of bitmaps, so
// that a few huge images cannot take the machine's memory.
//
// decodeReferenceImage() decodes a stored image (any thread, no cache, no
// network): with a bound as a thumbnail of at most that many pixels on its
// longer side (JPEG decodes at the reduced size), else at full size; the
// EXIF orientation is applied. Images whose size is beyond maxImageSide or
// maxImagePixels are refused before decoding; a full-size image whose
// bitmap would pass Qt's image allocation limit is decoded scaled down to
// fit under it instead. A GIF gives its first frame, through the
// application's own GIF decoder and its limits. Decoding stops, giving
// none, once `cancelled` says so.
//
// loadReferenceImage() is the one-shot loader of the floating card and its
// export: the full-size image through the cache, fetching a storage key
// into the local cache first.

#include "media/BoundedCache.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; }

namespace media {

inline constexpr int maxImageSide = 30000;
inline constexpr qint64 maxImagePixels = 200'000'000;

using ImageCache = BoundedCache<QImage>;
ImageCache &refImageCache();
inline constexpr int refImageCacheCount = 200;
inline constexpr qint64 refImageCacheBytes = 512ll * 1024 * 1024;

QString referenceImageCacheKey(const QString &path, std::optional<int> bound);

std::optional<QImage> decodeReferenceImage(const QString &path, std::optional<int> bound,
                                           const std::function<bool()> &cancelled = {});
std::optional<QImage> decodeImageData(const QByteArray &data, std::optional<int> bound,
                                      const std::function<bool()> &cancelled = {});
// The size a full-size decode of an image of `stored` pixels gets: the
// image's own, or scaled down so that the decoding stays under Qt's
// allocation limit (a quarter of it for the result).
QSize fullDecodeSize(const QSize &stored);

// An image decoded to fill a frame of `pixels` (filledImage: centred,
// aspect kept, the overflow cut off), in a form that paints without
// conversion. A JPEG is decoded at the smallest of its own reduced sizes
// (1/8, 1/4, 1/2 of each side, which cost little more than reading the
// file) that still fills the frame; other images as decodeImageData does at
// about that size. The same limits apply; none when undecodable.
std::optional<QImage> decodeImageFilling(const QByteArray &data, const QSize &pixels,
                                         const std::function<bool()> &cancelled = {});
// The centred crop of an image to the aspect of `pixels`. It is scaled down
// to `pixels` only when it is more than half as large again on a side (a
// drawing scales a little on its own at no cost, a smooth scaling pass
// costs about as much as the reduced decode), and never enlarged.
QImage filledImage(const QImage &image, const QSize &pixels);
// The smallest image of the path that the shared cache holds (a thumbnail
// at any bound, or full size) that fills `pixels` without enlarging,
// already filled to them; none when it holds no such image.
std::optional<QImage> cachedImageFilling(const QString &path, const QSize &pixels);

// A path whose lower-cased text ends with ".gif".
bool isGIFPath(const QString &path);

// Makes a storage key's image available locally (downloads it into the
// remote-image cache when it is not there yet); errors are dropped. Local
// paths and texts without "/" are left alone.
QCoro::Task<> prepareStorageKey(QString path);

QCoro::Task<std::optional<QImage>> loadReferenceImage(std::optional<QString> path);

// The cover of a project: the cover path of the first shot, in display
// order, that has a reference image.
std::optional<QString> coverImagePath(const model::Project &project);

} // namespace media
