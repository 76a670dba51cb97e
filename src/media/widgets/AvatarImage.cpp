#include "media/widgets/AvatarImage.h"

#include "foundation/Async.h"
#include "media/AvatarCache.h"

#include <QCache>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QtMath>

using foundation::CancellationToken;

namespace media {

namespace {
bool hasPath(const std::optional<QString> &path)
{
    return path && !path->isEmpty();
}

// The pieces every view of one look shares (the disc with its initial, the
// ring), drawn once into a square of ceil(diameter) points at the screen's
// ratio, kept by their look, bounded in bytes. Main thread only.
template <typename Draw>
QImage sharedPiece(const QString &key, qreal diameter, qreal dpr, Draw draw)
{
    static QCache<QString, QImage> pieces(4 * 1024); // KiB
    if (const QImage *hit = pieces.object(key))
        return *hit;
    const int side = qCeil(diameter);
    QImage img(qMax(1, qCeil(side * dpr)), qMax(1, qCeil(side * dpr)), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box((side - diameter) / 2, (side - diameter) / 2, diameter, diameter);
    draw(p, box);
    p.end();
    pieces.insert(key, new QImage(img), qMax<qsizetype>(1, img.sizeInBytes() / 1024));
    return img;
}

QString lookKey(char kind, qreal diameter, qreal dpr, std::initializer_list<QString> parts)
{
    QString key = QChar::fromLatin1(kind) + QString::number(qRound64(diameter * 1000)) + u'@'
                  + QString::number(qRound64(dpr * 1000));
    for (const QString &part : parts)
        key += u'|' + part;
    return key;
}
} // namespace

AvatarImage::AvatarImage(const std::optional<QString> &path, qreal diameter, const QString &initial,
                         const ui::ThemeColor &background, const ui::ThemeColor &foreground, QWidget *parent)
    : QWidget(parent), m_path(path), m_diameter(diameter), m_initial(initial), m_background(background),
      m_foreground(foreground), m_task(new foundation::KeyedTask(this)), m_circleTask(new foundation::KeyedTask(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    if (hasPath(m_path))
        showPictureInMemory();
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
        m_circleTask->cancel();
        setImage(QImage());
        return;
    }
    // A picture of the new path known in memory shows at once (one on disk
    // as the load reads it). A view handed another person (a list that
    // shows its rows for other people after one left it) kept the previous
    // person's face until the new download arrived, and for good when it
    // failed (offline).
    showPictureInMemory();
    if (isVisible())
        load();
    else
        m_task->cancel();
}

void AvatarImage::showPictureInMemory()
{
    AvatarCache &cache = AvatarCache::instance();
    const std::optional<QImage> cached = cache.memoryImage(*m_path);
    if (!cached)
        return;
    if (auto circle = cache.memoryCircle(*cached, m_diameter, devicePixelRatioF()))
        setImage(*cached, *circle, m_diameter);
    else
        setImage(*cached);
    m_imagePath = m_path;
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
    return m_loadPending || m_task->isRunning();
}

QSize AvatarImage::sizeHint() const
{
    const int s = qCeil(m_diameter);
    return {s, s};
}

void AvatarImage::setImage(const QImage &image, const QImage &circle, qreal circleDiameter)
{
    if (image.isNull())
        m_imagePath.reset();
    if (image.isNull() && m_image.isNull())
        return;
    const bool same = !image.isNull() && image.cacheKey() == m_image.cacheKey();
    if (!circle.isNull() && (circle.cacheKey() != m_circle.cacheKey() || !same)) {
        m_circle = circle;
        m_circleDiameter = circleDiameter;
        update();
    }
    if (same)
        return;
    m_image = image;
    if (circle.isNull())
        m_circle = QImage();
    update();
    emit imageChanged();
}

bool AvatarImage::circleFits(qreal dpr) const
{
    return !m_circle.isNull() && m_circleDiameter == m_diameter && m_circle.devicePixelRatio() == dpr;
}

void AvatarImage::requestCircle(qreal dpr)
{
    // Keyed by what it makes: a paint asking again for the same circle
    // does not start it anew.
    const QImage picture = m_image;
    const qreal diameter = m_diameter;
    const QString key = QString::number(picture.cacheKey()) + u'/' + QString::number(diameter) + u'@'
                        + QString::number(dpr);
    QPointer<AvatarImage> self(this);
    m_circleTask->setKey(key, [self, picture, diameter, dpr](CancellationToken token) -> QCoro::Task<> {
        const QImage circle = co_await AvatarCache::instance().circle(picture, diameter, dpr);
        if (token.isCancelled() || !self || self->m_image.cacheKey() != picture.cacheKey()
            || self->m_diameter != diameter)
            co_return;
        self->setImage(picture, circle, diameter);
    });
}

void AvatarImage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The loads of every view that came on screen in this turn start
    // together in the next one, after the window has painted.
    if (m_loadPending)
        return;
    m_loadPending = true;
    static QList<QPointer<AvatarImage>> shown;
    if (shown.isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            const QList<QPointer<AvatarImage>> batch = std::exchange(shown, {});
            for (const QPointer<AvatarImage> &view : batch) {
                if (view && view->m_loadPending) {
                    view->m_loadPending = false;
                    view->load();
                }
            }
        });
    }
    shown.append(this);
}

