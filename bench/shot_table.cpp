// Scrolling and painting the shot table with 5,000 shots at 1440 × 900, on
// a real display (the figure users see) or offscreen:
//
//   taskset -c 0 bench_shot_table [--shots 5000] [--images 150] [--gifs 4]
//   QT_QPA_PLATFORM=offscreen taskset -c 0 bench_shot_table ...
//
// Without a display (no DISPLAY) it runs offscreen; it states the platform.
// Every window is waited for until it is shown (exposed) before its frames
// are timed: on a real display a repaint before that paints nothing.
//
// The shots cycle through --images distinct JPEG reference images (camera
// sized, so that decoding the 512-pixel thumbnails costs what it costs) and
// --gifs animated GIFs. Printed:
//   - open: from creating the table widget over the store until its first
//     frame of rows is painted;
//   - per scroll pass (steps of one screen, steps of one row, top to bottom):
//     the time of each frame (scroll + synchronous repaint of the viewport),
//     median and 95th percentile, once with cold caches and once warm;
//   - the cold pass against the warm pass of the same run (p95, median) and
//     the main thread's own processor time per cold frame;
//   - two bare baselines with the same steps: (a) copy only: the same
//     viewport area painted from row images prepared beforehand (a widget
//     whose paintEvent only copies them: the least any table can do), and
//     (b) drawn: the same rows' texts and thumbnails (decoded beforehand)
//     drawn with QPainter into the same columns, as a plain widget would;
//     the ratios table / baseline;
//   - one keystroke in a content cell until the editor and the row are
//     painted;
//   - the caches afterwards (row images, decoded thumbnails, GIF frames)
//     against their bounds.
// Thumbnails load off the main thread; between frames the event loop runs
// (as it would between two display refreshes), but the waits are not timed.
//
//   bench_shot_table --beside-gifs 4
//
// measures instead a first screen with that many large GIFs (full HD, 240
// frames of an optimised screen capture, about 0.8 MiB each) and four
// photos, which are given to their shots once every decode thread works on
// a GIF's frame set (images added meanwhile, or brought by a sync).
// Printed: how long the photos' thumbnails took, how long the GIFs' frame
// sets, the process's processor time and its peak resident size above the
// start.

#include "BenchSupport.h"
#include "GifBenchData.h"
#include "media/DecodePool.h"
#include "foundation/Settings.h"
#include "media/GifEncoder.h"
#include "media/GifFrames.h"
#include "media/ReferenceImageLoading.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/RowImageLoader.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "store/Store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>

using model::Project;
using model::Shot;
using namespace shots::table;

namespace {

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype i = std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size() - 1) + 0.5));
    return v.at(i);
}

void settle(int ms = 0)
{
    QCoreApplication::processEvents();
    if (ms > 0)
        bench::settleFor(ms);
}

// Shown and exposed: on a real display, painting starts only then.
void waitShown(QWidget *w)
{
    bench::waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 10000);
    QCoreApplication::processEvents();
}

QImage photo(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    p.fillRect(img.rect(), g);
    QRandomGenerator rng(quint32(seed + 1));
    for (int i = 0; i < 400; ++i)
        p.fillRect(QRect(rng.bounded(w), rng.bounded(h), 40, 40), QColor::fromRgb(rng.generate()));
    return img;
}

// The painting of the bare baseline: prepared row images, copied.
class BaselineView : public QWidget
{
public:
    QList<QImage> rows;
    double rowHeight = 100;
    int offset = 0;
    int painted = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        const int first = std::max(0, int(offset / rowHeight));
        for (int r = first; r < rows.size(); ++r) {
            const double y = r * rowHeight - offset;
            if (y > height())
                break;
            const QImage &img = rows.at(r % rows.size());
            p.drawImage(QPointF(0, y), img);
        }
        ++painted;
    }
};

// The drawn baseline: each visible row's texts and thumbnail drawn with
// QPainter into the table's columns, from data prepared beforehand.
class DrawnView : public QWidget
{
public:
    struct Row
    {
        QStringList texts; // one per text column
        QImage thumb;
    };
    QList<Row> rows;
    QList<double> widths; // thumbnail column first, then the text columns
    double rowHeight = 100;
    int offset = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int first = std::max(0, int(offset / rowHeight));
        for (int r = first; r < rows.size(); ++r) {
            const double y = r * rowHeight - offset;
            if (y > height())
                break;
            const Row &row = rows.at(r);
            double x = 0;
            for (int c = 0; c < widths.size(); ++c) {
                const QRectF cell(x + 6, y + 6, widths.at(c) - 12, rowHeight - 12);
                if (c == 0 && !row.thumb.isNull())
                    p.drawImage(cell, row.thumb);
                else if (c > 0 && c - 1 < row.texts.size())
                    p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, row.texts.at(c - 1));
                x += widths.at(c);
            }
            p.setPen(palette().mid().color());
            p.drawLine(QPointF(0, y + rowHeight - 0.5), QPointF(width(), y + rowHeight - 0.5));
            p.setPen(palette().text().color());
        }
    }
};

