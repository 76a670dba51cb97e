/*
 * Drives the window's mode rules and the probe that applies them, both through a real Settings
 * file in a temporary directory. The data-driven tests feed stored values or rectangles to
 * AuthWindow's static functions and compare what comes back. The probe tests go further: they show
 * a plain QWidget, tell a WindowProbe which mode is wanted with setRequested, and let apply change
 * the window. Afterwards they read both the window and the Settings, since the probe's saved frame
 * and mode flag decide what a later apply does.
 */
#include "auth/widgets/AuthWindow.h"
#include "foundation/Settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace auth;
using namespace foundation;

// The window's two modes: the rules and the probe that applies them.
class TestAuthWindow : public QObject
{
    Q_OBJECT
private slots:
    // A failure here makes Qt Test skip the other tests, which all place their settings files in
    // this directory or need none.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The row tags also become part of the settings file names in defaultSize, so they have to
    // stay unique.
    void defaultSize_data()
    {
        QTest::addColumn<QVariant>("lastWasWorkspace"); // invalid = absent
        QTest::addColumn<QString>("frame");             // empty = absent
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("expectedLastMode");
        QTest::newRow("nothing stored") << QVariant() << QString() << QSize(880, 600) << false;
        // A stored false settles the mode alone, however usable the frame next to it is.
        QTest::newRow("false beats a valid frame") << QVariant(false) << "{{10, 20}, {1200, 800}}" << QSize(880, 600) << false;
        QTest::newRow("absent flag, valid frame") << QVariant() << "{{10, 20}, {1200, 800}}" << QSize(1200, 800) << true;
        QTest::newRow("true, valid frame") << QVariant(true) << "{{0, 0}, {1000, 700}}" << QSize(1000, 700) << true;
        // Flag and frame are judged separately: 900 is below the minimum width of 920, so the size
        // falls back to 880 by 600, yet the stored true still makes the last mode the workspace.
        QTest::newRow("too narrow") << QVariant(true) << "{{0, 0}, {900, 700}}" << QSize(880, 600) << true;
        // Without a flag the mode is inferred from the frame, and 919 is one pixel short, so both
        // answers are those of the sign-in window.
        QTest::newRow("919 wide, no flag") << QVariant() << "{{0, 0}, {919, 700}}" << QSize(880, 600) << false;
        QTest::newRow("too low") << QVariant() << "{{0, 0}, {1200, 599}}" << QSize(880, 600) << false;
        QTest::newRow("unparsable") << QVariant() << "{{0, 0}, {wide, 700}}" << QSize(880, 600) << false;
        QTest::newRow("not finite") << QVariant() << "{{0, 0}, {inf, 700}}" << QSize(880, 600) << false;
        // A flag that is not a bool counts as absent. The frame then decides, and 920 by 600
        // passes because the minimum itself is allowed.
        QTest::newRow("flag not a bool, valid frame") << QVariant(QStringLiteral("yes")) << "{{5, 5}, {920, 600}}" << QSize(920, 600) << true;
    }

    void defaultSize()
    {
        QFETCH(QVariant, lastWasWorkspace);
        QFETCH(QString, frame);
        QFETCH(QSize, expected);
        QFETCH(bool, expectedLastMode);
        // One file per row, so that no row reads what an earlier one stored.
        Settings d(m_dir.filePath(QStringLiteral("size-%1.json").arg(QTest::currentDataTag())));
        // The value is written in the type the row gives it: a bool as a bool, the text "yes" as a
        // string, and an invalid QVariant not at all, which leaves the key absent.
        if (lastWasWorkspace.typeId() == QMetaType::Bool)
            d.setBool(QLatin1String(AuthWindow::kLastModeKey), lastWasWorkspace.toBool());
        else if (lastWasWorkspace.isValid())
            d.setString(QLatin1String(AuthWindow::kLastModeKey), lastWasWorkspace.toString());
        if (!frame.isEmpty())
            d.setString(QLatin1String(AuthWindow::kFrameKey), frame);
        QCOMPARE(AuthWindow::defaultWindowSize(d), expected);
        QCOMPARE(AuthWindow::lastWasWorkspace(d), expectedLastMode);
    }

