// Keyboard-shortcuts card: the shortcut table, the card's layout and its
// presentation by "kvShortcuts".

#include "support/InspectionImage.h"
#include "window/widgets/ShortcutsSheet.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "support/TestSupport.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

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

using namespace window;
using namespace ui;
using namespace foundation;

namespace {

// Joins the shared output directory, the bare image name and the ".png" suffix, so callers pass
// names such as "appextras_shortcuts_light" without an extension.
QString outPath(const QString &name)
{
    return testsupport::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Renders the widget with grab() and writes the image. The null format lets Qt pick PNG from the
// path's suffix. A failing QVERIFY here returns from this helper only: the test is marked failed,
// but its calling slot runs on.
void save(QWidget *w, const QString &name)
{
    QVERIFY(w->grab().save(outPath(name), nullptr, testsupport::inspectionPngQuality));
}

// The search is recursive, so passing the whole sheet gathers the keycaps of both columns, while
// passing one column limits it to that side.
QList<ShortcutKeycap *> keycapsOf(QWidget *w)
{
    return w->findChildren<ShortcutKeycap *>();
}

// Finds the headings by object name rather than by type alone, since a column holds other labels
// too. The tests compare the list in order, so they depend on the order of the child widgets as
// well as on the texts.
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
    // Matches the displayed text exactly, so the title must be given in the language the card
    // currently shows. The first match wins, and a null result means no such row, which one test
    // uses to prove that an old title has gone.
    for (QWidget *row : sheet->findChildren<QWidget *>(QStringLiteral("shortcutRow")))
        if (auto *l = row->findChild<QLabel *>(QStringLiteral("shortcutTitle")); l && l->text() == title)
            return row;
    return nullptr;
}

} // namespace