struct Pass
{
    QList<double> frames;
    QList<double> cpu; // the main thread's own processor time per frame
    void print(const char *name, double baselineP95 = 0, double baselineMedian = 0) const
    {
        const double med = percentile(frames, 0.5);
        const double p95 = percentile(frames, 0.95);
        std::printf("  %-34s frames %5lld  median %6.2f ms  p95 %6.2f ms  max %6.2f ms", name,
                    (long long)frames.size(), med, p95, percentile(frames, 1.0));
        if (baselineP95 > 0)
            std::printf("  (× baseline: median %.1f, p95 %.1f)", med / baselineMedian, p95 / baselineP95);
        std::printf("\n");
    }
};

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

qint64 statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

int besideGifs(int gifCount, const QString &images, store::Store &store, Project *project,
               foundation::Settings &settings)
{
    const QString first = images + QStringLiteral("/capture-0.gif");
    bench::writeGif(first, 240, 1920, 1080, QStringLiteral("sparse"));
    QStringList gifs{first};
    for (int g = 1; g < gifCount; ++g) {
        gifs << images + QStringLiteral("/capture-%1.gif").arg(g);
        QFile::copy(first, gifs.last());
    }
    QStringList photos;
    for (int i = 0; i < 4; ++i) {
        photos << images + QStringLiteral("/beside-%1.jpg").arg(i);
        photo(1920, 1080, 500 + i).save(photos.last(), "JPEG", 85);
    }
    QList<Shot *> shots;
    for (int i = 0; i < gifCount + int(photos.size()); ++i) {
        auto *s = new Shot({.order = i + 1, .shotNumber = QString::number(i + 1),
                            .content = QStringLiteral("第 %1 个镜头").arg(i + 1)});
        if (i < gifCount)
            s->setReferenceImagePaths({gifs.at(i)});
        s->setProject(project);
        store.insert(s);
        shots << s;
    }
    (void)store.save();
    std::printf("beside GIFs: %d GIFs of %.1f MiB (240 frames of 1920 × 1080), %lld photos, %d decode threads;"
                " platform: %s\n",
                gifCount, QFileInfo(first).size() / 1048576.0, (long long)photos.size(),
                media::decodePool().maxThreadCount(), qPrintable(bench::platformDescription()));

    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the peak starts again from here
    clear.close();
    const qint64 startKiB = statusKiB("VmRSS:");
    const double cpuStart = processCpuMs();
    NativeShotTableInputs inputs;
    inputs.project = project;
    inputs.columns << *shots::columns::ShotColumn::fromRawValue(QStringLiteral("size"));
    inputs.modelContext = &store;
    inputs.accountKey = QStringLiteral("a0000000-0000-0000-0000-000000000001");
    auto *table = new NativeShotTable;
    table->coordinator()->setSettings(&settings);
    table->resize(1440, 900);
    table->setStore(&store);
    table->update(inputs);
    table->show();
    waitShown(table);
    RowImageLoader *loader = table->view()->coordinator()->loader();
    // The GIFs' first frames are there, their frame sets decoding.
    bench::waitUntil([&] {
        for (const QString &g : gifs)
            if (!loader->isThumbnailCached(g))
                return false;
        return media::decodePool().activeThreadCount() == media::decodePool().maxThreadCount()
            || media::decodePool().activeThreadCount() >= gifCount;
    }, 120000);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < photos.size(); ++i)
        shots.at(gifCount + i)->setReferenceImagePaths({photos.at(i)});
    (void)store.save();
    double photosMs = -1;
    double gifsMs = -1;
    bench::waitUntil([&] {
        bool allPhotos = true;
        for (const QString &p : photos)
            allPhotos = allPhotos && loader->isThumbnailCached(p);
        if (allPhotos && photosMs < 0)
            photosMs = double(clock.nsecsElapsed()) / 1e6;
        bool allGifs = true;
        for (const QString &g : gifs)
            allGifs = allGifs && media::gifFramesCache().contains(RowImageLoader::gifKey(g));
        if (allGifs && gifsMs < 0)
            gifsMs = double(clock.nsecsElapsed()) / 1e6;
        return photosMs >= 0 && gifsMs >= 0;
    }, 300000);
    const double cpu = processCpuMs() - cpuStart;
    QStringList kept;
    for (const QString &g : gifs) {
        const auto frames = media::gifFramesCache().object(RowImageLoader::gifKey(g));
        kept << QString::number(frames ? (*frames)->images.size() : 0);
    }
    std::printf("  photos' thumbnails ready %.0f ms after they were given; GIF frame sets ready after %.0f ms"
                " (images kept: %s)\n", photosMs, gifsMs, qPrintable(kept.join(u' ')));
    std::printf("  processor time %.0f ms; peak resident size +%.1f MiB\n", cpu,
                (statusKiB("VmHWM:") - startKiB) / 1024.0);
    delete table;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int shotCount = 5000;
    int imageCount = 150;
    int gifCount = 4;
    int besideGifCount = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--shots"))
            shotCount = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--images"))
            imageCount = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--gifs"))
            gifCount = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--beside-gifs"))
            besideGifCount = args.at(i + 1).toInt();
    }

    QTemporaryDir dir;
    model::referenceImages::setDocumentsFolder(dir.filePath(QStringLiteral("Documents")));
    const QString images = dir.filePath(QStringLiteral("Documents/ReferenceImages"));
    QDir().mkpath(images);
    if (besideGifCount > 0) {
        foundation::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        store::Store store;
        if (model::openModelStore(store, dir.filePath(QStringLiteral("bench.sqlite")))) {
            std::fprintf(stderr, "cannot open the store\n");
            return 1;
        }
        auto *project = new Project(QStringLiteral("Bench"), model::ProjectType::film,
                                    model::ProjectOrientation::landscape, QString(), std::nullopt,
                                    QDateTime::currentDateTimeUtc());
        store.insert(project);
        return besideGifs(besideGifCount, images, store, project, settings);
    }
    QStringList paths;
    for (int i = 0; i < imageCount; ++i) {
        const QString path = images + QStringLiteral("/photo-%1.jpg").arg(i);
        photo(1920, 1080, i).save(path, "JPEG", 85);
        paths << path;
    }
    QStringList gifs;
    for (int g = 0; g < gifCount; ++g) {
        media::GifEncoder encoder(QSize(320, 180));
        for (int f = 0; f < 12; ++f)
            encoder.addFrame(photo(320, 180, g * 100 + f), 0.08);
        const QString path = images + QStringLiteral("/anim-%1.gif").arg(g);
        if (const std::optional<QByteArray> bytes = encoder.finish()) {
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(*bytes);
        }
        gifs << path;
    }

    foundation::Settings settings(dir.filePath(QStringLiteral("settings.json")));
    store::Store store;
    if (model::openModelStore(store, dir.filePath(QStringLiteral("bench.sqlite")))) {
        std::fprintf(stderr, "cannot open the store\n");
        return 1;
    }
    auto *project = new Project(QStringLiteral("Bench"), model::ProjectType::film, model::ProjectOrientation::landscape,
                                QString(), std::nullopt, QDateTime::currentDateTimeUtc());
    store.insert(project);
    const QStringList sizes{"远景", "全景", "中景", "近景", "特写"};
    for (int i = 1; i <= shotCount; ++i) {
        QStringList refs;
        if (gifCount > 0 && i % 250 == 3)
            refs << gifs.at((i / 250) % gifCount);
        refs << paths.at(i % imageCount);
        auto *s = new Shot({.order = i,
                            .shotNumber = QString::number(i),
                            .size = sizes.at(i % sizes.size()),
                            .content = QStringLiteral("第 %1 个镜头：人物从门口走进房间，停在窗前望向街道。").arg(i),
                            .refImagePaths = refs});
        s->setProject(project);
        store.insert(s);
    }
    (void)store.save();

    NativeShotTableInputs inputs;
    inputs.project = project;
    for (const char *raw : {"size", "movement", "duration", "status", "tags", "dialogue", "note"})
        inputs.columns << *shots::columns::ShotColumn::fromRawValue(QString::fromLatin1(raw));
    inputs.modelContext = &store;
    inputs.accountKey = QStringLiteral("a0000000-0000-0000-0000-000000000001");

    std::printf("shot table: %d shots, %d images, %d GIFs, 1440 × 900; platform: %s\n", shotCount, imageCount, gifCount,
                qPrintable(bench::platformDescription()));

    // ---- open
    QElapsedTimer clock;
    clock.start();
    auto *table = new NativeShotTable;
    table->coordinator()->setSettings(&settings);
    table->resize(1440, 900);
    table->setStore(&store);
    table->update(inputs);
    table->show();
    NativeShotTableView *view = table->view();
    waitShown(table);
    view->viewport()->repaint();
    const double openMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("  open (widget, rows, columns, window shown, first frame): %.1f ms\n", openMs);

    QScrollBar *bar = view->verticalScrollBar();
    const int rowHeight = int(table->coordinator()->rowHeight());
    const int screen = view->viewport()->height();
    std::printf("  rows %d, row height %d, viewport %d × %d, scroll range %d\n", table->coordinator()->rowCount(),
                rowHeight, view->viewport()->width(), screen, bar->maximum());

    auto scrollPass = [&](int step, int maxFrames) {
        Pass pass;
        bar->setValue(0);
        settle();
        for (int v = 0; v <= bar->maximum() && pass.frames.size() < maxFrames; v += step) {
            QElapsedTimer t;
            t.start();
            timespec c0, c1;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            bar->setValue(v);
            view->viewport()->repaint();
            pass.frames << double(t.nsecsElapsed()) / 1e6;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            pass.cpu << (double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6);
            QCoreApplication::processEvents(); // results of background loads, between frames
        }
        return pass;
    };

    // Cold: thumbnails and row images are made as the rows come into view.
    const Pass screenCold = scrollPass(screen, 100000);
    settle(300);
    const Pass screenWarm = scrollPass(screen, 100000);
    const Pass rowCold = scrollPass(rowHeight, 100000);

    // ---- bare baseline: the same area from prepared row images
    BaselineView baseline;
    baseline.resize(view->viewport()->size());
    baseline.rowHeight = rowHeight;
    {
        const int prepared = screen / rowHeight + 2;
        for (int r = 0; r < prepared; ++r) {
            QImage img(QSize(baseline.width(), rowHeight) * baseline.devicePixelRatioF(),
                       QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(baseline.devicePixelRatioF());
            img.fill(QColor::fromHsv((r * 40) % 360, 40, 240));
            baseline.rows << img;
        }
    }
    baseline.show();
    waitShown(&baseline);
    auto baselinePass = [&](QWidget &w, int &offset, int step) {
        Pass pass;
        const int max = bar->maximum();
        for (int v = 0; v <= max; v += step) {
            QElapsedTimer t;
            t.start();
            offset = v;
            w.repaint();
            pass.frames << double(t.nsecsElapsed()) / 1e6;
            QCoreApplication::processEvents();
        }
        return pass;
    };
    const Pass baseScreen = baselinePass(baseline, baseline.offset, screen);
    const Pass baseRow = baselinePass(baseline, baseline.offset, rowHeight);
    baseline.hide();

    // ---- bare baseline (b): the same texts and thumbnails drawn with QPainter
    DrawnView drawn;
    drawn.resize(view->viewport()->size());
    drawn.rowHeight = rowHeight;
    {
        const QList<TableColumnInfo> &cols = table->coordinator()->columns();
        drawn.widths << (cols.isEmpty() ? 120.0 : cols.first().width);
        for (qsizetype c = 1; c < cols.size(); ++c)
            drawn.widths << cols.at(c).width;
        QHash<QString, QImage> thumbs;
        const int thumbSide = std::max(16, rowHeight - 12);
        for (const Shot *shot : store.fetch<Shot>()) {
            DrawnView::Row row;
            row.texts << shot->shotNumber() << shot->size() << shot->content() << QString() << QStringLiteral("pending")
                      << QString() << QString() << QString();
            const QString path = shot->refImagePaths().isEmpty() ? QString() : shot->refImagePaths().last();
            if (!path.isEmpty()) {
                if (!thumbs.contains(path))
                    thumbs.insert(path, QImage(path).scaled(thumbSide * 16 / 9, thumbSide, Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation));
                row.thumb = thumbs.value(path);
            }
            drawn.rows << row;
        }
    }
    drawn.show();
    waitShown(&drawn);
    const Pass drawnScreen = baselinePass(drawn, drawn.offset, screen);
    const Pass drawnRow = baselinePass(drawn, drawn.offset, rowHeight);
    drawn.hide();

    std::printf("frames (scroll + repaint):\n");
    baseScreen.print("baseline (a) copy, one screen/step");
    baseRow.print("baseline (a) copy, one row/step");
    drawnScreen.print("baseline (b) drawn, one screen/step");
    drawnRow.print("baseline (b) drawn, one row/step");
    const double bs95 = percentile(baseScreen.frames, 0.95), bsMed = percentile(baseScreen.frames, 0.5);
    const double br95 = percentile(baseRow.frames, 0.95), brMed = percentile(baseRow.frames, 0.5);
    const double ds95 = percentile(drawnScreen.frames, 0.95), dsMed = percentile(drawnScreen.frames, 0.5);
    const double dr95 = percentile(drawnRow.frames, 0.95), drMed = percentile(drawnRow.frames, 0.5);
    std::printf("  table against (a) copy:\n");
    screenCold.print("table, one screen per step, cold", bs95, bsMed);
    screenWarm.print("table, one screen per step, warm", bs95, bsMed);
    rowCold.print("table, one row per step", br95, brMed);
    std::printf("  table against (b) drawn:\n");
    screenCold.print("table, one screen per step, cold", ds95, dsMed);
    screenWarm.print("table, one screen per step, warm", ds95, dsMed);
    rowCold.print("table, one row per step", dr95, drMed);
    // The cold pass against the warm one of the same run: the loads beside
    // the painting may cost the cold frames a little, never a multiple. A
    // cold p95 far above the warm one (or far above the main thread's own
    // processor time) means the painting waits for the background work.
    const double cold95 = percentile(screenCold.frames, 0.95), warm95 = percentile(screenWarm.frames, 0.95);
    std::printf("  cold against warm, one screen per step: p95 %.2f ms against %.2f ms (× %.2f), median %.2f against %.2f ms;"
                " the main thread's own processor time per cold frame p95 %.2f ms\n",
                cold95, warm95, warm95 > 0 ? cold95 / warm95 : 0.0, percentile(screenCold.frames, 0.5),
                percentile(screenWarm.frames, 0.5), percentile(screenCold.cpu, 0.95));

    // ---- one keystroke in a content cell
    // On a real display the baseline windows took the activation: the table
    // gets it back first, or its editor closes when it loses the focus.
    table->raise();
    table->activateWindow();
    bench::waitUntil([table] { return table->isActiveWindow(); }, 3000);
    bar->setValue(0);
    settle(200);
    table->coordinator()->beginEditing(1, QStringLiteral("content"));
    settle(50);
    QList<double> keys;
    if (QPointer<CellEditorHost> host = view->editorHost()) {
        // The keys go where the editor put the keyboard (moving the focus
        // by hand to one of its children ends the edit on a real display).
        auto inEditor = [host](QWidget *w) { return host && w && (w == host || host->isAncestorOf(w)); };
        bench::waitUntil([&] { return inEditor(QApplication::focusWidget()); }, 3000);
        QPointer<QWidget> target = QApplication::focusWidget();
        if (!inEditor(target))
            target = host->focusProxy() ? host->focusProxy() : static_cast<QWidget *>(host);
        settle(20);
        for (int i = 0; i < 40; ++i) {
            if (!target || !host) {
                std::printf("keystroke: the editor closed after %d keys\n", i);
                break;
            }
            const QString text = QString(QChar(u'a' + i % 26));
            QElapsedTimer t;
            t.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, text);
            QCoreApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, text);
            QCoreApplication::sendEvent(target, &release);
            QCoreApplication::processEvents(); // posted updates of the editor and the row
            host->repaint();
            view->viewport()->repaint();
            keys << double(t.nsecsElapsed()) / 1e6;
        }
        std::printf("keystroke in a content cell until painted: median %.2f ms, p95 %.2f ms (%lld keys)\n",
                    percentile(keys, 0.5), percentile(keys, 0.95), (long long)keys.size());
    } else {
        std::printf("keystroke: no editor opened\n");
    }
    table->coordinator()->endEditing();

    // ---- caches against their bounds
    const RowRenderer &renderer = view->renderer();
    std::printf("caches:\n");
    std::printf("  row images: %d of at most %d, %.1f MiB of at most %.0f MiB\n", renderer.cachedRows(),
                RowRenderer::rowImageLimit, double(renderer.cachedBytes()) / 1048576.0,
                double(RowRenderer::rowImageBytes) / 1048576.0);
    std::printf("  decoded thumbnails: %d of at most %d, %.1f MiB of at most %.0f MiB\n",
                media::refImageCache().count(), media::refImageCacheCount,
                double(media::refImageCache().totalCost()) / 1048576.0,
                double(media::refImageCacheBytes) / 1048576.0);
    std::printf("  GIF frame sets: %d, %.1f MiB (limit %d sets, %.0f MiB)\n", media::gifFramesCache().count(),
                double(media::gifFramesCache().totalCost()) / 1048576.0, media::gifFramesCache().countLimit(),
                double(media::gifFramesCache().costLimit()) / 1048576.0);
    delete table;
    return 0;
}
