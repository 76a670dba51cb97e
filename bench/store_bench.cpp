// Local store benchmark: builds a store of 20 projects x 500 shots and
// measures
//   - open + load of all objects, against a bare read of the same rows;
//   - one shot edited and saved (time and rows written), against a bare
//     one-row UPDATE in its own transaction;
//   - decoding 10,000 ShotRow JSON objects, against a plain one-pass scan of
//     the same bytes into the same fields (no checks), and against a bare
//     QJsonDocument parse.
// Each figure is the best of several runs (warm file cache); load and decode
// figures are CPU time of the main thread, the save figures wall time.
//
// Usage: bench_store_bench [runs] [--tuned-malloc]
//
// --tuned-malloc keeps freed heap memory in the process (glibc trim and mmap
// thresholds raised). With the defaults, freeing a decoded answer hands its
// pages back to the system and the next decode faults them in again, which
// costs more than the decoding itself.

#include "PlainShotScanner.h"
#include "model/BackendRows.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <ctime>
#include <malloc.h>

using namespace model;
using namespace store;
using namespace foundation;

namespace {

constexpr int kProjects = 20;
constexpr int kShotsPerProject = 500;

double ms(qint64 ns) { return double(ns) / 1e6; }

// CPU time of this thread: the machine may be shared, and wall time then
// measures the scheduler more than the code. Saves are timed by wall clock
// instead, since they wait for the disk.
class CpuTimer
{
public:
    void start() { m_start = now(); }
    qint64 nsecsElapsed() const { return now() - m_start; }

private:
    static qint64 now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 m_start = 0;
};

// One shot as the benchmark stores it: three tags, two custom values and
// three reference-image paths.
Shot *makeShot(int p, int i, const QDateTime &now)
{
    auto *shot = new Shot({.order = i,
                           .shotNumber = QString::number(i + 1),
                           .size = QStringLiteral("近景"),
                           .movement = QStringLiteral("推"),
                           .focalLength = QStringLiteral("35mm"),
                           .shootingTime = QStringLiteral("日景"),
                           .shootingScene = QStringLiteral("客厅 %1").arg(i % 12),
                           .content = QStringLiteral("主角走进客厅，看向窗外，镜头缓慢推近到面部特写。第 %1 镜").arg(i),
                           .dialogue = QStringLiteral("「今天会下雨吗？」"),
                           .durationSec = 3.5 + i % 7,
                           .note = QStringLiteral("注意逆光"),
                           .refImagePaths = {QStringLiteral("projects/%1/shots/%2/a.jpg").arg(p).arg(i),
                                             QStringLiteral("projects/%1/shots/%2/b.png").arg(p).arg(i),
                                             QStringLiteral("projects/%1/shots/%2/c.gif").arg(p).arg(i)},
                           .status = ShotStatus::pending,
                           .updatedAt = now,
                           .needsSync = false});
    shot->setTags({QStringLiteral("外景"), QStringLiteral("夜戏"), QStringLiteral("tag%1").arg(i % 9)});
    shot->setCustomFields({{QStringLiteral("c1"), QStringLiteral("东京 %1").arg(i)}, {QStringLiteral("c2"), QStringLiteral("o1")}});
    return shot;
}

ShotRow toRow(const Shot *s, const QUuid &projectId)
{
    ShotRow row;
    row.id = s->remoteId();
    row.project_id = projectId;
    row.order = s->order();
    row.shot_number = s->shotNumber();
    row.size = s->size();
    row.movement = s->movement();
    row.focal_length = s->focalLength();
    row.shooting_time = s->shootingTime();
    row.shooting_scene = s->shootingScene();
    row.content = s->content();
    row.dialogue = s->dialogue();
    row.duration_sec = s->durationSec();
    row.note = s->note();
    row.take_note = s->takeNote();
    row.tags = s->tags();
    row.ref_image_path = s->refImagePath();
    row.ref_image_paths = s->refImagePaths();
    row.status = s->status().rawValue();
    row.updated_at = s->updatedAt().toString(Qt::ISODateWithMs);
    row.custom_fields = s->customFields();
    return row;
}

// The answer of a shot select for 10,000 shots of the same shape.
QByteArray shotRowsJson()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<ShotRow> rows;
    rows.reserve(kProjects * kShotsPerProject);
    for (int p = 0; p < kProjects; ++p) {
        const QUuid projectId = QUuid::createUuid();
        for (int i = 0; i < kShotsPerProject; ++i) {
            std::unique_ptr<Shot> shot(makeShot(p, i, now));
            rows.append(toRow(shot.get(), projectId));
        }
    }
    return encodeRows(rows);
}

