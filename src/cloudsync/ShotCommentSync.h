#pragma once

// The requests behind shot comments: a shot's comments, users' public
// profiles, adding, deleting and reporting a comment, blocking users, and the
// comment counts of a project. Each operation sends one request and hands
// the decoded answer back; failures (BackendError) are thrown unchanged.
// No cache, no SyncStatus. Ids leave as upper-case UUID text.
//
// A new comment carries the id made on this device ("p_id"): the backend
// adds it once however often it is sent. Comments written here wait in the
// store (model::UnsentComment) until the backend takes them; sendUnsent()
// sends what waits (when the backend answers again). A waiting comment that
// the backend refuses (its shot deleted meanwhile, the project left) cannot
// be sent any more: it leaves the store and SyncStatus says so, with the
// beginning of its text ("评论「%@」未能发送：%@").

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

class QJsonValue;
namespace backend { class SyncStatus; }
namespace backend::client { class BackendClient; }
namespace store { class Store; }

namespace cloudsync {

class ShotCommentSync : public QObject
{
    Q_OBJECT
public:
    struct CommentRow
    {
        QUuid id;
        QUuid shot_id;
        std::optional<QUuid> author_id;
        QString body;
        std::optional<QString> created_at;
        bool operator==(const CommentRow &) const = default;
    };

    struct ProfileRow
    {
        QUuid id;
        std::optional<QString> display_name;
        std::optional<QString> avatar_path;
        std::optional<QString> email;
        bool operator==(const ProfileRow &) const = default;
    };

    struct CountRow
    {
        QUuid shot_id;
        qint64 n = 0;
    };

    static ShotCommentSync &instance();
    explicit ShotCommentSync(backend::client::BackendClient *client = nullptr, QObject *parent = nullptr);
    // Where refused waiting comments are told (null: the shared status).
    void setSyncStatus(backend::SyncStatus *status) { m_status = status; }

    // Decoding of the answers (throw BackendError of kind Decode).
    static QList<CommentRow> decodeComments(const QJsonValue &answer);
    static QList<ProfileRow> decodeProfiles(const QJsonValue &answer);
    static QList<CountRow> decodeCounts(const QJsonValue &answer);
    // The first row of a shot counts.
    static QHash<QUuid, qint64> countsByShot(const QList<CountRow> &rows);

    QCoro::Task<QList<CommentRow>> fetchComments(QUuid shotId);
    QCoro::Task<QList<ProfileRow>> fetchProfiles(QList<QUuid> userIds);
    QCoro::Task<QSet<QUuid>> fetchBlockedUsers();
    QCoro::Task<> deleteComment(QUuid commentId);
    QCoro::Task<> blockUser(QUuid userId);
    QCoro::Task<> unblockUser(QUuid userId);
    QCoro::Task<QHash<QUuid, qint64>> fetchCommentCounts(QUuid projectId);
    // mentions: the members' user id texts exactly as stored. commentId:
    // the id made on this device (none: the backend makes one); a backend
    // that does not know it is asked again without it.
    QCoro::Task<> addComment(QUuid shotId, QString body, QStringList mentions, QUuid commentId = {});

    // Sends the comments waiting in the store, oldest first: a comment the
    // backend took or refused leaves the store (a refusal is logged); at
    // the first failure to reach the backend the rest wait for the next
    // call. One run at a time per service; a call during a run is served
    // by another pass of that run, with the store of that call.
    QCoro::Task<> sendUnsent(store::Store *store);

    // True for a failure that never reached the backend, got no answer, or
    // was turned away for the session's token (HTTP 401) rather than for
    // the comment (the comment waits and is sent again).
    static bool isUnreachable(std::exception_ptr error);

    QCoro::Task<> reportComment(QUuid commentId, QString reason);

Q_SIGNALS:
    // A waiting comment left the store (taken by the backend, or refused).
    void unsentSettled(QUuid shotId, bool taken);

private:
    backend::client::BackendClient *client() const;
    backend::SyncStatus &status() const;
    backend::client::BackendClient *m_client = nullptr;
    backend::SyncStatus *m_status = nullptr;
    bool m_sendingUnsent = false;
    bool m_sendAgain = false;
    QPointer<store::Store> m_unsentStore;
};

} // namespace cloudsync
