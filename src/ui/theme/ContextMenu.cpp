/*
 * Shows a menu of actions, dividers and submenus in floating panels, opened at a point, beside an
 * anchor or by a right press on a view. A panel turns pointer movement into a highlighted row and
 * reports it to the controller, which opens or closes the one submenu beside it. Releasing the
 * left button on an action row first closes the menus through a callback and then runs the action.
 * The controller holds a handle for the root panel and one for the submenu, and opening a new menu
 * closes the old ones first.
 */
#include "ui/theme/ContextMenu.h"

#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

namespace ui {

namespace {
// These sizes drive rowRect and the painting, but contentSize writes the inset, padding and dot
// room as plain numbers. Change both together, or rows will no longer fit the panel.
constexpr qreal kInset = 5;
constexpr qreal kRowHeight = 28;
constexpr qreal kDividerHeight = 9;
constexpr qreal kRowPadding = 10;
constexpr qreal kDot = 7;
constexpr qreal kSpacing = 8;

QFont titleFont() { return Theme::font(14, QFont::Normal); }
} // namespace

// --- entries ------------------------------------------------------------------

MenuEntry MenuEntry::makeAction(const QString &title, std::function<void()> action,
                                      std::optional<QColor> dot, bool destructive)
{
    MenuEntry e;
    e.title = title;
    e.action = std::move(action);
    e.dot = dot;
    e.destructive = destructive;
    e.kind = Kind::Action;
    return e;
}

// The entry gets no action of its own: mouseReleaseEvent ignores clicks on it, and hovering is
// what opens its submenu.
MenuEntry MenuEntry::makeSubmenu(const QString &title, const QList<MenuEntry> &entries,
                                       std::optional<QColor> dot)
{
    MenuEntry e;
    e.title = title;
    e.submenu = entries;
    e.dot = dot;
    e.kind = Kind::Submenu;
    return e;
}

MenuEntry MenuEntry::makeDivider()
{
    MenuEntry e;
    e.kind = Kind::Divider;
    return e;
}

// --- panel --------------------------------------------------------------------

ContextMenuPanel::ContextMenuPanel(
    const QList<MenuEntry> &entries, std::function<void()> onAction,
    std::function<void(const MenuEntry &, const QRectF &)> onHover, QWidget *parent)
    : QWidget(parent)
    , m_entries(entries)
    , m_onAction(std::move(onAction))
    , m_onHover(std::move(onHover))
{
    // Without tracking, move events would arrive only while a button is held, and rows would not
    // highlight on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    const QSizeF s = contentSize(entries);
    setFixedSize(qCeil(s.width()), qCeil(s.height()));
}

// Static, so a size can be had before a panel exists. Three rows and one divider are 10 + 84 + 9 =
// 103 high. A widest title of 120.3 gives 121 + 58 = 179, or 195 once a row has a dot; a title of
// 100 gives 158, which is raised to the minimum of 168.
QSizeF ContextMenuPanel::contentSize(const QList<MenuEntry> &entries)
{
    const QFontMetricsF fm(titleFont());
    qreal widest = 0;
    int rows = 0, dividers = 0;
    bool anyDot = false, anySub = false;
    for (const MenuEntry &e : entries) {
        if (e.kind == MenuEntry::Kind::Divider) {
            ++dividers;
            continue;
        }
        ++rows;
        widest = std::max(widest, fm.horizontalAdvance(e.title));
        anyDot = anyDot || e.dot.has_value();
        anySub = anySub || e.kind == MenuEntry::Kind::Submenu;
    }
    qreal w = qCeil(widest) + 20 + 10 + 28;
    if (anyDot)
        w += 16;
    if (anySub)
        w += 14;
    w = std::max<qreal>(w, 168);
    const qreal h = 10 + kRowHeight * rows + kDividerHeight * dividers;
    return QSizeF(w, h);
}

// Adds up the heights of the entries above the index, since dividers are lower than rows. With a
// row, a divider and a row, the tops are 5, 33 and 42. An index outside the list gives an empty
// rectangle, which contains no point.
QRectF ContextMenuPanel::rowRect(int index) const
{
    qreal y = kInset;
    for (int i = 0; i < m_entries.size(); ++i) {
        const bool divider = m_entries[i].kind == MenuEntry::Kind::Divider;
        const qreal h = divider ? kDividerHeight : kRowHeight;
        if (i == index)
            return QRectF(kInset, y, width() - 2 * kInset, h);
        y += h;
    }
    return QRectF();
}

// Returns -1 in the inset around the rows. Neighbours share an edge that QRectF counts as inside
// both, so a point on it belongs to the upper one. Dividers are found too, and the callers sort
// them out.
int ContextMenuPanel::rowAt(const QPointF &pos) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (rowRect(i).contains(pos))
            return i;
    return -1;
}

