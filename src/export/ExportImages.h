#pragma once

// Reference images for the export renderers.
//
// fetchStorageKeys() brings the storage keys among the paths into the local
// image cache first, one download at a time (failures are dropped: the image
// then shows as missing). The renderers never touch the network.
//
// loadFilledImage() gives the image of a stored path already cropped to the
// frame it fills (centred, aspect kept, the overflow cut) at the given pixel
// size: the file is decoded at about that size (JPEG at a reduced scale), so
// a 4000 x 3000 photo drawn into a 128 x 72 cell costs a few hundred
// kilobytes, never its full 48 MB.
//
// ImagePrefetcher decodes a list of images in the order a renderer draws
// them, on the media library's decoding threads, a few ahead of the one
// being drawn: decoding runs in parallel with drawing, and only a window of
// images is ever held in memory.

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

    // window: how many images may be decoded ahead of the one taken last.
    explicit ImagePrefetcher(QList<Job> jobs, int window = 0);
    ~ImagePrefetcher();
    ImagePrefetcher(const ImagePrefetcher &) = delete;
    ImagePrefetcher &operator=(const ImagePrefetcher &) = delete;

    qsizetype size() const;
    // The image of job i (none when missing or undecodable); blocks until
    // it is decoded. Each index is taken once, in increasing order.
    std::optional<QImage> take(qsizetype index);

private:
    struct State;
    void schedule(qsizetype upTo);
    std::shared_ptr<State> d;
};

} // namespace exporting
