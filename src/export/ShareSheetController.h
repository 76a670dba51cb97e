#pragma once

// The state and rules of a project's share sheet ("分享 / 交付"): the four
// exports, the two stored PDF options, the progress pill and the toast, the
// user's permission, the public read-only link and the view-only invite
// link, and the client review.
//
// Exports:
// - long image: the pill "长图" while it is made, then the save dialog;
// - storyboard PDF: the save dialog first, then the pill "PDF 分镜表" while
//   the PDF is written straight to the chosen place;
// - shooting-plan PDF: the save dialog, then the plan of the whole project;
// - CSV: the bytes at once, then the save dialog.
// Each takes its shots when it starts (the filtered scope, else the
// project's ordered shots) and works on a copy of their values. The pill
// stays while any export runs; the export rows are disabled meanwhile. A
// failure shows a toast for 2.2 s: "长图生成失败，请重试", "PDF 生成失败，请重试",
// "拍摄计划 PDF 生成失败，请重试", or, when the chosen file could not be
// written, what failed ("文件没有保存：磁盘空间不足", "…没有写入权限",
// "…文件正被占用"); a chosen place that is no regular file (a folder, a
// device, a socket) is refused with "文件没有保存：目标不是普通文件，没有覆盖它"
// before anything is made. An export outlives the sheet: a task that
// ends after the sheet closed still saves its file and touches nothing of
// the sheet, and a place chosen in a save dialog that stayed open while
// the sheet closed still gets its file.
//
// Links are shown to the project's owner and project admins only
// (canManageLinks: the owner, else the permission loaded from the backend,
// else the local membership rule); the backend is the guard, this is the
// courtesy. The public link is loaded when the link block shows, switched
// by the switch (busy while a request runs; its answer is the state shown,
// also over a reading that was under way), copied on demand (and read again
// then: a link switched off elsewhere meanwhile shows off, and the toast
// says the copy will not open); every click
// on "复制链接" creates a new view-only invite valid for 7 days and copies it.

#include "cloudsync/SyncContext.h"
#include "export/ExportSnapshot.h"
#include "export/SaveFile.h"
#include "model/PermissionLevel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace foundation { class Settings; }
namespace model { class Project; class Shot; }

namespace exporting {

struct ShareSheetServices
{
    cloudsync::SyncContext sync;
    std::optional<QString> userId;                       // the signed-in user (none: signed out)
    foundation::Settings *settings = nullptr;            // null: the shared settings
    std::function<void(const QString &)> copyText;       // null: the system clipboard
    // Records a link this application copied, so the window never offers
    // to join by it (set by the main window).
    std::function<void(const QString &)> markInviteLinkHandled;
    // The shooting-plan PDF of the whole project at the chosen path; false
    // when it could not be made or written. Null: the schedule's own.
    std::function<WriteResult(model::Project *, const QString &)> savePlanPdf;
    std::function<QDateTime()> clock;                    // null: now
    // Tells a failure of an export that ended after the sheet closed (the
    // wording is read anew on a language change). Null: it is told nowhere.
    std::function<void(std::function<QString()>)> notify;
};

class ShareSheetController : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *includeProgressKey = "kv.pdfIncludeProgress";
    static constexpr const char *allRefsKey = "kv.pdfAllRefs";
    static constexpr int toastMilliseconds = 2200;
    static constexpr int copiedMilliseconds = 2000;

    // scopeShots: the filtered shots to export (none: every shot).
    ShareSheetController(model::Project *project, std::optional<QList<model::Shot *>> scopeShots,
                         ShareSheetServices services = {}, QObject *parent = nullptr);
    ~ShareSheetController() override;

    model::Project *project() const;
    bool isFiltered() const { return m_filtered; }
    // "筛选结果" or "全部".
    QString scopeLabel() const;
    // The shots an export covers now (deleted ones left out).
    QList<model::Shot *> exportShots() const;
    // "导出 · %@ %lld 个镜头".
    QString exportGroupTitle() const;

    // ---- options (stored at once, for every project)
    bool pdfIncludeProgress() const;
    void setPdfIncludeProgress(bool on);
    bool pdfAllRefs() const;
    void setPdfAllRefs(bool on);

