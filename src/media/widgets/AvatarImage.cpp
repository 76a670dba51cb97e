#include "media/widgets/AvatarImage.h"

#include "foundation/Async.h"
#include "media/AvatarCache.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

using foundation::CancellationToken;

namespace media {

namespace {
bool hasPath(const std::optional<QString> &path)
{
    return path && !path->isEmpty();
}

// Pictures scaled for the circle, shared by every view that shows the same
// picture at the same size (a member list shows one person many times):
// keyed by the picture's cache key and the pixel size, bounded in bytes.
QImage sharedScaled(const QImage &image, const QSize &fill)
{
    static QCache<QString, QImage> cache(16 * 1024); // KiB
    const QString key = QString::number(image.cacheKey()) + u'/' + QString::number(fill.width()) + u'x'
                        + QString::number(fill.height());
    if (const QImage *hit = cache.object(key))
        return *hit;
    QImage scaled = image.scaled(fill, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cache.insert(key, new QImage(scaled), qMax<qsizetype>(1, scaled.sizeInBytes() / 1024));
    return scaled;
}
} // namespace

AvatarImage::AvatarImage(const std::optional<QString> &path, qreal diameter, const QString &initial,
                         const ui::ThemeColor &background, const ui::ThemeColor &foreground, QWidget *parent)
    : QWidget(parent), m_path(path), m_diameter(diameter), m_initial(initial), m_background(background),
      m_foreground(foreground), m_task(new foundation::KeyedTask(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    if (hasPath(m_path)) {
        if (auto cached = AvatarCache::instance().memoryImage(*m_path))
            m_image = *cached;
    }
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

AvatarImage::~AvatarImage() = default;

void AvatarImage::setPath(const std::optional<QString> &path)
{
    if (m_path == path)
        return;
    m_path = path;
    if (!hasPath(m_path)) {
        m_task->cancel();
        setImage(QImage());
        return;
    }
    if (isVisible())
        load();
    else
        m_task->cancel();
}

void AvatarImage::setInitial(const QString &initial)
{
    if (m_initial == initial)
        return;
    m_initial = initial;
    update();
}

void AvatarImage::setColors(const ui::ThemeColor &background, const ui::ThemeColor &foreground)
{
    m_background = background;
    m_foreground = foreground;
    update();
}

void AvatarImage::setDiameter(qreal diameter)
{
    m_diameter = diameter;
    m_scaled = QImage();
    setFixedSize(sizeHint());
    update();
}

void AvatarImage::setRingWidth(qreal width)
{
    m_ring = width;
    update();
}

bool AvatarImage::isLoading() const
{
    return m_task->isRunning();
}

QSize AvatarImage::sizeHint() const
{
    const int s = qCeil(m_diameter);
    return {s, s};
}

void AvatarImage::setImage(const QImage &image)
{
    if (image.isNull() && m_image.isNull())
        return;
    if (!image.isNull() && image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    m_scaled = QImage();
    update();
    emit imageChanged();
}

void AvatarImage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    load();
}

void AvatarImage::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    m_task->cancel();
}

void AvatarImage::load()
{
    if (!hasPath(m_path)) {
        m_task->cancel();
        setImage(QImage());
        return;
    }
    const QString path = *m_path;
    QPointer<AvatarImage> self(this);
    m_task->restart([self, path](CancellationToken token) -> QCoro::Task<> {
        AvatarCache &cache = AvatarCache::instance();
        if (self->m_image.isNull()) {
            if (auto hit = cache.memoryImage(path))
                self->setImage(*hit);
        }
        if (self->m_image.isNull()) {
            const auto fromDisk = co_await cache.readFromDisk(path);
            if (token.isCancelled() || !self)
                co_return;
            if (fromDisk && self->m_image.isNull())
                self->setImage(*fromDisk);
        }
        const auto downloaded = co_await cache.download(path);
        if (token.isCancelled() || !self)
            co_return;
        if (downloaded)
            self->setImage(*downloaded);
    });
}

void AvatarImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = m_diameter;
    const QRectF box((width() - d) / 2, (height() - d) / 2, d, d);
    QPainterPath circle;
    circle.addEllipse(box);
    if (!m_image.isNull()) {
        // Aspect fill: the shorter side spans the circle; scaled once per
        // size and screen, with a proper filter (drawing scales bilinearly).
        const qreal dpr = devicePixelRatioF();
        const int px = qCeil(d * dpr);
        const QSize fill = m_image.size().scaled(px, px, Qt::KeepAspectRatioByExpanding);
        if (m_scaled.isNull() || m_scaled.size() != fill) {
            m_scaled = fill.width() < m_image.width() ? sharedScaled(m_image, fill) : m_image;
        }
        const qreal iw = m_scaled.width(), ih = m_scaled.height();
        const qreal s = qMax(d / iw, d / ih);
        const QRectF target(box.center().x() - iw * s / 2, box.center().y() - ih * s / 2, iw * s, ih * s);
        p.save();
        p.setClipPath(circle);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_scaled);
        p.restore();
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(m_background.resolve());
        p.drawPath(circle);
        if (!m_initial.isEmpty()) {
            p.setFont(ui::Theme::font(d * 0.35, QFont::Bold, -0.3));
            p.setPen(m_foreground.resolve());
            p.drawText(box, Qt::AlignCenter, m_initial);
        }
    }
    if (m_ring > 0) {
        const qreal h = m_ring / 2;
        p.setPen(QPen(ui::Theme::border(), m_ring));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(h, h, -h, -h));
    }
}

} // namespace media
