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
const QString kFocusContent = QStringLiteral("kv.table.focusContent");
const QString kRenameColumn = QStringLiteral("kv.table.renameColumn");
} // namespace

NativeShotTableCoordinator::NativeShotTableCoordinator(ShotTableModel *rows, QObject *parent)
    : QObject(parent)
    , m_model(rows)
    , m_loader(new RowImageLoader(this))
{
    m_frozenIds = {columnId::lead(), columnId::num()};
    m_persistTimer.setSingleShot(true);
    m_persistTimer.setInterval(persistDelayMs);
    connect(&m_persistTimer, &QTimer::timeout, this, &NativeShotTableCoordinator::flushPersist);
    m_hoverCardTimer.setSingleShot(true);
    connect(&m_hoverCardTimer, &QTimer::timeout, this, [this] {
        // The delayed show of a hover card (Part of the card rules below).
        const int r = m_hoverCardWorkRow;
        m_hoverCardWorkRow = -1;
        if (m_hoveredRow != r || m_hoverNumberRow != r || m_editing)
            return;
        if (m_cardHost && m_cardHost->isShowing() && m_cardHost->mode() != ShotCardHost::Mode::hover)
            return;
        showShotCard(r, ShotCardHost::Mode::hover);
    });

    connect(m_loader, &RowImageLoader::thumbnailLoaded, this, [this](const QString &path) {
        redrawRowsShowing(path, false);
        Q_EMIT imagesChanged();
    });
    connect(m_loader, &RowImageLoader::gifLoaded, this, [this](const QString &path) {
        redrawRowsShowing(path, true);
        Q_EMIT imagesChanged();
    });
    connect(m_loader, &RowImageLoader::retryDue, this,
            [this](const QString &path) { redrawRowsShowing(path, false); });
    // Images of rows that left the screen are not decoded any more.
    m_loader->setWanted([this](const QString &path) { return isImageOnScreen(path); });

    if (m_model) {
        auto structural = [this] { scheduleRowSync(); };
        m_modelConnections << connect(m_model, &QAbstractItemModel::rowsInserted, this, structural);
        m_modelConnections << connect(m_model, &QAbstractItemModel::rowsMoved, this, structural);
        m_modelConnections << connect(m_model, &QAbstractItemModel::layoutChanged, this, structural);
        // Removed shots may be on their way out of memory: drop them at once.
        m_modelConnections << connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { syncRows(false); });
        m_modelConnections << connect(m_model, &QAbstractItemModel::modelReset, this, [this] { syncRows(false); });
        m_modelConnections << connect(m_model, &QAbstractItemModel::dataChanged, this,
                                      [this](const QModelIndex &a, const QModelIndex &b) {
                                          rowsChanged(a.row(), b.row());
                                      });
    }

    NotificationBus &bus = NotificationBus::instance();
    bus.subscribe(kFocusContent, this, [this](const Notification &n) {
        if (n.object.metaType() != QMetaType::fromType<QUuid>())
            return;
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
        QTimer::singleShot(0, this, [this] { update(m_inputs); });
    });
}

NativeShotTableCoordinator::~NativeShotTableCoordinator()
{
    // A waiting save of the widths is written, not dropped.
    if (m_persistTimer.isActive())
        flushPersist();
    for (QTimer *t : std::as_const(m_coverCommits))
        delete t;
    if (m_editing)
        cloudsync::ShotEditingState::endEditing();
}

void NativeShotTableCoordinator::setSurface(TableSurface *surface)
{
    m_surface = surface;
}

bool NativeShotTableCoordinator::isImageOnScreen(const QString &path) const
{
    if (!m_surface)
        return true; // nothing known about the screen: every load goes on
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
    return m_undo ? m_undo.data() : &editing::ShotUndo::instance();
}

void NativeShotTableCoordinator::setImageAdding(editing::ReferenceImageAdding *adding)
{
    m_adding = adding;
}

static Settings &settingsOf(Settings *s)
{
    return s ? *s : Settings::instance();
}

// ---- update cycle -------------------------------------------------------------

