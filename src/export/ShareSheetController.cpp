/*
 * Runs the share sheet: its options, its four exports and its public and invite links. State
 * changes end in one changed signal, after which the getters can be read again. The storyboard
 * exports fix their list of shots at the click and hold guarded pointers, so work goes on when the
 * sheet closes, and a failure then goes to the notify service instead of the toast. Backend work
 * runs in coroutines that check the controller still exists before touching it after a wait. A
 * counter of link switches lets a reading that overlaps a switch be thrown away.
 */
#include "export/ShareSheetController.h"
#include "foundation/Delays.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/ShareLinkSync.h"
#include "cloudsync/SyncErrors.h"
#include "export/LongImage.h"
#include "export/SaveFile.h"
#include "export/StoryboardCsv.h"
#include "export/StoryboardPdf.h"
#include "foundation/FileWrite.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Settings.h"
#include "model/Project.h"
#include "model/RoleTag.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

using foundation::L;
using foundation::Lf;
using foundation::Ln;

namespace exporting {

namespace {

// The toast of a file the save step could not write, worded when read.
std::function<QString()> writeFailureText(const foundation::FileWriteError &failure)
{
    // Holds the failure by value and asks for its message at every read, so a toast still showing
    // can follow a change of language.
    return [failure] { return Lf("文件没有保存：%@", failure.message()); };
}

// The toast of an export that made no file: why its file could not be
// written when the system says it in a kind of its own (a full disk, no
// permission, a file in use), as every export says it, else `otherwise`.
std::function<QString()> exportFailureText(const foundation::FileWriteError &failure, std::function<QString()> otherwise)
{
    const bool named = failure.failed() && failure.kind != foundation::FileWriteError::Kind::other;
    return named ? writeFailureText(failure) : std::move(otherwise);
}

// An unset key counts as on here and as off in allRefsIn. Both take the settings alone, so a PDF
// can be rendered after the controller is gone.
bool includeProgressIn(const foundation::Settings &settings)
{
    return settings.boolValue(QString::fromLatin1(ShareSheetController::includeProgressKey)).value_or(true);
}

bool allRefsIn(const foundation::Settings &settings)
{
    return settings.boolValue(QString::fromLatin1(ShareSheetController::allRefsKey)).value_or(false);
}

// The values of the shots still in a project, as an export draws them: a
// shot deleted, or moved to another project, since the export was started
// (while its save dialog was open) is left out.
StoryboardSnapshot snapshotOf(const model::Project &project, const QList<QPointer<model::Shot>> &shots, bool allRefs)
{
    QList<model::Shot *> live;
    for (const QPointer<model::Shot> &s : shots)
        if (s && s->isLive() && s->project() == &project)
            live.append(s);
    return StoryboardSnapshot::capture(project, live, allRefs);
}

} // namespace

// An empty scope and no scope differ: an empty list still counts as a filter result and exports
// zero shots, while nullopt means the whole project. The scope is held in guarded pointers, which
// turn null when a shot object is destroyed.
ShareSheetController::ShareSheetController(model::Project *project, std::optional<QList<model::Shot *>> scopeShots,
                                           ShareSheetServices services, QObject *parent)
    : QObject(parent), m_project(project), m_filtered(scopeShots.has_value()), m_services(std::move(services))
{
    if (scopeShots)
        for (model::Shot *s : *scopeShots)
            m_scope.append(s);
    watchShots();
}

void ShareSheetController::watchShots()
{
    store::Store *store = m_project ? m_project->store() : nullptr;
    if (!store)
        return;
    // The export title counts the shots: shots added, deleted or moved to
    // another project while the sheet is open change it (once per turn of
    // the event loop, however many changed).
    const store::StoreEntity *shotEntity = &model::Shot::staticEntity();
    auto schedule = [this] {
        // Later changes in the same turn find the flag set and add no timer. It is cleared before
        // the signal, so a change made by a listener schedules a new one.
        if (m_shotsChangeQueued)
            return;
        m_shotsChangeQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_shotsChangeQueued = false;
            setChanged();
        });
    };
    connect(store, &store::Store::rowsInserted, this, [shotEntity, schedule](const store::StoreEntity *e) {
        if (e == shotEntity)
            schedule();
    });
    connect(store, &store::Store::rowsRemoved, this, [shotEntity, schedule](const store::StoreEntity *e) {
        if (e == shotEntity)
            schedule();
    });
    // A shot joins or leaves a project through this one column, so edits to its other columns are
    // ignored here.
    connect(store, &store::Store::rowChanged, this, [shotEntity, schedule](store::PersistentModel *o, int column) {
        if (&o->entity() == shotEntity && column == model::Shot::ProjectColumn)
            schedule();
    });
}

