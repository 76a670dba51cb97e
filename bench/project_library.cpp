// The project library with 200 projects whose covers are in the image cache
// (a few of them GIFs) and one project of 5,000 shots, offscreen at
// 1440 × 900 (the library beside the 264-pt sidebar): the time of a
// workspace switch until the grid has painted, and the time per frame while
// scrolling down the grid (median and 95th percentile), against painting
// prepared card images at the same places. Prints the figures; fails
// nothing.
//
//   bench_project_library [frames=400]

#include "foundation/LanguagePreferences.h"
#include "foundation/Text.h"
#include "media/GifEncoder.h"
#include "media/ReferenceImageLoading.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "projects/AccessRules.h"
#include "projects/widgets/ProjectCard.h"
#include "projects/widgets/ProjectLibrary.h"
#include "store/Store.h"
#include "ui/theme/Theme.h"

#include "BenchStats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWindow>

#include <algorithm>

namespace {

using bench::Stats;
using bench::stats;

// The baseline: prepared images of cards painted at the grid's places.
class Baseline : public QWidget
{
public:
    // Reused in turn when there are more places than images. It must hold at least one image
    // before a place comes into view, because paintEvent takes the index modulo its size.
    QList<QPixmap> cards;
    // Places in the coordinates of the whole grid, not of the visible part.
    QList<QRect> rects;
    // The scroll position in pixels; the measuring loop sets it before each repaint.
    int offset = 0;
    // Counts finished paint events, so the report can tell whether the repaints really drew.
    int paints = 0;
    int maxDrawn = 0;

protected:
    // Clears the whole widget, then draws each card whose place meets the visible window, shifted
    // up by the offset: with an offset of 400, a card at y = 542 is drawn at 142. With twelve
    // images, the thirteenth place shows the first one again.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::background());
        const QRect view(0, offset, width(), height());
        int drawn = 0;
        for (int i = 0; i < rects.size(); ++i)
            if (rects[i].intersects(view)) {
                p.drawPixmap(rects[i].topLeft() - QPoint(0, offset), cards[i % cards.size()]);
                ++drawn;
            }
        ++paints;
        maxDrawn = std::max(maxDrawn, drawn);
    }
};

