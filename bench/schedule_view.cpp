// The schedule view with many shots, offscreen: the time to open it (built,
// laid out and first painted), the time to show one edit of a shot (the
// redraw that follows the store's change), a repaint with nothing changed,
// and the time per frame while scrolling. Beside them, a plain baseline of
// the same rows: one widget in the same scroll area that paints the scene
// headers and the visible rows' texts (number, content, camera, duration,
// status) with QPainter, edited, repainted and scrolled the same way.
// Reports figures; fails nothing.
//
//   bench_schedule_view [shots=2000] [scenes=80]

#include "BenchSupport.h"
#include "foundation/LanguagePreferences.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/schedule/widgets/ScheduleView.h"
#include "store/Store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// A series of samples in milliseconds. Values are added in the order measured, and each query
// sorts a copy, so the series itself keeps that order.
struct Figures
{
    QList<double> ms;
    double median() const { return at(0.5); }
    double p95() const { return at(0.95); }
    // Picks the sample nearest to the share p of the way through the sorted list, without
    // interpolating. With 20 samples p95 is index int(0.95 × 19 + 0.5) = 18, the second largest;
    // with 100 it is index 94. The upper bound keeps rounding from running past the end, and an
    // empty series gives 0.
    double at(double p) const
    {
        QList<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size() - 1) + 0.5)));
    }
};

// The baseline: the same sections and rows, drawn by one widget.
class PlainSchedule : public QWidget
{
public:
    // Sizes in pixels. relayout() and paintEvent() both add them up, so a change to the arithmetic
    // in one has to be made in the other, or the scroll range no longer fits what is drawn.
    static constexpr int header = 48, row = 47, gap = 12;
    // Runs parallel to titles: entry s of both belongs to the same scene. The shots are borrowed
    // and must outlive the widget's painting.
    QList<QList<model::Shot *>> sections;
    QStringList titles;

    // Has to run after the sections are filled, since it derives the height from them. With 80
    // scenes of 25 shots each scene takes 48 + 25 × 47 + 12 = 1,235 px, so the widget is 120 + 80
    // × 1,235 = 98,920 px high.
    void relayout()
    {
        int h = 120;
        for (const auto &rows : std::as_const(sections))
            h += header + int(rows.size()) * row + gap;
        setFixedHeight(h);
    }

protected:
    // Walks all sections to add up their positions but draws only those cards and rows that meet
    // the exposed rectangle, so the text work depends on what is visible and not on the number of
    // shots.
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), QColor(246, 245, 242));
        p.fillRect(QRect(0, 0, width(), 100), Qt::white);
        p.drawText(QRect(22, 0, 400, 100), Qt::AlignVCenter, QStringLiteral("%1 场景").arg(sections.size()));
        int y = 120;
        const QFont number = font();
        for (qsizetype s = 0; s < sections.size(); ++s) {
            const QList<model::Shot *> &rows = sections.at(s);
            const int cardHeight = header + int(rows.size()) * row;
            if (y + cardHeight >= e->rect().top() && y <= e->rect().bottom()) {
                p.fillRect(QRect(0, y, width(), cardHeight), Qt::white);
                p.drawText(QRect(16, y, width() - 32, header), Qt::AlignVCenter, titles.at(s));
                for (qsizetype r = 0; r < rows.size(); ++r) {
                    const int ry = y + header + int(r) * row;
                    // Skips rows entirely above or below the exposed part: a row from 4,000 to
                    // 4,047 is left out when the rectangle begins at 4,100.
                    if (ry + row < e->rect().top() || ry > e->rect().bottom())
                        continue;
                    const model::Shot *shot = rows.at(r);
                    p.setFont(number);
                    p.drawText(QRect(16, ry, 36, row), Qt::AlignVCenter, shot->shotNumber());
                    p.fillRect(QRect(52, ry + 8, 53, 30), QColor(230, 230, 228));
                    // Measures and shortens the text on each paint; the 500 px held back leave
                    // room for the columns on the right.
                    p.drawText(QRect(120, ry, width() - 500, row), Qt::AlignVCenter,
                               p.fontMetrics().elidedText(shot->content(), Qt::ElideRight, width() - 500));
                    p.drawText(QRect(width() - 370, ry, 180, row), Qt::AlignVCenter,
                               shot->size() + QStringLiteral(" · ") + shot->movement());
                    // A shot without a duration is shown as 0s.
                    p.drawText(QRect(width() - 180, ry, 36, row), Qt::AlignRight | Qt::AlignVCenter,
                               QString::number(shot->durationSec().value_or(0)) + QLatin1Char('s'));
                    p.drawText(QRect(width() - 120, ry, 100, row), Qt::AlignVCenter, shot->status().label());
                    p.fillRect(QRect(16, ry + row - 1, width() - 16, 1), QColor(0, 0, 0, 20));
                }
            }
            // Advances for skipped cards too, otherwise every later card would be drawn too high.
            y += cardHeight + gap;
        }
    }
};

