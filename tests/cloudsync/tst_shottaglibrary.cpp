// The tag library against the local backend (KORVANA_TEST_NEEDS_BACKEND):
// suggestions and their cache, hidden tags (load sharing, hide with the
// normalised tag, unhide removing the entry), reported uses, and a reset that
// cancels what is in flight.

#include "SyncTestUtil.h"

#include "cloudsync/ShotTagLibrary.h"

#include <QSignalSpy>
#include <QTest>

using namespace synctest;
using namespace cloudsync;

// Exercises a ShotTagLibrary built on a signed-up client's backend, checking its local state first
// and then what the backend holds. Tests that count, refuse or delay traffic put a Relay between
// client and backend; it lists the requests sent and can hold an answer back. Where a cached
// answer could hide the truth, a second library named fresh is made on the same backend, since it
// starts with nothing loaded. Calls that are not awaited, such as recordUse, change the library at
// once and the backend later, so the backend side is polled.
class TestShotTagLibrary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cacheKeys();
    void suggestionsAreCached();
    void hiddenTags();
    void hideBlankSendsNothing();
    void unhideRemovesTheEntry();
    void recordUseUnhides();
    void loadsShareOneRequest();
    void resetCancelsWhatIsInFlight();
    void changesWhileALoadIsOutOutliveItsAnswer_data();
    void changesWhileALoadIsOutOutliveItsAnswer();
    void suggestionsAskedBeforeAChangeStayOutOfTheCache_data();
    void suggestionsAskedBeforeAChangeStayOutOfTheCache();
};

void TestShotTagLibrary::initTestCase()
{
    // Skipping here skips the whole test object, including cacheKeys and hideBlankSendsNothing,
    // which do not use the fixture's address.
    if (api().isEmpty())
        QSKIP("no backend fixture");
}

void TestShotTagLibrary::cacheKeys()
{
    // A key is the project id in lower case without braces, a bar, and the query trimmed and
    // lower-cased. Without a project the part before the bar is empty, so " NIGHT  " gives
    // "|night". Two spellings of one query must meet in one key, or the cache would miss and ask
    // again.
    const QUuid p = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    QCOMPARE(ShotTagLibrary::cacheKey(p, QStringLiteral(" Night ")), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301|night"));
    QCOMPARE(ShotTagLibrary::cacheKey(std::nullopt, QStringLiteral("Night")), QStringLiteral("|night"));
    QCOMPARE(ShotTagLibrary::cacheKey(std::nullopt, QStringLiteral(" NIGHT  ")), ShotTagLibrary::cacheKey(std::nullopt, QStringLiteral("night")));
}

void TestShotTagLibrary::suggestionsAreCached()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("tags-suggest");
    const QUuid pid = a.createRemoteProject();
    Project *p = a.addLocalProject(pid, a.userId());
    Shot *s = a.addLocalShot(p, 1, QStringLiteral("01"));
    // Two tags, so that the query "night" has one to find and one to leave out.
    s->setTags({QStringLiteral("Night shot"), QStringLiteral("夜景")});
    QVERIFY(await(a.sync->push(s, a.store.get())));

    ShotTagLibrary library(a.backend.get());
    const auto tags = await(library.fetchSuggestions(pid, QStringLiteral(" NIGHT ")));
    QVERIFY(tags);
    QCOMPARE(*tags, QStringList{QStringLiteral("Night shot")});
    // The fetch asked for " NIGHT " and the entry is found under "night": the query is normalised
    // before it is used as a key.
    QCOMPARE(library.cachedSuggestions(pid, QStringLiteral("night")), tags);
    // Taken after the first fetch. An unchanged count is what shows that the next answer came from
    // the cache, as equal tags alone would not.
    const int sent = relay.requests.size();
    QCOMPARE(await(library.fetchSuggestions(pid, QStringLiteral("Night"))), tags); // from the cache
    QCOMPARE(relay.requests.size(), sent);

    // Without a project: the user's own recorded tags only.
    library.recordUse({QStringLiteral("Daylight")});
    // recordUse is not awaited, so its write may reach the backend after this line. The expression
    // is evaluated again until it holds, with a new library each time: a library that had once
    // cached a list without "Daylight" would keep repeating it until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            ShotTagLibrary fresh(a.backend.get());
            return await(fresh.fetchSuggestions(std::nullopt, QStringLiteral("day")))
                .value_or(QStringList())
                .contains(QStringLiteral("Daylight"));
        }(),
        5000);
    QVERIFY(await(library.fetchSuggestions(std::nullopt, QStringLiteral("day"))));
    QVERIFY(library.remoteCache().contains(QStringLiteral("|day")));

    // A failed request caches nothing.
    relay.setDown(true);
    // A failure gives nullopt, which differs from an empty list of suggestions. Were it cached,
    // the query would go on finding nothing after the connection came back.
    QCOMPARE(await(library.fetchSuggestions(pid, QStringLiteral("zzz"))), std::nullopt);
    QVERIFY(!library.cachedSuggestions(pid, QStringLiteral("zzz")));
    relay.setDown(false);
}

