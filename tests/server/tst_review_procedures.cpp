// Client review on the local backend, over real HTTP with real users (the
// project's owner, a project admin, an editor, a viewer, a stranger): who
// may call each review procedure and the edge function "review-publish",
// what a publish freezes and copies, repeated and concurrent publishes,
// the client's feedback (inserted with the service role, as the review web
// page does), deletion, product feedback and the storage clean-up of an
// account deletion.
// KORVANA_TEST_NEEDS_BACKEND

#include "ShotProcedureTestUtil.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTest>
#include <QTextBoundaryFinder>

using servertest::newId;
using servertest::Reply;
using shottest::fullShotBody;
using shottest::User;

// Talks to the backend through its REST, storage and edge function paths, then reads the stored
// rows and objects back with the service role key or owner SQL, so an answer and its effect are
// checked apart. initTestCase signs up the five users and builds one project holding one shot with
// two images, on which the later cases lean. A case publishes versions under fresh ids and so is
// not disturbed by versions that earlier cases left. Where exact numbers matter or a project or
// account is destroyed, the case makes its own. A case that edits the shared shot has to put it
// back.
class TestReviewProcedures : public QObject
{
    Q_OBJECT

private:
    // Opened in initTestCase, and the rest of the class sends its requests through it, except the
    // concurrent publishes, which need their own network manager.
    shottest::Backend m_be;
    // Filled once in initTestCase and not changed afterwards, which keeps the references that
    // user() hands out valid. "anon" is not a key here; bearer() handles that role before it looks
    // anything up.
    QHash<QString, User> m_users; // owner, admin, editor, viewer, stranger
    // Also the first folder of each object key of the project, so the storage checks can find its
    // objects by prefix.
    QString m_project;
    QString m_shot;
    // The common part of the two images. Each upload adds '0' or '1' at the end, so the copies in
    // a version can be told apart and their order checked.
    QByteArray m_image;
    // Kept in upload order, because an edit of the shot has to send the paths again and the copies
    // are compared by index.
    QStringList m_imageKeys; // the shot's two reference images

    // The role must be one that initTestCase signed up: the iterator is read without a test for a
    // missing key.
    const User &user(const QString &role) const { return m_users.find(role).value(); }
    // "anon" gives an empty token, which stands for a caller who is not signed in, so the rights
    // table can run that role through the same calls as the others.
    QByteArray bearer(const QString &role) const
    {
        return role == QLatin1String("anon") ? QByteArray() : user(role).token;
    }

    // Both ids go out in upper case while stored ids and answers are in lower case, so each
    // publish through here also checks that letter case does not matter. The request id becomes
    // the id of the version, which is why callers can look the row up without reading the answer.
    Reply publish(const QString &project, const QString &requestId, const QString &title, const QByteArray &token)
    {
        return m_be.callJson("POST", QStringLiteral("/functions/v1/review-publish"),
                             QJsonObject{{"projectId", project.toUpper()}, {"requestId", requestId.toUpper()},
                                         {"title", title}},
                             token);
    }

    // A ready version of the shared project, published by the owner.
    QString newVersion(const QString &title = QStringLiteral("V"))
    {
        // The id is returned as newId() made it, ready for an "id=eq." filter or a comparison with
        // a listed id.
        const QString id = newId();
        const Reply r = publish(m_project, id, title, user(QStringLiteral("owner")).token);
        // A publish that fails gives an empty string, so a caller can check the result with one
        // QVERIFY before it goes on.
        return r.status == 200 ? id : QString();
    }

    // A version left not ready by a publish interrupted between its steps.
    QString unfinishedVersion(const QString &title)
    {
        const QString id = newId();
        // Repeats by hand the first step of a publish: take the next number, then store the row as
        // not ready, with no shots and no image copies. With last_version at 7 the counter becomes
        // 8 and the row gets version 8; a project without a counter row starts at 1. The title is
        // pasted into the SQL text, so it must not hold a single quote.
        const bool ok = servertest::ownerSql(QStringLiteral(
            "insert into public.project_review_counters as c (project_id, last_version) values ('%1', 1)"
            " on conflict (project_id) do update set last_version = c.last_version + 1;"
            " insert into public.project_reviews (id, project_id, version, title, ready)"
            " select '%2', '%1', last_version, '%3', false from public.project_review_counters where project_id = '%1';")
                                                 .arg(m_project, id, title));
        return ok ? id : QString();
    }

    // A feedback item as the review web page writes it (service role).
    QString addFeedback(const QString &review, const QJsonValue &shotId, const QString &kind, const QString &body)
    {
        // Passing QJsonValue::Null as the shot makes the item concern the version as a whole. The
        // id is chosen here, so it is known without asking for the inserted row back.
        const QString id = newId();
        const Reply r = m_be.callJson("POST", QStringLiteral("/rest/v1/project_review_feedback"),
                                      QJsonObject{{"id", id}, {"review_id", review}, {"shot_id", shotId},
                                                  {"author_name", QStringLiteral("客户 A")}, {"kind", kind},
                                                  {"body", body}},
                                      m_be.serviceKey());
        // An insert through the REST interface answers 201, and anything else gives an empty id
        // for the caller to check.
        return r.status == 201 ? id : QString();
    }

    // Only the array is handed on, without the status, so a case that must tell a refusal from an
    // empty list makes the call itself, as rights() does.
    QJsonArray listAs(const QString &role)
    {
        return m_be.rpc(QStringLiteral("list_project_reviews"), {{"p_project_id", m_project.toUpper()}}, bearer(role))
            .array;
    }

    // Accepts an error of whatever status as long as it speaks of denied permission. A message
    // that also says something "does not exist" is turned down, since it would tell the caller
    // which ids are real, or come from a missing database object.
    static bool isRefusal(const Reply &r)
    {
        const QString message = r.json.value(QLatin1String("message")).toString();
        return r.status >= 400 && message.contains(QLatin1String("permission denied"))
               && !message.contains(QLatin1String("does not exist"));
    }

    // For the error bodies of the edge function, which have to be flat objects of strings. An
    // empty object gives false, so an answer without usable fields does not pass as a proper
    // error.
    static bool allStrings(const QJsonObject &o)
    {
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!it.value().isString())
                return false;
        return !o.isEmpty();
    }

private Q_SLOTS:
    // Qt Test runs this before the first data function, then the cases in the order they are
    // declared here. The data functions can therefore use m_project, and a failure in this slot
    // stops the run before the cases.
    void initTestCase();
    void rights_data();
    void rights();
    void unknownIdsAreRefusedAlike_data();
    void unknownIdsAreRefusedAlike();
    void publishFreezesTheProject();
    void repeatedRequestAnswersTheSameVersion();
    void interruptedVersionIsCompletedByItsRequestId();
    void staleRequestIdsAskForANewVersion();
    void publishRefusesBadRequests_data();
    void publishRefusesBadRequests();
    void concurrentPublishesGetDistinctNumbers();
    void feedbackCountsAndAnswers();
    void answerFromAnOlderViewIsRefused_data();
    void answerFromAnOlderViewIsRefused();
    void deleteRemovesContentAndCopies();
    void submitFeedback();
    void submitFeedbackIsLimitedPerHour();
    void accountDeletionRemovesProjectObjects();
    void deletedProjectTakesItsObjects();
    void accountDeletionRemovesTeamPictures();
    void foreignImagesAreSkippedAndAnswered();
    void newVersionTitleHoldsAHundredCharacters_data();
    void newVersionTitleHoldsAHundredCharacters();
    void unfinishedVersionCompletesWhateverTheTitle();
    void linkIsValidForThirtyDaysFromPublication();
    void replyHoldsTwoThousandCharacters_data();
    void replyHoldsTwoThousandCharacters();
};

