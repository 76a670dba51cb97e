#pragma once

// One undo stack per window: Undo (Ctrl+Z) and Redo (Ctrl+Shift+Z, and
// Ctrl+Y) of a window act on its UndoManager, except while a text editor of
// that window has something of its own to undo or redo — then the editor's
// own undo comes first. The two actions carry the manager's menu titles
// ("撤销 改状态", ...) and are enabled only while the manager can undo or
// redo, so a menu bar can show them as they are.

#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QWidget;

namespace foundation { class UndoManager; }

namespace shots::editing {

class WindowUndo : public QObject
{
    Q_OBJECT
public:
    // Lives as a child of the window; does not own the manager.
    WindowUndo(QWidget *window, foundation::UndoManager *manager);
    ~WindowUndo() override;

    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    foundation::UndoManager *manager() const;

    // What a key press of Undo / Redo does now: true when the focused text
    // editor handles it itself.
    bool editorTakesUndo() const;
    bool editorTakesRedo() const;

    // Ctrl+Z is undo; Ctrl+Shift+Z and Ctrl+Y are redo (and the platform's
    // own bindings, where they differ).
    enum class Key { None, Undo, Redo };
    static Key keyOf(const QKeyEvent *key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    QWidget *focusedEditor() const;

    QPointer<QWidget> m_window;
    QPointer<foundation::UndoManager> m_manager;
    QAction *m_undo;
    QAction *m_redo;
};

} // namespace shots::editing
