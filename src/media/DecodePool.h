#pragma once

// The media library's own threads for image work (decoding, thumbnails, GIF
// frames, re-encoding): a bounded pool apart from Qt's global one, so that a
// few costly files can never stall the rest of the application's background
// work, and queued work that nobody waits for any more can be dropped before
// it starts.
//
//   const auto job = [path, token] { return decodeReferenceImage(path, 512, token); };
//   auto image = co_await media::runDecoding(job, foundation::TaskPriority::UserInitiated);
//
// Jobs take a foundation::CancellationToken where they can stop early: a job
// whose token is cancelled while it waits in the queue returns at once, and
// the decoders look at it between frames or rows.

#include "foundation/Detached.h"

#include <QThreadPool>

namespace media {

// At least 2 and at most 4 threads, below the machine's core count when it
// has more than 2, so that decoding never takes every core.
QThreadPool &decodePool();
int decodePoolThreads();

template <typename F, typename T = std::invoke_result_t<F &>>
QCoro::Task<T> runDecoding(F fn, foundation::TaskPriority priority)
{
    return foundation::runDetached(std::move(fn), priority, &decodePool());
}

} // namespace media
