// The read side of the shot sync: one project's pull and the catch-up of all
// projects, their listings read page by page (several pages on their way,
// each decoded on a worker thread as it arrives). The merge of the rows into
// the local shots is in ShotSyncMerge.cpp.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/CustomColumnSync.h"
#include "cloudsync/ShotSyncSupport.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Async.h"
#include "foundation/Detached.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/RowCodec.h"
#include "model/Shot.h"
#include "model/ShotCustomFieldsText.h"
#include "store/Store.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

using namespace backend;
using namespace backend::client;
using namespace foundation;
using model::Project;
using model::Shot;
using model::ShotRow;

namespace cloudsync {

namespace {

// The number of elements of a JSON array answer, counted without decoding
// them (the commas at the array's own depth). Only a hint that lets the next
// page be asked for before this one is decoded: the decoder's own count
// decides in the end.
qsizetype answerElementCount(const QByteArray &json)
{
    const char *p = json.constData();
    const char *const end = p + json.size();
    auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (p < end && blank(*p))
        ++p;
    if (p == end || *p != '[')
        return 0;
    ++p;
    int depth = 1;
    qsizetype commas = 0;
    bool any = false;
    for (; p < end && depth > 0; ++p) {
        const char c = *p;
        if (c == '"') {
            any = true;
            for (++p; p < end && *p != '"'; ++p) {
                if (*p == '\\')
                    ++p;
            }
        } else if (c == '{' || c == '[') {
            any = true;
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            ++commas;
        } else if (!blank(c)) {
            any = true;
        }
    }
    return any ? commas + 1 : 0;
}

// The shots of a page of a listing that makes a shot of every row, with
// their staged rows, made on the decoding thread in `runs` runs side by side
// (the main thread then only places them); each goes to `home`.
void makeShotsAhead(shotsupport::DecodedPage &page, int runs, QThread *home)
{
    const qsizetype n = page.rows.size();
    if (n == 0)
        return;
    constexpr qsizetype minPerRun = 48;
    const qsizetype pieces = std::clamp<qsizetype>(n / minPerRun, 1, runs);
    page.shots.resize(size_t(n));
    std::vector<store::StagedRows> staged(static_cast<size_t>(pieces));
    model::rowcodec::runPieces(pieces, [&page, &staged, n, pieces, home](qsizetype p) {
        const qsizetype from = n * p / pieces;
        const qsizetype to = n * (p + 1) / pieces;
        QList<store::PersistentModel *> made;
        made.reserve(to - from);
        for (qsizetype i = from; i < to; ++i) {
            page.shots[size_t(i)].reset(shotsupport::newShotFromRow(page.rows.at(i)));
            made.append(page.shots[size_t(i)].get());
        }
        staged[size_t(p)] = store::StagedRows::of(made);
        // (Only the thread that made an object can hand it over.)
        for (store::PersistentModel *shot : std::as_const(made))
            shot->moveToThread(home);
    });
    for (store::StagedRows &rows : staged)
        page.staged.append(std::move(rows));
}

// One page of "project_shots": ordered by "order" and "id", nulls last.
ShotSync::PageReader projectShotsPage(BackendClient *client, const QString &projectId, const CancellationToken &token)
{
    return [client, projectId, token](int offset, bool count) {
        const QJsonObject params{{QStringLiteral("p_project_id"), projectId}};
        QueryBuilder query = client->rest()->rpcQuery(QStringLiteral("project_shots"), params);
        query.order(QStringLiteral("order"), true, false)
            .order(QStringLiteral("id"), true, false)
            .range(offset, offset + ShotSync::pageSize - 1)
            .cancellable(token);
        if (count)
            query.countExact();
        return query.executePage();
    };
}

// One page of the table "shots": by project, "order" and "id", nulls last.
ShotSync::PageReader allShotsPage(BackendClient *client, const CancellationToken &token)
{
    return [client, token](int offset, bool count) {
        QueryBuilder query = client->from(QStringLiteral("shots"));
        query.select(QStringLiteral("*"))
            .order(QStringLiteral("project_id"), true, false)
            .order(QStringLiteral("order"), true, false)
            .order(QStringLiteral("id"), true, false)
            .range(offset, offset + ShotSync::pageSize - 1)
            .cancellable(token);
        if (count)
            query.countExact();
        return query.executePage();
    };
}

// One turn of the event loop: a request just started goes out (the network
// is served from the event loop) before a merge holds the main thread, and
// its answer is at hand once the merge is done.
QCoro::Task<> letRequestsGo(CancellationToken token)
{
    QCoro::Task<bool> turn = sleepFor(std::chrono::milliseconds(0), std::move(token));
    co_await std::move(turn);
}

// Lets a merged listing's rows go on a worker thread: the strings of
// thousands of rows take milliseconds to free, all after the last page.
void releaseOffThread(QList<QList<ShotRow>> &&rows)
{
    QThreadPool::globalInstance()->start([rows = std::move(rows)]() mutable { rows = QList<QList<ShotRow>>(); });
}

} // namespace

namespace shotsupport {

// The backend's rows of the shots with these ids, asked for 200 at a time.
QCoro::Task<DecodedPage> shotsById(BackendClient *client, QList<QUuid> ids, CancellationToken token)
{
    DecodedPage out;
    constexpr qsizetype chunk = 200;
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        QVariantList part;
        for (const QUuid &id : ids.mid(from, chunk))
            part.append(text::uuidLower(id));
        QueryBuilder query = client->from(QStringLiteral("shots"));
        query.select(QStringLiteral("*")).in(QStringLiteral("id"), part).cancellable(token);
        const QByteArray bytes = co_await query.executeBytes();
        model::RowDecodeReport report;
        out.rows += ShotRow::decodeAnswer(bytes, &report);
        out.report.skippedRows.append(report.skippedRows);
    }
    co_return out;
}

} // namespace shotsupport

