#pragma once

// How background synchronisation is going: running tracked operations, the
// last error text and its time, the time of the last success. One shared
// instance; every change notifies (equal values are stored silently).
//
// Reporting convention of the sync services (main thread):
//   SyncStatus::shared().beginOperation();
//   ... on success: SyncStatus::shared().endOperation(true);
//   ... on failure: setLastError(Lf("未能保存本机更改，请重试：%@", e.description()));
//                   setLastErrorAt(now); endOperation(false);
//                   qWarning("<Service>.<operation> error: %s", ...);

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

namespace backend {

class SyncStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 activeOperations READ activeOperations WRITE setActiveOperations NOTIFY activeOperationsChanged)
    Q_PROPERTY(bool hasUnresolvedError READ hasUnresolvedError NOTIFY hasUnresolvedErrorChanged)
public:
    static SyncStatus &instance();
    explicit SyncStatus(QObject *parent = nullptr) : QObject(parent) {}

    std::optional<QString> lastError() const { return m_lastError; }
    std::optional<QDateTime> lastErrorAt() const { return m_lastErrorAt; }
    std::optional<QDateTime> lastSuccessAt() const { return m_lastSuccessAt; }
    qint64 activeOperations() const { return m_activeOperations; }

    void setLastError(const std::optional<QString> &v);
    // The last error as a wording that is made again in the new language
    // when the interface language changes (made at once; any later
    // setLastError() replaces it).
    void setLastErrorWording(std::function<QString()> wording);
    void setLastErrorAt(const std::optional<QDateTime> &v);
    void setLastSuccessAt(const std::optional<QDateTime> &v);
    void setActiveOperations(qint64 v);

    // A tracked operation starts: one more running (always notifies).
    void beginOperation();
    // A tracked operation ends: one fewer (never below 0); a success also
    // stamps lastSuccessAt with now.
    void endOperation(bool success);

    // A notice for the user from a sync pass (something they did was
    // overridden by someone else's change): the window shows it. The last
    // one is kept until the next.
    void postNotice(const QString &text);
    // A notice worded anew each time it is read (the window's toast follows
    // a language chosen while it shows).
    void postNotice(std::function<QString()> wording);
    // The last notice, in the words of the moment.
    std::optional<QString> lastNotice() const;
    // How the last notice is worded; none before the first.
    std::function<QString()> lastNoticeWording() const { return m_lastNotice; }

    // A failure text and time present, and no success since.
    bool hasUnresolvedError() const;
    // The account signed out: its last error and last success are no one
    // else's business (running operations are left to finish).
    void clearForSignOut();

Q_SIGNALS:
    void lastErrorChanged();
    void lastErrorAtChanged();
    void lastSuccessAtChanged();
    void activeOperationsChanged();
    void hasUnresolvedErrorChanged();
    void noticePosted(const QString &text);

private:
    void updateUnresolved();
    void storeLastError(const std::optional<QString> &v);
    void rewordLastError();

    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_lastErrorAt;
    std::optional<QDateTime> m_lastSuccessAt;
    qint64 m_activeOperations = 0;
    bool m_unresolved = false;
    std::function<QString()> m_lastNotice;
    std::function<QString()> m_lastErrorWording;
    bool m_followsLanguage = false;
};

} // namespace backend