void AvatarImage::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    m_loadPending = false;
    m_task->cancel();
}

void AvatarImage::load()
{
    m_loadPending = false;
    if (!hasPath(m_path)) {
        m_task->cancel();
        setImage(QImage());
        return;
    }
    const QString path = *m_path;
    const qreal dpr = devicePixelRatioF();
    QPointer<AvatarImage> self(this);
    // A picture is shown together with its circle for the size and screen
    // the view had when the load began (a later change is mended at paint).
    m_task->restart([self, path, dpr](CancellationToken token) -> QCoro::Task<> {
        AvatarCache &cache = AvatarCache::instance();
        const qreal diameter = self->m_diameter;
        // The caches are read while the view shows no picture of this path:
        // none at all, or the one of the path it had before.
        const auto showsOther = [&self, &path] { return self->m_image.isNull() || self->m_imagePath != path; };
        if (showsOther()) {
            std::optional<QImage> picture = cache.memoryImage(path);
            if (!picture) {
                picture = co_await cache.readFromDisk(path);
                if (token.isCancelled() || !self)
                    co_return;
            }
            if (picture && showsOther()) {
                const QImage circle = co_await cache.circle(*picture, diameter, dpr);
                if (token.isCancelled() || !self)
                    co_return;
                if (showsOther()) {
                    self->setImage(*picture, circle, diameter);
                    self->m_imagePath = path;
                }
            }
        }
        const auto downloaded = co_await cache.download(path);
        if (token.isCancelled() || !self || !downloaded)
            co_return;
        const QImage circle = co_await cache.circle(*downloaded, diameter, dpr);
        if (token.isCancelled() || !self)
            co_return;
        self->setImage(*downloaded, circle, diameter);
        self->m_imagePath = path;
    });
}

void AvatarImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const qreal d = m_diameter;
    const qreal dpr = devicePixelRatioF();
    // The pieces fill a square of ceil(d) points, centred in the view.
    const QPointF origin(qRound((width() - qCeil(d)) / 2.0), qRound((height() - qCeil(d)) / 2.0));
    if (!m_image.isNull() && circleFits(dpr)) {
        p.drawImage(origin, m_circle);
    } else if (!m_image.isNull()) {
        // Until the circle for this size and screen arrives.
        requestCircle(dpr);
        const QRectF box(origin.x() + (qCeil(d) - d) / 2, origin.y() + (qCeil(d) - d) / 2, d, d);
        QPainterPath circle;
        circle.addEllipse(box);
        const qreal iw = m_image.width(), ih = m_image.height();
        const qreal s = qMax(d / iw, d / ih);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipPath(circle);
        p.drawImage(QRectF(box.center().x() - iw * s / 2, box.center().y() - ih * s / 2, iw * s, ih * s), m_image);
        p.restore();
    } else {
        const QColor bg = m_background.resolve(), fg = m_foreground.resolve();
        const QString initial = m_initial;
        const QString key = lookKey('d', d, dpr, {QString::number(bg.rgba()), QString::number(fg.rgba()), initial});
        p.drawImage(origin, sharedPiece(key, d, dpr, [&](QPainter &q, const QRectF &box) {
                        q.setPen(Qt::NoPen);
                        q.setBrush(bg);
                        q.drawEllipse(box);
                        if (!initial.isEmpty()) {
                            q.setFont(ui::Theme::font(d * 0.35, QFont::Bold, -0.3));
                            q.setPen(fg);
                            q.drawText(box, Qt::AlignCenter, initial);
                        }
                    }));
    }
    if (m_ring > 0) {
        const QColor border = ui::Theme::border();
        const qreal ring = m_ring;
        const QString key = lookKey('r', d, dpr, {QString::number(border.rgba()), QString::number(ring)});
        p.drawImage(origin, sharedPiece(key, d, dpr, [&](QPainter &q, const QRectF &box) {
                        const qreal h = ring / 2;
                        q.setPen(QPen(border, ring));
                        q.setBrush(Qt::NoBrush);
                        q.drawEllipse(box.adjusted(h, h, -h, -h));
                    }));
    }
}

} // namespace media

#include "moc_AvatarImage.cpp"