void NativeShotTableCoordinator::update(const NativeShotTableInputs &inputs)
{
    const bool oldManage = m_inputs.manageMode;
    QPointer<Project> oldProject = m_inputs.project;
    m_inputs = inputs;
    if (oldProject != inputs.project) {
        disconnect(m_projectConnection);
        if (inputs.project)
            m_projectConnection = connect(inputs.project.data(), &Project::orientationRawValueChanged, this,
                                          [this] { QTimer::singleShot(0, this, [this] { update(m_inputs); }); });
    }

    // Check-box mode.
    const QSet<QUuid> checked = inputs.checked ? inputs.checked() : QSet<QUuid>();
    if (!(inputs.manageMode == oldManage && checked == m_checked)) {
        if (inputs.manageMode)
            endEditing();
        m_checked = checked;
        if (m_surface)
            m_surface->redrawAllRows();
    }

    Shot *selected = inputs.selectedShot ? inputs.selectedShot() : nullptr;
    const std::optional<QUuid> selectedId = selected ? std::optional<QUuid>(selected->remoteId()) : std::nullopt;
    const double ratio = aspectRatio(inputs.project.data());
    m_showThumbnail = inputs.showThumbnail;

    const QString signature =
        structureSignature(inputs.showContent, inputs.showThumbnail, inputs.columns, inputs.customColumns, ratio,
                           inputs.project ? text::uuidText(inputs.project->remoteId()) : QString(),
                           localization::resolvedCode());
    if (!m_surface)
        return;
    m_builtins = inputs.columns;
    m_customColumns = inputs.customColumns;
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
    invalidateAutoWidths();

    if (signature != m_structure) {
        endEditing();
        m_structure = signature;
        m_ratio = ratio;
        if (inputs.project)
            loadColumnPreferences(inputs.project->remoteId());
        m_shots = m_model ? m_model->shots() : QList<Shot *>();
        rebuildColumns(inputs.showContent);
        m_ids.clear();
        m_rowOfId.clear();
        for (int i = 0; i < m_shots.size(); ++i) {
            m_ids << m_shots.at(i)->remoteId();
            m_rowOfId.insert(m_ids.last(), i);
        }
        m_selectedId = selectedId;
        m_surface->reloadData();
        return;
    }
    m_selectedId = selectedId;
    syncRows(false);
}

void NativeShotTableCoordinator::scheduleRowSync()
{
    if (m_rowSyncScheduled)
        return;
    m_rowSyncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rowSyncScheduled)
            syncRows(false);
    });
}

void NativeShotTableCoordinator::syncRows(bool reloadAlways)
{
    m_rowSyncScheduled = false;
    const QList<Shot *> shots = m_model ? m_model->shots() : QList<Shot *>();
    QList<QUuid> ids;
    ids.reserve(shots.size());
    for (Shot *s : shots)
        ids << s->remoteId();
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
    invalidateAutoWidths();
    if (!m_surface)
        return;
    m_surface->reloadData();
    repositionEditor();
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
        const int row = m_rowOfId.value(s->remoteId(), -1);
        if (row >= 0)
            m_surface->redrawRow(row);
    }
}

void NativeShotTableCoordinator::applyPendingContentFocus()
{
    if (!m_pendingContentFocus || !m_surface)
        return;
    const int row = rowOf(*m_pendingContentFocus);
    if (row < 0)
        return;
    m_pendingContentFocus.reset();
    m_surface->scrollRowToVisible(row);
    QTimer::singleShot(0, this, [this, row] { beginEditing(row, columnId::content()); });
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
    m_statusMenuOpen = false;
    m_spinnerShown = false;
}

// ---- rows -----------------------------------------------------------------------

Shot *NativeShotTableCoordinator::shot(int row) const
{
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
    const int r = int(std::floor(y / m_rowHeight));
    return r < rowCount() ? r : -1;
}

