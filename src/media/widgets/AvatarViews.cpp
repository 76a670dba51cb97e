/*
 * Two round widgets stand for a name by its initial. One always paints a disc and an outline
 * itself; the other hands drawing to a child AvatarImage while it has a non-empty picture path,
 * and paints its own disc otherwise. Colours are looked up at paint time, so a theme change needs
 * only a repaint.
 */
#include "media/widgets/AvatarViews.h"

#include "media/AvatarInitial.h"
#include "media/widgets/AvatarImage.h"
#include "ui/theme/Theme.h"

#include <QPainter>
#include <QtMath>

using ui::Theme;

namespace media {

// ---------------------------------------------------------------- MemberAvatar

MemberAvatar::MemberAvatar(const QString &name, qreal size, QWidget *parent)
    : QWidget(parent), m_name(name), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void MemberAvatar::setName(const QString &name)
{
    m_name = name;
    update();
}

QString MemberAvatar::initial() const
{
    return avatarInitial(m_name);
}

QSize MemberAvatar::sizeHint() const
{
    // Rounded up so that a fractional disc is not cut off: 32.5 gives a 33-point widget.
    return {qCeil(m_size), qCeil(m_size)};
}

void MemberAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_size, m_size);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::monogramBackground());
    p.drawEllipse(box);
    p.setFont(Theme::font(m_size * 0.42, QFont::DemiBold));
    p.setPen(Theme::monogramInk());
    p.drawText(box, Qt::AlignCenter, initial());
    p.setPen(QPen(Theme::background(), 2));
    p.setBrush(Qt::NoBrush);
    // The 2-wide pen straddles its path, so insetting by 1 keeps the stroke within the disc's
    // outer 2 points.
    p.drawEllipse(box.adjusted(1, 1, -1, -1));
}

// ---------------------------------------------------------------- TeamMonogram

TeamMonogram::TeamMonogram(const QString &name, qreal size, const std::optional<QString> &avatarPath,
                           QWidget *parent)
    : QWidget(parent), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    setTeam(name, avatarPath);
}

void TeamMonogram::setTeam(const QString &name, const std::optional<QString> &avatarPath)
{
    // Set before the child is touched, since initial() reads it.
    m_name = name;
    const bool picture = avatarPath && !avatarPath->isEmpty();
    if (picture) {
        if (!m_image) {
            m_image = new AvatarImage(avatarPath, m_size, initial(), ui::Palette::accent, ui::Palette::onAccent, this);
            m_image->move(0, 0);
            // A child added to an already visible parent stays hidden until shown.
            m_image->show();
        } else {
            // An unchanged path returns early there, so a rename alone starts no new load.
            m_image->setPath(avatarPath);
            m_image->setInitial(initial());
        }
    } else if (m_image) {
        delete m_image;
        // Both paintEvent and the next setTeam test this pointer.
        m_image = nullptr;
    }
    update();
}

QString TeamMonogram::initial() const
{
    return avatarInitial(m_name);
}

QSize TeamMonogram::sizeHint() const
{
    return {qCeil(m_size), qCeil(m_size)};
}

void TeamMonogram::paintEvent(QPaintEvent *)
{
    // The child draws its own disc and initial until a picture arrives.
    if (m_image)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_size, m_size);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent());
    p.drawEllipse(box);
    const qreal fontSize = m_size * 0.45;
    // Tracking scales with the font: size 40 gives 18 and -0.36.
    p.setFont(Theme::font(fontSize, QFont::Black, -0.02 * fontSize));
    p.setPen(Theme::onAccent());
    p.drawText(box, Qt::AlignCenter, initial());
}

} // namespace media

#include "moc_AvatarViews.cpp"
