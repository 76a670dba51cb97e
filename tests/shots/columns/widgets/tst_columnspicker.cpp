/*
 * Drives a ShotColumnsPicker with synthesised Qt mouse events and grabbed images, and checks what
 * arrives in the ColumnPickerController behind it. Before each test a new chain is built, from
 * settings to layout controller to picker controller, and the test then puts its own picker on
 * top. Clicks and most pixel samples are aimed at rectangles the picker reports, so a test follows
 * the rows when they move. Appearance and language are shared by the whole process, so they are
 * put back after each test.
 */
#include <QTest>

#include "support/InspectionImage.h"
#include "shots/columns/ColumnLayoutController.h"
#include "shots/columns/ColumnPickerController.h"
#include "shots/columns/widgets/ColumnsPicker.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"
#include "ui/theme/Theme.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using namespace shots::columns;
using namespace foundation;
using model::ProjectCustomColumn;
using Kind = ShotColumnsPicker::RowKind;

namespace {
// A text column with both optional parts left empty. The picker and its controller know it under a
// prefixed id: "a" given here becomes "custom:a".
ProjectCustomColumn customColumn(const QString &id, const QString &name)
{
    return ProjectCustomColumn{id, name, QStringLiteral("text"), std::nullopt, std::nullopt};
}
// Uses a widget position directly as an image position, which holds only while the grab has a
// device pixel ratio of 1. The point must lie inside the image.
QColor pixel(const QImage &img, const QPointF &p) { return img.pixelColor(p.toPoint()); }
} // namespace