// A check, as SQL, that no stored object of the project is left while the
// object `kept` (another project's) is.
static QString projectObjectsGone(const QString &project, const QString &kept)
{
    // A DO block returns no rows, so the result travels as an exception: ownerSql fails and hands
    // back its text. No bucket is named, so reference images and version copies are both covered
    // by the folder prefix. QString::arg leaves "%%" as two signs, and LIKE matches the same with
    // two wildcards as with one. The second test catches a clean-up that removes too much.
    return QStringLiteral("do $$ begin"
                          " if exists (select 1 from storage.objects where name like '%1/%%') then"
                          " raise exception 'objects of the deleted project left'; end if;"
                          " if not exists (select 1 from storage.objects where name = '%2') then"
                          " raise exception 'another project lost an object'; end if; end $$;")
        .arg(project, kept);
}

void TestReviewProcedures::initTestCase()
{
    // A skip here skips the whole class, so a machine without the backend reports skipped cases
    // instead of failed ones.
    if (!m_be.open())
        QSKIP("no backend fixture");
    // Signing up only creates the accounts. The rights come from createProject and addMember
    // below, and "stranger" is left out of both, so it stands for a signed-in user with no part in
    // the project.
    for (const char *role : {"owner", "admin", "editor", "viewer", "stranger"}) {
        const User u = m_be.signUp(QStringLiteral("review-%1").arg(QLatin1String(role)));
        QVERIFY2(u.isValid(), role);
        m_users.insert(QLatin1String(role), u);
    }
    const QByteArray owner = user(QStringLiteral("owner")).token;
    m_project = m_be.createProject(owner, QStringLiteral("审阅项目"));
    QVERIFY(!m_project.isEmpty());
    QVERIFY(m_be.addMember(owner, m_project, user(QStringLiteral("admin")).id, QStringLiteral("admin")));
    QVERIFY(m_be.addMember(owner, m_project, user(QStringLiteral("editor")).id, QStringLiteral("editor")));
    QVERIFY(m_be.addMember(owner, m_project, user(QStringLiteral("viewer")).id, QStringLiteral("viewer")));

    // One shot with two reference images and texts in every frozen field.
    m_shot = newId();
    // The length 18 counts the four leading bytes and the fourteen characters of text, spaces
    // included, without the closing NUL. The id added behind makes the bytes differ from run to
    // run.
    m_image = QByteArray("\xFF\xD8\xFF\xE0 review image ", 18) + newId().toLatin1();
    QStringList keys;
    for (int i = 0; i < 2; ++i) {
        // Keys have the form project/shot/file. The project folder in front is what decides later
        // whether an image belongs to a project and which objects go when it is deleted.
        const QString key = QStringLiteral("%1/%2/%3.jpg").arg(m_project, m_shot, newId());
        // The uploads differ only in the last byte, '0' for the first and '1' for the second.
        QCOMPARE(m_be.upload(QStringLiteral("shot-reference-images"), key, m_image + char('0' + i), owner).status, 200);
        keys.append(key);
    }
    // fullShotBody supplies the full parameter list and the inserts below replace single fields.
    // Each text is different, so a field frozen under the wrong name would show up.
    QJsonObject shot = fullShotBody(m_shot, m_project, 1, QStringLiteral("1A"));
    shot.insert(QStringLiteral("p_content"), QStringLiteral("推门进屋"));
    shot.insert(QStringLiteral("p_dialogue"), QStringLiteral("你来了"));
    shot.insert(QStringLiteral("p_note"), QStringLiteral("逆光"));
    // Set so that the freeze test means something: the take note is the one text that must not
    // reach a version.
    shot.insert(QStringLiteral("p_take_note"), QStringLiteral("第三条最好"));
    shot.insert(QStringLiteral("p_ref_image_paths"), QJsonArray::fromStringList(keys));
    m_imageKeys = keys;
    // The procedure returns nothing, which the REST interface answers with 204; the same holds for
    // the other 204 checks in this class.
    QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), shot, owner).status, 204);
}

// Each procedure and the function, for each kind of caller: managers of the
// project (its owner and admins) are served, everybody else refused with
// "permission denied" and nothing changes.
void TestReviewProcedures::rights_data()
{
    // Six operations times six roles give 36 rows, named like "get-viewer", so a failure names the
    // pair at once.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    const QList<std::pair<const char *, bool>> roles{{"owner", true},   {"admin", true},     {"editor", false},
                                                     {"viewer", false}, {"stranger", false}, {"anon", false}};
    for (const char *op : {"list", "get", "enable", "resolve", "delete", "publish"})
        for (const auto &[role, allowed] : roles)
            QTest::addRow("%s-%s", op, role) << QString::fromLatin1(op) << QString::fromLatin1(role) << allowed;
}

void TestReviewProcedures::rights()
{
    QFETCH(QString, operation);
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    // Each row gets a version and a feedback item of its own, made with full rights. One row may
    // delete or disable its version without spoiling the next, and a refusal can only come from
    // the role under test.
    const QString review = newVersion();
    QVERIFY(!review.isEmpty());
    const QString feedback = addFeedback(review, QJsonValue::Null, QStringLiteral("comment"), QStringLiteral("再亮一点"));
    QVERIFY(!feedback.isEmpty());
    const QString reviewFilter = QStringLiteral("id=eq.") + review;

    Reply r;
    // What really happened, found independently of the status. For the two reads it is the data in
    // the answer; for the four changes it is the row read back with the service role.
    bool effect = false;
    if (operation == QLatin1String("list")) {
        r = m_be.rpc(QStringLiteral("list_project_reviews"), {{"p_project_id", m_project.toUpper()}}, bearer(role));
        // The shared project has at least the version made above, so an empty list means that the
        // caller was not served.
        effect = r.status == 200 && !r.array.isEmpty();
    } else if (operation == QLatin1String("get")) {
        r = m_be.rpc(QStringLiteral("get_project_review"), {{"p_review_id", review.toUpper()}}, bearer(role));
        // Exactly one item is expected, the one added above, because the version is new.
        effect = r.status == 200 && r.json.value(QLatin1String("feedback")).toArray().size() == 1;
    } else if (operation == QLatin1String("enable")) {
        // A new version starts enabled, so switching it off is the change that can be seen.
        r = m_be.rpc(QStringLiteral("set_project_review_enabled"),
                     {{"p_review_id", review.toUpper()}, {"p_enabled", false}}, bearer(role));
        effect = !m_be.adminRows(QStringLiteral("project_reviews"), reviewFilter).at(0)[QLatin1String("enabled")].toBool();
    } else if (operation == QLatin1String("resolve")) {
        r = m_be.rpc(QStringLiteral("resolve_review_feedback"),
                     {{"p_feedback_id", feedback.toUpper()}, {"p_reply", QStringLiteral("已调亮")}, {"p_resolved", true}},
                     bearer(role));
        effect = m_be.adminRows(QStringLiteral("project_review_feedback"), QStringLiteral("id=eq.") + feedback)
                     .at(0)[QLatin1String("resolved")]
                     .toBool();
    } else if (operation == QLatin1String("delete")) {
        r = m_be.rpc(QStringLiteral("delete_project_review"),
                     {{"p_project_id", m_project.toUpper()}, {"p_review_id", review.toUpper()}}, bearer(role));
        effect = m_be.adminRows(QStringLiteral("project_reviews"), reviewFilter).isEmpty();
    } else {
        // Publishing needs an id of its own: the version made above already exists, and its row
        // would count as an effect even after a refusal.
        const QString id = newId();
        r = publish(m_project, id, QStringLiteral("试映"), bearer(role));
        effect = !m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + id).isEmpty();
    }
    // Checked before the status, and in both directions: a served call must have had its effect
    // and a refused one must have left the data as it was.
    QCOMPARE(effect, allowed);
    if (allowed) {
        QVERIFY2(r.status >= 200 && r.status < 300, r.body.constData());
    } else if (operation == QLatin1String("publish")) {
        // The function tells the two refusals apart: 401 without a signed-in user, 403 for a user
        // who does not manage the project.
        QCOMPARE(r.status, role == QLatin1String("anon") ? 401 : 403);
        QVERIFY2(allStrings(r.json), r.body.constData());
    } else {
        // A procedure may refuse with 401 or with the permission message, so either is accepted
        // here.
        QVERIFY2(r.status == 401 || isRefusal(r), r.body.constData());
    }
}

