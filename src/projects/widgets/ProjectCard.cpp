/*
 * Paints the tiles of the project grid and the rows of the workspace menu. A card answers project
 * signals with refresh(), which reads the figures and hands the cover path to a hidden loader. The
 * loader's pictures come back through coverChanged() to useCover(), which scales them, and
 * renderFace() draws everything into one pixmap that paintEvent() copies. Whatever alters that
 * drawing ends in releaseFace(), so the pixmap is rebuilt at the next paint. Hover stays outside
 * the pixmap and is blended over it. The tile and the menu rows have no such pixmap and draw
 * themselves at each paint event.
 */
#include "projects/widgets/ProjectCard.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "media/ReferenceImageLoading.h"
#include "media/widgets/AvatarViews.h"
#include "media/widgets/ImageViews.h"
#include "model/Project.h"
#include "projects/ProjectFigures.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QCache>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

using namespace ui;
using foundation::L;
using foundation::Lf;
using foundation::Ln;
using model::Project;

namespace projects {

namespace {

// Outer corner radius of the card. The outlines use 0.5 less, because their path lies half a pen
// width further in.
constexpr qreal kCardRadius = 12;

// Covers scaled to their card's size, by path, size and source picture
// (at most 48 MB).
QCache<QString, QImage> &scaledCovers()
{
    // Costs are counted in KB, so the limit is 49152. A cover of 640 by 360 at four bytes a pixel
    // costs 900, which leaves room for about 54 of them. The cache has no lock and is used from
    // widget code, which runs on the GUI thread.
    static QCache<QString, QImage> cache(48 * 1024);
    return cache;
}

// Fills a rounded shape without an outline. The painter is left without a pen, so callers set one
// again before they draw text.
void drawPill(QPainter &p, const QRectF &r, qreal radius, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(Paint::roundedRect(r, radius));
}

} // namespace

// ---------------------------------------------------------------- cover placeholder

CoverPlaceholder::CoverPlaceholder(qreal symbolSize, QWidget *parent) : QWidget(parent), m_symbolSize(symbolSize)
{
    // Clicks and hover pass through to the widget beneath, which decides what they do.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CoverPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::fillStrong());
    Symbols::paint(&p, rect(), QStringLiteral("film.stack"), m_symbolSize, Theme::muted());
}

// ---------------------------------------------------------------- card

// A card draws from one prepared image of itself (background, cover with its
// badges, texts, progress and outline), made again only when what it shows
// changes: its project, size, appearance or language, or the cover picture
// (a GIF's next frame). Scrolling the grid therefore only copies images. The
// cover is loaded by a hidden RefImageView through the image cache and scaled
// once to the cover's size in device pixels.

ProjectCard::ProjectCard(Project *project, ProjectLibraryController *library, QWidget *parent)
    : QWidget(parent), m_library(library)
{
    setObjectName(QStringLiteral("projectCard"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The loader and the animation must exist before setProject() at the end: it stops the
    // animation, and its refresh() gives the loader a path and reads the picture back.
    m_cover = new media::RefImageView(this);
    m_cover->setObjectName(QStringLiteral("projectCover"));
    m_cover->setContentMode(media::ContentMode::Fill);
    m_cover->setMaxPixel(640);
    m_cover->setLayerGIF(false);
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cover->hide();
    connect(m_cover, &media::RefImageView::imageShown, this, &ProjectCard::coverChanged);
    m_hoverAnim = new QVariantAnimation(this);
    m_hoverAnim->setDuration(150);
    m_hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    // Each step repaints the widget but keeps the face. hoverChanged() is emitted again with the
    // same flag, so a listener can follow hoverLevel() through the fade.
    connect(m_hoverAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverLevel = v.toReal();
        update();
        Q_EMIT hoverChanged(m_hover);
    });
    // Theme colours are baked into the face, so a new appearance makes it stale. releaseFace()
    // asks for no repaint itself, hence the update().
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] {
        releaseFace();
        update();
    });
    // The menu comes from a callback instead of being built once here, since a reused card shows
    // other projects later.
    ContextMenu::attach(this, [this] { return contextMenu(); });
    setProject(project);
}