// Checks the shortcut table as plain data first, then the built card, then its presentation in a
// window. Language and appearance are process-wide settings that several tests change, so each
// test relies on cleanup() having put back Simplified Chinese and the light theme.
class TestShortcutsSheet : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Test mode redirects the standard paths to test locations, so it comes before the first
        // use of the preferences.
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Qt Test runs this after every test function and data row, including failed ones, so a test
    // that stops early in English or in the dark theme does not affect the next.
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // --- shortcut table -----------------------------------------------------

    void shortcutGroups_data()
    {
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
        const auto groups = ShortcutsSheet::sourceGroups();
        // A mismatch returns from the slot here, so at(index) below is not reached with a table
        // shorter than the rows expect.
        QCOMPARE(groups.size(), 4);
        QCOMPARE(groups.at(index).title, title);
        QCOMPARE(groups.at(index).items.size(), count);
    }

    void shortcutKeys_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("new") << "新建项目" << QStringList{"Ctrl", "N"};
        // The range is one keycap, not five: the escape takes exactly four hex digits, so the text
        // is "1", an en dash and "5".
        QTest::newRow("views") << "切换视图（表格、分镜板等）" << QStringList{"Ctrl", "1\u20135"};
        QTest::newRow("sidebar") << "显示 / 隐藏侧边栏" << QStringList{"Ctrl", "Alt", "S"};
        QTest::newRow("redo") << "重做" << QStringList{"Ctrl", "Shift", "Z"};
        QTest::newRow("add shot") << "加镜头" << QStringList{"Ctrl", "Shift", "N"};
        QTest::newRow("help") << "键盘快捷键" << QStringList{"Ctrl", "/"};
        QTest::newRow("return") << "画面内容里：在下面新建一镜；镜号、时长里：下一镜同一格" << QStringList{"\u21A9"};
        QTest::newRow("card arrows") << "上一个 / 下一个镜头" << QStringList{"\u2191", "\u2193"};
        QTest::newRow("viewer esc") << "关闭" << QStringList{"Esc"};
    }
    void shortcutKeys()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, keys);
        // The first item with the title decides the result, whichever group holds it. The return
        // after the comparison keeps a found title from reaching the QFAIL below.
        for (const auto &g : ShortcutsSheet::sourceGroups())
            for (const auto &i : g.items)
                if (i.title == title) {
                    QCOMPARE(i.keys, keys);
                    return;
                }
        QFAIL("no such shortcut");
    }

    void shortcutKeysUseThisPlatform()
    {
        // No Mac modifier glyph remains, in keycaps or in titles.
        for (const auto &g : ShortcutsSheet::sourceGroups())
            for (const auto &i : g.items) {
                // The code points are the Command sign, the Control caret and the Shift arrow.
                // Keys are tested for all three, titles for the Shift arrow.
                for (const QString &k : i.keys)
                    QVERIFY2(!k.contains(QChar(0x2318)) && !k.contains(QChar(0x2303)) && !k.contains(QChar(0x21E7)),
                             qPrintable(k));
                QVERIFY(!i.title.contains(QChar(0x21E7)));
            }
    }

    // --- the card -------------------------------------------------------------

    void shortcutsSheetLayout()
    {
        ShortcutsSheet sheet;
        sheet.adjustSize();
        // Wrapping titles make the height depend on the width, so the height is asked for at 760.
        // heightForWidth() gives -1 when a widget has no such dependency, and the size hint is
        // used then.
        sheet.resize(760, sheet.heightForWidth(760) > 0 ? sheet.heightForWidth(760) : sheet.sizeHint().height());
        sheet.show();
        QCoreApplication::processEvents();
        QCOMPARE(sheet.width(), 760);
        QCOMPARE(groupTitlesIn(sheet.leftColumn()), QStringList{"通用"});
        QCOMPARE(groupTitlesIn(sheet.rightColumn()), (QStringList{"表格", "镜头卡片", "全屏看图"}));
        // Columns share the width and start at the same height.
        QVERIFY(qAbs(sheet.leftColumn()->width() - sheet.rightColumn()->width()) <= 1);
        QCOMPARE(sheet.leftColumn()->y(), sheet.rightColumn()->y());
        QCOMPARE(sheet.leftColumn()->x(), 22);

        // A one-character cap such as "N" or an arrow is a 22 by 22 square; longer texts such as
        // "Ctrl" keep the height and grow in width.
        for (ShortcutKeycap *cap : keycapsOf(&sheet)) {
            QCOMPARE(cap->height(), 22);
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
        const int line = QFontMetrics(title->font()).lineSpacing();
        // Two line spacings or more prove that the title wrapped; without that, the keycap checks
        // below would say nothing about multi-line rows.
        QVERIFY2(title->height() >= 2 * line, qPrintable(QString::number(title->height())));
        auto *cap = row->findChild<ShortcutKeycap *>();
        QCOMPARE(cap->size(), QSize(22, 22));
        // Mapped into the row's coordinates, so the checks hold even if the cap sits inside a
        // nested container. In a row 340 wide, for example, x must be at least 317.
        const QPoint capPos = cap->mapTo(row, QPoint(0, 0));
        QVERIFY(capPos.x() + 22 >= row->width() - 1);
        QVERIFY(capPos.y() < title->y() + line);
        save(&sheet, QStringLiteral("appextras_shortcuts_light"));

        // Switches the theme under the sheet already built, so the second image shows the same
        // widgets repainted.
        Theme::setAppearanceSetting(QStringLiteral("dark"));
        save(&sheet, QStringLiteral("appextras_shortcuts_dark"));
    }

    void shortcutsSheetFollowsLanguage()
    {
        // Set before the sheet is constructed, so this covers the texts it is built with; the next
        // test covers a change made afterwards.
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        ShortcutsSheet sheet;
        sheet.resize(760, sheet.sizeHint().height());
        sheet.show();
        QCoreApplication::processEvents();
        QCOMPARE(groupTitlesIn(sheet.leftColumn()), QStringList{"General"});
        QVERIFY(rowWithTitle(&sheet, QStringLiteral("Keyboard Shortcuts")));
        QStringList caps;
        for (auto *c : keycapsOf(sheet.leftColumn()))
            caps << c->text();
        QCOMPARE(caps.first(), QStringLiteral("Ctrl"));
        QCOMPARE(sheet.findChild<SheetHeader *>()->titleLabel()->text(), QStringLiteral("Keyboard Shortcuts"));
        save(&sheet, QStringLiteral("appextras_shortcuts_en"));
    }

    // The language chosen while the card shows (the settings open over it
    // with Ctrl+,): its heading and titles follow, its keycaps stay.
    void shortcutsSheetFollowsALanguageChosenWhileShown()
    {
        ShortcutsSheet sheet;
        sheet.resize(760, sheet.sizeHint().height());
        sheet.show();
        QCoreApplication::processEvents();
        QCOMPARE(groupTitlesIn(sheet.rightColumn()), (QStringList{"表格", "镜头卡片", "全屏看图"}));
        QVERIFY(rowWithTitle(&sheet, QStringLiteral("键盘快捷键")));
        // Counted before the switch, so that the comparison at the end catches keycaps lost or
        // doubled when the texts change.
        const int caps = int(keycapsOf(&sheet).size());

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // Waits because the card may update from the event loop; the plain comparisons that follow
        // rely on this wait having succeeded.
        QTRY_COMPARE(groupTitlesIn(sheet.leftColumn()), QStringList{"General"});
        // L() is evaluated after the switch, so the expected headings are looked up in English.
        QCOMPARE(groupTitlesIn(sheet.rightColumn()),
                 (QStringList{L("表格"), L("镜头卡片"), L("全屏看图")}));
        QVERIFY(rowWithTitle(&sheet, QStringLiteral("Keyboard Shortcuts")));
        QVERIFY(!rowWithTitle(&sheet, QStringLiteral("键盘快捷键")));
        QCOMPARE(sheet.findChild<SheetHeader *>()->titleLabel()->text(), QStringLiteral("Keyboard Shortcuts"));
        QCOMPARE(int(keycapsOf(&sheet).size()), caps);
        QCOMPARE(keycapsOf(sheet.leftColumn()).first()->text(), QStringLiteral("Ctrl"));
    }

    void shortcutsSheetPresentedByNotification()
    {
        QWidget window;
        window.resize(1000, 760);
        auto *sheet = installShortcutsSheet(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *presenter = SheetPresenter::forWidget(&window);
        QVERIFY(presenter);
        // Installing the sheet presents nothing by itself; the stack stays empty until the
        // notification is posted.
        QCOMPARE(presenter->stack().size(), 0);

        // The stack is checked straight after the post, with no wait, so the notification has to
        // be delivered and handled synchronously.
        NotificationBus::instance().post(QString::fromLatin1(notes::kvShortcuts));
        QCOMPARE(presenter->stack().size(), 1);
        QVERIFY(sheet->isPresented());
        QVERIFY(presenter->stack().first().dismissOnBackdrop);
        auto *card = qobject_cast<ShortcutsSheet *>(presenter->stack().first().content.data());
        QVERIFY(card);
        QCoreApplication::processEvents();
        save(&window, QStringLiteral("appextras_shortcuts_in_window"));

        // The header's close button closes it and resets the binding.
        card->findChild<SheetHeader *>()->closeButton()->click();
        // Waits for the stack to empty, since the close need not finish within the click. The
        // binding is then read as false before the second post, which shows that the sheet can be
        // presented repeatedly.
        QTRY_COMPARE(presenter->stack().size(), 0);
        QVERIFY(!sheet->isPresented());

        // Posting again opens it again.
        NotificationBus::instance().post(QString::fromLatin1(notes::kvShortcuts));
        QCOMPARE(presenter->stack().size(), 1);
    }

    // Here the card is a plain top-level widget that no presenter has put up, so its close button
    // has nothing to dismiss and must leave it visible.
    void closeOutsideSheetDoesNothing()
    {
        ShortcutsSheet sheet;
        sheet.show();
        sheet.findChild<SheetHeader *>()->closeButton()->click();
        QVERIFY(sheet.isVisible());
    }

};

QTEST_MAIN(TestShortcutsSheet)
#include "tst_shortcutssheet.moc"
