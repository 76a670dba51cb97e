// The settings panel's shared state: search over the pages, Return, the
// sidebar groups, and the passing notice's timers.

#include "settings/SettingsController.h"

#include "foundation/LanguagePreferences.h"
#include "support/ManualDelays.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace settings;
using S = SettingsSection;

// Exercises the controller with no widget involved. Every controller here is a local of one test
// function, so query, page and toast cannot leak into the next row; the language, set once at the
// start, is shared by all tests.
class TestSettingsController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Test mode redirects QStandardPaths away from the user's own directories, so it goes on
        // before the preferences singleton is touched.
        QStandardPaths::setTestModeEnabled(true);
        // The selection is process-wide, and the group titles expected below are Simplified
        // Chinese.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }
    void pagesAndGroups();
    void search_data();
    void search();
    void returnSelectsFirstMatchInDeclarationOrder_data();
    void returnSelectsFirstMatchInDeclarationOrder();
    void toastTimersClearWhateverShows();
};

void TestSettingsController::pagesAndGroups()
{
    QStringList raws;
    for (S s : settingsSection::allCases())
        raws << settingsSection::rawValue(s);
    // This is declaration order, which Return follows; the sidebar has its own order, with
    // security second instead of fourth.
    QCOMPARE(raws, (QStringList{"个人资料", "通用", "外观", "账户与安全", "关于", "标签", "用户反馈"}));
    for (const QString &raw : raws)
        QCOMPARE(settingsSection::rawValue(*settingsSection::fromRawValue(raw)), raw);
    QVERIFY(!settingsSection::fromRawValue(QStringLiteral("设置")));
    // Raw values are matched exactly: a leading space is not trimmed here, although the search
    // query is.
    QVERIFY(!settingsSection::fromRawValue(QStringLiteral(" 通用")));

    SettingsController c(S::About);
    const auto groups = c.visibleGroups();
    // The three groups hold 2 + 3 + 2 entries, so each of the seven sections appears once.
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0].first, QStringLiteral("账户"));
    QCOMPARE(groups[0].second, (QList<S>{S::Profile, S::Security}));
    QCOMPARE(groups[1].second, (QList<S>{S::General, S::Appearance, S::Tags}));
    QCOMPARE(groups[2].first, QStringLiteral("支持"));
    QCOMPARE(groups[2].second, (QList<S>{S::Feedback, S::About}));
}

void TestSettingsController::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<S>>("shown"); // sidebar order
    const QList<S> all{S::Profile, S::Security, S::General, S::Appearance, S::Tags, S::Feedback, S::About};
    QTest::newRow("empty") << QString() << all;
    // Trimming leaves nothing, and an empty query shows every section.
    QTest::newRow("spaces only") << QStringLiteral("   \t") << all;
    QTest::newRow("password keyword") << QStringLiteral("密码") << QList<S>{S::Security};
    QTest::newRow("update keyword") << QStringLiteral("更新") << QList<S>{S::About};
    QTest::newRow("a, any case") << QStringLiteral("a") << QList<S>{S::General, S::Tags};
    QTest::newRow("A-roll") << QStringLiteral("b-ROLL") << QList<S>{S::Tags};
    QTest::newRow("title") << QStringLiteral("反馈") << QList<S>{S::Feedback};
    QTest::newRow("padded") << QStringLiteral("  外观 ") << QList<S>{S::Appearance};
    // Trimming takes spaces and tabs but no line break, so this matches nothing while the padded
    // query above finds its page.
    QTest::newRow("line break is kept") << QStringLiteral("外观\n") << QList<S>{};
    QTest::newRow("nothing") << QStringLiteral("zzz") << QList<S>{};
}

void TestSettingsController::search()
{
    QFETCH(QString, query);
    QFETCH(QList<S>, shown);
    SettingsController c(S::Profile);
    QSignalSpy sectionSpy(&c, &SettingsController::sectionChanged);
    c.setQuery(query);
    // The groups are flattened, so the comparison covers the order across groups but not where one
    // group ends.
    QList<S> rows;
    for (const auto &g : c.visibleGroups())
        rows += g.second;
    QCOMPARE(rows, shown);
    // Typing never moves the page.
    QCOMPARE(c.section(), S::Profile);
    QCOMPARE(sectionSpy.count(), 0);
}

void TestSettingsController::returnSelectsFirstMatchInDeclarationOrder_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<S>("selected");
    QTest::newRow("update") << QStringLiteral("更新") << S::About;
    // "语言" (general) and "密码"… : general comes first in declaration order
    // although security is listed higher in the sidebar.
    QTest::newRow("general before security") << QStringLiteral("言") << S::General;
    // General and tags both match; general is declared earlier and wins.
    QTest::newRow("a") << QStringLiteral("a") << S::General;
    QTest::newRow("no match keeps the page") << QStringLiteral("zzz") << S::Feedback;
}

void TestSettingsController::returnSelectsFirstMatchInDeclarationOrder()
{
    QFETCH(QString, query);
    QFETCH(S, selected);
    // No matching row expects feedback, so starting there tells a real selection from a page left
    // alone.
    SettingsController c(S::Feedback);
    c.setQuery(query);
    c.selectFirstMatch();
    QCOMPARE(c.section(), selected);
    QCOMPARE(c.query(), query);
}

void TestSettingsController::toastTimersClearWhateverShows()
{
    // Declared before the controller so that it is also destroyed after it.
    testsupport::ManualDelays delays;
    SettingsController c(S::Profile);
    QSignalSpy spy(&c, &SettingsController::toastChanged);
    c.showToast(QStringLiteral("一"));
    delays.advance(1000);
    c.showToast(QStringLiteral("二"));
    QCOMPARE(c.toast().value_or(QString()), QStringLiteral("二"));
    QCOMPARE(spy.count(), 2);
    // The first message's timer clears whatever shows then (the second)...
    delays.advance(SettingsController::toastMs - 1001);
    // The clock stands at 1000 + toastMs - 1001 = toastMs - 1, one millisecond before the first
    // timer is due.
    QCOMPARE(c.toast().value_or(QString()), QStringLiteral("二"));
    delays.advance(1);
    QVERIFY(!c.toast());
    QCOMPARE(spy.count(), 3);
    // ...and the second one's finds nothing to clear.
    delays.advance(1000);
    // The clock has now reached toastMs + 1000, when the second timer, started at 1000, is due;
    // clearing an absent toast emits no signal.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(delays.pending(), 0);
}

// The controller needs no GUI, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestSettingsController)
#include "tst_settingscontroller.moc"
