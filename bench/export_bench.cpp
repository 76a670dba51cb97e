// Export figures (not a test; it fails nothing):
//   1. the storyboard PDF of 500 shots, each with 4000 x 3000 JPEG reference
//      images and Chinese texts, on the cores the program is given (run it
//      pinned: `taskset -c 0,1 bench_export pdf`): wall and processor time
//      and the process's peak resident memory during the export (the
//      kernel's high-water mark), against the bare decoding of the
//      same files at the size they are drawn (the reader's reduced JPEG
//      size, nothing else) on the same number of threads. Four runs: the
//      cover only and every reference image (3 per shot), each with a file
//      of its own per image (1,500 different paths) and with three files
//      that every shot shares. The allocator keeps freed memory as the
//      application has it do;
//   2. the long image of 1,000 shots: time and peak memory against the
//      bitmap's own size;
//   3. the import of a 2 MB CSV (1,000 rows of long Chinese cells): parse,
//      guess and map against the same work done plainly (the text split into
//      cells and rows, each row's cells put into a record by column) and
//      against a bare loop over the same text.
//
//   bench_export [pdf|refs|long|import]...   (all but refs without arguments;
//   refs: the export with every reference image alone, three rounds)

#include "export/ExportImages.h"
#include "export/ExportSnapshot.h"
#include "export/LongImage.h"
#include "export/StoryboardPdf.h"
#include "export/StoryboardTableImport.h"
#include "foundation/ProcessMemory.h"
#include "model/ReferenceImages.h"
#include "media/DecodePool.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <utility>

using namespace exporting;

namespace {

double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

double currentMiB()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGE_SIZE) / 1024.0) / 1024.0;
}

StoryboardSnapshot snapshot(int shots, const std::function<QStringList(int)> &images)
{
    StoryboardSnapshot s;
    s.project.name = QStringLiteral("春季新品广告片 · 上海外景");
    s.project.typeLabel = QStringLiteral("广告");
    s.project.ratioText = QStringLiteral("16:9");
    s.project.totalShots = shots;
    for (int i = 0; i < shots; ++i) {
        ShotSnapshot v;
        v.number = QString::number(i + 1);
        v.status = i % 4 ? model::ShotStatus::pending : model::ShotStatus::shot;
        v.statusLabel = i % 4 ? QStringLiteral("待拍") : QStringLiteral("已拍");
        v.size = QStringLiteral("中景");
        v.movement = QStringLiteral("推");
        v.shootingScene = QStringLiteral("外滩观景平台");
        v.duration = 3.5;
        v.content = QStringLiteral("清晨的阳光从高楼之间斜照下来，主角沿着江边慢跑，镜头从背后缓缓推近，远处的轮渡鸣笛 %1").arg(i);
        v.dialogue = QStringLiteral("今天，换一种方式出发。");
        v.note = QStringLiteral("A 机稳定器，B 机长焦抓特写");
        v.tags = {QStringLiteral("外景"), QStringLiteral("清晨")};
        v.imagePaths = images(i);
        s.shots << v;
    }
    return s;
}

// Wall time, processor time of the whole process and the highest resident
// memory while a piece of work runs: the kernel's high-water mark, reset
// before the work (/proc/self/clear_refs) once the memory left free by
// earlier work is handed back; where the mark cannot be reset, the resident
// size sampled every 10 ms.
struct Measured
{
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
    double startMiB = 0;
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

bool resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

double peakMemoryMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

Measured measure(const std::function<void()> &work)
{
    // What earlier work left free in the process goes back first, so that
    // the peak is this work's own.
    malloc_trim(0);
    Measured m;
    m.startMiB = currentMiB();
    const bool highWaterMark = resetPeakMemory();
    std::atomic<bool> running{!highWaterMark};
    std::atomic<double> peak{m.startMiB};
    std::thread sampler([&] {
        while (running) {
            const double now = currentMiB();
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    work();
    m.cpuSeconds = cpuSeconds() - cpu0;
    m.seconds = t.nsecsElapsed() / 1e9;
    running = false;
    sampler.join();
    m.peakMiB = highWaterMark ? peakMemoryMiB() : std::max(double(peak), currentMiB());
    return m;
}

// The bare work: each file read and decoded at the reader's reduced JPEG
// size that covers the cell at its drawn pixels, on as many threads as the
// export decodes with; no cropping, no drawing.
Measured bareDecode(const QStringList &paths, const QSize &pixels)
{
    QThreadPool pool;
    pool.setMaxThreadCount(media::decodeThreads().maxThreadCount());
    std::atomic<int> decoded{0};
    Measured m = measure([&] {
        for (const QString &path : paths) {
            pool.start([path, pixels, &decoded] {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly))
                    return;
                QBuffer buffer;
                buffer.setData(f.readAll());
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                const QSize stored = reader.size();
                int reduce = 8;
                while (reduce > 1 && (stored.width() / reduce < pixels.width() || stored.height() / reduce < pixels.height()))
                    reduce /= 2;
                reader.setScaledSize(QSize(stored.width() / reduce, stored.height() / reduce));
                if (!reader.read().isNull())
                    ++decoded;
            });
        }
        pool.waitForDone();
    });
    if (decoded != paths.size())
        std::printf("  (bare decoding: %d of %lld decoded)\n", int(decoded), static_cast<long long>(paths.size()));
    return m;
}

QImage photo(int variant)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(30 + 20 * variant, 80, 160));
    g.setColorAt(1, QColor(220, 160 - 10 * variant, 60));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 400; ++i)
        p.fillRect(QRect((i * 97 + variant * 131) % 4000, (i * 61 + variant * 53) % 3000, 80, 50),
                   QColor((i * 13 + variant) % 255, (i * 7) % 255, 90));
    return image;
}