int NativeShotTableCoordinator::columnAt(double x) const
{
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

std::optional<QString> NativeShotTableCoordinator::columnIdAtX(double x) const
{
    if (!m_surface)
        return std::nullopt;
    if (m_hOffset > 0 && frozenWidth() > x - m_hOffset)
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
    if (m_hOffset > 0 && frozenWidth() > x - m_hOffset)
        x -= m_hOffset;
    return columnAt(x);
}

std::optional<ProjectCustomColumn> NativeShotTableCoordinator::customColumn(const QString &id) const
{
    if (!ids::isCustom(id))
        return std::nullopt;
    const QString part = id.mid(7);
    for (const ProjectCustomColumn &c : m_customColumns)
        if (c.id == part)
            return c;
    return std::nullopt;
}

// ---- column set -----------------------------------------------------------------

QStringList NativeShotTableCoordinator::visibleColumnIds() const
{
    return shots::table::visibleColumnIds(m_builtins, m_customColumns, m_showThumbnail, m_showContent, m_arrangement);
}

void NativeShotTableCoordinator::rebuildColumns(bool showContent)
{
    if (!m_surface)
        return;
    m_showContent = showContent;
    m_columns.clear();
    auto add = [this](const QString &id, const QString &title) {
        TableColumnInfo c;
        c.id = id;
        c.title = title;
        c.width = 60;
        const WidthLimits limits = widthLimits(id, m_ratio);
        c.minWidth = limits.min;
        c.maxWidth = limits.max;
        c.resizable = id != columnId::lead() && id != columnId::trail() && id != columnId::spacer();
        c.leadingInset = columnId::isArrangeable(id) ? 6 : 0;
        m_columns << c;
    };
    add(columnId::lead(), QString());
    add(columnId::num(), L("镜号"));
    for (const QString &id : visibleColumnIds()) {
        QString title;
        if (const std::optional<ProjectCustomColumn> c = customColumn(id))
            title = c->name;
        else
            title = m_arrangement.titles.contains(id) ? m_arrangement.titles.value(id)
                                                      : TableArrangement::defaultTitle(id);
        add(id, title);
    }
    add(columnId::trail(), QString());
    add(columnId::spacer(), QString());
    recomputeColumnX();
    invalidateAutoWidths();
    layoutColumns();
    m_surface->layoutChanged();
    startPendingRename();
}

void NativeShotTableCoordinator::loadColumnPreferences(const QUuid &projectId)
{
    const QString key = text::uuidLower(projectId);
    if (key == m_projectKey)
        return;
    m_projectKey = key;
    m_arrangement = TableArrangement::load(key, m_inputs.accountKey, settingsOf(m_settings));
    loadWidths();
}

void NativeShotTableCoordinator::loadWidths()
{
    m_prefs = loadWidthPreferences(settingsOf(m_settings), m_projectKey, m_ratio);
}

void NativeShotTableCoordinator::arrangementChanged(const QVariant &object)
{
    if (!m_surface || object.metaType() != QMetaType::fromType<QString>() || object.toString() != m_projectKey)
        return;
    const TableArrangement loaded = TableArrangement::load(m_projectKey, m_inputs.accountKey, settingsOf(m_settings));
    if (loaded == m_arrangement)
        return;
    endEditing();
    m_arrangement = loaded;
    rebuildColumns(m_showContent);
    m_surface->reloadData();
}

bool NativeShotTableCoordinator::shouldReorderColumn(int from, int to) const
{
    if (from < 0 || from >= m_columns.size() || !columnId::isArrangeable(m_columns.at(from).id))
        return false;
    if (to < 0)
        return true;
    if (to >= m_columns.size() || !columnId::isArrangeable(m_columns.at(to).id))
        return false;
    const bool a = m_arrangement.pinned.contains(m_columns.at(from).id);
    const bool b = m_arrangement.pinned.contains(m_columns.at(to).id);
    return a == b;
}

void NativeShotTableCoordinator::columnDidMove(int from, int to)
{
    if (!m_surface || !shouldReorderColumn(from, to) || to < 0 || from == to)
        return;
    m_columns.move(from, to);
    recomputeColumnX();
    QStringList order;
    for (const TableColumnInfo &c : std::as_const(m_columns))
        if (columnId::isArrangeable(c.id))
            order << c.id;
    if (order != visibleColumnIds()) {
        m_arrangement.order = order;
        TableArrangement::save(m_arrangement, m_projectKey, m_inputs.accountKey, settingsOf(m_settings));
        QList<ShotColumn> builtins;
        for (const QString &id : std::as_const(order))
            if (id.startsWith(QLatin1String("col.")))
                if (const std::optional<ShotColumn> c = ShotColumn::fromRawValue(id.mid(4)))
                    builtins << *c;
        if (builtins != m_builtins) {
            m_builtins = builtins;
            if (m_inputs.onColumnOrderChange)
                m_inputs.onColumnOrderChange(builtins);
        }
    }
    Q_EMIT rowImagesInvalidated();
    layoutColumns();
    repositionEditor();
    m_surface->layoutChanged();
}

QList<ShotColumn> NativeShotTableCoordinator::hiddenColumnsWithContent(const Shot &shot) const
{
    return shots::table::hiddenColumnsWithContent(shot, m_builtins);
}

// ---- widths ---------------------------------------------------------------------

WidthInputs NativeShotTableCoordinator::widthInputs() const
{
    WidthInputs in;
    in.shots = m_shots;
    in.customColumns = m_customColumns;
    in.titles = m_arrangement.titles;
    in.ratio = m_ratio;
    return in;
}

void NativeShotTableCoordinator::invalidateAutoWidths()
{
    m_autoWidths.clear();
}

double NativeShotTableCoordinator::defaultWidthFor(const QString &key) const
{
    return defaultWidth(key, m_ratio);
}

double NativeShotTableCoordinator::autoWidthFor(const QString &id)
{
    const auto it = m_autoWidths.constFind(id);
    if (it != m_autoWidths.constEnd())
        return *it;
    const double w = autoWidth(id, widthInputs(), m_textWidths);
    m_autoWidths.insert(id, w);
    return w;
}

bool NativeShotTableCoordinator::isManualWidth(const QString &id) const
{
    const auto it = m_prefs.constFind(columnId::widthKey(id));
    return it != m_prefs.constEnd() && it->mode == WidthPref::Mode::manual;
}

double NativeShotTableCoordinator::columnWidthFor(const QString &id)
{
    const QString key = columnId::widthKey(id);
    const auto it = m_prefs.constFind(key);
    if (it != m_prefs.constEnd()) {
        if (it->mode == WidthPref::Mode::automatic)
            return autoWidthFor(id);
        return widthLimits(id, m_ratio).clamp(roundPoints(it->scale.value_or(1.0) * defaultWidthFor(key)));
    }
    if (key == columnId::lead())
        return 42;
    if (key == columnId::trail())
        return 50;
    if (key == columnId::num())
        return 48;
    if (key == columnId::content())
        return 220;
    if (key == columnId::thumb())
        return widthLimits(id, m_ratio).clamp(roundPoints(m_ratio * 80) + 24);
    return autoWidthFor(id);
}

void NativeShotTableCoordinator::scheduleLayout()
{
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutScheduled = false;
        layoutColumns();
    });
}

