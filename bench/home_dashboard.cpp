// The home page with 200 projects, 5,000 shots and 1,000 shoot days in the
// store: the first paint of the page, and one shot edit until the page is
// painted again, against a bare loop over the same projects computing the
// last activity and completion figures (the ratio tells what the page adds
// to the arithmetic), and against a plain page: one widget of the same size
// that computes the same figures again and paints a card per visible
// project with QPainter, edited the same way. With an address of the local backend, also the board
// page: from show to reveal (its root element built) against the page's own
// load event. Reports figures, fails nothing.
//
//   bench_home_dashboard [--pages http://127.0.0.1:54321] [--runs 50] [--hold seconds]

#include "home/HomeController.h"
#include "home/HomeFigures.h"
#include "home/widgets/HomeView.h"
#include "home/widgets/IdeaBoardWeb.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Notes when the watched widget has been painted, and when the event loop
// comes back after that paint (the whole window's update is then done).
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool settled = false;
    QElapsedTimer *clock = nullptr;
    double settledAt = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !painted) {
            painted = true;
            QTimer::singleShot(0, this, [this] {
                settled = true;
                settledAt = clock ? clock->nsecsElapsed() / 1e6 : 0;
            });
        }
        return false;
    }
};

// The plain baseline of the page: one widget of the same size that paints a
// card per project that fits (name, completion, last activity) with
// QPainter from figures it computes itself over all projects.
class PlainHome : public QWidget
{
public:
    explicit PlainHome(const QList<model::Project *> &projects) : m_projects(projects) { recompute(); }
    int cards = 0; // painted the last time
    void recompute()
    {
        m_figures.clear();
        m_figures.reserve(m_projects.size());
        for (model::Project *p : m_projects)
            m_figures.append({home::completionPercent(*p), home::lastActivity(*p)});
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xf6, 0xf6, 0xf8));
        constexpr int cardW = 300, cardH = 120, gap = 16;
        const int columns = std::max(1, (width() - gap) / (cardW + gap));
        for (qsizetype i = 0; i < m_projects.size(); ++i) {
            const QRect card(gap + int(i % columns) * (cardW + gap), gap + int(i / columns) * (cardH + gap), cardW, cardH);
            if (card.top() > height())
                break;
            cards = int(i + 1);
            painter.fillRect(card, Qt::white);
            painter.setPen(QColor(0x22, 0x22, 0x22));
            painter.drawText(card.adjusted(12, 10, -12, 0), Qt::AlignLeft | Qt::AlignTop, m_projects.at(i)->name());
            painter.setPen(QColor(0x77, 0x77, 0x77));
            painter.drawText(card.adjusted(12, 40, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                             QStringLiteral("%1 %").arg(m_figures.at(i).first));
            painter.drawText(card.adjusted(12, 70, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                             QLocale().toString(m_figures.at(i).second, QLocale::ShortFormat));
            painter.fillRect(QRect(card.left() + 12, card.bottom() - 14, (cardW - 24) * m_figures.at(i).first / 100, 4),
                             QColor(0x3b, 0x82, 0xf6));
        }
    }

private:
    QList<model::Project *> m_projects;
    QList<std::pair<int, QDateTime>> m_figures;
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

void waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"pages", "address of the local backend serving the embedded pages", "url"});
    parser.addOption({"runs", "edits to time", "n", "50"});
    parser.addOption({"hold", "keep the page on screen this many seconds afterwards (to try it by hand)", "s", "0"});
    parser.process(app);
    const int runs = std::max(1, parser.value("runs").toInt());

    QTemporaryDir dir;
    store::Store store;
    if (const auto err = model::openModelStore(store, dir.filePath("bench.sqlite")))
        qFatal("store: %s", qPrintable(err->message));
    const QDateTime now = QDateTime::currentDateTime();
    QList<model::Shot *> shots;
    for (int p = 0; p < 200; ++p) {
        auto *project = new model::Project(QStringLiteral("项目 %1").arg(p), model::ProjectType::ad,
                                           model::ProjectOrientation::landscape, QString(), std::nullopt,
                                           now.addSecs(-600 * p));
        store.insert(project);
        for (int s = 0; s < 25; ++s) {
            model::Shot::Values v;
            v.order = s;
            v.shotNumber = QString::number(s + 1);
            v.status = model::ShotStatus::Value((p + s) % 4);
            v.updatedAt = now.addSecs(-600 * p - s);
            auto *shot = new model::Shot(v);
            shot->setProject(project);
            store.insert(shot);
            shots.append(shot);
        }
        for (int d = 0; d < 5; ++d) {
            auto *day = new model::ShootDay(now.addDays((p * 5 + d) % 400 - 200), d);
            day->setProject(project);
            store.insert(day);
        }
    }
    if (const auto err = store.save())
        qFatal("save: %s", qPrintable(err->message));
    const QList<model::Project *> projects =
        store.fetch<model::Project>({}, [](const model::Project *a, const model::Project *b) {
            return a->updatedAt() > b->updatedAt();
        });

    // The bare figures.
    QList<double> bare;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        qint64 sum = 0;
        QDateTime latest;
        for (model::Project *p : projects) {
            const QDateTime a = home::lastActivity(*p);
            if (a > latest)
                latest = a;
            sum += home::completionPercent(*p);
        }
        bare.append(t.nsecsElapsed() / 1e6);
        if (sum < 0)
            std::printf("%lld\n", static_cast<long long>(sum));
    }

    // The fonts and styles the application has loaded long before its home
    // page shows (the sign-in window uses them too) are loaded first.
    {
        // As the application's start does before its first window.
        (void)ui::Symbols::fontFamily();
        QLabel warm(QStringLiteral("早上好 Good morning 灵感 👋"));
        warm.setFont(ui::Theme::font(14, QFont::Medium));
        warm.show();
        warm.grab();
    }

    // First paint: in a process that has not drawn the page's fonts and
    // pieces yet, and again when the page is shown anew (the user comes back
    // to it), which is what the window does each time.
    home::HomeController::Services none;
    none.fetchMentions = [](int) -> QCoro::Task<QList<home::MentionRow>> { co_return QList<home::MentionRow>(); };
    PaintWatch watch;
    auto firstPaintOf = [&](std::unique_ptr<home::HomeView> &out, double *built) {
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        out = std::make_unique<home::HomeView>(&store, projects, QStringLiteral("Bench"), QImage(),
                                               home::HomeView::Callbacks{}, nullptr, none);
        *built = t.nsecsElapsed() / 1e6;
        // The page's content paints (the view itself lies under it).
        out->page()->widget()->installEventFilter(&watch);
        out->resize(1280, 900);
        out->show();
        waitFor([&] { return watch.painted; });
        return t.nsecsElapsed() / 1e6;
    };
    std::unique_ptr<home::HomeView> page;
    double builtCold = 0, built = 0;
    const double coldPaint = firstPaintOf(page, &builtCold);
    page.reset();
    QList<double> again;
    for (int i = 0; i < 5; ++i) {
        again.append(firstPaintOf(page, &built));
        if (i < 4)
            page.reset();
    }
    const double firstPaint = median(again);
    home::HomeView &view = *page;

    // One shot edit until the page is painted again.
    QList<double> edits, toFigures;
    for (int i = 0; i < runs; ++i) {
        model::Shot *shot = shots.at((i * 97) % shots.size());
        QElapsedTimer t;
        double figuresAt = -1;
        auto c = QObject::connect(&view, &home::HomeView::refreshed, [&] {
            if (figuresAt < 0)
                figuresAt = t.nsecsElapsed() / 1e6;
        });
        watch.painted = watch.settled = false;
        watch.clock = &t;
        t.start();
        shot->setStatus(model::ShotStatus::Value((int(shot->status()) + 1) % 4));
        shot->setUpdatedAt(QDateTime::currentDateTime());
        waitFor([&] { return watch.settled; }, 2000);
        edits.append(watch.settledAt);
        toFigures.append(figuresAt);
        QObject::disconnect(c);
        watch.clock = nullptr;
    }
    // The same edits shown by the plain page: the figures computed again
    // and the cards painted.
    PlainHome plain(projects);
    plain.resize(1280, 900);
    plain.installEventFilter(&watch);
    watch.painted = false;
    plain.show();
    waitFor([&] { return watch.painted; });
    QList<double> plainEdits;
    for (int i = 0; i < runs; ++i) {
        model::Shot *shot = shots.at((i * 97) % shots.size());
        QElapsedTimer t;
        watch.painted = watch.settled = false;
        watch.clock = &t;
        t.start();
        shot->setStatus(model::ShotStatus::Value((int(shot->status()) + 1) % 4));
        shot->setUpdatedAt(QDateTime::currentDateTime());
        plain.recompute();
        plain.update();
        waitFor([&] { return watch.settled; }, 2000);
        plainEdits.append(watch.settledAt);
        watch.clock = nullptr;
    }

    const double edit = median(edits), loop = median(bare), plainEdit = median(plainEdits);
    std::printf("home page, 200 projects / 5,000 shots / 1,000 shoot days\n");
    std::printf("  first paint, page shown anew:%8.2f ms median of 5 (goal < 100 ms; built in %.2f ms)\n",
                firstPaint, built);
    std::printf("  first paint, cold process:   %8.2f ms (built in %.2f ms; fonts and styles loaded on the way)\n",
                coldPaint, builtCold);
    std::printf("  shot edit -> repainted:      %8.2f ms median of %d (goal < 16.7 ms)\n", edit, runs);
    std::printf("    of which until the figures are recomputed and set: %.2f ms\n", median(toFigures));
    std::printf("  bare figures loop:           %8.3f ms median\n", loop);
    std::printf("  ratio edit / bare loop:      %8.1f\n", loop > 0 ? edit / loop : 0.0);
    std::printf("  plain page, edit -> repainted:%7.2f ms median (the figures computed again, %d cards painted)\n",
                plainEdit, plain.cards);
    std::printf("  ratio edit / plain page:     %8.2f\n", plainEdit > 0 ? edit / plainEdit : 0.0);

    if (const int hold = parser.value("hold").toInt(); hold > 0) {
        view.setWindowTitle(QStringLiteral("Korvana home"));
        view.raise();
        waitFor([] { return false; }, hold * 1000);
    }

    const QString pages = parser.value("pages");
    if (!pages.isEmpty()) {
        QList<double> reveal, loaded;
        for (int i = 0; i < 5; ++i) {
            auto *board = new home::IdeaBoardWeb(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                                 QStringLiteral("bench-access"), QStringLiteral("bench-refresh"));
            board->setOrigin(pages);
            board->resize(1000, 700);
            double loadedAt = -1, revealedAt = -1;
            QElapsedTimer t;
            QObject::connect(board, &home::IdeaWebView::loadFinished, [&] { loadedAt = t.nsecsElapsed() / 1e6; });
            QObject::connect(board, &home::IdeaWebView::revealed, [&] { revealedAt = t.nsecsElapsed() / 1e6; });
            t.start();
            board->show();
            waitFor([&] { return loadedAt >= 0 && revealedAt >= 0; });
            reveal.append(revealedAt);
            loaded.append(loadedAt);
            delete board;
        }
        std::printf("board page (%s), median of 5 (first run includes the engine's start)\n", qPrintable(pages));
        std::printf("  show -> reveal:              %8.1f ms (first %0.1f)\n", median(reveal), reveal.first());
        std::printf("  show -> page load event:     %8.1f ms (first %0.1f)\n", median(loaded), loaded.first());
    }
    return 0;
}
