// The read side of the shot sync: one project's pull, the catch-up of all
// projects, and the merge of backend rows into the local shots.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/CustomColumnSync.h"
#include "cloudsync/ShotEditingState.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Async.h"
#include "foundation/Detached.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/RowCodec.h"
#include "model/Shot.h"
#include "model/ShotCustomFieldsText.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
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

// The row's images: ref_image_paths when not empty, else its cover path.
// Only storage keys are taken: a local path that arrives from the backend
// names a file on someone else's machine and is never read here.
QStringList rowImagePaths(const ShotRow &row)
{
    QStringList list;
    if (row.ref_image_paths && !row.ref_image_paths->isEmpty())
        list = *row.ref_image_paths;
    else if (row.ref_image_path)
        list = QStringList{*row.ref_image_path};
    QStringList keys;
    keys.reserve(list.size());
    for (const QString &p : std::as_const(list))
        if (model::referenceImages::isStorageKey(p))
            keys.append(p);
    return keys;
}

QMap<QString, QString> withoutBlankValues(const QMap<QString, QString> &fields)
{
    QMap<QString, QString> out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (!text::isBlank(it.value()))
            out.insert(it.key(), it.value());
    return out;
}

std::optional<QString> statusUpdatedByOf(const ShotRow &row)
{
    return row.status_updated_by ? std::optional<QString>(text::uuidLower(*row.status_updated_by)) : std::nullopt;
}

// Writes the row's values into the shot where they differ; true when
// anything was written. A dry run writes nothing and tells whether the row
// would write anything.
bool applyRow(Shot *shot, const ShotRow &row, bool dryRun = false)
{
    bool changed = false;
    auto apply = [&changed, dryRun](auto current, auto value, auto setter) {
        if (!(current == value)) {
            if (!dryRun)
                setter(value);
            changed = true;
        }
    };
    apply(shot->remoteId(), row.id, [shot](const QUuid &v) { shot->setRemoteId(v); });
    apply(shot->order(), int(row.order), [shot](int v) { shot->setOrder(v); });
    apply(shot->shotNumber(), row.shot_number, [shot](const QString &v) { shot->setShotNumber(v); });
    apply(shot->size(), row.size.value_or(QString()), [shot](const QString &v) { shot->setSize(v); });
    apply(shot->movement(), row.movement.value_or(QString()), [shot](const QString &v) { shot->setMovement(v); });
    apply(shot->focalLength(), row.focal_length, [shot](const std::optional<QString> &v) { shot->setFocalLength(v); });
    apply(shot->shootingTime(), support::trimmedOrNone(row.shooting_time),
          [shot](const std::optional<QString> &v) { shot->setShootingTime(v); });
    apply(shot->shootingScene(), support::trimmedOrNone(row.shooting_scene),
          [shot](const std::optional<QString> &v) { shot->setShootingScene(v); });
    apply(shot->content(), row.content.value_or(QString()), [shot](const QString &v) { shot->setContent(v); });
    apply(shot->dialogue(), row.dialogue, [shot](const std::optional<QString> &v) { shot->setDialogue(v); });
    apply(shot->durationSec(), row.duration_sec, [shot](std::optional<double> v) { shot->setDurationSec(v); });
    apply(shot->note(), row.note, [shot](const std::optional<QString> &v) { shot->setNote(v); });
    apply(shot->takeNote(), row.take_note, [shot](const std::optional<QString> &v) { shot->setTakeNote(v); });
    apply(shot->tags(), row.tags.value_or(QStringList()), [shot](const QStringList &v) { shot->setTags(v); });
    if (row.custom_fields && withoutBlankValues(*row.custom_fields) != shot->customFields()) {
        if (!dryRun)
            shot->setCustomFields(*row.custom_fields);
        changed = true;
    }
    const QStringList paths = rowImagePaths(row);
    const std::optional<QString> cover = paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first());
    if (shot->refImagePaths() != paths || shot->refImagePath() != cover) {
        if (!dryRun)
            shot->setReferenceImagePaths(paths);
        changed = true;
    }
    const model::ShotStatus status = model::ShotStatus::fromRawValue(row.status).value_or(model::ShotStatus::pending);
    apply(shot->status(), status, [shot](model::ShotStatus v) { shot->setStatus(v); });
    apply(shot->statusUpdatedBy(), statusUpdatedByOf(row),
          [shot](const std::optional<QString> &v) { shot->setStatusUpdatedBy(v); });
    return changed;
}

