/*
 * Loads and paints still images and GIFs. RefImageView decides by its path: a still it decodes
 * itself, a GIF goes to a child, either LayerGifView, which loads the frames as one set and picks
 * among them by elapsed time, or AnimatedGifView, which decodes one frame ahead of its deadline.
 * Loading runs as coroutines in a KeyedTask per view, with the decoding handed to runDecoding().
 * After a wait the view may have moved on or be gone, so the token and a QPointer are tested
 * before the view is touched. The three views paint through drawImageInRect().
 */
#include "media/widgets/ImageViews.h"

#include "foundation/Async.h"
#include "media/DecodePool.h"
#include "media/FrameClock.h"
#include "media/GifFrames.h"
#include "media/GifPlayer.h"
#include "media/ReferenceImageLoading.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

using namespace foundation;

namespace media {

// A 200 x 100 image in a 100 x 100 rectangle: Fit takes min(0.5, 1) and draws 100 x 50 with 25
// free above and below; Fill takes max, draws 200 x 100 and loses 50 on the left and right to the
// clip.
void drawImageInRect(QPainter &p, const QRectF &rect, const QImage &image, ContentMode mode)
{
    if (image.isNull() || rect.isEmpty())
        return;
    const qreal iw = image.width() / image.devicePixelRatio();
    const qreal ih = image.height() / image.devicePixelRatio();
    const qreal sx = rect.width() / iw;
    const qreal sy = rect.height() / ih;
    const qreal s = mode == ContentMode::Fit ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(iw * s, ih * s);
    const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                        size.height());
    p.save();
    p.setClipRect(rect);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

// ------------------------------------------------------------------ LayerGifView

LayerGifView::LayerGifView(QWidget *parent)
    : QWidget(parent)
    , m_task(new KeyedTask(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

LayerGifView::~LayerGifView()
{
    stopClock();
}

// The key joins path and bound, so an equal key leaves a running load or animation alone, and a
// change of fill alone costs just a repaint. An empty path clears the view and starts no load.
void LayerGifView::configure(const std::optional<QString> &path, int maxPixel, bool fill)
{
    if (m_fill != fill) {
        m_fill = fill;
        update();
    }
    std::optional<QString> key;
    if (path)
        key = gifFramesKey(*path, maxPixel);
    if (key == m_current)
        return;
    m_current = key;
    m_task->cancel();
    clear();
    if (!path || path->isEmpty())
        return;
    // A hit is applied within this call, so no blank state is painted in between.
    if (auto cached = gifFramesCache().object(*key)) {
        apply(*cached);
        return;
    }
    // Copies, because the coroutine outlives this call and its arguments.
    const QString p = *path;
    const QString k = *key;
    QPointer<LayerGifView> self(this);
    m_task->restart([self, p, k, maxPixel](CancellationToken token) -> QCoro::Task<> {
        co_await prepareStorageKey(p);
        if (token.isCancelled())
            co_return;
        const auto job = [p, maxPixel, token] {
            // The callback lets the decoder ask during its work whether the result is still
            // wanted.
            return GifFrames::load(p, maxPixel, [token] { return token.isCancelled(); });
        };
        auto frames = co_await runDecoding(job, TaskPriority::Utility);
        if (!frames || token.isCancelled())
            co_return;
        gifFramesCache().setObject(k, frames, frames->cost);
        // configure() may have moved on to another key by now; these frames must not replace the
        // newer ones.
        if (self && self->m_current == k)
            self->apply(frames);
    });
}

bool LayerGifView::isLoading() const
{
    return m_task->isRunning();
}

void LayerGifView::clear()
{
    stopClock();
    m_frames.reset();
    m_image = QImage();
    m_index = 0;
    update();
}

// Starts over at the first frame: m_startMs is the zero point from which scheduleNext() derives
// each position. In a hidden view no tick is set; showEvent() does that later.
void LayerGifView::apply(std::shared_ptr<const GifFrames> frames)
{
    stopClock();
    m_frames = std::move(frames);
    m_index = 0;
    m_image = m_frames && !m_frames->images.isEmpty() ? m_frames->images.first() : QImage();
    m_startMs = FrameClock::instance().now();
    update();
    if (!m_image.isNull())
        Q_EMIT firstFrameShown();
    if (m_frames && m_frames->images.size() > 1 && isVisible())
        scheduleNext();
}

void LayerGifView::stopClock()
{
    if (m_clockId) {
        FrameClock::instance().cancel(m_clockId);
        m_clockId = 0;
    }
}

// Works from the start time instead of adding up delays, so a late tick skips frames and does not
// drift. With three frames of 0.1 s and 0.75 s elapsed, cycles is floor(0.75 / 0.3) = 2, the frame
// is 1, and the next tick falls at 2 x 0.3 + 0.2 = 0.8 s after the start.
void LayerGifView::scheduleNext()
{
    stopClock();
    if (!m_frames || m_frames->images.size() < 2)
        return;
    FrameClock &clock = FrameClock::instance();
    const double elapsed = (clock.now() - m_startMs) / 1000.0;
    const double cycle = m_frames->duration;
    const double cycles = std::floor(elapsed / cycle);
    const int index = m_frames->imageAt(elapsed);
    if (index != m_index) {
        m_index = index;
        m_image = m_frames->images.at(index);
        update();
    }
    const double nextMs = m_startMs + (cycles * cycle + m_frames->endOf(index)) * 1000.0;
    m_clockId = clock.schedule(nextMs, this, [this] {
        // This id has fired; cleared first, so that stopClock() does not cancel a spent one.
        m_clockId = 0;
        scheduleNext();
    });
}

void LayerGifView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The frames may have reached the cache since configure(), for instance through another view
    // with the same key.
    if (m_current && !m_frames) {
        if (auto cached = gifFramesCache().object(*m_current)) {
            apply(*cached);
            return;
        }
    }
    // m_startMs was kept while hidden, so the animation goes on where it would have been by now.
    // The test of m_clockId avoids setting a second tick.
    if (m_frames && m_frames->images.size() > 1 && !m_clockId)
        scheduleNext();
}

void LayerGifView::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    stopClock();
}

void LayerGifView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    drawImageInRect(p, rect(), m_image, m_fill ? ContentMode::Fill : ContentMode::Fit);
}

