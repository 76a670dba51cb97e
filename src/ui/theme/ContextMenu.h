#pragma once

// The application's own context and button menus: a rounded card of rows in a
// floating panel, with coloured dots, destructive rows in the danger colour and
// one level of submenus that open on hover.
//
//   auto *menu = new ContextMenuController(this);
//   menu->show({MenuEntry::action(L("重命名"), [=] { ... }),
//               MenuEntry::divider(),
//               MenuEntry::action(L("删除"), [=] { ... }, std::nullopt, true)},
//              QCursor::pos());
//
//   ContextMenu::attach(view, [=] { return entriesFor(view); }); // right click

#include <QColor>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace ui {

class FloatingMenuHandle;

struct MenuEntry
{
    enum class Kind { Action, Submenu, Divider };

    QUuid id = QUuid::createUuid();
    QString title;
    std::optional<QColor> dot;
    bool destructive = false;
    Kind kind = Kind::Action;
    std::function<void()> action;    // Kind::Action
    QList<MenuEntry> submenu;     // Kind::Submenu

    static MenuEntry makeAction(const QString &title, std::function<void()> action,
                                   std::optional<QColor> dot = std::nullopt,
                                   bool destructive = false);
    static MenuEntry makeSubmenu(const QString &title, const QList<MenuEntry> &entries,
                                    std::optional<QColor> dot = std::nullopt);
    static MenuEntry makeDivider();
};

// One level of the menu. Fixed size: contentSize(entries).
class ContextMenuPanel : public QWidget
{
    Q_OBJECT
public:
    ContextMenuPanel(const QList<MenuEntry> &entries, std::function<void()> onAction,
                        std::function<void(const MenuEntry &, const QRectF &)> onHover,
                        QWidget *parent = nullptr);

    // Width and height in points of a panel showing these entries.
    static QSizeF contentSize(const QList<MenuEntry> &entries);

    std::optional<QUuid> hovered() const { return m_hovered; }
    // Row rectangle (local coordinates) of the entry at `index`.
    QRectF rowRect(int index) const;
    const QList<MenuEntry> &entries() const { return m_entries; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    int rowAt(const QPointF &pos) const;
    void enterRow(int index);

    QList<MenuEntry> m_entries;
    std::function<void()> m_onAction;
    std::function<void(const MenuEntry &, const QRectF &)> m_onHover;
    std::optional<QUuid> m_hovered;
    int m_pointerRow = -1;
};

class ContextMenuController : public QObject
{
    Q_OBJECT
public:
    explicit ContextMenuController(QObject *parent = nullptr);
    ~ContextMenuController() override;

    // Opens the menu with its top-left corner 2 pt below `point` (global).
    void show(const QList<MenuEntry> &entries, const QPointF &point);
    // Opens the menu 8 pt beside `anchor` (global); above it when `above`.
    // Nothing opens for an empty rectangle at the origin.
    void show(const QList<MenuEntry> &entries, const QRectF &anchor, bool above);
    // The pointer entered a root row (rowFrame global).
    void hover(const MenuEntry &entry, const QRectF &rowFrame);
    void closeSubmenu();
    void closeAll();

    FloatingMenuHandle *root() const { return m_root.get(); }
    FloatingMenuHandle *sub() const { return m_sub.get(); }
    std::optional<QUuid> subOwner() const { return m_subOwner; }

    static QSizeF menuSize(const QList<MenuEntry> &entries)
    {
        return ContextMenuPanel::contentSize(entries);
    }

private:
    void open(const QList<MenuEntry> &entries, const QRectF &anchor, qreal gap, bool above);
    std::unique_ptr<FloatingMenuHandle> m_root;
    std::unique_ptr<FloatingMenuHandle> m_sub;
    std::optional<QUuid> m_subOwner;
};

namespace ContextMenu {
// Attaches a right-click menu to `view`: a right mouse press asks `entries`
// and, when the list is not empty, opens it at the pointer. Left clicks and
// everything else reach the view. Closes the menu when the view hides or goes
// away. Returns the controller (owned by the view).
ContextMenuController *attach(QWidget *view, std::function<QList<MenuEntry>()> entries);
} // namespace ContextMenu

} // namespace ui