// An id that names nothing is refused with the same words as a version of
// someone else's project, so ids cannot be probed.
void TestReviewProcedures::unknownIdsAreRefusedAlike_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QJsonObject>("params");
    // One id serves all rows, since none of the calls can create anything under it.
    const QString unknown = newId().toUpper();
    QTest::newRow("list") << "list_project_reviews" << QJsonObject{{"p_project_id", unknown}};
    QTest::newRow("get") << "get_project_review" << QJsonObject{{"p_review_id", unknown}};
    QTest::newRow("enable") << "set_project_review_enabled" << QJsonObject{{"p_review_id", unknown}, {"p_enabled", true}};
    // The project is the real one, so it is the version id alone that cannot be found.
    QTest::newRow("delete") << "delete_project_review"
                            << QJsonObject{{"p_project_id", m_project.toUpper()}, {"p_review_id", unknown}};
    QTest::newRow("resolve") << "resolve_review_feedback"
                             << QJsonObject{{"p_feedback_id", unknown}, {"p_reply", ""}, {"p_resolved", true}};
}

void TestReviewProcedures::unknownIdsAreRefusedAlike()
{
    QFETCH(QString, procedure);
    QFETCH(QJsonObject, params);
    // Sent as the owner, who has every right used here in the shared project, so the refusal has
    // to come from the id.
    const Reply r = m_be.rpc(procedure, params, user(QStringLiteral("owner")).token);
    QVERIFY2(isRefusal(r), r.body.constData());
}

void TestReviewProcedures::publishFreezesTheProject()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    const QString id = newId();
    // Taken before the request, as the starting point for the expected expiry further down.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Reply r = publish(m_project, id, QStringLiteral("调整开场"), owner);
    QCOMPARE(r.status, 200);
    // The id was sent in upper case and comes back in lower case, so a client must not compare it
    // letter by letter with what it sent.
    QCOMPARE(r.json.value(QLatin1String("id")).toString(), id.toLower());
    const QString token = r.json.value(QLatin1String("token")).toString();
    // The token may hold only characters that need no escaping in a URL, and at least 16 of them.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{16,}$")).match(token).hasMatch());
    QVERIFY(r.json.value(QLatin1String("version")).isDouble());

    // Later edits of the project leave the version as it was published.
    QJsonObject edit = fullShotBody(m_shot, m_project, 1, QStringLiteral("1A"));
    // The edit starts from a fresh fullShotBody, so the dialogue and note also change from the
    // texts set in initTestCase, and the row checks below show that those are frozen too. The
    // image paths are sent again so that the shot goes on naming both images, which later cases
    // count.
    edit.insert(QStringLiteral("p_content"), QStringLiteral("改过的画面"));
    edit.insert(QStringLiteral("p_ref_image_paths"), QJsonArray::fromStringList(m_imageKeys));
    QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), edit, owner).status, 204);

    const Reply detail = m_be.rpc(QStringLiteral("get_project_review"), {{"p_review_id", id.toUpper()}}, owner);
    QCOMPARE(detail.status, 200);
    QCOMPARE(detail.json.value(QLatin1String("title")).toString(), QStringLiteral("调整开场"));
    QCOMPARE(detail.json.value(QLatin1String("version")), r.json.value(QLatin1String("version")));
    const QJsonArray shots = detail.json.value(QLatin1String("shots")).toArray();
    QCOMPARE(shots.size(), 1);
    QCOMPARE(shots.at(0)[QLatin1String("shot_number")].toString(), QStringLiteral("1A"));
    // Still the text from before the edit, which shows that the version holds its own copy and
    // does not read the live shot.
    QCOMPARE(shots.at(0)[QLatin1String("content")].toString(), QStringLiteral("推门进屋"));
    QCOMPARE(detail.json.value(QLatin1String("feedback")).toArray().size(), 0);

    // The stored row: dialogue and note frozen, no take notes; the image
    // copies in the private bucket with the same bytes, in order.
    const QJsonObject row = m_be.adminRows(QStringLiteral("project_review_shots"), QStringLiteral("review_id=eq.") + id)
                                .at(0)
                                .toObject();
    QCOMPARE(row.value(QLatin1String("dialogue")).toString(), QStringLiteral("你来了"));
    QCOMPARE(row.value(QLatin1String("note")).toString(), QStringLiteral("逆光"));
    QVERIFY(!row.contains(QLatin1String("take_note")));
    const QJsonArray copies = row.value(QLatin1String("image_paths")).toArray();
    QCOMPARE(copies.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString key = copies.at(i).toString();
        // Copies lie under project/version/, so one prefix finds the copies of one version; the
        // deletion case depends on that.
        QVERIFY(key.startsWith(m_project + QLatin1Char('/') + id + QLatin1Char('/')));
        const Reply file = m_be.call("GET", QStringLiteral("/storage/v1/object/review-images/") + key, {},
                                     m_be.serviceKey());
        QCOMPARE(file.status, 200);
        // Comparing with suffix i checks the bytes and the order together: swapped copies would
        // differ in the last byte.
        QCOMPARE(file.body, m_image + char('0' + i));
        // Private: the project's own owner cannot read a copy directly.
        QCOMPARE(m_be.call("GET", QStringLiteral("/storage/v1/object/review-images/") + key, {}, owner).status, 400);
    }

    const QJsonArray listed = listAs(QStringLiteral("owner"));
    // Stays empty if the version is not in the list, and then the check of "ready" below fails.
    QJsonObject version;
    for (const QJsonValue &v : listed)
        if (v[QLatin1String("id")].toString() == id.toLower())
            version = v.toObject();
    QVERIFY(version.value(QLatin1String("ready")).toBool());
    QVERIFY(version.value(QLatin1String("enabled")).toBool());
    QCOMPARE(version.value(QLatin1String("token")).toString(), token);
    const QDateTime expires = QDateTime::fromString(version.value(QLatin1String("expires_at")).toString(), Qt::ISODateWithMs);
    QVERIFY(expires.isValid());
    // The start was read on this side and the expiry set by the server, so 120 seconds are allowed
    // for the request and for a difference between the clocks.
    QVERIFY(qAbs(before.addDays(30).secsTo(expires)) < 120);
    // Both counts must be numbers even for a version without feedback, so a client need not handle
    // null.
    for (const char *count : {"unresolved", "approvals"})
        QVERIFY(version.value(QLatin1String(count)).isDouble());

    // Put the shot back for the other cases.
    edit.insert(QStringLiteral("p_content"), QStringLiteral("推门进屋"));
    // Dialogue and note have to be named again as well, because the edit body replaced them; later
    // versions are frozen from this shot.
    edit.insert(QStringLiteral("p_dialogue"), QStringLiteral("你来了"));
    edit.insert(QStringLiteral("p_note"), QStringLiteral("逆光"));
    QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), edit, owner).status, 204);
}

void TestReviewProcedures::repeatedRequestAnswersTheSameVersion()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    const QString id = newId();
    const Reply first = publish(m_project, id, QStringLiteral("一"), owner);
    QCOMPARE(first.status, 200);
    const Reply again = publish(m_project, id.toLower(), QStringLiteral("另一个标题"), owner);
    QCOMPARE(again.status, 200);
    // The whole answer is compared, so the version number and the token are the same and the
    // second title has no part in it.
    QCOMPARE(again.json, first.json);
    // One version row and one shot row show that the repeated request did not store anything a
    // second time, which makes it harmless to send again after a lost answer.
    QCOMPARE(m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + id).size(), 1);
    QCOMPARE(m_be.adminRows(QStringLiteral("project_review_shots"), QStringLiteral("review_id=eq.") + id).size(), 1);
}