// Returns the wall time of the one save that writes every new row.
qint64 build(const QString &path)
{
    Store store;
    if (auto err = openModelStore(store, path)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(err->message));
        std::exit(1);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int p = 0; p < kProjects; ++p) {
        auto *project = new Project(QStringLiteral("项目 %1").arg(p), ProjectType::ad, ProjectOrientation::landscape,
                                    QStringLiteral("客户"), now, now);
        project->setCustomColumnsJSON(
            R"([{"id":"c1","name":"地点","type":"text"},{"id":"c2","name":"机位","type":"select","options":[{"id":"o1","name":"A机","color":"red"}]}])");
        store.insert(project);
        for (int i = 0; i < kShotsPerProject; ++i) {
            Shot *shot = makeShot(p, i, now);
            shot->setProject(project);
        }
    }
    QElapsedTimer saving;
    saving.start();
    if (auto err = store.save()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(err->message));
        std::exit(1);
    }
    return saving.nsecsElapsed();
}

// Plain read of the same rows: open a connection, select every stored column
// of every table and turn each value into its plain type.
qint64 bareRead(const QString &path, qint64 *rowsOut)
{
    const QString name = QStringLiteral("bench-bare");
    qint64 sink = 0, rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        for (const StoreEntity *e : modelSchema().entities) {
            QStringList cols{QStringLiteral("pk")};
            QList<char> kinds{'I'};
            for (const StoreColumn &c : e->columns) {
                cols << QLatin1Char('"') + QLatin1String(c.name) + QLatin1Char('"');
                kinds << c.sqlType[0];
            }
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY pk").arg(cols.join(u','), QLatin1String(e->table)));
            const int n = int(kinds.size());
            while (q.next()) {
                ++rows;
                for (int i = 0; i < n; ++i) {
                    const QVariant v = q.value(i);
                    switch (kinds.at(i)) {
                    case 'T': sink += v.toString().size(); break;
                    case 'R': sink += qint64(v.toDouble()); break;
                    default: sink += v.toLongLong(); break;
                    }
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (rowsOut)
        *rowsOut = rows;
    return sink;
}

qint64 bareUpdate(const QString &path, qint64 pk)
{
    const QString name = QStringLiteral("bench-update");
    QElapsedTimer t;
    qint64 elapsed = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        q.prepare(QStringLiteral("UPDATE shots SET content=?, needsSync=?, updatedAt=? WHERE pk=?"));
        t.start();
        db.transaction();
        q.addBindValue(QStringLiteral("bare edit"));
        q.addBindValue(1);
        q.addBindValue(QDateTime::currentMSecsSinceEpoch());
        q.addBindValue(pk);
        q.exec();
        db.commit();
        elapsed = t.nsecsElapsed();
    }
    QSqlDatabase::removeDatabase(name);
    return elapsed;
}

void line(const char *what, double value, const char *unit, double base, const char *baseWhat)
{
    std::printf("%-34s %10.2f %-3s | %-30s %10.2f %-3s | ratio %5.2fx\n", what, value, unit, baseWhat, base, unit,
                base > 0 ? value / base : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 7;
    bool tunedMalloc = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--tuned-malloc") == 0)
            tunedMalloc = true;
        else
            runs = std::max(1, atoi(argv[i]));
    }
    if (tunedMalloc) {
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    }
    std::printf("runs: %d, allocator: %s\n\n", runs, tunedMalloc ? "glibc, trim/mmap thresholds raised" : "glibc defaults");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));

    CpuTimer t;
    QElapsedTimer wall;
    qint64 sink = 0;

    // Decoding runs first, in a fresh heap, so that its figure is not
    // coloured by the allocations of the store runs below.
    // ---- ShotRow decoding ----------------------------------------------------
    const QByteArray bytes = shotRowsJson();
    qint64 bestDecode = std::numeric_limits<qint64>::max(), bestParse = bestDecode, bestPlain = bestDecode;
    qsizetype decoded = 0;
    for (int r = 0; r < runs; ++r) {
        t.start();
        {
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            sink += doc.array().size();
        }
        bestParse = std::min(bestParse, t.nsecsElapsed());

        {
            t.start();
            const QList<ShotRow> rowsIn = decodeRows<ShotRow>(bytes);
            bestDecode = std::min(bestDecode, t.nsecsElapsed());
            decoded = rowsIn.size();
        }
        // From the same heap: the decoder's rows are freed first.
        {
            t.start();
            const QList<ShotRow> plain = bench::PlainShotScanner(bytes).rows();
            bestPlain = std::min(bestPlain, t.nsecsElapsed());
            sink += plain.size();
        }
    }
    // Decoding an already parsed answer (the QJsonArray entry point).
    const QJsonArray parsed = QJsonDocument::fromJson(bytes).array();
    qint64 bestExtract = std::numeric_limits<qint64>::max(), bestWalk = bestExtract;
    for (int r = 0; r < runs; ++r) {
        t.start();
        const QList<ShotRow> rowsIn = decodeRows<ShotRow>(parsed);
        bestExtract = std::min(bestExtract, t.nsecsElapsed());
        sink += rowsIn.size();

        // One pass over every key and value, copying texts out.
        t.start();
        for (const QJsonValue &v : parsed) {
            const QJsonObject o = v.toObject();
            for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
                const QJsonValue x = it.value();
                if (x.isString())
                    sink += x.toString().size();
                else if (x.isArray())
                    sink += x.toArray().size();
                else if (x.isObject())
                    sink += x.toObject().size();
            }
        }
        bestWalk = std::min(bestWalk, t.nsecsElapsed());
    }
    std::printf("ShotRow JSON: %lld objects, %lld bytes\n", qlonglong(decoded), qlonglong(bytes.size()));
    line("decode 10,000 ShotRow", ms(bestDecode), "ms", ms(bestPlain), "plain one-pass scan into the fields");
    line("  (the same bytes)", ms(bestDecode), "ms", ms(bestParse), "bare QJsonDocument parse");
    line("decode parsed QJsonArray", ms(bestExtract), "ms", ms(bestWalk), "one walk over keys and values");

    t.start();
    const qint64 saveNs = build(path);
    std::printf("\nbuilt %d projects x %d shots in %.0f ms (%s)\n", kProjects, kShotsPerProject, ms(t.nsecsElapsed()),
                qPrintable(path));
    std::printf("%-34s %10.2f ms  (%.2f us per row)\n", "save of all new rows (wall)", ms(saveNs),
                double(saveNs) / 1000.0 / (kProjects * (kShotsPerProject + 1)));

    // ---- open + load ------------------------------------------------------
    qint64 bestLoad = std::numeric_limits<qint64>::max(), bestBare = bestLoad;
    qint64 rows = 0, objects = 0;
    for (int r = 0; r < runs; ++r) {
        t.start();
        sink += bareRead(path, &rows);
        bestBare = std::min(bestBare, t.nsecsElapsed());

        auto store = std::make_unique<Store>();
        t.start();
        if (auto err = openModelStore(*store, path)) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(err->message));
            return 1;
        }
        bestLoad = std::min(bestLoad, t.nsecsElapsed());
        objects = store->fetchCount<Shot>() + store->fetchCount<Project>();
        store.reset();
    }
    std::printf("\nrows read: %lld, objects loaded: %lld (checksum %lld)\n", rows, objects, sink);
    line("open + load all objects", ms(bestLoad), "ms", ms(bestBare), "bare SQLite read");

    // ---- one-shot edit + save ----------------------------------------------
    qint64 bestSave = std::numeric_limits<qint64>::max(), bestBareSave = bestSave;
    int written = -1;
    qint64 editedPk = 0;
    for (int r = 0; r < runs; ++r) {
        {
            Store store;
            if (auto err = openModelStore(store, path))
                return 1;
            Shot *shot = store.fetch<Shot>().at(4321);
            editedPk = shot->persistentId();
            wall.start();
            shot->setContent(QStringLiteral("edited %1").arg(r));
            shot->setNeedsSync(true);
            shot->setUpdatedAt(QDateTime::currentDateTimeUtc());
            if (auto err = store.save()) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(err->message));
                return 1;
            }
            bestSave = std::min(bestSave, wall.nsecsElapsed());
            written = store.lastSaveStats().rowsWritten();
        }
        bestBareSave = std::min(bestBareSave, bareUpdate(path, editedPk));
    }
    line("edit one shot + save (wall)", ms(bestSave), "ms", ms(bestBareSave), "bare one-row UPDATE + commit");
    std::printf("%-34s %10d rows\n", "rows written by that save", written);

    std::printf("\ngoals: load <= 3x bare read, decode <= 3x bare parse, one-shot save writes 1 row\n");
    return 0;
}