// Runs the event loop for at least the given time without sleeping, so timers, queued paints and
// results from other threads are delivered. Each round handles events for up to about 5 ms, so the
// wait can overrun a little.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    // An argument that is not a number gives 0, and both scroll loops then take no samples.
    const int frames = argc > 1 ? QByteArray(argv[1]).toInt() : 400;
    QTextStream out(stdout);
    QTemporaryDir dir;

    // Covers: 194 stills and 6 GIFs, one per project.
    QStringList covers;
    for (int i = 0; i < 200; ++i) {
        // True for 5, 38, 71, 104, 137 and 170, which makes the six GIFs.
        const bool gif = i % 33 == 5;
        QImage img(gif ? 320 : 1600, gif ? 180 : 900, QImage::Format_RGB32);
        // Steps of 37 degrees give neighbouring covers clearly different hues; the modulo keeps
        // the hue below 360, so cover 10 wraps from 370 to 10.
        img.fill(QColor::fromHsv((i * 37) % 360, 110, 190));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.drawEllipse(img.rect().adjusted(img.width() / 4, img.height() / 5, -img.width() / 4, -img.height() / 5));
        // Painting has to end before the image is copied into frames or saved.
        p.end();
        const QString path = dir.filePath(QStringLiteral("cover%1.%2").arg(i).arg(gif ? "gif" : "jpg"));
        if (gif) {
            media::GifEncoder encoder(img.size());
            // Eight frames with a square that moves 20 px each time; in the last it spans 140 to
            // 180, still inside the 320 px width.
            for (int f = 0; f < 8; ++f) {
                // A fresh copy of the cover for each frame, so the squares of earlier frames do
                // not pile up.
                QImage fr = img.copy();
                QPainter q(&fr);
                q.fillRect(QRect(20 * f, 20, 40, 40), Qt::black);
                q.end();
                encoder.addFrame(fr, 0.08);
            }
            QFile file(path);
            // The file is opened only when the encoder returned data, so a failed encoding leaves
            // no empty file behind.
            if (const auto data = encoder.finish(); data && file.open(QIODevice::WriteOnly))
                file.write(*data);
        } else {
            img.save(path, "JPG", 85);
        }
        model::referenceImages::allowUserChosenFile(path);
        covers << path;
    }

    store::Store store;
    // A true result means the store could not be opened; the run then ends with code 2, as it does
    // when saving fails below.
    if (model::openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))))
        return 2;
    // The one user of this run: owner of the team and of every project, and the identity given to
    // AccessRules.
    const QString me = QStringLiteral("0a4e2c31-9d7b-4b56-8e12-3f4a5b6c7d8e");
    auto *team = new model::Team(QUuid::createUuid(), QStringLiteral("剧组"), me, model::PermissionLevel::canEdit,
                                 QStringLiteral("owner"), QDateTime::currentDateTimeUtc());
    store.insert(team);
    // Projects carry the team id in this text form and the active workspace is set to the same
    // string, so both sides must come from this one conversion.
    const QString teamText = foundation::text::uuidText(team->remoteId());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 200; ++i) {
        // Every project gets a time one second before the previous one, so no two are equal. The
        // orientations are taken in rotation, which needs at least eight cases in the list.
        auto *p = new model::Project(QStringLiteral("项目 %1").arg(i + 1), model::ProjectType::ad,
                                     model::ProjectOrientation::allCases().at(i % 8), QStringLiteral("客户"),
                                     std::nullopt, now.addSecs(-i));
        p->setOwnerId(me);
        // Odd projects go to the team and even ones stay without a team: 100 each.
        if (i % 2)
            p->setTeamId(teamText);
        store.insert(p);
        // Project 0 carries the heavy load, and being even it has no team. With 12 shots in each
        // of the other 199 the store holds 7,388 shots.
        const int shots = i == 0 ? 5000 : 12;
        for (int s = 0; s < shots; ++s) {
            // Every third shot, starting with the first, counts as shot: 4 of 12 in the small
            // projects.
            model::Shot::Values v{.order = s + 1, .shotNumber = QString::number(s + 1),
                                  .status = s % 3 ? model::ShotStatus::pending : model::ShotStatus::shot};
            // Only the first shot refers to an image, so each project has exactly one cover file.
            if (s == 0)
                v.refImagePaths = {covers[i]};
            auto *shot = new model::Shot(v);
            shot->setProject(p);
            store.insert(shot);
        }
    }
    if (store.save())
        return 2;

    // Selects the workspace: empty for the personal one, otherwise the team's id. The callbacks
    // below capture it by reference, so assigning it and then calling reload() is all a switch
    // takes. It must outlive the library.
    QString active;
    projects::ProjectLibrary::Inputs in;
    // Fetches, sorts by latest update and filters anew on each call; nothing is kept between calls
    // here, so this work is part of any timed step in which the library asks for its projects.
    in.projects = [&] {
        QList<model::Project *> all = store.fetch<model::Project>(
            {}, [](const model::Project *a, const model::Project *b) { return a->updatedAt() > b->updatedAt(); });
        return projects::AccessRules(me, {team}).workspaceProjects(all, active);
    };
    in.isLoading = [] { return false; };
    in.teams = [&] { return QList<model::Team *>{team}; };
    in.activeTeam = [&] { return active.isEmpty() ? nullptr : team; };
    in.activeTeamId = [&] { return active; };
    in.projectCount = [&](const QString &id) {
        return projects::AccessRules(me, {team}).projectCount(store.fetch<model::Project>(), id);
    };
    in.accountName = [] { return QStringLiteral("alice"); };
    in.userId = [&] { return std::optional<QString>(me); };
    projects::ProjectLibrary library(in, {}, [] { return QImage(); });
    library.resize(1440 - 264, 900);
    library.show();

    // The covers into the image cache: scroll through both workspaces once.
    QScrollBar *bar = library.scrollArea()->verticalScrollBar();
    // Both workspaces are visited because each shows other projects and so other covers.
    for (const QString &ws : {QString(), teamText}) {
        active = ws;
        library.reload();
        // The maximum is read again at each step, since the range depends on the workspace just
        // loaded. Steps of 200 px are far smaller than the 900 px window, so successive views
        // overlap.
        for (int y = 0; y <= bar->maximum(); y += 200) {
            bar->setValue(y);
            settle(30);
        }
    }
    // A longer wait for image loads still under way, to keep them out of the measurements that
    // follow.
    settle(500);
    out << "covers cached: " << media::refImageCache().count() << "\n";

    // ---- switching workspace until the grid has painted
    QList<double> switches;
    for (int i = 0; i < 20; ++i) {
        // Even rounds load the team's projects and odd rounds the personal ones, ten samples of
        // each.
        active = i % 2 ? QString() : teamText;
        QElapsedTimer t;
        t.start();
        library.reload();
        // repaint() draws before it returns, whereas update() would only queue the paint and leave
        // it out of the sample.
        library.scrollArea()->viewport()->repaint();
        switches << t.nsecsElapsed() / 1e6;
        // Work left over from this round runs here, outside the timer, and does not burden the
        // next sample.
        settle(20);
    }

    // ---- scrolling: 40 px a frame
    active.clear();
    // Back to the personal workspace, the one that includes the project of 5,000 shots.
    library.reload();
    settle(100);
    QList<double> libraryFrames;
    for (int f = 0; f < frames; ++f) {
        // A frame: the scroll step (cards made or reused for rows coming
        // into view) and the paint of the viewport.
        QElapsedTimer t;
        t.start();
        // Jumps back near the top when the end is reached: with a maximum of 3,000, frame 100
        // lands at 4,000 - 3,000 = 1,000. The lower bound of 1 avoids a modulo by zero when the
        // grid fits without scrolling.
        bar->setValue((f * 40) % std::max(1, bar->maximum()));
        library.scrollArea()->viewport()->repaint();
        libraryFrames << t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
    }

    // ---- baseline: prepared card images at the same places, painted by a
    // widget of the viewport's size shown like the library (one frame = the
    // same scroll step and a full repaint)
    Baseline base;
    base.resize(library.scrollArea()->viewport()->size());
    const QList<projects::ProjectCard *> cards = library.cards();
    // Up to twelve real cards are rendered to pixmaps before timing starts, so the baseline only
    // has to copy finished pixels.
    for (int i = 0; i < std::min<qsizetype>(12, cards.size()); ++i)
        base.cards << cards[i]->grab();
    const int cols = library.columns(), cell = library.cellWidth();
    const int cardH = projects::ProjectCard::heightForWidth_(cell);
    // Taken from a real card so that the baseline starts at the grid's own height; 142 serves only
    // when there are no cards.
    const int gridTop = cards.isEmpty() ? 142 : cards.first()->geometry().top();
    // Places run row by row with gaps of 20 px: with four columns, index 5 is in column 1 of row
    // 1, one cell and one gap in from the left edge at 40 and one card and one gap below the top.
    for (int i = 0; i < 101; ++i)
        base.rects << QRect(40 + (i % cols) * (cell + 20), gridTop + (i / cols) * (cardH + 20), cell, cardH);
    base.show();
    // Offscreen windows are exposed asynchronously; a repaint before that
    // paints nothing.
    for (int i = 0; i < 200 && !base.windowHandle()->isExposed(); ++i)
        settle(5);
    settle(50);
    int painted = 0;
    QList<double> baseFrames;
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer t;
        t.start();
        // The same formula and scroll range as in the library's loop, so frame f shows the same
        // stretch of the grid in both.
        base.offset = (f * 40) % std::max(1, bar->maximum());
        base.repaint();
        baseFrames << t.nsecsElapsed() / 1e6;
        // The counter also holds paints made while the widget was being shown, so the result may
        // exceed the number of frames; a value below it means that some repaints drew nothing and
        // their times are too short.
        painted = std::max(painted, base.paints);
        QCoreApplication::processEvents();
    }
    out << "baseline frames painted: " << painted << " of " << frames << ", card images " << base.cards.size()
        << ", cards in view per frame up to " << base.maxDrawn << "\n";

    const Stats sw = stats(switches), lib = stats(libraryFrames), bl = stats(baseFrames);
    out << QStringLiteral("workspace switch until painted: median %1 ms, max %2 ms (goal <= 100)\n")
               .arg(sw.median, 0, 'f', 1)
               .arg(sw.max, 0, 'f', 1);
    out << QStringLiteral("scroll frame: median %1 ms, p95 %2 ms, max %3 ms (goal p95 <= 8)\n")
               .arg(lib.median, 0, 'f', 2)
               .arg(lib.p95, 0, 'f', 2)
               .arg(lib.max, 0, 'f', 2);
    out << QStringLiteral("prepared card images: median %1 ms, p95 %2 ms\n").arg(bl.median, 0, 'f', 2).arg(bl.p95, 0, 'f', 2);
    // The tiny lower bound keeps the division defined if a baseline figure is zero.
    out << QStringLiteral("ratio library / prepared images: median %1, p95 %2\n")
               .arg(lib.median / std::max(1e-6, bl.median), 0, 'f', 2)
               .arg(lib.p95 / std::max(1e-6, bl.p95), 0, 'f', 2);
    return 0;
}
