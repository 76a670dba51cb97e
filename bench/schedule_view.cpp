// The schedule view with many shots, offscreen: the time to open it (built,
// laid out and first painted), the time to show one edit of a shot (the
// redraw that follows the store's change), and the time per frame while
// scrolling. Reports figures; fails nothing.
//
//   bench_schedule_view [shots=2000] [scenes=80]

#include "foundation/LanguagePreferences.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/schedule/widgets/ScheduleView.h"
#include "store/Store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int shotCount = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2000;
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
    ui::Binding<QSet<QString>> binding{[&] { return collapsed; }, [&](const QSet<QString> &v) { collapsed = v; }};

    QElapsedTimer t;
    t.start();
    shootdays::schedule::ScheduleView view(project, binding, std::nullopt, {}, {});
    view.resize(1100, 800);
    view.show();
    QCoreApplication::processEvents();
    view.grab();
    const double open = t.nsecsElapsed() / 1e6;

    QList<double> edits;
    const QList<model::Shot *> shots = project->orderedShots();
    for (int i = 0; i < 10; ++i) {
        t.restart();
        shots.at(i * 7)->setContent(QStringLiteral("改过的画面 %1").arg(i));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        view.grab();
        edits.append(t.nsecsElapsed() / 1e6);
    }

    QList<double> frames;
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    for (int i = 0; i < 100; ++i) {
        t.restart();
        bar->setValue(bar->value() + 120);
        view.grab();
        frames.append(t.nsecsElapsed() / 1e6);
    }
    QTextStream out(stdout);
    out << "schedule of " << shotCount << " shots in " << sceneCount << " scenes: open " << open << " ms\n";
    out << "one edit shown: median " << median(edits) << " ms\n";
    out << "scroll frame: median " << median(frames) << " ms\n";
    return 0;
}