// --------------------------------------------------------------- AnimatedGifView

AnimatedGifView::AnimatedGifView(QWidget *parent)
    : QWidget(parent)
    , m_task(new KeyedTask(this))
{
}

AnimatedGifView::~AnimatedGifView() = default;

bool AnimatedGifView::isRunning() const
{
    return m_task->isRunning();
}

void AnimatedGifView::setContentMode(ContentMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    update();
}

// Takes over the widget; the one before it is deleted. As a child it is painted on top of what
// paintEvent() draws here, so it has to be hidden as soon as there is a frame.
void AnimatedGifView::setPlaceholder(QWidget *placeholder)
{
    if (m_placeholder)
        m_placeholder->deleteLater();
    m_placeholder = placeholder;
    if (placeholder) {
        placeholder->setParent(this);
        placeholder->setGeometry(rect());
        placeholder->setVisible(m_current.isNull());
        placeholder->lower();
    }
}

void AnimatedGifView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (m_placeholder)
        m_placeholder->setGeometry(rect());
}

// A null image brings the placeholder back and emits nothing; playback() passes it with index -1
// to clear the view.
void AnimatedGifView::showFrame(const QImage &image, int index)
{
    m_current = image;
    m_shownIndex = index;
    if (m_placeholder)
        m_placeholder->setVisible(m_current.isNull());
    update();
    if (!image.isNull())
        Q_EMIT frameShown(index);
}

void AnimatedGifView::setSource(const std::optional<QString> &path, int maxPixel)
{
    m_path = path;
    m_maxPixel = maxPixel;
    const QString key = path.value_or(QString()) + u'@' + QString::number(maxPixel);
    // A new source clears the old picture first (keepShown false), while a restart by setPaused()
    // keeps it on screen.
    m_task->setKey(key, playback(false));
}

void AnimatedGifView::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    // Without a source the flag is just stored; a later run reads it.
    if (!m_path || m_path->isEmpty())
        return;
    // Pausing stops a run and lets its player go; playing again starts
    // over a run that stopped at the first frame.
    if (m_task->isRunning() || (paused ? m_player != nullptr : m_player == nullptr))
        m_task->restart(playback(true));
}

