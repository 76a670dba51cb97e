#pragma once

// The storyboard PDF: A4 pages (points, top-left origin, no margins), a
// cover block (kicker, project name, rule, seven facts, the optional
// progress block, the list heading) and one card per shot with its
// reference images and texts; images that do not fit under a card follow in
// continuation cards, and a text taller than a page goes on in cards on the
// pages after it, cut between two lines. Every page has a footer
// ("Velotide · Korvana", the page number); pages after the first a running
// header (name, scope).
//
//   const auto snapshot = StoryboardSnapshot::capture(*project, shots, allRefs);
//   const WriteResult r = co_await exportStoryboardPdf(snapshot, path, options);
//
// The export first brings missing storage-key images into the local cache
// (one download at a time, on the calling thread), then lays out and draws
// the whole document on a worker thread, decoding the images at the size
// they are drawn (three times the cell) a few ahead of the page being
// drawn. The file is written beside its destination and renamed into place
// when complete: a failed export leaves an older file there untouched.
//
// Qt writes whole points into the media box: the A4 page of 595.2 x 841.8
// comes out as 595 x 842; the layout keeps the A4 measures below.

#include "export/ExportSnapshot.h"
#include "export/SaveFile.h"

#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace exporting {

struct StoryboardPdfOptions
{
    bool includeProgress = true;
    std::optional<QString> scopeTitle; // a filtered export's scope ("筛选结果")
    QDateTime exportTime;              // invalid: now
};

// Not ok when the file could not be made; its failure then says why the file
// could not be written, if that was it.
QCoro::Task<WriteResult> exportStoryboardPdf(StoryboardSnapshot snapshot, QString path, StoryboardPdfOptions options);
// The drawing alone (any thread): images come from the local files only.
// `failure`, when given, says why the file could not be written, if it could not.
bool drawStoryboardPdf(const StoryboardSnapshot &snapshot, const QString &path, const StoryboardPdfOptions &options,
                       foundation::FileWriteError *failure = nullptr);

namespace storyboardpdf {

inline constexpr qreal pageWidth = 595.2;
inline constexpr qreal pageHeight = 841.8;
inline constexpr qreal margin = 34;
inline constexpr qreal contentWidth = pageWidth - 2 * margin; // 527.2
inline constexpr qreal contentRight = pageWidth - margin;     // 561.2
inline constexpr qreal coverTop = 34;
inline constexpr qreal contentTop = 62;
inline constexpr qreal contentBottom = pageHeight - 52; // 789.8
inline constexpr qreal cardSpacing = 10;
inline constexpr int imagePixelScale = 3; // images are decoded at 3x their cell

// The reference-image cell of a frame aspect (width / height).
QSizeF thumbnailSize(double aspect);
// Height of a continuation card holding n images.
qreal referenceCardHeight(int imageCount, double aspect);
// "-" for a text that is blank after trimming, else the trimmed text.
QString dashIfBlank(const QString &text);
// "-" for none or not positive; "%lld 秒" for a whole number; else "%lf 秒".
QString durationText(const std::optional<double> &seconds);

// The texts of one shot card, exactly as drawn: the meta line (empty: none)
// and the labelled blocks ("画面" first, then the shown ones).
struct CardText
{
    QString title;
    QString metaLine;
    QList<std::pair<QString, QString>> blocks; // label, value
};
CardText cardText(const ShotSnapshot &shot);
// Height of the text column below the title line, for a column width.
qreal textColumnHeight(const CardText &text, qreal width);
// Height of a card that stacks n images (at least one cell).
qreal shotCardHeight(qreal textHeight, int imageCount, double aspect);

// One card on a page.
struct PlacedCard
{
    int shot = 0;          // index in the shot list
    qreal y = 0;
    qreal height = 0;
    int firstImage = 0;    // first of the shot's images in this card
    int imageCount = 0;    // images drawn (0: the placeholder of a shot without images)
    bool continuation = false; // a card of images that did not fit under the shot's card
    // The part of the shot's text column the card shows, [textFrom, textTo)
    // of the column's height: all of it, unless the column is taller than a
    // page. A card with textFrom > 0 goes on with the text of the card
    // before it (no image column; its title marked as continued).
    qreal textFrom = 0;
    qreal textTo = 0;
    bool continuesText() const { return textFrom > 0; }
    bool operator==(const PlacedCard &) const = default;
};

// The cards of every page, from the list's top on the first page. A card
// that does not fit below the previous one starts the next page at
// contentTop; a shot's images that do not fit under its card follow in
// continuation cards, as many per card as the page still holds. A card
// whose text would not fit even a page of its own is cut at line ends
// (textBreaks, per shot; a column without any is never cut) over as many
// cards and pages as it needs; it begins where it is when its image and
// first lines still fit there.
QList<QList<PlacedCard>> paginate(const QList<qreal> &textHeights, const QList<int> &imageCounts, qreal listTop,
                                  double aspect, const QList<QList<qreal>> &textBreaks = {});

} // namespace storyboardpdf

} // namespace exporting
