// The review sheet's and the feedback form's controllers against the local
// backend, through an HTTP front that records what the client sent and
// answers with a scripted failure where a case needs one: the request id of
// a publish across failures, the refusal while the project has unsynced
// changes, continuing an unfinished version, answering the client's
// feedback, and the product feedback submission.
// KORVANA_TEST_NEEDS_BACKEND

#include "ReviewTestUtil.h"

#include "review/ClientReviewFeedbackController.h"
#include "review/ClientReviewSheetController.h"
#include "review/FeedbackComposerController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

using namespace reviewtest;
using review::ClientReviewFeedbackController;
using review::ClientReviewSheetController;
using review::ClientReviewSync;
using review::FeedbackComposerController;

namespace {

const QString kPublishPath = QStringLiteral("/functions/v1/review-publish");

QUuid requestIdOf(const SeenRequest &r)
{
    return QUuid::fromString(r.json().value(QLatin1String("requestId")).toString());
}

// A publish that pushes nothing: the flags the case set stay as they are.
QCoro::Task<> pushNothing(store::Store *, model::Project *)
{
    co_return;
}

// A push of what waits that is still on its way until the gate opens.
QPointer<QTimer> g_pushGate;

QCoro::Task<> pushUntilTheGateOpens(store::Store *, model::Project *)
{
    if (QTimer *gate = g_pushGate.data())
        co_await qCoro(gate, &QTimer::timeout);
}

} // namespace

class TestReviewBackend : public QObject
{
    Q_OBJECT

private:
    TestUser m_owner;
    std::unique_ptr<HttpFront> m_front;
    BackendClient *m_client = nullptr; // the owner's, through the front

    std::unique_ptr<ClientReviewSheetController> sheetFor(model::Project *project, bool pushNone = false)
    {
        review::ClientReviewServices services;
        services.reviews = std::make_shared<ClientReviewSync>(m_client);
        if (pushNone)
            services.pushPending = pushNothing;
        else
            services.pushPending = [](store::Store *, model::Project *) -> QCoro::Task<> { co_return; };
        return std::make_unique<ClientReviewSheetController>(project, services);
    }

private Q_SLOTS:
    void initTestCase();
    void publishKeepsItsRequestIdUntilItIsDone();
    void unsyncedProjectIsNotPublished_data();
    void unsyncedProjectIsNotPublished();
    void adminSendsTheProjectsOwnChangesBeforePublishing();
    void publishGoesOnWhenTheSheetCloses();
    void continuingAnUnfinishedVersion();
    void deletedVersionForgetsItsRequestId();
    void lateListAnswerNeverRevivesADeletedVersion();
    void versionDeletedOnAnotherSheet();
    void feedbackOfAVersionDeletedMeanwhile();
    void answeringFeedback();
    void untouchedReplyFollowsAnotherManagersAnswer();
    void answerLandingAfterTheFeedbackClosedUpdatesTheCounts();
    void productFeedback();
};

void TestReviewBackend::initTestCase()
{
    if (api().isEmpty())
        QSKIP("no backend fixture");
    m_owner = newUser(this, "review-sheet", QStringLiteral("导演"));
    m_front = std::make_unique<HttpFront>(QUrl(api()));
    m_client = clientThrough(*m_front, m_owner, this);
    // The shared client (the sheet's own services use it) reaches the fixture.
    BackendConfig shared;
    shared.apiUrl = QUrl(api());
    shared.publicKey = anon();
    shared.memoryOnlySession = true;
    BackendClient::configureInstance(shared);
}

