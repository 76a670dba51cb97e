/*
 * Most tests here drive real widgets with key and mouse events and compare the result with
 * worked-out sizes, tag lists and colours; the layout and menu size rules are also called as plain
 * functions. In the tag field, typed text becomes the controller's query, the query fills the rows
 * of a menu model, and picking a row or leaving the input turns text into a tag. One tag library
 * serves the whole run, so cleanup() resets it together with the appearance and the language,
 * which are global too. Checks that depend on focus, opening panels or a refused request poll for
 * the result, because it comes in a later turn of the event loop.
 */
#include <QAccessible>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "support/InspectionImage.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotTagLibrary.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "shots/editing/widgets/ReferenceImagePicker.h"
#include "shots/editing/widgets/TagChips.h"
#include "shots/editing/widgets/TagField.h"
#include "shots/editing/widgets/TagLibrarySection.h"
#include "shots/editing/widgets/WindowUndo.h"
#include "support/TestSupport.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QAction>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace shots::editing;

// Flow layout, chips, the tag field with its list, the hidden-tags section
// and the window's undo keys; pictures in both appearances and the three
// languages.
class TestTagWidgets : public QObject
{
    Q_OBJECT

    std::unique_ptr<backend::client::BackendClient> m_client;
    // Made once and handed to the widgets as a raw pointer, so it outlives each test's widgets.
    // Declared after m_client, it is also destroyed before the client it was given.
    std::unique_ptr<cloudsync::ShotTagLibrary> m_library;

