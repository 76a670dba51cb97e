#pragma once

// Views of reference images.
//
// RefImageView: the image of a stored path (or a project cover), fitted or
//   filling its bounds, over a placeholder that shows until the image is
//   there. Still images come through refImageCache() (decoded off the main
//   thread at maxPixel, or full size); GIFs play through AnimatedGifView
//   (bound maxPixel, else 1600) or, with layerGIF, through LayerGifView
//   (bound maxPixel, else 640).
// AnimatedGifView: plays a GIF by decoding one frame ahead with a GifPlayer;
//   each frame stays for its own delay, counted from when it was shown.
//   Paused, it keeps the frame it shows (or shows the first frame of a new
//   source), decodes nothing more and lets its player and the player's
//   frames go; played again, it starts over from the first frame.
// LayerGifView: plays a whole frame set (GifFrames, shared through
//   gifFramesCache()) on the shared FrameClock; clicks pass through it. A
//   view that is hidden stops asking the clock and resumes at the right
//   frame when shown again.
//
// The placeholder is any widget the caller gives (taken over; it fills the
// view); without one nothing is drawn where the image is missing. It stays
// for a file that cannot be shown (missing, no image, or a GIF beyond the
// decoder's limits); a GIF too costly to play shows its first frame.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace foundation { class KeyedTask; class CancellationToken; }

namespace media {

class GifPlayer;
struct GifFrames;

enum class ContentMode { Fit, Fill };

// Draws the image into the rectangle with the aspect ratio kept (fit or fill,
// centred, clipped to the rectangle).
void drawImageInRect(QPainter &p, const QRectF &rect, const QImage &image, ContentMode mode);

class LayerGifView : public QWidget
{
    Q_OBJECT
public:
    explicit LayerGifView(QWidget *parent = nullptr);
    ~LayerGifView() override;

    // Every update: the gravity follows `fill` at once; a new path or bound
    // reloads (from gifFramesCache() at once when there), the same path and
    // bound leave a running load or animation alone.
    void configure(const std::optional<QString> &path, int maxPixel, bool fill);

    std::optional<QString> currentKey() const { return m_current; }
    bool isFill() const { return m_fill; }
    bool isAnimating() const { return m_clockId != 0; }
    int shownIndex() const { return m_index; }
    const QImage &shownImage() const { return m_image; }
    std::shared_ptr<const GifFrames> frames() const { return m_frames; }
    bool isLoading() const;

Q_SIGNALS:
    // The first frame is on screen (for placeholders and tests).
    void firstFrameShown();

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void apply(std::shared_ptr<const GifFrames> frames);
    void clear();
    void scheduleNext();
    void stopClock();

    std::optional<QString> m_current;
    bool m_fill = false;
    foundation::KeyedTask *m_task;
    std::shared_ptr<const GifFrames> m_frames;
    double m_startMs = 0;
    int m_index = 0;
    QImage m_image;
    int m_clockId = 0;
};

class AnimatedGifView : public QWidget
{
    Q_OBJECT
public:
    explicit AnimatedGifView(QWidget *parent = nullptr);
    ~AnimatedGifView() override;

    void setSource(const std::optional<QString> &path, int maxPixel);
    void setContentMode(ContentMode mode);
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Taken over; fills the view while no frame is shown.
    void setPlaceholder(QWidget *placeholder);

    const QImage &current() const { return m_current; }
    int shownIndex() const { return m_shownIndex; }
    std::shared_ptr<GifPlayer> player() const { return m_player; }
    // Opening or playing (false once a refused file left the placeholder,
    // or a still is shown).
    bool isRunning() const;

Q_SIGNALS:
    void frameShown(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void showFrame(const QImage &image, int index);
    // The run that opens the source and plays it (shows only its first
    // frame while paused); keepShown leaves the frame on screen until the
    // first one replaces it.
    std::function<QCoro::Task<>(foundation::CancellationToken)> playback(bool keepShown);

    std::optional<QString> m_path;
    int m_maxPixel = 1600;
    bool m_paused = false;
    ContentMode m_mode = ContentMode::Fit;
    QPointer<QWidget> m_placeholder;
    foundation::KeyedTask *m_task;
    std::shared_ptr<GifPlayer> m_player;
    QImage m_current;
    int m_shownIndex = -1;
};

class RefImageView : public QWidget
{
    Q_OBJECT
public:
    explicit RefImageView(QWidget *parent = nullptr);
    ~RefImageView() override;

    void setPath(const std::optional<QString> &path);
    void setContentMode(ContentMode mode);
    void setMaxPixel(std::optional<int> maxPixel);
    void setLayerGIF(bool layer);
    // Pauses or plays a GIF shown through AnimatedGifView (see there).
    void setPaused(bool paused);
    // Taken over; fills the view while no image is shown.
    void setPlaceholder(QWidget *placeholder);

    std::optional<QString> path() const { return m_path; }
    const QImage &image() const { return m_image; }
    bool isLoading() const;
    // The GIF view in use for a GIF path (one of the two), or null.
    AnimatedGifView *animatedView() const { return m_animated; }
    LayerGifView *layerView() const { return m_layer; }

Q_SIGNALS:
    void imageShown();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void rebuild();
    void updateChildren();

    std::optional<QString> m_path;
    ContentMode m_mode = ContentMode::Fit;
    std::optional<int> m_maxPixel;
    bool m_layerGIF = false;
    bool m_paused = false;
    QPointer<QWidget> m_placeholder;
    foundation::KeyedTask *m_task;
    QImage m_image;
    AnimatedGifView *m_animated = nullptr;
    LayerGifView *m_layer = nullptr;
};

} // namespace media
