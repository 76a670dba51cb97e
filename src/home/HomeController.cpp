/*
 * Keeps the home page's project, shoot-day and mention lists current and announces each change by
 * signal. Store signals only set dirty flags and start a zero-interval timer; recompute() then
 * clears the flags, rebuilds what they stood for and emits. Mentions take a separate path:
 * startShowing() empties them and starts load(), which publishes the rows first and the author
 * names in a second step. Since load() suspends twice, it checks its token after each wait before
 * it touches a member again.
 */
#include "home/HomeController.h"

#include "backend/client/AuthClient.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotCommentSync.h"
#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "home/HomeFigures.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QSet>

using foundation::L;

namespace home {

namespace {

// The profile's own name: the trimmed display name, else the first piece of
// its e-mail; none when neither gives one.
std::optional<QString> usableName(const AuthorProfile &profile)
{
    if (profile.display_name) {
        QString name = *profile.display_name;
        qsizetype start = 0, end = name.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        // Both loops stop where start meets end, so a name of nothing but blanks falls through to
        // the e-mail. For "\t Ann " start becomes 2 and end 5, which gives "Ann".
        while (start < end && blank(name.at(start)))
            ++start;
        while (end > start && blank(name.at(end - 1)))
            --end;
        if (end > start)
            return name.mid(start, end - start);
    }
    if (profile.email) {
        // Returns on the first piece: "@host" gives "host", while "" or "@" has no pieces and ends
        // in nullopt.
        for (const QString &piece : profile.email->split(QLatin1Char('@'), Qt::SkipEmptyParts))
            return piece;
    }
    return std::nullopt;
}

} // namespace

QString authorDisplayName(const AuthorProfile &profile)
{
    return usableName(profile).value_or(L("某成员"));
}

namespace {

QCoro::Task<QList<MentionRow>> backendMentions(backend::client::BackendClient *client, int limit)
{
    co_return co_await HomeMentionSync::fetch(client, limit);
}

// The ids are taken by value so that the coroutine frame owns them while the fetch is suspended; a
// reference could dangle by then.
QCoro::Task<QList<AuthorProfile>> backendProfiles(backend::client::BackendClient *client, QList<QUuid> ids)
{
    cloudsync::ShotCommentSync sync(client);
    const auto rows = co_await sync.fetchProfiles(ids);
    QList<AuthorProfile> out;
    out.reserve(rows.size());
    for (const auto &r : rows)
        out.append(AuthorProfile{r.id, r.display_name, r.email});
    co_return out;
}

} // namespace

HomeController::Services HomeController::Services::backend(backend::client::BackendClient *client)
{
    Services s;
    // The lambdas capture the bare client pointer, so a client passed in must outlive the
    // Services.
    s.fetchMentions = [client](int limit) { return backendMentions(client, limit); };
    s.fetchProfiles = [client](QList<QUuid> ids) { return backendProfiles(client, std::move(ids)); };
    s.account = [client] {
        // A null client is resolved at each call, not when the Services are built. Without a
        // session the account is the empty string.
        const backend::client::BackendClient *c = client ? client : backend::client::BackendClient::instance();
        const auto session = c->auth()->currentSession();
        return session ? foundation::text::uuidLower(session->user.id) : QString();
    };
    return s;
}

HomeController::HomeController(store::Store *store, Services services, foundation::Settings *settings,
                               QObject *parent)
    : QObject(parent), m_store(store), m_services(std::move(services)),
      m_settings(settings ? settings : &foundation::Settings::instance()), m_load(new foundation::KeyedTask(this))
{
    m_pending.setSingleShot(true);
    // Zero interval and single shot: the timer fires once control is back in the event loop, so a
    // burst of store changes ends in one recompute().
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &HomeController::recompute);
    if (store) {
        connect(store, &store::Store::rowsInserted, this,
                [this](const store::StoreEntity *e, const QList<store::PersistentModel *> &) { noteChange(e); });
        connect(store, &store::Store::rowsRemoved, this,
                [this](const store::StoreEntity *e, const QList<store::PersistentModel *> &) { noteChange(e); });
        connect(store, &store::Store::rowChanged, this,
                [this](store::PersistentModel *o, int) { noteChange(&o->entity()); });
    }
}

HomeController::~HomeController()
{
    // m_load is a child object and would be deleted only in ~QObject, after this class's members
    // are gone. Cancelling here stops the load while they still exist.
    m_load->cancel();
}

void HomeController::setProjects(const QList<model::Project *> &projects)
{
    m_projects.clear();
    m_projects.reserve(projects.size());
    // Stored as QPointer, so an entry turns null when its project is destroyed; projects() skips
    // those.
    for (model::Project *p : projects)
        m_projects.append(p);
    m_figuresDirty = true;
    m_daysDirty = true; // a day's title is its project's name
    recompute();
}

QList<model::Project *> HomeController::projects() const
{
    QList<model::Project *> out;
    out.reserve(m_projects.size());
    for (const auto &p : m_projects) {
        if (p)
            out.append(p);
    }
    return out;
}

// Entities are told apart by the address of their static description. A shot affects only the
// figures, because its updatedAt counts towards its project's last activity; other entities start
// no timer.
void HomeController::noteChange(const store::StoreEntity *entity)
{
    if (entity == &model::ShootDay::staticEntity()) {
        m_daysDirty = true;
    } else if (entity == &model::Project::staticEntity()) {
        m_figuresDirty = true;
        m_daysDirty = true;
    } else if (entity == &model::Shot::staticEntity()) {
        m_figuresDirty = true;
    } else {
        return;
    }
    if (!m_pending.isActive())
        m_pending.start();
}