// `customFieldsText`, when given, is the row's custom_fields as
// model::shotCustomFieldsText() makes them (made ahead). Touches nothing
// but the new shot: it may run on a worker thread.
Shot *newShotFromRow(const ShotRow &row, const QString *customFieldsText = nullptr)
{
    Shot::Values v;
    v.remoteId = row.id;
    v.order = int(row.order);
    v.shotNumber = row.shot_number;
    v.size = row.size.value_or(QString());
    v.movement = row.movement.value_or(QString());
    v.focalLength = row.focal_length;
    v.shootingTime = support::trimmedOrNone(row.shooting_time);
    v.shootingScene = support::trimmedOrNone(row.shooting_scene);
    v.content = row.content.value_or(QString());
    v.dialogue = row.dialogue;
    v.durationSec = row.duration_sec;
    v.note = row.note;
    v.takeNote = row.take_note;
    v.refImagePaths = rowImagePaths(row);
    v.status = model::ShotStatus::fromRawValue(row.status).value_or(model::ShotStatus::pending);
    v.statusUpdatedBy = statusUpdatedByOf(row);
    if (row.tags)
        v.tags = *row.tags;
    // A new shot holds no values: the text is theirs as it is.
    if (row.custom_fields)
        v.customFieldsJSON = customFieldsText ? *customFieldsText : model::shotCustomFieldsText(*row.custom_fields);
    return new Shot(v);
}

// The row into a shot that keeps a sync base (fields changed here that an
// older procedure could not take): a field changed here and not changed on
// the backend since keeps the local value; every other field follows the
// row. The base becomes the row; it is dropped when the shot then equals it.
bool applyRowOverBase(Shot *shot, const ShotRow &row)
{
    QJsonObject base = shot->syncBase();
    const QJsonObject local = shot->syncedValues();
    const QJsonObject remote = ShotSync::syncedValuesOf(row);
    // Fields whose backend value was not known: the row tells it.
    for (const QJsonValue &f : base.take(QStringLiteral("_unknown")).toArray())
        Shot::setFieldValue(base, f.toString(), Shot::fieldValue(remote, f.toString()));
    QList<QPair<QString, QJsonValue>> kept;
    for (const QString &f : Shot::differingFields(local, base)) {
        if (Shot::fieldValue(remote, f) == Shot::fieldValue(base, f))
            kept.append({f, Shot::fieldValue(local, f)});
    }
    bool changed = applyRow(shot, row);
    for (const auto &[field, value] : std::as_const(kept))
        shot->setSyncedValue(field, value);
    shot->setSyncBase(Shot::differingFields(shot->syncedValues(), remote).isEmpty() ? QJsonObject() : remote);
    return changed || !kept.isEmpty();
}

// The row into the shot whose cell editor is open: every field but the one
// being edited, which keeps what the editor shows until it closes (the
// catch-up then brings the backend's value). True when that field was held
// back.
bool applyRowBesides(Shot *shot, const ShotRow &row, const QString &field, bool &changed)
{
    const QJsonValue kept = Shot::fieldValue(shot->syncedValues(), field);
    changed |= shot->hasSyncBase() ? applyRowOverBase(shot, row) : applyRow(shot, row);
    if (Shot::fieldValue(shot->syncedValues(), field) == kept)
        return false;
    shot->setSyncedValue(field, kept);
    if (shot->hasSyncBase()) {
        // Not received yet: the field counts as unchanged here.
        QJsonObject base = shot->syncBase();
        Shot::setFieldValue(base, field, kept);
        shot->setSyncBase(Shot::differingFields(shot->syncedValues(), base).isEmpty() ? QJsonObject() : base);
    }
    return true;
}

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

// One page decoded (on a worker thread).
struct DecodedPage
{
    QList<ShotRow> rows;
    model::RowDecodeReport report;
    // Of each row (when made with the decoding): the stored text of its
    // custom_fields (model::shotCustomFieldsText), for the shots made of them.
    QList<QString> customFields;
    // Of each row, when the listing makes a shot of every row (a project
    // without shots): the shot made of it on the worker (moved to the main
    // thread), and their rows for the store's staging.
    std::vector<std::unique_ptr<Shot>> shots;
    store::StagedRows staged;
};

// The shots of a page of a listing that makes a shot of every row, with
// their staged rows, made on the decoding thread in `runs` runs side by side
// (the main thread then only places them); each goes to `home`.
void makeShotsAhead(DecodedPage &page, int runs, QThread *home)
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
            page.shots[size_t(i)].reset(newShotFromRow(page.rows.at(i)));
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

// ---- the listing staged page by page ----------------------------------------

