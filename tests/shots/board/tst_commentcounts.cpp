/*
 * Drives the comment counts with fake fetches whose delays and failures the test controls, and
 * waits on loadFinished before reading a count.
 */
#include <QSignalSpy>
#include <QTest>

#include "shots/board/CommentCounts.h"

#include <qcoro/qcorotimer.h>

#include <stdexcept>

using shots::board::CommentCounts;

// The board's comment counts: the newest load wins, a failed load keeps them.
class TestCommentCounts : public QObject
{
    Q_OBJECT

private slots:
    void newestCommentCountsWin()
    {
        CommentCounts counts;
        const QUuid project = QUuid::createUuid();
        const QUuid shot = QUuid::createUuid();
        int call = 0;
        counts.setFetch([&](QUuid) -> QCoro::Task<QHash<QUuid, qint64>> {
            const int n = ++call;
            co_await QCoro::sleepFor(std::chrono::milliseconds(n == 1 ? 150 : 10)); // the first load finishes last
            co_return QHash<QUuid, qint64>{{shot, n == 1 ? 1 : 7}};
        });
        QSignalSpy finished(&counts, &CommentCounts::loadFinished);
        counts.setProjectId(project);
        // Setting the project already starts the first load, so this is the second. It answers 7
        // after 10 ms; the outdated 1 arrives at 150 ms.
        counts.reload();
        // Outdated loads signal too. Waiting for both proves that the late reply did not overwrite
        // the newer one.
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(counts.count(shot), 7);
        QCOMPARE(counts.count(QUuid::createUuid()), 0);

        // A failed load leaves the counts.
        counts.setFetch([](QUuid) -> QCoro::Task<QHash<QUuid, qint64>> {
            throw std::runtime_error("offline");
            // Never reached, but it makes the lambda a coroutine, so the exception travels in the
            // task instead of leaving the call itself.
            co_return {};
        });
        counts.reload();
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(counts.count(shot), 7);
    }
};

QTEST_GUILESS_MAIN(TestCommentCounts)
#include "tst_commentcounts.moc"
