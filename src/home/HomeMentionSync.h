#pragma once

// The comments in which somebody mentioned the signed-in user: the remote
// procedure "mentions_for_me" with {"p_limit": n}, decoded strictly (one
// row that cannot be read fails the whole answer), and the handled set kept
// in the user defaults under "home.handledMentions": the comment ids the
// user opened from the home page, upper-case UUID text joined with ",".

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; }
namespace foundation { class Settings; }

namespace home {

struct MentionRow
{
    QUuid comment_id;
    QUuid project_id;
    QString project_name;
    QUuid shot_id;
    std::optional<QString> shot_number;
    std::optional<QUuid> author_id;
    QString body;
    std::optional<QString> created_at; // the backend's text, not converted
    bool operator==(const MentionRow &) const = default;
};

namespace HomeMentionSync {

// Throws backend::client::BackendError (kind Decode) naming the row and key.
QList<MentionRow> decode(const QJsonValue &answer);
// One call; every transport, backend or decoding error is thrown unchanged.
QCoro::Task<QList<MentionRow>> fetch(backend::client::BackendClient *client, int limit);

} // namespace HomeMentionSync

// The handled set.
namespace HandledMentions {

inline constexpr const char *key = "home.handledMentions";
// Each account's own set (user id in lower case -> the same text as under
// `key`): another account signed in on this computer prunes only its own
// set, so the first one, back, still finds the mentions it opened handled.
// `key` holds the set of the account that wrote last.
inline constexpr const char *byAccountKey = "home.handledMentionsByAccount";

// The stored text split at ",", empty pieces dropped; pieces compare exactly.
QSet<QString> parse(const QString &raw);
QString join(const QSet<QString> &ids); // sorted, for a stable stored text
// The account's set; `key` when none is given, or when no account has a set
// of its own yet (an account new on this computer starts with none handled).
QSet<QString> read(const foundation::Settings &settings, const QString &account = {});
// Adds a comment id (as upper-case UUID text) and stores the set.
void insert(foundation::Settings &settings, const QUuid &commentId, const QString &account = {});
// Keeps only the ids among `returned` and stores the result (also when
// nothing changed).
void prune(foundation::Settings &settings, const QList<MentionRow> &returned, const QString &account = {});
// The rows whose comment id is not handled, in their order.
QList<MentionRow> visible(const QList<MentionRow> &rows, const QSet<QString> &handled);

} // namespace HandledMentions

} // namespace home
