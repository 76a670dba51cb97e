// What the shot table's view opens for the coordinator: the in-cell editor
// (with the application-wide monitors that route keys and clicks while it
// is open), the row and header menus, the status and option pickers, the
// header's rename field, the file chooser and the upload spinner.

#include "shots/table/widgets/NativeShotTableView.h"

#include "model/Shot.h"
#include "shots/editing/widgets/ReferenceImagePicker.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeHeaderView.h"
#include "shots/table/widgets/TableOverlays.h"
#include "shots/widgets/SelectPicker.h"
#include "ui/controls/StatusChip.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

using model::Shot;

namespace shots::table {

namespace {

QList<ui::MenuEntry> toUiEntries(const QList<TableMenuEntry> &entries)
{
    QList<ui::MenuEntry> out;
    for (const TableMenuEntry &e : entries) {
        switch (e.kind) {
        case TableMenuEntry::Kind::Divider:
            out << ui::MenuEntry::makeDivider();
            break;
        case TableMenuEntry::Kind::Submenu:
            out << ui::MenuEntry::makeSubmenu(e.title, toUiEntries(e.submenu));
            break;
        case TableMenuEntry::Kind::Action:
            out << ui::MenuEntry::makeAction(e.title, e.action, std::nullopt, e.destructive);
            break;
        }
    }
    return out;
}

} // namespace

void NativeShotTableView::openEditor(const EditorSpec &spec)
{
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
    }
    m_editor = new CellEditorHost(spec, viewport());
    m_editor->installEventFilter(this);
    m_editor->show();
    m_editor->raise();
    installEditMonitors();
}

void NativeShotTableView::placeEditor(const QRectF &frame)
{
    m_editorFrame = frame;
    if (!m_editor)
        return;
    m_editor->place(QRectF(toViewport(frame.topLeft()), frame.size()));
    m_editor->raise();
}

void NativeShotTableView::closeEditor()
{
    removeEditMonitors();
    if (!m_editor)
        return;
    m_editor->commitPending();
    // The keyboard comes back to the table: from the application's focus
    // widget, and from the window's own (which takes the keys while the
    // application counts the window inactive), or when nothing has it.
    const auto inEditor = [this](QWidget *w) { return w && (w == m_editor || m_editor->isAncestorOf(w)); };
    QWidget *focus = QApplication::focusWidget();
    if (!focus || inEditor(focus) || inEditor(window()->focusWidget()))
        setFocus(Qt::OtherFocusReason);
    CellEditorHost *host = m_editor;
    m_editor = nullptr;
    host->hide();
    host->deleteLater();
}

void NativeShotTableView::installEditMonitors()
{
    if (m_monitors)
        return;
    qApp->installEventFilter(this);
    m_monitors = true;
}

void NativeShotTableView::removeEditMonitors()
{
    if (!m_monitors)
        return;
    qApp->removeEventFilter(this);
    m_monitors = false;
}

bool NativeShotTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::Enter) {
        // An editor over the table hides the rows under it from the pointer.
        clearPointer();
        return false;
    }
    if (!m_monitors || !m_coordinator->editing())
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != window())
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            // Taken here (not by the window's undo action) when the table ends
            // the edit first and undoes on the window's history.
            const bool redo = key->matches(QKeySequence::Redo);
            const bool editorHas = m_editor && (redo ? m_editor->canRedo() : m_editor->canUndo());
            if (!editorHas) {
                event->accept();
                return true;
            }
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        int code = key->key();
        Qt::KeyboardModifiers mods = key->modifiers();
        if (key->matches(QKeySequence::Redo)) {
            code = Qt::Key_Z;
            mods = Qt::ControlModifier | Qt::ShiftModifier;
        } else if (key->matches(QKeySequence::Undo)) {
            code = Qt::Key_Z;
            mods = Qt::ControlModifier;
        }
        const bool canUndo = m_editor && m_editor->canUndo();
        const bool canRedo = m_editor && m_editor->canRedo();
        if (m_coordinator->editorKey(code, mods, canUndo, canRedo))
            return true;
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton)
            return false;
        const QPoint global = me->globalPosition().toPoint();
        const bool inTable = rect().contains(mapFromGlobal(global));
        const bool inEditor = m_editor && m_editor->rect().contains(m_editor->mapFromGlobal(global));
        m_coordinator->editClick(inTable, inEditor);
        return false;
    }
    default:
        return false;
    }
}

