#pragma once

// The idea board web page of a project (least form until the idea web views
// are built): given the project id in lower case and the session's tokens
// ("" when signed out), which it will hand to the page.

#include <QString>
#include <QWidget>

namespace home {

class IdeaBoardWeb : public QWidget
{
    Q_OBJECT
public:
    IdeaBoardWeb(const QString &projectId, const QString &accessToken, const QString &refreshToken,
                 QWidget *parent = nullptr);

    QString projectId() const { return m_projectId; }
    bool hasSession() const { return !m_accessToken.isEmpty(); }

private:
    QString m_projectId;
    QString m_accessToken;
    QString m_refreshToken;
};

} // namespace home
