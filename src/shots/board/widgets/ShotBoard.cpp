/*
 * Shows the shots as a scrolling grid of cards, with a bar for the checked shots floating over it
 * and a bar for the focused shot above it. Changes in the controller or its model lead to a new
 * layout or a new card revision and a viewport update; painting then takes cards from a cache,
 * draws the missing ones and afterwards prepares neighbouring rows one by one. GIF covers play
 * through a single pending clock callback, which repaints their picture areas and is set again by
 * that paint. Clicks go to the controller, whose signals bring the result back to the grid, the
 * bars and the lightbox. The geometry must be current before anything is hit-tested or drawn, so
 * handlers call relayout() before followPointer().
 */
#include "shots/board/widgets/ShotBoard.h"

#include "shots/board/BoardController.h"
#include "shots/board/CardTexts.h"
#include "shots/board/ShotActions.h"
#include "shots/board/ShotListController.h"
#include "shots/board/widgets/BoardCardPainter.h"
#include "shots/board/widgets/BoardKit.h"
#include "shots/board/widgets/ShotCardPresenter.h"
#include "shots/table/RowImageLoader.h"

#include "foundation/Localization.h"
#include "media/DecodePool.h"
#include "media/FrameClock.h"
#include "media/GifFrames.h"
#include "media/ReferenceImageLoading.h"
#include "model/Shot.h"
#include "shots/columns/widgets/BatchBar.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QCursor>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using foundation::L;
using foundation::Lf;
using model::Shot;

namespace shots::board {

namespace {

// What a drawn card or frame costs in the caches that keep them (KiB, at
// least one).
int costInKiB(const QPixmap &pm)
{
    // The size is taken in device pixels and multiplied as qint64, so a large pixmap cannot
    // overflow int. A 400 by 300 pixmap of 32 bits takes 480000 bytes, which costs 468.
    return int(std::max<qint64>(1, (qint64(pm.width()) * pm.height() * pm.depth() / 8) / 1024));
}

} // namespace

// ---- grid

BoardGrid::BoardGrid(BoardController *board, QWidget *parent) : QAbstractScrollArea(parent), m_board(board)
{
    ensureBoardSymbols();
    // The limits are given in KiB, the unit costInKiB() returns; the two have to change together.
    m_cards.setMaxCost(int(cardCacheBytes / 1024));
    m_frameTiles.setMaxCost(int(frameTileBytes / 1024));
    m_coverLoader = new table::RowImageLoader(this, coverBound, coverBound);
    // Only covers of the cards around the view are loaded; the others'
    // loads are dropped (they load again when their cards are drawn).
    m_coverLoader->setWanted([this](const QString &path) { return m_nearCovers.contains(path); });
    // A cover that arrived, or whose pause after a failed load is over:
    // the cards waiting for it are drawn again (and ask again).
    connect(m_coverLoader, &table::RowImageLoader::thumbnailLoaded, this, [this] {
        viewport()->update();
        schedulePrefetch();
    });
    connect(m_coverLoader, &table::RowImageLoader::retryDue, this, [this] { viewport()->update(); });
    // A GIF cover's frames arrived: its cards start playing.
    connect(m_coverLoader, &table::RowImageLoader::gifLoaded, this, [this] { viewport()->update(); });
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    // Qt no longer clears the viewport before a paint, so paintEvent() has to fill the exposed
    // area itself, also when there are no cards.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(40);
    m_menu = std::make_unique<ui::ContextMenuController>();

    BoardShotModel *model = board->model();
    // Card keys contain the shot's address, which a later shot may get again after a deletion, so
    // the drawn cards are dropped whenever rows come, go or move. The pointer is followed after
    // the new layout because another card may now lie under it.
    auto reset = [this] {
        m_cards.clear();
        relayout();
        followPointer();
        viewport()->update();
    };
    connect(model, &QAbstractItemModel::modelReset, this, reset);
    connect(model, &QAbstractItemModel::rowsInserted, this, reset);
    connect(model, &QAbstractItemModel::rowsRemoved, this, reset);
    connect(model, &QAbstractItemModel::rowsMoved, this, reset);
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        // A higher revision changes the card's key. The old drawing is no longer found and ages
        // out of the cache, while the other cards keep theirs.
        for (int r = from.row(); r <= to.row(); ++r)
            bump(m_board->model()->shotAt(r));
        viewport()->update();
    });
    connect(board, &BoardController::cardsChanged, this, [this] {
        relayout();
        followPointer();
        viewport()->update();
    });
    connect(board, &BoardController::scrollRequested, this, [this](const QUuid &id) { scrollToShot(id); });
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, [this] {
        // Both caches hold pixmaps with the theme's colours already painted in, so a repaint alone
        // would show the old appearance.
        m_cards.clear();
        m_frameTiles.clear();
        viewport()->update();
    });
    m_scroll = new QVariantAnimation(this);
    m_scroll->setDuration(280);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { verticalScrollBar()->setValue(v.toInt()); });
    // The first layout has to exist before the first paint or hit test, since both divide by
    // values it sets.
    relayout();
}

// The pending clock callback uses this grid, so it is withdrawn before the grid goes.
BoardGrid::~BoardGrid()
{
    cancelGifFrame();
}

void BoardGrid::bump(const Shot *shot)
{
    if (shot)
        ++m_revision[shot];
}