void NativeShotTableCoordinator::layoutColumns()
{
    if (!m_surface || m_applyingLayout || m_columns.isEmpty())
        return;
    m_applyingLayout = true;
    const double W = m_surface->visibleRect().width();
    const int R = m_surface->resizingColumn();
    QList<double> targets(m_columns.size(), 0);
    double S = 0;
    int spacer = -1;
    int content = -1;
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString &id = m_columns.at(i).id;
        if (id == columnId::spacer()) {
            spacer = i;
            continue;
        }
        if (id == columnId::content())
            content = i;
        targets[i] = i == R ? m_columns.at(i).width : columnWidthFor(id);
        S += targets[i];
    }
    double E = S <= W ? W - S : 0;
    if (E > 0) {
        if (content >= 0) {
            if (!isManualWidth(columnId::content()) && content != R) {
                targets[content] += E;
                E = 0;
            }
        } else {
            QList<int> autos;
            for (ShotColumn c : std::as_const(m_builtins)) {
                const auto it = m_prefs.constFind(c.rawValue());
                if (it == m_prefs.constEnd() || it->mode == WidthPref::Mode::automatic) {
                    const int i = columnIndex(ids::of(c));
                    if (i >= 0)
                        autos << i;
                }
            }
            if (!autos.isEmpty()) {
                for (int i : std::as_const(autos))
                    targets[i] += E / autos.size();
                E = 0;
            }
        }
    }
    if (spacer >= 0)
        targets[spacer] = E;
    const bool overflow = S > W + 0.5;
    if (overflow != m_overflow) {
        m_overflow = overflow;
        m_surface->redrawAllRows();
        Q_EMIT overflowChanged(overflow);
    }
    bool changed = false;
    for (int i = 0; i < m_columns.size(); ++i) {
        TableColumnInfo &c = m_columns[i];
        const double target = qBound(c.minWidth, targets.at(i), c.maxWidth);
        if (std::fabs(target - c.width) > 0.5) {
            c.width = target;
            changed = true;
        }
    }
    if (changed)
        recomputeColumnX();
    updateFrozenColumns(W);
    m_surface->setHorizontalScrollerShown(m_overflow);
    updateRowHeight();
    syncHorizontalOffset();
    m_surface->layoutChanged();
    m_surface->redrawAllRows();
    repositionEditor();
    m_applyingLayout = false;
}

