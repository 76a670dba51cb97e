#pragma once

// The share and deliver sheet of a project ("分享 / 交付", 460 x 700): the
// four export rows, the two PDF options, the public read-only link and the
// invite link for those who manage links, the client-review row, and the
// progress pill / toast over the top. State and rules live in its
// ShareSheetController; the sheet shows them and forwards clicks.
//
//   new ShareSheet(project, scopeShots, services);   // scopeShots: none = every shot
//
// The client-review sheet belongs to another library: the application
// installs a factory for it (setReviewSheetFactory); without one the
// "打开" button is disabled.

#include "export/ShareSheetController.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace model { class Project; class Shot; }
namespace ui { class Sheet; class SettingsButton; class SettingsGroup; class SettingsRow; class SettingsToggle; class SheetHeader; }

namespace exporting {

class LinkBox;
class ShareToast;

class ShareSheet : public QWidget
{
    Q_OBJECT
public:
    ShareSheet(model::Project *project, std::optional<QList<model::Shot *>> scopeShots,
               ShareSheetServices services = {}, QWidget *parent = nullptr);
    ~ShareSheet() override;

    using ReviewSheetFactory = std::function<QWidget *(model::Project *)>;
    static void setReviewSheetFactory(ReviewSheetFactory factory);

    ShareSheetController *controller() const { return m_controller; }
    model::Project *project() const;
    // The number of shots an export covers.
    int scopeCount() const;
    bool isFiltered() const;
    QSize sizeHint() const override { return {460, 700}; }

    // Pieces tests look at.
    QWidget *exportRow(int index) const;
    QWidget *exportRows() const { return m_rows; }
    QWidget *linkGroup() const { return m_publicHolder; }
    QWidget *inviteGroup() const { return m_inviteHolder; }
    ui::SettingsToggle *publicToggle() const { return m_publicToggle; }
    ui::SettingsButton *inviteButton() const { return m_inviteButton; }
    ui::SettingsButton *reviewButton() const { return m_reviewButton; }
    QWidget *overlay() const;
    QString exportGroupTitle() const;
    // The title of an export row (0-3).
    QString exportRowTitle(int index) const;
    ui::SettingsGroup *optionsGroup() const { return m_optionsGroup; }
    ui::SettingsGroup *publicGroup() const { return m_publicGroup; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void retranslate();
    void refresh();

    ShareSheetController *m_controller;
    ui::SheetHeader *m_header = nullptr;
    ui::SettingsGroup *m_exportGroup = nullptr;
    ui::SettingsGroup *m_optionsGroup = nullptr;
    ui::SettingsRow *m_progressRow = nullptr;
    ui::SettingsRow *m_allRefsRow = nullptr;
    ui::SettingsRow *m_reviewRow = nullptr;
    ui::SettingsRow *m_inviteRow = nullptr;
    QLabel *m_exportTitle = nullptr;
    QWidget *m_rows = nullptr;
    QList<QWidget *> m_rowButtons;
    ui::SettingsGroup *m_publicGroup = nullptr;
    QWidget *m_publicHolder = nullptr;
    QWidget *m_inviteHolder = nullptr;
    ui::SettingsRow *m_publicRow = nullptr;
    ui::SettingsToggle *m_publicToggle = nullptr;
    QWidget *m_publicBox = nullptr;
    LinkBox *m_publicLink = nullptr;
    ui::SettingsButton *m_publicCopy = nullptr;
    ui::SettingsGroup *m_inviteGroup = nullptr;
    ui::SettingsButton *m_inviteButton = nullptr;
    LinkBox *m_inviteLink = nullptr;
    ui::SettingsButton *m_reviewButton = nullptr;
    ShareToast *m_toast = nullptr;
    ui::Sheet *m_reviewSheet = nullptr;
    bool m_loadedLinks = false;
};

} // namespace exporting
