#include "home/widgets/IdeaInboxWeb.h"

#include "foundation/Localization.h"

namespace home {

IdeaInboxWeb::IdeaInboxWeb(const QString &accessToken, const QString &refreshToken, QWidget *parent)
    : IdeaWebView(IdeaPage::Inbox, parent), m_access(accessToken), m_refresh(refreshToken)
{
    // Loaded once the view is set up (the page is asked for on the next turn,
    // so a caller may still change the origin).
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void IdeaInboxWeb::setTokens(const QString &accessToken, const QString &refreshToken)
{
    m_access = accessToken;
    m_refresh = refreshToken;
    refresh();
}

std::optional<QUrl> IdeaInboxWeb::address() const
{
    return inboxAddress(origin(), foundation::localization::resolvedCode(), m_access, m_refresh);
}

} // namespace home

#include "moc_IdeaInboxWeb.cpp"
