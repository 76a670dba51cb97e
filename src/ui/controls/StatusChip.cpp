/*
 * Shows a status as a small chip and lets the user change it from a floating panel. A click on the
 * button runs toggle() and open(), which puts a picker into a FloatingMenuHandle; a picked row
 * goes to the caller's callback, and then the panel closes. The button does not change its own
 * status on a pick: a new one shows once setStatus() is called. m_show and m_handle describe the
 * same open panel and are cleared together, whether the button or the panel itself ends it.
 */
#include "ui/controls/StatusChip.h"

#include "foundation/Localization.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

using foundation::L;
using model::ShotStatus;

namespace ui {

// --- chip ---------------------------------------------------------------------

StatusChip::StatusChip(std::optional<ShotStatus> status, Size size, QWidget *parent)
    : QWidget(parent), m_status(status), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

StatusChip::Metrics StatusChip::metrics(Size size)
{
    if (size == Size::sm)
        return {20, 7, 5, 6, 12, 5};
    return {24, 9, 6, 7, 13, 6};
}

void StatusChip::setStatus(std::optional<ShotStatus> status)
{
    if (m_status == status)
        return;
    m_status = status;
    // Another label, or the dot coming or going, changes the width, so the layout has to ask
    // sizeHint() again before the repaint is right.
    updateGeometry();
    update();
}

QString StatusChip::labelText() const
{
    // An empty status reads as several statuses at once; sizeHint() and paintEvent() then leave
    // out the dot and its spacing.
    return m_status ? m_status->label() : L("多种状态");
}

void StatusChip::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The label reads in another language and so takes another width.
    if (e->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
}

static QFont chipFont(const StatusChip::Metrics &m)
{
    return Theme::font(m.fontSize, QFont::Medium, -0.1);
}

QSize StatusChip::sizeHint() const
{
    const Metrics m = metrics(m_size);
    const QFontMetricsF fm(chipFont(m));
    // The same sum as the steps of x in paintEvent(): padding, dot and spacing if there is a
    // status, text, padding. Change one and the text no longer fits its chip.
    qreal w = 2 * m.padding + fm.horizontalAdvance(labelText());
    if (m_status)
        w += m.dot + m.spacing;
    return QSize(qCeil(w), int(m.height));
}

void StatusChip::paintEvent(QPaintEvent *)
{
    const Metrics m = metrics(m_size);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QSize hint = sizeHint();
    // Centred in whatever room the layout gave us.
    const QRectF chip((width() - hint.width()) / 2.0, (height() - m.height) / 2.0, hint.width(),
                      m.height);
    Paint::card(&p, chip, m.radius, Theme::surface(), Theme::border(0.8), 1);
    qreal x = chip.left() + m.padding;
    if (m_status) {
        p.setPen(Qt::NoPen);
        p.setBrush(statusColor(*m_status));
        p.drawEllipse(QRectF(x, chip.center().y() - m.dot / 2, m.dot, m.dot));
        x += m.dot + m.spacing;
    }
    p.setFont(chipFont(m));
    p.setPen(Theme::secondary());
    p.drawText(QRectF(x, chip.top(), chip.right() - x, chip.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, labelText());
}

// --- picker -------------------------------------------------------------------

StatusPicker::StatusPicker(std::optional<ShotStatus> current,
                                 std::function<void(ShotStatus)> onPick, QWidget *parent)
    : QWidget(parent), m_current(current), m_onPick(std::move(onPick))
{
    setFixedSize(pickerSize());
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

QRectF StatusPicker::rowRect(int index) const
{
    // Rows are 30 pt high at a step of 32, so row 0 covers y 5 to 35 and row 1 covers 37 to 67. A
    // point at y 36 lies in the gap and belongs to no row.
    return QRectF(5, 5 + index * 32, 114, 30);
}

int StatusPicker::rowAt(const QPointF &pos) const
{
    for (int i = 0; i < 4; ++i)
        if (rowRect(i).contains(pos))
            return i;
    return -1;
}

void StatusPicker::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The panel's size is fixed, so new labels need a repaint but no new layout, unlike in the
    // chip.
    if (e->type() == QEvent::LanguageChange)
        update();
}

void StatusPicker::mouseMoveEvent(QMouseEvent *e)
{
    const int row = rowAt(e->position());
    if (row != m_hover) {
        m_hover = row;
        update();
    }
}

void StatusPicker::leaveEvent(QEvent *)
{
    if (m_hover != -1) {
        m_hover = -1;
        update();
    }
}

void StatusPicker::mousePressEvent(QMouseEvent *e)
{
    // Accepting keeps the press from passing on to the parent widget and brings the matching
    // release here.
    e->accept();
}

void StatusPicker::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int row = rowAt(e->position());
    if (row < 0)
        return;
    // The copy keeps the callable alive while it runs, even if the member goes away with the
    // picker.
    const std::function<void(ShotStatus)> pick = m_onPick; // may close (and delete) us
    // The row number doubles as the index into allCases(), in the order paintEvent() draws them;
    // the list must hold at least four entries.
    if (pick)
        pick(ShotStatus::allCases().at(row));
}

void StatusPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    Paint::card(&p, QRectF(rect()), cornerRadius, Theme::card(), Theme::border(0.9), 1);
    const QFont font = Theme::font(13, QFont::Medium);
    const QList<ShotStatus> &all = ShotStatus::allCases();
    for (int i = 0; i < all.size() && i < 4; ++i) {
        const ShotStatus s = all[i];
        const QRectF r = rowRect(i);
        const bool selected = m_current && *m_current == s;
        QColor bg = Qt::transparent;
        // Hover wins over the tint of the current row, which still keeps its tick.
        if (m_hover == i)
            bg = Theme::fill();
        else if (selected)
            bg = Theme::accent(0.055);
        if (bg.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawPath(Paint::roundedRect(r, 7));
        }
        qreal x = r.left() + 10;
        p.setPen(Qt::NoPen);
        p.setBrush(statusColor(s));
        p.drawEllipse(QRectF(x, r.center().y() - 3.5, 7, 7));
        x += 7 + 8;
        p.setFont(font);
        p.setPen(Theme::ink());
        // Text starts at 5 + 10 + 7 + 8 = 30 and may run to 109, 10 pt short of the row's right
        // edge. The tick is right-aligned in this same strip, so a long label would run under it.
        p.drawText(QRectF(x, r.top(), r.right() - 10 - x, r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s.label());
        if (selected) {
            const qreal side = Symbols::boxSide(11);
            Symbols::paint(&p, QRectF(r.right() - 10 - side, r.center().y() - side / 2, side, side),
                              QStringLiteral("checkmark"), 11, Theme::accent());
        }
    }
}

// --- button -------------------------------------------------------------------

StatusChipButton::StatusChipButton(std::optional<ShotStatus> status, Size size, bool opensAbove,
                                   std::function<void(ShotStatus)> onPick, QWidget *parent)
    : StatusChip(status, size, parent), m_opensAbove(opensAbove), m_onPick(std::move(onPick))
{
    setCursor(Qt::PointingHandCursor);
}

StatusChipButton::~StatusChipButton()
{
    // Closes the panel while the members its callbacks use still exist.
    closeMenu();
}

void StatusChipButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_pressed = true;
    e->accept();
}

