// Filtering and sorting 5,000 shots at every keystroke of the search field,
// against a bare loop that looks for the same text in the same strings.
// Types a search text one character at a time; for each prefix it times
// ShotFilterState::apply (search, a tag, a select option, sorted by scene,
// descending) and the bare loop, and prints the median of each, their ratio
// and the worst keystroke against one frame at 60 Hz (16.7 ms). Fails nothing.

#include "shots/columns/ShotFilterState.h"

#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/ObjectModel.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

using namespace model;
using namespace shots::columns;

namespace {

// Five texts and five tags are both picked by i % 5, so a given text always comes with the same
// first tag.
const QStringList kContents{
    QStringLiteral("女主推门进入，环顾四周后走向吧台，点了一杯美式。"),
    QStringLiteral("Wide shot of the harbour at dawn, gulls over the cranes."),
    QStringLiteral("男主在雨夜的街头奔跑，霓虹灯倒映在积水里。"),
    QStringLiteral("Close-up: her hand hesitates over the phone, then turns it face down."),
    QStringLiteral("航拍城市天际线，缓慢推进至写字楼顶层。"),
};
// The null string at the end gives some shots an empty scene, so the scene sort also meets blank
// keys.
const QStringList kScenes{QStringLiteral("咖啡馆内景"), QStringLiteral("Harbour"), QStringLiteral("街头"),
                          QStringLiteral("办公室"), QStringLiteral("天台"), QString()};
const QStringList kTimes{QStringLiteral("日景"), QStringLiteral("夜景"), QStringLiteral("黄昏"), QString()};
const QStringList kTags{QStringLiteral("night"), QStringLiteral("interior"), QStringLiteral("主角"),
                        QStringLiteral("A-Roll"), QStringLiteral("drone")};

// Takes its argument by value, so the caller's samples keep their order. For an even count it
// returns the upper of the two middle values (index 2 of 4), and for no samples it returns 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The texts apply() may search, as plain strings (custom values decoded).
struct Texts
{
    // One entry per searchable text of a shot. The bare loop stops at the first entry that
    // matches, so their order affects its time but not its count.
    QStringList fields;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;

    QTemporaryDir dir;
    store::Store store;
    // A true result means the store could not be opened.
    if (openModelStore(store, dir.filePath("bench.sqlite"))) {
        out << "cannot open store\n";
        return 2;
    }
    auto *project = new Project("bench", ProjectType::film, ProjectOrientation::landscape, {}, std::nullopt,
                                QDateTime::currentDateTimeUtc());
    // The ids here (loc, cam, o1, o2) must agree with the custom fields written to each shot below
    // and with the option the full filter selects.
    project->setCustomColumnsJSON(QStringLiteral(
        R"([{"id":"loc","name":"地点","type":"text"},{"id":"cam","name":"机位","type":"select",)"
        R"("options":[{"id":"o1","name":"A机","color":"red"},{"id":"o2","name":"B机","color":"blue"}]}])"));
    store.insert(project);
    // The fixed seed repeats the same times, scenes and dates in each run. Adding or reordering
    // draws in the loop changes the data and makes earlier figures hard to compare.
    QRandomGenerator rng(42);
    std::vector<Texts> bare;
    for (int i = 0; i < count; ++i) {
        Shot::Values v;
        v.order = i;
        v.shotNumber = QString::number(i + 1);
        v.size = QStringLiteral("近景");
        v.movement = QStringLiteral("推");
        v.focalLength = QStringLiteral("35mm");
        v.shootingTime = kTimes.at(rng.bounded(int(kTimes.size())));
        v.shootingScene = kScenes.at(rng.bounded(int(kScenes.size())));
        v.content = kContents.at(i % kContents.size()) + QString::number(i);
        v.dialogue = QStringLiteral("“一杯美式，谢谢。”");
        v.note = QStringLiteral("注意逆光");
        v.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + rng.bounded(100000), Qt::UTC);
        auto *shot = new Shot(v);
        // The first tag changes with every shot and the second every five shots, so 25 shots go
        // through all the pairs: i = 7 gets tags 2 and 1, while i = 6 gets tag 1 twice.
        shot->setTags({kTags.at(i % kTags.size()), kTags.at((i / 5) % kTags.size())});
        // Two shots in three get o1, the option the full filter asks for.
        const QString cam = (i % 3) ? QStringLiteral("o1") : QStringLiteral("o2");
        shot->setCustomFieldsJSON(QStringLiteral(R"({"cam":"%1","loc":"Tokyo %2"})").arg(cam).arg(i));
        // The shots are not inserted by a call of their own; this link to the project is what
        // orderedShots() below relies on.
        shot->setProject(project);
        // The select value is stored as an option id, but the bare list holds the option's name,
        // the text a user would type.
        bare.push_back({{shot->content(), shot->shotNumber(), shot->size(), shot->movement(),
                         ShotStatus(ShotStatus::pending).label(), *v.focalLength, v.shootingTime.value_or(QString()),
                         v.shootingScene.value_or(QString()), *v.dialogue, *v.note, shot->tags().at(0),
                         shot->tags().at(1), cam == "o1" ? QStringLiteral("A机") : QStringLiteral("B机"),
                         QStringLiteral("Tokyo %1").arg(i)}});
    }
    // Fetched once, before any timer starts, so building this list is not part of the measured
    // times.
    const QList<Shot *> shots = project->orderedShots();

