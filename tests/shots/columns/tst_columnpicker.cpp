/*
 * Drives the column picker's controller without a window, on top of a real layout controller and a
 * settings file. init() builds settings, layout and picker anew for each test; the picker's edits
 * reach the layout and the settings, and changes to the arrangement are also announced on the
 * notification bus. m_posted collects those announcements, which lets a test tell a committed
 * change from a refused one. Drags are played by calling beginDrag(), the drop methods and
 * performDrop() in turn, with a target id, a row index and a height within the row.
 */
#include <QSignalSpy>
#include <QTest>

#include "shots/columns/ColumnIds.h"
#include "shots/columns/ColumnLayoutController.h"
#include "shots/columns/ColumnPickerController.h"

#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;
using model::ProjectCustomColumn;

namespace {
// A text column with both optional fields empty. The id goes in without a prefix: "a" shows up in
// the picker as custom:a.
ProjectCustomColumn customColumn(const QString &id, const QString &name)
{
    return ProjectCustomColumn{id, name, QStringLiteral("text"), std::nullopt, std::nullopt};
}
// The picker's default order without custom columns. The row indexes in the drop tests count in
// this list: col.size is 2, col.movement 3, col.status 8, col.note 11. The shot number is not in
// it, as it belongs to neither group.
const QStringList kAll{"thumb",           "content",          "col.size",         "col.movement",
                       "col.focalLength", "col.shootingTime", "col.shootingScene", "col.duration",
                       "col.status",      "col.tags",         "col.dialogue",     "col.note",
                       "col.takeNote"};
} // namespace