void TestShotTagLibrary::hiddenTags()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("tags-hide");
    ShotTagLibrary library(a.backend.get());
    QSignalSpy loaded(&library, &ShotTagLibrary::hiddenLoadedChanged);
    // Runs of white space, the ideographic space U+3000 included, become one space and the ends
    // are trimmed: "Night shot". The entry and the request keep that spelling, while hidden()
    // holds the lower-cased key "night shot".
    QVERIFY(await(library.hide(QStringLiteral("  Night \u3000 shot "))));
    QVERIFY(library.hiddenLoaded());
    QVERIFY(library.hidden().contains(QStringLiteral("night shot")));
    QCOMPARE(library.hiddenEntries().size(), 1);
    // The normalised tag is what is sent.
    QVERIFY(relay.sent.contains(R"({"p_tag":"Night shot"})"));
    QCOMPARE(library.hiddenEntries().first().tag, QStringLiteral("Night shot"));
    QVERIFY(library.hiddenEntries().first().hiddenAt);
    // Hiding a tag on a library that has not loaded its list also brings the list in, and the
    // change of the loaded state is signalled once.
    QCOMPARE(loaded.count(), 1);
}

void TestShotTagLibrary::hideBlankSendsNothing()
{
    Client offline(QStringLiteral("http://127.0.0.1:9"));
    ShotTagLibrary library(offline.backend.get());
    // White space alone leaves no tag to hide, so the call answers false and the local set stays
    // as it was.
    QVERIFY(!await(library.hide(QStringLiteral(" \n "))));
    QVERIFY(library.hidden().isEmpty());
}

void TestShotTagLibrary::unhideRemovesTheEntry()
{
    Client a;
    a.signUp("tags-unhide");
    ShotTagLibrary library(a.backend.get());
    QVERIFY(await(library.hide(QStringLiteral("Night"))));
    // An entry whose stored spelling has other white space is the same tag.
    library.setHiddenEntries({{QStringLiteral("two  words"), std::nullopt}, {QStringLiteral("Night"), std::nullopt}});
    library.setHidden({QStringLiteral("two words"), QStringLiteral("night")});
    // A planted entry that shows whether unhide empties the suggestion cache. Lists fetched while
    // a tag was hidden may lack it, so they cannot outlive the change.
    library.setRemoteCacheEntry(QStringLiteral("|x"), {QStringLiteral("x")});
    // This tag was hidden in the library only, not on the backend, and the call still succeeds.
    QVERIFY(await(library.unhide(QStringLiteral("two words"))));
    QCOMPARE(library.hiddenEntries().size(), 1);
    QCOMPARE(library.hidden(), QSet<QString>{QStringLiteral("night")});
    QVERIFY(library.remoteCache().isEmpty());
    QVERIFY(await(library.unhide(QStringLiteral("NIGHT"))));
    QVERIFY(library.hiddenEntries().isEmpty());
    // The forced load takes the backend's list again, so "Night" would reappear here had its
    // removal been local only.
    await(library.loadHidden(true));
    QVERIFY(library.hiddenEntries().isEmpty()); // gone on the backend too
}

