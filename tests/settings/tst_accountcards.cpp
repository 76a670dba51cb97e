// The account and security cards against the local backend with real
// users: a wrong current password keeps the three fields and says why; a
// right one changes the password; the confirmed deletion ends the session
// and leaves none of the user's projects or stored objects behind.
// KORVANA_TEST_NEEDS_BACKEND

#include "settings/AccountCards.h"

#include "backend/AuthService.h"
#include "support/BackendTestUtil.h"
#include "support/InterfaceLanguage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace backendtest;
using namespace settings;

namespace {

// Asks with the service key rather than a user's session, so rows can still be looked up once the
// account under test is gone. The filter is placed in the URL as given, in the form
// column=eq.value. The status isn't looked at: a body that is no JSON array, such as an error
// object, comes back as an empty array.
QJsonArray serviceRows(const QString &table, const QString &filter)
{
    const RawReply r = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + filter),
                                  serviceKey().toUtf8());
    return QJsonDocument::fromJson(r.body).array();
}

} // namespace

// Qt Test runs the private slots in the order declared here. The backend tests each create their
// own users and share no members, so any one of them can be run alone.
class TestAccountCards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, passwordRules() included, although that
        // one sends no request.
        if (api().isEmpty())
            QSKIP("no backend fixture");
    }
    void passwordCard();
    void outcomeOutlivesTheCard();
    // Qt Test pairs this with passwordRules() by the _data suffix; renaming one means renaming
    // both.
    void passwordRules_data();
    void passwordRules();
    void deletionEndsTheSessionAndRemovesEverything();
};

void TestAccountCards::passwordRules_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("canSubmit");
    QTest::addColumn<QString>("hint");
    QTest::newRow("ok") << "old" << "123456" << "123456" << true << QString();
    QTest::newRow("emoji count once") << "old" << "🙂🙂🙂🙂🙂🙂" << "🙂🙂🙂🙂🙂🙂" << true << QString();
    // Five characters, one below the minimum of six. Both entries match, so the hint can only be
    // about the length.
    QTest::newRow("too short") << "old" << "12345" << "12345" << false << "新密码至少 6 位";
    QTest::newRow("mismatch") << "old" << "123456" << "123457" << false << "两次输入不一致";
    // An empty confirmation blocks submitting but isn't called a mismatch yet.
    QTest::newRow("confirm not typed yet") << "old" << "123456" << "" << false << QString();
    QTest::newRow("no current") << "" << "123456" << "123456" << false << QString();
    // A single space is a password like any other here: the current one must not be trimmed before
    // the check for empty.
    QTest::newRow("blank current counts") << " " << "123456" << "123456" << true << QString();
}

void TestAccountCards::passwordRules()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirm);
    QFETCH(bool, canSubmit);
    QFETCH(QString, hint);
    // No service and an empty callback are enough, since the rules depend on the three fields
    // alone and submit() is never called.
    ChangePasswordController c(nullptr, {});
    c.setCurrent(current);
    c.setNext(next);
    c.setConfirm(confirm);
    QCOMPARE(c.canSubmit(), canSubmit);
    // A missing hint is folded into an empty string, which is what the rows without a hint expect.
    QCOMPARE(c.hint().value_or(QString()), hint);
}

