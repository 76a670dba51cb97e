// Shooting-plan PDF of 500 shots in 40 scenes with long contents: the wall
// time of SchedulePDF against a bare QPdfWriter loop that draws the same
// texts and rectangles at fixed positions, and their ratio. Run it pinned to
// two cores (taskset -c 0,1). Reports figures; fails nothing.

#include "foundation/LanguagePreferences.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/ScheduleGroups.h"
#include "shootdays/schedule/SchedulePDF.h"
#include "store/Store.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// Takes the list by value so that sorting leaves the caller's samples in run order. With seven
// runs it returns index 3, the fourth smallest; an even count gives the upper of the two middle
// values, and an empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// What the bare loop draws: the document's texts, prepared beforehand.
struct BareScene
{
    // Finished strings, so the bare loop spends no time on grouping or formatting.
    QString title, times, duration;
    // Borrowed pointers: bareLoop reads number, content, size and movement through them, so the
    // shots must stay alive as long as the scenes are used.
    QList<const model::Shot *> shots;
};

// The same words and boxes (title, summary, scene headers and cards, shot
// rows with badges, footers), placed at fixed positions: no measuring,
// eliding or layout.
void bareLoop(const QString &path, const QList<BareScene> &scenes)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one painter unit is one point, so with the zero margins above all
    // coordinates below count from the corner of a 595 × 842 page.
    writer.setResolution(72);
    // Opened after the page setup and declared after the writer, so it is destroyed first and ends
    // the painting while the writer still exists. That closing work falls inside the caller's
    // timing.
    QPainter p(&writer);
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(10);
    p.setFont(f);
    int page = 1;
    // Captures by reference, so it prints the value page has at the moment of the call; it has to
    // run before page is raised for the next sheet.
    auto footer = [&] {
        p.fillRect(QRectF(34, 790, 527, 1), QColor(0xDC, 0xD8, 0xD2));
        p.drawText(QRectF(34, 796, 200, 12), Qt::AlignLeft, QStringLiteral("Velotide · Korvana"));
        p.drawText(QRectF(361, 796, 200, 12), Qt::AlignRight, QStringLiteral("%1 / n").arg(page));
    };
    p.drawText(QRectF(34, 34, 300, 12), Qt::AlignLeft, QStringLiteral("SHOOTING SCHEDULE"));
    p.drawText(QRectF(34, 50, 300, 30), Qt::AlignLeft, QStringLiteral("拍摄计划 基准项目"));
    p.drawText(QRectF(34, 84, 300, 14), Qt::AlignLeft, QStringLiteral("电影 · 16:9"));
    p.drawText(QRectF(361, 84, 200, 14), Qt::AlignRight, QStringLiteral("导出于 2026/01/01 09:00"));
    p.drawRoundedRect(QRectF(34, 124, 527, 66), 10, 10);
    // Four columns 132 apart, at x = 48, 180, 312 and 444.
    for (int i = 0; i < 4; ++i) {
        p.drawText(QRectF(48 + i * 132, 136, 100, 10), Qt::AlignLeft, QStringLiteral("场景数"));
        p.drawText(QRectF(48 + i * 132, 150, 100, 20), Qt::AlignLeft, QStringLiteral("40"));
        p.drawText(QRectF(48 + i * 132, 172, 100, 10), Qt::AlignLeft, QStringLiteral("按拍摄顺序"));
    }
    p.drawText(QRectF(34, 200, 100, 16), Qt::AlignVCenter, QStringLiteral("拍摄顺序"));
    qreal y = 226;
    for (const BareScene &scene : scenes) {
        // 38 for the header and 30 for each row: a scene of 13 shots is 428 high.
        const qreal h = 38 + 30 * scene.shots.size();
        // A scene moves to the next page whole and is never split. The first one starts at 226
        // and, with 13 shots, ends at 654, so it fits; the next would run from 664 to 1092, past
        // the limit of 782, which lies just above the footer rule at 790. From the top of a page
        // up to 23 rows fit.
        if (y + h > 782) {
            footer();
            writer.newPage();
            ++page;
            y = 34;
        }
        p.drawRoundedRect(QRectF(34, y, 527, h), 10, 10);
        p.drawText(QRectF(48, y, 200, 36), Qt::AlignVCenter, scene.title);
        p.drawText(QRectF(260, y, 100, 36), Qt::AlignVCenter, scene.times);
        p.drawText(QRectF(400, y, 147, 36), Qt::AlignRight | Qt::AlignVCenter, scene.duration);
        y += 38;
        int row = 0;
        for (const model::Shot *s : scene.shots) {
            // The counter is raised after the test, so the second, fourth and later even rows of
            // each scene are shaded, and the count starts again with the next scene.
            if (row++ % 2)
                p.fillRect(QRectF(34, y, 527, 30), QColor(0xE7, 0xE5, 0xE1, 100));
            p.drawRoundedRect(QRectF(48, y + 8, 30, 14), 5, 5);
            p.drawText(QRectF(48, y, 30, 30), Qt::AlignCenter, s->shotNumber());
            // A fixed cut at 30 characters takes the place of eliding, which would have to measure
            // the text.
            p.drawText(QRectF(90, y, 300, 30), Qt::AlignVCenter, s->content().left(30));
            p.drawText(QRectF(400, y, 100, 30), Qt::AlignVCenter, s->size() + QStringLiteral(" · ") + s->movement());
            p.drawText(QRectF(520, y, 34, 30), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("4s"));
            y += 30;
        }
        y += 10;
    }
    // The loop writes a footer only when it leaves a page, so the last page gets its own here.
    footer();
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is built, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    // Declared before the store, so the directory is removed only after the store has been
    // destroyed.
    QTemporaryDir dir;
    store::Store store;
    if (auto err = model::openModelStore(store, dir.filePath(QStringLiteral("bench.sqlite"))))
        return 1;
    auto *project = new model::Project(QStringLiteral("基准项目"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QStringLiteral("客户"), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
    store.insert(project);
    const QString longText = QStringLiteral("清晨的码头，雾气很重，主角从远处走来，镜头缓慢推进，背景里渔船的灯一盏盏熄灭。");
    // 500 shots over 40 scenes give scenes 0 to 19 thirteen shots and the others twelve. Since 40
    // is even, i and i % 40 are both odd or both even, so a scene has one time of day: shot index
    // 43 falls in scene 3, and both are odd.
    for (int i = 0; i < 500; ++i) {
        auto *s = new model::Shot({.order = i, .shotNumber = QString::number(i + 1), .size = QStringLiteral("中景"),
                                   .movement = QStringLiteral("推"), .focalLength = QStringLiteral("35mm"),
                                   .shootingTime = i % 2 ? QStringLiteral("夜景") : QStringLiteral("日景"),
                                   .shootingScene = QStringLiteral("场景 %1").arg(i % 40),
                                   .content = longText.repeated(2), .durationSec = 4.5});
        s->setProject(project);
        store.insert(s);
    }
    QList<BareScene> bareScenes;
    // Grouped once, outside the timed loop, with the project's own section function, so the
    // baseline draws real titles and durations without paying for them.
    for (const auto &section : shootdays::scheduleSections(project->orderedShots())) {
        // At most two shooting times are kept; a scene with a single one shows it without a slash.
        BareScene scene{section.group.title, section.group.shootingTimes.mid(0, 2).join(QStringLiteral(" / ")),
                        QStringLiteral("%1 镜 · 约 %2").arg(section.shots.size()).arg(shootdays::scheduleDurationText(section.group.totalDuration)), {}};
        for (const model::Shot *s : section.shots)
            scene.shots.append(s);
        bareScenes.append(scene);
    }
    QList<double> plan;
    QList<double> bare;
    // The two candidates alternate within each run, so a slow spell of the machine tends to touch
    // both, and the median discards a slow first run. Each run writes to the same two paths.
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        shootdays::schedule::SchedulePDF::write(project, {}, dir.filePath(QStringLiteral("plan.pdf")));
        plan.append(t.nsecsElapsed() / 1e6);
        // Restarted so that the time of the plan PDF is not counted again in the bare sample.
        t.restart();
        bareLoop(dir.filePath(QStringLiteral("bare.pdf")), bareScenes);
        bare.append(t.nsecsElapsed() / 1e6);
    }
    QTextStream out(stdout);
    const double p = median(plan);
    const double b = median(bare);
    out << "plan PDF, 500 shots in 40 scenes: median " << p << " ms over 7 runs\n";
    out << "bare QPdfWriter loop, same texts: median " << b << " ms\n";
    out << "ratio: " << (b > 0 ? p / b : 0) << "\n";
    return 0;
}