// What the merge of a listing can settle of each page while the next one
// travels (on the main thread): the new shots made from the first row of
// each id of the listed projects that none of the project's live shots
// carried when its page arrived, with their rows written ahead as the
// store's staged rows (no store signal, nothing the store shows or loads),
// and the rows that would write nothing into the shot they name.
// The merge still decides at the listing's end, and in one save, which
// keeps the staged rows of the shots it adds (a listing that fails
// part-way leaves everything as it was, and its staged rows go with the
// shots made here). It takes a
// shot made here only where it would make that same shot, and passes over
// a row found to write nothing only while its shot has not changed since
// (any stored change of it, or its removal, sends it the long way).
class ShotSync::PreparedShots
{
public:
    // `ownListing`: the listing is of these projects' rows alone (its count
    // is theirs).
    explicit PreparedShots(const QList<QPointer<Project>> &projects, bool ownListing = false)
        : m_ownListing(ownListing)
    {
        for (const QPointer<Project> &p : projects) {
            if (!p || !p->isLive())
                continue;
            m_projects.insert(p->remoteId(), p);
            QHash<QUuid, Shot *> &known = m_local[p->remoteId()];
            for (Shot *s : p->liveShots()) {
                // Two local shots of one id: neither is passed over.
                const auto at = known.constFind(s->remoteId());
                known.insert(s->remoteId(), at == known.constEnd() ? s : nullptr);
            }
            watch(p->store());
        }
    }
    ~PreparedShots()
    {
        for (const Made &made : std::as_const(m_shots))
            for (Shot *shot : made.inOrder)
                delete shot;
    }
    PreparedShots(const PreparedShots &) = delete;
    PreparedShots &operator=(const PreparedShots &) = delete;

    // Whether every row is to be made a shot of: a listing of one project
    // of its own, which held no shots when the listing began.
    bool makesEveryRow() const
    {
        return m_ownListing && m_local.size() == 1 && m_local.constBegin()->isEmpty();
    }

    // `customFields`: the rows' custom field texts (DecodedPage), or none;
    // `total`: the listing's rows, when counted; `madeAhead`, `staged`: of
    // each row, the shot made ahead and their staged rows (DecodedPage), or
    // none (the shots used are taken out, the others are left).
    void add(const QList<ShotRow> &rows, const QList<QString> &customFields, std::optional<qint64> total = {},
             std::vector<std::unique_ptr<Shot>> *madeAhead = nullptr, store::StagedRows &&staged = {})
    {
        m_taking = nullptr;
        if (total && !m_roomMade) {
            // A project without shots (its first listing) gets a shot of
            // each row of its own listing: room for all of them, in the
            // store too, from the first page on.
            m_roomMade = true;
            const auto local = m_local.constBegin();
            if (m_ownListing && m_local.size() == 1 && local->isEmpty() && *total > 0) {
                const QPointer<Project> project = m_projects.value(local.key());
                if (project && project->isLive()) {
                    // (A count beyond any project's is taken for a mistake.)
                    const qsizetype expected = qsizetype(std::min<qint64>(*total, 200000));
                    Made &made = m_shots[local.key()];
                    made.inOrder.reserve(size_t(expected));
                    made.at.reserve(expected);
                    project->store()->reserve(Shot::staticEntity(), expected);
                }
            }
        }
        // Values from the backend: no sync base is taken from them.
        const Shot::RemoteWrites remote;
        QHash<QUuid, QList<store::PersistentModel *>> made; // by project
        const bool texts = customFields.size() == rows.size();
        std::vector<std::unique_ptr<Shot>> *const ahead
            = madeAhead && qsizetype(madeAhead->size()) == rows.size() ? madeAhead : nullptr;
        // The listed projects still at hand (a project's rows come together).
        QUuid lastProject;
        bool projectAtHand = false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const ShotRow &row = rows.at(i);
            if (i == 0 || row.project_id != lastProject) {
                lastProject = row.project_id;
                projectAtHand = bool(m_projects.value(row.project_id));
            }
            // The store closed while the listing ran (sign-out, another
            // account): the shots it knew are gone with it.
            if (!projectAtHand)
                continue;
            const auto local = m_local.constFind(row.project_id);
            if (local == m_local.constEnd())
                continue;
            const auto known = local->constFind(row.id);
            if (known == local->constEnd()) {
                Made &shots = m_shots[row.project_id];
                if (!shots.at.contains(row.id)) {
                    Shot *shot = ahead && (*ahead)[size_t(i)] ? (*ahead)[size_t(i)].release()
                                                              : newShotFromRow(row, texts ? &customFields.at(i) : nullptr);
                    shots.at.insert(row.id, qsizetype(shots.inOrder.size()));
                    shots.inOrder.push_back(shot);
                    made[row.project_id].append(shot);
                }
                continue;
            }
            Shot *shot = *known;
            if (!shot)
                continue;
            if (m_listed.contains(shot)) {
                m_unchanged.remove(shot); // a second row of the shot: the merge weighs both
                continue;
            }
            m_listed.insert(shot);
            if (shot->isLive() && !shot->hasUnsyncedChanges() && !shot->hasSyncBase() && !applyRow(shot, row, true))
                m_unchanged.insert(shot);
        }
        // Their rows are written ahead, as the store's staged rows: the
        // save at the listing's end keeps them.
        for (auto it = made.cbegin(); it != made.cend(); ++it) {
            const QPointer<Project> project = m_projects.value(it.key());
            if (!project || !project->isLive())
                continue;
            // The rows made ahead serve the shots made ahead (all of them, in order).
            if (made.size() == 1 && ahead)
                project->store()->stage(it.value(), project, std::move(staged));
            else
                project->store()->stage(it.value(), project);
        }
    }

    // The shot made from the first row of `id` in `projectId`, handed over
    // to the caller; null when none was made, or when it was handed over
    // already (`handedOver` then tells so: the row is a later row of a shot
    // the caller made). The merge asks for them in the order they were
    // made, which finds them without a look-up.
    std::unique_ptr<Shot> take(const QUuid &projectId, const QUuid &id, bool *handedOver = nullptr)
    {
        if (handedOver)
            *handedOver = false;
        if (!m_taking || m_takingProject != projectId) {
            const auto shots = m_shots.find(projectId);
            if (shots == m_shots.end())
                return nullptr;
            m_taking = &*shots;
            m_takingProject = projectId;
        }
        Made &made = *m_taking;
        qsizetype at = made.next;
        if (at >= qsizetype(made.inOrder.size()) || !made.inOrder[size_t(at)]
            || made.inOrder[size_t(at)]->remoteId() != id) {
            const auto found = made.at.constFind(id);
            if (found == made.at.constEnd())
                return nullptr;
            at = *found;
        }
        Shot *shot = std::exchange(made.inOrder[size_t(at)], nullptr);
        if (!shot) {
            if (handedOver)
                *handedOver = true;
            return nullptr;
        }
        made.next = at + 1;
        return std::unique_ptr<Shot>(shot);
    }

    // Whether the listing's row of the shot was found to write nothing into
    // it, and the shot has not changed since.
    bool unchanged(const Shot *shot) const
    {
        return shot && m_unchanged.contains(shot) && !m_touched.contains(shot);
    }

