// GIF decoding and playback figures for a long full-HD GIF:
//
//   bench_gif_playback [--frames 200] [--width 1920] [--height 1080] [--seconds 6]
//                      [--kind blocks|sparse] [--write FILE]
//
// The GIF is written first with giflib (a 256-colour palette, 4 cs per
// frame; "blocks": full frames of moving blocks and a gradient, "sparse":
// the shape of an optimised screen capture, see GifBenchData.h); with
// --write it is only written, to FILE. Every measurement then runs
// in a process of its own (this program again, with --phase), so that each
// peak resident size (ru_maxrss) is that phase's alone:
//
//   slurp       giflib's bare decode: DGifSlurp of the whole file
//   stream      giflib's bare decode frame by frame (DGifGetLine, no compositing)
//   composite   our decoder: every frame composited onto the canvas
//   player-N    GifPlayer at bound N: open, then every frame once (decode,
//               scale, frame cache); the cache's bytes against its 16 MiB
//   still-N     the thumbnail of the file at bound N (frame 0 alone)
//   frames-N    GifFrames::load at bound N (440: the table's rows):
//               frames kept after thinning, their bytes against 96 MiB
//   play-N      real-time playback as the view plays it (one frame decoded
//               ahead, each shown on the shared clock at its delay) for
//               --seconds: frames shown against frames due, late frames
//
// Printed: time, the process's processor time, peak resident size above the
// phase's own start (file bytes included), and the phase's figures.

#include "BenchSupport.h"
#include "GifBenchData.h"
#include "foundation/Detached.h"
#include "media/FrameClock.h"
#include "media/GifDecoder.h"
#include "media/GifFrames.h"
#include "media/GifPlayer.h"
#include "media/ReferenceImageLoading.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gif_lib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace media;

namespace {

long peakKiB()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long currentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : 0;
}

struct MemReader
{
    const QByteArray *data;
    qsizetype pos = 0;
};

int readMem(GifFileType *gif, GifByteType *buf, int len)
{
    auto *r = static_cast<MemReader *>(gif->UserData);
    const int n = int(std::min<qsizetype>(len, r->data->size() - r->pos));
    std::memcpy(buf, r->data->constData() + r->pos, size_t(std::max(0, n)));
    r->pos += std::max(0, n);
    return std::max(0, n);
}

double processCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Processor time of the process when the phase's file was read: every phase
// reads its file just before it starts its clock.
double phaseCpuStart = 0;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    phaseCpuStart = processCpuMs();
    return data;
}

void report(const char *phase, double ms, long baseKiB, const QString &extra)
{
    std::printf("%-12s %9.1f ms   cpu %8.1f ms   peak +%7.1f MiB   %s\n", phase, ms, processCpuMs() - phaseCpuStart,
                (peakKiB() - baseKiB) / 1024.0, qPrintable(extra));
    std::fflush(stdout);
}

int phaseSlurp(const QString &path)
{
    const long base = currentKiB();
    const QByteArray data = readFile(path);
    QElapsedTimer t;
    t.start();
    MemReader r{&data};
    int err = 0;
    GifFileType *gif = DGifOpen(&r, readMem, &err);
    const int ok = DGifSlurp(gif);
    const int frames = gif->ImageCount;
    const double ms = t.nsecsElapsed() / 1e6;
    DGifCloseFile(gif, &err);
    report("slurp", ms, base, QStringLiteral("%1 frames%2").arg(frames).arg(ok == GIF_OK ? "" : " (error)"));
    return 0;
}

int phaseStream(const QString &path)
{
    const long base = currentKiB();
    const QByteArray data = readFile(path);
    QElapsedTimer t;
    t.start();
    MemReader r{&data};
    int err = 0;
    GifFileType *gif = DGifOpen(&r, readMem, &err);
    int frames = 0;
    QByteArray line;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            DGifGetImageDesc(gif);
            line.resize(gif->Image.Width);
            for (int y = 0; y < gif->Image.Height; ++y)
                DGifGetLine(gif, reinterpret_cast<GifPixelType *>(line.data()), gif->Image.Width);
            ++frames;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *ext;
            DGifGetExtension(gif, &code, &ext);
            while (ext)
                DGifGetExtensionNext(gif, &ext);
        }
    }
    const double ms = t.nsecsElapsed() / 1e6;
    DGifCloseFile(gif, &err);
    report("stream", ms, base, QStringLiteral("%1 frames").arg(frames));
    return 0;
}

