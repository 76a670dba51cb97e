/*
 * Turns GIF bytes in memory into composited canvas images, using giflib to parse records and its
 * own LZW decoder for the pixels. open() scans the whole file once without decoding, and records
 * each frame's rectangle, delay and disposal along with the totals that the size and work
 * estimates read. frame() then plays a second stream forward through decodeNext(), which draws
 * each frame over the canvas left by the one before. Since frames build on each other, going back
 * means restart() and decoding from the first frame again. The canvas, the stream position and the
 * pending disposal therefore have to move together.
 */
#include "media/GifDecoder.h"

#include "media/DecodePool.h"

#include <QPainter>

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace media {

double gifFrameDelay(bool hasControlBlock, int delayCentiseconds)
{
    // Works in seconds: a delay of 1 is 0.01 and becomes 0.1, while 2 is 0.02 and stays. A delay
    // of 0 becomes 0.1 too.
    if (!hasControlBlock)
        return 0.1;
    const double seconds = delayCentiseconds / 100.0;
    return seconds < 0.02 ? 0.1 : seconds;
}

QSize thumbnailSize(const QSize &size, int bound)
{
    const int b = std::max(1, bound);
    const int longer = std::max(size.width(), size.height());
    if (longer <= b || longer <= 0)
        return size;
    // Both sides shrink by the same factor: 1000x500 with a bound of 256 gives 256x128. A side
    // that would round to 0 is held at 1, as with 1000x1, which gives 256x1. Smaller images are
    // never enlarged.
    const double scale = double(b) / double(longer);
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

QImage thumbnailOf(const QImage &image, int bound)
{
    if (image.isNull())
        return image;
    const QSize target = thumbnailSize(image.size(), bound);
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

// The read position of one giflib stream over bytes it does not own; the byte array has to outlive
// it.
struct MemoryReader
{
    const QByteArray *data;
    qsizetype pos = 0;
};

int readFromMemory(GifFileType *gif, GifByteType *buffer, int length)
{
    auto *r = static_cast<MemoryReader *>(gif->UserData);
    const qsizetype left = r->data->size() - r->pos;
    // Near the end fewer bytes than asked for are returned, and 0 once all are read, which giflib
    // takes as a failed read.
    const int n = int(std::min<qsizetype>(length, std::max<qsizetype>(0, left)));
    if (n > 0) {
        std::memcpy(buffer, r->data->constData() + r->pos, size_t(n));
        r->pos += n;
    }
    return n;
}

// The LZW data of one frame, decoded into colour indices row by row. It
// takes the data blocks from giflib as they are (DGifGetCode and
// DGifGetCodeNext) and decodes them itself: giflib's own decoding walks a
// code's whole prefix chain for every new code, which made a long frame of
// a few runs (an optimised screen capture, mostly transparent) cost several
// times its size in steps.
class LzwRows
{
public:
    explicit LzwRows(GifFileType *gif) : m_gif(gif) {}

    bool start()
    {
        int minCodeSize = 0;
        GifByteType *block = nullptr;
        if (DGifGetCode(m_gif, &minCodeSize, &block) == GIF_ERROR)
            return false;
        if (minCodeSize < 1 || minCodeSize > 8)
            return false;
        take(block);
        m_minCodeSize = minCodeSize;
        m_clear = 1 << minCodeSize;
        // The codes below the clear code stand for themselves, as strings of one index. They
        // outlast a reset, so they are filled in just once.
        for (int i = 0; i < m_clear; ++i) {
            m_suffix[i] = GifByteType(i);
            m_first[i] = GifByteType(i);
            m_length[i] = 1;
            m_uniform[i] = true;
        }
        reset();
        return true;
    }

    // The next `count` indices of the frame; false when the data ends or
    // breaks first.
    bool row(GifByteType *out, int count)
    {
        // The rest of a string that ran past the previous row.
        const int carried = std::min(count, m_pendingLength - m_pendingAt);
        // A string may cross row ends, and more than one if the rows are short, so what is left of
        // it is used up before another code is read.
        if (carried > 0) {
            std::memcpy(out, m_pending + m_pendingAt, size_t(carried));
            m_pendingAt += carried;
            out += carried;
            count -= carried;
        }
        while (count > 0) {
            const int code = nextCode();
            // The clear code is followed by the end code: with a minimum code size of 2 they are 4
            // and 5, and the first free entry is 6.
            if (code < 0 || code == m_clear + 1)
                return false; // the data ended (or says so) before the frame's pixels
            if (code == m_clear) {
                reset();
                continue;
            }
            // Right after a clear there is no previous string to extend, so the code must be a
            // single index and defines no entry.
            if (m_previous < 0) {
                if (code >= m_clear)
                    return false;
            } else if (code <= m_next) {
                if (code == m_next && m_next >= 4096)
                    return false;
                // Once all 4096 entries are taken nothing more is defined, and the codes stay 12
                // bits wide until a clear code.
                if (m_next < 4096) {
                    // The previous string and the first index of this one
                    // (of the previous one for the code being defined).
                    const int first = code < m_next ? m_first[code] : m_first[m_previous];
                    m_prefix[m_next] = quint16(m_previous);
                    m_suffix[m_next] = GifByteType(first);
                    m_first[m_next] = m_first[m_previous];
                    m_length[m_next] = quint16(m_length[m_previous] + 1);
                    // Still a run of one index only if the previous string was one and the added
                    // index is the same.
                    m_uniform[m_next] = m_uniform[m_previous] && first == m_first[m_previous];
                    ++m_next;
                    // Codes get a bit wider as soon as the next entry would not fit. With a
                    // minimum code size of 2 they start at 3 bits; defining entries 6 and 7 brings
                    // m_next to 8, and the next code is read with 4 bits.
                    if (m_next == (1 << m_codeSize) && m_codeSize < 12)
                        ++m_codeSize;
                }
            } else {
                return false;
            }
            m_previous = code;
            const int length = m_length[code];
            if (length <= count) {
                spell(code, out, length);
                out += length;
                count -= length;
            } else {
                // The string is longer than the rest of the row, so it is spelled aside. With 3
                // columns left and a length of 10, 3 indices go out and 7 wait for the next row()
                // call. No string can outgrow m_pending, as each table entry adds just one index.
                spell(code, m_pending, length);
                std::memcpy(out, m_pending, size_t(count));
                m_pendingAt = count;
                m_pendingLength = length;
                count = 0;
            }
        }
        return true;
    }

    // Reads the frame's data blocks up to their end.
    bool finish()
    {
        while (!m_ended) {
            GifByteType *block = nullptr;
            if (DGifGetCodeNext(m_gif, &block) == GIF_ERROR)
                return false;
            take(block);
        }
        return true;
    }

private:
    void reset()
    {
        // The old entries need no clearing: row() refuses codes above m_next, and each entry is
        // written again before m_next passes it. Bits already read stay, since the next code
        // follows directly.
        m_codeSize = m_minCodeSize + 1;
        m_next = m_clear + 2;
        m_previous = -1;
    }

    void take(const GifByteType *block)
    {
        // giflib hands out a null block for the terminator. Otherwise the first byte is the number
        // of data bytes after it.
        if (!block) {
            m_ended = true;
            m_data = nullptr;
            m_left = 0;
            return;
        }
        m_left = block[0];
        m_data = block + 1;
    }

    int nextCode()
    {
        // Codes are packed from the lowest bit up, so new bytes go in above the bits still held.
        // At most 11 bits are held when a byte is added, which 32 bits hold easily.
        while (m_bitCount < m_codeSize) {
            while (m_left == 0) {
                if (m_ended)
                    return -1;
                GifByteType *block = nullptr;
                if (DGifGetCodeNext(m_gif, &block) == GIF_ERROR)
                    return -1;
                take(block);
            }
            m_bits |= quint32(*m_data++) << m_bitCount;
            m_bitCount += 8;
            --m_left;
        }
        const int code = int(m_bits & ((1u << m_codeSize) - 1));
        m_bits >>= m_codeSize;
        m_bitCount -= m_codeSize;
        return code;
    }

    // The string of `code`, written from its end back to its start; a run
    // of one index (most of a mostly transparent frame) at once.
    void spell(int code, GifByteType *out, int length) const
    {
        if (m_uniform[code]) {
            std::memset(out, m_first[code], size_t(length));
            return;
        }
        // Each entry knows its last index and the string before it, so the walk along the prefixes
        // yields the indices in reverse.
        for (int k = length - 1; k >= 0; --k) {
            out[k] = m_suffix[code];
            code = m_prefix[code];
        }
    }

    GifFileType *m_gif;
    // Points into giflib's own block buffer, which the next block overwrites.
    const GifByteType *m_data = nullptr;
    int m_left = 0;
    bool m_ended = false;
    quint32 m_bits = 0;
    int m_bitCount = 0;
    int m_minCodeSize = 2;
    int m_clear = 4;
    int m_codeSize = 3;
    int m_next = 6;
    int m_previous = -1;
    quint16 m_prefix[4096] = {};
    GifByteType m_suffix[4096] = {};
    GifByteType m_first[4096] = {};
    quint16 m_length[4096] = {};
    bool m_uniform[4096] = {}; // the string repeats one index
    GifByteType m_pending[4096] = {};
    int m_pendingAt = 0;
    int m_pendingLength = 0;
};

} // namespace

struct GifDecoder::Stream
{
    // giflib keeps a pointer to this reader, so a Stream must stay at its address while the file
    // is open.
    MemoryReader reader;
    GifFileType *gif = nullptr;

    explicit Stream(const QByteArray *data) { reader.data = data; }
    ~Stream()
    {
        if (gif) {
            int err = 0;
            DGifCloseFile(gif, &err);
        }
    }
    bool open()
    {
        int err = 0;
        gif = DGifOpen(&reader, readFromMemory, &err);
        return gif != nullptr;
    }
};

std::unique_ptr<GifDecoder> GifDecoder::open(QByteArray data)
{
    if (data.size() < 6 || !data.startsWith("GIF8"))
        return nullptr;
    countDecode();
    std::unique_ptr<GifDecoder> d(new GifDecoder());
    d->m_data = std::move(data);

    Stream scan(&d->m_data);
    if (!scan.open())
        return nullptr;
    GifFileType *gif = scan.gif;
    QSize canvas(gif->SWidth, gif->SHeight);
    // Multiplied as 64 bits so that large sides cannot overflow. A canvas with a zero side passes
    // here and gets its size from the first frame below.
    if (qint64(canvas.width()) * canvas.height() > maxCanvasPixels)
        return nullptr;

    FrameInfo pending;
    bool done = false;
    // An error ends the scan but keeps the frames found before it, so a file cut short still plays
    // up to there.
    while (!done && d->m_frames.size() < maxFrames) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            break;
        switch (type) {
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                done = true;
                break;
            }
            // The first byte of an extension block is its length; a control block needs 4 bytes of
            // data after it.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
                    pending.hasControlBlock = true;
                    pending.delayCentiseconds = gcb.DelayTime;
                    pending.transparent = gcb.TransparentColor;
                    pending.disposal = gcb.DisposalMode;
                }
            }
            // The remaining sub-blocks must be read up to the null one, or the next record would
            // be looked for inside them.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    done = true;
                    break;
                }
            }
            break;
        }
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                done = true;
                break;
            }
            const GifImageDesc &img = gif->Image;
            if (img.Width <= 0 || img.Height <= 0 || qint64(img.Width) * img.Height > maxCanvasPixels) {
                done = true;
                break;
            }
            pending.rect = QRect(img.Left, img.Top, img.Width, img.Height);
            // Skip the raster without decoding it.
            int codeSize = 0;
            GifByteType *block = nullptr;
            bool ok = DGifGetCode(gif, &codeSize, &block) != GIF_ERROR;
            while (ok && block)
                ok = DGifGetCodeNext(gif, &block) != GIF_ERROR;
            if (!ok) {
                done = true; // a truncated last frame is left out
                break;
            }
            d->m_frames.append(pending);
            // A control block applies to the one image after it; without this reset its delay and
            // disposal would carry over to later frames.
            pending = FrameInfo{};
            break;
        }
        case TERMINATE_RECORD_TYPE:
        default:
            done = true;
            break;
        }
    }
    if (d->m_frames.isEmpty())
        return nullptr;
    if (canvas.isEmpty()) {
        const QRect &r = d->m_frames.first().rect;
        // QRect's right() is the last column inside, hence the 1: a frame at 10 with a width of
        // 100 needs a canvas 110 wide.
        canvas = QSize(r.right() + 1, r.bottom() + 1);
    }
    if (qint64(canvas.width()) * canvas.height() > maxCanvasPixels)
        return nullptr;
    d->m_canvasSize = canvas;
    const QRect canvasRect(QPoint(0, 0), canvas);
    const qint64 canvasPixels = qint64(canvas.width()) * canvas.height();
    for (const FrameInfo &f : std::as_const(d->m_frames)) {
        // Each frame counts its own pixels and one whole canvas: three 50x50 frames on a 100x100
        // canvas make 3 * (2500 + 10000) = 37500.
        d->m_workPixels += qint64(f.rect.width()) * f.rect.height() + canvasPixels;
        if (f.disposal == DISPOSE_PREVIOUS) {
            const QRect saved = f.rect.intersected(canvasRect);
            // Only the largest saved area matters, because decodeNext() holds one at a time.
            d->m_savedPixels = std::max(d->m_savedPixels, qint64(saved.width()) * saved.height());
        }
    }
    return d;
}

