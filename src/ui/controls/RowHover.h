#pragma once

// The hover highlight behind a list or menu row: a rounded rectangle of
// radius 8 filled with Theme.fillStrong while the pointer is over the row,
// clear otherwise. Rows derive from it (or place their content in it) and
// draw their own content on top.

#include <QWidget>

namespace ui {

class RowHover : public QWidget
{
    Q_OBJECT
public:
    explicit RowHover(QWidget *parent = nullptr);

    bool isHovered() const { return m_hover; }
    // Same look for rows drawn without a widget of their own.
    static void paint(QPainter &p, const QRectF &rect, bool hovered);

signals:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void setHover(bool on);
    bool m_hover = false;
};

} // namespace ui
