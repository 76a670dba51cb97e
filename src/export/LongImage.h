#pragma once

// The long storyboard image: the whole storyboard as one tall PNG, 390 pt
// wide, meant to be sent as a single picture in chat apps. A header (name,
// "type · ratio · n 个镜头"), one card per shot (reference images on the
// left, number, status and texts on the right) separated by rules, and a
// footer.
//
//   const auto png = co_await exportLongStoryboardPng(snapshot);   // none: failed
//
// The page is laid out once at 1 pixel per point and then drawn at the
// largest quarter-step scale from 1 to 3 that keeps the bitmap within
// about 100 million pixels, in tiles of at most 15,000 rows, straight into
// one RGB32 bitmap (each tile is a window on the bitmap's own rows, so no
// tile is ever copied). Reference images are decoded at the size they are
// drawn, a few cards ahead of the tile being drawn, and dropped once drawn.
// Drawing and the PNG encoding run on a worker thread; only the downloads of
// missing storage-key images run on the calling thread, one at a time.
//
// Failures give none: a page without height, a bitmap that cannot be
// allocated (or would take more memory than the machine can spare), a PNG
// that cannot be encoded.

#include "export/ExportSnapshot.h"

#include <QByteArray>
#include <QSizeF>
#include <optional>

#include <qcoro/qcorotask.h>

namespace exporting {

QCoro::Task<std::optional<QByteArray>> exportLongStoryboardPng(StoryboardSnapshot snapshot);
// Layout, drawing and encoding (any thread); images from local files only.
std::optional<QByteArray> renderLongStoryboardPng(const StoryboardSnapshot &snapshot);

namespace longimage {

inline constexpr qreal pageWidth = 390;
inline constexpr int tileRows = 15000;
inline constexpr double pixelBudget = 100000000.0;

// The image box of a frame aspect: 120 pt wide and at most 150 pt tall.
QSizeF imageBox(double aspect);
// The quarter-step scale (1 ... 3) of a page h points tall.
double scaleFor(double pageHeight);
// The page height of a snapshot, in points.
double pageHeight(const StoryboardSnapshot &snapshot);
// "%lld 秒" for a whole number, "%lf 秒" otherwise; empty when absent.
QString durationText(const std::optional<double> &seconds);
// The meta line: the set values (and the duration) trimmed, joined by " · ".
QString metaLine(const ShotSnapshot &shot);
// The tags line: "标签：" and the tags joined by "、" (empty without tags).
QString tagsLine(const ShotSnapshot &shot);

// The largest bitmap the export allocates, in bytes.
qint64 bitmapByteLimit();
void setBitmapByteLimitForTesting(qint64 bytes); // 0: the machine's own

} // namespace longimage

} // namespace exporting
