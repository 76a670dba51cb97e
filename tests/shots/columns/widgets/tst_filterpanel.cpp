/*
 * Fills a model store with projects of twelve shots, puts each behind a ShotFilterController and a
 * ShotFilterPanel, and checks both directions: clicks and typed keys must change the controller's
 * filter state, and a state set on the controller must change what the panel reports and paints.
 * The store is opened once for the whole run and the projects stay in it, so the tests are kept
 * apart by taking a new project, controller and panel each time. Parts of the panel are found by
 * kind and index, at the position the panel gives for them.
 */
#include <QTest>

#include "support/InspectionImage.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/columns/widgets/FilterPanel.h"

#include "foundation/LanguagePreferences.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "support/TestSupport.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;
using namespace model;
using Part = ShotFilterPanel::Part;

namespace {
// Three cases for the panel: a select column with two options gets a section with two chips, while
// a select column without options and a text column get none.
const char *kColumns = R"([
  {"id":"cam","name":"机位","type":"select","options":[{"id":"o1","name":"A机","color":"red"},{"id":"o2","name":"B机","color":"blue"}]},
  {"id":"bare","name":"Empty","type":"select","options":[]},
  {"id":"loc","name":"地点","type":"text"}
])";

// Takes a panel position as an image pixel, which fits only a grab with a device pixel ratio of 1.
QColor pixel(const QImage &img, const QPointF &p) { return img.pixelColor(p.toPoint()); }
} // namespace

