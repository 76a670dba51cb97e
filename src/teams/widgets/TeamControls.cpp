/*
 * Paints and wires the controls used for teams: role dropdown and menu, more button, choice rows,
 * avatar picker, permission bar and the member row that combines several of them. To change a
 * role, the dropdown reports its frame in sheet coordinates, the row passes it to the controller's
 * toggleRoleMenu(), and TeamRoleMenuLayer::sync() places a picker there, whose choice returns
 * through chooseRole(). The row's refresh() and the layer's sync() are not connected to the
 * controller here, so their owner must call them after its state changes. Colours are read from
 * Theme while painting, which is why an appearance change needs just a repaint.
 */
#include "teams/widgets/TeamControls.h"

#include "foundation/Localization.h"
#include "media/AvatarInitial.h"
#include "media/widgets/AvatarImage.h"
#include "model/TeamMember.h"
#include "ui/controls/ControlPaint.h"
#include "ui/controls/MenuRows.h"
#include "ui/theme/DialogChrome.h"
#include "teams/TeamMembersController.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

using foundation::L;
using model::PermissionLevel;
using model::TeamRole;
namespace Palette = ui::Palette;
using ui::Theme;
using ui::controlpaint::textWidth;

namespace teams {

namespace {

const QColor kTeamRemoveRed(192, 57, 43);

// A rectangle with only some corners rounded (radius 10).
QPainterPath choiceShape(const QRectF &r, TeamChoiceRowPosition position)
{
    // The outline runs clockwise from the left end of the top edge. At a rounded corner the
    // straight line stops 10 short and a curve bends round, with the corner as its control point.
    // At a square corner the offset is 0, so the lines meet in the corner itself; a middle row is
    // therefore a plain rectangle.
    QPainterPath path;
    const qreal rad = 10;
    const bool top = position == TeamChoiceRowPosition::first;
    const bool bottom = position == TeamChoiceRowPosition::last;
    path.moveTo(r.left(), r.top() + (top ? rad : 0));
    if (top)
        path.quadTo(r.topLeft(), QPointF(r.left() + rad, r.top()));
    path.lineTo(r.right() - (top ? rad : 0), r.top());
    if (top)
        path.quadTo(r.topRight(), QPointF(r.right(), r.top() + rad));
    path.lineTo(r.right(), r.bottom() - (bottom ? rad : 0));
    if (bottom)
        path.quadTo(r.bottomRight(), QPointF(r.right() - rad, r.bottom()));
    path.lineTo(r.left() + (bottom ? rad : 0), r.bottom());
    if (bottom)
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - rad));
    path.closeSubpath();
    return path;
}

// One entry of the more menu.
class TeamActionEntry : public ui::MenuRowButton
{
public:
    TeamActionEntry(const QString &symbol, const QString &key, const ui::ThemeColor &color, QWidget *parent)
        : ui::MenuRowButton(parent), m_symbol(symbol), m_key(key), m_color(color)
    {
        // Painting does not use this text: paintEvent() translates m_key anew each time, so the
        // visible label follows the language at the next repaint.
        setText(L(key));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFill(p, false);
        const QColor c = m_color.resolve();
        ui::paintSymbol(&p, QRectF(12, 0, 14, height()), m_symbol, 13, c);
        p.setFont(Theme::font(13, QFont::Medium));
        p.setPen(c);
        // The text starts at 34, made of a 12 margin, the 14 wide icon and a gap of 8. The width
        // takes off that 34 and another 12 on the right.
        p.drawText(QRectF(12 + 14 + 8, 0, width() - 34 - 12, height()), Qt::AlignLeft | Qt::AlignVCenter, L(m_key));
    }

private:
    QString m_symbol;
    QString m_key;
    ui::ThemeColor m_color;
};

