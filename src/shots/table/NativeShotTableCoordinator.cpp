// The shot table's coordinator: its wiring, the update cycle (inputs, the
// structure signature, rows from the model), the rows and the geometry of
// columns and cells. The rest lives by concern in CoordinatorColumns.cpp
// (which columns, in what order), CoordinatorLayout.cpp (widths, pinned
// columns, row height), CoordinatorPointer.cpp (clicks, hover, keys),
// CoordinatorEditing.cpp, CoordinatorHeader.cpp, CoordinatorImages.cpp and
// CoordinatorCard.cpp.

#include "shots/table/NativeShotTableCoordinator.h"

#include "cloudsync/ShotEditingState.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/columns/ColumnIds.h"
#include "shots/editing/ReferenceImageAdding.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/RowImageLoader.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/TableStyle.h"
#include "shots/table/TableText.h"

#include <QFontMetricsF>
#include <cmath>

using namespace foundation;
using model::Project;
using model::ProjectCustomColumn;
using model::Shot;
namespace ids = shots::columns::columnIds;

namespace shots::table {

namespace {
// The first notification carries a shot's QUuid, the second a column key as QString; the
// constructor ignores any other payload type.
const QString kFocusContent = QStringLiteral("kv.table.focusContent");
const QString kRenameColumn = QStringLiteral("kv.table.renameColumn");
} // namespace

// Wires the timers, the image loader, the model and the notifications. The model may be null, in
// which case the table simply has no rows; the loader is a child and goes with this object.
NativeShotTableCoordinator::NativeShotTableCoordinator(ShotTableModel *rows, QObject *parent)
    : QObject(parent)
    , m_model(rows)
    , m_loader(new RowImageLoader(this))
{
    m_frozenIds = {columnId::lead(), columnId::num()};
    // Single shot and restarted by schedulePersist, so a series of width changes is written once,
    // after the last of them.
    m_persistTimer.setSingleShot(true);
    m_persistTimer.setInterval(persistDelayMs);
    connect(&m_persistTimer, &QTimer::timeout, this, &NativeShotTableCoordinator::flushPersist);
    m_hoverCardTimer.setSingleShot(true);
    connect(&m_hoverCardTimer, &QTimer::timeout, this, [this] {
        // The delayed show of a hover card: only while the pointer still
        // rests on that number cell, nothing is being edited and no menu of
        // the table is open (the card would cover it).
        const int r = m_hoverCardWorkRow;
        // Cleared before the checks, so that an abandoned show leaves no waiting row behind.
        m_hoverCardWorkRow = -1;
        if (m_hoveredRow != r || m_hoverNumberRow != r || m_editing || (m_surface && m_surface->isMenuOpen()))
            return;
        // A card that was opened in another mode, such as a pinned one, is not replaced by a
        // passing hover.
        if (m_cardHost && m_cardHost->isShowing() && m_cardHost->mode() != ShotCardHost::Mode::hover)
            return;
        showShotCard(r, ShotCardHost::Mode::hover);
    });

    connect(m_loader, &RowImageLoader::thumbnailLoaded, this, [this](const QString &path) {
        redrawRowsShowing(path, false);
        Q_EMIT imagesChanged();
    });
    // For GIFs only rows that have the file as their cover are redrawn; a thumbnail may be any of
    // a shot's images.
    connect(m_loader, &RowImageLoader::gifLoaded, this, [this](const QString &path) {
        redrawRowsShowing(path, true);
        Q_EMIT imagesChanged();
    });
    connect(m_loader, &RowImageLoader::retryDue, this,
            [this](const QString &path) { redrawRowsShowing(path, false); });
    // Images of rows that left the screen are not decoded any more.
    m_loader->setWanted([this](const QString &path) { return isImageOnScreen(path); });

    if (m_model) {
        // Insertions and moves wait for the next turn of the event loop, so a batch of them costs
        // one sync.
        auto structural = [this] { scheduleRowSync(); };
        m_modelConnections << connect(m_model, &QAbstractItemModel::rowsInserted, this, structural);
        m_modelConnections << connect(m_model, &QAbstractItemModel::rowsMoved, this, structural);
        m_modelConnections << connect(m_model, &QAbstractItemModel::layoutChanged, this, structural);
        // Removed shots may be on their way out of memory: drop them at once.
        m_modelConnections << connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { syncRows(false); });
        m_modelConnections << connect(m_model, &QAbstractItemModel::modelReset, this, [this] { syncRows(false); });
        m_modelConnections << connect(m_model, &QAbstractItemModel::dataChanged, this,
                                      [this](const QModelIndex &a, const QModelIndex &b) {
                                          // These are rows of the model; rowsChanged translates
                                          // them into rows of the table.
                                          rowsChanged(a.row(), b.row());
                                      });
    }