// refsOnly: the export with every reference image from files of their own,
// three rounds (export, then bare decoding, each round), for a machine
// whose load varies.
void benchPdf(const QString &dir, bool refsOnly)
{
    // Six different pictures; a path of its own for each image of each shot
    // (hard links, so the disk holds six files).
    QStringList contents;
    for (int k = 0; k < 6; ++k) {
        const QString path = dir + QStringLiteral("/photo%1.jpg").arg(k);
        photo(k).save(path, "JPG", 90);
        contents << path;
    }
    QStringList distinct;
    for (int i = 0; i < 500 * 3; ++i) {
        const QString path = dir + QStringLiteral("/ref%1.jpg").arg(i);
        if (::link(QFile::encodeName(contents.at(i % contents.size())).constData(), QFile::encodeName(path).constData()) != 0)
            std::printf("  (could not link %s)\n", qPrintable(path));
        distinct << path;
    }
    const QSize cell(int(std::ceil(128.0 * storyboardpdf::imagePixelScale)), int(std::ceil(72.0 * storyboardpdf::imagePixelScale)));
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadFile.open(QIODevice::ReadOnly) ? loadFile.readLine().trimmed() : QByteArray("?");
    std::printf("storyboard PDF, 500 shots of 4000 x 3000 JPEGs (%.0f KB each), %d cores, %d decoding threads, texts in "
                "Chinese; machine load %s\n",
                QFileInfo(contents.first()).size() / 1024.0, QThread::idealThreadCount(), media::decodeThreads().maxThreadCount(),
                load.constData());
    struct Case
    {
        bool allRefs;
        bool shared;
    };
    const QList<Case> cases = refsOnly ? QList<Case>(3, Case{true, false})
                                       : QList<Case>{{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case &c : cases) {
        const int perShot = c.allRefs ? 3 : 1;
        auto images = [&](int shot) {
            QStringList out;
            for (int k = 0; k < perShot; ++k)
                out << (c.shared ? contents.at(k) : distinct.at(shot * 3 + k));
            return out;
        };
        const StoryboardSnapshot snap = snapshot(500, images);
        bool ok = false;
        const Measured run = measure([&] {
            StoryboardPdfOptions options;
            ok = drawStoryboardPdf(snap, dir + QStringLiteral("/out.pdf"), options);
        });
        const double mib = QFileInfo(dir + QStringLiteral("/out.pdf")).size() / 1048576.0;
        QStringList paths;
        for (const ShotSnapshot &s : snap.shots)
            paths << s.imagePaths;
        paths.removeDuplicates();
        const Measured bare = bareDecode(paths, cell);
        std::printf("  %s, %s: %s (%.1f MiB) in %.2f s wall, %.2f s processor (goal <= 5 s); peak memory %.0f MiB "
                    "(%.0f at its start); bare decoding of the same %lld files at drawn size %.2f s wall, %.2f s "
                    "processor; ratio %.2f wall, %.2f processor\n",
                    c.allRefs ? "every reference image (3 per shot)" : "cover only",
                    c.shared ? "3 files shared by every shot" : "a file of its own per image", ok ? "written" : "FAILED",
                    mib, run.seconds, run.cpuSeconds, run.peakMiB, run.startMiB, static_cast<long long>(paths.size()),
                    bare.seconds, bare.cpuSeconds, run.seconds / bare.seconds, run.cpuSeconds / bare.cpuSeconds);
        std::fflush(stdout);
    }
}

void benchLong(const QString &dir)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 160));
    const QString path = dir + QStringLiteral("/long.jpg");
    photo.save(path, "JPG", 90);
    const StoryboardSnapshot snap = snapshot(1000, [&path](int) { return QStringList{path}; });
    const double h = longimage::pageHeight(snap);
    const double s = longimage::scaleFor(h);
    const double bitmapMiB = std::ceil(390 * s) * std::ceil(h * s) * 4 / 1048576.0;
    const double before = currentMiB();
    QElapsedTimer t;
    t.start();
    const auto png = renderLongStoryboardPng(snap);
    const double seconds = t.elapsed() / 1000.0;
    const double peak = peakMiB();
    std::printf("long image, 1,000 shots: %s, page %.0f pt at scale %.2f, bitmap %.0f MiB; %.2f s; peak memory %.0f MiB, "
                "%.0f MiB above the start (%.2f x the bitmap, goal <= 1.5 x); PNG %.1f MiB\n",
                png ? "made" : "FAILED", h, s, bitmapMiB, seconds, peak, peak - before, (peak - before) / bitmapMiB,
                png ? png->size() / 1048576.0 : 0.0);
}

