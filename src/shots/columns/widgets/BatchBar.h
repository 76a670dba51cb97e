#pragma once

// The floating bar of batch actions on the checked shots: count, status for
// all, tags, move, copy, the notice, delete and "完成". Shows and drives a
// ShotBatchController; the shot area places it 32 pt above the bottom of the
// shot list while manage mode is on and shots are checked.
//
// The widget is the bar plus room for its shadow around it (barRect()).

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;

namespace ui {
class ContextMenuController;
class Popover;
class StatusChipButton;
class TextField;
} // namespace ui

namespace shots::columns {

class ShotBatchController;

// A button of the bar: symbol (11 pt) and title (13 pt medium) 5 pt apart on
// a capsule of onAccent at 12 %, padded 11 × 5 pt.
class BatchBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    BatchBarButton(const QString &symbol, const QString &title, bool destructive, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QColor foreground() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_symbol;
    bool m_destructive;
};

// The move-to dialog: title, shot-number field and "移动", error line.
class MoveToDialog : public QWidget
{
    Q_OBJECT
public:
    explicit MoveToDialog(ShotBatchController *controller, QWidget *parent = nullptr);
    ui::TextField *field() const { return m_field; }
    QLabel *errorLabel() const { return m_error; }
    QAbstractButton *moveButton() const { return m_move; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void sync();
    void retranslate();
    QPointer<ShotBatchController> m_controller;
    QLabel *m_title;
    ui::TextField *m_field;
    QWidget *m_fieldBox;
    QAbstractButton *m_move;
    QLabel *m_error;
};

class ShotBatchBar : public QWidget
{
    Q_OBJECT
public:
    // `tagsPanel` builds the content of the tags popover; by default a fresh
    // BatchTagsPanel for the checked shots, whose result goes to applyTags().
    ShotBatchBar(ShotBatchController *controller, std::function<QWidget *()> tagsPanel = {},
                 QWidget *parent = nullptr);
    ~ShotBatchBar() override;

    // The bar inside the widget (the rest is room for the shadow).
    QRectF barRect() const;
    QLabel *countLabel() const { return m_count; }
    QLabel *noticeLabel() const { return m_notice; }
    ui::StatusChipButton *statusChip() const { return m_status; }
    BatchBarButton *tagsButton() const { return m_tags; }
    BatchBarButton *moveButton() const { return m_move; }
    BatchBarButton *copyButton() const { return m_copy; }
    BatchBarButton *deleteButton() const { return m_delete; }
    BatchBarButton *doneButton() const { return m_done; }
    ui::ContextMenuController *menu() const { return m_menu; }
    ui::Popover *moveToPopover() const { return m_moveTo; }
    ui::Popover *tagsPopover() const { return m_tagsPopover; }

    // Room around the bar for its shadow (black 25 %, radius 12, 5 pt down).
    static QMargins shadowMargins() { return QMargins(14, 8, 14, 20); }
    // The notice's lines are at most this wide, and narrower when the list
    // the bar floats over leaves less room (not below the minimum); a longer
    // notice wraps and the bar grows taller.
    static constexpr int noticeMaxWidth = 320;
    static constexpr int noticeMinWidth = 120;

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void sync();
    int noticeRoom() const;
    void retranslate();
    void openMenu(BatchBarButton *anchor, bool copy);

    QPointer<ShotBatchController> m_controller;
    std::function<QWidget *()> m_tagsPanel;
    QHBoxLayout *m_row;
    QLabel *m_count;
    QWidget *m_divider;
    ui::StatusChipButton *m_status;
    BatchBarButton *m_tags;
    BatchBarButton *m_move;
    BatchBarButton *m_copy;
    QLabel *m_notice;
    BatchBarButton *m_delete;
    BatchBarButton *m_done;
    ui::ContextMenuController *m_menu;
    ui::Popover *m_moveTo;
    ui::Popover *m_tagsPopover;
};

} // namespace shots::columns
