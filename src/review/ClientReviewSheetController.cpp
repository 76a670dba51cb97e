/*
 * Drives a sheet that lists a project's review versions, publishes new ones, switches their links
 * on or off, deletes them and opens their feedback. The list is read through fetchVersions(),
 * loudly or quietly, and changeVersion() is the shared frame for toggling and deleting. Operations
 * set m_busy, await the service and end in finishBusy(), checking a QPointer after each await
 * because the sheet may have closed. m_detail is set exactly while feedback is open, and m_deleted
 * keeps removed versions out of lists that arrive late.
 */
#include "review/ClientReviewSheetController.h"

#include "cloudsync/ProjectSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

using foundation::L;
using foundation::Lf;
namespace text = foundation::text;

namespace review {

namespace {

// What waits of the project goes up: its own record first, then its shots.
// The shot push sends the record for the project's owner only, while the
// project's admins, who need not own it, publish too (and may edit it).
QCoro::Task<> pushProjectChanges(store::Store *store, model::Project *projectArg)
{
    // Either object may be destroyed while a push is suspended, so both are held weakly and tested
    // again before the shot push.
    QPointer<model::Project> project(projectArg);
    QPointer<store::Store> context(store);
    if (project && project->isLive() && project->needsSync() && context) {
        try {
            co_await cloudsync::ProjectSync::markChangedAndPush(cloudsync::SyncContext(context), project);
        } catch (...) {
            // Recorded in the sync status; the flags tell below.
        }
    }
    // Runs even when pushing the record failed, so the shots still get their attempt.
    if (project && context)
        co_await cloudsync::ShotSync::instance().pushPending(context, project);
}

} // namespace

// The remote id is copied here so that requests still have it once the project object is gone.
// m_reviews has to be declared before m_services in the class: members are initialised in
// declaration order, and the initialiser of m_services moves from services.
ClientReviewSheetController::ClientReviewSheetController(model::Project *project, ClientReviewServices services,
                                                         QObject *parent)
    : QObject(parent), m_project(project), m_projectId(project ? project->remoteId() : QUuid()),
      m_reviews(services.reviews ? services.reviews : std::make_shared<ClientReviewSync>()),
      m_services(std::move(services))
{
    // An answer may land after its feedback sheet closed, and so after the
    // reload that closing started: the counts are read again then.
    connect(m_reviews.get(), &ClientReviewSync::feedbackAnswered, this, [this] {
        // With feedback open nothing is read here, since closeFeedback() loads the list anyway.
        if (!m_detail)
            load();
    });
}

ClientReviewSheetController::~ClientReviewSheetController() = default;

model::Project *ClientReviewSheetController::project() const
{
    return m_project;
}

QDateTime ClientReviewSheetController::now() const
{
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTimeUtc();
}

void ClientReviewSheetController::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT changed();
}

bool ClientReviewSheetController::titleTooLong() const
{
    return text::graphemeCount(m_title) > maxTitleLength;
}

QString ClientReviewSheetController::publishLabel() const
{
    return m_publishing ? L("正在同步并保存审阅版本…") : L("发布新审阅版本");
}

bool ClientReviewSheetController::hasUnsyncedChanges() const
{
    return waitsForPush(m_project, m_projectId);
}

// Looks in three places: the project's own record, its live shots (a sync flag or a pending status
// token), and the store's pending shot deletions whose scope is this project. A null project gives
// false, so publish() tests for null itself.
bool ClientReviewSheetController::waitsForPush(const model::Project *project, const QUuid &projectId)
{
    if (!project)
        return false;
    if (project->needsSync())
        return true;
    for (const model::Shot *shot : project->liveShots())
        if (shot->needsSync() || shot->pendingStatusToken())
            return true;
    if (store::Store *s = project->store())
        for (const store::PendingDeletion &d : s->pendingDeletions(QLatin1String(cloudsync::ShotSync::pendingDeletionKind)))
            if (text::sameId(d.scopeId, text::uuidText(projectId)))
                return true;
    return false;
}

// ---------------------------------------------------------------- cards

QString ClientReviewSheetController::headline(const Version &v) const
{
    return Lf("V%lld %@", v.version, v.title);
}

QString ClientReviewSheetController::countsText(const Version &v) const
{
    return Lf("%lld 条待处理 · %lld 次确认", v.unresolved, v.approvals);
}

// Expiry is tested first, so a version that is enabled but past its date reads as expired.
// toggleLabel() goes by enabled alone and offers to close that same link.
QString ClientReviewSheetController::statusText(const Version &v) const
{
    if (isExpired(v))
        return L("链接已过期");
    if (v.enabled) {
        const auto date = v.expiryDate();
        return Lf("链接已启用，有效至 %@",
                  date ? foundation::formattedInAppLanguage(*date, foundation::DateStyle::Numeric,
                                                            foundation::TimeStyle::Omitted)
                       : QString());
    }
    return L("链接已关闭");
}

QString ClientReviewSheetController::toggleLabel(const Version &v) const
{
    return v.enabled ? L("关闭链接") : L("重新启用链接");
}

