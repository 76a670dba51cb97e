/*
 * Shows the columns of the shot list in a pinned and an unpinned group, and lets the user show,
 * hide, pin, reorder and add them. relayout() turns the controller's state into a flat list of
 * rows with rectangles, on which painting, tool tips and mouse handling all rely. User actions go
 * to the controller, and its changed signal brings the rows up to date. Dragging is done with
 * plain mouse events: a press on a handle begins it, moves are translated into enter, update and
 * exit calls, and the release performs the drop.
 */
#include "shots/columns/widgets/ColumnsPicker.h"

#include "shots/columns/ColumnIds.h"
#include "shots/columns/ColumnPickerController.h"
#include "shots/columns/widgets/ColumnsKit.h"

#include "foundation/Localization.h"
#include "ui/controls/RowHover.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

using namespace ui;
using namespace foundation;

namespace shots::columns {

namespace {

constexpr qreal kMargin = 6;
constexpr qreal kRowSide = 9;
constexpr qreal kRowVertical = 6;
constexpr qreal kPinW = 24, kPinH = 18;
constexpr qreal kHandleW = 22, kHandleH = 18;

QFont pickerHeaderFont() { return Theme::font(11, QFont::Medium); }
QFont pickerTitleFont() { return Theme::font(13, QFont::Medium); }

// The tallest of title, pin and check box sets the height, so all rows are equally high whichever
// symbols they carry.
qreal rowContentHeight()
{
    return std::max({QFontMetricsF(pickerTitleFont()).height(), kPinH, Symbols::boxSide(14)});
}

} // namespace

ShotColumnsPicker::ShotColumnsPicker(ColumnPickerController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    kit::registerSymbols();
    // Without tracking, Qt sends moves only while a button is held, and rows would not light up
    // under the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    if (controller) {
        // Connected before the reload, so a change it signals is not missed. The relayout() at the
        // end builds the rows in either case.
        connect(controller, &ColumnPickerController::changed, this, &ShotColumnsPicker::relayout);
        // Show the arrangement as stored now.
        controller->reloadArrangement();
    }
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    relayout();
}

QSize ShotColumnsPicker::sizeHint() const { return QSize(panelWidth, m_height); }

// Rebuilds all rows from top to bottom. With a header of 24 pt and rows of 30 pt, the first header
// starts at 6, the number column at 31 and the next row at 62. Clearing the list ends the validity
// of pointers obtained from find() or rowAt().
void ShotColumnsPicker::relayout()
{
    m_rows.clear();
    if (!m_controller) {
        m_height = int(2 * kMargin);
        setFixedSize(panelWidth, m_height);
        return;
    }
    const qreal width = panelWidth - 2 * kMargin;
    const qreal headerH = 6 + QFontMetricsF(pickerHeaderFont()).height() + 4;
    const qreal rowH = kRowVertical + rowContentHeight() + kRowVertical;
    qreal y = kMargin;
    bool first = true;
    // Moves y down before a row is placed: 1 pt between neighbours, nothing before the first row,
    // plus the extra room a group header asks for.
    auto advance = [&](qreal extraAbove) {
        if (!first)
            y += 1; // stack spacing
        first = false;
        y += extraAbove;
    };
    auto header = [&](const QString &text, qreal extraAbove) {
        advance(extraAbove);
        m_rows.append({RowKind::Header, {}, -1, QRectF(kMargin, y, width, headerH), text});
        y += headerH;
    };
    auto column = [&](const QString &id, int index) {
        advance(0);
        m_rows.append({RowKind::Column, id, index, QRectF(kMargin, y, width, rowH), m_controller->title(id)});
        y += rowH;
    };

    header(L("固定在左侧"), 0);
    // The number column comes from neither group, so it has the index -1. In the groups the index
    // starts at 0 each time, so the first pinned and the first other column both have 0.
    column(columnIds::num(), -1);
    const QStringList pinned = m_controller->pinnedGroup();
    for (int i = 0; i < pinned.size(); ++i)
        column(pinned.at(i), i);
    header(L("其他列"), 6);
    const QStringList other = m_controller->otherGroup();
    for (int i = 0; i < other.size(); ++i)
        column(other.at(i), i);
    if (m_controller->canAddColumns()) {
        // At the limit the two add rows stay in place; the header says so and paintEvent() dims
        // them.
        header(m_controller->isColumnLimitReached() ? L("添加列 · 已满 10 个") : L("添加列"), 6);
        // The first value of each pair is the type handed to addColumn(), and also what
        // paintEvent() picks the symbol by; the second is the title.
        for (const auto &[type, title] : {std::pair{QStringLiteral("text"), L("文本列")},
                                          std::pair{QStringLiteral("select"), L("单选列")}}) {
            advance(0);
            m_rows.append({RowKind::AddColumn, type, -1, QRectF(kMargin, y, width, rowH), title});
            y += rowH;
        }
    }
    y += kMargin;
    const int h = int(std::ceil(y));
    // The widget is resized only when the height differs, but always repainted, since titles,
    // order or pins may change at the same height.
    if (h != m_height) {
        m_height = h;
        setFixedSize(panelWidth, m_height);
        updateGeometry();
    }
    update();
}

