#include "projects/widgets/ProjectCard.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "media/ReferenceImageLoading.h"
#include "media/widgets/AvatarViews.h"
#include "media/widgets/ImageViews.h"
#include "model/Project.h"
#include "projects/ProjectFigures.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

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

constexpr qreal kCardRadius = 12;

void drawPill(QPainter &p, const QRectF &r, qreal radius, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(Paint::roundedRect(r, radius));
}

} // namespace

// Drawn over the cover: its rounded top corners (the page shows there), the
// ratio and completion badges and the card's outline.
class ProjectCardOverlay : public QWidget
{
public:
    explicit ProjectCardOverlay(ProjectCard *card) : QWidget(card), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        Project *project = m_card->project();
        if (!project)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF cardRect = QRectF(rect());
        const QPainterPath shape = Paint::roundedRect(cardRect, kCardRadius);
        // The corners outside the card show the page.
        QPainterPath outside;
        outside.addRect(QRectF(m_card->coverRect()));
        p.fillPath(outside.subtracted(shape), Theme::background());

        const QRectF cover = QRectF(m_card->coverRect());
        // Ratio label, bottom trailing.
        QFont small = Theme::font(11, QFont::Medium);
        p.setFont(small);
        const QString ratio = project->orientation().ratioLabel();
        const QFontMetricsF fm(small);
        const QSizeF labelSize(fm.horizontalAdvance(ratio) + 12, fm.height() + 4);
        const QRectF label(cover.right() - 8 - labelSize.width(), cover.bottom() - 8 - labelSize.height(),
                           labelSize.width(), labelSize.height());
        drawPill(p, label, 5, QColor(0, 0, 0, int(255 * 0.35)));
        p.setPen(QColor(255, 255, 255, int(255 * 0.92)));
        p.drawText(label, Qt::AlignCenter, ratio);
        // Completion badge, top leading.
        if (isCompletePercent(m_card->progress())) {
            const QString done = L("已完成");
            const QSizeF s(fm.horizontalAdvance(done) + 18, fm.height() + 6);
            const QRectF badge(cover.left() + 9, cover.top() + 9, s.width(), s.height());
            drawPill(p, badge, s.height() / 2, Theme::success());
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, done);
        }
        // Outline, inside the edge.
        const qreal level = m_card->hoverLevel();
        QColor stroke = Theme::border();
        stroke.setAlphaF(float(0.75 + 0.25 * level));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(stroke, 1));
        p.drawPath(Paint::roundedRect(cardRect.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius - 0.5));
    }

private:
    ProjectCard *m_card;
};

// ---------------------------------------------------------------- cover placeholder

CoverPlaceholder::CoverPlaceholder(qreal symbolSize, QWidget *parent) : QWidget(parent), m_symbolSize(symbolSize)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CoverPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::fillStrong());
    Symbols::paint(&p, rect(), QStringLiteral("film.stack"), m_symbolSize, Theme::muted());
}

// ---------------------------------------------------------------- card

ProjectCard::ProjectCard(Project *project, ProjectLibraryController *library, QWidget *parent)
    : QWidget(parent), m_project(project), m_library(library)
{
    setObjectName(QStringLiteral("projectCard"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    m_cover = new media::RefImageView(this);
    m_cover->setObjectName(QStringLiteral("projectCover"));
    m_cover->setContentMode(media::ContentMode::Fill);
    m_cover->setMaxPixel(640);
    m_cover->setLayerGIF(false);
    m_cover->setPlaceholder(new CoverPlaceholder(26));
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay = new ProjectCardOverlay(this);
    m_hoverAnim = new QVariantAnimation(this);
    m_hoverAnim->setDuration(150);
    m_hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverLevel = v.toReal();
        m_overlay->update();
        Q_EMIT hoverChanged(m_hover);
    });
    ContextMenu::attach(this, [this] {
        QList<MenuEntry> out;
        QPointer<Project> p(m_project);
        for (const CardMenuEntry &e : menuEntries()) {
            if (e.isDivider()) {
                out << MenuEntry::makeDivider();
                continue;
            }
            const CardAction action = *e.action;
            ProjectLibraryController *lib = m_library;
            out << MenuEntry::makeAction(e.title, [lib, p, action] {
                if (p)
                    lib->run(action, p);
            }, std::nullopt, e.destructive);
        }
        return out;
    });
    if (project) {
        for (auto sig : {&Project::nameChanged, &Project::typeChanged, &Project::orientationRawValueChanged,
                         &Project::shotsChanged})
            connect(project, sig, this, &ProjectCard::refresh);
    }
    refresh();
}