struct Passes
{
    Figures edit, still, scroll;
};

// The same passes for the view and for its baseline: `edits` edits each
// until shown, as many repaints with nothing changed, and `frames` scroll
// steps of 120 px, each until drawn.
Passes measurePasses(QWidget &shown, QScrollBar *bar, int edits, int frames, const std::function<void(int)> &editOne)
{
    Passes out;
    QElapsedTimer t;
    // start() sets the timer anew in each turn. editOne runs inside the timing, including the
    // events it processes, and grab() then draws the widget with its children before it returns,
    // so each sample ends with finished pixels.
    for (int i = 0; i < edits; ++i) {
        t.start();
        editOne(i);
        shown.grab();
        out.edit.ms.append(t.nsecsElapsed() / 1e6);
    }
    // No edit and no event processing here, so this is the cost of drawing alone and can be set
    // against the edit pass.
    for (int i = 0; i < edits; ++i) {
        t.start();
        shown.grab();
        out.still.ms.append(t.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < frames; ++i) {
        t.start();
        // The scroll bar stops at its maximum. The 100 steps cover at most 12,000 px, well inside
        // the default schedule; with few shots the later samples repeat the view at the end.
        bar->setValue(bar->value() + 120);
        shown.grab();
        out.scroll.ms.append(t.nsecsElapsed() / 1e6);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int shotCount = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2000;
    // Must be at least 1, because the shots are dealt out to scenes modulo this number.
    const int sceneCount = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 80;
    foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    QTemporaryDir dir;
    store::Store store;
    if (auto err = model::openModelStore(store, dir.filePath(QStringLiteral("bench.sqlite"))))
        return 1;
    auto *project = new model::Project(QStringLiteral("基准项目"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QString(), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
    store.insert(project);
    // Consecutive shots go to different scenes: with the defaults scene 0 gets shots 0, 80, 160
    // and so on, 25 in all.
    for (int i = 0; i < shotCount; ++i) {
        auto *s = new model::Shot({.order = i, .shotNumber = QString::number(i + 1), .size = QStringLiteral("中景"),
                                   .movement = QStringLiteral("推"), .shootingTime = QStringLiteral("夜景"),
                                   .shootingScene = QStringLiteral("场景 %1").arg(i % sceneCount),
                                   .content = QStringLiteral("清晨的码头，雾气很重，主角从远处走来"),
                                   .durationSec = 4.5});
        s->setProject(project);
        store.insert(s);
    }
    QSet<QString> collapsed;
    // The getter and setter work on the local set above, which therefore has to outlive the view.
    ui::Binding<QSet<QString>> binding{[&] { return collapsed; }, [&](const QSet<QString> &v) { collapsed = v; }};
    const QList<model::Shot *> shots = project->orderedShots();
    // The edits reach index 19 × 7 = 133 for the view and 136 for the baseline, so the benchmark
    // needs at least 137 shots.
    constexpr int edits = 20, frames = 100;

    // ---- the schedule view
    QElapsedTimer t;
    // Started before the view is constructed, so building its widgets counts as part of opening
    // it.
    t.start();
    shootdays::schedule::ScheduleView view(project, binding, std::nullopt, {}, {});
    view.resize(1100, 800);
    view.show();
    // Delivers the events queued by showing the view before the first picture is taken.
    QCoreApplication::processEvents();
    view.grab();
    const double open = t.nsecsElapsed() / 1e6;
    const Passes product = measurePasses(view, view.scrollArea()->verticalScrollBar(), edits, frames, [&](int i) {
        // Every seventh shot is changed, so the edits spread over different scenes. The two event
        // rounds give updates posted while the first one runs a chance to be handled before the
        // view is drawn.
        shots.at(i * 7)->setContent(QStringLiteral("改过的画面 %1").arg(i));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
    // Keeps the view off the screen while the baseline is measured.
    view.hide();

    // ---- the baseline: the same rows drawn plainly
    QScrollArea plainArea;
    // Created without a parent; setWidget() below hands it over to the scroll area, which deletes
    // it.
    auto *plain = new PlainSchedule;
    {
        // Maps a scene to its position in sections, so scenes appear in the order of their first
        // shot: shot 0 opens section 0, and shot 80 joins it with the default 80 scenes. Shots
        // without a scene share one section.
        QHash<QString, int> index;
        for (model::Shot *s : shots) {
            const QString scene = s->shootingScene().value_or(QString());
            if (!index.contains(scene)) {
                index.insert(scene, int(plain->sections.size()));
                plain->sections.append(QList<model::Shot *>());
                plain->titles.append(scene);
            }
            plain->sections[index.value(scene)].append(s);
        }
    }
    plain->relayout();
    plainArea.setWidget(plain);
    // Lets the width follow the viewport, while the fixed height from relayout() stays and
    // provides the scroll range.
    plainArea.setWidgetResizable(true);
    plainArea.resize(1100, 800);
    // Grouping and layout are done by now, so this figure covers showing and the first paint only.
    t.restart();
    plainArea.show();
    QCoreApplication::processEvents();
    plainArea.grab();
    const double plainOpen = t.nsecsElapsed() / 1e6;
    const Passes plainPasses = measurePasses(plainArea, plainArea.verticalScrollBar(), edits, frames, [&](int i) {
        // The offset of 3 picks shots that the view's pass did not touch. The new texts are the
        // same in both passes, so editing the same shots again would have changed nothing.
        shots.at(i * 7 + 3)->setContent(QStringLiteral("改过的画面 %1").arg(i));
        plain->update(); // it knows no rows: everything visible is drawn again
        QCoreApplication::processEvents();
    });

    std::printf("schedule of %d shots in %d scenes, 1100 × 800 offscreen; %s\n", shotCount, sceneCount,
                qPrintable(bench::platformDescription()));
    std::printf("  %-34s %9s %9s | %9s %9s | %s\n", "", "median", "p95", "baseline", "p95", "× baseline (median)");
    // Prints one row: median and p95 of the view, the same for the baseline, and the ratio of the
    // medians, or 0 when the baseline's median is zero.
    auto line = [](const char *name, const Figures &f, const Figures &b) {
        std::printf("  %-34s %6.2f ms %6.2f ms | %6.2f ms %6.2f ms | %.1f\n", name, f.median(), f.p95(), b.median(), b.p95(),
                    b.median() > 0 ? f.median() / b.median() : 0.0);
    };
    // Opening is measured once on each side, so the p95 columns stay blank.
    std::printf("  %-34s %6.1f ms           | %6.1f ms           | %.1f\n", "open (built, laid out, painted)", open,
                plainOpen, plainOpen > 0 ? open / plainOpen : 0.0);
    line("one edit shown", product.edit, plainPasses.edit);
    line("repaint, nothing changed", product.still, plainPasses.still);
    line("scroll frame (120 px)", product.scroll, plainPasses.scroll);
    return 0;
}
