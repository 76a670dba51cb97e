#pragma once

// Tags as small rounded chips that wrap onto as many lines as the width
// allows.
//
// FlowLayout: children left to right, a new line when the next one does not
//   fit; lines aligned to the leading edge, children of a line aligned at
//   their tops; a child wider than the bounds stands alone and gets exactly
//   the bounds' width. Children are measured by their size hints.
// TagChip: one tag (12 pt medium, ink or muted), 20 pt high, with an optional
//   remove button ("xmark", 14 x 14) whose tooltip is "移除标签 <tag>".
// TagChips: a read-only list with an overflow chip "+N" after `max` tags.

#include <QAbstractButton>
#include <QLayout>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace shots::editing {

class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    FlowLayout(qreal spacing, qreal lineSpacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    qreal itemSpacing() const { return m_spacing; }
    qreal lineSpacing() const { return m_lineSpacing; }

    // The measuring rule: no proposed width puts everything on one line; a
    // proposed width is always the result's width.
    static QSizeF measure(const QList<QSizeF> &ideal, std::optional<qreal> proposedWidth, qreal spacing,
                          qreal lineSpacing);
    // The placing rule: the frame of each child within the bounds.
    static QList<QRectF> place(const QList<QSizeF> &ideal, const QRectF &bounds, qreal spacing, qreal lineSpacing);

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
};

class TagChip : public QWidget
{
    Q_OBJECT
public:
    TagChip(const QString &title, bool muted, std::function<void()> onRemove, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isMuted() const { return m_muted; }
    QAbstractButton *removeButton() const { return m_remove; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Geometry of the look, for tests.
    static constexpr qreal height = 20;
    static constexpr qreal leading = 7;
    qreal trailing() const { return m_remove ? 3 : 7; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    QString m_title;
    bool m_muted;
    QAbstractButton *m_remove = nullptr;
};

class TagChips : public QWidget
{
    Q_OBJECT
public:
    explicit TagChips(QWidget *parent = nullptr);
    void setTags(const QStringList &tags, std::optional<int> max = std::nullopt);
    QList<TagChip *> chips() const;

private:
    FlowLayout *m_flow;
};

} // namespace shots::editing
