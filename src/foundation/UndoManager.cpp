/*
 * Records undo steps as handlers, gathers them into groups and replays a group newest step first.
 * A registration outside a replay goes into the open group, which moves to the undo stack when it
 * is closed: by a call queued for the event loop, by the outermost endUndoGrouping(), by
 * closeGroup(), or when undo or redo starts. During a replay the handlers register their own
 * reverse steps, and these form the group for the opposite stack. The state has no lock, so calls
 * must not overlap between threads.
 */
#include "foundation/UndoManager.h"

#include "foundation/Localization.h"

#include <QList>
#include <QLoggingCategory>
#include <QMetaObject>

#include <optional>

Q_LOGGING_CATEGORY(lcUndo, "korvana.foundation.undo")

namespace foundation {

namespace {

struct Step
{
    const QObject *target = nullptr;
    UndoManager::Handler handler;
};

struct Group
{
    QList<Step> steps;
    QString name;
};

enum class Mode { Normal, Undoing, Redoing };

} // namespace

struct UndoManager::Private
{
    UndoManager *q;
    QList<Group> undoStack; // last = newest
    QList<Group> redoStack;

    // The group being built outside undo/redo.
    std::optional<Group> open;
    int explicitDepth = 0;      // beginUndoGrouping nesting
    bool implicitOpen = false;  // opened by the first registration of a turn
    // Set when the queued close came while an explicit group was still open; endUndoGrouping()
    // then closes in its place.
    bool implicitCloseDue = false;
    // Tells a queued close whether the group it was made for is still the open one.
    quint64 turnGeneration = 0;

    // While undoing or redoing: the group that collects the steps registered by the handlers.
    Mode mode = Mode::Normal;
    Group replay;

    int disabled = 0;
    int levels = 0;

    void trim(QList<Group> &stack)
    {
        if (levels <= 0)
            return;
        while (stack.size() > levels)
            stack.removeFirst();
    }

    // Opens the group of this event-loop turn unless one is open already.
    void ensureOpen()
    {
        if (open)
            return;
        open = Group{};
        implicitOpen = true;
        implicitCloseDue = false;
        // The number changes on opening and on closing. If undo() closes group 1 early (now 2) and
        // a new group opens in the same turn (now 3), the close queued with 1 does nothing and the
        // one queued with 3 closes the new group.
        const quint64 generation = ++turnGeneration;
        QMetaObject::invokeMethod(
            q,
            [this, generation] {
                if (generation != turnGeneration || !open || !implicitOpen)
                    return;
                implicitCloseDue = true;
                if (explicitDepth == 0)
                    closeOpen();
            },
            Qt::QueuedConnection);
    }

    void closeOpen()
    {
        if (!open)
            return;
        Group g = std::move(*open);
        open.reset();
        implicitOpen = false;
        implicitCloseDue = false;
        ++turnGeneration;
        // A group that was only named, or whose steps were all removed, leaves no entry and sends
        // no signal.
        if (g.steps.isEmpty())
            return;
        undoStack.append(std::move(g));
        trim(undoStack);
        Q_EMIT q->changed();
    }

    static void filter(QList<Group> &stack, const QObject *target)
    {
        for (auto &g : stack)
            g.steps.removeIf([target](const Step &s) { return s.target == target; });
        // An empty group left in place would make one undo do nothing.
        stack.removeIf([](const Group &g) { return g.steps.isEmpty(); });
    }

