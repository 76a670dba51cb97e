// The widths of the shot table's columns (stored per project: manual
// scales and automatic fits), their layout into the visible width (the
// content column or the automatic ones take what is left), the pinned
// columns and the horizontal offset they are drawn with, and the row height
// that follows the thumbnail column.

#include "shots/table/NativeShotTableCoordinator.h"

#include "foundation/Settings.h"
#include "shots/columns/ColumnIds.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/TableStyle.h"

#include <cmath>

namespace ids = shots::columns::columnIds;

namespace shots::table {

namespace {
// The content column's least width when it gives room to the others.
constexpr double kContentFloorWidth = 96;
} // namespace

// Built afresh for each measurement, so a fit uses the rows, titles and ratio held at that moment.
WidthInputs NativeShotTableCoordinator::widthInputs() const
{
    WidthInputs in;
    in.shots = m_shots;
    in.customColumns = m_customColumns;
    in.titles = m_arrangement.titles;
    in.ratio = m_ratio;
    return in;
}

// Forgets the measured fits only; the stored preferences stay. Whatever changes the text, titles
// or ratio behind a fit has to call this, because autoWidthFor otherwise goes on returning the old
// number.
void NativeShotTableCoordinator::invalidateAutoWidths()
{
    m_autoWidths.clear();
}

double NativeShotTableCoordinator::defaultWidthFor(const QString &key) const
{
    return defaultWidth(key, m_ratio);
}

// Measures a column once and keeps the result under its id until invalidateAutoWidths clears the
// cache.
double NativeShotTableCoordinator::autoWidthFor(const QString &id)
{
    const auto it = m_autoWidths.constFind(id);
    if (it != m_autoWidths.constEnd())
        return *it;
    const double w = autoWidth(id, widthInputs(), m_textWidths);
    m_autoWidths.insert(id, w);
    return w;
}

// A column with no stored preference counts as not manual, just like one stored as automatic.
// layoutColumns may therefore narrow or widen it.
bool NativeShotTableCoordinator::isManualWidth(const QString &id) const
{
    const auto it = m_prefs.constFind(columnId::widthKey(id));
    return it != m_prefs.constEnd() && it->mode == WidthPref::Mode::manual;
}

// A stored preference wins; without one, a few columns have fixed starting widths and the rest are
// measured. Not const, because a measurement fills the cache.
double NativeShotTableCoordinator::columnWidthFor(const QString &id)
{
    const QString key = columnId::widthKey(id);
    const auto it = m_prefs.constFind(key);
    if (it != m_prefs.constEnd()) {
        if (it->mode == WidthPref::Mode::automatic)
            return autoWidthFor(id);
        // A manual width is kept as a multiple of the default, so it follows a change of the frame
        // ratio. With a default of 200, a scale of 1.25 asks for 250 before the limits apply; a
        // missing scale counts as 1.
        return widthLimits(id, m_ratio).clamp(roundPoints(it->scale.value_or(1.0) * defaultWidthFor(key)));
    }
    if (key == columnId::lead())
        return 42;
    if (key == columnId::trail())
        return 50;
    if (key == columnId::num())
        return 48;
    if (key == columnId::content())
        return 220;
    if (key == columnId::thumb())
        return widthLimits(id, m_ratio).clamp(thumbnailColumnWidth(m_ratio));
    return autoWidthFor(id);
}

// Requests made within one turn of the event loop end in a single layout.
void NativeShotTableCoordinator::scheduleLayout()
{
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the layout runs, so that a request made during it can queue another pass.
        m_layoutScheduled = false;
        layoutColumns();
    });
}