private:
    void watch(store::Store *store)
    {
        if (!store || m_stores.contains(store))
            return;
        m_stores.insert(store);
        QObject::connect(store, &store::Store::rowChanged, &m_guard, [this](store::PersistentModel *o, int) {
            if (m_unchanged.contains(o))
                m_touched.insert(o);
        });
        QObject::connect(store, &store::Store::rowsRemoved, &m_guard,
                         [this](const store::StoreEntity *, const QList<store::PersistentModel *> &objects) {
                             for (store::PersistentModel *o : objects)
                                 if (m_unchanged.contains(o))
                                     m_touched.insert(o);
                         });
    }

    QHash<QUuid, QPointer<Project>> m_projects; // by remote id
    QHash<QUuid, QHash<QUuid, Shot *>> m_local; // by project: its live shots by remote id (null: more than one)
    // The shots made of one project's rows (owned until handed over), in
    // the order they were made, and where each id's is in that order.
    struct Made
    {
        std::vector<Shot *> inOrder; // (null: handed over)
        QHash<QUuid, qsizetype> at;
        qsizetype next = 0; // where the next one handed over is likely to be
    };
    QHash<QUuid, Made> m_shots; // by project
    Made *m_taking = nullptr; // of the project that last handed shots over (none while pages are added)
    QUuid m_takingProject;
    bool m_ownListing = false;
    bool m_roomMade = false;
    QSet<const store::PersistentModel *> m_listed;    // local shots a row of the listing named
    QSet<const store::PersistentModel *> m_unchanged; // ... whose row writes nothing
    QSet<const store::PersistentModel *> m_touched;   // ... changed or removed since
    QSet<const store::Store *> m_stores;
    QObject m_guard; // the store connections end with the listing
};

// ---- helpers of the merge ----------------------------------------------------

QJsonObject ShotSync::syncedValuesOf(const ShotRow &row)
{
    const Shot::RemoteWrites remote;
    const std::unique_ptr<Shot> probe(newShotFromRow(row));
    return probe->syncedValues();
}

QHash<QUuid, QList<ShotRow>> ShotSync::groupRowsByProject(const QList<ShotRow> &rows)
{
    QHash<QUuid, QList<ShotRow>> out;
    for (const ShotRow &row : rows)
        out[row.project_id].append(row);
    return out;
}

QHash<QUuid, Shot *> ShotSync::shotsByRemoteId(const QList<Shot *> &shots)
{
    QHash<QUuid, Shot *> out;
    out.reserve(shots.size());
    for (Shot *s : shots) {
        auto it = out.find(s->remoteId());
        if (it == out.end()) {
            out.insert(s->remoteId(), s);
            continue;
        }
        Shot *kept = *it;
        if (s->hasUnsyncedChanges() != kept->hasUnsyncedChanges()) {
            if (s->hasUnsyncedChanges())
                *it = s;
        } else if (s->updatedAt() > kept->updatedAt()) {
            *it = s;
        }
    }
    return out;
}

QList<Shot *> ShotSync::redundantDuplicates(const QList<Shot *> &shots, const QHash<QUuid, Shot *> &byId)
{
    QList<Shot *> out;
    for (Shot *s : shots) {
        if (byId.value(s->remoteId()) != s && !s->hasUnsyncedChanges() && s->takes().isEmpty())
            out.append(s);
    }
    return out;
}