// Works out columns, card size and scroll range from the viewport's width and the number of shots.
// One spacing is added to the available width because n columns have only n - 1 gaps. If minColumn
// were 200 and spacing 10, a width of 650 would give floor(660 / 210) = 3 columns with slots of
// (650 - 20) / 3 = 210. At least one column remains however narrow the view is, which keeps the
// divisions by the column count valid.
void BoardGrid::relayout()
{
    Geometry g;
    const double available = std::max(0.0, double(viewport()->width()) - 2 * padSide);
    g.columns = std::max(1, int(std::floor((available + spacing) / (minColumn + spacing))));
    g.slot = std::max(0.0, (available - spacing * (g.columns - 1)) / g.columns);
    // In a view narrower than minColumn the lower bound falls to the slot's width, so the card
    // shrinks with it instead of sticking out. A slot wider than maxColumn leaves spare room,
    // which cardRect() splits evenly on both sides.
    g.card = std::clamp(g.slot, std::min(minColumn, g.slot), maxColumn);
    BoardCardLook look;
    look.fields = m_board->fields();
    look.aspectRatio = m_board->aspectRatio();
    g.cardHeight = BoardCardPainter::cardHeight(g.card, look);
    const int n = m_board->model()->rowCount();
    // Rounds up, so a partly filled row counts: 7 shots in 3 columns give 9 / 3 = 3 rows, and no
    // shots give 2 / 3 = 0 rows.
    const int rows = (n + g.columns - 1) / g.columns;
    g.contentHeight = padTop + padBottom + rows * g.cardHeight + std::max(0, rows - 1) * spacing;
    // Drawn cards show the chosen fields: a new choice draws them anew, also
    // when it keeps their height (the status or duration capsule, a second
    // field of a value row).
    if (g.card != m_geometry.card || g.cardHeight != m_geometry.cardHeight || look.fields != m_cardFields)
        m_cards.clear();
    m_cardFields = look.fields;
    m_geometry = g;
    verticalScrollBar()->setPageStep(viewport()->height());
    // The height is rounded up so that a fraction of a pixel at the end can still be scrolled into
    // view. Content shorter than the viewport gives the range 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(g.contentHeight)) - viewport()->height()));
}

// The rectangle is in content coordinates; callers subtract the scroll bar's value to get viewport
// coordinates. With 3 columns, index 7 is in row 2, column 1, both counted from 0. The index is
// not checked against the number of shots.
QRectF BoardGrid::cardRect(int index) const
{
    const Geometry &g = m_geometry;
    const int row = index / g.columns;
    const int col = index % g.columns;
    const double slotX = padSide + col * (g.slot + spacing);
    const double x = slotX + (g.slot - g.card) / 2;
    const double y = padTop + row * (g.cardHeight + spacing);
    return QRectF(x, y, g.card, g.cardHeight);
}

// Takes a viewport position and returns the card there, or -1. The division finds the cell, and
// cardRect() then rules out the gaps between cards and the spare room beside a card that is
// narrower than its slot.
int BoardGrid::indexAt(const QPointF &pos) const
{
    const QPointF p(pos.x(), pos.y() + verticalScrollBar()->value());
    const Geometry &g = m_geometry;
    // Conversion to int cuts towards zero, so a point slightly above the first row would otherwise
    // come out as row 0.
    if (p.y() < padTop)
        return -1;
    const int row = int((p.y() - padTop) / (g.cardHeight + spacing));
    const int col = int((p.x() - padSide) / (g.slot + spacing));
    if (col < 0 || col >= g.columns || row < 0)
        return -1;
    const int index = row * g.columns + col;
    if (index >= m_board->model()->rowCount())
        return -1;
    return cardRect(index).contains(p) ? index : -1;
}

