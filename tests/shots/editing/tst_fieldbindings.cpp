/*
 * Each test writes one value through a ShotFieldBinding setter and then compares what can go wrong
 * together: the value left in the shot, the number of onChange calls, the needsSync mark and the
 * commit waiting in ShotUndo. init() builds a new client, sync, store, shot and undo object for
 * each test function and data row, and cleanup() takes them down once running tasks have ended.
 * The tests share m_shot and m_changes, so a test that makes several writes calls settle() between
 * them to start counting from zero. The later tests move a manual clock to time the commit, and
 * delete the shot under a live binding.
 */
#include <QTest>

#include "support/ManualDelays.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "foundation/LanguagePreferences.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ShotFieldBinding.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace shots::editing;
using model::Shot;

// The field bindings of the table's cell editors: change detection, the
// normalised value written, onChange, needsSync and the one scheduled commit
// per shot; duration reading and writing. The backend refuses every
// connection (pushes fail quietly; nothing here waits for them).
class TestFieldBindings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The raw pointers run one way: m_sync gets this client and m_undo gets m_sync. The users are
    // declared after what they use, so default destruction would also end them first.
    std::unique_ptr<backend::client::BackendClient> m_client;
    backend::SyncStatus m_status;
    std::unique_ptr<cloudsync::ShotSync> m_sync;
    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<shots::editing::ShotUndo> m_undo;
    model::Project *m_project = nullptr;
    // Raw pointer to the object inserted in the store. boundPairs() deletes it and sets this to
    // null, which cleanup() checks for.
    Shot *m_shot = nullptr;
    int m_changes = 0;

    // Gives a fresh callable each time, but all of them raise the same m_changes, so writes made
    // through different bindings add up in one count.
    ShotFieldBinding::OnChange counter()
    {
        return [this] { ++m_changes; };
    }
    // Looks the commit up by the shot's remote id, so it needs a living m_shot and can't be asked
    // after the shot is deleted.
    bool scheduled() const { return m_undo->hasScheduledCommit(m_shot->remoteId()); }
    void settle()
    {
        // Forget the scheduled commit and the mark, as after a finished push.
        m_undo->cancelScheduledCommit(m_shot->remoteId());
        m_shot->setNeedsSync(false);
        m_changes = 0;
    }

