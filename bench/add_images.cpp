// Adding nine large reference images to one shot, against a running local
// backend (it starts nothing itself):
//
//   bench_add_images <env.json> [--images 9] [--width 6000] [--height 4000] [--rounds 3]
//
// env.json is the file the backend writes with --env-json (api, anon,
// service_key); scripts/backend-fixture start <dir> <binary> makes one.
//
// The images are camera-sized JPEG photos (a noisy gradient, so that they do
// not compress to nothing). One round: addReferenceImages() with all of them
// (each prepared as a JPEG of at most 1600 px, uploaded under its own key and
// cached), then every new image decoded at the table's thumbnail bound (512)
// as the table shows it, then the shot's push ("upsert_shot" with the nine
// keys) until the backend holds the list. Printed per round: time until the
// list is set, until all are shown, until the backend holds them; the
// preparation and upload time of each image; and the median over the rounds.

#include "BenchSupport.h"
#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/ReferenceImageLoading.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "shots/editing/ReferenceImageAdding.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace backend::client;
using model::Project;
using model::Shot;

namespace {

// Measures how long a batch of large photos takes to become a shot's reference images, through the
// same store, sync and undo objects for each round. The backend calls are coroutines, so main()
// drives each one to its end through run(), which turns the event loop while it waits. The photos,
// the signed-up client and the project are made once, before the timed part. Each round then adds
// a fresh shot, and one clock started after that shot's first push gives cumulative times.
struct Env
{
    QString api;
    QString anon;
    QString service;
};

// Bridges a coroutine to blocking code: the result or the exception lands in variables owned by
// run(). done is set last on both paths, because run() reads the other two as soon as it sees the
// flag.
template <typename T>
QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *err, bool *done)
{
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *err = std::current_exception();
    }
    *done = true;
}

// A void task has no value to store, so only the exception and the flag are handed back.
QCoro::Task<> intoVoid(QCoro::Task<> task, std::exception_ptr *err, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *err = std::current_exception();
    }
    *done = true;
}

void spinUntil(const bool &done)
{
    bench::waitUntil([&done] { return done; }, 600000);
}

// Blocks the caller, but not the event loop, until the task ends, then returns its value or
// rethrows its exception. QCoro tasks start eagerly, so the Task returned by into() can be
// dropped; completion is seen through done.
template <typename T>
T run(QCoro::Task<T> &&task)
{
    std::optional<T> out;
    std::exception_ptr err;
    bool done = false;
    into<T>(std::move(task), &out, &err, &done);
    spinUntil(done);
    if (err)
        std::rethrow_exception(err);
    return std::move(*out);
}

void run(QCoro::Task<> &&task)
{
    std::exception_ptr err;
    bool done = false;
    intoVoid(std::move(task), &err, &done);
    spinUntil(done);
    if (err)
        std::rethrow_exception(err);
}

// Blocking GET through a nested event loop, with the service key as bearer token. The HTTP status
// is not examined, so callers get whatever body came back. deleteLater() may precede readAll()
// because the deletion waits until control returns to an event loop.
QByteArray get(const QString &url, const Env &env)
{
    static QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("apikey", env.anon.toUtf8());
    req.setRawHeader("Authorization", "Bearer " + env.service.toUtf8());
    QNetworkReply *reply = nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return reply->readAll();
}

// Creates an account through the e-mailed code: request it, read it from the development mailbox,
// verify it. The order matters, since the mailbox is read only once the request has completed. The
// client belongs to owner.
BackendClient *signUp(const Env &env, QObject *owner)
{
    BackendConfig c;
    c.apiUrl = QUrl(env.api);
    c.publicKey = env.anon;
    c.memoryOnlySession = true;
    auto *client = new BackendClient(c, owner);
    // A random 64-bit number in base 36 keeps the address distinct from those of earlier runs
    // against the same backend.
    const QString email = QStringLiteral("bench-images-%1@example.com").arg(QRandomGenerator::global()->generate64(), 0, 36);
    run(client->auth()->signInWithOtpEmail(email, true));
    QString code;
    const QByteArray box = get(env.api + QStringLiteral("/__dev/mailbox?to=") + QString::fromLatin1(QUrl::toPercentEncoding(email)), env);
    // Takes the first non-empty code in the mailbox array and ignores later entries.
    for (const QJsonValue &v : QJsonDocument::fromJson(box).array())
        if (code.isEmpty() && v.toObject().value(QLatin1String("code")).isString())
            code = v.toObject().value(QLatin1String("code")).toString();
    run(client->auth()->verifyOtpEmail(email, code, OtpType::Email));
    return client;
}

// Writes a gradient with noise that depends only on the seed, so every run produces the same
// pixels for the same size.
QString photo(const QString &path, int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    quint32 s = quint32(seed) * 2654435761u;
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps at 32 bits, as the generator needs. Seed 0 works too,
            // because the added constant moves it off zero at the first pixel.
            s = s * 1664525u + 1013904223u;
            // The top four bits give noise from 0 to 15. For seed 0 the first state is 1013904223,
            // so n is 3 and the first pixel is (3, 3, 24).
            const int n = int(s >> 28);
            row[x] = qRgb(std::min(255, x * 255 / w + n), std::min(255, y * 255 / h + n), (seed * 40 + n * 8) % 256);
        }
    }
    img.save(path, "JPEG", 92);
    return path;
}

