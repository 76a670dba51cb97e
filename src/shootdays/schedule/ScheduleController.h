#pragma once

// The shooting schedule of one project: its shots by scene in the order the
// crew set (kept per project), the totals and progress of the header, each
// scene's progress, collapsing, the reorder mode with scene drops, and the
// way back to a shot opened on the board.
//
// Everything shown is derived from the project's shots each time it is
// asked for; the controller tells `changed()` once per event-loop turn when
// the project's shots or its frame changed, and at once for its own state.
// Collapsed scenes belong to the shot area (read and written through the two
// functions given), the saved order to the settings.

#include "shootdays/ScheduleGroups.h"

#include "model/ShotStatus.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace foundation { class Settings; }
namespace model { class Project; class Shot; }

namespace shootdays::schedule {

struct StatusCount
{
    model::ShotStatus status;
    int count = 0;
    bool operator==(const StatusCount &) const = default;
};

struct SectionProgress
{
    int shot = 0;   // shots with the status "shot"
    int active = 0; // shots that are not cancelled
    bool allDone() const { return active > 0 && active == shot; }
};

// The collapsed scene ids, owned by the shot area.
struct CollapsedBinding
{
    std::function<QSet<QString>()> get;
    std::function<void(const QSet<QString> &)> set;
};

class ScheduleController : public QObject
{
    Q_OBJECT
public:
    ScheduleController(model::Project *project, CollapsedBinding collapsed, std::optional<QUuid> scrollToShotId,
                       QObject *parent = nullptr, foundation::Settings *settings = nullptr);

    model::Project *project() const;
    QList<model::Shot *> shots() const;
    QList<ScheduleSection> sections() const;
    ScheduleSummary summary() const;
    int shotPercent() const { return shotPercent(shots()); }
    QList<StatusCount> statusBreakdown() const { return statusBreakdown(shots()); }
    int shotsDone() const;
    // Width ÷ height of the project's frame (16/9 for an unknown orientation).
    double aspect() const;

    // ---- state
    bool sortMode() const { return m_sortMode; }
    void setSortMode(bool on);
    void toggleSortMode() { setSortMode(!m_sortMode); }
    const QStringList &sceneOrder() const { return m_sceneOrder; }
    std::optional<QString> dropTarget() const { return m_dropTarget; }
    void setDropTarget(const std::optional<QString> &id);
    // A drag left a card: the target is cleared only when it is still that card.
    void dragLeft(const QString &id);
    bool isCollapsed(const QString &id) const;
    void toggleCollapsed(const QString &id);

    // Drops a scene card on another: reorders and saves. False (nothing
    // saved) for a drop on itself or of an id that names no scene.
    bool moveScene(const QString &dragged, const QString &target);
    // Reads the saved order again (the view came on screen).
    void appear();
    // The shot to bring into view, once: the view asks after it came on
    // screen and calls didRestoreScroll() when it scrolled (or could not).
    std::optional<QUuid> scrollTarget() const { return m_scrollTo; }
    void didRestoreScroll();

    // ---- rules
    static int shotPercent(const QList<model::Shot *> &shots);
    static QList<StatusCount> statusBreakdown(const QList<model::Shot *> &shots);
    static SectionProgress progress(const ScheduleSection &section);
    // The order after dropping `dragged` on `target`: after it when coming
    // from above, before it when coming from below; none when nothing moves.
    static std::optional<QStringList> movedOrder(const QStringList &ids, const QString &dragged, const QString &target);
    // A row's duration: "—", "12s", "2.5s"; "—" for values that are not
    // finite or beyond the 64-bit range.
    static QString shotDurationText(std::optional<double> seconds);
    // The header's total: "≥ " when a shot lacks a duration.
    static QString totalText(const ScheduleSummary &summary);
    // A scene's "%lld 镜 · %@".
    static QString sceneText(const ShootingScheduleGroup &group);
    static double aspectRatio(const QString &orientationRawValue);

Q_SIGNALS:
    void changed();
    // The view should call onOpenShot / onDidRestoreScroll of the shot area.
    void scrollRestored();

private:
    void scheduleChanged();

    QPointer<model::Project> m_project;
    QUuid m_projectId;
    CollapsedBinding m_collapsed;
    std::optional<QUuid> m_scrollTo;
    foundation::Settings *m_settings;
    bool m_sortMode = false;
    QStringList m_sceneOrder;
    std::optional<QString> m_dropTarget;
    bool m_changePending = false;
};

} // namespace shootdays::schedule
