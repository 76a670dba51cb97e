/*
 * Brings custom-column lists in from the backend and sends changed ones out, ordering the two by a
 * counter instead of clock time. Local edits, the start of a read, the start of a push and the
 * storing of its answer each take the next m_sequence number. take() compares these numbers with
 * the one carried in the Answer, so an Answer belongs to the instance whose read() made it. pull()
 * and push() hold QPointers across their waits, because projects, the store or this object may be
 * destroyed meanwhile.
 */
#include "cloudsync/CustomColumnSync.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

using namespace backend::client;
using namespace foundation;
using model::Project;
using model::ProjectCustomColumn;

namespace cloudsync {

// Created on first use and never deleted, so no destructor runs at exit.
CustomColumnSync &CustomColumnSync::instance()
{
    static CustomColumnSync *instance = new CustomColumnSync(nullptr);
    return *instance;
}

CustomColumnSync::CustomColumnSync(BackendClient *client, QObject *parent)
    : QObject(parent), m_client(client)
{
}

// The shared client is looked up on each call, not stored at construction.
BackendClient *CustomColumnSync::client() const
{
    return m_client ? m_client : BackendClient::instance();
}

// All or nothing: one malformed row throws and discards the rows before it. An absent or null
// "custom_columns" is valid and yields an empty list, which take() then writes over the local one.
QList<CustomColumnSync::Row> CustomColumnSync::decodeRows(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("projects: expected an array"));
    QList<Row> rows;
    const QJsonArray array = answer.toArray();
    rows.reserve(array.size());
    for (const QJsonValue &v : array) {
        if (!v.isObject())
            throw BackendError::decode(QStringLiteral("projects: expected an object"));
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QLatin1String("id"));
        const auto uuid = id.isString() ? text::parseUuid(id.toString()) : std::nullopt;
        if (!uuid)
            throw BackendError::decode(QStringLiteral("projects: \"id\" is not a UUID"));
        Row row;
        row.id = *uuid;
        const QJsonValue columns = o.value(QLatin1String("custom_columns"));
        if (!columns.isNull() && !columns.isUndefined()) {
            if (!columns.isArray())
                throw BackendError::decode(QStringLiteral("projects: \"custom_columns\" is not a list"));
            const auto decoded = ProjectCustomColumn::decodeList(columns.toArray());
            if (!decoded)
                throw BackendError::decode(QStringLiteral("projects: a custom column does not decode"));
            row.custom_columns = *decoded;
        }
        rows.append(row);
    }
    return rows;
}

// Call this before starting the push that carries the edit: push() clears the mark only if its own
// number is at least as high. A repeated edit overwrites the earlier number, so the latest one
// counts.
void CustomColumnSync::noteLocalEdit(const QUuid &projectId)
{
    m_localEdits.insert(projectId, ++m_sequence);
}

QCoro::Task<> CustomColumnSync::pull(QList<Project *> projects, store::Store *context)
{
    QList<QPointer<Project>> targets;
    for (Project *p : projects)
        targets.append(p);
    QPointer<CustomColumnSync> self(this);
    QPointer<store::Store> ctx(context);
    // read() collects the ids before its first wait, so the raw pointers are not used once a
    // project could have gone. Afterwards only the guarded copies are.
    const Answer answer = co_await read(projects);
    if (!self)
        co_return;
    QList<Project *> live;
    for (const QPointer<Project> &p : std::as_const(targets))
        if (p)
            live.append(p);
    take(answer, live, ctx);
}

QCoro::Task<CustomColumnSync::Answer> CustomColumnSync::read(QList<Project *> projects)
{
    QStringList ids;
    for (Project *p : projects) {
        if (p)
            ids.append(text::uuidLower(p->remoteId()));
    }
    Answer out;
    // With no ids the rows stay unset, which take() treats like a failed read.
    if (ids.isEmpty())
        co_return out;
    QPointer<CustomColumnSync> self(this);
    // Numbered before the first request, so a push stored while any chunk is still under way gets
    // a higher number and wins.
    out.startedAt = ++m_sequence;
    QList<Row> rows;
    try {
        // 450 ids make three requests, of 200, 200 and 50.
        for (qsizetype from = 0; from < ids.size(); from += chunkSize) {
            QVariantList chunk;
            for (const QString &id : ids.mid(from, chunkSize))
                chunk.append(id);
            QueryBuilder query = client()->from(QStringLiteral("projects"));
            query.select(QStringLiteral("id,custom_columns")).in(QStringLiteral("id"), chunk).cancellable(m_token);
            const QJsonValue answer = co_await query.execute();
            rows += decodeRows(answer);
            if (!self)
                co_return out;
        }
    } catch (...) {
        co_return out; // silent: nothing is written for any project
    }
    // Reached only when every chunk has decoded. A failure in the last chunk therefore leaves the
    // rows unset and also drops the chunks that succeeded.
    out.rows = std::move(rows);
    co_return out;
}

