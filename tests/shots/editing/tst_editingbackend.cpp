// KORVANA_TEST_NEEDS_BACKEND
#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include "cloudsync/SyncTestUtil.h"

#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotTagLibrary.h"
#include "cloudsync/TagText.h"
#include "foundation/UndoManager.h"
#include "support/InterfaceLanguage.h"
#include "media/GifDecoder.h"
#include "media/GifEncoder.h"
#include "model/ReferenceImages.h"
#include "model/ShotTake.h"
#include "shots/editing/ReferenceImageAdding.h"
#include "shots/editing/ShotUndo.h"
#include "shots/editing/TagFieldController.h"

#include <QDir>
#include <QImageReader>
#include <QMimeData>

#include <qcoro/qcorosignal.h>

using namespace synctest;
using namespace shots::editing;

// The undo registrar, the image flows and the tag field against the local
// backend, through a relay that records every request.
class TestEditingBackend : public QObject
{
    Q_OBJECT

    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<Client> m_a;
    std::unique_ptr<ShotUndo> m_undo;
    std::unique_ptr<ReferenceImageAdding> m_adding;
    foundation::UndoManager m_manager;
    QTemporaryDir m_docs;
    Project *m_project = nullptr;
    QUuid m_projectId;

    int requestsTo(const QString &what) const
    {
        int n = 0;
        for (const QString &r : m_relay->requests)
            n += r.contains(what) ? 1 : 0;
        return n;
    }

    // The upserts the relay passed on for one shot, in "upsert_shot" calls
    // and in batch calls: their bodies carry the shot's upper-case id.
    int upsertsOf(const QUuid &shotId) const { return upsertsIn(*m_relay, shotId); }

    static int upsertsIn(const Relay &relay, const QUuid &shotId)
    {
        const QByteArray id = "\"p_id\":\"" + upper(shotId).toUtf8() + '"';
        int n = 0;
        for (const QByteArray &marker : {QByteArray("POST /rest/v1/rpc/upsert_shot "), QByteArray("POST /rest/v1/rpc/push_shots ")}) {
            qsizetype at = 0;
            while ((at = relay.sent.indexOf(marker, at)) >= 0) {
                // Up to the request line of the next request.
                const qsizetype next = relay.sent.indexOf("HTTP/1.1\r\n", at + marker.size() + 20);
                const QByteArray request = relay.sent.mid(at, next < 0 ? -1 : next - at);
                n += int(request.count(id));
                at += marker.size();
            }
        }
        return n;
    }

    // The deletions sent: "delete_shot" calls and deletions in batch calls.
    int deletionsSent() const
    {
        return requestsTo("rpc/delete_shot") + int(m_relay->sent.count("\"kind\":\"delete\""));
    }

    void settle()
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_undo->runningTasks(), 0, 30000);
    }

    QList<Shot *> pushedShots(int n)
    {
        QList<Shot *> out;
        for (int i = 1; i <= n; ++i)
            out << m_a->addLocalShot(m_project, i, QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
                                     QStringLiteral("画面 %1").arg(i));
        for (Shot *s : out)
            await(m_a->sync->push(s, m_a->store.get()));
        return out;
    }

    QStringList numbers() const
    {
        QStringList out;
        for (Shot *s : m_project->orderedShots())
            out << s->shotNumber();
        return out;
    }

    static QString imageFile(const QString &path, QSize size, const char *format)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(30, 140, 90));
        img.save(path, format);
        return path;
    }

    static QSize sizeOf(const QByteArray &data)
    {
        QBuffer b;
        b.setData(data);
        b.open(QIODevice::ReadOnly);
        return QImageReader(&b).size();
    }

    // A PNG of one colour in the reference-image storage under `key`.
    void uploadPng(const QString &key, QSize size, Qt::GlobalColor colour)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        QByteArray png;
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
        await(m_a->sync->uploadReferenceImage(key, png, QStringLiteral("image/png")));
    }

    static QJsonObject projectRow(const Project &p)
    {
        return QJsonObject{{"id", lower(p.remoteId())}, {"name", p.name()}, {"type", "film"}};
    }

    // The project's row sent up, and the project in step.
    static QCoro::Task<> pushProject(BackendClient *backend, QPointer<Project> p)
    {
        if (!p)
            co_return;
        // Built before the co_await: GCC 12 cannot take string literals
        // into an initializer list inside one.
        const QJsonObject row = projectRow(*p);
        co_await backend->from(QStringLiteral("projects")).insert(row).execute();
        if (p)
            p->setNeedsSync(false);
    }

    template <typename T>
    static T run(QCoro::Task<T> task)
    {
        return await(std::move(task));
    }

