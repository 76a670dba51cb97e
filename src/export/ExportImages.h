#pragma once

// Reference images for the export renderers.
//
// fetchStorageKeys() brings the storage keys among the paths into the local
// image cache first, one download at a time (failures are dropped: the image
// then shows as missing). The renderers never touch the network.
//
// loadFilledImage() gives the image of a stored path already cropped to the
// frame it fills (centred, aspect kept, the overflow cut) at about the given
// pixel size (media::filledImage: at least those pixels unless the picture
// has fewer, at most half as many again per side): a thumbnail the table or
// the board already holds is used when it is large enough; otherwise the
// file is decoded at the size it is drawn (a JPEG at the smallest of its
// cheap reduced sizes that still fills the frame), so a 4000 x 3000 photo
// drawn into a 128 x 72 cell costs a few hundred kilobytes, never its full
// 48 MB.
//
// ImagePrefetcher decodes a list of images in the order a renderer draws
// them, on the media library's decoding threads, a few ahead of the one
// being drawn: decoding runs in parallel with drawing, and only a window of
// images is ever held in memory. An image drawn more than once (the same
// path at the same size) is decoded once and handed out again, the same
// bitmap each time (so a PDF embeds it once); at most a few such images are
// kept for a later use, the ones needed soonest, the others decoded again
// when their turn comes.

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace exporting {

QCoro::Task<> fetchStorageKeys(QStringList paths);

std::optional<QImage> loadFilledImage(const QString &path, const QSize &pixels);

class ImagePrefetcher
{
public:
    struct Job
    {
        QString path; // empty: no image (the renderer draws its placeholder)
        QSize pixels;
    };

    // window: how many decodes may run ahead of the one taken last; kept:
    // how many decoded images may wait for a later use of theirs.
    explicit ImagePrefetcher(QList<Job> jobs, int window = 0, int kept = 16);
    ~ImagePrefetcher();
    ImagePrefetcher(const ImagePrefetcher &) = delete;
    ImagePrefetcher &operator=(const ImagePrefetcher &) = delete;

    qsizetype size() const;
    // How many decodes the jobs need (distinct images, and those decoded
    // again because they could not be kept).
    qsizetype decodeCount() const;
    // The image of job i (none when missing or undecodable); blocks until
    // it is decoded. Each index is taken once, in increasing order.
    std::optional<QImage> take(qsizetype index);

private:
    struct State;
    void schedule(qsizetype upTo);
    std::shared_ptr<State> d;
};

} // namespace exporting
