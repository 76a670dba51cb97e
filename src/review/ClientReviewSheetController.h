#pragma once

// The state and rules of the client review sheet of one project: its
// versions, the publish of a new version (after the project's pending
// changes are pushed, refused while any of them is still unsynced) with a
// request id that makes a retry continue the same version, link switching,
// deletion, and the version whose feedback sheet is open.
//
// Request identity: a failed publish keeps its request id for the next one
// (also the title, which stays in the field); an answer containing
// "请发布新版本", a success, and the deletion of the version with that id
// forget it; "继续发布" sends the card's own id.
//
// Loads may overlap; the answer of the newest load wins (an older answer
// that arrives later is dropped), and a deleted version never comes back
// from an answer that was under way when it was deleted. A version that
// another manager deleted meanwhile leaves the list when an action on it
// hears so (deleting it again is simply done).
//
// Operations started from the sheet run to their end after it closed; they
// then touch nothing of it.
//
//   ClientReviewSheetController c(project);
//   c.load();                                   // when the sheet shows
//   c.publish(std::nullopt);                    // after the confirmation

#include "review/ClientReviewSync.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; }
namespace store { class Store; }

namespace review {

struct ClientReviewServices
{
    // Null: a service over the shared backend client.
    std::shared_ptr<ClientReviewSync> reviews;
    // Pushes the project's pending changes; null: its own record (when it
    // waits), then its shots, through the shared project and shot syncs.
    std::function<QCoro::Task<>(store::Store *, model::Project *)> pushPending;
    // Null: the current time.
    std::function<QDateTime()> clock;
};

class ClientReviewSheetController : public QObject
{
    Q_OBJECT
public:
    using Version = ClientReviewSync::Version;
    using Detail = ClientReviewSync::Detail;

    static constexpr int maxTitleLength = 100; // user-perceived characters

    ClientReviewSheetController(model::Project *project, ClientReviewServices services = {},
                                QObject *parent = nullptr);
    ~ClientReviewSheetController() override;

    model::Project *project() const;
    const std::shared_ptr<ClientReviewSync> &reviews() const { return m_reviews; }
    const ClientReviewServices &services() const { return m_services; }

    // ---- state
    const QList<Version> &versions() const { return m_versions; }
    const std::optional<Detail> &detail() const { return m_detail; }
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    bool isBusy() const { return m_busy; }
    bool isPublishing() const { return m_publishing; }
    bool isLoading() const { return m_loading; }
    // The error and the message in the interface language of the moment.
    std::optional<QString> error() const;
    std::optional<QString> message() const;
    const std::optional<QUuid> &requestID() const { return m_requestID; }

    // ---- rules
    bool titleTooLong() const;
    // "发布新审阅版本" (it asks for confirmation first).
    bool canPublish() const { return !m_busy && !m_loading && !titleTooLong(); }
    QString publishLabel() const;
    // The project or one of its live shots waits to be pushed, or a deletion
    // of one of its shots waits for the backend's confirmation.
    bool hasUnsyncedChanges() const;

    // ---- a version's card
    bool isExpired(const Version &v) const { return v.isExpired(now()); }
    QString headline(const Version &v) const;
    QString countsText(const Version &v) const;
    QString statusText(const Version &v) const;
    bool canShare(const Version &v) const { return v.ready && v.enabled && !isExpired(v) && !m_busy; }
    bool canToggle(const Version &v) const { return v.ready && !isExpired(v) && !m_busy; }
    QString toggleLabel(const Version &v) const;
    // The delete confirmation's title, message and action.
    static QString deleteMessage(const Version &v);
    static QString deleteAction(const Version &v);

    // ---- operations
    QCoro::Task<> load();
    QCoro::Task<> reloadVersionsQuietly();
    // retryID: none for a new version, a card's id for "继续发布".
    QCoro::Task<> publish(std::optional<QUuid> retryID);
    QCoro::Task<> openFeedback(Version version);
    QCoro::Task<> toggleEnabled(Version version);
    QCoro::Task<> deleteVersion(Version version);
    // The feedback sheet closed: forget the detail and reload the list.
    void closeFeedback();
    // A version's link was just copied from its card, as the list last read
    // it: the list is read again, and a link that no longer opens (switched
    // off or deleted by another manager, or expired while the sheet stayed
    // open) is said so.
    QCoro::Task<> checkCopiedLink(Version version);

Q_SIGNALS:
    void changed();

private:
    QDateTime now() const;
    // hasUnsyncedChanges() of a project that may outlive the sheet.
    static bool waitsForPush(const model::Project *project, const QUuid &projectId);
    QCoro::Task<bool> fetchVersions(bool quiet);
    // A change of one version while busy: `call`, then on success `done` and
    // the list fetched again; a failure shows as the error.
    // A version that another manager deleted meanwhile leaves the list.
    QCoro::Task<> changeVersion(QUuid id, std::function<QCoro::Task<>()> call, std::function<void()> done);
    // The version is gone at the backend: its card goes, and it never comes
    // back from a list answer under way.
    void forgetVersion(const QUuid &id);
    // The error shown, made in the language of each moment it is read (none: no error).
    void setError(std::function<QString()> text);
    void setError(std::exception_ptr failure);
    void finishBusy();

    QPointer<model::Project> m_project;
    QUuid m_projectId;
    std::shared_ptr<ClientReviewSync> m_reviews;
    ClientReviewServices m_services;
    QList<Version> m_versions;
    std::optional<Detail> m_detail;
    QString m_title;
    bool m_busy = false;
    bool m_publishing = false;
    bool m_loading = true;
    // Texts made when read, so that they follow the interface language.
    std::function<QString()> m_error;
    std::function<QString()> m_message;
    std::optional<QUuid> m_requestID;
    // Loads in the order they started; an answer older than the one shown is dropped.
    quint64 m_loadsStarted = 0;
    quint64 m_loadShown = 0;
    QSet<QUuid> m_deleted;
};

} // namespace review
