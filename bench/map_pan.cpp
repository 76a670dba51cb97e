// Panning the call sheet's map: the picker's map (560 × 480, the
// application's own MapLayer over the shared tile provider, offline tiles)
// dragged in steps of 8 pixels at three zooms (world, region, city), one
// step per 16 ms frame with the event loop running between frames as in a
// real drag. Per zoom: the time of each step's paint (median, 95th
// percentile, worst) and the share of frames that had every tile ready,
// against the bare cost of showing a frame: copying a prepared image of
// the same size onto the same target.
//
//   taskset -c 0,1 build/bench/bench_map_pan [--save DIR]
//
// --save writes one frame per zoom, light and dark, for looking at.
// Reports figures; fails nothing.

#include "geo/TileProvider.h"
#include "shootdays/callsheet/widgets/MapLayer.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <vector>

using shootdays::callsheet::MapLayer;

namespace {

struct Stats
{
    double p50 = 0, p95 = 0, worst = 0;
};

Stats statsOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    if (v.empty())
        return s;
    s.p50 = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    s.worst = v.back();
    return s;
}

void waitFrame(QElapsedTimer &clock, qint64 &next)
{
    next += 16;
    while (clock.elapsed() < next) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (clock.elapsed() < next)
            QThread::msleep(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Settings (the appearance of --save) stay out of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QString saveDir;
    for (int i = 1; i < argc - 1; ++i)
        if (QLatin1String(argv[i]) == QLatin1String("--save"))
            saveDir = QString::fromLocal8Bit(argv[i + 1]);
    QTextStream out(stdout);
    geo::TileProvider::shared().setConfig({}); // the offline map

    const QSize size(560, 480);
    MapLayer map;
    map.resize(size);
    map.setDecorated(true);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);

    // Baseline: a prepared frame of the same size copied onto the target.
    QImage prepared(size, QImage::Format_ARGB32_Premultiplied);
    map.setRegion({31.2304, 121.4737}, 40);
    map.render(&prepared);
    std::vector<double> bare;
    for (int i = 0; i < 2000; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter p(&target);
        p.drawImage(QPointF(8 * (i % 2), 0), prepared);
        p.end();
        bare.push_back(t.nsecsElapsed() / 1e6);
    }
    const Stats b = statsOf(bare);

    out << "Map pan step (picker map " << size.width() << "x" << size.height() << ", offline tiles, "
        << QThread::idealThreadCount() << " cores, QPA " << QGuiApplication::platformName() << ")\n";
    out << QStringLiteral("baseline: copy a prepared %1x%2 frame: p50 %3 ms, p95 %4 ms\n")
               .arg(size.width()).arg(size.height()).arg(b.p50, 0, 'f', 3).arg(b.p95, 0, 'f', 3);

    struct Case
    {
        const char *name;
        geo::GeoPoint start;
        double zoom;
    };
    const Case cases[] = {{"world (zoom 3)", {35, 60}, 3}, {"region (zoom 8)", {31.0, 119.5}, 8},
                          {"city (zoom 14)", {31.2304, 121.4737}, 14}};
    for (const Case &c : cases) {
        map.setCenter(c.start);
        map.setZoom(c.zoom);
        std::vector<double> times;
        int complete = 0;
        const int steps = 300;
        QElapsedTimer clock;
        clock.start();
        qint64 next = 0;
        for (int i = 0; i < steps; ++i) {
            // One drag step: 8 pixels east, a little north.
            const QPointF to = map.pointOf(map.center()) + QPointF(8, i % 4 == 0 ? -1 : 0);
            map.setCenter(map.coordinateAt(to));
            QElapsedTimer t;
            t.start();
            map.render(&target);
            times.push_back(t.nsecsElapsed() / 1e6);
            if (map.isComplete())
                ++complete;
            waitFrame(clock, next);
        }
        const Stats s = statsOf(times);
        out << QStringLiteral("%1: paint p50 %2 ms (%3x baseline), p95 %4 ms, worst %5 ms; frames with every tile ready %6%\n")
                   .arg(QLatin1String(c.name))
                   .arg(s.p50, 0, 'f', 3)
                   .arg(s.p50 / std::max(1e-6, b.p50), 0, 'f', 1)
                   .arg(s.p95, 0, 'f', 3)
                   .arg(s.worst, 0, 'f', 3)
                   .arg(100.0 * complete / steps, 0, 'f', 0);
        if (!saveDir.isEmpty()) {
            QDir().mkpath(saveDir);
            for (bool dark : {false, true}) {
                ui::Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                map.render(&target);
                for (int i = 0; i < 400 && !map.isComplete(); ++i) {
                    map.render(&target);
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    QThread::msleep(5);
                }
                map.render(&target);
                target.save(QStringLiteral("%1/map-z%2-%3.png").arg(saveDir).arg(int(c.zoom)).arg(dark ? "dark" : "light"));
            }
            ui::Theme::setAppearanceSetting(QStringLiteral("system"));
        }
    }
    return 0;
}