void NativeShotTableCoordinator::updateFrozenColumns(double viewportWidth)
{
    if (!m_surface)
        return;
    QStringList pinned;
    double F = 0;
    for (const TableColumnInfo &c : std::as_const(m_columns)) {
        const bool isPinned = m_arrangement.pinned.contains(c.id);
        if (isPinned)
            pinned << c.id;
        if (isPinned || c.id == columnId::lead() || c.id == columnId::num())
            F += c.width;
    }
    QSet<QString> next{columnId::lead(), columnId::num()};
    if (pinned.isEmpty() || F <= 0.7 * viewportWidth)
        for (const QString &id : std::as_const(pinned))
            next.insert(id);
    if (next == m_frozenIds)
        return;
    m_frozenIds = next;
    Q_EMIT rowImagesInvalidated();
    m_surface->redrawAllRows();
    m_surface->redrawHeader();
}

void NativeShotTableCoordinator::syncHorizontalOffset()
{
    if (!m_surface)
        return;
    const double x = m_overflow ? std::max(0.0, m_surface->visibleRect().x()) : 0.0;
    if (std::fabs(x - m_hOffset) <= 0.01)
        return;
    m_hOffset = x;
    m_surface->redrawAllRows();
    m_surface->redrawHeader();
    for (TableColumnInfo &c : m_columns) {
        if (!m_frozenIds.contains(c.id) || c.id == columnId::lead())
            continue;
        c.resizable = x <= 0;
    }
    if (m_editing && m_frozenIds.contains(m_editing->second))
        layoutEditor();
}

void NativeShotTableCoordinator::updateRowHeight()
{
    if (!m_surface)
        return;
    const int thumb = columnIndex(columnId::thumb());
    double next = m_rowHeight;
    if (thumb < 0) {
        next = 74;
    } else {
        const double c = m_columns.at(thumb).width;
        const double h = c - 24;
        const double w = std::max(h, 1.0);
        const double r = std::max(m_ratio, 0.1);
        const double m = w / r;
        const double H = 20 + m;
        next = H >= 80 ? roundPoints(std::min(H, 220.0)) : 80;
        const double u = std::min(std::max(next - 20, 1.0), m);
        m_thumbSize = QSizeF(std::min(r * u, h), u);
    }
    if (std::fabs(next - m_rowHeight) > 0.5) {
        m_rowHeight = next;
        m_surface->layoutChanged();
    }
}

void NativeShotTableCoordinator::columnDidResize(int index, double width, bool byUser)
{
    if (!m_surface || index < 0 || index >= m_columns.size())
        return;
    TableColumnInfo &c = m_columns[index];
    c.width = qBound(c.minWidth, width, c.maxWidth);
    recomputeColumnX();
    const QString id = c.id;
    if (!m_applyingLayout && byUser && id != columnId::lead() && id != columnId::trail() && id != columnId::spacer()) {
        const QString key = columnId::widthKey(id);
        const double scale = std::round(c.width / std::max(defaultWidthFor(key), 1.0) * 10000) / 10000;
        m_prefs.insert(key, WidthPref::manual(qBound(0.2, scale, 8.0)));
        schedulePersist();
        endEditing();
        if (id == columnId::thumb())
            updateRowHeight();
        scheduleLayout();
    }
    m_surface->redrawAllRows();
    m_surface->redrawHeader();
    m_surface->layoutChanged();
}

