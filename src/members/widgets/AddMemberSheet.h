#pragma once

// The add-collaborator sheet: the other person's registered e-mail address
// or nickname, an optional crew role and one of the levels the opener
// allows ("添加" hands them to MembershipSync::addMember). A successful add
// closes the sheet; a failure keeps it open with everything typed and a red
// line under the form. Shown in an in-window sheet by the members view and
// by the project sheet.
//
//   new AddMemberSheet(ctx, project, allowed);          // closes its own sheet
//   new AddMemberSheet(ctx, project, allowed, onClose); // or asks its opener

#include "cloudsync/SyncContext.h"
#include "model/PermissionLevel.h"
#include "ui/controls/SegmentedBar.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
namespace model { class Project; }
namespace ui { class ComboField; class DialogPrimaryButton; class TextField; }

namespace members {

class AddMemberController;

// The segmented level choice (highest level on the left).
class PermissionSegments : public ui::SegmentedBar
{
    Q_OBJECT
public:
    PermissionSegments(const QList<model::PermissionLevel> &levels, QWidget *parent = nullptr);
    void setSelected(model::PermissionLevel level);
    model::PermissionLevel selected() const { return m_selected; }
    QList<model::PermissionLevel> shown() const { return m_levels; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(model::PermissionLevel level);

protected:
    QStringList segmentLabels() const override;
    int selectedSegment() const override { return int(m_levels.indexOf(m_selected)); }
    void segmentClicked(int index) override;

private:
    QList<model::PermissionLevel> m_levels;
    model::PermissionLevel m_selected;
};

class AddMemberSheet : public QWidget
{
    Q_OBJECT
public:
    // onClose: how the sheet closes (none: it closes its own in-window sheet).
    AddMemberSheet(cloudsync::SyncContext ctx, model::Project *project,
                   QList<model::PermissionLevel> allowedPermissions, std::function<void()> onClose = {},
                   QWidget *parent = nullptr);

    AddMemberController *controller() const { return m_controller; }
    ui::TextField *accountField() const { return m_account; }
    ui::ComboField *roleField() const { return m_role; }
    PermissionSegments *segments() const { return m_segments; }
    ui::DialogPrimaryButton *addButton() const { return m_add; }
    QString errorText() const;
    QString descriptionText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    void refresh();
    void close();

    AddMemberController *m_controller;
    std::function<void()> m_onClose;
    ui::TextField *m_account = nullptr;
    ui::ComboField *m_role = nullptr;
    PermissionSegments *m_segments = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_error = nullptr;
    ui::DialogPrimaryButton *m_add = nullptr;
};

} // namespace members
