#pragma once

#include <QWidget>

namespace auth {

// Tells the user that the password-reset mail went out and to which address:
// a card over a dimmed window, with one button. Clicking the button or the
// dimmed area emits `dismissed`; a click on the card elsewhere does nothing.
class ResetEmailSentDialog : public QWidget
{
    Q_OBJECT
public:
    ResetEmailSentDialog(const QString &email, QWidget *parent);
    QRect cardRect() const;
    QString message() const;

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void layoutCard();
    QString m_email;
    QWidget *m_card;
};

} // namespace auth