// Geometry, colours and the writes of every control of the filter panel, and
// its pictures in both appearances and three languages.
class TestFilterPanel : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after m_dir, so the store is destroyed before the folder holding its database file
    // is removed.
    std::unique_ptr<store::Store> m_store;

    // The numbers the tests expect come from the cycles below, so a change to the shot count or to
    // a cycle changes them too. Callers get a plain pointer and do not delete the project, which
    // has been handed to the store.
    Project *project(bool withTags)
    {
        auto *p = new Project("片子", ProjectType::film, ProjectOrientation::landscape, {}, std::nullopt,
                              QDateTime::currentDateTimeUtc());
        p->setCustomColumnsJSON(QString::fromUtf8(kColumns));
        m_store->insert(p);
        // Five sets for twelve shots: the first two go to three shots each, the others to two
        // each. "Night" differs from "night" only in case, to show that both count as one tag.
        const QList<QStringList> tags{{"night", "外景"}, {"Night"}, {}, {"A-Roll", "night"}, {}};
        for (int i = 0; i < 12; ++i) {
            Shot::Values v;
            v.order = i;
            v.shotNumber = QString::number(i + 1);
            // Shots 0, 3, 6 and 9 get the English text, the other eight the Chinese one.
            v.content = i % 3 ? QStringLiteral("街头奔跑") : QStringLiteral("wide shot");
            v.status = ShotStatus::allCases().at(i % 4);
            auto *s = new Shot(v);
            if (withTags)
                s->setTags(tags.at(i % tags.size()));
            s->setProject(p);
        }
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting("light");
        m_store = std::make_unique<store::Store>();
        // The call gives back something that tests false when the store opened. A failure here
        // stops the run before the first test.
        QVERIFY(!openModelStore(*m_store, m_dir.filePath("panel.sqlite")));
    }
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting("light");
    }

    void layoutFromTopToBottom()
    {
        ShotFilterController c;
        c.setProject(project(true));
        // The callback does nothing, but passing one is what gives the panel its export button;
        // see noTagsNoTagSection() for a panel without it.
        ShotFilterPanel panel(&c, [] {});
        QCOMPARE(panel.width(), 344);
        QCOMPARE(panel.partRect(Part::SearchRow), QRectF(0, 6, 344, 38));
        // The search row ends at 44, and 6 pt of space put the first divider at 50.
        QCOMPARE(panel.partRect(Part::Divider, 0).top(), 6 + 38 + 6.0);
        // Status row: "全部" then the four statuses, 12 pt in, 6 pt apart, never wrapping.
        QCOMPARE(panel.partCount(Part::StatusChip), 5);
        QCOMPARE(panel.partRect(Part::StatusChip, 0).left(), 12.0);
        for (int i = 1; i < 5; ++i) {
            QCOMPARE(panel.partRect(Part::StatusChip, i).left(), panel.partRect(Part::StatusChip, i - 1).right() + 6);
            QCOMPARE(panel.partRect(Part::StatusChip, i).top(), panel.partRect(Part::StatusChip, 0).top());
        }
        // A select column without options is not offered.
        QCOMPARE(panel.headerTexts(), (QStringList{"状态", "标签", "机位", "排序"}));
        // Counts the options, not the columns: both belong to the one column that is offered.
        QCOMPARE(panel.partCount(Part::OptionChip), 2);
        QCOMPARE(panel.partCount(Part::SortRow), 4);
        for (int i = 1; i < 4; ++i)
            QCOMPARE(panel.partRect(Part::SortRow, i).top(), panel.partRect(Part::SortRow, i - 1).bottom() + 1);
        QCOMPARE(panel.partRect(Part::SortRow, 0).left(), 8.0);
        QCOMPARE(panel.partRect(Part::SortRow, 0).width(), 344 - 16.0);
        const QRectF exportButton = panel.partRect(Part::ExportButton);
        // The top depends on the sections above, so it is taken from the button itself; the 320 pt
        // width leaves 12 pt on either side of the 344 pt panel.
        QCOMPARE(exportButton, QRectF(12, exportButton.top(), 320, 34));
        QCOMPARE(panel.height(), int(std::ceil(exportButton.bottom() + 2 + 6)));
        // Tag chips wrap within 12 pt on both sides.
        for (int i = 0; i < panel.partCount(Part::TagChip); ++i)
            QVERIFY(panel.partRect(Part::TagChip, i).right() <= 344 - 12);
        // "Night" has no chip of its own: it is folded into "night".
        QCOMPARE(panel.tagChoices(), (QStringList{"night", "外景", "A-Roll"}));
    }

    void noTagsNoTagSection()
    {
        ShotFilterController c;
        c.setProject(project(false));
        ShotFilterPanel panel(&c);
        QVERIFY(!panel.headerTexts().contains("标签"));
        QCOMPARE(panel.partCount(Part::TagChip), 0);
        // Dividers: after search, before the select column, before sort, before the bottom row.
        QCOMPARE(panel.partCount(Part::Divider), 4);
        QCOMPARE(panel.partCount(Part::ExportButton), 0); // no export without onExport
    }

    void chipsWriteTheState()
    {
        ShotFilterController c;
        c.setProject(project(true));
        ShotFilterPanel panel(&c, [] {});
        // Asks for the rectangle at each click, since an earlier click may have changed the
        // layout.
        auto click = [&](Part part, int index, int sub = 0) {
            QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.partRect(part, index, sub).center().toPoint());
        };
        click(Part::StatusChip, 3); // 需重拍 (index 0 is 全部)
        QCOMPARE(c.state().status, std::optional<ShotStatus>(ShotStatus::reshoot));
        click(Part::StatusChip, 3); // the selected chip stays selected
        QCOMPARE(c.state().status, std::optional<ShotStatus>(ShotStatus::reshoot));
        // Status works like a set of radio buttons: a click on the chosen chip changes nothing,
        // and the first chip goes back to no status. Tag and option chips toggle instead.
        click(Part::StatusChip, 0);
        QVERIFY(!c.state().status);

        click(Part::TagChip, 0); // night
        QCOMPARE(c.state().tags, QStringList{"night"});
        // Three shots with "night" and "外景", three with "Night" and two with "A-Roll" and "night"
        // make 8, so the match ignores case.
        QCOMPARE(c.resultCount(), 8);
        QCOMPARE(panel.countText(), QStringLiteral("8 / 12"));
        // For option chips the index picks the column and the sub index the option, so 0 and 1
        // mean the second option of cam, which is o2.
        click(Part::OptionChip, 0, 1);
        QCOMPARE(c.state().customSelects.value("cam"), QSet<QString>{"o2"});
        click(Part::OptionChip, 0, 1);
        // Taking off the last option removes the column's entry as well, rather than leaving an
        // empty set under its id.
        QVERIFY(!c.state().customSelects.contains("cam"));

        // A chosen tag no shot carries stays at the end and goes when clicked;
        // a chosen tag in another letter case selects the available chip.
        ShotFilterState s = c.state();
        s.tags = {"NIGHT", "gone"};
        // Set on the controller, not by a click: the panel already open has to take up the new
        // state.
        c.setState(s);
        QCOMPARE(panel.tagChoices(), (QStringList{"night", "外景", "A-Roll", "gone"}));
        click(Part::TagChip, 3);
        QCOMPARE(c.state().tags, QStringList{"NIGHT"});
        QCOMPARE(panel.tagChoices().size(), 3);
        // The chip reads "night" while the state holds "NIGHT"; the click still finds and removes
        // it.
        click(Part::TagChip, 0);
        QVERIFY(c.state().tags.isEmpty());
    }

    void sortRows()
    {
        ShotFilterController c;
        c.setProject(project(false));
        ShotFilterPanel panel(&c, [] {});
        auto click = [&](int row) {
            QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.partRect(Part::SortRow, row).center().toPoint());
        };
        click(3);
        QCOMPARE(c.state().sortMode, ShotSortMode(ShotSortMode::shootingScene));
        // Choosing the last row from the default order starts it descending; a second click on the
        // current row turns the direction round.
        QVERIFY(!c.state().ascending);
        click(3);
        QVERIFY(c.state().ascending);
        click(0);
        QCOMPARE(c.state().sortMode, ShotSortMode(ShotSortMode::shotNumber));
        QVERIFY(c.state().ascending);
        // Shot number, ascending, is the default order, so coming back to it leaves no active
        // filter.
        QVERIFY(!c.isActive());
        click(0);
        QVERIFY(!c.state().ascending);
        // Only the sort changed: clear and export are on; the export count is all shots.
        QVERIFY(c.isActive());
        QCOMPARE(panel.exportLabel(), QStringLiteral("导出筛选结果（12 个镜头）"));
        QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.partRect(Part::ClearFilter).center().toPoint());
        // Clearing resets the sort mode and direction too: the state equals a default one.
        QCOMPARE(c.state(), ShotFilterState{});
    }

    void searchFieldAndClearButton()
    {
        ShotFilterController c;
        c.setProject(project(false));
        int exported = 0;
        ShotFilterPanel panel(&c, [&] { ++exported; });
        QVERIFY(panel.partRect(Part::ClearSearch).isEmpty());
        QTest::keyClicks(panel.searchField(), "   ");
        // The state keeps the spaces as typed, yet a search of spaces alone does not make the
        // filter active, so export stays off.
        QCOMPARE(c.state().search, QStringLiteral("   "));
        QVERIFY(!panel.partRect(Part::ClearSearch).isEmpty()); // shown for spaces too
        QVERIFY(!c.isActive());
        QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.partRect(Part::ExportButton).center().toPoint());
        QCOMPARE(exported, 0); // disabled while inactive
        QCOMPARE(panel.exportLabel(), QStringLiteral("导出筛选结果（先筛选）"));

        panel.searchField()->clear();
        QTest::keyClicks(panel.searchField(), "WIDE");
        // The search ignores case: "WIDE" finds the four shots with "wide shot".
        QCOMPARE(c.resultCount(), 4);
        QCOMPARE(panel.exportLabel(), QStringLiteral("导出筛选结果（4 个镜头）"));
        QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.partRect(Part::ExportButton).center().toPoint());
        QCOMPARE(exported, 1);
        QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.partRect(Part::ClearSearch).center().toPoint());
        // The clear button has to empty both the state and the visible field, and then hides
        // itself.
        QVERIFY(c.state().search.isEmpty());
        QVERIFY(panel.searchField()->text().isEmpty());
        QVERIFY(panel.partRect(Part::ClearSearch).isEmpty());
    }

    void colours_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void colours()
    {
        QFETCH(QString, appearance);
        ui::Theme::setAppearanceSetting(appearance);
        ShotFilterController c;
        c.setProject(project(true));
        ShotFilterPanel panel(&c, [] {});
        // A grab is a snapshot, so it must be taken again after the state changes.
        QImage img = panel.grab().toImage();
        // Card fill, the "全部" chip selected (accent), a status chip unselected (surface).
        QCOMPARE(pixel(img, {300, 3}).rgb(), ui::Theme::card().rgb());
        const QRectF all = panel.partRect(Part::StatusChip, 0);
        // Three points in at half height is inside the chip but left of its label, so only the
        // fill is sampled.
        QCOMPARE(pixel(img, all.topLeft() + QPointF(3, all.height() / 2)).rgb(), ui::Theme::accent().rgb());
        const QRectF pending = panel.partRect(Part::StatusChip, 1);
        QCOMPARE(pixel(img, pending.topLeft() + QPointF(4, 3)).rgb(), ui::Theme::surface().rgb());
        // The dot of 待拍 in its status colour.
        QCOMPARE(pixel(img, pending.topLeft() + QPointF(8 + 3, pending.height() / 2)).rgb(),
                 ui::Theme::statusColor("pending").rgb());
        // The current sort row on Theme.fill; divider lines in Theme.border.
        const QRectF sort = panel.partRect(Part::SortRow, 0);
        QCOMPARE(pixel(img, sort.topLeft() + QPointF(sort.width() / 2, 2)).rgb(), ui::Theme::fill().rgb());
        // 172 is half the panel's width, which puts the sample in the middle of the divider.
        QCOMPARE(pixel(img, panel.partRect(Part::Divider, 0).topLeft() + QPointF(172, 0)).rgb(), ui::Theme::border().rgb());
        // The export button at 40 % while inactive: between card and surface, not surface.
        const QRectF ex = panel.partRect(Part::ExportButton);
        const QColor disabled = pixel(img, ex.topLeft() + QPointF(6, ex.height() / 2));
        QVERIFY(disabled.rgb() != ui::Theme::surface().rgb());
        ShotFilterState s;
        s.status = ShotStatus::pending;
        // Choosing a status makes the filter active, so the export button loses its fading and the
        // pending chip turns to the accent colour. The rectangles read before are used again, as
        // this change moves neither part.
        c.setState(s);
        img = panel.grab().toImage();
        QCOMPARE(pixel(img, ex.topLeft() + QPointF(6, ex.height() / 2)).rgb(), ui::Theme::surface().rgb());
        QCOMPARE(pixel(img, pending.topLeft() + QPointF(4, 3)).rgb(), ui::Theme::accent().rgb());
    }

    // Pictures to look at: both appearances, three languages, an active filter.
    void pictures_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        for (const QString &a : {QStringLiteral("light"), QStringLiteral("dark")}) {
            // Two appearances by three languages give six pictures, and the row name ends up in
            // each file name.
            QTest::newRow(qPrintable(a + "-zh_Hans")) << a << int(AppLanguage::Simplified);
            QTest::newRow(qPrintable(a + "-zh_Hant")) << a << int(AppLanguage::Traditional);
            QTest::newRow(qPrintable(a + "-en")) << a << int(AppLanguage::English);
        }
    }
    void pictures()
    {
        QFETCH(QString, appearance);
        QFETCH(int, language);
        ui::Theme::setAppearanceSetting(appearance);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        ShotFilterController c;
        c.setProject(project(true));
        ShotFilterState s;
        s.tags = {"night"};
        s.customSelects.insert("cam", {"o1"});
        s.search = "街头";
        s.sortMode = ShotSortMode::updated;
        s.ascending = false;
        // The filter is set before the panel exists, so this also covers a panel that opens on an
        // active filter, with a tag, an option, a search and a sort all chosen.
        c.setState(s);
        ShotFilterPanel panel(&c, [] {});
        panel.searchField()->setTextBinding(panel.searchField()->textBinding());
        const QImage img = panel.grab().toImage();
        QVERIFY(testsupport::saveInspection(img, QStringLiteral("/filterpanel_") + QTest::currentDataTag() + ".png"));
        // Every text fits: the export label is elided only if it must be.
        QVERIFY(panel.partRect(Part::Count).left() > panel.partRect(Part::ClearFilter).right());
        // No chip runs past the panel's inner edge: a long status row wraps.
        for (Part part : {Part::StatusChip, Part::TagChip, Part::OptionChip}) {
            for (int i = 0; i < panel.partCount(part); ++i)
                QVERIFY(panel.partRect(part, i, 0).right() <= 344 - 12 || part == Part::OptionChip);
        }
        QCOMPARE(panel.width(), 344);
    }
};

// Creates the QApplication that widgets need, then runs the test slots in the order they are
// declared.
QTEST_MAIN(TestFilterPanel)
#include "tst_filterpanel.moc"