// The more menu's content: a card with its entries.
class TeamActionMenu : public QWidget
{
public:
    TeamActionMenu(bool canTransfer, QWidget *parent) : QWidget(parent)
    {
        // The heights are sums: 5 + 34 + 5 = 44 for a single entry, and 5 + 34 + 1 + 34 + 5 = 79
        // for two entries with the separator. They must change together with the margins or the
        // number of entries.
        setFixedSize(148, canTransfer ? 79 : 44);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(5, 5, 5, 5);
        v->setSpacing(0);
        if (canTransfer) {
            transfer = new TeamActionEntry(QStringLiteral("crown"), QStringLiteral("转让所有权"), Palette::ink, this);
            transfer->setObjectName(QStringLiteral("transferOwnership"));
            v->addWidget(transfer);
            // An empty widget that reserves one pixel row in the layout. The menu's paintEvent()
            // draws the line at its position.
            auto *sep = new QWidget(this);
            sep->setFixedHeight(1);
            v->addWidget(sep);
            m_sep = sep;
        }
        remove = new TeamActionEntry(QStringLiteral("person.badge.minus"), QStringLiteral("移除成员"),
                                     ui::ThemeColor(kTeamRemoveRed), this);
        remove->setObjectName(QStringLiteral("removeTeamMember"));
        v->addWidget(remove);
    }
    // Stays null when the menu is built without the transfer entry, so users must test it; remove
    // is set in both cases.
    QAbstractButton *transfer = nullptr;
    QAbstractButton *remove = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_sep)
            return;
        QPainter p(this);
        // The line is painted by the menu because it uses its own inset of 7 rather than the
        // layout's 5, which makes it 148 - 14 = 134 wide.
        p.fillRect(QRectF(7, m_sep->y(), width() - 14, 1), Theme::border());
    }

private:
    QWidget *m_sep = nullptr;
};

} // namespace

// ---------------------------------------------------------------- dropdown

TeamRoleDropdown::TeamRoleDropdown(const QString &id, TeamRole selection, Size size, QWidget *sheet,
                                   std::function<void(const QRectF &)> onOpen, QWidget *parent)
    : ui::HoverButton(parent), m_id(id), m_selection(selection), m_size(size), m_sheet(sheet)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setText(selection.label());
    // The frame is worked out at the click and not stored, so it matches where the button stands
    // after scrolling or a new layout.
    connect(this, &QAbstractButton::clicked, this, [this, onOpen] {
        if (onOpen)
            onOpen(frameInSheet());
    });
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// The label's width is part of sizeHint(), so a new role needs a new layout as well as a repaint.
// Nothing is reported back: choosing a role goes through the menu, and this just shows the result.
void TeamRoleDropdown::setSelection(TeamRole role)
{
    m_selection = role;
    setText(role.label());
    updateGeometry();
    update();
}

void TeamRoleDropdown::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    update();
}

QRectF TeamRoleDropdown::frameInSheet() const
{
    // mapTo() requires its target to be an ancestor of this widget. Without a sheet, or with one
    // that does not contain the button, the frame falls back to the button's size at (0, 0).
    if (!m_sheet || !m_sheet->isAncestorOf(this))
        return QRectF(QPointF(0, 0), QSizeF(size()));
    return QRectF(QPointF(mapTo(m_sheet, QPoint(0, 0))), QSizeF(size()));
}

// The large size has its card colour in every state. The compact one is transparent until it is
// hovered or its menu is open, and paintEvent() relies on that zero alpha to skip the fill.
QColor TeamRoleDropdown::backgroundColor() const
{
    if (m_size == Size::large)
        return Theme::card();
    return (isHovered() || m_open) ? Theme::fill() : QColor(Qt::transparent);
}

QSize TeamRoleDropdown::sizeHint() const
{
    const bool large = m_size == Size::large;
    const QFont f = Theme::font(large ? 12.5 : 12, QFont::DemiBold);
    // Left padding, label, gap of 4, chevron box and right padding, in the order in which
    // paintEvent() places them, so both must change together. For a compact button with a label
    // 40.2 wide and a chevron box of 10 this is 9 + 40.2 + 4 + 10 + 7 = 70.2, rounded up to 71 so
    // that the label is not cut.
    const qreal w = (large ? 13 : 9) + textWidth(m_selection.label(), f) + 4 + ui::Symbols::boxSide(9) + (large ? 10 : 7);
    return {qCeil(w), large ? 36 : 26};
}

void TeamRoleDropdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool large = m_size == Size::large;
    const QRectF r(rect());
    if (large)
        ui::Paint::card(&p, r, r.height() / 2, Theme::card(), Theme::border(), 1);
    else if (backgroundColor().alpha() > 0)
        ui::Paint::card(&p, r, 7, backgroundColor(), QColor(Qt::transparent), 0);
    const QFont f = Theme::font(large ? 12.5 : 12, QFont::DemiBold);
    const qreal x = large ? 13 : 9;
    const qreal tw = textWidth(m_selection.label(), f);
    p.setFont(f);
    p.setPen(Theme::ink());
    p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_selection.label());
    const qreal s = ui::Symbols::boxSide(9);
    p.save();
    // The origin moves to the chevron's centre, so turning by 180 degrees flips it in place for an
    // open menu. Without this it would swing round the button's top left corner.
    p.translate(x + tw + 4 + s / 2, height() / 2.0);
    p.rotate(m_open ? 180 : 0);
    ui::paintSymbol(&p, QRectF(-s / 2, -s / 2, s, s), QStringLiteral("chevron.down"), 9, Theme::muted());
    p.restore();
}

// ---------------------------------------------------------------- role picker

TeamRolePicker::TeamRolePicker(QList<TeamRole> options, TeamRole selection, std::function<void(TeamRole)> onSelect,
                               QWidget *parent)
    : ui::MenuRows(128, 34, parent), m_options(std::move(options)), m_selection(selection),
      m_onSelect(std::move(onSelect))
{
    setPicksWithAnyButton(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

std::optional<int> TeamRolePicker::selectedIndex() const
{
    // A selection that is not among the options gives -1 and so no index, and no row counts as
    // selected. With the options admin and member, member gives 1.
    const int i = int(m_options.indexOf(m_selection));
    return i < 0 ? std::nullopt : std::optional<int>(i);
}

void TeamRolePicker::pick(int index)
{
    if (index < 0 || index >= m_options.size() || !m_onSelect)
        return;
    // The callback is copied first, so the function object stays alive through the call even if
    // choosing a role leads to this picker being destroyed.
    const auto select = m_onSelect;
    select(m_options.at(index));
}

void TeamRolePicker::paintRow(QPainter &p, int index, const QRectF &r)
{
    p.setFont(Theme::font(13, QFont::Medium));
    p.setPen(Theme::ink());
    p.drawText(r.adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, m_options.at(index).label());
    if (isRowSelected(index)) {
        const qreal s = ui::Symbols::boxSide(13);
        ui::paintSymbol(&p, QRectF(r.right() - 12 - s, r.center().y() - s / 2, s, s), QStringLiteral("checkmark"), 13,
                        Theme::accent());
    }
}

void TeamRolePicker::mousePressEvent(QMouseEvent *e)
{
    // Taken here, so that the press never reaches the layer under the
    // picker (whose press closes the menu before the release could pick).
    e->accept();
}

// ---------------------------------------------------------------- menu layer

TeamRoleMenuLayer::TeamRoleMenuLayer(TeamMembersController *controller, QWidget *sheet)
    : QWidget(sheet), m_controller(controller)
{
    setObjectName(QStringLiteral("teamRoleMenuLayer"));
    // The layer paints nothing of its own, so the sheet shows through. Its job is to hold the
    // picker and to catch presses beside it.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

// Brings the layer in line with the controller's active menu. Without one, the picker is dropped
// and the layer hides; otherwise the layer covers the sheet, creates a picker if needed and places
// it again. It can be called repeatedly, since an unchanged menu keeps its picker.
void TeamRoleMenuLayer::sync()
{
    // The conditional yields a temporary whose life the reference extends. menu therefore stays
    // valid to the end of the function, whatever happens to the controller's own value.
    const auto &menu = m_controller ? m_controller->activeRoleMenu() : std::optional<ActiveTeamRoleMenu>();
    if (!menu) {
        if (m_picker) {
            // Deletion is deferred because sync() may be reached from the picker's own callback,
            // where deleting it at once would destroy the object still handling the click.
            m_picker->deleteLater();
            m_picker = nullptr;
        }
        m_shownId.clear();
        hide();
        return;
    }
    // Covering the parent from its origin makes the layer's coordinates equal to the sheet
    // coordinates given by frameInSheet(), as long as both were handed the same sheet. The picker
    // can then be moved without conversion.
    setGeometry(parentWidget()->rect());
    // A different id means another member's menu was opened, which needs a new picker with that
    // member's role. The same id keeps the existing picker and the selection it was built with.
    if (!m_picker || m_shownId != menu->id) {
        if (m_picker)
            m_picker->deleteLater();
        QPointer<TeamMembersController> c(m_controller);
        m_picker = new TeamRolePicker({TeamRole::admin, TeamRole::member}, menu->selection,
                                      [c](TeamRole role) {
                                          if (c)
                                              c->chooseRole(role);
                                      },
                                      this);
        m_picker->setObjectName(QStringLiteral("teamRolePicker"));
        m_shownId = menu->id;
    }
    const QPointF centre = TeamMembersController::roleMenuCenter(menu->frame, m_controller->roleMenuWidth(),
                                                                 m_controller->roleMenuHeight());
    // The controller gives the centre, while move() wants the top left corner. A picker 128 wide
    // centred at x = 200 goes to 136.
    m_picker->move(qRound(centre.x() - m_picker->width() / 2.0), qRound(centre.y() - m_picker->height() / 2.0));
    m_picker->show();
    show();
    // Siblings created after the layer would otherwise lie above it and cover the picker.
    raise();
}

void TeamRoleMenuLayer::mousePressEvent(QMouseEvent *e)
{
    // Accepting keeps the press from travelling on to the sheet, so a press beside the picker
    // closes the menu and does nothing else.
    e->accept();
    if (m_controller)
        m_controller->closeRoleMenu();
}

// ---------------------------------------------------------------- more button

TeamMemberMoreButton::TeamMemberMoreButton(bool canTransferOwnership, std::function<void()> onTransferOwnership,
                                           std::function<void()> onRemove, QWidget *parent)
    : ui::HoverButton(parent), m_canTransfer(canTransferOwnership), m_onTransfer(std::move(onTransferOwnership)),
      m_onRemove(std::move(onRemove))
{
    setObjectName(QStringLiteral("teamMemberMore"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    QPointer<TeamMemberMoreButton> self(this);
    // The popover gets its content from this function, which reads the transfer flag and both
    // actions when it is called and not now. If the button is already gone it returns null.
    m_popover = new ui::Popover(this, ui::Popover::Edge::Bottom, ui::Popover::Alignment::Trailing, [self]() -> QWidget * {
        if (!self)
            return nullptr;
        auto *menu = new TeamActionMenu(self->m_canTransfer, nullptr);
        // Each entry closes the popover first; its action runs in a later turn.
        auto wrap = [self](std::function<void()> action) {
            return [self, action] {
                if (self)
                    self->setMenuOpen(false);
                // The timer has no context object and the lambda owns a copy of the action, so the
                // action still runs if the button is deleted in the meantime. Actions must
                // therefore guard their own targets, as those made in TeamMemberRowView::refresh()
                // do.
                QTimer::singleShot(0, [action] {
                    if (action)
                        action();
                });
            };
        };
        if (menu->transfer)
            QObject::connect(menu->transfer, &QAbstractButton::clicked, menu, wrap(self->m_onTransfer));
        QObject::connect(menu->remove, &QAbstractButton::clicked, menu, wrap(self->m_onRemove));
        self->m_menu = menu;
        return menu;
    });
    // The background depends on whether the popover is open, so the button must also repaint when
    // that changes without a call to setMenuOpen().
    connect(m_popover, &ui::Popover::presentedChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] { setMenuOpen(!isMenuOpen()); });
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

TeamMemberMoreButton::~TeamMemberMoreButton() = default;

bool TeamMemberMoreButton::isMenuOpen() const
{
    return m_popover->isPresented();
}

void TeamMemberMoreButton::setMenuOpen(bool open)
{
    m_popover->setPresented(open);
    update();
}

QList<QAbstractButton *> TeamMemberMoreButton::entries() const
{
    QList<QAbstractButton *> out;
    // m_menu is set in the popover's factory, to a TeamActionMenu, which is what makes this cast
    // valid. Without a menu the list is empty; otherwise transfer, if present, comes before
    // remove.
    if (auto *menu = static_cast<TeamActionMenu *>(m_menu.data())) {
        if (menu->transfer)
            out << menu->transfer;
        out << menu->remove;
    }
    return out;
}

void TeamMemberMoreButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || isMenuOpen()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::fillStrong());
        p.drawPath(ui::Paint::roundedRect(QRectF(rect()), 8));
    }
    ui::paintSymbol(&p, QRectF(rect()), QStringLiteral("ellipsis"), 15, Theme::muted());
}

// ---------------------------------------------------------------- choice row

TeamChoiceRow::TeamChoiceRow(const QString &titleKey, const QString &subtitleKey, PermissionLevel value,
                             TeamChoiceRowPosition position, QWidget *parent)
    : ui::HoverButton(parent), m_title(titleKey), m_subtitle(subtitleKey), m_value(value), m_position(position)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setText(L(titleKey));
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The subtitle wraps, so the height depends on the width. Without this flag the layout would
    // not ask heightForWidth() and longer subtitles would not get their room.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void TeamChoiceRow::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QColor TeamChoiceRow::backgroundColor() const
{
    // A selected row gets no hover fill; its filled dot is the only mark.
    return isHovered() && !m_selected ? Theme::fill() : QColor(Qt::transparent);
}

namespace {
QFont choiceTitleFont() { return Theme::font(14, QFont::Medium, -0.13); }
QFont choiceSubtitleFont() { return Theme::font(12, QFont::Normal, 0.06); }
} // namespace

int TeamChoiceRow::heightForWidth(int w) const
{
    // The text column is what remains after the 14 margin, gaps of 12 and 8, the 18 wide dot and
    // the right margin of 14. A row 400 wide leaves 334. The floor of 40 keeps the measuring width
    // positive for very narrow rows.
    const qreal textW = qMax<qreal>(40, w - 14 - 12 - 8 - 18 - 14);
    const QFontMetricsF tf(choiceTitleFont()), sf(choiceSubtitleFont());
    const QRectF sub = sf.boundingRect(QRectF(0, 0, textW, 10000), Qt::TextWordWrap, L(m_subtitle));
    // The line count is recovered from the measured height, with at least one line even for an
    // empty subtitle. Each further line adds 1.6. With a line spacing of 15 and a title 17 high,
    // two lines take 31.6, so the row needs 11 + 17 + 2 + 31.6 + 11 = 72.6, rounded up to 73.
    const int lines = qMax(1, qRound(sub.height() / sf.lineSpacing()));
    const qreal subH = lines * sf.lineSpacing() + (lines - 1) * 1.6;
    return qCeil(11 + qMax<qreal>(18, tf.height() + 2 + subH) + 11);
}

QSize TeamChoiceRow::sizeHint() const
{
    return {400, heightForWidth(400)};
}

void TeamChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (backgroundColor().alpha() > 0)
        p.fillPath(choiceShape(r, m_position), backgroundColor());
    // Must use the same subtractions as heightForWidth(), or the subtitle would wrap differently
    // from the height reserved for it.
    const qreal textW = width() - 14 - 12 - 8 - 18 - 14;
    const QFont tf = choiceTitleFont(), sf = choiceSubtitleFont();
    const QFontMetricsF tm(tf), sm(sf);
    const QString sub = L(m_subtitle);
    const QRectF subBox = sm.boundingRect(QRectF(0, 0, textW, 10000), Qt::TextWordWrap, sub);
    const qreal blockH = tm.height() + 2 + subBox.height();
    // Title and subtitle are centred as one block, so any spare height is shared between top and
    // bottom.
    const qreal top = (height() - blockH) / 2;
    p.setFont(tf);
    p.setPen(Theme::ink());
    p.drawText(QRectF(14, top, textW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, L(m_title));
    p.setFont(sf);
    p.setPen(Theme::muted());
    p.drawText(QRectF(14, top + tm.height() + 2, textW, subBox.height() + 2), Qt::TextWordWrap | Qt::AlignLeft, sub);
    const QRectF dot(width() - 14 - 18, (height() - 18) / 2.0, 18, 18);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(dot);
        ui::paintSymbol(&p, dot, QStringLiteral("checkmark"), 12, Theme::onAccent());
    } else {
        p.setPen(QPen(Theme::border(), 1));
        p.setBrush(Qt::NoBrush);
        // The outline is drawn half a pixel inside, so a stroke 1 wide fills whole pixels and
        // stays within the 18 by 18 box.
        p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// ---------------------------------------------------------------- avatar picker

TeamAvatarPicker::TeamAvatarPicker(QWidget *parent) : ui::ClickArea(parent)
{
    setObjectName(QStringLiteral("teamAvatarPicker"));
    setFixedSize(72, 72);
    // Without this Qt sends the widget no drag or drop events.
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(L("选择或拖入团队头像"));
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// A null image means no picture. It selects the placeholder in paintEvent() and the tooltip that
// invites a choice.
void TeamAvatarPicker::setPreview(const QImage &image)
{
    m_preview = image;
    setToolTip(image.isNull() ? L("选择或拖入团队头像") : L("更换团队头像"));
    update();
}

void TeamAvatarPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, 72, 72);
    if (!m_preview.isNull()) {
        QPainterPath circle;
        circle.addEllipse(box);
        p.save();
        p.setClipPath(circle);
        // Scaled to device pixels so the picture stays sharp on dense screens: at a ratio of 2 the
        // target is 144 by 144. The scaling is repeated at each paint, so it follows a move to a
        // screen with another ratio.
        const QImage scaled = m_preview.scaled(qCeil(72 * devicePixelRatioF()), qCeil(72 * devicePixelRatioF()),
                                               Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(box, scaled);
        // Ends the circular clip before the border and the drop ring are drawn.
        p.restore();
        p.setPen(QPen(Theme::border(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        if (isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::surface());
            p.drawEllipse(box);
        }
        ui::paintSymbol(&p, box, QStringLiteral("camera"), 21, isHovered() ? Theme::secondary() : Theme::muted());
        QPen dash(isHovered() ? Theme::muted() : Theme::border(), 1.5);
        // Qt measures dashes in multiples of the pen width, hence the division by 1.5: the result
        // is a dash of 5 and a gap of 4.
        dash.setDashPattern({5 / 1.5, 4 / 1.5});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    // Drawn last, so the ring lies on top of both the picture and the placeholder.
    if (m_dropTargeted) {
        p.setPen(QPen(Theme::accent(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
}

void TeamAvatarPicker::dragEnterEvent(QDragEnterEvent *e)
{
    // A drag without URLs is not accepted, so it cannot be dropped here and the ring stays off.
    if (!e->mimeData()->hasUrls())
        return;
    e->acceptProposedAction();
    m_dropTargeted = true;
    update();
}

void TeamAvatarPicker::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropTargeted = false;
    update();
}

void TeamAvatarPicker::dropEvent(QDropEvent *e)
{
    // Qt sends no leave event after a drop, so the ring has to be cleared here too.
    m_dropTargeted = false;
    update();
    // The handler decides whether the drop is taken. With no handler set, or one that returns
    // false, the drop is ignored and the drag source learns that nothing was accepted.
    const bool taken = m_onDrop && m_onDrop(e->mimeData()->urls());
    if (taken)
        e->acceptProposedAction();
    else
        e->ignore();
}

// ---------------------------------------------------------------- permission options

TeamPermissionOptions::TeamPermissionOptions(QWidget *parent) : ui::SegmentedBar(3, 2, parent)
{
    setObjectName(QStringLiteral("teamPermissionOptions"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    setCursor(Qt::PointingHandCursor);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// The order is the segment order: segmentLabels() and segmentClicked() both index this list, which
// keeps label and level together.
QList<PermissionLevel> TeamPermissionOptions::options()
{
    return {PermissionLevel::canEdit, PermissionLevel::canChangeStatus, PermissionLevel::viewOnly};
}

// Does not emit picked, so setting the level from outside cannot loop back as if the user had
// clicked.
void TeamPermissionOptions::setSelected(PermissionLevel level)
{
    m_selected = level;
    update();
}

QStringList TeamPermissionOptions::segmentLabels() const
{
    QStringList labels;
    for (PermissionLevel level : options())
        labels << level.label();
    return labels;
}

void TeamPermissionOptions::segmentClicked(int index)
{
    // index must lie within options(), that is 0 to 2, because at() does not tolerate anything
    // else. The level is stored before the signal goes out, so a slot finds the bar already up to
    // date.
    m_selected = options().at(index);
    update();
    emit picked(m_selected);
}

QSize TeamPermissionOptions::sizeHint() const
{
    return {380, qCeil(QFontMetricsF(Theme::font(13, QFont::Medium)).height()) + 14 + 6};
}

} // namespace teams

// ---------------------------------------------------------------- member row

namespace teams {

namespace {

QLabel *teamRowLabel(const QFont &font, const ui::ColorPair &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    ui::styleLabel(l, font, color);
    // Names and contacts are shown as typed; with automatic detection, a name that looks like
    // markup would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

TeamMemberRowView::TeamMemberRowView(TeamMembersController *controller, model::TeamMember *member, QWidget *sheet,
                                     QWidget *parent)
    : QWidget(parent), m_controller(controller), m_member(member), m_sheet(sheet)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 9, 0, 9);
    h->setSpacing(11);
    // member must not be null here, since it is read before refresh() gets to its own check. The
    // other parts are created empty and filled by refresh() at the end of the constructor.
    m_avatar = new media::AvatarImage(member->avatarPath(), 32, media::avatarInitial(member->displayName()),
                                      Palette::monogramBackground, Palette::monogramInk, this);
    h->addWidget(m_avatar, 0, Qt::AlignVCenter);

    m_text = new QWidget(this);
    auto *v = new QVBoxLayout(m_text);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(7);
    m_name = teamRowLabel(Theme::font(14, QFont::Medium, -0.16), Palette::ink, m_text);
    nameRow->addWidget(m_name);
    nameRow->addStretch();
    v->addLayout(nameRow);
    m_contact = teamRowLabel(Theme::font(12), Palette::muted, m_text);
    v->addWidget(m_contact);
    m_crewRole = teamRowLabel(Theme::font(12), Palette::muted, m_text);
    v->addWidget(m_crewRole);
    h->addWidget(m_text, 1);
    h->addSpacing(8);

    m_trailing = new QWidget(this);
    auto *t = new QHBoxLayout(m_trailing);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(6);
    h->addWidget(m_trailing, 0, Qt::AlignVCenter);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

model::TeamMember *TeamMemberRowView::member() const
{
    return m_member;
}

void TeamMemberRowView::setSeparator(bool separator)
{
    m_separator = separator;
    update();
}

// Copies the member's current data into the row and adapts its controls to what the user may do.
// If the member is gone or no longer live, or the controller is gone, it returns early and the row
// keeps what it last showed.
void TeamMemberRowView::refresh()
{
    if (!m_member || !m_member->isLive() || !m_controller)
        return;
    model::TeamMember *member = m_member;
    m_avatar->setPath(member->avatarPath());
    m_avatar->setInitial(media::avatarInitial(member->displayName()));
    m_name->setText(member->displayName());

    const bool owner = TeamMembersController::isOwner(member);
    if (owner && !m_badge) {
        auto *badge = new QLabel(L("所有者"), m_name->parentWidget());
        badge->setObjectName(QStringLiteral("teamOwnerBadge"));
        ui::styleLabel(badge, Theme::font(11, QFont::Medium), Palette::secondary);
        badge->setFixedHeight(18);
        badge->setContentsMargins(6, 0, 6, 0);
        badge->setAlignment(Qt::AlignCenter);
        badge->setAutoFillBackground(false);
        // Relies on the constructor having added the name row as the first item of the text
        // column; inserting something above it would break these casts. Index 1 puts the badge
        // between the name and the stretch.
        auto *nameRow = static_cast<QHBoxLayout *>(static_cast<QVBoxLayout *>(m_text->layout())->itemAt(0)->layout());
        nameRow->insertWidget(1, badge);
        // eventFilter() paints the badge, because its rounded frame is not something the plain
        // label draws.
        badge->installEventFilter(this);
        m_badge = badge;
    } else if (!owner && m_badge) {
        delete m_badge;
        m_badge = nullptr;
    }
    if (m_badge) {
        static_cast<QLabel *>(m_badge)->setText(L("所有者"));
    }

    const std::optional<QString> contact = member->contactLabel();
    m_contact->setVisible(contact.has_value() && !contact->isEmpty());
    // Shortened in the middle to 300 pixels, so both the beginning and the end of a long contact
    // stay readable. Without a contact the label is hidden and its old text does not matter.
    if (contact)
        m_contact->setText(QFontMetrics(m_contact->font()).elidedText(*contact, Qt::ElideMiddle, 300));
    const std::optional<QString> crew = member->displayRoleLabel();
    m_crewRole->setVisible(crew.has_value() && !crew->isEmpty());
    if (crew)
        m_crewRole->setText(*crew);

    // The trailing controls, rebuilt when what they offer changes.
    const bool manage = m_controller->canManage();
    const model::TeamRole role = TeamMembersController::roleOf(member);
    const bool transfer = m_controller->canTransfer();
    const bool needDropdown = !owner && manage;
    const bool haveDropdown = m_dropdown != nullptr;
    // The more button receives the transfer flag at construction, so a changed flag calls for a
    // new one. Having no button counts as a match.
    const bool moreMatches = !m_more || m_moreTransfer == transfer;
    // There are four cases: dropdown and more button for a member the user can manage, plain role
    // text for one they cannot, a placeholder for the owner seen by a manager, and nothing for the
    // owner otherwise. A rebuild happens when the needed case differs from the present one. If
    // nothing differs the widgets survive, so a refresh does not close an open popover.
    if (needDropdown != haveDropdown || (!needDropdown && !owner) != (m_roleText != nullptr)
        || (owner && manage) != (m_placeholder != nullptr) || !moreMatches) {
        auto *t = static_cast<QHBoxLayout *>(m_trailing->layout());
        // takeAt() hands the layout item to the caller, who must delete it. The widget is deleted
        // later, because refresh() may be reached from a click on one of these very controls.
        while (QLayoutItem *item = t->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        // The old widgets live on until the event loop deletes them, so the pointers are cleared
        // now. The code below tests them to see which controls the new case has.
        m_dropdown = nullptr;
        m_more = nullptr;
        m_roleText = nullptr;
        m_placeholder = nullptr;
        if (needDropdown) {
            // The same string goes to the dropdown and into the menu request, and the comparison
            // of the two ids further down depends on that.
            const QString id = member->remoteId().toString(QUuid::WithoutBraces).toUpper();
            QPointer<TeamMembersController> c(m_controller);
            QPointer<model::TeamMember> m(member);
            m_dropdown = new TeamRoleDropdown(id, role, TeamRoleDropdown::Size::compact, m_sheet,
                                              [c, m, id](const QRectF &frame) {
                                                  if (!c || !m)
                                                      return;
                                                  // The role is read at the click through the guarded
                                                  // member, so the menu opens with the current role
                                                  // and not the one from when the button was built.
                                                  c->toggleRoleMenu({id, TeamMembersController::roleOf(m), frame,
                                                                     [c, m](model::TeamRole chosen) {
                                                                         if (c && m)
                                                                             c->changeRole(m, chosen);
                                                                     }});
                                              },
                                              m_trailing);
            t->addWidget(m_dropdown);
            m_more = new TeamMemberMoreButton(transfer, [c, m] {
                if (c && m)
                    c->requestTransfer(m);
            }, [c, m] {
                if (c && m)
                    c->requestRemove(m);
            }, m_trailing);
            m_moreTransfer = transfer;
            t->addWidget(m_more);
        } else if (!owner) {
            m_roleText = teamRowLabel(Theme::font(13, QFont::Medium), Palette::muted, m_trailing);
            t->addWidget(m_roleText);
        } else if (manage) {
            // Takes the same 28 by 28 space as the more button, so the owner's row keeps its
            // trailing edge in line with the others.
            m_placeholder = new QWidget(m_trailing);
            m_placeholder->setFixedSize(28, 28);
            t->addWidget(m_placeholder);
        }
    }
    if (m_dropdown) {
        m_dropdown->setSelection(role);
        const auto &menu = m_controller->activeRoleMenu();
        // Several rows may share one controller, so a dropdown counts as open only when the active
        // menu carries its own id.
        m_dropdown->setOpen(menu && menu->id == m_dropdown->id());
    }
    if (m_roleText)
        m_roleText->setText(role.label());
}

bool TeamMemberRowView::eventFilter(QObject *watched, QEvent *event)
{
    // Replaces the label's painting altogether: returning true stops QLabel from drawing over the
    // frame and text. Painting on the badge from here is allowed because the filter runs inside
    // the badge's own paint event.
    if (watched == m_badge && event->type() == QEvent::Paint) {
        QPainter p(m_badge);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(m_badge->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::border(0.8), 1));
        p.setBrush(Theme::surface());
        p.drawPath(ui::Paint::roundedRect(r, 5));
        p.setPen(Theme::secondary());
        p.setFont(m_badge->font());
        p.drawText(m_badge->rect(), Qt::AlignCenter, static_cast<QLabel *>(m_badge)->text());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TeamMemberRowView::paintEvent(QPaintEvent *)
{
    if (!m_separator)
        return;
    QPainter p(this);
    // The line sits on the row's top edge, so it divides this row from the one above it.
    p.fillRect(QRectF(0, 0, width(), 1), Theme::divider());
}

} // namespace teams

#include "moc_TeamControls.cpp"