// A failure keeps the title and the request id for the next try; an answer
// asking for a new version forgets the id; a success clears both.
void TestReviewBackend::publishKeepsItsRequestIdUntilItIsDone()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 2);
    auto sheet = sheetFor(project);
    await(sheet->load());
    QVERIFY(!sheet->isLoading());
    QVERIFY(sheet->versions().isEmpty());
    QVERIFY(!sheet->error());

    sheet->setTitle(QStringLiteral("调整开场"));
    m_front->clearSeen();
    m_front->script(kPublishPath, 500, R"({"error":"保存失败"})");
    await(sheet->publish(std::nullopt));
    QCOMPARE(sheet->error().value_or(QString()), QStringLiteral("保存失败"));
    QCOMPARE(sheet->title(), QStringLiteral("调整开场"));
    QVERIFY(!sheet->isBusy());
    QVERIFY(sheet->requestID());
    const QUuid first = *sheet->requestID();
    QCOMPARE(m_front->seen(kPublishPath).size(), 1);
    const QJsonObject body = m_front->seen(kPublishPath).at(0).json();
    QCOMPARE(body.keys(), (QStringList{"projectId", "requestId", "title"}));
    QCOMPARE(body.value("title").toString(), QStringLiteral("调整开场"));
    QCOMPARE(QUuid::fromString(body.value("projectId").toString()), project->remoteId());
    QCOMPARE(requestIdOf(m_front->seen(kPublishPath).at(0)), first);

    // Confirmed again: the same id.
    m_front->script(kPublishPath, 409, R"({"error":"这个审阅版本已删除或不属于此项目，请发布新版本。"})");
    await(sheet->publish(std::nullopt));
    QCOMPARE(requestIdOf(m_front->seen(kPublishPath).at(1)), first);
    QVERIFY(sheet->error()->contains(QStringLiteral("请发布新版本")));
    QVERIFY(!sheet->requestID());

    // After that answer the next one is a new id, and goes through.
    await(sheet->publish(std::nullopt));
    QCOMPARE(m_front->seen(kPublishPath).size(), 3);
    const QUuid third = requestIdOf(m_front->seen(kPublishPath).at(2));
    QVERIFY(third != first);
    QVERIFY2(!sheet->error(), qPrintable(sheet->error().value_or(QString())));
    QCOMPARE(sheet->message().value_or(QString()), QStringLiteral("审阅 V1 已发布，可分享链接给客户。"));
    QVERIFY(sheet->title().isEmpty());
    QVERIFY(!sheet->requestID());
    QCOMPARE(sheet->versions().size(), 1);
    const ClientReviewSync::Version v = sheet->versions().at(0);
    QCOMPARE(v.id, third);
    QVERIFY(v.ready && v.enabled && !sheet->isExpired(v));
    QVERIFY(sheet->canShare(v));
    QCOMPARE(sheet->headline(v), QStringLiteral("V1 调整开场"));
    QVERIFY(sheet->statusText(v).startsWith(QStringLiteral("链接已启用，有效至 ")));

    // The link switch goes to the backend and the list follows.
    await(sheet->toggleEnabled(v));
    QVERIFY(!sheet->versions().at(0).enabled);
    QCOMPARE(sheet->statusText(sheet->versions().at(0)), QStringLiteral("链接已关闭"));
    QVERIFY(!sheet->canShare(sheet->versions().at(0)));
}

void TestReviewBackend::unsyncedProjectIsNotPublished_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("project") << "project";
    QTest::newRow("shot") << "shot";
    QTest::newRow("status change") << "status";
    QTest::newRow("shot deletion") << "deletion";
    QTest::newRow("deleted shot's flag") << "deleted shot";
}

void TestReviewBackend::unsyncedProjectIsNotPublished()
{
    QFETCH(QString, what);
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 2);
    model::Shot *shot = project->liveShots().value(0);
    QVERIFY(shot);
    bool refused = true;
    if (what == QLatin1String("project"))
        project->setNeedsSync(true);
    else if (what == QLatin1String("shot"))
        shot->setNeedsSync(true);
    else if (what == QLatin1String("status"))
        shot->setPendingStatusToken(QUuid::createUuid());
    else if (what == QLatin1String("deletion"))
        store->addPendingDeletion({QStringLiteral("shot"), shot->remoteId().toString(QUuid::WithoutBraces).toUpper(),
                                   project->remoteId().toString(QUuid::WithoutBraces).toLower(),
                                   QDateTime::currentDateTimeUtc()});
    else {
        // A shot that is gone locally does not hold the publish back by its own flag.
        shot->setNeedsSync(true);
        store->remove(shot);
        refused = false;
    }
    auto sheet = sheetFor(project, true);
    await(sheet->load());
    sheet->setTitle(QStringLiteral("留着"));
    m_front->clearSeen();
    await(sheet->publish(std::nullopt));
    if (refused) {
        QCOMPARE(sheet->error().value_or(QString()),
                 QStringLiteral("项目仍有待同步更改，请先联网完成同步，再发布审阅版本。"));
        QVERIFY(m_front->seen(kPublishPath).isEmpty());
        QCOMPARE(sheet->title(), QStringLiteral("留着"));
        QVERIFY(!sheet->requestID());
    } else {
        QVERIFY2(!sheet->error(), qPrintable(sheet->error().value_or(QString())));
        QCOMPARE(m_front->seen(kPublishPath).size(), 1);
    }
    QVERIFY(!sheet->isBusy() && !sheet->isPublishing());
}

