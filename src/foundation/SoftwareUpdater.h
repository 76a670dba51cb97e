#pragma once

#include <QObject>

#include <functional>

namespace foundation {

class Settings;

// Stand-in for the software-update framework: the settings for automatic
// checks and downloads (kept in the user defaults), whether a check may start,
// and a check action. No update source is configured in this build, so a check
// reports exactly that.
class SoftwareUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit SoftwareUpdater(Settings &settings, QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheck; }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);

    // Whether an update feed is configured (never, in this build).
    bool hasUpdateSource() const { return false; }

    // Runs a check. Without a feed it ends at once with the message below,
    // reported by checkFinished(); the window shows it.
    void checkForUpdates();

    static QString noSourceMessage();
    // How the result of the last check is worded (in the interface language
    // of the moment each time it is called); none before the first check.
    std::function<QString()> checkResult() const { return m_result; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const QString &message);

private:
    void setCanCheck(bool on);

    Settings &m_settings;
    bool m_canCheck = true;
    std::function<QString()> m_result;
};

// The standard controller: starts the updater at once and offers the check action.
class SoftwareUpdaterController : public QObject
{
    Q_OBJECT
public:
    explicit SoftwareUpdaterController(Settings &settings, QObject *parent = nullptr);
    SoftwareUpdater *updater() const { return m_updater; }
    void checkForUpdates() { m_updater->checkForUpdates(); }

private:
    SoftwareUpdater *m_updater;
};

} // namespace foundation