// Brings the card to the middle of the view as far as the scroll range allows. A shot that is not
// in the model leaves the view where it is.
void BoardGrid::scrollToShot(const QUuid &id, bool animated)
{
    const int index = m_board->model()->rowOfId(id);
    if (index < 0)
        return;
    const QRectF r = cardRect(index);
    // A card centred at 1000 in a viewport 600 high gives 700. Near the top or bottom the clamp
    // wins and the card stays off centre.
    const int target = std::clamp(int(std::round(r.center().y() - viewport()->height() / 2.0)), 0,
                                  verticalScrollBar()->maximum());
    // A running animation would keep setting the scroll bar and undo a direct jump, so it is
    // stopped in both cases.
    m_scroll->stop();
    if (!animated) {
        verticalScrollBar()->setValue(target);
        return;
    }
    m_scroll->setStartValue(verticalScrollBar()->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

// The same look feeds the drawing, the cache key and the hit test of the comment bubble. A state
// that changes the card but is left out here would be missing from all three.
BoardCardLook BoardGrid::lookFor(const Shot *shot, int index) const
{
    BoardCardLook look;
    look.fields = m_board->fields();
    look.aspectRatio = m_board->aspectRatio();
    look.selected = m_board->isSelectedShot(shot);
    look.focused = m_board->highlightedFocusId() == shot->remoteId();
    look.manageMode = m_board->manageMode();
    look.checked = m_board->isChecked(shot);
    look.hovered = m_hovered == index;
    look.commentCount = m_board->commentCount(shot);
    return look;
}

// Reads the shared cache without starting a load; a cover that is not there gives a null image.
QImage BoardGrid::coverFor(const QString &path) const
{
    return media::refImageCache().object(m_coverLoader->stillKeyOf(path)).value_or(QImage());
}

int BoardGrid::pendingCovers() const
{
    return m_coverLoader->pendingLoads();
}

// Returns the still card from the cache or draws it. A card first drawn without its cover is kept
// with waitsForCover set, and later calls ask the loader again until the cover is there. Asking is
// also what starts the load, so a card that has not been requested here has not asked for its
// still cover.
QPixmap BoardGrid::cardPixmap(Shot *shot, int index)
{
    const QString key = cardKey(shot, index);
    DrawnCard *hit = m_cards.object(key);
    if (hit && !hit->waitsForCover)
        return hit->pixmap;
    // The loader answers from the shared cache, or starts a load unless one
    // runs or a failed one waits for its pause to end.
    const QString path = shot->coverImagePath().value_or(QString());
    const std::optional<QImage> cover = path.isEmpty() ? std::nullopt : m_coverLoader->thumbnail(path);
    // The cover is still missing, so the earlier drawing is as good as a new one and is shown
    // again.
    if (hit && !cover)
        return hit->pixmap;
    const QImage coverImage = cover.value_or(QImage());
    const QPixmap pm = renderCard(shot, index, &coverImage, !path.isEmpty() && m_coverLoader->isLoading(path));
    // The cache owns the inserted object, and insert() deletes the entry it replaces, so hit must
    // not be used after this. The cache may also drop the new entry at once if it is too large,
    // which is why the local pixmap is returned and not the cached one.
    m_cards.insert(key, new DrawnCard{pm, !path.isEmpty() && !cover}, costInKiB(pm));
    return pm;
}

// Draws a card with room for its shadow. A null cover pointer asks for the card with a clear
// picture area, for a playing cover; a pointer to a null image asks for the whole card with no
// cover yet.
QPixmap BoardGrid::renderCard(Shot *shot, int index, const QImage *cover, bool coverLoading) const
{
    const BoardCardLook look = lookFor(shot, index);
    const double dpr = devicePixelRatioF();
    const double m = BoardCardPainter::shadowMargin;
    // Margins are added before scaling, then the size is rounded up so that no edge is cut off. A
    // card 300 wide at a ratio of 1.5 needs (300 + 44) * 1.5 = 516 device pixels.
    QPixmap pm(QSize(int(std::ceil((m_geometry.card + 2 * m) * dpr)), int(std::ceil((m_geometry.cardHeight + 2 * m) * dpr))));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The painter draws the card with its corner at the origin, so the origin is moved inwards to
    // leave the shadow its room.
    p.translate(m, m);
    if (cover)
        BoardCardPainter::paint(p, *shot, m_geometry.card, look, *cover, coverLoading);
    else
        BoardCardPainter::paintAroundCover(p, *shot, m_geometry.card, look);
    return pm;
}

// Gives the frames of a cover that can play now, or null for a shot without a cover, another kind
// of file, frames not loaded yet or a single frame. With load false it only looks in the cache;
// needsDrawing() and prefetchOne() use that, so cards out of view do not start loading a GIF's
// frames.
std::shared_ptr<const media::GifFrames> BoardGrid::playingFrames(const Shot *shot, bool load)
{
    const std::optional<QString> path = shot->coverImagePath();
    if (!path || !media::isGIFPath(*path))
        return nullptr;
    // From the shared cache, or (when drawing) a load starts; the still
    // card shows the first frame meanwhile. A GIF of one frame stays a still.
    std::shared_ptr<const media::GifFrames> frames;
    if (load)
        frames = m_coverLoader->gifFrames(*path);
    else if (auto hit = media::gifFramesCache().object(m_coverLoader->gifKeyOf(*path)))
        frames = *hit;
    return frames && frames->images.size() > 1 ? frames : nullptr;
}

QPixmap BoardGrid::clearCardPixmap(Shot *shot, int index)
{
    // The suffix keeps this drawing beside the still card of the same look in one cache.
    // needsDrawing() builds the same key and must be changed with it.
    const QString key = cardKey(shot, index) + QStringLiteral("|clear");
    if (const DrawnCard *hit = m_cards.object(key))
        return hit->pixmap;
    const QPixmap pm = renderCard(shot, index, nullptr, false);
    m_cards.insert(key, new DrawnCard{pm, false}, costInKiB(pm));
    return pm;
}

// Returns one GIF frame cut to the picture area. The key holds the path and not the shot, so shots
// with the same cover share their tiles, and a loop that has run once can be replayed without
// scaling the frames again while the tiles stay cached.
QPixmap BoardGrid::frameTile(const QString &path, int frame, const QImage &image)
{
    const double dpr = devicePixelRatioF();
    BoardCardLook look;
    look.fields = m_board->fields();
    look.aspectRatio = m_board->aspectRatio();
    const QString key = QStringLiteral("%1#%2|%3|%4|%5|%6")
                            .arg(path)
                            .arg(frame)
                            .arg(m_geometry.card)
                            .arg(look.aspectRatio)
                            .arg(dpr)
                            .arg(ui::Theme::card().rgba());
    if (const QPixmap *hit = m_frameTiles.object(key))
        return *hit;
    const QRectF img = BoardCardPainter::imageRect(m_geometry.card, look.aspectRatio);
    QPixmap tile(QSize(int(std::ceil(img.width() * dpr)), int(std::ceil(img.height() * dpr))));
    tile.setDevicePixelRatio(dpr);
    tile.fill(Qt::transparent);
    {
        // The inner block ends the painter before the tile is copied into the cache.
        QPainter p(&tile);
        BoardCardPainter::paintCoverFrame(p, m_geometry.card, look, image);
    }
    m_frameTiles.insert(key, new QPixmap(tile), costInKiB(tile));
    return tile;
}

// Draws the card with the current frame of its cover, or returns false so that the caller draws
// the still card. nextDeadline is shared by the cards of one paint and ends up as the earliest
// moment at which one of them needs a new frame.
bool BoardGrid::paintPlaying(QPainter &p, Shot *shot, int index, const QPointF &at, double now, double *nextDeadline)
{
    const std::shared_ptr<const media::GifFrames> frames = playingFrames(shot, true);
    if (!frames)
        return false;
    const QString path = *shot->coverImagePath();
    // operator[] makes a slot for a shot seen for the first time; a startMs of 0 counts as not
    // started. paintEvent() removes the slots of cards it did not play.
    GifSlot &slot = m_gifs[shot];
    if (slot.path != path || slot.startMs == 0) {
        // A card that came into view, or a new cover: from the first frame.
        slot = GifSlot{};
        slot.path = path;
        slot.startMs = now;
    }
    // The time since the start wraps at the GIF's duration, so it loops. Started at 1000 ms and
    // drawn at 8500 ms, a GIF of 3 s is at 7.5 mod 3 = 1.5 s.
    const double t = std::fmod((now - slot.startMs) / 1000.0, frames->duration);
    // The deadline is the end of this frame, at least 1 ms ahead so that the clock is not asked
    // for a moment already past. At 1.5 s in a frame that ends at 1.6 s, it is 100 ms from now.
    slot.frame = frames->imageAt(t);
    *nextDeadline = std::min(*nextDeadline, now + std::max(1.0, (frames->endOf(slot.frame) - t) * 1000.0));
    // The frame under the card drawn around it, put together when the
    // frame or the card's look changes: a new frame draws no card.
    const QString key = cardKey(shot, index);
    if (slot.shown.isNull() || slot.shownFrame != slot.frame || slot.shownKey != key) {
        const QPixmap around = clearCardPixmap(shot, index);
        // The pixmap is allocated again only when the size differs; otherwise its memory is reused
        // from frame to frame.
        if (slot.shown.size() != around.size())
            slot.shown = QPixmap(around.size());
        // The ratio comes before the painter opens, as it decides how the coordinates below map to
        // pixels.
        slot.shown.setDevicePixelRatio(around.devicePixelRatio());
        slot.shown.fill(Qt::transparent);
        QPainter c(&slot.shown);
        const double m = BoardCardPainter::shadowMargin;
        if (shot->status() == model::ShotStatus::cancelled)
            c.setOpacity(0.5); // as the rest of the card
        // The tile starts at the card's corner, which lies one shadow margin inside the pixmap. It
        // goes below the card, whose clear area lets it show through.
        c.drawPixmap(QPointF(m, m), frameTile(path, slot.frame, frames->images.at(slot.frame)));
        c.setOpacity(1);
        c.drawPixmap(QPointF(0, 0), around);
        // Recorded after the drawing, so that the next paint with the same frame and key, such as
        // one caused by another card, just copies the pixmap.
        slot.shownFrame = slot.frame;
        slot.shownKey = key;
    }
    p.drawPixmap(at, slot.shown);
    return true;
}

// Returns -1 when the index has no shot or its card is not playing.
int BoardGrid::coverFrameOf(int index) const
{
    const Shot *shot = m_board->model()->shotAt(index);
    const auto it = shot ? m_gifs.constFind(shot) : m_gifs.constEnd();
    return it == m_gifs.constEnd() ? -1 : it->frame;
}

// Keeps a single callback for the whole grid, set to the earliest deadline asked for. The callback
// repaints the picture areas, that paint works out the next deadline and calls this again, and so
// the animation goes on until no card plays or the grid is hidden.
void BoardGrid::scheduleGifFrame(double deadline)
{
    media::FrameClock &clock = media::FrameClock::instance();
    // A pending callback is kept if it comes earlier or at most half a millisecond later. With one
    // pending at 100, a request for 99.6 keeps it and a request for 99 replaces it.
    if (m_gifClockId && deadline >= m_gifDeadline - 0.5)
        return;
    cancelGifFrame();
    m_gifDeadline = deadline;
    m_gifClockId = clock.schedule(deadline, this, [this] {
        // The id is cleared first because this callback is spent. If it stayed set, the check
        // above would take it for a pending one with an early deadline and the playback would
        // stop.
        m_gifClockId = 0;
        // Shown again (the window restored), the cards play on (showEvent()).
        if (!isVisible() || (window() && window()->isMinimized()))
            return;
        // Only the picture areas of the cards playing a cover are drawn again.
        const int n = m_board->model()->rowCount();
        const QRectF image = BoardCardPainter::imageRect(m_geometry.card, m_board->aspectRatio());
        const double top = verticalScrollBar()->value();
        // The rows are those of the last paint and may reach past the last shot, hence the check
        // of each index against the count.
        for (int row = m_paintedRows.first; row <= m_paintedRows.second; ++row) {
            for (int col = 0; col < m_geometry.columns; ++col) {
                const int index = row * m_geometry.columns + col;
                if (index >= n)
                    break;
                // The area is moved from card to content to viewport coordinates, then rounded
                // outwards so that pixels covered in part are redrawn too.
                if (m_gifs.contains(m_board->model()->shotAt(index)))
                    viewport()->update(image.translated(cardRect(index).topLeft()).translated(0, -top).toAlignedRect());
            }
        }
    });
}

void BoardGrid::cancelGifFrame()
{
    if (m_gifClockId)
        media::FrameClock::instance().cancel(m_gifClockId);
    // With the id at 0 a second call does nothing, so callers need not know whether a callback is
    // pending.
    m_gifClockId = 0;
}

void BoardGrid::hideEvent(QHideEvent *event)
{
    // Also when the window is minimised (a spontaneous hide).
    cancelGifFrame();
    QAbstractScrollArea::hideEvent(event);
}

void BoardGrid::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // A restored window may only show what was drawn before: the playing
    // cards are drawn again, and so ask for their next frames.
    if (!m_gifs.isEmpty())
        viewport()->update();
}

// Tells prefetchOne() whether drawing this card would gain anything. A card still waiting for its
// cover answers no: otherwise the prefetch would pick the same card again on each turn of the
// event loop until the cover arrived.
bool BoardGrid::needsDrawing(const Shot *shot, int index)
{
    // A card playing its cover is drawn around it.
    if (playingFrames(shot, false))
        return !m_cards.contains(cardKey(shot, index) + QStringLiteral("|clear"));
    const DrawnCard *hit = m_cards.object(cardKey(shot, index));
    if (!hit)
        return true;
    // Drawn without its cover, which has arrived since.
    return hit->waitsForCover && m_coverLoader->isThumbnailCached(shot->coverImagePath());
}

// The key holds what can change a drawing while the cache is kept; the fields, the card's height,
// the colours and the language clear the cache instead. A new input of the drawing needs one or
// the other, or old cards stay on screen. A selected and hovered card has the flags 10001:
// selected, focused, manage mode, checked, hovered.
QString BoardGrid::cardKey(const Shot *shot, int index) const
{
    const BoardCardLook look = lookFor(shot, index);
    const double dpr = devicePixelRatioF();
    return QStringLiteral("%1|%2|%3|%4%5%6%7%8|%9|%10")
                            .arg(quintptr(shot))
                            .arg(m_revision.value(shot))
                            .arg(m_geometry.card)
                            .arg(int(look.selected))
                            .arg(int(look.focused))
                            .arg(int(look.manageMode))
                            .arg(int(look.checked))
                            .arg(int(look.hovered))
                            .arg(look.commentCount)
                            .arg(dpr);
}

// Fills the background, draws the cards in view, then sets up what follows from it: the next GIF
// frame and the prefetch of nearby rows. The near covers are collected before the drawing because
// the loader consults that set for the loads the drawing starts.
void BoardGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), ui::Theme::background());
    const int n = m_board->model()->rowCount();
    if (n == 0) {
        m_lastPainted = 0;
        m_gifs.clear();
        Q_EMIT cardsPainted();
        return;
    }
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    const Geometry &g = m_geometry;
    const double rowStep = g.cardHeight + spacing;
    // The shadow margin widens the range on both ends, so a card just outside the view still casts
    // its shadow into it. With a padTop of 20, a row step of 300 and the view scrolled to 700,
    // (700 - 20 - 22) / 300 = 2.19 makes row 2 the first.
    const int firstRow = std::max(0, int((top - padTop - BoardCardPainter::shadowMargin) / rowStep));
    const int lastRow = int((bottom - padTop + BoardCardPainter::shadowMargin) / rowStep);
    const double m = BoardCardPainter::shadowMargin;
    // The covers of the cards drawn now and of the rows prefetched around
    // them (prefetchOne()).
    m_nearCovers.clear();
    // Runs from one row above the painted ones to two rows below, the same rows prefetchOne()
    // draws. A smaller range would let the loader drop covers that the prefetch has just asked
    // for.
    for (int index = std::max(0, firstRow - 1) * g.columns; index < std::min(n, (lastRow + 3) * g.columns); ++index) {
        if (const Shot *shot = m_board->model()->shotAt(index)) {
            if (const std::optional<QString> cover = shot->coverImagePath(); cover && !cover->isEmpty())
                m_nearCovers.insert(*cover);
        }
    }
    // One time for the whole paint keeps GIFs that start together in step.
    const double now = media::FrameClock::instance().now();
    // Stays infinite when no card plays, and then no callback is set.
    double nextDeadline = std::numeric_limits<double>::infinity();
    QSet<const Shot *> playing;
    int painted = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < g.columns; ++col) {
            const int index = row * g.columns + col;
            if (index >= n)
                break;
            Shot *shot = m_board->model()->shotAt(index);
            const QRectF r = cardRect(index).translated(0, -top);
            const QPointF at(r.left() - m, r.top() - m);
            if (paintPlaying(p, shot, index, at, now, &nextDeadline))
                playing.insert(shot);
            else
                p.drawPixmap(at, cardPixmap(shot, index));
            ++painted;
        }
    }
    // A card out of view forgets its animation (every card in view was
    // drawn, whatever part of the viewport this paint covers).
    for (auto it = m_gifs.begin(); it != m_gifs.end();) {
        if (!playing.contains(it.key()))
            it = m_gifs.erase(it);
        else
            ++it;
    }
    if (std::isfinite(nextDeadline))
        scheduleGifFrame(nextDeadline);
    m_lastPainted = painted;
    // Read by prefetchOne() and by the GIF callback, which both work from the rows last painted
    // and not from the current scroll position.
    m_paintedRows = {firstRow, lastRow};
    schedulePrefetch();
    Q_EMIT cardsPainted();
}

