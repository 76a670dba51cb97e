#pragma once

// Children left to right, a new line when the next one does not fit; lines
// start at the leading edge and the top. Children are measured by their size
// hints. Used for tag chips and for the words of an activity sentence.
//
// Two ways to treat a line and a child wider than the bounds:
//   - Style::chips (tags): children of a line aligned at their tops; a child
//     wider than the bounds stands alone and gets exactly the bounds' width;
//     a proposed width is always the measured width.
//   - Style::words (sentences): children centred on their line's height; a
//     child wider than the bounds stands alone and keeps its own width; the
//     measured width is the widest line (its gaps counted after every child)
//     when that is narrower than the proposed width.

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace ui {

class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    enum class Style { chips, words };

    FlowLayout(qreal spacing, qreal lineSpacing, QWidget *parent = nullptr, Style style = Style::chips);
    ~FlowLayout() override;

    qreal itemSpacing() const { return m_spacing; }
    qreal lineSpacing() const { return m_lineSpacing; }
    Style style() const { return m_style; }

    // The measuring rule: no proposed width puts everything on one line.
    static QSizeF measure(const QList<QSizeF> &ideal, std::optional<qreal> proposedWidth, qreal spacing,
                          qreal lineSpacing, Style style = Style::chips);
    // The placing rule: the frame of each child within the bounds.
    static QList<QRectF> place(const QList<QSizeF> &ideal, const QRectF &bounds, qreal spacing, qreal lineSpacing,
                               Style style = Style::chips);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    QList<QSizeF> idealSizes() const;
    QList<QLayoutItem *> m_items;
    qreal m_spacing;
    qreal m_lineSpacing;
    Style m_style;
};

} // namespace ui