    // In the bare texts of 5,000 shots, "tokyo 12" is found in 111 of them (12, 120 to 129, 1200
    // to 1299). The final "x" and "q" then match nothing, which makes the bare loop read every
    // field of every shot.
    const QString typed = argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("tokyo 12xq");
    // Search with a sort (the ratio's case), and search with a tag and an
    // option chosen as well.
    ShotFilterState searchOnly;
    searchOnly.sortMode = ShotSortMode::shootingScene;
    searchOnly.ascending = false;
    // Copied after the sort is set, so both filters sort alike and differ only in the tags and the
    // option.
    ShotFilterState everything = searchOnly;
    everything.tags = {QStringLiteral("night"), QStringLiteral("A-Roll")};
    everything.customSelects.insert(QStringLiteral("cam"), {QStringLiteral("o1")});

    std::vector<double> applyMs, bareMs, fullMs;
    double worst = 0;
    qsizetype kept = 0;
    // Results are added to a volatile so that the compiler cannot drop the measured work as
    // unused.
    volatile qsizetype sink = 0;
    // Six rounds with the first discarded leave five samples per prefix, so 50 for each median
    // with the default text.
    for (int round = 0; round < 6; ++round) {
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            searchOnly.search = everything.search = typed.left(n);
            QElapsedTimer t;
            t.start();
            const QList<Shot *> result = searchOnly.apply(shots);
            const double a = t.nsecsElapsed() / 1e6;
            // Overwritten at each keystroke, so the printed value is the result for the whole
            // text, without tags or option.
            kept = result.size();

            t.restart();
            sink = sink + everything.apply(shots).size();
            const double f = t.nsecsElapsed() / 1e6;

            // Prepared before the timer restarts. Trimming makes "tokyo " look for "tokyo".
            const QString q = searchOnly.search.trimmed().toLower();
            t.restart();
            qsizetype hits = 0;
            for (const Texts &texts : bare) {
                for (const QString &field : texts.fields) {
                    if (field.contains(q, Qt::CaseInsensitive)) {
                        ++hits;
                        // A shot counts once, however many of its fields match.
                        break;
                    }
                }
            }
            const double b = t.nsecsElapsed() / 1e6;
            sink = sink + hits;
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                out << round << " " << searchOnly.search << ": apply " << a << " ms, full " << f << " ms, bare " << b
                    << " ms\n";
            if (round > 0) { // the first round warms up
                applyMs.push_back(a);
                fullMs.push_back(f);
                bareMs.push_back(b);
                // Takes in both apply variants, but neither the bare loop nor the item model
                // below.
                worst = std::max({worst, a, f});
            }
        }
    }
    // The same keystrokes through an item model over the store (what a list
    // or table would show): the prepared filter as its filter, refiltered
    // row by row at each keystroke.
    std::vector<double> modelMs;
    {
        // Declared before the model because the filter lambda holds a reference to it; being
        // destroyed in reverse order, the model goes first. While it is null, the filter passes
        // every row.
        std::unique_ptr<PreparedShotFilter> prepared;
        store::ObjectModel rows(Shot::staticEntity());
        rows.setFilter([&](const store::PersistentModel *o) {
            // The cast holds because the model is built for the Shot entity.
            return !prepared || prepared->passes(static_cast<const Shot *>(o));
        });
        rows.setStore(&store);
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            searchOnly.search = typed.left(n);
            QElapsedTimer t;
            t.start();
            // Rebuilt inside the timed span, since each keystroke pays for preparing the filter
            // too. It must be replaced before refilter(), which would otherwise test rows against
            // the previous prefix.
            prepared = std::make_unique<PreparedShotFilter>(searchOnly, project);
            rows.refilter();
            // There is no warm-up here: the first keystroke counts in both the median and the
            // worst time.
            modelMs.push_back(t.nsecsElapsed() / 1e6);
            sink = sink + rows.rowCount();
        }
    }

    const double am = median(applyMs), bm = median(bareMs), fm = median(fullMs);
    out << "shots: " << count << ", keystrokes: " << typed.size() << " (\"" << typed << "\"), last result: " << kept
        << "\n";
    out << "apply, search + scene sort, median: " << QString::number(am, 'f', 3) << " ms\n";
    out << "apply, search + tags + option + sort, median: " << QString::number(fm, 'f', 3) << " ms\n";
    out << "bare loop over the same texts, median: " << QString::number(bm, 'f', 3) << " ms\n";
    out << "item model refilter per keystroke, median: " << QString::number(median(modelMs), 'f', 3)
        << " ms, worst " << QString::number(*std::max_element(modelMs.begin(), modelMs.end()), 'f', 3) << " ms\n";
    // This is the ratio of the two medians, not the median of the ratios per keystroke.
    out << "ratio (search + sort / bare): " << QString::number(am / bm, 'f', 2) << "x; worst keystroke "
        << QString::number(worst, 'f', 3) << " ms; frame budget 16.7 ms\n";
    return 0;
}
