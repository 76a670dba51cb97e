#pragma once

// The bitmaps of the shot table's rows. A row is drawn once per distinct look
// into an off-screen image cached under a text key that names every input of
// that look (the row's values, selection, edit, check-box mode, filter,
// thumbnail size, column layout, bitmap size and pixel ratio, appearance,
// interface language and the custom columns' types and options); the view
// then only copies images. One bitmap holds a row's cells ("A", or "S"
// without the pinned columns while the table overflows), a second the pinned
// columns ("F"), and hover overlays go on top.
//
// rowImages: at most 800 bitmaps and 160 MiB; overlays: at most 9.

#include "media/BoundedCache.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/widgets/CellPainters.h"

#include <QColor>
#include <QHash>
#include <QImage>

namespace model { class Shot; }

namespace shots::table {

class RowRenderer
{
public:
    using RowPart = NativeShotTableCoordinator::RowPart;
    static constexpr int rowImageLimit = 800;
    static constexpr qint64 rowImageBytes = 160ll * 1024 * 1024;
    static constexpr int overlayLimit = 8;

    explicit RowRenderer(NativeShotTableCoordinator *table);

    struct RowLook
    {
        int row = -1;
        bool selected = false;
        bool hovered = false;
        std::optional<QString> editingColumn;
        double width = 0;  // W: the larger of the view's and the table's width
        double height = 0; // the row height
        qreal dpr = 1;
        bool dark = false;
    };
    RowLook lookOf(int row, double width, qreal dpr, bool dark, const std::optional<QUuid> &selected) const;

    // The row's base colour with its tint (checked, selected, hovered or edited).
    QColor background(const RowLook &look) const;

    // The cells of a row part, from the cache or drawn now (null for an empty size).
    QImage cells(const RowLook &look, RowPart part);
    // Where the cells of a row part draw their texts (each line, chip title
    // and badge), in the row's points, as cells() draws them.
    QList<QRectF> textRects(const RowLook &look, RowPart part);
    // The hover overlay of a part, or null when none shows.
    QImage overlay(const RowLook &look, RowPart part);
    // "-" or the thumbnail overlay key, plus the hovered badge.
    QString overlayState(const RowLook &look) const;
    bool showsHover(const RowLook &look) const;

    QString rowImageKey(const RowLook &look, RowPart part) const;
    QString hoverKey(const RowLook &look, RowPart part) const;

    void clear();
    int cachedRows() const { return m_rowImages.count(); }
    qint64 cachedBytes() const { return m_rowImages.totalCost(); }
    int cachedOverlays() const { return int(m_overlays.size()); }
    int renders() const { return m_renders; }
    ThumbTiles &tiles() { return m_tiles; }

    // Renders into a transparent image of width × height points.
    static QImage render(double width, double height, qreal dpr, const std::function<void(QPainter &)> &draw);

private:
    void drawRowCells(QPainter &p, const RowLook &look, RowPart part, const model::Shot &shot);
    void drawHoverOverlay(QPainter &p, const RowLook &look, RowPart part, const model::Shot &shot);
    bool inPart(const QString &id, RowPart part) const;
    double partWidth(const RowLook &look, RowPart part) const;

    NativeShotTableCoordinator *m_table;
    media::BoundedCache<QImage> m_rowImages{rowImageLimit, rowImageBytes};
    QHash<QString, QImage> m_overlays;
    ThumbTiles m_tiles;
    int m_renders = 0;
};

} // namespace shots::table