void ProjectCard::setProject(Project *project)
{
    // Setting the same project again costs nothing, but only once links exist. The constructor's
    // call finds the list empty and runs on to refresh(), also with a null project.
    if (m_project == project && !m_projectLinks.isEmpty())
        return;
    // Without this a card reused for another project would still refresh on changes to the
    // previous one.
    for (const QMetaObject::Connection &c : std::as_const(m_projectLinks))
        disconnect(c);
    m_projectLinks.clear();
    m_project = project;
    if (project) {
        // The braced list needs signals of one pointer type. A signal with other parameters would
        // need its own connect().
        for (auto sig : {&Project::nameChanged, &Project::typeChanged, &Project::orientationRawValueChanged,
                         &Project::shotsChanged})
            m_projectLinks << connect(project, sig, this, &ProjectCard::refresh);
    }
    // A reused card starts at rest, so a fade begun for the previous project neither continues nor
    // leaves its outline here.
    m_hoverAnim->stop();
    m_hover = false;
    m_hoverLevel = 0;
    refresh();
}

// Gives the project only while the object exists and reports itself live, otherwise null. Painting
// and clicks then do nothing, so code that reads project data goes through here and not through
// m_project.
Project *ProjectCard::project() const
{
    return m_project && m_project->isLive() ? m_project.data() : nullptr;
}

QList<CardMenuEntry> ProjectCard::menuEntries() const
{
    return m_library ? m_library->cardMenu(project()) : QList<CardMenuEntry>();
}

QList<MenuEntry> ProjectCard::contextMenu() const
{
    QList<MenuEntry> out;
    // The row acts on this project (not on whatever the card shows by then)
    // and only while the project still offers it.
    QPointer<Project> p(m_project);
    // Both pointers turn null if their object is destroyed while the menu is open, and the action
    // then does nothing.
    QPointer<ProjectLibraryController> lib(m_library);
    for (const CardMenuEntry &e : menuEntries()) {
        if (e.isDivider()) {
            out << MenuEntry::makeDivider();
            continue;
        }
        out << MenuEntry::makeAction(e.title, [lib, p, e] {
            if (lib && p)
                lib->runChosen(e, p);
        }, std::nullopt, e.destructive);
    }
    return out;
}

QRect ProjectCard::coverRect() const
{
    // Integer arithmetic, the same as in heightForWidth_(), so cover and info block add up
    // exactly: a width of 300 gives 2700 / 16 = 168 and a card height of 168 + 113 = 281.
    return QRect(0, 0, width(), width() * 9 / 16);
}

// Takes the project's figures and cover path, then makes the drawing stale. Without a live project
// the old figures stay in the members, but paintEvent() draws nothing in that state.
void ProjectCard::refresh()
{
    Project *p = project();
    if (p) {
        const Project::ShotProgress counts = p->shotProgress();
        m_progress = progressPercent(counts);
        m_shotCount = counts.live;
    }
    const std::optional<QString> path = p ? media::coverImagePath(*p) : std::nullopt;
    // An unchanged path keeps the loaded and scaled picture, so a rename does not load the cover
    // again. A changed path drops the old picture first, so it cannot appear under the new project
    // while the next one loads.
    if (path != m_coverPath) {
        m_coverPath = path;
        m_coverImage = QImage();
        m_coverSource = 0;
        // The loader takes a cached picture at once and clears its image
        // while it decodes another.
        m_cover->setPath(path);
    }
    coverChanged();
    // A GIF cover plays: each frame it shows is the card's new cover.
    disconnect(m_frameLink);
    // The old link has just been cut, since the animated view may be another one or gone by now.
    // Linking again without that would handle each frame twice.
    if (media::AnimatedGifView *gif = m_cover->animatedView())
        m_frameLink = connect(gif, &media::AnimatedGifView::frameShown, this, &ProjectCard::coverChanged);
    releaseFace();
    update();
}

void ProjectCard::setCoverPlaying(bool playing)
{
    m_cover->setPaused(!playing);
}

void ProjectCard::coverChanged()
{
    // With an animated view its current frame is the cover, otherwise the loader's still picture.
    // A null picture is passed on too: useCover() takes it as having no cover.
    const media::AnimatedGifView *gif = m_cover->animatedView();
    useCover(gif ? gif->current() : m_cover->image());
}