// Builds the work for one run. Path and bound are fixed at this call, whereas m_paused is read
// from the view while the run goes on.
std::function<QCoro::Task<>(CancellationToken)> AnimatedGifView::playback(bool keepShown)
{
    QPointer<AnimatedGifView> self(this);
    const std::optional<QString> path = m_path;
    const int maxPixel = m_maxPixel;
    return [self, path, maxPixel, keepShown](CancellationToken token) -> QCoro::Task<> {
        if (!self)
            co_return;
        self->m_player.reset();
        if (!keepShown)
            self->showFrame(QImage(), -1);
        if (!path || path->isEmpty())
            co_return;
        // Paused with a frame on screen: nothing to decode.
        if (self->m_paused && !self->m_current.isNull())
            co_return;
        const QString p = *path;
        co_await prepareStorageKey(p);
        if (token.isCancelled())
            co_return;
        // A job that was cancelled while it waited its turn does not open the file.
        const auto job = [p, maxPixel, token]() -> std::shared_ptr<GifPlayer> {
            if (token.isCancelled())
                return nullptr;
            return GifPlayer::open(p, maxPixel);
        };
        auto player = co_await runDecoding(job, TaskPriority::UserInitiated);
        if (!player || token.isCancelled() || !self)
            co_return;
        self->m_player = player;
        self->showFrame(player->firstFrame(), 0);
        // showFrame() emits a signal, and a receiver may have deleted the view.
        if (!self)
            co_return;
        if (self->m_paused) {
            self->m_player.reset(); // the first frame stays, the player goes
            co_return;
        }
        const int count = player->frameCount();
        if (count < 2)
            co_return;
        FrameClock &clock = FrameClock::instance();
        // The deadline of the next frame is when the current one has had its delay. Decoding
        // happens before the sleep, so the frame is normally ready in time.
        double deadline = clock.now() + player->delay(0) * 1000.0;
        int i = 1;
        for (;;) {
            // With 3 frames k runs 1, 2, 0, 1; resetting i to k + 1 below keeps it from growing
            // without end.
            const int k = i % count;
            const auto job = [player, k, token] { return token.isCancelled() ? QImage() : player->frame(k); };
            const QImage frame = co_await runDecoding(job, TaskPriority::UserInitiated);
            if (token.isCancelled())
                co_return;
            if (!co_await clock.sleepUntil(deadline, token))
                co_return;
            if (token.isCancelled() || !self)
                co_return;
            // A frame that fails to decode leaves the previous one on screen, and its delay still
            // passes.
            if (!frame.isNull())
                self->showFrame(frame, k);
            // Counted from now, not from the old deadline: if a frame due at 1100 ms appears at
            // 1130, the next delay starts at 1130, so slow decoding stretches playback and causes
            // no burst to catch up.
            deadline = clock.now() + player->delay(k) * 1000.0;
            i = k + 1;
        }
    };
}

void AnimatedGifView::paintEvent(QPaintEvent *)
{
    if (m_current.isNull())
        return;
    QPainter p(this);
    drawImageInRect(p, rect(), m_current, m_mode);
}

// ------------------------------------------------------------------ RefImageView

RefImageView::RefImageView(QWidget *parent)
    : QWidget(parent)
    , m_task(new KeyedTask(this))
{
}

RefImageView::~RefImageView() = default;

bool RefImageView::isLoading() const
{
    return m_task->isRunning();
}

void RefImageView::setPlaceholder(QWidget *placeholder)
{
    if (m_placeholder)
        m_placeholder->deleteLater();
    m_placeholder = placeholder;
    if (placeholder) {
        placeholder->setParent(this);
        placeholder->setGeometry(rect());
        placeholder->lower();
    }
    updateChildren();
}

void RefImageView::setPath(const std::optional<QString> &path)
{
    // The same path is ignored only while it has something to show or is loading; after a load
    // that gave no image it goes through rebuild() again.
    if (path == m_path && (m_animated || m_layer || !m_image.isNull() || m_task->isRunning()))
        return;
    m_path = path;
    rebuild();
}

void RefImageView::setContentMode(ContentMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    if (m_animated)
        m_animated->setContentMode(mode);
    // Path and bound, with the default 640, must match those in rebuild(): then the key stays the
    // same and just the fill flag changes. Another default here would reload the GIF.
    if (m_layer && m_path)
        m_layer->configure(m_path, m_maxPixel.value_or(640), mode == ContentMode::Fill);
    update();
}

void RefImageView::setMaxPixel(std::optional<int> maxPixel)
{
    if (m_maxPixel == maxPixel)
        return;
    m_maxPixel = maxPixel;
    rebuild();
}

void RefImageView::setLayerGIF(bool layer)
{
    if (m_layerGIF == layer)
        return;
    m_layerGIF = layer;
    rebuild();
}

void RefImageView::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    // Kept even without an animated view, as rebuild() passes it to one created later.
    m_paused = paused;
    if (m_animated)
        m_animated->setPaused(paused);
}