// A version whose publish ended between its two steps lists as not ready;
// "继续发布" sends its own id (not the remembered one) and completes it.
// A project admin who does not own the project changed the project itself
// (its record waits to go up): publishing sends that change first, through
// the sheet's own push of what waits, and then publishes.
void TestReviewBackend::adminSendsTheProjectsOwnChangesBeforePublishing()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    const TestUser admin = newUser(this, "review-admin");
    await(m_owner.client->from(QStringLiteral("memberships"))
              .insert(QJsonObject{{"project_id", lower(project->remoteId())},
                                  {"user_id", lower(admin.id())},
                                  {"permission", "admin"}})
              .execute());
    BackendClient *shared = BackendClient::instance();
    await(shared->auth()->signInWithPassword(admin.email, QStringLiteral("secret-123")));
    project->setClient(QStringLiteral("新客户"));
    project->setNeedsSync(true);
    QVERIFY(!store->save());

    // Everything as the application makes it: the shared client and syncs.
    ClientReviewSheetController sheet(project);
    await(sheet.load());
    QVERIFY2(!sheet.error(), qPrintable(sheet.error().value_or(QString())));
    await(sheet.publish(std::nullopt));
    QVERIFY2(!sheet.error(), qPrintable(sheet.error().value_or(QString())));
    QCOMPARE(sheet.message().value_or(QString()), QStringLiteral("审阅 V1 已发布，可分享链接给客户。"));
    QVERIFY(!project->needsSync());
    const QJsonArray rows =
        serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(project->remoteId()));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).toObject().value("client").toString(), QStringLiteral("新客户"));
    await(shared->auth()->signOut());
}

// The sheet closes while a confirmed publish still sends the project's
// changes (the window went back to the project library): the version is
// published all the same, with the title it was confirmed with.
void TestReviewBackend::publishGoesOnWhenTheSheetCloses()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 2);
    review::ClientReviewServices services;
    services.reviews = std::make_shared<ClientReviewSync>(m_client);
    services.pushPending = pushUntilTheGateOpens;
    auto sheet = std::make_unique<ClientReviewSheetController>(project, services);
    await(sheet->load());
    sheet->setTitle(QStringLiteral("收工前"));
    m_front->clearSeen();
    QTimer gate;
    gate.setSingleShot(true);
    g_pushGate = &gate;
    sheet->publish(std::nullopt);
    QVERIFY(sheet->isPublishing());
    sheet.reset();
    gate.start(0);

    QTRY_COMPARE(m_front->seen(kPublishPath).size(), 1);
    QCOMPARE(m_front->seen(kPublishPath).at(0).json().value("title").toString(), QStringLiteral("收工前"));
    ClientReviewSync reviews(m_client);
    QList<ClientReviewSync::Version> versions;
    QTRY_VERIFY((versions = await(reviews.listReviews(project->remoteId()))).size() == 1 && versions.at(0).ready);
    QCOMPARE(versions.at(0).title, QStringLiteral("收工前"));
    QCOMPARE(versions.at(0).id, requestIdOf(m_front->seen(kPublishPath).at(0)));
}

void TestReviewBackend::continuingAnUnfinishedVersion()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    auto sheet = sheetFor(project);
    await(sheet->load());

    // A publish that failed in transit leaves a remembered id ...
    m_front->script(kPublishPath, 502, "<html>bad gateway</html>");
    await(sheet->publish(std::nullopt));
    QVERIFY(sheet->requestID());
    const QUuid remembered = *sheet->requestID();

    // ... and a version of another request that stopped half-way.
    const QUuid unfinished = QUuid::createUuid();
    QJsonObject row{{"id", lower(unfinished)}, {"project_id", lower(project->remoteId())}, {"version", 7},
                    {"title", QStringLiteral("半途")}, {"ready", false}};
    const RawReply inserted = rawRequest("POST", QUrl(api() + QStringLiteral("/rest/v1/project_reviews")),
                                         serviceKey().toUtf8(), QJsonDocument(row).toJson(QJsonDocument::Compact));
    QVERIFY2(inserted.status == 201, inserted.body.constData());
    await(sheet->load());
    QCOMPARE(sheet->versions().size(), 1);
    const ClientReviewSync::Version card = sheet->versions().at(0);
    QVERIFY(!card.ready);
    QVERIFY(!sheet->canShare(card) && !sheet->canToggle(card));

    m_front->clearSeen();
    sheet->setTitle(QString(101, QChar(u'长'))); // no limit for a continued version
    await(sheet->publish(card.id));
    QCOMPARE(m_front->seen(kPublishPath).size(), 1);
    QCOMPARE(requestIdOf(m_front->seen(kPublishPath).at(0)), unfinished);
    QVERIFY(requestIdOf(m_front->seen(kPublishPath).at(0)) != remembered);
    QVERIFY2(!sheet->error(), qPrintable(sheet->error().value_or(QString())));
    QCOMPARE(sheet->versions().size(), 1);
    QVERIFY(sheet->versions().at(0).ready);
    QCOMPARE(sheet->versions().at(0).version, 7);
    QCOMPARE(serviceSelect(QStringLiteral("project_review_shots"), QStringLiteral("review_id=eq.") + lower(unfinished))
                 .size(),
             1);
}