// Turns a loaded picture into m_coverImage, cut to the cover's size in device pixels, and drops
// the face only when the picture or its size has changed.
void ProjectCard::useCover(const QImage &source)
{
    const qreal dpr = devicePixelRatioF();
    // A card 320 wide at a pixel ratio of 2 has a cover of 320 by 180 and a target of 640 by 360.
    const QSize target = coverRect().size() * dpr;
    // Without a picture or an area, a cover held so far is dropped and the placeholder returns. If
    // none was held, nothing is redrawn.
    if (source.isNull() || target.isEmpty()) {
        if (!m_coverImage.isNull()) {
            m_coverImage = QImage();
            m_coverSource = 0;
            releaseFace();
            update();
        }
        return;
    }
    // cacheKey() identifies an image's contents, so the same picture at the same size needs no
    // work. This matters because refresh(), a resize and the loader's signal can all bring the
    // same picture here.
    if (source.cacheKey() == m_coverSource && m_coverImage.size() == target)
        return;
    m_coverSource = source.cacheKey();
    // Stills are scaled once per size and kept (a card scrolled back into
    // view, or reused for the project, takes them as they are); a GIF's
    // frames are scaled as they come.
    const bool still = !m_cover->animatedView();
    // The path alone would not do: the size separates cards of different widths or pixel ratios,
    // and cacheKey() separates a newly decoded picture from an earlier one of the same path. An
    // empty key means the cache is neither read nor filled.
    const QString key = still && m_coverPath
        ? *m_coverPath + u'@' + QString::number(target.width()) + u'x' + QString::number(target.height())
            + u'#' + QString::number(source.cacheKey())
        : QString();
    if (const QImage *hit = key.isEmpty() ? nullptr : scaledCovers().object(key)) {
        // QImage shares its pixels, so this is a cheap copy, and it stays valid when the cache
        // later drops its entry.
        m_coverImage = *hit;
    } else {
        // Fill: scaled to cover the rectangle, centred, the rest cut off.
        const QImage scaled = source.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // A source of 400 by 300 for a target of 320 by 180 is scaled to 320 by 240, and then 30
        // rows are cut off at the top and 30 at the bottom.
        m_coverImage = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                                   target.width(), target.height());
        m_coverImage.setDevicePixelRatio(dpr);
        // The cache owns the new QImage and may delete it at any insertion, so it gets an object
        // of its own beside m_coverImage.
        if (!key.isEmpty())
            scaledCovers().insert(key, new QImage(m_coverImage), int(m_coverImage.sizeInBytes() / 1024));
    }
    releaseFace();
    update();
}

// Only marks the drawing as stale. Callers that need a repaint call update() themselves.
void ProjectCard::releaseFace()
{
    m_face = QPixmap();
}

void ProjectCard::prepareFace()
{
    // The size test is made in device pixels, so it also catches a changed pixel ratio while the
    // logical size stays the same. paintEvent() applies the same test.
    if (project() && (m_face.isNull() || m_face.size() != size() * devicePixelRatioF()))
        renderFace();
}

void ProjectCard::resizeEvent(QResizeEvent *)
{
    // coverRect() follows the new width, so the cover is cut again for it. No update() is needed
    // here, as Qt repaints a resized widget.
    m_cover->setGeometry(coverRect());
    coverChanged();
    releaseFace();
}

void ProjectCard::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange || e->type() == QEvent::FontChange
        || e->type() == QEvent::PaletteChange) {
        // Texts, their measured widths and the colours are all part of the face, so each of these
        // events makes it stale.
        releaseFace();
        update();
    }
}

void ProjectCard::paintEvent(QPaintEvent *)
{
    // A project that is gone or no longer live leaves the card blank, even if a face is still
    // held.
    if (!project())
        return;
    const qreal dpr = devicePixelRatioF();
    if (m_face.isNull() || m_face.size() != size() * dpr)
        renderFace();
    QPainter painter(this);
    // The pixmap carries its device pixel ratio, so it lands at the card's logical size without
    // being scaled.
    painter.drawPixmap(0, 0, m_face);
    // The resting outline is already in the face. Only the extra stroke for hover is drawn here,
    // so a fade does not render the face again.
    if (m_hoverLevel > 0) {
        // The outline goes from the border at 0.75 to the full border.
        painter.setRenderHint(QPainter::Antialiasing);
        QColor stroke = Theme::border();
        stroke.setAlphaF(float(stroke.alphaF() * m_hoverLevel));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke, 1));
        // A pen is centred on its path, so insetting by 0.5 keeps the whole stroke inside the
        // widget. The radius shrinks by the same 0.5 to stay parallel to the card's edge.
        painter.drawPath(Paint::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius - 0.5));
    }
}

