#pragma once

// The batch actions on the checked shots of a project, behind the floating
// batch bar: a status for all, tags added or removed, move to the front, the
// end or before a shot number, duplicate here, copy into another project,
// delete, and "完成". It holds the set of checked shot ids, the manage mode
// and the current shot for the shot area, and the bar's notice.
//
// Every action works on selectedShots(): the checked shots the project still
// has, in list order; the count counts those only. When some of them are
// hidden by the shot area's filter, the notice says how many.

#include "shots/columns/ShotBatchOperations.h"

#include "backend/SyncStatus.h"
#include "model/PermissionLevel.h"
#include "model/ShotStatus.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

#include "model/Project.h"
#include "model/Shot.h"

namespace shots::columns {

class ShotFilterController;

// One row of the move and copy menus.
struct BatchMenuRow
{
    QString title;
    std::function<void()> action; // none for a submenu
    QList<BatchMenuRow> submenu;
    bool isSubmenu() const { return !submenu.isEmpty(); }
};

class ShotBatchController : public QObject
{
    Q_OBJECT
public:
    ShotBatchController(model::Project *project, ShotBatchOperations *operations, QObject *parent = nullptr);
    ~ShotBatchController() override;

    model::Project *project() const { return m_project; }
    void setProject(model::Project *project);

    // ---- what the shot area owns
    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(const QSet<QUuid> &selection);
    void toggleChecked(const QUuid &shotId);
    bool isManageMode() const { return m_manageMode; }
    void setManageMode(bool on);
    model::Shot *currentShot() const { return m_currentShot; }
    void setCurrentShot(model::Shot *shot);

    // ---- rights and hooks
    void setRights(bool canEdit, bool canStatus);
    bool canEdit() const { return m_canEdit; }
    bool canStatus() const { return m_canStatus; }
    // Rights from a permission level (canEdit for canEdit and projectAdmin,
    // canStatus for every level but viewOnly).
    void setPermission(model::PermissionLevel level);
    // Called instead of an action the user may not perform.
    void setOnDenied(std::function<void()> onDenied) { m_onDenied = std::move(onDenied); }
    // The signed-in user's id (copy targets), none when nobody is signed in.
    void setUserId(std::function<std::optional<QString>()> userId) { m_userId = std::move(userId); }
    // The shot area's filter: tells which checked shots the list hides.
    void setFilter(ShotFilterController *filter);
    // Where a notice goes that the bar cannot show because it is not on
    // screen (a delete empties the selection; a copy may end after "完成"):
    // the window's toast through the sync status (the shared one when null).
    void setSyncStatus(backend::SyncStatus *status) { m_status = status; }

    // ---- derived, computed at each call
    QList<model::Shot *> selectedShots() const;
    // The checked shots that still exist.
    qint64 count() const { return selectedShots().size(); }
    // "已选 %lld 项".
    QString countText() const;
    // One status shared by every checked shot; none when mixed or none.
    std::optional<model::ShotStatus> commonStatus() const;
    // Checked shots the filter hides now.
    qint64 hiddenCount(const QList<model::Shot *> &shots) const;

    // ---- the bar's actions
    void applyStatus(model::ShotStatus status);
    void applyTags(const QStringList &adding, const QStringList &removing);
    void deleteSelected();
    void done();

    // ---- move and copy menus
    QList<BatchMenuRow> moveMenuEntries();
    QList<BatchMenuRow> copyMenuEntries();
    void moveSelected(const ShotMoveTarget &target);
    // The projects the user may copy into: not this one, editable by the
    // user (by the project's members list or through the user's team),
    // most recently updated first (all of them; the menu offers 20).
    QList<model::Project *> copyTargets() const;
    static constexpr int maxCopyTargets = 20;
    void duplicateHere();
    void copySelected(model::Project *target);

    // ---- move-to dialog
    bool isMoveToShown() const { return m_showMoveTo; }
    void setMoveToShown(bool shown);
    const QString &moveToText() const { return m_moveToText; }
    void setMoveToText(const QString &text);
    bool moveToError() const { return m_moveToError; }
    void openMoveTo();
    // The typed number's target (shots::editing::moveTargetForNumber); the
    // error line when it names no shot.
    void confirmMoveTo();

    // ---- notice
    // The notice shown, in the interface language of the moment (a
    // language chosen while it shows rewords it); none when none shows.
    std::optional<QString> notice() const;
    void showNotice(const QString &text);
    // A notice worded anew each time it is read.
    void showNotice(std::function<QString()> wording);
    static constexpr int noticeMs = 2500;

    // ---- tags popover
    bool isTagsShown() const { return m_showTags; }
    void setTagsShown(bool shown);

Q_SIGNALS:
    void selectionChanged();
    void manageModeChanged();
    void currentShotChanged();
    void noticeChanged();
    // Every notice, also one the bar cannot show because it went away
    // (a delete empties the selection).
    void noticePosted(const QString &text);
    void moveToChanged();
    void tagsShownChanged();
    void rightsChanged();
    // The project's shots changed (at most once per event-loop turn): the
    // count and the common status may differ.
    void shotsChanged();

private:
    bool deny();
    // Whether an action needing `right` is refused (the user lost it since
    // the bar offered the action); the user is told so.
    bool refuses(bool right);
    void watch();
    QString withHidden(const QString &text, qint64 hidden) const;

    QPointer<model::Project> m_project;
    ShotBatchOperations *m_operations;
    QPointer<ShotFilterController> m_filter;
    QPointer<backend::SyncStatus> m_status;
    QSet<QUuid> m_selection;
    bool m_manageMode = false;
    QPointer<model::Shot> m_currentShot;
    bool m_canEdit = true;
    bool m_canStatus = true;
    std::function<void()> m_onDenied;
    std::function<std::optional<QString>()> m_userId;
    bool m_showMoveTo = false;
    QString m_moveToText;
    bool m_moveToError = false;
    bool m_showTags = false;
    // Words the notice each time it is read; none: no notice.
    std::function<QString()> m_notice;
    quint64 m_noticeGeneration = 0;
    bool m_shotsChangedScheduled = false;
    QList<QMetaObject::Connection> m_watch;
};

} // namespace shots::columns
