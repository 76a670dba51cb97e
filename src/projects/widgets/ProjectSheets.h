#pragma once

// The project sheets the main window opens, thin views over their
// controllers in src/projects:
// - NewProjectSheet (ProjectSheetController): a new project, the edit form
//   of one (tabs "项目信息" and "权限"), or its permission form.
// - ProjectTeamTransferSheet (TeamTransferController): moves a personal
//   project into one of the user's teams.
// - JoinProjectSheet (JoinProjectController): joins a project or a team by
//   a pasted invite link or token.
// The project info card is in ProjectInfoCard.h.
//
// The storyboard import sheet that "导入分镜表" opens comes from the export
// screens: the application registers its builder once
// (NewProjectSheet::setStoryboardImportSheet); without one the entry is not
// shown.

#include "projects/JoinProjectController.h"
#include "projects/ProjectSheetController.h"
#include "projects/TeamTransferController.h"
#include "ui/controls/SegmentedBar.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
namespace model { class Project; class Team; }
namespace ui {
class DateField; class DialogPrimaryButton; class GhostButton; class MessageAlert; class Sheet; class SettingsButton;
class TextField;
}

namespace projects {

class RatioPicker;
class SegmentedPicker;
class VisibilityChooser;

class NewProjectSheet : public QWidget
{
    Q_OBJECT
public:
    using Row = exporting::StoryboardTableImport::Row;
    // Builds the storyboard import sheet: it calls onImport with the rows the
    // user confirmed and the base name of the file they were read from (empty
    // for a pasted table), and closes itself.
    using StoryboardImportSheetFactory =
        std::function<QWidget *(std::function<void(const QList<Row> &, const QString &fileName)> onImport)>;
    static void setStoryboardImportSheet(StoryboardImportSheetFactory factory);
    static bool hasStoryboardImportSheet();

    NewProjectSheet(ProjectSheetController::Services services, model::Project *editing, bool startOnPermission,
                    std::function<void(model::Project *)> onCreated, QWidget *parent = nullptr);