private slots:
    // The language selection sits in a process-wide instance, so setting it once covers every row
    // and keeps the run independent of the system language.
    void initTestCase()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }
    // QTest calls this before each data row as well as before each plain test, so no row sees a
    // shot, mark or commit left by the row before.
    void init()
    {
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_sync = std::make_unique<cloudsync::ShotSync>(m_client.get(), &m_status);
        // Pushes fail here, and a retry after 1 ms keeps short the time cleanup() may have to wait
        // for running tasks.
        m_sync->setRetryDelay(std::chrono::milliseconds(1));
        // The file is named after the test function, not the row, so the rows of one function
        // reopen the same database and find the objects of earlier rows in it. That does no harm
        // as long as tests look only at m_shot and don't count what is in the store.
        m_store = std::make_unique<store::Store>();
        QVERIFY(!model::openModelStore(
            *m_store, m_dir.filePath(QStringLiteral("%1.sqlite").arg(QTest::currentTestFunction()))));
        m_project = new model::Project(QStringLiteral("P"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
        // The project goes in before the shot that refers to it, and the shot gets its project
        // before it is inserted itself.
        m_store->insert(m_project);
        m_shot = new Shot({.order = 1, .shotNumber = QStringLiteral("01"), .focalLength = QStringLiteral("35mm"),
                           .content = QStringLiteral("画面")});
        m_shot->setProject(m_project);
        m_store->insert(m_shot);
        // A true result means an error here, as with opening the store, hence the negation. Saving
        // now also leaves no setup work pending when the undo object is made.
        QVERIFY(!m_store->save());
        m_undo = std::make_unique<shots::editing::ShotUndo>(m_sync.get());
        m_changes = 0;
    }
    void cleanup()
    {
        if (m_undo) {
            // Cancelling first keeps a commit that is still waiting from starting a new task
            // during the wait below.
            if (m_shot)
                m_undo->cancelScheduledCommit(m_shot->remoteId());
            // Tasks already running can't be cancelled here, so they get up to 20 seconds to end.
            // They have to be over before the objects they work with are destroyed.
            if (m_undo->runningTasks() > 0)
                QTRY_COMPARE_WITH_TIMEOUT(m_undo->runningTasks(), 0, 20000);
        }
        // m_undo goes first because it was given a raw pointer to m_sync, and m_client goes last
        // because m_sync was given a raw pointer to it.
        m_undo.reset();
        m_sync.reset();
        m_store.reset();
        m_client.reset();
    }

    // Plain text fields keep what was typed, spaces included, and have no "no value" state:
    // clearing one stores the empty text. The field is passed as int and cast back in the test.
    void plainText_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QString>("stored");
        QTest::newRow("same content") << int(TextField::Content) << "画面" << false << "画面";
        QTest::newRow("new content, spaces kept") << int(TextField::Content) << " 新 " << true << " 新 ";
        QTest::newRow("empty content stored empty") << int(TextField::Content) << "" << true << "";
        // U+0031 is the digit 1, so this value arrives as the same "01" that init() stored, and
        // the write must leave no trace.
        QTest::newRow("canonically equal text")
            << int(TextField::ShotNumber) << QString::fromUtf8("0\u0031") << false << "01";
        QTest::newRow("framing") << int(TextField::Size) << "中景" << true << "中景";
        QTest::newRow("movement") << int(TextField::Movement) << "推" << true << "推";
    }
    // One flag, "changes", decides three checks, because a write either does everything (callback,
    // mark, commit) or nothing. A binding that set the mark but scheduled no commit would fail
    // here.
    void plainText()
    {
        QFETCH(int, field);
        QFETCH(QString, value);
        QFETCH(bool, changes);
        QFETCH(QString, stored);
        const auto f = TextField(field);
        ShotFieldBinding::setText(value, m_shot, m_store.get(), counter(), f, m_undo.get());
        QCOMPARE(ShotFieldBinding::getText(m_shot, f), stored);
        QCOMPARE(m_changes, changes ? 1 : 0);
        QCOMPARE(m_shot->needsSync(), changes);
        QCOMPARE(scheduled(), changes);
    }

    // The first form has four UTF-16 units and the second five, so a plain QString comparison
    // would call them different. The setter has to compare them as canonically equivalent, or
    // retyping the same word would trigger a push.
    void canonicalEquivalence()
    {
        // "é" precomposed and decomposed are one text.
        m_shot->setContent(QString::fromUtf8("caf\u00e9"));
        ShotFieldBinding::setText(QString::fromUtf8("cafe\u0301"), m_shot, m_store.get(), counter(),
                                  TextField::Content, m_undo.get());
        // Setting the content directly on the shot bypasses the binding, so the count covers only
        // the second write.
        QCOMPARE(m_changes, 0);
        QVERIFY(!scheduled());
    }

    void optionalText_data()
    {
        QTest::addColumn<QString>("before"); // "<none>" for no value
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QString>("after"); // "<none>" for no value
        const QString none = QStringLiteral("<none>");
        QTest::newRow("same value") << "35mm" << "35mm" << false << false << "35mm";
        QTest::newRow("empty clears") << "35mm" << "" << false << true << none;
        // Empty input and a missing value count as equal, so leaving an untouched empty cell
        // schedules nothing.
        QTest::newRow("empty on empty is no change") << none << "" << true << false << none;
        QTest::newRow("blank with trim clears") << "35mm" << " \n\t " << true << true << none;
        QTest::newRow("blank without trim stored") << "35mm" << "  " << false << true << "  ";
        QTest::newRow("trim keeps inner spaces") << none << "  50 mm \n" << true << true << "50 mm";
        // Trimming comes before the comparison: " 35mm " becomes "35mm", which is already stored.
        // The next row has the same kind of input without the trim, and there the leading space
        // makes it a change.
        QTest::newRow("trimmed equal is no change") << "35mm" << " 35mm " << true << false << "35mm";
        QTest::newRow("untrimmed differs") << "35mm" << " 35mm" << false << true << " 35mm";
    }
    void optionalText()
    {
        QFETCH(QString, before);
        QFETCH(QString, value);
        QFETCH(bool, trim);
        QFETCH(bool, changes);
        QFETCH(QString, after);
        // Turns the sentinel back into an absent value. An empty string in a row stays a present,
        // empty value, so the two can't be mixed up in the final comparison.
        const auto opt = [](const QString &s) {
            return s == QLatin1String("<none>") ? std::optional<QString>() : std::optional<QString>(s);
        };
        // All three fields run within one row, and init() doesn't run between them. Without
        // settle() the second field would inherit the count, the mark and the commit of the first.
        for (auto field : {OptionalTextField::FocalLength, OptionalTextField::Dialogue, OptionalTextField::TakeNote}) {
            settle();
            // The starting value is set on the model directly. The rows without a change depend on
            // this leaving needsSync alone, since the mark is checked after the write.
            switch (field) {
            case OptionalTextField::FocalLength: m_shot->setFocalLength(opt(before)); break;
            case OptionalTextField::Dialogue: m_shot->setDialogue(opt(before)); break;
            default: m_shot->setTakeNote(opt(before)); break;
            }
            ShotFieldBinding::setOptionalText(value, m_shot, m_store.get(), counter(), field, trim, m_undo.get());
            QCOMPARE(m_changes, changes ? 1 : 0);
            QCOMPARE(m_shot->needsSync(), changes);
            QCOMPARE(scheduled(), changes);
            // The model's own optional is read, because getOptionalText() turns a missing value
            // into empty text and so can't show whether a field was cleared or stored empty.
            const std::optional<QString> now = field == OptionalTextField::FocalLength ? m_shot->focalLength()
                : field == OptionalTextField::Dialogue                                ? m_shot->dialogue()
                                                                                      : m_shot->takeNote();
            QCOMPARE(now, opt(after));
            QCOMPARE(ShotFieldBinding::getOptionalText(m_shot, field), now.value_or(QString()));
        }
    }

    // Custom values live in one JSON text on the shot, keyed by column id. The steps build on each
    // other: two entries are written, then removed one at a time, so their order matters.
    void customValues()
    {
        const QString a = QStringLiteral("col-a");
        const QString b = QStringLiteral("col-b");
        // Empty into a column without entry: no change.
        ShotFieldBinding::setCustomValue(QString(), m_shot, m_store.get(), counter(), a, m_undo.get());
        QCOMPARE(m_changes, 0);
        QVERIFY(!scheduled());
        // Spaces into a column without entry: a change, but nothing stored.
        ShotFieldBinding::setCustomValue(QStringLiteral("  "), m_shot, m_store.get(), counter(), a, m_undo.get());
        // The change check sees "  " as different from the missing entry, although blank text is
        // then not stored. So the callback, the mark and the commit follow even though the JSON
        // stays empty.
        QCOMPARE(m_changes, 1);
        QVERIFY(m_shot->needsSync());
        QVERIFY(scheduled());
        QCOMPARE(m_shot->customFieldsJSON(), QString());
        settle();
        ShotFieldBinding::setCustomValue(QStringLiteral(" x "), m_shot, m_store.get(), counter(), b, m_undo.get());
        ShotFieldBinding::setCustomValue(QStringLiteral("y"), m_shot, m_store.get(), counter(), a, m_undo.get());
        // Column b was written first, yet "col-a" comes first: the keys are in sorted order,
        // whatever the order of the edits. The value " x " keeps its spaces, since only wholly
        // blank text is treated as empty.
        QCOMPARE(m_shot->customFieldsJSON(), QStringLiteral(R"({"col-a":"y","col-b":" x "})"));
        QCOMPARE(ShotFieldBinding::getCustomValue(m_shot, b), QStringLiteral(" x "));
        QCOMPARE(m_changes, 2);
        settle();
        // A blank value removes the entry; the last one leaves the empty text.
        ShotFieldBinding::setCustomValue(QStringLiteral(" "), m_shot, m_store.get(), counter(), a, m_undo.get());
        QCOMPARE(m_shot->customFieldsJSON(), QStringLiteral(R"({"col-b":" x "})"));
        ShotFieldBinding::setCustomValue(QString(), m_shot, m_store.get(), counter(), b, m_undo.get());
        // With no entry left the text is empty, not "{}", so a shot whose values were removed
        // looks the same as one that never had any.
        QCOMPARE(m_shot->customFieldsJSON(), QString());
        QCOMPARE(ShotFieldBinding::getCustomValue(m_shot, b), QString());
        // Counted from the last settle(): each of the two removals is a change of its own.
        QCOMPARE(m_changes, 2);
    }

    // The list is normalised first and then compared with the stored one. Spaces are trimmed and
    // collapsed, empty tags and repeats in another case go, a tag is cut at 24 characters and the
    // list at ten.
    void tags_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("value");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QStringList>("after");
        // "night" repeats "Night" and is dropped. What remains equals the stored list, so nothing
        // is reported although the input had three entries.
        QTest::newRow("duplicate in another case")
            << QStringList{"Night", "外景"} << QStringList{"Night", "外景", "night"} << false
            << QStringList{"Night", "外景"};
        QTest::newRow("surrounding and inner spaces")
            << QStringList{"a b"} << QStringList{"  a   b "} << false << QStringList{"a b"};
        // The comparison is by position, not as a set: the same two tags in another order are
        // written and pushed.
        QTest::newRow("reordering is a change")
            << QStringList{"a", "b"} << QStringList{"b", "a"} << true << QStringList{"b", "a"};
        QTest::newRow("eleventh tag dropped")
            << QStringList{} << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"} << true
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        QTest::newRow("cut at 24 characters")
            << QStringList{} << QStringList{QString(30, QLatin1Char('x'))} << true
            << QStringList{QString(24, QLatin1Char('x'))};
        QTest::newRow("empty tags dropped") << QStringList{"a"} << QStringList{"", " ", "a"} << false
                                            << QStringList{"a"};
    }
    void tags()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, value);
        QFETCH(bool, changes);
        QFETCH(QStringList, after);
        // Sets the starting list past the binding, so it isn't counted as a change.
        m_shot->setTags(before);
        ShotFieldBinding::setTags(value, m_shot, m_store.get(), counter(), m_undo.get());
        QCOMPARE(m_shot->tags(), after);
        QCOMPARE(ShotFieldBinding::getTags(m_shot), after);
        QCOMPARE(m_changes, changes ? 1 : 0);
        QCOMPARE(scheduled(), changes);
    }

    // Reading yields a kind next to the value. Number and OutOfRange both carry a value, while
    // Unreadable and Empty carry none, so the value alone doesn't tell whether it may be stored.
    void durationParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::addColumn<int>("kind");
        using K = DurationReading::Kind;
        QTest::newRow("12") << "12" << std::optional<double>(12) << int(K::Number);
        // A trailing unit, "秒" or a small "s", is taken off before the number is read, with or
        // without a space before it. A capital "S" isn't a unit, which makes "5S" unreadable
        // further down.
        QTest::newRow("12秒") << QString::fromUtf8("12秒") << std::optional<double>(12) << int(K::Number);
        QTest::newRow("1.5s") << "1.5s" << std::optional<double>(1.5) << int(K::Number);
        QTest::newRow("90 s") << "90 s" << std::optional<double>(90) << int(K::Number);
        QTest::newRow("-3") << "-3" << std::optional<double>(-3) << int(K::Number);
        QTest::newRow("0") << "0" << std::optional<double>(0) << int(K::Number);
        QTest::newRow("tabs and spaces") << "\t 7 \t" << std::optional<double>(7) << int(K::Number);
        // The number grammar is wider than plain decimals: 2e1 reads as 20 and 0x10 as 16.
        QTest::newRow("exponent") << "2e1" << std::optional<double>(20) << int(K::Number);
        QTest::newRow("hexadecimal") << "0x10" << std::optional<double>(16) << int(K::Number);
        // The comma is not taken as a decimal sign and the text isn't read up to it either: "1,5"
        // gives no value rather than 1.
        QTest::newRow("1,5") << "1,5" << std::optional<double>() << int(K::Unreadable);
        QTest::newRow("1:30") << "1:30" << std::optional<double>() << int(K::Unreadable);
        QTest::newRow("5S") << "5S" << std::optional<double>() << int(K::Unreadable);
        QTest::newRow("words") << "abc" << std::optional<double>() << int(K::Unreadable);
        // Only tabs and spaces are skipped at the ends. A line break on either side makes the
        // whole text unreadable, although the number itself is fine.
        QTest::newRow("leading line break") << "\n5" << std::optional<double>() << int(K::Unreadable);
        QTest::newRow("trailing line break") << "5\n" << std::optional<double>() << int(K::Unreadable);
        QTest::newRow("full-width digits") << QString::fromUtf8("１２") << std::optional<double>()
                                           << int(K::Unreadable);
        QTest::newRow("empty") << "" << std::optional<double>() << int(K::Empty);
        QTest::newRow("blank") << "   " << std::optional<double>() << int(K::Empty);
        // Once the unit is taken off nothing is left, so this counts as empty and not as
        // unreadable.
        QTest::newRow("unit only") << QString::fromUtf8("秒") << std::optional<double>() << int(K::Empty);
        QTest::newRow("nan") << "nan" << std::optional<double>(std::numeric_limits<double>::quiet_NaN())
                             << int(K::OutOfRange);
        QTest::newRow("inf") << "inf" << std::optional<double>(std::numeric_limits<double>::infinity())
                             << int(K::OutOfRange);
        QTest::newRow("-infinity")
            << "-infinity" << std::optional<double>(-std::numeric_limits<double>::infinity())
            << int(K::OutOfRange);
        // The number is too large for a double and becomes infinity, so it lands in the same kind
        // as a typed "inf".
        QTest::newRow("1e999") << "1e999" << std::optional<double>(std::numeric_limits<double>::infinity())
                               << int(K::OutOfRange);
    }
    void durationParse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, seconds);
        QFETCH(int, kind);
        const DurationReading r = ShotFieldBinding::readDurationText(text);
        QCOMPARE(int(r.kind), kind);
        const std::optional<double> p = ShotFieldBinding::parseDurationText(text);
        // Comparing presence first makes the dereferences below valid: when p has a value, so has
        // seconds.
        QCOMPARE(p.has_value(), seconds.has_value());
        // NaN is unequal to itself, so it is recognised with isnan() instead of being compared.
        if (p && std::isnan(*seconds))
            QVERIFY(std::isnan(*p));
        else if (p)
            QCOMPARE(*p, *seconds);
    }

    // The kind decides the write: Number stores the value, Empty and Unreadable clear it, and
    // OutOfRange leaves the old value standing. A change is reported only if the stored optional
    // ends up different.
    void durationWrite_data()
    {
        QTest::addColumn<std::optional<double>>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("after");
        QTest::addColumn<bool>("changes");
        const std::optional<double> none;
        QTest::newRow("12秒 on nothing") << none << QString::fromUtf8("12秒") << std::optional<double>(12) << true;
        QTest::newRow("same number") << std::optional<double>(12) << "12" << std::optional<double>(12) << false;
        QTest::newRow("1.5s") << std::optional<double>(12) << "1.5s" << std::optional<double>(1.5) << true;
        // A typing mistake clears the field: with 12 stored, "1,5" leaves no duration, and the
        // clearing is committed like any other edit.
        QTest::newRow("unreadable clears") << std::optional<double>(12) << "1,5" << none << true;
        QTest::newRow("empty clears") << std::optional<double>(3) << "" << none << true;
        QTest::newRow("empty on nothing") << none << " " << none << false;
        QTest::newRow("nan keeps the value") << std::optional<double>(12) << "nan" << std::optional<double>(12)
                                             << false;
        QTest::newRow("inf keeps the value") << std::optional<double>(12) << "inf" << std::optional<double>(12)
                                             << false;
        // 1e400 is beyond the largest double, about 1.8e308, and reads as infinity. That must
        // never reach the model, so 12 stays and nothing is scheduled.
        QTest::newRow("out of range keeps the value")
            << std::optional<double>(12) << "1e400" << std::optional<double>(12) << false;
        QTest::newRow("nan on nothing stores nothing") << none << "nan" << none << false;
    }
    void durationWrite()
    {
        QFETCH(std::optional<double>, before);
        QFETCH(QString, text);
        QFETCH(std::optional<double>, after);
        QFETCH(bool, changes);
        m_shot->setDurationSec(before);
        ShotFieldBinding::setDurationText(text, m_shot, m_store.get(), counter(), m_undo.get());
        QCOMPARE(m_shot->durationSec(), after);
        QCOMPARE(m_changes, changes ? 1 : 0);
        QCOMPARE(scheduled(), changes);
        QCOMPARE(m_shot->needsSync(), changes);
    }

    // Whole numbers show no decimal point, and fractions get the fewest digits that still give the
    // same double, so 0.1 doesn't show its binary rounding.
    void durationFormat_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("12") << 12.0 << "12";
        QTest::newRow("1.5") << 1.5 << "1.5";
        QTest::newRow("0.25") << 0.25 << "0.25";
        QTest::newRow("12.75") << 12.75 << "12.75";
        QTest::newRow("-3") << -3.0 << "-3";
        QTest::newRow("0.1 shortest") << 0.1 << "0.1";
        // 1e20 is above the 64-bit integer limit of about 9.2e18, so a shortcut through an integer
        // type would overflow. The expected text uses an exponent.
        QTest::newRow("beyond 64 bits") << 1e20 << "1e+20";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
    }
    void durationFormat()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ShotFieldBinding::formatDuration(seconds), text);
        // Set on the model directly, because the binding's setter would refuse the inf and nan
        // rows. The getter still has to show such a value if a shot holds one.
        m_shot->setDurationSec(seconds);
        QCOMPARE(ShotFieldBinding::getDurationText(m_shot), text);
        m_shot->setDurationSec(std::nullopt);
        QCOMPARE(ShotFieldBinding::getDurationText(m_shot), QString());
    }

    // A burst of typing ends in one commit 700 ms after the last keystroke
    // (on the delay clock, which the test moves).
    void burstCommitsOnce()
    {
        // Made before the first write, so that the commit delay is started on this clock and no
        // real time has to pass.
        testsupport::ManualDelays delays;
        const TextBinding content = bindText(m_shot, m_store.get(), TextField::Content);
        Q_UNUSED(content)
        m_shot->setUpdatedAt(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        // updatedAtChanged stands for a commit. The old time stamp was set before the spy was
        // attached, so it isn't counted, and any present time differs from it.
        QSignalSpy commits(m_shot, &model::Shot::updatedAtChanged);
        for (const char *v : {"a", "ab", "abc"}) {
            ShotFieldBinding::setText(QString::fromLatin1(v), m_shot, m_store.get(), {}, TextField::Content,
                                      m_undo.get());
            // The keystrokes fall at 0, 100 and 200 ms, and the clock stands at 300 after the last
            // round.
            delays.advance(100);
        }
        QVERIFY(scheduled());
        QCOMPARE(commits.count(), 0);
        // Moves the clock by 700 - 100 - 1 = 599 to 899 ms, one short of the 900 due after the
        // last keystroke at 200. Had later keystrokes not restarted the delay, the commit would
        // have come at 700 and the count would already be 1.
        delays.advance(ShotUndo::commitDelay.count() - 100 - 1);
        QVERIFY(scheduled());
        QCOMPARE(commits.count(), 0);
        delays.advance(1);
        QVERIFY(!scheduled());
        QCOMPARE(commits.count(), 1);
        // The store holds the last value.
        QCOMPARE(m_shot->content(), QStringLiteral("abc"));
    }

    // The bound pairs read and write through the same rules and stop once
    // the shot is gone.
    void boundPairs()
    {
        // Three bindings of different kinds share one counter and one undo object. Each makes one
        // effective write, which gives the three changes checked below.
        TextBinding d = bindDuration(m_shot, m_store.get(), counter(), m_undo.get());
        QCOMPARE(d.get(), QString());
        d.set(QStringLiteral("2.5 s"));
        QCOMPARE(d.get(), QStringLiteral("2.5"));
        TagsBinding t = bindTags(m_shot, m_store.get(), counter(), m_undo.get());
        // The pair goes through the same tag rules as the direct call: "X" repeats "x" in another
        // case, so one tag is left.
        t.set({QStringLiteral("x"), QStringLiteral("X")});
        QCOMPARE(t.get(), QStringList{QStringLiteral("x")});
        TextBinding n = bindOptionalText(m_shot, m_store.get(), OptionalTextField::Note, true, counter(), m_undo.get());
        n.set(QStringLiteral(" 备注 "));
        QCOMPARE(m_shot->note(), std::optional<QString>(QStringLiteral("备注")));
        QCOMPARE(m_changes, 3);
        QVERIFY(scheduled());
        // Must happen while the shot lives, because the commit is found by its remote id, and
        // cleanup() skips the cancelling once m_shot is null.
        m_undo->cancelScheduledCommit(m_shot->remoteId());
        // Once the shot is gone the pair reads nothing and writes nothing.
        TextBinding c = bindText(m_shot, m_store.get(), TextField::Content, counter(), m_undo.get());
        delete m_shot;
        // Keeps cleanup() from reading the remote id of a deleted object.
        m_shot = nullptr;
        QCOMPARE(c.get(), QString());
        // The write must end before the callback as well: the count stays at the 3 reached
        // earlier.
        c.set(QStringLiteral("x"));
        QCOMPARE(m_changes, 3);
    }
};

// The guiless main creates a QCoreApplication only, which is enough here because no widget is
// made. The moc file is included since the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFieldBindings)
#include "tst_fieldbindings.moc"