// ---- merge -----------------------------------------------------------------

void ShotSync::mergeRows(const QList<ShotRow> &rows, Project *project, store::Store *context)
{
    mergeListing(RowLists{rows}, project, context, ++m_sequence, Unknown());
}

ShotSync::Unknown ShotSync::unknownOf(const Listing &listing, const QUuid &projectId)
{
    Unknown out;
    for (const model::RowDecodeReport::Skipped &u : listing.unreadable) {
        if (u.projectId && *u.projectId != projectId)
            continue;
        if (u.id)
            out.ids.insert(*u.id);
        else
            out.all = true; // a row of this project (or of any) without a readable id
    }
    return out;
}

void ShotSync::reportUnreadable(const QList<model::RowDecodeReport::Skipped> &rows, store::Store *context)
{
    QStringList numbers;
    QString firstError;
    for (const model::RowDecodeReport::Skipped &u : rows) {
        const QString key = u.id ? text::uuidText(*u.id) : u.error;
        if (m_reportedUnreadable.contains(key))
            continue;
        m_reportedUnreadable.insert(key);
        QString number = u.number;
        if (number.isEmpty() && u.id && context) {
            for (Shot *s : model::withRemoteId<Shot>(*context, *u.id))
                number = s->shotNumber();
        }
        numbers.append(number.isEmpty() ? QStringLiteral("?") : number);
        if (firstError.isEmpty())
            firstError = u.error;
    }
    if (numbers.isEmpty())
        return;
    logFailure("ShotSync.pull", QStringLiteral("unreadable rows kept as they are locally: ") + firstError);
    status().setLastErrorWording([numbers] {
        return numbers.size() == 1 ? Lf("镜头 %@ 的数据无法读取，本机保留原样", numbers.first())
                                   : Ln("%lld 个镜头的数据无法读取，本机保留原样：%@", numbers.size(), qint64(numbers.size()),
                                        numbers.join(L("、")));
    });
    status().setLastErrorAt(QDateTime::currentDateTimeUtc());
}

QCoro::Task<> ShotSync::tellOverridden(QPointer<store::Store> context)
{
    QPointer<ShotSync> self(this);
    const QStringList comeBack = std::exchange(m_comeBackInPass, {});
    const QList<QPair<QUuid, QString>> removed = std::exchange(m_removedInPass, {});
    if (!comeBack.isEmpty())
        status().postNotice([comeBack] { return Lf("镜头 %@ 在你删除后，因他人的修改又回来了", comeBack.join(L("、"))); });
    const QString me = currentUserId(client());
    if (removed.isEmpty() || me.isEmpty())
        co_return;
    // Which of the shots that went were deleted over an edit of this user.
    QHash<QUuid, QString> numbers;
    for (const auto &[id, number] : removed)
        numbers.insert(id, number);
    QStringList overridden;
    const QList<QUuid> ids = numbers.keys();
    constexpr qsizetype chunk = 100;
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        QVariantList part;
        for (const QUuid &id : ids.mid(from, chunk))
            part.append(text::uuidLower(id));
        QueryBuilder query = client()->from(QStringLiteral("activity_events"));
        query.select(QStringLiteral("entity_id,metadata"))
            .eq(QStringLiteral("kind"), QStringLiteral("shot.deleted"))
            .in(QStringLiteral("entity_id"), part)
            .cancellable(m_token);
        QByteArray bytes;
        try {
            bytes = co_await query.executeBytes();
        } catch (...) {
            co_return; // nothing to tell for sure
        }
        if (!self)
            co_return;
        for (const QJsonValue &v : QJsonDocument::fromJson(bytes).array()) {
            const QJsonObject event = v.toObject();
            const auto id = text::parseUuid(event.value(QLatin1String("entity_id")).toString());
            if (!id || !numbers.contains(*id))
                continue;
            for (const QJsonValue &who : event.value(QLatin1String("metadata")).toObject().value(QLatin1String("overridden")).toArray()) {
                if (who.toString().toLower() == me) {
                    overridden.append(numbers.take(*id));
                    break;
                }
            }
        }
    }
    Q_UNUSED(context);
    if (!overridden.isEmpty())
        status().postNotice([overridden] {
            return Lf("镜头 %@ 已被他人删除，你之后的修改没有保留；可在项目动态中恢复", overridden.join(L("、")));
        });
}