ShareSheetController::~ShareSheetController() = default;

model::Project *ShareSheetController::project() const
{
    return m_project;
}

// Falls back to the process-wide settings when the services bring none. exportPDF keeps the
// address of the result in its job, so the settings object must outlive an open save dialog.
foundation::Settings &ShareSheetController::settings() const
{
    return m_services.settings ? *m_services.settings : foundation::Settings::instance();
}

QDateTime ShareSheetController::now() const
{
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTime();
}

void ShareSheetController::setChanged()
{
    Q_EMIT changed();
}

QString ShareSheetController::scopeLabel() const
{
    return m_filtered ? L("筛选结果") : L("全部");
}

// Rebuilt on every call instead of cached, so title and exports follow deletions and moves. The
// filtered list keeps the scope's order; the unfiltered one is the project's own.
QList<model::Shot *> ShareSheetController::exportShots() const
{
    QList<model::Shot *> out;
    if (m_filtered) {
        // A filtered shot moved to another project meanwhile is no longer
        // this project's: every export leaves it out, and so does the count.
        for (const QPointer<model::Shot> &s : m_scope)
            if (s && s->isLive() && m_project && s->project() == m_project)
                out.append(s);
        return out;
    }
    return m_project ? m_project->orderedShots() : out;
}

QString ShareSheetController::exportGroupTitle() const
{
    // The count is passed twice: first for the plural form, then again as the value of %lld.
    const qint64 count = exportShots().size();
    return Ln("导出 · %@ %lld 个镜头", count, scopeLabel(), count);
}

// ---- options ---------------------------------------------------------------------

bool ShareSheetController::pdfIncludeProgress() const
{
    return includeProgressIn(settings());
}

void ShareSheetController::setPdfIncludeProgress(bool on)
{
    // Compares with the effective value, so switching on an option that is unset and on by default
    // stores nothing and sends no signal.
    if (on == pdfIncludeProgress())
        return;
    settings().setBool(QString::fromLatin1(includeProgressKey), on);
    setChanged();
}

bool ShareSheetController::pdfAllRefs() const
{
    return allRefsIn(settings());
}

void ShareSheetController::setPdfAllRefs(bool on)
{
    if (on == pdfAllRefs())
        return;
    settings().setBool(QString::fromLatin1(allRefsKey), on);
    setChanged();
}

// ---- pill and toast ------------------------------------------------------------------

QString ShareSheetController::exporting() const
{
    // The list can hold several labels, as PDF exports begin once a place is chosen; the newest is
    // shown, translated at each read.
    return m_running.isEmpty() ? QString() : L(m_running.last());
}

QString ShareSheetController::progressText() const
{
    return isExporting() ? Lf("正在生成%@…请勿关闭窗口", exporting()) : QString();
}

QString ShareSheetController::toast() const
{
    return m_toast ? m_toast() : QString();
}

void ShareSheetController::showToast(const QString &text)
{
    showToast([text] { return text; });
}

// The wording is a function, so the text is made anew at each read. Serial numbers tell the clocks
// apart: a toast at 0 s gets serial 1 and another at 1 s serial 2; the clock ending at 2.2 s sees
// 2 and does nothing, and the second toast goes at 3.2 s.
void ShareSheetController::showToast(std::function<QString()> wording)
{
    if (!wording)
        return;
    m_toast = std::move(wording);
    const quint64 serial = ++m_toastSerial;
    setChanged();
    // Each toast its own clock, for itself: a toast set while an earlier
    // one showed (a failure right after a copy) keeps its full 2.2 s; the
    // earlier one's clock leaves it alone.
    foundation::callAfter(std::chrono::milliseconds(toastMilliseconds), this, [this, serial] {
        if (serial == m_toastSerial)
            clearToast();
    });
}

// A toast cleared early leaves its clock running; when that ends with no newer toast, the empty
// wording makes this return without a signal.
void ShareSheetController::clearToast()
{
    if (!m_toast)
        return;
    m_toast = {};
    setChanged();
}

void ShareSheetController::beginExport(const QString &label)
{
    m_running.append(label);
    setChanged();
}