Project *ProjectCard::project() const
{
    return m_project && m_project->isLive() ? m_project.data() : nullptr;
}

QList<CardMenuEntry> ProjectCard::menuEntries() const
{
    return m_library ? m_library->cardMenu(project()) : QList<CardMenuEntry>();
}

QRect ProjectCard::coverRect() const
{
    return QRect(0, 0, width(), width() * 9 / 16);
}

void ProjectCard::refresh()
{
    Project *p = project();
    m_cover->setVisible(p);
    if (p) {
        const Project::ShotProgress counts = p->shotProgress();
        m_progress = progressPercent(counts);
        m_shotCount = counts.live;
        m_cover->setPath(media::coverImagePath(*p));
    }
    update();
    m_overlay->update();
}

void ProjectCard::resizeEvent(QResizeEvent *)
{
    m_cover->setGeometry(coverRect());
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void ProjectCard::paintEvent(QPaintEvent *)
{
    Project *p = project();
    if (!p)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::card());
    painter.drawPath(Paint::roundedRect(QRectF(rect()), kCardRadius));

    const int left = 16, right = width() - 16;
    qreal y = coverRect().bottom() + 1 + 14;
    // Name.
    const QFont nameFont = Theme::font(15, QFont::DemiBold, -0.3);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(Theme::ink());
    painter.drawText(QRectF(left, y, right - left, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(p->name(), Qt::ElideRight, right - left));
    y += nameMetrics.height() + 5;
    // Kind · shots.
    const QFont metaFont = Theme::font(13, QFont::Medium);
    const QFontMetricsF metaMetrics(metaFont);
    painter.setFont(metaFont);
    qreal x = left;
    const QString kind = p->type().label();
    painter.setPen(Theme::muted());
    painter.drawText(QPointF(x, y + metaMetrics.ascent()), kind);
    x += metaMetrics.horizontalAdvance(kind) + 5;
    QColor dot = Theme::muted();
    dot.setAlphaF(0.45f);
    painter.setPen(dot);
    painter.drawText(QPointF(x, y + metaMetrics.ascent()), QStringLiteral("·"));
    x += metaMetrics.horizontalAdvance(QStringLiteral("·")) + 5;
    painter.setPen(Theme::muted());
    painter.drawText(QPointF(x, y + metaMetrics.ascent()),
                     metaMetrics.elidedText(Ln("%lld 个镜头", qint64(m_shotCount)), Qt::ElideRight, right - x));
    y += metaMetrics.height() + 14;
    // Progress.
    const bool complete = isCompletePercent(m_progress);
    const QFont labelFont = Theme::font(11, QFont::Medium);
    const QFont valueFont = Theme::font(12, QFont::Medium);
    const QFontMetricsF valueMetrics(valueFont);
    const qreal rowHeight = valueMetrics.height();
    painter.setFont(labelFont);
    painter.setPen(Theme::muted());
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
    const qreal fraction = qBound(0.0, m_progress / 100.0, 1.0);
    if (fraction > 0) {
        painter.setBrush(complete ? Theme::success() : Theme::accent());
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, 3), 1.5, 1.5);
    }
}

void ProjectCard::setHover(bool hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    m_hoverAnim->stop();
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
    pen.setDashPattern({5, 4});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(Paint::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5));

    const QFont title = Theme::font(14, QFont::Medium);
    const QFont hint = Theme::font(12);
    const qreal titleH = QFontMetricsF(title).height(), hintH = QFontMetricsF(hint).height();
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
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(r);
    if (!avatar.isNull()) {
        p.setClipPath(circle);
        const QSizeF s = avatar.size().scaled(r.size().toSize(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()),
                    avatar);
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
        m_monogram->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    if (m_hover && !m_row.selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::fill());
        p.drawPath(Paint::roundedRect(QRectF(rect()), 10));
    }
    const QRectF picture(10, (height() - 34) / 2.0, 34, 34);
    if (m_row.isPersonal)
        paintPersonalAvatar(p, picture, m_avatar, ProjectLibraryController::monogramLetter(m_row.monogram), 15);
    const qreal textLeft = picture.right() + 11;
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
    pen.setDashPattern({4 / 1.5, 3 / 1.5});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(Paint::roundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8.25));
    Symbols::paint(&p, box, QStringLiteral("plus"), 15, Theme::muted());
    p.setFont(Theme::font(14, QFont::Medium, -0.13));
    p.setPen(Theme::ink());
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
