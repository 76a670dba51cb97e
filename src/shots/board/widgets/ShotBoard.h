#pragma once

// The card board ("分镜板"): the schedule focus bar above a vertically
// scrolling grid of cards (columns of 240–320 pt, 14 pt apart; padding 20 at
// the sides and top, 24 at the bottom), the selection bar over its bottom
// centre in manage mode, the card menu on a right click, the floating card,
// and the lightbox as a chromeless sheet.
//
// The grid is painted: only the cards in view are drawn, each from a cached
// image of the card (rebuilt when its shot, its look or its cover changes),
// so a board of thousands of shots opens and scrolls without building a
// widget per card. Covers are decoded at 640 px off the main thread by the
// loader the shot table uses (a failed one is tried again after a growing
// pause; loads of covers that left the area around the view are dropped)
// and kept only in the shared image cache; the drawn cards are kept up to
// cardCacheBytes, so a long board holds what is around the view, not every
// cover it has shown.
//
// A GIF cover plays on the cards in view: its frames are decoded all at once
// at 640 px off the main thread (the frame sets and their shared cache the
// shot table plays from), and the frame clock redraws only the picture areas
// of those cards, each when its frame's delay is over. Such a card is kept
// drawn around a clear picture area and put over its frame (frames scaled to
// the area are kept up to frameTileBytes, shared by the cards showing them),
// so a new frame draws no card. A card that leaves the view forgets its
// animation; a hidden board or a minimised window draws nothing, and the
// animations go on from where the time has brought them when it shows again.

#include "shots/columns/ShotColumn.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QVariantAnimation;
class QLabel;

namespace media { struct GifFrames; }
namespace model { class Shot; }
namespace ui { class ContextMenuController; class Sheet; }
namespace shots::table { class RowImageLoader; }

namespace shots::board {

class BoardController;
class ShotListController;
class ShotCardPresenter;
struct BoardCardLook;

class BoardGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit BoardGrid(BoardController *board, QWidget *parent = nullptr);
    ~BoardGrid() override;

    struct Geometry
    {
        int columns = 1;
        double slot = 0;   // width of a column slot
        double card = 0;   // card width
        double cardHeight = 0;
        double contentHeight = 0;
    };
    Geometry geometry() const { return m_geometry; }
    // A card's rectangle in content coordinates (before scrolling).
    QRectF cardRect(int index) const;
    // The index of the card under a viewport point, or -1.
    int indexAt(const QPointF &viewportPos) const;
    // Scrolls so that the card is centred (animated 0.28 s, ease in-out).
    void scrollToShot(const QUuid &shotId, bool animated = true);
    // Cards drawn in the last paint (tests, benchmarks).
    int lastPaintedCards() const { return m_lastPainted; }
    // The cover decoded for a path, while the shared image cache holds it.
    QImage coverFor(const QString &path) const;
    int pendingCovers() const;
    table::RowImageLoader *coverLoader() const { return m_coverLoader; }
    // Bytes of the drawn cards kept for drawing again.
    qint64 keptCardBytes() const { return qint64(m_cards.totalCost()) * 1024; }
    std::optional<int> hoveredIndex() const { return m_hovered; }
    ui::ContextMenuController *menu() const { return m_menu.get(); }
    // Cards playing their GIF cover, the frame the card at an index showed
    // in the last paint (-1 when it plays none), and whether the next frame
    // is due on the frame clock.
    int animatedCovers() const { return int(m_gifs.size()); }
    int coverFrameOf(int index) const;
    bool coverFrameScheduled() const { return m_gifClockId != 0; }
    // When the next cover frame is due, on the frame clock (when scheduled).
    double coverFrameDeadline() const { return m_gifDeadline; }