double NativeShotTableCoordinator::sizeToFitColumn(int index)
{
    if (index < 0 || index >= m_columns.size())
        return 0;
    const QString id = m_columns.at(index).id;
    if (id == columnId::lead() || id == columnId::trail() || id == columnId::spacer())
        return m_columns.at(index).width;
    m_prefs.insert(columnId::widthKey(id), WidthPref::automatic());
    schedulePersist();
    const double w = autoWidthFor(id);
    TableColumnInfo &c = m_columns[index];
    c.width = qBound(c.minWidth, w, c.maxWidth);
    recomputeColumnX();
    scheduleLayout();
    return w;
}

void NativeShotTableCoordinator::schedulePersist()
{
    m_persistKey = m_projectKey;
    m_persistPrefs = m_prefs;
    m_persistWidths.clear();
    for (auto it = m_prefs.cbegin(); it != m_prefs.cend(); ++it)
        m_persistWidths.insert(it.key(), columnWidthFor(it.key()));
    m_persistTimer.start();
}

void NativeShotTableCoordinator::flushPersist()
{
    m_persistTimer.stop();
    if (m_persistKey.isEmpty())
        return;
    saveWidthPreferences(settingsOf(m_settings), m_persistKey, m_persistPrefs, m_persistWidths);
}

// ---- activation -----------------------------------------------------------------

void NativeShotTableCoordinator::denied()
{
    if (m_inputs.onDenied)
        m_inputs.onDenied();
}

void NativeShotTableCoordinator::toggleChecked(Shot *shot)
{
    if (!shot)
        return;
    const QUuid id = shot->remoteId();
    if (m_checked.contains(id))
        m_checked.remove(id);
    else
        m_checked.insert(id);
    if (m_inputs.setChecked)
        m_inputs.setChecked(m_checked);
    const int row = rowOf(id);
    if (row >= 0 && m_surface)
        m_surface->redrawRow(row);
}

void NativeShotTableCoordinator::activateCell(int row, const QString &id)
{
    Shot *s = shot(row);
    if (!s)
        return;
    if (m_inputs.manageMode) {
        toggleChecked(s);
        return;
    }
    if (id == columnId::lead())
        return;
    auto beginUnlessEditing = [&] {
        if (!m_inputs.canEdit) {
            denied();
            return;
        }
        if (isEditingCell(s, id))
            return;
        beginEditing(row, id);
    };
    if (id == columnId::thumb()) {
        endEditing();
        if (!imagePaths(*s).isEmpty()) {
            if (m_inputs.onOpenLightbox)
                m_inputs.onOpenLightbox(s, shownImageIndex(*s));
        } else if (m_inputs.canEdit) {
            openFileChooser(s);
        } else {
            denied();
        }
        return;
    }
    if (id == columnId::trail()) {
        endEditing();
        setSelectedShot(s);
        showShotCard(row, ShotCardHost::Mode::pinned);
        return;
    }
    if (id == QLatin1String("col.status")) {
        endEditing();
        if (m_inputs.canStatus)
            showStatusMenu(row);
        else
            denied();
        return;
    }
    if (id == columnId::num() || id == columnId::content()) {
        beginUnlessEditing();
        return;
    }
    if (const std::optional<ProjectCustomColumn> c = customColumn(id); c && c->type == QLatin1String("select")) {
        endEditing();
        if (m_inputs.canEdit)
            showOptionMenu(row, *c);
        else
            denied();
        return;
    }
    if (id.startsWith(QLatin1String("col.")) || id.startsWith(QLatin1String("custom:")))
        beginUnlessEditing();
}

// ---- hidden-content badge -------------------------------------------------------

QRectF NativeShotTableCoordinator::badgeRect() const
{
    const int num = columnIndex(columnId::num());
    if (num < 0)
        return QRectF();
    const QRectF r = columnRect(num);
    return QRectF(r.right() - 26, 6, 22, 18);
}

bool NativeShotTableCoordinator::isOverHiddenContentBadge(int row, QPointF point) const
{
    const Shot *s = shot(row);
    if (!s || m_inputs.manageMode || !m_surface || columnIndex(columnId::num()) < 0)
        return false;
    if (hiddenColumnsWithContent(*s).isEmpty())
        return false;
    if (m_hOffset > 0 && point.x() - m_hOffset < frozenWidth())
        point.rx() -= m_hOffset;
    return badgeRect().adjusted(-2, -2, 2, 2).contains(point);
}

