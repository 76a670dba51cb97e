// The call-sheet PDF of a project of 10 shoot days (600 shots in 20 scenes,
// 30 people a day, a note of 20 lines): the time of each day's document and
// of all 10, against a bare QPdfWriter loop that draws the same texts and
// rectangles at fixed positions on as many pages, as a ratio.
//
//   taskset -c 0,1 build/bench/bench_callsheet_pdf
//
// Reports figures; fails nothing.

#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "shootdays/PdfPages.h"
#include "shootdays/callsheet/CallSheetPDF.h"
#include "store/Store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace model;
using namespace shootdays;
using namespace shootdays::callsheet;

namespace {

// The same texts and rectangles as the call sheet's pages, at fixed places.
double bareLoop(const QString &path, int pages, int rowsPerPage)
{
    // The clock starts before the writer is built and stops after the painter ends, so creating
    // the file and finishing it both count, as they do in the timing of the real document.
    QElapsedTimer t;
    t.start();
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so the coordinates below fit the 595 x
    // 842 page directly. With the zero margins, (0, 0) is the corner of the sheet.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    const QFont title = pdf::font(26, QFont::Bold);
    const QFont body = pdf::font(10.5);
    for (int page = 0; page < pages; ++page) {
        // The writer already starts on a first page; calling newPage() there too would leave a
        // blank page in front.
        if (page > 0)
            writer.newPage();
        p.fillRect(QRectF(0, 0, 595, 842), Qt::white);
        p.setFont(title);
        p.setPen(pdf::color::ink());
        p.drawText(QPointF(34, 70), QStringLiteral("通告单 基准项目"));
        p.setFont(body);
        for (int r = 0; r < rowsPerPage; ++r) {
            // With the 22 rows main passes, the last one starts at 150 + 21 * 28 = 738 and ends at
            // 766, clear of the footer rule at 788. A 23rd row would end at 794 and cross it.
            const qreal y = 150 + r * 28;
            if (r % 2)
                p.fillRect(QRectF(34, y, 527, 28), pdf::color::fill(0.4));
            p.setPen(pdf::color::secondary());
            p.drawText(QRectF(48, y, 300, 28), Qt::AlignVCenter, QStringLiteral("镜头 %1 · 推进到人物近景").arg(r + 1));
            p.drawText(QRectF(400, y, 140, 28), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("近景"));
        }
        p.fillRect(QRectF(34, 788, 527, 1), pdf::color::line());
        p.drawText(QRectF(34, 797, 527, 11), Qt::AlignRight, QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
    }
    // Ending the painter completes the PDF, so it has to come before the elapsed time is read.
    p.end();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts and text drawing need a QGuiApplication, so it exists before any document is made.
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    store::Store store;
    if (const auto err = openModelStore(store, dir.filePath(QStringLiteral("bench.sqlite"))))
        qFatal("store: %s", qPrintable(err->message));
    auto *project = new Project(QStringLiteral("基准项目"), ProjectType::ad, ProjectOrientation::landscape, QString(),
                                std::nullopt, QDateTime::currentDateTimeUtc());
    store.insert(project);
    const QStringList times{QStringLiteral("日景"), QStringLiteral("夜景"), QStringLiteral("黄昏")};
    for (int i = 0; i < 600; ++i) {
        Shot::Values v;
        v.order = i;
        v.shotNumber = QString::number(i + 1);
        v.size = QStringLiteral("近景");
        v.content = QStringLiteral("镜头 %1：人物从门口走进，摄影机缓慢推进到近景").arg(i + 1);
        // Integer division gives 30 consecutive shots to a scene: shots 0 to 29 get scene 1, and
        // shot 599 gets 599 / 30 + 1 = 20.
        v.shootingScene = QStringLiteral("场景 %1").arg(i / 30 + 1);
        v.shootingTime = times.at(i % 3);
        auto *s = new Shot(v);
        s->setProject(project);
        store.insert(s);
    }
    QStringList noteLines;
    for (int i = 1; i <= 20; ++i)
        noteLines << QStringLiteral("%1. 注意现场用电安全，器材进场走货梯，演员提前半小时化妆。").arg(i);
    QList<ShootDay *> days;
    for (int d = 0; d < 10; ++d) {
        auto *day = new ShootDay(QDateTime::currentDateTime().addDays(d), d + 1);
        day->setProject(project);
        // 6 * 3600 + 1800 seconds is 6 h 30 min after the day's date value; the on-set time
        // follows half an hour later.
        day->setCallTime(day->date().addSecs(6 * 3600 + 1800));
        day->setOnSetTime(day->date().addSecs(7 * 3600));
        day->setLocationName(QStringLiteral("影棚 %1").arg(d + 1));
        day->setLocationAddress(QStringLiteral("上海市徐汇区某路 %1 号").arg(d + 100));
        day->setLatitude(31.2);
        day->setLongitude(121.4);
        day->setWeatherNote(QStringLiteral("多云 12~25°C"));
        day->setNote(noteLines.join(u'\n'));
        // The text has to match the shots' shootingScene exactly. Day index 0 names scenes 1 and
        // 2, index 9 names 19 and 20, so the ten days cover the 20 scenes once, 60 shots a day.
        day->setSceneNames({QStringLiteral("场景 %1").arg(2 * d + 1), QStringLiteral("场景 %1").arg(2 * d + 2)});
        store.insert(day);
        for (int m = 0; m < 30; ++m) {
            // Each member takes the day's on-set time, so that must be set before this loop.
            auto *member = new ShootDayMember(QStringLiteral("成员 %1").arg(m + 1), QStringLiteral("摄影助理"),
                                              day->onSetTime(), m + 1);
            member->setDay(day);
            store.insert(member);
        }
        days.append(day);
    }

    QTextStream out(stdout);
    // One warm-up run (fonts, glyph caches), not counted.
    (void)CallSheetPDF::write(*project, *days.first(), dir.filePath(QStringLiteral("warm.pdf")));
    double total = 0, bareTotal = 0, worst = 0;
    for (int d = 0; d < days.size(); ++d) {
        const QString path = dir.filePath(QStringLiteral("day%1.pdf").arg(d + 1));
        // Counted before the timer starts, so this extra call is not charged to the document; the
        // count gives the bare loop as many pages to draw.
        const int pages = int(CallSheetPDF::pages(*project, *days.at(d)).size());
        QElapsedTimer t;
        t.start();
        // A failed write ends the run, since its time would distort the totals.
        if (!CallSheetPDF::write(*project, *days.at(d), path))
            qFatal("day %d: not written", d + 1);
        const double ms = t.nsecsElapsed() / 1e6;
        const double bare = bareLoop(dir.filePath(QStringLiteral("bare%1.pdf").arg(d + 1)), pages, 22);
        total += ms;
        bareTotal += bare;
        worst = std::max(worst, ms);
        // The 0.001 ms floor on the divisor keeps the ratio finite.
        out << QStringLiteral("day %1: %2 pages, %3 ms (bare loop %4 ms, ratio %5)\n")
                   .arg(d + 1)
                   .arg(pages)
                   .arg(ms, 0, 'f', 1)
                   .arg(bare, 0, 'f', 1)
                   .arg(ms / std::max(0.001, bare), 0, 'f', 2);
    }
    // This ratio divides the summed times, so slow days weigh more than in a mean of the daily
    // ratios.
    out << QStringLiteral("all 10 days: %1 ms (bare loop %2 ms, ratio %3); slowest day %4 ms (goal: under 1000 ms)\n")
               .arg(total, 0, 'f', 1)
               .arg(bareTotal, 0, 'f', 1)
               .arg(total / std::max(0.001, bareTotal), 0, 'f', 2)
               .arg(worst, 0, 'f', 1);
    // KORVANA_BENCH_KEEP=<folder>: keeps the first day's document there to look at.
    const QString keep = qEnvironmentVariable("KORVANA_BENCH_KEEP");
    // The temporary folder is deleted on exit, so the document is written anew to the chosen
    // folder, outside the timed loop.
    if (!keep.isEmpty())
        (void)CallSheetPDF::write(*project, *days.first(), QDir(keep).filePath(QStringLiteral("callsheet-day1.pdf")));
    return 0;
}
