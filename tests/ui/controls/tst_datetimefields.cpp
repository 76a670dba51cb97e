// Date field (grid, paging, picks) and time field (display, picks, clock
// changes), with pictures of both fields and panels.

#include "support/InspectionImage.h"
#include "foundation/LanguagePreferences.h"
#include "support/TestSupport.h"
#include "ui/controls/DateField.h"
#include "ui/controls/TimeField.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace ui;

// Both fields work on a QDateTime that belongs to the test: a Binding holds its address, a pick
// writes through it and the test reads the variable back. The variable is therefore declared
// before the field and outlives it. The grid and the clock-change rule are also tested as static
// functions, without a widget. The popover tests use real mouse clicks, while the others call the
// fields' methods directly.
class TestDateTimeFields : public QObject
{
    Q_OBJECT

    static void save(QWidget *w, const QString &name)
    {
        // Grabs the widget as it is now, so the state to be pictured has to be set before the
        // call.
        testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private slots:
    void gridDays_data()
    {
        // `month` may be any day of the month to show. `index` counts cells from 0 to 41, row by
        // row with seven to a row, so index 28 starts the fifth row.
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("index");
        QTest::addColumn<QDate>("expected");
        // February 2026 starts on a Sunday: the first row starts with 1 February.
        QTest::newRow("feb26 first") << QDate(2026, 2, 15) << QDate(2026, 2, 1) << 0 << QDate(2026, 2, 1);
        // February 2026 has 28 days and fills exactly four rows, so 1 February plus 28 days is 1
        // March.
        QTest::newRow("feb26 row5 start") << QDate(2026, 2, 15) << QDate(2026, 2, 1) << 28 << QDate(2026, 3, 1);
        QTest::newRow("feb26 last") << QDate(2026, 2, 15) << QDate(2026, 2, 1) << 41 << QDate(2026, 3, 14);
        // March 2025 starts on a Saturday: six days of February lead the first row.
        QTest::newRow("mar25 first") << QDate(2025, 3, 20) << QDate(2025, 2, 23) << 0 << QDate(2025, 2, 23);
        // 23 to 28 February take cells 0 to 5, which leaves cell 6 for 1 March.
        QTest::newRow("mar25 1st") << QDate(2025, 3, 20) << QDate(2025, 2, 23) << 6 << QDate(2025, 3, 1);
        // With 1 March in cell 6, cell 35 is 29 days later: 30 March. The 31st needs this sixth
        // row.
        QTest::newRow("mar25 row6 start") << QDate(2025, 3, 20) << QDate(2025, 2, 23) << 35 << QDate(2025, 3, 30);
        QTest::newRow("mar25 31st") << QDate(2025, 3, 20) << QDate(2025, 2, 23) << 36 << QDate(2025, 3, 31);
        QTest::newRow("mar25 last") << QDate(2025, 3, 20) << QDate(2025, 2, 23) << 41 << QDate(2025, 4, 5);
    }
    void gridDays()
    {
        QFETCH(QDate, month);
        QFETCH(QDate, first);
        QFETCH(int, index);
        QFETCH(QDate, expected);
        const QList<QDate> days = DateField::gridDays(month);
        // Six full weeks for each tested month, also when fewer would do: February 2026 needs four
        // rows and still gets two rows of March.
        QCOMPARE(days.size(), 42);
        QCOMPARE(days.first(), first);
        QCOMPARE(days.at(index), expected);
        // Checks each neighbouring pair, since a doubled or missing day could slip past the single
        // cell compared above.
        for (int i = 1; i < days.size(); ++i)
            QCOMPARE(days.at(i - 1).daysTo(days.at(i)), 1);
        // Qt numbers the weekdays from Monday as 1 to Sunday as 7.
        QCOMPARE(days.first().dayOfWeek(), 7); // every grid starts on a Sunday
    }

    void februaryOutOfMonthRows()
    {
        QDateTime value(QDate(2026, 2, 10), QTime(9, 0));
        DateField f(Binding<QDateTime>::to(&value));
        f.setMonth(QDate(2026, 2, 10));
        const QList<QDate> days = f.gridDays();
        // Cells 28 to 41 hold 1 to 14 March, and the 28 cells before them are exactly February.
        for (int i = 28; i < 42; ++i)
            QVERIFY(!f.isInShownMonth(days.at(i)));
        for (int i = 0; i < 28; ++i)
            QVERIFY(f.isInShownMonth(days.at(i)));
        QVERIFY(f.isSelectedDay(QDate(2026, 2, 10)));
    }

    void pagingAndMonthPicker()
    {
        QDateTime value(QDate(2025, 12, 7), QTime(15, 20));
        DateField f(Binding<QDateTime>::to(&value));
        f.togglePicker();
        QVERIFY(f.showPicker());
        // Opening the picker shows the month of the bound value.
        QCOMPARE(f.month().month(), 12);
        // The step from December has to carry into the year: December 2025 becomes January 2026.
        f.shift(1);
        QCOMPARE(f.month().year(), 2026);
        QCOMPARE(f.month().month(), 1);
        // The month picker pages by years.
        f.togglePickingMonth();
        QVERIFY(f.pickingMonth());
        // The same call now moves by a year and keeps the month: January 2026 becomes January
        // 2027.
        f.shift(1);
        QCOMPARE(f.month().year(), 2027);
        QCOMPARE(f.month().month(), 1);
        QVERIFY(!f.isSelectedMonth(12)); // the date lies in another year
        // Two years back is 2025, the year of the bound date, so December is marked again.
        f.shift(-2);
        QVERIFY(f.isSelectedMonth(12));
        // Picking a month changes the shown month only.
        f.pickMonth(4);
        QVERIFY(!f.pickingMonth());
        QCOMPARE(f.month(), QDate(2025, 4, 1));
        QCOMPARE(value, QDateTime(QDate(2025, 12, 7), QTime(15, 20)));
        QVERIFY(f.showPicker());
        f.togglePicker();
        QVERIFY(!f.showPicker());
    }

    void pickDayOfNeighbouringMonth()
    {
        QDateTime value(QDate(2025, 3, 7), QTime(15, 20));
        DateField f(Binding<QDateTime>::to(&value));
        f.togglePicker();
        const QList<QDate> days = f.gridDays();
        f.pickDay(days.first()); // 23 February
        // A day pick stores the start of that day; the earlier 15:20 is dropped.
        QCOMPARE(value, QDateTime(QDate(2025, 2, 23), QTime(0, 0)));
        QVERIFY(!f.showPicker());
        // Reopening shows the month of the value just picked, not the March grid it was picked
        // from.
        f.togglePicker();
        QCOMPARE(f.month().month(), 2);
        f.togglePicker();
    }

    // Where the clocks go forward at midnight the day starts at 01:00: a pick
    // of that day stores its first moment (00:00 does not exist there).
    void pickDayWhoseMidnightIsSkipped_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        // `start` is the first local time that exists on the day.
        QTest::addColumn<QTime>("start");
        QTest::newRow("santiago") << QByteArray("America/Santiago") << QDate(2026, 9, 6) << QTime(1, 0);
        QTest::newRow("havana") << QByteArray("America/Havana") << QDate(2026, 3, 8) << QTime(1, 0);
        QTest::newRow("beirut") << QByteArray("Asia/Beirut") << QDate(2026, 3, 29) << QTime(1, 0);
        // The row for comparison: no clock change on this day, so it starts at 00:00.
        QTest::newRow("shanghai") << QByteArray("Asia/Shanghai") << QDate(2026, 3, 29) << QTime(0, 0);
    }
    void pickDayWhoseMidnightIsSkipped()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(QTime, start);
        const QByteArray before = qgetenv("TZ");
        // qgetenv() gives an empty array both for an unset and for an empty variable, so this flag
        // is needed to restore the right one.
        const bool had = qEnvironmentVariableIsSet("TZ");
        // Set before the QDateTime below is built, since that one is in local time and has to be
        // read in the tested zone.
        qputenv("TZ", zone);
        // Runs on every way out, also when a failed check returns early; otherwise later tests
        // would run in this zone.
        const auto restore = qScopeGuard([&] {
            if (had)
                qputenv("TZ", before);
            else
                qunsetenv("TZ");
        });
        // Starts on another day, so the checks below can only pass if the pick really changed the
        // value.
        QDateTime value(day.addDays(-3), QTime(9, 0));
        DateField f(Binding<QDateTime>::to(&value));
        f.togglePicker();
        f.pickDay(day);
        QVERIFY(value.isValid());
        QCOMPARE(value.toLocalTime().date(), day);
        QCOMPARE(value.toLocalTime().time(), start);
        QVERIFY(!f.displayText().isEmpty());
        QVERIFY(f.isSelectedDay(day));
        QVERIFY(!f.showPicker());
    }

    void todayKeepsTimeOfDay()
    {
        QDateTime value(QDate(2020, 1, 1), QTime(0, 0));
        DateField f(Binding<QDateTime>::to(&value));
        f.togglePicker();
        // The stored moment must lie between this reading and one taken after the call. The second
        // of slack accepts a value cut to whole seconds.
        const QDateTime before = QDateTime::currentDateTime();
        // Unlike pickDay(), which stores the start of a day, this stores the current time as well.
        f.selectToday();
        QVERIFY(value >= before.addSecs(-1) && value <= QDateTime::currentDateTime());
        QVERIFY(!f.showPicker());
        // month() can be any day of the shown month: here it is today's date, while after
        // pickMonth() it is the 1st.
        QCOMPARE(f.month(), value.date());
    }

    void pictures()
    {
        QDateTime value(QDate(2026, 2, 10), QTime(9, 5));
        QWidget host;
        host.setAttribute(Qt::WA_TranslucentBackground);
        DateField bordered(Binding<QDateTime>::to(&value));
        bordered.setShowIcon(true);
        bordered.resize(220, bordered.sizeHint().height());
        save(&bordered, QStringLiteral("datefield-bordered"));
        // The line height is rounded up before 14 is added: a height of 16.4 gives 17 + 14 = 31.
        QCOMPARE(bordered.sizeHint().height(), int(std::ceil(QFontMetricsF(Theme::font(14)).height())) + 14);
        DateField plain(Binding<QDateTime>::to(&value));
        plain.setPlain(true);
        plain.resize(plain.sizeHint());
        save(&plain, QStringLiteral("datefield-plain"));

        // The panel draws the state of the field it is given, so the calls on `plain` below change
        // the picture without a popover being opened.
        DatePanel panel(&plain);
        QCOMPARE(panel.width(), 252);
        plain.setMonth(QDate(2026, 2, 1));
        save(&panel, QStringLiteral("datefield-panel-feb2026"));
        plain.setMonth(QDate(2025, 3, 1));
        save(&panel, QStringLiteral("datefield-panel-mar2025"));
        plain.togglePickingMonth();
        save(&panel, QStringLiteral("datefield-panel-months"));
        // Cells: 28 high, the month cells 44.
        QCOMPARE(panel.dayCellRect(0).height(), 28.0);
        QCOMPARE(panel.monthCellRect(1).height(), 44.0);
        // Month cells are numbered from 1 and day cells from 0. The last month must end above the
        // today row, or the two would overlap.
        QVERIFY(panel.monthCellRect(12).bottom() <= panel.todayRect().top());
    }

    void openAndPickThroughThePopover()
    {
        QDateTime value(QDate(2026, 2, 10), QTime(9, 5));
        QWidget window;
        auto *lay = new QVBoxLayout(&window);
        // The layout hands both fields to the window. It is declared after `value`, so they are
        // destroyed while the bound variable still exists.
        auto *date = new DateField(Binding<QDateTime>::to(&value));
        auto *time = new TimeField(Binding<QDateTime>::to(&value));
        lay->addWidget(date);
        lay->addWidget(time);
        lay->addStretch(1);
        window.resize(320, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(date, Qt::LeftButton);
        QVERIFY(date->showPicker());
        QVERIFY(date->panel());
        // Retried, because the popover may become visible only after the event loop has run.
        QTRY_VERIFY(date->panel()->isVisible());
        // Click the cell of 1 March (row 5, first column).
        DatePanel *panel = date->panel();
        save(panel->window(), QStringLiteral("datefield-popover"));
        // The click is sent to the panel itself, in its own coordinates. The cell rectangle is in
        // fractions, so its centre is rounded to a pixel.
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->dayCellRect(28).center().toPoint());
        QCOMPARE(value, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        QVERIFY(!date->showPicker());

        QTest::mouseClick(time, Qt::LeftButton);
        QVERIFY(time->isShown());
        QTRY_VERIFY(time->panel() && time->panel()->isVisible());
        save(time->panel()->window(), QStringLiteral("timefield-popover"));
        time->setHour(14);
        QVERIFY(time->isShown()); // a pick keeps the panel open
        // The day pick above had set the time to 00:00, and setHour() replaces only the hour.
        QCOMPARE(time->displayText(), QStringLiteral("14:00"));
        // A second click on the field closes its panel.
        QTest::mouseClick(time, Qt::LeftButton);
        QVERIFY(!time->isShown());
    }

    // --- time field -----------------------------------------------------------

    void displayText_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("five past nine") << QTime(9, 5) << QStringLiteral("09:05");
        QTest::newRow("midnight") << QTime(0, 0) << QStringLiteral("00:00");
        // Seconds are cut off, not rounded: rounding 23:59:59 would show 00:00.
        QTest::newRow("last minute") << QTime(23, 59, 59) << QStringLiteral("23:59");
    }
    void displayText()
    {
        QFETCH(QTime, time);
        QFETCH(QString, text);
        QDateTime value(QDate(2026, 5, 4), time);
        TimeField f(Binding<QDateTime>::to(&value));
        QCOMPARE(f.displayText(), text);
    }

    void setHourMinute()
    {
        QDateTime value(QDate(2026, 3, 3), QTime(8, 30, 45));
        TimeField f(Binding<QDateTime>::to(&value));
        f.setHour(14);
        // A pick of either part clears the seconds: 08:30:45 becomes 14:30:00, then 14:05:00.
        QCOMPARE(value, QDateTime(QDate(2026, 3, 3), QTime(14, 30, 0)));
        f.setMinute(5);
        QCOMPARE(value, QDateTime(QDate(2026, 3, 3), QTime(14, 5, 0)));
    }

    void clockChanges_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        // Expected times are in UTC, because a local 02:30 that occurs twice cannot say which of
        // the two is meant.
        QTest::addColumn<QDateTime>("expectedUtc");
        // Clocks go forward 02:00 → 03:00: 02:xx does not exist → next existing time, 03:00.
        QTest::newRow("berlin forward") << QByteArray("Europe/Berlin") << QDate(2026, 3, 29) << 2 << 30
                                        << QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC);
        // The first existing time is 03:00 summer time, four hours behind UTC, which is 07:00 UTC.
        QTest::newRow("new york forward") << QByteArray("America/New_York") << QDate(2026, 3, 8) << 2 << 15
                                          << QDateTime(QDate(2026, 3, 8), QTime(7, 0), Qt::UTC);
        // Clocks go back 03:00 → 02:00: 02:30 occurs twice → the first (summer time).
        QTest::newRow("berlin back") << QByteArray("Europe/Berlin") << QDate(2026, 10, 25) << 2 << 30
                                     << QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC);
        // The first 01:30 is still summer time, so it is 05:30 UTC; the second one would be 06:30.
        QTest::newRow("new york back") << QByteArray("America/New_York") << QDate(2026, 11, 1) << 1 << 30
                                       << QDateTime(QDate(2026, 11, 1), QTime(5, 30), Qt::UTC);
        // Either side of a change: plain times.
        QTest::newRow("berlin after forward") << QByteArray("Europe/Berlin") << QDate(2026, 3, 29) << 3 << 30
                                              << QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC);
        // Winter time applies again by 03:00, one hour ahead of UTC, which gives 02:00 UTC.
        QTest::newRow("berlin after back") << QByteArray("Europe/Berlin") << QDate(2026, 10, 25) << 3 << 0
                                           << QDateTime(QDate(2026, 10, 25), QTime(2, 0), Qt::UTC);
    }
    void clockChanges()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QDateTime, expectedUtc);
        const QTimeZone tz(zone);
        QVERIFY(tz.isValid());
        // Noon occurs exactly once on each of these days, so the starting value is clear.
        const QDateTime start(day, QTime(12, 0), tz);
        const QDateTime got = TimeField::withTime(start, hour, minute, tz);
        QCOMPARE(got.toUTC(), expectedUtc);
        QCOMPARE(got.toTimeZone(tz).date(), day); // the day is kept

        // The field uses the same rule for its row picks.
        QDateTime value = start;
        TimeField f(Binding<QDateTime>::to(&value));
        // The zone is handed to the field here, so the TZ variable need not be changed.
        f.setTimeZone(tz);
        // The minute goes first, while the hour is still noon. The other way round, "berlin
        // forward" would turn 02:00 into 03:00 and then give 03:30 instead of the expected 03:00.
        f.setMinute(minute);
        f.setHour(hour);
        QCOMPARE(value.toUTC(), expectedUtc);
    }

    void panelScrollsToSelection()
    {
        // 23 and 59 are the last entries of their columns, so both must be scrolled to the end.
        QDateTime value(QDate(2026, 5, 4), QTime(23, 59));
        TimeField f(Binding<QDateTime>::to(&value));
        TimePanel panel(&f);
        QCOMPARE(panel.size(), QSize(168, 236));
        panel.show();
        QTRY_VERIFY(panel.isVisible());
        QScrollBar *hours = panel.hourColumn()->verticalScrollBar();
        QScrollBar *minutes = panel.minuteColumn()->verticalScrollBar();
        // If the column did not overflow, its maximum would be 0 and the next check would pass
        // without any scrolling.
        QVERIFY(hours->maximum() > 0);
        QCOMPARE(hours->value(), hours->maximum());
        QCOMPARE(minutes->value(), minutes->maximum());
        save(&panel, QStringLiteral("timefield-panel-2359"));

        value = QDateTime(QDate(2026, 5, 4), QTime(9, 5));
        // A new panel is made after the variable was written directly, so its picture starts from
        // 09:05.
        TimePanel panel2(&f);
        panel2.show();
        QTRY_VERIFY(panel2.isVisible());
        save(&panel2, QStringLiteral("timefield-panel-0905"));
        panel.hide();
        panel2.hide();
    }

    // The column titles of an open panel speak the language chosen while it shows.
    void panelTitlesFollowTheLanguage()
    {
        using foundation::AppLanguage;
        using foundation::LanguagePreferences;
        // The language is shared by the whole process, so it is put back even if a check fails
        // halfway.
        const auto restore = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QDateTime value(QDate(2026, 5, 4), QTime(9, 5));
        QWidget window;
        auto *lay = new QVBoxLayout(&window);
        auto *time = new TimeField(Binding<QDateTime>::to(&value));
        lay->addWidget(time);
        lay->addStretch(1);
        window.resize(320, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(time, Qt::LeftButton);
        QTRY_VERIFY(time->panel() && time->panel()->isVisible());
        // Reads the labels anew on each call, so the retried comparison below sees changed titles.
        // It takes in every QLabel of the panel, so an added label would change the list.
        auto titles = [time] {
            QStringList t;
            for (QLabel *l : time->panel()->findChildren<QLabel *>())
                t << l->text();
            return t;
        };
        QCOMPARE(titles(), (QStringList{QStringLiteral("时"), QStringLiteral("分")}));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(titles(), (QStringList{QStringLiteral("HOUR"), QStringLiteral("MIN")}));
        QTest::mouseClick(time, Qt::LeftButton);
        QVERIFY(!time->isShown());
    }

    void timeFieldPictures()
    {
        QDateTime value(QDate(2026, 5, 4), QTime(9, 5));
        TimeField bordered(Binding<QDateTime>::to(&value));
        bordered.resize(bordered.sizeHint());
        save(&bordered, QStringLiteral("timefield-bordered"));
        TimeField dense(Binding<QDateTime>::to(&value));
        dense.setDense(true);
        dense.resize(dense.sizeHint());
        save(&dense, QStringLiteral("timefield-dense"));
        // The dense form is two pixels lower in all.
        QCOMPARE(bordered.sizeHint().height() - dense.sizeHint().height(), 2);
    }
};

QTEST_MAIN(TestDateTimeFields)
#include "tst_datetimefields.moc"