    // Typing any text, CJK included (keyClicks takes ASCII only).
    static void type(QWidget *w, const QString &text)
    {
        // Sends one key event per UTF-16 unit, with the character as the event's text. A character
        // outside the basic plane would arrive as two separate halves, so keep to characters of
        // one unit.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // A bare braced list can't stand to the right of << in a data row. This gives it the exact
    // type of the column.
    static QList<QSizeF> sizes(std::initializer_list<QSizeF> l) { return QList<QSizeF>(l); }

    // The row's tag goes into the file name, so the pictures of one test in different appearances
    // and languages don't overwrite each other.
    void save(QWidget *w, const QString &name)
    {
        testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + u'-' + QString::fromLatin1(QTest::currentDataTag())
                       + QStringLiteral(".png"));
    }

private slots:
    void initTestCase()
    {
        // Comes before the settings path is asked for, because test mode changes the locations
        // that QStandardPaths returns. Removing the file then starts the run without settings
        // saved by an earlier one.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(foundation::Settings::defaultFilePath());
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_library = std::make_unique<cloudsync::ShotTagLibrary>(m_client.get());
    }
    // QTest runs this even when a check has failed and left the test early, so the global state is
    // restored here and not at the end of each test.
    void cleanup()
    {
        ui::Theme::setAppearanceSetting(QStringLiteral("system"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        m_library->reset();
    }

    // Children fill a line from the left with 4 between them, and lines are 4 apart. With a
    // proposed width the result takes that full width and only the height depends on the children;
    // without one everything stands on one line.
    void flowMeasure_data()
    {
        QTest::addColumn<QList<QSizeF>>("children");
        QTest::addColumn<qreal>("proposed"); // < 0: none
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("no children, width 100") << QList<QSizeF>{} << 100.0 << QSizeF(100, 0);
        QTest::newRow("no children, no width") << QList<QSizeF>{} << -1.0 << QSizeF(0, 0);
        QTest::newRow("one line without a width")
            << sizes({{60, 20}, {30, 20}, {20, 20}}) << -1.0 << QSizeF(60 + 4 + 30 + 4 + 20, 20);
        // 60 + 4 + 30 = 94 fits in 100, but another 4 + 20 makes 118, so the third child starts a
        // new line. Two lines of 20 and the gap give 44.
        QTest::newRow("wraps the third") << sizes({{60, 20}, {30, 20}, {20, 20}}) << 100.0 << QSizeF(100, 44);
        // 150 can't fit on any line, so it gets one to itself: 20 + 4 + 18 = 42. The reported
        // width stays at the proposed 100.
        QTest::newRow("too wide stands alone") << sizes({{20, 20}, {150, 18}}) << 100.0 << QSizeF(100, 42);
        // The first line holds the two narrow children and is as high as the taller one, so the
        // total is 30 + 4 + 20 = 54.
        QTest::newRow("taller child sets the line") << sizes({{10, 20}, {10, 30}, {90, 20}}) << 100.0
                                                    << QSizeF(100, 54);
    }
    void flowMeasure()
    {
        QFETCH(QList<QSizeF>, children);
        QFETCH(qreal, proposed);
        QFETCH(QSizeF, size);
        QCOMPARE(FlowLayout::measure(children, proposed < 0 ? std::nullopt : std::optional<qreal>(proposed), 4, 4), size);
    }

    // Frames are in the coordinates of the given bounds, so each position includes the origin (10,
    // 5).
    void flowPlace()
    {
        const auto frames = FlowLayout::place(sizes({{60, 20}, {30, 20}, {20, 20}, {150, 20}}), QRectF(10, 5, 100, 200), 4, 4);
        QCOMPARE(frames.at(0), QRectF(10, 5, 60, 20));
        QCOMPARE(frames.at(1), QRectF(74, 5, 30, 20)); // ends at 94 inside the bounds
        // Beside the second child it would start at 108 and end at 128, past the right edge at
        // 110. It goes back to x = 10 on the next line, at 5 + 20 + 4 = 29.
        QCOMPARE(frames.at(2), QRectF(10, 29, 20, 20));
        QCOMPARE(frames.at(3), QRectF(10, 53, 100, 20)); // proposed exactly the bounds' width
    }

    // With more tags than the maximum, the rest is summed up in one last chip: six tags and a
    // maximum of 4 give "+2". A maximum of 0 leaves only that chip, and one above the count adds
    // none.
    void chips_data()
    {
        QTest::addColumn<int>("max"); // -1: none
        QTest::addColumn<QStringList>("titles");
        const QStringList six{"a", "b", "c", "d", "e", "f"};
        QTest::newRow("max 4") << 4 << QStringList{"a", "b", "c", "d", "+2"};
        QTest::newRow("max 0") << 0 << QStringList{"+6"};
        QTest::newRow("no max") << -1 << six;
        QTest::newRow("max above the count") << 9 << six;
    }
    void chips()
    {
        QFETCH(int, max);
        QFETCH(QStringList, titles);
        TagChips chips;
        chips.setTags({"a", "b", "c", "d", "e", "f"}, max < 0 ? std::nullopt : std::optional<int>(max));
        QStringList got;
        for (TagChip *c : chips.chips())
            got << c->title();
        QCOMPARE(got, titles);
        // The sum chip is told apart by its leading plus sign. It is the one that has to look
        // muted; in the rows without it, the last chip is a normal tag.
        const bool overflow = titles.last().startsWith(u'+');
        QCOMPARE(chips.chips().last()->isMuted(), overflow);
        // Setting a new list replaces the old chips, the sum chip included, so an empty list must
        // leave nothing behind.
        chips.setTags({});
        QVERIFY(chips.chips().isEmpty());
    }

    void chipPaddingAndRemove()
    {
        // An empty callback means the chip can't be removed: it has no button, and the space after
        // the text is 7, as before it.
        TagChip plain(QStringLiteral("夜景"), false, {});
        QVERIFY(!plain.removeButton());
        QCOMPARE(plain.trailing(), 7.0);
        // The expected width is measured with the same font as the chip's and rounded up. The
        // checks allow a difference of 1 for rounding.
        const int text = int(std::ceil(QFontMetricsF(ui::Theme::font(12, QFont::Medium)).horizontalAdvance(QStringLiteral("夜景"))));
        QVERIFY(qAbs(plain.sizeHint().width() - (7 + text + 7)) <= 1);
        QCOMPARE(plain.sizeHint().height(), 20);
        int removed = 0;
        TagChip chip(QStringLiteral("夜景"), false, [&] { ++removed; });
        chip.resize(chip.sizeHint());
        chip.show();
        QCOMPARE(chip.trailing(), 3.0);
        // From left to right: 7 of padding, the text, a gap of 2, the button of 14 and 3 after it.
        // The padding at the end is smaller than in a plain chip because the button has room of
        // its own.
        QVERIFY(qAbs(chip.sizeHint().width() - (7 + text + 2 + 14 + 3)) <= 1);
        // The button sits 3 from the right edge, and 3 from the top centres its 14 in the height
        // of 20.
        QCOMPARE(chip.removeButton()->geometry(), QRect(chip.width() - 3 - 14, 3, 14, 14));
        QCOMPARE(chip.removeButton()->toolTip(), QStringLiteral("移除标签 夜景"));
        chip.removeButton()->click();
        QCOMPARE(removed, 1);
    }

    void fieldKeysAndList()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        TagField::Config config;
        config.placeholder = QStringLiteral("添加标签");
        config.autoFocus = true;
        // "Food" and "Football" match the "foo" typed below and "Bar" doesn't. Together with the
        // row that adds the typed text itself, that makes three rows.
        config.projectTags = {"Food", "Football", "Bar"};
        auto *field = new TagField({}, config, m_library.get());
        layout->addWidget(field);
        host.resize(400, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(field->input()->hasFocus()); // autoFocus, on the next turn
        QCOMPARE(field->input()->placeholderText(), QStringLiteral("添加标签"));
        // The empty field has a wide input with room for the placeholder. Once there is a tag, the
        // width drops to 72, as checked after the pick.
        QCOMPARE(field->input()->width(), 120);
        QCOMPARE(field->borderColor(), ui::Theme::accent(0.55));

        QTest::keyClicks(field->input(), QStringLiteral("foo"));
        // The panel opens in a later turn of the event loop, so its existence is awaited before
        // its pointer is taken.
        QTRY_VERIFY(field->openMenu());
        TagMenu *menu = field->openMenu();
        QCOMPARE(field->controller()->menu()->items().size(), 3);
        // 3 rows: 98 pt high; the field is 400 wide, the panel 260.
        QCOMPARE(field->menuHandle()->visibleFrame().size(), QSizeF(260, 98));
        QTest::keyClick(field->input(), Qt::Key_Down);
        QTest::keyClick(field->input(), Qt::Key_Down);
        QTest::keyClick(field->input(), Qt::Key_Down); // stops at the last row
        QCOMPARE(field->controller()->menu()->active(), 2);
        QVERIFY(menu->list()->hideRect(2).isEmpty()); // the add row has no hide button
        // One step up from the last row is row 1, "Football". It is an existing tag and now the
        // active one, so it has a hide button, and Return picks it.
        QTest::keyClick(field->input(), Qt::Key_Up);
        QVERIFY(!menu->list()->hideRect(1).isEmpty());
        QTest::keyClick(field->input(), Qt::Key_Return);
        QCOMPARE(field->tags(), QStringList{QStringLiteral("Football")});
        QCOMPARE(field->input()->width(), 72);
        QVERIFY(field->input()->text().isEmpty());

        // Delete in an empty input removes the last chip; Escape drops typed text.
        QTest::keyClick(field->input(), Qt::Key_Backspace);
        QVERIFY(field->tags().isEmpty());
        QTRY_VERIFY(field->input()->hasFocus());
        QTest::keyClicks(field->input(), QStringLiteral("abc"));
        // Escape ends the editing without adding the text, unlike losing the focus by other means,
        // which adds it in the next part.
        QTest::keyClick(field->input(), Qt::Key_Escape);
        QVERIFY(field->tags().isEmpty());
        QVERIFY(field->input()->text().isEmpty());
        QVERIFY(!field->input()->hasFocus());

        // Leaving the field adds the pending text.
        QSignalSpy ended(field, &TagField::editingEnded);
        // The Escape above took the focus away, and leaving the field can only be tested after it
        // has been entered again.
        field->input()->setFocus();
        QTRY_VERIFY(field->input()->hasFocus());
        // Needs type() for the characters. The outer spaces go and the inner three become one, so
        // the tag is "远 景".
        type(field->input(), QStringLiteral("  远   景 "));
        field->input()->clearFocus();
        QTRY_COMPARE(field->tags(), QStringList{QStringLiteral("远 景")});
        QVERIFY(ended.count() >= 1);

        // Ten tags: no input; removing a chip brings it back.
        field->setTags({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
        // isHidden() reads the widget's own flag and not whether it is on screen. At the limit of
        // ten the input goes away; removing one chip leaves nine and room for another.
        QVERIFY(field->input()->isHidden());
        field->chips().first()->removeButton()->click();
        QVERIFY(!field->input()->isHidden());
    }

    // The list is driven without a field here: both callbacks only record their tag, so a click
    // that set off the wrong one, or both, would show up in the lists.
    void hideButtonAndPicking()
    {
        TagMenuModel model;
        model.setItems({{"Food", false}, {"Bar", false}, {"foo", true}});
        QStringList picked, hidden;
        TagMenuList list(&model, [&](QString t, bool) { picked << t; }, [&](QString t) { hidden << t; });
        list.resize(220, int(TagMenuList::contentHeight(3)));
        // A row is 28 high, rows are 2 apart, and 5 is added at the top and the bottom: 5 + 364 +
        // 24 + 5 = 398 for thirteen rows.
        QCOMPARE(TagMenuList::contentHeight(13), 5 + 13 * 28 + 12 * 2 + 5.0);
        list.show();
        // Pointer over row 1: it is highlighted and carries the hide button.
        QTest::mouseMove(&list, list.rowRect(1).center().toPoint());
        // Pointer and keyboard share one highlight, kept in the model, so hovering moves the same
        // active row that the arrow keys move.
        QCOMPARE(model.active(), 1);
        // Only the active row offers the hide area. The others return an empty rectangle, and row
        // 0 lost its claim when the pointer reached row 1.
        QVERIFY(list.hideRect(0).isEmpty());
        const QPoint hide = list.hideRect(1).center().toPoint();
        // The rectangle was taken while row 1 was active and stays valid, because moving within
        // that row doesn't change the active row.
        QTest::mouseMove(&list, hide);
        QCOMPARE(list.hoverX(), std::optional<QString>(QStringLiteral("Bar")));
        // Assistive tools read and press it as a button "不再推荐 Bar".
        QVERIFY(list.hideButton()->isVisible());
        QCOMPARE(list.hideButton()->geometry(), list.hideRect(1).toRect());
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(list.hideButton());
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("不再推荐 Bar"));
        QVERIFY(button->actionInterface());
        // (A pressed button animates its click: clicked() follows shortly.)
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(hidden, QStringList{QStringLiteral("Bar")});
        // Emptied so that the mouse click below has to record "Bar" by itself, without help from
        // the press through the accessible button.
        hidden.clear();
        QTest::mouseClick(&list, Qt::LeftButton, {}, hide);
        QCOMPARE(hidden, QStringList{QStringLiteral("Bar")});
        QVERIFY(picked.isEmpty()); // the hide click does not pick
        QTest::mouseClick(&list, Qt::LeftButton, {}, list.rowRect(2).center().toPoint());
        QCOMPARE(picked, QStringList{QStringLiteral("foo")});
        // Without onHide there is no hide button at all.
        TagMenuList bare(&model, [](QString, bool) {}, {});
        bare.resize(220, 100);
        // Row 0 is made active on purpose: an inactive row has an empty rectangle anyway, and only
        // an active one shows that the missing callback is the reason.
        model.setActive(0);
        QVERIFY(bare.hideRect(0).isEmpty());

        // Thirteen rows in a 260-pt panel scroll without visible scroll bars.
        QList<TagMenuModel::Item> many;
        for (int i = 0; i < 13; ++i)
            many.append({QStringLiteral("tag %1").arg(i), false});
        model.setItems(many);
        TagMenu menu(&model, [](QString, bool) {}, {});
        menu.resize(200, 260);
        menu.show();
        // Thirteen rows need 398 and the panel gives 260, so there has to be a scrolling range
        // even though the bar itself is never shown.
        QVERIFY(menu.scrollArea()->verticalScrollBar()->maximum() > 0);
        QCOMPARE(menu.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // The panel is as wide as the field, but at least 170 and at most 260. Its height follows the
    // rows and stops at 260.
    void menuSizes_data()
    {
        QTest::addColumn<qreal>("fieldWidth");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("narrow field, 3 rows") << 120.0 << 3 << QSizeF(170, 98);
        // 8 rows need 5 + 224 + 14 + 5 = 248, still under the limit. The next row needs 5 + 252 +
        // 16 + 5 = 278 and is cut to 260.
        QTest::newRow("wide field, 8 rows") << 400.0 << 8 << QSizeF(260, 248);
        QTest::newRow("9 rows") << 200.0 << 9 << QSizeF(200, 260);
    }
    void menuSizes()
    {
        QFETCH(qreal, fieldWidth);
        QFETCH(int, rows);
        QFETCH(QSizeF, size);
        QCOMPARE(TagFieldController::menuSize(rows, fieldWidth), size);
    }

    // The controller runs without any widget: frame, focus and clicks are passed in by hand, and
    // the request to open a panel is seen as a signal.
    void controllerRules()
    {
        TagFieldController c({{"Food"}, std::nullopt, true, true}, m_library.get());
        QSignalSpy opened(&c, &TagFieldController::openMenu);
        QSignalSpy ended(&c, &TagFieldController::editingEnded);
        // The frame is set before the focus, because focusing opens the list at once and the
        // panel's size and place depend on the field's frame.
        c.setFrameInScreen(QRectF(0, 0, 120, 28));
        c.setFocused(true);
        // suggestOnFocus: the list opens with an empty input.
        QTRY_COMPARE(opened.count(), 1);
        // The project's tags come first. "A-Roll" isn't among them, so the list also offers tags
        // of its own.
        const auto rows = c.menuItems();
        QCOMPARE(rows.first().tag, QStringLiteral("Food"));
        QVERIFY(rows.contains(TagMenuModel::Item{QStringLiteral("A-Roll"), false}));
        // The same rows and frame: no new panel.
        c.clickedInInput();
        QCOMPARE(opened.count(), 1);
        // Hidden tags stay out of every list, A-Roll included.
        m_library->markHidden(QStringLiteral("a-roll"));
        // Hiding ignores case: "a-roll" was marked and "A-Roll" disappears.
        QVERIFY(!c.menuItems().contains(TagMenuModel::Item{QStringLiteral("A-Roll"), false}));
        // finishAfterAdd: the first pick adds, closes and ends the editing.
        c.pick(QStringLiteral("Food"), false);
        QCOMPARE(c.tags(), QStringList{QStringLiteral("Food")});
        QVERIFY(c.isFinished());
        QVERIFY(!c.showsInput());
        QVERIFY(!c.isMenuOpen());
        QVERIFY(ended.count() >= 1);
        // Text that normalises to nothing only clears the input.
        TagFieldController d({}, m_library.get());
        // A blank query is no tag, but adding it still has to empty the input. Otherwise the
        // spaces would stay behind after Return.
        d.setQuery(QStringLiteral("   "));
        d.addTags({d.query()});
        QVERIFY(d.tags().isEmpty());
        QVERIFY(d.query().isEmpty());
        QVERIFY(d.moveActive(1)); // consumed even without rows
        QStringList eleven;
        for (int i = 0; i < 11; ++i)
            eleven << QString::number(i);
        // Eleven different tags are added in one call, so the limit of ten has to hold inside the
        // call and not just between calls.
        d.addTags(eleven);
        QCOMPARE(d.tags().size(), 10);
    }

    void hiddenTagSection()
    {
        QStringList toasts;
        // The toast callback receives a function that makes the text, not the text itself. This
        // one calls it at once and records the result.
        TagLibrarySection section([&](const std::function<QString()> &t) { toasts << t(); }, m_library.get());
        QCOMPARE(section.emptyText(), QStringLiteral("加载中…"));
        // An empty list has two meanings, kept apart by this flag: before it is set the section
        // says it is loading, afterwards that there is nothing hidden. With entries the text is
        // empty.
        m_library->setHiddenLoaded(true);
        QCOMPARE(section.emptyText(), QStringLiteral("没有隐藏的标签。"));
        m_library->setHiddenEntries({{QStringLiteral("Night"), std::nullopt}, {QStringLiteral("A-Roll"), std::nullopt}});
        QVERIFY(section.emptyText().isEmpty());
        QVERIFY(section.buttonFor(QStringLiteral("Night")));
        // A restore (the backend here refuses): busy while it runs, every button off, then the failure toast.
        section.restore(QStringLiteral("Night"));
        // Checked before the event loop runs again, while the request can't have finished yet.
        // Only the restored tag's button is busy; the others are merely off, so a second restore
        // can't start beside the first.
        QVERIFY(section.buttonFor(QStringLiteral("Night"))->isBusy());
        QVERIFY(!section.buttonFor(QStringLiteral("A-Roll"))->isEnabled());
        // Comparing the whole list also makes sure that a single failure raises a single toast.
        QTRY_COMPARE(toasts, QStringList{QStringLiteral("恢复失败，请稍后重试")});
        QVERIFY(!section.restoring());
        QVERIFY(section.buttonFor(QStringLiteral("A-Roll"))->isEnabled());
    }

    void windowUndoRoutesToEditorsFirst()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *edit = new QLineEdit;
        auto *other = new QPushButton(QStringLiteral("x"));
        layout->addWidget(edit);
        layout->addWidget(other);
        foundation::UndoManager manager;
        // Undo keys go first to the focused text input, as long as it has steps of its own, and
        // then to this window's manager. The sequence below crosses that border in both
        // directions.
        WindowUndo undo(&window, &manager);
        int value = 0;
        // Declared before it is assigned, because the function calls itself through this variable.
        std::function<void(int)> set;
        // Each change registers its own reversal. When an undo runs this function again, the
        // change it registers becomes the redo step, so one function serves both directions. The
        // old value is captured by copy, since value has moved on by then.
        set = [&](int v) {
            const int old = value;
            value = v;
            manager.registerUndo(&window, [&, old] { set(old); });
            manager.setActionName(QStringLiteral("改状态"));
        };
        set(1);
        // Lets the event loop run once before the action's text is read.
        QCoreApplication::processEvents();
        QCOMPARE(undo.undoAction()->text(), QStringLiteral("撤销 改状态"));
        window.show();
        // The key routing depends on the focused widget, and focus needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        edit->setFocus();
        // QLineEdit joins letters typed in a row into one undo step, so a single Ctrl+Z empties
        // the input and the second one is free for the window.
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier); // the editor's own undo
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(value, 1);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier); // nothing left there: the window's
        QCOMPARE(value, 0);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); // the editor's redo first
        QCOMPARE(edit->text(), QStringLiteral("ab"));
        QCOMPARE(value, 0);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); // then the window's
        QCOMPARE(value, 1);

        // A push button has no undo of its own, so the same key reaches the manager directly and
        // takes value from 1 to 0.
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(value, 0);
    }

