#include "export/ExportImages.h"

#include "media/DecodePool.h"
#include "media/ImageFiles.h"
#include "media/ReferenceImageLoading.h"
#include "model/ReferenceImages.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>

#include <atomic>
#include <cmath>

namespace exporting {

QCoro::Task<> fetchStorageKeys(QStringList paths)
{
    QSet<QString> done;
    for (const QString &path : paths) {
        if (done.contains(path) || !model::referenceImages::isStorageKey(path))
            continue;
        done.insert(path);
        co_await media::prepareStorageKey(path);
    }
}

std::optional<QImage> loadFilledImage(const QString &path, const QSize &pixels)
{
    if (path.isEmpty() || pixels.isEmpty())
        return std::nullopt;
    if (std::optional<QImage> held = media::cachedImageFilling(path, pixels))
        return held;
    const std::optional<QByteArray> bytes = media::readReferenceImageBytes(path);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return media::decodeImageFilling(*bytes, pixels);
}

// ---- prefetcher ---------------------------------------------------------------------

namespace {

// The decodes a list of jobs needs: one per run of uses of the same image
// while it can be kept; task ids in the order of their first use.
struct DecodePlan
{
    QList<qsizetype> taskOfJob;    // job -> task
    QList<qsizetype> firstJob;     // task -> its first job
    QList<qsizetype> lastJob;      // task -> its last job
};

DecodePlan planDecodes(const QList<ImagePrefetcher::Job> &jobs, int kept)
{
    // The next use of the same image (path and size) after each job.
    QList<qsizetype> nextUse(jobs.size(), -1);
    {
        QHash<QString, qsizetype> seen;
        for (qsizetype i = jobs.size() - 1; i >= 0; --i) {
            const ImagePrefetcher::Job &j = jobs.at(i);
            if (j.path.isEmpty())
                continue;
            const QString key = QStringLiteral("%1x%2:").arg(j.pixels.width()).arg(j.pixels.height()) + j.path;
            nextUse[i] = seen.value(key, -1);
            seen.insert(key, i);
        }
    }
    DecodePlan plan;
    plan.taskOfJob.fill(-1, jobs.size());
    // Tasks whose image is kept for a later use: task -> that use.
    QHash<qsizetype, qsizetype> waiting;
    QHash<qsizetype, qsizetype> taskWaitingAt; // the job a kept task waits for -> task
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (jobs.at(i).path.isEmpty())
            continue;
        qsizetype task = taskWaitingAt.value(i, -1);
        if (task >= 0) {
            taskWaitingAt.remove(i);
            waiting.remove(task);
        } else {
            task = plan.firstJob.size();
            plan.firstJob.append(i);
            plan.lastJob.append(i);
        }
        plan.taskOfJob[i] = task;
        plan.lastJob[task] = i;
        if (nextUse.at(i) < 0)
            continue;
        waiting.insert(task, nextUse.at(i));
        taskWaitingAt.insert(nextUse.at(i), task);
        if (waiting.size() > kept) {
            // Keep the ones needed soonest; the farthest is decoded again.
            qsizetype farthest = -1;
            for (auto it = waiting.constBegin(); it != waiting.constEnd(); ++it)
                if (farthest < 0 || it.value() > waiting.value(farthest))
                    farthest = it.key();
            taskWaitingAt.remove(waiting.value(farthest));
            waiting.remove(farthest);
        }
    }
    return plan;
}

} // namespace

struct ImagePrefetcher::State
{
    QList<Job> jobs;
    DecodePlan plan;
    QList<std::optional<QImage>> results; // by task
    QList<char> done;                     // by task
    QMutex mutex;
    QWaitCondition ready;
    std::atomic<bool> cancelled{false};
    qsizetype scheduled = 0; // tasks started
    int window = 4;
};

ImagePrefetcher::ImagePrefetcher(QList<Job> jobs, int window, int kept) : d(std::make_shared<State>())
{
    d->jobs = std::move(jobs);
    d->plan = planDecodes(d->jobs, std::max(kept, 0));
    d->results.resize(d->plan.firstJob.size());
    d->done.fill(0, d->plan.firstJob.size());
    d->window = window > 0 ? window : std::max(4, 2 * media::decodeThreads().maxThreadCount());
}

ImagePrefetcher::~ImagePrefetcher()
{
    // Queued jobs see the flag and end at once; running ones finish into
    // the shared state, which they keep alive.
    d->cancelled = true;
}

qsizetype ImagePrefetcher::size() const
{
    return d->jobs.size();
}

qsizetype ImagePrefetcher::decodeCount() const
{
    return d->plan.firstJob.size();
}

void ImagePrefetcher::schedule(qsizetype upTo)
{
    upTo = std::min(upTo, d->plan.firstJob.size());
    while (d->scheduled < upTo) {
        const qsizetype task = d->scheduled++;
        std::shared_ptr<State> state = d;
        const Job job = d->jobs.at(d->plan.firstJob.at(task));
        media::decodeThreads().start([state, job, task] {
            std::optional<QImage> image;
            if (!state->cancelled)
                image = loadFilledImage(job.path, job.pixels);
            QMutexLocker lock(&state->mutex);
            state->results[task] = std::move(image);
            state->done[task] = 1;
            state->ready.wakeAll();
        });
    }
}

std::optional<QImage> ImagePrefetcher::take(qsizetype index)
{
    if (index < 0 || index >= d->jobs.size())
        return std::nullopt;
    const qsizetype task = d->plan.taskOfJob.at(index);
    // Decodes a window ahead of the image drawn now.
    qsizetype reached = task;
    for (qsizetype i = index; reached < 0 && i < d->jobs.size(); ++i)
        reached = d->plan.taskOfJob.at(i);
    schedule((reached < 0 ? d->plan.firstJob.size() : reached) + 1 + d->window);
    if (task < 0)
        return std::nullopt; // no image: the placeholder
    QMutexLocker lock(&d->mutex);
    while (!d->done.at(task))
        d->ready.wait(&d->mutex);
    std::optional<QImage> out = d->results[task];
    if (d->plan.lastJob.at(task) == index)
        d->results[task].reset(); // its last use: let it go
    return out;
}

} // namespace exporting