// A version left not ready (its publish ended between its two steps) is
// completed by a publish with its id, which also takes the new title.
void TestReviewProcedures::interruptedVersionIsCompletedByItsRequestId()
{
    const QString id = newId();
    // After this the number is taken and the version is listed, but it has no shots yet. That is
    // the state the publish below has to finish.
    QVERIFY(servertest::ownerSql(QStringLiteral(
        "insert into public.project_review_counters as c (project_id, last_version) values ('%1', 1)"
        " on conflict (project_id) do update set last_version = c.last_version + 1;"
        " insert into public.project_reviews (id, project_id, version, title, ready)"
        " select '%2', '%1', last_version, '旧标题', false from public.project_review_counters where project_id = '%1';")
                                     .arg(m_project, id)));
    QJsonObject listed;
    for (const QJsonValue &v : listAs(QStringLiteral("owner")))
        if (v[QLatin1String("id")].toString() == id)
            listed = v.toObject();
    QVERIFY(!listed.isEmpty());
    // An unfinished version is listed with its state instead of being hidden, so the client can
    // offer to continue it.
    QVERIFY(!listed.value(QLatin1String("ready")).toBool());

    const Reply r = publish(m_project, id, QStringLiteral("新标题"), user(QStringLiteral("owner")).token);
    QCOMPARE(r.status, 200);
    // The number taken in the first step is kept; completing the version does not use up another
    // one.
    QCOMPARE(r.json.value(QLatin1String("version")), listed.value(QLatin1String("version")));
    const QJsonObject row = m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + id).at(0).toObject();
    QVERIFY(row.value(QLatin1String("ready")).toBool());
    QCOMPARE(row.value(QLatin1String("title")).toString(), QStringLiteral("新标题"));
    const QJsonArray shots = m_be.adminRows(QStringLiteral("project_review_shots"), QStringLiteral("review_id=eq.") + id);
    // The shots and image copies come from the second publish, as the inserted row had none: one
    // shot with its two images.
    QCOMPARE(shots.size(), 1);
    QCOMPARE(shots.at(0)[QLatin1String("image_paths")].toArray().size(), 2);
}

void TestReviewProcedures::staleRequestIdsAskForANewVersion()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    // A request id of another project's version.
    const QString other = m_be.createProject(owner, QStringLiteral("另一个项目"));
    QVERIFY(!other.isEmpty());
    const QString foreign = newId();
    // An empty title is allowed, so this publish succeeds and ties the id to the other project.
    QCOMPARE(publish(other, foreign, QString(), owner).status, 200);
    Reply r = publish(m_project, foreign, QString(), owner);
    QCOMPARE(r.status, 409);
    QVERIFY(allStrings(r.json));
    // The text asks for a new version, because sending the same id again would meet the same
    // answer.
    QVERIFY(r.json.value(QLatin1String("error")).toString().contains(QStringLiteral("请发布新版本")));

    // The id of a deleted version.
    const QString deleted = newVersion();
    QCOMPARE(m_be.rpc(QStringLiteral("delete_project_review"),
                      {{"p_project_id", m_project.toUpper()}, {"p_review_id", deleted.toUpper()}}, owner)
                 .status,
             204);
    // The version row is gone, yet its id is not free again: a late repeat of the old request must
    // not bring a deleted version back.
    r = publish(m_project, deleted, QString(), owner);
    QCOMPARE(r.status, 409);
    QVERIFY(r.json.value(QLatin1String("error")).toString().contains(QStringLiteral("请发布新版本")));
    // The refusal must also leave no new row under that id.
    QVERIFY(m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + deleted).isEmpty());
}

void TestReviewProcedures::publishRefusesBadRequests_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    const QByteArray project = m_project.toUpper().toLatin1();
    // One request id serves the rows, since none of these requests may be accepted and so none
    // uses it up.
    const QByteArray request = newId().toLatin1();
    // The bodies are raw bytes because publish() can only build well-formed requests.
    QTest::newRow("not json") << QByteArray("title=x") << QByteArray("POST") << 400;
    QTest::newRow("no title") << ("{\"projectId\":\"" + project + "\",\"requestId\":\"" + request + "\"}")
                              << QByteArray("POST") << 400;
    QTest::newRow("title a number") << ("{\"projectId\":\"" + project + "\",\"requestId\":\"" + request + "\",\"title\":3}")
                                    << QByteArray("POST") << 400;
    QTest::newRow("request id not a uuid")
        << ("{\"projectId\":\"" + project + "\",\"requestId\":\"abc\",\"title\":\"\"}") << QByteArray("POST") << 400;
    // Answered with 403 like a project without rights, not with 404, so the status does not tell
    // whether the project exists.
    QTest::newRow("unknown project") << ("{\"projectId\":\"" + newId().toLatin1() + "\",\"requestId\":\"" + request
                                         + "\",\"title\":\"\"}")
                                     << QByteArray("POST") << 403;
    // Far above the limit of 100 characters for a new title; the exact edge has its own case
    // further down.
    QTest::newRow("title too long") << ("{\"projectId\":\"" + project + "\",\"requestId\":\"" + request + "\",\"title\":\""
                                        + QByteArray(1001, 'x') + "\"}")
                                    << QByteArray("POST") << 400;
    // The method alone is wrong here, so the body is left empty.
    QTest::newRow("get") << QByteArray() << QByteArray("GET") << 405;
}

void TestReviewProcedures::publishRefusesBadRequests()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    const Reply r = m_be.call(method, QStringLiteral("/functions/v1/review-publish"), body,
                              user(QStringLiteral("owner")).token);
    QCOMPARE(r.status, status);
    // Each of these refusals, the 405 included, must carry a non-empty body of strings that the
    // client can show.
    QVERIFY2(allStrings(r.json), r.body.constData());
}

void TestReviewProcedures::concurrentPublishesGetDistinctNumbers()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    // A new project has no versions, so the numbers must begin at 1 and can be compared exactly.
    const QString project = m_be.createProject(owner, QStringLiteral("并发"));
    QVERIFY(!project.isEmpty());
    QNetworkAccessManager net;
    const servertest::Fixture fx = servertest::fixture();
    const QString same = newId();
    QList<QNetworkReply *> replies;
    // The six requests are started without waiting, and the answers are collected only in the next
    // loop; waiting here would turn the test into a sequence of publishes.
    for (int i = 0; i < 6; ++i) {
        QNetworkRequest req(QUrl(fx.api + QStringLiteral("/functions/v1/review-publish")));
        req.setRawHeader("apikey", fx.anon);
        req.setRawHeader("Authorization", "Bearer " + owner);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Four new request ids and one sent twice.
        const QString id = i < 2 ? same : newId();
        const QJsonObject body{{"projectId", project}, {"requestId", id}, {"title", QString::number(i)}};
        replies.append(net.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }
    QList<qint64> versions;
    QSet<QString> ids;
    for (QNetworkReply *reply : replies) {
        const Reply r = servertest::finish(reply, 60000);
        // The two requests with the same id must both succeed: the later one gets the stored
        // version and not a conflict.
        QCOMPARE(r.status, 200);
        ids.insert(r.json.value(QLatin1String("id")).toString());
        versions.append(qint64(r.json.value(QLatin1String("version")).toDouble()));
    }
    // Five ids in six answers: the pair that shares an id was answered with the same version.
    QCOMPARE(ids.size(), 5);
    std::sort(versions.begin(), versions.end());
    // The shared version appears twice, for example 1,1,2,3,4,5, and std::unique drops the repeat
    // because sorting has put equal numbers side by side. Two different versions with one number
    // would leave fewer than five entries, and a skipped number would show up as a 6.
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    QCOMPARE(versions, (QList<qint64>{1, 2, 3, 4, 5}));
}