// Groups, visibility, pins, dragging within a group, the add rows and the
// arrangement's notification, on a layout of one project.
class TestColumnPicker : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared in order of dependence. Members are destroyed in reverse, so the picker goes before
    // the layout it points to, and the layout before the settings it was built on.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ColumnLayoutController> m_layout;
    std::unique_ptr<ColumnPickerController> m_picker;
    QStringList m_posted;
    int m_files = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Subscribed here and not in init(), so one post adds one entry to m_posted however many
        // tests have run before.
        NotificationBus::instance().subscribe(TableArrangement::changedNotification(), this,
                                              [this](const Notification &n) { m_posted << n.object.toString(); });
    }

    void init()
    {
        // The old picker and layout must go first, because assigning m_settings destroys the
        // object they were built on.
        m_picker.reset();
        m_layout.reset();
        // The counter gives each test a file of its own, p1.json, p2.json and so on, so nothing
        // saved by an earlier test is read back.
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("p%1.json").arg(++m_files)));
        m_layout = std::make_unique<ColumnLayoutController>(LayoutStorage{}, *m_settings);
        m_layout->open(QUuid::createUuid(), QUuid::createUuid());
        m_picker = std::make_unique<ColumnPickerController>(m_layout.get());
        // Cleared last, so that anything posted during the set-up does not count in the test.
        m_posted.clear();
    }

    void noPinsMeansOnlyTheShotNumberIsPinned()
    {
        QVERIFY(m_picker->pinnedGroup().isEmpty());
        QCOMPARE(m_picker->otherGroup(), kAll);
        QVERIFY(!m_picker->currentOrder().contains("num"));
        QVERIFY(m_picker->isPinned("num"));
        QCOMPARE(m_picker->title("num"), QStringLiteral("镜号"));
    }

    void pinAndUnpin()
    {
        // Pinning puts a column at the end of the pinned group and unpinning puts it at the start
        // of the others. Either way it lands at the border between the two groups.
        m_picker->togglePin("col.size"); // the third of the other group
        QCOMPARE(m_posted, QStringList{m_layout->projectKey()});
        QCOMPARE(m_picker->pinnedGroup(), QStringList{"col.size"});
        m_picker->togglePin("thumb");
        QCOMPARE(m_picker->pinnedGroup(), (QStringList{"col.size", "thumb"})); // last of the pinned group
        m_picker->togglePin("col.size");
        QCOMPARE(m_picker->pinnedGroup(), QStringList{"thumb"});
        QCOMPARE(m_picker->otherGroup().first(), QStringLiteral("col.size")); // first of the others
        QCOMPARE(m_posted.size(), 3);
        // Stored for this account and taken into the layout.
        QCOMPARE(TableArrangement::load(m_layout->projectKey(), m_layout->accountKey(), *m_settings),
                 m_picker->arrangement());
        QCOMPARE(m_layout->layout().arrangement, m_picker->arrangement());
        // The count stays at 3: toggling the pin of the shot number neither saves nor posts.
        m_picker->togglePin("num");
        QCOMPARE(m_posted.size(), 3);
    }

    void shotNumberIsFixed()
    {
        m_picker->toggleVisible("num");
        QVERIFY(m_picker->isVisible("num"));
        m_picker->beginDrag("num");
        QVERIFY(!m_picker->draggingId());
        m_picker->beginDrag("col.size");
        // The index is -1 because the shot number has no row in either group.
        QVERIFY(!m_picker->dropUpdated("num", -1, 20)); // forbidden over the shot number
        QVERIFY(!m_picker->dropGap());
        QVERIFY(!m_picker->performDrop("num", -1, 20));
        // A refused drop ends the drag as well, so no dragged id is left behind.
        QVERIFY(!m_picker->draggingId());
        QCOMPARE(m_posted.size(), 0);
    }

    void dragStaysInItsGroup()
    {
        m_picker->togglePin("col.note");
        // The pin above has posted already; clearing here makes the later zero speak for the drop
        // alone.
        m_posted.clear();
        m_picker->beginDrag("col.note");
        QVERIFY(!m_picker->validateDrop("col.size"));
        QVERIFY(!m_picker->dropUpdated("col.size", 2, 5));
        QCOMPARE(m_picker->indicator("col.size", 2), ColumnPickerController::Indicator::None);
        QVERIFY(!m_picker->performDrop("col.size", 2, 5));
        QCOMPARE(m_posted.size(), 0);
        QCOMPARE(m_picker->pinnedGroup(), QStringList{"col.note"});
    }

    // The height within the row picks the gap: 5 is in the upper half and gives the row's own
    // index, 20 is in the lower half and gives the next one. With 13 rows the last index is 12, so
    // the gaps are 12 and 13, and only 13 puts the column at the end.
    void dropOnLowerHalfOfLastRowGoesToTheEnd()
    {
        const QStringList other = m_picker->otherGroup();
        const int last = int(other.size()) - 1;
        m_picker->beginDrag("thumb");
        m_picker->dropEntered(other.last(), last, 5);
        QCOMPARE(m_picker->dropGap(), std::optional<int>(last));
        QCOMPARE(m_picker->indicator(other.last(), last), ColumnPickerController::Indicator::Above);
        QVERIFY(m_picker->dropUpdated(other.last(), last, 20));
        QCOMPARE(m_picker->dropGap(), std::optional<int>(last + 1));
        QCOMPARE(m_picker->indicator(other.last(), last), ColumnPickerController::Indicator::Below);
        QVERIFY(m_picker->performDrop(other.last(), last, 20));
        QCOMPARE(m_picker->otherGroup().last(), QStringLiteral("thumb"));
        QVERIFY(!m_picker->draggingId() && !m_picker->dropGap());
    }

    void dropRightAfterItselfChangesNothing()
    {
        const QStringList before = m_picker->otherGroup();
        m_picker->beginDrag("col.movement"); // index 3
        // Gap 4 is counted with the column still in the list. Once it is taken out of index 3,
        // that gap is position 3 again, and the order comes out the same.
        QVERIFY(m_picker->performDrop("col.movement", 3, 20)); // gap 4: right after itself
        QCOMPARE(m_picker->otherGroup(), before);
        QCOMPARE(m_posted.size(), 1); // committed all the same
    }

    void movingBuiltInsRewritesTheOrderText()
    {
        // col.note (index 11) before col.size (index 2).
        m_picker->beginDrag("col.note");
        QVERIFY(m_picker->performDrop("col.size", 2, 3));
        QCOMPARE(m_picker->otherGroup().mid(0, 4), (QStringList{"thumb", "content", "col.note", "col.size"}));
        // The order text holds raw values of built-ins only, so thumb and content do not lead it.
        // It has to be rewritten on a drop, because unpinned built-ins follow the layout's order
        // and col.note would otherwise fall back to its old place.
        QVERIFY(m_layout->layout().orderRaw.startsWith("note,size,movement"));
        // The resolved order agrees with the new built-in order.
        QCOMPARE(m_picker->currentOrder(), m_picker->otherGroup());
    }

    void dragWithoutDropIsClearedByTheNextHover()
    {
        m_picker->beginDrag("col.tags");
        m_picker->dropEntered("col.status", 8, 3);
        QVERIFY(m_picker->dropGap());
        // The current gap is 8, the upper edge of row 8. Row 5 borders on gaps 5 and 6 only, so
        // leaving it must not clear the mark of another row.
        m_picker->dropExited(5); // not this row's gaps: stays
        QVERIFY(m_picker->dropGap());
        m_picker->hoverBegan();
        QVERIFY(!m_picker->dropGap() && !m_picker->draggingId());
    }

    void hidingTheOnlyVisibleColumn()
    {
        m_layout->setColumnsRaw("note");
        m_picker->toggleVisible("col.note");
        // With no column left the text becomes the word none and not an empty string. The word
        // goes away again once a column is shown.
        QCOMPARE(m_layout->layout().columnsRaw, QStringLiteral("none"));
        QVERIFY(!m_picker->isVisible("col.note"));
        m_picker->toggleVisible("col.size");
        m_picker->toggleVisible("col.note");
        QCOMPARE(m_layout->layout().columnsRaw, QStringLiteral("size,note"));
        // An id that names no column changes nothing, so the text cannot pick up unknown names.
        m_picker->toggleVisible("col.bogus");
        QVERIFY(!m_picker->isVisible("col.bogus"));
        QCOMPARE(m_layout->layout().columnsRaw, QStringLiteral("size,note"));
    }

    void switchesAndCustomColumns()
    {
        m_picker->setCustomColumns({customColumn("a", "地点"), customColumn("b", "机位")});
        // mid(13) skips the 13 ids of kAll; new custom columns follow in the order they were
        // given.
        QCOMPARE(m_picker->otherGroup().mid(13), (QStringList{"custom:a", "custom:b"}));
        QCOMPARE(m_picker->title("custom:a"), QStringLiteral("地点"));
        QCOMPARE(m_picker->title("custom:zz"), QStringLiteral("custom:zz"));
        QVERIFY(m_picker->isVisible("custom:a")); // never seen: shown
        m_picker->toggleVisible("custom:a");
        QVERIFY(!m_picker->isVisible("custom:a"));
        // A custom column is recorded as known once it has been switched. custom:b was not
        // touched, so it is not listed.
        QCOMPARE(m_layout->layout().customKnown, QStringList{"custom:a"});
        m_picker->toggleVisible("content");
        // The picture and content columns have flags of their own in the layout and are not part
        // of the visible columns' text.
        QVERIFY(!m_layout->layout().showContent);
        m_picker->toggleVisible("thumb");
        QVERIFY(!m_layout->layout().showThumbnail);
    }

    void addRows()
    {
        QVERIFY(!m_picker->canAddColumns());
        QStringList added;
        m_picker->setOnAddColumn([&](const QString &type) { added << type; });
        QList<ProjectCustomColumn> columns;
        // Nine columns stay one below the limit of ten. addColumn() only calls the callback, so
        // the test adds the tenth itself and hands the list over again; after that the "select"
        // request no longer reaches the callback.
        for (int i = 0; i < 9; ++i)
            columns << customColumn(QString::number(i), QStringLiteral("列%1").arg(i));
        m_picker->setCustomColumns(columns);
        QVERIFY(m_picker->canAddColumns() && !m_picker->isColumnLimitReached());
        m_picker->addColumn("text");
        columns << customColumn("9", "列9");
        m_picker->setCustomColumns(columns);
        QVERIFY(m_picker->isColumnLimitReached());
        m_picker->addColumn("select");
        QCOMPARE(added, QStringList{"text"});
    }

    void notificationsOfOtherProjectsAreIgnored()
    {
        QSignalSpy changed(m_picker.get(), &ColumnPickerController::changed);
        // Account and settings are the picker's own, so only the project key in the notification
        // tells this save apart. The post after it carries a number where a project key is
        // expected, and must be passed over too.
        TableArrangement::save({{"thumb"}, {"thumb"}, {}}, text::uuidLower(QUuid::createUuid()),
                               m_layout->accountKey(), *m_settings);
        NotificationBus::instance().post(TableArrangement::changedNotification(), 7);
        QVERIFY(m_picker->arrangement().isEmpty());
        // The table retitles a column of this project: the picker follows.
        TableArrangement a;
        a.setTitle("画幅", "col.size");
        TableArrangement::save(a, m_layout->projectKey(), m_layout->accountKey(), *m_settings);
        // The save went past the picker, so the new title can only have arrived through the
        // notification.
        QCOMPARE(m_picker->title("col.size"), QStringLiteral("画幅"));
    }
};

QTEST_GUILESS_MAIN(TestColumnPicker)
#include "tst_columnpicker.moc"
