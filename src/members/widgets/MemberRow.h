#pragma once

// One line of a project's member list: avatar, name, crew role, the
// creator's badge, the permission (where the access comes from, for members
// of the project's team) and the "more" control. For a member the signed-in
// user may manage, the role and the permission are buttons that open a
// floating menu right below them (RolePickerMenu: the preset crew roles;
// PermissionPickerMenu: the levels the caller allows, highest first); the
// more control opens a popover with one entry that removes the member
// ("恢复团队默认" for a member of the project's team). The row changes no
// data: each choice goes to one of its three callbacks, after the menu it
// came from has closed. The row does not change its own display afterwards;
// a new role or level shows when the caller passes a changed member.
//
// All rows of a list agree on one name column: each row reports the width
// of its name (at most 150, nameWidth()), the list gives the largest back
// to every row (setNameColumnWidth()).

#include "members/MemberRules.h"
#include "ui/controls/MenuRows.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;

namespace media { class AvatarImage; }
namespace ui { class FloatingMenuHandle; class Popover; }

namespace members {

class MemberRowParts;

class MemberRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal maxNameWidth = 150;
    static constexpr QSizeF roleMenuSize{156, 292};
    // 54 x n + 12 for n levels, as wide as PermissionPickerMenu::widthFor() those levels.
    static QSizeF permissionMenuSize(const QList<model::PermissionLevel> &levels);

    struct Callbacks
    {
        std::function<void(model::PermissionLevel)> onPermission;
        std::function<void(const QString &)> onRole;
        std::function<void()> onRemove;
    };

    MemberRow(const EffectiveProjectMember &member, int index, bool creator, bool canManageMember,
              const QList<model::PermissionLevel> &assignablePermissions, bool isLast, qreal nameColumnWidth,
              Callbacks callbacks, QWidget *parent = nullptr);
    ~MemberRow() override;

    // A changed member (or its place in the list): updated in place.
    void setMember(const EffectiveProjectMember &member, int index, bool creator, bool canManageMember,
                   const QList<model::PermissionLevel> &assignablePermissions, bool isLast);
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    const EffectiveProjectMember &member() const { return m_member; }
    bool isCreator() const { return m_creator; }
    bool canManage() const { return m_canManage; }
    bool isLast() const { return m_last; }

    // The width of the name text, at most 150.
    qreal nameWidth() const;
    void setNameColumnWidth(qreal width);
    qreal nameColumnWidth() const { return m_nameColumnWidth; }

    // The controls (null where the row has none).
    media::AvatarImage *avatar() const;
    QWidget *nameView() const;
    QAbstractButton *roleButton() const;
    QWidget *roleChip() const;          // the chip shown, button or not
    QWidget *creatorBadge() const;
    QAbstractButton *permissionButton() const;
    QWidget *permissionCell() const;    // the label or button shown
    QWidget *sourceBadge() const;
    QAbstractButton *moreButton() const;
    bool isHovered() const { return m_hover; }

    // The menus.
    void openRoleMenu();
    void openPermissionMenu();
    void closeMenus();
    bool isRoleMenuOpen() const { return m_showRole; }
    bool isPermissionMenuOpen() const { return m_showPerm; }
    bool isMoreOpen() const;
    ui::FloatingMenuHandle *roleMenuHandle() const;
    ui::FloatingMenuHandle *permissionMenuHandle() const;
    void openMore();
    // The entry of the more popover.
    QAbstractButton *moreEntry() const;

Q_SIGNALS:
    void nameWidthChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void hideEvent(QHideEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void rebuild();
    void closeRoleMenu();
    void closePermissionMenu();
    void rolePicked(const QString &label);
    void permissionPicked(model::PermissionLevel level);

    EffectiveProjectMember m_member;
    int m_index = 0;
    bool m_creator = false;
    bool m_canManage = false;
    QList<model::PermissionLevel> m_assignable;
    bool m_last = false;
    qreal m_nameColumnWidth = 0;
    Callbacks m_callbacks;
    bool m_hover = false;
    bool m_showRole = false;
    bool m_showPerm = false;
    QPointer<ui::FloatingMenuHandle> m_roleMenu;
    QPointer<ui::FloatingMenuHandle> m_permMenu;
    MemberRowParts *m_parts = nullptr;
};

// The content of the role menu: one row per preset crew role (25), 34 pt
// each, in a 156 x 292 card that scrolls; a checkmark on the current label.
class RolePickerMenu : public QWidget
{
    Q_OBJECT
public:
    RolePickerMenu(const std::optional<QString> &current, std::function<void(const QString &)> onPick,
                   QWidget *parent = nullptr);
    QStringList labels() const { return m_labels; }
    std::optional<int> selectedIndex() const;
    QWidget *rowAt(int index) const;
    void pick(int index);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QStringList m_labels;
    std::optional<QString> m_current;
    std::function<void(const QString &)> m_onPick;
    QList<QWidget *> m_rows;
};

// The content of the permission menu: one row per level, highest first,
// 54 pt each (label and description), a checkmark on the current level. A
// description goes on over a second line where one is too short for it; the
// menu is 198 wide, wider where a description (a long translation) would
// not fit in two lines.
class PermissionPickerMenu : public ui::MenuRows
{
    Q_OBJECT
public:
    static constexpr int baseWidth = 198;
    static constexpr int maxWidth = 320;

    PermissionPickerMenu(model::PermissionLevel current, const QList<model::PermissionLevel> &permissions,
                         std::function<void(model::PermissionLevel)> onPick, QWidget *parent = nullptr);
    // The menu's width for these levels in the interface language.
    static int widthFor(const QList<model::PermissionLevel> &levels);
    // The levels as listed (highest first).
    QList<model::PermissionLevel> listed() const { return m_levels; }
    // The lines of a row's description as drawn (at most two, the second
    // cut short with an ellipsis only where even the widest menu is too
    // narrow), and the rectangle they take.
    QStringList descriptionLines(int index) const;
    QRectF descriptionRect(int index) const;
    void pick(int index) override;

protected:
    int rowCount() const override { return int(m_levels.size()); }
    bool isRowSelected(int index) const override { return m_levels.at(index) == m_current; }
    void paintRow(QPainter &p, int index, const QRectF &row) override;

private:
    model::PermissionLevel m_current;
    QList<model::PermissionLevel> m_levels;
    std::function<void(model::PermissionLevel)> m_onPick;
};

} // namespace members
