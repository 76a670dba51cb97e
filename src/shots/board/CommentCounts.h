#pragma once

// The comment count of every shot of a project, loaded in one backend call
// per project: when the project is set, and again on every "kvRefresh". Of
// overlapping loads the newest one started wins; an older load that
// finishes later is dropped. A failed load leaves the counts as they were.

#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>

#include <qcoro/qcorotask.h>

namespace shots::board {

class CommentCounts : public QObject
{
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<QHash<QUuid, qint64>>(QUuid projectId)>;

    explicit CommentCounts(QObject *parent = nullptr);
    ~CommentCounts() override;

    // Default: ShotCommentSync::fetchCommentCounts of the shared service.
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    // Starts a load for the project (an equal id loads nothing anew).
    void setProjectId(const QUuid &projectId);
    QUuid projectId() const { return m_projectId; }
    // Starts another load ("kvRefresh").
    void reload();

    qint64 count(const QUuid &shotId) const { return m_counts.value(shotId, 0); }
    const QHash<QUuid, qint64> &counts() const { return m_counts; }
    int runningLoads() const { return m_running; }

Q_SIGNALS:
    void countsChanged();
    // A load ended (applied, dropped as older, or failed).
    void loadFinished();

private:
    QCoro::Task<> load(QUuid projectId, quint64 generation);

    Fetch m_fetch;
    QUuid m_projectId;
    QHash<QUuid, qint64> m_counts;
    quint64 m_started = 0;
    quint64 m_applied = 0;
    int m_running = 0;
};

} // namespace shots::board