QString ClientReviewSheetController::deleteMessage(const Version &v)
{
    return Lf("将永久删除 V%lld 的审阅内容、图片副本、全部反馈和确认记录，无法恢复。链接立即失效，已发出的图片链接最多仍有效 5 "
              "分钟。项目原图不受影响；如果只想停止访问，请选择关闭链接。",
              v.version);
}

QString ClientReviewSheetController::deleteAction(const Version &v)
{
    return Lf("删除 V%lld", v.version);
}

// ---------------------------------------------------------------- operations

std::optional<QString> ClientReviewSheetController::error() const
{
    return m_error ? std::optional<QString>(m_error()) : std::nullopt;
}

std::optional<QString> ClientReviewSheetController::message() const
{
    return m_message ? std::optional<QString>(m_message()) : std::nullopt;
}

void ClientReviewSheetController::setError(std::function<QString()> text)
{
    m_error = std::move(text);
}

// Keeps the exception itself and maps it each time error() is read, so the text follows the
// interface language of that moment.
void ClientReviewSheetController::setError(std::exception_ptr failure)
{
    setError([failure] { return ClientReviewSync::mapError(failure); });
}

// Clears both flags before the one signal, so a view never sees publishing without busy. Call it
// only after the check that the sheet still exists.
void ClientReviewSheetController::finishBusy()
{
    m_busy = false;
    m_publishing = false;
    Q_EMIT changed();
}