void TestReviewProcedures::feedbackCountsAndAnswers()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    const QString review = newVersion(QStringLiteral("反馈"));
    QVERIFY(!review.isEmpty());
    // Feedback points at the row id of the frozen shot, not at m_shot, so the id is read from the
    // version's own table.
    const QString reviewShot =
        m_be.adminRows(QStringLiteral("project_review_shots"), QStringLiteral("review_id=eq.") + review)
            .at(0)[QLatin1String("id")]
            .toString();
    const QString onShot = addFeedback(review, reviewShot, QStringLiteral("comment"), QStringLiteral("这里太暗"));
    // A comment with an empty body is accepted and still counts as unresolved.
    const QString whole = addFeedback(review, QJsonValue::Null, QStringLiteral("comment"), QString());
    const QString approval = addFeedback(review, QJsonValue::Null, QStringLiteral("approved"), QString());
    QVERIFY(!onShot.isEmpty() && !whole.isEmpty() && !approval.isEmpty());

    // Reads the list again at each call and returns the pair unresolved, approvals. A version that
    // is not listed, or a count that is not a number, gives -1, which equals none of the expected
    // values.
    auto counts = [&] {
        for (const QJsonValue &v : listAs(QStringLiteral("owner")))
            if (v[QLatin1String("id")].toString() == review)
                return std::make_pair(v[QLatin1String("unresolved")].toInt(-1), v[QLatin1String("approvals")].toInt(-1));
        return std::make_pair(-1, -1);
    };
    // Two comments are open and one approval is given; an approval is not counted among the
    // unresolved items.
    QCOMPARE(counts(), std::make_pair(2, 1));

    // The detail: no null strings, the shot reference or null.
    Reply r = m_be.rpc(QStringLiteral("get_project_review"), {{"p_review_id", review}}, owner);
    QCOMPARE(r.status, 200);
    const QJsonArray feedback = r.json.value(QLatin1String("feedback")).toArray();
    QCOMPARE(feedback.size(), 3);
    for (const QJsonValue &v : feedback) {
        const QJsonObject f = v.toObject();
        // None of the items has been answered yet and two have an empty body, so this shows that
        // missing texts arrive as empty strings and not as null.
        for (const char *key : {"id", "author_name", "kind", "body", "reply", "created_at"})
            QVERIFY2(f.value(QLatin1String(key)).isString(), key);
        QVERIFY(f.value(QLatin1String("resolved")).isBool());
        QVERIFY(f.value(QLatin1String("shot_id")).isNull() || f.value(QLatin1String("shot_id")).toString() == reviewShot);
    }

    // Answer, reopen; replies up to the bound; approvals take none.
    r = m_be.rpc(QStringLiteral("resolve_review_feedback"),
                 {{"p_feedback_id", onShot}, {"p_reply", QString(2000, QChar(u'亮'))}, {"p_resolved", true}}, owner);
    QCOMPARE(r.status, 204);
    QCOMPARE(counts(), std::make_pair(1, 1));
    // Resolving is not final: with p_resolved false and an empty reply the item is open again and
    // the count goes from 1 back to 2.
    r = m_be.rpc(QStringLiteral("resolve_review_feedback"),
                 {{"p_feedback_id", onShot}, {"p_reply", QString()}, {"p_resolved", false}}, owner);
    QCOMPARE(r.status, 204);
    QCOMPARE(counts(), std::make_pair(2, 1));
    r = m_be.rpc(QStringLiteral("resolve_review_feedback"),
                 {{"p_feedback_id", whole}, {"p_reply", QString(20001, QChar(u'x'))}, {"p_resolved", true}}, owner);
    QVERIFY(r.status >= 400);
    r = m_be.rpc(QStringLiteral("resolve_review_feedback"),
                 {{"p_feedback_id", approval}, {"p_reply", QStringLiteral("好")}, {"p_resolved", true}}, owner);
    QVERIFY(r.status >= 400);
    // The same pair as before the two refused calls, so neither of them resolved its item.
    QCOMPARE(counts(), std::make_pair(2, 1));
}

// The owner answers an item; the admin then answers it from the view
// they had before: refused, the owner's answer stays. An answer from the
// current view, or sent without a view (older clients), is written.
void TestReviewProcedures::answerFromAnOlderViewIsRefused_data()
{
    // The p_expected_ parameters that the admin sends. They are compared with what the owner wrote
    // just before, the reply "已调亮" and resolved true.
    QTest::addColumn<QJsonObject>("shown");
    QTest::addColumn<bool>("written");
    QTest::newRow("older view") << QJsonObject{{"p_expected_reply", ""}, {"p_expected_resolved", false}} << false;
    // Each expected value is tested alone as well, so one that does not match is enough to refuse
    // the answer.
    QTest::newRow("older state only") << QJsonObject{{"p_expected_resolved", false}} << false;
    QTest::newRow("older reply only") << QJsonObject{{"p_expected_reply", ""}} << false;
    QTest::newRow("current view") << QJsonObject{{"p_expected_reply", "已调亮"}, {"p_expected_resolved", true}}
                                  << true;
    // Leaving both parameters out turns the comparison off.
    QTest::newRow("no view") << QJsonObject{} << true;
}

void TestReviewProcedures::answerFromAnOlderViewIsRefused()
{
    QFETCH(QJsonObject, shown);
    QFETCH(bool, written);
    const QString review = newVersion();
    QVERIFY(!review.isEmpty());
    const QString item = addFeedback(review, QJsonValue::Null, QStringLiteral("comment"), QStringLiteral("再亮一点"));
    QVERIFY(!item.isEmpty());
    // The owner's answer also names the view it was made from. A new item has an empty reply and
    // is unresolved, so this view matches and the answer is written.
    Reply r = m_be.rpc(QStringLiteral("resolve_review_feedback"),
                       {{"p_feedback_id", item.toUpper()}, {"p_reply", QStringLiteral("已调亮")}, {"p_resolved", true},
                        {"p_expected_reply", ""}, {"p_expected_resolved", false}},
                       user(QStringLiteral("owner")).token);
    QCOMPARE(r.status, 204);

    // The row's expected values are completed with an answer that differs from the owner's in both
    // text and state, so the stored row shows which of the two won.
    QJsonObject params = shown;
    params.insert(QStringLiteral("p_feedback_id"), item.toUpper());
    params.insert(QStringLiteral("p_reply"), QStringLiteral("下周再改"));
    params.insert(QStringLiteral("p_resolved"), false);
    r = m_be.rpc(QStringLiteral("resolve_review_feedback"), params, user(QStringLiteral("admin")).token);
    const QJsonObject stored =
        m_be.adminRows(QStringLiteral("project_review_feedback"), QStringLiteral("id=eq.") + item).at(0).toObject();
    if (written) {
        QCOMPARE(r.status, 204);
        QCOMPARE(stored.value(QLatin1String("reply")).toString(), QStringLiteral("下周再改"));
        QCOMPARE(stored.value(QLatin1String("resolved")).toBool(), false);
    } else {
        // P0001 is the PostgreSQL code of an exception raised in a procedure, so the message is
        // needed as well to tell this conflict from other refusals.
        QVERIFY2(r.status >= 400 && r.json.value(QLatin1String("code")).toString() == QLatin1String("P0001")
                     && r.json.value(QLatin1String("message")).toString().contains(
                         QLatin1String("feedback was answered meanwhile")),
                 r.body.constData());
        QCOMPARE(stored.value(QLatin1String("reply")).toString(), QStringLiteral("已调亮"));
        QCOMPARE(stored.value(QLatin1String("resolved")).toBool(), true);
        // The item must also keep the owner as the one who answered, since the call came from the
        // admin.
        QCOMPARE(stored.value(QLatin1String("resolved_by")).toString(), user(QStringLiteral("owner")).id);
    }
}