void TestAccountCards::passwordCard()
{
    // Declared before the service and the card, which hold pointers down this chain, so that it is
    // destroyed after them.
    std::unique_ptr<BackendClient> client(makeClient());
    const QString email = uniqueEmail("settings-password");
    createUser(client.get(), email, QStringLiteral("secret-123"));
    backend::AuthService auth(client.get());
    QTRY_VERIFY(auth.isSignedIn());

    QStringList results;
    // results keeps the text as it read when reported; wordings keeps the function, to be called
    // again under another language.
    QList<std::function<QString()>> wordings;
    ChangePasswordController card(&auth, [&](const std::function<QString()> &t) {
        results << t();
        wordings << t;
    });
    // The new password satisfies the card's own rules, so the refusal has to come from the
    // backend.
    card.setCurrent(QStringLiteral("wrong-one"));
    card.setNext(QStringLiteral("newpass-1"));
    card.setConfirm(QStringLiteral("newpass-1"));
    await(card.submit());
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0), QStringLiteral("邮箱或密码不正确。"));
    QCOMPARE(card.current(), QStringLiteral("wrong-one"));
    QCOMPARE(card.next(), QStringLiteral("newpass-1"));
    QCOMPARE(card.confirm(), QStringLiteral("newpass-1"));
    QVERIFY(!card.isBusy());

    // The new password is the current one: told in the interface's words,
    // not in the service's English.
    card.setCurrent(QStringLiteral("secret-123"));
    card.setNext(QStringLiteral("secret-123"));
    card.setConfirm(QStringLiteral("secret-123"));
    await(card.submit());
    QCOMPARE(results.last(), QStringLiteral("新密码不能与旧密码相同。"));
    QCOMPARE(card.next(), QStringLiteral("secret-123"));

    // The current password isn't set again: the refused attempt must have left "secret-123" in its
    // field, or this submit would fail.
    card.setNext(QStringLiteral("newpass-1"));
    card.setConfirm(QStringLiteral("newpass-1"));
    await(card.submit());
    QCOMPARE(results.last(), QStringLiteral("密码已更新"));
    QVERIFY(card.current().isEmpty() && card.next().isEmpty() && card.confirm().isEmpty());
    // The outcomes are told as wordings: a toast showing one follows a
    // language chosen meanwhile.
    {
        // English lasts until the closing brace; the check after it finds the same wording in
        // Chinese again.
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        QCOMPARE(wordings.first()(), QStringLiteral("Incorrect email or password."));
        QCOMPARE(wordings.last()(), QStringLiteral("Password updated"));
    }
    QCOMPARE(wordings.last()(), QStringLiteral("密码已更新"));
    // A fresh client signs in with the new password, which shows that the backend stored it and
    // the card didn't merely report success.
    std::unique_ptr<BackendClient> other(makeClient());
    await(other->auth()->signInWithPassword(email, QStringLiteral("newpass-1")));
}

// Another page of the settings shows while the request runs: its outcome is
// still told.
void TestAccountCards::outcomeOutlivesTheCard()
{
    std::unique_ptr<BackendClient> client(makeClient());
    createUser(client.get(), uniqueEmail("settings-password-gone"), QStringLiteral("secret-123"));
    backend::AuthService auth(client.get());
    QTRY_VERIFY(auth.isSignedIn());
    QStringList results;
    // Held by a plain pointer because the test deletes it halfway. The list it reports to is
    // declared earlier and outlives the request.
    auto *card = new ChangePasswordController(&auth, [&](const std::function<QString()> &t) { results << t(); });
    card->setCurrent(QStringLiteral("wrong-one"));
    card->setNext(QStringLiteral("newpass-1"));
    card->setConfirm(QStringLiteral("newpass-1"));
    QCoro::Task<> running = card->submit();
    // The request is still pending, so the coroutine resumes without its card: whatever it needs
    // from then on, the callback included, must not live only in the card.
    delete card;
    await(std::move(running));
    // Comparing the whole list also rules out a second report.
    QCOMPARE(results, QStringList{QStringLiteral("邮箱或密码不正确。")});
}

