#pragma once

// The activity of a project: its newest rows of "activity_events", the
// actors' names from "profiles", the project's members and its owner, each
// row turned into an ActItem whose sentence reads in the interface language.
//
// Reading is lenient row by row: a row that cannot be read (an id that is no
// UUID, a missing kind) is left out and the others still show; only a failed
// request, or an answer that is no list at all, is a failed fetch, which
// fetchItems() reports as none so that the feed keeps what it shows.
//
// The texts (sentences, field labels, values, times) are functions of their
// own so that tests drive them with a fixed clock.

#include "collab/ActivityItem.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; }
namespace model { class Project; }

namespace collab {

class ActivitySync
{
public:
    // One row of "activity_events".
    struct EventRow
    {
        QUuid id;
        std::optional<QUuid> actor_id;
        QString kind;
        QString entity_type;
        std::optional<QUuid> entity_id;
        QString summary;
        QJsonObject metadata;
        std::optional<QString> created_at;
    };

    struct Profile
    {
        QUuid id;
        std::optional<QString> display_name;
        std::optional<QString> email;
        std::optional<QString> avatar_path;
    };

    // The readable rows of an answer, in order; none when the answer is no
    // list. `skipped` (optional) counts the rows left out.
    static std::optional<QList<EventRow>> decodeRows(const QJsonValue &answer, int *skipped = nullptr);
    static QList<Profile> decodeProfiles(const QJsonValue &answer);

    // The newest `limit` events of the project, newest first, as items; none
    // when the events could not be fetched. A failed profile lookup still
    // gives items (names then come from the members and the owner).
    static QCoro::Task<std::optional<QList<ActItem>>> fetchItems(model::Project *project, int limit,
                                                                  backend::client::BackendClient *client = nullptr);

    // The actor names of a fetch: profile names (display name, else e-mail,
    // trimmed), then the project's members as stored, then the owner as
    // "创建者". Keys are lower-case id texts.
    static QHash<QString, QString> actorNames(const QList<Profile> &profiles, const model::Project *project);

    // Whom an entry's sentence is about, named in bold and shown on its
    // avatar: the actor, except for "member.added", whose sentence says
    // that someone joined: the member who joined ("user_id" of its
    // metadata, else the entity), also when an admin added them.
    static std::optional<QUuid> personOf(const EventRow &row);

    // One item of one row. `names`: lower-case person id text -> name.
    static ActItem buildItem(const EventRow &row, const model::Project *project, const QHash<QString, QString> &names,
                             const QDateTime &now);
    // The entries' texts (the sentence, the initial, the time) made again
    // in the interface language of the moment, from what they were made of.
    static void retranslate(QList<ActItem> &items, const QDateTime &now);

    // ---- metadata
    // The text of a metadata value: booleans "true"/"false", numbers in
    // their shortest form (whole ones without fraction; whole ones beyond
    // the 64-bit range as "—"), strings trimmed (none when blank), nothing
    // for objects, lists and null.
    static std::optional<QString> metadataText(const QJsonValue &value);
    static QList<ActRevert> revertChanges(const QJsonObject &metadata);
    static std::optional<model::ReferenceImageHistory::Change> imageChange(const QJsonObject &metadata);

    // ---- texts (interface language at the moment of the call)
    static ActSeg shotChip(const QJsonObject &metadata);
    // The segments after the actor's name.
    static QList<ActSeg> sentence(const QString &kind, const QJsonObject &metadata, const QString &summary,
                                  const QString &projectName);
    struct ChangeDescription
    {
        QString label;
        QList<ActSeg> segs;
    };
    static QList<ChangeDescription> changeDescriptions(const QJsonObject &metadata, bool imagesPresent);
    static std::optional<ChangeDescription> describeChange(const QJsonValue &entry, bool imagesPresent);
    static QString fieldLabel(const QString &field);
    static std::optional<QString> formatValue(const QString &field, const std::optional<QString> &value);
    static ActSeg statusSegment(const std::optional<QString> &value);
    static QStringList tagList(const QJsonValue &value);
    static QString imageChangeText(const QStringList &from, const QStringList &to);
    // "刚刚", "%lld 分钟前", "%lld 小时前" today; "昨天 HH:mm"; the weekday
    // within the same week of the same year; else "M/d".
    static QString relativeTime(const QDateTime &date, const QDateTime &now);

    // The shortest decimal text of a finite number (12 for 12.0, 12.5).
    static QString shortestDecimal(double value);
};

// The last items fetched per project (by remote id), for the rest of the
// signed-in session; cleared at sign-out.
class ActivityCache
{
public:
    static std::optional<QList<ActItem>> get(const QUuid &projectId);
    static void put(const QUuid &projectId, const QList<ActItem> &items);
    static void clear();
};

} // namespace collab