    // ---- transient state
    // The label of the running export ("长图", "PDF 分镜表") in the interface
    // language of the moment, empty when none.
    QString exporting() const;
    bool isExporting() const { return !m_running.isEmpty(); }
    // "正在生成%@…请勿关闭窗口" for the running export.
    QString progressText() const;
    // The toast in the interface language of the moment, empty when none.
    QString toast() const;
    // Sets the toast; it clears 2.2 s later, unless another toast was set
    // meanwhile (which then shows its own 2.2 s).
    void showToast(const QString &text);
    // A toast worded anew each time it is read (a language chosen while it
    // shows rewords it).
    void showToast(std::function<QString()> wording);
    void clearToast();

    // ---- permission and links
    std::optional<model::PermissionLevel> syncedPermission() const { return m_syncedPermission; }
    bool isProjectOwner() const;
    bool canManageLinks() const;
    bool shareEnabled() const { return m_shareEnabled; }
    const std::optional<QString> &shareURL() const { return m_shareURL; }
    bool isShareBusy() const { return m_shareBusy; }
    bool isShareCopied() const { return m_shareCopied; }
    const std::optional<QString> &inviteURL() const { return m_inviteURL; }
    bool isInviteCopied() const { return m_copied; }
    bool isInviteBusy() const { return m_busyInvite; }
    bool isReviewing() const { return m_reviewing; }
    void setReviewing(bool on);

    // ---- suggested file names, in the interface language
    QString longImageName() const;
    QString pdfName() const;
    QString planPdfName() const;
    QString csvName() const;

    // ---- actions
    // Loads the permission (when shown), then the public link when links
    // may be managed.
    void start();
    void exportLongImage();
    void exportPDF();
    void exportPlanPDF();
    void exportCSV();
    void togglePublicLink();
    void copyPublicLink();
    void copyInviteLink();

    // ---- pieces other code and tests use
    QCoro::Task<> loadPermission();
    QCoro::Task<> loadPublicLinkStatus();

Q_SIGNALS:
    void changed();
    // An export ended (ok: its file was written).
    void exportEnded(const QString &what, bool ok);

private:
    foundation::Settings &settings() const;
    QDateTime now() const;
    void copy(const QString &text);
    void beginExport(const QString &label);
    void endExport(const QString &label);
    // A failure's toast: the sheet's while it exists, else `notify`.
    static void tellFailure(QPointer<ShareSheetController> self,
                            const std::function<void(std::function<QString()>)> &notify,
                            std::function<QString()> wording);
    StoryboardSnapshot snapshot(const QList<QPointer<model::Shot>> &shots, bool allRefs) const;
    QList<QPointer<model::Shot>> takeShots() const;
    // What the storyboard PDF needs once its place is chosen: taken when the
    // export starts, so that a sheet closed while the save dialog is open
    // does not lose the export.
    struct PdfJob
    {
        QPointer<model::Project> project;
        QList<QPointer<model::Shot>> shots;
        bool filtered = false;
        foundation::Settings *settings = nullptr;
        std::function<QDateTime()> clock;
        std::function<void(std::function<QString()>)> notify;
    };
    static void renderPdf(QPointer<ShareSheetController> self, const PdfJob &job, const QString &path);
    // Reads the public link's state after a copy of `link`: switched off
    // meanwhile, the sheet shows it off and says the copy will not open.
    void checkCopiedPublicLink(const QString &link);
    void setChanged();
    void watchShots();

    QPointer<model::Project> m_project;
    bool m_filtered = false;
    QList<QPointer<model::Shot>> m_scope;
    ShareSheetServices m_services;

    QStringList m_running; // the labels' keys, untranslated
    std::function<QString()> m_toast;
    quint64 m_toastSerial = 0; // toasts set
    std::optional<model::PermissionLevel> m_syncedPermission;
    bool m_started = false;
    bool m_linkLoadStarted = false;
    bool m_shareEnabled = false;
    std::optional<QString> m_shareURL;
    bool m_shareBusy = false;
    quint64 m_shareSwitches = 0; // switch requests started
    bool m_shareCopied = false;
    std::optional<QString> m_inviteURL;
    bool m_copied = false;
    bool m_busyInvite = false;
    bool m_reviewing = false;
    bool m_shotsChangeQueued = false;
};

} // namespace exporting
