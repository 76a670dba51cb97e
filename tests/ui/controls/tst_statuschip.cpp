/*
 * Checks the status chip from its colour table up to the button that opens a picker menu. Widgets
 * are grabbed or rendered into images and single pixels are compared with Theme colours, while
 * mouse events are sent straight to the widgets to drive picks, hover and menus. Statuses travel
 * through the data tables as positions in ShotStatus::allCases(), the same order as the picker's
 * rows, with -1 for no status. The appearance is shared by the tests: it is set to light once at
 * the start, and the picture test puts it back after switching.
 */
#include <QTest>

#include "support/InspectionImage.h"
#include "support/InterfaceLanguage.h"
#include "support/TestSupport.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStandardPaths>

using namespace ui;
using namespace model;

// Status chip measures and colours, picker rows and picks, chip button menu.
class TestStatusChip : public QObject
{
    Q_OBJECT
public:
    // The constructor runs before initTestCase(), so settings and data paths already point at Qt's
    // test locations when the first Theme call is made.
    TestStatusChip() { QStandardPaths::setTestModeEnabled(true); }

private slots:
    // Qt Test calls this once before the first test function; the pixel checks below rely on the
    // light appearance it sets.
    void initTestCase() { Theme::setAppearanceSetting("light"); }

    void statusColourIsTotalOverShotStatus()
    {
        // A set drops duplicates, so its size counts different colours: if two of the four
        // statuses shared one colour, it would end at 3 and the last check would fail.
        QSet<QRgb> seen;
        for (ShotStatus s : ShotStatus::allCases()) {
            QVERIFY(statusColor(s).isValid());
            QCOMPARE(statusColor(s), Theme::statusColor(s.rawValue()));
            seen.insert(statusColor(s).rgb());
        }
        QCOMPARE(seen.size(), 4);
    }

    void mdReshootChip()
    {
        // No layout sizes this chip, so it is given its own size hint before it is measured and
        // grabbed.
        StatusChip chip(ShotStatus::reshoot, StatusChip::Size::md);
        chip.resize(chip.sizeHint());
        QCOMPARE(chip.height(), 24);
        QCOMPARE(chip.labelText(), QString::fromUtf8("需重拍"));
        // With the dot spanning x from 9 to 16 and the chip 24 high, pixel (12, 12) lies in the
        // middle of the dot. The mask drops the alpha byte, so just red, green and blue are
        // compared.
        const QImage img = chip.grab().toImage();
        // The dot: 7 pt across, 9 pt in from the left edge, in (71, 145, 255).
        QCOMPARE(img.pixelColor(9 + 3, 12).rgb() & 0xFFFFFF, QColor(71, 145, 255).rgb() & 0xFFFFFF);
        // Fill is the surface colour just inside the border, left of the dot.
        QCOMPARE(img.pixelColor(4, 12).name(), Theme::surface().name());
        const QFontMetricsF fm(Theme::font(13, QFont::Medium, -0.1));
        // Left padding, dot, gap, label and right padding, rounded up so that a fractional label
        // width still fits: the fixed parts make 31, so a label of 39.2 gives 70.2 and a chip 71
        // wide.
        QCOMPARE(chip.width(), qCeil(9 + 7 + 6 + fm.horizontalAdvance(chip.labelText()) + 9));
    }

