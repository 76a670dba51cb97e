// Main window with 200 projects and 5,000 shots in the store: time from the
// signed-in view's construction to its first painted frame, one search
// keystroke (matching and rows) against a bare loop over the same texts, and
// the switch to a project of 5,000 shots until the shot table's first frame
// of rows has been painted (its paint finished), against the bare
// equivalent: a QTableView over a plain model of the same rows and columns,
// from its creation until its first paint finished.
// Run on a real display (the figure users see) or offscreen:
//   build/bench/bench_window_search
//   QT_QPA_PLATFORM=offscreen build/bench/bench_window_search
// It states the platform it ran on. Fails nothing.

#include "BenchSupport.h"
#include "app/ShotAreaWiring.h"
#include "backend/AuthService.h"
#include "backend/SyncConnectivity.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "store/Store.h"
#include "window/RootController.h"
#include "window/SearchMatcher.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"
#include "window/widgets/SearchPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

class PaintProbe : public QObject
{
public:
    qint64 firstPaintNs = -1;
    QElapsedTimer *clock = nullptr;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && firstPaintNs < 0)
            firstPaintNs = clock->nsecsElapsed();
        return false;
    }
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

// The end of the first paint of the native shot table's rows: the table
// tells when a frame of rows is painted (at the end of its paint); the probe
// finds the table as soon as anything of it is painted and listens.
struct TablePaintProbe : QObject
{
    QElapsedTimer *clock = nullptr;
    qint64 paintStartNs = -1; // the first paint event of the table began
    qint64 paintedNs = -1;    // the first frame with rows was painted
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        for (QWidget *w = static_cast<QWidget *>(watched); w; w = w->parentWidget()) {
            auto *table = qobject_cast<shots::table::NativeShotTable *>(w);
            if (!table)
                continue;
            if (paintStartNs < 0)
                paintStartNs = clock->nsecsElapsed();
            if (!m_listening) {
                m_listening = true;
                connect(table->view(), &shots::table::NativeShotTableView::rowsPainted, this, [this, table] {
                    if (paintedNs < 0 && table->coordinator()->rowCount() > 0)
                        paintedNs = clock->nsecsElapsed();
                });
            }
            break;
        }
        return false;
    }

private:
    bool m_listening = false;
};