std::optional<QString> NativeShotTableCoordinator::hiddenContentTooltip(int row) const
{
    const Shot *s = shot(row);
    if (!s)
        return std::nullopt;
    return shots::table::hiddenContentTooltip(hiddenColumnsWithContent(*s), m_arrangement.titles);
}

// ---- pointer and clicks -----------------------------------------------------------

void NativeShotTableCoordinator::setRowIndex(int *field, int row)
{
    if (*field == row)
        return;
    const int old = *field;
    *field = row;
    if (!m_surface)
        return;
    if (old >= 0 && old < rowCount())
        m_surface->redrawRow(old);
    if (row >= 0 && row < rowCount())
        m_surface->redrawRow(row);
}

void NativeShotTableCoordinator::setHoveredRow(int row)
{
    setRowIndex(&m_hoveredRow, row);
}

void NativeShotTableCoordinator::setHoverBadgeRow(int row)
{
    setRowIndex(&m_hoverBadgeRow, row);
}

void NativeShotTableCoordinator::rowClick(int row, QPointF point, double x)
{
    if (m_hOffset > 0 && frozenWidth() > x - m_hOffset)
        point.rx() -= m_hOffset;
    Shot *s = shot(row);
    if (s && m_surface) {
        if (m_inputs.manageMode) {
            toggleChecked(s);
            return;
        }
        if (columnIndex(columnId::num()) >= 0 && badgeRect().contains(point)) {
            const QList<ShotColumn> hidden = hiddenColumnsWithContent(*s);
            if (!hidden.isEmpty()) {
                if (m_inputs.onRevealColumns)
                    m_inputs.onRevealColumns(hidden);
                return;
            }
        }
        const QString id = columnIdAtX(x).value_or(QString());
        if (id == columnId::thumb())
            handleThumbnailClick(s, point);
        else
            activateCell(row, id);
        return;
    }
    endEditing();
    setSelectedShot(nullptr);
}

void NativeShotTableCoordinator::doubleClickThumbnail(int row)
{
    Shot *s = shot(row);
    if (s && !imagePaths(*s).isEmpty() && m_inputs.onOpenLightbox)
        m_inputs.onOpenLightbox(s, shownImageIndex(*s));
}

std::optional<QString> NativeShotTableCoordinator::contentToolTip(int row, double x) const
{
    if (row < 0 || columnIdAtX(x) != columnId::content())
        return std::nullopt;
    const Shot *s = shot(row);
    if (!s || s->content().isEmpty() || isEditingCell(s, columnId::content()))
        return std::nullopt;
    const int c = columnIndex(columnId::content());
    const double width = m_columns.at(c).width - 18;
    const double L = std::ceil(tableLineHeight(tableContentFont())) + 2;
    const double available = std::min(4 * L, m_rowHeight - 16);
    const double measured = wrappedLineCount(s->content(), tableContentFont(), width) * L;
    if (measured > available + 1)
        return s->content();
    return std::nullopt;
}

void NativeShotTableCoordinator::showRowMenu(int row, const std::optional<QString> &columnId)
{
    Shot *s = shot(row);
    if (!s || !m_surface)
        return;
    QList<TableMenuEntry> entries = m_inputs.menu ? m_inputs.menu(s) : QList<TableMenuEntry>();
    if (columnId == columnId::thumb()) {
        const QList<TableMenuEntry> thumb = thumbnailMenu(s);
        if (!thumb.isEmpty())
            entries = thumb + QList<TableMenuEntry>{TableMenuEntry::makeDivider()} + entries;
    }
    m_surface->showMenu(entries, m_surface->cursorPosition());
}

bool NativeShotTableCoordinator::tableKey(int key, Qt::KeyboardModifiers)
{
    if (m_editing)
        return false;
    switch (key) {
    case Qt::Key_Down:
        return stepShotCard(+1);
    case Qt::Key_Up:
        return stepShotCard(-1);
    case Qt::Key_Space:
        return toggleShotCard();
    case Qt::Key_Escape:
        if (m_cardHost && m_cardHost->isShowing()) {
            m_cardHost->close();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void NativeShotTableCoordinator::refreshAppearance()
{
    if (!m_surface)
        return;
    Q_EMIT rowImagesInvalidated();
    m_surface->redrawHeader();
    m_surface->redrawAllRows();
}

} // namespace shots::table
