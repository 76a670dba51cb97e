#pragma once

// What the table's coordinator asks of the view that shows it: geometry of
// the visible area, redraws, scrolling, and the few things only a widget can
// do (menus, the in-cell editor, the rename field, the file chooser, the
// upload spinner, the drop line). The coordinator holds the surface weakly
// (setSurface(nullptr) when the view goes away) and does nothing without it.
//
// Coordinates are the table's content coordinates (x from the left edge of
// the first column, y from the top of the first row) unless a name says
// "global" (screen) or "header" (x as in content, y from the header's top).

#include "model/ShotFieldOptions.h"
#include "model/ShotStatus.h"
#include "model/ProjectCustomColumn.h"
#include "model/TextLimits.h"
#include "shots/table/TableMenu.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace model { class Shot; }

namespace shots::table {

// What the view builds over a cell being edited.
struct EditorSpec
{
    enum class Kind { textEditor, combo, plain, tags };
    Kind kind = Kind::plain;
    QString columnId;
    QUuid shotId;
    QString placeholder;

    // textEditor: 14 pt ink for the content, 13 pt secondary otherwise.
    qreal fontSize = 13;
    bool secondaryColor = false;
    qreal trailingPad = 0;
    qreal cellHeight = 0;
    std::function<void()> onEnter; // Return without Shift (content only)
    std::function<void(qreal)> onContentHeight;

    // combo
    QStringList presets;
    std::optional<model::ShotFieldOptions::Category> category;

    // plain: semibold and centred for the shot number
    bool semibold = false;
    bool centred = false;

    // tags
    QStringList projectTags;
    std::optional<QUuid> projectId;
    std::function<QStringList()> getTags;
    std::function<void(const QStringList &)> setTags;

    // text kinds
    std::function<QString()> getText;
    std::function<void(const QString &)> setText;
    // The most characters the editor takes (the backend's limit).
    int lengthLimit = model::textlimits::text;

    // Focus left the editor (also Return / Escape in a one-line field).
    std::function<void()> onEnd;
};

class TableSurface
{
public:
    virtual ~TableSurface() = default;

    // ---- geometry
    virtual QRectF visibleRect() const = 0;     // the viewport in content coordinates
    virtual bool hasWindow() const = 0;
    virtual QPointF mapToGlobal(const QPointF &content) const = 0;
    virtual QPointF cursorPosition() const = 0; // global
    // The column the user is resizing in the header, or -1.
    virtual int resizingColumn() const = 0;

    // ---- rows and columns
    // Rows the view shows (its "row views"); nothing is made for other rows.
    virtual QList<int> visibleRows() const = 0;
    virtual void redrawRow(int row) = 0;
    virtual void redrawAllRows() = 0;
    virtual void redrawHeader() = 0;
    // The row list or count changed.
    virtual void reloadData() = 0;
    // Columns, their order, widths or the row height changed.
    virtual void layoutChanged() = 0;
    virtual void setHorizontalScrollerShown(bool shown) = 0;
    virtual void scrollRowToVisible(int row) = 0;
    virtual void scrollRectToVisible(const QRectF &rect) = 0;
    virtual void scrollToX(double x) = 0;
    virtual void focusTable() = 0;

    // ---- in-cell editor
    virtual void openEditor(const EditorSpec &spec) = 0;
    virtual void placeEditor(const QRectF &frame) = 0; // content coordinates
    virtual void closeEditor() = 0;

    // ---- menus, panels and other widgets
    virtual void showMenu(const QList<TableMenuEntry> &entries, const QPointF &global) = 0;
    virtual void closeMenus() = 0;
    // Whether a menu of the table (a row or header menu) is open.
    virtual bool isMenuOpen() const { return false; }
    // The status or option menu below (or above) an anchor in global coordinates.
    virtual void showStatusMenu(const QRectF &anchor, model::ShotStatus current,
                                std::function<void(model::ShotStatus)> onPick, std::function<void()> onClose) = 0;
    struct OptionMenu
    {
        model::ProjectCustomColumn column;
        std::optional<QString> current;
        bool canEdit = true;
        qreal height = 0;
        std::function<void(std::optional<QString>)> onPick;
        std::function<void(const QString &)> onCreate;
        std::function<void()> onEditOptions;
        std::function<void()> onClose;
    };
    virtual void showOptionMenu(const QRectF &anchor, const OptionMenu &menu) = 0;
    virtual void closeStatusMenu() = 0;
    // The rename field over a header title (frame in header coordinates).
    virtual void openRenameField(const QRectF &frame, const QString &text, const QString &placeholder,
                                 std::function<void(const QString &)> onCommit, std::function<void()> onFinish) = 0;
    virtual void closeRenameField() = 0;
    // The image file chooser; `done` receives the chosen files.
    virtual void chooseImageFiles(std::function<void(const QStringList &)> done) = 0;
    virtual void showSpinner(const QRectF &frame) = 0;
    virtual void hideSpinner() = 0;
    // The line between rows while a row is dragged (row = insertion index).
    virtual void placeDropLine(int row) = 0;
    virtual void hideDropLine() = 0;
};

} // namespace shots::table
