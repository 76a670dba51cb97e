#pragma once

// What the sources of ShotSync share (ShotSync.cpp, ShotSyncUpsert.cpp,
// ShotSyncAcknowledge.cpp, ShotSyncPull.cpp, ShotSyncStaging.cpp,
// ShotSyncMerge.cpp); not for callers.

#include "cloudsync/ShotSync.h"
#include "foundation/Async.h"
#include "model/BackendRows.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace backend::client { class BackendClient; }
namespace model { class Project; }

namespace cloudsync {

namespace shotsupport {

// The prefix of a custom column's field name ("custom:<column id>").
inline const QString &customPrefix()
{
    static const QString prefix = QStringLiteral("custom:");
    return prefix;
}

// ---- a backend row into a shot (ShotSyncMerge.cpp) -------------------------

// The row's images: ref_image_paths when not empty, else its cover path.
// Only storage keys are taken: a local path that arrives from the backend
// names a file on someone else's machine and is never read here.
QStringList rowImagePaths(const model::ShotRow &row);

// Writes the row's values into the shot where they differ; true when
// anything was written. A dry run writes nothing and tells whether the row
// would write anything.
bool applyRow(model::Shot *shot, const model::ShotRow &row, bool dryRun = false);

// `customFieldsText`, when given, is the row's custom_fields as
// model::shotCustomFieldsText() makes them (made ahead). Touches nothing
// but the new shot: it may run on a worker thread.
model::Shot *newShotFromRow(const model::ShotRow &row, const QString *customFieldsText = nullptr);

// ---- listings (ShotSyncPull.cpp) --------------------------------------------

// One page decoded (on a worker thread).
struct DecodedPage
{
    QList<model::ShotRow> rows;
    model::RowDecodeReport report;
    // Of each row (when made with the decoding): the stored text of its
    // custom_fields (model::shotCustomFieldsText), for the shots made of them.
    QList<QString> customFields;
    // Of each row, when the listing makes a shot of every row (a project
    // without shots): the shot made of it on the worker (moved to the main
    // thread), and their rows for the store's staging.
    std::vector<std::unique_ptr<model::Shot>> shots;
    store::StagedRows staged;
};

// The backend's rows of the shots with these ids, asked for 200 at a time.
QCoro::Task<DecodedPage> shotsById(backend::client::BackendClient *client, QList<QUuid> ids,
                                   foundation::CancellationToken token);

} // namespace shotsupport

// ---- the listing staged page by page (ShotSyncStaging.cpp) -----------------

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
    explicit PreparedShots(const QList<QPointer<model::Project>> &projects, bool ownListing = false);
    ~PreparedShots();
    PreparedShots(const PreparedShots &) = delete;
    PreparedShots &operator=(const PreparedShots &) = delete;

    // Whether every row is to be made a shot of: a listing of one project
    // of its own, which held no shots when the listing began.
    bool makesEveryRow() const;

    // `customFields`: the rows' custom field texts (DecodedPage), or none;
    // `total`: the listing's rows, when counted; `madeAhead`, `staged`: of
    // each row, the shot made ahead and their staged rows (DecodedPage), or
    // none (the shots used are taken out, the others are left).
    void add(const QList<model::ShotRow> &rows, const QList<QString> &customFields, std::optional<qint64> total = {},
             std::vector<std::unique_ptr<model::Shot>> *madeAhead = nullptr, store::StagedRows &&staged = {});

    // The shot made from the first row of `id` in `projectId`, handed over
    // to the caller; null when none was made, or when it was handed over
    // already (`handedOver` then tells so: the row is a later row of a shot
    // the caller made). The merge asks for them in the order they were
    // made, which finds them without a look-up.
    std::unique_ptr<model::Shot> take(const QUuid &projectId, const QUuid &id, bool *handedOver = nullptr);

    // Whether the listing's row of the shot was found to write nothing into
    // it, and the shot has not changed since.
    bool unchanged(const model::Shot *shot) const;

private:
    void watch(store::Store *store);

    QHash<QUuid, QPointer<model::Project>> m_projects; // by remote id
    QHash<QUuid, QHash<QUuid, model::Shot *>> m_local; // by project: its live shots by remote id (null: more than one)
    // The shots made of one project's rows (owned until handed over), in
    // the order they were made, and where each id's is in that order.
    struct Made
    {
        std::vector<model::Shot *> inOrder; // (null: handed over)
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

} // namespace cloudsync