void CustomColumnSync::take(const Answer &answer, const QList<Project *> &projects, store::Store *context)
{
    if (!answer.rows)
        return;
    // Example: for a read numbered 7, a push stored at 9 keeps its project's local list, while one
    // stored at 5 does not block the answer.
    const quint64 startedAt = answer.startedAt;
    QHash<QUuid, QList<ProjectCustomColumn>> byId;
    // Should an id occur twice, its first row counts.
    for (const Row &row : std::as_const(*answer.rows)) {
        if (!byId.contains(row.id))
            byId.insert(row.id, row.custom_columns);
    }
    bool changed = false;
    for (Project *p : projects) {
        if (!p || !p->isLive())
            continue;
        const QUuid id = p->remoteId();
        // A project missing from the answer keeps its list; only a row that is present with no
        // columns empties it.
        const auto it = byId.constFind(id);
        if (it == byId.constEnd())
            continue;
        // A local change the backend has not confirmed, or confirmed after
        // these answers were read, wins over them.
        if (m_localEdits.contains(id) || m_pushesInFlight.value(id) > 0 || m_storedAt.value(id) > startedAt)
            continue;
        // Equal lists are skipped only while the stored ones are readable; otherwise the list is
        // set again.
        if (*it == p->customColumns() && p->customColumnsReadable())
            continue;
        p->setCustomColumns(*it);
        changed = true;
    }
    if (changed) {
        // Without a given store, one is taken from the projects, and a single save covers all
        // changes. A failed save is only logged, and the new lists stay set on the objects.
        store::Store *s = context;
        if (!s) {
            for (Project *p : projects)
                if (p && p->store())
                    s = p->store();
        }
        if (s) {
            if (const auto err = s->save())
                logFailure("CustomColumnSync.pull", err->message);
        }
    }
}

QCoro::Task<> CustomColumnSync::push(QList<ProjectCustomColumn> columns, Project *project, store::Store *context,
                                     std::optional<QList<ProjectCustomColumn>> base)
{
    if (!project)
        throw BackendError::invalid(QStringLiteral("no project"));
    QPointer<CustomColumnSync> self(this);
    QPointer<Project> target(project);
    QPointer<store::Store> ctx(context ? context : project->store());
    const QUuid id = project->remoteId();
    // Example: an edit numbered 5 followed by a push numbered 6 is cleared on success; an edit
    // numbered 7, made while the push is waiting, stays marked.
    const quint64 startedAt = ++m_sequence;
    // A count, not a flag, because pushes of one project may overlap; take() leaves the project
    // alone until the last has ended.
    ++m_pushesInFlight[id];
    auto done = [this, id] {
        if (--m_pushesInFlight[id] <= 0)
            m_pushesInFlight.remove(id);
    };
    QJsonArray list;
    for (const ProjectCustomColumn &c : std::as_const(columns))
        list.append(c.toJson());
    QList<ProjectCustomColumn> stored;
    // The exception is held back so that the in-flight count goes down on failure too. Otherwise
    // pulls would skip this project from then on.
    std::exception_ptr failure;
    try {
        co_await requireSession(client());
        QJsonObject params{{QString::fromLatin1("p_project_id"), text::uuidLower(id)}, {QString::fromLatin1("p_columns"), list}};
        // Without a base the parameter is left out altogether, which is not the same as sending an
        // empty list.
        if (base) {
            QJsonArray baseList;
            for (const ProjectCustomColumn &c : std::as_const(*base))
                baseList.append(c.toJson());
            params.insert(QString::fromLatin1("p_base"), baseList);
        }
        const QJsonValue answer = co_await client()->rpc(
            QString::fromLatin1("set_project_custom_columns"),
            params, m_token);
        if (!answer.isArray())
            throw BackendError::decode(QStringLiteral("set_project_custom_columns: expected a list"));
        const auto decoded = ProjectCustomColumn::decodeList(answer.toArray());
        if (!decoded)
            throw BackendError::decode(QStringLiteral("set_project_custom_columns: a column does not decode"));
        stored = *decoded;
    } catch (...) {
        failure = std::current_exception();
    }
    // done() uses members, so it must not run once this object is gone. A failure is then dropped
    // as well.
    if (!self)
        co_return;
    done();
    if (failure)
        std::rethrow_exception(failure);
    // A local edit made before this push started is now on the backend; a
    // later one stays local (and pending) until its own push.
    if (m_localEdits.value(id) <= startedAt)
        m_localEdits.remove(id);
    // Numbered after the answer came, so reads that began during the push are recognised as older.
    m_storedAt.insert(id, ++m_sequence);
    // The backend has the pushed list at this point, but a newer local edit must not be
    // overwritten by it.
    if (m_localEdits.contains(id) || !target || !target->isLive())
        co_return;
    target->setCustomColumns(stored);
    store::Store *s = ctx ? ctx.data() : target->store();
    if (s) {
        if (const auto err = s->save())
            logFailure("CustomColumnSync.push", err->message);
    }
}

} // namespace cloudsync

#include "moc_CustomColumnSync.cpp"
