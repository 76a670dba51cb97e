// Keyboard-shortcuts card, sync badge and language row: the shortcut table,
// the card's layout and presentation, the badge's state rules, delays,
// popover and "立即同步", and the language picker's writes.

#include "app/MacShortcutsSheet.h"
#include "app/MacSyncStatusView.h"
#include "backend/LanguagePreferences.h"
#include "backend/SyncConnectivity.h"
#include "backend/SyncStatus.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "platform/Localization.h"
#include "platform/NotificationBus.h"
#include "platform/UserDefaults.h"
#include "platform/store/Store.h"
#include "settings/MacLanguageSettingsRow.h"
#include "support/TestSupport.h"
#include "ui/theme/MacButtons.h"
#include "ui/theme/MacDialogChrome.h"
#include "ui/theme/MacPopover.h"
#include "ui/theme/MacSheets.h"
#include "ui/theme/MacTheme.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

using State = MacSyncStatusView::SyncState;

// Builds the path of one image inside the shared output folder. The name is used as it stands, so
// two calls with the same name point at the same file and the later image replaces the earlier
// one.
QString outPath(const QString &name)
{
    return testsupport::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Grabs the widget as it looks now and writes it as a PNG. QVERIFY returns from this helper only:
// a failed write marks the running test as failed, but the caller goes on with its next line.
void save(QWidget *w, const QString &name)
{
    QVERIFY(w->grab().save(outPath(name)));
}

// The search is recursive, so a whole sheet, a single column or a single row can be passed. The
// keycaps come in child order, which is what lets a test ask for the first one.
QList<MacShortcutKeycap *> keycapsOf(QWidget *w)
{
    return w->findChildren<MacShortcutKeycap *>();
}

// Finds the headings by their object name, so renaming "groupTitle" in the card gives an empty
// list here, not a build error. The texts come back in child order and are compared with an
// ordered list.
QStringList groupTitlesIn(QWidget *column)
{
    QStringList out;
    for (QLabel *l : column->findChildren<QLabel *>(QStringLiteral("groupTitle")))
        out << l->text();
    return out;
}

// A row of the card whose title is `title`.
QWidget *rowWithTitle(QWidget *sheet, const QString &title)
{
    // Rows and titles are matched by object name and by the exact text in the current language.
    // The first match wins.
    for (QWidget *row : sheet->findChildren<QWidget *>(QStringLiteral("shortcutRow")))
        if (auto *l = row->findChild<QLabel *>(QStringLiteral("shortcutTitle")); l && l->text() == title)
            return row;
    // Null also when the card is in another language than the title asked for, so callers check
    // the result before they use it.
    return nullptr;
}

} // namespace