private slots:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture");
        model::referenceImages::setDocumentsFolder(m_docs.filePath(QStringLiteral("Documents")));
    }

    void init()
    {
        m_relay = std::make_unique<Relay>(QUrl(api()));
        m_a = std::make_unique<Client>(m_relay->url());
        m_a->signUp("edit");
        m_projectId = m_a->createRemoteProject();
        m_project = m_a->addLocalProject(m_projectId, m_a->userId());
        m_undo = std::make_unique<ShotUndo>(m_a->sync.get());
        m_manager.removeAllActions();
        m_undo->setManager(&m_manager);
        m_adding = std::make_unique<ReferenceImageAdding>(m_undo.get());
    }

    void cleanup()
    {
        if (m_relay)
            m_relay->releaseAnswers(); // answers a failed test left held
        if (m_undo)
            settle();
        m_adding.reset();
        m_undo.reset();
        m_a.reset();
        m_relay.reset();
    }

    void debounceSendsOneUpsertPerShot()
    {
        QList<Shot *> s = pushedShots(2);
        m_relay->requests.clear();
        m_relay->sent.clear();
        for (int i = 0; i < 3; ++i) {
            s[0]->setContent(QStringLiteral("改动 %1").arg(i));
            m_undo->scheduleCommit(s[0], m_a->store.get());
            if (i < 2)
                QTest::qWait(200);
        }
        s[1]->setContent(QStringLiteral("另一个镜头"));
        m_undo->scheduleCommit(s[1], m_a->store.get());
        QTRY_VERIFY(!m_undo->hasScheduledCommit(s[0]->remoteId()) && !m_undo->hasScheduledCommit(s[1]->remoteId()));
        settle();
        // One upsert per shot: three quick edits of the first make one.
        QCOMPARE(upsertsOf(s[0]->remoteId()), 1);
        QCOMPARE(upsertsOf(s[1]->remoteId()), 1);
        QCOMPARE(serverShot(s[0]->remoteId()).value("content").toString(), QStringLiteral("改动 2"));
        QCOMPARE(serverShot(s[1]->remoteId()).value("content").toString(), QStringLiteral("另一个镜头"));
        QVERIFY(!s[0]->needsSync());
    }

    void duplicateAndUndoOnTheBackend()
    {
        QList<Shot *> s = pushedShots(5);
        const QList<Shot *> copies = m_undo->duplicateShots({s[1], s[3]}, m_project, m_a->store.get());
        settle();
        QCOMPARE(numbers(), (QStringList{"01", "02", "03", "04", "05", "06", "07"}));
        QCOMPARE(serverShot(copies[0]->remoteId()).value("shot_number").toString(), QStringLiteral("03"));
        QCOMPARE(serverShot(copies[1]->remoteId()).value("shot_number").toString(), QStringLiteral("06"));
        QCOMPARE(serverShot(s[4]->remoteId()).value("shot_number").toString(), QStringLiteral("07"));
        QCoreApplication::processEvents();
        m_relay->requests.clear();
        m_relay->sent.clear();
        m_manager.undo();
        settle();
        // Both deletions in one call, the compacted numbers in another.
        QCOMPARE(deletionsSent(), 2);
        QCOMPARE(requestsTo("rpc/push_shots"), 2);
        QVERIFY(serverShot(copies[0]->remoteId()).isEmpty());
        QCOMPARE(numbers(), (QStringList{"01", "02", "03", "04", "05"}));
        // The compacted numbers reach the backend as well.
        QCOMPARE(serverShot(s[4]->remoteId()).value("shot_number").toString(), QStringLiteral("05"));
    }

    // Deleting a shot: the new places of the shots behind it go up only once
    // the backend has deleted it. Sent alongside, they could arrive first,
    // share places with the deleted shot there, and the settlement after them
    // would number the others around it (a gap in everyone's numbers).
    void newPlacesFollowTheDeletion_data()
    {
        QTest::addColumn<bool>("undoOfDuplicate");
        // One deletion goes alone, several in one batch call.
        QTest::addColumn<QString>("deletionCall");
        QTest::newRow("delete") << false << "rpc/delete_shot";
        QTest::newRow("undo of a duplicate") << true << "rpc/push_shots";
    }

    void newPlacesFollowTheDeletion()
    {
        QFETCH(bool, undoOfDuplicate);
        QFETCH(QString, deletionCall);
        QList<Shot *> s = pushedShots(5);
        QList<Shot *> gone{s[1]};
        if (undoOfDuplicate) {
            gone = m_undo->duplicateShots({s[1], s[3]}, m_project, m_a->store.get());
            settle();
            QCOMPARE(numbers(), (QStringList{"01", "02", "03", "04", "05", "06", "07"}));
        }
        QList<QUuid> goneIds;
        for (Shot *g : std::as_const(gone))
            goneIds << g->remoteId();
        QCoreApplication::processEvents();
        m_relay->requests.clear();
        m_relay->sent.clear();
        m_relay->holdAnswer(deletionCall);
        if (undoOfDuplicate)
            m_manager.undo();
        else
            m_undo->deleteShot(s[1], m_a->store.get());
        // The deletion reached the backend; its answer is on its way.
        QTRY_COMPARE_WITH_TIMEOUT(m_relay->answersArrived(), 1, 20000);
        QCOMPARE(deletionsSent(), goneIds.size());
        QCOMPARE(requestsTo("rpc/push_shots"), deletionCall.contains("push_shots") ? 1 : 0);
        QCOMPARE(requestsTo("rpc/settle_shot_order"), 0);
        m_relay->releaseAnswers();
        settle();
        const QList<Shot *> left = m_project->orderedShots();
        QCOMPARE(left.size(), 5 - (undoOfDuplicate ? 0 : 1));
        for (int i = 0; i < left.size(); ++i) {
            const QJsonObject row = serverShot(left[i]->remoteId());
            QCOMPARE(row.value("order").toInt(), i + 1);
            QCOMPARE(row.value("shot_number").toString(), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        }
        for (const QUuid &id : std::as_const(goneIds))
            QVERIFY(serverShot(id).isEmpty());
    }

    // A move or an insert right after a deletion, while the deletion is
    // still on its way: the new places (and the order settlement after them)
    // reach the backend once it has deleted the shot, else the settlement
    // numbers the shots around it and its deletion leaves a gap. A push of
    // another project does not wait for it; a deletion that fails (the
    // backend out of reach) holds nothing up for good, and the sweep sends it
    // before the places once the backend is back.
    void laterPlacesFollowTheDeletion_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("offline");
        QTest::newRow("move after delete") << "move" << false;
        QTest::newRow("insert after delete") << "insert" << false;
        QTest::newRow("deletion failing offline") << "move" << true;
    }

    void laterPlacesFollowTheDeletion()
    {
        QFETCH(QString, change);
        QFETCH(bool, offline);
        QList<Shot *> s = pushedShots(5);
        const QUuid gone = s[1]->remoteId();
        Project *other = m_a->addLocalProject(m_a->createRemoteProject(QStringLiteral("Other")), m_a->userId());
        Shot *elsewhere = m_a->addLocalShot(other, 1, QStringLiteral("01"));
        QVERIFY(await(m_a->sync->push(elsewhere, m_a->store.get())));
        QCoreApplication::processEvents();
        m_relay->requests.clear();
        m_relay->sent.clear();
        m_relay->holdAnswer(QStringLiteral("rpc/delete_shot"));
        m_undo->deleteShot(s[1], m_a->store.get());
        // The deletion reached the backend; its answer is on its way.
        QTRY_COMPARE_WITH_TIMEOUT(m_relay->answersArrived(), 1, 20000);
        Shot *inserted = nullptr;
        if (change == QLatin1String("insert"))
            inserted = m_undo->insertShot(s[2], true, m_project, m_a->store.get());
        else
            m_undo->moveShots({s[4]}, m_project, MoveTarget::front(), m_a->store.get());
        const QStringList expected{"01", "02", "03", "04", "05"};
        QCOMPARE(numbers(), expected.mid(0, inserted ? 5 : 4));
        // Another project's edit goes meanwhile.
        elsewhere->setContent(QStringLiteral("另一个项目"));
        await(m_a->sync->saveEditAndPush(elsewhere, m_a->store.get()));
        QVERIFY(!elsewhere->needsSync());
        QCOMPARE(serverShot(elsewhere->remoteId()).value("content").toString(), QStringLiteral("另一个项目"));
        // Nothing of the project's new places went, nor a settlement.
        for (Shot *x : m_project->orderedShots())
            QCOMPARE(upsertsOf(x->remoteId()), 0);
        QCOMPARE(requestsTo("rpc/settle_shot_order"), 0);
        if (offline) {
            // The deletion's connection is cut: it fails and stays pending,
            // and the places do not wait for ever.
            m_relay->setDown(true);
            m_relay->holdAnswer(QString());
            settle();
            QCOMPARE(m_a->store->pendingDeletions(QStringLiteral("shot")).size(), 1);
            QVERIFY(s[4]->needsSync());
            m_relay->setDown(false);
            m_relay->requests.clear();
            await(m_a->sync->pushPending(m_a->store.get()));
            const qsizetype deleted = m_relay->firstOf(QStringLiteral("rpc/delete_shot"));
            QVERIFY(deleted >= 0);
            QVERIFY(deleted < m_relay->firstOf(QStringLiteral("rpc/push_shots")));
        } else {
            m_relay->releaseAnswers();
        }
        settle();
        QVERIFY(serverShot(gone).isEmpty());
        QVERIFY(m_a->store->pendingDeletions(QStringLiteral("shot")).isEmpty());
        const QList<Shot *> left = m_project->orderedShots();
        QCOMPARE(left.size(), inserted ? 5 : 4);
        QCOMPARE(left.first(), inserted ? s[0] : s[4]);
        if (inserted)
            QCOMPARE(left.at(1), inserted);
        for (int i = 0; i < left.size(); ++i) {
            QVERIFY(!left[i]->needsSync());
            const QJsonObject row = serverShot(left[i]->remoteId());
            QCOMPARE(row.value("order").toInt(), i + 1);
            QCOMPARE(row.value("shot_number").toString(), expected.at(i));
        }
    }

    // Two editors change the order at the same time: A moves the last shot
    // to the front (or inserts a shot above 03) and pushes; B, who has not
    // received that, then moves 02 to the end (online, or offline and sent
    // once back), deletes 02, or inserts a shot above 03 too. The backend,
    // and each device once it read the backend again, end with one list in
    // which every shot has a place and a number of its own; B sends only
    // the shots whose place changed here, then one settlement.
    void crossingOrderChangesEndWithOnePlaceEach_data()
    {
        QTest::addColumn<QString>("stepA");
        QTest::addColumn<QString>("stepB");
        // Shots by their first number ("1".."5"), "A" and "B" the shots
        // each inserted: the list at the end, and what B pushed.
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("pushedByB");
        QTest::newRow("move, move") << "front" << "end" << QStringList{"1", "3", "4", "5", "2"}
                                    << QStringList{"3", "4", "5", "2"};
        QTest::newRow("move, move offline") << "front" << "end offline" << QStringList{"1", "3", "4", "5", "2"}
                                            << QStringList{"3", "4", "5", "2"};
        QTest::newRow("move, delete") << "front" << "delete" << QStringList{"1", "3", "4", "5"}
                                      << QStringList{"3", "4", "5"};
        QTest::newRow("insert, insert") << "insert" << "insert" << QStringList{"1", "2", "A", "B", "3", "4", "5"}
                                        << QStringList{"B", "3", "4", "5"};
    }

    void crossingOrderChangesEndWithOnePlaceEach()
    {
        QFETCH(QString, stepA);
        QFETCH(QString, stepB);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, pushedByB);
        QHash<QString, QUuid> ids;
        const QList<Shot *> s = pushedShots(5);
        for (int i = 0; i < s.size(); ++i)
            ids.insert(QString::number(i + 1), s[i]->remoteId());
        Relay relayB{QUrl(api())};
        Client b(relayB.url());
        b.signUp("edit-b");
        m_a->addMember(m_projectId, b, QStringLiteral("editor"));
        Project *pb = b.addLocalProject(m_projectId, m_a->userId());
        await(b.sync->pull(pb, b.store.get(), false));
        QCOMPARE(pb->orderedShots().size(), 5);
        ShotUndo undoB(b.sync.get());
        foundation::UndoManager managerB;
        undoB.setManager(&managerB);

        if (stepA == QLatin1String("front")) {
            m_undo->moveShots({s[4]}, m_project, MoveTarget::front(), m_a->store.get());
        } else {
            Shot *made = m_undo->insertShot(s[2], true, m_project, m_a->store.get());
            QVERIFY(made);
            ids.insert(QStringLiteral("A"), made->remoteId());
        }
        settle();
        const QDateTime pushedA = QDateTime::currentDateTimeUtc();
        QCOMPARE(serverShot(stepA == QLatin1String("front") ? ids["5"] : ids["A"]).value("order").toInt(),
                 stepA == QLatin1String("front") ? 1 : 3);
        // B's change is clearly later than A's.
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > pushedA.addMSecs(300));

        const bool offline = stepB.endsWith(QLatin1String("offline"));
        if (offline)
            relayB.setDown(true);
        if (stepB.startsWith(QLatin1String("end"))) {
            undoB.moveShots({b.shot(ids["2"])}, pb, MoveTarget::end(), b.store.get());
        } else if (stepB == QLatin1String("delete")) {
            undoB.deleteShot(b.shot(ids["2"]), b.store.get());
        } else {
            Shot *made = undoB.insertShot(b.shot(ids["3"]), true, pb, b.store.get());
            QVERIFY(made);
            ids.insert(QStringLiteral("B"), made->remoteId());
        }
        QTRY_COMPARE_WITH_TIMEOUT(undoB.runningTasks(), 0, 30000);
        if (offline) {
            QVERIFY(b.shot(ids["2"])->needsSync());
            relayB.setDown(false);
            await(b.sync->pushPending(b.store.get()));
        }
        QVERIFY(b.sync->ordersToSettle(b.store.get()).isEmpty());

        // B sent the shots it moved, and no other.
        for (auto it = ids.cbegin(); it != ids.cend(); ++it)
            QCOMPARE(upsertsIn(relayB, it.value()) > 0, pushedByB.contains(it.key()));
        QCOMPARE(relayB.count(QStringLiteral("rpc/settle_shot_order")), 1);

        auto number = [](int position) { return QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0')); };
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject row = serverShot(ids[expected[i]]);
            QCOMPARE(row.value("order").toInt(), i + 1);
            QCOMPARE(row.value("shot_number").toString(), number(i + 1));
        }
        await(m_a->sync->pull(m_project, m_a->store.get(), false));
        await(b.sync->pull(pb, b.store.get(), false));
        for (Project *p : {m_project, pb}) {
            const QList<Shot *> ordered = p->orderedShots();
            QCOMPARE(ordered.size(), expected.size());
            for (int i = 0; i < expected.size(); ++i) {
                QCOMPARE(ordered[i]->remoteId(), ids[expected[i]]);
                QCOMPARE(ordered[i]->order(), i + 1);
                QCOMPARE(ordered[i]->shotNumber(), number(i + 1));
                QVERIFY(!ordered[i]->hasUnsyncedChanges());
            }
        }
    }

    // A reorder undone after another member changed the order since (read
    // here again): only the shot this user moved goes back, behind the shot
    // it followed, into the other member's order; every shot has a place
    // and a number of its own, on the backend and for the other member.
    void undoneReorderKeepsAnotherMembersOrder_data()
    {
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one of the shots moved") << "end" << QStringList{"1", "3", "4", "5", "2"};
        QTest::newRow("a shot inserted at the top") << "top" << QStringList{"B", "1", "2", "3", "4", "5"};
    }

    void undoneReorderKeepsAnotherMembersOrder()
    {
        QFETCH(QString, theirs);
        QFETCH(QStringList, expected);
        QHash<QString, QUuid> ids;
        const QList<Shot *> s = pushedShots(5);
        for (int i = 0; i < s.size(); ++i)
            ids.insert(QString::number(i + 1), s[i]->remoteId());
        Relay relayB{QUrl(api())};
        Client b(relayB.url());
        b.signUp("order-b");
        m_a->addMember(m_projectId, b, QStringLiteral("editor"));
        Project *pb = b.addLocalProject(m_projectId, m_a->userId());
        ShotUndo undoB(b.sync.get());
        foundation::UndoManager managerB;
        undoB.setManager(&managerB);

        m_undo->moveShots({s[4]}, m_project, MoveTarget::front(), m_a->store.get());
        settle();
        await(b.sync->pull(pb, b.store.get(), false));
        if (theirs == QLatin1String("end")) {
            undoB.moveShots({b.shot(ids["2"])}, pb, MoveTarget::end(), b.store.get());
        } else {
            Shot *made = undoB.insertShot(b.shot(ids["5"]), true, pb, b.store.get());
            QVERIFY(made);
            ids.insert(QStringLiteral("B"), made->remoteId());
        }
        QTRY_COMPARE_WITH_TIMEOUT(undoB.runningTasks(), 0, 30000);
        await(m_a->sync->pull(m_project, m_a->store.get(), false));
        QCOMPARE(m_project->orderedShots().first()->remoteId(), theirs == QLatin1String("end") ? ids["5"] : ids["B"]);

        QCoreApplication::processEvents();
        QCOMPARE(m_manager.undoActionName(), QStringLiteral("调整顺序"));
        m_manager.undo();
        settle();
        auto number = [](int position) { return QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0')); };
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject row = serverShot(ids[expected[i]]);
            QCOMPARE(row.value("order").toInt(), i + 1);
            QCOMPARE(row.value("shot_number").toString(), number(i + 1));
        }
        await(b.sync->pull(pb, b.store.get(), false));
        for (Project *p : {m_project, pb}) {
            const QList<Shot *> ordered = p->orderedShots();
            QCOMPARE(ordered.size(), expected.size());
            for (int i = 0; i < expected.size(); ++i) {
                QCOMPARE(ordered[i]->remoteId(), ids[expected[i]]);
                QCOMPARE(ordered[i]->shotNumber(), number(i + 1));
                QVERIFY(!ordered[i]->hasUnsyncedChanges());
            }
        }
    }

    // A reorder larger than one batch call goes in several calls, with
    // places shared between them; the settlement comes once, after the
    // last, and has nothing to move.
    void largeReorderIsSettledAfterItsLastCall()
    {
        const int n = ShotSync::batchLimit + 20;
        m_a->insertRemoteShots(m_projectId, n);
        await(m_a->sync->pull(m_project, m_a->store.get(), false));
        QCOMPARE(m_project->orderedShots().size(), n);
        Shot *last = m_project->orderedShots().last();
        m_relay->requests.clear();
        m_undo->moveShots({last}, m_project, MoveTarget::front(), m_a->store.get());
        settle();
        QCOMPARE(requestsTo("rpc/push_shots"), 2);
        QCOMPARE(requestsTo("rpc/settle_shot_order"), 1);
        qsizetype lastCall = -1;
        for (qsizetype i = 0; i < m_relay->requests.size(); ++i)
            if (m_relay->requests.at(i).contains(QLatin1String("rpc/push_shots")))
                lastCall = i;
        QVERIFY(m_relay->firstOf(QStringLiteral("rpc/settle_shot_order")) > lastCall);
        shottest::Backend be;
        QVERIFY(be.open());
        const QJsonArray rows = be.adminRows(QStringLiteral("shots"),
                                             QStringLiteral("project_id=eq.%1&order=order.asc").arg(lower(m_projectId)));
        QCOMPARE(rows.size(), n);
        for (int i = 0; i < n; ++i)
            QCOMPARE(rows.at(i).toObject().value("order").toInt(), i + 1);
        QCOMPARE(rows.at(0).toObject().value("id").toString(), lower(last->remoteId()));
    }

    void deleteAndUndoRestoreTheSameRow()
    {
        QList<Shot *> s = pushedShots(5);
        const QUuid last = s[4]->remoteId();
        const QUuid second = s[1]->remoteId();
        m_relay->requests.clear();
        m_undo->deleteShot(s[4], m_a->store.get());
        settle();
        QCOMPARE(requestsTo("rpc/delete_shot"), 1);
        QVERIFY(serverShot(last).isEmpty());
        QCoreApplication::processEvents();
        m_manager.undo();
        settle();
        QCOMPARE(serverShot(last).value("content").toString(), QStringLiteral("画面 5"));
        QCOMPARE(serverShot(last).value("shot_number").toString(), QStringLiteral("05"));

        // Deleting 02 and undoing at once, while the deletion is under way:
        // the restore waits for it and then brings the row back.
        QCoreApplication::processEvents();
        m_relay->hold();
        m_undo->deleteShot(model::withRemoteId<Shot>(*m_a->store, second).first(), m_a->store.get());
        QCoreApplication::processEvents();
        m_manager.undo();
        QCOMPARE(m_project->orderedShots().at(1)->remoteId(), second); // back in its place
        m_relay->release();
        settle();
        QCOMPARE(serverShot(second).value("content").toString(), QStringLiteral("画面 2"));
        QCOMPARE(numbers(), (QStringList{"01", "02", "03", "04", "05"}));
        QVERIFY(m_a->store->pendingDeletions(QStringLiteral("shot")).isEmpty());
    }

    // A batch delete records every deletion with the removal, before the
    // first backend call: a client stopped while that call is out (here,
    // held) sends all of them after its restart.
    void batchDeletionIsRecordedBeforeTheFirstCall()
    {
        QList<Shot *> s = pushedShots(4);
        const QList<QUuid> ids{s[0]->remoteId(), s[1]->remoteId(), s[2]->remoteId()};
        m_relay->hold();
        m_undo->deleteShots({s[0], s[1], s[2]}, m_a->store.get());
        QTRY_VERIFY(m_relay->heldRequests() > 0);
        QCOMPARE(m_a->store->pendingDeletions(QStringLiteral("shot")).size(), 3);
        QVERIFY(!m_a->store->hasChanges());
        {
            // What a restart finds in the file now.
            store::Store again;
            QVERIFY(!model::openModelStore(again, m_a->storePath()));
            QCOMPARE(again.pendingDeletions(QStringLiteral("shot")).size(), 3);
        }
        m_relay->release();
        settle();
        for (const QUuid &id : ids)
            QVERIFY(serverShot(id).isEmpty());
        QVERIFY(m_a->store->pendingDeletions(QStringLiteral("shot")).isEmpty());
    }

    // A deletion made offline: once back, the backend deletes the shot before
    // it takes the new places of the shots behind (and settles the order),
    // so that their numbers close the gap.
    void offlineDeletionGoesBeforeTheNewPlaces()
    {
        QList<Shot *> s = pushedShots(5);
        const QUuid gone = s[1]->remoteId();
        m_relay->setDown(true);
        m_undo->deleteShot(s[1], m_a->store.get());
        settle();
        QVERIFY(s[4]->needsSync());
        m_relay->setDown(false);
        m_relay->requests.clear();
        await(m_a->sync->pushPending(m_a->store.get()));
        settle();
        QVERIFY(serverShot(gone).isEmpty());
        const qsizetype deleted = m_relay->firstOf(QStringLiteral("rpc/delete_shot"));
        QVERIFY(deleted >= 0);
        QVERIFY(deleted < m_relay->firstOf(QStringLiteral("rpc/push_shots")));
        const QList<Shot *> left = m_project->orderedShots();
        QCOMPARE(left.size(), 4);
        for (int i = 0; i < left.size(); ++i) {
            const QJsonObject row = serverShot(left[i]->remoteId());
            QCOMPARE(row.value("order").toInt(), i + 1);
            QCOMPARE(row.value("shot_number").toString(), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        }
    }

    // A batch delete undone while its backend deletions are still under way
    // (and then failing): the restored shots are never deleted later, not by
    // the running deletions and not by a later sweep.
    void undoneBatchDeletionDeletesNothingLater()
    {
        QList<Shot *> s = pushedShots(4);
        QList<QUuid> ids;
        for (int i = 0; i < 3; ++i)
            ids << s[i]->remoteId();
        m_relay->hold();
        m_undo->deleteShots({s[0], s[1], s[2]}, m_a->store.get());
        QTRY_VERIFY(m_relay->heldRequests() > 0);
        QCoreApplication::processEvents();
        m_manager.undo();
        QCOMPARE(m_project->orderedShots().size(), 4);
        m_relay->setDown(true); // the deletion in flight and everything after fails
        m_relay->release();
        settle();
        m_relay->setDown(false);
        await(m_a->sync->pushPending(m_a->store.get()));
        settle();
        for (const QUuid &id : ids)
            QVERIFY2(!serverShot(id).isEmpty(), qPrintable(upper(id)));
        QVERIFY(m_a->store->pendingDeletions(QStringLiteral("shot")).isEmpty());
        await(m_a->sync->pull(m_project, m_a->store.get(), false));
        QCOMPARE(m_project->orderedShots().size(), 4);
    }

    // Another member edits a shot after this member deleted it, and this
    // member undoes the deletion before reading that edit: the shot comes
    // back with the other member's edit, also where this member had changed
    // the same field offline before deleting (the other's change is the
    // later one), while this member's unsent changes of a field nobody else
    // touched and of the status go up. The restore sent this member's copy as a whole row,
    // over the other member's edit, on the backend and for everyone.
    void undoneDeletionKeepsAnotherMembersLaterEdit_data()
    {
        QTest::addColumn<bool>("offline"); // this member changes the note and deletes offline
        QTest::addColumn<bool>("otherNote"); // the other member changes the note too
        QTest::newRow("deleted on the backend") << false << false;
        QTest::newRow("deleted offline") << true << false;
        QTest::newRow("deleted offline, note changed by both") << true << true;
    }
    void undoneDeletionKeepsAnotherMembersLaterEdit()
    {
        QFETCH(bool, offline);
        QFETCH(bool, otherNote);
        Client b;
        b.signUp("edit-deleted");
        m_a->addMember(m_projectId, b, QStringLiteral("editor"));
        Project *pb = b.addLocalProject(m_projectId, m_a->userId());
        const QList<Shot *> s = pushedShots(2);
        const QUuid id = s[1]->remoteId();
        await(b.sync->pull(pb, b.store.get(), false));
        QVERIFY(b.shot(id));

        m_relay->setDown(offline);
        if (offline) {
            s[1]->setNote(QStringLiteral("A 的备注"));
            // Made a minute ago, while offline. The backend places this edit
            // by its age when the push leaves, so a push that takes long on
            // its way makes it look younger: the other member's edit below
            // is later by far more than any such delay.
            QHash<QString, qint64> edits = s[1]->fieldEditTimes();
            QVERIFY(edits.contains(QStringLiteral("note")));
            edits.insert(QStringLiteral("note"), edits.value(QStringLiteral("note")) - 60000);
            s[1]->setFieldEditTimes(edits);
            await(m_a->sync->saveEditAndPush(s[1], m_a->store.get()));
            QVERIFY(s[1]->needsSync());
            m_undo->setStatus(s[1], model::ShotStatus::shot, m_a->store.get());
            settle();
        }
        m_undo->deleteShot(s[1], m_a->store.get());
        settle();
        QCOMPARE(serverShot(id).isEmpty(), !offline);
        // The other member's edit comes clearly after the deletion.
        const QDateTime deleted = QDateTime::currentDateTimeUtc();
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > deleted.addMSecs(300));
        Shot *theirs = b.shot(id);
        theirs->setContent(QStringLiteral("B 的画面"));
        if (otherNote)
            theirs->setNote(QStringLiteral("B 的备注"));
        await(b.sync->saveEditAndPush(theirs, b.store.get()));
        QVERIFY(!theirs->needsSync());
        QCOMPARE(serverShot(id).value("content").toString(), QStringLiteral("B 的画面"));

        QCoreApplication::processEvents();
        m_manager.undo();
        QVERIFY(m_a->shot(id) && m_a->shot(id)->isLive());
        settle();
        if (offline) {
            m_relay->setDown(false);
            await(m_a->sync->pushPending(m_a->store.get()));
            settle();
        }
        const QString note = otherNote ? QStringLiteral("B 的备注") : offline ? QStringLiteral("A 的备注") : QString();
        const QJsonObject row = serverShot(id);
        QCOMPARE(row.value("content").toString(), QStringLiteral("B 的画面"));
        QCOMPARE(row.value("note").toString(), note);
        QCOMPARE(row.value("status").toString(), QLatin1String(offline ? "shot" : "pending"));
        QCOMPARE(row.value("shot_number").toString(), QStringLiteral("02"));
        await(m_a->sync->pull(m_project, m_a->store.get(), false));
        Shot *back = m_a->shot(id);
        QVERIFY(back && back->isLive());
        QCOMPARE(back->content(), QStringLiteral("B 的画面"));
        QCOMPARE(back->note().value_or(QString()), note);
        QCOMPARE(back->status(), offline ? model::ShotStatus::shot : model::ShotStatus::pending);
        QVERIFY(!back->hasUnsyncedChanges());
        QCOMPARE(numbers(), (QStringList{"01", "02"}));
    }

    // Another member adds a shot after this member deleted the last one,
    // and it takes the deleted shot's place; undoing the deletion before
    // reading it gives both a place of their own on the backend: the shot
    // brought back asks for the project's order to be settled.
    void undoneDeletionGetsAPlaceOfItsOwn()
    {
        const QList<Shot *> s = pushedShots(3);
        Client b;
        b.signUp("edit-place");
        m_a->addMember(m_projectId, b, QStringLiteral("editor"));
        Project *pb = b.addLocalProject(m_projectId, m_a->userId());
        m_undo->deleteShot(s[2], m_a->store.get());
        settle();
        await(b.sync->pull(pb, b.store.get(), false));
        QCOMPARE(pb->liveShots().size(), 2);
        ShotUndo undoB(b.sync.get());
        const Shot *added = undoB.addShot(pb, b.store.get());
        QVERIFY(added);
        QTRY_COMPARE_WITH_TIMEOUT(undoB.runningTasks(), 0, 30000);
        QCOMPARE(serverShot(added->remoteId()).value("order").toInt(), 3);

        QCoreApplication::processEvents();
        m_manager.undo();
        settle();
        shottest::Backend be;
        QVERIFY(be.open());
        const QJsonArray rows = be.adminRows(QStringLiteral("shots"),
                                             QStringLiteral("project_id=eq.%1&order=order.asc").arg(lower(m_projectId)));
        QCOMPARE(rows.size(), 4);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).toObject().value("order").toInt(), i + 1);
    }

    // A listing read before this member's deletion reached the backend, and
    // merged after the backend confirmed it, still holds the deleted shot's
    // row: the shot stays deleted here (no notice that someone's edit
    // brought it back), and undoing the deletion puts it back on the
    // backend. The listing brought the shot back on this machine alone, and
    // the undo, which found it there, sent nothing: the next listing took
    // it away for good.
    void listingFromBeforeADeletionBringsNothingBack()
    {
        const QList<Shot *> s = pushedShots(3);
        const QUuid id = s[2]->remoteId();
        QSignalSpy notices(&m_a->status, &backend::SyncStatus::noticePosted);
        bool deleted = false;
        m_a->sync->setAfterPageHook([&](int) -> QCoro::Task<> {
            if (deleted)
                co_return;
            deleted = true;
            m_undo->deleteShot(m_a->shot(id), m_a->store.get());
            co_await qCoro(m_undo.get(), &ShotUndo::deletionFinished);
        });
        await(m_a->sync->pull(m_project, m_a->store.get(), false));
        m_a->sync->setAfterPageHook({});
        QVERIFY(deleted);
        QVERIFY(serverShot(id).isEmpty());
        QVERIFY(!ShotSync::isLiveInStore(m_a->store.get(), id));
        QCOMPARE(numbers(), (QStringList{"01", "02"}));
        QCOMPARE(notices.count(), 0);

        QCoreApplication::processEvents();
        m_manager.undo();
        settle();
        QCOMPARE(serverShot(id).value("content").toString(), QStringLiteral("画面 3"));
        await(m_a->sync->pull(m_project, m_a->store.get(), false));
        QCOMPARE(numbers(), (QStringList{"01", "02", "03"}));
    }

    // A member whose change of a shot the backend refused (their right had
    // been taken) changes the shot again once they may: when that change
    // cannot get through at once (the backend out of reach), the sweep after
    // the connection is back sends it, as it sends every waiting change. The
    // later change: an edit, a status, or the shot's new place after the
    // deletion of the shot before it.
    void changeAfterARefusalGoesWithTheSweep_data()
    {
        QTest::addColumn<QString>("later");
        QTest::newRow("field edit") << QStringLiteral("edit");
        QTest::newRow("status") << QStringLiteral("status");
        QTest::newRow("place after a deletion") << QStringLiteral("place");
    }

    void changeAfterARefusalGoesWithTheSweep()
    {
        QFETCH(QString, later);
        Client owner;
        owner.signUp("edit-owner");
        const QUuid projectId = owner.createRemoteProject();
        Project *ownerProject = owner.addLocalProject(projectId, owner.userId());
        Shot *first = owner.addLocalShot(ownerProject, 1, QStringLiteral("01"), QStringLiteral("第一个镜头"));
        Shot *original = owner.addLocalShot(ownerProject, 2, QStringLiteral("02"), QStringLiteral("原来的画面"));
        QVERIFY(await(owner.sync->push(first, owner.store.get())));
        QVERIFY(await(owner.sync->push(original, owner.store.get())));
        const QUuid shotId = original->remoteId();
        owner.addMember(projectId, *m_a, QStringLiteral("editor"));
        Project *p = m_a->addLocalProject(projectId, owner.userId());
        await(m_a->sync->pull(p, m_a->store.get(), false));
        Shot *s = m_a->shot(shotId);
        QVERIFY(s);
        QCOMPARE(p->orderedShots().size(), 2);
        const auto setLevel = [&](const QString &level) {
            const QString row = QStringLiteral("project_id=eq.") + lower(projectId) + QStringLiteral("&user_id=eq.")
                + m_a->userId();
            const RawReply r = rawRequest("PATCH", QUrl(api() + QStringLiteral("/rest/v1/memberships?") + row),
                                          serviceKey().toUtf8(),
                                          QJsonDocument(QJsonObject{{"permission", level}}).toJson(QJsonDocument::Compact));
            return r.status;
        };

        QCOMPARE(setLevel(QStringLiteral("viewer")), 204);
        if (later == QLatin1String("status")) {
            m_undo->setStatus(s, model::ShotStatus::reshoot, m_a->store.get());
        } else {
            s->setContent(QStringLiteral("被拒的画面"));
            m_undo->commitEdit(s, m_a->store.get());
        }
        settle();
        QVERIFY(m_a->sync->isRefused(shotId));

        QCOMPARE(setLevel(QStringLiteral("editor")), 204);
        m_relay->setDown(true);
        if (later == QLatin1String("status")) {
            m_undo->setStatus(s, model::ShotStatus::shot, m_a->store.get());
        } else if (later == QLatin1String("edit")) {
            s->setContent(QStringLiteral("后来的画面"));
            m_undo->commitEdit(s, m_a->store.get());
        } else {
            m_undo->deleteShots({m_a->shot(first->remoteId())}, m_a->store.get());
        }
        settle();
        QVERIFY(s->hasUnsyncedChanges());
        m_relay->setDown(false);
        await(m_a->sync->pushPending(m_a->store.get()));
        const QJsonObject row = serverShot(shotId);
        if (later == QLatin1String("status")) {
            QCOMPARE(row.value("status").toString(), QStringLiteral("shot"));
        } else if (later == QLatin1String("edit")) {
            QCOMPARE(row.value("content").toString(), QStringLiteral("后来的画面"));
        } else {
            QVERIFY(serverShot(first->remoteId()).isEmpty());
            QCOMPARE(row.value("order").toInt(), 1);
            QCOMPARE(row.value("shot_number").toString(), QStringLiteral("01"));
        }
        QVERIFY(!s->hasUnsyncedChanges());
    }

    void copyIntoAnotherProject()
    {
        QList<Shot *> s = pushedShots(3);
        // The first source image: a key with an upper-case PNG extension, not cached here.
        const QString key = foundation::text::uuidLower(m_projectId) + u'/' + foundation::text::uuidLower(s[0]->remoteId())
            + QStringLiteral("/src.PNG");
        uploadPng(key, QSize(40, 30), Qt::red);
        s[0]->setReferenceImagePaths({key, QStringLiteral("/gone/away.jpg")});
        s[0]->setCustomFieldsJSON(QStringLiteral("{\"c1\":\"x\"}"));

        const QUuid targetId = m_a->createRemoteProject(QStringLiteral("目标"));
        Project *target = m_a->addLocalProject(targetId, m_a->userId());
        for (int i = 1; i <= 10; ++i)
            m_a->addLocalShot(target, i, QString::number(i));
        QCoreApplication::processEvents();
        const bool couldUndo = m_manager.canUndo();
        const ShotUndo::CopyReport report = run(m_undo->copyShotsAndWait({s[2], s[0], s[1]}, target, m_a->store.get()));
        QCOMPARE(report.copies, 3);
        QCOMPARE(report.imagesCopied, 1);
        QCOMPARE(report.imagesFailed, 1);
        QCOMPARE(ShotUndo::copyNotice(report, QStringLiteral("目标")),
                 QStringLiteral("已复制 3 个镜头到「目标」，1 张参考图未能复制"));
        QCOMPARE(m_manager.canUndo(), couldUndo); // no undo step
        const QList<Shot *> ordered = target->orderedShots();
        QCOMPARE(ordered.size(), 13);
        QCOMPARE(ordered.at(10)->content(), QStringLiteral("画面 3"));
        QCOMPARE(ordered.at(11)->shotNumber(), QStringLiteral("12"));
        Shot *copy = ordered.at(11);
        QCOMPARE(copy->order(), 12);
        QVERIFY(copy->customFieldsJSON().isEmpty());
        QCOMPARE(copy->refImagePaths().size(), 1);
        const QString newKey = copy->refImagePaths().first();
        QVERIFY(newKey.startsWith(foundation::text::uuidLower(targetId) + u'/' + foundation::text::uuidLower(copy->remoteId())));
        QVERIFY(newKey.endsWith(QLatin1String(".png")));
        QCOMPARE(copy->refImagePath(), std::optional<QString>(newKey));
        QVERIFY(model::localReferenceImageUrl(newKey)); // cached, never downloaded again
        shottest::Backend backend;
        QVERIFY(backend.open());
        const auto object = backend.call("GET", QStringLiteral("/storage/v1/object/shot-reference-images/") + newKey, {},
                                         backend.serviceKey());
        QCOMPARE(object.status, 200);
        QVERIFY(object.headers.value("content-type").startsWith("image/png"));
        settle();
        QCOMPARE(serverShot(copy->remoteId()).value("ref_image_paths").toArray().first().toString(), newKey);
    }

    // The target's rights on this device are out of date (the user was
    // turned into a viewer there, or taken out): the backend refuses the
    // copies, which then leave this device again, and the report says so
    // instead of a success.
    void copyRefusedByTheBackend_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::newRow("viewer") << QStringLiteral("viewer");
        QTest::newRow("status only") << QStringLiteral("status");
    }

    void copyRefusedByTheBackend()
    {
        QFETCH(QString, permission);
        QList<Shot *> s = pushedShots(2);
        Client owner;
        owner.signUp("edit-owner");
        const QUuid targetId = owner.createRemoteProject(QStringLiteral("别人的"));
        owner.addMember(targetId, *m_a, permission);
        const QUuid kept = owner.insertRemoteShots(targetId, 1).first();
        Project *target = m_a->addLocalProject(targetId, owner.userId());
        await(m_a->sync->pull(target, m_a->store.get(), false));
        QCOMPARE(target->orderedShots().size(), 1);

        const ShotUndo::CopyReport report = run(m_undo->copyShotsAndWait({s[0], s[1]}, target, m_a->store.get()));
        QCOMPARE(report.refused, 2);
        QCOMPARE(report.copies, 0);
        QCOMPARE(ShotUndo::copyNotice(report, QStringLiteral("别人的")),
                 QStringLiteral("没有「别人的」的编辑权限，2 个镜头未能复制"));
        settle();
        QCOMPARE(target->orderedShots().size(), 1);
        QCOMPARE(target->orderedShots().first()->remoteId(), kept);
        QCOMPARE(m_project->orderedShots().size(), 2);
        // Nothing of the copies is left to be sent.
        QCOMPARE(m_a->store->fetch<Shot>([](const Shot *x) { return x->hasUnsyncedChanges(); }).size(), 0);
    }

    void addingImagesLimitAndForms()
    {
        QList<Shot *> s = pushedShots(1);
        QStringList seven;
        for (int i = 0; i < 7; ++i)
            seven << QStringLiteral("p/s/%1.jpg").arg(i);
        s[0]->setReferenceImagePaths(seven);
        QTemporaryDir files;
        const QString big = imageFile(files.filePath(QStringLiteral("screen.png")), QSize(2880, 1800), "PNG");
        media::GifEncoder enc(QSize(40, 20));
        QImage frame(40, 20, QImage::Format_RGB32);
        frame.fill(Qt::blue);
        enc.addFrame(frame, 0.3);
        frame.fill(Qt::yellow);
        enc.addFrame(frame, 0.05);
        const QString gif = files.filePath(QStringLiteral("anim.gif"));
        {
            QFile f(gif);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(*enc.finish());
        }
        QStringList chosen{big, gif};
        for (int i = 0; i < 3; ++i)
            chosen << imageFile(files.filePath(QStringLiteral("more%1.png").arg(i)), QSize(10, 10), "PNG");
        QStringList progress;
        const auto result = run(m_adding->addReferenceImages(
            chosen, s[0], m_a->store.get(),
            [&](const std::optional<QString> &t) { progress << t.value_or(QStringLiteral("-")); }));
        QCOMPARE(result.added(), 2);
        QCOMPARE(result.uploaded, 2);
        QCOMPARE(result.ignored, 3);
        QCOMPARE(progress, (QStringList{"正在准备（1/5）…", "正在上传（1/5）…", "正在准备（2/5）…", "正在上传（2/5）…", "-"}));
        const QStringList paths = s[0]->refImagePaths();
        QCOMPARE(paths.size(), 9);
        QVERIFY(paths.at(7).endsWith(QLatin1String(".jpg")));
        QVERIFY(paths.at(8).endsWith(QLatin1String(".gif")));
        const QString prefix = foundation::text::uuidLower(m_projectId) + u'/' + foundation::text::uuidLower(s[0]->remoteId()) + u'/';
        QVERIFY(paths.at(7).startsWith(prefix));
        const QByteArray jpeg = await(m_a->backend->storage()->download(QStringLiteral("shot-reference-images"), paths.at(7)));
        QCOMPARE(sizeOf(jpeg), QSize(1600, 1000));
        const QByteArray storedGif = await(m_a->backend->storage()->download(QStringLiteral("shot-reference-images"), paths.at(8)));
        auto dec = media::GifDecoder::open(storedGif);
        QVERIFY(dec);
        QCOMPARE(dec->delays(), (QList<double>{0.3, 0.05}));
        settle();
        QCOMPARE(serverShot(s[0]->remoteId()).value("ref_image_paths").toArray().size(), 9);

        // The user fills the shot while an add is under way: what had no
        // room at the end counts as beyond the limit, not as added.
        QStringList eight = seven;
        eight << QStringLiteral("p/s/7.jpg");
        s[0]->setReferenceImagePaths(eight);
        QStringList nine = eight;
        nine << QStringLiteral("p/s/8.jpg");
        const auto late = run(m_adding->addReferenceImages(
            {chosen.at(2)}, s[0], m_a->store.get(), [&](const std::optional<QString> &t) {
                if (t && t->startsWith(QStringLiteral("正在上传")))
                    s[0]->setReferenceImagePaths(nine);
            }));
        QCOMPARE(late.added(), 0);
        QCOMPARE(late.ignored, 1);
        QCOMPARE(s[0]->refImagePaths(), nine);
        s[0]->setReferenceImagePaths(paths);

        // Pasting on a full shot: the limit, without reading the clipboard.
        QMimeData full;
        full.setData(QStringLiteral("image/png"), QByteArray("x"));
        auto pasted = run(m_adding->pasteReferenceImages(s[0], m_a->store.get(), {}, &full));
        QCOMPARE(pasted.outcome, ReferenceImageAddOutcome::limitReached);
        QCOMPARE(pasted.message(), std::optional<QString>(QStringLiteral("每个镜头最多可以添加 9 张参考图。")));
    }

    // The shot is deleted while its second image uploads: nothing is added,
    // and the outcome does not read as a full shot (the image uploaded
    // before counted as beyond the limit: "at most 9 images").
    //
    // Nothing of what was stored for it stays behind: neither the stored
    // objects nor their cached copies, nor (with the backend out of reach)
    // the copies kept for a later upload, which nothing would ever name.
    void shotDeletedWhileItsImagesUpload_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("uploaded") << true;
        QTest::newRow("kept here") << false;
    }
    void shotDeletedWhileItsImagesUpload()
    {
        QFETCH(bool, reachable);
        QList<Shot *> s = pushedShots(1);
        const QString folder = foundation::text::uuidLower(m_projectId) + u'/' + foundation::text::uuidLower(s[0]->remoteId());
        QTemporaryDir files;
        const QString png = imageFile(files.filePath(QStringLiteral("late.png")), QSize(10, 10), "PNG");
        m_relay->setDown(!reachable);
        const auto r = run(m_adding->addReferenceImages(
            {png, png}, s[0], m_a->store.get(), [&](const std::optional<QString> &t) {
                if (t && t->startsWith(QStringLiteral("正在上传（2/2）")))
                    m_a->store->remove(s[0]);
            }));
        QVERIFY(!s[0]->isLive());
        QCOMPARE(r.added(), 0);
        QCOMPARE(r.ignored, 0);
        const auto filesIn = [](const QString &dir) {
            return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        QCOMPARE(filesIn(model::referenceImages::cacheFolder() + u'/' + folder), QStringList());
        QCOMPARE(filesIn(ReferenceImageAdding::pendingFolder() + u'/' + folder), QStringList());
        m_relay->setDown(false);
        shottest::Backend backend;
        QVERIFY(backend.open());
        const auto listed = [&] {
            return backend
                .callJson("POST", QStringLiteral("/storage/v1/object/list/shot-reference-images"),
                          QJsonObject{{QStringLiteral("prefix"), folder}}, backend.serviceKey())
                .array.size();
        };
        QTRY_COMPARE(listed(), 0);
    }

    // This device still lets the user add images to a project whose owner
    // has since taken that right away: the storage refuses the upload. The
    // add fails and says so, and nothing of the image stays behind. It was
    // kept on this machine and recorded on the shot, "图片已添加，网络恢复后会
    // 自动上传。" was shown, and every push of the shot was refused again.
    void addingImagesRefusedByTheStorage_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::newRow("viewer") << QStringLiteral("viewer");
        QTest::newRow("status only") << QStringLiteral("status");
    }
    void addingImagesRefusedByTheStorage()
    {
        QFETCH(QString, permission);
        Client owner;
        owner.signUp("edit-owner");
        const QUuid targetId = owner.createRemoteProject(QStringLiteral("别人的"));
        owner.addMember(targetId, *m_a, permission);
        owner.insertRemoteShots(targetId, 1);
        Project *target = m_a->addLocalProject(targetId, owner.userId());
        await(m_a->sync->pull(target, m_a->store.get(), false));
        QCOMPARE(target->orderedShots().size(), 1);
        Shot *shot = target->orderedShots().first();
        const QStringList before = shot->refImagePaths();
        QTemporaryDir files;
        const QString png = imageFile(files.filePath(QStringLiteral("refused.png")), QSize(40, 30), "PNG");

        const auto added = run(m_adding->addReferenceImages({png}, shot, m_a->store.get()));
        QCOMPARE(added.added(), 0);
        QCOMPARE(added.failed, 1);
        QCOMPARE(shot->refImagePaths(), before);
        QVERIFY(!shot->needsSync());

        QImage img(24, 24, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QMimeData data;
        data.setImageData(img);
        const auto pasted = run(m_adding->pasteReferenceImages(shot, m_a->store.get(), {}, &data));
        QCOMPARE(pasted.outcome, ReferenceImageAddOutcome::uploadFailed);
        QCOMPARE(pasted.message(), std::optional<QString>(QStringLiteral("图片没有成功上传，请检查网络后重试。")));
        QCOMPARE(shot->refImagePaths(), before);
        QVERIFY(!shot->needsSync());
        const QString folder = foundation::text::uuidLower(targetId);
        QCOMPARE(QDir(ReferenceImageAdding::pendingFolder() + u'/' + folder).exists(), false);
    }

    // A project made on this device whose push has not reached the backend
    // yet: the storage takes no image under a project it does not know. An
    // image added to one of its shots then waits for the project's push and
    // goes up after it. It was refused: "图片没有成功上传，请检查网络后重试。"
    // and the image was gone.
    void addingImagesToAProjectNotPushedYet()
    {
        const QUuid id = QUuid::createUuid();
        Project *fresh = m_a->addLocalProject(id, m_a->userId());
        fresh->setNeedsSync(true);
        QVERIFY(!m_a->store->save());
        Shot *shot = m_a->addLocalShot(fresh, 1, QStringLiteral("01"));
        int pushes = 0;
        // The project sync's part, as the application plugs it in.
        m_a->sync->setProjectPusher([this, &pushes](Project *p, store::Store *) {
            ++pushes;
            return pushProject(m_a->backend.get(), QPointer<Project>(p));
        });
        QTemporaryDir files;
        const QString png = imageFile(files.filePath(QStringLiteral("early.png")), QSize(10, 10), "PNG");

        const auto added = run(m_adding->addReferenceImages({png}, shot, m_a->store.get()));
        QCOMPARE(added.failed, 0);
        QCOMPARE(added.uploaded, 1);
        QCOMPARE(pushes, 1);
        QVERIFY(!fresh->needsSync());
        QCOMPARE(shot->refImagePaths().size(), 1);
        const QString key = shot->refImagePaths().first();
        QVERIFY(key.startsWith(foundation::text::uuidLower(id) + u'/'));
        QVERIFY(!await(m_a->backend->storage()->download(QStringLiteral("shot-reference-images"), key)).isEmpty());
        settle();
        QCOMPARE(serverShot(shot->remoteId()).value("ref_image_paths").toArray(), QJsonArray{key});
    }

    // Shots with images copied into a project made on this device whose
    // push has not reached the backend yet: the copies' images go up after
    // the project (the storage takes none under a project it does not
    // know); they were counted as not copied.
    void copyIntoAProjectNotPushedYet()
    {
        QList<Shot *> s = pushedShots(1);
        const QString key = foundation::text::uuidLower(m_projectId) + u'/'
            + foundation::text::uuidLower(s[0]->remoteId()) + QStringLiteral("/src.png");
        uploadPng(key, QSize(20, 10), Qt::green);
        s[0]->setReferenceImagePaths({key});

        Project *fresh = m_a->addLocalProject(QUuid::createUuid(), m_a->userId());
        fresh->setNeedsSync(true);
        QVERIFY(!m_a->store->save());
        m_a->sync->setProjectPusher([this](Project *p, store::Store *) {
            return pushProject(m_a->backend.get(), QPointer<Project>(p));
        });
        const ShotUndo::CopyReport report = run(m_undo->copyShotsAndWait({s[0]}, fresh, m_a->store.get()));
        QCOMPARE(report.copies, 1);
        QCOMPARE(report.imagesFailed, 0);
        QCOMPARE(report.imagesCopied, 1);
        QVERIFY(!fresh->needsSync());
        settle();
        const Shot *copy = fresh->orderedShots().value(0);
        QVERIFY(copy);
        QCOMPARE(serverShot(copy->remoteId()).value("ref_image_paths").toArray().size(), 1);
    }

    // A paste into a shot that is deleted while its image uploads tells
    // nothing (the shot is gone), and clears its progress text; it said the
    // image was not uploaded and to check the network, which was not so.
    void pasteIntoAShotDeletedMeanwhile_data()
    {
        QTest::addColumn<bool>("file");
        QTest::newRow("image data") << false;
        QTest::newRow("image file") << true;
    }
    void pasteIntoAShotDeletedMeanwhile()
    {
        QFETCH(bool, file);
        QList<Shot *> s = pushedShots(1);
        QTemporaryDir files;
        QMimeData mime;
        if (file) {
            mime.setUrls({QUrl::fromLocalFile(imageFile(files.filePath(QStringLiteral("copied.png")), QSize(16, 16), "PNG"))});
        } else {
            QImage img(24, 24, QImage::Format_RGB32);
            img.fill(Qt::darkYellow);
            mime.setImageData(img);
        }
        std::optional<QString> lastProgress = QStringLiteral("-");
        const auto r = run(m_adding->pasteReferenceImages(
            s[0], m_a->store.get(),
            [&](const std::optional<QString> &t) {
                lastProgress = t;
                if (t && t->startsWith(QStringLiteral("正在上传")) && s[0]->isLive())
                    m_a->store->remove(s[0]);
            },
            &mime));
        QVERIFY(!s[0]->isLive());
        QCOMPARE(r.outcome, ReferenceImageAddOutcome::shotGone);
        QCOMPARE(r.message(), std::optional<QString>());
        QCOMPARE(lastProgress, std::optional<QString>());
        QCOMPARE(r.counts.added(), 0);
    }

    void pastingAndFailures()
    {
        QList<Shot *> s = pushedShots(1);
        QTemporaryDir files;
        const QString png = imageFile(files.filePath(QStringLiteral("copied.png")), QSize(64, 48), "PNG");
        const QString text = files.filePath(QStringLiteral("notes.txt"));
        {
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just words");
        }
        // GNOME Files' clipboard: the image file is added, the text file ignored.
        QMimeData gnome;
        gnome.setData(QStringLiteral("x-special/gnome-copied-files"),
                      "copy\n" + QUrl::fromLocalFile(text).toEncoded() + "\n" + QUrl::fromLocalFile(png).toEncoded());
        auto r = run(m_adding->pasteReferenceImages(s[0], m_a->store.get(), {}, &gnome));
        QCOMPARE(r.outcome, ReferenceImageAddOutcome::added);
        QCOMPARE(s[0]->refImagePaths().size(), 1);

        QMimeData words;
        words.setText(QStringLiteral("hello"));
        QCOMPARE(run(m_adding->pasteReferenceImages(s[0], m_a->store.get(), {}, &words)).outcome,
                 ReferenceImageAddOutcome::nothingToPaste);
        QMimeData onlyText;
        onlyText.setUrls({QUrl::fromLocalFile(text)});
        QCOMPARE(run(m_adding->pasteReferenceImages(s[0], m_a->store.get(), {}, &onlyText)).outcome,
                 ReferenceImageAddOutcome::nothingToPaste);
        // A damaged image file: it cannot be read, which is no network matter.
        const QString broken = files.filePath(QStringLiteral("broken.png"));
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, '\x07'));
        }
        QMimeData damaged;
        damaged.setUrls({QUrl::fromLocalFile(broken)});
        const auto unreadable = run(m_adding->pasteReferenceImages(s[0], m_a->store.get(), {}, &damaged));
        QCOMPARE(unreadable.outcome, ReferenceImageAddOutcome::unreadable);
        QCOMPARE(unreadable.message(), std::optional<QString>(QStringLiteral("无法读取这个图片文件，它可能已损坏。")));
        QCOMPARE(s[0]->refImagePaths().size(), 1);

        // Image data, and two adds at once: both land, one after the other.
        QImage img(30, 30, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        QMimeData data;
        data.setImageData(img);
        bool firstDone = false;
        auto first = [&]() -> QCoro::Task<> {
            co_await m_adding->pasteReferenceImages(s[0], m_a->store.get(), {}, &data);
            firstDone = true;
        };
        first();
        const auto second = run(m_adding->addReferenceImages({png}, s[0], m_a->store.get()));
        QTRY_VERIFY(firstDone);
        QCOMPARE(second.added(), 1);
        QCOMPARE(s[0]->refImagePaths().size(), 3);

        // The backend unreachable: the image is kept in the application's
        // folder, recorded, and uploaded by the next push.
        settle();
        m_relay->setDown(true);
        const auto offline = run(m_adding->addReferenceImages({png, png}, s[0], m_a->store.get()));
        QCOMPARE(offline.keptLocally, 2);
        ReferenceImagePasteResult shown;
        shown.outcome = ReferenceImageAddOutcome::added;
        shown.counts = offline;
        QCOMPARE(shown.message(), std::optional<QString>(QStringLiteral("2 张图片中已上传 0 张，其余的会在网络恢复后上传。")));
        {
            const testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(shown.message(), std::optional<QString>(QStringLiteral(
                                          "Images: 2. Uploaded: 0; the others will upload when the network is back.")));
        }
        const QString local = s[0]->refImagePaths().last();
        QVERIFY(local.startsWith(ReferenceImageAdding::pendingFolder()));
        QVERIFY(model::localReferenceImageUrl(local)); // resolves, also after a restart
        settle();
        m_relay->setDown(false);
        await(m_a->sync->push(s[0], m_a->store.get()));
        for (const QString &p : s[0]->refImagePaths())
            QVERIFY2(model::referenceImages::isStorageKey(p), qPrintable(p));
        QCOMPARE(serverShot(s[0]->remoteId()).value("ref_image_paths").toArray().size(), 5);
    }

    // An image added while the backend could not be reached is kept on this
    // machine; the push after the next image edit uploads it and puts its
    // key in its place. Undoing that edit brings the removed image back (and
    // redo takes it away again): the step took the key for a change by
    // someone else and did nothing, so the removal could not be undone.
    void undoAfterThePushUploadedAKeptImage()
    {
        QList<Shot *> s = pushedShots(1);
        QTemporaryDir files;
        const QString first = imageFile(files.filePath(QStringLiteral("first.png")), QSize(12, 12), "PNG");
        const QString second = imageFile(files.filePath(QStringLiteral("second.png")), QSize(20, 14), "PNG");
        QCOMPARE(run(m_adding->addReferenceImages({first}, s[0], m_a->store.get())).uploaded, 1);
        const QString firstKey = s[0]->refImagePaths().first();
        settle();
        m_relay->setDown(true);
        QCOMPARE(run(m_adding->addReferenceImages({second}, s[0], m_a->store.get())).keptLocally, 1);
        const QString local = s[0]->refImagePaths().last();
        QVERIFY(!model::referenceImages::isStorageKey(local));
        settle();
        m_relay->setDown(false);

        m_undo->setReferenceImages(s[0], {local}, QStringLiteral("删除参考图"), m_a->store.get());
        settle();
        QCOMPARE(s[0]->refImagePaths().size(), 1);
        const QString secondKey = s[0]->refImagePaths().first();
        QVERIFY2(model::referenceImages::isStorageKey(secondKey), qPrintable(secondKey));
        QVERIFY(m_manager.canUndo());

        m_manager.undo();
        settle();
        QCOMPARE(s[0]->refImagePaths(), (QStringList{firstKey, secondKey}));
        QCOMPARE(serverShot(s[0]->remoteId()).value("ref_image_paths").toArray().size(), 2);
        QVERIFY(m_manager.canRedo());
        m_manager.redo();
        settle();
        QCOMPARE(s[0]->refImagePaths(), QStringList{secondKey});
        QCOMPARE(serverShot(s[0]->remoteId()).value("ref_image_paths").toArray().size(), 1);
    }

    // This member takes an image off a shot while offline, and another
    // member adds one meanwhile: the push stores the backend's merge of
    // both. Undoing the removal then brings the image back (in its old
    // place) and keeps the other member's; redo takes it off again. Also
    // when the other member's image came in by a pull. The step took the
    // merged list for someone else's change and did nothing.
    void imageUndoAfterAnotherMembersChange_data()
    {
        QTest::addColumn<bool>("merged"); // by this member's push, else pulled in after it
        QTest::newRow("merged by the push") << true;
        QTest::newRow("pulled in") << false;
    }
    void imageUndoAfterAnotherMembersChange()
    {
        QFETCH(bool, merged);
        Client b;
        b.signUp("edit-other");
        m_a->addMember(m_projectId, b, QStringLiteral("editor"));
        Project *pb = b.addLocalProject(m_projectId, m_a->userId());
        Shot *shot = pushedShots(1).first();
        const QString prefix = lower(m_projectId) + u'/' + lower(shot->remoteId()) + u'/';
        const auto keys = [prefix](std::initializer_list<const char *> names) {
            QStringList out;
            for (const char *n : names)
                out.append(prefix + QLatin1String(n) + QStringLiteral(".jpg"));
            return out;
        };
        shot->setReferenceImagePaths(keys({"1", "2"}));
        await(m_a->sync->saveEditAndPush(shot, m_a->store.get()));
        await(b.sync->pull(pb, b.store.get(), false));
        QCOMPARE(b.shot(shot->remoteId())->refImagePaths(), keys({"1", "2"}));
        const auto stored = [&] {
            QStringList out;
            for (const QJsonValue &v : serverShot(shot->remoteId()).value(QLatin1String("ref_image_paths")).toArray())
                out.append(v.toString());
            return out;
        };
        const auto otherAdds = [&] {
            Shot *theirs = b.shot(shot->remoteId());
            theirs->setReferenceImagePaths(keys({"1", "2", "b"}));
            await(b.sync->saveEditAndPush(theirs, b.store.get()));
        };

        m_relay->setDown(merged);
        m_undo->setReferenceImages(shot, keys({"2"}), QStringLiteral("删除参考图"), m_a->store.get());
        settle();
        otherAdds();
        if (merged) {
            m_relay->setDown(false);
            await(m_a->sync->pushPending(m_a->store.get()));
        } else {
            await(m_a->sync->pull(m_project, m_a->store.get(), false));
        }
        QCOMPARE(shot->refImagePaths(), keys({"2", "b"}));
        QCOMPARE(stored(), keys({"2", "b"}));

        QVERIFY(m_manager.canUndo());
        m_manager.undo();
        settle();
        QCOMPARE(shot->refImagePaths(), keys({"1", "2", "b"}));
        QCOMPARE(stored(), keys({"1", "2", "b"}));
        QVERIFY(m_manager.canRedo());
        m_manager.redo();
        settle();
        QCOMPARE(shot->refImagePaths(), keys({"2", "b"}));
        QCOMPARE(stored(), keys({"2", "b"}));
    }

    // A status set offline (through the registrar, as the table and the
    // board set it) under another member's newer one: the push keeps theirs
    // and the shot takes it. Undoing the step then leaves their status
    // alone: it is not the status the step set.
    void statusUndoAfterAnotherMembersNewerStatus()
    {
        Client b;
        b.signUp("edit-status");
        m_a->addMember(m_projectId, b, QStringLiteral("editor"));
        Project *pb = b.addLocalProject(m_projectId, m_a->userId());
        Shot *shot = pushedShots(1).first();
        await(b.sync->pull(pb, b.store.get(), false));
        QVERIFY(b.shot(shot->remoteId()));

        m_relay->setDown(true);
        m_undo->setStatus(shot, model::ShotStatus::shot, m_a->store.get());
        settle();
        QVERIFY(shot->hasUnsyncedChanges());
        const QDateTime edited = shot->updatedAt();
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc() > edited.addMSecs(1500), 10000);
        Shot *theirs = b.shot(shot->remoteId());
        theirs->setStatus(model::ShotStatus::reshoot);
        await(b.sync->saveStatusAndPush(theirs, b.store.get()));
        QCOMPARE(serverShot(shot->remoteId()).value("status").toString(), QStringLiteral("reshoot"));

        m_relay->setDown(false);
        await(m_a->sync->pushPending(m_a->store.get()));
        QCOMPARE(shot->status(), model::ShotStatus::reshoot);
        QVERIFY(!shot->hasUnsyncedChanges());
        QCOMPARE(serverShot(shot->remoteId()).value("status").toString(), QStringLiteral("reshoot"));

        QVERIFY(m_manager.canUndo());
        m_manager.undo();
        settle();
        await(m_a->sync->pushPending(m_a->store.get()));
        QCOMPARE(shot->status(), model::ShotStatus::reshoot);
        QCOMPARE(serverShot(shot->remoteId()).value("status").toString(), QStringLiteral("reshoot"));
    }

    // An image kept on this machine (added offline) is taken off while the
    // push uploads it, and another member changes the shot's images
    // meanwhile: the push removes the object it had just stored. Undoing the
    // removal brings the image back and stores it again. The undo put back
    // the key of the removed object, which named nothing any more: the image
    // was gone, on every machine.
    void undoOfAnImageTakenOffWhileItUploads()
    {
        Client b;
        b.signUp("edit-other");
        m_a->addMember(m_projectId, b, QStringLiteral("editor"));
        Project *pb = b.addLocalProject(m_projectId, m_a->userId());
        Shot *shot = pushedShots(1).first();
        QTemporaryDir files;
        const QString png = imageFile(files.filePath(QStringLiteral("kept.png")), QSize(18, 12), "PNG");
        m_relay->setDown(true);
        QCOMPARE(run(m_adding->addReferenceImages({png}, shot, m_a->store.get())).keptLocally, 1);
        QFile kept(shot->refImagePaths().first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray keptBytes = kept.readAll();
        settle();
        m_relay->setDown(false);

        // The upload reaches the backend; its answer is kept back.
        m_relay->holdAnswer(QStringLiteral("POST /storage/v1/object/shot-reference-images/"));
        bool pushed = false;
        [](ShotSync *sync, Shot *s, store::Store *st, bool *done) -> QCoro::Task<> {
            co_await sync->push(s, st);
            *done = true;
        }(m_a->sync.get(), shot, m_a->store.get(), &pushed);
        QTRY_COMPARE(m_relay->answersArrived(), 1);
        m_undo->setReferenceImages(shot, {}, QStringLiteral("删除参考图"), m_a->store.get());
        await(b.sync->pull(pb, b.store.get(), false));
        const QString theirs = lower(m_projectId) + u'/' + lower(shot->remoteId()) + QStringLiteral("/theirs.jpg");
        Shot *other = b.shot(shot->remoteId());
        other->setReferenceImagePaths({theirs});
        await(b.sync->saveEditAndPush(other, b.store.get()));
        m_relay->releaseAnswers();
        QTRY_VERIFY(pushed);
        settle();
        await(m_a->sync->pull(m_project, m_a->store.get(), false));
        QCOMPARE(shot->refImagePaths(), QStringList{theirs});

        QVERIFY(m_manager.canUndo());
        m_manager.undo();
        settle();
        const QStringList back = shot->refImagePaths();
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.last(), theirs);
        const QString key = back.first();
        QVERIFY2(model::referenceImages::isStorageKey(key), qPrintable(key));
        QCOMPARE(serverShot(shot->remoteId()).value("ref_image_paths").toArray().first().toString(), key);
        // The object behind it is there.
        QByteArray bytes;
        bool stored = true;
        try {
            bytes = await(m_a->backend->storage()->download(QStringLiteral("shot-reference-images"), key));
        } catch (...) {
            stored = false;
        }
        QVERIFY2(stored, "the key names no stored object");
        QCOMPARE(bytes, keptBytes);
    }

    void tagFieldAgainstTheLibrary()
    {
        QList<Shot *> s = pushedShots(1);
        cloudsync::ShotTagLibrary library(m_a->backend.get());
        s[0]->setTags({QStringLiteral("Food"), QStringLiteral("Football"), QStringLiteral("Bar")});
        await(m_a->sync->saveEditAndPush(s[0], m_a->store.get()));
        TagFieldController field({cloudsync::tagsByUsage(m_project->orderedShots()), m_projectId, false, false},
                                 &library);
        QSignalSpy asked(&field, &TagFieldController::suggestionsRequested);
        field.setFocused(true); // asks for the empty text at once
        QTRY_VERIFY(library.hiddenLoaded());
        QTRY_VERIFY(library.cachedSuggestions(m_projectId, QString()).has_value());
        QCOMPARE(asked.count(), 1);
        asked.clear();
        m_relay->requests.clear();

        // a, b, c typed quickly: one request, for "abc", after the pause.
        field.setQuery(QStringLiteral("a"));
        field.setQuery(QStringLiteral("ab"));
        field.setQuery(QStringLiteral("abc"));
        QTRY_COMPARE(requestsTo("rpc/get_shot_tag_suggestions"), 1);
        QTest::qWait(300);
        QCOMPARE(requestsTo("rpc/get_shot_tag_suggestions"), 1);
        QCOMPARE(asked.count(), 1);
        QVERIFY(asked.first().first().toString().endsWith(QLatin1String("|abc")));

        // Suggestion rows: the project's tags first, the add row last; Return takes the first.
        field.setQuery(QStringLiteral("foo"));
        auto rows = field.menuItems();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).tag, QStringLiteral("Food"));
        QCOMPARE(rows.at(1).tag, QStringLiteral("Football"));
        QCOMPARE(rows.at(2), (TagMenuModel::Item{QStringLiteral("foo"), true}));
        m_relay->requests.clear();
        field.submit();
        QCOMPARE(field.tags(), QStringList{QStringLiteral("Food")});
        QTRY_COMPARE(requestsTo("rpc/record_shot_tags"), 1);

        // Pasted text with a full-width comma and an enumeration comma: three tags.
        field.setQuery(QStringLiteral("a，b、c"));
        QCOMPARE(field.tags(), (QStringList{"Food", "a", "b", "c"}));
        QVERIFY(field.query().isEmpty());

        // Hiding a suggestion: gone at once and on the backend.
        field.setQuery(QStringLiteral("roll"));
        rows = field.menuItems();
        QCOMPARE(rows.first().tag, QStringLiteral("A-Roll"));
        field.hideSuggestion(QStringLiteral("A-Roll"));
        QCOMPARE(field.menuItems().first().tag, QStringLiteral("B-Roll"));
        QTRY_VERIFY(requestsTo("rpc/hide_shot_tag") == 1);
        QTRY_VERIFY(library.hiddenEntries().size() == 1);
        QCOMPARE(library.hiddenEntries().first().tag, QStringLiteral("A-Roll"));
    }
};

QTEST_MAIN(TestEditingBackend)
#include "tst_editingbackend.moc"
