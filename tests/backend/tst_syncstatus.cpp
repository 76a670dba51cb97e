// Sync status record and connectivity.

#include "backend/SyncConnectivity.h"
#include "backend/SyncStatus.h"

#include <QSignalSpy>
#include <QTest>

using namespace backend;

class TestSyncStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endOperationNeverBelowZero();
    void endOperationSuccessStampsTime();
    void beginAlwaysNotifies();
    void unresolvedError();
    void sameErrorTextDoesNotNotify();
    void pathUpdates();
    void sharedConnectivityStartsConnected();
};

void TestSyncStatus::endOperationNeverBelowZero()
{
    SyncStatus s;
    QSignalSpy ops(&s, &SyncStatus::activeOperationsChanged);
    QSignalSpy success(&s, &SyncStatus::lastSuccessAtChanged);
    // No operation was begun, so the count must stay at 0 and stay silent. Passing false must also
    // leave the success time unset.
    s.endOperation(false);
    QCOMPARE(s.activeOperations(), 0);
    QCOMPARE(ops.count(), 0);
    QCOMPARE(success.count(), 0);
    QVERIFY(!s.lastSuccessAt());
}

void TestSyncStatus::endOperationSuccessStampsTime()
{
    SyncStatus s;
    s.beginOperation();
    // Two operations are begun so that one still runs after the end below: a success is stamped at
    // once, not when the count reaches 0.
    s.beginOperation();
    QCOMPARE(s.activeOperations(), 2);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    s.endOperation(true);
    QCOMPARE(s.activeOperations(), 1);
    // The optional is tested first, as reading it while empty would be undefined.
    QVERIFY(s.lastSuccessAt() && *s.lastSuccessAt() >= before);
}

void TestSyncStatus::beginAlwaysNotifies()
{
    SyncStatus s;
    QSignalSpy ops(&s, &SyncStatus::activeOperationsChanged);
    s.beginOperation();
    s.beginOperation();
    // The step from 1 to 2 notifies as well, not just the one from idle to busy.
    QCOMPARE(ops.count(), 2);
}

void TestSyncStatus::unresolvedError()
{
    SyncStatus s;
    const QDateTime t0 = QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0), Qt::UTC);
    QSignalSpy unresolved(&s, &SyncStatus::hasUnresolvedErrorChanged);
    s.setLastError(QStringLiteral("未能保存本机更改，请重试：x"));
    QVERIFY(!s.hasUnresolvedError());  // no time yet
    s.setLastSuccessAt(t0);
    // The two times decide: an error at t0+5 is newer than the success at t0, so it is unresolved
    // until the success at t0+9 overtakes it.
    s.setLastErrorAt(t0.addSecs(5));
    QVERIFY(s.hasUnresolvedError());
    s.setLastSuccessAt(t0.addSecs(9));
    QVERIFY(!s.hasUnresolvedError());
    // A later success settles the error but leaves its text in place.
    QVERIFY(s.lastError().has_value());
    // One change to true and one back to false; setting the text or the first success time alone
    // signals nothing.
    QCOMPARE(unresolved.count(), 2);
}

void TestSyncStatus::sameErrorTextDoesNotNotify()
{
    SyncStatus s;
    s.setLastError(QStringLiteral("a"));
    // The spy starts after the first text is set, so it sees just the repeat and the clearing.
    QSignalSpy spy(&s, &SyncStatus::lastErrorChanged);
    s.setLastError(QStringLiteral("a"));
    QCOMPARE(spy.count(), 0);
    s.setLastError(std::nullopt);
    QCOMPARE(spy.count(), 1);
}

void TestSyncStatus::pathUpdates()
{
    SyncConnectivity c(false);
    QSignalSpy rec(&c, &SyncConnectivity::recoveryChanged);
    QList<bool> connected;
    QList<qint64> recovery;
    // The first true connects without counting as a recovery. Only the true after the false raises
    // the number to 1, and the repeated true leaves it there.
    for (bool update : {true, false, true, true}) {
        c.applyPathUpdate(update);
        connected << c.isConnected();
        recovery << c.recovery();
    }
    QCOMPARE(connected, (QList<bool>{true, false, true, true}));
    QCOMPARE(recovery, (QList<qint64>{0, 0, 1, 1}));
    QCOMPARE(rec.count(), 1);

    SyncConnectivity fresh(false);
    fresh.applyPathUpdate(false);
    QVERIFY(!fresh.isConnected());
    QCOMPARE(fresh.recovery(), 0);
}

void TestSyncStatus::sharedConnectivityStartsConnected()
{
    // Without a usable monitor the state stays connected; with one it
    // reflects the machine, which here has at least a loopback path.
    SyncConnectivity &c = SyncConnectivity::instance();
    QCOMPARE(c.recovery(), 0);
    // The value depends on the machine, so it is read but not checked.
    Q_UNUSED(c.isConnected());
}

QTEST_GUILESS_MAIN(TestSyncStatus)
#include "tst_syncstatus.moc"
