#pragma once

// The state of the review feedback sheet: the version's detail as the
// review sheet fetched it (replaced by every refresh), the refresh error,
// and per feedback item (kept by its id across refreshes) the reply being
// written, whether its answer is being sent and its last failure.
//
// A field keeps what the user wrote across refreshes; a field the user has
// not changed since it was filled follows the stored reply.
//
// An item is answered with its reply as typed and the opposite of its
// handled state; a successful answer refreshes the detail. The answer
// carries the reply and state the row showed: when another member answered
// the item since, the backend refuses it, the row says so and the detail is
// refreshed (the field keeps what was typed). Marking an item
// handled needs a reply that is not blank; reopening needs none; a reply
// longer than 2000 characters is refused for both.
//
// Refreshes may overlap; the newest answer wins. Answers finishing after
// the sheet closed touch nothing of it.

#include "review/ClientReviewSync.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace review {

class ClientReviewFeedbackController : public QObject
{
    Q_OBJECT
public:
    using Detail = ClientReviewSync::Detail;
    using Feedback = ClientReviewSync::Feedback;

    static constexpr int maxReplyLength = 2000; // user-perceived characters

    // reviews: null for a service over the shared backend client; clock:
    // null for the current time.
    ClientReviewFeedbackController(Detail detail, std::shared_ptr<ClientReviewSync> reviews = {},
                                   std::function<QDateTime()> clock = {}, QObject *parent = nullptr);

    const Detail &detail() const { return m_detail; }
    // The refresh error in the interface language of the moment.
    std::optional<QString> error() const;

    // "V%lld · 审阅反馈".
    QString title() const;
    bool isEmpty() const { return m_detail.feedback.isEmpty(); }

    // ---- one item
    // The shot number of the item's shot; none without a shot or when the
    // version has no such shot.
    std::optional<QString> shotNumber(const Feedback &item) const;
    // "已确认此版本", "镜头 <number>" or "整体反馈".
    QString rowLabel(const Feedback &item) const;
    // The author's name and the label: "%@ · %@".
    QString rowHeader(const Feedback &item) const;
    // The creation time (the current time when it is unreadable).
    QString timeText(const Feedback &item) const;
    QString stateText(const Feedback &item) const;
    QString actionTitle(const Feedback &item) const;

    // The row's state; a row starts with the item's stored reply.
    QString reply(const QUuid &id) const;
    void setReply(const QUuid &id, const QString &reply);
    bool isSending(const QUuid &id) const;
    std::optional<QString> rowError(const QUuid &id) const;
    // After an answer was refused because another member answered the item
    // meanwhile: their stored reply, "其他成员的回复：%@", while it differs
    // from what this user's field holds; none otherwise.
    std::optional<QString> theirReply(const QUuid &id) const;
    bool canSubmit(const Feedback &item) const;

    // ---- operations
    QCoro::Task<> reload();
    QCoro::Task<> submit(QUuid feedbackId);

Q_SIGNALS:
    void changed();

private:
    struct Row
    {
        QString reply;
        QString filled; // the stored reply the field was last filled with
        bool busy = false;
        std::function<QString()> error; // made when read (the language of the moment)
        bool overtaken = false; // the last answer was refused: someone else answered first
    };
    Row &row(const Feedback &item);
    const Feedback *find(const QUuid &id) const;
    void adoptRows();

    Detail m_detail;
    std::shared_ptr<ClientReviewSync> m_reviews;
    std::function<QDateTime()> m_clock;
    std::function<QString()> m_error;
    QHash<QUuid, Row> m_rows;
    quint64 m_refreshesStarted = 0;
    quint64 m_refreshShown = 0;
};

} // namespace review