// ---- listings ---------------------------------------------------------------

namespace {

// How many runs of rows a page is decoded in at the same time.
int decodingRuns()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// The pages of one listing on their way. The first asks for the count of
// the whole listing; knowing it, every page that arrives asks for the next
// ones, so that `ShotSync::pagesAhead` pages are always on their way
// however long this side takes with the pages before (the backend always
// has the next one to answer), and each page is decoded on a worker thread
// as soon as it arrives. The pages asked for are the pages there are
// (ShotSync::listingRequests).
// A backend that does not count goes one page ahead, by the page's hint;
// with a page hook (tests that change the backend between pages) pages are
// asked for strictly one after the other, by the reader.
struct PagesOnTheirWay
{
    ShotSync::PageReader page;
    bool oneByOne = false;
    bool makeShots = false; // a shot of every row (DecodedPage::shots)
    bool ended = false; // the reader is done: nothing more is asked for
    std::deque<QCoro::Task<shotsupport::DecodedPage>> asked; // in order, not read yet
    int askedPages = 0;
    int arrived = 0;
    std::optional<qint64> total; // the listing's rows, by the count
    std::optional<qint64> pages; // the requests the listing takes, by the count

    static void ask(const std::shared_ptr<PagesOnTheirWay> &self)
    {
        const int index = self->askedPages++;
        self->asked.push_back(fetch(self, index));
    }

    static QCoro::Task<shotsupport::DecodedPage> fetch(std::shared_ptr<PagesOnTheirWay> self, int index)
    {
        // (The awaited tasks are named: this compiler mishandles temporaries
        // in co_await expressions.)
        QCoro::Task<QueryBuilder::Page> request = self->page(index * ShotSync::pageSize, index == 0);
        QueryBuilder::Page answer = co_await std::move(request);
        self->arrive(self, answer);
        if (self->ended)
            co_return shotsupport::DecodedPage{};
        // Decoded off the main thread; an error is thrown to the reader when
        // it reaches this page. The last answers' rows are decoded in a few
        // runs side by side: their decoding is what the listing waits for
        // once the transfer is done. The pages before are decoded while
        // later ones travel, in one run each: runs side by side cost more
        // processor time in all, taken from the backend when it shares the
        // machine's cores.
        const int runs = self->pages && self->arrived + 1 < *self->pages ? 1 : decodingRuns();
        const auto decode = [bytes = std::move(answer.bytes), runs, shots = self->makeShots,
                             home = QThread::currentThread()] {
            shotsupport::DecodedPage out;
            out.rows = ShotRow::decodeAnswerInPieces(bytes, runs, &out.report);
            if (shots) {
                makeShotsAhead(out, runs, home);
                return out;
            }
            // What the new shots' custom fields are stored as, made here
            // rather than on the main thread as each shot is made.
            out.customFields.reserve(out.rows.size());
            for (const ShotRow &row : std::as_const(out.rows))
                out.customFields.append(row.custom_fields ? model::shotCustomFieldsText(*row.custom_fields) : QString());
            return out;
        };
        shotsupport::DecodedPage decoded = co_await runDetached(decode);
        co_return decoded;
    }

