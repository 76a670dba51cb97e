// Select option colours, the select picker (heights, rows, create/pick rules)
// and the options editor (limits, load, add, move, save), with pictures.

#include "support/InspectionImage.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "ui/controls/RowHover.h"
#include "support/TestSupport.h"
#include "shots/widgets/SelectOptionsEditor.h"
#include "shots/widgets/SelectPicker.h"
#include "ui/controls/TextField.h"
#include "ui/controls/SelectOptionColors.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace shots;
using namespace ui;
using namespace model;
using namespace foundation;

using Option = ProjectCustomColumn::Option;

namespace {

// Option i gets the id "o" plus i and the colour the rotation gives for i, so three names yield
// o0, o1 and o2 in the first three colours. The tests below name options by these ids. With absent
// set, the options member stays unset, which differs from a column holding an empty list.
ProjectCustomColumn columnWith(const QStringList &names, bool absent = false)
{
    ProjectCustomColumn c;
    c.id = QStringLiteral("c1");
    c.name = QStringLiteral("道具");
    c.type = QStringLiteral("select");
    if (!absent) {
        QList<Option> opts;
        for (int i = 0; i < names.size(); ++i)
            opts << Option{QStringLiteral("o%1").arg(i), names.at(i), newSelectOptionColor(i)};
        c.options = opts;
    }
    return c;
}

// Names count from 1 while the ids made by columnWith count from 0, so 选项30 is the option with id
// o29.
QStringList numbered(int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QStringLiteral("选项%1").arg(i + 1);
    return l;
}

void save(QWidget *w, const QString &name)
{
    // The slash is put in front here, so callers pass a bare name without a slash or an extension.
    testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png"));
}

// What the picker reported.
struct Outcome
{
    // An empty kind means that no callback ran. That is not the same as "pick" with an empty
    // value, which is how the picker reports "no value".
    QString kind; // "pick", "create", "edit", ""
    std::optional<QString> value;
};

// The callbacks hold out by reference and each overwrites the whole of it, so only the last report
// can be read. A test that checks two reports in a row has to reset out between them.
void wire(SelectPicker &p, Outcome &out)
{
    p.setOnPick([&out](std::optional<QString> id) { out = {QStringLiteral("pick"), id}; });
    p.setOnCreate([&out](const QString &n) { out = {QStringLiteral("create"), n}; });
    p.setOnEditOptions([&out] { out = {QStringLiteral("edit"), std::nullopt}; });
}

} // namespace