void NativeShotTableCoordinator::layoutColumns()
{
    // The flag stops the surface calls below from starting a nested layout, and columnDidResize
    // reads it so as not to store widths set here as the user's own.
    if (!m_surface || m_applyingLayout || m_columns.isEmpty())
        return;
    m_applyingLayout = true;
    const double W = m_surface->visibleRect().width();
    // The column being dragged keeps its present width throughout; neither the narrowing nor the
    // content column's growth touches it.
    const int R = m_surface->resizingColumn();
    QList<double> targets(m_columns.size(), 0);
    double S = 0;
    int spacer = -1;
    int content = -1;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString &id = m_columns.at(i).id;
        // The spacer stays at 0 and out of the sum; it gets what is left at the end.
        if (id == columnId::spacer()) {
            spacer = i;
            continue;
        }
        if (id == columnId::content())
            content = i;
        targets[i] = i == R ? m_columns.at(i).width : columnWidthFor(id);
        S += targets[i];
    }
    // A table a little wider than the view fits by narrowing the content
    // column, down to the least width its text still reads well at, and
    // then the thumbnail column, down to lower frames (each while its width
    // is automatic): longer header titles (English), or a vertical scroll
    // bar beside a list of 16:9 frames, must not push the last columns out
    // of a window that nearly holds them. A table that would scroll
    // sideways all the same keeps both widths.
    if (S > W) {
        struct Give
        {
            int index;
            double room;
        };
        QList<Give> gives;
        if (content >= 0 && content != R && !isManualWidth(columnId::content())) {
            // The higher of the two floors holds, so the clamp to minWidth further down cannot
            // undo the narrowing.
            const double floor = std::max(kContentFloorWidth, m_columns.at(content).minWidth);
            gives.append({content, std::max(0.0, targets[content] - floor)});
        }
        const int thumb = columnIndex(columnId::thumb());
        if (thumb >= 0 && thumb != R && !isManualWidth(columnId::thumb())) {
            const double floor = std::max(thumbnailFloorWidth(m_ratio), m_columns.at(thumb).minWidth);
            gives.append({thumb, std::max(0.0, targets[thumb] - floor)});
        }
        double room = 0;
        for (const Give &g : std::as_const(gives))
            room += g.room;
        // All or nothing: the columns narrow only if together they can absorb the whole excess.
        // With W 1000, S 1060, 34 points of room in the content column and 40 in the thumbnail
        // column, the first gives 34 and the second the remaining 26.
        if (S - W <= room) {
            double over = S - W;
            for (const Give &g : std::as_const(gives)) {
                const double take = std::min(over, g.room);
                targets[g.index] -= take;
                over -= take;
            }
            // The targets now add up to the view, so neither spare width nor overflow is found
            // below.
            S = W;
        }
    }
    double E = S <= W ? W - S : 0;
    if (E > 0) {
        if (content >= 0) {
            // A content column that is manual or being dragged does not grow; the spare width then
            // goes to the spacer.
            if (!isManualWidth(columnId::content()) && content != R) {
                targets[content] += E;
                E = 0;
            }
        } else {
            // Without a content column, the visible built-in columns that are not manual share the
            // spare width equally: 90 points over three columns add 30 to each. Custom columns are
            // not in this list.
            QList<int> autos;
            for (ShotColumn c : std::as_const(m_builtins)) {
                const auto it = m_prefs.constFind(c.rawValue());
                if (it == m_prefs.constEnd() || it->mode == WidthPref::Mode::automatic) {
                    const int i = columnIndex(ids::of(c));
                    if (i >= 0)
                        autos << i;
                }
            }
            if (!autos.isEmpty()) {
                for (int i : std::as_const(autos))
                    targets[i] += E / autos.size();
                E = 0;
            }
        }
    }
    if (spacer >= 0)
        targets[spacer] = E;
    // Half a point of tolerance keeps rounding in the widths from bringing up the horizontal
    // scroll bar.
    const bool overflow = S > W + 0.5;
    if (overflow != m_overflow) {
        m_overflow = overflow;
        m_surface->redrawAllRows();
        Q_EMIT overflowChanged(overflow);
    }
    bool changed = false;
    for (int i = 0; i < m_columns.size(); ++i) {
        TableColumnInfo &c = m_columns[i];
        // The column's own bounds have the last word over the distribution above, and differences
        // of up to half a point are ignored.
        const double target = qBound(c.minWidth, targets.at(i), c.maxWidth);
        if (std::fabs(target - c.width) > 0.5) {
            c.width = target;
            changed = true;
        }
    }
    // The x positions must match the new widths before the steps below place anything by them.
    if (changed)
        recomputeColumnX();
    // The order matters: the frozen set and the overflow flag are settled before
    // syncHorizontalOffset reads them, and the row height follows the thumbnail width just set.
    updateFrozenColumns(W);
    m_surface->setHorizontalScrollerShown(m_overflow);
    updateRowHeight();
    syncHorizontalOffset();
    m_surface->layoutChanged();
    m_surface->redrawAllRows();
    repositionEditor();
    repositionUploadSpinner();
    m_applyingLayout = false;
}

// The lead and number columns are frozen in every case. The user's pinned columns join them all
// together or not at all, so that enough of the view is left to scroll.
void NativeShotTableCoordinator::updateFrozenColumns(double viewportWidth)
{
    if (!m_surface)
        return;
    QStringList pinned;
    double F = 0;
    for (const TableColumnInfo &c : std::as_const(m_columns)) {
        const bool isPinned = m_arrangement.pinned.contains(c.id);
        if (isPinned)
            pinned << c.id;
        if (isPinned || c.id == columnId::lead() || c.id == columnId::num())
            F += c.width;
    }
    QSet<QString> next{columnId::lead(), columnId::num()};
    // In a view of 1000 points the limit is 700: frozen columns of 650 in total all stay, while at
    // 720 only the lead and number columns do.
    if (pinned.isEmpty() || F <= 0.7 * viewportWidth)
        for (const QString &id : std::as_const(pinned))
            next.insert(id);
    // An unchanged set returns early, which spares the row images.
    if (next == m_frozenIds)
        return;
    m_frozenIds = next;
    Q_EMIT rowImagesInvalidated();
    m_surface->redrawAllRows();
    m_surface->redrawHeader();
}