    void pickerOpensOnce()
    {
        QWidget window;
        window.show();
        int calls = 0;
        // The completion counts in ones here and in hundreds in the second call, so the total
        // would show which of them had run.
        chooseReferenceImageFiles(&window, [&](const QStringList &) { ++calls; });
        QFileDialog *dialog = referenceImageDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择参考图"));
        chooseReferenceImageFiles(&window, [&](const QStringList &) { calls += 100; }); // already on screen
        QCOMPARE(referenceImageDialog(), dialog);
        dialog->reject();
        QCOMPARE(calls, 0); // cancelled: no completion
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.png"));
        QImage(4, 4, QImage::Format_RGB32).save(file);
        QStringList chosen;
        // The dialog pointer from the first call is used again below: the dialog stays alive after
        // reject() and is shown anew with this completion in place of the cancelled one.
        chooseReferenceImageFiles(&window, [&](const QStringList &f) { chosen = f; });
        // The signal is emitted by hand, which spares the test from choosing a file in the dialog.
        // It doesn't close the dialog, so reject() follows at the end.
        Q_EMIT dialog->filesSelected({file});
        QCOMPARE(chosen, QStringList{file});
        dialog->reject();
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        QTest::newRow("light-zh_Hans") << "light" << int(foundation::AppLanguage::Simplified);
        QTest::newRow("dark-zh_Hans") << "dark" << int(foundation::AppLanguage::Simplified);
        QTest::newRow("light-zh_Hant") << "light" << int(foundation::AppLanguage::Traditional);
        QTest::newRow("dark-en") << "dark" << int(foundation::AppLanguage::English);
    }
    void pictures()
    {
        QFETCH(QString, appearance);
        QFETCH(int, language);
        ui::Theme::setAppearanceSetting(appearance);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        const bool dark = appearance == "dark";

        QWidget host;
        // Fills the background with the theme's colour, so the saved picture shows the widgets on
        // the surface they are meant for and not on the platform's default.
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, ui::Theme::background());
        host.setPalette(pal);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(16, 16, 16, 16);
        auto *chips = new TagChips;
        // Six tags with a maximum of 4 bring the sum chip into the picture, and it is the muted
        // last chip checked below.
        chips->setTags({"夜景", "A-Roll", "手持", "逆光", "雨", "广角"}, 4);
        layout->addWidget(chips);
        TagField::Config config;
        config.placeholder = foundation::L("添加标签");
        // All three begin with the character typed later, so the list opens with matches. One of
        // them is already set in the field.
        config.projectTags = {"夜景", "夜戏", "夜市"};
        auto *field = new TagField({"夜景", "A-Roll", "一个很长很长的标签名字"}, config, m_library.get());
        layout->addWidget(field);
        auto *section = new TagLibrarySection([](const std::function<QString()> &) {}, m_library.get());
        m_library->setHiddenEntries({{QStringLiteral("Night"), std::nullopt}, {QStringLiteral("B-Roll"), std::nullopt}});
        layout->addWidget(section);
        host.resize(460, 420);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        save(&host, QStringLiteral("tags"));

