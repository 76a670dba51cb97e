#pragma once

// The comments of one shot in an in-window sheet (480 x 600), over its
// controller (CommentsController): the shot's cover and number, the list of
// comments with authors, times and highlighted mentions, the blocked-users
// menu, each comment's menu (delete, report, block) and hover delete, the
// report dialog, the notices, and the composer with its mention picker.
// Escape in the composer closes the picker while it shows, the keyboard
// staying in the composer; otherwise it closes the sheet.

#include "collab/CommentsController.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ui { class GhostButton; class MessageAlert; class Sheet; class TextEditor; }
namespace model { class Membership; class Project; class Shot; }

namespace collab {

class CommentsSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    static constexpr int sheetHeight = 600;
    static constexpr int pickerRows = 4;

    // userId: the signed-in user (none without a session).
    CommentsSheet(model::Shot *shot, model::Project *project, std::optional<QString> userId,
                  CommentsController::Services services = {}, QWidget *parent = nullptr);
    model::Shot *shot() const;
    model::Project *project() const;
    CommentsController *controller() const { return m_controller; }

    // What the tests and the user reach.
    ui::TextEditor *editor() const { return m_editor; }
    QAbstractButton *sendButton() const { return m_send; }
    QWidget *picker() const { return m_picker; }
    QList<QWidget *> pickerRowWidgets() const;
    QList<QWidget *> commentRows() const;
    QString countText() const;
    QWidget *blockedMenuButton() const;
    // The menu entries of a comment row (as its right click opens them).
    QStringList menuTitles(const CommentsController::CommentRow &comment) const;
    // Where a comment row draws its "删除" while hovered (row coordinates;
    // empty when it draws none).
    QRectF hoverDeleteArea(const CommentsController::CommentRow &comment) const;
    // The texts a comment row draws as mentions.
    QStringList mentionsShown(const CommentsController::CommentRow &comment) const;

    QSize sizeHint() const override { return {sheetWidth, sheetHeight}; }

    // How often the rows' times ("刚刚", "5 分钟前") are looked at again
    // while the sheet shows (tests shorten it).
    static void setTimeRefreshMs(int ms);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *e) override;

private:
    void pickMention(const model::Membership *member);
    void rebuildList();
    void refreshHeader();
    void refreshComposer();
    void refreshDialogs();
    void openBlockedMenu();

    CommentsController *m_controller;
    QLabel *m_count = nullptr;
    ui::GhostButton *m_blockedButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_picker = nullptr;
    ui::TextEditor *m_editor = nullptr;
    QAbstractButton *m_send = nullptr;
    ui::MessageAlert *m_notice = nullptr;
    ui::Sheet *m_reportDialog = nullptr;
    std::optional<QUuid> m_hovered;
    QString m_listSignature;
    qsizetype m_blockedShown = 0;
};

} // namespace collab
