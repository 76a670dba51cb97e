#pragma once

// The rows of the small floating menus of the member and team screens.
//
// MenuRows: a menu's whole content drawn in one widget: a card (radius 12,
//   1-pt border) holding rows of one height, 1 pt apart, 5 pt inside its
//   edges. The row under the pointer is filled, the selected one more lightly
//   (paintRowFill); a left click on a row picks it. Subclasses give the
//   number of rows, which one is selected, draw a row's content and act on
//   a pick.
// MenuRowButton: one row of such a menu as a button of its own (34 high, as
//   wide as the menu, the same fills), for menus that lay their rows out.

#include "ui/controls/HoverButton.h"

#include <QWidget>
#include <optional>

namespace ui {

class MenuRows : public QWidget
{
    Q_OBJECT
public:
    // The row's rectangle in the widget.
    QRectF rowRect(int index) const;
    // The row under the pointer, if any.
    std::optional<int> hovered() const { return m_hover; }
    // Acts on row `index` (nothing for an index outside the rows).
    virtual void pick(int index) = 0;
    // `width` wide, high enough for every row.
    QSize sizeHint() const override;

    // The fill behind a row: the hover fill while the pointer is on it, else
    // the lighter one while it is selected, else none.
    static void paintRowFill(QPainter &p, const QRectF &row, bool hovered, bool selected);

protected:
    MenuRows(int width, int rowHeight, QWidget *parent);
    virtual int rowCount() const = 0;
    virtual bool isRowSelected(int index) const = 0;
    // Draws the content of a row over its fill.
    virtual void paintRow(QPainter &p, int index, const QRectF &row) = 0;
    // A release of any mouse button picks (by default only the left one's).
    void setPicksWithAnyButton(bool on) { m_anyButton = on; }

    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    int m_width;
    int m_rowHeight;
    bool m_anyButton = false;
    std::optional<int> m_hover;
};

class MenuRowButton : public HoverButton
{
    Q_OBJECT
public:
    explicit MenuRowButton(QWidget *parent = nullptr);

protected:
    // The row's fill (MenuRows::paintRowFill over the whole button).
    void paintFill(QPainter &p, bool selected) const;
};

} // namespace ui