GifDecoder::~GifDecoder() = default;

QList<double> GifDecoder::delays() const
{
    QList<double> out;
    out.reserve(m_frames.size());
    for (const FrameInfo &f : m_frames)
        out.append(gifFrameDelay(f.hasControlBlock, f.delayCentiseconds));
    return out;
}

qint64 GifDecoder::workingBytes() const
{
    // What is allocated at the moment; peakWorkingBytes() gives the bound before anything is
    // decoded.
    return m_canvas.sizeInBytes() + m_saved.sizeInBytes();
}

qint64 GifDecoder::firstFrameWork() const
{
    if (m_frames.isEmpty())
        return 0;
    const QRect &r = m_frames.first().rect;
    return qint64(r.width()) * r.height() + qint64(m_canvasSize.width()) * m_canvasSize.height();
}

qint64 GifDecoder::peakWorkingBytes() const
{
    // Four bytes per pixel for the canvas and the largest area saved under a frame: 500x400 with
    // 100x100 saved gives 4 * (200000 + 10000) = 840000.
    return 4 * (qint64(m_canvasSize.width()) * m_canvasSize.height() + m_savedPixels);
}

bool GifDecoder::restart()
{
    // The stream is only read forward, so starting over means a new one from the first byte; the
    // assignment closes the old one. m_data has to stay unchanged while it is in use.
    m_stream = std::make_unique<Stream>(&m_data);
    m_next = 0;
    m_pendingDisposal = 0;
    m_pendingRect = QRect();
    m_saved = QImage();
    m_failed = false;
    // The canvas memory is reused when it fits; the fill below wipes the frame last drawn.
    if (m_canvas.size() != m_canvasSize || m_canvas.format() != QImage::Format_ARGB32_Premultiplied)
        m_canvas = QImage(m_canvasSize, QImage::Format_ARGB32_Premultiplied);
    if (m_canvas.isNull()) {
        m_failed = true;
        return false;
    }
    m_canvas.fill(Qt::transparent);
    if (!m_stream->open()) {
        m_failed = true;
        return false;
    }
    return true;
}

