#pragma once

// What the column picker shows and does: the columns in their current order,
// split into the pinned group (after the fixed shot number) and the others;
// each column's title and visibility; hiding and showing, pinning, and moving
// a column within its group by dragging its handle; adding a custom column.
//
// Visibility lives in the column layout (ColumnLayoutController); pins and
// order live in the project's arrangement, which the picker saves at once
// (the save tells the table and the layout). The picker reloads the
// arrangement on every "kv.table.arrangementChanged" of its project.

#include "shots/columns/ColumnLayoutController.h"
#include "shots/columns/TableArrangement.h"

#include "model/ProjectCustomColumn.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace shots::columns {

class ColumnPickerController : public QObject
{
    Q_OBJECT
public:
    explicit ColumnPickerController(ColumnLayoutController *layout, QObject *parent = nullptr);

    ColumnLayoutController *layout() const { return m_layout; }

    // The project's custom columns that are not deleted, in stored order.
    void setCustomColumns(const QList<model::ProjectCustomColumn> &columns);
    const QList<model::ProjectCustomColumn> &customColumns() const { return m_customColumns; }
    // Called with "text" or "select"; none when the user may not add columns.
    void setOnAddColumn(std::function<void(const QString &type)> onAddColumn);
    bool canAddColumns() const { return bool(m_onAddColumn); }
    // Ten custom columns: the add rows are disabled.
    bool isColumnLimitReached() const { return m_customColumns.size() >= maxCustomColumns; }
    static constexpr int maxCustomColumns = 10;
    void addColumn(const QString &type);

    const TableArrangement &arrangement() const { return m_arrangement; }
    void reloadArrangement();

    // Every movable column in display order, pinned ones first (never "num").
    QStringList currentOrder() const;
    QStringList pinnedGroup() const;
    QStringList otherGroup() const;
    // The group a column id belongs to (empty for "num" and unknown ids).
    QStringList groupOf(const QString &id) const;
    bool isPinned(const QString &id) const;

    QString title(const QString &id) const;
    bool isVisible(const QString &id) const;
    void toggleVisible(const QString &id);
    void togglePin(const QString &id);
    // Moves an id to a gap of its group (gap i lies before row i).
    void move(const QString &id, int gap);

    // ---- dragging a row's handle; rows are addressed by id and index in
    // their group (the shot number: "num", -1)
    std::optional<QString> draggingId() const { return m_dragging; }
    std::optional<int> dropGap() const { return m_dropGap; }
    void beginDrag(const QString &id);
    // The gap under the pointer: after the row below 15 pt into it.
    static int gapAt(int targetIndex, qreal y) { return y > 15 ? targetIndex + 1 : targetIndex; }
    bool accepts(const QString &rowId, const QString &draggedId) const;
    bool validateDrop(const QString &rowId) const;
    void dropEntered(const QString &rowId, int targetIndex, qreal y);
    // True: a move proposal; false: forbidden.
    bool dropUpdated(const QString &rowId, int targetIndex, qreal y);
    void dropExited(int targetIndex);
    bool performDrop(const QString &rowId, int targetIndex, qreal y);
    // The pointer entered a row: what is left of a drag without a drop goes.
    void hoverBegan();
    // Where the drop indicator shows: above `rowId` (gap == its index) or
    // below it (the last row of its group, gap == its index + 1).
    enum class Indicator { None, Above, Below };
    Indicator indicator(const QString &rowId, int rowIndex) const;

Q_SIGNALS:
    void changed();

private:
    void commit(const QStringList &order, const QStringList &pinned, const QMap<QString, QString> &titles);
    void setDrag(std::optional<QString> id, std::optional<int> gap);

    QPointer<ColumnLayoutController> m_layout;
    QList<model::ProjectCustomColumn> m_customColumns;
    std::function<void(const QString &)> m_onAddColumn;
    TableArrangement m_arrangement;
    std::optional<QString> m_dragging;
    std::optional<int> m_dropGap;
};

} // namespace shots::columns
