#pragma once

// Frames of an animated GIF: giflib reads the file's records, the frames'
// LZW data is decoded by our own code (see GifDecoder.cpp).
//
// open() only scans the file (record structure and frame delays; the LZW
// data is skipped, not decoded) and refuses what would cost too much memory
// before any pixel is decoded: a canvas beyond maxCanvasPixels (a 65535 x
// 65535 screen is refused at once, whatever the file's size); a frame whose
// stored rectangle is beyond maxCanvasPixels ends the file there, and so
// does the frame after maxFrames. It also sums the decoding work of the whole file (workPixels():
// each frame's stored rectangle, decoded whole even where it leaves the
// canvas, plus one canvas per frame for disposal, copying and scaling), which
// callers hold against maxWorkPixels before they decode more than frame 0: a
// small file can stand for hours of decoding (tiny frames on a huge screen,
// thousands of frames, LZW data that expands a thousandfold).
//
// Frames are composited the way browsers do (disposal "none"/"leave",
// "background" = cleared to transparent, "previous"; transparency; local and
// global colour tables; interlaced rows; frames clipped to the canvas) onto
// one canvas of the logical screen size. Decoding is sequential: the next
// frame costs one frame; going back restarts from frame 0. So memory stays
// at one canvas (plus the area a "previous" frame saves), whatever the
// number of frames.
//
// Not thread-safe: one decoder per thread (GifPlayer serialises its use).

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <memory>

namespace media {

// Delay of one GIF frame in seconds: the stored delay; none (no graphic
// control block) counts 0.1 s, and anything below 0.02 s counts 0.1 s.
double gifFrameDelay(bool hasControlBlock, int delayCentiseconds);

// The size of an image of `size` scaled to fit `bound` pixels on its longer
// side (never enlarged; a bound below 1 counts as 1).
QSize thumbnailSize(const QSize &size, int bound);
// The image scaled to fit `bound` (smooth), or the image itself when it fits.
QImage thumbnailOf(const QImage &image, int bound);

class GifDecoder
{
public:
    // 64 MiB of canvas (4096 x 4096); also the largest frame rectangle.
    static constexpr qint64 maxCanvasPixels = 16'777'216;
    static constexpr int maxFrames = 5000;
    // Work for a whole file: about 2 s of one thread; a full-HD GIF of 250
    // frames, or 3,100 frames of 480 x 360, fits.
    static constexpr qint64 maxWorkPixels = 1'073'741'824;

    struct FrameInfo
    {
        QRect rect;        // as stored (before clipping)
        int disposal = 0;  // 0..3 as stored (0 = unspecified)
        int transparent = -1;
        bool hasControlBlock = false;
        int delayCentiseconds = 0;
    };

    // None for data that is not a GIF, has no frame or breaks a limit.
    static std::unique_ptr<GifDecoder> open(QByteArray data);
    ~GifDecoder();

    QSize canvasSize() const { return m_canvasSize; }
    int frameCount() const { return int(m_frames.size()); }
    const FrameInfo &frameInfo(int index) const { return m_frames.at(index); }
    // Delays in seconds, one per frame, by gifFrameDelay().
    QList<double> delays() const;

    // Pixels of decoding work for every frame of the file, and for frame 0.
    qint64 workPixels() const { return m_workPixels; }
    qint64 firstFrameWork() const;
    bool withinWorkLimit() const { return m_workPixels <= maxWorkPixels; }
    // The most decoder memory frames will need: the canvas, and the area a
    // "previous" frame saves.
    qint64 peakWorkingBytes() const;

    // Composites up to frame `index` and returns the canvas (ARGB32
    // premultiplied, canvas size). Null when the frame cannot be decoded.
    // The returned image shares the canvas: copy or scale it before the
    // next call.
    QImage frame(int index);

    // Bytes of decoder memory besides the file data (canvas and saved area).
    qint64 workingBytes() const;

private:
    GifDecoder() = default;
    bool restart();
    bool decodeNext();

    struct Stream;
    QByteArray m_data;
    QSize m_canvasSize;
    QList<FrameInfo> m_frames;
    qint64 m_workPixels = 0;
    qint64 m_savedPixels = 0; // largest area a "previous" frame saves
    std::unique_ptr<Stream> m_stream;
    int m_next = 0; // index of the frame decodeNext() reads
    QImage m_canvas;
    // Disposal pending from the frame last composited.
    int m_pendingDisposal = 0;
    QRect m_pendingRect;
    QImage m_saved; // the area under a "previous" frame
    bool m_failed = false;
};

} // namespace media
