/*
 * Tests BatchTagsPanel on shots that live only in memory, with no store behind them. makeShots
 * builds and owns the shots, raw lends their pointers to the panel, and a callback given to the
 * constructor receives the tags to add and to remove when the panel applies. Tests change mode,
 * type into the tag field or toggle chips, then read the panel or what the callback got. The
 * owning vector is declared before the panel and so outlives it.
 */
#include <QTest>

#include "support/InspectionImage.h"
#include "shots/columns/widgets/BatchTagsPanel.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "model/Shot.h"
#include "support/TestSupport.h"
#include "shots/editing/widgets/TagField.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardPaths>

using namespace shots::columns;
using namespace foundation;
using model::Shot;

namespace {
// Makes one shot per inner list, in the same order; an empty inner list gives a shot without tags.
// The caller owns the shots and must keep the vector as long as the pointers from raw are in use.
std::vector<std::unique_ptr<Shot>> makeShots(const QList<QStringList> &tags)
{
    std::vector<std::unique_ptr<Shot>> out;
    for (const QStringList &t : tags) {
        auto s = std::make_unique<Shot>(Shot::Values{});
        s->setTags(t);
        out.push_back(std::move(s));
    }
    return out;
}
// Lends the pointers without passing on ownership. They dangle once the vector is destroyed, so it
// must not be called on a temporary whose result is kept.
QList<Shot *> raw(const std::vector<std::unique_ptr<Shot>> &shots)
{
    QList<Shot *> out;
    for (const auto &s : shots)
        out << s.get();
    return out;
}
} // namespace