    NotificationBus &bus = NotificationBus::instance();
    bus.subscribe(kFocusContent, this, [this](const Notification &n) {
        if (n.object.metaType() != QMetaType::fromType<QUuid>())
            return;
        // Kept as pending because the shot may not have a row yet; syncRows tries again after each
        // change of the rows.
        m_pendingContentFocus = n.object.toUuid();
        applyPendingContentFocus();
    });
    bus.subscribe(TableArrangement::changedNotification(), this,
                  [this](const Notification &n) { arrangementChanged(n.object); });
    bus.subscribe(kRenameColumn, this, [this](const Notification &n) {
        if (n.object.metaType() != QMetaType::fromType<QString>())
            return;
        m_pendingRenameKey = n.object.toString();
        startPendingRename();
    });
    // The language and the project's frame format are part of the structure.
    connect(&LanguagePreferences::instance(), &LanguagePreferences::languageChanged, this, [this] {
        // Runs the whole update with the present inputs. The signature contains the language code,
        // so it differs now and the columns are rebuilt.
        QTimer::singleShot(0, this, [this] { update(m_inputs); });
    });
}

NativeShotTableCoordinator::~NativeShotTableCoordinator()
{
    // A waiting save of the widths is written, not dropped.
    if (m_persistTimer.isActive())
        flushPersist();
    // These timers are deleted by hand here.
    for (foundation::DelayTimer *t : std::as_const(m_coverCommits))
        delete t;
    // The editing state is shared beyond this object, so an edit still open is signed off before
    // it goes.
    if (m_editing)
        cloudsync::ShotEditingState::endEditing(m_editingStore);
}

void NativeShotTableCoordinator::setSurface(TableSurface *surface)
{
    m_surface = surface;
}

bool NativeShotTableCoordinator::isImageOnScreen(const QString &path) const
{
    if (!m_surface)
        return true; // nothing known about the screen: every load goes on
    // Only the visible rows are searched, so the cost does not grow with the length of the table.
    for (int row : m_surface->visibleRows()) {
        if (const Shot *s = shot(row); s && imagePaths(*s).contains(path))
            return true;
    }
    return false;
}

void NativeShotTableCoordinator::visibleAreaChanged()
{
    m_loader->sweep();
}

void NativeShotTableCoordinator::setSettings(Settings *settings)
{
    m_settings = settings;
}

void NativeShotTableCoordinator::setShotUndo(editing::ShotUndo *undo)
{
    m_undo = undo;
}

editing::ShotUndo *NativeShotTableCoordinator::shotUndo() const
{
    // The shared instance serves until another one is set.
    return m_undo ? m_undo.data() : &editing::ShotUndo::instance();
}

void NativeShotTableCoordinator::setImageAdding(editing::ReferenceImageAdding *adding)
{
    m_adding = adding;
}

Settings &NativeShotTableCoordinator::settingsInUse() const
{
    return m_settings ? *m_settings : Settings::instance();
}

// ---- update cycle -------------------------------------------------------------

