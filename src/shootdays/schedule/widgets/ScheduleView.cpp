/*
 * Draws the shooting schedule as a scrolling column: a header card with figures and a status bar,
 * a reorder button, and one card per scene with a row per shot. The widgets read from one
 * ScheduleController and send user actions back to it; its changed signal leads to rebuild(). That
 * compares a key of the current structure with the last one and either refreshes the widgets in
 * place or makes them all anew. Since making them anew deletes cards, header clicks and drops
 * reach the controller through zero-delay timers, and rebuilds wait while a drag runs.
 */
#include "shootdays/schedule/widgets/ScheduleView.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/widgets/ImageViews.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/ShotFieldOptions.h"
#include "ui/controls/LayoutClearing.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cmath>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace shootdays::schedule {

// ---------------------------------------------------------------- scene drags

QByteArray sceneDragPayload(const QUuid &token, const QString &sceneId)
{
    // The token comes first because its text has a fixed form without a line break, so the first
    // '\n' is the separator whatever the scene id contains.
    return token.toByteArray(QUuid::WithoutBraces) + '\n' + sceneId.toUtf8();
}

std::optional<QString> sceneFromDragPayload(const QByteArray &payload, const QUuid &token)
{
    const qsizetype cut = payload.indexOf('\n');
    // A null token is refused outright: text that is no UUID parses to a null QUuid, which would
    // otherwise compare equal to it and let a foreign payload through.
    if (cut < 0 || token.isNull() || QUuid::fromString(QLatin1String(payload.left(cut))) != token)
        return std::nullopt;
    // Everything after the first line break is the id, further line breaks included. An empty id
    // comes back as an empty string, which is not the same as no value.
    return QString::fromUtf8(payload.mid(cut + 1));
}

namespace {

qreal textW(const QFont &f, const QString &s)
{
    // Rounded up to whole pixels, so that a box of this width does not cut the last glyph and sums
    // of several widths err on the wide side.
    return std::ceil(QFontMetricsF(f).horizontalAdvance(s));
}

// Times of day as shown: the presets in the interface language.
QStringList shownTimes(const QStringList &times)
{
    QStringList out;
    for (const QString &t : times)
        out.append(foundation::text::oneLine(model::ShotFieldOptions::displayText(t, model::ShotFieldOptions::Category::shootingTime)));
    return out;
}

QColor statusColour(model::ShotStatus s)
{
    return Theme::statusColor(s.rawValue());
}

// ---------------------------------------------------------------- header card

class HeaderCard : public QWidget
{
public:
    HeaderCard(ScheduleController *c, QWidget *parent) : QWidget(parent), m_c(c)
    {
        setObjectName(QStringLiteral("scheduleHeader"));
        // 16 above and below the taller of the figures and the progress block.
        const qreal figures = lineHeight(valueFont()) + 3 + lineHeight(labelFont());
        // Text line, gap of 8, bar of 6, gap of 8, legend line. paintEvent() centres the block
        // with the same sum, so a change to one of these numbers has to be made in both places.
        const qreal progress = lineHeight(progressFont()) + 8 + 6 + 8 + lineHeight(labelFont());
        setFixedHeight(int(std::ceil(16 + std::max(figures, progress) + 16)));
    }

    // The progress block: 240 wide, or as wide as a longer legend needs.
    qreal progressWidth() const
    {
        // The legend is drawn on one line without wrapping, so the block grows with it. The bar
        // takes the same width and stays flush with the block.
        return std::max<qreal>(240, legendWidth(m_c->statusBreakdown()));
    }