void ContextMenuPanel::enterRow(int index)
{
    const MenuEntry &e = m_entries[index];
    m_hovered = e.id;
    update();
    if (m_onHover) {
        const QRectF local = rowRect(index);
        const QRectF global(QPointF(mapToGlobal(local.topLeft().toPoint())), local.size());
        // The callback gets a copy, so the entry stays valid whatever the callback does to the
        // panel.
        const MenuEntry copy = e;
        m_onHover(copy, global);
    }
}

// Two states are kept apart: m_pointerRow is the row under the pointer, with dividers and inset as
// -1, while m_hovered is the highlighted entry. The callback runs only on entering a row, so
// crossing a divider leaves an open submenu alone.
void ContextMenuPanel::mouseMoveEvent(QMouseEvent *event)
{
    int row = rowAt(event->position());
    if (row >= 0 && m_entries[row].kind == MenuEntry::Kind::Divider)
        row = -1;
    if (row == m_pointerRow)
        return;
    const int old = m_pointerRow;
    m_pointerRow = row;
    if (old >= 0 && m_hovered == m_entries[old].id
        && m_entries[old].kind != MenuEntry::Kind::Submenu) {
        // A submenu row stays highlighted while the pointer travels into its submenu.
        m_hovered.reset();
        update();
    }
    if (row >= 0)
        enterRow(row);
}

// Same rule as in mouseMoveEvent: a submenu row keeps its highlight. Resetting m_pointerRow lets
// the same row count as newly entered when the pointer comes back.
void ContextMenuPanel::leaveEvent(QEvent *)
{
    const int old = m_pointerRow;
    m_pointerRow = -1;
    if (old >= 0 && m_hovered == m_entries[old].id
        && m_entries[old].kind != MenuEntry::Kind::Submenu) {
        m_hovered.reset();
        update();
    }
}

void ContextMenuPanel::mousePressEvent(QMouseEvent *event)
{
    // An ignored press would travel on to the parent widget.
    event->accept();
}

void ContextMenuPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(event->position());
    if (row < 0 || m_entries[row].kind != MenuEntry::Kind::Action)
        return;
    // Closing the menu may delete this panel later; keep what we need.
    const std::function<void()> action = m_entries[row].action;
    const std::function<void()> onAction = m_onAction;
    // The menu closes before the action runs, so an action that opens a dialog or another menu
    // does not find this one still on screen.
    if (onAction)
        onAction();
    if (action)
        action();
}

void ContextMenuPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    Paint::card(&p, QRectF(rect()), 10, Theme::card(), Theme::border(), 0.5);

    bool anyDot = false;
    for (const MenuEntry &e : m_entries)
        anyDot = anyDot || (e.kind != MenuEntry::Kind::Divider && e.dot);
    Q_UNUSED(anyDot);

    const QFont font = titleFont();
    const QFontMetricsF fm(font);
    for (int i = 0; i < m_entries.size(); ++i) {
        const MenuEntry &e = m_entries[i];
        const QRectF r = rowRect(i);
        if (e.kind == MenuEntry::Kind::Divider) {
            // The line sits in the middle of the 9 high divider, with 4 above and 4 below.
            p.fillRect(QRectF(r.left() + 6, r.top() + 4, r.width() - 12, 1), Theme::divider());
            continue;
        }
        if (m_hovered == e.id) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::fill());
            p.drawPath(Paint::roundedRect(r, 6));
        }
        // In a panel 168 wide a row spans 5 to 163 and its text 15 to 153. A dot moves the start
        // of that row's text to 30; rows without a dot keep theirs at 15.
        qreal x = r.left() + kRowPadding;
        if (e.dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(*e.dot);
            p.drawEllipse(QRectF(x, r.center().y() - kDot / 2, kDot, kDot));
            x += kDot + kSpacing;
        }
        qreal right = r.right() - kRowPadding;
        if (e.kind == MenuEntry::Kind::Submenu) {
            const qreal side = Symbols::boxSide(11);
            Symbols::paint(&p, QRectF(right - side, r.center().y() - side / 2, side, side),
                              QStringLiteral("chevron.right"), 11, Theme::muted());
            right -= side + kSpacing;
        }
        p.setFont(font);
        p.setPen(e.destructive ? Theme::danger() : Theme::ink());
        // The lower bound of 0 guards against a negative width when dot and chevron use up the
        // row.
        const QRectF textRect(x, r.top(), std::max<qreal>(0, right - x), r.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(e.title, Qt::ElideNone, textRect.width()));
    }
}

// --- controller ---------------------------------------------------------------

ContextMenuController::ContextMenuController(QObject *parent) : QObject(parent) {}

// Closes the panels while the members are still alive, so that no menu outlives its controller.
ContextMenuController::~ContextMenuController()
{
    closeAll();
}

static void setMenuShadows(FloatingMenuHandle *h)
{
    if (!h || !h->panel())
        return;
    h->panel()->setCardShadows({{QColor(0, 0, 0, 26), 12, QPointF(0, 8)},
                                {QColor(0, 0, 0, 13), 1.5, QPointF(0, 1)}},
                               10);
}

// An empty list still closes the menu on screen. The anchor has no size, so the menu is placed
// relative to the point itself.
void ContextMenuController::show(const QList<MenuEntry> &entries, const QPointF &point)
{
    closeAll();
    if (entries.isEmpty())
        return;
    open(entries, QRectF(point, QSizeF(0, 0)), 2, false);
}

// An anchor that is zero in all four values counts as no anchor, and nothing opens. The old menu
// is closed before any of the checks, so each early return leaves no menu on screen.
void ContextMenuController::show(const QList<MenuEntry> &entries, const QRectF &anchor,
                                    bool above)
{
    closeAll();
    if (entries.isEmpty() || (anchor.x() == 0 && anchor.y() == 0 && anchor.width() == 0
                              && anchor.height() == 0))
        return;
    // The second click on the menu's button: its press closed the menu.
    if (FloatingMenuHandle::isClosingClick(anchor))
        return;
    open(entries, anchor, 8, above);
}

void ContextMenuController::open(const QList<MenuEntry> &entries, const QRectF &anchor,
                                    qreal gap, bool above)
{
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        // Bring the application forward: activate the window under the anchor.
        const auto tops = QApplication::topLevelWidgets();
        // Only the first visible top-level window that meets the anchor is activated.
        for (QWidget *w : tops)
            if (w->isVisible() && w->windowType() == Qt::Window
                && FloatingMenuHandle::meets(QRectF(w->frameGeometry()), anchor)) {
                w->activateWindow();
                break;
            }
    }
    // The callbacks are kept by the panel and the handle and may run later, so they reach the
    // controller through a guarded pointer that turns null when it is destroyed.
    QPointer<ContextMenuController> self(this);
    const QSizeF size = menuSize(entries);
    auto *panel = new ContextMenuPanel(
        entries, [self] { if (self) self->closeAll(); },
        [self](const MenuEntry &e, const QRectF &row) { if (self) self->hover(e, row); });
    m_root = std::make_unique<FloatingMenuHandle>(panel, anchor, size, gap, 32, above, false,
                                                     [self] { if (self) self->closeAll(); });
    setMenuShadows(m_root.get());
    // The frame is looked up at each call rather than stored, because submenus come and go while
    // the root stays open.
    m_root->setPassthroughFrames([self] {
        if (self && self->m_sub)
            return QList<QRectF>{self->m_sub->visibleFrame()};
        return QList<QRectF>();
    });
}

