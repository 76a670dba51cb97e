#pragma once

// Client review on the backend: the records of review versions, their shots
// and the client's feedback, the five review procedures, the publish call of
// the edge function "review-publish", the text a failure is shown as, and a
// version's link "<web app>/r/<token>".
//
// Decoding is strict: every listed key is required and must have its JSON
// type (a UUID as text, numbers integral), except a feedback item's
// "shot_id", which may be missing or null; a list with one bad element fails
// as a whole. Keys not listed are ignored. A failure is a BackendError of
// kind Decode.
//
// No retries, no cache, no local storage: each operation sends one request
// and throws the client's error unchanged; screens show it with mapError().
//
//   review::ClientReviewSync reviews;                  // the shared client
//   auto versions = co_await reviews.listReviews(project->remoteId());

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; class BackendError; }

namespace review {

class ClientReviewSync : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *publishFunction = "review-publish";

    // One version of a project, as "list_project_reviews" lists it.
    struct Version
    {
        QUuid id;
        qint64 version = 0;
        QString title;
        QString token;
        bool ready = false;
        bool enabled = false;
        QString expiresAt; // backend timestamp text (may be empty or unreadable)
        qint64 unresolved = 0;
        qint64 approvals = 0;

        // expires_at at or before `now`; a text that is no time counts as long past.
        bool isExpired(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
        // The end of the link's validity; none when expires_at is no time.
        std::optional<QDateTime> expiryDate() const;
        // The web application's address, "/r/" and the token, joined as they are.
        QString reviewLink() const;
        QUrl reviewURL() const;
        bool operator==(const Version &) const = default;
    };

    struct ReviewShot
    {
        QUuid id;
        QString shotNumber;
        QString content;
        bool operator==(const ReviewShot &) const = default;
    };

    struct Feedback
    {
        QUuid id;
        QString authorName;
        std::optional<QUuid> shotId;
        QString kind; // "approved" marks an approval (compared exactly)
        QString body;
        QString reply;
        bool resolved = false;
        QString createdAt;

        bool isApproval() const { return kind == QLatin1String("approved"); }
        bool operator==(const Feedback &) const = default;
    };

    struct Detail
    {
        QUuid id;
        qint64 version = 0;
        QString title;
        QList<ReviewShot> shots;
        QList<Feedback> feedback;
        bool operator==(const Detail &) const = default;
    };

    // The answer of "review-publish".
    struct Published
    {
        QUuid id;
        QString token;
        qint64 version = 0;
        bool operator==(const Published &) const = default;
    };

    // Null: the shared backend client.
    explicit ClientReviewSync(backend::client::BackendClient *client = nullptr);

    QCoro::Task<QList<Version>> listReviews(QUuid projectID);
    QCoro::Task<Detail> fetchDetail(QUuid reviewID);
    QCoro::Task<> setEnabled(QUuid reviewID, bool enabled);
    QCoro::Task<> deleteReview(QUuid projectID, QUuid reviewID);
    // The answer is written only while the item still holds what the caller
    // showed of it (`shown`, when given): an item answered meanwhile by
    // someone else fails with an error isAnsweredMeanwhile() recognises.
    QCoro::Task<> resolveFeedback(QUuid feedbackID, QString reply, bool resolved,
                                  std::optional<Feedback> shown = std::nullopt);
    // The edge function: {"projectId", "requestId", "title"} (title as given).
    QCoro::Task<Published> publish(QUuid projectID, QUuid requestID, QString title);

    // The body "review-publish" is sent (camelCase keys, upper-case UUIDs).
    static QJsonValue publishBody(const QUuid &projectID, const QUuid &requestID, const QString &title);

    static QList<Version> decodeVersions(const QJsonValue &answer);
    static Detail decodeDetail(const QJsonValue &answer);
    static Published decodePublished(const QJsonValue &answer);

    // The text a failure is shown as: "客户审阅服务尚未就绪，请稍后再试。" when
    // its description holds "Could not find the function" (exactly, case
    // included); "这个审阅版本已被删除。" when the version was deleted (by
    // another manager) before the call; the "error" text of an edge-function
    // answer whose body is an object of text values; otherwise the failure's
    // own description.
    static QString mapError(std::exception_ptr error);
    static QString mapError(const backend::client::BackendError &error);
    // The backend refused an answer because the item no longer holds the
    // reply and handled state the answer was given from.
    static bool isAnsweredMeanwhile(std::exception_ptr error);
    // The backend refused a call on a version because it has been deleted.
    static bool isDeletedVersion(std::exception_ptr error);
    static bool isDeletedVersion(const backend::client::BackendError &error);

Q_SIGNALS:
    // The backend took an answer to a feedback item (sent through this
    // service, by whichever screen, also one closed since it was sent).
    void feedbackAnswered(QUuid feedbackID);

private:
    backend::client::BackendClient *client() const;
    QCoro::Task<QJsonValue> call(const char *procedure, QJsonObject params);
    backend::client::BackendClient *m_client;
};

} // namespace review