void NativeShotTableCoordinator::update(const NativeShotTableInputs &inputs)
{
    // The old mode and project are read before m_inputs is overwritten, since the comparisons
    // below need them.
    const bool oldManage = m_inputs.manageMode;
    QPointer<Project> oldProject = m_inputs.project;
    m_inputs = inputs;
    // The frame format is watched on the current project only; without the disconnect the previous
    // project would go on triggering updates.
    if (oldProject != inputs.project) {
        disconnect(m_projectConnection);
        if (inputs.project)
            m_projectConnection = connect(inputs.project.data(), &Project::orientationRawValueChanged, this,
                                          [this] { QTimer::singleShot(0, this, [this] { update(m_inputs); }); });
    }

    // Rights taken away while the table is shown (a lowered role pulled in):
    // an open edit ends and a menu that would change the shot closes, so
    // nothing more is typed or picked that the user may no longer change.
    if (!inputs.canEdit)
        endEditing();
    // One flag covers the status menu and the option menu, and m_optionMenuShown tells which of
    // the two rights keeps it open.
    if (m_statusMenuOpen && !(m_optionMenuShown ? inputs.canEdit : inputs.canStatus)) {
        if (m_surface)
            m_surface->closeStatusMenu();
        m_statusMenuOpen = false;
    }

    // Check-box mode.
    const QSet<QUuid> checked = inputs.checked ? inputs.checked() : QSet<QUuid>();
    // A full redraw is needed only if the mode or the set of ticked shots really differs.
    if (!(inputs.manageMode == oldManage && checked == m_checked)) {
        if (inputs.manageMode)
            endEditing();
        m_checked = checked;
        if (m_surface)
            m_surface->redrawAllRows();
    }

    // The selection is held as an id from here on, so it does not depend on the shot staying in
    // memory.
    Shot *selected = inputs.selectedShot ? inputs.selectedShot() : nullptr;
    const std::optional<QUuid> selectedId = selected ? std::optional<QUuid>(selected->remoteId()) : std::nullopt;
    const double ratio = aspectRatio(inputs.project.data());
    m_showThumbnail = inputs.showThumbnail;

    const QString projectText = inputs.project ? text::uuidText(inputs.project->remoteId()) : QString();
    // Sums up what decides the columns. If it differs from the stored one the table is rebuilt;
    // otherwise a sync of the rows is enough.
    const QString signature =
        structureSignature(inputs.showContent, inputs.showThumbnail, inputs.columns, inputs.customColumns, ratio,
                           projectText, localization::resolvedCode());
    // The new signature has not been stored at this point, so the first update after a surface is
    // set still does the full rebuild.
    if (!m_surface)
        return;
    m_builtins = inputs.columns;
    m_customColumns = inputs.customColumns;
    // Describes what custom cells look like, so that row images are dropped only when it changes.
    // In English, a select column c1 with an option o1 named Draft in blue adds
    // |c1:select/o1=Draft=blue to the language code; renaming the option changes the text.
    QString look = localization::resolvedCode();
    for (const ProjectCustomColumn &c : m_customColumns) {
        look += u'|' + c.id + u':' + c.type;
        for (const ProjectCustomColumn::Option &o : c.options.value_or(QList<ProjectCustomColumn::Option>()))
            look += u'/' + o.id + u'=' + o.name + u'=' + o.color;
    }
    if (look != m_lookSignature) {
        m_lookSignature = look;
        Q_EMIT rowImagesInvalidated();
    }
    // Done on every update, because the texts behind the fits may have changed without any change
    // of structure.
    invalidateAutoWidths();

    if (signature != m_structure) {
        // Another member's change of the custom columns (a column renamed,
        // added or deleted, an option edited) redraws the columns under an
        // edit: the edit of a cell that is still there goes on, so that
        // what the user goes on typing is not lost with a closed editor.
        const QString besidesCustom = structureSignature(inputs.showContent, inputs.showThumbnail, inputs.columns,
                                                         {}, ratio, projectText, localization::resolvedCode());
        // The signature is taken once more with the custom columns left out. If that one equals
        // the stored value, only custom columns differ and the edit may stay open.
        const bool editGoesOn = m_editing && besidesCustom == m_structureBesidesCustom;
        if (!editGoesOn)
            endEditing();
        m_structure = signature;
        m_structureBesidesCustom = besidesCustom;
        // Ratio, preferences and shots are set before the columns are rebuilt, because
        // columnWidthFor works from all three.
        m_ratio = ratio;
        if (inputs.project)
            loadColumnPreferences(inputs.project->remoteId());
        m_shots = m_model ? m_model->shots() : QList<Shot *>();
        rebuildColumns(inputs.showContent);
        // The ids and the row lookup are filled before reloadData, so that rowOf is right as soon
        // as the surface asks.
        m_ids.clear();
        m_rowOfId.clear();
        for (int i = 0; i < m_shots.size(); ++i) {
            m_ids << m_shots.at(i)->remoteId();
            m_rowOfId.insert(m_ids.last(), i);
        }
        m_selectedId = selectedId;
        m_surface->reloadData();
        repositionEditor(); // ends the edit when its column went
        closeMenuOfGoneCell();
        return;
    }
    // Same structure: syncRows redraws the rows, or reloads them if their ids or order changed.
    m_selectedId = selectedId;
    syncRows(false);
}

void NativeShotTableCoordinator::scheduleRowSync()
{
    if (m_rowSyncScheduled)
        return;
    m_rowSyncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call of syncRows in the meantime clears the flag, and the queued one then has
        // nothing left to do.
        if (m_rowSyncScheduled)
            syncRows(false);
    });
}