    void arrive(const std::shared_ptr<PagesOnTheirWay> &self, const QueryBuilder::Page &answer)
    {
        ++arrived;
        if (ended || oneByOne)
            return;
        if (answer.total) {
            total = *answer.total;
            pages = ShotSync::listingRequests(*answer.total);
        }
        if (pages) {
            while (askedPages < *pages && askedPages - arrived < ShotSync::pagesAhead)
                ask(self);
        } else if (askedPages == arrived && answerElementCount(answer.bytes) >= ShotSync::pageSize) {
            // Only a hint: the decoder's count decides in the reader.
            ask(self);
        }
    }
};

} // namespace

QCoro::Task<ShotSync::Listing> ShotSync::readPages(PageReader page, std::shared_ptr<PreparedShots> prepared)
{
    QPointer<ShotSync> self(this);
    Listing listing;
    listing.prepared = prepared;
    auto onTheirWay = std::make_shared<PagesOnTheirWay>();
    onTheirWay->page = std::move(page);
    onTheirWay->oneByOne = bool(m_afterPage);
    onTheirWay->makeShots = prepared && prepared->makesEveryRow();
    // However the reading ends, pages still on their way end unread (and
    // ask for nothing more).
    struct End
    {
        std::shared_ptr<PagesOnTheirWay> pages;
        ~End()
        {
            pages->ended = true;
            pages->asked.clear();
        }
    } end{onTheirWay};
    for (int offset = 0;; offset += pageSize) {
        if (onTheirWay->asked.empty())
            PagesOnTheirWay::ask(onTheirWay);
        QCoro::Task<shotsupport::DecodedPage> next = std::move(onTheirWay->asked.front());
        onTheirWay->asked.pop_front();
        shotsupport::DecodedPage decoded = co_await std::move(next);
        if (!self)
            throw BackendError::cancelled();
        if (prepared)
            prepared->add(decoded.rows, decoded.customFields, onTheirWay->total, &decoded.shots,
                          std::move(decoded.staged));
        // The page's rows join the listing as the list they came in (none
        // of them is moved).
        if (!decoded.rows.isEmpty())
            listing.rows.append(std::move(decoded.rows));
        listing.unreadable.append(decoded.report.skippedRows);
        if (m_afterPage) {
            const PageHook hook = m_afterPage;
            co_await hook(offset);
            if (!self)
                throw BackendError::cancelled();
        }
        // The number of rows this page had decides whether another page
        // follows (rows may have come since the count), not the number of
        // rows that could be read nor the hints above.
        if (decoded.report.total < pageSize)
            break;
    }
    co_return listing;
}

