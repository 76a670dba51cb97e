#pragma once

// The small panel in which the user shows and hides the shot table's
// columns, pins them to the left edge and orders them by dragging, and adds
// custom columns. Three groups: "固定在左侧" (the shot number, then the
// pinned columns), "其他列", and "添加列" when columns may be added. Shows
// and edits a ColumnPickerController.
//
// 236 pt wide; a row is [checkbox and title][pin][drag handle]; the shot
// number has a lock instead of the checkbox and can be neither hidden,
// unpinned nor moved.

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

namespace shots::columns {

class ColumnPickerController;

class ShotColumnsPicker : public QWidget
{
    Q_OBJECT
public:
    explicit ShotColumnsPicker(ColumnPickerController *controller, QWidget *parent = nullptr);

    static constexpr int panelWidth = 236;

    enum class RowKind { Header, Column, AddColumn };
    struct Row
    {
        RowKind kind;
        QString id;        // column id; "text" / "select" for the add rows
        int index = -1;    // index in its group (-1 for the shot number and others)
        QRectF rect;
        QString text;
    };
    const QList<Row> &rows() const { return m_rows; }
    // The row of a column id ("num" included), or an empty rectangle.
    QRectF rowRect(const QString &id) const;
    QRectF visibilityRect(const QString &id) const;
    QRectF pinRect(const QString &id) const;
    QRectF handleRect(const QString &id) const;
    QRectF addRowRect(const QString &type) const;
    QStringList headerTexts() const;
    // The tooltip shown over a point (empty when none).
    QString toolTipAt(const QPointF &pos) const;
    std::optional<QString> hoveredRow() const { return m_hover; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void relayout();
    const Row *rowAt(const QPointF &pos) const;
    const Row *find(RowKind kind, const QString &id) const;
    void setHover(const std::optional<QString> &id);

    QPointer<ColumnPickerController> m_controller;
    QList<Row> m_rows;
    int m_height = 0;
    std::optional<QString> m_hover;     // id of the row under the pointer
    std::optional<QString> m_dropRow;   // row the running drag is over
    bool m_dragging = false;
    QString m_pressedAddRow;
};

} // namespace shots::columns