void TestReviewProcedures::deleteRemovesContentAndCopies()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    const QString review = newVersion();
    // The feedback gives the deletion something to remove in the third table as well.
    QVERIFY(!addFeedback(review, QJsonValue::Null, QStringLiteral("approved"), QString()).isEmpty());
    const QString prefix = m_project + QLatin1Char('/') + review + QLatin1Char('/');
    const Reply list = m_be.call("POST", QStringLiteral("/storage/v1/object/list/review-images"),
                                 QJsonDocument(QJsonObject{{"prefix", m_project + QLatin1Char('/') + review}}).toJson(),
                                 m_be.serviceKey());
    // The copies must exist before the deletion, or the check at the end would pass without
    // proving anything.
    QVERIFY2(!list.array.isEmpty(), list.body.constData());

    // Another project's id with this version: refused, nothing goes.
    const QString other = m_be.createProject(owner, QStringLiteral("别的"));
    // The caller owns both projects, so the refusal comes from a version that does not belong to
    // the project named in the call.
    Reply r = m_be.rpc(QStringLiteral("delete_project_review"), {{"p_project_id", other}, {"p_review_id", review}}, owner);
    QVERIFY(isRefusal(r));
    QCOMPARE(m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + review).size(), 1);

    r = m_be.rpc(QStringLiteral("delete_project_review"), {{"p_project_id", m_project}, {"p_review_id", review}}, owner);
    QCOMPARE(r.status, 204);
    // The version, its frozen shots and its feedback have to go together, so each table is
    // searched by the version's id.
    QVERIFY(m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + review).isEmpty());
    QVERIFY(m_be.adminRows(QStringLiteral("project_review_shots"), QStringLiteral("review_id=eq.") + review).isEmpty());
    QVERIFY(m_be.adminRows(QStringLiteral("project_review_feedback"), QStringLiteral("review_id=eq.") + review).isEmpty());
    QString errors;
    // The prefix ends with the version's folder and a slash, so the copies of the project's other
    // versions do not count.
    QVERIFY(servertest::ownerSql(QStringLiteral("do $$ begin if exists (select 1 from storage.objects where bucket_id ="
                                                " 'review-images' and name like '%1%%') then raise exception 'copies"
                                                " left'; end if; end $$;")
                                     .arg(prefix),
                                 &errors));
}

void TestReviewProcedures::submitFeedback()
{
    const QByteArray editor = user(QStringLiteral("editor")).token;
    const QString id = newId();
    // A full set of valid values, used again below with one field changed at a time.
    const QJsonObject params{{"p_id", id.toUpper()},        {"p_category", QStringLiteral("问题反馈")},
                             {"p_title", QStringLiteral("崩溃")}, {"p_details", QStringLiteral("打开项目闪退")},
                             {"p_platform", QStringLiteral("Linux")}, {"p_version", QStringLiteral("1.4 (27)")}};
    // Without a token the call is refused, so product feedback always belongs to a signed-in user.
    QCOMPARE(m_be.rpc(QStringLiteral("submit_feedback"), params, {}).status, 401);
    QCOMPARE(m_be.rpc(QStringLiteral("submit_feedback"), params, editor).status, 204);
    // The same id again is taken once; another account cannot use it.
    QCOMPARE(m_be.rpc(QStringLiteral("submit_feedback"), params, editor).status, 204);
    QCOMPARE(m_be.adminRows(QStringLiteral("product_feedback"), QStringLiteral("id=eq.") + id).size(), 1);
    // The id is taken by the editor, and the viewer gets a refusal instead of the success that a
    // repeat by the same user gets.
    QVERIFY(isRefusal(m_be.rpc(QStringLiteral("submit_feedback"), params, user(QStringLiteral("viewer")).token)));
    const QJsonObject row = m_be.adminRows(QStringLiteral("product_feedback"), QStringLiteral("id=eq.") + id).at(0).toObject();
    // No parameter names the user, so the author must come from the token.
    QCOMPARE(row.value(QLatin1String("user_id")).toString(), user(QStringLiteral("editor")).id);
    QCOMPARE(row.value(QLatin1String("version")).toString(), QStringLiteral("1.4 (27)"));
    // Each user reads only their own rows.
    QCOMPARE(m_be.call("GET", QStringLiteral("/rest/v1/product_feedback?id=eq.") + id, {},
                       user(QStringLiteral("viewer")).token)
                 .array.size(),
             0);

    // One wrong value per entry: an unknown category, a title of white space only, empty details
    // and a title of 1601 characters.
    const QList<std::pair<const char *, QJsonValue>> bad{{"p_category", QStringLiteral("投诉")},
                                                         {"p_title", QStringLiteral("  \n")},
                                                         {"p_details", QString()},
                                                         {"p_title", QString(1601, QChar(u'长'))}};
    for (const auto &[key, value] : bad) {
        QJsonObject p = params;
        // A new id keeps the submission from being taken as a repeat of the stored one, so the
        // refusal must come from the changed field.
        p.insert(QStringLiteral("p_id"), newId());
        p.insert(QLatin1String(key), value);
        QVERIFY2(m_be.rpc(QStringLiteral("submit_feedback"), p, editor).status >= 400, key);
    }
}

void TestReviewProcedures::submitFeedbackIsLimitedPerHour()
{
    // The limit counts per user, so a new account starts at zero; the editor already has a stored
    // entry.
    const User u = m_be.signUp(QStringLiteral("review-feedback"));
    QVERIFY(u.isValid());
    QJsonObject params{{"p_category", QStringLiteral("功能建议")}, {"p_title", QStringLiteral("导出")},
                       {"p_details", QStringLiteral("希望导出 Excel")}, {"p_platform", QStringLiteral("Linux")},
                       {"p_version", QString()}};
    QString first;
    // Ten submissions with different ids are accepted, and the eleventh below is the first to be
    // refused.
    for (int i = 0; i < 10; ++i) {
        params.insert(QStringLiteral("p_id"), newId());
        // The first id is kept for the repeat at the end.
        if (i == 0)
            first = params.value(QLatin1String("p_id")).toString();
        QCOMPARE(m_be.rpc(QStringLiteral("submit_feedback"), params, u.token).status, 204);
    }
    params.insert(QStringLiteral("p_id"), newId());
    const Reply r = m_be.rpc(QStringLiteral("submit_feedback"), params, u.token);
    QVERIFY(r.status >= 400);
    QVERIFY2(r.json.value(QLatin1String("message")).toString().contains(QStringLiteral("较频繁")), r.body.constData());
    // A retry of one already stored still succeeds.
    params.insert(QStringLiteral("p_id"), first);
    // The limit is used up at this point, so a stored id has to be recognised before the count is
    // applied. Otherwise a client whose answer got lost would be told that its feedback failed.
    QCOMPARE(m_be.rpc(QStringLiteral("submit_feedback"), params, u.token).status, 204);
}

void TestReviewProcedures::accountDeletionRemovesProjectObjects()
{
    // The account is deleted in this case, so it cannot be one of the shared users.
    const User u = m_be.signUp(QStringLiteral("review-leaver"));
    QVERIFY(u.isValid());
    const QString project = m_be.createProject(u.token, QStringLiteral("要删除"));
    const QString shot = newId();
    const QString key = QStringLiteral("%1/%2/%3.jpg").arg(project, shot, newId());
    QCOMPARE(m_be.upload(QStringLiteral("shot-reference-images"), key, m_image, u.token).status, 200);
    QJsonObject body = fullShotBody(shot, project, 1, QStringLiteral("1"));
    body.insert(QStringLiteral("p_ref_image_paths"), QJsonArray{key});
    QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, u.token).status, 204);
    // The publish adds a copy in the second bucket, so the deletion has objects to clear in both.
    QCOMPARE(publish(project, newId(), QString(), u.token).status, 200);
    // Another user's reference image stays.
    const QString kept = QStringLiteral("%1/%2/%3.jpg").arg(m_project, m_shot, newId());
    QCOMPARE(m_be.upload(QStringLiteral("shot-reference-images"), kept, m_image, user(QStringLiteral("owner")).token).status,
             200);

    QCOMPARE(m_be.rpc(QStringLiteral("delete_my_account"), {}, u.token).status, 204);
    QString errors;
    // Runs on storage.objects after the account is gone, when its token can no longer be used to
    // look.
    QVERIFY2(servertest::ownerSql(projectObjectsGone(project, kept), &errors), qPrintable(errors));
}

