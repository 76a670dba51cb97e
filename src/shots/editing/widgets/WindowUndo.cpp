#include "shots/editing/widgets/WindowUndo.h"

#include "foundation/UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace shots::editing {

WindowUndo::WindowUndo(QWidget *window, foundation::UndoManager *manager)
    : QObject(window)
    , m_window(window)
    , m_manager(manager)
    , m_undo(new QAction(window))
    , m_redo(new QAction(window))
{
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo->setShortcuts(QKeySequence::keyBindings(QKeySequence::Redo));
    m_undo->setShortcutContext(Qt::WindowShortcut);
    m_redo->setShortcutContext(Qt::WindowShortcut);
    window->addAction(m_undo);
    window->addAction(m_redo);
    connect(m_undo, &QAction::triggered, this, [this] {
        if (m_manager)
            m_manager->undo();
    });
    connect(m_redo, &QAction::triggered, this, [this] {
        if (m_manager)
            m_manager->redo();
    });
    if (manager)
        connect(manager, &foundation::UndoManager::changed, this, &WindowUndo::refresh);
    qApp->installEventFilter(this);
    refresh();
}

WindowUndo::~WindowUndo()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

foundation::UndoManager *WindowUndo::manager() const
{
    return m_manager.data();
}

void WindowUndo::refresh()
{
    m_undo->setText(m_manager ? m_manager->undoMenuItemTitle() : QString());
    m_redo->setText(m_manager ? m_manager->redoMenuItemTitle() : QString());
    // Kept enabled: with nothing on the stack the key still reaches editors
    // through the filter, and the manager ignores an empty undo.
}

QWidget *WindowUndo::focusedEditor() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !m_window || focus->window() != m_window)
        return nullptr;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    return nullptr;
}

bool WindowUndo::editorTakesUndo() const
{
    QWidget *e = focusedEditor();
    if (auto *line = qobject_cast<QLineEdit *>(e))
        return !line->isReadOnly() && line->isUndoAvailable();
    if (auto *text = qobject_cast<QTextEdit *>(e))
        return !text->isReadOnly() && text->document()->isUndoAvailable();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(e))
        return !plain->isReadOnly() && plain->document()->isUndoAvailable();
    return false;
}

bool WindowUndo::editorTakesRedo() const
{
    QWidget *e = focusedEditor();
    if (auto *line = qobject_cast<QLineEdit *>(e))
        return !line->isReadOnly() && line->isRedoAvailable();
    if (auto *text = qobject_cast<QTextEdit *>(e))
        return !text->isReadOnly() && text->document()->isRedoAvailable();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(e))
        return !plain->isReadOnly() && plain->document()->isRedoAvailable();
    return false;
}

bool WindowUndo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w != QApplication::focusWidget() || !focusedEditor())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool isUndo = key->matches(QKeySequence::Undo);
    const bool isRedo = key->matches(QKeySequence::Redo);
    if (!isUndo && !isRedo)
        return false;
    const bool editorHandles = isUndo ? editorTakesUndo() : editorTakesRedo();
    if (editorHandles)
        return false; // the editor's own undo first
    if (event->type() == QEvent::ShortcutOverride) {
        // Not the editor's: let the window's action take the key.
        event->ignore();
        return true;
    }
    if (m_manager)
        isUndo ? m_manager->undo() : m_manager->redo();
    return true;
}

} // namespace shots::editing