QCoro::Task<ShotSync::Listing> ShotSync::confirmAbsent(QList<QPointer<Project>> projects, Listing listing)
{
    // Rows can shift between pages while others write: a local shot missing
    // from the listing is asked for by id before the merge may delete it.
    QSet<QUuid> projectIds;
    QList<Shot *> settled; // the local shots that may be gone
    for (const QPointer<Project> &p : std::as_const(projects)) {
        if (!p || !p->isLive())
            continue;
        projectIds.insert(p->remoteId());
        for (Shot *s : p->liveShots())
            if (!s->hasUnsyncedChanges())
                settled.append(s);
    }
    // (Projects without such shots, as on their first listing, need no
    // look-up of the listed ids.)
    QSet<QUuid> listed;
    QList<QUuid> missing;
    if (!settled.isEmpty()) {
        for (const QList<ShotRow> &rows : std::as_const(listing.rows))
            for (const ShotRow &row : rows)
                listed.insert(row.id);
        for (const model::RowDecodeReport::Skipped &u : std::as_const(listing.unreadable))
            if (u.id)
                listed.insert(*u.id);
        for (Shot *s : std::as_const(settled))
            if (!listed.contains(s->remoteId()))
                missing.append(s->remoteId());
    }
    if (missing.isEmpty())
        co_return std::move(listing);
    shotsupport::DecodedPage found = co_await shotsupport::shotsById(client(), missing, m_token);
    QList<ShotRow> more;
    for (ShotRow &row : found.rows)
        if (projectIds.contains(row.project_id) && !listed.contains(row.id))
            more.append(std::move(row));
    if (!more.isEmpty())
        listing.rows.append(std::move(more));
    listing.unreadable.append(found.report.skippedRows);
    co_return listing;
}

QCoro::Task<> ShotSync::prefetchImages(RowLists rows)
{
    QPointer<ShotSync> self(this);
    QSet<QString> seen;
    for (const QList<ShotRow> &list : std::as_const(rows)) {
        for (const ShotRow &row : list) {
            for (const QString &key : shotsupport::rowImagePaths(row)) {
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                try {
                    co_await cacheReferenceImage(key);
                } catch (...) {
                }
                if (!self)
                    co_return;
            }
        }
    }
}

void ShotSync::finishListing(bool tracksStatus, const PullOutcome &outcome, const char *messageKey,
                             const char *operation)
{
    if (outcome.ok) {
        if (tracksStatus)
            status().endOperation(true);
        else
            status().setLastSuccessAt(QDateTime::currentDateTimeUtc());
        return;
    }
    if (!outcome.cancelled) {
        logFailure(operation, describeFailure(outcome.failure).description);
        if (tracksStatus) {
            // Worded again when the language changes while it shows (the
            // keys are the callers' literals).
            status().setLastErrorWording([messageKey, failure = outcome.failure] {
                return Lf(messageKey, localizedDescription(failure));
            });
            status().setLastErrorAt(QDateTime::currentDateTimeUtc());
        }
    }
    if (tracksStatus)
        status().endOperation(false);
}

QCoro::Task<> ShotSync::pull(Project *project, store::Store *context, bool tracksStatus, bool skipImagePrefetch)
{
    if (!project)
        co_return;
    QPointer<ShotSync> self(this);
    const QUuid id = project->remoteId();
    if (tracksStatus)
        status().beginOperation();
    // A pull of a project whose pull is running waits for it, which then
    // reads the project once more: the two never overlap, and the later
    // caller still gets rows read after its call.
    if (m_pulls.isRunning(id))
        m_pullAgain.insert(id);
    QPointer<Project> p(project);
    QPointer<store::Store> c(context);
    const std::function<QCoro::Task<PullOutcome>()> start = [this, p, c, skipImagePrefetch] {
        return pullLoop(p, c, skipImagePrefetch);
    };
    const PullOutcome outcome = co_await m_pulls.join(id, start);
    if (!self)
        co_return;
    finishListing(tracksStatus, outcome, "镜头拉取失败：%@", "ShotSync.pull");
}