void TestReviewBackend::deletedVersionForgetsItsRequestId()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    auto sheet = sheetFor(project);
    await(sheet->load());
    await(sheet->publish(std::nullopt));
    QCOMPARE(sheet->versions().size(), 1);
    const ClientReviewSync::Version v = sheet->versions().at(0);

    // A later publish failed with v's id remembered (as "继续发布" does).
    m_front->script(kPublishPath, 500, R"({"error":"保存失败"})");
    await(sheet->publish(v.id));
    QCOMPARE(sheet->requestID(), std::optional<QUuid>(v.id));

    await(sheet->deleteVersion(v));
    QVERIFY(!sheet->requestID());
    QVERIFY(sheet->versions().isEmpty());
    QCOMPARE(sheet->message().value_or(QString()), QStringLiteral("版本已删除，图片副本将由后台清理。"));

    // A delete the backend refuses keeps the version and says why.
    await(sheet->publish(std::nullopt));
    const ClientReviewSync::Version w = sheet->versions().at(0);
    m_front->script(QStringLiteral("/rpc/delete_project_review"), 403,
                    R"({"code":"42501","message":"permission denied for review version"})");
    await(sheet->deleteVersion(w));
    QCOMPARE(sheet->versions().size(), 1);
    QCOMPARE(sheet->error().value_or(QString()), QStringLiteral("没有权限完成这项更改。"));
}

// A list answer that was under way while a version was deleted arrives
// after the reload that followed the deletion: it is older, so it is
// dropped, and the deleted version does not come back.
void TestReviewBackend::lateListAnswerNeverRevivesADeletedVersion()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    auto sheet = sheetFor(project);
    await(sheet->load());
    await(sheet->publish(std::nullopt));
    await(sheet->publish(std::nullopt));
    QCOMPARE(sheet->versions().size(), 2);
    const ClientReviewSync::Version gone = sheet->versions().at(0);

    const QString list = QStringLiteral("/rpc/list_project_reviews");
    m_front->holdReplies(list);
    bool lateDone = false;
    [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    }(sheet->load(), &lateDone);
    QTRY_VERIFY(m_front->heldReplyCount(list) >= 1); // a reload the publish started may be held too
    m_front->stopHoldingReplies(list);

    await(sheet->deleteVersion(gone));
    QCOMPARE(sheet->versions().size(), 1);
    m_front->releaseReplies(list);
    QTRY_VERIFY(lateDone);
    QCOMPARE(sheet->versions().size(), 1);
    QVERIFY(sheet->versions().at(0).id != gone.id);
}