void StatusChipButton::mouseReleaseEvent(QMouseEvent *e)
{
    // The flag is cleared before any test, so every release ends the gesture, even one outside the
    // chip or by another button.
    const bool was = m_pressed;
    m_pressed = false;
    if (!was || e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    // The second click: its press closed the open panel as a click outside it.
    if (FloatingMenuHandle::isClosingClick(globalFrame(this))) {
        // The panel's own close callback has already cleared m_show, so going on to toggle() would
        // open the panel again.
        closeMenu();
        return;
    }
    toggle();
}

void StatusChipButton::hideEvent(QHideEvent *e)
{
    StatusChip::hideEvent(e);
    closeMenu();
}

void StatusChipButton::toggle()
{
    if (m_show) {
        closeMenu();
        return;
    }
    open();
}

void StatusChipButton::closeMenu()
{
    m_show = false;
    if (m_handle) {
        // The handle leaves the member before close() runs. Should closing call back into this
        // object, it finds m_handle empty and does not close a second time; the local then
        // destroys the handle at the end of the block.
        auto handle = std::move(m_handle);
        handle->close(false);
    }
}

void StatusChipButton::open()
{
    // Must come before m_show is set, because closeMenu() clears it.
    closeMenu();
    m_show = true;
    // The chip's rectangle at the moment of opening; the menu does not follow it.
    const QRectF chip = globalFrame(this);
    // Both callbacks hold a guarded pointer, which turns null if the button is destroyed before
    // they run.
    QPointer<StatusChipButton> self(this);
    auto *picker = new StatusPicker(status(), [self](ShotStatus s) {
        if (!self)
            return;
        if (self->m_onPick)
            self->m_onPick(s);
        // Checked again because the caller's callback may have deleted the button, for example by
        // rebuilding the view that holds it.
        if (self)
            self->closeMenu();
    });
    m_handle = std::make_unique<FloatingMenuHandle>(
        picker, chip, QSizeF(StatusPicker::pickerSize()), m_opensAbove ? 8 : 6, 0, m_opensAbove,
        false, [self] {
            // The panel closed itself (outside click): it is already closed.
            if (!self)
                return;
            self->m_show = false;
            self->m_handle.reset();
        });
    // Without a compositor the panel's corners are cut to the card's.
    m_handle->panel()->setCardShadows({}, StatusPicker::cornerRadius);
}

} // namespace ui

#include "moc_StatusChip.cpp"