void NativeShotTableView::showMenu(const QList<TableMenuEntry> &entries, const QPointF &global)
{
    m_menu->show(toUiEntries(entries), global);
}

void NativeShotTableView::closeMenus()
{
    m_menu->closeAll();
}

bool NativeShotTableView::isMenuOpen() const
{
    return m_menu->root() && m_menu->root()->isOpen();
}

std::function<void()> NativeShotTableView::statusMenuClosed(std::function<void()> onClose)
{
    QPointer<NativeShotTableView> self(this);
    return [self, onClose] {
        if (onClose)
            onClose();
        if (self)
            self->m_statusMenu.reset();
    };
}

void NativeShotTableView::showStatusMenu(const QRectF &anchor, model::ShotStatus current,
                                         std::function<void(model::ShotStatus)> onPick, std::function<void()> onClose)
{
    closeStatusMenu();
    auto *picker = new ui::StatusPicker(current, std::move(onPick));
    m_statusMenu = std::make_unique<ui::FloatingMenuHandle>(
        picker, anchor, QSizeF(124, 136), 6, 0, false, false, statusMenuClosed(onClose));
    // The picker's card is rounded: without a compositor the panel's corners
    // are cut to it instead of showing the window's own square ground.
    m_statusMenu->panel()->setCardShadows({}, ui::StatusPicker::cornerRadius);
}

void NativeShotTableView::showOptionMenu(const QRectF &anchor, const OptionMenu &menu)
{
    closeStatusMenu();
    auto *picker = new shots::SelectPicker(menu.column, menu.current, menu.canEdit);
    picker->setOnPick(menu.onPick);
    picker->setOnCreate(menu.onCreate);
    picker->setOnEditOptions(menu.onEditOptions);
    // As large as the picker made itself: its empty line may take a second
    // line in some languages.
    m_statusMenu = std::make_unique<ui::FloatingMenuHandle>(picker, anchor, QSizeF(picker->size()), 6, 0, false, true,
                                                            statusMenuClosed(menu.onClose));
    // Rounded like the status menu: without a compositor its corners are cut.
    m_statusMenu->panel()->setCardShadows({}, shots::SelectPicker::cornerRadius);
}

void NativeShotTableView::closeStatusMenu()
{
    if (m_statusMenu) {
        auto handle = std::move(m_statusMenu);
        handle->close(false);
    }
}

void NativeShotTableView::openRenameField(const QRectF &frame, const QString &text, const QString &placeholder,
                                          std::function<void(const QString &)> onCommit,
                                          std::function<void()> onFinish)
{
    m_header->openRenameField(frame, text, placeholder, std::move(onCommit), std::move(onFinish));
}

void NativeShotTableView::closeRenameField()
{
    m_header->closeRenameField();
}

void NativeShotTableView::chooseImageFiles(std::function<void(const QStringList &)> done)
{
    editing::chooseReferenceImageFiles(this, std::move(done));
}

void NativeShotTableView::showSpinner(const QRectF &frame)
{
    hideSpinner();
    m_spinnerFrame = frame;
    m_spinner = new UploadSpinner(viewport());
    placeSpinner();
    m_spinner->show();
    m_spinner->raise();
}

void NativeShotTableView::hideSpinner()
{
    if (!m_spinner)
        return;
    m_spinner->hide();
    m_spinner->deleteLater();
    m_spinner = nullptr;
}

} // namespace shots::table