// The kind is part of the key, so the add row "text" cannot be mistaken for a column with that id.
// The pointer goes into m_rows and holds until the next relayout().
const ShotColumnsPicker::Row *ShotColumnsPicker::find(RowKind kind, const QString &id) const
{
    for (const Row &r : m_rows) {
        if (r.kind == kind && r.id == id)
            return &r;
    }
    return nullptr;
}

// Gives null over headers, in the gaps between rows and outside the widget, so callers have to
// check.
const ShotColumnsPicker::Row *ShotColumnsPicker::rowAt(const QPointF &pos) const
{
    for (const Row &r : m_rows) {
        if (r.kind != RowKind::Header && r.rect.contains(pos))
            return &r;
    }
    return nullptr;
}

QRectF ShotColumnsPicker::rowRect(const QString &id) const
{
    const Row *r = find(RowKind::Column, id);
    return r ? r->rect : QRectF();
}

// Handle and pin are laid out from the row's right edge: for an edge at R the handle spans R - 31
// to R - 9 and the pin R - 55 to R - 31. The number column gets the same places, which lines its
// pin up with the others. An unknown id gives an empty rectangle here and in the functions built
// on this one.
QRectF ShotColumnsPicker::handleRect(const QString &id) const
{
    const QRectF r = rowRect(id);
    if (r.isEmpty())
        return r;
    return QRectF(r.right() - kRowSide - kHandleW, r.center().y() - kHandleH / 2, kHandleW, kHandleH);
}

QRectF ShotColumnsPicker::pinRect(const QString &id) const
{
    const QRectF h = handleRect(id);
    if (h.isEmpty())
        return h;
    return QRectF(h.left() - kPinW, h.center().y() - kPinH / 2, kPinW, kPinH);
}

// The area that toggles a column is the full row height from the check box to the pin, title
// included, not just the box.
QRectF ShotColumnsPicker::visibilityRect(const QString &id) const
{
    const QRectF r = rowRect(id);
    if (r.isEmpty())
        return r;
    return QRectF(r.left() + kRowSide, r.top(), pinRect(id).left() - r.left() - kRowSide, r.height());
}

QRectF ShotColumnsPicker::addRowRect(const QString &type) const
{
    const Row *r = find(RowKind::AddColumn, type);
    return r ? r->rect : QRectF();
}

QStringList ShotColumnsPicker::headerTexts() const
{
    QStringList out;
    for (const Row &r : m_rows) {
        if (r.kind == RowKind::Header)
            out << r.text;
    }
    return out;
}

QString ShotColumnsPicker::toolTipAt(const QPointF &pos) const
{
    const Row *r = rowAt(pos);
    if (!r || !m_controller)
        return {};
    if (r->kind == RowKind::AddColumn)
        return m_controller->isColumnLimitReached() ? L("最多 10 个自定义列") : L("给这个项目加一列，全队可见");
    const bool num = r->id == columnIds::num();
    // Adjoining rectangles share an edge and contains() counts edges as inside, so the pin, tested
    // first, wins on its borders.
    if (pinRect(r->id).contains(pos)) {
        if (num)
            return L("镜号始终固定在最左");
        return m_controller->isPinned(r->id) ? L("取消固定") : L("固定到左侧");
    }
    if (handleRect(r->id).contains(pos))
        return L("拖动调整列顺序");
    if (num && visibilityRect(r->id).contains(pos))
        return L("镜号列始终显示");
    return {};
}

void ShotColumnsPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), Theme::card());
    if (!m_controller)
        return;
    const qreal checkBox = Symbols::boxSide(14);
    for (const Row &r : std::as_const(m_rows)) {
        switch (r.kind) {
        case RowKind::Header: {
            const QRectF text = r.rect.adjusted(kRowSide, 6, -kRowSide, -4);
            p.setFont(pickerHeaderFont());
            p.setPen(Theme::muted());
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, r.text);
            break;
        }
        case RowKind::Column: {
            const bool num = r.id == columnIds::num();
            // m_hover is empty when the pointer is on no row, and an empty optional equals no id.
            RowHover::paint(p, r.rect, m_hover == r.id);
            const QRectF content = r.rect.adjusted(kRowSide, kRowVertical, -kRowSide, -kRowVertical);
            qreal x = content.left();
            if (num) {
                p.save();
                p.setOpacity(0.7);
                paintSymbol(&p, QRectF(x, content.top(), 16, content.height()), QStringLiteral("lock.fill"), 10,
                            Theme::muted());
                p.restore();
                x += 16 + 9;
            } else {
                const bool shown = m_controller->isVisible(r.id);
                paintSymbol(&p, QRectF(x, content.center().y() - checkBox / 2, checkBox, checkBox),
                            shown ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 14,
                            shown ? Theme::accent() : Theme::muted());
                x += checkBox + 9;
            }
            const QRectF pin = pinRect(r.id);
            // The title ends 8 pt before the pin and is elided to that room, so long names never
            // run under the symbols.
            const qreal titleRight = pin.left() - 8;
            p.setFont(pickerTitleFont());
            p.setPen(Theme::ink());
            const QFontMetricsF fm(pickerTitleFont());
            p.drawText(QRectF(x, r.rect.top(), titleRight - x, r.rect.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       fm.elidedText(r.text, Qt::ElideRight, titleRight - x));
            // Pin, turned 45 degrees about its centre.
            const bool pinned = m_controller->isPinned(r.id);
            p.save();
            // With the origin moved to the pin's centre, the symbol's rectangle is given around 0,
            // 0; rotating without this would swing the pin about the widget's corner.
            p.translate(pin.center());
            p.rotate(45);
            p.setOpacity(pinned ? 1.0 : 0.65);
            paintSymbol(&p, QRectF(-pin.width() / 2, -pin.height() / 2, pin.width(), pin.height()),
                        pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), 11,
                        pinned ? Theme::ink() : Theme::muted());
            p.restore();
            if (!num) {
                p.save();
                p.setOpacity(0.65);
                paintSymbol(&p, handleRect(r.id), QStringLiteral("line.3.horizontal"), 12, Theme::muted());
                p.restore();
            }
            // Drop indicator.
            const auto indicator = m_controller->indicator(r.id, r.index);
            if (indicator != ColumnPickerController::Indicator::None) {
                // On whole pixels, so that the 2 pt bar stays sharp.
                const qreal top = std::round(indicator == ColumnPickerController::Indicator::Above ? r.rect.top() - 1
                                                                                                  : r.rect.bottom() - 1);
                p.setPen(Qt::NoPen);
                p.setBrush(Theme::accent());
                p.drawRoundedRect(QRectF(r.rect.left() + 6, top, r.rect.width() - 12, 2), 1, 1);
            }
            break;
        }
        case RowKind::AddColumn: {
            const bool disabled = m_controller->isColumnLimitReached();
            p.save();
            p.setOpacity(disabled ? 0.45 : 1.0);
            if (!disabled && m_hover == QStringLiteral("add:") + r.id)
                Paint::card(&p, r.rect, 8, Theme::fillStrong(), Qt::transparent, 0);
            const QRectF content = r.rect.adjusted(kRowSide, kRowVertical, -kRowSide, -kRowVertical);
            paintSymbol(&p, QRectF(content.left(), content.top(), 16, content.height()),
                        r.id == QLatin1String("text") ? QStringLiteral("text.alignleft") : QStringLiteral("checklist"),
                        12, Theme::muted());
            p.setFont(pickerTitleFont());
            p.setPen(Theme::ink());
            p.drawText(QRectF(content.left() + 16 + 9, r.rect.top(), content.width() - 16 - 9 - 22 - 8,
                              r.rect.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, r.text);
            // setOpacity() replaces the earlier value instead of multiplying with it, so the
            // dimming is worked in again: 0.45 × 0.65 = 0.2925 for a disabled row.
            p.setOpacity((disabled ? 0.45 : 1.0) * 0.65);
            paintSymbol(&p, QRectF(content.right() - 22, content.top(), 22, content.height()), QStringLiteral("plus"),
                        11, Theme::muted());
            p.restore();
            break;
        }
        }
    }
}

void ShotColumnsPicker::setHover(const std::optional<QString> &id)
{
    if (m_hover == id)
        return;
    m_hover = id;
    update();
}