    static constexpr double minColumn = 240;
    static constexpr double maxColumn = 320;
    static constexpr double spacing = 14;
    static constexpr double padSide = 20;
    static constexpr double padTop = 20;
    static constexpr double padBottom = 24;
    static constexpr int coverBound = 640;
    static constexpr qint64 cardCacheBytes = 96ll * 1024 * 1024;
    static constexpr qint64 frameTileBytes = 32ll * 1024 * 1024;

Q_SIGNALS:
    // After each paint of the cards (a GIF cover's next frame included).
    void cardsPainted();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    bool viewportEvent(QEvent *) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *) override;
    void hideEvent(QHideEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    // A card as drawn, and whether its cover was still missing then.
    struct DrawnCard
    {
        QPixmap pixmap;
        bool waitsForCover = false;
    };

    // A card playing its GIF cover: since when, the frame due, and the card
    // as shown with a frame (for its look then).
    struct GifSlot
    {
        QString path;
        double startMs = 0;
        int frame = 0;
        QPixmap shown;
        int shownFrame = -1;
        QString shownKey;
    };

    void relayout();
    // The card with a cover (none: drawn around a clear picture area).
    QPixmap renderCard(model::Shot *shot, int index, const QImage *cover, bool coverLoading) const;
    // The frames of a card's GIF cover when it plays (two frames or more):
    // from the shared cache, or, with `load`, loaded when missing.
    std::shared_ptr<const media::GifFrames> playingFrames(const model::Shot *shot, bool load);
    // The card drawn around its picture area, kept with the drawn cards.
    QPixmap clearCardPixmap(model::Shot *shot, int index);
    // A frame of a cover in the picture area, shared by the cards showing it.
    QPixmap frameTile(const QString &path, int frame, const QImage &image);
    // Draws a card playing its cover at the frame due now and lowers
    // nextDeadline to when that frame ends; false for any other card.
    bool paintPlaying(QPainter &p, model::Shot *shot, int index, const QPointF &at, double now,
                      double *nextDeadline);
    void scheduleGifFrame(double deadline);
    void cancelGifFrame();
    BoardCardLook lookFor(const model::Shot *shot, int index) const;
    QPixmap cardPixmap(model::Shot *shot, int index);
    QString cardKey(const model::Shot *shot, int index) const;
    bool needsDrawing(const model::Shot *shot, int index);
    void schedulePrefetch();
    void prefetchOne();
    void bump(const model::Shot *shot);
    void setHovered(std::optional<int> index);
    void followPointer();

    QPointer<BoardController> m_board;
    Geometry m_geometry;
    QCache<QString, DrawnCard> m_cards; // cost in KiB
    QCache<QString, QPixmap> m_frameTiles; // cost in KiB
    QSet<columns::ShotColumn> m_cardFields; // the fields the drawn cards show
    QHash<const model::Shot *, quint32> m_revision;
    table::RowImageLoader *m_coverLoader = nullptr;
    QSet<QString> m_nearCovers; // covers of the cards drawn and prefetched
    std::optional<int> m_hovered;
    std::optional<QPointF> m_pointer; // viewport coordinates, while inside
    int m_lastPainted = 0;
    std::pair<int, int> m_paintedRows{0, -1};
    bool m_prefetchScheduled = false;
    QHash<const model::Shot *, GifSlot> m_gifs;
    int m_gifClockId = 0;
    double m_gifDeadline = 0;
    std::unique_ptr<ui::ContextMenuController> m_menu;
    QMetaObject::Connection m_menuShotGone; // closes the card menu with its shot
    QVariantAnimation *m_scroll = nullptr;
};

class BoardSelectionBar;
class BoardFocusBar;

class ShotBoard : public QWidget
{
    Q_OBJECT
public:
    explicit ShotBoard(ShotListController *area, QWidget *parent = nullptr);
    ~ShotBoard() override;

    BoardController *controller() const { return m_board.get(); }
    BoardGrid *grid() const { return m_grid; }
    BoardSelectionBar *selectionBar() const { return m_bar; }
    BoardFocusBar *focusBar() const { return m_focusBar; }
    ShotCardPresenter *cardPresenter() const { return m_presenter.get(); }

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void placeBar();

    std::unique_ptr<BoardController> m_board;
    std::unique_ptr<ShotCardPresenter> m_presenter;
    BoardGrid *m_grid = nullptr;
    BoardSelectionBar *m_bar = nullptr;
    BoardFocusBar *m_focusBar = nullptr;
    ui::Sheet *m_lightbox = nullptr;
    bool m_revealed = false;
};

// The bar of manage mode: "已选 %lld 项", a status chip for all, "删除", "完成".
class BoardSelectionBar : public QWidget
{
    Q_OBJECT
public:
    explicit BoardSelectionBar(BoardController *board, QWidget *parent = nullptr);
    QWidget *statusChip() const { return m_chip; }
    QWidget *deleteButton() const { return m_delete; }
    QWidget *doneButton() const { return m_done; }
    QString countText() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void retranslate();

    QPointer<BoardController> m_board;
    QLabel *m_count = nullptr;
    QWidget *m_chip = nullptr;
    QWidget *m_delete = nullptr;
    QWidget *m_done = nullptr;
};

// "拍摄计划定位" / "镜头 %@" and "返回拍摄计划" above the grid.
class BoardFocusBar : public QWidget
{
    Q_OBJECT
public:
    explicit BoardFocusBar(BoardController *board, QWidget *parent = nullptr);
    QString titleText() const;
    QWidget *returnButton() const { return m_return; }
    void refresh();

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void retranslate();

    // The way back's arrow in the current appearance's colour.
    void paintReturnIcon();

    QPointer<BoardController> m_board;
    QLabel *m_caption = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_returnIcon = nullptr;
    QLabel *m_returnText = nullptr;
    QWidget *m_return = nullptr;
};

} // namespace shots::board
