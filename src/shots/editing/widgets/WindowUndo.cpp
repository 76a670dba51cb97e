/*
 * Sends the undo and redo keys of one window either to the text editor that has the focus or to an
 * undo manager. Two window actions take the shortcuts in the ordinary case. An application-wide
 * event filter sees the keys earlier and, when the focused editor has no step of its own left,
 * keeps the key from it so that the manager gets it. refresh() runs on manager and language
 * changes to keep the actions' titles and enabled state current.
 */
#include "shots/editing/widgets/WindowUndo.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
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
    m_undo->setObjectName(QStringLiteral("undoAction"));
    m_redo->setObjectName(QStringLiteral("redoAction"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    m_undo->setShortcutContext(Qt::WindowShortcut);
    m_redo->setShortcutContext(Qt::WindowShortcut);
    window->addAction(m_undo);
    window->addAction(m_redo);
    connect(m_undo, &QAction::triggered, this, [this] {
        // The manager is not owned and may be destroyed first; the QPointer is then null and the
        // key has no effect.
        if (m_manager)
            m_manager->undo();
    });
    connect(m_redo, &QAction::triggered, this, [this] {
        if (m_manager)
            m_manager->redo();
    });
    if (manager)
        connect(manager, &foundation::UndoManager::changed, this, &WindowUndo::refresh);
    // "撤销" / "重做" of an unnamed step follow the language.
    connect(&foundation::LanguagePreferences::instance(), &foundation::LanguagePreferences::languageChanged, this,
            &WindowUndo::refresh);
    // Key events go to the focused child widget, not to the window, so a filter on the window
    // alone would not see them before the editor does.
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

// Masking drops bits such as the keypad flag that would spoil the equality tests. Equality also
// means that Ctrl+Alt+Z matches neither fixed Z case. The platform bindings come last and add keys
// such as Alt+Backspace for undo on Windows.
WindowUndo::Key WindowUndo::keyOf(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_Z && mods == Qt::ControlModifier)
        return Key::Undo;
    if (key->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return Key::Redo;
    if (key->key() == Qt::Key_Y && mods == Qt::ControlModifier)
        return Key::Redo;
    if (key->matches(QKeySequence::Undo))
        return Key::Undo;
    if (key->matches(QKeySequence::Redo))
        return Key::Redo;
    return Key::None;
}

void WindowUndo::refresh()
{
    m_undo->setText(m_manager ? m_manager->undoMenuItemTitle() : foundation::L("撤销"));
    m_redo->setText(m_manager ? m_manager->redoMenuItemTitle() : foundation::L("重做"));
    // Enabled only with a step to take. The keys still reach a focused text
    // editor through the filter below, whatever the actions say.
    m_undo->setEnabled(m_manager && m_manager->canUndo());
    m_redo->setEnabled(m_manager && m_manager->canRedo());
}

QWidget *WindowUndo::focusedEditor() const
{
    QWidget *focus = QApplication::focusWidget();
    // The filter sees keys of the whole application, so this keeps it from acting on an editor in
    // a dialog or another window.
    if (!focus || !m_window || focus->window() != m_window)
        return nullptr;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    return nullptr;
}

// A read-only editor counts as having nothing to undo, so the key goes to the manager. Without a
// focused editor the casts of null give null and the answer is false.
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

// Qt first offers a key to the focused widget as ShortcutOverride; if that is accepted, the key
// arrives as a KeyPress instead of triggering a shortcut. Both stages are handled here, as text
// editors claim the undo keys even when they have nothing to undo.
bool WindowUndo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // An ignored key event travels on to parent widgets and would pass this filter again; handling
    // it at the focus widget alone avoids taking two steps for one press.
    if (!w || w != QApplication::focusWidget() || !focusedEditor())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Key which = keyOf(key);
    if (which == Key::None)
        return false;
    const bool isUndo = which == Key::Undo;
    const bool editorHandles = isUndo ? editorTakesUndo() : editorTakesRedo();
    if (editorHandles)
        return false; // the editor's own undo first
    if (event->type() == QEvent::ShortcutOverride) {
        // Not the editor's: let the window's action take the key.
        event->ignore();
        // True keeps the editor from seeing the event and accepting it after all. In a freshly
        // opened line edit, Ctrl+Z thus triggers the window's undo action.
        return true;
    }
    // Reached when no shortcut consumed the key, for example with a platform binding that the
    // actions do not list. The key is swallowed even without a manager.
    if (m_manager)
        isUndo ? m_manager->undo() : m_manager->redo();
    return true;
}

} // namespace shots::editing

#include "moc_WindowUndo.cpp"