    void chipSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("height");
        // The first number is cast to StatusChip::Size in the test, so 0 has to stay sm and 1 md.
        QTest::newRow("sm") << 0 << 20;
        QTest::newRow("md") << 1 << 24;
    }
    void chipSizes()
    {
        QFETCH(int, size);
        QFETCH(int, height);
        StatusChip chip(ShotStatus::pending, StatusChip::Size(size));
        QCOMPARE(chip.sizeHint().height(), height);
    }

    void mixedChipHasNoDot()
    {
        StatusChip chip(std::nullopt, StatusChip::Size::sm);
        QCOMPARE(chip.labelText(), QString::fromUtf8("多种状态"));
        chip.resize(chip.sizeHint());
        // Saturation runs from 0 to 255. The reshoot blue (71, 145, 255) has about 184, far over
        // the limit of 40, while greys from the text and its smoothed edges stay near 0.
        const QImage img = chip.grab().toImage();
        // No pixel in any status colour: no dot.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QVERIFY(img.pixelColor(x, y).saturation() < 40);
    }

    // A chip in a layout takes the width of its label in a language chosen
    // while it shows, and so does the mixed chip.
    void chipWidthFollowsTheLanguage_data()
    {
        QTest::addColumn<int>("status"); // -1 none
        // 2 is the position of reshoot in allCases(); the label check in the test names that
        // status's Chinese text, so the two must change together.
        QTest::newRow("reshoot") << int(2);
        QTest::newRow("mixed") << -1;
    }
    void chipWidthFollowsTheLanguage()
    {
        QFETCH(int, status);
        const std::optional<ShotStatus> st =
            status < 0 ? std::nullopt : std::optional<ShotStatus>(ShotStatus::allCases().at(status));
        QWidget box;
        auto *row = new QHBoxLayout(&box);
        // Created without a parent; adding it to the layout installed on the box makes the box its
        // parent and owner.
        auto *chip = new StatusChip(st, StatusChip::Size::md);
        row->addWidget(chip);
        // The stretch takes up the spare width of the 400 wide box, leaving the chip at its hint.
        row->addStretch();
        box.resize(400, 60);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const int before = chip->width();
        QCOMPARE(before, chip->sizeHint().width());
        // A named local, so it lives through the checks below and is destroyed when the test ends.
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        QVERIFY(chip->labelText() != QString::fromUtf8(st ? "需重拍" : "多种状态"));
        // Without a changed hint the next check would pass even if the layout had never reacted.
        QVERIFY(chip->sizeHint().width() != before);
        // The layout applies a new hint when the event loop delivers its request, so the width is
        // polled rather than read once.
        QTRY_COMPARE(chip->width(), chip->sizeHint().width());
    }

    void pickerPicks_data()
    {
        QTest::addColumn<int>("current"); // -1 none
        QTest::addColumn<int>("row");
        QTest::newRow("no current, pick shot") << -1 << 1;
        // Picking the row that is already current still counts: the callback must run once, as for
        // any other row.
        QTest::newRow("pick the current one") << 2 << 2;
        QTest::newRow("pick another") << 0 << 3;
    }
    void pickerPicks()
    {
        QFETCH(int, current);
        QFETCH(int, row);
        std::optional<ShotStatus> cur;
        if (current >= 0)
            cur = ShotStatus::allCases().at(current);
        // Declared before the picker, whose callback holds a reference to it, so the list outlives
        // the picker.
        QList<ShotStatus> picked;
        StatusPicker picker(cur, [&](ShotStatus s) { picked << s; });
        QCOMPARE(picker.size(), QSize(124, 136));
        // rowRect() is in the picker's own coordinates, as mouseClick() expects; press and release
        // are delivered before the call returns, so the pick can be checked at once.
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.rowRect(row).center().toPoint());
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first(), ShotStatus::allCases().at(row));
    }

    void pickerSelectedAndHoverFills()
    {
        // No row is clicked here, so no pick callback is needed.
        StatusPicker picker(ShotStatus::shot, nullptr);
        picker.show();
        QImage img = picker.grab().toImage();
        // Selected row: a faint accent tint over the card; other rows: the card.
        const QPoint inSelected = picker.rowRect(1).topLeft().toPoint() + QPoint(60, 3);
        // Same offset as in the selected row, so the two samples differ by the rows' fill and not
        // by where in the row they are taken.
        const QPoint inOther = picker.rowRect(0).topLeft().toPoint() + QPoint(60, 3);
        QCOMPARE(img.pixelColor(inOther).name(), Theme::card().name());
        QVERIFY(img.pixelColor(inSelected) != Theme::card());
        // Hovering the selected row shows the hover fill instead.
        QMouseEvent move(QEvent::MouseMove, QPointF(inSelected), QPointF(picker.mapToGlobal(inSelected)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Sent directly to the picker, so the hover does not depend on where the real pointer is.
        QCoreApplication::sendEvent(&picker, &move);
        img = picker.grab().toImage();
        QCOMPARE(img.pixelColor(inSelected).name(), Theme::fill().name());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&picker, &leave);
        img = picker.grab().toImage();
        // After the leave event the hover fill must be gone from the selected row.
        QVERIFY(img.pixelColor(inSelected) != Theme::fill());
    }

    void buttonOpensPicksAndCloses()
    {
        QWidget host;
        host.setGeometry(0, 0, 600, 400);
        QList<ShotStatus> picked;
        auto *button = new StatusChipButton(ShotStatus::pending, StatusChip::Size::md, false,
                                            [&](ShotStatus s) { picked << s; }, &host);
        button->move(100, 100);
        button->resize(button->sizeHint());
        host.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->isMenuShown());
        FloatingMenuHandle *h = button->menuHandle();
        QVERIFY(h);
        // The chip's frame on the screen as a QRectF, whose bottom() is top plus height;
        // QRect::bottom() would be one less and shift the expected menu position.
        const QRectF chip(QPointF(button->mapToGlobal(QPoint(0, 0))), QSizeF(button->size()));
        // The menu lines up with the chip's left edge and starts 6 below it: a chip ending at 124
        // puts the menu's top at 130.
        QCOMPARE(h->visibleFrame(), QRectF(chip.left(), chip.bottom() + 6, 124, 136));
        // Toggle closes.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isMenuShown());
        // A closed menu leaves no handle behind, so callers must test menuHandle() for null before
        // using it.
        QVERIFY(!button->menuHandle());
        // Open, pick the current status: onPick runs and the menu closes.
        QTest::mouseClick(button, Qt::LeftButton);
        auto *picker = qobject_cast<StatusPicker *>(button->menuHandle()->content());
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->rowRect(0).center().toPoint());
        QCOMPARE(picked, QList<ShotStatus>{ShotStatus::pending});
        QVERIFY(!button->isMenuShown());
        // Open, click outside: the panel closes itself and the button knows.
        QTest::mouseClick(button, Qt::LeftButton);
        // (500, 350) is clear of both the chip near (100, 100) and the 124 by 136 menu below it.
        QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(500, 350));
        QTRY_VERIFY(!button->isMenuShown());
        QVERIFY(!button->menuHandle());
        // Removing the chip from the screen closes its menu.
        QTest::mouseClick(button, Qt::LeftButton);
        // A guarded pointer, because the panel may be deleted or just hidden when the menu closes;
        // the check below accepts either.
        QPointer<QWidget> panel = button->menuHandle()->panel();
        button->hide();
        QVERIFY(!button->isMenuShown());
        QVERIFY(!panel || !panel->isVisible());
    }

    // A real click is a press and, events later, a release: the press on the
    // chip already counts as a click outside the open panel.
    void secondClickClosesTheMenu()
    {
        QWidget host;
        host.setGeometry(0, 0, 600, 400);
        auto *button = new StatusChipButton(ShotStatus::shot, StatusChip::Size::sm, false, nullptr, &host);
        button->move(100, 100);
        button->resize(button->sizeHint());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Events are processed between press and release, so the open panel can react to the press
        // before the button sees the release. A plain mouseClick() sends both back to back and
        // would not show a menu that closes on the press and reopens on the release.
        auto click = [button] {
            QTest::mousePress(button, Qt::LeftButton);
            QCoreApplication::processEvents();
            QTest::mouseRelease(button, Qt::LeftButton);
            QCoreApplication::processEvents();
        };
        click();
        QVERIFY(button->isMenuShown());
        click();
        QVERIFY(!button->isMenuShown());
        QVERIFY(!button->menuHandle());
        // A third click must open the menu again, so whatever kept the second click from reopening
        // it may not swallow the next one.
        click();
        QVERIFY(button->isMenuShown());
    }

    void aboveNearTopOpensBelowWithGapEight()
    {
        QWidget host;
        host.setGeometry(0, 0, 600, 400);
        // The true asks for a menu above the chip, where the earlier tests pass false. At y 10
        // there is no room for a menu 136 high, so it falls back to below, with a gap of 8 instead
        // of 6.
        auto *button = new StatusChipButton(ShotStatus::shot, StatusChip::Size::sm, true, nullptr, &host);
        button->move(100, 10);
        button->resize(button->sizeHint());
        host.show();
        QTest::mouseClick(button, Qt::LeftButton);
        const QRectF chip(QPointF(button->mapToGlobal(QPoint(0, 0))), QSizeF(button->size()));
        QCOMPARE(button->menuHandle()->visibleFrame().top(), chip.bottom() + 8);
    }

    // Every chip in both sizes and both appearances, and the picker, drawn
    // into one picture per appearance (kept for looking at); each chip is
    // checked in the picture: its height, its dot in the status colour (the
    // same in both appearances), its fill in the surface colour of the
    // appearance, and no dot on the mixed chip.
    void pictures()
    {
        for (const char *mode : {"light", "dark"}) {
            Theme::setAppearanceSetting(mode);
            // An image made this way has a pixel ratio of 1, so widget positions can be used
            // directly as pixel positions in the checks.
            QImage img(360, 200, QImage::Format_ARGB32);
            img.fill(Theme::background());
            QPainter p(&img);
            // Remembers where each chip was drawn, since the widgets themselves are gone by the
            // time the picture is checked.
            struct Placed { std::optional<ShotStatus> status; StatusChip::Size size; QRect rect; };
            QList<Placed> placed;
            int y = 10;
            for (auto size : {StatusChip::Size::sm, StatusChip::Size::md}) {
                int x = 10;
                QList<std::optional<ShotStatus>> all;
                for (ShotStatus s : ShotStatus::allCases())
                    all << s;
                all << std::nullopt;
                for (const auto &s : all) {
                    StatusChip chip(s, size);
                    chip.resize(chip.sizeHint());
                    // DrawChildren alone leaves out the window background, so the picture's own
                    // background shows around the chip's shape.
                    chip.render(&p, QPoint(x, y), QRegion(), QWidget::DrawChildren);
                    placed.append({s, size, QRect(QPoint(x, y), chip.size())});
                    x += chip.width() + 6;
                }
                // After the two rows of chips y is 10 + 2 * 32 = 74, which is where the picker is
                // drawn and where its rows are looked up later.
                y += 32;
            }
            StatusPicker picker(ShotStatus::reshoot, nullptr);
            picker.render(&p, QPoint(10, y), QRegion(), QWidget::DrawChildren);
            // Painting has to be finished before the image is saved and read.
            p.end();
            // Saved ahead of the checks, because a failing check returns from the test and the
            // picture is most useful then.
            testsupport::saveInspection(img, QString("/statuschip_%1.png").arg(mode));

            for (const Placed &c : placed) {
                const StatusChip::Metrics m = StatusChip::metrics(c.size);
                QCOMPARE(c.rect.height(), int(m.height));
                const int midY = c.rect.top() + c.rect.height() / 2;
                QCOMPARE(img.pixelColor(c.rect.left() + 3, midY).rgb(), Theme::surface().rgb());
                // The middle of the dot from the chip's own metrics: for md 9 + 7 / 2 = 12.5, cut
                // to pixel 12. On a mixed chip the same spot must be colourless.
                const QColor dot = img.pixelColor(c.rect.left() + int(m.padding + m.dot / 2), midY);
                if (c.status)
                    QCOMPARE(dot.rgb(), statusColor(*c.status).rgb());
                else
                    QVERIFY(dot.saturation() < 40);
            }
            // The picker's rows: each status's dot, in order.
            for (int row = 0; row < 4; ++row) {
                // Row rectangles are relative to the picker, so they are moved by the point it was
                // rendered at.
                const QRectF r = picker.rowRect(row).translated(10, y);
                bool found = false;
                // Scans the first 30 pixels along the row's middle line, so the check does not
                // depend on the dot's exact inset.
                for (int x = int(r.left()); x < int(r.left()) + 30 && !found; ++x)
                    found = img.pixelColor(x, int(r.center().y())).rgb()
                            == statusColor(ShotStatus::allCases().at(row)).rgb();
                QVERIFY2(found, qPrintable(QString::number(row)));
            }
        }
        Theme::setAppearanceSetting("light");
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestStatusChip)
#include "tst_statuschip.moc"
