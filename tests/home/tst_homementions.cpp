// The mentions card's load against the local backend with real users: a
// comment by A that mentions B reaches B's home page with A's name; marking
// it handled hides it and keeps its id; once B leaves the project the
// mention is gone and the handled id is pruned; a client without a session
// is refused and keeps what it showed.
//
// KORVANA_TEST_NEEDS_BACKEND

#include "support/BackendTestUtil.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "home/HomeController.h"
#include "home/HomeMentionSync.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace backendtest;
using namespace home;

namespace {

// One signed-up account. Copies share the same client pointer, which stays null until person()
// fills it in.
struct Person
{
    BackendClient *client = nullptr;
    QUuid id;
    QString idText() const { return id.toString(QUuid::WithoutBraces); }
};

} // namespace

class TestHomeMentions : public QObject
{
    Q_OBJECT

    Person m_author, m_reader;
    QUuid m_project, m_shot;
    QTemporaryDir m_dir;

    // Signs up a fresh account and gives its profile a display name. The name is stored as passed,
    // blanks included, through the account's own client, and the eq filter limits the update to
    // the profile with this account's id.
    Person person(const char *tag, const QString &name)
    {
        Person p;
        p.client = makeClient(this);
        p.id = createUser(p.client, uniqueEmail(tag), QStringLiteral("secret-123")).user.id;
        await(p.client->from(QStringLiteral("profiles"))
                  .update({{QStringLiteral("display_name"), name}})
                  .eq(QStringLiteral("id"), p.idText())
                  .execute());
        return p;
    }