// The bare equivalent of the project switch's table: a QTableView over a
// plain model; the clock stops when its first paint has finished.
class BareTable : public QTableView
{
public:
    QElapsedTimer *clock = nullptr;
    qint64 paintedNs = -1;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QTableView::paintEvent(e);
        if (paintedNs < 0)
            paintedNs = clock->nsecsElapsed();
    }
};

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QTemporaryDir dir;

    backend::client::BackendConfig config;
    config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    config.publicKey = QStringLiteral("bench");
    config.memoryOnlySession = true;
    backend::client::BackendClient client(config);
    backend::AuthService auth(&client);
    bench::waitUntil([&auth] { return !auth.isLoading(); }, 10000);
    const QString userId = QStringLiteral("11111111-2222-4333-8444-555555555555");
    backend::client::BackendSession s;
    s.accessToken = QStringLiteral("token");
    s.refreshToken = QStringLiteral("refresh");
    s.expiresAt = QDateTime::currentSecsSinceEpoch() + 36000;
    s.user.id = QUuid(userId);
    s.user.email = QStringLiteral("bench@example.com");
    s.user.raw = QJsonObject{{QStringLiteral("id"), userId}, {QStringLiteral("email"), *s.user.email}};
    auth.setSession(s);

    foundation::Settings settings(dir.filePath(QStringLiteral("defaults.json")));
    store::Store store;
    if (model::openModelStore(store, dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    backend::SyncStatus status;
    backend::SyncConnectivity connectivity;
    cloudsync::ShotSync shots(&client, &status);
    cloudsync::RealtimeSync realtime(&client);

    QStringList texts;
    for (int i = 0; i < 200; ++i) {
        auto *p = new model::Project(QStringLiteral("Project %1").arg(i), model::ProjectType::shortVideo,
                                     model::ProjectOrientation::landscape, QString(), std::nullopt,
                                     QDateTime::currentDateTimeUtc().addSecs(-i * 60));
        p->setOwnerId(userId);
        p->setNeedsSync(false);
        store.insert(p);
        texts << p->name();
        for (int j = 0; j < 25; ++j) {
            model::Shot::Values v;
            v.order = j;
            v.shotNumber = QString::number(j + 1);
            v.content = QStringLiteral("Wide shot %1 of the quay at dusk, gulls over the water").arg(j);
            v.dialogue = QStringLiteral("Line %1: we leave before the tide turns").arg(j);
            auto *shot = new model::Shot(v);
            shot->setProject(p);
            store.insert(shot);
            texts << v.content << *v.dialogue;
        }
    }
    // The project switched to at the end: 5,000 shots of its own.
    auto *big = new model::Project(QStringLiteral("Feature"), model::ProjectType::film,
                                   model::ProjectOrientation::landscape, QString(), std::nullopt,
                                   QDateTime::currentDateTimeUtc().addDays(-30));
    big->setOwnerId(userId);
    big->setNeedsSync(false);
    store.insert(big);
    for (int j = 0; j < 5000; ++j) {
        model::Shot::Values v;
        v.order = j;
        v.shotNumber = QString::number(j + 1);
        v.content = QStringLiteral("Scene %1: the train pulls out, steam over the platform").arg(j);
        auto *shot = new model::Shot(v);
        shot->setProject(big);
        store.insert(shot);
    }
    if (store.save())
        return 1;

    window::RootServices services;
    services.auth = &auth;
    services.store = &store;
    services.client = &client;
    services.status = &status;
    services.connectivity = &connectivity;
    services.shots = &shots;
    services.realtime = &realtime;
    services.settings = &settings;
    services.clipboardText = [] { return std::optional<QString>(); };
    services.setClipboardText = [](const QString &) {};

    // First paint.
    QElapsedTimer clock;
    PaintProbe probe;
    probe.clock = &clock;
    clock.start();
    auto *view = new window::RootView(services);
    view->installEventFilter(&probe);
    view->resize(1200, 760);
    view->show();
    bench::waitUntil([&probe] { return probe.firstPaintNs >= 0; }, 5000);
    std::printf("platform: %s\n", qPrintable(bench::platformDescription()));
    std::printf("first paint: %.1f ms (200 projects, 5000 shots)\n", probe.firstPaintNs / 1e6);

    // Search keystrokes: the panel's matching and rows, against a bare loop.
    window::SearchPanel panel([&] { return view->controller()->projects(); }, {});
    panel.resize(560, 480);
    panel.setActive(true);
    panel.show();
    const QStringList queries{QStringLiteral("q"), QStringLiteral("qu"), QStringLiteral("qua"),
                              QStringLiteral("quay"), QStringLiteral("tide"), QStringLiteral("zzz")};
    QList<double> panelMs, bareMs;
    for (int round = 0; round < 5; ++round) {
        for (const QString &q : queries) {
            QElapsedTimer t;
            t.start();
            panel.setQuery(q);
            QCoreApplication::processEvents();
            panelMs << t.nsecsElapsed() / 1e6;
            t.restart();
            int hits = 0;
            for (const QString &text : std::as_const(texts))
                hits += text.contains(q, Qt::CaseInsensitive) ? 1 : 0;
            bareMs << t.nsecsElapsed() / 1e6;
            if (hits < 0)
                return 2;
        }
    }
    const double pm = median(panelMs), bm = median(bareMs);
    std::printf("search keystroke: median %.2f ms, max %.2f ms; bare loop over %lld texts %.2f ms; ratio %.1f\n", pm,
                *std::max_element(panelMs.begin(), panelMs.end()), qlonglong(texts.size()), bm, bm > 0 ? pm / bm : 0.0);

    // Switching to the project of 5,000 shots until its table has painted.
    app::installNativeShotTable();
    view->setShotAreaFactory(app::shotWorkspaceFactory());
    TablePaintProbe tableProbe;
    QElapsedTimer switchClock;
    tableProbe.clock = &switchClock;
    app.installEventFilter(&tableProbe);
    switchClock.start();
    view->controller()->openProject(big);
    bench::waitUntil([&tableProbe] { return tableProbe.paintedNs >= 0; }, 20000);
    app.removeEventFilter(&tableProbe);
    QSize tableSize(1000, 600);
    for (auto *table : view->findChildren<shots::table::NativeShotTable *>())
        tableSize = table->view()->size();

    // The bare equivalent: the same rows (number, size, content and the other
    // texts the table shows) in a plain model under a QTableView of the
    // table's size.
    QList<model::Shot *> rows;
    for (model::Shot *shot : store.fetch<model::Shot>())
        if (shot->project() == big)
            rows << shot;
    std::sort(rows.begin(), rows.end(), [](model::Shot *a, model::Shot *b) { return a->order() < b->order(); });
    QElapsedTimer bareClock;
    bareClock.start();
    QStandardItemModel plain(int(rows.size()), 4);
    plain.setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("size"), QStringLiteral("content"), QStringLiteral("status")});
    for (int r = 0; r < rows.size(); ++r) {
        plain.setItem(r, 0, new QStandardItem(rows[r]->shotNumber()));
        plain.setItem(r, 1, new QStandardItem(rows[r]->size()));
        plain.setItem(r, 2, new QStandardItem(rows[r]->content()));
        plain.setItem(r, 3, new QStandardItem(QStringLiteral("pending")));
    }
    BareTable bare;
    bare.clock = &bareClock;
    bare.setModel(&plain);
    bare.verticalHeader()->setDefaultSectionSize(44);
    bare.resize(tableSize);
    bare.show();
    bench::waitUntil([&bare] { return bare.paintedNs >= 0; }, 20000);

    std::printf("switch to a project of 5000 shots until its table's first frame of rows was painted: %.1f ms "
                "(its first paint began at %.1f ms)\n",
                tableProbe.paintedNs / 1e6, tableProbe.paintStartNs / 1e6);
    std::printf("bare: a QTableView over a plain model of the same %lld rows, %d x %d, until painted: %.1f ms; ratio %.1f\n",
                qlonglong(rows.size()), tableSize.width(), tableSize.height(), bare.paintedNs / 1e6,
                bare.paintedNs > 0 ? double(tableProbe.paintedNs) / double(bare.paintedNs) : 0.0);
    delete view;
    return 0;
}