    // Takes g by value, already off its stack, so a handler that clears or filters the stacks does
    // not alter the steps being run.
    void replayGroup(Group g, Mode m)
    {
        mode = m;
        replay = Group{};
        replay.name = g.name;
        // Later steps may build on earlier ones, so they run backwards. If each handler registers
        // its reverse, the opposite replay runs forwards again: 1, 2, 3 is undone as 3, 2, 1 and
        // redone as 1, 2, 3.
        for (auto it = g.steps.crbegin(); it != g.steps.crend(); ++it) {
            if (it->handler)
                it->handler();
        }
        // Back to Normal before changed() is emitted, so what its slots register is not taken as
        // part of this replay.
        mode = Mode::Normal;
        Group result = std::move(replay);
        replay = Group{};
        if (!result.steps.isEmpty()) {
            QList<Group> &target = m == Mode::Undoing ? redoStack : undoStack;
            target.append(std::move(result));
            trim(target);
        }
        Q_EMIT q->changed();
    }
};

UndoManager::UndoManager(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(const QObject *target, Handler handler)
{
    if (d->disabled > 0)
        return;
    if (d->mode != Mode::Normal) {
        d->replay.steps.append(Step{target, std::move(handler)});
        return;
    }
    d->ensureOpen();
    d->open->steps.append(Step{target, std::move(handler)});
    // A new action makes the redo steps stale, as they assume the state left by the last undo.
    d->redoStack.clear();
    Q_EMIT changed();
}

void UndoManager::setActionName(const QString &name)
{
    if (d->mode != Mode::Normal) {
        d->replay.name = name;
        return;
    }
    d->ensureOpen();
    if (d->open->name == name)
        return;
    d->open->name = name;
    if (!d->open->steps.isEmpty())
        Q_EMIT changed();
}

bool UndoManager::canUndo() const
{
    return !d->undoStack.isEmpty() || (d->open && !d->open->steps.isEmpty());
}

bool UndoManager::canRedo() const
{
    return !d->redoStack.isEmpty();
}

QString UndoManager::undoActionName() const
{
    QString key;
    // The open group is newer than the stack, and undo() closes and takes it first.
    if (d->open && !d->open->steps.isEmpty())
        key = d->open->name;
    else if (!d->undoStack.isEmpty())
        key = d->undoStack.constLast().name;
    return key.isEmpty() ? QString() : L(key);
}

QString UndoManager::redoActionName() const
{
    const QString key = d->redoStack.isEmpty() ? QString() : d->redoStack.constLast().name;
    return key.isEmpty() ? QString() : L(key);
}

QString UndoManager::undoMenuItemTitle() const
{
    const QString name = undoActionName();
    return name.isEmpty() ? L("撤销") : Lf("撤销 %@", name);
}

QString UndoManager::redoMenuItemTitle() const
{
    const QString name = redoActionName();
    return name.isEmpty() ? L("重做") : Lf("重做 %@", name);
}

void UndoManager::undo()
{
    if (d->mode != Mode::Normal)
        return;
    if (d->explicitDepth > 0) {
        qCWarning(lcUndo) << "undo while an undo group is open: ignored";
        return;
    }
    d->closeOpen();
    if (d->undoStack.isEmpty())
        return;
    d->replayGroup(d->undoStack.takeLast(), Mode::Undoing);
}

void UndoManager::redo()
{
    if (d->mode != Mode::Normal)
        return;
    if (d->explicitDepth > 0) {
        qCWarning(lcUndo) << "redo while an undo group is open: ignored";
        return;
    }
    d->closeOpen();
    if (d->redoStack.isEmpty())
        return;
    d->replayGroup(d->redoStack.takeLast(), Mode::Redoing);
}

bool UndoManager::isUndoing() const
{
    return d->mode == Mode::Undoing;
}

bool UndoManager::isRedoing() const
{
    return d->mode == Mode::Redoing;
}

void UndoManager::beginUndoGrouping()
{
    if (d->mode != Mode::Normal)
        return; // steps of a replay form one group anyway
    // If a turn's implicit group is open, the explicit one joins it and implicitOpen stays true,
    // so the outermost end does not split the turn's steps.
    if (!d->open) {
        d->open = Group{};
        d->implicitOpen = false;
    }
    ++d->explicitDepth;
}

void UndoManager::endUndoGrouping()
{
    if (d->mode != Mode::Normal)
        return;
    if (d->explicitDepth == 0) {
        qCWarning(lcUndo) << "endUndoGrouping without beginUndoGrouping";
        return;
    }
    if (--d->explicitDepth > 0)
        return;
    // An implicit group waits for its queued close, unless that has already come and been put off.
    if (!d->implicitOpen || d->implicitCloseDue)
        d->closeOpen();
}

void UndoManager::closeGroup()
{
    if (d->mode != Mode::Normal || d->explicitDepth > 0)
        return;
    d->closeOpen();
}

void UndoManager::removeAllActions()
{
    d->undoStack.clear();
    d->redoStack.clear();
    d->open.reset();
    d->explicitDepth = 0;
    d->implicitOpen = false;
    d->implicitCloseDue = false;
    ++d->turnGeneration;
    d->replay.steps.clear();
    Q_EMIT changed();
}

void UndoManager::removeAllActions(const QObject *target)
{
    Private::filter(d->undoStack, target);
    Private::filter(d->redoStack, target);
    if (d->open)
        d->open->steps.removeIf([target](const Step &s) { return s.target == target; });
    d->replay.steps.removeIf([target](const Step &s) { return s.target == target; });
    Q_EMIT changed();
}

void UndoManager::disableUndoRegistration()
{
    // Calls nest: registration is back when each disable has had its enable.
    ++d->disabled;
}

void UndoManager::enableUndoRegistration()
{
    if (d->disabled > 0)
        --d->disabled;
    else
        qCWarning(lcUndo) << "enableUndoRegistration without disableUndoRegistration";
}

bool UndoManager::isUndoRegistrationEnabled() const
{
    return d->disabled == 0;
}

void UndoManager::setLevelsOfUndo(int levels)
{
    d->levels = qMax(0, levels);
    d->trim(d->undoStack);
    d->trim(d->redoStack);
    Q_EMIT changed();
}

int UndoManager::undoCount() const
{
    // Leaves out the open group, so this can be 0 while canUndo() is true.
    return int(d->undoStack.size());
}

int UndoManager::redoCount() const
{
    return int(d->redoStack.size());
}

} // namespace foundation

#include "moc_UndoManager.cpp"