// removeOne takes out a single entry, so another running export with the same label keeps its
// place.
void ShareSheetController::endExport(const QString &label)
{
    m_running.removeOne(label);
    setChanged();
}

// ---- names ----------------------------------------------------------------------------

QString ShareSheetController::longImageName() const
{
    return suggestedExportName(Lf("%@-分镜.png", m_project ? m_project->name() : QString()));
}

QString ShareSheetController::pdfName() const
{
    return suggestedExportName(Lf("%@-分镜表.pdf", m_project ? m_project->name() : QString()));
}

QString ShareSheetController::planPdfName() const
{
    return suggestedExportName(Lf("%@-拍摄计划.pdf", m_project ? m_project->name() : QString()));
}

QString ShareSheetController::csvName() const
{
    return suggestedExportName(Lf("%@-分镜表.csv", m_project ? m_project->name() : QString()));
}

// ---- exports ----------------------------------------------------------------------------

void ShareSheetController::tellFailure(QPointer<ShareSheetController> self,
                                       const std::function<void(std::function<QString()>)> &notify,
                                       std::function<QString()> wording)
{
    // A closed sheet has no toast to show, so the wording goes to the notify callback, which is
    // optional.
    if (self)
        self->showToast(std::move(wording));
    else if (notify)
        notify(std::move(wording));
}

// Fixes which shots are exported at the moment of the click; whether they still belong to the
// project is checked again when the snapshot is taken.
QList<QPointer<model::Shot>> ShareSheetController::takeShots() const
{
    QList<QPointer<model::Shot>> out;
    for (model::Shot *s : exportShots())
        out.append(s);
    return out;
}

StoryboardSnapshot ShareSheetController::snapshot(const QList<QPointer<model::Shot>> &shots, bool allRefs) const
{
    return snapshotOf(*m_project, shots, allRefs);
}

// Makes the image first and asks for the place afterwards, the reverse of exportPDF. The label
// goes up before the snapshot is taken and comes down before the dialog opens, so the progress
// pill covers the rendering alone.
void ShareSheetController::exportLongImage()
{
    if (!m_project || isExporting())
        return;
    const QString label = QStringLiteral("长图");
    beginExport(label);
    clearToast();
    const StoryboardSnapshot values = snapshot(takeShots(), pdfAllRefs());
    const QString name = longImageName();
    // The lambda captures nothing and gets everything as parameters: the closure object dies at
    // the end of the statement, while parameters live in the coroutine's frame until it finishes.
    // self is a guarded pointer, tested again after the wait.
    [](QPointer<ShareSheetController> self, StoryboardSnapshot values, QString name, QString label,
       std::function<void(std::function<QString()>)> notify) -> QCoro::Task<> {
        const std::optional<QByteArray> png = co_await exportLongStoryboardPng(std::move(values));
        if (self)
            self->endExport(label);
        if (!png) {
            tellFailure(self, notify, [] { return L("长图生成失败，请重试"); });
            if (self)
                Q_EMIT self->exportEnded(QStringLiteral("longImage"), false);
            co_return;
        }
        // The place is asked now, also when the sheet has closed meanwhile.
        saveExportData(*png, name, ExportFileType::png, [self, notify](const SaveOutcome &outcome) {
            // A cancelled dialog shows no toast, yet it still ends with exportEnded and false.
            if (outcome.isFailed())
                tellFailure(self, notify, writeFailureText(outcome.failure));
            if (self)
                Q_EMIT self->exportEnded(QStringLiteral("longImage"), outcome.kind == SaveOutcome::saved);
        });
    }(this, values, name, label, m_services.notify);
}

void ShareSheetController::exportPDF()
{
    if (!m_project || isExporting())
        return;
    clearToast();
    // Carries what the rendering needs apart from the sheet. The shots and the filter flag are
    // fixed here, while the project's values, the options and the export time are read once a
    // place is chosen; after Cancel nothing runs.
    PdfJob job{m_project, takeShots(), m_filtered, &settings(), m_services.clock, m_services.notify};
    QPointer<ShareSheetController> self(this);
    // The save dialog does not hold the sheet: the sheet may close while it
    // is open, and the chosen place still gets its PDF.
    chooseExportDestination(pdfName(), ExportFileType::pdf, [self, job = std::move(job)](const QString &path) {
        renderPdf(self, job, path);
    });
}

