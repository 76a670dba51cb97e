/*
 * Lets the user choose a frame format from chips and shows it in a preview beside them. The bound
 * value is the source for both: a click on a chip writes to it, then refresh() reads it back and
 * passes it to the preview and the chips. The preview separates the format it stands for from the
 * size it draws at the moment, and an animation carries the drawn size to the new one. The picker
 * does not watch the binding itself, so a change made elsewhere has to be followed by refresh().
 */
#include "projects/widgets/RatioPicker.h"

#include "projects/RatioFrame.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

using namespace ui;
using model::ProjectOrientation;

namespace projects {

namespace {

// The feel of a spring of response 0.32 s and damping 0.86: it overshoots
// by about half a percent (not visible) and settles in some 0.35 s, which
// an ease-out cubic curve of that length matches.
QEasingCurve springCurve()
{
    return QEasingCurve(QEasingCurve::OutCubic);
}
constexpr int kSpringMs = 350;

// The system font's digits are of equal width already (its default figures
// are tabular), which the ratio texts want.
QFont ratioFont(qreal size)
{
    return Theme::font(size, QFont::Medium);
}

} // namespace

// ---------------------------------------------------------------- viewfinder

RatioViewfinder::RatioViewfinder(ProjectOrientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation), m_shown(ratioFrameSize(orientation))
{
    setObjectName(QStringLiteral("ratioViewfinder"));
    setFixedSize(ratioBoardSize);
    setAccessibleName(orientation.ratioLabel());
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(kSpringMs);
    m_anim->setEasingCurve(springCurve());
    // Each step stores the size in between and repaints. frameRect() and the painting read
    // m_shown, so the grid and the label move with the frame.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toSizeF();
        update();
    });
}

void RatioViewfinder::setOrientation(ProjectOrientation orientation, bool animated)
{
    // Returning early also leaves a running animation alone when the same format is set again, as
    // refresh() may do.
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    setAccessibleName(orientation.ratioLabel());
    // Kept as QSizeF to match m_shown: QVariantAnimation interpolates between two values of the
    // same type.
    const QSizeF target = ratioFrameSize(orientation);
    m_anim->stop();
    if (animated) {
        // Starts from the size on screen, not from the old format's resting size, so a second
        // click in mid-animation does not make the frame jump.
        m_anim->setStartValue(m_shown);
        m_anim->setEndValue(target);
        m_anim->start();
    } else {
        m_shown = target;
    }
    update();
}

QSize RatioViewfinder::frameSize() const
{
    return ratioFrameSize(m_orientation);
}

QRectF RatioViewfinder::frameRect() const
{
    // Centres the drawn size: a frame 80 wide in a widget 132 wide leaves 26 on either side.
    return QRectF((width() - m_shown.width()) / 2, (height() - m_shown.height()) / 2, m_shown.width(),
                  m_shown.height());
}

QSize RatioViewfinder::sizeHint() const
{
    return ratioBoardSize;
}

void RatioViewfinder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::surface());
    p.drawPath(Paint::roundedRect(QRectF(rect()), 10));

    const QRectF frame = frameRect();
    p.setBrush(Theme::card());
    p.drawPath(Paint::roundedRect(frame, 3));
    QPen grid(Theme::border(), 0.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in pen widths. With a pen of 0.5 the pattern is 6 and 6, which makes
    // dashes and gaps of 3 px.
    grid.setDashPattern({3 / 0.5, 3 / 0.5});
    p.setPen(grid);
    for (const QLineF &line : ThirdsGrid::lines(frame))
        p.drawLine(line);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::secondary(), 1));
    // Half a pixel inside, so the 1 px line lies within the frame; the radius shrinks from 3 to
    // 2.5 with it.
    p.drawPath(Paint::roundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 2.5));
    const QFont font = ratioFont(10);
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(Theme::muted());
    const QString label = m_orientation.ratioLabel();
    // The point is the left end of the baseline. Taking off the text's width and descent puts its
    // right edge 5 px and its lowest part 3 px inside the frame's corner.
    p.drawText(QPointF(frame.right() - 5 - fm.horizontalAdvance(label), frame.bottom() - 3 - fm.descent()), label);
}

// ---------------------------------------------------------------- chip

RatioChip::RatioChip(ProjectOrientation orientation, QWidget *parent)
    : QAbstractButton(parent), m_orientation(orientation)
{
    setObjectName(QStringLiteral("ratioChip_") + orientation.rawValue());
    setText(orientation.ratioLabel());
    setToolTip(orientation.ratioLabel());
    setAccessibleName(orientation.ratioLabel());
    setCursor(Qt::PointingHandCursor);
    // Comes after setText(), because sizeHint() measures text().
    setFixedSize(sizeHint());
}

void RatioChip::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    update();
}

QColor RatioChip::textColor() const
{
    return m_selected ? Theme::onAccent() : Theme::secondary();
}

QColor RatioChip::fillColor() const
{
    return m_selected ? Theme::accent() : Theme::card();
}

QSize RatioChip::sizeHint() const
{
    // 11 px on either side of the text, rounded up so that a fraction is not cut: 30.4 + 22 = 52.4
    // becomes 53. The font has to be the one paintEvent() uses.
    return QSize(int(std::ceil(QFontMetricsF(ratioFont(12)).horizontalAdvance(text()) + 22)), 26);
}

void RatioChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    // A radius of half the height gives fully round ends, 13 for the height of 26.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (!m_selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::border(), 1));
        const QRectF in = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(in, in.height() / 2, in.height() / 2);
    }
    p.setFont(ratioFont(12));
    p.setPen(textColor());
    p.drawText(r, Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- row

RatioPicker::RatioPicker(Binding<ProjectOrientation> orientation, QWidget *parent)
    : QWidget(parent), m_orientation(std::move(orientation))
{
    setObjectName(QStringLiteral("ratioPicker"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_viewfinder = new RatioViewfinder(m_orientation.value(), this);
    row->addWidget(m_viewfinder, 0, Qt::AlignVCenter);
    auto *rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (const auto *list : {&upperRatioChips(), &lowerRatioChips()}) {
        auto *h = new QHBoxLayout;
        h->setSpacing(6);
        for (ProjectOrientation o : *list) {
            auto *chip = new RatioChip(o, this);
            // The format is captured by value, as the loop variable is gone by the time of a
            // click. The value is written first because refresh() reads it back.
            connect(chip, &QAbstractButton::clicked, this, [this, o] {
                m_orientation.write(o);
                refresh();
            });
            h->addWidget(chip);
            m_chips << chip;
        }
        h->addStretch(1);
        rows->addLayout(h);
    }
    row->addLayout(rows);
    row->addStretch(1);
    // Marks the chip of the starting value. The preview was built with that value already.
    refresh();
}

// Gives null for a format that has no chip.
RatioChip *RatioPicker::chip(ProjectOrientation orientation) const
{
    for (RatioChip *c : m_chips)
        if (c->orientation() == orientation)
            return c;
    return nullptr;
}

void RatioPicker::refresh()
{
    const ProjectOrientation now = m_orientation.value();
    // Animates only when the picker is on screen; before it is shown the frame takes its size at
    // once.
    m_viewfinder->setOrientation(now, isVisible());
    // If no chip stands for the bound value, none stays selected.
    for (RatioChip *c : std::as_const(m_chips))
        c->setSelected(c->orientation() == now);
}

} // namespace projects

#include "moc_RatioPicker.cpp"
