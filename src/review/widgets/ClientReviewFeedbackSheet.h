#pragma once

// The client's feedback on one review version (560 x 680, an in-window
// sheet over the review sheet): "V<n> · 审阅反馈" with "完成" and "刷新", the
// refresh error, and one row per feedback item or approval in the
// backend's order: author and label, time, the client's text, and for
// feedback items the handled state, the reply field and the button that
// answers or reopens it, with that row's own error. Names, texts and
// replies show as plain text. State and rules:
// review::ClientReviewFeedbackController.

#include "review/ClientReviewFeedbackController.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace review {

class ClientReviewFeedbackSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int sheetHeight = 680;

    ClientReviewFeedbackSheet(ClientReviewSync::Detail detail, std::shared_ptr<ClientReviewSync> reviews = {},
                              std::function<QDateTime()> clock = {}, QWidget *parent = nullptr);

    ClientReviewFeedbackController *controller() const { return m_controller; }
    QString titleText() const;
    QString errorText() const;
    QString emptyText() const;
    QAbstractButton *refreshButton() const { return m_refresh; }
    QAbstractButton *doneButton() const { return m_done; }
    // One row per item, in order (objectName "feedbackRow"); a row's parts
    // are named "feedbackHeader", "feedbackBody", "feedbackState",
    // "feedbackReply", "feedbackAction", "feedbackError".
    QList<QWidget *> rows() const;

    QSize sizeHint() const override { return {sheetWidth, sheetHeight}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void retranslate();
    void refresh();
    QWidget *makeRow(const ClientReviewSync::Feedback &item);
    void refreshRow(QWidget *row, const ClientReviewSync::Feedback &item);

    ClientReviewFeedbackController *m_controller;
    QLabel *m_title = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_empty = nullptr;
    QAbstractButton *m_refresh = nullptr;
    QAbstractButton *m_done = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_listBox = nullptr;
    // The rows by item id, kept across refreshes so that a field being
    // typed in stays.
    QHash<QUuid, QPointer<QWidget>> m_rows;
    QList<QUuid> m_order;
};

} // namespace review