// The owner deleting a project removes its reference images and the image
// copies of its client review versions; another project's objects stay.
void TestReviewProcedures::deletedProjectTakesItsObjects()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    const QString project = m_be.createProject(owner, QStringLiteral("删掉的项目"));
    const QString shot = newId();
    const QString key = QStringLiteral("%1/%2/%3.jpg").arg(project, shot, newId());
    QCOMPARE(m_be.upload(QStringLiteral("shot-reference-images"), key, m_image, owner).status, 200);
    QJsonObject body = fullShotBody(shot, project, 1, QStringLiteral("1"));
    body.insert(QStringLiteral("p_ref_image_paths"), QJsonArray{key});
    QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, owner).status, 204);
    QCOMPARE(publish(project, newId(), QString(), owner).status, 200);
    const QString kept = QStringLiteral("%1/%2/%3.jpg").arg(m_project, m_shot, newId());
    QCOMPARE(m_be.upload(QStringLiteral("shot-reference-images"), kept, m_image, owner).status, 200);
    QString errors;
    // Wants at least two objects before the deletion, the reference image and its copy in the
    // version, so the later check cannot pass on an empty folder.
    QVERIFY2(servertest::ownerSql(QStringLiteral("do $$ begin"
                                                 " if (select count(*) from storage.objects where name like '%1/%%') < 2 then"
                                                 " raise exception 'the project has no image and copy'; end if; end $$;")
                                      .arg(project),
                                  &errors),
             qPrintable(errors));

    QCOMPARE(m_be.rpc(QStringLiteral("delete_project"), {{"p_id", project.toUpper()}}, owner).status, 204);
    // The same check as after an account deletion, though here the user stays and only one of
    // their projects goes.
    QVERIFY2(servertest::ownerSql(projectObjectsGone(project, kept), &errors), qPrintable(errors));
}

// The pictures of the teams an account dissolves go with it, as with
// delete_team; another team's picture stays.
void TestReviewProcedures::accountDeletionRemovesTeamPictures()
{
    const User u = m_be.signUp(QStringLiteral("review-team-leaver"));
    QVERIFY(u.isValid());
    Reply r = m_be.rpc(QStringLiteral("create_team"), {{"p_name", QStringLiteral("要解散")}}, u.token);
    QCOMPARE(r.status, 200);
    // The answer is a JSON string, the id in quotes. Skipping the first quote and taking 36
    // characters, the length of a written UUID, leaves the bare id.
    const QString team = QString::fromLatin1(r.body.trimmed().mid(1, 36));
    // Team pictures lie under teams/ and the team's id, and the SQL check below searches by that
    // prefix.
    const QString picture = QStringLiteral("teams/%1/%2.jpg").arg(team, newId());
    QCOMPARE(m_be.upload(QStringLiteral("avatars"), picture, m_image, u.token).status, 200);
    // The upload only stores the object; this call makes it the team's picture.
    QCOMPARE(m_be.rpc(QStringLiteral("update_team"),
                      {{"p_team_id", team}, {"p_name", QStringLiteral("要解散")}, {"p_default_permission", "viewer"},
                       {"p_avatar_path", picture}},
                      u.token)
                 .status,
             204);
    const QByteArray owner = user(QStringLiteral("owner")).token;
    r = m_be.rpc(QStringLiteral("create_team"), {{"p_name", QStringLiteral("留下")}}, owner);
    const QString otherTeam = QString::fromLatin1(r.body.trimmed().mid(1, 36));
    // The picture of a second team whose owner keeps the account, to show that the clean-up stops
    // at the dissolved team.
    const QString kept = QStringLiteral("teams/%1/%2.jpg").arg(otherTeam, newId());
    QCOMPARE(m_be.upload(QStringLiteral("avatars"), kept, m_image, owner).status, 200);

    QCOMPARE(m_be.rpc(QStringLiteral("delete_my_account"), {}, u.token).status, 204);
    QString errors;
    // The first test is limited to the bucket of the pictures and to the folder of the dissolved
    // team; the second looks for the other team's object by its full name.
    QVERIFY2(servertest::ownerSql(QStringLiteral("do $$ begin"
                                                 " if exists (select 1 from storage.objects where bucket_id = 'avatars'"
                                                 "             and name like 'teams/%1/%%') then"
                                                 " raise exception 'pictures of the dissolved team left'; end if;"
                                                 " if not exists (select 1 from storage.objects where name = '%2') then"
                                                 " raise exception 'another team lost its picture'; end if; end $$;")
                                      .arg(team, kept),
                                  &errors),
             qPrintable(errors));
}

// A shot names its images by free text: a path into another project's
// folder (here the private picture of another owner) is not copied into
// the version, and the answer lists it; the project's own images are.
void TestReviewProcedures::foreignImagesAreSkippedAndAnswered()
{
    // The stranger owns this new project but has no part in the shared one, so the first path
    // below names an image that this user has no right to.
    const QByteArray stranger = user(QStringLiteral("stranger")).token;
    const QString project = m_be.createProject(stranger, QStringLiteral("别人的图"));
    QVERIFY(!project.isEmpty());
    const QString shot = newId();
    const QString own = QStringLiteral("%1/%2/%3.jpg").arg(project, shot, newId());
    QCOMPARE(m_be.upload(QStringLiteral("shot-reference-images"), own, m_image, stranger).status, 200);
    const QString missing = QStringLiteral("%1/%2.jpg").arg(newId(), newId()); // names no object
    QJsonObject body = fullShotBody(shot, project, 1, QStringLiteral("1"));
    // Another project's image, one of its own and a path without an object. Storing the shot
    // succeeds all the same, so the paths have to be sorted out when the version is published.
    body.insert(QStringLiteral("p_ref_image_paths"), QJsonArray{m_imageKeys.at(0), own, missing});
    QCOMPARE(m_be.rpc(QStringLiteral("upsert_shot"), body, stranger).status, 204);

    const QString id = newId();
    const Reply r = publish(project, id, QStringLiteral("偷图"), stranger);
    // Images that cannot be taken do not stop the publish; the version is made without them.
    QCOMPARE(r.status, 200);
    QStringList skipped = shottest::texts(r.json.value(QLatin1String("skipped")));
    // Both lists are sorted because the order in the answer is not part of what is checked.
    skipped.sort();
    QStringList expected{m_imageKeys.at(0), missing};
    expected.sort();
    QCOMPARE(skipped, expected);
    const QJsonArray shots = m_be.adminRows(QStringLiteral("project_review_shots"), QStringLiteral("review_id=eq.") + id);
    QCOMPARE(shots.size(), 1);
    const QStringList copies = shottest::texts(shots.at(0)[QLatin1String("image_paths")]);
    QCOMPARE(copies.size(), 1);
    // A copy keeps the file name of its source after a dash, which proves that the one copy comes
    // from the project's own image.
    QVERIFY(copies.at(0).endsWith(QStringLiteral("-") + own.section(QLatin1Char('/'), -1)));
    // A publish of the project's own images answers no "skipped".
    QVERIFY(!publish(m_project, newId(), QString(), user(QStringLiteral("owner")).token).json.contains(QLatin1String("skipped")));
}

void TestReviewProcedures::newVersionTitleHoldsAHundredCharacters_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("status");
    QTest::newRow("100 letters") << QString(100, QLatin1Char('x')) << 200;
    QTest::newRow("101 letters") << QString(101, QLatin1Char('x')) << 400;
    // Counted as a reader sees it: 98 Chinese characters, a thumb with a skin tone and a family,
    // each of the last two being one character, make 100. In UTF-16 units the same title has 98 +
    // 4 + 8 = 110, so a limit on units would refuse it.
    QTest::newRow("100 characters with composed emoji")
        << QString(98, QChar(u'长')) + QStringLiteral("👍🏽") + QStringLiteral("👨‍👩‍👧") << 200;
    // 100 characters and one emoji make 101, one too many.
    QTest::newRow("101 characters with an emoji") << QString(100, QChar(u'长')) + QStringLiteral("👍🏽") << 400;
}