int phaseComposite(const QString &path)
{
    const long base = currentKiB();
    const QByteArray data = readFile(path);
    QElapsedTimer t;
    t.start();
    auto dec = GifDecoder::open(data);
    const double scanMs = t.nsecsElapsed() / 1e6;
    int ok = 0;
    for (int i = 0; i < dec->frameCount(); ++i)
        ok += dec->frame(i).isNull() ? 0 : 1;
    report("composite", t.nsecsElapsed() / 1e6, base,
           QStringLiteral("%1 frames, scan %2 ms").arg(ok).arg(scanMs, 0, 'f', 1));
    return 0;
}

int phasePlayer(const QString &path, int bound)
{
    const long base = currentKiB();
    const QByteArray data = readFile(path);
    QElapsedTimer t;
    t.start();
    auto player = GifPlayer::openData(data, bound);
    const double openMs = t.nsecsElapsed() / 1e6;
    qint64 maxCache = 0;
    double worst = 0;
    for (int i = 1; i < player->frameCount(); ++i) {
        QElapsedTimer f;
        f.start();
        player->frame(i);
        worst = std::max(worst, f.nsecsElapsed() / 1e6);
        maxCache = std::max(maxCache, player->cachedBytes());
    }
    const double ms = t.nsecsElapsed() / 1e6;
    const QString name = QStringLiteral("player-%1").arg(bound);
    report(name.toLatin1().constData(), ms, base,
           QStringLiteral("open %1 ms, %2 ms/frame (worst %3), frame %4x%5, capacity %6, cache max %7 MiB of 16, "
                          "player %8 MiB")
               .arg(openMs, 0, 'f', 1)
               .arg((ms - openMs) / std::max(1, player->frameCount() - 1), 0, 'f', 2)
               .arg(worst, 0, 'f', 1)
               .arg(player->firstFrame().width())
               .arg(player->firstFrame().height())
               .arg(player->cacheCapacity())
               .arg(maxCache / 1048576.0, 0, 'f', 1)
               .arg(player->memoryBytes() / 1048576.0, 0, 'f', 1));
    return 0;
}

int phaseFrames(const QString &path, int bound)
{
    const long base = currentKiB();
    const QByteArray data = readFile(path);
    QElapsedTimer t;
    t.start();
    auto set = GifFrames::loadData(data, bound);
    const QString name = QStringLiteral("frames-%1").arg(bound);
    report(name.toLatin1().constData(), t.nsecsElapsed() / 1e6, base,
           QStringLiteral("%1 images kept, cycle %2 s, %3 MiB of the 96 MiB cache")
               .arg(set->images.size())
               .arg(set->duration, 0, 'f', 2)
               .arg(set->cost / 1048576.0, 0, 'f', 1));
    return 0;
}

int phaseStill(const QString &path, int bound)
{
    const long base = currentKiB();
    const QByteArray data = readFile(path);
    QElapsedTimer t;
    t.start();
    const std::optional<QImage> still = decodeImageData(data, bound);
    const QString name = QStringLiteral("still-%1").arg(bound);
    report(name.toLatin1().constData(), t.nsecsElapsed() / 1e6, base,
           still ? QStringLiteral("first frame %1x%2").arg(still->width()).arg(still->height())
                 : QStringLiteral("none"));
    return 0;
}