// Sorts its own copy, so the caller's list keeps its order. An even count yields the upper middle
// value (the third of four), and an empty list yields 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_add_images <env.json> [--images 9] [--width 6000] [--height 4000] [--rounds 3]\n");
        return 2;
    }
    // Returns the number after the flag, or the fallback if the flag is absent or comes last. Text
    // that is no number becomes 0, not the fallback.
    auto option = [&](const QString &name, int fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const int images = option(QStringLiteral("--images"), 9);
    const int width = option(QStringLiteral("--width"), 6000);
    const int height = option(QStringLiteral("--height"), 4000);
    const int rounds = option(QStringLiteral("--rounds"), 3);
    QFile envFile(args.at(1));
    if (!envFile.open(QIODevice::ReadOnly))
        return 2;
    const QJsonObject e = QJsonDocument::fromJson(envFile.readAll()).object();
    const Env env{e.value("api").toString(), e.value("anon").toString(), e.value("service_key").toString()};

    // Declared before the store, so the directory is removed only after the store that has its
    // file there is destroyed.
    QTemporaryDir dir;
    model::referenceImages::setDocumentsFolder(dir.filePath(QStringLiteral("Documents")));
    QElapsedTimer t;
    t.start();
    QStringList files;
    qint64 bytes = 0;
    for (int i = 0; i < images; ++i) {
        files << photo(dir.filePath(QStringLiteral("photo%1.jpg").arg(i)), width, height, i);
        bytes += QFileInfo(files.last()).size();
    }
    std::printf("%d JPEG photos of %dx%d, %.1f MiB together (made in %.1f s)\n", images, width, height,
                bytes / 1048576.0, t.elapsed() / 1000.0);

    QObject owner;
    BackendClient *client = signUp(env, &owner);
    backend::SyncStatus status;
    cloudsync::ShotSync sync(client, &status);
    shots::editing::ShotUndo undo(&sync);
    shots::editing::ReferenceImageAdding adding(&undo);
    store::Store st;
    if (model::openModelStore(st, dir.filePath(QStringLiteral("store.sqlite"))))
        return 3;
    const QUuid projectId = QUuid::createUuid();
    // The project row is inserted directly, under the id the local project gets below; that is why
    // the local one is marked as needing no sync.
    run(client->from(QStringLiteral("projects"))
            .insert(QJsonObject{{"id", foundation::text::uuidLower(projectId)}, {"name", "Bench"}, {"type", "film"}})
            .execute());
    auto *project = new Project(QStringLiteral("Bench"), model::ProjectType::film, model::ProjectOrientation::landscape,
                                QString(), std::nullopt, QDateTime::currentDateTimeUtc());
    project->setRemoteId(projectId);
    project->setNeedsSync(false);
    st.insert(project);

    QList<double> listed, shownAll, uploadedAll;
    // A new shot per round means each round starts from an empty image list, while the photo files
    // are reused.
    for (int round = 0; round < rounds; ++round) {
        auto *shot = new Shot({.order = round + 1, .shotNumber = QString::number(round + 1), .needsSync = true});
        shot->setProject(project);
        st.insert(shot);
        (void)st.save();
        // The bare shot is pushed before the clock starts, so creating its row is not counted.
        run(sync.push(shot, &st));
        // Drops images cached by the previous round.
        media::refImageCache().clear();

        QElapsedTimer clock;
        clock.start();
        QList<QPair<QString, double>> marks;
        const auto result = run(adding.addReferenceImages(files, shot, &st, [&](const std::optional<QString> &text) {
            marks.append({text.value_or(QString()), clock.nsecsElapsed() / 1e6});
        }));
        QList<double> prepare, upload;
        // A step lasts from its own progress text to the next one, so the final mark only closes a
        // span. Marks at 0, 40 and 100 ms that read preparing, uploading and cleared give 40 ms of
        // preparation and 60 ms of upload.
        for (int i = 0; i + 1 < marks.size(); ++i) {
            const double span = marks.at(i + 1).second - marks.at(i).second;
            if (marks.at(i).first.startsWith(foundation::L("正在准备")))
                prepare << span;
            else if (marks.at(i).first.startsWith(foundation::L("正在上传")))
                upload << span;
        }
        const double setMs = clock.nsecsElapsed() / 1e6;
        // Shown: every new image decoded at the table's thumbnail bound.
        for (const QString &p : shot->refImagePaths()) {
            // Decoded one after another on this thread, so the shown time is the sum over all
            // images. An image that fails to decode is skipped.
            const auto img = media::decodeReferenceImage(p, 512);
            if (img)
                media::refImageCache().setObject(media::referenceImageCacheKey(p, 512), *img, img->sizeInBytes());
        }
        const double shownMs = clock.nsecsElapsed() / 1e6;
        // Uploaded: the backend's row holds the nine keys.
        bench::waitUntil([&undo] { return undo.runningTasks() == 0; }, 600000);
        // Read back once the undo object has no running tasks; this request's own duration is part
        // of the final time.
        const QByteArray row = get(env.api + QStringLiteral("/rest/v1/shots?select=ref_image_paths&id=eq.")
                                       + foundation::text::uuidLower(shot->remoteId()),
                                   env);
        // A missing row or unreadable reply falls through empty JSON values to a count of 0.
        const int onServer = int(QJsonDocument::fromJson(row).array().first().toObject().value("ref_image_paths").toArray().size());
        const double doneMs = clock.nsecsElapsed() / 1e6;
        listed << setMs;
        shownAll << shownMs;
        uploadedAll << doneMs;
        std::printf("round %d: %d added (%d uploaded), list set %.0f ms, all shown %.0f ms, backend holds %d at %.0f ms; "
                    "per image: prepare %.0f ms, upload %.0f ms (medians)\n",
                    round + 1, result.added(), result.uploaded, setMs, shownMs, onServer, doneMs, median(prepare),
                    median(upload));
        std::fflush(stdout);
    }
    // Each median is taken separately, so the three figures can come from different rounds.
    std::printf("median over %d rounds: list set %.0f ms, all shown %.0f ms, all on the backend %.0f ms\n", rounds,
                median(listed), median(shownAll), median(uploadedAll));
    return 0;
}
