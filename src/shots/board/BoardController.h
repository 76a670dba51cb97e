#pragma once

// The card board of a shot list (ShotListController): the filtered shots as
// cards (BoardShotModel, an item model over the store that follows its row
// signals), comment counts, the card menu, the manage-mode selection with its
// bar (one status for all, delete, done), the lightbox shot, and the focus
// on a shot handed over from another view (the schedule).
//
// Built each time the workspace enters board mode, so its state (selection,
// counts, lightbox, highlight) starts afresh; select mode itself is the
// list's.

#include "shots/board/MenuRow.h"

#include "model/ShotStatus.h"
#include "shots/columns/ShotColumn.h"
#include "store/ObjectModel.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace model { class Project; class Shot; }
namespace shots::columns { struct ShotFilterState; class PreparedShotFilter; }

namespace shots::board {

class CommentCounts;
class ShotListController;

// The project's live shots through the list's filter, in its order.
class BoardShotModel : public store::ObjectModel
{
    Q_OBJECT
public:
    explicit BoardShotModel(model::Project *project, QObject *parent = nullptr);
    ~BoardShotModel() override;
    void setFilterState(const columns::ShotFilterState &state);
    model::Shot *shotAt(int row) const;
    QList<model::Shot *> shots() const;
    int rowOfId(const QUuid &id) const;
    int columnCount(const QModelIndex & = {}) const override { return 1; }

private:
    QPointer<model::Project> m_project;
    std::shared_ptr<columns::PreparedShotFilter> m_prepared;
};

class BoardController : public QObject
{
    Q_OBJECT
public:
    explicit BoardController(ShotListController *area, QObject *parent = nullptr);
    ~BoardController() override;

    ShotListController *area() const { return m_area; }
    model::Project *project() const;
    BoardShotModel *model() const { return m_model.get(); }
    CommentCounts *commentCounts() const { return m_counts.get(); }
    QList<model::Shot *> shots() const;
    // Width ÷ height of every card's picture.
    double aspectRatio() const;
    // The built-in columns chosen for the cards.
    QSet<columns::ShotColumn> fields() const;
    bool manageMode() const;
    bool canEdit() const;
    bool canStatus() const;
    bool isSelectedShot(const model::Shot *shot) const;
    qint64 commentCount(const model::Shot *shot) const;

    // ---- card clicks
    void toggleSelection(model::Shot *shot);
    bool isChecked(const model::Shot *shot) const;
    void openImages(model::Shot *shot);
    void openComments(model::Shot *shot);

    // ---- lightbox
    model::Shot *lightboxShot() const { return m_lightboxShot; }
    // `start`: the image shown first (the one the floating card showed when
    // its full-screen view was asked for).
    void setLightboxShot(model::Shot *shot, int start = 0);
    // The image shown first, within the shot's images (0 without any).
    int lightboxStart() const;

    // ---- menu (empty in manage mode)
    QList<MenuRow> menuEntries(model::Shot *shot);
    // Shows the floating card (the widgets install it).
    void setOnOpenCard(std::function<void(model::Shot *)> f) { m_onOpenCard = std::move(f); }
    void openCard(model::Shot *shot);
    void downloadCard(model::Shot *shot);
    void setStatus(model::ShotStatus status, model::Shot *shot);
    void duplicate(model::Shot *shot);
    void remove(model::Shot *shot);

    // ---- selection bar
    const QSet<QUuid> &selection() const { return m_selection; }
    QList<model::Shot *> selectedShots() const;
    std::optional<model::ShotStatus> commonStatus() const;
    bool isBarShown() const { return manageMode() && !m_selection.isEmpty(); }
    QString countText() const;
    void batchSetStatus(model::ShotStatus status);
    void batchDelete();
    void done();

    // ---- schedule focus (ShotListController::boardFocusShotId())
    std::optional<QUuid> focusShotId() const;
    // The focused shot when the board was opened from the schedule and the
    // shot is on the board (the bar shows then).
    model::Shot *focusBarShot() const;
    void returnToSchedule();
    std::optional<QUuid> highlightedFocusId() const { return m_highlight; }
    // The board came on screen or the focus changed: scroll to the focused
    // card on the next turn and highlight it for 1.1 s.
    void revealFocus();
    static constexpr int highlightMs = 1100;

Q_SIGNALS:
    void selectionChanged();
    void lightboxChanged();
    void highlightChanged();
    void cardsChanged();
    // Scroll the grid so that this card is centred (animated, 0.28 s).
    void scrollRequested(const QUuid &shotId);
    // The board's shots changed (a card came or went, a shot's values
    // changed: an edit here or another member's, pulled in), at most once
    // per turn of the event loop: the bars read their shots anew.
    void shotsChanged();

private:
    QPointer<ShotListController> m_area;
    std::unique_ptr<BoardShotModel> m_model;
    std::unique_ptr<CommentCounts> m_counts;
    QSet<QUuid> m_selection;
    QPointer<model::Shot> m_lightboxShot;
    int m_lightboxStart = 0;
    QMetaObject::Connection m_lightboxShotGone;
    std::optional<QUuid> m_highlight;
    std::function<void(model::Shot *)> m_onOpenCard;
    bool m_shotsChangedScheduled = false;
};

} // namespace shots::board
