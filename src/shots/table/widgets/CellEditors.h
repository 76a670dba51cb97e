#pragma once

// The in-cell editors of the shot table, laid over the edited cell: a
// multi-line editor for long texts (growing into a card over the rows below
// when its text needs more room), a field with a preset menu, a one-line
// field and the tag field. Each takes the keyboard focus when shown and
// reports the end of the edit when it loses it; every change is written
// through the editor's binding as it is typed.

#include "shots/table/TableSurface.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QTextEdit;

namespace ui {
class ComboField;
class ScrollingTextEditor;
} // namespace ui
namespace shots::editing { class TagField; }

namespace shots::table {

class CellEditorHost : public QWidget
{
    Q_OBJECT
public:
    CellEditorHost(const EditorSpec &spec, QWidget *parent);
    ~CellEditorHost() override;

    const EditorSpec &spec() const { return m_spec; }
    // Lays the editor over `frame` (viewport coordinates).
    void place(const QRectF &frame);
    QRectF baseFrame() const { return m_frame; }
    // The multi-line editor's text needs more room than the cell: card look.
    bool isExpanded() const { return m_expanded; }
    // The editor's own undo and redo (a text editor's history).
    bool canUndo() const;
    bool canRedo() const;
    QWidget *editorWidget() const;
    QLineEdit *lineEdit() const;
    QTextEdit *textEdit() const;
    ui::ComboField *combo() const { return m_combo; }
    editing::TagField *tagField() const { return m_tags; }
    // Writes what the editor holds but has not written yet (a tag typed and
    // not yet added); called as the edit ends, the editor going right after
    // (its widgets are not built again).
    void commitPending();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutInner();
    // Where the one-line field sits: the compact field's height, centred in
    // the cell, as wide as the preset field.
    QRectF plainFrame() const;

    EditorSpec m_spec;
    QRectF m_frame;
    bool m_expanded = false;
    qreal m_contentHeight = 0;
    ui::ScrollingTextEditor *m_text = nullptr;
    ui::ComboField *m_combo = nullptr;
    QLineEdit *m_plain = nullptr;
    editing::TagField *m_tags = nullptr;
};

} // namespace shots::table