QCoro::Task<> playLoop(std::shared_ptr<GifPlayer> player, double seconds, int *shown, int *late, double *worstLate,
                       bool *done)
{
    FrameClock &clock = FrameClock::instance();
    const double end = clock.now() + seconds * 1000;
    double deadline = clock.now() + player->delay(0) * 1000;
    int i = 1;
    foundation::CancellationToken token;
    while (clock.now() < end) {
        const int k = i % player->frameCount();
        const auto job = [player, k] { return player->frame(k); };
        const QImage frame = co_await foundation::runDetached(job, foundation::TaskPriority::UserInitiated);
        const double before = clock.now();
        if (before > deadline + 1) {
            ++*late;
            *worstLate = std::max(*worstLate, before - deadline);
        }
        co_await clock.sleepUntil(deadline, token);
        if (!frame.isNull())
            ++*shown;
        deadline = clock.now() + player->delay(k) * 1000;
        i = k + 1;
    }
    *done = true;
}

int phasePlay(const QString &path, int bound, double seconds)
{
    const long base = currentKiB();
    auto player = GifPlayer::openData(readFile(path), bound);
    int shown = 0, late = 0;
    double worstLate = 0;
    bool done = false;
    QElapsedTimer t;
    t.start();
    playLoop(player, seconds, &shown, &late, &worstLate, &done);
    bench::waitUntil([&done] { return done; }, int(seconds * 1000) + 60000);
    const double elapsed = t.nsecsElapsed() / 1e9;
    const int due = int(elapsed / player->delay(1));
    const QString name = QStringLiteral("play-%1").arg(bound);
    report(name.toLatin1().constData(), elapsed * 1000, base,
           QStringLiteral("%1 frames shown of %2 due (%3 fps of %4), %5 decoded late (worst %6 ms)")
               .arg(shown)
               .arg(due)
               .arg(shown / elapsed, 0, 'f', 1)
               .arg(1.0 / player->delay(1), 0, 'f', 1)
               .arg(late)
               .arg(worstLate, 0, 'f', 1));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString phase = option(QStringLiteral("--phase"), QString());
    const QString file = option(QStringLiteral("--file"), QString());
    const int bound = option(QStringLiteral("--bound"), QStringLiteral("1600")).toInt();
    const double seconds = option(QStringLiteral("--seconds"), QStringLiteral("6")).toDouble();
    if (!phase.isEmpty()) {
        if (phase == "slurp")
            return phaseSlurp(file);
        if (phase == "stream")
            return phaseStream(file);
        if (phase == "composite")
            return phaseComposite(file);
        if (phase == "player")
            return phasePlayer(file, bound);
        if (phase == "still")
            return phaseStill(file, bound);
        if (phase == "frames")
            return phaseFrames(file, bound);
        if (phase == "play")
            return phasePlay(file, bound, seconds);
        return 2;
    }

    const int frames = option(QStringLiteral("--frames"), QStringLiteral("200")).toInt();
    const int width = option(QStringLiteral("--width"), QStringLiteral("1920")).toInt();
    const int height = option(QStringLiteral("--height"), QStringLiteral("1080")).toInt();
    QTemporaryDir dir;
    const QString keep = option(QStringLiteral("--write"), QString());
    const QString path = keep.isEmpty() ? dir.filePath(QStringLiteral("bench.gif")) : keep;
    QElapsedTimer t;
    t.start();
    bench::writeGif(path, frames, width, height, option(QStringLiteral("--kind"), QStringLiteral("blocks")));
    std::printf("GIF: %d frames of %dx%d, %.1f MiB, written in %.1f s\n\n", frames, width, height,
                QFileInfo(path).size() / 1048576.0, t.elapsed() / 1000.0);
    std::fflush(stdout);
    if (!keep.isEmpty())
        return 0;
    const QList<QStringList> phases{
        {"--phase", "slurp"},
        {"--phase", "stream"},
        {"--phase", "composite"},
        {"--phase", "player", "--bound", "1600"},
        {"--phase", "player", "--bound", "640"},
        {"--phase", "still", "--bound", "512"},
        {"--phase", "frames", "--bound", "640"},
        {"--phase", "frames", "--bound", "440"},
        {"--phase", "frames", "--bound", "512"},
        {"--phase", "play", "--bound", "1600", "--seconds", QString::number(seconds)},
        {"--phase", "play", "--bound", "640", "--seconds", QString::number(seconds)},
    };
    for (QStringList p : phases) {
        p << QStringLiteral("--file") << path;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), p);
        child.waitForFinished(-1);
    }
    return 0;
}