void benchImport()
{
    QString text = QStringLiteral("镜号,画面内容,台词,景别,运镜,拍摄场景,场景时段,时长,备注\n");
    const QString longCell = QStringLiteral("清晨的阳光从高楼之间斜照下来，主角沿着江边慢跑，镜头从背后缓缓推近，"
                                            "远处的轮渡鸣笛，城市刚刚醒来，");
    int row = 0;
    while (text.toUtf8().size() < 1990000 && row < 1000) {
        ++row;
        QString cell;
        while (cell.size() < 610)
            cell += longCell;
        text += QStringLiteral("%1,\"%2\",\"台词，%1\",中景,推,外滩,日景,3.5,备注 %1\n").arg(row).arg(cell);
    }
    const QByteArray bytes = text.toUtf8();
    QElapsedTimer t;
    t.start();
    int rows = 0;
    for (int i = 0; i < 5; ++i) {
        const auto table = StoryboardTableImport::parse(QString::fromUtf8(bytes));
        const auto fields = StoryboardTableImport::guessFields(table.headers);
        rows = int(StoryboardTableImport::mapRows(table, fields).rows.size());
    }
    const double import = t.elapsed() / 5.0;
    t.restart();
    qint64 commas = 0;
    for (int i = 0; i < 5; ++i) {
        const QString s = QString::fromUtf8(bytes);
        for (const QChar c : s)
            commas += c == u',' || c == u'\n' || c == u'"';
    }
    const double bare = std::max<double>(t.elapsed() / 5.0, 0.01);
    // The same work done plainly: the text split into quoted and bare cells
    // and each row's cells put into a record by their column, nothing checked.
    struct PlainRow
    {
        QString number, content, dialogue, size, movement, scene, time, duration, note;
    };
    t.restart();
    qsizetype plainRows = 0;
    for (int i = 0; i < 5; ++i) {
        const QString s = QString::fromUtf8(bytes);
        QList<QStringList> cells;
        QStringList current;
        QString cell;
        bool quoted = false;
        for (qsizetype k = 0; k < s.size(); ++k) {
            const QChar c = s.at(k);
            if (quoted) {
                if (c == u'"' && k + 1 < s.size() && s.at(k + 1) == u'"') {
                    cell += c;
                    ++k;
                } else if (c == u'"') {
                    quoted = false;
                } else {
                    cell += c;
                }
            } else if (c == u'"') {
                quoted = true;
            } else if (c == u',') {
                current.append(std::exchange(cell, QString()));
            } else if (c == u'\n') {
                current.append(std::exchange(cell, QString()));
                cells.append(std::exchange(current, QStringList()));
            } else {
                cell += c;
            }
        }
        QList<PlainRow> mapped;
        mapped.reserve(cells.size());
        for (qsizetype r = 1; r < cells.size(); ++r) {
            const QStringList &c = cells.at(r);
            mapped.append({c.value(0), c.value(1), c.value(2), c.value(3), c.value(4), c.value(5), c.value(6),
                           c.value(7), c.value(8)});
        }
        plainRows = mapped.size();
    }
    const double plain = std::max<double>(t.elapsed() / 5.0, 0.01);
    std::printf("import of %.2f MB CSV, %d rows: parse + guess + map %.1f ms; plain split into cells and rows "
                "(%lld rows) %.1f ms, ratio %.2f; bare loop over the same text %.1f ms (%lld marks), ratio %.1f\n",
                bytes.size() / 1e6, rows, import, static_cast<long long>(plainRows), plain, import / plain, bare,
                static_cast<long long>(commas), import / bare);
}

} // namespace

int main(int argc, char **argv)
{
    // The allocator as the application sets it: freed memory stays in the
    // process (the PDF writer's page buffers, the image files' bytes).
    foundation::keepFreedMemoryInProcess();
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    model::referenceImages::setDocumentsFolder(dir.path());
    QStringList what = app.arguments().mid(1);
    if (what.isEmpty())
        what = {QStringLiteral("import"), QStringLiteral("long"), QStringLiteral("pdf")};
    for (const QString &w : what) {
        if (w == QLatin1String("pdf") || w == QLatin1String("refs"))
            benchPdf(dir.path(), w == QLatin1String("refs"));
        else if (w == QLatin1String("long"))
            benchLong(dir.path());
        else if (w == QLatin1String("import"))
            benchImport();
    }
    return 0;
}