void ShotSync::mergeListing(const RowLists &rowLists, Project *project, store::Store *context, quint64 listing,
                            const Unknown &unknown, PreparedShots *prepared, bool partial)
{
    if (!project || !project->isLive())
        return;
    // The values written here are the backend's: no shot takes a sync base from them.
    const Shot::RemoteWrites remote;
    store::Store *ctx = context ? context : project->store();
    const QUuid projectId = project->remoteId();
    // A listing that started before one already merged is older than what
    // the store holds now.
    if (m_mergedListing.value(projectId) > listing)
        return;
    if (!partial)
        m_mergedListing.insert(projectId, listing);
    // A shot whose push ended after the listing started is newer locally
    // than its row.
    auto pushedLater = [this, listing](const QUuid &id) { return m_pushedAt.value(id) > listing; };
    // A shot deleted here whose deletion the backend confirmed after the
    // listing started: its row may have been read before the deletion.
    auto deletedLater = [this, listing](const QUuid &id) {
        return !m_deletedAt.isEmpty() && m_deletedAt.value(id) > listing;
    };
    // A row that a later re-read of the shot merged already.
    auto readLater = [this, listing](const QUuid &id) {
        return !m_rowMergedAt.isEmpty() && m_rowMergedAt.value(id) > listing;
    };
    // A shot that waited to be read again has been.
    auto wasRead = [this, ctx](const QUuid &id) {
        if (m_skipped.isEmpty())
            return;
        const auto it = m_skipped.find(ctx);
        if (it != m_skipped.end())
            it->shots.remove(id);
    };

    // When nothing waited to be saved before the merge, what its save
    // writes is the backend's alone, which the next listing would bring
    // again should the machine go down before it reached the disk: that
    // save does not wait for the disk (one that holds an edit does).
    const bool backendValuesOnly = !ctx->hasChanges();
    // Most stores hold no deletion records: their rows skip the look-ups.
    const bool deletionsRecorded = !ctx->pendingDeletions().isEmpty();
    const QList<Shot *> local = project->liveShots();
    // The listed ids, for the local shots that may be gone (none to look
    // for in a project without shots, as on its first listing).
    QSet<QUuid> rowIds;
    if (!partial && !local.isEmpty()) {
        qsizetype count = 0;
        for (const QList<ShotRow> &rows : rowLists)
            count += rows.size();
        rowIds.reserve(count);
        for (const QList<ShotRow> &rows : rowLists)
            for (const ShotRow &row : rows)
                rowIds.insert(row.id);
    }
    // (A project without shots, as on its first listing, has none to find.)
    const QHash<QUuid, Shot *> byId = local.isEmpty() ? QHash<QUuid, Shot *>() : shotsByRemoteId(local);
    const bool anyLocal = !byId.isEmpty();
    // Shots this merge created (a second row of the same id leaves them be),
    // and the new shots themselves until they join the store. (The shots
    // made while the pages were staged tell it themselves: the set holds
    // only the others.)
    QSet<QUuid> created;
    std::vector<std::unique_ptr<Shot>> fresh;
    if (!partial) {
        // Room for every row up front (a first listing makes a shot of each).
        qsizetype count = 0;
        for (const QList<ShotRow> &rows : rowLists)
            count += rows.size();
        if (count > local.size()) {
            if (!prepared)
                created.reserve(count - local.size());
            fresh.reserve(size_t(count - local.size()));
        }
    }
    bool changed = false;
    // The images of the shots that went (their downloaded copies go too).
    QStringList goneImages;
    // Listed shots whose deletion here waits for the backend's answer.
    QList<QUuid> deletionsListed;

    // Shots the backend no longer lists. A shot whose row came back
    // unreadable is not gone: it stays as it is.
    for (Shot *s : partial ? QList<Shot *>() : local) {
        if (s->hasUnsyncedChanges() || rowIds.contains(s->remoteId()) || pushedLater(s->remoteId()))
            continue;
        if (unknown.all || unknown.ids.contains(s->remoteId()))
            continue;
        if (ShotEditingState::isShotBeingEdited(ctx, s->remoteId())) {
            holdBack(ctx, projectId);
            continue;
        }
        m_removedInPass.append({s->remoteId(), s->shotNumber()});
        // Gone from the backend: no echo of a write made here before is to
        // come. Kept, the record would take the row of its restore (the
        // values it was deleted with) for one, and the shot would not come
        // back here.
        m_echoes.remove(s->remoteId());
        goneImages += model::referenceImages::storageKeysOf({s});
        ctx->remove(s);
        changed = true;
    }
    // Local duplicates of one remote id.
    for (Shot *s : partial ? QList<Shot *>() : redundantDuplicates(local, byId)) {
        if (!s->isLive())
            continue;
        if (ShotEditingState::isShotBeingEdited(ctx, s->remoteId())) {
            holdBack(ctx, projectId);
            continue;
        }
        ctx->remove(s);
        changed = true;
    }
    // The rows.
    for (const QList<ShotRow> &rows : rowLists) {
        for (const ShotRow &row : rows) {
            if (!project->isLive())
                return; // the project left the store: no save
            if (deletionsRecorded && hasPendingDeletion(ctx, row.id)) {
                deletionsListed.append(row.id);
                continue;
            }
            if (readLater(row.id))
                continue;
            Shot *found = anyLocal ? byId.value(row.id) : nullptr;
            if (found && !found->isLive())
                continue;
            if (pushedLater(row.id) || (found && found->hasUnsyncedChanges())) {
                // Local changes win until they are pushed, and a row read before
                // this client's push may still hold what the push replaced; but
                // the row may also carry someone else's change of another field:
                // the shot is read again once its own changes are acknowledged.
                skipUntilSettled(ctx, projectId, row.id);
                continue;
            }
            if (prepared && prepared->unchanged(found)) {
                wasRead(row.id); // found with its page to write nothing, and untouched since
                continue;
            }
            if (partial) {
                m_rowMergedAt.insert(row.id, listing);
                if (!found)
                    continue; // a re-read updates the shots it names, nothing else
            }
            wasRead(row.id);
            if (ShotEditingState::isShotBeingEdited(ctx, row.id)) {
                // The open editor keeps its field; the rest of the row goes in.
                const QString field = ShotEditingState::editedField(ctx);
                const ShotEditingState::MergingIntoEdited merging(ctx);
                if (!found || field.isEmpty() || applyRowBesides(found, row, field, changed))
                    holdBack(ctx, projectId);
                continue;
            }
            if (found) {
                changed |= found->hasSyncBase() ? applyRowOverBase(found, row) : applyRow(found, row);
                continue;
            }
            // Not among the project's live shots at the start, nor removed
            // since (no row lists a removed one): the project holds the id only
            // when this merge created it from an earlier row.
            if (!created.isEmpty() && created.contains(row.id))
                continue; // a second row of a shot created by this merge
            if (deletedLater(row.id)) {
                // Read once more: a row listed after the deletion tells
                // whether someone's edit brought the shot back.
                m_pullAgain.insert(projectId);
                continue;
            }
            // A shot made while its page was staged counts as created then.
            bool handedOver = false;
            std::unique_ptr<Shot> made = prepared ? prepared->take(projectId, row.id, &handedOver) : nullptr;
            if (handedOver)
                continue; // a second row of a shot created by this merge
            if (!made) {
                created.insert(row.id);
                made.reset(newShotFromRow(row));
            }
            fresh.push_back(std::move(made));
            changed = true;
            // A shot deleted here that someone's edit brought back.
            if (deletionsRecorded) {
                const QString tombstone = QString::fromLatin1(deletedShotKind);
                if (ctx->hasPendingDeletion(tombstone, text::uuidText(row.id))) {
                    ctx->removePendingDeletion(tombstone, text::uuidText(row.id));
                    m_comeBackInPass.append(row.shot_number);
                }
            }
        }
    }
    // The new shots join the project and the store together.
    if (!fresh.empty()) {
        QList<Shot *> shots;
        shots.reserve(qsizetype(fresh.size()));
        for (std::unique_ptr<Shot> &shot : fresh)
            shots.append(shot.release());
        project->adoptNewShots(shots);
    }
    if (changed) {
        const auto durability = backendValuesOnly ? store::Store::Durability::soon : store::Store::Durability::now;
        if (const auto err = ctx->save(durability))
            logFailure("ShotSync.mergeRows", err->message);
    }
    if (!goneImages.isEmpty())
        support::removeImagesNoLongerNamed(*ctx, goneImages);
    if (!deletionsListed.isEmpty())
        settleListedDeletions(ctx, project, deletionsListed);
}

