#pragma once

// The client review sheet of a project (580 x 700, an in-window sheet that
// a backdrop click does not close): a version title field and "发布新审阅
// 版本" (after a confirmation), the project's versions as cards (counts,
// link state, share menu, feedback, link switch, "继续发布" for a version
// left unfinished, delete after a confirmation) and the feedback sheet of a
// version over it. State and rules: review::ClientReviewSheetController.
//
// The share sheet opens it from its "客户审阅" row:
//
//   auto *sheet = new review::ClientReviewSheet(project, {.permission = level});
//
// Callers below the project admin level get a notice instead (the backend
// refuses them anyway). Without callbacks the sheet closes its in-window
// sheet, copies to the clipboard and opens links in the browser (ui::LinkOpener:
// when no browser can be started, the link is copied and an alert says so).

#include "model/PermissionLevel.h"
#include "review/ClientReviewSheetController.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;
namespace ui { class ContextMenuController; class LinkOpener; class MessageAlert; class SettingsButton; class Sheet; class SheetItem; class TextField; }

namespace review {

struct ClientReviewSheetOptions
{
    // The caller's level in the project; below projectAdmin the sheet
    // only explains who manages client reviews.
    model::PermissionLevel permission = model::PermissionLevel::projectAdmin;
    // "完成"; null: closes the in-window sheet that holds this one.
    std::function<void()> onClose;
    // "复制链接"; null: the clipboard.
    std::function<void(const QString &)> copyLink;
    ClientReviewServices services;
};

class ClientReviewSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 580;
    static constexpr int sheetHeight = 700;

    using Options = ClientReviewSheetOptions;

    explicit ClientReviewSheet(model::Project *project, Options options = Options(), QWidget *parent = nullptr);
    ~ClientReviewSheet() override;

    ClientReviewSheetController *controller() const { return m_controller; }
    bool mayManage() const;

    // What tests and the user reach.
    ui::TextField *titleField() const { return m_titleField; }
    ui::SettingsButton *publishButton() const { return m_publish; }
    ui::SettingsButton *refreshButton() const { return m_refresh; }
    QAbstractButton *doneButton() const { return m_done; }
    QString errorText() const;
    QString messageText() const;
    // One card per version, in list order (objectName "reviewVersionCard").
    QList<QWidget *> cards() const;
    // A card's button by its object name ("shareLink", "openFeedback",
    // "toggleLink", "continuePublish", "deleteVersion"), or null.
    static QAbstractButton *cardButton(QWidget *card, const QString &name);
    ui::Sheet *publishConfirmation() const { return m_confirmPublish; }
    ui::Sheet *deleteConfirmation() const { return m_confirmDelete; }
    // Says that no browser could be started for a link (and that it was copied).
    ui::MessageAlert *linkNotOpenedAlert() const;
    ui::SheetItem *feedbackSheet() const { return m_feedback; }
    // The entries of a card's share menu ("复制链接", "在浏览器中打开").
    void openShareMenu(const ClientReviewSync::Version &version, QWidget *anchor);
    ui::ContextMenuController *shareMenu() const { return m_shareMenu; }

    // Starts the publish (what the confirmation's "发布" does).
    void confirmPublish();
    // Asks to delete a version (opens the confirmation).
    void requestDelete(const ClientReviewSync::Version &version);

    QSize sizeHint() const override { return {sheetWidth, sheetHeight}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void build();
    // Makes the publish and delete confirmations (worded as they show).
    void makeConfirmations();
    void refresh();
    void rebuildCards();
    QWidget *makeCard(const ClientReviewSync::Version &version);
    void close();

    ClientReviewSheetController *m_controller;
    Options m_options;
    ui::TextField *m_titleField = nullptr;
    ui::SettingsButton *m_publish = nullptr;
    ui::SettingsButton *m_refresh = nullptr;
    QAbstractButton *m_done = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_empty = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QWidget *m_cardsBox = nullptr;
    ui::Sheet *m_confirmPublish = nullptr;
    ui::Sheet *m_confirmDelete = nullptr;
    ui::LinkOpener *m_links = nullptr;
    ui::SheetItem *m_feedback = nullptr;
    ui::ContextMenuController *m_shareMenu = nullptr;
    std::optional<ClientReviewSync::Version> m_deleting;
    QString m_cardsSignature;
};

// The client review sheet of a project as the share sheet shows it (the
// factory the application installs for its "客户审阅" row).
QWidget *makeClientReviewSheet(model::Project *project);

} // namespace review