void TestAccountCards::deletionEndsTheSessionAndRemovesEverything()
{
    std::unique_ptr<BackendClient> client(makeClient());
    // The session is kept for its user id, which the checks need after the account has been
    // deleted.
    const BackendSession session = createUser(client.get(), uniqueEmail("settings-delete"), QStringLiteral("secret-123"));
    const QString project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    await(client->from(QStringLiteral("projects"))
              .insert(QJsonObject{{"id", project}, {"name", QStringLiteral("将被删除")}, {"type", "film"}})
              .execute());
    const QString key = project + QStringLiteral("/shot/ref.jpg");
    // The length is explicit: three bytes plus the five of " jpeg" make 8.
    await(client->storage()->upload(QStringLiteral("shot-reference-images"), key, QByteArray("\xFF\xD8\xFF jpeg", 8),
                                    QStringLiteral("image/jpeg")));
    const QString objectFilter = QStringLiteral("bucket_id=eq.shot-reference-images&name=eq.") + key;
    // Shows that the row exists and the query finds it, so the empty result after the deletion
    // means something.
    QCOMPARE(serviceRows(QStringLiteral("projects"), QStringLiteral("id=eq.") + project).size(), 1);

    // The user is also a member of someone else's project, which stays.
    std::unique_ptr<BackendClient> otherClient(makeClient());
    createUser(otherClient.get(), uniqueEmail("settings-delete-other"), QStringLiteral("secret-123"));
    const QString theirs = QUuid::createUuid().toString(QUuid::WithoutBraces);
    await(otherClient->from(QStringLiteral("projects"))
              .insert(QJsonObject{{"id", theirs}, {"name", QStringLiteral("别人的")}, {"type", "film"}})
              .execute());
    await(otherClient->from(QStringLiteral("memberships"))
              .insert(QJsonObject{{"project_id", theirs},
                                  {"user_id", session.user.id.toString(QUuid::WithoutBraces)},
                                  {"permission", "editor"}})
              .execute());

    backend::AuthService auth(client.get());
    QTRY_VERIFY(auth.isSignedIn());
    // Success and failure have separate callbacks: a completed deletion raises the counter and
    // leaves results empty.
    int deleted = 0;
    QStringList results;
    DeleteAccountController card(&auth, [&] { ++deleted; }, [&](const std::function<QString()> &t) { results << t(); });
    card.setConfirming(true);
    QVERIFY(card.isConfirming());
    await(card.performDeletion());
    QCOMPARE(deleted, 1);
    QVERIFY2(results.isEmpty(), qPrintable(results.join(u'|')));
    // Polled, as the service may learn of the ended session only when the event loop runs.
    QTRY_VERIFY(!auth.isSignedIn());
    QVERIFY(serviceRows(QStringLiteral("projects"), QStringLiteral("id=eq.") + project).isEmpty());
    QCOMPARE(serviceRows(QStringLiteral("projects"), QStringLiteral("id=eq.") + theirs).size(), 1);
    QVERIFY(serviceRows(QStringLiteral("memberships"),
                        QStringLiteral("user_id=eq.") + session.user.id.toString(QUuid::WithoutBraces))
                .isEmpty());
    // Fetches the object itself, so the check covers the stored file and not just the project's
    // row.
    const RawReply file = rawRequest(
        "GET", QUrl(api() + QStringLiteral("/storage/v1/object/shot-reference-images/") + key), serviceKey().toUtf8());
    QVERIFY2(file.status >= 400, file.body.constData());
    QVERIFY(serviceRows(QStringLiteral("profiles"), QStringLiteral("id=eq.") + session.user.id.toString(QUuid::WithoutBraces))
                .isEmpty());

    // Without a session the card reports the account service's text.
    DeleteAccountController again(&auth, [&] { ++deleted; },
                                  [&](const std::function<QString()> &t) { results << t(); });
    // Uses the same counter and list as before: deleted has to stay at 1 while results grows from
    // none to one.
    await(again.performDeletion());
    QCOMPARE(deleted, 1);
    QCOMPARE(results.size(), 1);
    QVERIFY(!results.at(0).isEmpty());
}

// Runs on a QCoreApplication: the requests and QTRY_VERIFY need an event loop, but no window is
// shown.
QTEST_GUILESS_MAIN(TestAccountCards)
#include "tst_accountcards.moc"