void TestShotTagLibrary::recordUseUnhides()
{
    Client a;
    a.signUp("tags-record");
    ShotTagLibrary library(a.backend.get());
    QVERIFY(await(library.hide(QStringLiteral("night"))));
    // The planted entry is the witness for both calls below: blank tags must leave it alone, and a
    // real tag must clear it.
    library.setRemoteCacheEntry(QStringLiteral("|n"), {QStringLiteral("n")});
    library.recordUse({QStringLiteral(" "), QString()});
    QVERIFY(!library.remoteCache().isEmpty()); // blank only: nothing happens
    library.recordUse({QStringLiteral("Night")});
    // Checked without awaiting anything, so the local part of recordUse has to be complete when
    // the call returns.
    QVERIFY(library.hidden().isEmpty());
    QVERIFY(library.hiddenEntries().isEmpty());
    QVERIFY(library.remoteCache().isEmpty());
    // The backend forgets the hiding too.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            ShotTagLibrary fresh(a.backend.get());
            await(fresh.loadHidden());
            // hiddenLoaded is required as well, because a load that failed would also leave the
            // list of entries empty.
            return fresh.hiddenLoaded() && fresh.hiddenEntries().isEmpty();
        }(),
        5000);
}

void TestShotTagLibrary::loadsShareOneRequest()
{
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("tags-share");
    ShotTagLibrary library(a.backend.get());
    // Signing up has already sent requests, so the counts below are differences from this point.
    const int before = relay.requests.size();
    // A task runs up to its first suspension when it is called. The load is therefore already out
    // when hiddenLoading is read, and the second call finds it under way and joins it.
    QCoro::Task<> one = library.loadHidden();
    QVERIFY(library.hiddenLoading());
    QCoro::Task<> two = library.loadHidden();
    await(std::move(one));
    await(std::move(two));
    QVERIFY(library.hiddenLoaded());
    QVERIFY(!library.hiddenLoading());
    QCOMPARE(relay.requests.size() - before, 1);
    await(library.loadHidden()); // loaded: no request
    QCOMPARE(relay.requests.size() - before, 1);
    await(library.loadHidden(true)); // forced: one more
    QCOMPARE(relay.requests.size() - before, 2);
}

void TestShotTagLibrary::resetCancelsWhatIsInFlight()
{
    Client a;
    a.signUp("tags-reset");
    ShotTagLibrary library(a.backend.get());
    QVERIFY(await(library.hide(QStringLiteral("private tag"))));
    library.reset();
    QVERIFY(library.hidden().isEmpty());

    // A load and a fetch that are under way when the account signs out
    // leave nothing behind for the next account.
    QCoro::Task<> load = library.loadHidden(true);
    QCoro::Task<std::optional<QStringList>> fetch = library.fetchSuggestions(std::nullopt, QStringLiteral("private"));
    // The reset falls between asking and answering. Both tasks must still finish, the fetch with
    // nullopt. The backend still lists "private tag", so an answer applied after the reset would
    // show up in hidden().
    library.reset();
    await(std::move(load));
    QCOMPARE(await(std::move(fetch)), std::nullopt);
    QVERIFY(library.hidden().isEmpty());
    QVERIFY(library.hiddenEntries().isEmpty());
    QVERIFY(!library.hiddenLoaded());
    QVERIFY(library.remoteCache().isEmpty());
    QVERIFY(!library.hiddenLoading());
}

// A list of hidden tags asked for before the user used, restored or hid a
// tag answers with the tags as they were: the change made meanwhile stands.
void TestShotTagLibrary::changesWhileALoadIsOutOutliveItsAnswer_data()
{
    // The column "hidden" lists the normalised keys and "entries" the lower-cased spellings, both
    // sorted. They differ in the last row, where markHidden adds the key "rain" but no entry.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("used") << "use" << QStringList{QStringLiteral("day")} << QStringList{QStringLiteral("day")};
    QTest::newRow("restored") << "restore" << QStringList{QStringLiteral("day")} << QStringList{QStringLiteral("day")};
    QTest::newRow("hidden") << "hide" << QStringList{QStringLiteral("day"), QStringLiteral("night"), QStringLiteral("rain")}
                            << QStringList{QStringLiteral("day"), QStringLiteral("night")};
}

