#pragma once

// The sheet in which the user edits the options of one "select" column:
// rename, recolour, reorder by dragging, delete and add. Edits stay in the
// editor's working copy until "保存" delivers the cleaned list; "取消",
// Escape and the header's close button drop them.
//
//   auto *e = new SelectOptionsEditor(column);
//   e->setOnSave([](const QList<ProjectCustomColumn::Option> &opts) { ... });
//   e->setOnCancel([] { ... });

#include "model/ProjectCustomColumn.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;
class QVBoxLayout;
class QPushButton;
class QAbstractButton;

namespace shots {

class SelectOptionsEditor : public QWidget
{
    Q_OBJECT
public:
    using Option = model::ProjectCustomColumn::Option;
    static constexpr int kMaxOptions = 30;
    static constexpr int kMaxNameLength = 20;

    explicit SelectOptionsEditor(const model::ProjectCustomColumn &column, QWidget *parent = nullptr);

    void setOnSave(std::function<void(const QList<Option> &)> f) { m_onSave = std::move(f); }
    void setOnCancel(std::function<void()> f) { m_onCancel = std::move(f); }

    // Working copy.
    const QList<Option> &options() const { return m_options; }
    bool isLoaded() const { return m_loaded; }
    // Fills the working copy from the column once (first appearance).
    void loadOptions();
    bool canAddOption() const { return m_options.size() < kMaxOptions; }
    void addOption();
    void removeOption(const QString &id);
    // Moves the rows at `fromOffsets` before the entry at `toOffset`.
    void moveOptions(const QList<int> &fromOffsets, int toOffset);
    // A name edit: longer names are cut to their first 20 characters.
    void setOptionName(const QString &id, const QString &name);
    void setOptionColor(const QString &id, const QString &color);
    QList<Option> cleanedOptions() const;
    void save();
    void cancel();

    // The first 20 user-perceived characters when the text is longer.
    static QString limitName(const QString &name);
    // Used by a drop: the offset in the list for a point in the list widget.
    int dropOffsetAt(int y) const;
    // What a dragged row of this editor carries (the editor's own drag token
    // and the row), and the row a drag carries when it comes from this very
    // editor: a row of another window's editor (another column) or anything
    // else gives none, so it reorders nothing here.
    QByteArray rowDragData(int row) const;
    std::optional<int> draggedRow(const QMimeData *mime) const;
    // The list the rows are dropped on.
    QWidget *listWidget() const { return m_list; }

    QAbstractButton *addButton() const { return m_add; }
    QWidget *rowWidget(int index) const;

protected:
    void showEvent(QShowEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildRows();
    void updateAddButton();

    model::ProjectCustomColumn m_column;
    const QUuid m_dragToken = QUuid::createUuid();
    QList<Option> m_options;
    bool m_loaded = false;
    std::function<void(const QList<Option> &)> m_onSave;
    std::function<void()> m_onCancel;

    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QAbstractButton *m_add = nullptr;
    QList<QWidget *> m_rows;
};

} // namespace shots
