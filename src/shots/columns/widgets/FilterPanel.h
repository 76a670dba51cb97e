#pragma once

// The panel in which the user narrows and orders the shot list of the open
// project: search text, one status, tags, options of select columns, one of
// four sort orders, with the count of shots that pass, "清除筛选" and, when
// the owner wants it, the export of the filtered shots. It shows and edits
// the state of a ShotFilterController and keeps none of its own; every click
// and keystroke writes the controller's state at once.
//
// 344 pt wide, as tall as its content, nothing scrolls.

#include "shots/columns/ShotFilterState.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace ui { class TextField; }

namespace shots::columns {

class ShotFilterController;

class ShotFilterPanel : public QWidget
{
    Q_OBJECT
public:
    // Clickable parts and painted elements, for hit tests and tests.
    enum class Part {
        SearchRow,
        ClearSearch,
        StatusChip,   // index 0 = "全部", then the four statuses
        TagChip,      // index into tagChoices()
        OptionChip,   // index = column, sub = option
        SortRow,      // index into ShotSortMode::allCases()
        ClearFilter,
        Count,
        ExportButton,
        Header,       // index in order of appearance
        Divider,      // index in order of appearance
    };

    explicit ShotFilterPanel(ShotFilterController *controller, std::function<void()> onExport = {},
                             QWidget *parent = nullptr);
    ~ShotFilterPanel() override;

    static constexpr int panelWidth = 344;

    // The rectangle of a part (empty when the panel shows no such part).
    QRectF partRect(Part part, int index = 0, int sub = 0) const;
    int partCount(Part part) const;
    QStringList tagChoices() const { return m_tagChoices; }
    QString countText() const;
    QString exportLabel() const;
    QStringList headerTexts() const;
    ui::TextField *searchField() const { return m_search; }
    // Runs the click on a part (what a mouse click on it does).
    void activate(Part part, int index = 0, int sub = 0);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void changeEvent(QEvent *) override;

private:
    struct Item
    {
        Part part;
        int index = 0;
        int sub = 0;
        QRectF rect;
        QString text;
        bool selected = false;
        bool enabled = true;
        QColor dot; // invalid: none
    };
    void relayout();
    void write(const ShotFilterState &state);
    const Item *itemAt(const QPointF &pos) const;
    const Item *find(Part part, int index, int sub) const;

    QPointer<ShotFilterController> m_controller;
    std::function<void()> m_onExport;
    ui::TextField *m_search;
    QList<Item> m_items;
    QStringList m_tagChoices;
    int m_height = 0;
};

} // namespace shots::columns
