#pragma once

#include <QPointer>
#include <QWidget>
namespace backend { class AuthService; }

namespace window {

// Until the main window exists: the account name and sign-out.
class PlaceholderWorkspace : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderWorkspace(backend::AuthService *auth, QWidget *parent = nullptr);
    QString accountText() const;
private:
    QPointer<backend::AuthService> m_auth;
};

} // namespace window