// Brings the rows in line with the model. The same ids in the same order only cause a redraw,
// unless reloadAlways is set; anything else rebuilds the lookup and reloads the surface.
void NativeShotTableCoordinator::syncRows(bool reloadAlways)
{
    m_rowSyncScheduled = false;
    const QList<Shot *> shots = m_model ? m_model->shots() : QList<Shot *>();
    QList<QUuid> ids;
    ids.reserve(shots.size());
    for (Shot *s : shots)
        ids << s->remoteId();
    // Replaced even if the ids turn out equal, because the pointers behind them may be new.
    m_shots = shots;
    if (!reloadAlways && ids == m_ids) {
        if (m_surface)
            m_surface->redrawAllRows();
        return;
    }
    m_ids = ids;
    m_rowOfId.clear();
    m_rowOfId.reserve(m_ids.size());
    for (int i = 0; i < m_ids.size(); ++i)
        m_rowOfId.insert(m_ids.at(i), i);
    // Added or removed rows can change the widest text of a column. This and the lookup are done
    // even without a surface.
    invalidateAutoWidths();
    if (!m_surface)
        return;
    // The reload comes first, since the editor, menu and spinner are then placed or closed by the
    // new rows. The pending focus follows because its shot may just have arrived.
    m_surface->reloadData();
    repositionEditor();
    closeMenuOfGoneCell();
    repositionUploadSpinner();
    applyPendingContentFocus();
    scheduleLayout();
    m_loader->sweep();
}

void NativeShotTableCoordinator::rowsChanged(int first, int last)
{
    if (!m_model || !m_surface)
        return;
    invalidateAutoWidths();
    for (int r = first; r <= last; ++r) {
        Shot *s = m_model->shotAt(r);
        if (!s)
            continue;
        // The model can be ahead of the table while a sync is queued, so the row is looked up by
        // id. A shot the table does not know yet is skipped; the sync will bring it in.
        const int row = m_rowOfId.value(s->remoteId(), -1);
        if (row >= 0)
            m_surface->redrawRow(row);
    }
}

// Called when the request arrives and again after each reload by syncRows, until the shot has a
// row.
void NativeShotTableCoordinator::applyPendingContentFocus()
{
    if (!m_pendingContentFocus || !m_surface)
        return;
    const QUuid shotId = *m_pendingContentFocus;
    const int row = rowOf(shotId);
    if (row < 0)
        return;
    // Cleared before scrolling and editing, so that a sync set off by them does not start the same
    // edit twice.
    m_pendingContentFocus.reset();
    m_surface->scrollRowToVisible(row);
    // The shot is passed by id because its row may change before the edit begins.
    beginEditingSoon(shotId, columnId::content());
}

void NativeShotTableCoordinator::dismantle()
{
    endEditing();
    if (m_surface) {
        if (m_statusMenuOpen)
            m_surface->closeStatusMenu();
        m_surface->closeMenus();
        m_surface->hideSpinner();
    }
    // Reset even without a surface, so that no menu or spinner counts as shown afterwards.
    m_statusMenuOpen = false;
    m_spinnerShown = false;
}

// ---- rows -----------------------------------------------------------------------

Shot *NativeShotTableCoordinator::shot(int row) const
{
    // Counts in the table's own list, which can lag behind the model until the next sync; an
    // invalid row gives null, and callers test for it.
    if (row < 0 || row >= m_shots.size())
        return nullptr;
    return m_shots.at(row);
}

int NativeShotTableCoordinator::rowOf(const QUuid &id) const
{
    return m_rowOfId.value(id, -1);
}

void NativeShotTableCoordinator::setSelectedShot(Shot *shot)
{
    // Taken before the owner is told, because its hook may lead back into update() and change
    // m_selectedId. The comparison below then still sees the real change and redraws just the two
    // rows concerned.
    const std::optional<QUuid> old = m_selectedId;
    if (m_inputs.setSelectedShot)
        m_inputs.setSelectedShot(shot);
    m_selectedId = shot ? std::optional<QUuid>(shot->remoteId()) : std::nullopt;
    if (!m_surface || old == m_selectedId)
        return;
    if (old)
        if (const int r = rowOf(*old); r >= 0)
            m_surface->redrawRow(r);
    if (m_selectedId)
        if (const int r = rowOf(*m_selectedId); r >= 0)
            m_surface->redrawRow(r);
}

void NativeShotTableCoordinator::redrawShot(const Shot *shot)
{
    if (!shot || !m_surface)
        return;
    const int row = rowOf(shot->remoteId());
    if (row >= 0)
        m_surface->redrawRow(row);
}

void NativeShotTableCoordinator::redrawRowsShowing(const QString &path, bool coverOnly)
{
    if (!m_surface)
        return;
    for (int row : m_surface->visibleRows()) {
        const Shot *s = shot(row);
        if (!s)
            continue;
        const bool shows = coverOnly ? s->coverImagePath() == path : imagePaths(*s).contains(path);
        if (shows)
            m_surface->redrawRow(row);
    }
}