QCoro::Task<> ShotSync::settleListedDeletions(QPointer<store::Store> context, QPointer<Project> project,
                                              QList<QUuid> shotIds)
{
    // Not awaited by the merge: a deletion the backend refuses pulls the
    // project, which would wait for the pull under way.
    QPointer<ShotSync> self(this);
    bool settled = false;
    for (const QUuid &id : std::as_const(shotIds)) {
        if (!self || !context)
            co_return;
        if (hasPendingDeletion(context, id))
            settled = co_await runDeletion(context, id) || settled;
    }
    // A deletion carried out before (its answer lost) is settled now: the
    // shot listed is one brought back since.
    if (self && settled && project && project->isLive())
        co_await pull(project, context, false);
}

// ---- rows read again --------------------------------------------------------

namespace {

// Every local copy of the shot has its changes acknowledged.
bool settledHere(const store::Store &context, const QUuid &shotId)
{
    for (Shot *s : model::withRemoteId<Shot>(context, shotId))
        if (s->isLive() && s->hasUnsyncedChanges())
            return false;
    return true;
}

} // namespace

void ShotSync::skipUntilSettled(store::Store *context, const QUuid &projectId, const QUuid &shotId)
{
    if (!context)
        return;
    auto it = m_skipped.find(context);
    if (it == m_skipped.end())
        it = m_skipped.insert(context, Skipped{QPointer<store::Store>(context), {}});
    it->shots.insert(shotId, projectId);
    watchSettling(context);
    // A push that ended after the listing started has settled already.
    if (settledHere(*context, shotId))
        rereadSoon(context);
}