    // Runs one showing of the home page to its end and returns the flag carried by mentionsLoaded.
    // False means either that the load reported failure or that no signal came within 20 seconds.
    bool load(HomeController &c)
    {
        // The spy has to exist before startShowing(), or a signal sent early would be missed.
        QSignalSpy loaded(&c, &HomeController::mentionsLoaded);
        c.startShowing();
        if (!loaded.wait(20000))
            return false;
        // The authors' names come with the second step of the same load.
        (void)QTest::qWaitFor([&] { return !c.isLoadingMentions(); }, 10000);
        // Only the first signal counts. The wait for the names above may run out without failing
        // the load, so a test that needs a name waits for it itself.
        return loaded.first().first().toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions as well, so none of them runs with null
        // clients.
        if (testsupport::backendFixture().isEmpty())
            QSKIP("no backend fixture");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        // The blanks around the name are deliberate: a later test expects authorName() to return
        // it without them.
        m_author = person("home-author", QStringLiteral("  导演阿宁 "));
        m_reader = person("home-reader", QStringLiteral("美术小周"));
        // The ids are made here and not by the backend, so the inserts below can refer to each
        // other and the tests can compare rows against them without reading anything back.
        m_project = QUuid::createUuid();
        m_shot = QUuid::createUuid();
        BackendClient *a = m_author.client;
        await(a->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", m_project.toString(QUuid::WithoutBraces)}, {"name", "夏日广告"}, {"type", "ad"}})
                  .execute());
        // The order matters: the membership and the shot name the project, and the comment names
        // the shot. The reader gets the plain viewer permission and is the one who leaves the
        // project later.
        await(a->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", m_project.toString(QUuid::WithoutBraces)},
                                      {"user_id", m_reader.idText()}, {"permission", "viewer"}})
                  .execute());
        await(a->from(QStringLiteral("shots"))
                  .insert(QJsonObject{{"id", m_shot.toString(QUuid::WithoutBraces)},
                                      {"project_id", m_project.toString(QUuid::WithoutBraces)}, {"order", 1},
                                      {"shot_number", "7A"}, {"content", "海边"}, {"status", "pending"}})
                  .execute());
        // The mention travels as an id in p_mentions, apart from the "@" in the text. The tags in
        // the body are there to check that it comes back unchanged.
        await(a->rpc(QStringLiteral("add_shot_comment"),
                     QJsonObject{{"p_shot_id", foundation::text::uuidText(m_shot)},
                                 {"p_body", QStringLiteral("<i>@美术小周</i> 道具再确认")},
                                 {"p_mentions", QJsonArray{foundation::text::uuidText(m_reader.id)}}}));
    }

    // Another account signed in on this computer afterwards keeps its own
    // handled set: the reader, back, still finds the mention opened.
    void handledMentionsStayWithTheAccount()
    {
        // All three controllers share this one file, as accounts on one computer do. Each test
        // uses its own file name, so the mention handled here is still open when another test
        // loads it.
        foundation::Settings settings(m_dir.filePath(QStringLiteral("accounts.json")));
        HomeController reader(nullptr, HomeController::Services::backend(m_reader.client), &settings);
        QVERIFY(load(reader));
        QCOMPARE(reader.visibleMentions().size(), 1);
        reader.markMentionHandled(reader.mentions().first());
        QVERIFY(reader.visibleMentions().isEmpty());

        // The author's load returns no mentions. If both accounts shared one handled set, pruning
        // against this empty answer would drop the reader's id and the mention would show again
        // below.
        HomeController author(nullptr, HomeController::Services::backend(m_author.client), &settings);
        QVERIFY(load(author));
        QVERIFY(author.mentions().isEmpty());

        // A new controller has no memory of the first one, so the handled state can only come from
        // the settings file. mentions() still holds the row; only visibleMentions() leaves it out.
        HomeController back(nullptr, HomeController::Services::backend(m_reader.client), &settings);
        QVERIFY(load(back));
        QCOMPARE(back.mentions().size(), 1);
        QVERIFY(back.visibleMentions().isEmpty());
    }

    // One comment mentions two members. The first opens it on this computer;
    // the second, signing in here for the first time, still has it to do.
    void mentionOpenedByAnotherAccountStaysToDo()
    {
        // Two new accounts and a project of their own keep the shared reader's mention count at
        // one for the other tests.
        const Person first = person("home-first", QStringLiteral("剪辑阿杰"));
        const Person second = person("home-second", QStringLiteral("制片小林"));
        const QUuid project = QUuid::createUuid(), shot = QUuid::createUuid();
        BackendClient *a = m_author.client;
        await(a->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", project.toString(QUuid::WithoutBraces)}, {"name", "秋季短片"}, {"type", "ad"}})
                  .execute());
        for (const Person *p : {&first, &second})
            await(a->from(QStringLiteral("memberships"))
                      .insert(QJsonObject{{"project_id", project.toString(QUuid::WithoutBraces)},
                                          {"user_id", p->idText()}, {"permission", "viewer"}})
                      .execute());
        await(a->from(QStringLiteral("shots"))
                  .insert(QJsonObject{{"id", shot.toString(QUuid::WithoutBraces)},
                                      {"project_id", project.toString(QUuid::WithoutBraces)}, {"order", 1},
                                      {"shot_number", "3"}, {"content", "街角"}, {"status", "pending"}})
                  .execute());
        // Both members are mentioned by a single comment, so both get the same comment id. A
        // handled set that did not tell accounts apart would hide it from the second as soon as
        // the first had opened it.
        await(a->rpc(QStringLiteral("add_shot_comment"),
                     QJsonObject{{"p_shot_id", foundation::text::uuidText(shot)},
                                 {"p_body", QStringLiteral("两位看一下")},
                                 {"p_mentions", QJsonArray{foundation::text::uuidText(first.id),
                                                           foundation::text::uuidText(second.id)}}}));

        foundation::Settings settings(m_dir.filePath(QStringLiteral("shared-comment.json")));
        HomeController firstHome(nullptr, HomeController::Services::backend(first.client), &settings);
        QVERIFY(load(firstHome));
        QCOMPARE(firstHome.visibleMentions().size(), 1);
        firstHome.markMentionHandled(firstHome.mentions().first());

        HomeController secondHome(nullptr, HomeController::Services::backend(second.client), &settings);
        QVERIFY(load(secondHome));
        // Both counts are checked: the row arrived, and nothing the first account stored has
        // filtered it out.
        QCOMPARE(secondHome.mentions().size(), 1);
        QCOMPARE(secondHome.visibleMentions().size(), 1);

        // The first, back, still has it handled.
        HomeController back(nullptr, HomeController::Services::backend(first.client), &settings);
        QVERIFY(load(back));
        QVERIFY(back.visibleMentions().isEmpty());
    }

    // The reader leaves the shared project in here, so a test that needs the mention in that
    // project has to be declared above this one; Qt Test runs the slots in the order of
    // declaration.
    void mentionReachesTheReaderAndGoesAfterLeaving()
    {
        foundation::Settings settings(m_dir.filePath(QStringLiteral("defaults.json")));
        HomeController c(nullptr, HomeController::Services::backend(m_reader.client), &settings);
        QVERIFY(load(c));
        QCOMPARE(c.mentions().size(), 1);
        const MentionRow row = c.mentions().first();
        QCOMPARE(row.project_id, m_project);
        QCOMPARE(row.shot_id, m_shot);
        QCOMPARE(row.shot_number, std::optional<QString>(QStringLiteral("7A")));
        QCOMPARE(row.body, QStringLiteral("<i>@美术小周</i> 道具再确认"));
        QCOMPARE(row.project_name, QStringLiteral("夏日广告"));
        // Retried because load() does not fail when the names are late. The expected name has lost
        // the blanks it was stored with.
        QTRY_COMPARE(c.authorName(row), QStringLiteral("导演阿宁"));

        // The author's own home has no mention.
        HomeController authorHome(nullptr, HomeController::Services::backend(m_author.client), &settings);
        QVERIFY(load(authorHome));
        QVERIFY(authorHome.mentions().isEmpty());

        c.markMentionHandled(row);
        QVERIFY(c.visibleMentions().isEmpty());
        // The backend still returns the mention on this second load, so its id has to survive the
        // pruning. The set must hold exactly this one id, written in the form uuidText() gives.
        QVERIFY(load(c));
        QCOMPARE(HandledMentions::read(settings), QSet<QString>{foundation::text::uuidText(row.comment_id)});

        // Called through the reader's own client, so the reader leaves and the author stays.
        await(m_reader.client->rpc(QStringLiteral("leave_project"),
                                   QJsonObject{{"p_project_id", m_project.toString(QUuid::WithoutBraces)}}));
        QVERIFY(load(c));
        QVERIFY(c.mentions().isEmpty());
        // Looks at the stored value itself instead of going through HandledMentions::read(), to
        // see that the id is really gone from the file's data and not just filtered out on
        // reading.
        QCOMPARE(settings.stringValue(QString::fromLatin1(HandledMentions::key)).value(), QString());
    }

    void withoutASessionTheCallIsRefused()
    {
        foundation::Settings settings(m_dir.filePath(QStringLiteral("anon.json")));
        // This client never signs up or signs in, so it has no session.
        HomeController c(nullptr, HomeController::Services::backend(makeClient(this)), &settings);
        QSignalSpy loaded(&c, &HomeController::mentionsLoaded);
        c.loadMentions();
        // A refused load still sends mentionsLoaded, with false. Code that waits for the signal
        // therefore ends on failure too.
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.first().first().toBool(), false);
        QVERIFY(c.mentions().isEmpty());
        // And straight from the backend: the anon key alone is refused.
        const RawReply r = rawRequest("POST", QUrl(api() + QStringLiteral("/rest/v1/rpc/mentions_for_me")), QByteArray(),
                                      QByteArrayLiteral("{\"p_limit\":8}"));
        // Either status counts as a refusal; the reply's body is printed when it is something
        // else.
        QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
    }
};

QTEST_MAIN(TestHomeMentions)
#include "tst_homementions.moc"
