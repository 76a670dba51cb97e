#pragma once

// The home page's state without widgets. It keeps the projects the window
// hands in and the figures the page shows of them (the projects by last
// activity, the upcoming shoot days), recomputed once per event-loop turn
// after the store reports a change of a project, shot or shoot day; and the
// mentions of the signed-in user with their authors' names and the handled
// set.
//
// The mentions start empty each time the page is shown (startShowing());
// a load runs then, the newest load wins, and one that ends after the page
// went away (stopShowing() or destruction) touches nothing. A failed load
// keeps what was shown.

#include "home/HomeMentionSync.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <functional>

#include <qcoro/qcorotask.h>

namespace cloudsync { class ShotCommentSync; }
namespace foundation { class CancellationToken; class KeyedTask; class Settings; }
namespace model { class Project; class ShootDay; }
namespace store { class Store; class PersistentModel; struct StoreEntity; }
namespace backend::client { class BackendClient; }

namespace home {

struct AuthorProfile
{
    QUuid id;
    std::optional<QString> display_name;
    std::optional<QString> email;
};

// The name shown for a profile: the display name trimmed of spaces and tabs,
// else the first non-empty piece of the e-mail split at "@", else "某成员".
QString authorDisplayName(const AuthorProfile &profile);

class HomeController : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        std::function<QCoro::Task<QList<MentionRow>>(int limit)> fetchMentions;
        std::function<QCoro::Task<QList<AuthorProfile>>(QList<QUuid> ids)> fetchProfiles;
        // The signed-in user's id, whose handled mentions are kept apart
        // from other accounts' (null or empty: one set for every account).
        std::function<QString()> account;
        // Services over a backend client (null: the shared one).
        static Services backend(backend::client::BackendClient *client = nullptr);
    };
    static constexpr int mentionLimit = 8;
    static constexpr int shownMentions = 3;
    static constexpr int recentCount = 6;

    HomeController(store::Store *store, Services services, foundation::Settings *settings = nullptr,
                   QObject *parent = nullptr);
    ~HomeController() override;

    // The window's projects (every project of the store, newest updatedAt first).
    void setProjects(const QList<model::Project *> &projects);
    QList<model::Project *> projects() const;
    int projectCount() const { return int(m_projects.size()); }

    // For tests and the benchmark: the moment "now" is read from.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    // Recomputed figures (see HomeFigures.h).
    const QList<model::Project *> &sortedProjects() const { return m_sorted; }
    QList<model::Project *> recentProjects() const { return m_sorted.mid(0, recentCount); }
    const QList<model::ShootDay *> &upcomingDays() const { return m_upcoming; }
    // Recomputes now (otherwise done once per turn after a change).
    void recompute();

    // Mentions.
    const QList<MentionRow> &mentions() const { return m_mentions; }
    QList<MentionRow> visibleMentions() const;
    QString authorName(const MentionRow &row) const;
    QString avatarKey(const MentionRow &row) const;
    // Author id to name; an empty name for a profile without a usable one.
    const QHash<QUuid, QString> &authorNames() const { return m_authorNames; }
    void startShowing();
    void stopShowing();
    void loadMentions();
    bool isLoadingMentions() const;
    // Marks the mention handled (the row leaves the card at once).
    void markMentionHandled(const MentionRow &row);

Q_SIGNALS:
    void figuresChanged();
    void shootDaysChanged();
    void mentionsChanged();
    // A mentions load ended (ok false: it failed and nothing changed).
    void mentionsLoaded(bool ok);

private:
    // The signed-in account (empty: not told).
    QString account() const;
    void noteChange(const store::StoreEntity *entity);
    QCoro::Task<> load(foundation::CancellationToken token);

    QPointer<store::Store> m_store;
    Services m_services;
    foundation::Settings *m_settings;
    std::function<QDateTime()> m_clock;
    QList<QPointer<model::Project>> m_projects;
    QList<model::Project *> m_sorted;
    QList<model::ShootDay *> m_upcoming;
    QList<MentionRow> m_mentions;
    QHash<QUuid, QString> m_authorNames;
    foundation::KeyedTask *m_load;
    QTimer m_pending;
    bool m_figuresDirty = true;
    bool m_daysDirty = true;
    QDate m_daysToday; // the day the upcoming days were taken for
};

} // namespace home
