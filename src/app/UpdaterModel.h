#pragma once

#include <QObject>
#include <QPointer>
namespace foundation { class SoftwareUpdater; class SoftwareUpdaterController; class Settings; }

namespace app {

// Connects the interface to the software updater: whether a check may start
// now, and the two automatic settings as values that controls bind to. Every
// assignment of a setting (also of an unchanged value) is written to the
// updater; the values read at creation are not written back. The result of
// a check is reported by checkFinished(); the menu commands show it.
class UpdaterModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool autoCheck READ autoCheck WRITE setAutoCheck NOTIFY autoCheckChanged)
    Q_PROPERTY(bool autoDownload READ autoDownload WRITE setAutoDownload NOTIFY autoDownloadChanged)
public:
    explicit UpdaterModel(foundation::Settings &settings, QObject *parent = nullptr);

    bool canCheck() const { return m_canCheck; }
    bool autoCheck() const { return m_autoCheck; }
    bool autoDownload() const { return m_autoDownload; }
    void setAutoCheck(bool on);
    void setAutoDownload(bool on);

    foundation::SoftwareUpdaterController *controller() const { return m_controller; }

Q_SIGNALS:
    void canCheckChanged(bool);
    void autoCheckChanged(bool);
    void autoDownloadChanged(bool);
    // A check ended with this message (the window shows it).
    void checkFinished(const QString &message);

private:
    void setCanCheck(bool on);

    bool m_canCheck = true;
    bool m_autoCheck = false;
    bool m_autoDownload = false;
    foundation::SoftwareUpdaterController *m_controller = nullptr;
    QPointer<foundation::SoftwareUpdater> m_updater;
};

} // namespace app