void NativeShotTableCoordinator::syncHorizontalOffset()
{
    if (!m_surface)
        return;
    // Without overflow the offset is 0 whatever the view reports, and a negative position counts
    // as 0 too.
    const double x = m_overflow ? std::max(0.0, m_surface->visibleRect().x()) : 0.0;
    if (std::fabs(x - m_hOffset) <= 0.01)
        return;
    m_hOffset = x;
    m_surface->redrawAllRows();
    m_surface->redrawHeader();
    for (TableColumnInfo &c : m_columns) {
        if (!m_frozenIds.contains(c.id) || c.id == columnId::lead())
            continue;
        // Once scrolled, frozen columns are drawn away from their own x positions, so they can be
        // resized only at offset 0.
        c.resizable = x <= 0;
    }
    // An editor over a frozen cell has to move along with it.
    if (m_editing && m_frozenIds.contains(m_editing->second))
        layoutEditor();
}

void NativeShotTableCoordinator::updateRowHeight()
{
    if (!m_surface)
        return;
    const int thumb = columnIndex(columnId::thumb());
    double next = m_rowHeight;
    if (thumb < 0) {
        // Without a thumbnail column the rows have a fixed height.
        next = 74;
    } else {
        // The frame has 24 points of the column's width and 20 of the row's height as margins. A
        // column of 184 at 16:9 leaves a frame 160 wide and 90 high, hence a row of 110.
        const double c = m_columns.at(thumb).width;
        const double h = c - 24;
        const double w = std::max(h, 1.0);
        const double r = std::max(m_ratio, 0.1);
        const double m = w / r;
        const double H = 20 + m;
        // Rows stay between 80 and 220 points high.
        next = H >= 80 ? roundPoints(std::min(H, 220.0)) : 80;
        // When the row limit cuts the frame, its width shrinks with it. At ratio 0.5 a column of
        // 144 wants a frame 240 high; the row stops at 220, so the frame becomes 200 high and 100
        // wide.
        const double u = std::min(std::max(next - 20, 1.0), m);
        m_thumbSize = QSizeF(std::min(r * u, h), u);
    }
    if (std::fabs(next - m_rowHeight) > 0.5) {
        m_rowHeight = next;
        m_surface->layoutChanged();
    }
}

void NativeShotTableCoordinator::columnDidResize(int index, double width, bool byUser)
{
    if (!m_surface || index < 0 || index >= m_columns.size())
        return;
    TableColumnInfo &c = m_columns[index];
    c.width = qBound(c.minWidth, width, c.maxWidth);
    recomputeColumnX();
    const QString id = c.id;
    // Only a drag by the user turns into a manual preference.
    if (!m_applyingLayout && byUser && columnId::isSizable(id)) {
        const QString key = columnId::widthKey(id);
        // Stored to four decimals: 250 over a default of 200 gives 1.25. The lower bound of 1
        // keeps the division sound.
        const double scale = std::round(c.width / std::max(defaultWidthFor(key), 1.0) * 10000) / 10000;
        m_prefs.insert(key, WidthPref::manual(qBound(0.2, scale, 8.0)));
        schedulePersist();
        endEditing();
        // The rows follow the drag at once instead of waiting for the queued layout.
        if (id == columnId::thumb())
            updateRowHeight();
        scheduleLayout();
    }
    m_surface->redrawAllRows();
    m_surface->redrawHeader();
    m_surface->layoutChanged();
}

// Replaces a manual width by an automatic one. The value returned is the measured fit, while the
// column itself takes it within its bounds; a column that cannot be sized reports its present
// width, an invalid index 0.
double NativeShotTableCoordinator::sizeToFitColumn(int index)
{
    if (index < 0 || index >= m_columns.size())
        return 0;
    const QString id = m_columns.at(index).id;
    if (!columnId::isSizable(id))
        return m_columns.at(index).width;
    m_prefs.insert(columnId::widthKey(id), WidthPref::automatic());
    schedulePersist();
    const double w = autoWidthFor(id);
    TableColumnInfo &c = m_columns[index];
    c.width = qBound(c.minWidth, w, c.maxWidth);
    recomputeColumnX();
    scheduleLayout();
    return w;
}

void NativeShotTableCoordinator::schedulePersist()
{
    // Key, preferences and widths are copied now, so that a switch to another project before the
    // timer fires still saves them under the right one. Starting the timer again postpones a
    // waiting save.
    m_persistKey = m_projectKey;
    m_persistPrefs = m_prefs;
    m_persistWidths.clear();
    for (auto it = m_prefs.cbegin(); it != m_prefs.cend(); ++it)
        m_persistWidths.insert(it.key(), columnWidthFor(it.key()));
    m_persistTimer.start();
}

void NativeShotTableCoordinator::flushPersist()
{
    // Stopped first because the destructor also calls this directly; the save must not run a
    // second time.
    m_persistTimer.stop();
    if (m_persistKey.isEmpty())
        return;
    saveWidthPreferences(settingsInUse(), m_persistKey, m_persistPrefs, m_persistWidths);
}

} // namespace shots::table
