#pragma once

// The idea board of a project: the web application's "/board-embed" page
// (see IdeaWebView.h). It loads when the project differs from the one it
// last loaded (a redraw for the same project, or new tokens, never reload
// it) and after its render process ended. Downloads ask where to save
// (an old file at that place goes to the trash first; failures are shown),
// file inputs open a file chooser, and new windows open in the default
// browser.

#include "home/widgets/IdeaWebView.h"

#include <QPointer>
#include <functional>

namespace ui { class MessageAlert; }

namespace home {

class IdeaBoardWeb : public IdeaWebView
{
    Q_OBJECT
public:
    IdeaBoardWeb(const QString &projectId, const QString &accessToken, const QString &refreshToken,
                 QWidget *parent = nullptr);

    QString projectId() const { return m_projectId; }
    std::optional<QString> loadedProjectId() const { return m_loadedProjectId; }
    bool hasSession() const { return !m_accessToken.isEmpty() && !m_refreshToken.isEmpty(); }

    // New values from the shot area (the reload rule decides).
    void setProjectId(const QString &projectId);
    void setTokens(const QString &accessToken, const QString &refreshToken);
    // Applies the current values now (what a redraw does).
    void applyValues() { refresh(); }

    // The panels (tests replace them): the save chooser gets the suggested
    // name and the allowed type's pattern ("" for any) and answers a path
    // or ""; the file chooser answers the chosen paths.
    using SaveChooser = std::function<QString(QWidget *parent, const QString &suggestedName, const QString &pattern)>;
    using FileChooser = std::function<QStringList(QWidget *parent, bool multiple, bool folders)>;
    static void setSaveChooser(SaveChooser chooser);
    static void setFileChooser(FileChooser chooser);

    // The name the save panel suggests for a download's suggested file name.
    static QString suggestedSaveName(const QString &suggested);

Q_SIGNALS:
    // A download failed or could not be placed (the text shown).
    void downloadFailed(const QString &message);
    void downloadFinished(const QString &path);

protected:
    std::optional<QUrl> address() const override;
    bool wantsLoad() const override;
    void didLoad() override;
    QStringList chooseFiles(bool multiple, bool folders) override;
    void download(WebDownload &download) override;
    void changeEvent(QEvent *) override;

private:
    // Shows the failure worded in the language of the moment.
    void showFailure(std::function<QString()> wording);

    QPointer<ui::MessageAlert> m_failureAlert;
    std::function<QString()> m_failureWording; // of the message shown

    QString m_projectId;
    QString m_accessToken;
    QString m_refreshToken;
    std::optional<QString> m_loadedProjectId;
};

} // namespace home
