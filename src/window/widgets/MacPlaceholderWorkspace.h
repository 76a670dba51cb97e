#pragma once

#include <QPointer>
#include <QWidget>

class AuthService;

// Until the main window exists: the account name and sign-out.
class MacPlaceholderWorkspace : public QWidget
{
    Q_OBJECT
public:
    explicit MacPlaceholderWorkspace(AuthService *auth, QWidget *parent = nullptr);
    QString accountText() const;
private:
    QPointer<AuthService> m_auth;
};
