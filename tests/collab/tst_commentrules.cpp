// The comments sheet's rules without a backend: the mention query, the
// picker's candidates and completion, the picker closed by Escape, the
// mentions sent with a comment, highlighted mentions, relative times, names,
// who may delete what, and the longest comment that is sent.

#include "collab/CommentsController.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/ShotCommentSync.h"

#include "foundation/LanguagePreferences.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Shot.h"

#include <QSignalSpy>
#include <QTest>

using namespace collab;
using CommentRow = CommentsController::CommentRow;
using ProfileRow = CommentsController::ProfileRow;

namespace {

// Returns a raw pointer that nothing here frees. setProject() makes the membership part of
// project->members(), and cleanup() deletes whatever that list holds, so callers may ignore the
// result. The row's own id is random; tests tell members apart by userId and name.
model::Membership *member(model::Project *p, const QString &userId, const QString &name,
                          model::PermissionLevel level = model::PermissionLevel::viewOnly)
{
    auto *m = new model::Membership(QUuid::createUuid(), userId, name, std::nullopt, model::RoleTag::other,
                                    std::nullopt, level, QDateTime());
    m->setProject(p);
    return m;
}

QStringList names(const QList<model::Membership *> &members)
{
    QStringList out;
    for (const auto *m : members)
        out.append(m->displayName());
    return out;
}

} // namespace