void ShotSync::watchSettling(store::Store *context)
{
    for (const QPointer<store::Store> &s : std::as_const(m_settlingWatched))
        if (s == context)
            return;
    m_settlingWatched.removeAll(nullptr);
    m_settlingWatched.append(context);
    // A shot's marks cleared (its push acknowledged): its row is due.
    connect(context, &store::Store::rowChanged, this, [this, context](store::PersistentModel *object, int column) {
        if (column != Shot::NeedsSyncColumn && column != Shot::PendingStatusTokenColumn)
            return;
        if (&object->entity() != &Shot::staticEntity())
            return;
        const auto *shot = static_cast<const Shot *>(object);
        if (!shot->hasUnsyncedChanges() && awaitsReread(context, shot->remoteId()))
            rereadSoon(context);
    });
    connect(context, &QObject::destroyed, this, [this, context] { m_skipped.remove(context); });
}

void ShotSync::rereadSoon(store::Store *context)
{
    auto it = m_skipped.find(context);
    if (it == m_skipped.end())
        return;
    if (it->running) {
        it->again = true;
        return;
    }
    if (it->scheduled)
        return;
    it->scheduled = true;
    // From the event loop: the acknowledgement that settled the shot ends
    // first (its push time is noted after the marks are cleared).
    QPointer<store::Store> target(context);
    QTimer::singleShot(0, this, [this, target] {
        if (target)
            rereadSkipped(target);
    });
}

QCoro::Task<> ShotSync::rereadSkipped(QPointer<store::Store> context)
{
    QPointer<ShotSync> self(this);
    const store::Store *key = context.data();
    auto entry = [this, key]() -> Skipped * {
        const auto it = m_skipped.find(key);
        return it == m_skipped.end() ? nullptr : &*it;
    };
    if (!entry() || entry()->running)
        co_return;
    entry()->scheduled = false;
    entry()->running = true;
    for (;;) {
        Skipped *e = entry();
        if (!e)
            co_return;
        e->again = false;
        // The shots whose local changes are all acknowledged.
        QHash<QUuid, QUuid> ready;
        for (auto it = e->shots.begin(); it != e->shots.end();) {
            if (settledHere(*context, it.key())) {
                ready.insert(it.key(), it.value());
                it = e->shots.erase(it);
            } else {
                ++it;
            }
        }
        if (ready.isEmpty()) {
            e->running = false;
            co_return;
        }
        const quint64 listing = ++m_sequence;
        QList<ShotRow> rows;
        std::exception_ptr failure;
        try {
            rows = (co_await shotsById(client(), ready.keys(), m_token)).rows;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        e = entry();
        if (!e || !context)
            co_return;
        if (failure) {
            // They wait on: the next listing of their project, or the next
            // acknowledgement of this store, reads them.
            logFailure("ShotSync.reread", describeFailure(failure).description);
            for (auto it = ready.cbegin(); it != ready.cend(); ++it)
                e->shots.insert(it.key(), it.value());
            e->running = false;
            co_return;
        }
        QHash<QUuid, QList<ShotRow>> byProject;
        for (const ShotRow &row : std::as_const(rows))
            if (ready.value(row.id) == row.project_id)
                byProject[row.project_id].append(row);
        for (auto it = byProject.cbegin(); it != byProject.cend(); ++it) {
            Project *project = model::withRemoteId<Project>(*context, it.key()).value(0);
            if (project)
                mergeListing(RowLists{it.value()}, project, context, listing, Unknown(), nullptr, true);
        }
        e = entry();
        if (!e)
            co_return;
        if (!e->again) {
            e->running = false;
            co_return;
        }
    }
}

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
    std::deque<QCoro::Task<DecodedPage>> asked; // in order, not read yet
    int askedPages = 0;
    int arrived = 0;
    std::optional<qint64> total; // the listing's rows, by the count
    std::optional<qint64> pages; // the requests the listing takes, by the count

    static void ask(const std::shared_ptr<PagesOnTheirWay> &self)
    {
        const int index = self->askedPages++;
        self->asked.push_back(fetch(self, index));
    }

    static QCoro::Task<DecodedPage> fetch(std::shared_ptr<PagesOnTheirWay> self, int index)
    {
        // (The awaited tasks are named: this compiler mishandles temporaries
        // in co_await expressions.)
        QCoro::Task<QueryBuilder::Page> request = self->page(index * ShotSync::pageSize, index == 0);
        QueryBuilder::Page answer = co_await std::move(request);
        self->arrive(self, answer);
        if (self->ended)
            co_return DecodedPage{};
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
            DecodedPage out;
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
        DecodedPage decoded = co_await runDetached(decode);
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
        QCoro::Task<DecodedPage> next = std::move(onTheirWay->asked.front());
        onTheirWay->asked.pop_front();
        DecodedPage decoded = co_await std::move(next);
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
    DecodedPage found = co_await shotsById(client(), missing, m_token);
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
            for (const QString &key : rowImagePaths(row)) {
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