// Several requests before the timer fires make one prefetch. The zero timeout lets the current
// event finish first, and with this as context the call is dropped if the grid is destroyed.
void BoardGrid::schedulePrefetch()
{
    if (m_prefetchScheduled)
        return;
    m_prefetchScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the drawing, because prefetchOne() schedules the next turn through the
        // same flag.
        m_prefetchScheduled = false;
        prefetchOne();
    });
}

// Draws one card of the row just below or just above the visible ones while
// the board is idle, so that scrolling mostly shows drawn cards.
void BoardGrid::prefetchOne()
{
    if (!m_board || !isVisible())
        return;
    const int n = m_board->model()->rowCount();
    const int columns = std::max(1, m_geometry.columns);
    // The nearest row below comes first, then the one above, then the second below. The search
    // starts over on each turn, so a scroll in between moves the work to the new neighbours.
    for (int row : {m_paintedRows.second + 1, m_paintedRows.first - 1, m_paintedRows.second + 2}) {
        if (row < 0)
            continue;
        for (int col = 0; col < columns; ++col) {
            const int index = row * columns + col;
            if (index >= n)
                break;
            Shot *shot = m_board->model()->shotAt(index);
            if (!shot || !needsDrawing(shot, index))
                continue;
            // The choice matches the one in needsDrawing(), so the drawing made is the one found
            // missing. If a still card is drawn without its cover, the cover's arrival schedules
            // another prefetch.
            if (playingFrames(shot, false))
                clearCardPixmap(shot, index);
            else
                cardPixmap(shot, index);
            schedulePrefetch(); // one card per turn of the event loop
            return;
        }
    }
}

void BoardGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The new layout comes before the pointer check, which finds the card by the new geometry.
    relayout();
    followPointer();
}

void BoardGrid::scrollContentsBy(int, int)
{
    // The viewport is repainted as a whole instead of having its pixels shifted, so the distances
    // passed in are not needed; the cached cards keep this cheap.
    followPointer();
    viewport()->update();
}

void BoardGrid::changeEvent(QEvent *event)
{
    // The drawn cards hold the texts of the language they were drawn in.
    if (event->type() == QEvent::LanguageChange) {
        m_cards.clear();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

// The early return saves a repaint for mouse moves within one card. The hovered state is part of
// the card key, so a change draws the card left and the card entered under other keys.
void BoardGrid::setHovered(std::optional<int> index)
{
    if (m_hovered == index)
        return;
    m_hovered = index;
    viewport()->update();
}

void BoardGrid::mouseMoveEvent(QMouseEvent *event)
{
    // The position is remembered because followPointer() needs it again when the cards move
    // without a mouse event.
    m_pointer = event->position();
    followPointer();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void BoardGrid::leaveEvent(QEvent *event)
{
    m_pointer.reset();
    setHovered(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

void BoardGrid::followPointer()
{
    // The ring marks the card under the resting pointer, also when the
    // cards moved under it (scrolled; shots inserted, deleted or moved by
    // another member; the board resized).
    const int i = m_pointer ? indexAt(*m_pointer) : -1;
    setHovered(i >= 0 ? std::optional<int>(i) : std::nullopt);
}

bool BoardGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Tooltip positions here are relative to the viewport, as indexAt() expects. The bubble's
        // rectangle is relative to the card and is moved by the card's corner before the test.
        const int i = indexAt(help->pos());
        if (i >= 0) {
            Shot *shot = m_board->model()->shotAt(i);
            const QRectF card = cardRect(i).translated(0, -verticalScrollBar()->value());
            const QRectF bubble = BoardCardPainter::bubbleRect(*shot, card.width(), lookFor(shot, i))
                                      .translated(card.topLeft());
            if (bubble.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), BoardCardPainter::bubbleTooltip(m_board->commentCount(shot)),
                                   viewport());
                return true;
            }
        }
        // Elsewhere on the board a tooltip still showing from a bubble is taken away.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::Leave) {
        // The pointer left the cards' area, also for the scroll bar beside
        // it (still inside the board, which hears of no leave then).
        m_pointer.reset();
        setHovered(std::nullopt);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Decides by button, then mode, then place. The right button opens the menu in manage mode too; a
// left press there checks the card wherever it is hit. Outside manage mode the bubble opens the
// comments, the rest of the picture opens the images, and the text area does nothing.
void BoardGrid::mousePressEvent(QMouseEvent *event)
{
    const int i = indexAt(event->position());
    if (i < 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    Shot *shot = m_board->model()->shotAt(i);
    const QRectF card = cardRect(i).translated(0, -verticalScrollBar()->value());
    const QPointF local = event->position() - card.topLeft();
    if (event->button() == Qt::RightButton) {
        const QList<MenuRow> rows = m_board->menuEntries(shot);
        // No menu opens when the controller has no rows for this shot.
        if (!rows.isEmpty()) {
            m_menu->show(toMenuEntries(rows), QCursor::pos());
            // The menu goes with its shot (deleted by another member while
            // it is open): its rows would open a card, the comments or the
            // card image of a shot that is gone.
            disconnect(m_menuShotGone);
            // The connection for the previous menu's shot was dropped just before, so that shot's
            // deletion cannot close this menu. The handler disconnects itself first and so acts
            // once.
            m_menuShotGone = whenShotGone(shot, this, [this] {
                disconnect(m_menuShotGone);
                m_menu->closeAll();
            });
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_board->manageMode()) {
        m_board->toggleSelection(shot);
        return;
    }
    const BoardCardLook look = lookFor(shot, i);
    // The bubble is tested before the picture, since it is one of the capsules on the cover and a
    // press on it would match both.
    if (BoardCardPainter::bubbleRect(*shot, card.width(), look).contains(local)) {
        m_board->openComments(shot);
        return;
    }
    if (BoardCardPainter::imageRect(card.width(), look.aspectRatio).contains(local))
        m_board->openImages(shot);
}

void BoardGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second of two quick clicks on a card arrives as a double click,
    // without a press of its own: in manage mode it checks or unchecks the
    // card as every click does.
    if (event->button() == Qt::LeftButton && m_board && m_board->manageMode()) {
        mousePressEvent(event);
        return;
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

// ---- selection bar

BoardSelectionBar::BoardSelectionBar(BoardController *board, QWidget *parent) : QWidget(parent), m_board(board)
{
    auto *row = new QHBoxLayout(this);
    // The widget is larger than the visible bar by the shadow's margins, because paintEvent() can
    // only draw the shadow inside the widget. placeBar() allows for the same margins.
    const QMargins shadow = columns::ShotBatchBar::shadowMargins();
    row->setContentsMargins(shadow.left() + 14, shadow.top() + 9, shadow.right() + 14, shadow.bottom() + 9);
    row->setSpacing(10);
    m_count = new QLabel(this);
    m_count->setFont(boardFont(13, QFont::Medium));
    row->addWidget(m_count);
    auto *divider = new QWidget(this);
    divider->setFixedSize(1, 16);
    // An empty widget that reserves the place in the layout; paintEvent() looks it up by this name
    // and paints the line at its geometry.
    divider->setObjectName(QStringLiteral("divider"));
    row->addWidget(divider);
    // The buttons can outlive the controller for a moment while the board is destroyed, so their
    // handlers check a guarded pointer.
    QPointer<BoardController> b(board);
    auto *chip = new ui::StatusChipButton(board->commonStatus(), ui::StatusChip::Size::sm, false,
                                             [b](model::ShotStatus s) {
                                                 if (b)
                                                     b->batchSetStatus(s);
                                             },
                                             this);
    m_chip = chip;
    row->addWidget(chip);
    auto *del = new columns::BatchBarButton(QStringLiteral("trash"), QString(), true, this);
    connect(del, &QAbstractButton::clicked, this, [b] {
        if (b)
            b->batchDelete();
    });
    m_delete = del;
    row->addWidget(del);
    auto *done = new columns::BatchBarButton(QStringLiteral("checkmark"), QString(), false, this);
    connect(done, &QAbstractButton::clicked, this, [b] {
        if (b)
            b->done();
    });
    m_done = done;
    row->addWidget(done);
    connect(board, &BoardController::selectionChanged, this, &BoardSelectionBar::refresh);
    connect(board, &BoardController::cardsChanged, this, &BoardSelectionBar::refresh);
    // Another member's status of a checked shot, or its deletion, changes the common status.
    connect(board, &BoardController::shotsChanged, this, &BoardSelectionBar::refresh);
    // The count is drawn on the accent: its colour goes with the bar's.
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, &BoardSelectionBar::refresh);
    // Sets the titles of the buttons, which were made with empty ones, and ends in refresh(), so
    // the bar is complete after construction.
    retranslate();
}

void BoardSelectionBar::retranslate()
{
    m_chip->setToolTip(L("批量设状态"));
    static_cast<columns::BatchBarButton *>(m_delete)->setTitle(L("删除"));
    static_cast<columns::BatchBarButton *>(m_done)->setTitle(L("完成"));
    // The chip words its status (or the mixed state) when it is drawn.
    m_chip->updateGeometry();
    m_chip->update();
    refresh();
}

void BoardSelectionBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

QString BoardSelectionBar::countText() const
{
    return m_count->text();
}

// Takes the count and the common status from the controller again, whichever signal called it, so
// it can be called in any order and repeatedly.
void BoardSelectionBar::refresh()
{
    if (!m_board)
        return;
    m_count->setText(m_board->countText());
    QPalette pal = m_count->palette();
    pal.setColor(QPalette::WindowText, ui::Theme::onAccent());
    m_count->setPalette(pal);
    static_cast<ui::StatusChipButton *>(m_chip)->setStatus(m_board->commonStatus());
    // The size follows the new texts but the top-left corner stays, so the bar is off centre until
    // ShotBoard::placeBar() moves it.
    adjustSize();
    update();
}

void BoardSelectionBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Taking the margins off again gives the visible bar; the shadow falls into the strip around
    // it.
    const QRectF bar = QRectF(rect()).marginsRemoved(QMarginsF(columns::ShotBatchBar::shadowMargins()));
    ui::Paint::softShadow(&p, bar, 12, QColor(0, 0, 0, 64), 12, QPointF(0, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(ui::Theme::accent());
    p.drawPath(ui::Paint::roundedRect(bar, 12));
    if (QWidget *divider = findChild<QWidget *>(QStringLiteral("divider"))) {
        QColor c = ui::Theme::onAccent();
        c.setAlphaF(0.25);
        p.fillRect(divider->geometry(), c);
    }
}

// ---- focus bar

BoardFocusBar::BoardFocusBar(BoardController *board, QWidget *parent) : QWidget(parent), m_board(board)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 9, 20, 10);
    row->setSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    auto *caption = new QLabel(this);
    ui::styleLabel(caption, boardFont(11, QFont::Medium), ui::Palette::muted);
    m_caption = caption;
    m_title = new QLabel(this);
    ui::styleLabel(m_title, boardFont(13, QFont::Medium), ui::Palette::ink);
    column->addWidget(caption);
    column->addWidget(m_title);
    row->addLayout(column);
    row->addStretch(1);
    auto *back = new ui::GhostButton(this);
    back->setCapsule(true);
    auto *label = new QWidget(back);
    auto *l = new QHBoxLayout(label);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(5);
    m_returnIcon = new QLabel(label);
    auto *returnText = new QLabel(label);
    m_returnText = returnText;
    ui::styleLabel(returnText, boardFont(12, QFont::Medium), ui::Palette::secondary);
    l->addWidget(m_returnIcon);
    l->addWidget(returnText);
    back->setLabelWidget(label);
    back->setPadding(QMargins(11, 5, 11, 5));
    // Guarded for the same reason as in the selection bar: the button is a child widget and can
    // outlast the controller.
    QPointer<BoardController> b(board);
    connect(back, &QAbstractButton::clicked, this, [b] {
        if (b)
            b->returnToSchedule();
    });
    m_return = back;
    row->addWidget(back);
    // The labels follow the appearance by themselves; the bar and its icon
    // are drawn again.
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, [this] {
        paintReturnIcon();
        update();
    });
    // The icon and the texts are filled in by the functions that later renew them, so the first
    // state and the updated one come from the same code.
    paintReturnIcon();
    retranslate();
}

void BoardFocusBar::retranslate()
{
    m_caption->setText(L("拍摄计划定位"));
    m_returnText->setText(L("返回拍摄计划"));
    refresh();
}

void BoardFocusBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void BoardFocusBar::paintReturnIcon()
{
    // The colour and the pixel ratio are fixed in the pixmap, so the icon is made anew when the
    // appearance changes.
    m_returnIcon->setPixmap(
        ui::symbolPixmap(QStringLiteral("arrow.left"), 11, ui::Theme::secondary(), devicePixelRatioF()));
}

QString BoardFocusBar::titleText() const
{
    return m_title->text();
}

// The bar shows and hides itself: without a focused shot it is hidden and the layout gives its
// height to the grid. The last title stays in the label meanwhile and is replaced before it
// matters again.
void BoardFocusBar::refresh()
{
    Shot *shot = m_board ? m_board->focusBarShot() : nullptr;
    setVisible(shot != nullptr);
    if (shot)
        m_title->setText(Lf("镜头 %@", shot->shotNumber()));
}

void BoardFocusBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::Theme::card());
    // A line one pixel high along the bottom edge separates the bar from the grid.
    p.fillRect(QRectF(0, height() - 1, width(), 1), ui::Theme::border());
}

// ---- board

ShotBoard::ShotBoard(ShotListController *area, QWidget *parent)
    : QWidget(parent), m_board(std::make_unique<BoardController>(area)),
      m_presenter(std::make_unique<ShotCardPresenter>())
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_focusBar = new BoardFocusBar(m_board.get(), this);
    column->addWidget(m_focusBar);
    m_grid = new BoardGrid(m_board.get(), this);
    column->addWidget(m_grid, 1);
    // The selection bar is left out of the layout so that it floats over the grid; placeBar()
    // gives it its place.
    m_bar = new BoardSelectionBar(m_board.get(), this);
    m_bar->hide();

    BoardController *b = m_board.get();
    connect(b, &BoardController::selectionChanged, this, &ShotBoard::placeBar);
    connect(area, &ShotListController::manageModeChanged, this, &ShotBoard::placeBar);
    // A status picked for the checked shots, or one of them changed by another
    // member, changes the chip's text and so the bar's width: centred again.
    connect(b, &BoardController::cardsChanged, this, &ShotBoard::placeBar);
    connect(b, &BoardController::shotsChanged, this, &ShotBoard::placeBar);
    connect(b, &BoardController::cardsChanged, m_focusBar, &BoardFocusBar::refresh);
    connect(area, &ShotListController::boardFocusChanged, m_focusBar, &BoardFocusBar::refresh);
    connect(b->model(), &QAbstractItemModel::modelReset, m_focusBar, &BoardFocusBar::refresh);
    // The focused shot renumbered or deleted (here or by another member).
    connect(b, &BoardController::shotsChanged, m_focusBar, &BoardFocusBar::refresh);

    // The callbacks below are handed to other objects, so they hold a guarded pointer and do
    // nothing once the board is gone.
    QPointer<ShotBoard> self(this);
    b->setOnOpenCard([self](Shot *shot) {
        if (!self)
            return;
        ShotCardPresenter::Request r;
        r.shot = shot;
        r.project = self->m_board->project();
        r.mode = ShotCardPresenter::Mode::Pinned;
        r.anchor = QCursor::pos();
        // The lightbox opens at the image the card shows.
        r.onFullscreen = [self, shot](int index) {
            if (self)
                self->m_board->setLightboxShot(shot, index);
        };
        self->m_presenter->show(r);
    });

    m_lightbox = new ui::Sheet(
        this,
        [self]() -> QWidget * {
            // Without a shot to show there is no content to build. The shot is read when the sheet
            // asks and not when the board is made, so one sheet serves whichever shot is chosen.
            if (!self || !self->m_board->lightboxShot())
                return nullptr;
            return shotLightbox(
                self->m_board->lightboxShot(),
                [self] {
                    if (self)
                        self->m_board->setLightboxShot(nullptr);
                },
                self->m_board->lightboxStart());
        },
        /*dismissOnBackdrop*/ false, /*chromeless*/ true);
    // The controller's shot decides whether the sheet is presented. The handler below covers the
    // other direction: however the sheet closes, the shot is cleared, and the two do not disagree.
    connect(b, &BoardController::lightboxChanged, this,
            [this] { m_lightbox->setPresented(m_board->lightboxShot() != nullptr); });
    connect(m_lightbox, &ui::Sheet::presentedChanged, this, [this](bool on) {
        if (!on)
            m_board->setLightboxShot(nullptr);
    });
}