QCoro::Task<ShotSync::PullOutcome> ShotSync::pullLoop(QPointer<Project> project, QPointer<store::Store> context,
                                                      bool skipImagePrefetch)
{
    QPointer<ShotSync> self(this);
    const QUuid id = project->remoteId();
    const QString upperId = text::uuidText(id);
    PullOutcome outcome;
    do {
        m_pullAgain.remove(id);
        const quint64 listing = ++m_sequence;
        std::exception_ptr failure;
        Listing read;
        // The project's custom columns are asked for right after the first
        // page: their answer is at hand by the listing's end, and is taken
        // once the rows are merged (a listing that fails leaves it unused).
        std::optional<QCoro::Task<CustomColumnSync::Answer>> columns;
        try {
            co_await requireSession(client());
            const auto page = projectShotsPage(client(), upperId, m_token);
            QList<QPointer<Project>> scope;
            scope.append(project);
            QCoro::Task<Listing> reading = readPages(page, std::make_shared<PreparedShots>(scope, true));
            if (project && project->isLive()) {
                QList<Project *> one;
                one.append(project.data());
                columns.emplace(m_customColumns->read(one));
            }
            read = co_await std::move(reading);
            read = co_await confirmAbsent(scope, std::move(read));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return PullOutcome{false, true};
        if (failure) {
            const FailureInfo info = describeFailure(failure);
            outcome = {false, info.cancelled, failure};
            continue;
        }
        if (project && project->isLive()) {
            mergeListing(read.rows, project, context, listing, unknownOf(read, id), read.prepared.get());
            reportUnreadable(read.unreadable, context);
            if (columns) {
                // The columns follow the rows they describe (their answer is
                // mostly in by now).
                const CustomColumnSync::Answer answer = co_await std::move(*columns);
                if (!self)
                    co_return PullOutcome{false, true};
                QList<Project *> one;
                if (project)
                    one.append(project.data());
                m_customColumns->take(answer, one, context);
            }
            co_await tellOverridden(context);
            if (!self)
                co_return PullOutcome{false, true};
            if (!skipImagePrefetch)
                co_await prefetchImages(read.rows);
            if (!self)
                co_return PullOutcome{false, true};
            releaseOffThread(std::move(read.rows));
        }
        outcome = {true, false};
    } while (m_pullAgain.contains(id) && project && project->isLive());
    m_pullAgain.remove(id);
    co_return outcome;
}

QCoro::Task<> ShotSync::catchUp(QList<Project *> projects, store::Store *context, bool tracksStatus,
                                bool skipImagePrefetch)
{
    QPointer<ShotSync> self(this);
    QPointer<store::Store> ctx(context);
    QList<QPointer<Project>> targets;
    for (Project *p : projects)
        targets.append(p);
    if (tracksStatus)
        status().beginOperation();
    const quint64 listing = ++m_sequence;
    std::exception_ptr failure;
    Listing read;
    try {
        co_await requireSession(client());
        const auto page = allShotsPage(client(), m_token);
        read = co_await readPages(page, std::make_shared<PreparedShots>(targets));
        read = co_await confirmAbsent(targets, std::move(read));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const FailureInfo info = describeFailure(failure);
        finishListing(tracksStatus, {false, info.cancelled, failure}, "镜头追赶失败：%@", "ShotSync.catchUp");
        co_return;
    }
    QHash<QUuid, QList<ShotRow>> groups;
    for (const QList<ShotRow> &rows : std::as_const(read.rows))
        for (const ShotRow &row : rows)
            groups[row.project_id].append(row);
    RowLists merged;
    auto liveTargets = [&targets] {
        QList<Project *> live;
        for (const QPointer<Project> &p : std::as_const(targets))
            if (p && p->isLive())
                live.append(p);
        return live;
    };
    // The custom columns' request goes out before the merges and travels
    // while the rows are merged (its answer is taken after the merges, which
    // run without a pause).
    QCoro::Task<> columns = m_customColumns->pull(liveTargets(), ctx);
    QCoro::Task<> asked = letRequestsGo(m_token);
    co_await std::move(asked);
    if (!self)
        co_return;
    for (Project *p : liveTargets()) {
        const QList<ShotRow> own = groups.value(p->remoteId());
        mergeListing(RowLists{own}, p, ctx, listing, unknownOf(read, p->remoteId()), read.prepared.get());
        merged.append(own);
    }
    reportUnreadable(read.unreadable, ctx);
    co_await tellOverridden(ctx);
    if (!self)
        co_return;
    if (!skipImagePrefetch)
        co_await prefetchImages(merged);
    if (!self)
        co_return;
    co_await std::move(columns);
    if (!self)
        co_return;
    finishListing(tracksStatus, {true, false}, "镜头追赶失败：%@", "ShotSync.catchUp");
}

} // namespace cloudsync
