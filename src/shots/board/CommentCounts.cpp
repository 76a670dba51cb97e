/*
 * Keeps one project's comment counts current through numbered asynchronous loads. Each reload
 * takes the next number from m_started, and m_applied holds the number up to which results are
 * refused.
 */
#include "shots/board/CommentCounts.h"

#include "cloudsync/ShotCommentSync.h"
#include "foundation/NotificationBus.h"

#include <QPointer>

namespace shots::board {

CommentCounts::CommentCounts(QObject *parent) : QObject(parent)
{
    foundation::NotificationBus::instance().subscribe(QString::fromLatin1(foundation::notes::kvRefresh), this,
                                                      [this](const foundation::Notification &) { reload(); });
}

CommentCounts::~CommentCounts() = default;

void CommentCounts::setProjectId(const QUuid &projectId)
{
    if (projectId == m_projectId)
        return;
    m_projectId = projectId;
    // Loads of the previous project are dropped when they end.
    m_applied = m_started;
    reload();
}

void CommentCounts::reload()
{
    if (m_projectId.isNull())
        return;
    load(m_projectId, ++m_started);
}

QCoro::Task<> CommentCounts::load(QUuid projectId, quint64 generation)
{
    // The object may be destroyed while the fetch is awaited, so no member may be touched after it
    // until this pointer is checked.
    QPointer<CommentCounts> self(this);
    ++m_running;
    // A copy, so that setFetch() during the wait cannot destroy the callable in use.
    Fetch fetch = m_fetch;
    if (!fetch) {
        fetch = [](QUuid id) -> QCoro::Task<QHash<QUuid, qint64>> {
            co_return co_await cloudsync::ShotCommentSync::instance().fetchCommentCounts(id);
        };
    }
    std::optional<QHash<QUuid, qint64>> result;
    try {
        result = co_await fetch(projectId);
    } catch (...) {
        // dropped without a trace
    }
    if (!self)
        co_return;
    --m_running;
    // If loads 1 and 2 overlap and 2 succeeds first, m_applied is 2 and load 1 is dropped. A
    // failed load leaves m_applied alone, so an older one may still apply.
    if (result && generation > m_applied && projectId == m_projectId) {
        m_applied = generation;
        if (*result != m_counts) {
            m_counts = *result;
            Q_EMIT countsChanged();
        }
    }
    Q_EMIT loadFinished();
}

} // namespace shots::board

#include "moc_CommentCounts.cpp"
