/*
 * Holds what a list of feedback items on one review version shows and lets a user answer or reopen
 * an item. Display text is computed from m_detail, while unsent text and send state live in m_rows
 * under the item's id. submit() sends one row through ClientReviewSync and then awaits reload(),
 * which replaces m_detail and has adoptRows() reconcile the rows. Both are coroutines that may
 * resume after the controller is gone, so they check a QPointer before touching members again.
 * changed() tells the view to read everything anew.
 */
#include "review/ClientReviewFeedbackController.h"

#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QPointer>

using foundation::L;
using foundation::Lf;
namespace text = foundation::text;

namespace review {

ClientReviewFeedbackController::ClientReviewFeedbackController(Detail detail, std::shared_ptr<ClientReviewSync> reviews,
                                                               std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent), m_detail(std::move(detail)),
      m_reviews(reviews ? std::move(reviews) : std::make_shared<ClientReviewSync>()), m_clock(std::move(clock))
{
    adoptRows();
}

QString ClientReviewFeedbackController::title() const
{
    return Lf("V%lld · 审阅反馈", m_detail.version);
}

// Takes the stored replies of m_detail into the rows. Say a field was filled with "A" and now
// holds "B". If the stored reply becomes "C", neither test matches and "B" stays; if it becomes
// "B", filled moves to "B" too and the field follows the stored reply again. Rows of items no
// longer in the detail are kept.
void ClientReviewFeedbackController::adoptRows()
{
    // A row starts with the stored reply; later refreshes leave what the
    // user wrote in the field. A field still as it was filled follows the
    // stored reply, which another member may have changed meanwhile: sent
    // back (reopening sends the field), the old text would go over theirs
    // without this user ever seeing it.
    for (const Feedback &f : m_detail.feedback) {
        const auto it = m_rows.find(f.id);
        if (it == m_rows.end())
            m_rows.insert(f.id, Row{f.reply, f.reply, false, {}, false});
        else if (it->reply == it->filled || it->reply == f.reply)
            it->reply = it->filled = f.reply;
    }
}

const ClientReviewSync::Feedback *ClientReviewFeedbackController::find(const QUuid &id) const
{
    for (const Feedback &f : m_detail.feedback)
        if (f.id == id)
            return &f;
    return nullptr;
}

// Creates a missing row with reply equal to filled, so it counts as untouched. The reference
// points into m_rows and a later insertion can invalidate it, so don't hold it across a co_await.
ClientReviewFeedbackController::Row &ClientReviewFeedbackController::row(const Feedback &item)
{
    auto it = m_rows.find(item.id);
    if (it == m_rows.end())
        it = m_rows.insert(item.id, Row{item.reply, item.reply, false, {}, false});
    return *it;
}

std::optional<QString> ClientReviewFeedbackController::shotNumber(const Feedback &item) const
{
    if (!item.shotId)
        return std::nullopt;
    for (const ClientReviewSync::ReviewShot &s : m_detail.shots)
        if (s.id == *item.shotId)
            return s.shotNumber;
    return std::nullopt;
}

QString ClientReviewFeedbackController::rowLabel(const Feedback &item) const
{
    if (item.isApproval())
        return L("已确认此版本");
    if (const auto number = shotNumber(item))
        return QStringLiteral("镜头 ") + *number;
    return L("整体反馈");
}

QString ClientReviewFeedbackController::rowHeader(const Feedback &item) const
{
    return Lf("%@ · %@", item.authorName, rowLabel(item));
}

QString ClientReviewFeedbackController::timeText(const Feedback &item) const
{
    const auto date = foundation::parseServerTimestamp(item.createdAt);
    const QDateTime when = date ? *date : (m_clock ? m_clock() : QDateTime::currentDateTimeUtc());
    return foundation::formattedInAppLanguage(when, foundation::DateStyle::Abbreviated,
                                              foundation::TimeStyle::Shortened);
}

QString ClientReviewFeedbackController::stateText(const Feedback &item) const
{
    return item.resolved ? L("已处理") : L("待处理");
}

QString ClientReviewFeedbackController::actionTitle(const Feedback &item) const
{
    return item.resolved ? L("重新打开反馈") : L("回复并标记已处理");
}

QString ClientReviewFeedbackController::reply(const QUuid &id) const
{
    const auto it = m_rows.constFind(id);
    return it == m_rows.cend() ? QString() : it->reply;
}

// Ids outside the current detail are ignored. Setting the text the row already holds emits
// nothing, so a view that writes back the value it was just given starts no signal loop.
void ClientReviewFeedbackController::setReply(const QUuid &id, const QString &reply)
{
    const Feedback *item = find(id);
    if (!item)
        return;
    Row &r = row(*item);
    if (r.reply == reply)
        return;
    r.reply = reply;
    Q_EMIT changed();
}

bool ClientReviewFeedbackController::isSending(const QUuid &id) const
{
    const auto it = m_rows.constFind(id);
    return it != m_rows.cend() && it->busy;
}

std::optional<QString> ClientReviewFeedbackController::rowError(const QUuid &id) const
{
    const auto it = m_rows.constFind(id);
    return it == m_rows.cend() || !it->error ? std::nullopt : std::optional<QString>(it->error());
}

std::optional<QString> ClientReviewFeedbackController::error() const
{
    return m_error ? std::optional<QString>(m_error()) : std::nullopt;
}

std::optional<QString> ClientReviewFeedbackController::theirReply(const QUuid &id) const
{
    const auto it = m_rows.constFind(id);
    const Feedback *item = find(id);
    if (it == m_rows.cend() || !it->overtaken || !item || text::isBlank(item->reply) || item->reply == it->reply)
        return std::nullopt;
    return Lf("其他成员的回复：%@", item->reply);
}

// Counts graphemes, not QString code units, so an emoji made of several units is one: 2000 pass,
// 2001 don't. An empty reply passes for a resolved item, which would be reopened, and fails for an
// open one.
bool ClientReviewFeedbackController::canSubmit(const Feedback &item) const
{
    if (item.isApproval() || isSending(item.id))
        return false;
    const QString text = reply(item.id);
    if (text::graphemeCount(text) > maxReplyLength)
        return false;
    return item.resolved || !text::isBlank(text);
}

QCoro::Task<> ClientReviewFeedbackController::reload()
{
    QPointer<ClientReviewFeedbackController> self(this);
    const quint64 ticket = ++m_refreshesStarted;
    // The local copy keeps the service alive for the whole request, even if the controller is
    // destroyed meanwhile.
    std::shared_ptr<ClientReviewSync> reviews = m_reviews;
    std::optional<Detail> detail;
    std::exception_ptr failure;
    try {
        detail = co_await reviews->fetchDetail(m_detail.id);
    } catch (...) {
        failure = std::current_exception();
    }
    // If refreshes 1 and 2 overlap and 2 is shown first, m_refreshShown is 2 and the late 1 is
    // dropped, whether it succeeded or failed.
    if (!self || ticket < m_refreshShown)
        co_return;
    if (detail) {
        m_refreshShown = ticket;
        m_detail = *detail;
        m_error = nullptr;
        adoptRows();
    } else {
        // A failure leaves m_refreshShown as it was, so an older refresh still under way can
        // succeed later, be shown and clear this error.
        m_error = [failure] { return ClientReviewSync::mapError(failure); };
    }
    Q_EMIT changed();
}

QCoro::Task<> ClientReviewFeedbackController::submit(QUuid feedbackId)
{
    const Feedback *found = find(feedbackId);
    if (!found || !canSubmit(*found))
        co_return;
    // Copied because a reload during the awaits replaces m_detail, which would leave found
    // dangling. The copy is also the state the service is asked to compare with.
    const Feedback item = *found;
    QPointer<ClientReviewFeedbackController> self(this);
    // Set before the first suspension: canSubmit() then refuses a second submit of this item,
    // while other items can still be sent.
    row(item).busy = true;
    Q_EMIT changed();
    std::shared_ptr<ClientReviewSync> reviews = m_reviews;
    std::exception_ptr failure;
    try {
        // Sent with what the row showed: an item someone else answered since
        // is refused rather than written over.
        co_await reviews->resolveFeedback(item.id, reply(item.id), !item.resolved, item);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The outcome is handled after the try block because C++ allows no co_await inside a catch
    // handler.
    if (failure && ClientReviewSync::isAnsweredMeanwhile(failure)) {
        // Show their answer; the field keeps what this user wrote.
        m_rows[item.id].error = [] { return L("这条反馈已被其他成员处理过，请查看最新状态后再提交。"); };
        m_rows[item.id].overtaken = true;
        Q_EMIT changed();
        co_await reload();
        if (!self)
            co_return;
    } else if (failure) {
        m_rows[item.id].error = [failure] { return ClientReviewSync::mapError(failure); };
    } else {
        m_rows[item.id].error = nullptr;
        m_rows[item.id].overtaken = false;
        Q_EMIT changed();
        // The row stays busy during this reload. Until it lands, m_detail still has the old
        // resolved value, and a second submit would derive its target state from that.
        co_await reload();
        if (!self)
            co_return;
    }
    m_rows[item.id].busy = false;
    Q_EMIT changed();
}

} // namespace review

#include "moc_ClientReviewFeedbackController.cpp"
