#pragma once

// The menu that sets the value of one cell of a "select" custom column: a
// search field, the column's options as coloured chips (the current one
// ticked), a row that creates an option from the search text, a row that
// clears the cell and a row that opens the option editor. The picker owns no
// data; every choice leaves through the callbacks:
//
//   auto *p = new SelectPicker(column, currentOptionId, canEdit);
//   p->setOnPick([](std::optional<QString> id) { ... });  // none = clear
//   p->setOnCreate([](const QString &name) { ... });
//   p->setOnEditOptions([] { ... });
//   // 220 × SelectPicker::pickerHeight(optionCount, canEdit), the picker's own size
//
// Escape reports the current value unchanged through onPick.

#include "model/ProjectCustomColumn.h"

#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;
namespace ui { class TextField; }

namespace shots {

// One option drawn as a chip: its name on a rounded rectangle tinted with the
// option's colour.
class SelectChip : public QWidget
{
    Q_OBJECT
public:
    explicit SelectChip(const model::ProjectCustomColumn::Option &option, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // For rows drawn without a widget: the chip's size and drawing.
    static QSizeF chipSize(const QString &name);
    static void paint(QPainter &p, const QPointF &topLeft, const model::ProjectCustomColumn::Option &option);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    model::ProjectCustomColumn::Option m_option;
};

class SelectPicker : public QWidget
{
    Q_OBJECT
public:
    using Option = model::ProjectCustomColumn::Option;

    SelectPicker(const model::ProjectCustomColumn &column, std::optional<QString> current, bool canEdit,
                    QWidget *parent = nullptr);

    void setOnPick(std::function<void(std::optional<QString>)> f) { m_onPick = std::move(f); }
    void setOnCreate(std::function<void(const QString &)> f) { m_onCreate = std::move(f); }
    void setOnEditOptions(std::function<void()> f) { m_onEditOptions = std::move(f); }

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QString trimmedQuery() const;
    QList<Option> filteredOptions() const;
    bool showsCreateRow() const;
    bool showsClearRow() const;
    // The text shown when no option matches ("" when options are listed or the
    // create row takes the place).
    QString emptyMessage() const;
    // Return in the search field.
    void submit();
    // Escape: reports the current value unchanged.
    void cancel();

    // Rules without a widget.
    static QList<Option> filteredOptions(const QList<Option> &options, const QString &trimmedQuery);
    static bool showsCreateRow(const QList<Option> &options, const QString &trimmedQuery, bool canEdit);
    static int pickerHeight(int optionCount, bool canEdit);
    static constexpr int kWidth = 220;
    static constexpr qreal cornerRadius = 10;
    static constexpr int kMaxOptionsForCreate = 29;

    ui::TextField *searchField() const { return m_search; }
    // Visible rows, top to bottom, for tests: "option:<id>", "create", "empty",
    // "clear", "edit".
    QStringList rowKinds() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void rebuildRows();
    // The height for the options and the language in use; the window that
    // holds the picker (a floating panel of its size) follows.
    void fitHeight();
    QList<Option> options() const { return m_column.options.value_or(QList<Option>()); }

    model::ProjectCustomColumn m_column;
    std::optional<QString> m_current;
    bool m_canEdit;
    QString m_query;
    std::function<void(std::optional<QString>)> m_onPick;
    std::function<void(const QString &)> m_onCreate;
    std::function<void()> m_onEditOptions;

    ui::TextField *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QStringList m_rowKinds;
};

} // namespace shots
