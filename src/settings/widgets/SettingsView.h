#pragma once

// The settings panel: a sidebar (search field, the pages in three groups),
// the chosen page under its title on the right, the close button and the
// passing notice at the top. Pages: profile (name), general (interface
// language), appearance, account and security, tags (hidden suggestions),
// feedback (the product feedback form, new each time the page shows) and
// about. State and search rules: settings::SettingsController.

#include "settings/SettingsController.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
namespace backend { class AuthService; }
namespace ui { class TextField; }

namespace settings {

class ProfileController;

class SettingsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 1040;
    static constexpr int maxHeight = 720;
    static constexpr int sidebarWidth = 236;

    SettingsView(const QString &initialName, const QImage &initialAvatar, SettingsSection initialSection,
                 std::function<void()> onClose, std::function<void()> onProfileChanged, QWidget *parent = nullptr);

    SettingsController *controller() const { return m_controller; }
    SettingsSection section() const { return m_controller->section(); }
    void setSection(SettingsSection section);
    QString pageTitle() const;
    void showToast(const QString &message) { m_controller->showToast(message); }
    // A toast worded anew when the language changes while it shows.
    void showToast(std::function<QString()> wording) { m_controller->showToast(std::move(wording)); }
    // Where a page's outcome goes once the panel is closing or closed (a
    // password change, an account deletion or a profile save that ends
    // after it): the window's toast. None: such an outcome is dropped.
    void setOutcomeAfterClose(std::function<void(std::function<QString()>)> toast);
    // The panel is going away (true) or shown again (false): the outcomes
    // of the pages' requests go where setOutcomeAfterClose() says while it
    // is going, and to the panel's own toast while it shows.
    void setClosing(bool closing) { m_closing = closing; }
    // The window's account service: the account pages use it, and the
    // session is refreshed once now so that they show current account data.
    void setAuthService(backend::AuthService *auth);
    // The account's name and picture changed while the view is open (the
    // main window's profile read): the profile page follows them.
    void setAccountProfile(const QString &name, const QImage &avatar);

    // What tests reach.
    ui::TextField *searchField() const { return m_search; }
    // The sidebar's visible group titles and rows, in order.
    QStringList sidebarTexts() const;
    QWidget *sidebarRow(SettingsSection section) const;
    QWidget *currentPage() const;
    QString toastText() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void rebuildSidebar();
    void showPage();
    QWidget *makePage(SettingsSection section);
    void placeToast();
    // showToast() for the pages, harmless once the view is gone.
    // It takes the message's wording, so that it follows the language.
    std::function<void(std::function<QString()>)> toastAction();

    SettingsController *m_controller;
    QString m_name;
    QImage m_avatar;
    // The profile page's state (nickname being edited, picture, running
    // save or upload) lives as long as the view, not as long as the page.
    ProfileController *m_profile = nullptr;
    std::function<void()> m_onClose;
    // Shared with the pages' outcome actions, which outlive the view.
    std::shared_ptr<std::function<void(std::function<QString()>)>> m_outcomeAfterClose =
        std::make_shared<std::function<void(std::function<QString()>)>>();
    bool m_closing = false;
    std::function<void()> m_onProfileChanged;
    QPointer<backend::AuthService> m_auth;
    ui::TextField *m_search = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_listBox = nullptr;
    QList<QPair<SettingsSection, QPointer<QWidget>>> m_rows;
    QStringList m_sidebarTexts;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_pageHolder = nullptr;
    QPointer<QWidget> m_page;
    QLabel *m_toast = nullptr;
    QWidget *m_close = nullptr;
};

} // namespace settings
