#pragma once

// The settings' about page: the application's icon, name and version, the
// "更新" group (check now, automatic check, automatic download) over the
// process's software updater, and the "信息" links of the web site.

#include <QPointer>
#include <QWidget>
#include <functional>

namespace foundation { class SoftwareUpdater; }

namespace settings {

class AboutPage : public QWidget
{
    Q_OBJECT
public:
    // The application hands its updater over once at start; without one the
    // update controls are disabled.
    static void setSharedUpdater(foundation::SoftwareUpdater *updater);
    static foundation::SoftwareUpdater *sharedUpdater();

    // "v" and the version of the application's information record ("0.1.0"
    // when it has none).
    static QString versionText();

    AboutPage(std::function<void(std::function<QString()>)> toast, QWidget *parent = nullptr);
};

} // namespace settings
