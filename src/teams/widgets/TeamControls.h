#pragma once

// The small controls of the team sheets.
//
// TeamRoleDropdown: a team role with a chevron ("compact" in member rows,
//   "large" in the add row); pressed, it hands its frame in the sheet to the
//   sheet, which opens the sheet's one role menu beside it.
// TeamRolePicker: the menu's content, "管理员" and "成员" (ownership moves
//   only by transfer), 128 pt wide, 79 pt high.
// TeamRoleMenuLayer: the layer over the whole sheet while a menu is open;
//   a click anywhere outside the picker only closes the menu.
// TeamMemberMoreButton: the "…" of a member row; its popover holds
//   "转让所有权" (owner only) and "移除成员", whose actions run after the
//   popover has closed.
// TeamChoiceRow: one permission choice of the create-team sheet.
// TeamAvatarPicker: the 72-pt avatar circle of the create-team sheet.
// TeamPermissionOptions: the three permission options of the settings.

#include "model/PermissionLevel.h"
#include "model/TeamRole.h"
#include "ui/controls/ClickArea.h"
#include "ui/controls/HoverButton.h"
#include "ui/controls/MenuRows.h"
#include "ui/controls/SegmentedBar.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
namespace media { class AvatarImage; }
namespace model { class TeamMember; }
namespace ui { class Popover; }