// Rows and groups on screen, clicks on checkboxes and pins, a drag with the
// mouse, the add rows, tooltips and colours; pictures in both appearances
// and three languages.
class TestColumnsPicker : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Numbers the settings files w1.json, w2.json and so on, so that no test reads what an earlier
    // one wrote.
    int m_files = 0;
    // The three are declared in the order they depend on each other. Members are destroyed in
    // reverse, so the controller goes before the layout it points to, and the layout before the
    // settings it was built with.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ColumnLayoutController> m_layout;
    std::unique_ptr<ColumnPickerController> m_controller;

    void fresh()
    {
        // Taken down from the top first. Assigning m_settings straight away would destroy the old
        // settings while the old layout controller, built on a reference to them, still exists.
        m_controller.reset();
        m_layout.reset();
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("w%1.json").arg(++m_files)));
        m_layout = std::make_unique<ColumnLayoutController>(LayoutStorage{}, *m_settings);
        // New random ids on each call, so the layout opened here belongs to no earlier test.
        m_layout->open(QUuid::createUuid(), QUuid::createUuid());
        m_controller = std::make_unique<ColumnPickerController>(m_layout.get());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Sends the standard locations to Qt's test folders, away from the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting("light");
    }
    void init() { fresh(); }
    void cleanup()
    {
        // QtTest calls this after a failed test as well, so a check that returns early from
        // pictures() cannot leave English or the dark appearance to the next test.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting("light");
    }

    void rowsAndGroups()
    {
        m_controller->setCustomColumns({customColumn("a", "地点")});
        ShotColumnsPicker picker(m_controller.get());
        QCOMPARE(picker.width(), 236);
        QCOMPARE(picker.headerTexts(), (QStringList{"固定在左侧", "其他列"})); // no add group without onAddColumn
        // With nothing pinned, index 0 is the first header, 1 the shot number, 2 the second
        // header, and the other columns start at 3.
        const QList<ShotColumnsPicker::Row> &rows = picker.rows();
        QCOMPARE(rows.at(1).id, QStringLiteral("num"));
        QCOMPARE(rows.at(1).text, QStringLiteral("镜号"));
        QCOMPARE(rows.at(2).kind, Kind::Header); // nothing pinned
        QCOMPARE(rows.last().id, QStringLiteral("custom:a"));
        QCOMPARE(rows.last().text, QStringLiteral("地点"));
        // Rows 1 pt apart, 6 pt margins, full width.
        QCOMPARE(rows.at(1).rect.left(), 6.0);
        QCOMPARE(rows.at(1).rect.width(), 236 - 12.0);
        // QRectF::bottom() is top plus height, without the off-by-one of QRect, so the gap can be
        // added as it is. Rows 3 and 4 are in the same group, hence no extra space between them.
        QCOMPARE(rows.at(4).rect.top(), rows.at(3).rect.bottom() + 1);
        // The header of the other group has 6 pt more above it.
        QCOMPARE(rows.at(2).rect.top(), rows.at(1).rect.bottom() + 1 + 6);
        // Pin box 24 × 18 and handle box 22 × 18 at the right, 9 pt in.
        const QRectF handle = picker.handleRect("col.size");
        QCOMPARE(handle.size(), QSizeF(22, 18));
        // For a row from 6 to 230 the handle box ends at 221 and starts at 199, where the pin box
        // ends.
        QCOMPARE(handle.right(), picker.rowRect("col.size").right() - 9);
        QCOMPARE(picker.pinRect("col.size").size(), QSizeF(24, 18));
        QCOMPARE(picker.pinRect("col.size").right(), handle.left());
    }

    void clicksToggleVisibilityAndPins()
    {
        ShotColumnsPicker picker(m_controller.get());
        // In a new layout col.note is hidden, which checkboxColours() relies on too, so one click
        // shows it.
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.visibilityRect("col.note").center().toPoint());
        QVERIFY(m_controller->isVisible("col.note"));
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.visibilityRect("num").center().toPoint());
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.pinRect("num").center().toPoint());
        // pinnedGroup() leaves out the shot number although its row stands under the pinned
        // header, and a click on its pin does not add it.
        QVERIFY(m_controller->pinnedGroup().isEmpty());
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.pinRect("col.tags").center().toPoint());
        QCOMPARE(m_controller->pinnedGroup(), QStringList{"col.tags"});
        // The pinned row moved up into the first group.
        QCOMPARE(picker.rows().at(2).id, QStringLiteral("col.tags"));
        // The rectangle is asked for again because the row has moved since the click. The text
        // follows the state: a pinned row offers to unpin, an unpinned one to pin.
        QCOMPARE(picker.toolTipAt(picker.pinRect("col.tags").center()), QStringLiteral("取消固定"));
        QCOMPARE(picker.toolTipAt(picker.pinRect("col.size").center()), QStringLiteral("固定到左侧"));
        QCOMPARE(picker.toolTipAt(picker.pinRect("num").center()), QStringLiteral("镜号始终固定在最左"));
        QCOMPARE(picker.toolTipAt(picker.handleRect("col.size").center()), QStringLiteral("拖动调整列顺序"));
    }

    void dragWithTheMouse()
    {
        ShotColumnsPicker picker(m_controller.get());
        const QPoint start = picker.handleRect("col.note").center().toPoint();
        const QRectF target = picker.rowRect("col.size");
        QTest::mousePress(&picker, Qt::LeftButton, {}, start);
        // The press on the handle starts the drag by itself, before the mouse has moved.
        QVERIFY(m_controller->draggingId());
        // A move names no button of its own; the left button goes in as the one held down. The
        // global position is only the widget's origin, so the local position is the one that
        // counts.
        QMouseEvent move(QEvent::MouseMove, target.topLeft() + QPointF(40, 4), picker.mapToGlobal(QPoint()),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&picker, &move);
        // Gaps are counted within the other group: thumb is 0, content 1, col.size 2. The pointer
        // is 4 pt below the top of col.size, so the gap is the one before that row.
        QCOMPARE(m_controller->dropGap(), std::optional<int>(2));
        // The indicator: a 2 pt accent bar over the target row's top edge.
        const QImage img = picker.grab().toImage();
        QCOMPARE(pixel(img, QPointF(target.center().x(), std::round(target.top() - 1))).rgb(), ui::Theme::accent().rgb());
        QTest::mouseRelease(&picker, Qt::LeftButton, {}, (target.topLeft() + QPointF(40, 4)).toPoint());
        QCOMPARE(m_controller->otherGroup().mid(0, 4), (QStringList{"thumb", "content", "col.note", "col.size"}));
        QVERIFY(!m_controller->draggingId());

        // A pinned column dragged over the other group: refused, no indicator.
        m_controller->togglePin("thumb");
        QTest::mousePress(&picker, Qt::LeftButton, {}, picker.handleRect("thumb").center().toPoint());
        // Read after togglePin(), which moved thumb into the first group and so shifted the rows.
        const QRectF other = picker.rowRect("col.size");
        QMouseEvent over(QEvent::MouseMove, other.center(), picker.mapToGlobal(QPoint()), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(&picker, &over);
        QVERIFY(!m_controller->dropGap());
        QCOMPARE(picker.cursor().shape(), Qt::ForbiddenCursor);
        QTest::mouseRelease(&picker, Qt::LeftButton, {}, other.center().toPoint());
        QCOMPARE(m_controller->pinnedGroup(), QStringList{"thumb"});
    }

    void addRows()
    {
        QStringList added;
        // Set before the picker is built, as the add group exists only with this callback. The
        // lambda refers to a local list while the controller lives on until the next init(), so it
        // must not be called after this test.
        m_controller->setOnAddColumn([&](const QString &type) { added << type; });
        QList<ProjectCustomColumn> columns;
        // Nine columns, one below the limit of ten, so the add rows are still enabled.
        for (int i = 0; i < 9; ++i)
            columns << customColumn(QString::number(i), QStringLiteral("列%1").arg(i));
        m_controller->setCustomColumns(columns);
        ShotColumnsPicker picker(m_controller.get());
        QCOMPARE(picker.headerTexts().last(), QStringLiteral("添加列"));
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.addRowRect("select").center().toPoint());
        QCOMPARE(added, QStringList{"select"});
        QCOMPARE(picker.toolTipAt(picker.addRowRect("text").center()), QStringLiteral("给这个项目加一列，全队可见"));
        // Hover fills the enabled row with Theme.fillStrong.
        QMouseEvent hover(QEvent::MouseMove, picker.addRowRect("text").center(), picker.mapToGlobal(QPoint()),
                          Qt::NoButton, Qt::NoButton, {});
        // sendEvent() hands the move straight to the picker, so it arrives without a real pointer
        // over the widget.
        QApplication::sendEvent(&picker, &hover);
        QImage img = picker.grab().toImage();
        QCOMPARE(pixel(img, picker.addRowRect("text").topLeft() + QPointF(40, 3)).rgb(), ui::Theme::fillStrong().rgb());

        // The tenth column reaches the limit: the header says so, and a click on an add row no
        // longer calls back, so the list keeps its one entry.
        columns << customColumn("9", "列9");
        m_controller->setCustomColumns(columns);
        QCOMPARE(picker.headerTexts().last(), QStringLiteral("添加列 · 已满 10 个"));
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.addRowRect("text").center().toPoint());
        QCOMPARE(added.size(), 1);
        QCOMPARE(picker.toolTipAt(picker.addRowRect("text").center()), QStringLiteral("最多 10 个自定义列"));
        // Disabled: no hover fill.
        QApplication::sendEvent(&picker, &hover);
        img = picker.grab().toImage();
        QCOMPARE(pixel(img, picker.addRowRect("text").topLeft() + QPointF(40, 3)).rgb(), ui::Theme::card().rgb());
    }

    void checkboxColours_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void checkboxColours()
    {
        QFETCH(QString, appearance);
        ui::Theme::setAppearanceSetting(appearance);
        ShotColumnsPicker picker(m_controller.get());
        const QImage img = picker.grab().toImage();
        // This point lies in the 6 pt margin, where no row paints over the card.
        QCOMPARE(pixel(img, {3, 3}).rgb(), ui::Theme::card().rgb());
        // A shown column's checkbox has accent pixels; a hidden one's none.
        auto hasColour = [&](const QString &id, const QColor &c) {
            const QRectF r = picker.visibilityRect(id);
            for (int x = int(r.left()); x < int(r.left()) + 20; ++x)
                for (int y = int(r.top()); y < int(r.bottom()); ++y)
                    if (img.pixelColor(x, y).rgb() == c.rgb())
                        return true;
            return false;
        };
        QVERIFY(hasColour("col.size", ui::Theme::accent()));
        QVERIFY(!hasColour("col.note", ui::Theme::accent()));
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        for (const QString &a : {QStringLiteral("light"), QStringLiteral("dark")}) {
            // The language travels as an int and is cast back in pictures(). The row name, such as
            // light-zh_Hans, becomes part of the picture's file name, so it must stay unique.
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
        // Appearance and language are set before the picker is created, so it is built with them
        // from the start.
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        m_controller->setCustomColumns({customColumn("a", "地点"), customColumn("b", "Camera")});
        m_controller->setOnAddColumn([](const QString &) {});
        m_controller->togglePin("thumb");
        m_controller->togglePin("col.size");
        m_controller->toggleVisible("custom:b");
        ShotColumnsPicker picker(m_controller.get());
        QMouseEvent hover(QEvent::MouseMove, picker.rowRect("col.movement").center(), picker.mapToGlobal(QPoint()),
                          Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&picker, &hover);
        const QImage img = picker.grab().toImage();
        QVERIFY(testsupport::saveInspection(img, QStringLiteral("/columnspicker_") + QTest::currentDataTag() + ".png"));
        QCOMPARE(picker.hoveredRow(), std::optional<QString>("col.movement"));
        QCOMPARE(pixel(img, picker.rowRect("col.movement").topLeft() + QPointF(30, 2)).rgb(),
                 ui::Theme::fillStrong().rgb());
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated .moc has to be included below it.
QTEST_MAIN(TestColumnsPicker)
#include "tst_columnspicker.moc"