// Another manager deleted versions that this sheet still lists: deleting one
// again is done, switching its link or opening its feedback says it was
// deleted, and each card goes. Somebody who does not manage the project
// learns nothing of a deleted version.
void TestReviewBackend::versionDeletedOnAnotherSheet()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    auto mine = sheetFor(project);
    await(mine->load());
    for (int i = 0; i < 3; ++i)
        await(mine->publish(std::nullopt));
    QCOMPARE(mine->versions().size(), 3);
    const QList<ClientReviewSync::Version> listed = mine->versions();

    // The other sheet (another machine of a manager) deletes all three.
    auto other = sheetFor(project);
    await(other->load());
    for (const ClientReviewSync::Version &v : listed)
        await(other->deleteVersion(v));
    QVERIFY2(!other->error(), qPrintable(other->error().value_or(QString())));
    QVERIFY(other->versions().isEmpty());

    await(mine->toggleEnabled(listed.at(0)));
    QCOMPARE(mine->error().value_or(QString()), QStringLiteral("这个审阅版本已被删除。"));
    QCOMPARE(mine->versions().size(), 2);
    QVERIFY(!mine->isBusy());

    await(mine->openFeedback(listed.at(1)));
    QCOMPARE(mine->error().value_or(QString()), QStringLiteral("这个审阅版本已被删除。"));
    QVERIFY(!mine->detail());
    QCOMPARE(mine->versions().size(), 1);

    // Deleting the last one again is done.
    await(mine->deleteVersion(listed.at(2)));
    QVERIFY2(!mine->error(), qPrintable(mine->error().value_or(QString())));
    QCOMPARE(mine->message().value_or(QString()), QStringLiteral("版本已删除，图片副本将由后台清理。"));
    QVERIFY(mine->versions().isEmpty());

    // The list agrees.
    await(mine->load());
    QVERIFY(mine->versions().isEmpty());

    // Someone outside the project gets the refusal of an unknown id.
    const TestUser stranger = newUser(this, "review-stranger");
    for (const char *call : {"get_project_review", "set_project_review_enabled"}) {
        QJsonObject params{{QStringLiteral("p_review_id"), listed.at(1).id.toString(QUuid::WithoutBraces)}};
        if (QByteArray(call) == "set_project_review_enabled")
            params.insert(QStringLiteral("p_enabled"), true);
        try {
            await(stranger.client->rest()->rpc(QLatin1String(call), params));
            QFAIL("a stranger reached a deleted version");
        } catch (const BackendError &e) {
            QCOMPARE(e.code(), QStringLiteral("42501"));
            QVERIFY(!ClientReviewSync::isDeletedVersion(e));
        }
    }
    try {
        await(stranger.client->rest()->rpc(
            QStringLiteral("delete_project_review"),
            QJsonObject{{QStringLiteral("p_project_id"), project->remoteId().toString(QUuid::WithoutBraces)},
                        {QStringLiteral("p_review_id"), listed.at(0).id.toString(QUuid::WithoutBraces)}}));
        QFAIL("a stranger deleted a deleted version");
    } catch (const BackendError &e) {
        QCOMPARE(e.code(), QStringLiteral("42501"));
    }
}

// The feedback sheet of a version that another manager deletes while it
// shows: an answer and a refresh say that the version was deleted; somebody
// outside the project learns nothing of the item.
void TestReviewBackend::feedbackOfAVersionDeletedMeanwhile()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    auto sheet = sheetFor(project);
    await(sheet->load());
    await(sheet->publish(std::nullopt));
    const ClientReviewSync::Version v = sheet->versions().at(0);
    const QUuid itemId = QUuid::createUuid();
    const QJsonObject row{{"id", lower(itemId)}, {"review_id", lower(v.id)}, {"author_name", QStringLiteral("客户")},
                          {"kind", QStringLiteral("comment")}, {"body", QStringLiteral("节奏慢了")}};
    QCOMPARE(rawRequest("POST", QUrl(api() + QStringLiteral("/rest/v1/project_review_feedback")),
                        serviceKey().toUtf8(), QJsonDocument(row).toJson(QJsonDocument::Compact))
                 .status,
             201);
    await(sheet->openFeedback(v));
    QVERIFY(sheet->detail());
    ClientReviewFeedbackController feedback(*sheet->detail(), sheet->reviews());
    QCOMPARE(feedback.detail().feedback.size(), 1);

    auto other = sheetFor(project);
    await(other->load());
    await(other->deleteVersion(v));
    QVERIFY2(!other->error(), qPrintable(other->error().value_or(QString())));

    feedback.setReply(itemId, QStringLiteral("已加快"));
    await(feedback.submit(itemId));
    QCOMPARE(feedback.rowError(itemId).value_or(QString()), QStringLiteral("这个审阅版本已被删除。"));
    QVERIFY(!feedback.isSending(itemId));
    await(feedback.reload());
    QCOMPARE(feedback.error().value_or(QString()), QStringLiteral("这个审阅版本已被删除。"));

    const TestUser stranger = newUser(this, "review-feedback-stranger");
    try {
        await(stranger.client->rest()->rpc(
            QStringLiteral("resolve_review_feedback"),
            QJsonObject{{QStringLiteral("p_feedback_id"), lower(itemId)},
                        {QStringLiteral("p_reply"), QStringLiteral("x")},
                        {QStringLiteral("p_resolved"), true}}));
        QFAIL("a stranger reached the item of a deleted version");
    } catch (const BackendError &e) {
        QCOMPARE(e.code(), QStringLiteral("42501"));
    }
}

