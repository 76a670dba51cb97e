#pragma once

// The idea inbox: the web application's inbox page with the session handed
// over. This form holds the page's place and its two tokens (never shown);
// the embedded page itself comes with the web views.

#include <QWidget>

namespace home {

class IdeaInboxWeb : public QWidget
{
    Q_OBJECT
public:
    IdeaInboxWeb(const QString &accessToken, const QString &refreshToken, QWidget *parent = nullptr);
    bool hasSession() const { return !m_access.isEmpty(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_access;
    QString m_refresh;
};

} // namespace home
