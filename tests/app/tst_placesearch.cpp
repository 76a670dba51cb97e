// The call sheet's place search in the application's main window
// (KORVANA_TEST_NEEDS_BACKEND): the location picker is opened from the
// call sheet of a project as a person opens it, and searched several times
// in one opening, offline and against the local backend's geocoding
// stand-in. Every answer to the latest search shows as it arrives: whole
// rows in the list, with no further key needed.

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>

#include "app/MainWindowHarness.h"

#include "geo/OnlineConfig.h"
#include "model/ShootDay.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "shootdays/callsheet/LocationPicker.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"
#include "shootdays/callsheet/widgets/LocationPickerSheet.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Sheets.h"
#include "window/widgets/Overlays.h"
#include "workspace/AuthoringMode.h"

using apptest::MainWindowHarness;
using shootdays::callsheet::CallSheetView;
using shootdays::callsheet::LocationPickerSheet;

namespace {

// The geocoding stand-in answers from its city list, which it scans per
// search (seconds on a busy machine); the client waits up to 15 s for it.
constexpr int kAnswerWait = 40000;

// The names of the results a person sees: rows shown whole, in order.
QStringList seenResults(LocationPickerSheet *sheet)
{
    QStringList names;
    for (QAbstractButton *row : sheet->resultRows()) {
        if (!row->isVisible() || row->height() < 20)
            continue;
        if (row->visibleRegion().boundingRect().size() != row->size())
            continue; // cut off by the list around it
        if (auto *name = row->findChild<QLabel *>(QStringLiteral("resultName")))
            names << name->text();
    }
    return names;
}

// Selects what the search field holds, types the text over it (as an
// input method hands text over) and presses Return, all where the keyboard is.
void typeAndSearch(LocationPickerSheet *sheet, const QString &text)
{
    ui::TextField *field = sheet->searchField();
    QTest::mouseClick(field, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

} // namespace

class TestPlaceSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowHarness> m_h;

    // The call sheet of a new project with one shoot day, shown in the window.
    CallSheetView *openCallSheet()
    {
        model::Project *p = m_h->project(QStringLiteral("选址 ") + QString::fromLatin1(QTest::currentDataTag()),
                                         {QStringLiteral("一")});
        m_h->controller()->openProject(p);
        m_h->controller()->setMode(workspace::AuthoringMode::CallSheet);
        const auto shown = [this, p]() -> CallSheetView * {
            for (CallSheetView *v : m_h->root()->findChildren<CallSheetView *>())
                if (v->isVisible() && v->controller() && v->controller()->project() == p)
                    return v;
            return nullptr;
        };
        CallSheetView *view = nullptr;
        QElapsedTimer t;
        t.start();
        while (!(view = shown()) && t.elapsed() < 20000)
            QTest::qWait(20);
        if (!view)
            return nullptr;
        view->controller()->createShootDay();
        t.restart();
        while (!view->controller()->activeDay() && t.elapsed() < 20000)
            QTest::qWait(20);
        return view->controller()->activeDay() ? view : nullptr;
    }

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_h = std::make_unique<MainWindowHarness>();
        QVERIFY(m_h->showWorkspace());
    }

    void cleanupTestCase()
    {
        m_h.reset();
        qunsetenv("KORVANA_GEOCODER_URL");
    }

    // Nothing of one test stays open for the next.
    void cleanup()
    {
        if (LocationPickerSheet *sheet = apptest::findShown<LocationPickerSheet>())
            sheet->close();
        QTRY_VERIFY(!apptest::findShown<LocationPickerSheet>());
    }

    void everyAnswerShowsAtOnce_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("offline") << false;
        QTest::newRow("geocoder stand-in") << true;
    }
    void everyAnswerShowsAtOnce()
    {
        QFETCH(bool, online);
        if (online)
            qputenv("KORVANA_GEOCODER_URL", (backendtest::api() + QStringLiteral("/geocoding")).toUtf8());
        else
            qunsetenv("KORVANA_GEOCODER_URL");
        CallSheetView *view = openCallSheet();
        QVERIFY(view);
        auto *pick = view->findChild<QAbstractButton *>(QStringLiteral("pickLocationButton"));
        QVERIFY(pick);
        QTRY_VERIFY(pick->isVisible());
        QTest::mouseClick(pick, Qt::LeftButton);
        LocationPickerSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = apptest::findShown<LocationPickerSheet>()));
        QCOMPARE(sheet->picker()->onlineConfig().hasGeocoder(), online);

        // One opening, one search after another (the same place twice too).
        const QList<std::pair<QString, QString>> searches{
            {QStringLiteral("Paris"), QStringLiteral("巴黎")},
            {QStringLiteral("上海"), QStringLiteral("上海")},
            {QStringLiteral("东京"), QStringLiteral("东京")},
            {QStringLiteral("巴黎"), QStringLiteral("巴黎")},
        };
        for (const auto &[typed, expected] : searches) {
            typeAndSearch(sheet, typed);
            QCOMPARE(sheet->picker()->query(), typed);
            QTRY_VERIFY_WITH_TIMEOUT(!sheet->picker()->isSearching(), kAnswerWait);
            QVERIFY2(!sheet->picker()->results().isEmpty(), qPrintable(typed));
            // Shown as it arrived: nothing typed or clicked since.
            const QStringList seen = seenResults(sheet);
            QVERIFY2(!seen.isEmpty(), qPrintable(typed + QStringLiteral(": nothing shown")));
            QCOMPARE(seen.size(), sheet->picker()->shownResults().size());
            QCOMPARE(seen.first(), expected);
        }
        // Still the one opening: the list picks as usual.
        QTest::mouseClick(sheet->resultRows().first(), Qt::LeftButton);
        QTRY_VERIFY(seenResults(sheet).isEmpty());
        QCOMPARE(sheet->picker()->pickedName(), QStringLiteral("巴黎"));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!apptest::findShown<LocationPickerSheet>());
        QCOMPARE(view->controller()->activeDay()->locationName(), std::optional<QString>(QStringLiteral("巴黎")));
    }
};

QTEST_MAIN(TestPlaceSearch)
#include "tst_placesearch.moc"
