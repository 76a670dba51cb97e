#pragma once

// The undo manager of a window: closure steps on two stacks of groups.
//
// - registerUndo(target, handler) records one step. A step registered while
//   undoing goes to the redo stack, while redoing to the undo stack, and
//   otherwise to the undo stack, which clears the redo stack.
// - Without an explicit group, every step registered in one turn of the event
//   loop forms one group (one Undo): the first registration (or a name) opens
//   the group and it closes when control returns to the event loop. undo()
//   closes a group still open first, so code that undoes right after an edit
//   sees the edit.
// - undo() runs the steps of the newest group in reverse order of
//   registration; the steps they register form the redo group, which keeps
//   the undone group's name (redo() likewise).
// - Action names are text keys (the Simplified Chinese wording), looked up
//   each time a name or title is read, so a title shown after a language
//   switch is in the new language; the menu titles wrap them as "撤销 %@" /
//   "重做 %@" (plain "撤销" / "重做" for an unnamed group).
//
// Main thread only. Targets are only compared, never dereferenced.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace foundation {

class UndoManager : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    // One step. Steps registered while undoing go to the redo stack; while redoing, to the undo stack; otherwise to the
    // undo stack and the redo stack is cleared. Without an explicit group, all steps registered in one event-loop turn
    // form one group (one Undo), like the platform's group-by-event.
    void registerUndo(const QObject *target, Handler handler);
    void setActionName(const QString &name); // text key of the group being built (looked up when read)
    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const; // in the current language
    QString redoActionName() const;
    QString undoMenuItemTitle() const; // "撤销 %@" (looked up in the text tables) or "撤销" when unnamed
    QString redoMenuItemTitle() const; // "重做 %@" / "重做"
    void undo();
    void redo();
    bool isUndoing() const;
    bool isRedoing() const;
    void beginUndoGrouping();
    void endUndoGrouping();
    // Ends the group this turn has built so far (outside an explicit group):
    // what is registered next in the same turn is an Undo of its own.
    void closeGroup();
    void removeAllActions();
    void removeAllActions(const QObject *target);
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;
    void setLevelsOfUndo(int levels); // 0 = unlimited

    // Number of closed groups on each stack (tests and diagnostics).
    int undoCount() const;
    int redoCount() const;

Q_SIGNALS:
    void changed(); // stacks or names changed

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace foundation