bool GifDecoder::decodeNext()
{
    if (m_failed || !m_stream || m_next >= m_frames.size())
        return false;
    GifFileType *gif = m_stream->gif;
    const QRect canvasRect(QPoint(0, 0), m_canvasSize);

    // Disposal of the frame composited last.
    if (m_pendingDisposal == DISPOSE_BACKGROUND && !m_pendingRect.isEmpty()) {
        QPainter p(&m_canvas);
        // Source mode replaces the pixels; with normal blending, painting transparent would change
        // nothing. The same goes for transparent pixels in the saved area below.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(m_pendingRect, Qt::transparent);
    } else if (m_pendingDisposal == DISPOSE_PREVIOUS && !m_saved.isNull()) {
        QPainter p(&m_canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(m_pendingRect.topLeft(), m_saved);
    }
    m_saved = QImage();
    m_pendingDisposal = 0;

    int disposal = 0;
    // No index equals -1, so a frame without a transparent colour draws all its pixels.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                break;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
                    disposal = gcb.DisposalMode;
                    transparent = gcb.TransparentColor;
                }
            }
            bool ok = true;
            while (ok && ext)
                ok = DGifGetExtensionNext(gif, &ext) != GIF_ERROR;
            if (!ok)
                break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            break;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            break;

        const GifImageDesc &img = gif->Image;
        const QRect rect(img.Left, img.Top, img.Width, img.Height);
        const QRect clipped = rect.intersected(canvasRect);
        // A frame's own colour table goes before the file's shared one. Indices past its end, or
        // with no table at all, come out as opaque black, so any index byte can be looked up.
        const ColorMapObject *map = img.ColorMap ? img.ColorMap : gif->SColorMap;
        QRgb table[256];
        for (int i = 0; i < 256; ++i) {
            if (map && i < map->ColorCount) {
                const GifColorType &c = map->Colors[i];
                table[i] = qRgb(c.Red, c.Green, c.Blue);
            } else {
                table[i] = qRgb(0, 0, 0);
            }
        }
        // Taken after the previous frame's disposal and before the first row is drawn, so it holds
        // exactly what this frame covers.
        if (disposal == DISPOSE_PREVIOUS && !clipped.isEmpty())
            m_saved = m_canvas.copy(clipped);

        QByteArray line(img.Width, '\0');
        auto *buf = reinterpret_cast<GifPixelType *>(line.data());
        // The columns of the frame that fall on the canvas.
        const int fromX = std::clamp(-img.Left, 0, img.Width);
        const int toX = std::clamp(m_canvasSize.width() - img.Left, fromX, img.Width);
        auto writeRow = [&](int row) {
            const int y = img.Top + row;
            if (y < 0 || y >= m_canvasSize.height())
                return;
            QRgb *dst = reinterpret_cast<QRgb *>(m_canvas.scanLine(y)) + img.Left;
            const GifPixelType *src = buf;
            const QRgb *colours = table;
            const int clear = transparent;
            const int to = toX;
            for (int x = fromX; x < to; ++x) {
                const int idx = src[x];
                // A transparent index leaves what the earlier frames drew here.
                if (idx != clear)
                    dst[x] = colours[idx];
            }
        };
        // About 32 KB of tables, held on the heap. Each frame gets new ones because its LZW data
        // starts afresh.
        auto lzw = std::make_unique<LzwRows>(gif);
        bool ok = lzw->start();
        if (img.Interlace) {
            // Interlaced rows arrive in four passes. With a height of 10 these are rows 0 and 8,
            // then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
            static const int offsets[4] = {0, 4, 2, 1};
            static const int steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && ok; ++pass) {
                for (int row = offsets[pass]; row < img.Height && ok; row += steps[pass]) {
                    ok = lzw->row(buf, img.Width);
                    if (ok)
                        writeRow(row);
                }
            }
        } else {
            for (int row = 0; row < img.Height && ok; ++row) {
                ok = lzw->row(buf, img.Width);
                if (ok)
                    writeRow(row);
            }
        }
        // The blocks left after the last pixel have to be read too, so that the next call starts
        // at a record. A frame that breaks off may already have drawn rows, which is why the
        // failure below calls for a restart.
        if (!ok || !lzw->finish())
            break;
        // The disposal waits for the next call, so the canvas shows this frame until then.
        m_pendingDisposal = disposal;
        m_pendingRect = clipped;
        ++m_next;
        return true;
    }
    m_failed = true;
    return false;
}

QImage GifDecoder::frame(int index)
{
    if (index < 0 || index >= m_frames.size())
        return {};
    // With frame 5 on the canvas m_next is 6: asking for 5 again returns the canvas as it is, 8
    // decodes 6, 7 and 8, and 3 starts over and decodes 0 to 3. After a failure any index starts
    // over.
    if (!m_stream || m_failed || index < m_next - 1) {
        if (!restart())
            return {};
    }
    while (m_next <= index) {
        if (!decodeNext())
            return {};
    }
    // The returned image shares its pixels with the canvas until one of them is changed; drawing
    // the next frame then detaches the canvas, and the caller's image keeps this frame.
    return m_canvas;
}

} // namespace media