// Works from the job rather than from self, which may be null by now; self serves for the pill,
// the toast and the signal.
void ShareSheetController::renderPdf(QPointer<ShareSheetController> self, const PdfJob &job, const QString &path)
{
    if (!job.project || !job.settings)
        return;
    // A place that is no regular file is refused before anything is made.
    if (const foundation::FileWriteError refused = foundation::checkWriteDestination(path); refused.failed()) {
        tellFailure(self, job.notify, writeFailureText(refused));
        if (self)
            Q_EMIT self->exportEnded(QStringLiteral("pdf"), false);
        return;
    }
    const QString label = QStringLiteral("PDF 分镜表");
    if (self)
        self->beginExport(label);
    StoryboardPdfOptions options;
    options.includeProgress = includeProgressIn(*job.settings);
    if (job.filtered)
        options.scopeTitle = L("筛选结果");
    options.exportTime = job.clock ? job.clock() : QDateTime::currentDateTime();
    const StoryboardSnapshot values = snapshotOf(*job.project, job.shots, allRefsIn(*job.settings));
    [](QPointer<ShareSheetController> self, StoryboardSnapshot values, QString path, StoryboardPdfOptions options,
       QString label, std::function<void(std::function<QString()>)> notify) -> QCoro::Task<> {
        const WriteResult result = co_await exportStoryboardPdf(std::move(values), path, options);
        if (self)
            self->endExport(label);
        if (!result.ok)
            tellFailure(self, notify, exportFailureText(result.failure, [] { return L("PDF 生成失败，请重试"); }));
        if (self)
            Q_EMIT self->exportEnded(QStringLiteral("pdf"), result.ok);
    }(self, values, path, options, label, job.notify);
}

// The saver runs to its end inside the callback, with no wait in between, so no progress label is
// set.
void ShareSheetController::exportPlanPDF()
{
    if (!m_project || isExporting())
        return;
    clearToast();
    QPointer<ShareSheetController> self(this);
    QPointer<model::Project> project(m_project);
    const auto saver = m_services.savePlanPdf;
    const auto notify = m_services.notify;
    chooseExportDestination(planPdfName(), ExportFileType::pdf, [self, project, saver, notify](const QString &path) {
        const foundation::FileWriteError refused = foundation::checkWriteDestination(path);
        // A refused place, a deleted project or an absent saver gives the default WriteResult,
        // whose ok is false; the refusal is told apart below so that its own reason is shown.
        const WriteResult saved = !refused.failed() && project && saver ? saver(project, path) : WriteResult{};
        if (refused.failed())
            tellFailure(self, notify, writeFailureText(refused));
        else if (!saved.ok)
            tellFailure(self, notify,
                        exportFailureText(saved.failure, [] { return L("拍摄计划 PDF 生成失败，请重试"); }));
        if (self)
            Q_EMIT self->exportEnded(QStringLiteral("planPdf"), saved.ok);
    });
}

void ShareSheetController::exportCSV()
{
    if (!m_project || isExporting())
        return;
    // The bytes are made before the dialog opens, so the CSV holds the values of the click, unlike
    // the PDF, which reads them after the choice.
    const QByteArray bytes = storyboardCsvData(snapshot(takeShots(), false));
    QPointer<ShareSheetController> self(this);
    saveExportData(bytes, csvName(), ExportFileType::csv, [self, notify = m_services.notify](const SaveOutcome &outcome) {
        if (outcome.isFailed())
            tellFailure(self, notify, writeFailureText(outcome.failure));
        if (self)
            Q_EMIT self->exportEnded(QStringLiteral("csv"), outcome.kind == SaveOutcome::saved);
    });
}

// ---- permission -----------------------------------------------------------------------------

bool ShareSheetController::isProjectOwner() const
{
    return m_project && m_project->isOwnedBy(m_services.userId);
}

// Ownership settles it first. After that the permission fetched from the backend outranks the
// locally stored one, whether it grants more or less; the local one counts until the fetch has
// answered.
bool ShareSheetController::canManageLinks() const
{
    if (!m_project)
        return false;
    if (isProjectOwner())
        return true;
    if (m_syncedPermission)
        return *m_syncedPermission == model::PermissionLevel::projectAdmin;
    return m_project->permissionForUser(m_services.userId) == model::PermissionLevel::projectAdmin;
}

void ShareSheetController::setReviewing(bool on)
{
    if (m_reviewing == on)
        return;
    m_reviewing = on;
    setChanged();
}

