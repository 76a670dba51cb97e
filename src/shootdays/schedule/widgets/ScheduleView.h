#pragma once

// The shooting schedule of a project, the "拍摄计划" mode of the shot area,
// drawn over its controller (ScheduleController): the header card with the
// scene and shot counts, the estimated total and the progress by status; the
// scene list with its "排序" button; one card per scene, collapsible with a
// click on its header, its shots as rows. In the reorder mode the cards are
// dragged onto each other (the view's own drag token and the scene id travel
// under a private MIME type; a card takes only drags from its own view, so a
// scene of another window's project with the same name reorders nothing
// here) and the order is saved at once; outside it a click on a row
// opens the shot on the board. Coming back, the schedule scrolls to the shot
// once it is shown and reports that it did.

#include "shootdays/schedule/ScheduleController.h"
#include "ui/controls/Binding.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace model { class Project; class Shot; }
namespace ui { class GhostButton; }

namespace shootdays::schedule {

// The private MIME type of a dragged scene card: the drag token of the view
// it was dragged from, a line break, and the scene id as UTF-8.
inline constexpr char sceneMimeType[] = "application/x-korvana-schedule-scene";
QByteArray sceneDragPayload(const QUuid &token, const QString &sceneId);
// The scene id of a payload dragged from the view with `token`; none for a
// drag from anywhere else (another window, another program).
std::optional<QString> sceneFromDragPayload(const QByteArray &payload, const QUuid &token);

class ScheduleView : public QWidget
{
    Q_OBJECT
public:
    ScheduleView(model::Project *project, ui::Binding<QSet<QString>> collapsed,
                 std::optional<QUuid> scrollToShotId, std::function<void(model::Shot *)> onOpenShot,
                 std::function<void()> onDidRestoreScroll, QWidget *parent = nullptr);

    ScheduleController *controller() const { return m_controller; }
    QScrollArea *scrollArea() const { return m_scroll; }
    ui::GhostButton *sortButton() const { return m_sortButton; }
    // The cards shown, in order, and the rows of one card.
    QList<QWidget *> sceneCards() const;
    QWidget *sceneCard(const QString &id) const;
    QList<QWidget *> shotRows() const;
    QWidget *rowOf(const QUuid &shotId) const;
    // Opens the shot of a row (as a click does outside the reorder mode).
    void openShot(model::Shot *shot);
    // What a scene card of this view carries when it is dragged.
    QByteArray sceneDragData(const QString &sceneId) const { return sceneDragPayload(m_dragToken, sceneId); }

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    // Builds the cards anew when the scenes, their shots or the collapsed
    // set changed (or `force`); otherwise redraws them in place.
    void rebuild(bool force = false);
    QStringList structureOf(const QList<ScheduleSection> &sections) const;
    void restoreScroll();
    // A scene drag runs its own event loop: no card is replaced before it ends.
    void setDragging(bool dragging);

    ScheduleController *m_controller;
    // Tells this view's scene drags from those of every other view.
    const QUuid m_dragToken = QUuid::createUuid();
    std::function<void(model::Shot *)> m_onOpenShot;
    std::function<void()> m_onDidRestoreScroll;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    ui::GhostButton *m_sortButton = nullptr;
    QPointer<QWidget> m_sortLabel;
    QPointer<QWidget> m_header;
    QList<QPointer<QWidget>> m_cards;
    QStringList m_structure;
    // The mode and drop target the cards were last drawn for.
    bool m_drawnSortMode = false;
    std::optional<QString> m_drawnDropTarget;
    bool m_built = false;
    bool m_dragging = false;
    bool m_rebuildPending = false;
    bool m_restoreQueued = false;
};

} // namespace shootdays::schedule