    ProjectSheetController *controller() const { return m_controller; }
    ui::TextField *nameField() const { return m_name; }
    ui::TextField *clientField() const { return m_client; }
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *sampleButton() const { return m_sample; }
    QAbstractButton *importButton() const { return m_import; }
    SegmentedPicker *typePicker() const { return m_typePicker; }
    SegmentedPicker *tabBar() const { return m_tabs; }
    RatioPicker *ratioPicker() const { return m_ratio; }
    ui::DateField *dateField() const { return m_dateField; }
    QWidget *infoForm() const { return m_info; }
    QWidget *permissionContent() const;
    VisibilityChooser *visibilityChooser() const { return m_chooser; }
    QLabel *importSummary() const { return m_summary; }
    ui::MessageAlert *saveAlert() const { return m_alert; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;

private:
    QWidget *buildInfoForm();
    QWidget *buildPermissionContent();
    void refresh();
    void retranslate();

    ProjectSheetController *m_controller;
    cloudsync::SyncContext m_ctx;
    QLabel *m_title = nullptr;
    SegmentedPicker *m_tabs = nullptr;
    QWidget *m_info = nullptr;
    QScrollArea *m_permission = nullptr;
    VisibilityChooser *m_chooser = nullptr;
    ui::TextField *m_name = nullptr;
    ui::TextField *m_client = nullptr;
    QAbstractButton *m_sample = nullptr;
    QAbstractButton *m_import = nullptr;
    QLabel *m_summary = nullptr;
    SegmentedPicker *m_typePicker = nullptr;
    RatioPicker *m_ratio = nullptr;
    ui::DateField *m_dateField = nullptr;
    ui::GhostButton *m_cancel = nullptr; // draws its own label: set with setLabel()
    QAbstractButton *m_save = nullptr;
    ui::MessageAlert *m_alert = nullptr;
    ui::Sheet *m_importSheet = nullptr;
    ui::Sheet *m_addSpecifiedSheet = nullptr;
    QList<QLabel *> m_groupLabels;
};

// The segmented choice of the project sheet (the type and the tabs).
class SegmentedPicker : public ui::SegmentedBar
{
    Q_OBJECT
public:
    SegmentedPicker(std::function<QStringList()> labels, QWidget *parent = nullptr);
    int selected() const { return m_selected; }
    void setSelected(int index);
    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(int index);

protected:
    QStringList segmentLabels() const override { return m_labels(); }
    int selectedSegment() const override { return m_selected; }
    void segmentClicked(int index) override;

private:
    std::function<QStringList()> m_labels;
    int m_selected = 0;
};

// One choice of the visibility chooser.
class VisibilityRow : public QAbstractButton
{
    Q_OBJECT
public:
    VisibilityRow(std::function<QString()> title, std::function<QString()> sub, bool showDivider,
                  QWidget *parent = nullptr);
    void setSelected(bool on);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hover; }
    QColor backgroundColor() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    std::function<QString()> m_title;
    std::function<QString()> m_sub;
    bool m_showDivider;
    bool m_selected = false;
    bool m_hover = false;
};

// "团队可见" / "私密" and, while private, the specified members.
class VisibilityChooser : public QWidget
{
    Q_OBJECT
public:
    VisibilityChooser(ProjectSheetController *controller, QWidget *parent = nullptr);
    VisibilityRow *teamRow() const { return m_team; }
    VisibilityRow *privateRow() const { return m_private; }
    QWidget *specifiedRow() const { return m_specified; }
    QLabel *heading() const { return m_heading; }
    void refresh();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ProjectSheetController *m_controller;
    QLabel *m_heading;
    QWidget *m_box;
    VisibilityRow *m_team;
    VisibilityRow *m_private;
    QWidget *m_specified;
};

class ProjectTeamTransferSheet : public QWidget
{
    Q_OBJECT
public:
    ProjectTeamTransferSheet(cloudsync::SyncContext ctx, model::Project *project, QList<model::Team *> teams,
                             TeamTransferController::Callbacks callbacks, QWidget *parent = nullptr);
    TeamTransferController *controller() const { return m_controller; }
    QList<QAbstractButton *> teamRows() const { return m_rows; }
    // Null while no team is listed.
    QAbstractButton *confirmButton() const;
    // Null while teams are listed.
    QAbstractButton *createTeamButton() const;
    QLabel *errorLabel() const { return m_error; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    void refresh();
    void syncTeams();

    TeamTransferController *m_controller;
    QWidget *m_header = nullptr;
    QWidget *m_emptyBlock = nullptr;
    QWidget *m_listBlock = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QAbstractButton *> m_rows;
    QAbstractButton *m_cancel = nullptr;
    ui::DialogPrimaryButton *m_confirm = nullptr;
    QAbstractButton *m_create = nullptr;
    QLabel *m_error = nullptr;
};

class JoinProjectSheet : public QWidget
{
    Q_OBJECT
public:
    JoinProjectSheet(cloudsync::SyncContext ctx, const QString &initialLink, JoinProjectController::Callbacks callbacks,
                     QWidget *parent = nullptr);
    JoinProjectController *controller() const { return m_controller; }
    QWidget *linkField() const;
    QAbstractButton *joinButton() const;
    QAbstractButton *pasteButton() const { return m_paste; }
    QAbstractButton *clearButton() const { return m_clear; }
    QString feedbackText() const;
    QSize sizeHint() const override;

    // The clipboard's text for "粘贴" (tests replace it; none: no text).
    static void setClipboardReader(std::function<std::optional<QString>()> reader);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    JoinProjectController *m_controller;
    class LinkEditor *m_link = nullptr;
    QAbstractButton *m_paste = nullptr;
    QAbstractButton *m_clear = nullptr;
    ui::DialogPrimaryButton *m_join = nullptr;
    QWidget *m_feedback = nullptr;
};

} // namespace projects