        // A chip paints the surface colour with ink text.
        TagChip *chip = chips->chips().first();
        const QImage chipImage = chip->grab().toImage();
        // x = 3 lies inside the left padding of 7 and y = 10 at half the height of 20, so the
        // point hits the chip's surface and no text.
        QCOMPARE(QColor(chipImage.pixel(3, 10)), ui::Theme::surface());
        QVERIFY(chips->chips().last()->isMuted());

        // The list as it shows under the field.
        field->input()->setFocus();
        type(field->input(), QStringLiteral("夜"));
        QTRY_VERIFY(field->openMenu());
        TagMenu *menu = field->openMenu();
        // Gives the list the size of its visible panel before it is grabbed, so that the picture
        // and the pixel positions match what shows under the field.
        menu->resize(field->menuHandle()->visibleFrame().size().toSize());
        const QImage menuImage = menu->grab().toImage();
        testsupport::saveInspection(menuImage, QStringLiteral("/tagmenu-") + QTest::currentDataTag() + ".png");
        // Three pixels above the lower edge is inside the bottom padding of 5, so no row covers
        // the panel's own colour there.
        QCOMPARE(QColor(menuImage.pixel(menu->width() / 2, menu->height() - 3)), ui::Theme::card());
        // The highlighted first row is filled.
        const QPoint inRow = menu->list()->rowRect(0).topLeft().toPoint() + QPoint(4, 14);
        // The point is 4 from the row's left edge and at half its height of 28. The first row is
        // active as soon as the list opens, without any arrow key.
        QCOMPARE(QColor(menuImage.pixel(inRow)), ui::Theme::fill());
        QCOMPARE(ui::Theme::isDark(), dark);
    }
};

// The full main is needed here: with the widgets module it creates a QApplication, without which
// no QWidget can be made.
QTEST_MAIN(TestTagWidgets)
#include "tst_tagwidgets.moc"