namespace teams {

class TeamMembersController;

class TeamRoleDropdown : public ui::HoverButton
{
    Q_OBJECT
public:
    enum class Size { compact, large };
    TeamRoleDropdown(const QString &id, model::TeamRole selection, Size size, QWidget *sheet,
                     std::function<void(const QRectF &)> onOpen, QWidget *parent = nullptr);
    QString id() const { return m_id; }
    model::TeamRole selection() const { return m_selection; }
    void setSelection(model::TeamRole role);
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    Size dropdownSize() const { return m_size; }
    // The frame in the sheet's coordinates, as last reported.
    QRectF frameInSheet() const;
    QColor backgroundColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_id;
    model::TeamRole m_selection;
    Size m_size;
    QPointer<QWidget> m_sheet;
    bool m_open = false;
};

class TeamRolePicker : public ui::MenuRows
{
    Q_OBJECT
public:
    TeamRolePicker(QList<model::TeamRole> options, model::TeamRole selection,
                   std::function<void(model::TeamRole)> onSelect, QWidget *parent = nullptr);
    QList<model::TeamRole> options() const { return m_options; }
    std::optional<int> selectedIndex() const;
    void pick(int index) override;

protected:
    int rowCount() const override { return int(m_options.size()); }
    bool isRowSelected(int index) const override { return m_options.at(index) == m_selection; }
    void paintRow(QPainter &p, int index, const QRectF &row) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    QList<model::TeamRole> m_options;
    model::TeamRole m_selection;
    std::function<void(model::TeamRole)> m_onSelect;
};

class TeamRoleMenuLayer : public QWidget
{
    Q_OBJECT
public:
    TeamRoleMenuLayer(TeamMembersController *controller, QWidget *sheet);
    // Shows the controller's open menu (or hides the layer).
    void sync();
    TeamRolePicker *picker() const { return m_picker; }

protected:
    void mousePressEvent(QMouseEvent *) override;

private:
    QPointer<TeamMembersController> m_controller;
    TeamRolePicker *m_picker = nullptr;
    QString m_shownId;
};

class TeamMemberMoreButton : public ui::HoverButton
{
    Q_OBJECT
public:
    TeamMemberMoreButton(bool canTransferOwnership, std::function<void()> onTransferOwnership,
                         std::function<void()> onRemove, QWidget *parent = nullptr);
    ~TeamMemberMoreButton() override;
    bool isMenuOpen() const;
    void setMenuOpen(bool open);
    // The entries of the open menu (transfer first when offered).
    QList<QAbstractButton *> entries() const;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_canTransfer;
    std::function<void()> m_onTransfer;
    std::function<void()> m_onRemove;
    ui::Popover *m_popover = nullptr;
    QPointer<QWidget> m_menu;
};

enum class TeamChoiceRowPosition { first, middle, last };

class TeamChoiceRow : public ui::HoverButton
{
    Q_OBJECT
public:
    TeamChoiceRow(const QString &titleKey, const QString &subtitleKey, model::PermissionLevel value,
                  TeamChoiceRowPosition position, QWidget *parent = nullptr);
    model::PermissionLevel value() const { return m_value; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The fill drawn now (clear unless hovered and not selected).
    QColor backgroundColor() const;
    QSize sizeHint() const override;
    int heightForWidth(int w) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_title;
    QString m_subtitle;
    model::PermissionLevel m_value;
    TeamChoiceRowPosition m_position;
    bool m_selected = false;
};

class TeamAvatarPicker : public ui::ClickArea
{
    Q_OBJECT
public:
    explicit TeamAvatarPicker(QWidget *parent = nullptr);
    void setPreview(const QImage &image);
    const QImage &preview() const { return m_preview; }
    bool isDropTargeted() const { return m_dropTargeted; }
    void setDropHandler(std::function<bool(const QList<QUrl> &)> handler) { m_onDrop = std::move(handler); }
    QSize sizeHint() const override { return {72, 72}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void dragEnterEvent(QDragEnterEvent *) override;
    void dragLeaveEvent(QDragLeaveEvent *) override;
    void dropEvent(QDropEvent *) override;

private:
    QImage m_preview;
    bool m_dropTargeted = false;
    std::function<bool(const QList<QUrl> &)> m_onDrop;
};

class TeamPermissionOptions : public ui::SegmentedBar
{
    Q_OBJECT
public:
    explicit TeamPermissionOptions(QWidget *parent = nullptr);
    static QList<model::PermissionLevel> options();
    void setSelected(model::PermissionLevel level);
    model::PermissionLevel selected() const { return m_selected; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(model::PermissionLevel level);

protected:
    QStringList segmentLabels() const override;
    int selectedSegment() const override { return int(options().indexOf(m_selected)); }
    void segmentClicked(int index) override;

private:
    model::PermissionLevel m_selected;
};

// One member of the team members sheet: avatar, name (with the owner's
// badge), contact and crew role, and the trailing controls the viewer's
// role allows. Rebuilt in place when the member or the viewer changes.
class TeamMemberRowView : public QWidget
{
    Q_OBJECT
public:
    TeamMemberRowView(TeamMembersController *controller, model::TeamMember *member, QWidget *sheet,
                      QWidget *parent = nullptr);
    model::TeamMember *member() const;
    void setSeparator(bool separator);
    // Shows the member and the controls as they stand now.
    void refresh();

    media::AvatarImage *avatar() const { return m_avatar; }
    QLabel *nameLabel() const { return m_name; }
    QWidget *ownerBadge() const { return m_badge; }
    QLabel *contactLabel() const { return m_contact; }
    QLabel *crewRoleLabel() const { return m_crewRole; }
    TeamRoleDropdown *dropdown() const { return m_dropdown; }
    TeamMemberMoreButton *moreButton() const { return m_more; }
    QLabel *roleText() const { return m_roleText; }
    QWidget *placeholder() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<TeamMembersController> m_controller;
    QPointer<model::TeamMember> m_member;
    QPointer<QWidget> m_sheet;
    bool m_separator = false;
    media::AvatarImage *m_avatar = nullptr;
    QWidget *m_text = nullptr;
    QLabel *m_name = nullptr;
    QWidget *m_badge = nullptr;
    QLabel *m_contact = nullptr;
    QLabel *m_crewRole = nullptr;
    QWidget *m_trailing = nullptr;
    TeamRoleDropdown *m_dropdown = nullptr;
    TeamMemberMoreButton *m_more = nullptr;
    bool m_moreTransfer = false;
    QLabel *m_roleText = nullptr;
    QWidget *m_placeholder = nullptr;
};

} // namespace teams