// Members are destroyed before QWidget deletes its children, so the controller goes before the
// grid and the bars. Their destructors must therefore not rely on it.
ShotBoard::~ShotBoard() = default;

// Centres the selection bar near the lower edge, or hides it when the controller says it is not
// shown. It is called after changes of the selection, the cards, the mode, the size and the
// language, since each can alter the bar's width or its place.
void ShotBoard::placeBar()
{
    const bool shown = m_board->isBarShown();
    m_bar->setVisible(shown);
    if (!shown)
        return;
    // The texts are renewed first because the size hint depends on them.
    m_bar->refresh();
    const QSize s = m_bar->sizeHint();
    const QMargins shadow = columns::ShotBatchBar::shadowMargins();
    // The visible bar, not the widget, ends 16 pixels above the board's edge. With a board 800
    // high, a widget 60 high and a lower shadow margin of 20, y is 800 - 16 - 60 + 20 = 744; the
    // widget ends at 804 and the visible bar at 784.
    m_bar->setGeometry((width() - s.width()) / 2, height() - 16 - s.height() + shadow.bottom(), s.width(), s.height());
    m_bar->raise();
}

void ShotBoard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBar();
}

void ShotBoard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The focused shot is revealed on the first showing alone, so coming back to the board later
    // keeps the place the user had scrolled to.
    if (!m_revealed) {
        m_revealed = true;
        m_board->revealFocus();
    }
}

void ShotBoard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::Theme::background());
}

void ShotBoard::changeEvent(QEvent *event)
{
    // The selection bar takes the width of its new texts: it is centred
    // again once it has them.
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, &ShotBoard::placeBar);
    QWidget::changeEvent(event);
}

} // namespace shots::board

#include "moc_ShotBoard.cpp"
