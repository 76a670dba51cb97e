/*
 * Builds a GIF in a byte array through giflib's callback writer. The constructor writes the screen
 * header and loop block, each addFrame() call appends one complete image, and finish() closes the
 * stream and hands the bytes over. The state shared by these steps carries a failure flag: once
 * set, it makes later addFrame() calls return false and finish() return nothing.
 */
#include "media/GifEncoder.h"

#include <gif_lib.h>

#include <cmath>
#include <vector>

namespace media {

namespace {

// giflib calls this for its output; UserData is the address of State::out given to EGifOpen.
// Returning the full length reports the write as complete.
int writeToMemory(GifFileType *gif, const GifByteType *data, int length)
{
    auto *out = static_cast<QByteArray *>(gif->UserData);
    out->append(reinterpret_cast<const char *>(data), length);
    return length;
}

} // namespace

struct GifEncoder::State
{
    QByteArray out;
    GifFileType *gif = nullptr;
    QSize canvas;
    // Stays set once raised, since a failed write can leave half a record in the stream.
    bool failed = false;
};

int GifEncoder::centiseconds(double seconds)
{
    // The file holds 16 bits: a longer delay (frames merged by a
    // re-encoding) is written as the longest one, not cut to its low bits,
    // which made it a few seconds or none at all.
    const double cs = seconds * 100.0;
    // Written as a negated test so that NaN also ends up at 2, along with zero and negative
    // delays.
    if (!(cs > 2.0))
        return 2;
    // Tested before rounding, so lround only sees values that fit: 0.033 s gives 3.3 and is
    // written as 3, 700 s gives 70000 and is written as 65535.
    if (cs >= double(maxCentiseconds))
        return maxCentiseconds;
    return std::max(2, int(std::lround(cs)));
}

GifEncoder::GifEncoder(QSize canvas, int loopCount)
    : d(std::make_unique<State>())
{
    d->canvas = canvas;
    if (canvas.isEmpty() || canvas.width() > 65535 || canvas.height() > 65535) {
        d->failed = true;
        return;
    }
    int err = 0;
    d->gif = EGifOpen(&d->out, writeToMemory, &err);
    if (!d->gif) {
        d->failed = true;
        return;
    }
    // Selects GIF89a, which the extension blocks need. It must come before the screen descriptor,
    // because that call writes the version signature.
    EGifSetGifVersion(d->gif, true);
    if (EGifPutScreenDesc(d->gif, canvas.width(), canvas.height(), 8, 0, nullptr) == GIF_ERROR) {
        d->failed = true;
        return;
    }
    static const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1, then the loop count with its low byte first: 300 is stored as 44, 1.
    const GifByteType loop[3] = {1, GifByteType(loopCount & 0xff), GifByteType((loopCount >> 8) & 0xff)};
    if (EGifPutExtensionLeader(d->gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR
        || EGifPutExtensionBlock(d->gif, sizeof(netscape), netscape) == GIF_ERROR
        || EGifPutExtensionBlock(d->gif, sizeof(loop), loop) == GIF_ERROR
        || EGifPutExtensionTrailer(d->gif) == GIF_ERROR)
        d->failed = true;
}

// Closes the stream only if finish() has not, as finish() clears the pointer. Closing still writes
// into State::out, which lives until this body ends.
GifEncoder::~GifEncoder()
{
    if (d->gif) {
        int err = 0;
        EGifCloseFile(d->gif, &err);
    }
}

bool GifEncoder::addFrame(const QImage &input, double delaySeconds)
{
    if (d->failed || !d->gif || input.isNull())
        return false;
    QImage image = input.size() == d->canvas
        ? input.convertToFormat(QImage::Format_ARGB32)
        : input.scaled(d->canvas, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    const int w = d->canvas.width();
    const int h = d->canvas.height();
    const size_t n = size_t(w) * size_t(h);

    std::vector<GifByteType> r(n), g(n), b(n), indices(n);
    bool hasTransparent = false;
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const QRgb px = row[x];
            r[i] = GifByteType(qRed(px));
            g[i] = GifByteType(qGreen(px));
            b[i] = GifByteType(qBlue(px));
            if (qAlpha(px) < 128)
                hasTransparent = true;
        }
    }
    // With transparency the quantizer may use only 255 colours, indices 0 to 254, which keeps
    // index 255 free for the transparent pixels.
    int mapSize = hasTransparent ? 255 : 256;
    GifColorType colors[256] = {};
    if (GifQuantizeBuffer(unsigned(w), unsigned(h), &mapSize, r.data(), g.data(), b.data(), indices.data(), colors)
        == GIF_ERROR) {
        d->failed = true;
        return false;
    }
    int transparent = NO_TRANSPARENT_COLOR;
    if (hasTransparent) {
        transparent = 255;
        for (int y = 0; y < h; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (qAlpha(row[x]) < 128)
                    indices[size_t(y) * w + x] = GifByteType(transparent);
            }
        }
    }
    // giflib wants a power of two here, so the table has 256 entries even when 255 were asked for;
    // the zeroed array fills the rest.
    ColorMapObject *map = GifMakeMapObject(256, colors);
    if (!map) {
        d->failed = true;
        return false;
    }
    GraphicsControlBlock gcb;
    gcb.DisposalMode = DISPOSE_BACKGROUND;
    gcb.UserInputFlag = false;
    gcb.DelayTime = centiseconds(delaySeconds);
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t extLen = EGifGCBToExtension(&gcb, ext);
    // The control block applies to the image that follows it, so it goes out before the image
    // descriptor.
    bool ok = EGifPutExtension(d->gif, GRAPHICS_EXT_FUNC_CODE, int(extLen), ext) != GIF_ERROR
        && EGifPutImageDesc(d->gif, 0, 0, w, h, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(d->gif, indices.data() + size_t(y) * w, w) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok) {
        d->failed = true;
        return false;
    }
    ++m_frames;
    return true;
}

std::optional<QByteArray> GifEncoder::finish()
{
    if (!d->gif)
        return std::nullopt;
    int err = 0;
    // Closing writes the GIF trailer, so the bytes are complete only after this call.
    const bool closed = EGifCloseFile(d->gif, &err) != GIF_ERROR;
    d->gif = nullptr;
    if (!closed || d->failed || m_frames == 0)
        return std::nullopt;
    return d->out;
}

} // namespace media