// Leaves at most one GIF child, matching path and m_layerGIF. An existing child of the right kind
// is reused, the other is deleted.
void RefImageView::rebuild()
{
    const bool gif = m_path && isGIFPath(*m_path);
    if (gif) {
        // A still load under way must not put its picture into a view that now shows a GIF. The
        // null m_image also makes paintEvent() leave the drawing to the child.
        m_task->cancel();
        m_image = QImage();
        if (m_layerGIF) {
            delete m_animated;
            m_animated = nullptr;
            if (!m_layer) {
                m_layer = new LayerGifView(this);
                m_layer->setGeometry(rect());
                m_layer->show();
            }
            m_layer->configure(m_path, m_maxPixel.value_or(640), m_mode == ContentMode::Fill);
        } else {
            delete m_layer;
            m_layer = nullptr;
            if (!m_animated) {
                m_animated = new AnimatedGifView(this);
                m_animated->setGeometry(rect());
                m_animated->show();
                connect(m_animated, &AnimatedGifView::frameShown, this, [this] { updateChildren(); });
            }
            // Mode and pause come before the source, so that the first run of a new child already
            // finds them set.
            m_animated->setContentMode(m_mode);
            m_animated->setPaused(m_paused);
            m_animated->setSource(m_path, m_maxPixel.value_or(1600));
        }
        updateChildren();
        update();
        return;
    }
    delete m_animated;
    m_animated = nullptr;
    delete m_layer;
    m_layer = nullptr;

    const std::optional<QString> path = m_path;
    const std::optional<int> bound = m_maxPixel;
    QPointer<RefImageView> self(this);
    // The bound is part of the key because it decides the decoded size; without one the part after
    // the @ stays empty.
    const QString key = path.value_or(QString()) + u'@' + (bound ? QString::number(*bound) : QString());
    m_task->setKey(key, [self, path, bound](CancellationToken token) -> QCoro::Task<> {
        if (!self)
            co_return;
        if (!path || path->isEmpty()) {
            self->m_image = QImage();
            self->updateChildren();
            self->update();
            co_return;
        }
        const QString cacheKey = referenceImageCacheKey(*path, bound);
        if (auto hit = refImageCache().object(cacheKey)) {
            // Equal cache keys mean this very image is on screen already, so neither a repaint nor
            // a signal is due.
            if (hit->cacheKey() != self->m_image.cacheKey()) {
                self->m_image = *hit;
                self->updateChildren();
                self->update();
                Q_EMIT self->imageShown();
            }
            co_return;
        }
        // Drops the previous picture, so that the placeholder shows during the load instead of an
        // image of another path.
        self->m_image = QImage();
        self->updateChildren();
        self->update();
        const QString p = *path;
        co_await prepareStorageKey(p);
        const auto job = [p, bound, token] {
            return decodeReferenceImage(p, bound, [token] { return token.isCancelled(); });
        };
        auto image = co_await runDecoding(job, TaskPriority::UserInitiated);
        // On failure the view stays empty with its placeholder, and imageShown is not emitted.
        if (!image)
            co_return;
        // Stored before the token is tested: an image decoded for a view that has since moved on
        // can still serve the next request.
        refImageCache().setObject(cacheKey, *image, image->sizeInBytes());
        if (token.isCancelled() || !self)
            co_return;
        self->m_image = *image;
        self->updateChildren();
        self->update();
        Q_EMIT self->imageShown();
    });
    // GIF children may have been deleted above, which changes what the placeholder's visibility
    // depends on.
    updateChildren();
}

// The placeholder is a child and would cover the still painted by this widget, so it shows only
// while there is no picture. It must run again after a change of m_image or of a GIF child.
void RefImageView::updateChildren()
{
    if (!m_placeholder)
        return;
    bool show;
    if (m_layer)
        show = true; // the layer draws over it
    else if (m_animated)
        show = m_animated->current().isNull();
    else
        show = m_image.isNull();
    m_placeholder->setVisible(show);
}

void RefImageView::resizeEvent(QResizeEvent *e)
{
    // No layout manages the children, so they are fitted by hand; those created later get the
    // current rectangle in rebuild().
    QWidget::resizeEvent(e);
    if (m_placeholder)
        m_placeholder->setGeometry(rect());
    if (m_animated)
        m_animated->setGeometry(rect());
    if (m_layer)
        m_layer->setGeometry(rect());
}

void RefImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    drawImageInRect(p, rect(), m_image, m_mode);
}

} // namespace media

#include "moc_ImageViews.cpp"