    // Wide enough for the figures (their values shrunk to 70 % at most), 24
    // of space and the progress block: narrower, the schedule scrolls
    // sideways rather than drawing the figures over the progress.
    QSize minimumSizeHint() const override
    {
        // The same terms that paintEvent() tests when it shrinks the values, taken at the smallest
        // scale of 0.7. At this width the shrinking loop therefore ends with the figures clear of
        // the progress block.
        const qreal need = 22 + figuresWidth(figures(), 0.7) + 24 + progressWidth() + 22;
        return QSize(std::max(560, int(std::ceil(need))), height());
    }

protected:
    static QFont valueFont(qreal scale = 1) { return Theme::font(20 * scale, QFont::DemiBold, -0.4 * scale); }
    static QFont labelFont() { return Theme::font(12, QFont::Medium); }
    static QFont progressFont() { return Theme::font(13, QFont::Medium); }
    static qreal lineHeight(const QFont &f) { return std::ceil(QFontMetricsF(f).height()); }
    static QString legendText(const StatusCount &sc)
    {
        return sc.status.label() + QStringLiteral(" ") + QString::number(sc.count);
    }
    using Figures = std::array<std::array<QString, 2>, 3>;
    // The three figures: value and label.
    Figures figures() const
    {
        const ScheduleSummary s = m_c->summary();
        return {{{QString::number(s.groupCount), L("场景")},
                 {QString::number(s.shotCount), L("镜头")},
                 {ScheduleController::totalText(s), L("预估总时长")}}};
    }
    // Their width with the values at `scale` of their size, 28 apart.
    static qreal figuresWidth(const Figures &figures, qreal scale)
    {
        // Only the values shrink with `scale`; the labels keep their size. A figure whose label is
        // wider than its value gains nothing from a smaller scale.
        const QFont vf = valueFont(scale);
        qreal w = 2 * 28;
        for (const auto &f : figures)
            w += std::max(textW(vf, f[0]), textW(labelFont(), f[1]));
        return w;
    }
    static qreal legendWidth(const QList<StatusCount> &breakdown)
    {
        // Each entry takes 6 for the dot, 5 of gap and its text, with 12 before every entry but
        // the first. Texts 40 and 50 wide give 51 + 12 + 61 = 124. paintEvent() advances by the
        // same steps.
        qreal w = 0;
        for (const StatusCount &sc : breakdown)
            w += (w > 0 ? 12 : 0) + 6 + 5 + textW(labelFont(), legendText(sc));
        return w;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so that the 1 wide pen runs along the middle of the pixels and the
        // border stays sharp and inside the widget.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.fillPath(Paint::roundedRect(card, 12), Theme::card());
        p.setPen(QPen(Theme::border(0.75), 1));
        p.drawPath(Paint::roundedRect(card, 12));

        const ScheduleSummary s = m_c->summary();
        const Figures shown = figures();
        // The values shrink (to 70 % at most) to keep 24 clear of the progress block.
        const qreal bw = progressWidth();
        const qreal bx = width() - 22 - bw;
        qreal scale = 1;
        // Tries 1, 0.95, 0.9 and so on until the figures fit. std::max sets the last step to
        // exactly 0.7, which makes the first condition false, so the loop ends even when nothing
        // fits.
        while (scale > 0.7 && 22 + figuresWidth(shown, scale) + 24 > bx)
            scale = std::max(0.7, scale - 0.05);
        const QFont vf = valueFont(scale);
        const QFont lf = labelFont();
        // The line height comes from the unscaled font. The labels below keep their place when the
        // values shrink, and the height fixed in the constructor stays right.
        const qreal vh = lineHeight(valueFont());
        const qreal lh = lineHeight(lf);
        qreal x = 22;
        const qreal top = (height() - (vh + 3 + lh)) / 2;
        for (const auto &f : shown) {
            const qreal w = std::max(textW(vf, f[0]), textW(lf, f[1]));
            p.setFont(vf);
            p.setPen(Theme::ink());
            p.drawText(QRectF(x, top, w + 1, vh), Qt::AlignLeft | Qt::AlignVCenter, f[0]);
            p.setFont(lf);
            p.setPen(Theme::muted());
            p.drawText(QRectF(x, top + vh + 3, w + 1, lh), Qt::AlignLeft | Qt::AlignVCenter, f[1]);
            x += w + 28;
        }

        // The progress block at the trailing end.
        const auto breakdown = m_c->statusBreakdown();
        const QFont pf = progressFont();
        const qreal ph = lineHeight(pf);
        qreal y = (height() - (ph + 8 + 6 + 8 + lh)) / 2;
        const QString done = Lf("已拍 %lld/%lld", qint64(m_c->shotsDone()), qint64(s.shotCount));
        const int percent = m_c->shotPercent();
        p.setFont(pf);
        p.setPen(Theme::ink());
        p.drawText(QRectF(bx, y, bw, ph), Qt::AlignLeft | Qt::AlignVCenter, done);
        p.setPen(percent == 100 ? Theme::success() : Theme::muted());
        p.drawText(QRectF(bx + textW(pf, done) + 6, y, 80, ph), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(percent) + QStringLiteral("%"));
        y += ph + 8;
        // The status bar: one segment per status, 2 apart, at least 2 wide.
        const QRectF bar(bx, y, bw, 6);
        // The clip rounds the ends of the bar and holds back segments that run over: the minimum
        // width of 2 can make their sum wider than the bar.
        p.save();
        p.setClipPath(Paint::roundedRect(bar, 3));
        const qreal segments = qreal(breakdown.size());
        qreal sx = bx;
        for (const StatusCount &sc : breakdown) {
            // The gaps are taken off before the width is shared out. With 10 shots, three statuses
            // and a bar of 240, a count of 3 gets 3 * (240 - 4) / 10 = 70.8. The divisor is at
            // least 1, so no shots means no division by zero.
            const qreal w = std::max<qreal>(2, sc.count * (bw - (segments - 1) * 2) / std::max(1, s.shotCount));
            p.fillRect(QRectF(sx, y, w, 6), sc.status == model::ShotStatus::cancelled ? Theme::fillStrong()
                                                                                        : statusColour(sc.status));
            sx += w + 2;
        }
        p.restore();
        y += 6 + 8;
        // The legend.
        qreal lx = bx;
        for (const StatusCount &sc : breakdown) {
            p.setPen(Qt::NoPen);
            p.setBrush(statusColour(sc.status));
            p.drawEllipse(QRectF(lx, y + lh / 2 - 3, 6, 6));
            const QString t = legendText(sc);
            p.setFont(lf);
            p.setPen(Theme::secondary());
            p.drawText(QRectF(lx + 11, y, textW(lf, t) + 1, lh), Qt::AlignLeft | Qt::AlignVCenter, t);
            lx += 11 + textW(lf, t) + 12;
        }
    }

private:
    ScheduleController *m_c;
};

// ---------------------------------------------------------------- shot row

class ShotRowView : public QWidget
{
public:
    // One shot on a line of 46: a picture of 30 with 8 above and below. Apart from the optional
    // picture view the texts and the chip are painted, not made of widgets. The aspect is fixed
    // for the row's life; a new one changes the structure key in ScheduleView and so brings new
    // rows.
    ShotRowView(ScheduleController *c, model::Shot *shot, double aspect, std::function<void(model::Shot *)> onOpen,
                QWidget *parent)
        : QWidget(parent), m_c(c), m_shot(shot), m_aspect(aspect), m_onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("scheduleShotRow"));
        // ScheduleView::rowOf() finds the row by this property, and shotRows() by the object name
        // above. Both have to stay in step with those lookups.
        setProperty("shotId", shot->remoteId());
        setAttribute(Qt::WA_Hover);
        setFixedHeight(46);
        setToolTip(L("在分镜板定位这个镜头"));
        // The picture's view is made when the shot has one: thousands of
        // rows without pictures keep to one widget each.
        refresh();
    }

    // The shot changed: its picture and name follow; the rest is painted.
    // A row whose shot shows the same as when it was last drawn is left as
    // it is (an edit of one shot redraws its row, not the thousands beside
    // it), unless `force` (the language, the appearance or the mode changed).
    void refresh(bool force = false)
    {
        // m_shot is a QPointer and becomes null when the shot is deleted. The row may outlive it
        // until the next rebuild and then keeps still: no refresh, no painting, no click.
        if (!m_shot)
            return;
        Drawn now = drawn();
        if (!force && m_drawn && *m_drawn == now)
            return;
        m_drawn = std::move(now);
        setAccessibleName(m_shot->shotNumber() + QStringLiteral(" ") + m_shot->content());
        const std::optional<QString> cover = m_shot->coverImagePath();
        // Made once and then kept. If the shot loses its picture later, the view stays and is
        // given the empty path, and paintEvent() draws the placeholder where there is no image.
        if (cover && !m_thumb)
            makeThumb();
        if (!m_thumb) {
            update();
            return;
        }
        if (cover != m_thumb->path())
            m_thumb->setPath(cover);
        // A cancelled shot's picture fades with the rest of its row.
        const bool cancelled = m_shot->status() == model::ShotStatus::cancelled;
        // The presence of an effect stands for the faded state, so an effect is set or removed
        // only when the status crosses that line. The picture needs one of its own because it is a
        // child widget and the opacity of the row's painter does not reach it. Setting nullptr
        // deletes the old effect.
        if (cancelled != bool(m_thumb->graphicsEffect())) {
            if (cancelled) {
                auto *fade = new QGraphicsOpacityEffect(m_thumb);
                fade->setOpacity(0.45);
                m_thumb->setGraphicsEffect(fade);
            } else {
                m_thumb->setGraphicsEffect(nullptr);
            }
        }
        update();
    }

    // Width for a height of 30. An aspect of 16:9 gives 53.3; narrow frames stop at 0.56, which is
    // 16.8, and wide ones at 72, the value 2.4 itself gives, so there is no jump at the limit.
    // Both the painted frame and the picture view use it.
    static qreal thumbWidth(double aspect) { return aspect > 2.4 ? 72.0 : 30.0 * std::max(aspect, 0.56); }
    model::Shot *shot() const { return m_shot; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_shot)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() && !m_c->sortMode())
            p.fillRect(rect(), Theme::fill());
        const bool cancelled = m_shot->status() == model::ShotStatus::cancelled;
        // Set once after the hover fill, so number, placeholder, chip and texts of a cancelled
        // shot all fade together while the hover background keeps its full strength.
        p.setOpacity(cancelled ? 0.45 : 1.0);
        qreal x = 16;
        QFont number = Theme::font(14, QFont::Medium, -0.2);
        number.setStrikeOut(cancelled);
        p.setFont(number);
        p.setPen(Theme::secondary());
        p.drawText(QRectF(x, 0, 36, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(number).elidedText(foundation::text::oneLine(m_shot->shotNumber()), Qt::ElideRight, 36));
        x += 36;
        const QRectF thumb(x, 8, thumbWidth(m_aspect), 30);
        // Drawn for a shot without a picture and also while the view has no image yet, so the
        // place is not left blank.
        if (!m_thumb || m_thumb->image().isNull()) {
            p.fillPath(Paint::roundedRect(thumb, 5), Theme::fillStrong());
            paintSymbol(&p, thumb, QStringLiteral("photo"), 11, Theme::muted());
        }
        p.setPen(QPen(Theme::border(0.7), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Paint::roundedRect(thumb.adjusted(0.5, 0.5, -0.5, -0.5), 4.5));
        x = thumb.right() + 12;
        // From the trailing end: status chip, 14, duration (36), camera (180), 16.
        // The chip has the small status chip's measures, drawn into the row
        // (and so at the row's opacity).
        const auto m = ui::StatusChip::metrics(ui::StatusChip::Size::sm);
        const QFont chipFont = Theme::font(m.fontSize, QFont::Medium, -0.1);
        const QString status = m_shot->status().label();
        // Padding on both sides, the dot, the gap after it and the status text. The chip's width
        // varies with the text, and everything to its left is placed from its left edge.
        const qreal chipW = std::ceil(2 * m.padding + m.dot + m.spacing + textW(chipFont, status));
        const QRectF chip(width() - 16 - chipW, (height() - m.height) / 2.0, chipW, m.height);
        Paint::card(&p, chip, m.radius, Theme::surface(), Theme::border(0.8), 1);
        p.setPen(Qt::NoPen);
        p.setBrush(statusColour(m_shot->status()));
        p.drawEllipse(QRectF(chip.left() + m.padding, chip.center().y() - m.dot / 2, m.dot, m.dot));
        p.setFont(chipFont);
        p.setPen(Theme::secondary());
        p.drawText(chip.adjusted(m.padding + m.dot + m.spacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, status);
        const qreal durationRight = chip.left() - 14;
        const QFont small = Theme::font(12, QFont::Medium);
        p.setFont(small);
        p.setPen(Theme::muted());
        // 36 wide, or wider for a longer text (which would be cut otherwise).
        const QString duration = ScheduleController::shotDurationText(m_shot->durationSec());
        const qreal durationW = std::max<qreal>(36, textW(small, duration));
        p.drawText(QRectF(durationRight - durationW, 0, durationW, height()), Qt::AlignRight | Qt::AlignVCenter,
                   duration);
        const qreal cameraLeft = durationRight - durationW - 180;
        QStringList camera;
        using Field = model::ShotFieldOptions::Category;
        const std::pair<QString, Field> values[] = {{m_shot->size(), Field::size},
                                                    {m_shot->movement(), Field::movement},
                                                    {m_shot->focalLength().value_or(QString()), Field::focalLength}};
        // Empty values are left out before joining, so no separator stands alone: a size and a
        // focal length without a movement give two parts and one dot.
        for (const auto &[v, field] : values)
            if (!v.isEmpty())
                camera.append(model::ShotFieldOptions::displayText(v, field)); // presets in the interface language
        const QString cameraText = foundation::text::oneLine(camera.join(QStringLiteral(" · ")));
        p.drawText(QRectF(cameraLeft, 0, 180, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(small).elidedText(cameraText, Qt::ElideRight, 180));
        // The content gets what the fixed columns leave. In a row 900 wide with a chip of 60, the
        // chip starts at 824, the duration ends at 810, the camera text starts at 594 and the
        // content ends at 578. From 117.3 on for a 16:9 picture that leaves about 460. In a narrow
        // row this can fall left of x, hence the limit to 0 below.
        const qreal contentRight = cameraLeft - 16;
        QFont content = Theme::font(14);
        content.setStrikeOut(cancelled);
        const bool empty = m_shot->content().isEmpty();
        const QString text = empty ? L("（未填写画面内容）") : foundation::text::oneLine(m_shot->content());
        p.setFont(content);
        p.setPen(empty ? Theme::muted() : Theme::ink());
        p.drawText(QRectF(x, 0, std::max<qreal>(0, contentRight - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(content).elidedText(text, Qt::ElideRight, std::max<qreal>(0, contentRight - x)));
    }
    bool event(QEvent *e) override
    {
        // paintEvent() asks underMouse() for the hover fill, so the row has to be redrawn when the
        // pointer comes and goes. The hover events arrive because the constructor sets WA_Hover.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release has to be inside the row, so moving off it before letting go cancels the
        // click. In the reorder mode the base handler ignores the event, which passes it on to the
        // scene card, and the card can finish its own press there.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && !m_c->sortMode() && m_onOpen
            && m_shot)
            m_onOpen(m_shot);
        else
            QWidget::mouseReleaseEvent(e);
    }

private:
    void makeThumb()
    {
        m_thumb = new media::RefImageView(this);
        m_thumb->setContentMode(media::ContentMode::Fill);
        m_thumb->setMaxPixel(160);
        m_thumb->setLayerGIF(false);
        // Clicks and hover go through the picture to the row, which handles them for its whole
        // area.
        m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        const qreal w = thumbWidth(m_aspect);
        m_thumb->setGeometry(QRectF(16 + 36, 8, w, 30).toAlignedRect());
        // Cuts the corners of the view to match the frame the row paints. The mask takes the
        // view's own width, since toAlignedRect() rounds the geometry outward to whole pixels.
        m_thumb->setMask(QRegion(Paint::roundedRect(QRectF(0, 0, m_thumb->width(), 30), 5).toFillPolygon().toPolygon()));
        // A child added to a parent that is already visible stays hidden until shown, and
        // refresh() may add this one long after the row appeared.
        m_thumb->show();
    }

    // What the row shows of its shot.
    struct Drawn
    {
        // Holds each shot value that the row paints or passes to its picture. A value newly shown
        // in paintEvent() has to be added here too, or refresh() will take the row as unchanged
        // and leave the old text standing.
        QString number, content, size, movement, status;
        std::optional<QString> focalLength, cover;
        std::optional<double> duration;
        bool operator==(const Drawn &) const = default;
    };
    Drawn drawn() const
    {
        // Filled by position, in the order the members are declared. The first five are all
        // strings, so two of them swapped would still compile.
        return {m_shot->shotNumber(), m_shot->content(),          m_shot->size(),
                m_shot->movement(),   m_shot->status().rawValue(), m_shot->focalLength(),
                m_shot->coverImagePath(), m_shot->durationSec()};
    }

    ScheduleController *m_c;
    QPointer<model::Shot> m_shot;
    double m_aspect;
    std::function<void(model::Shot *)> m_onOpen;
    media::RefImageView *m_thumb = nullptr;
    std::optional<Drawn> m_drawn;
};

// ---------------------------------------------------------------- scene card

class SceneCard : public QWidget
{
public:
    // A scene with its header and, unless collapsed, its rows. The header has no widgets: the top
    // margin of 48 keeps its place and paintHeader() draws it. Three shots make a height of 48 + 3
    // * (1 + 46) = 189. The rows are children of the card and go with it.
    SceneCard(ScheduleController *c, const QUuid &dragToken, const ScheduleSection &section,
              std::function<void(model::Shot *)> onOpen, std::function<void(bool)> onDragging, QWidget *parent)
        : QWidget(parent), m_c(c), m_dragToken(dragToken), m_id(section.group.id), m_group(section.group),
          m_progress(ScheduleController::progress(section)), m_onDragging(std::move(onDragging))
    {
        setObjectName(QStringLiteral("sceneCard"));
        setProperty("sceneId", m_id);
        setAccessibleName(m_group.title);
        setAcceptDrops(c->sortMode());
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(0, 48, 0, 0);
        v->setSpacing(0);
        // A collapsed scene makes no rows at all, so opening or closing it needs new widgets. That
        // is why the collapsed state is part of the structure key.
        if (!c->isCollapsed(m_id)) {
            // The lines under the header and between the rows are painted
            // by the card into 1-pixel gaps.
            v->addSpacing(1);
            const double aspect = c->aspect();
            for (int i = 0; i < section.shots.size(); ++i) {
                if (i > 0)
                    v->addSpacing(1);
                auto *row = new ShotRowView(c, section.shots.at(i), aspect, onOpen, this);
                m_rows.append(row);
                v->addWidget(row);
            }
        }
    }
    QString sceneId() const { return m_id; }

    // The same scene with the same shots: new figures and texts, redrawn
    // where they changed (everything with `force`).
    void refresh(const ScheduleSection &section, bool force)
    {
        const SectionProgress progress = ScheduleController::progress(section);
        // The progress is compared by the two numbers the header is drawn from. A change of mode
        // alone shows in none of these and arrives through `force`, which also brings the new
        // setAcceptDrops() below.
        const bool changed = force || !(m_group == section.group) || progress.shot != m_progress.shot
                             || progress.active != m_progress.active;
        // The rows are refreshed before the early return because a shot's text or picture can
        // change while the scene's own figures stay the same. Each row decides for itself whether
        // to redraw. They keep the shots they were made with, which holds because the caller has
        // matched the structure first.
        for (ShotRowView *row : std::as_const(m_rows))
            row->refresh(force);
        if (!changed)
            return;
        m_group = section.group;
        m_progress = progress;
        setAccessibleName(m_group.title);
        setAcceptDrops(m_c->sortMode());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect());
        const QPainterPath shape = Paint::roundedRect(card, 12);
        p.fillPath(shape, Theme::card());
        // Lines between the rows and under the header.
        if (!m_rows.isEmpty()) {
            // Each line lies in the 1-pixel gap above a row, found from the row's position after
            // layout. The one under the header spans the card; those between rows start 16 in.
            p.fillRect(QRectF(0, m_rows.first()->y() - 1, width(), 1), Theme::border(0.6));
            for (qsizetype i = 1; i < m_rows.size(); ++i)
                p.fillRect(QRectF(16, m_rows.at(i)->y() - 1, width() - 16, 1), Theme::border(0.45));
        }
        paintHeader(p);
        const bool target = m_c->dropTarget() == m_id;
        p.setBrush(Qt::NoBrush);
        if (target) {
            p.setPen(QPen(Theme::accent(), 2));
            p.drawPath(Paint::roundedRect(card.adjusted(1, 1, -1, -1), 11));
        } else {
            p.setPen(QPen(Theme::border(0.75), 1));
            p.drawPath(Paint::roundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
        }
    }
    // Laid out from both ends. `trailing` moves left past the chevron, the progress and the
    // summary, while `x` moves right past the drag handle, and title and chips share what is left
    // between them.
    void paintHeader(QPainter &p)
    {
        const qreal h = 48;
        qreal x = 16;
        if (m_c->sortMode()) {
            paintSymbol(&p, QRectF(x, 0, 16, h), QStringLiteral("line.3.horizontal"), 14, Theme::muted());
            x += 16 + 10;
        }
        // Trailing: chevron (16), 4 + progress, text.
        const qreal right = width() - 16;
        const QRectF chevron(right - 16, 0, 16, h);
        p.save();
        p.translate(chevron.center());
        // Turned about its own centre, to which the painter was moved just before. A quarter turn
        // against the clock makes the downward chevron point right.
        if (m_c->isCollapsed(m_id))
            p.rotate(-90);
        paintSymbol(&p, QRectF(-8, -8, 16, 16), QStringLiteral("chevron.down"), 12, Theme::muted());
        p.restore();
        const QFont f = Theme::font(13, QFont::Medium);
        qreal trailing = chevron.left() - 10;
        if (m_progress.allDone()) {
            const QString t = L("全部完成");
            const qreal w = textW(f, t);
            p.setFont(f);
            p.setPen(Theme::success());
            p.drawText(QRectF(trailing - w, 0, w + 1, h), Qt::AlignLeft | Qt::AlignVCenter, t);
            const qreal side = Symbols::boxSide(11);
            paintSymbol(&p, QRectF(trailing - w - 4 - side, (h - side) / 2, side, side), QStringLiteral("checkmark"), 11,
                        Theme::success());
            trailing -= w + 4 + side;
        } else {
            const QString t = Lf("已拍 %lld/%lld", qint64(m_progress.shot), qint64(m_progress.active));
            const qreal w = textW(f, t);
            p.setFont(f);
            p.setPen(Theme::secondary());
            p.drawText(QRectF(trailing - w, 0, w + 1, h), Qt::AlignLeft | Qt::AlignVCenter, t);
            trailing -= w;
        }
        trailing -= 4 + 10;
        const QString summary = ScheduleController::sceneText(m_group);
        const qreal sw = textW(f, summary);
        p.setPen(Theme::muted());
        p.drawText(QRectF(trailing - sw, 0, sw + 1, h), Qt::AlignLeft | Qt::AlignVCenter, summary);
        trailing -= sw + 12;
        // Title and time chips.
        const QFont tf = Theme::font(15, QFont::DemiBold, -0.3);
        const QFont cf = Theme::font(12, QFont::Medium);
        qreal chipsW = 0;
        const QStringList times = shownTimes(m_group.shootingTimes);
        for (const QString &t : times)
            chipsW += textW(cf, t) + 14 + 10;
        // The title leaves the chips their room when it can; when the chips
        // need more than half of the header, the title keeps that half (or
        // what it needs of it) and only the chips that fit after it show.
        const QString fullTitle = foundation::text::oneLine(m_group.title);
        const qreal room = std::max<qreal>(0, trailing - x);
        // With 400 of room, a title of 300 and chips of 240, the title gets max(40, 200, 160) =
        // 200. Chips of 100 leave it 300, its full width. The gap counted with each chip covers
        // the 10 after the title, so the chips then end exactly within the room.
        const qreal titleRoom = std::max({qreal(40), std::min(textW(tf, fullTitle), room / 2), room - chipsW});
        const QString title = QFontMetricsF(tf).elidedText(fullTitle, Qt::ElideRight, titleRoom);
        p.setFont(tf);
        p.setPen(m_group.hasScene ? Theme::ink() : Theme::muted());
        const qreal titleW = textW(tf, title);
        p.drawText(QRectF(x, 0, titleW + 1, h), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += titleW + 10;
        for (const QString &time : times) {
            // A chip that does not fit is cut when a useful part of it shows.
            QString t = time;
            qreal w = textW(cf, t) + 14;
            const bool cut = x + w > trailing;
            if (cut) {
                // With 60 left and a chip that needs 90, the chip is drawn 60 wide with its text
                // elided to 46. With less than 48 left nothing more is drawn, and a cut chip is
                // the last one either way.
                if (trailing - x < 48)
                    break;
                w = trailing - x;
                t = QFontMetricsF(cf).elidedText(time, Qt::ElideRight, w - 14);
            }
            const QRectF chip(x, (h - 20) / 2, w, 20);
            p.fillPath(Paint::roundedRect(chip, 5), Theme::surface());
            p.setPen(QPen(Theme::border(0.8), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(Paint::roundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 4.5));
            p.setFont(cf);
            p.setPen(Theme::secondary());
            p.drawText(chip, Qt::AlignCenter, t);
            x += w + 10;
            if (cut)
                break;
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            m_pressAt = e->position().toPoint();
        QWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Moving counts as a drag only in the reorder mode, with the left button held and past the
        // system's drag distance. A press on a row gets here as well, because the row does not
        // handle it and it passes on to the card.
        if (!m_c->sortMode() || !(e->buttons() & Qt::LeftButton) || !m_pressAt
            || (e->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before the drag starts, so one press begins one drag and a release afterwards is
        // not taken for a click on the header.
        m_pressAt.reset();
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(sceneMimeType), sceneDragPayload(m_dragToken, m_id));
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        QPixmap preview(220, 44);
        preview.fill(Qt::transparent);
        {
            QPainter pp(&preview);
            pp.setRenderHint(QPainter::Antialiasing);
            pp.fillPath(Paint::roundedRect(QRectF(0, 0, 220, 44), 10), Theme::accent(0.12));
        }
        drag->setPixmap(preview);
        // The drag runs its own event loop; the view keeps its cards (this
        // one included) until it returns and redraws the new order then.
        if (m_onDragging)
            m_onDragging(true);
        // Blocks until the drag ends. The calls around it form a pair: the first makes
        // ScheduleView put off its rebuilds, the second lets them happen again and has to follow
        // on every way out.
        drag->exec(Qt::MoveAction);
        if (m_onDragging)
            m_onDragging(false);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A click is a press and a release less than the drag distance apart. Only the top 48, the
        // header, toggles the scene; the rows below do not.
        const bool click = m_pressAt && (e->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance();
        m_pressAt.reset();
        if (e->button() == Qt::LeftButton && click && e->position().y() < 48) {
            // The id is copied and the controller held in a QPointer, so the delayed call uses
            // nothing of this card.
            const QString id = m_id;
            QPointer<ScheduleController> c(m_c);
            // The card goes away with the rebuild that the toggle causes.
            QTimer::singleShot(0, c, [c, id] {
                if (c)
                    c->toggleCollapsed(id);
            });
        }
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (!m_c->sortMode() || !draggedScene(e))
            return;
        // The controller holds the target, not the card, so at most one scene is marked as such at
        // a time and paintEvent() compares its own id with it.
        m_c->setDropTarget(m_id);
        e->acceptProposedAction();
        update();
    }
    void dragMoveEvent(QDragMoveEvent *e) override
    {
        if (draggedScene(e))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override
    {
        m_c->dragLeft(m_id);
        update();
    }
    void dropEvent(QDropEvent *e) override
    {
        // Cleared first, so the accent frame is given up even when the drop turns out not to carry
        // a scene of this view.
        m_c->setDropTarget(std::nullopt);
        const std::optional<QString> dropped = draggedScene(e);
        if (!dropped) {
            e->ignore();
            return;
        }
        e->acceptProposedAction();
        const QString target = m_id;
        QPointer<ScheduleController> c(m_c);
        // The move waits until the drop event has returned, because it can lead to a rebuild. Ids
        // are captured by value for the same reason.
        QTimer::singleShot(0, c, [c, scene = *dropped, target] {
            if (c)
                c->moveScene(scene, target);
        });
    }

private:
    // The scene a drag carries when it comes from a card of this view; a
    // card of another window (another project may have a scene of the same
    // name) or another program is not taken.
    std::optional<QString> draggedScene(const QDropEvent *e) const
    {
        const QMimeData *mime = e->mimeData();
        if (!mime || !mime->hasFormat(QString::fromLatin1(sceneMimeType)))
            return std::nullopt;
        return sceneFromDragPayload(mime->data(QString::fromLatin1(sceneMimeType)), m_dragToken);
    }

    ScheduleController *m_c;
    QUuid m_dragToken;
    QString m_id;
    ShootingScheduleGroup m_group;
    SectionProgress m_progress;
    QList<ShotRowView *> m_rows;
    std::function<void(bool)> m_onDragging;
    // Where the left button went down, in the card's coordinates; empty when no press is open. It
    // joins the three mouse handlers: press sets it, and a started drag or the release clears it.
    std::optional<QPoint> m_pressAt;
};

// A symbol and a text: the reorder button's label ("排序", or "完成" in the
// reorder mode).
class SortLabel : public QWidget
{
public:
    SortLabel(ScheduleController *c, QWidget *parent) : QWidget(parent), m_c(c)
    {
        // The label lies on top of the button, so the mouse has to pass through it for the button
        // to be clicked.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        refresh();
    }
    QString text() const { return m_c->sortMode() ? L("完成") : L("排序"); }
    void refresh()
    {
        const QFont f = Theme::font(13, QFont::Medium);
        // The two texts differ in width, so the size is worked out again with each change of mode.
        // The caller then has the button update its own geometry.
        setFixedSize(int(std::ceil(Symbols::boxSide(12) + 5 + textW(f, text()))), int(std::ceil(QFontMetricsF(f).height())));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool on = m_c->sortMode();
        const QColor c = on ? Theme::ink() : Theme::secondary();
        const qreal side = Symbols::boxSide(12);
        paintSymbol(&p, QRectF(0, (height() - side) / 2, side, side),
                    on ? QStringLiteral("checkmark") : QStringLiteral("arrow.up.arrow.down"), 12, c);
        p.setFont(Theme::font(13, QFont::Medium));
        p.setPen(c);
        p.drawText(QRectF(side + 5, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    ScheduleController *m_c;
};

QLabel *plain(const QString &text, const QFont &font, const ColorPair &colour, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    // The colour of the appearance shown, again when the appearance flips.
    auto apply = [l, colour] {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, colour.color());
        l->setPalette(pal);
    };
    apply();
    QObject::connect(Theme::instance(), &Theme::appearanceChanged, l, apply);
    return l;
}

// The empty state.
class EmptySchedule : public QWidget
{
public:
    explicit EmptySchedule(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("scheduleEmpty"));
        setMinimumHeight(180 + 34 + 14 + 24 + 14 + 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        qreal y = 180;
        paintSymbol(&p, QRectF(0, y, width(), 40), QStringLiteral("calendar"), 34, Theme::muted());
        y += 40 + 14;
        const QFont tf = Theme::font(15, QFont::DemiBold);
        p.setFont(tf);
        p.setPen(Theme::ink());
        p.drawText(QRectF(0, y, width(), 22), Qt::AlignHCenter | Qt::AlignVCenter, L("还没有镜头"));
        y += 22 + 14;
        p.setFont(Theme::font(13));
        p.setPen(Theme::muted());
        p.drawText(QRectF(0, y, width(), 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   L("到「表格」里加镜头并填写拍摄场景，这里会自动按场景生成计划。"));
    }
};

} // namespace

ScheduleView::ScheduleView(model::Project *project, ui::Binding<QSet<QString>> collapsed,
                           std::optional<QUuid> scrollToShotId, std::function<void(model::Shot *)> onOpenShot,
                           std::function<void()> onDidRestoreScroll, QWidget *parent)
    : QWidget(parent),
      m_controller(new ScheduleController(project, CollapsedBinding{collapsed.get, collapsed.set}, scrollToShotId, this)),
      m_onOpenShot(std::move(onOpenShot)), m_onDidRestoreScroll(std::move(onDidRestoreScroll))
{
    setObjectName(QStringLiteral("scheduleView"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget(m_scroll);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(32, 24, 32, 40);
    m_column->setSpacing(0);
    m_scroll->setWidget(m_content);
    // Has to come after setWidget(), which turns the automatic background on. Without it the
    // content would cover the background that the view paints itself.
    m_content->setAutoFillBackground(false);
    OverlayScrollers::apply(m_scroll);
    v->addWidget(m_scroll);
    connect(m_controller, &ScheduleController::changed, this, [this] { rebuild(); });
    connect(m_controller, &ScheduleController::scrollRestored, this, [this] {
        if (m_onDidRestoreScroll)
            m_onDidRestoreScroll();
    });
    // The first build runs last, when the column exists and the signals are connected.
    rebuild();
}

QList<QWidget *> ScheduleView::sceneCards() const
{
    return m_content->findChildren<QWidget *>(QStringLiteral("sceneCard"));
}

QWidget *ScheduleView::sceneCard(const QString &id) const
{
    for (QWidget *w : sceneCards())
        if (w->property("sceneId").toString() == id)
            return w;
    return nullptr;
}

QList<QWidget *> ScheduleView::shotRows() const
{
    return m_content->findChildren<QWidget *>(QStringLiteral("scheduleShotRow"));
}

// Gives nullptr for an unknown shot and for one in a collapsed scene, which has no row.
QWidget *ScheduleView::rowOf(const QUuid &shotId) const
{
    for (QWidget *w : shotRows())
        if (w->property("shotId").value<QUuid>() == shotId)
            return w;
    return nullptr;
}

// The rows' click callback ends here. The mode is tested again so that a call from elsewhere does
// not open a shot during reordering either.
void ScheduleView::openShot(model::Shot *shot)
{
    if (shot && m_onOpenShot && !m_controller->sortMode())
        m_onOpenShot(shot);
}

void ScheduleView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    m_controller->appear();
    restoreScroll();
}

void ScheduleView::restoreScroll()
{
    // Several calls before the timer fires, such as from a rebuild and a show event, lead to one
    // restore. The flag is lowered again at the start of the timer's work.
    if (!m_controller->scrollTarget() || m_restoreQueued)
        return;
    m_restoreQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_restoreQueued = false;
        // Read again, because the target may have been dealt with between queueing and now.
        const auto target = m_controller->scrollTarget();
        if (!target)
            return;
        if (QWidget *row = rowOf(*target)) {
            // New rows have no final position until the layout has run, so it is run now. A row
            // centred at 1200 in a viewport 600 high then gives 1200 - 300 = 900, and the scroll
            // bar limits values outside its range.
            m_content->layout()->activate();
            const int y = row->mapTo(m_content, QPoint(0, row->height() / 2)).y();
            m_scroll->verticalScrollBar()->setValue(y - m_scroll->viewport()->height() / 2);
        }
        // Reported even when no row was found, so a shot that is gone or hidden does not leave the
        // view waiting for it.
        m_controller->didRestoreScroll();
    });
}

void ScheduleView::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Forced, because the structure key holds no translated text: after a change of language it
    // would match and the old labels would stay.
    if (e->type() == QEvent::LanguageChange)
        rebuild(true);
}

void ScheduleView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
}

void ScheduleView::setDragging(bool dragging)
{
    // Set before the test below, so that the queued rebuild finds the flag down and is not put off
    // a second time.
    m_dragging = dragging;
    if (!dragging && m_rebuildPending) {
        // After the drag's loop: the card that started it returns first.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    }
}

QStringList ScheduleView::structureOf(const QList<ScheduleSection> &sections) const
{
    // What the widgets are built from: the scenes in order, which of them
    // are collapsed, their shots in order, and the frame of the thumbnails.
    QStringList key;
    // An open scene with shots at 1a0 and 2b0 adds its id, "+" and "1a0,2b0,". Titles, figures,
    // statuses and the reorder mode are left out on purpose: those are redrawn in the existing
    // widgets. Anything that changes which widgets are needed has to be in the key.
    key.append(QString::number(m_controller->aspect()));
    for (const ScheduleSection &section : sections) {
        key.append(section.group.id);
        key.append(m_controller->isCollapsed(section.group.id) ? QStringLiteral("-") : QStringLiteral("+"));
        QString shots;
        for (const model::Shot *shot : section.shots)
            shots += QString::number(quintptr(shot), 16) + QLatin1Char(',');
        key.append(shots);
    }
    return key;
}

// Answers each change of the controller. During a drag it only notes that a rebuild is due.
// Otherwise it refreshes the present widgets when the structure is the same, and clears and
// refills the column when it is not or when `force` is set.
void ScheduleView::rebuild(bool force)
{
    if (m_dragging) {
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;
    const QList<ScheduleSection> sections = m_controller->sections();
    const QStringList structure = structureOf(sections);
    // An empty schedule takes the full path each time, as it has no cards to refresh. The scene
    // count in the list title needs no update here, because an equal key means an equal number of
    // scenes.
    if (!force && m_built && structure == m_structure && !sections.isEmpty()) {
        // The same cards and rows: new figures, texts and mode, redrawn.
        // The structure matched: the cards are the sections, in order. A
        // change of mode or drop target redraws every card and row; a change
        // of shots only those that show something else now.
        const bool all = m_controller->sortMode() != m_drawnSortMode || m_controller->dropTarget() != m_drawnDropTarget;
        m_drawnSortMode = m_controller->sortMode();
        m_drawnDropTarget = m_controller->dropTarget();
        for (int i = 0; i < m_cards.size() && i < sections.size(); ++i)
            if (m_cards.at(i))
                static_cast<SceneCard *>(m_cards.at(i).data())->refresh(sections.at(i), all);
        if (m_header) {
            m_header->updateGeometry(); // its figures and legend may need another width
            m_header->update();
        }
        if (m_sortButton) {
            m_sortButton->setActive(m_controller->sortMode());
            if (m_sortLabel) {
                auto *label = static_cast<SortLabel *>(m_sortLabel.data());
                label->refresh();
                m_sortButton->setAccessibleName(label->text());
            }
            m_sortButton->updateGeometry();
        }
        restoreScroll();
        return;
    }
    m_built = true;
    m_structure = structure;
    m_drawnSortMode = m_controller->sortMode();
    m_drawnDropTarget = m_controller->dropTarget();
    // Read before the column is cleared, since emptying it shrinks the scroll range and would lose
    // the position.
    const int scroll = m_scroll->verticalScrollBar()->value();
    clearLayout(m_column);
    // The old widgets are on their way out, so the references are dropped at once. When the
    // schedule is empty they stay null, and the refresh path above tests for that.
    m_sortButton = nullptr;
    m_sortLabel = nullptr;
    m_header = nullptr;
    m_cards.clear();
    if (sections.isEmpty()) {
        m_column->addWidget(new EmptySchedule(m_content));
        m_column->addStretch();
        return;
    }
    m_header = new HeaderCard(m_controller, m_content);
    m_column->addWidget(m_header);
    m_column->addSpacing(20);
    auto *title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    auto *label = plain(Lf("场景列表 · %lld 个场景", qint64(sections.size())), Theme::font(12, QFont::Medium, 0.5),
                        Palette::muted, m_content);
    label->setObjectName(QStringLiteral("sceneListTitle"));
    title->addWidget(label);
    title->addStretch();
    m_sortButton = new GhostButton(m_content);
    m_sortButton->setObjectName(QStringLiteral("scheduleSort"));
    m_sortButton->setActive(m_controller->sortMode());
    auto *sortLabel = new SortLabel(m_controller, m_sortButton);
    m_sortLabel = sortLabel;
    m_sortButton->setAccessibleName(sortLabel->text());
    m_sortButton->setLabelWidget(sortLabel);
    m_sortButton->setPadding(QMargins(11, 5, 11, 5));
    // The reorder mode is not part of the structure key, so a rebuild caused by the click keeps
    // this button instead of deleting it inside its own signal.
    connect(m_sortButton, &QAbstractButton::clicked, m_controller, [c = QPointer<ScheduleController>(m_controller)] {
        if (c)
            c->toggleSortMode();
    });
    title->addWidget(m_sortButton);
    m_column->addLayout(title);
    m_column->addSpacing(12);
    for (int i = 0; i < sections.size(); ++i) {
        if (i > 0)
            m_column->addSpacing(12);
        // The callbacks hold `this`, which is sound because the cards are children of the content
        // and so are destroyed with the view at the latest.
        auto *card = new SceneCard(
            m_controller, m_dragToken, sections.at(i), [this](model::Shot *s) { openShot(s); },
            [this](bool on) { setDragging(on); }, m_content);
        m_cards.append(card);
        m_column->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay at the top at their own size in a tall
    // window.
    m_column->addStretch();
    // The scroll range fits the new cards only after the layout has run, so the old position is
    // set on the next pass of the event loop. This comes before restoreScroll(): a timer that it
    // queues now fires later, and the shot to be shown wins over the old position.
    QTimer::singleShot(0, this, [this, scroll] { m_scroll->verticalScrollBar()->setValue(scroll); });
    restoreScroll();
}

} // namespace shootdays::schedule

#include "moc_ScheduleView.cpp"