// Draws the resting card from top to bottom, with y moved on after each block. The space under the
// cover is fixed by infoHeight whatever the fonts measure, so a taller row or wider gap here needs
// that constant changed too.
void ProjectCard::renderFace()
{
    Project *p = project();
    const qreal dpr = devicePixelRatioF();
    m_face = QPixmap(size() * dpr);
    m_face.setDevicePixelRatio(dpr);
    m_face.fill(Qt::transparent);
    if (!p)
        return;
    QPainter painter(&m_face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF cardRect(rect());
    const QPainterPath shape = Paint::roundedRect(cardRect, kCardRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::card());
    painter.drawPath(shape);

    // Cover, clipped to the card's rounded top.
    const QRectF cover(coverRect());
    // The clip is meant for the cover alone. save() and restore() keep it from cutting the labels
    // and the outline drawn later.
    painter.save();
    painter.setClipPath(shape);
    if (!m_coverImage.isNull()) {
        painter.drawImage(cover, m_coverImage);
    } else {
        painter.fillRect(cover, Theme::fillStrong());
        Symbols::paint(&painter, cover, QStringLiteral("film.stack"), 26, Theme::muted());
    }
    painter.restore();
    // Ratio label, bottom trailing.
    const QFont small = Theme::font(11, QFont::Medium);
    painter.setFont(small);
    const QString ratio = p->orientation().ratioLabel();
    const QFontMetricsF fm(small);
    // Leaves 6 at each side of the measured text and 2 above and below it.
    const QSizeF labelSize(fm.horizontalAdvance(ratio) + 12, fm.height() + 4);
    const QRectF label(cover.right() - 8 - labelSize.width(), cover.bottom() - 8 - labelSize.height(),
                       labelSize.width(), labelSize.height());
    drawPill(painter, label, 5, QColor(0, 0, 0, int(255 * 0.35)));
    painter.setPen(QColor(255, 255, 255, int(255 * 0.92)));
    painter.drawText(label, Qt::AlignCenter, ratio);
    // Completion badge, top leading.
    const bool complete = isCompletePercent(m_progress);
    if (complete) {
        // The painter still has the small font that fm measured. Changing the font before this
        // point would make the badge's width wrong.
        const QString done = L("已完成");
        const QSizeF s(fm.horizontalAdvance(done) + 18, fm.height() + 6);
        const QRectF badge(cover.left() + 9, cover.top() + 9, s.width(), s.height());
        drawPill(painter, badge, s.height() / 2, Theme::success());
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, done);
    }

    const int left = 16, right = width() - 16;
    // QRect::bottom() is one less than the real edge, hence the + 1. On a card 300 wide the text
    // starts at 168 + 14 = 182.
    qreal y = coverRect().bottom() + 1 + 14;
    // Name.
    const QFont nameFont = Theme::font(15, QFont::DemiBold, -0.3);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(Theme::ink());
    painter.drawText(QRectF(left, y, right - left, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(foundation::text::oneLine(p->name()), Qt::ElideRight, right - left));
    y += nameMetrics.height() + 5;
    // Kind · shots.
    const QFont metaFont = Theme::font(13, QFont::Medium);
    const QFontMetricsF metaMetrics(metaFont);
    painter.setFont(metaFont);
    qreal x = left;
    const QString kind = p->type().label();
    painter.setPen(Theme::muted());
    // Given a point, drawText() takes it as the baseline, so the ascent is added to the top of the
    // row.
    painter.drawText(QPointF(x, y + metaMetrics.ascent()), kind);
    x += metaMetrics.horizontalAdvance(kind) + 5;
    QColor dot = Theme::muted();
    dot.setAlphaF(0.45f);
    painter.setPen(dot);
    painter.drawText(QPointF(x, y + metaMetrics.ascent()), QStringLiteral("·"));
    x += metaMetrics.horizontalAdvance(QStringLiteral("·")) + 5;
    painter.setPen(Theme::muted());
    // When the row is too narrow only the shot count gives way: it is elided to what the kind and
    // the dot leave over.
    painter.drawText(QPointF(x, y + metaMetrics.ascent()),
                     metaMetrics.elidedText(Ln("%lld 个镜头", qint64(m_shotCount)), Qt::ElideRight, right - x));
    y += metaMetrics.height() + 14;
    // Progress.
    const QFont labelFont = Theme::font(11, QFont::Medium);
    const QFont valueFont = Theme::font(12, QFont::Medium);
    const QFontMetricsF valueMetrics(valueFont);
    const qreal rowHeight = valueMetrics.height();
    painter.setFont(labelFont);
    painter.setPen(Theme::muted());
    // Label and percentage share one rectangle and are kept apart by their alignment alone.
    painter.drawText(QRectF(left, y, right - left, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, L("拍摄进度"));
    painter.setFont(valueFont);
    painter.setPen(complete ? Theme::success() : Theme::secondary());
    painter.drawText(QRectF(left, y, right - left, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(m_progress) + QLatin1Char('%'));
    y += rowHeight + 7;
    const QRectF track(left, y, right - left, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::fillStrong());
    painter.drawRoundedRect(track, 1.5, 1.5);
    // The bar is clamped, while the number above is printed as it is. At 45 percent a card 300
    // wide has a track of 268 and a fill of 120.6.
    const qreal fraction = qBound(0.0, m_progress / 100.0, 1.0);
    if (fraction > 0) {
        painter.setBrush(complete ? Theme::success() : Theme::accent());
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, 3), 1.5, 1.5);
    }
    // Outline at rest, inside the edge.
    QColor stroke = Theme::border();
    stroke.setAlphaF(float(stroke.alphaF() * 0.75));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(Paint::roundedRect(cardRect.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius - 0.5));
}

void ProjectCard::setHover(bool hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    m_hoverAnim->stop();
    // Starting from the present level lets a fade turn round without a jump: leaving at 0.6 runs
    // from 0.6 down to 0.
    m_hoverAnim->setStartValue(m_hoverLevel);
    m_hoverAnim->setEndValue(hover ? 1.0 : 0.0);
    m_hoverAnim->start();
    Q_EMIT hoverChanged(hover);
}

void ProjectCard::enterEvent(QEnterEvent *)
{
    setHover(true);
}

void ProjectCard::leaveEvent(QEvent *)
{
    setHover(false);
}

void ProjectCard::mouseReleaseEvent(QMouseEvent *e)
{
    // The card opens on release and only inside its bounds, so dragging off it before letting go
    // cancels the click.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    if (Project *p = project())
        m_library->run(CardAction::Open, p);
}

// ---------------------------------------------------------------- new-project tile

NewProjectTile::NewProjectTile(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("newProjectTile"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(220);
}

void NewProjectTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::border(), 1);
    // Dash lengths are counted in pen widths. With a pen of 1 that is 5 drawn and 4 left out.
    pen.setDashPattern({5, 4});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(Paint::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5));

    const QFont title = Theme::font(14, QFont::Medium);
    const QFont hint = Theme::font(12);
    const qreal titleH = QFontMetricsF(title).height(), hintH = QFontMetricsF(hint).height();
    // Circle, title and hint are centred as one block. With text heights of 20 and 16 the total is
    // 90, so a tile 220 high starts the circle at 65. The steps of y below must add up to this
    // same sum.
    const qreal total = 40 + 11 + titleH + 3 + hintH;
    qreal y = (height() - total) / 2;
    const QRectF circle(width() / 2.0 - 20, y, 40, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::fillStrong());
    p.drawEllipse(circle);
    Symbols::paint(&p, circle, QStringLiteral("plus"), 16, Theme::muted());
    y += 40 + 11;
    p.setFont(title);
    p.setPen(Theme::secondary());
    p.drawText(QRectF(0, y, width(), titleH), Qt::AlignCenter, L("新建项目"));
    y += titleH + 3;
    p.setFont(hint);
    p.setPen(Theme::muted());
    p.drawText(QRectF(0, y, width(), hintH), Qt::AlignCenter, L("从模板或空白开始"));
}

