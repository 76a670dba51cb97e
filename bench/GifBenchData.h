#pragma once

// The GIFs the benchmarks decode, written with giflib (a 256-colour palette,
// 4 cs per frame, looping).

#include <QFile>
#include <QString>

#include <gif_lib.h>

#include <algorithm>

namespace bench {

inline int writeGifBytes(GifFileType *gif, const GifByteType *data, int len)
{
    static_cast<QFile *>(gif->UserData)->write(reinterpret_cast<const char *>(data), len);
    return len;
}

// Writes the GIF. "blocks": full frames of moving blocks over a gradient.
// "sparse": the shape of an optimised screen capture, a few hundred
// kilobytes for hundreds of full-HD frames: a full first frame, then frames
// as large as the screen whose pixels are all transparent (unchanged) but a
// moving block; every one of them still decodes the whole screen.
inline void writeGif(const QString &path, int frames, int w, int h, const QString &kind)
{
    const bool sparse = kind == QLatin1String("sparse");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    int err = 0;
    GifFileType *gif = EGifOpen(&out, writeGifBytes, &err);
    EGifSetGifVersion(gif, true);
    GifColorType colors[256];
    for (int i = 0; i < 216; ++i)
        colors[i] = GifColorType{GifByteType((i / 36) * 51), GifByteType(((i / 6) % 6) * 51), GifByteType((i % 6) * 51)};
    for (int i = 216; i < 256; ++i)
        colors[i] = GifColorType{GifByteType((i - 216) * 6), GifByteType((i - 216) * 6), GifByteType((i - 216) * 6)};
    ColorMapObject *map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    GifFreeMapObject(map);
    static const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof(netscape), netscape);
    EGifPutExtensionBlock(gif, sizeof(loop), loop);
    EGifPutExtensionTrailer(gif);
    QByteArray line(w, '\0');
    for (int f = 0; f < frames; ++f) {
        const int transparent = sparse && f > 0 ? 255 : NO_TRANSPARENT_COLOR;
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 4, transparent};
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
        for (int y = 0; y < h; ++y) {
            if (transparent >= 0) {
                const int bx = (f * 16) % std::max(1, w - 96), by = (f * 9) % std::max(1, h - 96);
                for (int x = 0; x < w; ++x)
                    line[x] = char(x >= bx && x < bx + 96 && y >= by && y < by + 96 ? f % 216 : transparent);
                EGifPutLine(gif, reinterpret_cast<GifPixelType *>(line.data()), w);
                continue;
            }
            for (int x = 0; x < w; ++x) {
                const int bx = (x + f * 12) / 48, by = (y + f * 5) / 48;
                const bool block = ((bx + by) % 7) == 0;
                line[x] = char(block ? (bx * 7 + by * 3 + f) % 216 : 216 + ((x + y) * 40 / (w + h)));
            }
            EGifPutLine(gif, reinterpret_cast<GifPixelType *>(line.data()), w);
        }
    }
    EGifCloseFile(gif, &err);
}

} // namespace bench