// The client's feedback: rows keep what is typed across refreshes; an
// answer marks the item handled on the backend; a failed answer shows under
// its row only.
void TestReviewBackend::answeringFeedback()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    auto sheet = sheetFor(project);
    await(sheet->load());
    await(sheet->publish(std::nullopt));
    const ClientReviewSync::Version v = sheet->versions().at(0);
    await(sheet->openFeedback(v));
    QVERIFY(sheet->detail());
    QVERIFY(sheet->detail()->feedback.isEmpty());
    const QUuid shotId = sheet->detail()->shots.at(0).id;

    auto add = [&](const QJsonValue &shot, const QString &kind, const QString &body) {
        const QUuid id = QUuid::createUuid();
        const QJsonObject row{{"id", lower(id)}, {"review_id", lower(v.id)}, {"shot_id", shot},
                              {"author_name", QStringLiteral("<b>客户</b>")}, {"kind", kind}, {"body", body}};
        const RawReply r = rawRequest("POST", QUrl(api() + QStringLiteral("/rest/v1/project_review_feedback")),
                                      serviceKey().toUtf8(), QJsonDocument(row).toJson(QJsonDocument::Compact));
        return r.status == 201 ? id : QUuid();
    };
    const QUuid onShot = add(lower(shotId), QStringLiteral("comment"), QStringLiteral("再亮一点"));
    const QUuid whole = add(QJsonValue::Null, QStringLiteral("comment"), QString());
    const QUuid approval = add(lower(shotId), QStringLiteral("approved"), QString());
    QVERIFY(!onShot.isNull() && !whole.isNull() && !approval.isNull());

    ClientReviewFeedbackController feedback(*sheet->detail(), sheet->reviews());
    QVERIFY(feedback.isEmpty());
    await(feedback.reload());
    QCOMPARE(feedback.detail().feedback.size(), 3);
    QCOMPARE(feedback.title(), QStringLiteral("V1 · 审阅反馈"));
    auto item = [&](const QUuid &id) {
        for (const auto &f : feedback.detail().feedback)
            if (f.id == id)
                return f;
        return ClientReviewSync::Feedback();
    };
    QCOMPARE(feedback.rowLabel(item(onShot)), QStringLiteral("镜头 1"));
    QCOMPARE(feedback.rowLabel(item(whole)), QStringLiteral("整体反馈"));
    QCOMPARE(feedback.rowLabel(item(approval)), QStringLiteral("已确认此版本"));
    QCOMPARE(feedback.rowHeader(item(onShot)), QStringLiteral("<b>客户</b> · 镜头 1"));
    QVERIFY(!feedback.canSubmit(item(onShot))); // a blank note cannot mark it handled

    feedback.setReply(onShot, QStringLiteral("已调亮"));
    feedback.setReply(whole, QStringLiteral("正在写"));
    QVERIFY(feedback.canSubmit(item(onShot)));
    feedback.setReply(onShot, QString(2001, QChar(u'亮')));
    QVERIFY(!feedback.canSubmit(item(onShot)));
    feedback.setReply(onShot, QStringLiteral("已调亮"));

    // A failed answer: that row's error, the field kept, nothing else touched.
    m_front->script(QStringLiteral("/rpc/resolve_review_feedback"), 500, R"({"message":"boom"})");
    await(feedback.submit(onShot));
    QVERIFY(feedback.rowError(onShot));
    QVERIFY(!feedback.rowError(whole));
    QVERIFY(!feedback.error());
    QCOMPARE(feedback.reply(onShot), QStringLiteral("已调亮"));

    // Another manager's sheet, opened on the same state.
    ClientReviewFeedbackController other(feedback.detail(), sheet->reviews());
    await(feedback.submit(onShot));
    QVERIFY(!feedback.rowError(onShot));
    QVERIFY(item(onShot).resolved);
    QCOMPARE(item(onShot).reply, QStringLiteral("已调亮"));
    QCOMPARE(feedback.actionTitle(item(onShot)), QStringLiteral("重新打开反馈"));
    // The other row's typing survived the refresh.
    QCOMPARE(feedback.reply(whole), QStringLiteral("正在写"));
    const QJsonArray stored =
        serviceSelect(QStringLiteral("project_review_feedback"), QStringLiteral("id=eq.") + lower(onShot));
    QCOMPARE(stored.at(0)[QLatin1String("resolved")].toBool(), true);

    // Their answer from the older view does not overwrite this one: refused
    // in words of its own, their sheet refreshed, their text kept.
    other.setReply(onShot, QStringLiteral("下周再改"));
    await(other.submit(onShot));
    QCOMPARE(other.rowError(onShot), std::optional<QString>(QStringLiteral("这条反馈已被其他成员处理过，请查看最新状态后再提交。")));
    QCOMPARE(other.reply(onShot), QStringLiteral("下周再改"));
    QVERIFY(!other.isSending(onShot));
    // Their answer shows beside the kept text, until the field holds it.
    QCOMPARE(other.theirReply(onShot), std::optional<QString>(QStringLiteral("其他成员的回复：已调亮")));
    other.setReply(onShot, QStringLiteral("已调亮"));
    QVERIFY(!other.theirReply(onShot));
    other.setReply(onShot, QStringLiteral("下周再改"));
    QVERIFY(!other.theirReply(whole));
    for (const auto &f : other.detail().feedback)
        if (f.id == onShot)
            QCOMPARE(f.reply, QStringLiteral("已调亮"));
    QCOMPARE(serviceSelect(QStringLiteral("project_review_feedback"), QStringLiteral("id=eq.") + lower(onShot))
                 .at(0)[QLatin1String("reply")]
                 .toString(),
             QStringLiteral("已调亮"));

    // Closing the feedback sheet reloads the counts.
    sheet->closeFeedback();
    QTRY_COMPARE(sheet->versions().at(0).unresolved, 1);
    QCOMPARE(sheet->versions().at(0).approvals, 1);
}

