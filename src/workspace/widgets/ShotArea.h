#pragma once

// The workspace of one open project inside the main window: the header row
// (the mode tabs with their sliding pill and, in table mode, "加镜头"), the
// view of the current mode (the shot table, the card board, the schedule,
// the call sheet, the idea board), the toolbar of the shot list (筛选, 选择,
// 列) over the top-trailing corner in table and board mode, the batch bar of
// the table's select mode, and the area's alerts and sheets. State and rules
// live in ShotAreaController.
//
// The main window builds one per open project:
//
//   auto *area = new workspace::ShotArea({.project = p, .context = store,
//       .mode = modeBinding, .selectedShot = selectionBinding, .sidebarVisible = true,
//       .onOpenComments = ..., .onExportFiltered = ...}, services, parent);
//
// and calls modeDidChange() / selectedShotDidChange() when it changes them
// itself. The table widget is made by the factory set with setTableFactory()
// (the native table); without one a simple list of the shots stands in.

#include "workspace/ShotAreaController.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;

namespace shots::board { class ShotBoard; }
namespace ui { class GhostButton; class MessageAlert; class Popover; class Sheet; }

namespace workspace {

class ModeTabBar;

class ShotArea : public QWidget
{
    Q_OBJECT
public:
    // The batch bar's card stands this far above the bottom of the shot list.
    static constexpr int batchBarBottomGap = 32;

    // Builds the table view of table mode for an area.
    using TableFactory = std::function<QWidget *(ShotAreaController *area, QWidget *parent)>;
    static void setTableFactory(TableFactory factory);
    // Builds the idea board's web view of idea-board mode (project id in
    // lower case, the session's tokens or empty texts); without one the mode
    // shows the page colour.
    using IdeaBoardFactory = std::function<QWidget *(const QString &projectId, const QString &accessToken,
                                                     const QString &refreshToken, QWidget *parent)>;
    static void setIdeaBoardFactory(IdeaBoardFactory factory);

    ShotArea(ShotAreaController::Params params, ShotAreaController::Services services = {},
             QWidget *parent = nullptr);
    ~ShotArea() override;

    ShotAreaController *controller() const { return m_controller.get(); }
    void modeDidChange() { m_controller->modeDidChange(); }
    void selectedShotDidChange() { m_controller->selectedShotDidChange(); }
    void setSidebarVisible(bool visible) { m_controller->setSidebarVisible(visible); }

    // Parts (tests).
    ModeTabBar *tabBar() const { return m_tabs; }
    QWidget *header() const { return m_header; }
    QWidget *addShotButton() const { return m_addShot; }
    QWidget *toolbar() const { return m_toolbar; }
    ui::GhostButton *filterButton() const { return m_filterButton; }
    ui::GhostButton *selectButton() const { return m_selectButton; }
    ui::GhostButton *columnsButton() const { return m_columnsButton; }
    QWidget *modeView() const { return m_modeView; }
    QWidget *tableFrame() const { return m_tableFrame; }
    shots::board::ShotBoard *board() const;
    QWidget *batchBar() const { return m_batchBar; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void buildToolbar();
    void buildAlerts();
    void rebuildModeView();
    void placeOverlays();
    void syncHeader();
    void syncToolbar();
    void syncBatchBar();
    void fitHeader();

    std::unique_ptr<ShotAreaController> m_controller;
    QWidget *m_header = nullptr;
    ModeTabBar *m_tabs = nullptr;
    QWidget *m_addShot = nullptr;
    QWidget *m_toolbar = nullptr;
    // The widths of the tabs and the toolbar the header was last fitted to.
    QSize m_fittedWidths{-1, -1};
    bool m_refitQueued = false;
    ui::GhostButton *m_filterButton = nullptr;
    ui::GhostButton *m_selectButton = nullptr;
    ui::GhostButton *m_columnsButton = nullptr;
    ui::Popover *m_filterPopover = nullptr;
    ui::Popover *m_columnsPopover = nullptr;
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_modeView;
    QPointer<QWidget> m_tableFrame;
    QPointer<QWidget> m_batchBar;
    ui::Sheet *m_noPermission = nullptr;
    ui::Sheet *m_lightbox = nullptr;
    ui::Sheet *m_deleteColumn = nullptr;
    ui::Sheet *m_optionsEditor = nullptr;
    ui::MessageAlert *m_pasteError = nullptr;
    bool m_pasteErrorFromFiles = false; // the paste alert's title: images from files
    std::function<QString()> m_pasteErrorWording; // the paste alert's message, in the language of the moment
    ui::MessageAlert *m_columnError = nullptr;
    std::optional<AuthoringMode> m_builtMode;
};

// The five mode tabs on a rounded bar with a pill behind the current one
// that slides to a newly chosen tab.
class ModeTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit ModeTabBar(ShotAreaController *area, QWidget *parent = nullptr);
    QRectF tabRect(int index) const;
    QRectF pillRect() const { return m_pill; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int indexOf(AuthoringMode mode) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void follow(bool animated);

    QPointer<ShotAreaController> m_area;
    QRectF m_pill;
    QVariantAnimation *m_anim = nullptr;
};

// Where the export dialog of the card image opens: a save dialog over the
// active window, one at a time. Installed once by the shot area.
void installCardExportDialog();

} // namespace workspace