// Runs once per controller. With local rights the link's state is requested right away, which sets
// m_linkLoadStarted before loadPermission looks at it, so the state is not requested a second
// time. Both tasks run on without being awaited.
void ShareSheetController::start()
{
    if (m_started)
        return;
    m_started = true;
    if (canManageLinks())
        loadPublicLinkStatus();
    loadPermission();
}

QCoro::Task<> ShareSheetController::loadPermission()
{
    return [](QPointer<ShareSheetController> self) -> QCoro::Task<> {
        if (!self || !self->m_project)
            co_return;
        const cloudsync::SyncContext ctx = self->m_services.sync;
        const model::PermissionLevel level = co_await cloudsync::MembershipSync::fetchPermission(ctx, self->m_project);
        if (!self)
            co_return;
        self->m_syncedPermission = level;
        self->setChanged();
        // A permission that grants management shows the link block, which
        // loads the link's state then.
        if (self->canManageLinks() && !self->m_linkLoadStarted)
            co_await self->loadPublicLinkStatus();
    }(this);
}

QCoro::Task<> ShareSheetController::loadPublicLinkStatus()
{
    return [](QPointer<ShareSheetController> self) -> QCoro::Task<> {
        if (!self || !self->canManageLinks() || !self->m_project)
            co_return;
        self->m_linkLoadStarted = true;
        // A switch of the link answers with the state it made: a reading
        // that was under way meanwhile may predate it and is not shown.
        const quint64 switchesBefore = self->m_shareSwitches;
        // The counter alone misses a switch that began before this reading, since its step is
        // already in switchesBefore; the busy flag covers that case. If the counter goes from 3 to
        // 4 during the wait, the answer is dropped too.
        const bool switching = self->m_shareBusy;
        std::optional<cloudsync::ShareLinkSync::ShareStatus> status;
        try {
            status = co_await cloudsync::ShareLinkSync::fetchShare(self->m_services.sync, self->m_project);
        } catch (...) {
            co_return; // silently: the state stays as it is
        }
        if (!self || !status || switching || self->m_shareSwitches != switchesBefore)
            co_return;
        self->m_shareEnabled = status->enabled;
        self->m_shareURL = status->enabled
            ? std::optional<QString>(cloudsync::ShareLinkSync::shareURL(status->token).toString())
            : std::nullopt;
        self->setChanged();
    }(this);
}