// Reads the version list. A quiet call leaves the shown error and m_loading alone, whatever its
// outcome; a loud one clears the error on success and sets it on failure.
QCoro::Task<bool> ClientReviewSheetController::fetchVersions(bool quiet)
{
    QPointer<ClientReviewSheetController> self(this);
    const quint64 ticket = ++m_loadsStarted;
    std::shared_ptr<ClientReviewSync> reviews = m_reviews;
    std::optional<QList<Version>> result;
    std::exception_ptr failure;
    try {
        result = co_await reviews->listReviews(m_projectId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // The newest answer wins: one that started before the answer shown is
    // dropped. Versions deleted meanwhile never come back.
    const bool stale = ticket < m_loadShown;
    // If reads 3 and 4 overlap and 4 is shown first, m_loadShown is 4 and 3 is dropped. If 4 fails
    // instead, m_loadShown doesn't move and 3 may still be shown.
    if (result && !stale) {
        m_loadShown = ticket;
        QList<Version> versions;
        // A read that began before a deletion can still list the deleted version, hence the
        // filter.
        for (const Version &v : *result)
            if (!m_deleted.contains(v.id))
                versions.append(v);
        m_versions = versions;
        // The type is spelled out because a bare nullptr would fit both setError overloads and not
        // compile.
        if (!quiet)
            setError(std::function<QString()>());
    } else if (!result && !quiet && !stale) {
        setError(failure);
    }
    if (!quiet)
        m_loading = false;
    Q_EMIT changed();
    // Also true for a dropped list: m_versions then holds the answer of a read that started later,
    // which is good enough for checkCopiedLink().
    co_return bool(result);
}

QCoro::Task<> ClientReviewSheetController::load()
{
    co_await fetchVersions(false);
}

QCoro::Task<> ClientReviewSheetController::reloadVersionsQuietly()
{
    co_await fetchVersions(true);
}

// Publishes in three steps: push local changes, refuse if some still wait, then send the request.
// Members are used again only while self is alive; the request itself works on the locals taken at
// the start.
QCoro::Task<> ClientReviewSheetController::publish(std::optional<QUuid> retryID)
{
    if (m_busy)
        co_return;
    QPointer<ClientReviewSheetController> self(this);
    m_busy = true;
    m_publishing = true;
    m_error = nullptr;
    m_message = nullptr;
    Q_EMIT changed();

    // What the publish needs is taken now: once confirmed it runs to its
    // end also when the sheet closes meanwhile (the project switched in the
    // window, say), and then only touches nothing of the sheet.
    const QPointer<model::Project> project = m_project;
    const QUuid projectId = m_projectId;
    const QString title = m_title;
    const std::function<QCoro::Task<>(store::Store *, model::Project *)> pushPending = m_services.pushPending;
    std::shared_ptr<ClientReviewSync> reviews = m_reviews;
    // The caller's id comes first, then the one remembered from an earlier attempt, then a new
    // one. After a failed attempt with id X, for example, the next publish without a retryID sends
    // X again unless X was reset.
    const QUuid requestId = retryID ? *retryID : m_requestID ? *m_requestID : QUuid::createUuid();

    // Push what waits, then judge the local flags.
    if (project) {
        if (pushPending)
            co_await pushPending(project->store(), project);
        else
            co_await pushProjectChanges(project->store(), project);
    }
    // Checked after the push because pushProjectChanges() swallows a failed record push, which
    // then shows only in the flags. The project may also have been destroyed during the push.
    if (!project || waitsForPush(project, projectId)) {
        if (!self)
            co_return;
        setError([] { return L("项目仍有待同步更改，请先联网完成同步，再发布审阅版本。"); });
        finishBusy();
        co_return;
    }

    // Remembered before sending, so a failure leaves the id for the next attempt. A refusal above
    // never gets here and leaves the earlier id in place.
    if (self)
        m_requestID = requestId;
    std::optional<ClientReviewSync::Published> published;
    std::exception_ptr failure;
    try {
        published = co_await reviews->publish(projectId, requestId, title);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (published) {
        m_requestID.reset();
        m_title.clear();
        // The number is captured by value because the message is built on each read, long after
        // published has gone.
        m_message = [version = published->version] { return Lf("审阅 V%lld 已发布，可分享链接给客户。", version); };
        Q_EMIT changed();
        co_await fetchVersions(false);
    } else {
        const QString text = ClientReviewSync::mapError(failure);
        setError(failure);
        if (text.contains(QStringLiteral("请发布新版本")))
            m_requestID.reset();
        Q_EMIT changed();
        // Quiet, because a loud read that succeeds would clear the publish error just set.
        co_await fetchVersions(true);
    }
    if (!self)
        co_return;
    finishBusy();
}

// Setting m_detail is what opens the feedback. If the service says the version is deleted, it
// leaves the list at once without another read.
QCoro::Task<> ClientReviewSheetController::openFeedback(Version version)
{
    QPointer<ClientReviewSheetController> self(this);
    m_busy = true;
    Q_EMIT changed();
    std::shared_ptr<ClientReviewSync> reviews = m_reviews;
    std::optional<Detail> detail;
    std::exception_ptr failure;
    try {
        detail = co_await reviews->fetchDetail(version.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (detail) {
        m_detail = detail;
    } else {
        setError(failure);
        if (ClientReviewSync::isDeletedVersion(failure))
            forgetVersion(version.id);
    }
    finishBusy();
}

void ClientReviewSheetController::closeFeedback()
{
    if (!m_detail)
        return;
    m_detail.reset();
    Q_EMIT changed();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited, and fetchVersions() catches the request's failure itself.
    load();
}

// Reads the list again after a link was copied and reports an error unless the version is still
// there, ready, enabled and unexpired. A version missing from the new list ends in the same error
// as a closed one.
QCoro::Task<> ClientReviewSheetController::checkCopiedLink(Version version)
{
    QPointer<ClientReviewSheetController> self(this);
    const bool read = co_await fetchVersions(true);
    if (!self || !read)
        co_return; // not known: the copy stands
    for (const Version &v : std::as_const(m_versions))
        if (v.id == version.id && v.ready && v.enabled && !isExpired(v))
            co_return;
    setError([] { return L("审阅链接已关闭或失效，复制的链接无法打开"); });
    Q_EMIT changed();
}

// The remembered request id is compared with version ids: if it is the deleted version's, it is
// dropped so the next publish doesn't reuse it. The id also goes into m_deleted, since a list read
// already under way may still contain it.
void ClientReviewSheetController::forgetVersion(const QUuid &id)
{
    if (m_requestID && *m_requestID == id)
        m_requestID.reset();
    m_deleted.insert(id);
    m_versions.removeIf([&](const Version &v) { return v.id == id; });
}

// call and done are taken by value so that they and their captures live in the coroutine frame
// across the awaits. done runs only on success and only while the sheet exists.
QCoro::Task<> ClientReviewSheetController::changeVersion(QUuid id, std::function<QCoro::Task<>()> call,
                                                         std::function<void()> done)
{
    QPointer<ClientReviewSheetController> self(this);
    m_busy = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
        if (ClientReviewSync::isDeletedVersion(failure))
            forgetVersion(id);
    } else {
        // Must come before the read: for a deletion, done puts the id into m_deleted, which
        // filters the list that follows.
        if (done)
            done();
        co_await fetchVersions(false);
        if (!self)
            co_return;
    }
    finishBusy();
}

QCoro::Task<> ClientReviewSheetController::toggleEnabled(Version version)
{
    // The target state comes from the version as passed in, so an enabled one sends false. The
    // lambda owns a reference to the service and needs nothing of the sheet.
    const std::function<QCoro::Task<>()> call = [reviews = m_reviews, id = version.id, on = !version.enabled] {
        return reviews->setEnabled(id, on);
    };
    const std::function<void()> done;
    co_await changeVersion(version.id, call, done);
}

QCoro::Task<> ClientReviewSheetController::deleteVersion(Version version)
{
    const std::function<QCoro::Task<>()> call = [reviews = m_reviews, projectId = m_projectId, id = version.id] {
        return reviews->deleteReview(projectId, id);
    };
    // Captures plain this, which relies on changeVersion() calling done after its self check. The
    // message outlasts the read that follows, as fetchVersions() touches only the error.
    const std::function<void()> done = [this, id = version.id] {
        forgetVersion(id);
        m_message = [] { return L("版本已删除，图片副本将由后台清理。"); };
        Q_EMIT changed();
    };
    co_await changeVersion(version.id, call, done);
}

} // namespace review

#include "moc_ClientReviewSheetController.cpp"
