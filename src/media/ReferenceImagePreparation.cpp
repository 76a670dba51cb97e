/*
 * Turns a picture file or pasted bytes into an upload triple of data, extension and content type.
 * GIF data goes through gifSteps() first; whenever that gives none, and for other data, jpegStep()
 * makes a JPEG of the original bytes. Reading, decoding and encoding are handed to runDecoding(),
 * and the coroutines only choose the next step from each result. A file that cannot be read, or
 * data that cannot be decoded, ends in none.
 */
#include "media/ReferenceImagePreparation.h"

#include "media/DecodePool.h"
#include "foundation/Localization.h"
#include "media/GifDecoder.h"
#include "media/GifEncoder.h"
#include "media/ImageFiles.h"
#include "media/ReferenceImageLoading.h"
#include "model/ReferenceImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

using namespace foundation;

namespace media {

namespace {

UploadTriple gifTriple(QByteArray data)
{
    return UploadTriple{std::move(data), QStringLiteral("gif"), QStringLiteral("image/gif")};
}

QCoro::Task<std::optional<UploadTriple>> jpegStep(QByteArray data)
{
    const auto job = [data] { return referenceJPEGData(data); };
    auto jpeg = co_await runDecoding(job, TaskPriority::UserInitiated);
    if (!jpeg)
        co_return std::nullopt;
    co_return UploadTriple{std::move(*jpeg), QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
}

// Steps 2 to 4 for GIF data; none means: go on with the JPEG step.
QCoro::Task<std::optional<UploadTriple>> gifSteps(QByteArray data, ProgressCallback progress, QString suffix)
{
    if (data.size() <= gifSizeLimit) {
        // Stored as it is, unless no reader of ours could ever show it (a
        // screen beyond the decoder's limits): then not as a GIF.
        const auto readable = [data] { return GifDecoder::open(data) != nullptr; };
        if (!co_await runDecoding(readable, TaskPriority::UserInitiated))
            co_return std::nullopt;
        co_return gifTriple(std::move(data));
    }
    // Reached only by a GIF over the limit, so smaller ones show no text. No step here clears the
    // text afterwards.
    if (progress)
        progress(L("正在压缩 GIF") + suffix + QStringLiteral("…"));
    const auto job = [data] { return reencodeGIF(data, 720, 1); };
    auto first = co_await runDecoding(job, TaskPriority::UserInitiated);
    // None here means that the GIF cannot be decoded within the limits or encoded, so the 480 px
    // attempt is skipped.
    if (!first)
        co_return std::nullopt;
    if (first->size() <= gifSizeLimit)
        co_return gifTriple(std::move(*first));
    // Works from the original data rather than from the first result, so the picture is not
    // reduced to the GIF palette twice.
    const auto halfRate = [data] { return reencodeGIF(data, 480, 2); };
    auto second = co_await runDecoding(halfRate, TaskPriority::UserInitiated);
    if (second && second->size() <= gifSizeLimit)
        co_return gifTriple(std::move(*second));
    co_return std::nullopt;
}

} // namespace

std::optional<QByteArray> reencodeGIF(const QByteArray &data, int bound, int step)
{
    auto decoder = GifDecoder::open(data);
    // Beyond the work limit the GIF is not re-encoded (it becomes a JPEG of
    // its first frame).
    if (!decoder || !decoder->withinWorkLimit())
        return std::nullopt;
    const int count = decoder->frameCount();
    const int s = std::max(1, step);
    const QList<double> delays = decoder->delays();
    std::unique_ptr<GifEncoder> encoder;
    for (int i = 0; i < count; i += s) {
        const QImage canvas = decoder->frame(i);
        if (canvas.isNull())
            continue;
        const QImage thumb = thumbnailOf(canvas, bound);
        double delay = 0;
        // The kept frame takes over the delays of the frames skipped after it. With step 2 and
        // five frames, frame 0 gets delays 0 and 1, frame 2 gets 2 and 3, and frame 4 only its
        // own, because the range stops at count.
        for (int j = i; j < std::min(i + s, count); ++j)
            delay += delays.at(j);
        // Created late because the output size is that of the first frame that decodes; if none
        // does, there is no encoder and the result is none.
        if (!encoder)
            encoder = std::make_unique<GifEncoder>(thumb.size(), 0);
        if (!encoder->addFrame(thumb, std::max(delay, 0.02)))
            return std::nullopt;
    }
    if (!encoder)
        return std::nullopt;
    return encoder->finish();
}

std::optional<QByteArray> referenceJPEGData(const QByteArray &data)
{
    auto image = decodeImageData(data, jpegMaxPixels);
    if (!image)
        return std::nullopt;
    // JPEG has no alpha channel, so the picture is painted over white; without this, transparent
    // areas would lose their intended background.
    QImage flat(image->size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, *image);
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setQuality(85);
    if (!writer.write(flat))
        return std::nullopt;
    return out;
}

QCoro::Task<std::optional<UploadTriple>> prepareReferenceImageUpload(QString filePath, ProgressCallback progress,
                                                                     QString counterSuffix)
{
    const auto read = [filePath] { return readRegularFile(filePath, model::referenceImages::maxFileBytes); };
    auto data = co_await runDecoding(read, TaskPriority::UserInitiated);
    if (!data)
        co_return std::nullopt;
    if (model::isGIFData(*data)) {
        // Passes a copy, because the original bytes are still needed for the JPEG step when no GIF
        // comes back.
        if (auto triple = co_await gifSteps(*data, progress, counterSuffix))
            co_return triple;
    }
    co_return co_await jpegStep(std::move(*data));
}

QCoro::Task<std::optional<UploadTriple>> preparePastedReferenceImage(QByteArray data)
{
    if (model::isGIFData(data)) {
        if (auto triple = co_await gifSteps(data, {}, QString()))
            co_return triple;
    }
    co_return co_await jpegStep(std::move(data));
}

} // namespace media
