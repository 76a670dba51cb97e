// The card board with 5,000 shots: the time to open it (built, laid out,
// shown and first painted) and the time per frame while scrolling down
// (median and 95th percentile), against the bare baseline of painting
// prepared card images at the same places; then one card export, from the
// call to the file written. Two of the eight covers the shots share are
// animated GIFs, so a quarter of the cards play while the board scrolls.
// Prints the figures and the ratio, and the platform it ran on; fails
// nothing.
//
//   bench_board_scroll [shots=5000] [frames=600]            (on the display)
//   QT_QPA_PLATFORM=offscreen bench_board_scroll ...        (offscreen)
//
// Without a display (no DISPLAY) it runs offscreen.

#include "BenchSupport.h"
#include "GifBenchData.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "model/ModelSchema.h"
#include "model/ReferenceImages.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/board/BoardController.h"
#include "shots/board/CommentCounts.h"
#include "shots/board/ShotCardExport.h"
#include "shots/board/widgets/BoardCardPainter.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"
#include "ui/theme/Theme.h"
#include "workspace/ShotAreaController.h"

#include "BenchStats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWindow>

#include <qcoro/qcorotask.h>

#include <algorithm>

using namespace workspace;
using namespace shots::board;

namespace {

using bench::Stats;
using bench::stats;

// The baseline: the same grid of cards, each a prepared image, painted at
// its place for the scroll offset.
class Baseline : public QWidget
{
public:
    QList<QPixmap> cards;
    QList<QRectF> rects;
    int offset = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::background());
        const QRectF view(0, offset, width(), height());
        for (int i = 0; i < rects.size(); ++i) {
            if (!rects[i].intersects(view))
                continue;
            p.drawPixmap(rects[i].topLeft() - QPointF(0, offset), cards[i % cards.size()]);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    const int frames = argc > 2 ? QByteArray(argv[2]).toInt() : 600;
    QTextStream out(stdout);

    QTemporaryDir dir;
    // Covers: a few real pictures shared by the shots, two of them animated.
    QStringList covers;
    for (int i = 0; i < 8; ++i) {
        if (i % 4 == 2) {
            covers << dir.filePath(QStringLiteral("c%1.gif").arg(i));
            bench::writeGif(covers.last(), 24, 640, 360, QStringLiteral("blocks"));
            model::referenceImages::allowUserChosenFile(covers.last());
            continue;
        }
        QImage img(1920, 1080, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 40, 120, 180));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.drawEllipse(QRect(400, 200, 800, 600));
        p.end();
        covers << dir.filePath(QStringLiteral("c%1.jpg").arg(i));
        img.save(covers.last(), "JPG", 85);
        model::referenceImages::allowUserChosenFile(covers.last());
    }

    backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
    backend::client::BackendClient client(c);
    backend::SyncStatus status;
    cloudsync::ShotSync sync(&client, &status);
    store::Store store;
    if (model::openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))))
        return 2;
    auto *project = new model::Project(QStringLiteral("Bench"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
    store.insert(project);
    for (int i = 0; i < n; ++i) {
        model::Shot::Values v{.order = i + 1, .shotNumber = QString::number(i + 1), .size = QStringLiteral("中景"),
                              .movement = QStringLiteral("推"), .focalLength = QStringLiteral("35mm"),
                              .shootingTime = QStringLiteral("夜景"),
                              .content = QStringLiteral("女主推门进入，环顾四周后走向吧台，点了一杯美式。镜头 %1").arg(i + 1),
                              .durationSec = 2.5 + i % 7};
        v.refImagePaths = {covers[i % covers.size()], covers[(i + 1) % covers.size()]};
        auto *s = new model::Shot(v);
        s->setProject(project);
        s->setTags({QStringLiteral("外景"), QStringLiteral("夜")});
        store.insert(s);
    }
    if (store.save())
        return 2;
    shots::editing::ShotUndo undo(&sync);
    foundation::Settings settings(dir.filePath(QStringLiteral("d.json")));

    ShotAreaServices services;
    services.fetchPermission = [](model::Project *) -> QCoro::Task<model::PermissionLevel> {
        co_return model::PermissionLevel::canEdit;
    };
    shots::columns::LayoutStorage storage;
    storage.fetch = [](QUuid) -> QCoro::Task<std::optional<cloudsync::ShotTableLayoutPreferences>> {
        co_return std::nullopt;
    };
    storage.save = [](QUuid, cloudsync::ShotTableLayoutPreferences) -> QCoro::Task<> { co_return; };
    services.layoutStorage = storage;
    services.undo = &undo;
    services.settings = &settings;
    workspace::AuthoringMode mode = workspace::AuthoringMode::Board;
    QPointer<model::Shot> selected;
    ShotAreaParams params;
    params.project = project;
    params.context = &store;
    params.mode = ui::Binding<workspace::AuthoringMode>::to(&mode);
    params.selectedShot = ui::Binding<QPointer<model::Shot>>::to(&selected);
    ShotAreaController area(std::move(params), std::move(services));
    area.start();

    // ---- opening
    QElapsedTimer clock;
    clock.start();
    ShotBoard board(&area);
    board.controller()->commentCounts()->setFetch([](QUuid) -> QCoro::Task<QHash<QUuid, qint64>> { co_return {}; });
    board.resize(1280, 800);
    board.show();
    bench::waitUntil([&board] { return board.grid()->lastPaintedCards() > 0; }, 10000);
    const double openMs = clock.nsecsElapsed() / 1e6;
    // Let the visible covers decode, as a user would see them.
    clock.restart();
    bench::waitUntil([&board] { return board.grid()->pendingCovers() == 0; }, 10000);
    const double coversMs = clock.nsecsElapsed() / 1e6;

    // ---- scrolling: 40 px a frame, down the board
    QScrollBar *bar = board.grid()->verticalScrollBar();
    const int step = 40;
    QList<double> boardFrames;
    for (int f = 0; f < frames; ++f) {
        bar->setValue(std::min(bar->maximum(), (f + 1) * step));
        QElapsedTimer t;
        t.start();
        board.grid()->viewport()->repaint();
        boardFrames << t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents(); // covers arriving meanwhile
    }

    // ---- baseline: prepared images of the same cards at the same places
    Baseline base;
    const auto g = board.grid()->geometry();
    BoardCardLook look;
    look.fields = board.controller()->fields();
    look.aspectRatio = board.controller()->aspectRatio();
    const auto shots = board.controller()->shots();
    for (int i = 0; i < 16; ++i) {
        QPixmap pm(QSize(int(g.card), int(std::ceil(g.cardHeight))));
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        BoardCardPainter::paint(p, *shots[i], g.card, look, QImage(), false);
        base.cards << pm;
    }
    for (int i = 0; i < shots.size(); ++i)
        base.rects << board.grid()->cardRect(i);
    base.resize(board.grid()->viewport()->size());
    base.show();
    bench::waitUntil([&base] { return base.windowHandle() && base.windowHandle()->isExposed(); }, 10000);
    base.repaint();
    QList<double> baseFrames;
    const int maxOffset = bar->maximum();
    for (int f = 0; f < frames; ++f) {
        base.offset = std::min(maxOffset, (f + 1) * step);
        QElapsedTimer t;
        t.start();
        base.repaint();
        baseFrames << t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
    }

    // ---- one card export, from the call to the file written
    ShotCardExporter exporter;
    const QString target = dir.filePath(QStringLiteral("card.png"));
    exporter.setChooser([target](QString) -> QCoro::Task<std::optional<QString>> { co_return target; });
    clock.restart();
    const auto outcome = QCoro::waitFor(exporter.exportShotCard(shots[3], project));
    const double exportMs = clock.nsecsElapsed() / 1e6;

    const Stats b = stats(boardFrames), s = stats(baseFrames);
    out << "platform: " << bench::platformDescription() << "\n";
    out << "shots: " << n << ", columns: " << g.columns << ", card " << g.card << " x " << g.cardHeight << " pt\n";
    out << "board opening: " << QString::number(openMs, 'f', 1) << " ms (visible covers decoded after "
        << QString::number(coversMs, 'f', 1) << " ms more)\n";
    out << "board frame: median " << QString::number(b.median, 'f', 2) << " ms, p95 " << QString::number(b.p95, 'f', 2)
        << " ms, max " << QString::number(b.max, 'f', 2) << " ms\n";
    out << "baseline frame: median " << QString::number(s.median, 'f', 2) << " ms, p95 "
        << QString::number(s.p95, 'f', 2) << " ms\n";
    out << "ratio board/baseline: median " << QString::number(b.median / std::max(1e-6, s.median), 'f', 2) << ", p95 "
        << QString::number(b.p95 / std::max(1e-6, s.p95), 'f', 2) << "\n";
    out << "card export: " << QString::number(exportMs, 'f', 1) << " ms ("
        << (outcome == ShotCardExporter::Outcome::Saved ? "saved" : "not saved") << ", "
        << QImage(target).width() << " px wide)\n";
    out.flush();
    return 0;
}
