#pragma once

// The custom-column definitions of projects, kept in the table "projects"
// (column "custom_columns") on the backend and in Project::customColumnsJSON
// locally.
//
// pull() reads the definitions of a list of projects in chunks of 200 ids
// and replaces a project's local definitions when they differ. It never
// overwrites a local change that has not reached the backend: a project with
// a local edit not pushed yet (noteLocalEdit()), with a push in flight, or
// whose push was stored after the pull's requests went out keeps its local
// definitions. Every failure is silent and writes nothing. read() and
// take() are its two halves, for a caller that asks early and takes the
// answer later (the checks against local changes are made when it is taken).
//
// push() sends a project's whole list ("set_project_custom_columns") and
// stores the list the backend answers (which may hold columns another member
// added meanwhile). Its failures are thrown to the caller. With base (the
// list the change started from) the backend keeps what other members changed
// meanwhile in the fields this change left as they were in base.
//
// Main thread only.

#include "foundation/Async.h"
#include "model/ProjectCustomColumn.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; }
namespace model { class Project; }
namespace store { class Store; }

namespace cloudsync {

class CustomColumnSync : public QObject
{
    Q_OBJECT
public:
    static constexpr int chunkSize = 200;

    // One row of "projects" as the pull reads it.
    struct Row
    {
        QUuid id;
        QList<model::ProjectCustomColumn> custom_columns; // absent or null: none
    };

    static CustomColumnSync &instance();
    explicit CustomColumnSync(backend::client::BackendClient *client = nullptr, QObject *parent = nullptr);

    // Decodes an answer of the pull; throws BackendError (decode) when a row
    // or a column does not decode.
    static QList<Row> decodeRows(const QJsonValue &answer);

    // What read() brought: the rows (none when a request failed) and when
    // its requests started.
    struct Answer
    {
        quint64 startedAt = 0;
        std::optional<QList<Row>> rows;
    };

    QCoro::Task<> pull(QList<model::Project *> projects, store::Store *context);
    QCoro::Task<Answer> read(QList<model::Project *> projects);
    void take(const Answer &answer, const QList<model::Project *> &projects, store::Store *context);
    QCoro::Task<> push(QList<model::ProjectCustomColumn> columns, model::Project *project, store::Store *context,
                       std::optional<QList<model::ProjectCustomColumn>> base = std::nullopt);

    // The project's local definitions were changed and are about to be
    // pushed: pulls keep them until a push started after this succeeds.
    void noteLocalEdit(const QUuid &projectId);
    bool hasLocalEdit(const QUuid &projectId) const { return m_localEdits.contains(projectId); }
    // The project's local change was given up (its list went back to what the
    // backend holds): pulls replace its definitions again.
    void dropLocalEdit(const QUuid &projectId) { m_localEdits.remove(projectId); }

private:
    backend::client::BackendClient *client() const;

    backend::client::BackendClient *m_client = nullptr;
    quint64 m_sequence = 0;
    QHash<QUuid, quint64> m_localEdits; // project -> sequence of its latest unpushed local edit
    QHash<QUuid, int> m_pushesInFlight;
    QHash<QUuid, quint64> m_storedAt;   // project -> sequence when a push last stored its answer
    foundation::CancellationToken m_token;
};

} // namespace cloudsync