    void fitIntoVisible_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("visible");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside") << QRect(100, 100, 800, 600) << QRect(0, 0, 1440, 900) << QRect(100, 100, 800, 600);
        // Larger than the screen in both directions: the result is the visible area itself,
        // including its top offset of 25.
        QTest::newRow("too big") << QRect(-50, -50, 2000, 1200) << QRect(0, 25, 1440, 875) << QRect(0, 25, 1440, 875);
        // Moved, not shrunk: 1440 - 800 gives a left edge of 640.
        QTest::newRow("off right edge") << QRect(1000, 100, 800, 600) << QRect(0, 0, 1440, 900) << QRect(640, 100, 800, 600);
        QTest::newRow("off top") << QRect(10, -100, 800, 600) << QRect(0, 30, 1440, 870) << QRect(10, 30, 800, 600);
    }

    void fitIntoVisible()
    {
        QFETCH(QRect, wanted);
        QFETCH(QRect, visible);
        QFETCH(QRect, expected);
        QCOMPARE(AuthWindow::fitIntoVisible(wanted, visible), expected);
    }

    void defaultWorkspaceFrame()
    {
        // A small screen leaves 48 pixels in each direction (1440 - 48 = 1392, 900 - 48 = 852); a
        // large one is capped at 1400 by 900 and centred.
        QCOMPARE(AuthWindow::defaultWorkspaceFrame(QRect(0, 0, 1440, 900)).size(), QSize(1392, 852));
        QCOMPARE(AuthWindow::defaultWorkspaceFrame(QRect(0, 0, 2560, 1440)).size(), QSize(1400, 900));
        QCOMPARE(AuthWindow::defaultWorkspaceFrame(QRect(0, 0, 2560, 1440)).center(), QRect(0, 0, 2560, 1440).center());
    }

    void rectTextRoundTrip()
    {
        // A negative and a fractional coordinate, so that neither the sign nor the decimals may
        // get lost in the text form.
        const QRectF r(12, -34.5, 1200, 800);
        QCOMPARE(AuthWindow::rectFromString(AuthWindow::rectToString(r)).value(), r);
    }

    void probeSwitchesModes()
    {
        Settings d(m_dir.filePath(QStringLiteral("probe.json")));
        QWidget window;
        window.setGeometry(100, 100, 880, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AuthWindow::WindowProbe probe(&window, d);
        // A fixed visible area makes the expected frames independent of the screen the test runs
        // on.
        probe.setVisibleFrameOverride(QRect(0, 0, 1440, 900));

        // Loading with no earlier workspace: nothing happens.
        probe.setRequested(std::nullopt, true);
        probe.apply();
        QVERIFY(!probe.appliedWorkspace().has_value());

        // Signed in: the default workspace frame, and the mode is recorded.
        probe.setRequested(true, true);
        probe.apply();
        QCOMPARE(probe.appliedWorkspace(), std::optional<bool>(true));
        QCOMPARE(window.size(), QSize(1392, 852));
        QCOMPARE(window.minimumSize(), QSize(920, 600));
        QCOMPARE(d.boolValue(QLatin1String(AuthWindow::kLastModeKey)), std::optional<bool>(true));

        // The user's resize is saved.
        window.setGeometry(40, 50, 1000, 700);
        // Polled, because the save may follow the resize only after events have been processed.
        QTRY_COMPARE(d.stringValue(QLatin1String(AuthWindow::kFrameKey)).value_or(QString()), QStringLiteral("{{40, 50}, {1000, 700}}"));

        // Signed out: sign-in size centred where the workspace was.
        probe.setRequested(false, true);
        probe.apply();
        QCOMPARE(window.size(), QSize(880, 600));
        // With QRect's integer centre the old frame's middle is (539, 399), which puts the 880 by
        // 600 window at (100, 100).
        QCOMPARE(window.geometry().center(), QRect(40, 50, 1000, 700).center());
        QCOMPARE(window.maximumSize(), QSize(880, 760));
        QCOMPARE(d.boolValue(QLatin1String(AuthWindow::kLastModeKey)), std::optional<bool>(false));
        // The probe's own change did not overwrite the saved workspace frame.
        QCOMPARE(d.stringValue(QLatin1String(AuthWindow::kFrameKey)).value(), QStringLiteral("{{40, 50}, {1000, 700}}"));

        // Back to the workspace: the remembered frame.
        probe.setRequested(true, true);
        probe.apply();
        QCOMPARE(window.geometry(), QRect(40, 50, 1000, 700));
    }

    // Switching modes makes the zoom button come and go with the window
    // showing all along (never hidden and shown anew); the window stays the
    // application's active one and its field keeps the keyboard focus, so
    // that what is typed next is typed into a focused field (caret, focus
    // reactions, Escape).
    void switchingModesKeepsTheWindowActive()
    {
        Settings d(m_dir.filePath(QStringLiteral("active.json")));
        QWidget window;
        auto *field = new QLineEdit(&window);
        window.setGeometry(100, 100, 880, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        AuthWindow::WindowProbe probe(&window, d);
        probe.setVisibleFrameOverride(QRect(0, 0, 1440, 900));

        // The sign-in window, without the zoom button, then the workspace
        // with it, in the native window shown first.
        const QWindow *native = window.windowHandle();
        // The order matters: the first pass takes the zoom button away, the second has to bring it
        // back.
        for (const bool workspace : {false, true}) {
            probe.setRequested(workspace, true);
            probe.apply();
            QCOMPARE(bool(window.windowFlags() & Qt::WindowMaximizeButtonHint), workspace);
            // The widget and its native window each hold their own flags, so a change made to just
            // one of them would show here.
            QCOMPARE(bool(window.windowHandle()->flags() & Qt::WindowMaximizeButtonHint), workspace);
            QCOMPARE(window.windowHandle(), native);
            QVERIFY(window.isVisible());
            QVERIFY(!window.isHidden());
            QTRY_COMPARE(QApplication::activeWindow(), &window);
            QVERIFY(field->hasFocus());
        }
    }

    void predictedWorkspaceWritesNothing()
    {
        Settings d(m_dir.filePath(QStringLiteral("predict.json")));
        // A usable frame with no mode flag: enough to predict the workspace while the sign-in
        // state is still unknown (nullopt). Applying that prediction must not record it as a real
        // sign-in, so the flag stays absent.
        d.setString(QLatin1String(AuthWindow::kFrameKey), QStringLiteral("{{0, 0}, {1200, 800}}"));
        QWidget window;
        window.setGeometry(0, 0, 1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AuthWindow::WindowProbe probe(&window, d);
        probe.setVisibleFrameOverride(QRect(0, 0, 1440, 900));
        probe.setRequested(std::nullopt, true);
        probe.apply();
        QCOMPARE(probe.appliedWorkspace(), std::optional<bool>(true));
        window.setGeometry(10, 10, 1300, 850);
        QCOMPARE(d.stringValue(QLatin1String(AuthWindow::kFrameKey)).value(), QStringLiteral("{{0, 0}, {1200, 800}}"));
        QVERIFY(!d.contains(QLatin1String(AuthWindow::kLastModeKey)));
    }

private:
    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

// Creates the QApplication that widgets need before the test object runs.
QTEST_MAIN(TestAuthWindow)
#include "tst_authwindow.moc"
