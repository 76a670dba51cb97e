#pragma once

#include <QObject>

class UserDefaults;

// Stand-in for the software-update framework: the settings for automatic
// checks and downloads (kept in the user defaults), whether a check may start,
// and a check action. No update source is configured in this build, so a check
// reports exactly that.
class SoftwareUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit SoftwareUpdater(UserDefaults &defaults, QObject *parent = nullptr);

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

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const QString &message);

private:
    void setCanCheck(bool on);

    UserDefaults &m_defaults;
    bool m_canCheck = true;
};

// The standard controller: starts the updater at once and offers the check action.
class SoftwareUpdaterController : public QObject
{
    Q_OBJECT
public:
    explicit SoftwareUpdaterController(UserDefaults &defaults, QObject *parent = nullptr);
    SoftwareUpdater *updater() const { return m_updater; }
    void checkForUpdates() { m_updater->checkForUpdates(); }

private:
    SoftwareUpdater *m_updater;
};
