// Export figures (not a test; it fails nothing):
//   1. the storyboard PDF of 500 shots, each with a 4000 x 3000 JPEG cover and
//      Chinese texts, pinned to 2 cores: time and peak memory, against a
//      baseline that only decodes the same images at their drawn size and
//      draws them into a PDF without layout; again with all reference
//      images (3 per shot);
//   2. the long image of 1,000 shots: time and peak memory against the
//      bitmap's own size;
//   3. the import of a 2 MB CSV (1,000 rows of long Chinese cells): parse,
//      guess and map against a bare loop over the same text.
//
//   bench_export [pdf|long|import]...   (all three without arguments)

#include "export/ExportImages.h"
#include "export/ExportSnapshot.h"
#include "export/LongImage.h"
#include "export/StoryboardPdf.h"
#include "export/StoryboardTableImport.h"
#include "model/ReferenceImages.h"
#include "shootdays/PdfPages.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>

#include <cstdio>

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

StoryboardSnapshot snapshot(int shots, const QStringList &images)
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
        v.imagePaths = images;
        s.shots << v;
    }
    return s;
}

void pinToTwoCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    CPU_SET(1, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Decoding the same images at their drawn size and drawing them, one per
// cell, without any layout.
double baselinePdf(const QString &path, const QStringList &paths, int count)
{
    QElapsedTimer t;
    t.start();
    shootdays::pdf::PdfDocument doc(path);
    const auto render = shootdays::pdf::pdfPageRenderer(doc);
    const QSize pixels(3 * 128, 3 * 72);
    QList<ImagePrefetcher::Job> jobs;
    for (int i = 0; i < count; ++i)
        for (const QString &p : paths)
            jobs.append({p, pixels});
    ImagePrefetcher images(jobs);
    qsizetype next = 0;
    while (next < jobs.size()) {
        render(shootdays::pdf::pageSize(), [&](QPainter &p) {
            for (int k = 0; k < 9 && next < jobs.size(); ++k) {
                const auto image = images.take(next++);
                if (image)
                    p.drawImage(QRectF(34, 34 + k * 82, 128, 72), *image);
            }
        });
    }
    doc.close();
    return t.elapsed() / 1000.0;
}

void benchPdf(const QString &dir)
{
    pinToTwoCores();
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter p(&photo);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(30, 80, 160));
    g.setColorAt(1, QColor(220, 160, 60));
    p.fillRect(photo.rect(), g);
    for (int i = 0; i < 400; ++i)
        p.fillRect(QRect((i * 97) % 4000, (i * 61) % 3000, 80, 50), QColor((i * 13) % 255, (i * 7) % 255, 90));
    p.end();
    QStringList covers;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir + QStringLiteral("/cover%1.jpg").arg(i);
        photo.save(path, "JPG", 90);
        covers << path;
    }
    for (const bool allRefs : {false, true}) {
        const QStringList images = allRefs ? covers : covers.mid(0, 1);
        const StoryboardSnapshot snap = snapshot(500, images);
        const double before = peakMiB();
        QElapsedTimer t;
        t.start();
        StoryboardPdfOptions options;
        const bool ok = drawStoryboardPdf(snap, dir + QStringLiteral("/out.pdf"), options);
        const double seconds = t.elapsed() / 1000.0;
        const double peak = peakMiB();
        const double base = baselinePdf(dir + QStringLiteral("/base.pdf"), images, 500);
        std::printf("storyboard PDF, 500 shots, %s, 2 cores: %s in %.2f s (goal <= 5 s), peak memory %.0f MiB "
                    "(%.0f MiB before); baseline (decode at drawn size + draw, no layout) %.2f s; ratio %.2f\n",
                    allRefs ? "all references (3 per shot)" : "cover only", ok ? "written" : "FAILED", seconds, peak,
                    before, base, seconds / base);
    }
}

void benchLong(const QString &dir)
{
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 160));
    const QString path = dir + QStringLiteral("/long.jpg");
    photo.save(path, "JPG", 90);
    const StoryboardSnapshot snap = snapshot(1000, {path});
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
    std::printf("import of %.2f MB CSV, %d rows: parse + guess + map %.1f ms; bare loop over the same text %.1f ms "
                "(%lld marks); ratio %.1f\n",
                bytes.size() / 1e6, rows, import, bare, static_cast<long long>(commas), import / bare);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    model::referenceImages::setDocumentsFolder(dir.path());
    QStringList what = app.arguments().mid(1);
    if (what.isEmpty())
        what = {QStringLiteral("import"), QStringLiteral("long"), QStringLiteral("pdf")};
    for (const QString &w : what) {
        if (w == QLatin1String("pdf"))
            benchPdf(dir.path());
        else if (w == QLatin1String("long"))
            benchLong(dir.path());
        else if (w == QLatin1String("import"))
            benchImport();
    }
    return 0;
}