// The tests share one temporary folder, removed with this object, so each test or data row that
// opens a store or settings file there picks its own file name. Badge tests build their own
// SyncStatus and SyncConnectivity to stay independent of the process-wide ones. Language and
// appearance are process-wide, and cleanup() puts them back.
class TestAppExtras : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Test mode comes first, so that standard paths asked for by the code below already lead to
    // the test folders and not to the user's own settings.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::shared().setSelection(AppLanguage::Simplified);
        MacTheme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Qt Test runs this after each test function and each data row, also after a failed one. A
    // test can therefore switch the language or appearance and return early without affecting the
    // next one.
    void cleanup()
    {
        LanguagePreferences::shared().setSelection(AppLanguage::Simplified);
        MacTheme::setAppearanceSetting(QStringLiteral("light"));
        auto &s = SyncStatus::shared();
        s.setLastError(std::nullopt);
        s.setLastErrorAt(std::nullopt);
        s.setLastSuccessAt(std::nullopt);
        s.setActiveOperations(0);
        SyncConnectivity::shared().setIsConnected(true);
    }

    // --- shortcut table -----------------------------------------------------

    void shortcutGroups_data()
    {
        // The index is the group's position in the table, so these rows fix the order of the
        // groups as well as their titles and sizes. A shortcut added to or taken from a group
        // needs its count changed here.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("count");
        QTest::newRow("general") << 0 << "通用" << 9;
        QTest::newRow("table") << 1 << "表格" << 6;
        QTest::newRow("card") << 2 << "镜头卡片" << 3;
        QTest::newRow("viewer") << 3 << "全屏看图" << 2;
    }
    void shortcutGroups()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(int, count);
        const auto groups = MacShortcutsSheet::sourceGroups();
        // Checked before at(index): a failed QCOMPARE leaves the test, while at() with an index
        // past the end would abort the whole program in a debug build.
        QCOMPARE(groups.size(), 4);
        QCOMPARE(groups.at(index).title, title);
        QCOMPARE(groups.at(index).items.size(), count);
    }

    void shortcutKeys_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("new") << "新建项目" << QStringList{"Ctrl", "N"};
        QTest::newRow("views") << "切换视图（表格、分镜板等）" << QStringList{"Ctrl", "1\u20135"};
        QTest::newRow("sidebar") << "显示 / 隐藏侧边栏" << QStringList{"Ctrl", "Alt", "S"};
        QTest::newRow("redo") << "重做" << QStringList{"Ctrl", "Shift", "Z"};
        QTest::newRow("add shot") << "加镜头" << QStringList{"Ctrl", "Shift", "N"};
        QTest::newRow("help") << "键盘快捷键" << QStringList{"Ctrl", "/"};
        QTest::newRow("return") << "画面内容里：在下面新建一镜；镜号、时长里：下一镜同一格" << QStringList{"\u21A9"};
        QTest::newRow("card arrows") << "上一个 / 下一个镜头" << QStringList{"\u2191", "\u2193"};
        QTest::newRow("viewer esc") << "关闭" << QStringList{"Esc"};
    }
    // Looks the shortcut up by title across all groups, so moving it to another group does not
    // break this test, but rewording its title does.
    void shortcutKeys()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, keys);
        for (const auto &g : MacShortcutsSheet::sourceGroups())
            for (const auto &i : g.items)
                if (i.title == title) {
                    // On a mismatch QCOMPARE returns from the test function itself, so both
                    // outcomes end the search at the first shortcut with this title.
                    QCOMPARE(i.keys, keys);
                    return;
                }
        // Reached only when no group holds the title. Without it a renamed shortcut would pass
        // with nothing compared.
        QFAIL("no such shortcut");
    }

    void shortcutKeysUseThisPlatform()
    {
        // No Mac modifier glyph remains, in keycaps or in titles.
        for (const auto &g : MacShortcutsSheet::sourceGroups())
            for (const auto &i : g.items) {
                // The three code points are the Command, Control and Shift symbols. The offending
                // key text is printed on failure, as the loop gives no other hint which shortcut
                // it was.
                for (const QString &k : i.keys)
                    QVERIFY2(!k.contains(QChar(0x2318)) && !k.contains(QChar(0x2303)) && !k.contains(QChar(0x21E7)),
                             qPrintable(k));
                QVERIFY(!i.title.contains(QChar(0x21E7)));
            }
    }

    // --- the card -------------------------------------------------------------

    void shortcutsSheetLayout()
    {
        MacShortcutsSheet sheet;
        sheet.adjustSize();
        // heightForWidth() gives -1 for a widget whose height does not depend on its width. The
        // size hint is used then, so that the sheet never gets a negative height.
        sheet.resize(760, sheet.heightForWidth(760) > 0 ? sheet.heightForWidth(760) : sheet.sizeHint().height());
        sheet.show();
        // Lets the pending layout and show events run. The positions and sizes read below are not
        // reliable before that.
        QCoreApplication::processEvents();
        QCOMPARE(sheet.width(), 760);
        QCOMPARE(groupTitlesIn(sheet.leftColumn()), QStringList{"通用"});
        // The extra parentheses keep the commas of the braced list from being read as separators
        // of the macro's arguments. The one-element list above needs none.
        QCOMPARE(groupTitlesIn(sheet.rightColumn()), (QStringList{"表格", "镜头卡片", "全屏看图"}));
        // Columns share the width and start at the same height.
        QVERIFY(qAbs(sheet.leftColumn()->width() - sheet.rightColumn()->width()) <= 1);
        // Both positions are relative to the parent widget, so comparing them as they stand
        // assumes that the two columns have the same parent.
        QCOMPARE(sheet.leftColumn()->y(), sheet.rightColumn()->y());
        QCOMPARE(sheet.leftColumn()->x(), 22);

        for (MacShortcutKeycap *cap : keycapsOf(&sheet)) {
            QCOMPARE(cap->height(), 22);
            // One character gives a square cap: "N" is 22 by 22. Longer texts such as "Ctrl" keep
            // the height of 22 and must be wider than that.
            if (cap->text().size() == 1)
                QCOMPARE(cap->width(), 22);
            else
                QVERIFY2(cap->width() > 22, qPrintable(cap->text()));
        }

        // The long title wraps; its keycap keeps its size at the trailing end,
        // level with the first line.
        QWidget *row = rowWithTitle(&sheet, QStringLiteral("画面内容里：在下面新建一镜；镜号、时长里：下一镜同一格"));
        QVERIFY(row);
        auto *title = row->findChild<QLabel *>(QStringLiteral("shortcutTitle"));
        // The line height is measured from the label's own font, so the wrap check holds whatever
        // font the machine supplies: a title at least two line spacings high has broken into two
        // lines.
        const int line = QFontMetrics(title->font()).lineSpacing();
        QVERIFY2(title->height() >= 2 * line, qPrintable(QString::number(title->height())));
        auto *cap = row->findChild<MacShortcutKeycap *>();
        QCOMPARE(cap->size(), QSize(22, 22));
        // Mapped into the row, because the cap's own position would be relative to whatever
        // container it sits in.
        const QPoint capPos = cap->mapTo(row, QPoint(0, 0));
        // The cap's right edge may miss the row's edge by one pixel. With a row 300 wide, the cap
        // must start at x = 277 or further right.
        QVERIFY(capPos.x() + 22 >= row->width() - 1);
        QVERIFY(capPos.y() < title->y() + line);
        save(&sheet, QStringLiteral("appextras_shortcuts_light"));

        // The sheet that is already open is grabbed again, so the second image shows a live change
        // of appearance and not a newly built card.
        MacTheme::setAppearanceSetting(QStringLiteral("dark"));
        save(&sheet, QStringLiteral("appextras_shortcuts_dark"));
    }

    void shortcutsSheetFollowsLanguage()
    {
        // Set before the sheet is built, so this covers a card created in English, not one that is
        // open while the language changes.
        LanguagePreferences::shared().setSelection(AppLanguage::English);
        MacShortcutsSheet sheet;
        sheet.resize(760, sheet.sizeHint().height());
        sheet.show();
        QCoreApplication::processEvents();
        QCOMPARE(groupTitlesIn(sheet.leftColumn()), QStringList{"General"});
        QVERIFY(rowWithTitle(&sheet, QStringLiteral("Keyboard Shortcuts")));
        QStringList caps;
        for (auto *c : keycapsOf(sheet.leftColumn()))
            caps << c->text();
        QCOMPARE(caps.first(), QStringLiteral("Ctrl"));
        QCOMPARE(sheet.findChild<MacSheetHeader *>()->titleLabel()->text(), QStringLiteral("Keyboard Shortcuts"));
        save(&sheet, QStringLiteral("appextras_shortcuts_en"));
    }

    // Follows the whole path: a notification on the bus makes the installed sheet present its card
    // through the window's presenter, and the card's close button takes it off the stack again.
    void shortcutsSheetPresentedByNotification()
    {
        QWidget window;
        window.resize(1000, 760);
        auto *sheet = installShortcutsSheet(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *presenter = MacSheetPresenter::forWidget(&window);
        QVERIFY(presenter);
        // The empty stack shows that installing the sheet does not present it, so the entry
        // counted below comes from the notification.
        QCOMPARE(presenter->stack().size(), 0);

        NotificationBus::shared().post(QString::fromLatin1(notes::kvShortcuts));
        // Compared without waiting: the bus must deliver the notification and the presenter must
        // stack the card before post() returns.
        QCOMPARE(presenter->stack().size(), 1);
        QVERIFY(sheet->isPresented());
        QVERIFY(presenter->stack().first().dismissOnBackdrop);
        auto *card = qobject_cast<MacShortcutsSheet *>(presenter->stack().first().content.data());
        QVERIFY(card);
        QCoreApplication::processEvents();
        save(&window, QStringLiteral("appextras_shortcuts_in_window"));

        // The header's close button closes it and resets the binding.
        card->findChild<MacSheetHeader *>()->closeButton()->click();
        // Polled, so the card may leave the stack some time after the click. The presented flag is
        // read only once that has happened.
        QTRY_COMPARE(presenter->stack().size(), 0);
        QVERIFY(!sheet->isPresented());

        // Posting again opens it again.
        NotificationBus::shared().post(QString::fromLatin1(notes::kvShortcuts));
        // A presented flag left set by the close would show here, as the second notification would
        // have nothing to change.
        QCOMPARE(presenter->stack().size(), 1);
    }

    // A sheet shown on its own has no presenter that put it up. Its close button must then leave
    // it alone and not hide the widget.
    void closeOutsideSheetDoesNothing()
    {
        MacShortcutsSheet sheet;
        sheet.show();
        sheet.findChild<MacSheetHeader *>()->closeButton()->click();
        QVERIFY(sheet.isVisible());
    }

    // --- sync badge -----------------------------------------------------------

    void badgeStateRules_data()
    {
        // The rows fix the precedence: offline, then failed, then syncing, then pending, else
        // synced. In the second row all conditions hold at once, with 2 operations and 4 changes,
        // and the result is Offline with count 4.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("ops");
        QTest::addColumn<bool>("showSyncing");
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("showPending");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("offline, nothing pending") << false << false << 0 << false << 0 << false << int(State::Offline) << 0;
        QTest::newRow("offline beats failed and syncing") << false << true << 2 << true << 4 << true << int(State::Offline) << 4;
        QTest::newRow("failed beats syncing") << true << true << 1 << true << 0 << false << int(State::Failed) << 0;
        QTest::newRow("syncing after delay") << true << false << 1 << true << 3 << true << int(State::Syncing) << 0;
        // A running operation holds back the pending state even though showPending is set: the 3
        // changes may be on their way already, so the badge stays at Synced until the syncing
        // delay is over.
        QTest::newRow("running, delay not over, changes pending") << true << false << 1 << false << 3 << true << int(State::Synced) << 0;
        QTest::newRow("pending after delay") << true << false << 0 << false << 2 << true << int(State::Pending) << 2;
        QTest::newRow("pending before delay") << true << false << 0 << false << 2 << false << int(State::Synced) << 0;
        QTest::newRow("nothing") << true << false << 0 << false << 0 << false << int(State::Synced) << 0;
    }
    void badgeStateRules()
    {
        QFETCH(bool, connected);
        QFETCH(bool, error);
        QFETCH(int, ops);
        QFETCH(bool, showSyncing);
        QFETCH(int, pending);
        QFETCH(bool, showPending);
        QFETCH(int, kind);
        QFETCH(int, count);
        const State s = MacSyncStatusView::deriveState(connected, error, ops, showSyncing, pending, showPending);
        QCOMPARE(int(s.kind), kind);
        // Only these two states carry a number to display. For the others the count column is just
        // a filler and is not compared.
        if (s.kind == State::Pending || s.kind == State::Offline)
            QCOMPARE(s.count, count);
    }

    void pendingCountOverLiveShots()
    {
        Store store;
        // The call's result is false on success, hence the negation.
        QVERIFY(!openModelStore(store, m_dir.filePath("badge.sqlite")));
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(p);
        // Cleared so that the project itself does not count yet and the first expected total is 0.
        p->setNeedsSync(false);
        QList<Shot *> shots;
        for (int i = 0; i < 4; ++i) {
            shots << new Shot({.order = i});
            shots.last()->setProject(p);
        }
        QCOMPARE(MacSyncStatusView::pendingCount(p), 0);
        shots[0]->setNeedsSync(true);
        QCOMPARE(MacSyncStatusView::pendingCount(p), 1);
        p->setNeedsSync(true);
        shots[1]->setPendingStatusToken(QUuid::createUuid());
        // Three sources add up: shot 0 by its sync flag, the project by its own flag, and shot 1
        // by its status token alone.
        QCOMPARE(MacSyncStatusView::pendingCount(p), 3);
        // A deleted shot no longer counts.
        shots[2]->setNeedsSync(true);
        // Shot 2 was flagged just before, which would make 4. The total must be back at 3 once the
        // shot is removed.
        store.remove(shots[2]);
        QCOMPARE(MacSyncStatusView::pendingCount(p), 3);

        // The badge follows the flags: pending shows after the delay.
        auto *sync = new SyncStatus(this);
        SyncConnectivity connectivity(false);
        MacSyncStatusView badge(p, nullptr, sync, &connectivity);
        // The first value is the wait in milliseconds before "syncing" shows, the second the wait
        // before "pending" shows. Shortening the second to 300 keeps the test quick.
        badge.setDelays(800, 300);
        badge.show();
        // Read right after show(), before the event loop has run, so the delay cannot be over:
        // three changes wait, yet the badge still says Synced.
        QCOMPARE(int(badge.syncState().kind), int(State::Synced));
        QTRY_COMPARE(int(badge.syncState().kind), int(State::Pending));
        QCOMPARE(badge.syncState().count, 3);
        shots[3]->setNeedsSync(true);
        QCOMPARE(badge.syncState().count, 4); // no new wait for 3 -> 4
        p->setNeedsSync(false);
        shots[0]->setNeedsSync(false);
        shots[1]->setPendingStatusToken(std::nullopt);
        shots[3]->setNeedsSync(false);
        // Going back to Synced has no delay: it is compared at once after the last flag is
        // cleared, with no event loop run in between.
        QCOMPARE(int(badge.syncState().kind), int(State::Synced));
        QVERIFY(!badge.showPending());
    }

    void pendingShowsAfterThreeSeconds()
    {
        Store store;
        QVERIFY(!openModelStore(store, m_dir.filePath("delay.sqlite")));
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(p);
        p->setNeedsSync(false);
        auto *shot = new Shot({.order = 0});
        shot->setProject(p);
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        MacSyncStatusView badge(p, nullptr, &sync, &connectivity);
        badge.show();
        QElapsedTimer t;
        // Started before the flag is set, so the measured time covers the whole delay and can only
        // come out longer than it, never shorter.
        t.start();
        shot->setNeedsSync(true);
        QTRY_COMPARE_WITH_TIMEOUT(int(badge.syncState().kind), int(State::Pending), 5000);
        // Uses the badge's default delay, as setDelays() is not called. The limit lies 100 ms
        // under three seconds, because a coarse Qt timer may fire a little early.
        QVERIFY2(t.elapsed() >= 2900, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(badge.syncState().count, 1);
        QCOMPARE(MacSyncStatusView::shortText(badge.syncState()), QStringLiteral("1 处未同步"));
    }

    void syncingOnlyAfterDelay()
    {
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        MacSyncStatusView badge(nullptr, nullptr, &sync, &connectivity);
        badge.show();
        // A short operation (0.5 s) never shows "syncing".
        QSignalSpy redraws(&sync, &SyncStatus::activeOperationsChanged);
        sync.beginOperation();
        bool sawSyncing = false;
        QElapsedTimer t;
        t.start();
        // Samples the state every 20 ms rather than once at the end, so a brief flash of "syncing"
        // is noticed too. The 500 ms stay well below the default wait of 800 ms.
        while (t.elapsed() < 500) {
            QTest::qWait(20);
            sawSyncing |= badge.syncState().kind == State::Syncing;
        }
        sync.endOperation(true);
        QVERIFY(!sawSyncing);
        // Carries the clock to about 1000 ms after the start, past the 800 ms mark. A delay timer
        // that was not stopped when the operation ended would have fired by now and set
        // showSyncing.
        QTest::qWait(500);
        QVERIFY(!badge.showSyncing());
        // A long one shows it from 0.8 s until it ends.
        t.restart();
        sync.beginOperation();
        QTRY_COMPARE(int(badge.syncState().kind), int(State::Syncing));
        // The 20 ms of slack allow for a timer that fires slightly early.
        QVERIFY(t.elapsed() >= 780);
        sync.endOperation(true);
        QCOMPARE(int(badge.syncState().kind), int(State::Synced));
    }

    void badgeLooks_data()
    {
        // The name becomes part of the store's and the images' file names, so it must be unique:
        // that is why the second offline row is called "offline2". An empty short text stands for
        // the round badge without a label.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("ops");
        QTest::addColumn<int>("pendingShots");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("synced") << "synced" << true << false << 0 << 0 << QString() << "已同步到云端"
                                << "这个项目的改动都已保存到云端，其他设备和成员能看到最新内容。";
        QTest::newRow("pending") << "pending" << true << false << 0 << 2 << "2 处未同步" << "2 处改动还没传到云端"
                                 << "2 处改动还没传到云端，会自动重试；也可以立即同步。";
        QTest::newRow("offline") << "offline" << false << false << 0 << 0 << "离线" << "离线：改动会在联网后自动同步"
                                 << "现在没有网络。改动会先保存在本机，联网后自动同步。";
        QTest::newRow("offline with changes") << "offline2" << false << false << 0 << 2 << "离线"
                                              << "离线：2 处改动会在联网后自动同步"
                                              << "现在没有网络。2 处改动已保存在本机，联网后自动同步。";
        // One operation runs here as well, so the row also shows on a real badge that a failure
        // hides "syncing".
        QTest::newRow("failed") << "failed" << true << true << 1 << 0 << "同步失败" << "同步失败"
                                << "推送失败：网络超时";
        QTest::newRow("syncing") << "syncing" << true << false << 1 << 0 << "同步中" << "正在同步…"
                                 << "正在把改动传到云端。";
    }
    void badgeLooks()
    {
        QFETCH(QString, name);
        QFETCH(bool, connected);
        QFETCH(bool, error);
        QFETCH(int, ops);
        QFETCH(int, pendingShots);
        QFETCH(QString, shortText);
        QFETCH(QString, tooltip);
        QFETCH(QString, explanation);

        Store store;
        // One store file for each row, since the rows share the temporary folder and a reopened
        // file would bring the previous row's shots along.
        QVERIFY(!openModelStore(store, m_dir.filePath(name + ".sqlite")));
        auto *p = new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store.insert(p);
        p->setNeedsSync(false);
        for (int i = 0; i < pendingShots; ++i) {
            auto *s = new Shot({.order = i});
            s->setProject(p);
            s->setNeedsSync(true);
        }
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        connectivity.setIsConnected(connected);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Without an error the last success is 30 seconds old and reads as "just now". With one it
        // is 30 + 60 = 90 seconds old, which the popover gives as one minute ago.
        sync.setLastSuccessAt(now.addSecs(-30 - (error ? 60 : 0)));
        if (error) {
            sync.setLastError(QStringLiteral("\u2717 推送失败：网络超时"));
            sync.setLastErrorAt(now);
        }
        sync.setActiveOperations(ops);

        QWidget window;
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(16, 10, 16, 10);
        auto *badge = new MacSyncStatusView(p, &window, &sync, &connectivity);
        // Both delays are cut to 50 ms before the badge is shown, so the pending and syncing rows
        // reach their state quickly.
        badge->setDelays(50, 50);
        row->addStretch(1);
        row->addWidget(badge);
        window.resize(180, 48);
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, MacTheme::card());
        window.setPalette(pal);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waits for the state behind the delay. Everything below describes the settled badge and
        // would fail for the pending and syncing rows if it were read straight after show().
        QTRY_COMPARE(MacSyncStatusView::shortText(badge->syncState()), shortText);
        QCoreApplication::processEvents();

        QCOMPARE(badge->toolTip(), tooltip);
        QCOMPARE(badge->isCapsule(), !shortText.isEmpty());
        if (shortText.isEmpty()) {
            QCOMPARE(badge->size(), QSize(28, 28));
        } else {
            QCOMPARE(badge->height(), 28);
            const int textWidth = QFontMetrics(MacTheme::font(12, QFont::Medium)).horizontalAdvance(shortText);
            // The width must exceed the label's own by at least 23 pixels. It is polled, so the
            // capsule may still be growing when the text is already right.
            QTRY_VERIFY2(badge->width() >= textWidth + 18 + 5, qPrintable(QString::number(badge->width())));
        }
        save(&window, QStringLiteral("appextras_badge_") + name);

        // The detail popover.
        std::unique_ptr<QWidget> detail(badge->makeDetail());
        detail->adjustSize();
        QCOMPARE(detail->width(), 260);
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("detailExplanation"))->text(), explanation);
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("detailLastSync"))->text(),
                 error ? QStringLiteral("上次同步：1分钟前") : QStringLiteral("上次同步：刚刚"));
        // The button must be there exactly when there is a connection: present in the failed and
        // syncing rows too, absent in both offline rows.
        QCOMPARE(detail->findChild<QWidget *>(QStringLiteral("syncNowButton")) != nullptr, connected);
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("detailTitle"))->text(),
                 shortText.isEmpty() ? QStringLiteral("已同步到云端") : shortText);
        QWidget frame;
        auto *v = new QVBoxLayout(&frame);
        v->setContentsMargins(0, 0, 0, 0);
        frame.setAutoFillBackground(true);
        frame.setPalette(pal);
        // Ownership passes to the frame: the layout makes the widget its child, so the smart
        // pointer has to let go or it would be deleted twice.
        v->addWidget(detail.release());
        frame.show();
        QCoreApplication::processEvents();
        save(&frame, QStringLiteral("appextras_badge_detail_") + name);
    }

    void syncNowClearsErrorAndPostsOnce()
    {
        SyncStatus sync;
        SyncConnectivity connectivity(false);
        sync.setLastError(QStringLiteral("boom"));
        sync.setLastErrorAt(QDateTime::currentDateTimeUtc());
        QWidget window;
        window.resize(400, 200);
        auto *badge = new MacSyncStatusView(nullptr, &window, &sync, &connectivity);
        badge->move(300, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A failure shows at once, with no delay to wait for, unlike the pending and syncing
        // states.
        QCOMPARE(int(badge->syncState().kind), int(State::Failed));

        QList<QVariant> objects;
        QObject receiver;
        // Collects the object of each refresh notification, so the test can check both how many
        // were posted and what they carried.
        NotificationBus::shared().subscribe(QString::fromLatin1(notes::kvRefresh), &receiver,
                                            [&](const Notification &n) { objects << n.object; });
        badge->click();
        QVERIFY(badge->isDetailShown());
        // The button is looked up in the popover's panel, which exists only while the detail is
        // open. This has to come after the click on the badge.
        auto *panel = badge->popover()->controller()->panel();
        QVERIFY(panel);
        auto *button = panel->findChild<MacGhostButton *>(QStringLiteral("syncNowButton"));
        QVERIFY(button);
        button->click();
        QTRY_COMPARE(objects.size(), 1);
        QCOMPARE(objects.first().toString(), QStringLiteral("user"));
        // Both the message and its time must be gone. With no changes and no running operation
        // left, that brings the badge from Failed to Synced.
        QVERIFY(!sync.lastError());
        QVERIFY(!sync.lastErrorAt());
        QVERIFY(!badge->isDetailShown());
        QCOMPARE(int(badge->syncState().kind), int(State::Synced));
        // The wait above ends as soon as one notification has arrived. This gives a second one,
        // posted late, the time to show up.
        QTest::qWait(50);
        QCOMPARE(objects.size(), 1);
    }

    void failedExplanation_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Only the cross followed by a space is cut off. The third row, a cross directly before
        // the text, stays as it is.
        QTest::newRow("cross prefix") << "\u2717 推送失败：超时" << "推送失败：超时";
        QTest::newRow("other") << "推送失败：超时" << "推送失败：超时";
        QTest::newRow("cross without space") << "\u2717推送失败" << "\u2717推送失败";
    }
    void failedExplanation()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(MacSyncStatusView::explanation({State::Failed, 0}, stored), shown);
        // Without a stored message the failed state falls back to a general sentence, so the
        // popover is never left without an explanation.
        QCOMPARE(MacSyncStatusView::explanation({State::Failed, 0}, std::nullopt),
                 QStringLiteral("有改动没能传到云端，可以立即同步重试。"));
    }

    void relativeTexts_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<qint64>("ago");
        QTest::addColumn<QString>("text");
        // Plain integers, because the column is declared as int. The test turns them back into the
        // enum.
        const int hans = int(AppLanguage::Simplified), en = int(AppLanguage::English),
                  hant = int(AppLanguage::Traditional);
        QTest::newRow("30 s") << hans << qint64(30) << "刚刚";
        // A negative age puts the moment one hour ahead of now, as happens when two clocks
        // disagree. It must read as "just now" and not as a negative time.
        QTest::newRow("future") << hans << qint64(-3600) << "刚刚";
        QTest::newRow("5 min") << hans << qint64(300) << "5分钟前";
        QTest::newRow("2 h") << hans << qint64(7200) << "2小时前";
        // 61 seconds is just past one minute and also checks the English singular. The next row
        // has the plural.
        QTest::newRow("en 1 min") << en << qint64(61) << "1 minute ago";
        QTest::newRow("en 3 days") << en << qint64(3 * 86400) << "3 days ago";
        QTest::newRow("en just now") << en << qint64(10) << "just now";
        // 15 days are two full weeks and one day; the rest is dropped.
        QTest::newRow("hant 2 weeks") << hant << qint64(15 * 86400) << "2 週前";
    }
    void relativeTexts()
    {
        QFETCH(int, language);
        QFETCH(qint64, ago);
        QFETCH(QString, text);
        LanguagePreferences::shared().setSelection(AppLanguage(language));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The same "now" serves as base and as reference, so the distance is exactly the row's
        // seconds however slowly the test runs.
        QCOMPARE(MacSyncStatusView::relativeText(now.addSecs(-ago), now), text);
    }

    // --- artwork ----------------------------------------------------------------

    void artworkIsCompiledIn()
    {
        const QStringList files{"dawn-crew", "slate", "dolly-track", "blue-hour", "backlot", "gaffer-light",
                                "storyboard", "harbour", "desert-road", "rain-take", "viewfinder", "neon-alley",
                                "first-light", "crane-shot", "snow-field", "red-curtain", "wide-lens", "night-bus",
                                "sea-wall", "magic-hour", "wrap"};
        // The names must match the files in the resource system exactly. The path is part of the
        // failure message, so a missing picture can be told from the others.
        for (const QString &f : files) {
            const QString path = QStringLiteral(":/resources/login-art/login-art-%1.jpg").arg(f);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            // The limit of 61440 bytes applies to the compressed file. The image is then decoded
            // separately, and one that cannot be decoded has size 0 by 0 and fails the size check.
            QVERIFY2(file.size() <= 60 * 1024, qPrintable(path));
            const QImage img(path);
            QCOMPARE(img.size(), QSize(400, 800));
        }
        for (const QString &name : {QStringLiteral("cat-photo"), QStringLiteral("cat-work")}) {
            const QImage img(QStringLiteral(":/resources/images/%1.png").arg(name));
            QVERIFY2(!img.isNull(), qPrintable(name));
            // An alpha channel alone could still be fully opaque, so the corner pixel is checked
            // as well.
            QVERIFY(img.hasAlphaChannel());
            QVERIFY(img.pixelColor(0, 0).alpha() == 0); // transparent background
        }
    }

    // --- language row ---------------------------------------------------------

    void languageRowPickWrites_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("language");
        QTest::newRow("english") << "en" << int(AppLanguage::English);
        QTest::newRow("simplified") << "zh-Hans" << int(AppLanguage::Simplified);
        QTest::newRow("traditional") << "zh-Hant" << int(AppLanguage::Traditional);
        QTest::newRow("system") << "system" << int(AppLanguage::System);
    }
    void languageRowPickWrites()
    {
        QFETCH(QString, raw);
        QFETCH(int, language);
        UserDefaults defaults(m_dir.filePath("lang-" + raw + ".json"));
        // Starts from a language other than the one to be picked, so that the pick is a real
        // change: the "en" row begins with zh-Hans, the other rows begin with "en".
        defaults.setString(QStringLiteral("app.language"), raw == "en" ? "zh-Hans" : "en");
        // Reads the value stored just above, which is why the settings are filled first. These
        // preferences are the test's own and leave the shared ones alone.
        LanguagePreferences prefs(defaults);
        MacLanguageSettingsRow row(false, prefs);
        row.show();
        QCOMPARE(row.picker()->selectedTitle(), raw == "en" ? QStringLiteral("简体中文") : QStringLiteral("English"));
        row.picker()->press();
        QVERIFY(row.picker()->isMenuOpen());
        row.picker()->pick(raw);
        QCOMPARE(int(prefs.selection()), language);
        // The raw code is what gets stored, not the title. It is compared right after the pick, so
        // the write may not be put off.
        QCOMPARE(defaults.stringValue(QStringLiteral("app.language")), std::optional<QString>(raw));
        QTRY_VERIFY(row.picker());
        // The enum value doubles as the position in the options: System is 0 and English is 3.
        // Reordering either of them breaks this lookup. The picker is asked for again after the
        // pick and not kept from before it.
        QCOMPARE(row.picker()->selectedTitle(), MacLanguageSettingsRow::options().at(language).second);
    }

    void languageRowFollowsLanguage()
    {
        // The shared preferences are used here, because the change has to reach the interface
        // texts of the whole program and not only this row.
        auto &prefs = LanguagePreferences::shared();
        prefs.setSelection(AppLanguage::English);
        QWidget page;
        page.resize(560, 80);
        auto *v = new QVBoxLayout(&page);
        auto *row = new MacLanguageSettingsRow(true, prefs);
        v->addWidget(row);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Collects the texts anew at each call, so it stays right if the row replaces its labels
        // and can be polled below. Labels that were hidden on purpose are left out.
        auto titles = [row] {
            QStringList t;
            for (QLabel *l : row->findChildren<QLabel *>())
                if (l->isVisible() || !l->isHidden())
                    t << l->text();
            return t;
        };
        QVERIFY(titles().contains(QStringLiteral("Interface language")));
        QVERIFY(titles().contains(QStringLiteral("Doesn't change project content.")));
        QCOMPARE(MacLanguageSettingsRow::options().at(0).second, QStringLiteral("Follow system"));
        QCOMPARE(row->picker()->selectedTitle(), QStringLiteral("English"));
        // Either way of asking for the width is accepted, a fixed minimum or the size hint.
        QVERIFY(row->picker()->minimumWidth() >= 150 || row->picker()->sizeHint().width() >= 150);
        save(&page, QStringLiteral("appextras_language_row_en"));

        row->picker()->press();
        row->picker()->pick(QStringLiteral("zh-Hans"));
        // Polled, so the row may update its texts after the pick has returned. The checks that
        // follow rely on this wait.
        QTRY_VERIFY(titles().contains(QStringLiteral("界面语言")));
        QVERIFY(titles().contains(QStringLiteral("不改变项目内容。")));
        QCOMPARE(row->picker()->selectedTitle(), QStringLiteral("简体中文"));
        // English keeps its own name while the interface is Chinese, so that a reader can find
        // their language from any setting.
        QCOMPARE(MacLanguageSettingsRow::options().at(3).second, QStringLiteral("English"));
        QCoreApplication::processEvents();
        save(&page, QStringLiteral("appextras_language_row_zh"));

        // The system choice with Traditional Chinese first.
        appLanguage::setPreferredLanguagesOverride(QStringList{"zh-Hant-TW", "en-US"});
        prefs.setSelection(AppLanguage::System);
        QTRY_VERIFY(titles().contains(QStringLiteral("介面語言")));
        QCOMPARE(row->picker()->selectedTitle(), QStringLiteral("跟隨系統"));
        // Cleared here because cleanup() restores the selection but not this override, which would
        // otherwise still steer any later use of the System choice.
        appLanguage::setPreferredLanguagesOverride(std::nullopt);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestAppExtras)
#include "tst_appextras.moc"
