/*
 * Feeds the shot board: a model narrows the store's shots to one project and the area's filter,
 * and a controller adds the checked shots, the lightbox, the menu and the passing highlight. Most
 * state belongs to the ShotListController, whose signals are turned into cardsChanged,
 * shotsChanged and the like for the views to redraw. Edits go the other way, with the area's
 * rights, context and undo handed on to ShotAction or the undo object. Checked shots are kept as
 * remote ids and looked up in the model when a batch runs, so they come in board order.
 */
#include "shots/board/BoardController.h"

#include "shots/board/CardTexts.h"
#include "shots/board/CommentCounts.h"
#include "shots/board/ShotActions.h"
#include "shots/board/ShotListController.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/columns/ShotFilterState.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"

#include <algorithm>

using foundation::L;
using foundation::Lf;
using model::Shot;

namespace shots::board {

// ---- model

BoardShotModel::BoardShotModel(model::Project *project, QObject *parent)
    : store::ObjectModel(Shot::staticEntity(), parent), m_project(project)
{
    // The project condition and the order are in place before the store is attached.
    setFilterState(columns::ShotFilterState());
    if (project && project->store())
        setStore(project->store());
}

BoardShotModel::~BoardShotModel() = default;

// Replaces both the filter and the order. It is also called with an unchanged state when something
// the prepared filter reads has changed, such as the language or the custom columns, since the
// preparing is done anew each time.
void BoardShotModel::setFilterState(const columns::ShotFilterState &state)
{
    // Prepared once and shared by the two functions below, so the work is not repeated for each
    // shot, and both keep it alive as long as they are installed.
    auto prepared = std::make_shared<columns::PreparedShotFilter>(state, m_project.data());
    m_prepared = prepared;
    QPointer<model::Project> project = m_project;
    const bool active = state.isActive();
    // The columns the filter and the order depend on. An inactive state reads just the project and
    // the order value; an active one can read the fields added below. A field that the filter or
    // the order starts to read belongs in these lists too.
    QList<int> filterColumns{Shot::ProjectColumn};
    QList<int> sortColumns{Shot::OrderColumn};
    if (active) {
        filterColumns << Shot::ShotNumberColumn << Shot::ContentColumn << Shot::StatusColumn << Shot::TagsColumn
                      << Shot::CustomFieldsJSONColumn << Shot::SizeColumn << Shot::MovementColumn
                      << Shot::FocalLengthColumn << Shot::ShootingTimeColumn << Shot::ShootingSceneColumn
                      << Shot::DialogueColumn << Shot::NoteColumn << Shot::TakeNoteColumn;
        sortColumns << Shot::ShotNumberColumn << Shot::UpdatedAtColumn << Shot::ShootingTimeColumn
                    << Shot::ShootingSceneColumn;
    }
    setFilter(
        [project, prepared, active](const store::PersistentModel *o) {
            // The cast holds because the model is made for the Shot entity. Once the project is
            // gone no shot passes, even one whose own project is null.
            const auto *s = static_cast<const Shot *>(o);
            if (!project || s->project() != project.data())
                return false;
            return !active || prepared->passes(s);
        },
        filterColumns);
    setLessThan(
        [prepared, active](const store::PersistentModel *a, const store::PersistentModel *b) {
            const auto *l = static_cast<const Shot *>(a);
            const auto *r = static_cast<const Shot *>(b);
            if (active) {
                // Asked both ways, because one "false" can mean either "after" or "equal". Only a
                // tie falls through to the order value: two shots that the filter's sort ranks
                // equal, with orders 3 and 7, come out as 3, then 7.
                if (prepared->lessThan(l, r))
                    return true;
                if (prepared->lessThan(r, l))
                    return false;
            }
            return l->order() < r->order();
        },
        sortColumns);
}

Shot *BoardShotModel::shotAt(int row) const
{
    return static_cast<Shot *>(objectAt(row));
}

QList<Shot *> BoardShotModel::shots() const
{
    QList<Shot *> out;
    const int n = rowCount();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(shotAt(i));
    return out;
}

// Searches the rows one by one, so a shot that the filter hides gives -1 just as an unknown id
// does.
int BoardShotModel::rowOfId(const QUuid &id) const
{
    const int n = rowCount();
    for (int i = 0; i < n; ++i) {
        if (shotAt(i)->remoteId() == id)
            return i;
    }
    return -1;
}

// ---- controller

BoardController::BoardController(ShotListController *area, QObject *parent)
    : QObject(parent), m_area(area), m_model(std::make_unique<BoardShotModel>(area->project())),
      m_counts(std::make_unique<CommentCounts>())
{
    // The model starts with an inactive filter; the area may already have one set, so it is taken
    // over here, and later changes arrive by the signal.
    m_model->setFilterState(area->filter()->state());
    connect(area->filter(), &columns::ShotFilterController::stateChanged, this,
            [this] { m_model->setFilterState(m_area->filter()->state()); });
    // Status labels take part in the search: the filter reads them anew in
    // the language chosen.
    connect(&foundation::LanguagePreferences::instance(), &foundation::LanguagePreferences::languageChanged, this,
            [this] {
                // An inactive filter reads no labels, so there is nothing to renew.
                if (m_area && m_area->filter()->state().isActive())
                    m_model->setFilterState(m_area->filter()->state());
            });
    // Leaving the manage mode drops the checked shots, which is how done() clears them. The cards
    // are redrawn both on entering and on leaving.
    connect(area, &ShotListController::manageModeChanged, this, [this] {
        if (!m_area->isManageMode() && !m_selection.isEmpty()) {
            m_selection.clear();
            Q_EMIT selectionChanged();
        }
        Q_EMIT cardsChanged();
    });
    connect(area, &ShotListController::selectedShotChanged, this, &BoardController::cardsChanged);
    connect(area, &ShotListController::layoutChanged, this, &BoardController::cardsChanged);
    connect(area, &ShotListController::boardFocusChanged, this, [this] {
        revealFocus();
        Q_EMIT cardsChanged();
    });
    connect(m_counts.get(), &CommentCounts::countsChanged, this, &BoardController::cardsChanged);
    // A pull changes many shots at once: the bars hear of it once.
    auto noteShotsChanged = [this] {
        // The first change raises the flag and queues one signal; the others return here until it
        // is sent. A reset followed by three data changes in the same turn of the event loop gives
        // one shotsChanged.
        if (std::exchange(m_shotsChangedScheduled, true))
            return;
        QTimer::singleShot(0, this, [this] {
            // Lowered before the signal, so a change made by one of its receivers queues another
            // one.
            m_shotsChangedScheduled = false;
            Q_EMIT shotsChanged();
        });
    };
    BoardShotModel *model = m_model.get();
    connect(model, &QAbstractItemModel::modelReset, this, noteShotsChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, noteShotsChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, noteShotsChanged);
    connect(model, &QAbstractItemModel::rowsMoved, this, noteShotsChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, noteShotsChanged);
    if (model::Project *project = area->project()) {
        m_counts->setProjectId(project->remoteId());
        // The cards' pictures take the project's frame (edited here or by
        // another member while the board shows).
        connect(project, &model::Project::orientationRawValueChanged, this, &BoardController::cardsChanged);
        // Option names take part in the search, and a choice of a column
        // deleted since filters nothing: the filter reads the columns anew.
        connect(project, &model::Project::customColumnsJSONChanged, this, [this] {
            if (m_area && m_area->filter()->state().isActive())
                m_model->setFilterState(m_area->filter()->state());
        });
    }
}

BoardController::~BoardController() = default;

model::Project *BoardController::project() const
{
    return m_area ? m_area->project() : nullptr;
}

QList<Shot *> BoardController::shots() const
{
    return m_model->shots();
}

double BoardController::aspectRatio() const
{
    return frameRatio(project());
}

// The visible columns as a set, for membership tests; their order is not kept.
QSet<columns::ShotColumn> BoardController::fields() const
{
    QSet<columns::ShotColumn> out;
    if (m_area) {
        for (const auto &c : m_area->visibleColumns())
            out.insert(c);
    }
    return out;
}

bool BoardController::manageMode() const
{
    return m_area && m_area->isManageMode();
}

bool BoardController::canEdit() const
{
    return m_area && m_area->canEdit();
}

bool BoardController::canStatus() const
{
    return m_area && m_area->canStatus();
}

// A null shot is never the selected one, even while the area has none selected.
bool BoardController::isSelectedShot(const Shot *shot) const
{
    return m_area && shot && m_area->selectedShot() == shot;
}

qint64 BoardController::commentCount(const Shot *shot) const
{
    return shot ? m_counts->count(shot->remoteId()) : 0;
}

void BoardController::toggleSelection(Shot *shot)
{
    if (!shot)
        return;
    const QUuid id = shot->remoteId();
    // remove() tells whether the id was there, so one lookup decides between unchecking and
    // checking.
    if (!m_selection.remove(id))
        m_selection.insert(id);
    Q_EMIT selectionChanged();
    Q_EMIT cardsChanged();
}

bool BoardController::isChecked(const Shot *shot) const
{
    return shot && m_selection.contains(shot->remoteId());
}

// A shot without images opens nothing.
void BoardController::openImages(Shot *shot)
{
    if (!shot || imagePaths(*shot).isEmpty())
        return;
    setLightboxShot(shot);
}

void BoardController::openComments(Shot *shot)
{
    if (m_area && shot)
        ShotAction::openComments(
            [this](Shot *s) {
                if (m_area)
                    m_area->openComments(s);
            },
            shot);
}

// Shows the images of a shot, or closes the lightbox with null. Asking for the shot already shown
// changes nothing, not even the start image.
void BoardController::setLightboxShot(Shot *shot, int start)
{
    if (m_lightboxShot == shot)
        return;
    // The watch on the previous shot ends first; otherwise its deletion would close the lightbox
    // over the new one.
    disconnect(m_lightboxShotGone);
    m_lightboxShot = shot;
    m_lightboxStart = shot ? start : 0;
    // The lightbox goes with its shot: deleted by another member (or with
    // its project), it would stay open over images of a shot that is gone.
    m_lightboxShotGone = whenShotGone(shot, this, [this] {
        disconnect(m_lightboxShotGone);
        m_lightboxShot = nullptr;
        m_lightboxStart = 0;
        Q_EMIT lightboxChanged();
    });
    Q_EMIT lightboxChanged();
}

// The start is fitted to the images the shot has at the time of the call. With 3 images a start of
// 5 gives 2; with none, the inner max keeps the upper bound at 0 and the result is 0.
int BoardController::lightboxStart() const
{
    if (!m_lightboxShot)
        return 0;
    const int count = int(imagePaths(*m_lightboxShot).size());
    return std::clamp(m_lightboxStart, 0, std::max(0, count - 1));
}

// The context menu of one card; empty in the manage mode, where the batch actions take its place.
QList<MenuRow> BoardController::menuEntries(Shot *target)
{
    if (manageMode() || !target)
        return {};
    // The rows can be triggered after the controller or the shot is gone, so they hold guarded
    // pointers and then do nothing.
    QPointer<BoardController> self(this);
    QPointer<Shot> shot(target);
    // Turns a method taking a shot into an action without arguments, bound to this controller and
    // this shot.
    auto run = [self, shot](void (BoardController::*fn)(Shot *)) {
        return [self, shot, fn] {
            if (self && shot)
                (self.data()->*fn)(shot.data());
        };
    };
    QList<MenuRow> rows;
    rows << MenuRow::makeAction(L("查看镜头卡片"), run(&BoardController::openCard));
    rows << MenuRow::makeAction(L("添加评论"), run(&BoardController::openComments));
    rows << MenuRow::makeAction(L("下载镜头卡片"), run(&BoardController::downloadCard));
    rows << MenuRow::makeDivider();
    rows << MenuRow::makeSubmenu(L("改状态"), statusRows([self, shot](model::ShotStatus s) {
                                     if (self && shot)
                                         self->setStatus(s, shot.data());
                                 }));
    rows << MenuRow::makeAction(L("复制镜头"), run(&BoardController::duplicate));
    rows << MenuRow::makeDivider();
    rows << MenuRow::makeAction(L("删除镜头"), run(&BoardController::remove), true);
    return rows;
}

void BoardController::openCard(Shot *shot)
{
    if (m_onOpenCard && shot)
        m_onOpenCard(shot);
}

void BoardController::downloadCard(Shot *shot)
{
    if (m_area)
        m_area->exportCard(shot);
}

// The right is not tested here: it is passed on together with the action for a refusal. Status
// changes ask for canStatus(), while duplicating and removing ask for canEdit().
void BoardController::setStatus(model::ShotStatus status, Shot *shot)
{
    if (!m_area)
        return;
    ShotAction::changeStatus(canStatus(), m_area->denyAction(), shot, status, m_area->context(), m_area->undo());
}

void BoardController::duplicate(Shot *shot)
{
    if (!m_area)
        return;
    ShotAction::duplicate(canEdit(), m_area->denyAction(), shot, m_area->context(), false, {}, m_area->undo());
}

void BoardController::remove(Shot *shot)
{
    if (!m_area)
        return;
    // The two callbacks guard the area themselves and do not depend on this controller.
    QPointer<ShotListController> area = m_area;
    ShotAction::remove(
        canEdit(), m_area->denyAction(), [area](const Shot *s) { return area && area->selectedShot() == s; },
        [area](Shot *s) {
            if (area)
                area->setSelectedShot(s);
        },
        shot, m_area->context(), m_area->undo());
}

// Walks the model rather than the set, which gives board order. Ids whose shots are not in the
// model at the moment are passed over but stay checked.
QList<Shot *> BoardController::selectedShots() const
{
    QList<Shot *> out;
    if (m_selection.isEmpty())
        return out;
    for (Shot *s : m_model->shots()) {
        if (m_selection.contains(s->remoteId()))
            out.append(s);
    }
    return out;
}

// The status shared by all the selected shots; none for an empty selection or a mixed one, so a
// single differing shot is enough to give none.
std::optional<model::ShotStatus> BoardController::commonStatus() const
{
    const QList<Shot *> shots = selectedShots();
    if (shots.isEmpty())
        return std::nullopt;
    const model::ShotStatus first = shots.first()->status();
    for (const Shot *s : shots) {
        if (s->status() != first)
            return std::nullopt;
    }
    return first;
}

QString BoardController::countText() const
{
    return Lf("已选 %lld 项", qint64(m_selection.size()));
}

// The shots stay checked afterwards, so another status can be given to the same ones.
void BoardController::batchSetStatus(model::ShotStatus status)
{
    if (!m_area)
        return;
    if (!canStatus()) {
        m_area->deny();
        return;
    }
    for (Shot *s : selectedShots())
        m_area->undo().setStatus(s, status, m_area->context());
    Q_EMIT cardsChanged();
}

void BoardController::batchDelete()
{
    if (!m_area)
        return;
    if (!canEdit()) {
        m_area->deny();
        return;
    }
    // Taken before the selection is cleared below, because selectedShots() reads it.
    const QList<Shot *> shots = selectedShots();
    if (shots.isEmpty())
        return;
    // The area lets go of its selected shot before that shot is deleted. This test also needs the
    // selection still filled.
    if (Shot *sel = m_area->selectedShot(); sel && m_selection.contains(sel->remoteId()))
        m_area->setSelectedShot(nullptr);
    m_selection.clear();
    Q_EMIT selectionChanged();
    m_area->undo().deleteShots(shots, m_area->context());
}

void BoardController::done()
{
    if (m_area)
        m_area->setManageMode(false);
}

std::optional<QUuid> BoardController::focusShotId() const
{
    return m_area ? m_area->boardFocusShotId() : std::nullopt;
}

// Null without a focus, and also when the focused shot is not among the board's rows.
Shot *BoardController::focusBarShot() const
{
    const auto id = focusShotId();
    if (!id)
        return nullptr;
    const int row = m_model->rowOfId(*id);
    return row >= 0 ? m_model->shotAt(row) : nullptr;
}

void BoardController::returnToSchedule()
{
    if (m_area)
        m_area->returnFromBoardFocus();
}

// Scrolls to the focused shot and highlights it for highlightMs. A shot that the board does not
// show is left alone.
void BoardController::revealFocus()
{
    const auto id = focusShotId();
    if (!id || m_model->rowOfId(*id) < 0)
        return;
    const QUuid target = *id;
    QPointer<BoardController> self(this);
    // Put off to the next turn of the event loop, so the cardsChanged sent right after this call
    // reaches the views before the scroll request does.
    QTimer::singleShot(0, this, [self, target] {
        if (!self)
            return;
        Q_EMIT self->scrollRequested(target);
        self->m_highlight = target;
        Q_EMIT self->highlightChanged();
        Q_EMIT self->cardsChanged();
        QTimer::singleShot(highlightMs, self.data(), [self, target] {
            // Only the highlight this timer was started for is ended: if the focus moved from shot
            // A to shot B meanwhile, A's timer finds B and leaves it lit.
            if (!self || self->m_highlight != target)
                return;
            self->m_highlight.reset();
            Q_EMIT self->highlightChanged();
            Q_EMIT self->cardsChanged();
        });
    });
}

} // namespace shots::board

#include "moc_BoardController.cpp"