// Only add rows and handles react to the press. Pins and check boxes wait for the release, and the
// number column cannot be dragged.
void ShotColumnsPicker::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_controller)
        return;
    const Row *r = rowAt(e->position());
    if (!r)
        return;
    if (r->kind == RowKind::AddColumn) {
        m_pressedAddRow = r->id;
        return;
    }
    if (r->kind == RowKind::Column && r->id != columnIds::num() && handleRect(r->id).contains(e->position())) {
        m_dragging = true;
        // Forgets the row of an earlier drag, so that the first move over a column counts as
        // entering it.
        m_dropRow.reset();
        m_controller->beginDrag(r->id);
    }
}

// During a drag Qt keeps sending moves to this widget even from outside it. They then serve the
// drop alone, and the hover stays as it was.
void ShotColumnsPicker::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_controller)
        return;
    const Row *r = rowAt(e->position());
    if (m_dragging) {
        // Headers, add rows and gaps are no drop targets and count as being over nothing.
        const std::optional<QString> over =
            r && r->kind == RowKind::Column ? std::optional<QString>(r->id) : std::nullopt;
        if (over != m_dropRow) {
            // The row left is told before the new one is entered. It is looked up again by id, as
            // the rows may have been rebuilt since, and if it is gone no exit is sent.
            if (m_dropRow) {
                if (const Row *old = find(RowKind::Column, *m_dropRow))
                    m_controller->dropExited(old->index);
            }
            m_dropRow = over;
            if (over)
                m_controller->dropEntered(r->id, r->index, e->position().y() - r->rect.top());
        }
        // Called on every move, not just on entering, because the height of the pointer within the
        // row counts: with the row's top at 62 and the pointer at 70 it is 8. The answer picks the
        // cursor.
        const bool allowed = over && m_controller->dropUpdated(r->id, r->index, e->position().y() - r->rect.top());
        setCursor(allowed ? Qt::ClosedHandCursor : Qt::ForbiddenCursor);
        return;
    }
    std::optional<QString> hover;
    // The prefix keeps add rows apart from columns in the one hover value; paintEvent() builds the
    // same key.
    if (r)
        hover = r->kind == RowKind::AddColumn ? QStringLiteral("add:") + r->id : r->id;
    // Has to precede setHover(), which overwrites the value compared here. It fires on entering a
    // row, not on moves within it.
    if (hover && hover != m_hover)
        m_controller->hoverBegan();
    setHover(hover);
}

void ShotColumnsPicker::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_controller)
        return;
    const Row *r = rowAt(e->position());
    if (m_dragging) {
        // The widget's own drag state is cleared before the drop reaches the controller. The
        // branch returns in any case, so a drag that ends on a pin or check box toggles nothing.
        m_dragging = false;
        m_dropRow.reset();
        unsetCursor();
        if (r && r->kind == RowKind::Column)
            m_controller->performDrop(r->id, r->index, e->position().y() - r->rect.top());
        // Released outside every row: the drag state stays until the
        // pointer enters a row again.
        return;
    }
    if (!r)
        return;
    if (r->kind == RowKind::AddColumn) {
        // Copied because addColumn() may lead to relayout(), which destroys the row. The column is
        // added only if the add row pressed last is the one released on.
        const QString type = r->id;
        const bool same = m_pressedAddRow == type;
        m_pressedAddRow.clear();
        if (same)
            m_controller->addColumn(type);
        return;
    }
    if (r->kind != RowKind::Column || r->id == columnIds::num())
        return;
    // A copy for the same reason: toggling may rebuild the rows while the id is still in use.
    const QString id = r->id;
    if (pinRect(id).contains(e->position()))
        m_controller->togglePin(id);
    else if (visibilityRect(id).contains(e->position()))
        m_controller->toggleVisible(id);
}

// While dragging, the pointer may leave and come back, so the highlight is kept until the drag is
// over.
void ShotColumnsPicker::leaveEvent(QEvent *)
{
    if (!m_dragging)
        setHover(std::nullopt);
}

bool ShotColumnsPicker::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        // Reported as handled even without a tip, so the base class does not process the event as
        // well.
        return true;
    }
    return QWidget::event(e);
}

// Headers and titles are stored in the rows as translated text, so a repaint would still show the
// old language; the rows have to be rebuilt.
void ShotColumnsPicker::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        relayout();
    QWidget::changeEvent(e);
}

} // namespace shots::columns

#include "moc_ColumnsPicker.cpp"
