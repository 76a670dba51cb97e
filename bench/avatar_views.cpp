// 300 avatar views over 100 storage paths whose pictures are in the disk
// cache, offscreen, with the network unreachable (every download fails):
// the time to the first paint of the window, the longest stall of the main
// thread (the largest gap between turns of the event loop), the time until
// every view shows its picture, and the downloads started (one per path is
// the goal). Baseline: a bare decode of the 100 files, one after another.
// A benchmark: it prints its figures and fails nothing.
//
// The font database is loaded before the views are made, as the
// application has done long before any avatar shows (its sign-in window
// draws text): the figures are the avatars' own, not the process's first
// text. --cold leaves that to the measured part.
//
//   bench_avatar_views [--cold] [views=300] [paths=100]

#include "backend/client/BackendClient.h"
#include "media/AvatarCache.h"
#include "media/AvatarSync.h"
#include "media/widgets/AvatarImage.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

namespace {

// Notes when the window's content was first painted.
class PaintProbe : public QWidget
{
public:
    explicit PaintProbe(QWidget *parent) : QWidget(parent) { setFixedSize(4, 4); }
    qint64 firstPaintNs = -1;
    QElapsedTimer *clock = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (firstPaintNs < 0)
            firstPaintNs = clock->nsecsElapsed();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool cold = args.removeAll(QStringLiteral("--cold")) > 0;
    const int views = args.size() > 0 ? args.at(0).toInt() : 300;
    const int paths = args.size() > 1 ? args.at(1).toInt() : 100;
    QTextStream out(stdout);

    QTemporaryDir dir;
    media::AvatarCache &cache = media::AvatarCache::instance();
    cache.setDiskDirectory(dir.filePath(QStringLiteral("KorvanaAvatars")));
    backend::client::BackendConfig dead;
    dead.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    dead.publicKey = QStringLiteral("bench");
    dead.memoryOnlySession = true;
    backend::client::BackendClient client(dead);
    cache.setClient(&client);

    // 100 pictures as the upload sheets store them: 512 x 512 JPEGs.
    QStringList keys;
    QList<QByteArray> files;
    for (int i = 0; i < paths; ++i) {
        QImage img(512, 512, QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.drawEllipse(QRect(100 + i % 50, 120, 300, 260));
        p.end();
        const QByteArray jpeg = *media::squareAvatarJPEG(img, 512);
        const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("/avatar.jpg");
        cache.writeToDisk(key, jpeg);
        keys << key;
        files << jpeg;
    }

    if (!cold) {
        QImage warm(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&warm);
        p.setFont(ui::Theme::font(14, QFont::Bold));
        p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("A 王 Ω"));
    }

    // Baseline: decoding the 100 files, one after another.
    QElapsedTimer base;
    base.start();
    int decoded = 0;
    for (const QByteArray &f : std::as_const(files))
        decoded += media::decodeAvatarBytes(f).has_value();
    const double baselineMs = base.nsecsElapsed() / 1e6;

    // Baseline of the first paint: the same window with plain widgets in
    // place of the avatars (drawing nothing), shown and closed first.
    double bareFirstPaintMs = -1;
    {
        QElapsedTimer bareClock;
        bareClock.start();
        QWidget bare;
        auto *bareGrid = new QGridLayout(&bare);
        bareGrid->setSpacing(4);
        auto *bareFirst = new PaintProbe(&bare);
        bareFirst->clock = &bareClock;
        bareGrid->addWidget(bareFirst, 0, 0);
        for (int i = 0; i < views; ++i) {
            auto *w = new QWidget(&bare);
            w->setFixedSize(32, 32);
            bareGrid->addWidget(w, 1 + i / 20, i % 20);
        }
        bare.show();
        while (bareFirst->firstPaintNs < 0 && bareClock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bareFirstPaintMs = bareFirst->firstPaintNs / 1e6;
    }

    // The main thread's longest stall: gaps between turns of the event loop.
    QElapsedTimer clock;
    clock.start();
    // Also apart: the longest after the turn of the window's first paint
    // (the avatars' own work: pictures arriving, circles, downloads).
    qint64 lastTurn = 0, longestStall = 0, longestAfterPaint = 0;
    qint64 *firstPaintAt = nullptr;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestStall = std::max(longestStall, now - lastTurn);
        if (firstPaintAt && *firstPaintAt >= 0 && lastTurn > *firstPaintAt)
            longestAfterPaint = std::max(longestAfterPaint, now - lastTurn);
        lastTurn = now;
    });

    QWidget window;
    auto *grid = new QGridLayout(&window);
    grid->setSpacing(4);
    auto *first = new PaintProbe(&window);
    first->clock = &clock;
    firstPaintAt = &first->firstPaintNs;
    grid->addWidget(first, 0, 0);
    QList<media::AvatarImage *> avatars;
    const int columns = 20;
    const qint64 startNs = clock.nsecsElapsed();
    for (int i = 0; i < views; ++i) {
        const ui::AvatarColors c = ui::avatarColorsAt(i);
        auto *a = new media::AvatarImage(keys.at(i % paths), 32, QStringLiteral("A"), c.background, c.foreground, &window);
        grid->addWidget(a, 1 + i / columns, i % columns);
        avatars << a;
    }
    const qint64 madeNs = clock.nsecsElapsed();
    lastTurn = madeNs;
    probe.start();
    window.show();
    const qint64 shownNs = clock.nsecsElapsed();
    qint64 allShownNs = -1;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (allShownNs >= 0)
            return;
        for (media::AvatarImage *a : std::as_const(avatars))
            if (a->image().isNull())
                return;
        allShownNs = clock.nsecsElapsed();
        window.repaint();
        // Let the downloads (all failing) end, then report.
        QTimer::singleShot(1500, &app, &QApplication::quit);
    });
    check.start();
    QTimer::singleShot(30000, &app, &QApplication::quit);
    app.exec();

    out << "avatar views: " << views << " views over " << paths << " paths, pictures in the disk cache, offline\n";
    out << QStringLiteral("  first paint:              %1 ms\n").arg((first->firstPaintNs - startNs) / 1e6, 0, 'f', 2);
    out << QStringLiteral("    views made in %1 ms, shown (loads started) in %2 ms\n")
               .arg((madeNs - startNs) / 1e6, 0, 'f', 2)
               .arg((shownNs - madeNs) / 1e6, 0, 'f', 2);
    out << QStringLiteral("  longest main-thread stall: %1 ms\n").arg(longestStall / 1e6, 0, 'f', 2);
    out << QStringLiteral("    after the first paint's turn: %1 ms\n").arg(longestAfterPaint / 1e6, 0, 'f', 2);
    out << QStringLiteral("  all pictures shown after: %1 ms\n")
               .arg(allShownNs < 0 ? -1.0 : (allShownNs - startNs) / 1e6, 0, 'f', 2);
    out << QStringLiteral("  downloads started:        %1 (%2 paths)\n").arg(cache.downloadsStarted()).arg(paths);
    out << QStringLiteral("  disk reads started:       %1\n").arg(cache.diskReadsStarted());
    out << QStringLiteral("  circles made:             %1\n").arg(cache.circlesMade());
    out << QStringLiteral("  baseline, first paint of the same window with plain widgets: %1 ms\n")
               .arg(bareFirstPaintMs, 0, 'f', 2);
    out << QStringLiteral("  baseline, bare decode of %1 files: %2 ms (%3 decoded)\n")
               .arg(paths)
               .arg(baselineMs, 0, 'f', 2)
               .arg(decoded);
    return 0;
}