void ShareSheetController::copy(const QString &text)
{
    if (m_services.copyText) {
        m_services.copyText(text);
        return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

void ShareSheetController::togglePublicLink()
{
    if (!canManageLinks() || m_shareBusy)
        return;
    // Set before the coroutine starts, so a second click returns at the top. Raising the counter
    // makes readings under way discard their answers.
    m_shareBusy = true;
    ++m_shareSwitches;
    clearToast();
    setChanged();
    const bool wanted = !m_shareEnabled;
    [](QPointer<ShareSheetController> self, bool wanted) -> QCoro::Task<> {
        // self needs no test yet: the coroutine starts running inside the call, and the controller
        // is alive until the first wait.
        const cloudsync::SyncContext ctx = self->m_services.sync;
        QPointer<model::Project> project = self->m_project;
        std::optional<cloudsync::ShareLinkSync::ShareStatus> status;
        // The exception is kept beyond the catch block because the toast's wording reads it again
        // whenever the text is asked for.
        std::exception_ptr failure;
        try {
            status = co_await cloudsync::ShareLinkSync::setShare(ctx, project, wanted);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // The backend's own words tell a refusal (the user's text is
            // worded in the interface language).
            if (cloudsync::errorTexts(failure).searchText().contains(QLatin1String("permission")))
                self->showToast([] { return L("只有项目所有者或项目管理员可以管理公开链接。"); });
            else
                self->showToast([failure] { return Lf("操作失败：%@", cloudsync::localizedDescription(failure)); });
        } else {
            // m_shareEnabled becomes true just when status holds a value, which makes reading the
            // token below valid. After a failure both fields keep their old state.
            self->m_shareEnabled = status && status->enabled;
            self->m_shareURL = self->m_shareEnabled
                ? std::optional<QString>(cloudsync::ShareLinkSync::shareURL(status->token).toString())
                : std::nullopt;
            if (wanted && self->m_shareURL) {
                self->copy(*self->m_shareURL);
                self->showToast([] { return L("公开链接已开启并复制"); });
            }
        }
        // Reached after success and failure alike; without it the switch would stay locked.
        self->m_shareBusy = false;
        self->setChanged();
    }(this, wanted);
}

void ShareSheetController::copyPublicLink()
{
    if (!m_shareURL)
        return;
    // The check below runs asynchronously and may replace m_shareURL, so it is given the text that
    // was really copied.
    const QString link = *m_shareURL;
    copy(link);
    m_shareCopied = true;
    showToast([] { return L("公开链接已复制"); });
    QTimer::singleShot(copiedMilliseconds, this, [this] {
        m_shareCopied = false;
        setChanged();
    });
    // Comes last, so the user has the link at once and a warning from the check replaces the
    // copied toast.
    checkCopiedPublicLink(link);
}

void ShareSheetController::checkCopiedPublicLink(const QString &link)
{
    // The sheet read the link's state when it opened; someone else (another
    // manager, another window) may have switched it off since. The copy is
    // checked against the backend: a link that no longer opens is said so,
    // and the sheet shows the link as it is.
    [](QPointer<ShareSheetController> self, QString link) -> QCoro::Task<> {
        if (!self || !self->m_project || !self->canManageLinks())
            co_return;
        const quint64 switchesBefore = self->m_shareSwitches;
        std::optional<cloudsync::ShareLinkSync::ShareStatus> status;
        try {
            status = co_await cloudsync::ShareLinkSync::fetchShare(self->m_services.sync, self->m_project);
        } catch (...) {
            co_return; // not known: the copy stands
        }
        // A switch of this sheet meanwhile answers with the state it made.
        if (!self || self->m_shareBusy || self->m_shareSwitches != switchesBefore)
            co_return;
        const bool enabled = status && status->enabled;
        const std::optional<QString> live = enabled
            ? std::optional<QString>(cloudsync::ShareLinkSync::shareURL(status->token).toString())
            : std::nullopt;
        // An unchanged link needs no signal. Otherwise the fields take the backend's state, and
        // the warning is kept for a link that is switched off.
        if (live == link)
            co_return;
        self->m_shareEnabled = enabled;
        self->m_shareURL = live;
        if (!live)
            self->showToast([] { return L("公开链接已关闭，复制的链接无法打开"); });
        self->setChanged();
    }(this, link);
}

void ShareSheetController::copyInviteLink()
{
    if (!canManageLinks() || m_busyInvite || !m_project)
        return;
    // Blocks further clicks until the failure branch or, after success, the timer releases it.
    m_busyInvite = true;
    clearToast();
    setChanged();
    [](QPointer<ShareSheetController> self) -> QCoro::Task<> {
        const cloudsync::SyncContext ctx = self->m_services.sync;
        QPointer<model::Project> project = self->m_project;
        // Counted from the clock service when there is one: an invite made at 10:00 on the 1st
        // runs out at 10:00 on the 8th.
        const QDateTime expiry = self->now().addDays(7);
        std::optional<cloudsync::InviteSync::ProjectInvite> invite;
        std::exception_ptr failure;
        try {
            invite = co_await cloudsync::InviteSync::createInvite(ctx, project, model::PermissionLevel::viewOnly,
                                                                  model::RoleTag::other, expiry);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // No exception but no invite counts as a failure too. The mapped error text may be empty,
        // and then the general wording is used; the button is released at once instead of after
        // the timer.
        if (failure || !invite) {
            self->showToast([failure] {
                const QString text = failure ? cloudsync::InviteSync::mapError(failure).errorDescription() : QString();
                return text.isEmpty() ? L("邀请链接生成失败") : text;
            });
            self->m_busyInvite = false;
            self->setChanged();
            co_return;
        }
        const QString link = cloudsync::InviteSync::inviteURL(*invite).toString();
        self->m_inviteURL = link;
        self->copy(link);
        if (self->m_services.markInviteLinkHandled)
            self->m_services.markInviteLinkHandled(link);
        self->m_copied = true;
        self->showToast([] { return L("邀请链接已复制"); });
        // The button reads "已复制" and stays disabled for 2 s.
        QTimer::singleShot(copiedMilliseconds, self, [self] {
            if (!self)
                return;
            self->m_copied = false;
            self->m_busyInvite = false;
            self->setChanged();
        });
    }(this);
}

} // namespace exporting

#include "moc_ShareSheetController.cpp"
