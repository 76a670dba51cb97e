#pragma once

// What one cell of the shot table looks like, drawn into a row's bitmap:
// texts with their fonts, colours, line limits and placeholders, chips for
// options, statuses and tags, the thumbnail box and its image, badges, the
// drag handle, the check mark of the check-box mode, the open-card button
// and the buttons over a hovered thumbnail.
//
// Everything draws in points with the origin at the row's top left; `dark`
// chooses the appearance of the table's colours.

#include "model/ShotStatus.h"
#include "shots/columns/ShotColumn.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/widgets/TableDrawing.h"

#include <QImage>
#include <QRectF>
#include <QStringList>

class QPainter;

namespace model {
class Shot;
struct ProjectCustomColumn;
} // namespace model

namespace shots::table {

class ThumbTiles;

struct PaintContext
{
    QPainter &p;
    bool dark;
    const NativeShotTableCoordinator &table;
    NativeShotTableCoordinator &mutableTable; // thumbnails start loading, last drawn path
    ThumbTiles &tiles;
};

void drawLeadCell(PaintContext &c, const model::Shot &shot, const QRectF &cell, bool hoverLook);
void drawNumberCell(PaintContext &c, const model::Shot &shot, const QRectF &cell);
void drawContentCell(PaintContext &c, const model::Shot &shot, const QRectF &cell);
// Filled (selected row) or resting look.
void drawTrailButton(PaintContext &c, const QRectF &cell, bool filled);
void drawCustomCell(PaintContext &c, const model::Shot &shot, const model::ProjectCustomColumn &column,
                    const QRectF &cell);
// The text of a built-in column's cell (not the status and tags chips) as
// drawBuiltinCell() draws it: text, style, line limit and rect.
struct CellTextPlan
{
    QString text;
    TextStyle style;
    int maxLines = 1;
    QRectF rect;
};
CellTextPlan builtinCellText(columns::ShotColumn column, const model::Shot &shot, const QRectF &cell, bool dark);
void drawBuiltinCell(PaintContext &c, columns::ShotColumn column, const model::Shot &shot, const QRectF &cell);
void drawThumbnailCell(PaintContext &c, const model::Shot &shot, const QRectF &cell);
void drawCountBadge(PaintContext &c, const QString &text, bool hovered, const QRectF &rect);
void drawThumbControls(PaintContext &c, const QList<NativeShotTableCoordinator::PlacedControl> &controls);
void drawOptionChip(PaintContext &c, const QString &name, const QString &colorName, const QRectF &rect);
void drawStatusChip(PaintContext &c, model::ShotStatus status, const QRectF &rect);
void drawTagChips(PaintContext &c, const QStringList &tags, const QRectF &rect);

// Where the chips of a tags cell go and what each shows (cut with "…" only
// when the cell is too narrow for it); chips on lines the cell has no room
// for are left out.
struct TagChipPlace
{
    QRectF chip;
    QRectF text;
    QString shownText;
};
QList<TagChipPlace> placeTagChips(const QStringList &tags, const QRectF &cell);

// Thumbnails cut to their rounded box, by path, box size and pixel ratio
// (at most 400 tiles and 64 MiB), so that a row draws a thumbnail as a copy.
class ThumbTiles
{
public:
    QImage tile(const QString &path, const QImage &image, const QSizeF &box, qreal dpr, qreal radius = 8);
    void clear();
    int count() const;
    qint64 bytes() const;

private:
    struct Store;
    Store *store() const;
};

} // namespace shots::table
