#pragma once

// Small GIF files written record by record with giflib, for the tests of the
// decoder, the player and the re-encoding.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

#include <gif_lib.h>

#include "media/GifEncoder.h"

namespace giftest {

struct Frame
{
    QRect rect;
    QList<int> pixels;      // colour indices, row by row (rect size)
    int transparent = -1;
    int disposal = 0;
    int delayCs = 10;
    bool controlBlock = true;
    bool interlace = false;
    QList<QColor> localColors; // empty: the global table
};

inline int writeBytes(GifFileType *gif, const GifByteType *data, int len)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), len);
    return len;
}

inline ColorMapObject *mapOf(const QList<QColor> &colors)
{
    GifColorType c[256] = {};
    for (int i = 0; i < colors.size() && i < 256; ++i)
        c[i] = GifColorType{GifByteType(colors[i].red()), GifByteType(colors[i].green()), GifByteType(colors[i].blue())};
    return GifMakeMapObject(256, c);
}

inline QByteArray makeGif(QSize canvas, const QList<QColor> &global, const QList<Frame> &frames)
{
    QByteArray out;
    int err = 0;
    GifFileType *gif = EGifOpen(&out, writeBytes, &err);
    EGifSetGifVersion(gif, true);
    ColorMapObject *gmap = mapOf(global);
    EGifPutScreenDesc(gif, canvas.width(), canvas.height(), 8, 0, gmap);
    GifFreeMapObject(gmap);
    for (const Frame &f : frames) {
        if (f.controlBlock) {
            GraphicsControlBlock gcb;
            gcb.DisposalMode = f.disposal;
            gcb.UserInputFlag = false;
            gcb.DelayTime = f.delayCs;
            gcb.TransparentColor = f.transparent;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        }
        ColorMapObject *local = f.localColors.isEmpty() ? nullptr : mapOf(f.localColors);
        EGifPutImageDesc(gif, f.rect.x(), f.rect.y(), f.rect.width(), f.rect.height(), f.interlace, local);
        if (local)
            GifFreeMapObject(local);
        QList<int> rows;
        if (f.interlace) {
            const int offsets[4] = {0, 4, 2, 1};
            const int steps[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int r = offsets[p]; r < f.rect.height(); r += steps[p])
                    rows << r;
        } else {
            for (int r = 0; r < f.rect.height(); ++r)
                rows << r;
        }
        for (int r : rows) {
            QByteArray line(f.rect.width(), '\0');
            for (int x = 0; x < f.rect.width(); ++x)
                line[x] = char(f.pixels.value(r * f.rect.width() + x));
            EGifPutLine(gif, reinterpret_cast<GifPixelType *>(line.data()), f.rect.width());
        }
    }
    EGifCloseFile(gif, &err);
    return out;
}

// A frame filled with one colour index.
inline Frame solid(QRect rect, int index, int delayCs = 10, int disposal = 0)
{
    Frame f;
    f.rect = rect;
    f.pixels = QList<int>(rect.width() * rect.height(), index);
    f.delayCs = delayCs;
    f.disposal = disposal;
    return f;
}

// An animation of `count` frames of `size` (a moving band over a gradient),
// written by the application's own encoder.
inline QByteArray makeAnimation(QSize size, int count, int delayCs)
{
    media::GifEncoder enc(size, 0);
    for (int i = 0; i < count; ++i) {
        QImage img(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                row[x] = (qRgb((x * 255) / std::max(1, size.width()), (y * 255) / std::max(1, size.height()),
                                        ((x + i * 7) % 64) < 8 ? 255 : 40));
        }
        enc.addFrame(img, delayCs / 100.0);
    }
    return enc.finish().value_or(QByteArray());
}

// Hostile files, put together from records so that making them costs
// nothing like decoding them: a header with a logical screen of `screen`
// and the 256-colour global table, `count` copies of the frame record
// (graphic control block, image descriptor and LZW data) of a solid frame of
// `frame` pixels, and the trailer, padded up to `padTo` bytes with a comment
// block when asked.
inline QByteArray frameRecord(QSize frame, int delayCs = 2)
{
    QByteArray one;
    int err = 0;
    GifFileType *gif = EGifOpen(&one, writeBytes, &err);
    EGifSetGifVersion(gif, true);
    ColorMapObject *gmap = mapOf({Qt::black, Qt::red});
    EGifPutScreenDesc(gif, frame.width(), frame.height(), 8, 0, gmap);
    GifFreeMapObject(gmap);
    GraphicsControlBlock gcb;
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delayCs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&gcb, ext)), ext);
    EGifPutImageDesc(gif, 0, 0, frame.width(), frame.height(), false, nullptr);
    QByteArray line(frame.width(), char(1));
    for (int r = 0; r < frame.height(); ++r)
        EGifPutLine(gif, reinterpret_cast<GifPixelType *>(line.data()), frame.width());
    EGifCloseFile(gif, &err);
    constexpr int header = 13 + 3 * 256;
    return one.mid(header, one.size() - header - 1);
}

inline QByteArray hostileGif(QSize screen, const QByteArray &record, int count, qsizetype padTo = 0)
{
    QByteArray head = makeGif(QSize(1, 1), {Qt::black, Qt::red}, {solid(QRect(0, 0, 1, 1), 1)}).left(13 + 3 * 256);
    head[6] = char(screen.width() & 0xff);
    head[7] = char(screen.width() >> 8);
    head[8] = char(screen.height() & 0xff);
    head[9] = char(screen.height() >> 8);
    QByteArray out = head;
    out.reserve(head.size() + record.size() * count + 1 + std::max<qsizetype>(0, padTo));
    for (int i = 0; i < count; ++i)
        out.append(record);
    if (padTo > out.size() + 1) {
        // A comment extension: sub-blocks of at most 255 bytes.
        out.append("\x21\xfe", 2);
        while (out.size() + 1 + 256 + 1 <= padTo) {
            out.append(char(255));
            out.append(QByteArray(255, 'x'));
        }
        out.append(char(0));
    }
    out.append(';');
    return out;
}

// A file just under the 64 MiB cap: as many frames of 4096 x 4096 (LZW data
// that expands a thousandfold) as the decoder reads, on a 64 x 64 screen,
// the rest of the file a comment. Every loop of it would decode 84 billion
// pixels.
inline QByteArray nearCapGif(qint64 capBytes)
{
    const QByteArray record = frameRecord(QSize(4096, 4096));
    const int count = int(std::min<qint64>(5000, (capBytes - 200'000) / record.size()));
    return hostileGif(QSize(64, 64), record, count, capBytes - 100'000);
}

} // namespace giftest
