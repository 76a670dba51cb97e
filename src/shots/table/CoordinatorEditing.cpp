// In-cell editing of the shot table: opening an editor over a cell, moving it
// with Tab and Return, ending it with one undo step, and the status and
// option menus of status and select cells.

#include "store/Store.h"
#include "shots/table/NativeShotTableCoordinator.h"

#include "cloudsync/ShotEditingState.h"
#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/UndoManager.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/ShotFieldOptions.h"
#include "shots/columns/ColumnIds.h"
#include "shots/editing/ShotFieldBinding.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"

#include <cmath>

using namespace foundation;
using model::ProjectCustomColumn;
using model::Shot;
using Category = model::ShotFieldOptions::Category;
namespace ids = shots::columns::columnIds;
using shots::editing::TextBinding;
using shots::editing::TagsBinding;
using shots::editing::TextField;
using shots::editing::OptionalTextField;

namespace shots::table {

namespace {

// Whether a cell still holds the text an undo or redo step left in it. A
// shot is edited by several members at once: a text that differs came
// from someone else's later change (pulled in since), and a step that
// wrote over it would throw their work away.
bool cellHolds(const Shot &shot, const QString &column, const QString &text)
{
    // A column that yields no value counts as not holding the text, so the step is not written
    // over something that could not be read.
    const std::optional<QString> current = readValue(shot, column);
    return current && editing::ShotFieldBinding::textEqual(*current, text);
}

// Whether the user may still take a cell edit's step back or forward (the
// registrar's guard; it tells the user when not).
bool mayTakeStep(const editing::ShotUndo *undo, Shot *shot, const QUuid &id, store::Store *context)
{
    // With no undo object or no live shot there is no permission to ask about, and the answer is
    // yes. commitCellEdit checks for both again and returns without writing.
    const Shot *live = editing::ShotUndo::liveShot(shot, id, context);
    return !undo || !live || undo->allowsStep(live->project());
}

} // namespace

bool NativeShotTableCoordinator::isEditingCell(const Shot *shot, const QString &columnId) const
{
    // The edit is remembered by the shot's id, not its pointer or row, so it still matches after
    // the rows were sorted or filtered anew.
    return shot && m_editing && m_editing->first == shot->remoteId() && m_editing->second == columnId;
}

bool NativeShotTableCoordinator::isEditing(const Shot *shot) const
{
    return shot && m_editing && m_editing->first == shot->remoteId();
}

QStringList NativeShotTableCoordinator::editableColumnIds() const
{
    // Collected in the order of m_columns, which makes Tab follow the columns as they stand on
    // screen after a drag. Status and select columns are left out because a menu sets their
    // values, not an editor.
    QStringList out;
    for (const TableColumnInfo &c : m_columns) {
        const QString &id = c.id;
        if (id == columnId::num() || id == columnId::content()) {
            out << id;
        } else if (id.startsWith(QLatin1String("col."))) {
            if (id != QLatin1String("col.status"))
                out << id;
        } else if (ids::isCustom(id)) {
            const std::optional<ProjectCustomColumn> c = customColumn(id);
            if (c && c->type != QLatin1String("select"))
                out << id;
        }
    }
    return out;
}

// Gives the editor's place in table coordinates, without the shift of frozen columns, which
// layoutEditor adds. For a cell at x 100, 80 wide and 40 high, the content editor gets x 106,
// width 62 and height 39; the number editor gets x 102, width 76 and height 39. No result means
// the row or column is not in the table.
std::optional<QRectF> NativeShotTableCoordinator::editorRectFor(int row, const QString &id) const
{
    const int col = columnIndex(id);
    if (col < 0 || row < 0 || row >= rowCount())
        return std::nullopt;
    QRectF r = cellFrame(col, row);
    static const QStringList inset{QStringLiteral("thumb"), QStringLiteral("content"), QStringLiteral("col.dialogue"),
                                   QStringLiteral("col.note"), QStringLiteral("col.takeNote"),
                                   QStringLiteral("col.status")};
    if (inset.contains(id) || ids::isCustom(id)) {
        r.setX(r.x() + 6); // setX keeps the right edge: the width shrinks by 6
    }
    r.setHeight(r.height() - 1);
    if (id == columnId::content())
        r.setWidth(r.width() - 12);
    if (id == columnId::num())
        r = QRectF(r.x() + 2, r.y(), r.width() - 4, r.height());
    return r;
}

// Describes the editor for one cell: its kind, its looks, and the get and set functions that tie
// it to the shot's field. Nothing is opened here. Columns without a text editor, select columns
// among them, give no result, and beginEditing then stops before it has changed any editing state.
std::optional<EditorSpec> NativeShotTableCoordinator::editorFor(Shot *shot, const QString &id)
{
    store::Store *ctx = m_inputs.modelContext;
    editing::ShotUndo *undo = shotUndo();
    // Presets and tag suggestions come from the whole project where there is one, so a filter on
    // the table doesn't shorten them. The rows at hand are the fallback.
    const QList<Shot *> projectShots = m_inputs.project ? m_inputs.project->orderedShots() : m_shots;
    EditorSpec spec;
    spec.columnId = id;
    spec.shotId = shot->remoteId();
    auto bind = [&](const TextBinding &b) {
        spec.getText = b.get;
        spec.setText = b.set;
    };
    auto textEditor = [&](const QString &placeholder) {
        spec.kind = EditorSpec::Kind::textEditor;
        spec.placeholder = placeholder;
        spec.fontSize = 13;
        spec.secondaryColor = true;
        spec.trailingPad = 6;
    };
    auto combo = [&](const TextBinding &binding, Category category, ShotColumn column) {
        spec.kind = EditorSpec::Kind::combo;
        bind(binding);
        spec.placeholder = shortTitle(column);
        spec.presets = model::ShotFieldOptions::options(category, projectShots);
        spec.category = category;
    };
    if (id == columnId::content()) {
        spec.kind = EditorSpec::Kind::textEditor;
        bind(editing::bindText(shot, ctx, TextField::Content, {}, undo));
        spec.placeholder = L("输入画面内容…");
        spec.fontSize = 14;
        spec.secondaryColor = false;
        spec.trailingPad = 0;
        // The editor holds this callback and may outlive the coordinator, so it goes through a
        // guarded pointer. insertShotBelow ends the edit itself before adding the shot.
        QPointer<NativeShotTableCoordinator> self(this);
        spec.onEnter = [self] {
            if (self)
                self->insertShotBelow();
        };
    } else if (id == columnId::num()) {
        spec.kind = EditorSpec::Kind::plain;
        bind(editing::bindText(shot, ctx, TextField::ShotNumber, {}, undo));
        spec.lengthLimit = model::textlimits::name;
        spec.semibold = true;
        spec.centred = true;
    } else if (id == QLatin1String("col.size")) {
        combo(editing::bindText(shot, ctx, TextField::Size, {}, undo), Category::size, ShotColumn::size);
    } else if (id == QLatin1String("col.movement")) {
        combo(editing::bindText(shot, ctx, TextField::Movement, {}, undo), Category::movement, ShotColumn::movement);
    } else if (id == QLatin1String("col.focalLength")) {
        combo(editing::bindOptionalText(shot, ctx, OptionalTextField::FocalLength, false, {}, undo), Category::focalLength,
              ShotColumn::focalLength);
    } else if (id == QLatin1String("col.shootingTime")) {
        combo(editing::bindOptionalText(shot, ctx, OptionalTextField::ShootingTime, true, {}, undo), Category::shootingTime,
              ShotColumn::shootingTime);
    } else if (id == QLatin1String("col.shootingScene")) {
        combo(editing::bindOptionalText(shot, ctx, OptionalTextField::ShootingScene, true, {}, undo),
              Category::shootingScene, ShotColumn::shootingScene);
    } else if (id == QLatin1String("col.duration")) {
        spec.kind = EditorSpec::Kind::plain;
        bind(editing::bindDuration(shot, ctx, {}, undo));
        spec.placeholder = L("时长");
        spec.secondaryColor = true;
    } else if (id == QLatin1String("col.tags")) {
        spec.kind = EditorSpec::Kind::tags;
        const TagsBinding b = editing::bindTags(shot, ctx, {}, undo);
        spec.getTags = b.get;
        spec.setTags = b.set;
        spec.projectTags = cloudsync::tagsByUsage(projectShots);
        // Without a project the id keeps its default value; the suggested tags were then gathered
        // from the rows alone.
        if (m_inputs.project)
            spec.projectId = m_inputs.project->remoteId();
    } else if (id == QLatin1String("col.dialogue")) {
        textEditor(L("台词"));
        bind(editing::bindOptionalText(shot, ctx, OptionalTextField::Dialogue, false, {}, undo));
    } else if (id == QLatin1String("col.note")) {
        textEditor(L("备注"));
        bind(editing::bindOptionalText(shot, ctx, OptionalTextField::Note, false, {}, undo));
    } else if (id == QLatin1String("col.takeNote")) {
        textEditor(L("实拍记录"));
        bind(editing::bindOptionalText(shot, ctx, OptionalTextField::TakeNote, false, {}, undo));
    } else if (const std::optional<ProjectCustomColumn> c = customColumn(id);
               c && c->type != QLatin1String("select")) {
        textEditor(c->name);
        bind(editing::bindCustomValue(shot, ctx, c->id, {}, undo));
    } else {
        return std::nullopt;
    }
    return spec;
}

// Opens an editor over a cell after ending the one before. All editing state is set before the
// surface opens the editor, because the editor's callbacks come back into this object and test
// that state. The sync is told last which field is being edited.
void NativeShotTableCoordinator::beginEditing(int row, const QString &id)
{
    Shot *s = shot(row);
    if (!m_surface || !s || !m_inputs.modelContext)
        return;
    endEditing();
    if (columnIndex(id) < 0)
        return;
    // Each edit gets its own number, and endEditing raises the counter as well. If this edit is
    // number 5 and has been ended, the counter stands at 6 or more, so a late onEnd carrying 5
    // finds no match.
    const int token = ++m_editGeneration;
    const std::optional<QRectF> rect = editorRectFor(row, id);
    if (!rect)
        return;
    std::optional<EditorSpec> spec = editorFor(s, id);
    if (!spec)
        return;
    QPointer<NativeShotTableCoordinator> self(this);
    // The zero timer lets the editor's own call return before the editor is closed, so it is not
    // torn down from inside its callback. By then another cell may be open, hence the token.
    spec->onEnd = [self, token] {
        // Never closes a newer edit.
        QTimer::singleShot(0, self.data(), [self, token] {
            if (self && self->m_editGeneration == token)
                self->endEditing();
        });
    };
    spec->onContentHeight = [self](qreal h) {
        if (self)
            self->editorContentHeight(h);
    };
    spec->cellHeight = rect->height();
    m_editorBaseX = rect->x();
    m_editorCellRect = *rect;
    m_editorContentHeight = 0;
    // Cleared so that the first layoutEditor() sees a changed frame and places the new editor,
    // even where the last one stood.
    m_editorFrame = QRectF();
    m_editing = qMakePair(s->remoteId(), id);
    // Read before the editor opens, while the cell still holds its old value. registerCellEditUndo
    // compares the result with this text and uses it as the value to go back to.
    m_editStartValue = readValue(*s, id);
    m_editingShot = s;
    // Must be set before openEditor: editorContentHeight ignores any height reported while this is
    // false, including one sent during opening.
    m_editorOpen = true;
    m_surface->openEditor(*spec);
    layoutEditor();
    // The store is kept beside the edit because m_inputs.modelContext can be replaced while the
    // editor is open. endEditing has to report the end to the same store that was told of the
    // beginning.
    m_editingStore = m_inputs.modelContext;
    cloudsync::ShotEditingState::beginEditing(m_editingStore, s->remoteId(), syncedFieldOf(id));
    m_surface->redrawRow(row);
    Q_EMIT editingChanged();
}

// Works out the editor's frame from the cell, the horizontal offset and the height of the text. An
// editor that needs more room than its cell grows downwards, then upwards once it reaches the
// lower edge of the visible part. The surface is called only if the frame has changed.
void NativeShotTableCoordinator::layoutEditor()
{
    if (!m_editorOpen || !m_surface || !m_editing || !m_editorCellRect)
        return;
    double x = m_editorCellRect->x();
    double y = m_editorCellRect->y();
    const double w = m_editorCellRect->width();
    double h = m_editorCellRect->height();
    // A frozen column stays in place while the table scrolls sideways, so its editor has to travel
    // with the offset; other editors scroll along with their cells.
    if (m_frozenIds.contains(m_editing->second))
        x = m_editorBaseX + m_hOffset;
    const qreal content = m_editorContentHeight;
    if (content > 0 && h < std::ceil(content) + 16) {
        // Text 83.2 high needs 84 + 16 = 100. In a cell at y 560, 40 high, with the visible part
        // ending at 600, the editor moves up to y 500 and becomes 100 high. Text taller than the
        // view starts at the view's top and is cut to its height.
        const double needed = std::ceil(content) + 16;
        const QRectF v = m_surface->visibleRect();
        double y0 = y;
        if (v.bottom() < y0 + needed)
            y0 = std::max(v.bottom() - needed, v.top());
        const double top = std::min(y, y0);
        h = std::max(h, std::min(needed, v.bottom() - top));
        y = top;
    }
    const QRectF r(x, y, w, h);
    if (r != m_editorFrame) {
        m_editorFrame = r;
        m_surface->placeEditor(r);
    }
}

void NativeShotTableCoordinator::editorContentHeight(qreal height)
{
    if (!m_editorOpen)
        return;
    // Differences of half a pixel or less are ignored, so rounding in the editor's reports doesn't
    // set off one layout after another.
    if (std::fabs(height - m_editorContentHeight) > 0.5) {
        m_editorContentHeight = height;
        layoutEditor();
    }
}

// Puts the open editor back over its cell after rows or columns have moved. The cell is found
// again by shot id and column id; if either has left the table the edit ends, which still
// registers its undo step.
void NativeShotTableCoordinator::repositionEditor()
{
    if (!m_editing || !m_editorOpen || !m_surface)
        return;
    const int row = rowOf(m_editing->first);
    if (row < 0 || columnIndex(m_editing->second) < 0) {
        endEditing();
        return;
    }
    const std::optional<QRectF> rect = editorRectFor(row, m_editing->second);
    if (!rect)
        return;
    m_editorBaseX = rect->x();
    m_editorCellRect = *rect;
    layoutEditor();
    m_surface->redrawRow(row);
}

void NativeShotTableCoordinator::closeMenuOfGoneCell()
{
    // A row's menu goes with its row (the shot deleted by another member):
    // its rows would open a card or the comments of a shot that is gone.
    if (!m_rowMenuShot.isNull() && rowOf(m_rowMenuShot) < 0) {
        m_rowMenuShot = QUuid();
        if (m_surface && m_surface->isMenuOpen())
            m_surface->closeMenus();
    }
    // The header menu of a column another member deleted goes with it: its
    // rows would pin, hide or rename a column that is gone, and pinning or
    // hiding would write its id into this user's table layout.
    if (!m_headerMenuColumn.isEmpty() && columnIndex(m_headerMenuColumn) < 0) {
        m_headerMenuColumn.clear();
        if (m_surface && m_surface->isMenuOpen())
            m_surface->closeMenus();
    }
    // The status or option menu stays only while both its shot and its column are in the table.
    // m_menuShot and m_menuColumn were noted when the menu opened for this test.
    if (!m_statusMenuOpen || (rowOf(m_menuShot) >= 0 && columnIndex(m_menuColumn) >= 0))
        return;
    if (m_surface)
        m_surface->closeStatusMenu();
    m_statusMenuOpen = false;
}

// Ends the edit in a fixed order: close the editor, forget the cell, register the undo step,
// redraw, then release the sync. It may be called with no edit running, and many paths do so as a
// precaution.
void NativeShotTableCoordinator::endEditing()
{
    // Closed before the undo step is built, so anything the editor still writes while closing is
    // part of the value that registerCellEditUndo reads.
    if (m_editorOpen && m_surface)
        m_surface->closeEditor();
    m_editorOpen = false;
    m_editorFrame = QRectF();
    if (!m_editing)
        return;
    const QUuid id = m_editing->first;
    const QString column = m_editing->second;
    // Cleared before the calls below, so a nested endEditing() returns early and the edit is
    // neither registered nor reported twice. The id and column were copied out for that reason.
    m_editing.reset();
    registerCellEditUndo(id, column);
    // Makes any onEnd still waiting in a timer stale, as its token no longer matches.
    ++m_editGeneration;
    const int row = rowOf(id);
    if (row >= 0 && m_surface)
        m_surface->redrawRow(row);
    scheduleLayout();
    // The merge may have held a remote change of this shot back: the sync
    // catches the project up now.
    cloudsync::ShotEditingState::endEditing(std::exchange(m_editingStore, nullptr));
    Q_EMIT editingChanged();
}

// Turns the finished edit into one undo step, however many keystrokes it took. The start value and
// the shot are taken out of the members first, so an early return leaves nothing behind that a
// later edit could pick up.
void NativeShotTableCoordinator::registerCellEditUndo(const QUuid &id, const QString &column)
{
    const std::optional<QString> start = m_editStartValue;
    m_editStartValue.reset();
    const QPointer<Shot> edited = std::exchange(m_editingShot, nullptr);
    if (!start)
        return;
    store::Store *ctx = m_inputs.modelContext;
    // The shot may have left the rows through this very edit (a search or
    // tag filter it no longer passes): its change is undoable all the same.
    Shot *s = shot(rowOf(id));
    if (!s && ctx)
        s = editing::ShotUndo::liveShot(edited, id, ctx);
    if (!s || !ctx)
        return;
    registerCellStep(s, column, *start);
}

// Registers an undo step for a value that has already been written: start is what the cell held
// before, and the shot is read for what it holds now. Equal values register nothing. After a
// change from "A" to "B", undo writes "A" provided the cell still holds "B".
void NativeShotTableCoordinator::registerCellStep(Shot *s, const QString &column, const QString &start)
{
    store::Store *ctx = m_inputs.modelContext;
    if (!s || !ctx)
        return;
    const std::optional<QString> current = readValue(*s, column);
    if (!current || *current == start)
        return;
    editing::ShotUndo *undo = shotUndo();
    UndoManager *manager = undo->manager();
    if (!manager)
        return;
    // The undo stack can outlive the table, the shot object and the store, so the step keeps
    // guarded pointers. The shot's id is kept too, so that the shot can be looked for again if its
    // object is gone.
    QPointer<NativeShotTableCoordinator> self(this);
    QPointer<Shot> shotRef(s);
    const QUuid shotId = s->remoteId();
    QPointer<store::Store> context(ctx);
    const QString value = start;
    const QString previous = *current;
    QPointer<editing::ShotUndo> u(undo);
    manager->registerUndo(undo, [self, value, previous, shotRef, shotId, column, context, u] {
        if (u && mayTakeStep(u, shotRef, shotId, context))
            commitCellEdit(self, u, value, previous, shotRef, shotId, column, context);
    });
    manager->setActionName(QStringLiteral("编辑镜头"));
}

// Carries out one undo or redo step: value is what to write, previous what the cell should hold
// now. After writing it registers the same step with the two swapped, so undo and redo can
// alternate without end. A step that finds another member's text writes nothing and registers no
// reverse.
void NativeShotTableCoordinator::commitCellEdit(QPointer<NativeShotTableCoordinator> self,
                                                QPointer<editing::ShotUndo> undo, const QString &value,
                                                const QString &previous, QPointer<Shot> ref, const QUuid &shotId,
                                                const QString &column, QPointer<store::Store> context)
{
    QPointer<Shot> shot(editing::ShotUndo::liveShot(ref, shotId, context));
    if (!undo || !shot)
        return;
    QString target = value;
    QString reverse = previous;
    if (!cellHolds(*shot, column, previous)) {
        // Tags another member put on or took off since stay (the backend
        // merges tag lists too): the step takes back only its own change.
        if (ids::builtin(column) != ShotColumn::tags)
            return;
        // Tags are compared as lists, one per line. Empty parts are skipped, so an empty text
        // means no tags instead of one tag without a name.
        const auto list = [](const QString &text) { return text.split(u'\n', Qt::SkipEmptyParts); };
        const QStringList now = shot->tags();
        // Suppose the step added "rain" to "day" and another member has since added "roof". Taking
        // back only its own change leaves "day" and "roof", and the reverse step is built from all
        // three tags, so redo brings "rain" back without losing "roof".
        const QStringList back = editing::ShotUndo::tagsBeforeChange(now, list(value), list(previous));
        // With nothing of this step left to take back, the shot is not marked for sync and no
        // reverse step is made.
        if (back == now)
            return;
        target = back.join(u'\n');
        reverse = now.join(u'\n');
    }
    writeValue(*shot, column, target);
    // The shot is marked before the commit is scheduled, so the flag is already set when the
    // commit runs.
    shot->setNeedsSync(true);
    undo->scheduleCommit(shot, context);
    if (self)
        self->redrawShot(shot);
    // The reverse step also when the table went meanwhile (another
    // project opened, then Undo): Redo stays possible.
    if (UndoManager *manager = undo->manager()) {
        // The arguments are swapped against this call: the text just replaced becomes the value to
        // write, and the text just written becomes the one the cell must still hold.
        manager->registerUndo(undo, [self, target, reverse, shot, shotId, column, context, undo] {
            if (undo && mayTakeStep(undo, shot, shotId, context))
                commitCellEdit(self, undo, reverse, target, shot, shotId, column, context);
        });
        manager->setActionName(QStringLiteral("编辑镜头"));
    }
}

// Ends the current edit, scrolls the new cell into view and opens its editor from the event loop,
// after the key press that led here has been dealt with. Used for moving with Tab and Return.
void NativeShotTableCoordinator::editCellDeferred(int row, const QString &id)
{
    endEditing();
    if (!m_surface)
        return;
    m_surface->scrollRowToVisible(row);
    const int col = columnIndex(id);
    // Frozen columns are on screen at any horizontal offset, so going to one leaves the scroll
    // position alone.
    if (col >= 0 && !m_frozenIds.contains(id))
        scrollColumnToVisible(col);
    if (Shot *target = shot(row))
        beginEditingSoon(target->remoteId(), id);
}

// The shot is remembered by id and its row looked up when the timer fires, since rows may shift in
// between. A shot that has left the table by then is not opened. The timer is tied to this object
// and dies with it.
void NativeShotTableCoordinator::beginEditingSoon(const QUuid &shotId, const QString &id)
{
    QTimer::singleShot(0, this, [this, shotId, id] {
        const int r = rowOf(shotId);
        if (r >= 0)
            beginEditing(r, id);
    });
}

void NativeShotTableCoordinator::scrollColumnToVisible(int index)
{
    if (!m_surface || index < 0 || index >= m_columns.size())
        return;
    const QRectF v = m_surface->visibleRect();
    const QRectF c = columnRect(index);
    // The rectangle is at most one unit high and starts at the top of the visible part, so the
    // request scrolls sideways and leaves the vertical position as it is.
    m_surface->scrollRectToVisible(QRectF(c.x(), v.y(), c.width(), std::min(v.height(), 1.0)));
    // The visible part is read again because the call above may have moved it. A table 1200 wide
    // in a view of 800 may scroll to 400 at most; one narrower than the view stays at 0.
    const double maxX = std::max(0.0, tableWidth() - m_surface->visibleRect().width());
    if (m_surface->visibleRect().x() > maxX)
        m_surface->scrollToX(maxX);
}

// Handles keys pressed inside an open editor. True means the key was used here; false leaves it to
// the editor, as with Return in a multi-line field.
bool NativeShotTableCoordinator::editorKey(int key, Qt::KeyboardModifiers mods, bool editorCanUndo,
                                           bool editorCanRedo)
{
    if (!m_editing)
        return false;
    // The editor's own history comes first. Once it has nothing left to undo or redo, the edit is
    // ended and the table's history takes over. Alt is excluded because AltGr reaches Qt as
    // Ctrl+Alt on some keyboards and would type a character.
    if (key == Qt::Key_Z && (mods & Qt::ControlModifier) && !(mods & (Qt::AltModifier | Qt::MetaModifier))) {
        UndoManager *m = shotUndo()->manager();
        if (!m)
            return false;
        if (mods & Qt::ShiftModifier) {
            // Ending the edit comes before redo, so the step doesn't write into a cell whose
            // editor is still open.
            if (!editorCanRedo && m->canRedo()) {
                endEditing();
                m->redo();
                return true;
            }
        } else if (!editorCanUndo && m->canUndo()) {
            endEditing();
            m->undo();
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Qt reports Shift+Tab as Key_Backtab on most systems, but both forms are accepted. Tab
        // counts as used even if the editor cannot move, which keeps the focus from leaving the
        // table.
        moveEditor(key == Qt::Key_Backtab || (mods & Qt::ShiftModifier) ? -1 : +1);
        return true;
    }
    // Return goes down a row in the two short single-line columns only. In the content column it
    // adds a shot, through the onEnter set in editorFor.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & Qt::ShiftModifier)
        && (m_editing->second == columnId::num() || m_editing->second == QLatin1String("col.duration"))) {
        moveEditorDown();
        return true;
    }
    return false;
}

// Moves the editor one editable column on or back, wrapping to the neighbouring row. With five
// such columns, forward from index 4 gives column 0 of the next row, and back from index 0 gives
// column 4 of the row before. Past the first or last row the edit just ends.
void NativeShotTableCoordinator::moveEditor(int delta)
{
    if (!m_editing)
        return;
    int row = rowOf(m_editing->first);
    if (row < 0)
        return;
    const QStringList list = editableColumnIds();
    const int i = int(list.indexOf(m_editing->second));
    // If the edited column is no longer in the list there is no neighbour to count from, so the
    // editor stays where it is.
    if (i < 0)
        return;
    int v = i + delta;
    if (v >= list.size()) {
        v = 0;
        row += 1;
    } else if (v < 0) {
        v = int(list.size()) - 1;
        row -= 1;
    }
    if (row >= 0 && row < rowCount())
        editCellDeferred(row, list.at(v));
    else
        endEditing();
}

void NativeShotTableCoordinator::moveEditorDown()
{
    if (!m_editing)
        return;
    const int row = rowOf(m_editing->first);
    const QString column = m_editing->second;
    if (row >= 0 && row + 1 < rowCount())
        editCellDeferred(row + 1, column);
    else
        endEditing();
}

// Decides whether a mouse click ends the edit. A click in the table doesn't end it here, and
// neither does one in the editor, which can reach beyond its cell. Whether the editor was hit
// counts only while one is open.
void NativeShotTableCoordinator::editClick(bool inTable, bool inEditor)
{
    if (!m_editing)
        return;
    if (!m_editorOpen) {
        if (!inTable)
            endEditing();
        return;
    }
    if (!inTable && !inEditor)
        endEditing();
}

void NativeShotTableCoordinator::insertShotBelow()
{
    if (!m_inputs.canEdit) {
        denied();
        return;
    }
    if (!m_editing || !m_inputs.project || !m_inputs.modelContext)
        return;
    // The shot is looked up before endEditing(), which clears m_editing and with it the only link
    // to the row being edited.
    Shot *s = shot(rowOf(m_editing->first));
    if (!s)
        return;
    endEditing();
    // The text just typed is a step of its own: undoing the new shot keeps it.
    if (UndoManager *manager = shotUndo()->manager())
        manager->closeGroup();
    Shot *created = shotUndo()->insertShot(s, false, m_inputs.project, m_inputs.modelContext);
    if (created) {
        m_pendingContentFocus = created->remoteId();
        applyPendingContentFocus();
    }
}

// ---- status and option menus ----------------------------------------------------

void NativeShotTableCoordinator::showStatusMenu(int row)
{
    Shot *s = shot(row);
    store::Store *ctx = m_inputs.modelContext;
    if (!m_surface || !m_surface->hasWindow() || !s || !ctx)
        return;
    const int col = columnIndex(QStringLiteral("col.status"));
    if (col < 0)
        return;
    QRectF cell = cellFrame(col, row);
    if (m_frozenIds.contains(QStringLiteral("col.status")))
        cell.translate(m_hOffset, 0);
    // Menus hang from a strip 20 high at the middle of the cell, not from its whole height. A cell
    // at x 200, y 100, 120 wide and 60 high gives a strip at x 206, y 120, 90 wide.
    const QRectF local(cell.x() + 6, cell.center().y() - 10, std::min(90.0, cell.width() - 6), 20);
    const QRectF anchor(m_surface->mapToGlobal(local.topLeft()), local.size());
    // An open menu is closed before the fields below are set, because its close callback clears
    // m_statusMenuOpen and would otherwise undo the new value.
    if (m_statusMenuOpen)
        m_surface->closeStatusMenu();
    QPointer<NativeShotTableCoordinator> self(this);
    QPointer<Shot> shotRef(s);
    QPointer<store::Store> context(ctx);
    m_statusMenuOpen = true;
    m_optionMenuShown = false;
    m_menuShot = s->remoteId();
    m_menuColumn = QStringLiteral("col.status");
    // Remembered as the menu opens and compared with the pick later, since the shot's status can
    // change underneath an open menu.
    const model::ShotStatus opened = s->status();
    m_surface->showStatusMenu(
        anchor, opened,
        [self, shotRef, context, opened](model::ShotStatus status) {
            // Closing the menu may release this callback: its captures are copied first.
            const QPointer<NativeShotTableCoordinator> coordinator = self;
            const QPointer<Shot> picked = shotRef;
            if (!coordinator)
                return;
            // The status the menu ticks, picked again, changes nothing: the
            // shot may carry another member's status by now, pulled in while
            // the menu was open.
            if (picked && context && status != opened)
                coordinator->shotUndo()->setStatus(picked, status, context);
            if (coordinator->m_surface)
                coordinator->m_surface->closeStatusMenu();
            coordinator->m_statusMenuOpen = false;
            coordinator->redrawShot(picked);
        },
        [self] {
            if (self)
                self->m_statusMenuOpen = false;
        });
}

// Opens the list of choices for a custom select column. Each callback first does its own work or
// copies what it needs, then closes the menu through finish. The callbacks may run long after this
// method has returned, so they hold guarded pointers and copies.
void NativeShotTableCoordinator::showOptionMenu(int row, const ProjectCustomColumn &column)
{
    Shot *s = shot(row);
    store::Store *ctx = m_inputs.modelContext;
    if (!m_surface || !m_surface->hasWindow() || !s || !ctx)
        return;
    const QString id = ids::custom(column.id);
    const int col = columnIndex(id);
    if (col < 0)
        return;
    QRectF cell = cellFrame(col, row);
    if (m_frozenIds.contains(id))
        cell.translate(m_hOffset, 0);
    const QRectF local(cell.x() + 6, cell.center().y() - 10, std::min(220.0, cell.width()), 20);
    const QRectF anchor(m_surface->mapToGlobal(local.topLeft()), local.size());
    const TextBinding binding = editing::bindCustomValue(s, ctx, column.id, {}, shotUndo());
    const QString stored = s->customFieldValue(column.id);
    if (m_statusMenuOpen)
        m_surface->closeStatusMenu();
    QPointer<NativeShotTableCoordinator> self(this);
    QPointer<Shot> shotRef(s);
    // Closing the menu may release the menu's callbacks, and with them the
    // one running now: what is needed after it is copied out first.
    auto finish = [self, shotRef] {
        const QPointer<NativeShotTableCoordinator> coordinator = self;
        const QPointer<Shot> picked = shotRef;
        if (!coordinator)
            return;
        if (coordinator->m_surface)
            coordinator->m_surface->closeStatusMenu();
        coordinator->m_statusMenuOpen = false;
        coordinator->redrawShot(picked);
        if (coordinator->m_surface)
            coordinator->m_surface->focusTable();
    };
    // A column without an options list counts as having none; the menu still opens.
    const int n = column.options ? int(column.options->size()) : 0;
    TableSurface::OptionMenu menu;
    menu.column = column;
    menu.current = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
    menu.canEdit = m_inputs.canEdit;
    // The list has one row more than there are options and shows at most eight. With three options
    // and editing allowed the height is 34 + 4 * 28 + 44 + 8 = 198; with twenty it stops at 34 + 8
    // * 28 + 52 = 310.
    menu.height = (m_inputs.canEdit ? 34 : 0) + std::min(n + 1, 8) * 28 + 44 + 8;
    // A pick is a cell edit: one step that undo and redo take back and forth.
    // The value the menu opened with (what Escape hands back, or the ticked
    // option picked again) changes nothing: the cell may hold another
    // member's choice by now, pulled in while the menu was open.
    auto write = [self, shotRef, id, binding, opened = stored](const QString &value) {
        if (value == opened)
            return;
        // Read just before writing instead of taken from the value at opening, so undo returns the
        // cell to what it really held at the moment of the pick. If the shot is gone no step is
        // registered.
        const std::optional<QString> before = shotRef ? readValue(*shotRef, id) : std::nullopt;
        binding.set(value);
        if (self && shotRef && before)
            self->registerCellStep(shotRef, id, *before);
    };
    // Picking no option arrives as an empty optional and is written as an empty text, the same
    // form in which an unset field is read at opening.
    menu.onPick = [write, finish](const std::optional<QString> &option) {
        write(option.value_or(QString()));
        const auto done = finish;
        done();
    };
    const QString columnKey = column.id;
    menu.onCreate = [self, write, finish, columnKey, shotRef, id, binding](const QString &name) {
        // Should the new option go again (its push refused), the cell takes
        // back what it held, unless it was changed since.
        const std::optional<QString> before = shotRef ? readValue(*shotRef, id) : std::nullopt;
        // Runs later, if at all, and acts only while the cell still holds the id of the withdrawn
        // option. The value it restores is the one from before the option was created.
        auto withdrawn = [shotRef, id, binding, before](const QString &optionId) {
            if (shotRef && before && readValue(*shotRef, id) == std::optional<QString>(optionId))
                binding.set(*before);
        };
        // The cell is written only when creating the option gave back an id. Without one it keeps
        // its value, and the menu closes all the same.
        if (self && self->m_inputs.onCreateCustomOption)
            if (const std::optional<QString> created = self->m_inputs.onCreateCustomOption(columnKey, name, withdrawn))
                write(*created);
        const auto done = finish;
        done();
    };
    menu.onEditOptions = [self, finish, columnKey] {
        // Everything needed after closing is copied out first, and the menu is gone before the
        // options editor is asked for, so the two are not open together.
        const QPointer<NativeShotTableCoordinator> coordinator = self;
        const QString key = columnKey;
        const auto done = finish;
        done();
        if (coordinator && coordinator->m_inputs.onEditCustomOptions)
            coordinator->m_inputs.onEditCustomOptions(key);
    };
    // Covers a menu that the surface closes by itself, where finish never runs; otherwise
    // closeMenuOfGoneCell would go on treating it as open.
    menu.onClose = [self] {
        if (self)
            self->m_statusMenuOpen = false;
    };
    // Set only now, after any earlier menu has been closed above, and before showing, so a close
    // callback during opening has the last word.
    m_statusMenuOpen = true;
    m_optionMenuShown = true;
    m_menuShot = s->remoteId();
    m_menuColumn = id;
    m_surface->showOptionMenu(anchor, menu);
}

} // namespace shots::table