// Each data row runs between its own init() and cleanup(), so members added by one row never reach
// the next. Pure rules are called as static functions of CommentsController; the rest go through a
// controller built over m_shot and m_project inside the test, which is gone before cleanup()
// resets both.
class TestCommentRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<model::Project> m_project;
    // Linked to m_project by a raw pointer in init(), so cleanup() resets it before the project.
    std::unique_ptr<model::Shot> m_shot;

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts below, such as the relative times and the length notice, are
        // Simplified Chinese, so the language must not depend on the machine's settings.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }

    void init()
    {
        // The call is static: it empties what outlives a single controller, so no row starts with
        // data left by an earlier one.
        CommentsController::clearCaches();
        m_project = std::make_unique<model::Project>(QStringLiteral("Demo"), model::ProjectType::film,
                                                     model::ProjectOrientation::landscape, QString(), std::nullopt,
                                                     QDateTime::currentDateTimeUtc());
        // The id ends in upper-case AA on purpose. The "owner" row of rowsAndRights signs in with
        // lower-case aa and must still get the owner's rights.
        m_project->setOwnerId(QStringLiteral("00000000-0000-0000-0000-0000000000AA"));
        m_shot = std::make_unique<model::Shot>(model::Shot::Values{.order = 1, .shotNumber = QStringLiteral("3")});
        m_shot->setProject(m_project.get());
    }

    void cleanup()
    {
        m_shot.reset();
        // The memberships are collected in a separate list before the first is deleted, so the
        // loop does not walk a list that may change as members go. This has to happen while
        // m_project still exists, because it is the only way to reach them.
        qDeleteAll(QList<model::Membership *>(m_project->members()));
        m_project.reset();
    }

    void mentionQuery_data()
    {
        QTest::addColumn<QString>("draft");
        // The marker keeps two results apart: an empty query means an "@" with nothing typed after
        // it yet, while no query means there is nothing to complete.
        QTest::addColumn<QString>("query"); // "<none>" for none
        QTest::newRow("no @") << "hello" << "<none>";
        QTest::newRow("ends with @") << "Hi @" << "";
        QTest::newRow("a word") << "Hi @li" << "li";
        QTest::newRow("space ends it") << "Hi @Li M" << "<none>";
        QTest::newRow("line feed ends it") << "Hi @Li\n" << "<none>";
        // Only a space or a line feed ends a query. A tab is kept as part of it, so the query here
        // is four characters long.
        QTest::newRow("tab does not") << "Hi @Li\tM" << "Li\tM";
        // The "@" needs no space or line start before it, so an address typed in the draft gives a
        // query too.
        QTest::newRow("inside a word") << "ab@cd" << "cd";
        QTest::newRow("last @ counts") << "a @x b @li" << "li";
    }

    void mentionQuery()
    {
        QFETCH(QString, draft);
        QFETCH(QString, query);
        QCOMPARE(CommentsController::mentionQuery(draft).value_or(QStringLiteral("<none>")), query);
    }

    // The picker: "Crew" and "Crew Lead" for "@cr"; picking writes the whole
    // name and a space, which closes the picker; empty names never offered,
    // nor the writer (its id compared without case).
    void pickerAndMentions()
    {
        member(m_project.get(), QStringLiteral("u-crew"), QStringLiteral("Crew"));
        member(m_project.get(), QStringLiteral("u-lead"), QStringLiteral("Crew Lead"));
        member(m_project.get(), QStringLiteral("u-grip"), QStringLiteral("Grip"));
        member(m_project.get(), QStringLiteral("u-blank"), QString());
        // The writer's id differs from the member's "u-crew" only in case. Of the two names that
        // fit "@cr", "Crew" is therefore dropped as the writer and "Crew Lead" is left.
        CommentsController writer(m_shot.get(), m_project.get(), QStringLiteral("U-CREW"));
        writer.setDraft(QStringLiteral("@cr"));
        QCOMPARE(names(writer.mentionCandidates()), (QStringList{"Crew Lead"}));
        CommentsController c(m_shot.get(), m_project.get(), QStringLiteral("u-other"));
        // The earlier "@x" checks that completion replaces text from the last "@" only: "@cr"
        // becomes "@Crew Lead " and "a @x b " stays as it was.
        c.setDraft(QStringLiteral("a @x b @cr"));
        QCOMPARE(names(c.mentionCandidates()), (QStringList{"Crew", "Crew Lead"}));
        c.insertMention(c.mentionCandidates().at(1));
        QCOMPARE(c.draft(), QStringLiteral("a @x b @Crew Lead "));
        // The space written after the name ends the query, by the same rule as "Hi @Li M" in
        // mentionQuery_data().
        QVERIFY(!c.mentionQuery());
        QVERIFY(c.mentionCandidates().isEmpty());
        // Both members count although only one was picked: "@Crew Lead" also contains "@Crew". A
        // name that begins another name is mentioned along with it.
        QCOMPARE(c.mentionedUserIDs(), (QStringList{"u-crew", "u-lead"}));
        c.setDraft(QStringLiteral("Hi @"));
        // An empty query filters nothing, so every member is offered except the one with the empty
        // name.
        QCOMPARE(names(c.mentionCandidates()), (QStringList{"Crew", "Crew Lead", "Grip"}));
        // Here there is a query, "b", but no member's name fits it. An empty candidate list thus
        // does not mean that the query is missing.
        c.setDraft(QStringLiteral("mail me at a@b"));
        QVERIFY(c.mentionCandidates().isEmpty());
        // A search for "@" plus an empty name would hit any "@" in the draft, so the blank member
        // has to be left out explicitly.
        c.setDraft(QStringLiteral("@ everyone"));
        QVERIFY(c.mentionedUserIDs().isEmpty()); // the empty name is never mentioned
        c.setDraft(QStringLiteral("no mention"));
        QVERIFY(c.mentionedUserIDs().isEmpty());
        c.setDraft(QStringLiteral(" \n "));
        QVERIFY(!c.canSend());
    }

    // Escape closes the picker for the "@" being completed: it stays closed
    // while the draft goes on after that "@", and shows again for a new one.
    void escapeClosesThePicker_data()
    {
        QTest::addColumn<QStringList>("drafts"); // typed after the Escape, in turn
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing more") << QStringList{} << false;
        QTest::newRow("typing on") << QStringList{"@Cr", "@Cre"} << false;
        // Deleting back to the bare "@" still leaves the same "@" at index 0, so the dismissal
        // holds even though the query has become empty.
        QTest::newRow("back to the @") << QStringList{"@"} << false;
        QTest::newRow("a space, then a new @") << QStringList{"@C ", "@C @"} << true;
        // The new "@" stands at index 0, just where the dismissed one stood. The picker can show
        // again only because the empty draft in between ended the dismissal; comparing positions
        // alone would keep it closed.
        QTest::newRow("the @ deleted and typed again") << QStringList{"", "@"} << true;
        // The opposite case: one change leads straight from one open query to another, with no
        // draft without a query in between. Only the position tells them apart, 3 against the
        // dismissed 0.
        QTest::newRow("a new @ on the next line") << QStringList{"@C\n@"} << true;
    }

    void escapeClosesThePicker()
    {
        QFETCH(QStringList, drafts);
        QFETCH(bool, shown);
        member(m_project.get(), QStringLiteral("u-crew"), QStringLiteral("Crew"));
        member(m_project.get(), QStringLiteral("u-lead"), QStringLiteral("Crew Lead"));
        CommentsController c(m_shot.get(), m_project.get(), QStringLiteral("u-other"));
        QVERIFY(!c.dismissMentionPicker()); // nothing open: the key is the sheet's
        c.setDraft(QStringLiteral("@C"));
        QVERIFY(c.isMentionPickerShown());
        // Created after the draft is set, so that the one signal counted below comes from the
        // dismissal itself.
        QSignalSpy changed(&c, &CommentsController::changed);
        QVERIFY(c.dismissMentionPicker());
        QCOMPARE(changed.size(), 1);
        QVERIFY(!c.isMentionPickerShown());
        QVERIFY(!c.dismissMentionPicker());
        for (const QString &d : drafts)
            c.setDraft(d);
        QCOMPARE(c.isMentionPickerShown(), shown);
        // The candidates are still those of the query: a name typed by hand
        // still counts as a mention.
        QCOMPARE(c.mentionCandidates().isEmpty(), !c.mentionQuery());
    }

    // Mentions in a body: case-sensitive, overlapping hits all marked,
    // members with an empty name never.
    void bodyRuns_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("marked"); // the mention runs joined by "|"
        QTest::newRow("one") << "看 @Li Ming 这里" << "@Li Ming";
        QTest::newRow("other case") << "看 @li ming" << "";
        // "@Li" and "@Li Ming" both match at index 0 and come out as one run of eight characters.
        // The following "o" stays plain: a match does not have to end at a word's end.
        QTest::newRow("overlap") << "@Li Mingo" << "@Li Ming";
        QTest::newRow("two") << "@Li and @Anna" << "@Li|@Anna";
        QTest::newRow("bare @") << "@ 某人" << "";
    }

    void bodyRuns()
    {
        QFETCH(QString, body);
        QFETCH(QString, marked);
        member(m_project.get(), QStringLiteral("u1"), QStringLiteral("Li"));
        member(m_project.get(), QStringLiteral("u2"), QStringLiteral("Li Ming"));
        member(m_project.get(), QStringLiteral("u3"), QStringLiteral("Anna"));
        member(m_project.get(), QStringLiteral("u4"), QString());
        QStringList hits;
        // Adds up the plain runs as well as the mentions. The sum must equal the body's length, so
        // text that is dropped or returned twice shows up even where the marked parts are right.
        int covered = 0;
        for (const auto &run : CommentsController::bodyRuns(body, m_project->members())) {
            covered += run.length;
            if (run.mention)
                hits.append(body.mid(run.start, run.length));
        }
        QCOMPARE(covered, int(body.size()));
        QCOMPARE(hits.join(QLatin1Char('|')), marked);
    }

    void relativeTime_data()
    {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("text");
        // A negative value puts the comment 30 seconds after now, as happens when two clocks
        // disagree. It reads as "just now", not as a negative count.
        QTest::newRow("future") << -30 << "刚刚";
        QTest::newRow("59 s") << 59 << "刚刚";
        QTest::newRow("60 s") << 60 << "1 分钟前";
        QTest::newRow("3599 s") << 3599 << "59 分钟前";
        QTest::newRow("3600 s") << 3600 << "1 小时前";
        // Units are cut off, not rounded: 86399 / 3600 is 23.99 and gives 23 hours. In the same
        // way 2591999 / 86400 gives 29 days below.
        QTest::newRow("a day less a second") << 86399 << "23 小时前";
        QTest::newRow("a day") << 86400 << "1 天前";
        QTest::newRow("30 days less a second") << 2591999 << "29 天前";
    }

    void relativeTime()
    {
        QFETCH(int, secondsAgo);
        QFETCH(QString, text);
        const QDateTime now = QDateTime(QDate(2026, 3, 12), QTime(12, 0), Qt::UTC);
        const QString at = now.addSecs(-secondsAgo).toString(Qt::ISODateWithMs);
        QCOMPARE(CommentsController::relativeTime(at, now), text);
        // 2592000 seconds are exactly 30 days, the first age shown as a date: 12 March less 30
        // days is 10 February, written without leading zeros.
        const QString month = now.addSecs(-2592000).toString(Qt::ISODateWithMs);
        QCOMPARE(CommentsController::relativeTime(month, now), QStringLiteral("2/10"));
        // A time that cannot be parsed gives an empty text, so a bad row shows no age at all.
        QCOMPARE(CommentsController::relativeTime(QStringLiteral("nonsense"), now), QString());
    }

    // Names, the own badge, deleting rights and the menu, by viewer.
    void rowsAndRights_data()
    {
        QTest::addColumn<QString>("viewer");
        // The raw value of the permission level, or -1 for a viewer who gets no membership: the
        // owner, known by the project's owner id, and the signed-out viewer.
        QTest::addColumn<int>("level");
        // One letter per action, in menu order, so a change of order fails as well as a missing
        // action.
        QTest::addColumn<QString>("menuOfOther"); // d(elete) r(eport) b(lock)
        QTest::newRow("viewer") << "u-view" << int(model::PermissionLevel::viewOnly) << "rb";
        QTest::newRow("status") << "u-view" << int(model::PermissionLevel::canChangeStatus) << "rb";
        QTest::newRow("editor") << "u-view" << int(model::PermissionLevel::canEdit) << "drb";
        QTest::newRow("owner") << "00000000-0000-0000-0000-0000000000aa" << -1 << "drb";
        QTest::newRow("signed out") << "" << -1 << "rb";
    }

    void rowsAndRights()
    {
        QFETCH(QString, viewer);
        QFETCH(int, level);
        QFETCH(QString, menuOfOther);
        // Dereferencing the optional needs a valid raw value. The rows guarantee it, since each
        // level that is not -1 was made from an enum value.
        if (level >= 0)
            member(m_project.get(), viewer, QStringLiteral("Me"), *model::PermissionLevel::fromRawValue(level));
        const QUuid other = QUuid(QStringLiteral("11111111-0000-0000-0000-000000000001"));
        member(m_project.get(), QStringLiteral("11111111-0000-0000-0000-000000000001"), QStringLiteral("成员甲"));
        // Signed out is passed as no id at all, not as an empty string.
        std::optional<QString> userId;
        if (!viewer.isEmpty())
            userId = viewer;
        CommentsController c(m_shot.get(), m_project.get(), userId);
        // The author is the third field. It is a QUuid here, while the membership holds the same
        // id as text, so finding the name "成员甲" depends on matching the two forms.
        const CommentRow byOther{QUuid::createUuid(), m_shot->remoteId(), other, QStringLiteral("x"), std::nullopt};
        const CommentRow anonymous{QUuid::createUuid(), m_shot->remoteId(), std::nullopt, QStringLiteral("x"),
                                   std::nullopt};
        auto menu = [&](const CommentRow &row) {
            QString out;
            for (auto a : c.menuActions(row))
                out += a == CommentsController::MenuAction::deleteComment ? 'd'
                       : a == CommentsController::MenuAction::report       ? 'r'
                                                                            : 'b';
            return out;
        };
        QCOMPARE(menu(byOther), menuOfOther);
        // Without an author there is nobody to block, so only that entry goes: "drb" becomes "dr"
        // and "rb" becomes "r". Deleting and reporting concern the comment itself and stay.
        QCOMPARE(menu(anonymous), QString(menuOfOther).remove(QLatin1Char('b')));
        QCOMPARE(c.authorName(byOther), QStringLiteral("成员甲"));
        QCOMPARE(c.authorName(anonymous), QStringLiteral("成员"));
        QCOMPARE(c.initial(anonymous), QStringLiteral("成"));
        // Matters most for the signed-out row: there neither the viewer nor the comment has an id,
        // and two missing ids must not count as the same person.
        QVERIFY(!c.isOwn(anonymous));
        if (level >= 0) {
            const CommentRow mine{QUuid::createUuid(), m_shot->remoteId(), QUuid(viewer), QStringLiteral("x"),
                                  std::nullopt};
            if (!QUuid(viewer).isNull()) {
                QVERIFY(c.isOwn(mine));
                QCOMPARE(menu(mine), QStringLiteral("d"));
            }
        }
    }

    // A comment longer than the backend takes (counted in characters, an
    // emoji is one) is not sent: the draft stays and the notice says why in
    // the user's language. Up to the limit it goes out (here to a backend
    // that does not answer, so it fails as a post).
    void longestComment_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("refusedHere");
        const qsizetype max = CommentsController::maxBodyLength;
        QTest::newRow("at the limit") << QString(max, QLatin1Char('x')) << false;
        // This emoji takes two UTF-16 units, so the QString's size() is twice the limit. Counting
        // by size() would refuse a draft that is allowed.
        QTest::newRow("emoji at the limit") << QStringLiteral("😀").repeated(max) << false;
        // Five characters of white space surround the longest allowed text. It passes only if the
        // draft is trimmed before it is counted.
        QTest::newRow("trimmed to the limit") << QStringLiteral("  \n") + QString(max, QLatin1Char('x')) + QStringLiteral("\n ")
                                              << false;
        QTest::newRow("one over") << QString(max + 1, QLatin1Char('x')) << true;
        QTest::newRow("emoji one over") << QStringLiteral("😀").repeated(max + 1) << true;
    }
    void longestComment()
    {
        QFETCH(QString, draft);
        QFETCH(bool, refusedHere);
        // Nothing listens there: a post fails at once.
        backend::client::BackendClient client(
            backend::client::BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
        // The service holds a pointer to the client and the controller one to the service.
        // Declared in this order, they are destroyed in reverse, so no pointer outlives its
        // target.
        cloudsync::ShotCommentSync service(&client);
        CommentsController c(m_shot.get(), m_project.get(), QStringLiteral("00000000-0000-0000-0000-0000000000AA"),
                             {&service, {}});
        c.setDraft(draft);
        // True for the overlong drafts too: the length is checked in send(), which can then
        // explain the refusal.
        QVERIFY(c.canSend());
        QSignalSpy sent(&c, &CommentsController::sent);
        bool done = false;
        // The pointers are parameters, not captures. The lambda is a temporary that is gone after
        // this statement, while the coroutine may still be suspended; parameters are copied into
        // the coroutine's frame and remain valid.
        [](CommentsController *c, bool *done) -> QCoro::Task<> {
            co_await c->send();
            *done = true;
        }(&c, &done);
        // Keeps the event loop running so that the network reply can resume send(). The locals
        // above must live until then, and 20 seconds is only the upper bound.
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        const QString limit = QStringLiteral("评论最多 5000 字，请删减后再发送。");
        QCOMPARE(c.moderationNotice() == limit, refusedHere);
        // The signal comes once for a draft that goes out, even though the post then fails, so it
        // does not stand for success.
        QCOMPARE(sent.size(), refusedHere ? 0 : 1);
        // Holds after a refusal and after a failed post alike, and for the exact text: the
        // "trimmed to the limit" row gets its outer white space back too.
        QCOMPARE(c.draft(), draft);
        QVERIFY(!c.isSending());
    }
};

QTEST_GUILESS_MAIN(TestCommentRules)
#include "tst_commentrules.moc"