// The two modes, what the button hands on, the removal chips and the fixed
// mode area; pictures in both appearances.
class TestBatchTagsPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting("light");
    }
    // Only the appearance is reset here; the test that changes the language puts it back itself.
    void cleanup() { ui::Theme::setAppearanceSetting("light"); }

    void shotsWithoutTags()
    {
        auto shots = makeShots({{}, {}});
        BatchTagsPanel panel(raw(shots), {}, {});
        QCOMPARE(panel.width(), 320);
        QCOMPARE(panel.header()->text(), QStringLiteral("已选 2 个镜头"));
        // No shot has a tag, so there is nothing to offer for removal: the empty line shows and
        // the button is disabled. The panel is not on screen, which is why isHidden() is asked and
        // not isVisible().
        panel.setMode(BatchTagsPanel::Mode::Remove);
        QVERIFY(!panel.emptyLabel()->isHidden());
        QCOMPARE(panel.emptyLabel()->text(), QStringLiteral("所选镜头还没有标签。"));
        QVERIFY(!panel.button()->isEnabled());
        QCOMPARE(panel.button()->text(), QStringLiteral("移除"));
    }

    // A language chosen while the panel shows: its header, switch, field,
    // empty line and button follow.
    void followsTheLanguage()
    {
        // Neither shot has tags, so that Remove mode shows the empty line, whose translation is
        // checked at the end.
        auto shots = makeShots({{}, {}});
        BatchTagsPanel panel(raw(shots), {}, {});
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *segmented = panel.findChild<ui::SettingsSegmented *>();
        QVERIFY(segmented);
        QCOMPARE(segmented->accessibleDescription(), QStringLiteral("添加标签"));
        QCOMPARE(panel.tagField()->input()->placeholderText(), QStringLiteral("添加标签"));

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // Gives queued language updates a chance to run before the texts are compared.
        QCoreApplication::processEvents();
        const auto back = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
        // Proves that an English text exists. Otherwise L() could give back the Chinese key and
        // the comparisons below would pass without any change.
        QVERIFY(L("添加标签") != QStringLiteral("添加标签"));
        QCOMPARE(panel.header()->text(), Ln("已选 %lld 个镜头", qint64(2)));
        QVERIFY(panel.header()->text() != QStringLiteral("已选 2 个镜头"));
        QCOMPARE(segmented->accessibleDescription(), L("添加标签"));
        QCOMPARE(panel.tagField()->input()->placeholderText(), L("添加标签"));
        QCOMPARE(panel.button()->text(), L("添加"));
        // The mode changes after the language, so this covers texts that belong to the mode not
        // shown during the switch.
        panel.setMode(BatchTagsPanel::Mode::Remove);
        QCOMPARE(panel.emptyLabel()->text(), L("所选镜头还没有标签。"));
        QVERIFY(panel.emptyLabel()->text() != QStringLiteral("所选镜头还没有标签。"));
        QCOMPARE(panel.button()->text(), L("移除"));
    }

    void caseVariantsAreOneChip()
    {
        auto shots = makeShots({{"A-Roll", "night"}, {"a-roll"}, {"B"}});
        QStringList adding, removing;
        int calls = 0;
        BatchTagsPanel panel(raw(shots), {}, [&](const QStringList &a, const QStringList &r) {
            adding = a;
            removing = r;
            ++calls;
        });
        // "A-Roll" and "a-roll" become one candidate with the spelling of the first shot. Four
        // tags on three shots thus leave three chips.
        QCOMPARE(panel.candidates(), (QStringList{"A-Roll", "B", "night"}));
        panel.toggleRemoval("B");
        panel.toggleRemoval("A-Roll");
        // The second toggle of "B" takes it out again, which leaves "A-Roll" as the only tag to
        // remove.
        panel.toggleRemoval("B");
        QCOMPARE(panel.removing(), QStringList{"A-Roll"});
        panel.setMode(BatchTagsPanel::Mode::Remove);
        panel.apply();
        QCOMPARE(calls, 1);
        // The callback gets both lists in one call; in Remove mode the one for adding is empty.
        QVERIFY(adding.isEmpty());
        QCOMPARE(removing, QStringList{"A-Roll"});
    }

    void onlyTheShownModeIsHandedOn()
    {
        auto shots = makeShots({{"x", "y"}, {"y"}});
        QList<std::pair<QStringList, QStringList>> applied;
        BatchTagsPanel panel(raw(shots), {"project-tag"}, [&](const QStringList &a, const QStringList &r) {
            applied.append({a, r});
        });
        // Nothing has been typed yet, so there is nothing to add.
        QVERIFY(!panel.button()->isEnabled());
        // Typed into the tag field: split, normalised, in the adding list.
        panel.tagField()->controller()->setQuery(QStringLiteral("a，b、c"));
        panel.tagField()->controller()->submit();
        panel.tagField()->controller()->setQuery(QStringLiteral("  Night   Out"));
        panel.tagField()->controller()->submit();
        // The first text is split at the full-width comma and at the enumeration comma into a, b
        // and c. The second loses its outer spaces, and the run of spaces inside shrinks to one.
        QCOMPARE(panel.adding(), (QStringList{"a", "b", "c", "Night Out"}));
        QVERIFY(panel.button()->isEnabled());
        QCOMPARE(panel.button()->text(), QStringLiteral("添加"));

        panel.setMode(BatchTagsPanel::Mode::Remove);
        QVERIFY(!panel.button()->isEnabled()); // nothing picked to remove
        const QRectF chip = panel.removalChips()->chipRect(0);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Chip 0 is "y", which is on both shots, while "x" is on one. Were it "x", the toggle on
        // the next line would clear it again.
        QTest::mouseClick(panel.removalChips(), Qt::LeftButton, {}, chip.center().toPoint());
        panel.toggleRemoval("x");
        // The list keeps the order of picking, not an alphabetical one.
        QCOMPARE(panel.removing(), (QStringList{"y", "x"}));
        QTest::mouseClick(panel.button(), Qt::LeftButton);
        QCOMPARE(applied.size(), 1);
        QVERIFY(applied.first().first.isEmpty()); // the typed tags are not applied
        QCOMPARE(applied.first().second, (QStringList{"y", "x"}));

        // Both lists survive a switch.
        panel.setMode(BatchTagsPanel::Mode::Add);
        // Four typed tags and two picked ones are still there: applying does not clear them, and
        // neither does changing the mode.
        QCOMPARE(panel.adding().size(), 4);
        QCOMPARE(panel.removing().size(), 2);
    }

    void tagFieldConfiguration()
    {
        auto shots = makeShots({{}});
        BatchTagsPanel panel(raw(shots), {"外景", "Night"}, {});
        const auto &config = panel.tagField()->config();
        QCOMPARE(config.placeholder, QStringLiteral("添加标签"));
        QVERIFY(!config.compact && config.autoFocus && !config.suggestOnFocus && !config.finishAfterAdd);
        // The project tags given to the constructor reach the field unchanged and in the same
        // order.
        QCOMPARE(config.projectTags, (QStringList{"外景", "Night"}));
        QVERIFY(!config.projectId); // the shot has no project
    }

    void emptySelection()
    {
        // With no shots the panel still builds, counts 0 and offers no candidates.
        BatchTagsPanel panel({}, {}, {});
        QCOMPARE(panel.header()->text(), QStringLiteral("已选 0 个镜头"));
        QVERIFY(panel.candidates().isEmpty());
    }

    // A long list scrolls inside the fixed 96 pt area; the rest stays put.
    void longListScrolls()
    {
        // Forty tags on a single shot, far more than the area can hold at once; the other panel
        // has one tag for comparison.
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many << QStringLiteral("标签%1").arg(i);
        auto few = makeShots({{"a"}});
        auto lots = makeShots({many});
        BatchTagsPanel small(raw(few), {}, {});
        BatchTagsPanel big(raw(lots), {}, {});
        small.setMode(BatchTagsPanel::Mode::Remove);
        big.setMode(BatchTagsPanel::Mode::Remove);
        small.adjustSize();
        big.adjustSize();
        QCOMPARE(small.modeArea()->height(), 96);
        QCOMPARE(big.modeArea()->height(), 96);
        // Equal heights and button positions show that the number of chips does not push the rest
        // of the panel around.
        QCOMPARE(big.height(), small.height());
        QCOMPARE(big.button()->geometry(), small.button()->geometry());
        // Makes sure the chips really need more than 96 at this width. If they fitted, the equal
        // sizes above would prove nothing about scrolling.
        QVERIFY(big.removalChips()->heightForWidth(big.removalChips()->width()) > 96);
    }

    void chipColours()
    {
        auto shots = makeShots({{"a", "b"}});
        BatchTagsPanel panel(raw(shots), {}, {});
        panel.setMode(BatchTagsPanel::Mode::Remove);
        // Picks only the second chip, so one image holds both states.
        panel.toggleRemoval("b");
        panel.adjustSize();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        TagChipFlow *chips = panel.removalChips();
        const QImage img = chips->grab().toImage();
        QCOMPARE(chips->chipRect(0).height(), 24.0);
        // The point is 4 in from the chip's left edge and 12 down, half of its height of 24, where
        // the fill shows. The chip that is not picked has the surface colour, the picked one the
        // accent.
        QCOMPARE(img.pixelColor((chips->chipRect(0).topLeft() + QPointF(4, 12)).toPoint()).rgb(),
                 ui::Theme::surface().rgb());
        QCOMPARE(img.pixelColor((chips->chipRect(1).topLeft() + QPointF(4, 12)).toPoint()).rgb(),
                 ui::Theme::accent().rgb());
        // Neighbouring chips in a row are 6 apart.
        QCOMPARE(chips->chipRect(1).left(), chips->chipRect(0).right() + 6);
    }

    void pictures_data()
    {
        // Two appearances times two modes give four rows. The mode travels as an int, 0 for adding
        // and 1 for removing, and is cast back in pictures().
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("mode");
        for (const QString &a : {QStringLiteral("light"), QStringLiteral("dark")}) {
            QTest::newRow(qPrintable(a + "-add")) << a << 0;
            QTest::newRow(qPrintable(a + "-remove")) << a << 1;
        }
    }
    void pictures()
    {
        QFETCH(QString, appearance);
        QFETCH(int, mode);
        ui::Theme::setAppearanceSetting(appearance);
        auto shots = makeShots({{"night", "外景", "A-Roll"}, {"night", "drone"}, {"主角"}});
        BatchTagsPanel panel(raw(shots), {"night", "外景", "A-Roll", "drone", "主角", "interior"}, {});
        panel.tagField()->setTags({"雨夜"});
        // Both modes get content before one is chosen, a typed tag for adding and a picked chip
        // for removing, so neither picture comes out bare.
        panel.toggleRemoval("night");
        panel.setMode(BatchTagsPanel::Mode(mode));
        panel.adjustSize();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(testsupport::saveInspection(panel.grab().toImage(), QStringLiteral("/batchtags_") + QTest::currentDataTag()
                                            + ".png"));
        // The fixed height must hold in both modes, with chips or with the tag field inside.
        QCOMPARE(panel.modeArea()->height(), 96);
    }
};

QTEST_MAIN(TestBatchTagsPanel)
#include "tst_batchtagspanel.moc"