// ---------------------------------------------------------------- workspace rows

void paintPersonalAvatar(QPainter &p, const QRectF &r, const QImage &avatar, const QString &letter, qreal letterSize)
{
    // The painter belongs to the caller, so its font, pen, brush and clip are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(r);
    if (!avatar.isNull()) {
        p.setClipPath(circle);
        // The picture covers the circle and keeps its proportions: 200 by 100 in a circle of 34
        // becomes 68 by 34, centred, with 17 hidden at each side.
        const QSizeF s = avatar.size().scaled(r.size().toSize(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()),
                    avatar);
        // The ring below runs along the edge of the clip, so the clip is lifted first.
        p.setClipping(false);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::monogramBackground());
        p.drawEllipse(r);
        p.setFont(Theme::font(letterSize, QFont::DemiBold));
        p.setPen(Theme::monogramInk());
        p.drawText(r, Qt::AlignCenter, letter);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::border(), 1.5));
    p.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
    p.restore();
}

// Keeps its own copy of the row's data, so a later change in the library needs a new row widget. A
// team's picture is a child widget, while the personal avatar is painted in paintEvent().
WorkspaceMenuRow::WorkspaceMenuRow(const ProjectLibraryController::WorkspaceRow &row, const QImage &avatar,
                                   std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_row(row), m_avatar(avatar)
{
    setObjectName(row.isPersonal ? QStringLiteral("workspacePersonalRow") : QStringLiteral("workspaceTeamRow"));
    setAttribute(Qt::WA_Hover);
    setFixedHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!row.isPersonal) {
        m_monogram = new media::TeamMonogram(row.monogram, 34, row.teamAvatarPath, this);
        // The child would otherwise take the clicks meant for the row.
        m_monogram->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The same square as picture in paintEvent(): (52 - 34) / 2 = 9. Both must move together
        // if the row's height changes.
        m_monogram->setGeometry(10, 9, 34, 34);
    }
    connect(this, &QAbstractButton::clicked, this, [action] {
        if (action)
            action();
    });
}

void WorkspaceMenuRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The selected row is marked by its checkmark and gets no hover fill.
    if (m_hover && !m_row.selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::fill());
        p.drawPath(Paint::roundedRect(QRectF(rect()), 10));
    }
    const QRectF picture(10, (height() - 34) / 2.0, 34, 34);
    if (m_row.isPersonal)
        paintPersonalAvatar(p, picture, m_avatar, ProjectLibraryController::monogramLetter(m_row.monogram), 15);
    const qreal textLeft = picture.right() + 11;
    // A selected row keeps 15 for the checkmark and 11 for the gap before it. At a width of 288
    // the text runs from 55 to 252, or to 278 when not selected.
    const qreal textRight = width() - 10 - (m_row.selected ? 15 + 11 : 0);
    const QFont title = Theme::font(14, QFont::Medium, -0.13);
    const QFont sub = Theme::font(12, QFont::Normal, 0.06);
    const QFontMetricsF tm(title), sm(sub);
    const qreal block = tm.height() + 1 + sm.height();
    const qreal top = (height() - block) / 2;
    p.setFont(title);
    p.setPen(Theme::ink());
    p.drawText(QRectF(textLeft, top, textRight - textLeft, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_row.title, Qt::ElideRight, textRight - textLeft));
    p.setFont(sub);
    p.setPen(Theme::muted());
    p.drawText(QRectF(textLeft, top + tm.height() + 1, textRight - textLeft, sm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(m_row.subtitle, Qt::ElideRight, textRight - textLeft));
    if (m_row.selected)
        Symbols::paint(&p, QRectF(width() - 10 - 15, (height() - 15) / 2.0, 15, 15), QStringLiteral("checkmark"), 14,
                       Theme::accent());
}

void WorkspaceMenuRow::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void WorkspaceMenuRow::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

WorkspaceCreateRow::WorkspaceCreateRow(std::function<void()> action, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("workspaceCreateRow"));
    setAttribute(Qt::WA_Hover);
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action] {
        if (action)
            action();
    });
}

void WorkspaceCreateRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::fill());
        p.drawPath(Paint::roundedRect(QRectF(rect()), 10));
    }
    const QRectF box(10, (height() - 34) / 2.0, 34, 34);
    QPen pen(Theme::border(), 1.5);
    // The pattern is in pen widths, so dividing by the pen's 1.5 gives dashes of 4 and gaps of 3.
    pen.setDashPattern({4 / 1.5, 3 / 1.5});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(Paint::roundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8.25));
    Symbols::paint(&p, box, QStringLiteral("plus"), 15, Theme::muted());
    p.setFont(Theme::font(14, QFont::Medium, -0.13));
    p.setPen(Theme::ink());
    // The text starts 11 after the box, and the 21 taken off the width is that gap plus a margin
    // of 10 at the right.
    p.drawText(QRectF(box.right() + 11, 0, width() - box.right() - 21, height()), Qt::AlignLeft | Qt::AlignVCenter,
               L("创建团队"));
}

void WorkspaceCreateRow::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void WorkspaceCreateRow::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

} // namespace projects

#include "moc_ProjectCard.cpp"