void TestShotTagLibrary::changesWhileALoadIsOutOutliveItsAnswer()
{
    QFETCH(QString, change);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, entries);
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("tags-midload");
    ShotTagLibrary library(a.backend.get());
    QVERIFY(await(library.hide(QStringLiteral("Day"))));
    QVERIFY(await(library.hide(QStringLiteral("Night"))));

    // Has to be set before the load is started, or the answer could pass before the relay holds
    // it.
    relay.holdAnswer(QStringLiteral("rpc/get_hidden_shot_tags"));
    QCoro::Task<> load = library.loadHidden(true);
    // Waiting for the answer to arrive at the relay fixes the order: the backend has read its list
    // before the change below. Without the wait it might answer with the new state and the test
    // would prove nothing.
    QTRY_VERIFY(relay.answersArrived() > 0); // the list holds both tags
    if (change == QLatin1String("use"))
        library.recordUse({QStringLiteral("night")});
    else if (change == QLatin1String("restore"))
        QVERIFY(await(library.unhide(QStringLiteral("Night"))));
    else
        library.markHidden(QStringLiteral("Rain"));
    // Holding ends before the kept answer is released, so that the loads further down are not held
    // as well.
    relay.holdAnswer(QString());
    relay.releaseAnswers();
    await(std::move(load));

    QStringList keys = library.hidden().values();
    keys.sort();
    QCOMPARE(keys, hidden);
    QStringList listed;
    for (const ShotTagLibrary::HiddenEntry &e : library.hiddenEntries())
        listed << e.tag.toLower();
    listed.sort();
    QCOMPARE(listed, entries);

    // A list asked for afterwards is taken as it comes.
    if (change != QLatin1String("hide")) {
        // The write behind recordUse may still be on its way, so the load is repeated until the
        // backend's list has shrunk to "day".
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                await(library.loadHidden(true));
                return library.hiddenEntries().size() == 1;
            }(),
            5000);
        QCOMPARE(library.hidden(), QSet<QString>{QStringLiteral("day")});
    } else {
        // markHidden changed the library only. The backend was not told of "rain", so a list asked
        // for later drops it.
        await(library.loadHidden(true));
        QCOMPARE(library.hidden(), (QSet<QString>{QStringLiteral("day"), QStringLiteral("night")}));
    }
}

// Suggestions asked for before the user used a tag or brought a hidden one
// back answer without it; the answer serves its own query but is not kept,
// so later queries find the tag.
void TestShotTagLibrary::suggestionsAskedBeforeAChangeStayOutOfTheCache_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("used") << "use";
    QTest::newRow("restored") << "restore";
}

void TestShotTagLibrary::suggestionsAskedBeforeAChangeStayOutOfTheCache()
{
    QFETCH(QString, change);
    Relay relay{QUrl(api())};
    Client a(relay.url());
    a.signUp("tags-midfetch");
    const QUuid pid = a.createRemoteProject();
    ShotTagLibrary library(a.backend.get());
    const QString tag = QStringLiteral("Nightfall");
    // A failed fetch counts as not suggested, and letter case is ignored in the comparison.
    auto suggestedBy = [&](ShotTagLibrary &l) {
        const std::optional<QStringList> tags = await(l.fetchSuggestions(pid, QStringLiteral("night")));
        return tags && tags->contains(tag, Qt::CaseInsensitive);
    };
    // Whether the backend offers the tag now (asked without a cache).
    auto backendSuggests = [&] {
        ShotTagLibrary fresh(a.backend.get());
        return suggestedBy(fresh);
    };
    // To be restored, the tag must first be known to the backend and then hidden. The wait between
    // the two shows that it was offered before hide took it away. In the "use" case the account
    // has not used the tag yet, so the list lacks it without preparation.
    if (change == QLatin1String("restore")) {
        library.recordUse({tag});
        QTRY_VERIFY_WITH_TIMEOUT(backendSuggests(), 5000);
        QVERIFY(await(library.hide(tag)));
        QVERIFY(!backendSuggests());
    }

    relay.holdAnswer(QStringLiteral("rpc/get_shot_tag_suggestions"));
    QCoro::Task<std::optional<QStringList>> fetch = library.fetchSuggestions(pid, QStringLiteral("night"));
    QTRY_VERIFY(relay.answersArrived() > 0); // the list without the tag
    if (change == QLatin1String("use"))
        library.recordUse({tag});
    else
        QVERIFY(await(library.unhide(tag)));
    relay.holdAnswer(QString());
    relay.releaseAnswers();
    const std::optional<QStringList> old = await(std::move(fetch));
    QVERIFY(old);
    QVERIFY(!old->contains(tag, Qt::CaseInsensitive));
    QCOMPARE(library.cachedSuggestions(pid, QStringLiteral("night")), std::nullopt);
    // The backend must offer the tag before the library asks again. Asked too early, the library
    // would cache another list without it and the last check would fail.
    QTRY_VERIFY_WITH_TIMEOUT(backendSuggests(), 5000);
    QVERIFY(suggestedBy(library));
}

QTEST_GUILESS_MAIN(TestShotTagLibrary)
#include "tst_shottaglibrary.moc"
