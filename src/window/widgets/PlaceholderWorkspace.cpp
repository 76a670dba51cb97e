/*
 * A plain signed-in page: a header with the sync badge, the account's name and a sign-out button,
 * which starts an asynchronous sign-out. The account text is read once, while the page is built.
 */
#include "window/widgets/PlaceholderWorkspace.h"

#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "ui/theme/Theme.h"
#include "window/widgets/ShortcutsSheet.h"
#include "window/widgets/SyncStatusView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ui;
using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace window {

PlaceholderWorkspace::PlaceholderWorkspace(AuthService *auth, QWidget *parent)
    : QWidget(parent), m_auth(auth)
{
    auto *v = new QVBoxLayout(this);
    // Header row: the sync badge at the trailing end.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 10, 0);
    header->addStretch();
    header->addWidget(new SyncStatusView(nullptr, this));
    v->addLayout(header);
    v->addStretch();
    auto *name = new QLabel(accountText(), this);
    name->setObjectName(QStringLiteral("account"));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(Theme::font(16, QFont::DemiBold));
    v->addWidget(name);
    auto *out = new QPushButton(L("退出登录"), this);
    out->setObjectName(QStringLiteral("signOut"));
    connect(out, &QPushButton::clicked, this, [this] {
        // The pointer is passed as a parameter, not captured: a coroutine keeps its parameters in
        // its own frame, while the captures of this temporary lambda would be gone after the first
        // suspension.
        if (m_auth)
            [](QPointer<AuthService> a) -> QCoro::Task<> { co_await a->signOut(); }(m_auth);
    });
    v->addWidget(out, 0, Qt::AlignCenter);
    v->addStretch();
    // "kvShortcuts" (Ctrl+/) opens the shortcuts card while the workspace shows.
    installShortcutsSheet(this);
}

QString PlaceholderWorkspace::accountText() const
{
    if (!m_auth || !m_auth->session())
        return QString();
    // An empty display name counts as none, so the email comes next and then the phone number. An
    // account with only a phone shows that; one with none of the three gives an empty text.
    if (auto name = m_auth->displayName(); name && !name->isEmpty())
        return *name;
    const auto &user = m_auth->session()->user;
    const QString email = user.email.value_or(QString());
    return !email.isEmpty() ? email : user.phone.value_or(QString());
}

} // namespace window