// Another manager answers items while this manager's feedback sheet shows
// them: after a refresh the field this manager has not touched holds their
// reply, so that reopening the item keeps the reply the client reads; a
// field this manager wrote in keeps the writing.
void TestReviewBackend::untouchedReplyFollowsAnotherManagersAnswer()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    auto sheet = sheetFor(project);
    await(sheet->load());
    await(sheet->publish(std::nullopt));
    const ClientReviewSync::Version v = sheet->versions().at(0);
    QList<QUuid> items;
    for (const QString &body : {QStringLiteral("再亮一点"), QStringLiteral("节奏再快些")}) {
        const QUuid id = QUuid::createUuid();
        const QJsonObject row{{"id", lower(id)}, {"review_id", lower(v.id)}, {"shot_id", QJsonValue::Null},
                              {"author_name", QStringLiteral("客户")}, {"kind", QStringLiteral("comment")},
                              {"body", body}};
        QCOMPARE(rawRequest("POST", QUrl(api() + QStringLiteral("/rest/v1/project_review_feedback")),
                            serviceKey().toUtf8(), QJsonDocument(row).toJson(QJsonDocument::Compact))
                     .status,
                 201);
        items.append(id);
    }
    await(sheet->openFeedback(v));
    QVERIFY(sheet->detail());
    ClientReviewFeedbackController mine(*sheet->detail(), sheet->reviews());
    ClientReviewFeedbackController theirs(*sheet->detail(), sheet->reviews());
    mine.setReply(items.at(1), QStringLiteral("我来改"));
    for (const QUuid &id : items) {
        theirs.setReply(id, QStringLiteral("已调亮"));
        await(theirs.submit(id));
        QVERIFY(!theirs.rowError(id));
    }

    await(mine.reload());
    QCOMPARE(mine.reply(items.at(0)), QStringLiteral("已调亮"));
    QCOMPARE(mine.reply(items.at(1)), QStringLiteral("我来改"));
    await(mine.submit(items.at(0)));
    QVERIFY(!mine.rowError(items.at(0)));
    const QJsonObject stored =
        serviceSelect(QStringLiteral("project_review_feedback"), QStringLiteral("id=eq.") + lower(items.at(0)))
            .at(0)
            .toObject();
    QCOMPARE(stored.value(QLatin1String("resolved")).toBool(), false);
    QCOMPARE(stored.value(QLatin1String("reply")).toString(), QStringLiteral("已调亮"));
}

