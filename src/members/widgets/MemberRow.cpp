/*
 * Shows one project member as a line: avatar, name, role chip, creator badge, permission, source
 * badge and a "more" button, together with the menus those open. MemberRow keeps the member data
 * and the open/closed state, while the widgets it currently shows sit in MemberRowParts. setMember
 * compares new data with what is shown and, on a difference, calls rebuild, which closes the role
 * and permission menus and replaces the widgets other than the avatar. A pick in a menu goes back
 * to the row, which closes the menu and then calls the matching callback. The row doesn't change
 * its own data on a pick; a new role or level shows once setMember is called with it.
 */
#include "members/widgets/MemberRow.h"

#include "foundation/Localization.h"
#include "media/AvatarInitial.h"
#include "media/widgets/AvatarImage.h"
#include "model/Membership.h"
#include "model/RoleTag.h"
#include "ui/controls/ControlPaint.h"
#include "ui/controls/MenuRows.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

using foundation::L;
using model::PermissionLevel;
namespace Palette = ui::Palette;
using ui::Theme;
using ui::controlpaint::textWidth;

namespace members {

namespace {

const QColor kRemoveRed(255, 59, 48);

// The card behind a floating menu's content: radius 12, card fill, a 1-pt border.
void paintMenuCard(QWidget *w)
{
    // Painted by the menu widget itself, so whatever lies on top of it (scroll area, viewport,
    // content) has to stay unfilled for the card to show through.
    QPainter p(w);
    ui::Paint::card(&p, QRectF(w->rect()), 12, Theme::card(), Theme::border(), 1);
}

// Puts two soft shadows behind the panel, a wide one at about 10% black (26 of 255) and a tight
// one at about 5%. The last argument, 12, is the same corner radius paintMenuCard uses, so change
// the two together. A null handle or a handle without a panel is left alone.
void addMenuShadows(ui::FloatingMenuHandle *handle)
{
    if (handle && handle->panel())
        handle->panel()->setCardShadows({ui::FloatingPanel::Shadow{QColor(0, 0, 0, 26), 12, QPointF(0, 4)},
                                         ui::FloatingPanel::Shadow{QColor(0, 0, 0, 13), 2, QPointF(0, 1)}},
                                        12);
}

// The name of the row on one line, cut at the end.
class MemberNameText : public QWidget
{
public:
    explicit MemberNameText(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    void setText(const QString &t)
    {
        m_text = t;
        updateSize();
    }
    void setColumnWidth(qreal w)
    {
        m_column = w;
        updateSize();
    }
    // The width the text asks for, capped at maxNameWidth. It leaves out the column width set on
    // the widget, so measuring names to choose a common column doesn't feed back on itself.
    qreal naturalWidth() const { return qMin(textWidth(m_text, font()), MemberRow::maxNameWidth); }
    static QFont font() { return Theme::font(14, QFont::Medium, -0.2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(Theme::ink());
        const QFontMetricsF fm(font());
        p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    // With a column width above 0 the widget takes that width, capped at maxNameWidth, whatever
    // the text needs; with 0 it takes the text's own width. Sizes round up, so a text 70.3 wide
    // gets 71 and isn't elided for a lost fraction. The cut itself happens in paintEvent, against
    // the final width().
    void updateSize()
    {
        const qreal own = textWidth(m_text, font());
        const qreal w = m_column > 0 ? qMin(m_column, MemberRow::maxNameWidth) : own;
        setFixedSize(qCeil(w), qCeil(QFontMetricsF(font()).height()));
        update();
    }
    QString m_text;
    qreal m_column = 0;
};

// A capsule label: the role chip, the creator badge and the source badge.
class MemberCapsule : public QAbstractButton
{
public:
    struct Style
    {
        QFont font;
        ui::ColorPair color;
        QString symbol; // drawn before the text (9 pt), or none
        bool border = false;
    };
    // The text comes as a function, not a string, so it can be asked for again after a language
    // change. A capsule that isn't clickable lets mouse events through to the row below it.
    MemberCapsule(std::function<QString()> text, Style style, bool clickable, QWidget *parent)
        : QAbstractButton(parent), m_text(std::move(text)), m_style(std::move(style))
    {
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (clickable)
            setCursor(Qt::PointingHandCursor);
        else
            setAttribute(Qt::WA_TransparentForMouseEvents);
        setText(m_text());
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    QString shownText() const { return m_text(); }
    QColor textColor() const { return m_style.color.color(); }
    // Must add up the same way paintEvent advances x: 8 of padding, the symbol box and 4 if there
    // is a symbol, the text, then 8 again. A change in one place only would crop the text or leave
    // a gap.
    QSize sizeHint() const override
    {
        qreal w = 8 + textWidth(m_text(), m_style.font) + 8;
        if (!m_style.symbol.isEmpty())
            w += ui::Symbols::boxSide(9) + 4;
        return {qCeil(w), qCeil(QFontMetricsF(m_style.font).height()) + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // Half the height as the corner radius gives the fully round ends at whatever height the
        // font leads to.
        ui::Paint::card(&p, r, r.height() / 2, Theme::surface(), m_style.border ? Theme::border() : QColor(Qt::transparent),
                        m_style.border ? 1 : 0);
        qreal x = 8;
        if (!m_style.symbol.isEmpty()) {
            const qreal s = ui::Symbols::boxSide(9);
            ui::paintSymbol(&p, QRectF(x, (height() - s) / 2, s, s), m_style.symbol, 9, m_style.color.color());
            x += s + 4;
        }
        p.setFont(m_style.font);
        p.setPen(m_style.color.color());
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text());
    }
    void changeEvent(QEvent *e) override
    {
        QAbstractButton::changeEvent(e);
        // The translated text may be wider or narrower. Since the size policy is fixed, the layout
        // goes by sizeHint and has to be told to ask for it again.
        if (e->type() == QEvent::LanguageChange) {
            setText(m_text());
            updateGeometry();
        }
    }

private:
    std::function<QString()> m_text;
    Style m_style;
};

// The permission: a button (label and chevron, a box while its menu is
// open) or a plain label, with the lock for the creator.
class MemberPermissionCell : public QAbstractButton
{
public:
    // creator draws a lock and takes no clicks, button draws a chevron and opens the permission
    // menu, label is plain text. Only button reacts to the mouse; the other two let it through.
    enum class Kind { creator, button, label };
    MemberPermissionCell(PermissionLevel level, Kind kind, QWidget *parent)
        : QAbstractButton(parent), m_level(level), m_kind(kind)
    {
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (kind == Kind::button)
            setCursor(Qt::PointingHandCursor);
        else
            setAttribute(Qt::WA_TransparentForMouseEvents);
        setText(m_level.label());
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    // Changes the look only: the box, the darker text and the turned chevron. MemberRow calls it
    // when it opens or closes the permission menu, so the cell never decides this for itself.
    void setOpen(bool open)
    {
        m_open = open;
        update();
    }
    bool isOpen() const { return m_open; }
    Kind kind() const { return m_kind; }
    QColor textColor() const
    {
        if (m_kind != Kind::button)
            return Theme::muted();
        return m_open ? Theme::ink() : Theme::secondary();
    }
    // Text plus 10 on either side, then the extras of the kind: 6 and the chevron's box for a
    // button, the lock's box and 5 for the creator. paintEvent uses the same numbers, so the two
    // have to be changed together.
    QSize sizeHint() const override
    {
        const QFont f = labelFont();
        qreal w = 10 + textWidth(m_level.label(), f) + 10;
        if (m_kind == Kind::button)
            w += 6 + ui::Symbols::boxSide(9);
        if (m_kind == Kind::creator)
            w += ui::Symbols::boxSide(11) + 5;
        return {qCeil(w), qCeil(QFontMetricsF(f).height()) + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QFont labelFont() const
    {
        return m_kind == Kind::button ? Theme::font(13, QFont::Medium, -0.1) : Theme::font(13, QFont::Medium);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = textColor();
        qreal x = 10;
        if (m_kind == Kind::button && m_open)
            ui::Paint::card(&p, QRectF(rect()), 8, Theme::fillStrong(), Theme::border(), 1.5);
        if (m_kind == Kind::creator) {
            const qreal s = ui::Symbols::boxSide(11);
            ui::paintSymbol(&p, QRectF(x, (height() - s) / 2, s, s), QStringLiteral("lock.fill"), 11, c);
            x += s + 5;
        }
        const QFont f = labelFont();
        // The measured text width also places the chevron, 6 after the text. The text's own
        // rectangle gets 1 more than measured, so rounding doesn't shave the last character.
        const qreal tw = textWidth(m_level.label(), f);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_level.label());
        if (m_kind == Kind::button) {
            const qreal s = ui::Symbols::boxSide(9);
            const QRectF chevron(x + tw + 6, (height() - s) / 2, s, s);
            p.save();
            // Moving the origin to the chevron's centre first makes the half turn happen in place;
            // rotating around the widget's corner would throw the symbol out of view.
            p.translate(chevron.center());
            p.rotate(m_open ? 180 : 0);
            ui::paintSymbol(&p, QRectF(-s / 2, -s / 2, s, s), QStringLiteral("chevron.down"), 9, c);
            p.restore();
        }
    }
    void changeEvent(QEvent *e) override
    {
        QAbstractButton::changeEvent(e);
        if (e->type() == QEvent::LanguageChange) {
            setText(m_level.label());
            updateGeometry();
        }
    }

private:
    PermissionLevel m_level;
    Kind m_kind;
    bool m_open = false;
};

// The entry of the more popover.
class MemberRemoveEntry : public QAbstractButton
{
public:
    MemberRemoveEntry(bool teamMember, QWidget *parent) : QAbstractButton(parent), m_team(teamMember)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setText(label());
    }
    // A team member gets the "back to the team default" wording and others the "remove" wording.
    // The click ends in the same onRemove callback for both, so the receiver has to tell the two
    // cases apart.
    QString label() const { return m_team ? L("恢复团队默认") : L("移除成员"); }
    QSize sizeHint() const override
    {
        const QFont f = Theme::font(13, QFont::Medium);
        // The symbol starts at 12 and the text 7 after its box, the same offsets paintEvent uses.
        return {qCeil(12 + ui::Symbols::boxSide(13) + 7 + textWidth(label(), f) + 12),
                qCeil(QFontMetricsF(f).height()) + 16};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qreal s = ui::Symbols::boxSide(13);
        ui::paintSymbol(&p, QRectF(12, (height() - s) / 2, s, s), QStringLiteral("person.badge.minus"), 13, kRemoveRed);
        p.setFont(Theme::font(13, QFont::Medium));
        p.setPen(kRemoveRed);
        p.drawText(QRectF(12 + s + 7, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, label());
    }

private:
    bool m_team;
};

// One row of the role menu.
class RolePickRow : public ui::MenuRowButton
{
public:
    RolePickRow(const QString &label, bool selected, QWidget *parent)
        : ui::MenuRowButton(parent), m_label(label), m_selected(selected)
    {
        setText(label);
        setMouseTracking(true);
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFill(p, m_selected);
        p.setFont(Theme::font(13, QFont::Medium));
        p.setPen(Theme::ink());
        p.drawText(QRectF(12, 0, width() - 24, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
        if (m_selected) {
            const qreal s = ui::Symbols::boxSide(13);
            ui::paintSymbol(&p, QRectF(width() - 12 - s, (height() - s) / 2, s, s), QStringLiteral("checkmark"), 13,
                            Theme::accent());
        }
    }

private:
    QString m_label;
    bool m_selected;
};

} // namespace

// ---------------------------------------------------------------- RolePickerMenu

RolePickerMenu::RolePickerMenu(const std::optional<QString> &current, std::function<void(const QString &)> onPick,
                               QWidget *parent)
    : QWidget(parent), m_labels(model::RoleTag::presetLabels()), m_current(current), m_onPick(std::move(onPick))
{
    // The same size openRoleMenu hands to the FloatingMenuHandle. The list of labels may be taller
    // than that, which is why it sits in a scroll area.
    setFixedSize(MemberRow::roleMenuSize.toSize());
    auto *outer = new QVBoxLayout(this);
    // One point on each side keeps the scroll area off the card's border, which this widget paints
    // underneath.
    outer->setContentsMargins(1, 1, 1, 1);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(4, 4, 4, 4); // with the card's 1-pt edge: 5 pt
    v->setSpacing(1);
    for (int i = 0; i < m_labels.size(); ++i) {
        // A row is marked only when the current role equals its label exactly. With no role, or
        // one that isn't among the presets, no row carries the checkmark.
        auto *row = new RolePickRow(m_labels.at(i), m_current && *m_current == m_labels.at(i), content);
        connect(row, &QAbstractButton::clicked, this, [this, i] { pick(i); });
        v->addWidget(row);
        m_rows.append(row);
    }
    scroll->setWidget(content);
    // Needed a second time: QScrollArea::setWidget turns autoFillBackground on for the widget it
    // receives, which would cover the card with a flat fill.
    content->setAutoFillBackground(false);
    ui::OverlayScrollers::apply(scroll);
    outer->addWidget(scroll);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// Gives no index in two cases: the member has no role, or has one that isn't a preset label.
std::optional<int> RolePickerMenu::selectedIndex() const
{
    if (!m_current)
        return std::nullopt;
    const int i = int(m_labels.indexOf(*m_current));
    return i < 0 ? std::nullopt : std::optional<int>(i);
}

QWidget *RolePickerMenu::rowAt(int index) const
{
    // value() returns a null pointer for an index out of range, where at() would assert.
    return m_rows.value(index);
}

void RolePickerMenu::pick(int index)
{
    if (index < 0 || index >= m_labels.size() || !m_onPick)
        return;
    // The callback makes the row close this menu. Calling a local copy keeps the function object
    // alive even if the menu and its m_onPick go away during the call.
    const auto pick = m_onPick;
    pick(m_labels.at(index));
}

void RolePickerMenu::paintEvent(QPaintEvent *)
{
    paintMenuCard(this);
}

// ---------------------------------------------------------------- PermissionPickerMenu

namespace {

// Left of a permission row's texts: padding, the checkmark's column, spacing;
// right of them: padding.
constexpr qreal kPermTextLeft = 10 + 14 + 10;
constexpr qreal kPermTextRight = 10;

QFont permissionTitleFont()
{
    return Theme::font(14, QFont::Medium);
}

// Used for measuring in widthFor, descriptionLines and descriptionRect as well as for painting.
// Drawing with another font would make the lines break in other places than the ones measured.
QFont permissionDetailFont()
{
    return Theme::font(12);
}

// The text broken into lines of at most `width` (between words, or between
// any two characters where a word is longer than the line, as in Chinese).
QStringList wrappedLines(const QString &text, const QFont &font, qreal width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Each line needs its width before the next one is created, as that width decides where the
    // next line starts. createLine returns an invalid line once the text is used up. Trimming
    // drops the space left at a break.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The width of the description lines in a permission menu `menuWidth` wide
// (its rows sit 5 in from either side).
qreal permissionTextWidth(qreal menuWidth)
{
    // For a menu 300 wide: 300 - 10 for the row insets - 34 left of the text - 10 right of it =
    // 246.
    return menuWidth - 10 - kPermTextLeft - kPermTextRight;
}

} // namespace

// The width comes from the same widthFor call the menu's constructor makes, and 54 is the row
// height given to ui::MenuRows there. Three levels give 54 * 3 + 12 = 174 of height. If the
// numbers drift apart, the floating panel no longer fits the menu inside it.
QSizeF MemberRow::permissionMenuSize(const QList<PermissionLevel> &levels)
{
    return {qreal(PermissionPickerMenu::widthFor(levels)), 54.0 * levels.size() + 12};
}

// Tries widths from baseWidth upwards in steps of 2 and takes the first at which every description
// fits on two lines. If none does, the result is maxWidth and descriptionLines shortens the text
// instead. The outcome doesn't depend on the order of the levels.
int PermissionPickerMenu::widthFor(const QList<PermissionLevel> &levels)
{
    const QFont detail = permissionDetailFont();
    for (int width = baseWidth; width < maxWidth; width += 2) {
        bool fits = true;
        for (const PermissionLevel &level : levels)
            fits = fits && wrappedLines(permissionDescription(level), detail, permissionTextWidth(width)).size() <= 2;
        if (fits)
            return width;
    }
    return maxWidth;
}

PermissionPickerMenu::PermissionPickerMenu(PermissionLevel current, const QList<PermissionLevel> &permissions,
                                           std::function<void(PermissionLevel)> onPick, QWidget *parent)
    : ui::MenuRows(widthFor(permissions), 54, parent), m_current(current), m_onPick(std::move(onPick))
{
    // The levels are shown in the reverse of the order they come in: A, B, C becomes C, B, A. Row
    // indexes therefore refer to m_levels and must not be used on the caller's list.
    for (auto it = permissions.crbegin(); it != permissions.crend(); ++it)
        m_levels.append(*it);
    setFixedSize(sizeHint());
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void PermissionPickerMenu::pick(int index)
{
    if (index < 0 || index >= m_levels.size() || !m_onPick)
        return;
    // Copied for the same reason as in RolePickerMenu::pick: the call closes the menu that owns
    // m_onPick.
    const auto pick = m_onPick;
    pick(m_levels.at(index));
}

// Gives at most two lines for a row, and none for an index out of range. Painting and
// descriptionRect both rely on it, so the space reserved matches the lines drawn.
QStringList PermissionPickerMenu::descriptionLines(int index) const
{
    if (index < 0 || index >= m_levels.size())
        return {};
    const QFont detail = permissionDetailFont();
    const qreal width = permissionTextWidth(this->width());
    const QString text = permissionDescription(m_levels.at(index));
    QStringList lines = wrappedLines(text, detail, width);
    if (lines.size() > 2) {
        // From the second line on, the text is joined again and cut with an ellipsis. Lines a, b,
        // c become a and "b c", the latter elided to the line width, so the reader sees that
        // something is left out.
        const QString rest = lines.mid(1).join(QLatin1Char(' '));
        lines = {lines.first(), QFontMetricsF(detail).elidedText(rest, Qt::ElideRight, width)};
    }
    return lines;
}

// The title's line, 1 apart from the description's lines, the block centred
// in the row.
QRectF PermissionPickerMenu::descriptionRect(int index) const
{
    const QRectF r = rowRect(index);
    const QFontMetricsF tf(permissionTitleFont()), df(permissionDetailFont());
    // At least one line is counted, so a row without a description still places its title as if
    // one line followed.
    const qreal lines = qMax<qsizetype>(1, descriptionLines(index).size());
    const qreal blockH = tf.height() + 1 + lines * df.height();
    // With a row 54 high, a title of 17 and two lines of 14, the block is 17 + 1 + 28 = 46. It
    // starts 4 below the row's top and the description 22 below it.
    const qreal top = r.top() + (r.height() - blockH) / 2;
    return QRectF(r.left() + kPermTextLeft, top + tf.height() + 1, permissionTextWidth(width()), lines * df.height());
}

void PermissionPickerMenu::paintRow(QPainter &p, int index, const QRectF &r)
{
    const QFont title = permissionTitleFont();
    const QFont detail = permissionDetailFont();
    const QFontMetricsF tf(title), df(detail);
    const QRectF text = descriptionRect(index);
    // Undoes the offset descriptionRect added (title height plus 1) to get back to the top of the
    // title, so the centring is worked out in one place.
    const qreal top = text.top() - 1 - tf.height();
    if (isRowSelected(index))
        ui::paintSymbol(&p, QRectF(r.left() + 10, top + 1, 14, tf.height()), QStringLiteral("checkmark"), 12,
                        Theme::ink());
    p.setFont(title);
    p.setPen(Theme::ink());
    p.drawText(QRectF(text.left(), top, text.width(), tf.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tf.elidedText(m_levels.at(index).label(), Qt::ElideRight, text.width()));
    p.setFont(detail);
    p.setPen(Theme::muted());
    const QStringList lines = descriptionLines(index);
    // The lines are already broken, so each is drawn on its own. Letting the painter wrap the text
    // again could break it differently from what was measured.
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRectF(text.left(), text.top() + i * df.height(), text.width(), df.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
}

// ---------------------------------------------------------------- MemberRow

class MemberRowParts
{
public:
    QHBoxLayout *line = nullptr;
    media::AvatarImage *avatar = nullptr;
    MemberNameText *name = nullptr;
    MemberCapsule *role = nullptr;
    MemberCapsule *creator = nullptr;
    MemberPermissionCell *permission = nullptr;
    MemberCapsule *source = nullptr;
    ui::GhostButton *more = nullptr;
    QWidget *placeholder = nullptr;
    ui::Popover *morePopover = nullptr;
    // The entry is created by the popover's content function and its lifetime isn't the row's to
    // manage; the guarded pointer turns null once the entry is destroyed.
    QPointer<MemberRemoveEntry> moreEntry;
    QList<QWidget *> rebuilt; // everything but the avatar
};

MemberRow::MemberRow(const EffectiveProjectMember &member, int index, bool creator, bool canManageMember,
                     const QList<PermissionLevel> &assignablePermissions, bool isLast, qreal nameColumnWidth,
                     Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_nameColumnWidth(nameColumnWidth), m_callbacks(std::move(callbacks)), m_parts(new MemberRowParts)
{
    setObjectName(QStringLiteral("memberRow"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 11, 0, 11);
    v->setSpacing(0);
    m_parts->line = new QHBoxLayout;
    m_parts->line->setContentsMargins(0, 0, 0, 0);
    m_parts->line->setSpacing(0);
    v->addLayout(m_parts->line);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    // Comes last because it fills m_parts->line, which has to exist by then. No permission cell
    // exists yet, so setMember's "nothing changed" test fails and the first build takes place.
    setMember(member, index, creator, canManageMember, assignablePermissions, isLast);
}

MemberRow::~MemberRow()
{
    // The menus have to close while m_parts still exists, since closing the permission menu also
    // resets the permission cell. Deleting m_parts frees only the struct; the widgets it points to
    // are children of the row and go with it.
    closeMenus();
    delete m_parts;
}

namespace {
// Decides whether setMember may skip a rebuild. A field that the row shows but that isn't compared
// here would leave an old value on screen, so extend this together with rebuild.
bool sameEntry(const EffectiveProjectMember &a, const EffectiveProjectMember &b)
{
    return a.id == b.id && a.membership == b.membership && a.userID == b.userID && a.displayName == b.displayName
        && a.avatarPath == b.avatarPath && a.displayRoleLabel == b.displayRoleLabel
        && a.identitySubtitle == b.identitySubtitle && a.permission == b.permission && a.joinedAt == b.joinedAt
        && a.isTeamMember == b.isTeamMember && a.accessSource == b.accessSource;
}
} // namespace

// Safe to call repeatedly with the same values: the row then keeps its widgets. A missing
// permission cell marks a row that has not been built yet and forces the build. Any difference,
// even just in the index or the assignable levels, replaces the widgets and closes an open role or
// permission menu.
void MemberRow::setMember(const EffectiveProjectMember &member, int index, bool creator, bool canManageMember,
                          const QList<PermissionLevel> &assignablePermissions, bool isLast)
{
    // The row shows this already (the store changed elsewhere): it stays as
    // it is, and so does a menu open on it.
    if (m_parts->permission && sameEntry(m_member, member) && m_index == index && m_creator == creator
        && m_canManage == canManageMember && m_assignable == assignablePermissions && m_last == isLast)
        return;
    m_member = member;
    m_index = index;
    m_creator = creator;
    m_canManage = canManageMember;
    m_assignable = assignablePermissions;
    m_last = isLast;
    // The 1-pt separator lies below the content line's own padding.
    layout()->setContentsMargins(0, 11, 0, isLast ? 11 : 12);
    rebuild();
}

// Builds the line again from the stored members. The order matters: menus close first, while the
// old permission cell can still be reached, then the old widgets leave the line, then the pointers
// are cleared, and only then are new widgets added from left to right.
void MemberRow::rebuild()
{
    closeMenus();
    MemberRowParts &p = *m_parts;
    // deleteLater, not delete, because a rebuild can be set off by a click on one of these very
    // widgets, whose handler is still running. Hiding them takes them off the screen until the
    // event loop removes them.
    for (QWidget *w : std::as_const(p.rebuilt)) {
        p.line->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    p.rebuilt.clear();
    // With the widgets gone, spacers and the stretch are left over. Everything is taken off the
    // end except the first two items, the avatar and the 12 of space after it. Without this, every
    // rebuild would add another set of gaps.
    while (p.line->count() > (p.avatar ? 2 : 0)) {
        QLayoutItem *item = p.line->takeAt(p.line->count() - 1);
        delete item;
    }
    // The old widgets may live on until the event loop runs, so the pointers are cleared now.
    // Parts not created this time, such as a role chip without a role, then read as null in the
    // accessors.
    p.morePopover = nullptr;
    p.role = p.creator = p.source = nullptr;
    p.permission = nullptr;
    p.more = nullptr;
    p.placeholder = nullptr;

    const ui::AvatarColors colors = ui::avatarColorsAt(m_index);
    const QString initial = media::firstCharacter(m_member.displayName);
    // The avatar is created once and later only updated, so it keeps its place at the start of the
    // line.
    if (!p.avatar) {
        p.avatar = new media::AvatarImage(m_member.avatarPath, 32, initial, colors.background, colors.foreground, this);
        p.line->addWidget(p.avatar);
        p.line->addSpacing(12);
    } else {
        p.avatar->setPath(m_member.avatarPath);
        p.avatar->setInitial(initial);
        p.avatar->setColors(colors.background, colors.foreground);
    }
    // Widgets other than the avatar must go through this. One added straight to the line would be
    // missing from the rebuilt list and stay behind as a child of the row after the next rebuild.
    auto add = [&p](QWidget *w) {
        p.line->addWidget(w, 0, Qt::AlignVCenter);
        p.rebuilt.append(w);
    };

    p.name = new MemberNameText(this);
    p.name->setText(m_member.displayName);
    p.name->setColumnWidth(m_nameColumnWidth);
    add(p.name);
    p.line->addSpacing(12);

    const MemberCapsule::Style chipStyle{Theme::font(12, QFont::Medium, -0.1),
                                         m_member.displayRoleLabel ? Palette::secondary : Palette::muted,
                                         QString(), false};
    // Captured by value below, so the chip's text function depends neither on the row nor on
    // m_member, which changes with the next setMember.
    const std::optional<QString> roleLabel = m_member.displayRoleLabel;
    // Someone who may manage the member always gets a clickable chip, with a "set role" text if
    // there is no role. Others see a plain chip, and only when a role exists.
    if (m_canManage) {
        p.role = new MemberCapsule([roleLabel] { return roleLabel.value_or(L("设职位")); }, chipStyle, true, this);
        // Works as a toggle. A press on the chip while the menu is open can dismiss the menu first
        // and reset m_showRole, so the click that follows would open it again; isClosingClick
        // holds that back.
        connect(p.role, &QAbstractButton::clicked, this, [this] {
            if (m_showRole)
                closeRoleMenu();
            else if (!ui::FloatingMenuHandle::isClosingClick(ui::globalFrame(m_parts->role)))
                openRoleMenu();
        });
    } else if (roleLabel) {
        p.role = new MemberCapsule([roleLabel] { return *roleLabel; }, chipStyle, false, this);
    }
    if (p.role) {
        add(p.role);
        p.line->addSpacing(10);
    }
    if (m_creator) {
        p.creator = new MemberCapsule([] { return L("创建者"); },
                                      {Theme::font(12, QFont::Medium), Palette::muted,
                                       QStringLiteral("checkmark.shield.fill"), false},
                                      false, this);
        add(p.creator);
    }
    // The stretch takes up the spare width and pushes the permission and what follows it to the
    // right edge. The fixed 8 keeps a gap when there is no spare width.
    p.line->addStretch(1);
    p.line->addSpacing(8);

    using Kind = MemberPermissionCell::Kind;
    // Being the creator comes before the right to manage: the creator's level shows the lock and
    // opens no menu even when m_canManage is set.
    const Kind kind = m_creator ? Kind::creator : m_canManage ? Kind::button : Kind::label;
    p.permission = new MemberPermissionCell(m_member.permission, kind, this);
    if (kind == Kind::button) {
        connect(p.permission, &QAbstractButton::clicked, this, [this] {
            if (m_showPerm)
                closePermissionMenu();
            else if (!ui::FloatingMenuHandle::isClosingClick(ui::globalFrame(m_parts->permission)))
                openPermissionMenu();
        });
    }
    add(p.permission);
    if (!m_creator && m_member.isTeamMember) {
        // The badge tells whether the level comes from the team default or was set for this
        // project alone. It is left out for the creator and for people who aren't in the team.
        const bool team = m_member.accessSource == AccessSource::team;
        p.line->addSpacing(8);
        p.source = new MemberCapsule([team] { return team ? L("团队默认") : L("单独设置"); },
                                     {Theme::font(11, QFont::Medium), Palette::muted, QString(), true}, false, this);
        add(p.source);
    }
    if (m_canManage) {
        p.line->addSpacing(8);
        p.more = new ui::GhostButton(this);
        p.more->setObjectName(QStringLiteral("memberMore"));
        // Transparent rather than hidden when the pointer is elsewhere, so the button keeps its
        // room and the row doesn't shift on hover. m_hover keeps it visible when a rebuild happens
        // under the pointer.
        p.more->setSymbol(QStringLiteral("ellipsis"), 14, m_hover ? Theme::secondary() : QColor(Qt::transparent));
        p.more->setFixedSize(28, 28);
        add(p.more);
        const bool team = m_member.isTeamMember;
        // The popover's functions run later than this method, so they reach the row through a
        // guarded pointer and do nothing to it once it is gone.
        QPointer<MemberRow> self(this);
        p.morePopover = new ui::Popover(p.more, ui::Popover::Edge::Bottom, ui::Popover::Alignment::Trailing,
                                        [self, team]() -> QWidget * {
                                            auto *entry = new MemberRemoveEntry(team, nullptr);
                                            if (self)
                                                self->m_parts->moreEntry = entry;
                                            QObject::connect(entry, &QAbstractButton::clicked, entry, [self] {
                                                if (!self)
                                                    return;
                                                // The popover closes before the callback runs,
                                                // because onRemove may lead to a rebuild that
                                                // replaces the button the popover belongs to.
                                                if (self->m_parts->morePopover)
                                                    self->m_parts->morePopover->setPresented(false);
                                                if (self->m_callbacks.onRemove)
                                                    self->m_callbacks.onRemove();
                                            });
                                            return entry;
                                        });
        connect(p.more, &QAbstractButton::clicked, this, [this] { openMore(); });
    } else {
        p.placeholder = new QWidget(this);
        // 36 is the 8 of spacing plus the 28-wide button of a manageable row, so the permissions
        // line up whether or not a row has the button.
        p.placeholder->setFixedSize(36, 1);
        add(p.placeholder);
    }
    update();
    // Sent on every rebuild, even if the name is the same. During construction nobody outside can
    // be connected yet, so the owner has to read nameWidth() itself for a new row.
    emit nameWidthChanged();
}

qreal MemberRow::nameWidth() const
{
    return m_parts->name ? m_parts->name->naturalWidth() : 0;
}

// Changes the name widget without a rebuild, so open menus stay open. The width is also stored
// because the next rebuild creates a new name widget that needs it.
void MemberRow::setNameColumnWidth(qreal width)
{
    m_nameColumnWidth = width;
    if (m_parts->name)
        m_parts->name->setColumnWidth(width);
}

media::AvatarImage *MemberRow::avatar() const { return m_parts->avatar; }
QWidget *MemberRow::nameView() const { return m_parts->name; }
// Null when the chip is only a label; roleChip() returns it in both cases.
QAbstractButton *MemberRow::roleButton() const { return m_canManage ? m_parts->role : nullptr; }
QWidget *MemberRow::roleChip() const { return m_parts->role; }
QWidget *MemberRow::creatorBadge() const { return m_parts->creator; }
// Null for the creator and for rows that can't be managed. openPermissionMenu uses this as its
// test of whether a menu may open; permissionCell() returns the widget whatever its kind.
QAbstractButton *MemberRow::permissionButton() const
{
    return m_parts->permission && m_parts->permission->kind() == MemberPermissionCell::Kind::button ? m_parts->permission
                                                                                                    : nullptr;
}
QWidget *MemberRow::permissionCell() const { return m_parts->permission; }
QWidget *MemberRow::sourceBadge() const { return m_parts->source; }
QAbstractButton *MemberRow::moreButton() const { return m_parts->more; }
QAbstractButton *MemberRow::moreEntry() const { return m_parts->moreEntry; }

ui::FloatingMenuHandle *MemberRow::roleMenuHandle() const { return m_roleMenu; }
ui::FloatingMenuHandle *MemberRow::permissionMenuHandle() const { return m_permMenu; }

bool MemberRow::isMoreOpen() const
{
    return m_parts->morePopover && m_parts->morePopover->isPresented();
}

void MemberRow::openMore()
{
    if (m_parts->morePopover)
        m_parts->morePopover->setPresented(true);
}

// Does nothing harmful when no menu is open. The handle is released with deleteLater because the
// call can come from a pick inside the menu, while its click is still being handled.
void MemberRow::closeRoleMenu()
{
    m_showRole = false;
    if (m_roleMenu) {
        m_roleMenu->close(false);
        m_roleMenu->deleteLater();
    }
    m_roleMenu = nullptr;
}

void MemberRow::closePermissionMenu()
{
    m_showPerm = false;
    if (m_permMenu) {
        m_permMenu->close(false);
        m_permMenu->deleteLater();
    }
    m_permMenu = nullptr;
    if (m_parts && m_parts->permission)
        m_parts->permission->setOpen(false);
}

void MemberRow::closeMenus()
{
    closeRoleMenu();
    closePermissionMenu();
}

// Closes both menus first, so the role and permission menus aren't open together and an old handle
// isn't overwritten. Without a chip or the right to manage it stops there.
void MemberRow::openRoleMenu()
{
    closePermissionMenu();
    closeRoleMenu();
    if (!m_parts->role || !m_canManage)
        return;
    m_showRole = true;
    QPointer<MemberRow> self(this);
    auto *menu = new RolePickerMenu(m_member.displayRoleLabel, [self](const QString &label) {
        if (self)
            self->rolePicked(label);
    });
    m_roleMenu = new ui::FloatingMenuHandle(menu, ui::globalFrame(m_parts->role), roleMenuSize, 6, 32, false, false,
                                            [self] {
                                                if (!self)
                                                    return;
                                                self->m_showRole = false;
                                                if (self->m_roleMenu)
                                                    self->m_roleMenu->deleteLater();
                                                self->m_roleMenu = nullptr;
                                            });
    addMenuShadows(m_roleMenu);
}

void MemberRow::openPermissionMenu()
{
    closeRoleMenu();
    closePermissionMenu();
    // Checked after the closing calls, so a row whose permission can't be changed still ends up
    // with its menus closed.
    if (!permissionButton())
        return;
    m_showPerm = true;
    m_parts->permission->setOpen(true);
    QPointer<MemberRow> self(this);
    auto *menu = new PermissionPickerMenu(m_member.permission, m_assignable, [self](PermissionLevel level) {
        if (self)
            self->permissionPicked(level);
    });
    m_permMenu = new ui::FloatingMenuHandle(menu, ui::globalFrame(m_parts->permission),
                                            permissionMenuSize(m_assignable), 6, 32, false, false, [self] {
                                                if (!self)
                                                    return;
                                                self->m_showPerm = false;
                                                if (self->m_permMenu)
                                                    self->m_permMenu->deleteLater();
                                                self->m_permMenu = nullptr;
                                                if (self->m_parts->permission)
                                                    self->m_parts->permission->setOpen(false);
                                            });
    addMenuShadows(m_permMenu);
}

// Closes the menu before calling out, since the callback may change the store and so rebuild or
// remove this row. Nothing of the row is used after the callback, and it should stay that way.
void MemberRow::rolePicked(const QString &label)
{
    closeRoleMenu();
    if (m_callbacks.onRole)
        m_callbacks.onRole(label);
}

// Same order as rolePicked: close the menu, which also resets the permission cell, then report the
// level.
void MemberRow::permissionPicked(PermissionLevel level)
{
    closePermissionMenu();
    if (m_callbacks.onPermission)
        m_callbacks.onPermission(level);
}

void MemberRow::paintEvent(QPaintEvent *)
{
    if (m_last)
        return;
    // Fills the lowest point of the row, the one setMember adds to the bottom margin (12 instead
    // of 11) for rows other than the last.
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), Theme::divider());
}

void MemberRow::enterEvent(QEnterEvent *)
{
    // Remembered as well as applied, because rebuild creates a new button and needs to know
    // whether to show its symbol.
    m_hover = true;
    if (m_parts->more)
        m_parts->more->setSymbol(QStringLiteral("ellipsis"), 14, Palette::secondary);
}

void MemberRow::leaveEvent(QEvent *)
{
    m_hover = false;
    if (m_parts->more)
        m_parts->more->setSymbol(QStringLiteral("ellipsis"), 14, QColor(Qt::transparent));
}

// The menus are placed in global coordinates and created without this row as parent, so hiding the
// row doesn't take them along; they have to be closed here.
void MemberRow::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    closeMenus();
}

void MemberRow::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Goes straight to rebuild, since setMember would see unchanged data and return early. It also
    // closes an open role or permission menu and announces the name width again.
    if (e->type() == QEvent::LanguageChange)
        rebuild();
}

} // namespace members

#include "moc_MemberRow.cpp"