void HomeController::recompute()
{
    // A direct call also does the work of a queued one, so the pending timeout is dropped.
    m_pending.stop();
    // The page is drawn again: "today" is taken again with it, so that a day
    // that passed meanwhile (the page left open overnight) leaves the list
    // when the date line turns to the new day.
    const QDate today = now().toLocalTime().date();
    // With the days last taken on the 3rd and a shot edited on the 4th, only the figures flag is
    // set, yet the date differs from m_daysToday and the days are rebuilt too.
    const bool figures = m_figuresDirty, days = m_daysDirty || (figures && today != m_daysToday);
    // Cleared before the signals go out, so a change made by a connected slot sets the flags
    // afresh and isn't lost.
    m_figuresDirty = m_daysDirty = false;
    if (figures) {
        m_sorted = home::sortedProjects(projects());
        Q_EMIT figuresChanged();
    }
    if (days) {
        m_daysToday = today;
        m_upcoming = m_store ? upcomingShootDays(allShootDays(*m_store), now()) : QList<model::ShootDay *>();
        Q_EMIT shootDaysChanged();
    }
}

QList<MentionRow> HomeController::visibleMentions() const
{
    // Filtered from the settings on each call, with nothing cached, so marking a mention needs no
    // change to m_mentions.
    return HandledMentions::visible(m_mentions, HandledMentions::read(*m_settings, account()));
}

QString HomeController::authorName(const MentionRow &row) const
{
    if (row.author_id) {
        // An author without a usable name is kept as an empty name: "某成员"
        // is looked up here, in the language shown now.
        const auto it = m_authorNames.constFind(*row.author_id);
        if (it != m_authorNames.constEnd() && !it->isEmpty())
            return *it;
    }
    return L("某成员");
}

QString HomeController::avatarKey(const MentionRow &row) const
{
    // The id keeps the key the same when the author's name arrives later. Without an id the key is
    // the fallback text.
    return row.author_id ? foundation::text::uuidText(*row.author_id) : authorName(row);
}

void HomeController::startShowing()
{
    // "Today" is taken again: a page shown anew (the window back the next
    // morning) no longer lists the days that have passed meanwhile.
    m_daysDirty = true;
    recompute();
    m_mentions.clear();
    m_authorNames.clear();
    Q_EMIT mentionsChanged();
    loadMentions();
}

void HomeController::stopShowing()
{
    m_load->cancel();
}

bool HomeController::isLoadingMentions() const
{
    return m_load->isRunning();
}

void HomeController::loadMentions()
{
    // The token belongs to this one run; load() must test it and not isLoadingMentions(), which
    // may speak of a newer run.
    m_load->restart([this](foundation::CancellationToken token) { return load(token); });
}

QCoro::Task<> HomeController::load(foundation::CancellationToken token)
{
    if (!m_services.fetchMentions)
        co_return;
    // Read before the first wait: if the user switches accounts during the fetch, prune() still
    // works on the handled set these rows were fetched for.
    const QString forAccount = account();
    QList<MentionRow> rows;
    bool ok = true;
    try {
        rows = co_await m_services.fetchMentions(mentionLimit);
    } catch (...) {
        ok = false;
    }
    // Must come before any use of a member, as the controller may be destroyed by now. A cancelled
    // load also emits no mentionsLoaded().
    if (token.isCancelled())
        co_return;
    if (!ok) {
        Q_EMIT mentionsLoaded(false);
        co_return;
    }
    m_mentions = rows;
    HandledMentions::prune(*m_settings, rows, forAccount);
    // The rows go out before the names are known; until the second signal authorName() answers
    // with the fallback or a name from an earlier load.
    Q_EMIT mentionsChanged();
    QList<QUuid> authors;
    QSet<QUuid> seen;
    for (const MentionRow &r : std::as_const(rows)) {
        // Asks for each author once, in order of first appearance: authors A, B, A give A, B.
        if (r.author_id && !seen.contains(*r.author_id)) {
            seen.insert(*r.author_id);
            authors.append(*r.author_id);
        }
    }
    if (authors.isEmpty() || !m_services.fetchProfiles) {
        Q_EMIT mentionsLoaded(true);
        co_return;
    }
    QList<AuthorProfile> profiles;
    ok = true;
    try {
        profiles = co_await m_services.fetchProfiles(authors);
    } catch (...) {
        ok = false;
    }
    if (token.isCancelled())
        co_return;
    // A failed profile fetch keeps the earlier names and still ends in mentionsLoaded(true),
    // because the mentions themselves arrived.
    if (ok) {
        QHash<QUuid, QString> names;
        // A profile without a usable name is stored as an empty string, not the fallback text,
        // which would freeze the language of this moment.
        for (const AuthorProfile &p : std::as_const(profiles))
            names.insert(p.id, usableName(p).value_or(QString()));
        m_authorNames = names;
        Q_EMIT mentionsChanged();
    }
    Q_EMIT mentionsLoaded(true);
}

QString HomeController::account() const
{
    return m_services.account ? m_services.account() : QString();
}

void HomeController::markMentionHandled(const MentionRow &row)
{
    // Only the settings change here; the signal is what makes listeners ask visibleMentions()
    // again.
    HandledMentions::insert(*m_settings, row.comment_id, account());
    Q_EMIT mentionsChanged();
}

} // namespace home

#include "moc_HomeController.cpp"
