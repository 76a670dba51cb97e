#pragma once

// The header row of the shot table: 38 pt high, custom drawn (titles only,
// dividers, the pinned titles over the scrolled ones, a bottom line), with the
// column menu on a right click, resizing by dragging a divider (a double
// click fits the column to its texts), moving a title to reorder the
// arrangeable columns, and renaming a title in place (HeaderRenameField).

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;

namespace shots::table {

class NativeShotTableCoordinator;

// The one-line field over a header title while it is renamed: Return and
// leaving the field commit, Escape cancels, a click outside commits (and
// still reaches its target); at most 20 characters are kept as typed
// (not counting the white space around them).
class HeaderRenameField : public QLineEdit
{
    Q_OBJECT
public:
    HeaderRenameField(const QString &text, const QString &placeholder, const QRectF &frame, bool dark,
                      QWidget *parent);
    ~HeaderRenameField() override;

    std::function<void(const QString &)> onCommit;
    std::function<void()> onFinish;
    bool isFinished() const { return m_finished; }
    // The table's appearance (the header's): box, text and placeholder.
    void setDark(bool dark);
    void finish();
    void cancel();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *e) override;

private:
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_dark = false;
};

class NativeHeaderView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 38;

    NativeHeaderView(NativeShotTableCoordinator *coordinator, QWidget *parent);

    void setScrollX(double x);
    double scrollX() const { return m_scrollX; }
    void setDark(bool dark);
    std::optional<int> hoverDivider() const { return m_hoverDivider; }
    // The column being resized by the user, or -1.
    int resizingColumn() const;
    HeaderRenameField *renameField() const { return m_rename; }

    void openRenameField(const QRectF &frame, const QString &text, const QString &placeholder,
                         std::function<void(const QString &)> onCommit, std::function<void()> onFinish);
    void closeRenameField();

    // Content x of a header position.
    double contentX(double viewX) const { return viewX + m_scrollX; }
    // The divider of a resizable column within `tolerance` of content x, or none.
    std::optional<int> dividerAt(double x, double tolerance) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    bool isResizable(int column) const;
    // A title moved to the left or right edge scrolls the columns sideways
    // while the pointer rests there, so it can go to a place out of sight.
    double moveScrollStep() const;
    void followMove();
    void moveScrollTick();
    void stopMoveScroll();

    NativeShotTableCoordinator *m_coordinator;
    double m_scrollX = 0;
    bool m_dark = false;
    std::optional<int> m_hoverDivider;
    // The columns being resized and moved, by id: the columns may be rebuilt
    // under a drag (a custom column removed by another member).
    QString m_resizing;
    double m_resizeStartX = 0;
    double m_resizeStartWidth = 0;
    QString m_moving;
    double m_moveStartX = 0;
    bool m_moveActive = false;
    double m_moveX = 0;
    QTimer *m_moveScroll = nullptr;
    QPointer<HeaderRenameField> m_rename;
    QRectF m_renameFrame;
};

} // namespace shots::table