// An answer still on its way when the feedback sheet closes lands after the
// reload that closing started: the version's count follows it all the same.
void TestReviewBackend::answerLandingAfterTheFeedbackClosedUpdatesTheCounts()
{
    TestStore store;
    model::Project *project = publishedProject(m_owner, store.get(), 1);
    auto sheet = sheetFor(project);
    await(sheet->load());
    await(sheet->publish(std::nullopt));
    const ClientReviewSync::Version v = sheet->versions().at(0);
    const QUuid itemId = QUuid::createUuid();
    const QJsonObject row{{"id", lower(itemId)}, {"review_id", lower(v.id)}, {"shot_id", QJsonValue::Null},
                          {"author_name", QStringLiteral("客户")}, {"kind", QStringLiteral("comment")},
                          {"body", QStringLiteral("节奏再快些")}};
    QCOMPARE(rawRequest("POST", QUrl(api() + QStringLiteral("/rest/v1/project_review_feedback")),
                        serviceKey().toUtf8(), QJsonDocument(row).toJson(QJsonDocument::Compact))
                 .status,
             201);
    await(sheet->openFeedback(v));
    QVERIFY(sheet->detail());

    auto feedback = std::make_unique<ClientReviewFeedbackController>(*sheet->detail(), sheet->reviews());
    feedback->setReply(itemId, QStringLiteral("已加快"));
    const QString resolve = QStringLiteral("/rpc/resolve_review_feedback");
    m_front->hold(resolve);
    bool answered = false;
    [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    }(feedback->submit(itemId), &answered);
    QTRY_COMPARE(m_front->waitingCount(resolve), 1);

    // "完成" while the answer waits: the sheet goes, the list reloads first.
    QSignalSpy changes(sheet.get(), &ClientReviewSheetController::changed);
    sheet->closeFeedback();
    feedback.reset();
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(sheet->versions().at(0).unresolved, 1);

    m_front->release(resolve);
    QTRY_VERIFY(answered);
    QTRY_COMPARE(sheet->versions().at(0).unresolved, 0);
    QCOMPARE(serviceSelect(QStringLiteral("project_review_feedback"), QStringLiteral("id=eq.") + lower(itemId))
                 .at(0)[QLatin1String("reply")]
                 .toString(),
             QStringLiteral("已加快"));
}

// The form's submission with version 1.4 (27): trimmed texts, the fixed
// platform, the same id for an unchanged retry, a new one for a change, and
// the text for too many submissions.
void TestReviewBackend::productFeedback()
{
    review::FeedbackComposerServices services;
    services.client = m_client;
    services.info.values = {{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "27"}};
    FeedbackComposerController form(services);
    form.setTitle(QStringLiteral("  崩溃 "));
    form.setDetails(QStringLiteral("打开项目闪退\n"));
    QVERIFY(form.canSubmit());
    const QString path = QStringLiteral("/rpc/submit_feedback");
    m_front->clearSeen();

    m_front->script(path, 400, R"({"code":"P0001","message":"提交较频繁，请稍后再试"})");
    await(form.submit());
    QCOMPARE(form.errorMessage().value_or(QString()), QStringLiteral("提交较频繁，请一小时后再试。"));
    QCOMPARE(form.title(), QStringLiteral("  崩溃 "));
    const QJsonObject sent = m_front->seen(path).at(0).json();
    QCOMPARE(sent.keys(), (QStringList{"p_category", "p_details", "p_id", "p_platform", "p_title", "p_version"}));
    QCOMPARE(sent.value("p_category").toString(), QStringLiteral("问题反馈"));
    QCOMPARE(sent.value("p_title").toString(), QStringLiteral("崩溃"));
    QCOMPARE(sent.value("p_details").toString(), QStringLiteral("打开项目闪退"));
    QCOMPARE(sent.value("p_platform").toString(), QStringLiteral("Mac"));
    QCOMPARE(sent.value("p_version").toString(), QStringLiteral("1.4 (27)"));
    const QString x = sent.value("p_id").toString();
    QCOMPARE(QUuid::fromString(x), form.requestID());

    // Other failures say the content is kept; a retry with blanks added is unchanged.
    m_front->script(path, 500, R"({"message":"boom"})");
    form.setTitle(QStringLiteral("崩溃  "));
    await(form.submit());
    QCOMPARE(form.errorMessage().value_or(QString()), QStringLiteral("暂时未能确认提交，请重试。你的内容仍保留在这里。"));
    QCOMPARE(m_front->seen(path).at(1).json().value("p_id").toString(), x);

    // A changed category is another submission; this one reaches the backend.
    form.setCategory(QStringLiteral("功能建议"));
    await(form.submit());
    QVERIFY2(form.isDone(), qPrintable(form.errorMessage().value_or(QString())));
    const QString y = m_front->seen(path).at(2).json().value("p_id").toString();
    QVERIFY(QUuid::fromString(y) != QUuid::fromString(x));
    const QJsonArray rows = serviceSelect(QStringLiteral("product_feedback"), QStringLiteral("id=eq.") + y.toLower());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0)[QLatin1String("category")].toString(), QStringLiteral("功能建议"));
    QCOMPARE(rows.at(0)[QLatin1String("version")].toString(), QStringLiteral("1.4 (27)"));

    form.writeAnother();
    QVERIFY(!form.isDone());
    QVERIFY(form.title().isEmpty() && form.details().isEmpty());
    QCOMPARE(form.category(), QStringLiteral("功能建议"));
    QVERIFY(form.requestID() != QUuid::fromString(y));
}

QTEST_GUILESS_MAIN(TestReviewBackend)
#include "tst_reviewbackend.moc"
