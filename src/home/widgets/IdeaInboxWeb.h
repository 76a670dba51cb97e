#pragma once

// The user's idea inbox: the web application's "/inbox-embed" page (see
// IdeaWebView.h). It loads once, as soon as both tokens are there, and is
// not loaded again while it exists.

#include "home/widgets/IdeaWebView.h"

namespace home {

class IdeaInboxWeb : public IdeaWebView
{
    Q_OBJECT
public:
    IdeaInboxWeb(const QString &accessToken, const QString &refreshToken, QWidget *parent = nullptr);

    bool hasSession() const { return !m_access.isEmpty() && !m_refresh.isEmpty(); }
    bool hasLoaded() const { return m_hasLoaded; }
    void setTokens(const QString &accessToken, const QString &refreshToken);
    void applyValues() { refresh(); }

protected:
    std::optional<QUrl> address() const override;
    bool wantsLoad() const override { return !m_hasLoaded; }
    void didLoad() override { m_hasLoaded = true; }

private:
    QString m_access;
    QString m_refresh;
    bool m_hasLoaded = false;
};

} // namespace home