// Qt Test runs each private slot as a test, once for each row of the matching _data slot if there
// is one. All of them share one process and so one language setting, which is why a test that
// changes the language must put it back.
class TestSelect : public QObject
{
    Q_OBJECT
private slots:
    void colors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("label");
        // Gray is both a colour of its own and the fallback. Names are matched by exact case, so
        // "Pink" falls back to gray while "pink" does not.
        const QColor gray = QColor::fromRgbF(0.56f, 0.56f, 0.58f);
        QTest::newRow("gray") << "gray" << gray << "灰";
        QTest::newRow("Gray") << "Gray" << gray << "灰";
        QTest::newRow("empty") << "" << gray << "灰";
        QTest::newRow("teal") << "teal" << gray << "灰";
        QTest::newRow("Pink") << "Pink" << gray << "灰";
        QTest::newRow("pink") << "pink" << QColor::fromRgbF(0.84f, 0.25f, 0.62f) << "粉";
        QTest::newRow("red") << "red" << QColor::fromRgbF(0.90f, 0.28f, 0.30f) << "红";
        QTest::newRow("blue") << "blue" << QColor::fromRgbF(0.24f, 0.51f, 0.97f) << "蓝";
    }
    void colors()
    {
        QFETCH(QString, name);
        QFETCH(QColor, color);
        QFETCH(QString, label);
        // QColor compares its stored 16-bit channels exactly. The expected colours are therefore
        // built with fromRgbF from fractions, since the nearest 8-bit values would differ slightly
        // and fail.
        QCOMPARE(selectOptionColor(name), color);
        // The expected label goes through L() as well, so the check compares text in whatever
        // language is active.
        QCOMPARE(selectOptionColorLabel(name), L(label));
    }

    void rotation_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("color");
        QTest::newRow("first") << 0 << "red";
        QTest::newRow("second") << 1 << "orange";
        QTest::newRow("seventh") << 6 << "pink";
        // The colours repeat after seven: a count of 7 starts again at red, and a count of 9 gives
        // 9 - 7 = 2, the third colour, yellow.
        QTest::newRow("eighth") << 7 << "red";
        QTest::newRow("tenth") << 9 << "yellow";
    }
    void rotation()
    {
        QFETCH(int, count);
        QFETCH(QString, color);
        QCOMPARE(newSelectOptionColor(count), color);
    }

    void pickerHeight_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<int>("height");
        // The expected heights fit 28 for each of min(options + 1, 8) rows, plus 52, plus 34 when
        // canEdit is set. No options with editing gives 28 + 52 + 34 = 114.
        QTest::newRow("none, edit") << 0 << true << 114;
        QTest::newRow("none") << 0 << false << 80;
        QTest::newRow("ten") << 10 << false << 276;
        QTest::newRow("ten, edit") << 10 << true << 310;
        // Seven options already reach the cap of eight rows, 28 * 8 + 52 = 276, the same height as
        // ten options.
        QTest::newRow("seven") << 7 << false << 28 * 8 + 52;
    }
    void pickerHeight()
    {
        QFETCH(int, options);
        QFETCH(bool, canEdit);
        QFETCH(int, height);
        QCOMPARE(SelectPicker::pickerHeight(options, canEdit), height);
        // The static formula and the size of a real picker are checked against the same number, so
        // the two cannot drift apart unnoticed.
        SelectPicker p(columnWith(numbered(options)), std::nullopt, canEdit);
        QCOMPARE(p.size(), QSize(220, height));
        // The height does not follow the query.
        p.setQuery(QStringLiteral("zz"));
        QCOMPARE(p.height(), height);
    }

    void rules_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("submitKind");
        QTest::addColumn<QString>("submitValue");
        // Both names contain "re", so that query keeps both rows, while "g" keeps only green,
        // which is o1.
        const QStringList rg{QStringLiteral("red"), QStringLiteral("green")};
        QTest::newRow("empty column, edit") << QStringList() << true << "" << "" << QStringList{"empty", "edit"}
                                            << "" << "";
        QTest::newRow("empty column") << QStringList() << false << "" << "" << QStringList{"empty"} << "" << "";
        // The query is trimmed before it is compared, so this one equals "red" exactly. An exact
        // match removes the create row, and submitting picks the option.
        QTest::newRow("padded exact") << rg << true << "  red \n" << "" << QStringList{"option:o0", "edit"}
                                      << "pick" << "o0";
        // Filtering ignores case but the test for an existing name does not. "Red" therefore still
        // lists red and also offers to create "Red", and submitting prefers creating over picking
        // the listed option.
        QTest::newRow("case differs") << QStringList{"red"} << true << "Red" << ""
                                      << QStringList{"option:o0", "create", "edit"} << "create" << "Red";
        QTest::newRow("substring, edit") << rg << true << "re" << ""
                                         << QStringList{"option:o0", "option:o1", "create", "edit"} << "create"
                                         << "re";
        // Without editing there is no create row, so the same query picks the first option that
        // matches.
        QTest::newRow("substring") << rg << false << "re" << "" << QStringList{"option:o0", "option:o1"} << "pick"
                                   << "o0";
        QTest::newRow("empty query") << rg << false << "" << "" << QStringList{"option:o0", "option:o1"} << "pick"
                                     << "o0";
        // With nothing to pick or create, submitting reports nothing at all, and the expected kind
        // stays empty.
        QTest::newRow("no match") << rg << false << "x" << "" << QStringList{"empty"} << "" << "";
        // The clear row needs a current value and a blank query. It comes after the options, and
        // submitting still picks the first option, not the clear row.
        QTest::newRow("clear row") << rg << false << "" << "o1" << QStringList{"option:o0", "option:o1", "clear"}
                                   << "pick" << "o0";
        QTest::newRow("clear row gone") << rg << false << "g" << "o1" << QStringList{"option:o1"} << "pick" << "o1";
        // A query of spaces counts as blank. The current value "zz" is no option of the column,
        // yet the clear row appears, because it depends on there being a value and not on that
        // value being found.
        QTest::newRow("blank query keeps clear") << rg << false << "   " << "zz"
                                                 << QStringList{"option:o0", "option:o1", "clear"} << "pick" << "o0";
        // Thirty options is the limit, so a new name gives only the empty message and the edit
        // row. The row below with twenty-nine options shows that creating is still offered one
        // short of the limit.
        QTest::newRow("thirty, no create") << numbered(30) << true << "新的" << "" << QStringList{"empty", "edit"}
                                           << "" << "";
        QTest::newRow("thirty, filtered") << numbered(30) << true << "选项30" << "" << QStringList{"option:o29", "edit"}
                                          << "pick" << "o29";
        QTest::newRow("twenty-nine create") << numbered(29) << true << "新的" << ""
                                            << QStringList{"create", "edit"} << "create" << "新的";
    }
    void rules()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, canEdit);
        QFETCH(QString, query);
        QFETCH(QString, current);
        QFETCH(QStringList, rows);
        QFETCH(QString, submitKind);
        QFETCH(QString, submitValue);
        // The data table writes "no current value" as an empty string, which has to become nullopt
        // here; an empty string passed on would be a value.
        SelectPicker p(columnWith(names), current.isEmpty() ? std::nullopt : std::optional(current), canEdit);
        Outcome out;
        wire(p, out);
        // The callbacks are wired before the query is set, so a report made too early, while
        // filtering, would show up in the cases that expect none.
        p.setQuery(query);
        QCOMPARE(p.rowKinds(), rows);
        p.submit();
        QCOMPARE(out.kind, submitKind);
        // When nothing should be reported there is no value to compare, and the empty kind checked
        // above is the whole result.
        if (!submitKind.isEmpty())
            QCOMPARE(out.value.value_or(QString()), submitValue);
    }

    void emptyMessages()
    {
        // The message depends on the cause: an empty column that can be edited invites a first
        // option, one that cannot says there are none, and a column with options says that none
        // match.
        QCOMPARE(SelectPicker(columnWith({}), std::nullopt, true).emptyMessage(), L("输入名称新建第一个选项"));
        // An unset option list must read the same as an empty one, hence the absent column here.
        QCOMPARE(SelectPicker(columnWith({}, true), std::nullopt, false).emptyMessage(), L("还没有选项"));
        SelectPicker p(columnWith({QStringLiteral("red")}), std::nullopt, false);
        p.setQuery(QStringLiteral("x"));
        QCOMPARE(p.emptyMessage(), L("没有匹配的选项"));
    }

    void keysAndPlaceholders()
    {
        SelectPicker p(columnWith({QStringLiteral("red"), QStringLiteral("green")}), std::nullopt, false);
        QCOMPARE(p.searchField()->placeholderText(), L("搜索选项"));
        Outcome out;
        wire(p, out);
        p.show();
        // The second condition lets the test go on where the platform gives focus to no widget,
        // for instance when the window is never activated. The focus is then set by hand below.
        QTRY_VERIFY(p.searchField()->hasFocus() || QApplication::focusWidget() == nullptr);
        p.searchField()->setFocus();
        // The keys go straight to the search field, and query() must follow them. "gre" matches
        // only green, so Return picks o1.
        QTest::keyClicks(p.searchField(), QStringLiteral("gre"));
        QCOMPARE(p.query(), QStringLiteral("gre"));
        QTest::keyClick(p.searchField(), Qt::Key_Return);
        QCOMPARE(out.kind, QStringLiteral("pick"));
        QCOMPARE(out.value, std::optional<QString>(QStringLiteral("o1")));
        // Without this reset the pick from Return would still be in out, and the check of the kind
        // after Escape would pass even if Escape did nothing.
        out = {};
        // Escape with an empty cell reports "no value".
        QTest::keyClick(p.searchField(), Qt::Key_Escape);
        QCOMPARE(out.kind, QStringLiteral("pick"));
        QVERIFY(!out.value.has_value());
        QCOMPARE(SelectPicker(columnWith({}), std::nullopt, true).searchField()->placeholderText(),
                 L("搜索或新建选项"));
    }

    // A picker open while the language changes looks as one opened in the new
    // language: its placeholder and its message (no option matches, none yet).
    void pickerFollowsTheLanguage_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QString>("query");
        QTest::newRow("first option") << QStringList() << true << "";
        QTest::newRow("none yet") << QStringList() << false << "";
        QTest::newRow("no match") << QStringList{QStringLiteral("red")} << false << "x";
    }
    void pickerFollowsTheLanguage()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, canEdit);
        QFETCH(QString, query);
        // A failed check returns from the slot at once, so the language is restored by a guard and
        // not by a last statement. Otherwise one failure would leave later tests running in
        // English.
        const auto restore = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        SelectPicker open(columnWith(names), std::nullopt, canEdit);
        open.setQuery(query);
        open.show();
        QVERIFY(QTest::qWaitForWindowExposed(&open));
        const QString chinese = open.searchField()->placeholderText();
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // The change may reach the picker through the event loop, so the test waits for the
        // placeholder to differ from the Chinese one before comparing anything.
        QTRY_VERIFY(open.searchField()->placeholderText() != chinese);
        // L() is evaluated after the switch and so gives the English text for the same key.
        QCOMPARE(open.searchField()->placeholderText(), canEdit ? L("搜索或新建选项") : L("搜索选项"));
        // A second picker built after the switch serves as the reference, with the same column,
        // query and rights, so language handling is the only thing that could make the pictures
        // differ.
        SelectPicker fresh(columnWith(names), std::nullopt, canEdit);
        fresh.setQuery(query);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCoreApplication::processEvents();
        // Only one window can hold the focus, and a caret or focus mark in just one picture would
        // break the exact comparison, so both fields give it up first.
        open.searchField()->clearFocus();
        fresh.searchField()->clearFocus();
        QCOMPARE(open.grab().toImage(), fresh.grab().toImage());
    }

    // The option editor speaks the language chosen while it shows.
    void editorFollowsTheLanguage()
    {
        const auto restore = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        SelectOptionsEditor e(columnWith({QStringLiteral("a"), QStringLiteral("b")}));
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        // Showing the editor is enough to load it, but the rows may come later, so the test waits
        // for the second row before reading texts from the rows.
        QTRY_VERIFY(e.isLoaded() && e.rowWidget(1));
        // Gathers the visible wording in a repeatable order: buttons, non-empty labels, then the
        // tool tips and the placeholder of each row. Option names are left out, as they are user
        // data. The row loop ends at the first index for which rowWidget returns null.
        auto texts = [&e] {
            QStringList t{e.addButton()->text()};
            for (QPushButton *b : e.findChildren<QPushButton *>())
                t << b->text();
            for (QLabel *l : e.findChildren<QLabel *>())
                if (!l->text().isEmpty())
                    t << l->text();
            for (int i = 0; e.rowWidget(i); ++i) {
                for (QWidget *w : e.rowWidget(i)->findChildren<QWidget *>())
                    if (!w->toolTip().isEmpty())
                        t << w->toolTip();
                t << e.rowWidget(i)->findChild<TextField *>()->placeholderText();
            }
            return t;
        };
        const QStringList chinese = texts();
        // Makes sure the gathering really found the editor's own wording before it is used as the
        // base for the expected list.
        QVERIFY(chinese.contains(QStringLiteral("编辑选项")));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QStringList expected;
        // Each Chinese text is also its translation key, so L() turns the old list into the
        // expected one. The column name 道具 was typed by the user and must stay as it is in both
        // languages.
        for (const QString &t : chinese)
            expected << (t == QStringLiteral("道具") ? t : L(t));
        // If no translation were found, both lists would be equal and the last comparison would
        // pass without proving anything.
        QVERIFY(expected != chinese);
        QTRY_COMPARE(texts(), expected);
    }

    // The picker as drawn, in four states: its size, its rows and, sampled
    // from the picture, the card and each option chip's tint (the option's
    // colour at 18 % over the card). The pictures are kept for looking at.
    void pickerPictures_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("three-edit") << QStringList{"红色", "Green", "夜景"} << "o1" << true << ""
                                    << QStringList{"option:o0", "option:o1", "option:o2", "clear", "edit"};
        // All ten rows are expected in rowKinds although the height stops at eight; the list of
        // rows is not cut to what fits.
        QTest::newRow("ten") << numbered(10) << "" << false << ""
                             << [] { QStringList r; for (int i = 0; i < 10; ++i) r << QStringLiteral("option:o%1").arg(i); return r; }();
        QTest::newRow("empty-edit") << QStringList{} << "" << true << "" << QStringList{"empty", "edit"};
        QTest::newRow("create") << QStringList{"red"} << "" << true << "Red" << QStringList{"option:o0", "create", "edit"};
    }
    void pickerPictures()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, current);
        QFETCH(bool, canEdit);
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        const ProjectCustomColumn column = columnWith(names);
        SelectPicker picker(column, current.isEmpty() ? std::nullopt : std::optional<QString>(current), canEdit);
        if (!query.isEmpty())
            picker.setQuery(query);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCoreApplication::processEvents();
        // The picture is saved before the checks, so it is there to look at when one of them
        // fails.
        save(&picker, QStringLiteral("selectpicker-") + QTest::currentDataTag());

        // The size follows the number of options alone; the clear and create rows in some of these
        // states do not add to it.
        QCOMPARE(picker.size(), QSize(SelectPicker::kWidth, SelectPicker::pickerHeight(int(names.size()), canEdit)));
        QCOMPARE(picker.rowKinds(), rows);
        const QImage img = picker.grab().toImage();
        // The sample points below are widget coordinates used as image pixels, which agree only at
        // a device pixel ratio of 1. The mask drops the alpha byte, so only red, green and blue
        // are compared.
        const QColor card = Theme::card();
        // Inside the border, below the rounded corner: the card.
        QCOMPARE(img.pixelColor(4, picker.height() / 2 + 1).rgb() & 0xFFFFFF, card.rgb() & 0xFFFFFF);
        // The first option rows show their chips: sample just inside the left end.
        const QList<RowHover *> rowWidgets = picker.findChildren<RowHover *>();
        // At most five chips are sampled, which keeps to rows that are in view: three names give
        // 3, ten give 5. With a query the count is 0, since the rows then need not line up with
        // the column's options.
        const int wanted = query.isEmpty() ? int(qMin<qsizetype>(names.size(), 5)) : 0;
        int checked = 0;
        // findChildren returns the rows in child order, and the option rows are expected to come
        // before the clear, create and edit rows. The n-th row can then be compared with the n-th
        // option of the column.
        for (RowHover *row : rowWidgets) {
            if (checked >= wanted)
                break;
            const QRect r(row->mapTo(&picker, QPoint(0, 0)), row->size());
            const QColor tint = selectOptionColor(column.options->at(checked).color);
            // Integer mix of 82 parts card and 18 parts tint. With a card channel of 255 and a
            // tint channel of 230 this gives (20910 + 4140) / 100 = 250.
            const QColor expected((card.red() * 82 + tint.red() * 18) / 100, (card.green() * 82 + tint.green() * 18) / 100,
                                  (card.blue() * 82 + tint.blue() * 18) / 100);
            // The chip starts 8 pixels into the row. Three pixels further lands inside its left
            // end, and the middle of the row's height stays away from its rounded corners.
            const QColor got = img.pixelColor(r.left() + 8 + 3, r.center().y());
            // A tolerance of 3 for each channel absorbs the rounding of the blend when it is
            // painted.
            QVERIFY2(qAbs(got.red() - expected.red()) <= 3 && qAbs(got.green() - expected.green()) <= 3
                         && qAbs(got.blue() - expected.blue()) <= 3,
                     qPrintable(QStringLiteral("chip %1: %2, expected %3").arg(checked).arg(got.name(), expected.name())));
            ++checked;
        }
        // Too few rows would end the loop early without a failure, so the number of chips checked
        // is compared as well.
        QCOMPARE(checked, wanted);
    }

    void rowHover()
    {
        RowHover row;
        row.resize(200, 28);
        QVERIFY(!row.isHovered());
        QImage idle = row.grab().toImage();
        // Enter and leave are sent directly, so the result does not depend on where the real mouse
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&row, &enter);
        QVERIFY(row.isHovered());
        QImage hovered = row.grab().toImage();
        // Building a QColor from a pixel value drops the alpha, so this compares the colour only.
        QCOMPARE(QColor(hovered.pixel(100, 14)).rgb(), Theme::fillStrong().rgb());
        // The idle row passes if its middle has another colour or is fully transparent, as an
        // unpainted row may leave any colour value under a zero alpha.
        QVERIFY(QColor(idle.pixel(100, 14)).rgb() != Theme::fillStrong().rgb() || idle.pixelColor(100, 14).alpha() == 0);
        // Rounded corners: the very corner stays clear.
        QVERIFY(hovered.pixelColor(0, 0).rgb() != Theme::fillStrong().rgb() || hovered.pixelColor(0, 0).alpha() < 255);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        QVERIFY(!row.isHovered());
    }

    // --- options editor -------------------------------------------------------

    void limitName_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("short") << "红色" << "红色";
        QTest::newRow("twenty") << QString(20, u'a') << QString(20, u'a');
        QTest::newRow("twenty-five") << QString(25, u'b') << QString(20, u'b');
        // A flag is one character made of two code points (four UTF-16 units).
        const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
        // Whole characters are counted, not UTF-16 units: 22 flags are 88 units and the cut to 20
        // flags leaves 80. A cut at 20 units would leave only five flags.
        QTest::newRow("flags") << flag.repeated(22) << flag.repeated(20);
    }
    void limitName()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(SelectOptionsEditor::limitName(in), out);
    }

    void editorEmptyColumn()
    {
        SelectOptionsEditor e(columnWith({}, true));
        // Starts with one entry on purpose. Finding the list empty after save() then proves that
        // the callback ran and passed an empty list.
        QList<Option> saved{Option{}};
        bool cancelled = false;
        e.setOnSave([&](const QList<Option> &o) { saved = o; });
        e.setOnCancel([&] { cancelled = true; });
        // The editor is never shown in this test, so the options are loaded by hand.
        e.loadOptions();
        QVERIFY(e.options().isEmpty());
        e.addOption();
        QCOMPARE(e.options().size(), 1);
        QCOMPARE(e.options().first().color, QStringLiteral("red"));
        QCOMPARE(e.options().first().name, QString());
        // The id of a new option has to parse as a UUID, since fromString gives a null one for
        // other text, and it has to be in lower case.
        QVERIFY(QUuid::fromString(e.options().first().id).isNull() == false);
        QCOMPARE(e.options().first().id, e.options().first().id.toLower());
        e.save();
        // The new option still has no name, so saving drops it and reports an empty list. That
        // counts as a save, not a cancel.
        QVERIFY(saved.isEmpty());
        QVERIFY(!cancelled);
    }

    void editorLimits()
    {
        SelectOptionsEditor e(columnWith(numbered(29)));
        e.loadOptions();
        QVERIFY(e.canAddOption());
        e.addOption();
        QCOMPARE(e.options().size(), 30);
        QVERIFY(!e.canAddOption());
        QVERIFY(!e.addButton()->isEnabled());
        // The limit holds in addOption itself and not just in the disabled button: the call at
        // thirty changes nothing.
        e.addOption();
        QCOMPARE(e.options().size(), 30);

        // Loaded with 35: shows all, cannot grow, saves all.
        SelectOptionsEditor big(columnWith(numbered(35)));
        big.loadOptions();
        QCOMPARE(big.options().size(), 35);
        QVERIFY(!big.addButton()->isEnabled());
        QList<Option> saved;
        big.setOnSave([&](const QList<Option> &o) { saved = o; });
        big.save();
        QCOMPARE(saved.size(), 35);
    }

    void editorCleaning()
    {
        // One case of cleaning for each option: o0 has outer spaces, o1 is blank, o2 is too long,
        // and o3 will carry a colour name outside the known set.
        ProjectCustomColumn c = columnWith({QStringLiteral("  红色  "), QStringLiteral("   "), QString(30, u'x'),
                                            QStringLiteral("蓝")});
        c.options->last().color = QStringLiteral("teal");
        SelectOptionsEditor e(c);
        e.loadOptions();
        // A long name loaded as it is stays until edited.
        QCOMPARE(e.options().at(2).name.size(), 30);
        e.setOptionName(QStringLiteral("o3"), QString(25, u'y'));
        // An edited name is cut at once, so 25 letters become 20 before anything is saved.
        QCOMPARE(e.options().at(3).name, QString(20, u'y'));
        QList<Option> saved;
        e.setOnSave([&](const QList<Option> &o) { saved = o; });
        e.save();
        // Saving trims o0, drops the blank o1 and cuts o2 from 30 to 20 letters. Four options
        // become three, and o3 moves up to index 2.
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved.at(0).name, QStringLiteral("红色"));
        QCOMPARE(saved.at(1).name, QString(20, u'x'));
        // An unknown colour name is displayed as gray but has to be saved unchanged, so that
        // passing through the editor does not lose it.
        QCOMPARE(saved.at(2).color, QStringLiteral("teal"));
        QCOMPARE(saved.at(0).id, QStringLiteral("o0"));
    }

    void editorMoveAndDelete_data()
    {
        QTest::addColumn<QList<int>>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        // The target is a gap in the list as it was before the move, from 0 in front of a to 4
        // behind d. Moving row 1 to gap 3 puts b between c and d, giving acbd.
        QTest::newRow("first to end") << QList<int>{0} << 4 << "bcda";
        QTest::newRow("last to front") << QList<int>{3} << 0 << "dabc";
        QTest::newRow("down one") << QList<int>{1} << 3 << "acbd";
        QTest::newRow("same place") << QList<int>{1} << 1 << "abcd";
        // Several rows land together and keep their order: taking out a and c leaves bd, and both
        // go to the end.
        QTest::newRow("two rows") << QList<int>{0, 2} << 4 << "bdac";
    }
    void editorMoveAndDelete()
    {
        QFETCH(QList<int>, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        SelectOptionsEditor e(columnWith({"a", "b", "c", "d"}));
        e.loadOptions();
        e.moveOptions(from, to);
        QString got;
        for (const Option &o : e.options())
            got += o.name;
        QCOMPARE(got, order);
    }

    // A row dropped at the end of the list: a row of this editor moves; a
    // row dragged from the options editor of another window (another
    // column, another project) or a bare row number reorders nothing.
    void editorTakesOnlyItsOwnRowDrags_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("order");
        QTest::newRow("its own row") << "own" << "bcda";
        QTest::newRow("another editor's row") << "other" << "abcd";
        QTest::newRow("a bare row number") << "bare" << "abcd";
    }
    void editorTakesOnlyItsOwnRowDrags()
    {
        QFETCH(QString, source);
        QFETCH(QString, order);
        SelectOptionsEditor e(columnWith({"a", "b", "c", "d"}));
        SelectOptionsEditor other(columnWith({"w", "x", "y", "z"}));
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        // The drop point is taken from the geometry of the last row, so that row has to exist
        // first.
        QTRY_VERIFY(e.isLoaded() && e.rowWidget(3));
        // All three payloads travel under the same MIME type, so the type alone cannot tell them
        // apart and the editor has to decide by the content.
        const QByteArray payload = source == QLatin1String("own")     ? e.rowDragData(0)
                                   : source == QLatin1String("other") ? other.rowDragData(0)
                                                                      : QByteArray("0");
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-korvana-option-row"), payload);
        QWidget *list = e.listWidget();
        // The lower edge of the last row stands for the gap after it, so the editor's own row 0
        // ends up behind d and the order becomes bcda.
        const QPoint at(list->width() / 2, e.rowWidget(3)->geometry().bottom());
        // Qt delivers a drag enter before a drop, and the test keeps that order. Both events only
        // point to mime, which has to live until they are handled.
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &drop);
        QCoreApplication::processEvents();
        QString got;
        for (const Option &o : e.options())
            got += o.name;
        QCOMPARE(got, order);
        // A drop from elsewhere must also be left unaccepted, not just ignored in the order,
        // because acceptance is what the drag's source learns about the result.
        QCOMPARE(drop.isAccepted(), source == QLatin1String("own"));
    }

    void editorDeleteThenAdd()
    {
        SelectOptionsEditor e(columnWith({"a", "b", "c"}));
        e.loadOptions();
        bool cancelled = false;
        e.setOnCancel([&] { cancelled = true; });
        // Leaves o0 in red and o2 in yellow. The next option takes its colour from the count of 2,
        // so yellow appears twice; colours need not be unique.
        e.removeOption(QStringLiteral("o1"));
        QCOMPARE(e.options().size(), 2);
        e.addOption(); // by the count now: 2 → yellow
        QCOMPARE(e.options().last().color, QStringLiteral("yellow"));
        QTest::keyClick(&e, Qt::Key_Escape);
        QVERIFY(cancelled);
    }

    void editorPicture()
    {
        ProjectCustomColumn c = columnWith({QStringLiteral("红色"), QStringLiteral("Green"), QStringLiteral("夜景"),
                                            QStringLiteral("Blue sky")});
        SelectOptionsEditor e(c);
        e.show();
        QTRY_VERIFY(e.isLoaded());
        // The pointer is tested first because the row may not have been built yet. Waiting for the
        // last row to be visible puts all four options in the picture.
        QTRY_VERIFY(e.rowWidget(3) && e.rowWidget(3)->isVisible());
        QCOMPARE(e.width(), 360);
        save(&e, QStringLiteral("selectoptionseditor"));
        e.hide();
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSelect)
#include "tst_select.moc"