// Called by the root panel when the pointer enters a row. Entering the row that owns the open
// submenu again changes nothing, so it does not flicker; any other row closes it first. For a root
// panel 168 wide at x 100, the row ends at 263 and the anchor lies at 273, 5 beyond the panel's
// edge.
void ContextMenuController::hover(const MenuEntry &entry, const QRectF &rowFrame)
{
    if (entry.kind != MenuEntry::Kind::Submenu) {
        closeSubmenu();
        return;
    }
    if (m_subOwner == entry.id)
        return;
    closeSubmenu();
    // Must follow closeSubmenu, which resets the owner.
    m_subOwner = entry.id;
    QPointer<ContextMenuController> self(this);
    const QSizeF size = menuSize(entry.submenu);
    // The submenu panel gets no hover callback, so menus go one level deep: a submenu entry inside
    // it highlights but opens nothing.
    auto *panel = new ContextMenuPanel(entry.submenu, [self] { if (self) self->closeAll(); },
                                          nullptr);
    // 10 pt right of the row, top 5 pt above the row's top: with the panel's
    // 5-pt inset the first row sits level with the hovered one.
    const QRectF anchor(QPointF(rowFrame.right() + 10, rowFrame.top() - 5), QSizeF(0, 0));
    m_sub = std::make_unique<FloatingMenuHandle>(panel, anchor, size, 0, 32, false, false,
                                                    [self] { if (self) self->closeSubmenu(); });
    setMenuShadows(m_sub.get());
    m_sub->setPassthroughFrames([self] {
        if (self && self->m_root)
            return QList<QRectF>{self->m_root->visibleFrame()};
        return QList<QRectF>();
    });
}

void ContextMenuController::closeSubmenu()
{
    if (m_sub) {
        // The handle is moved out before closing, so a call back into this method during the close
        // finds m_sub empty and does not close it twice. The local then destroys it.
        auto sub = std::move(m_sub);
        sub->close(false);
    }
    m_subOwner.reset();
}

// The submenu goes first, then the root, which is moved out of its member for the same reason as
// in closeSubmenu. With nothing open the call does no harm.
void ContextMenuController::closeAll()
{
    closeSubmenu();
    if (m_root) {
        auto root = std::move(m_root);
        root->close(false);
    }
}

// --- right-click catcher ------------------------------------------------------

namespace {
// Watches one view and opens the menu on a right press. It is a child of the view and owns the
// controller, so both go when the view is destroyed.
class RightClickCatcher : public QObject
{
public:
    RightClickCatcher(QWidget *view, std::function<QList<MenuEntry>()> entries)
        : QObject(view), m_entries(std::move(entries)), m_controller(new ContextMenuController(this))
    {
        view->installEventFilter(this);
        // With this policy Qt delivers right presses to the view itself and does not hand the menu
        // request to its parent.
        view->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    ContextMenuController *controller() const { return m_controller; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() != Qt::RightButton)
                return false;
            // The list is built anew at each press, so the menu shows the state of the moment. An
            // empty list opens nothing, yet the press is still swallowed.
            const QList<MenuEntry> entries = m_entries ? m_entries() : QList<MenuEntry>();
            if (!entries.isEmpty())
                m_controller->show(entries, me->globalPosition());
            return true; // the right press is not passed on
        }
        case QEvent::ContextMenu:
            return true; // never the platform's own menu
        // The menu floats apart from the view, so it has to be closed when the view is hidden.
        // Returning false lets the view handle the event as usual.
        case QEvent::Hide:
            m_controller->closeAll();
            return false;
        default:
            return false;
        }
    }

private:
    std::function<QList<MenuEntry>()> m_entries;
    ContextMenuController *m_controller;
};
} // namespace

// The returned controller belongs to the view through the catcher, so the caller must not delete
// it or use it after the view is gone. A second call on the same view adds another catcher; its
// filter was installed later, so it runs first and takes the right press.
ContextMenuController *ContextMenu::attach(QWidget *view,
                                                 std::function<QList<MenuEntry>()> entries)
{
    auto *catcher = new RightClickCatcher(view, std::move(entries));
    return catcher->controller();
}

} // namespace ui

#include "moc_ContextMenu.cpp"
