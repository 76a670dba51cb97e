// The main window at the sizes people use it at, against the local backend
// (KORVANA_TEST_NEEDS_BACKEND): at the smallest window, with the sidebar
// shown, the call sheet's row of facts (date, call, start of shooting,
// weather, sunrise and sunset) reads whole in every interface language; at
// 1400 × 900 in English, a 16:9 project's table holds its default columns
// without scrolling sideways; the header's title pill keeps the project's
// name readable beside a long client name, and the sync badge its whole
// text beside a title that has to be shortened.

#include "app/MainWindowHarness.h"
#include "support/ColorContrast.h"
#include "support/InspectionImage.h"

#include "backend/SyncStatus.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "model/ShootDay.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/TableStyle.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Theme.h"
#include "window/widgets/HeaderRow.h"
#include "window/widgets/SyncStatusView.h"
#include "workspace/widgets/ShotArea.h"

#include <QFontInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace apptest;
using foundation::AppLanguage;
using foundation::LanguagePreferences;

namespace {

// What does not read whole in the row of facts: a label whose one line is
// wider than the label (a wrapping label: whose lines are taller than it), a
// field whose text or placeholder is wider than its inside, or a part that
// lies outside its cell or the card outside the page's view.
QStringList cutTexts(QWidget *grid, QWidget *view)
{
    QStringList out;
    for (QLabel *l : grid->findChildren<QLabel *>()) {
        if (!l->isVisible() || l->text().trimmed().isEmpty())
            continue;
        const QRect inside = l->contentsRect();
        if (l->wordWrap()) {
            const QRect need = l->fontMetrics().boundingRect(inside, Qt::TextWordWrap, l->text());
            if (need.height() > inside.height() || need.width() > inside.width())
                out << QStringLiteral("\"%1\" wraps into %2×%3 in %4×%5")
                           .arg(l->text())
                           .arg(need.width())
                           .arg(need.height())
                           .arg(inside.width())
                           .arg(inside.height());
            continue;
        }
        const int need = l->fontMetrics().horizontalAdvance(l->text());
        if (need > inside.width())
            out << QStringLiteral("\"%1\" needs %2, has %3").arg(l->text()).arg(need).arg(inside.width());
        if (inside.height() < l->fontMetrics().height())
            out << QStringLiteral("\"%1\" is %2 high").arg(l->text()).arg(inside.height());
        const QRect inGrid(l->mapTo(grid, QPoint(0, 0)), l->size());
        if (!grid->rect().contains(inGrid))
            out << QStringLiteral("\"%1\" outside the card").arg(l->text());
    }
    for (ui::TextField *f : grid->findChildren<ui::TextField *>()) {
        if (!f->isVisible())
            continue;
        const QString shown = f->text().isEmpty() ? f->placeholderText() : f->text();
        // The line edit keeps 2 px on each side of its text.
        const int need = f->fontMetrics().horizontalAdvance(shown) + 4;
        if (need > f->contentsRect().width())
            out << QStringLiteral("\"%1\" needs %2, has %3").arg(shown).arg(need).arg(f->contentsRect().width());
    }
    for (const char *name : {"dateField", "callTimeField", "onSetTimeField", "weatherField", "sunrise"}) {
        auto *value = grid->findChild<QWidget *>(QLatin1String(name));
        if (!value || !value->isVisible()) {
            out << QStringLiteral("%1 not shown").arg(QLatin1String(name));
            continue;
        }
        if (value->width() < value->minimumSizeHint().width() || value->height() < value->fontMetrics().height())
            out << QStringLiteral("%1 smaller than it can be").arg(QLatin1String(name));
        for (QWidget *w = value; w->parentWidget() && w != grid; w = w->parentWidget())
            if (!w->parentWidget()->rect().contains(w->geometry()))
                out << QStringLiteral("%1 outside %2").arg(QLatin1String(name), QLatin1String(w->parentWidget()->metaObject()->className()));
    }
    const QRect inView(grid->mapTo(view, QPoint(0, 0)), grid->size());
    if (inView.left() < 0 || inView.right() >= view->width())
        out << QStringLiteral("the card spans %1..%2 of a view %3 wide").arg(inView.left()).arg(inView.right()).arg(view->width());
    return out;
}

} // namespace

class TestSmallWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
    }

    void cleanup() { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); }

    void callSheetFactsReadWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("weather");
        QTest::newRow("zh-Hans") << int(AppLanguage::Simplified) << QStringLiteral("多云 4~12°C");
        QTest::newRow("zh-Hant") << int(AppLanguage::Traditional) << QStringLiteral("多雲 4~12°C");
        QTest::newRow("en") << int(AppLanguage::English) << QStringLiteral("Partly cloudy 4~12°C");
    }
    void callSheetFactsReadWhole()
    {
        QFETCH(int, language);
        QFETCH(QString, weather);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        // The smallest the window goes.
        h.window->resize(1, 1);
        QTRY_COMPARE(h.window->width(), 920);
        QVERIFY(h.window->height() <= 623);
        QVERIFY(h.controller()->sidebarVisible());

        model::Project *p = h.project(QStringLiteral("Harbour"), {QStringLiteral("Waves")});
        const QDateTime day0 = QDateTime(QDate::currentDate().addDays(1), QTime(6, 30));
        auto *day = new model::ShootDay(day0, 1);
        day->setProject(p);
        day->setCallTime(day0);
        day->setOnSetTime(day0.addSecs(90 * 60));
        day->setLocationName(QStringLiteral("Harbour"));
        day->setLatitude(31.23);
        day->setLongitude(121.47);
        day->setWeatherNote(weather);
        day->setNeedsSync(true);
        h.store()->insert(day);
        QVERIFY(!h.store()->save());

        h.controller()->openProject(p);
        h.controller()->setMode(workspace::AuthoringMode::CallSheet);
        QWidget *grid = nullptr;
        QTRY_VERIFY((grid = h.window->findChild<QWidget *>(QStringLiteral("infoGrid"))) && grid->isVisible());
        auto *sunrise = grid->findChild<QLabel *>(QStringLiteral("sunrise"));
        QVERIFY(sunrise);
        QTRY_VERIFY(sunrise->text().contains(u':'));
        QScrollArea *area = nullptr;
        for (QWidget *w = grid->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea *>(w);
        QVERIFY(area);
        // Once the layouts that follow the last resize have run.
        QTRY_VERIFY2(cutTexts(grid, area->viewport()).isEmpty(),
                     qPrintable(cutTexts(grid, area->viewport()).join(QStringLiteral("; "))));
        testsupport::saveInspection(h.window->grab(), QStringLiteral("/smallwindow-callsheet-%1.png").arg(QLatin1String(QTest::currentDataTag())));
        QVERIFY(!area->horizontalScrollBar()->isVisible());
    }

    // The header's title pill with a long client name: the project's name
    // reads whole and the client gives way (shortened with "…", or left out
    // with its dot when even its first characters do not fit); only with no
    // client left is a long name shortened. The pill stays between the back
    // button and the sync badge. At the window's usual and smallest sizes.
    void headerKeepsTheProjectName_data()
    {
        const QString longClient = QStringLiteral("一个非常长的客户名称").repeated(8);
        const QString longName = QStringLiteral("一个非常非常长的项目名称").repeated(6);
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("nameWhole");
        QTest::addColumn<QString>("clientShown"); // "whole", "shortened" or "none"
        QTest::newRow("long-client") << "夜航计划" << longClient << QSize(1400, 900) << "light" << true << "shortened";
        QTest::newRow("long-client-dark") << "夜航计划" << longClient << QSize(1400, 900) << "dark" << true << "shortened";
        QTest::newRow("long-client-smallest") << "夜航计划" << longClient << QSize(1, 1) << "light" << true << "shortened";
        QTest::newRow("long-name-and-client") << longName << longClient << QSize(1400, 900) << "light" << false << "none";
        QTest::newRow("long-name-and-client-smallest") << longName << longClient << QSize(1, 1) << "dark" << false << "none";
        QTest::newRow("long-name-alone") << longName << "" << QSize(1400, 900) << "light" << false << "none";
        QTest::newRow("both-short") << "夜航计划" << "Quenlo 咖啡" << QSize(1400, 900) << "light" << true << "whole";
    }
    void headerKeepsTheProjectName()
    {
        QFETCH(QString, name);
        QFETCH(QString, client);
        QFETCH(QSize, size);
        QFETCH(QString, appearance);
        QFETCH(bool, nameWhole);
        QFETCH(QString, clientShown);
        ui::Theme::setAppearanceSetting(appearance);
        const auto light = qScopeGuard([] { ui::Theme::setAppearanceSetting(QStringLiteral("light")); });
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        h.window->resize(size);
        QTRY_COMPARE(h.window->width(), qMax(size.width(), 920)); // (1, 1): the smallest it goes
        model::Project *p = h.project(name, {QStringLiteral("一")});
        p->setClient(client);
        QVERIFY(!h.store()->save());
        h.controller()->openProject(p);
        window::HeaderRow *header = h.window->findChild<window::HeaderRow *>();
        QVERIFY(header);
        window::TitlePill *pill = header->titlePill();
        QTRY_VERIFY(pill->isVisible() && pill->name() == name && pill->client() == client);
        // Once the row has laid out at the window's size: the pill as wide
        // as it asks, else reaching the sync badge.
        QTRY_VERIFY(header->width() == h.root()->width()
                    && (pill->width() == pill->sizeHint().width()
                        || pill->geometry().right() + 1 == header->syncBadge()->geometry().left()));
        QCOMPARE(pill->width() < pill->sizeHint().width(), clientShown != QLatin1String("whole"));

        const QString shownName = pill->shownName();
        const QString shownClient = pill->shownClient();
        const QString ellipsis(QChar(0x2026));
        const QString texts = QStringLiteral("name \"%1\", client \"%2\", pill %3 of %4")
                                  .arg(shownName, shownClient).arg(pill->width()).arg(pill->sizeHint().width());
        if (nameWhole) {
            QVERIFY2(shownName == name, qPrintable(texts));
        } else {
            // Shortened from its end: its beginning reads, then "…".
            QVERIFY2(shownName.endsWith(ellipsis) && shownName.size() > 4
                         && name.startsWith(shownName.chopped(1)),
                     qPrintable(texts));
        }
        if (clientShown == QLatin1String("whole"))
            QVERIFY2(shownClient == client, qPrintable(texts));
        else if (clientShown == QLatin1String("shortened"))
            QVERIFY2(shownClient.endsWith(ellipsis) && shownClient.size() >= 3
                         && client.startsWith(shownClient.chopped(1)),
                     qPrintable(texts));
        else
            QVERIFY2(shownClient.isEmpty(), qPrintable(texts));
        // The pill between the back button and the sync badge, inside the row.
        const auto inHeader = [header](QWidget *w) { return QRect(w->mapTo(header, QPoint()), w->size()); };
        QVERIFY(inHeader(header->backButton()).right() < inHeader(pill).left());
        QVERIFY2(inHeader(pill).right() < inHeader(header->syncBadge()).left(),
                 qPrintable(QStringLiteral("%1 / %2").arg(inHeader(pill).right()).arg(inHeader(header->syncBadge()).left())));
        QVERIFY(inHeader(header->activityButton()).right() < header->width());
        // The name is drawn where the pill begins: ink against the pill's
        // ground over the name's first characters.
        QCoreApplication::processEvents();
        const QImage img = header->grab().toImage();
        testsupport::saveInspection(img, QStringLiteral("/header-title-%1.png").arg(QLatin1String(QTest::currentDataTag())));
        const QRect r = inHeader(pill);
        const qreal dpr = img.devicePixelRatio();
        const QColor ground = img.pixelColor(QPoint(r.left() + 2, r.top() + 2) * dpr);
        int inked = 0;
        for (int x = r.left() + 8; x < r.left() + 8 + 28; ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (testsupport::contrastRatio(img.pixelColor(QPoint(x, y) * dpr), ground) >= 3)
                    ++inked;
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
    }

    // The sync badge beside a title that has to be shortened (a long name
    // and a long client): "同步失败" and "同步中" read whole at every width of
    // the window from its smallest up, and the title is what gives way (the
    // client first, then the name).
    void badgeKeepsItsTextBesideAShortenedTitle_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("failed"); // else syncing
        for (int width : {1, 1100, 1400, 1800})
            for (bool failed : {true, false})
                QTest::addRow("%d %s", width, failed ? "failed" : "syncing")
                    << width << int(AppLanguage::Simplified) << failed;
        for (bool failed : {true, false})
            QTest::addRow("1 %s en", failed ? "failed" : "syncing") << 1 << int(AppLanguage::English) << failed;
    }
    void badgeKeepsItsTextBesideAShortenedTitle()
    {
        QFETCH(int, width);
        QFETCH(int, language);
        QFETCH(bool, failed);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        h.window->resize(width, 900);
        QTRY_COMPARE(h.window->width(), qMax(width, 920)); // (1): the smallest it goes
        const QString name = QStringLiteral("一个非常非常长的项目名称").repeated(6);
        const QString client = QStringLiteral("一个非常长的客户名称").repeated(8);
        model::Project *p = h.project(name, {QStringLiteral("一")});
        p->setClient(client);
        QVERIFY(!h.store()->save());
        h.controller()->openProject(p);
        window::HeaderRow *header = h.window->findChild<window::HeaderRow *>();
        QVERIFY(header);
        window::TitlePill *pill = header->titlePill();
        QTRY_VERIFY(pill->isVisible() && pill->name() == name && pill->client() == client);

        // The state held for the test: an error newer than any success, or
        // one more operation under way (the window's own come and go).
        backend::SyncStatus &sync = backend::SyncStatus::instance();
        const auto restore = qScopeGuard([&sync, failed] {
            if (failed) {
                sync.setLastError(std::nullopt);
                sync.setLastErrorAt(std::nullopt);
            } else {
                sync.setActiveOperations(qMax<qint64>(sync.activeOperations() - 1, 0));
            }
        });
        if (failed) {
            sync.setLastError(QStringLiteral("refused"));
            sync.setLastErrorAt(QDateTime::currentDateTimeUtc().addDays(1));
        } else {
            sync.setActiveOperations(sync.activeOperations() + 1);
        }
        using State = window::SyncStatusView::SyncState;
        const QString text = failed ? foundation::L("同步失败") : foundation::L("同步中");
        window::SyncStatusView *badge = nullptr;
        QTRY_VERIFY((badge = header->syncBadge()) && badge->isVisible() && badge->project() == p
                    && badge->syncState().kind == (failed ? State::Failed : State::Syncing));
        QCOMPARE(window::SyncStatusView::shortText(badge->syncState()), text);
        QVERIFY(badge->layout() && badge->layout()->count() == 1);
        QWidget *label = badge->layout()->itemAt(0)->widget();
        QVERIFY(label);

        // Once the row has laid out the badge's text at the window's size.
        const auto inHeader = [header](QWidget *w) { return QRect(w->mapTo(header, QPoint()), w->size()); };
        const auto sizes = [&] {
            return QStringLiteral("window %1, pill %2 of %3, badge %4 of %5, label %6 of %7, name \"%8\", client \"%9\"")
                .arg(h.window->width())
                .arg(pill->width())
                .arg(pill->sizeHint().width())
                .arg(badge->width())
                .arg(badge->sizeHint().width())
                .arg(label->width())
                .arg(label->sizeHint().width())
                .arg(pill->shownName(), pill->shownClient());
        };
        // (The row settles over a few passes of its layout: the badge's own
        // width first, then the title giving way beside it.)
        QTRY_VERIFY2(header->width() == h.root()->width() && label->sizeHint().width() > 40
                         && label->width() >= label->sizeHint().width()
                         && inHeader(pill).right() < inHeader(badge).left()
                         && inHeader(badge).right() < inHeader(header->shareButton()).left(),
                     qPrintable(sizes()));
        QVERIFY2(badge->width() >= badge->sizeHint().width(), qPrintable(sizes()));
        // The label lies whole inside the badge, the badge inside the row,
        // right of the title and left of the buttons.
        QVERIFY2(badge->rect().contains(label->geometry()), qPrintable(sizes()));
        QVERIFY2(inHeader(pill).right() < inHeader(badge).left(), qPrintable(sizes()));
        QVERIFY2(inHeader(badge).right() < inHeader(header->shareButton()).left(), qPrintable(sizes()));
        QVERIFY(inHeader(header->activityButton()).right() < header->width());

        // The title gave way: shortened, the client before the name.
        const QString ellipsis(QChar(0x2026));
        QVERIFY2(pill->width() < pill->sizeHint().width(), qPrintable(sizes()));
        QVERIFY2(pill->shownName() != name || pill->shownClient() != client, qPrintable(sizes()));
        if (pill->shownName() != name)
            QVERIFY2(pill->shownName().endsWith(ellipsis) && pill->shownClient().isEmpty(), qPrintable(sizes()));
        else
            QVERIFY2(pill->shownClient().isEmpty() || pill->shownClient().endsWith(ellipsis), qPrintable(sizes()));
        testsupport::saveInspection(header->grab(), QStringLiteral("/header-badge-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    // The default columns of a 16:9 project with tags on its shots fit an
    // English table at 1400 × 900 (measured with the interface's own Noto
    // fonts): no sideways scrolling, the tags column whole in view.
    void englishWideFrameTableFits()
    {
        QCOMPARE(QFontInfo(shots::table::tableHeaderFont()).family(), QStringLiteral("Noto Sans"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        h.window->resize(1400, 900);
        QTRY_COMPARE(h.window->size(), QSize(1400, 900));
        // More shots than the table shows at once.
        QStringList contents;
        for (int i = 0; i < 12; ++i)
            contents << (i % 2 ? QStringLiteral("Keeper climbs the stairs") : QStringLiteral("Waves at dawn"));
        model::Project *p = h.project(QStringLiteral("Lighthouse"), contents);
        p->orderedShots().at(0)->setTags({QStringLiteral("hero"), QStringLiteral("drone")});
        QCOMPARE(p->orientation(), model::ProjectOrientation::landscape);
        QVERIFY(!h.store()->save());
        h.controller()->openProject(p);
        h.controller()->setMode(workspace::AuthoringMode::Table);
        shots::table::NativeShotTable *table = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((table = h.window->findChild<shots::table::NativeShotTable *>()) && table->isVisible()
                                     && table->rows()->rowCount() == contents.size(),
                                 20000);
        auto *c = table->coordinator();
        QTRY_VERIFY(c->columnIndex(QStringLiteral("col.tags")) >= 0);
        const auto widths = [&] {
            QString out;
            for (const auto &col : c->columns())
                out += QStringLiteral("%1=%2 ").arg(col.id).arg(col.width);
            return out + QStringLiteral("in %1, rows %2").arg(table->view()->visibleRect().width()).arg(c->rowHeight());
        };
        const auto fits = [&] {
            const QRectF tags = c->columnRect(c->columnIndex(QStringLiteral("col.tags")));
            return !c->overflow() && !table->view()->horizontalScrollBar()->isVisible()
                && tags.right() <= table->view()->visibleRect().right() + 0.5;
        };
        // Once the layouts that follow the rows and the scroll bar have run.
        QTRY_VERIFY2(fits(), qPrintable(widths()));
        // The table reads from the left, the content column still there.
        QCOMPARE(table->view()->horizontalScrollBar()->value(), 0);
        QVERIFY(c->columns().at(c->columnIndex(QStringLiteral("content"))).width >= 96);
    }
};

QTEST_MAIN(TestSmallWindow)
#include "tst_smallwindow.moc"