void TestReviewProcedures::newVersionTitleHoldsAHundredCharacters()
{
    QFETCH(QString, title);
    QFETCH(int, status);
    const QString id = newId();
    const Reply r = publish(m_project, id, title, user(QStringLiteral("owner")).token);
    QCOMPARE(r.status, status);
    // A refused title must not leave an unfinished version behind, so the row count is checked as
    // well as the status.
    QCOMPARE(m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + id).size(), status == 200 ? 1 : 0);
    if (status != 200)
        QCOMPARE(r.json.value(QLatin1String("error")).toString(), QStringLiteral("版本说明太长。"));
}

// "继续发布" of an unfinished version completes it whatever the field holds:
// a title that fits is taken, a longer one leaves the stored title.
void TestReviewProcedures::unfinishedVersionCompletesWhateverTheTitle()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    const QString id = unfinishedVersion(QStringLiteral("旧标题"));
    QVERIFY(!id.isEmpty());
    // 300 characters would be refused for a new version, but here they must not block the
    // completion. The title is dropped and the stored one stays, as the last check shows.
    const Reply r = publish(m_project, id, QString(300, QChar(u'长')), owner);
    QCOMPARE(r.status, 200);
    const QJsonObject row = m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + id).at(0).toObject();
    QVERIFY(row.value(QLatin1String("ready")).toBool());
    QCOMPARE(row.value(QLatin1String("title")).toString(), QStringLiteral("旧标题"));
}

// A version's link is valid for 30 days from its publication: a publish
// continued long after it was begun comes out with a full validity, while a
// repeated publish of a ready version leaves its expiry as it is.
void TestReviewProcedures::linkIsValidForThirtyDaysFromPublication()
{
    const QByteArray owner = user(QStringLiteral("owner")).token;
    const QString id = unfinishedVersion(QStringLiteral("中断的版本"));
    QVERIFY(!id.isEmpty());
    // Begun 40 days ago.
    QVERIFY(servertest::ownerSql(QStringLiteral("update public.project_reviews set created_at = now() - interval '40 days',"
                                                " expires_at = now() - interval '10 days' where id = '%1';")
                                     .arg(id)));
    // Reads the expiry from the table, so the times are compared as stored.
    auto expiry = [this](const QString &review) {
        const QJsonObject row =
            m_be.adminRows(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + review).at(0).toObject();
        return QDateTime::fromString(row.value(QLatin1String("expires_at")).toString(), Qt::ISODateWithMs);
    };
    // Taken together with the clock after the publish: the expiry must lie between 30 days from
    // before the call and 30 days from after it, with 60 seconds to spare on both sides for clock
    // differences.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QCOMPARE(publish(m_project, id, QStringLiteral("中断的版本"), owner).status, 200);
    const QDateTime expires = expiry(id);
    QVERIFY2(expires.isValid() && expires >= before.addDays(30).addSecs(-60)
                 && expires <= QDateTime::currentDateTimeUtc().addDays(30).addSecs(60),
             qPrintable(expires.toString(Qt::ISODate)));
    // The list has to show the renewed expiry too, and not a value derived from created_at, which
    // is still 40 days back.
    for (const QJsonValue &v : listAs(QStringLiteral("owner")))
        if (v[QLatin1String("id")].toString() == id)
            QCOMPARE(QDateTime::fromString(v[QLatin1String("expires_at")].toString(), Qt::ISODateWithMs), expires);

    // A ready version keeps its expiry when its request is repeated or its
    // link switched off and on.
    const QString ready = newVersion();
    QVERIFY(!ready.isEmpty());
    // Three days is far from the 30 of a new version, so a renewal by mistake would be plain to
    // see.
    QVERIFY(servertest::ownerSql(
        QStringLiteral("update public.project_reviews set expires_at = now() + interval '3 days' where id = '%1';").arg(ready)));
    // Read back instead of computed here, so the final comparison can be exact.
    const QDateTime kept = expiry(ready);
    QCOMPARE(publish(m_project, ready, QString(), owner).status, 200);
    // Off first and then on, so the link ends up enabled as it began.
    for (const bool on : {false, true})
        QCOMPARE(m_be.rpc(QStringLiteral("set_project_review_enabled"), {{"p_review_id", ready}, {"p_enabled", on}}, owner)
                     .status,
                 204);
    QCOMPARE(expiry(ready), kept);
}

// A reply holds at most 2000 characters as the feedback sheet counts them
// (user-perceived characters): every reply the sheet sends is written,
// whatever its characters are made of, and one character more is refused.
void TestReviewProcedures::replyHoldsTwoThousandCharacters_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("written");
    auto times = [](const QString &s, int n) { return s.repeated(n); };
    QTest::newRow("2000 letters") << QString(2000, QLatin1Char('x')) << true;
    QTest::newRow("2001 letters") << QString(2001, QLatin1Char('x')) << false;
    QTest::newRow("2001 Chinese characters") << QString(2001, QChar(u'亮')) << false;
    // Each is two code units but one character: 2000 of them fill 4000 units and still fit.
    QTest::newRow("2000 letters with accents") << times(QStringLiteral("e\u0301"), 2000) << true;
    QTest::newRow("2001 letters with accents") << times(QStringLiteral("e\u0301"), 2001) << false;
    // Three people with skin tones and two joiners take 14 UTF-16 units but count as one
    // character. The reply is 28000 units long and must be written, so a limit on units could not
    // do the job.
    QTest::newRow("2000 family emoji") << times(QStringLiteral("👨🏽‍👩🏽‍👧🏽"), 2000) << true;
    // A flag is a pair of regional indicators, so the count must pair them up in a long run
    // without any separator.
    QTest::newRow("2000 flags") << times(QStringLiteral("🇨🇳"), 2000) << true;
    QTest::newRow("2001 flags") << times(QStringLiteral("🇨🇳"), 2001) << false;
    QTest::newRow("2000 keycaps") << times(QStringLiteral("1\uFE0F\u20E3"), 2000) << true;
    // CR LF counts as one character, so each piece counts as two and the 1000 pieces make exactly
    // 2000.
    QTest::newRow("1000 lines ending in CR LF") << times(QStringLiteral("好\r\n"), 1000) << true;
    QTest::newRow("2000 Devanagari syllables") << times(QStringLiteral("कि"), 2000) << true;
    QTest::newRow("2000 Thai syllables") << times(QStringLiteral("กำ"), 2000) << true;
}

void TestReviewProcedures::replyHoldsTwoThousandCharacters()
{
    QFETCH(QString, reply);
    QFETCH(bool, written);
    // The rows count as the application counts.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reply);
    int characters = 0;
    while (finder.toNextBoundary() != -1)
        ++characters;
    QCOMPARE(characters <= 2000, written);

    const QString review = newVersion();
    QVERIFY(!review.isEmpty());
    const QString item = addFeedback(review, QJsonValue::Null, QStringLiteral("comment"), QStringLiteral("再亮一点"));
    QVERIFY(!item.isEmpty());
    const Reply r = m_be.rpc(QStringLiteral("resolve_review_feedback"),
                             {{"p_feedback_id", item}, {"p_reply", reply}, {"p_resolved", true}},
                             user(QStringLiteral("owner")).token);
    const QJsonObject stored =
        m_be.adminRows(QStringLiteral("project_review_feedback"), QStringLiteral("id=eq.") + item).at(0).toObject();
    if (written) {
        QVERIFY2(r.status == 204, r.body.constData());
        // Compared as a whole, so a reply that was shortened or changed into another Unicode form
        // on its way would fail.
        QCOMPARE(stored.value(QLatin1String("reply")).toString(), reply);
    } else {
        QCOMPARE(r.status, 400);
        // The exact text is compared, which ties the limit in the message to the limit tested
        // above.
        QCOMPARE(r.json.value(QLatin1String("message")).toString(),
                 QStringLiteral("the reply is too long (at most 2000 characters)"));
        // The item still has its empty reply, so a reply that is too long is refused outright and
        // not cut to fit.
        QCOMPARE(stored.value(QLatin1String("reply")).toString(), QString());
    }
}

// Creates a QCoreApplication, which gives the network requests their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestReviewProcedures)
#include "tst_review_procedures.moc"