// ---- geometry -------------------------------------------------------------------

void NativeShotTableCoordinator::recomputeColumnX()
{
    // Running sums of the widths: columns of 42, 48 and 220 start at 0, 42 and 90. Whoever changes
    // a width has to call this afterwards, as hit tests and cell frames read these positions.
    m_columnX.resize(m_columns.size());
    double x = 0;
    for (int i = 0; i < m_columns.size(); ++i) {
        m_columnX[i] = x;
        x += m_columns.at(i).width;
    }
}

int NativeShotTableCoordinator::columnIndex(const QString &id) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).id == id)
            return i;
    return -1;
}

QRectF NativeShotTableCoordinator::columnRect(int index) const
{
    if (index < 0 || index >= m_columns.size())
        return QRectF();
    // The column's own place in the table; the shift of a frozen column while scrolled is not
    // included.
    return QRectF(m_columnX.value(index), 0, m_columns.at(index).width, tableHeight());
}

double NativeShotTableCoordinator::tableWidth() const
{
    return m_columns.isEmpty() ? 0 : m_columnX.last() + m_columns.last().width;
}

QRectF NativeShotTableCoordinator::rowRect(int row) const
{
    if (row < 0 || row >= rowCount())
        return QRectF();
    return QRectF(0, row * m_rowHeight, tableWidth(), m_rowHeight);
}

QRectF NativeShotTableCoordinator::cellFrame(int column, int row) const
{
    if (column < 0 || column >= m_columns.size() || row < 0 || row >= rowCount())
        return QRectF();
    return QRectF(m_columnX.value(column), row * m_rowHeight, m_columns.at(column).width, m_rowHeight);
}

int NativeShotTableCoordinator::rowAt(double y) const
{
    if (y < 0 || m_rowHeight <= 0)
        return -1;
    // All rows share one height, so a division finds the row. At 80 points, y 79 is row 0 and y 80
    // is row 1; below the last row the answer is -1.
    const int r = int(std::floor(y / m_rowHeight));
    return r < rowCount() ? r : -1;
}

int NativeShotTableCoordinator::columnAt(double x) const
{
    // The left edge belongs to a column and the right edge does not, so a position on a border
    // meets exactly one.
    for (int i = 0; i < m_columns.size(); ++i)
        if (x >= m_columnX.at(i) && x < m_columnX.at(i) + m_columns.at(i).width)
            return i;
    return -1;
}

double NativeShotTableCoordinator::frozenWidth() const
{
    double w = 0;
    for (const TableColumnInfo &c : m_columns)
        if (m_frozenIds.contains(c.id))
            w += c.width;
    return w;
}

bool NativeShotTableCoordinator::isOverPinnedColumns(double x) const
{
    // Here x counts from the start of the table, and x minus the offset from the left edge of the
    // view. At offset 100 with 90 points frozen, x 150 lies 50 points into the view and over a
    // pinned column; x 200 does not.
    return m_hOffset > 0 && frozenWidth() > x - m_hOffset;
}

std::optional<QString> NativeShotTableCoordinator::columnIdAtX(double x) const
{
    if (!m_surface)
        return std::nullopt;
    // Over a pinned column the offset is taken off, so that the column drawn there is found and
    // not the one scrolled beneath it.
    if (isOverPinnedColumns(x))
        x -= m_hOffset;
    const int c = columnAt(x);
    if (c < 0)
        return std::nullopt;
    return m_columns.at(c).id;
}

int NativeShotTableCoordinator::headerColumnAt(double x) const
{
    // Pinned titles are drawn shifted by the scroll offset; a position over
    // them addresses the pinned column, as in the rows.
    if (isOverPinnedColumns(x))
        x -= m_hOffset;
    return columnAt(x);
}

std::optional<ProjectCustomColumn> NativeShotTableCoordinator::customColumn(const QString &id) const
{
    if (!ids::isCustom(id))
        return std::nullopt;
    // Skips the seven characters of the prefix "custom:", which leaves the id the project stores.
    const QString part = id.mid(7);
    for (const ProjectCustomColumn &c : m_customColumns)
        if (c.id == part)
            return c;
    return std::nullopt;
}

void NativeShotTableCoordinator::refreshAppearance()
{
    if (!m_surface)
        return;
    // Announced before the redraws, so that the rows are not painted again from images in the old
    // look.
    Q_EMIT rowImagesInvalidated();
    m_surface->redrawHeader();
    m_surface->redrawAllRows();
}

} // namespace shots::table

#include "moc_NativeShotTableCoordinator.cpp"
