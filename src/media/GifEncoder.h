#pragma once

// Writes an animated GIF into memory with giflib: every frame a full-canvas
// image with its own 256-colour table (median cut), a transparent index when
// the frame has transparent pixels, disposal "restore to background", and
// the Netscape loop block (0 = loop forever).

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>
#include <optional>

namespace media {

class GifEncoder
{
public:
    explicit GifEncoder(QSize canvas, int loopCount = 0);
    ~GifEncoder();

    // Scaled or cropped to the canvas when its size differs. False when
    // writing failed (the encoder is then unusable).
    bool addFrame(const QImage &image, double delaySeconds);
    int frameCount() const { return m_frames; }
    // The GIF; none when nothing was written or writing failed.
    std::optional<QByteArray> finish();

    // Delay in centiseconds as written: at least 2 (0.02 s), at most
    // maxCentiseconds (655.35 s, the most a GIF can hold).
    static constexpr int maxCentiseconds = 65535;
    static int centiseconds(double seconds);

private:
    struct State;
    std::unique_ptr<State> d;
    int m_frames = 0;
};

} // namespace media
