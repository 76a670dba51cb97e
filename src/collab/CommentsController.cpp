/*
 * Runs the comments of one shot: it fetches them with their authors' profiles and the blocked
 * users, merges in comments still waiting in the local store, and carries out sending, reporting,
 * blocking and deleting. The getters work out what to show from the members at each call, and
 * changed() tells the view to ask again. Actions are coroutines that can outlive the controller,
 * so they hold a QPointer and test it after a wait before touching members. Loads may overlap and
 * are ordered by tickets. A sent comment goes into the store before it is posted, and its id ties
 * the two copies together.
 */
#include "collab/CommentsController.h"

#include "cloudsync/SyncErrors.h"
#include "collab/Logging.h"
#include "foundation/Async.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/PermissionLevel.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/UnsentComment.h"
#include "store/Store.h"

#include <QCollator>
#include <chrono>

using namespace foundation;
using namespace std::chrono_literals;

namespace collab {

namespace {

// What a controller opened later on the same shot shows before its first load ends. The blocked
// users are kept apart, since they belong to the account and not to a shot.
struct CachedComments
{
    QList<CommentsController::CommentRow> comments;
    QHash<QUuid, CommentsController::ProfileRow> profiles;
};

// Keyed by the shot's remote id and shared by all controllers. Entries stay until clearCaches();
// load() overwrites its own shot's entry.
QHash<QUuid, CachedComments> &commentCache()
{
    static QHash<QUuid, CachedComments> cache;
    return cache;
}

// The blocked users last fetched for the signed-in account (none: not yet).
std::optional<QSet<QUuid>> &lastBlockedUsers()
{
    static std::optional<QSet<QUuid>> blocked;
    return blocked;
}

// Horizontal white space only (spaces, tabs): line breaks stay.
QString trimHorizontal(const QString &s)
{
    return text::trimWhitespace(s);
}

// Skipping empty parts makes "@b" give "b". A lone "@" leaves no part and gives an empty name,
// which profileName() takes as no name.
QString emailName(const std::optional<QString> &email)
{
    if (!email)
        return {};
    const QStringList parts = email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

} // namespace

// Controllers that exist already keep their own copies; those created afterwards start empty.
void CommentsController::clearCaches()
{
    commentCache().clear();
    lastBlockedUsers().reset();
}

// Fills the list from the caches and hands load() to m_refresh as the way to fetch again. The
// shot's id is copied here, so requests and cache entries keep using the same id for the
// controller's whole life.
CommentsController::CommentsController(model::Shot *shot, model::Project *project, std::optional<QString> userId,
                                       Services services, QObject *parent)
    : QObject(parent), m_shot(shot), m_project(project), m_shotId(shot ? shot->remoteId() : QUuid()),
      m_userId(std::move(userId)), m_services(std::move(services)), m_refresh(this, [this] { load(); })
{
    const auto it = commentCache().constFind(m_shotId);
    if (it != commentCache().constEnd()) {
        m_comments = it->comments;
        m_profiles = it->profiles;
    }
    // Taken over together with the cached comments; otherwise a blocked author's comments would
    // show until the first load ends.
    if (lastBlockedUsers())
        m_blocked = *lastBlockedUsers();
    // Authors are named and mentions found by the members' names: a member
    // renamed, added or gone (a pull brought it) redraws the list.
    if (project) {
        // The connections are renewed before changed() goes out, so that a later rename of a
        // member who has just arrived is noticed too.
        connect(project, &model::Project::membersChanged, this, [this] {
            followMembers();
            Q_EMIT changed();
        });
        followMembers();
    }
    // A waiting comment of the shot that the backend took (or refused)
    // shows as the backend has it.
    if (store::Store *store = shot ? shot->store() : nullptr) {
        // Not while sending: send() removes its own waiting row and then loads anyway, so this
        // would start a second load. The task returned by load() is not awaited; a QCoro task runs
        // on without that.
        connect(store, &store::Store::rowsRemoved, this,
                [this](const store::StoreEntity *entity, const QList<store::PersistentModel *> &) {
                    if (entity == &model::UnsentComment::staticEntity() && !m_sending)
                        load();
                });
    }
}

// Builds the connections anew each time. Without dropping the old ones first, a member who stays
// would be connected once more at each change of the list, and one rename would emit changed()
// several times.
void CommentsController::followMembers()
{
    for (const QMetaObject::Connection &c : std::as_const(m_memberConnections))
        disconnect(c);
    m_memberConnections.clear();
    for (model::Membership *m : members()) {
        if (!m)
            continue;
        // The user id matters as much as the name, because memberName() and the mentions find a
        // member by it.
        m_memberConnections.append(connect(m, &model::Membership::displayNameChanged, this, &CommentsController::changed));
        m_memberConnections.append(connect(m, &model::Membership::userIdChanged, this, &CommentsController::changed));
    }
}

model::Shot *CommentsController::shot() const
{
    return m_shot;
}

model::Project *CommentsController::project() const
{
    return m_project;
}

// A clock given in the services replaces the system's, which lets relative times be checked
// against a fixed moment.
QDateTime CommentsController::now() const
{
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTime();
}

cloudsync::ShotCommentSync &CommentsController::service() const
{
    return m_services.comments ? *m_services.comments : cloudsync::ShotCommentSync::instance();
}

// An empty list without a project, so the loops over members need no test of their own.
QList<model::Membership *> CommentsController::members() const
{
    return m_project ? m_project->members() : QList<model::Membership *>();
}

void CommentsController::setReportTarget(const std::optional<CommentRow> &comment)
{
    if (m_reportTarget == comment)
        return;
    m_reportTarget = comment;
    Q_EMIT changed();
}

// The notice is kept as a function and worded at each call, so one that is still showing follows a
// change of the interface language.
std::optional<QString> CommentsController::moderationNotice() const
{
    if (!m_notice)
        return std::nullopt;
    return m_notice();
}

void CommentsController::clearModerationNotice()
{
    if (!m_notice)
        return;
    m_notice = nullptr;
    Q_EMIT changed();
}

// Emits nothing: each caller emits changed() once its other changes are done, so the view does not
// redraw in between.
void CommentsController::setNotice(std::function<QString()> wording)
{
    m_notice = std::move(wording);
}

// The dismissal is settled before changed() goes out, since listeners ask isMentionPickerShown()
// in answer to it.
void CommentsController::setDraft(const QString &draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    followMentionDismissal();
    Q_EMIT changed();
}

// Writes the controller's set and the shared one together. It does not raise m_blockChanges:
// load() comes through here too, and only a block or unblock by the user may count as newer than a
// fetched list.
void CommentsController::setBlocked(const QSet<QUuid> &blocked)
{
    m_blocked = blocked;
    lastBlockedUsers() = blocked;
}

// ---- derived ------------------------------------------------------------------

QList<CommentsController::CommentRow> CommentsController::visibleComments() const
{
    QList<CommentRow> out;
    // Holds the ids of hidden comments too, as the insert comes before the test for blocked
    // authors.
    QSet<QUuid> shown;
    for (const CommentRow &c : m_comments) {
        shown.insert(c.id);
        if (!c.author_id || !m_blocked.contains(*c.author_id))
            out.append(c);
    }
    // Between the backend taking a comment and its waiting row being removed, the same id is in
    // both lists; the fetched one wins. The waiting ones follow at the end, whatever their time.
    for (const CommentRow &c : unsentComments())
        if (!shown.contains(c.id))
            out.append(c);
    return out;
}

// Turns the waiting rows of this shot into ordinary comment rows, oldest first, so the view needs
// no second kind of entry. Rows of equal time keep the order in which the store gave them.
QList<CommentsController::CommentRow> CommentsController::unsentComments() const
{
    store::Store *store = m_shot ? m_shot->store() : nullptr;
    if (!store)
        return {};
    QList<model::UnsentComment *> waiting;
    for (model::UnsentComment *c : store->fetch<model::UnsentComment>())
        if (c->shotId() == m_shotId)
            waiting.append(c);
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const model::UnsentComment *a, const model::UnsentComment *b) { return a->createdAt() < b->createdAt(); });
    // A user id that is no UUID leaves the rows without an author; they then show under the
    // general name and do not count as the user's own.
    const std::optional<QUuid> author = m_userId ? text::parseUuid(*m_userId) : std::nullopt;
    QList<CommentRow> out;
    // The last field, created_at, stays none. isUnsent() relies on that: a comment with a server
    // time is taken as sent without a look into the store.
    for (const model::UnsentComment *c : std::as_const(waiting))
        out.append({c->id(), m_shotId, author, c->body(), std::nullopt});
    return out;
}

// Has to run after m_comments was replaced, as it looks for waiting rows whose id is in that list.
// The match works because send() posts a comment under the id of its waiting row. The store is
// saved once, and only if something was removed.
void CommentsController::dropTakenComments()
{
    store::Store *store = m_shot ? m_shot->store() : nullptr;
    if (!store)
        return;
    bool dropped = false;
    for (const CommentRow &c : std::as_const(m_comments)) {
        for (model::UnsentComment *waiting : model::withRemoteId<model::UnsentComment>(*store, c.id)) {
            // The backend has it (its answer was lost): it waits no longer.
            store->remove(waiting);
            dropped = true;
        }
    }
    if (dropped)
        (void)store->save();
}

// Asks the store at each call, so a row held by the view stops being unsent as soon as its waiting
// comment is gone.
bool CommentsController::isUnsent(const CommentRow &comment) const
{
    store::Store *store = m_shot ? m_shot->store() : nullptr;
    if (!store || comment.created_at)
        return false;
    for (const model::UnsentComment *c : model::withRemoteId<model::UnsentComment>(*store, comment.id))
        if (c->isLive())
            return true;
    return false;
}

// The display name comes first, then the part of the e-mail before the "@". None means that the
// profile is missing or has neither, which sends the callers on to the member's name.
std::optional<QString> CommentsController::profileName(const QUuid &userId, bool trimNewlines) const
{
    const auto it = m_profiles.constFind(userId);
    if (it == m_profiles.constEnd())
        return std::nullopt;
    const QString raw = it->display_name.value_or(QString());
    const QString name = trimNewlines ? text::trimWhitespaceAndNewlines(raw) : trimHorizontal(raw);
    if (!name.isEmpty())
        return name;
    if (it->email) {
        const QString e = emailName(it->email);
        if (!e.isEmpty())
            return e;
    }
    return std::nullopt;
}

// Memberships store the user id as text, so both sides are compared in lower case.
std::optional<QString> CommentsController::memberName(const QUuid &userId) const
{
    const QString id = text::uuidLower(userId);
    for (const model::Membership *m : members())
        if (m && m->userId().toLower() == id)
            return m->displayName();
    return std::nullopt;
}

// The profile goes before the membership, and a general word comes last, so the result is empty
// only if a matching member has an empty name.
QString CommentsController::authorName(const CommentRow &comment) const
{
    if (!comment.author_id)
        return L("成员");
    if (const auto name = profileName(*comment.author_id, false))
        return *name;
    if (const auto name = memberName(*comment.author_id))
        return *name;
    return L("成员");
}

QString CommentsController::blockedUserName(const QUuid &userId) const
{
    if (const auto name = profileName(userId, true))
        return *name;
    if (const auto name = memberName(userId))
        return *name;
    return L("已屏蔽用户");
}

// The id stays the same when the author is renamed. Only a comment without an author falls back to
// the name shown.
QString CommentsController::avatarKey(const CommentRow &comment) const
{
    return comment.author_id ? text::uuidText(*comment.author_id) : authorName(comment);
}

// Takes a whole grapheme and not a single QChar, so an emoji or a letter with combining marks is
// not cut in half.
QString CommentsController::initial(const CommentRow &comment) const
{
    const QString name = text::trimWhitespaceAndNewlines(authorName(comment));
    if (name.isEmpty())
        return QStringLiteral("?");
    return text::graphemePrefix(name, 1).toUpper();
}

std::optional<QString> CommentsController::avatarPath(const CommentRow &comment) const
{
    if (!comment.author_id)
        return std::nullopt;
    const auto it = m_profiles.constFind(*comment.author_id);
    if (it == m_profiles.constEnd() || !it->avatar_path || it->avatar_path->isEmpty())
        return std::nullopt;
    return it->avatar_path;
}

bool CommentsController::isOwn(const CommentRow &comment) const
{
    return comment.author_id && m_userId && text::sameId(text::uuidText(*comment.author_id), *m_userId);
}

// A waiting comment cannot be deleted, not even by its writer, so that test stands before the one
// for own comments. Others' comments need a signed-in user with at least canEdit; the comparison
// relies on the order of the levels. A permission given in the services takes the place of the
// project's.
bool CommentsController::mayDelete(const CommentRow &comment) const
{
    if (isUnsent(comment))
        return false;
    if (isOwn(comment))
        return true;
    if (!m_project || !m_userId || m_userId->trimmed().isEmpty())
        return false;
    if (m_services.permission)
        return m_services.permission() >= model::PermissionLevel::canEdit;
    return m_project->permissionForUser(m_userId) >= model::PermissionLevel::canEdit;
}

// The user's own comments offer neither report nor block. For others' comments, blocking needs an
// author id, while a report needs only the comment.
QList<CommentsController::MenuAction> CommentsController::menuActions(const CommentRow &comment) const
{
    if (isUnsent(comment))
        return {};
    if (isOwn(comment))
        return {MenuAction::deleteComment};
    QList<MenuAction> out;
    if (mayDelete(comment))
        out.append(MenuAction::deleteComment);
    out.append(MenuAction::report);
    if (comment.author_id)
        out.append(MenuAction::block);
    return out;
}

// Names are looked up once before sorting and not in each comparison. Numeric mode puts "User 2"
// before "User 10". Equal names are ordered by id, because a QSet has no fixed order and the list
// could otherwise shuffle between calls.
QList<QUuid> CommentsController::blockedUsersSorted() const
{
    QList<QPair<QString, QUuid>> named;
    for (const QUuid &id : m_blocked)
        named.append({blockedUserName(id), id});
    QCollator collator(localization::currentLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(named.begin(), named.end(), [&](const auto &a, const auto &b) {
        const int c = collator.compare(a.first, b.first);
        return c != 0 ? c < 0 : a.second.toString() < b.second.toString();
    });
    QList<QUuid> out;
    for (const auto &p : named)
        out.append(p.second);
    return out;
}

// A waiting comment has no time yet and would show an empty text.
QString CommentsController::relativeTime(const CommentRow &comment) const
{
    if (isUnsent(comment))
        return L("发送中…");
    return relativeTime(comment.created_at, now());
}

// Counts elapsed time only, not calendar days: 23:50 read at 00:10 is "20 分钟前". 2592000 seconds
// are 30 × 86400, so "29 天前" is the last relative form before the date. A missing or unreadable
// time gives an empty text, one ahead of the clock "刚刚".
QString CommentsController::relativeTime(const std::optional<QString> &createdAt, const QDateTime &now)
{
    const auto at = parseServerTimestamp(createdAt);
    if (!at)
        return {};
    const qint64 d = at->secsTo(now);
    if (d < 60)
        return L("刚刚");
    if (d < 3600)
        return Lf("%lld 分钟前", d / 60);
    if (d < 86400)
        return Lf("%lld 小时前", d / 3600);
    if (d < 2592000)
        return Lf("%lld 天前", d / 86400);
    return at->toLocalTime().toString(QStringLiteral("M/d"));
}

QList<CommentsController::Run> CommentsController::bodyRuns(const QString &body) const
{
    return bodyRuns(body, members());
}

// The runs cover the whole body without gaps, in UTF-16 units. With a member Ann, "hi @Ann!" marks
// 3 to 6 and gives (0, 3, plain), (3, 4, mention), (7, 1, plain).
QList<CommentsController::Run> CommentsController::bodyRuns(const QString &body,
                                                            const QList<model::Membership *> &members)
{
    // Mark every character of every hit; overlapping hits of different
    // members are all marked.
    QList<bool> marked(body.size(), false);
    for (const model::Membership *m : members) {
        // An empty name would make the needle a bare "@" and mark each one in the text.
        if (!m || m->displayName().isEmpty())
            continue;
        const QString needle = QStringLiteral("@") + m->displayName();
        qsizetype from = 0;
        while (from <= body.size()) {
            const qsizetype at = body.indexOf(needle, from, Qt::CaseSensitive);
            if (at < 0)
                break;
            for (qsizetype i = at; i < at + needle.size(); ++i)
                marked[i] = true;
            from = at + needle.size();
        }
    }
    QList<Run> runs;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // Neighbours with the same mark join one run, so "@Ann@Bob" is a single mention run and
        // not two.
        if (!runs.isEmpty() && runs.last().mention == marked.at(i)) {
            ++runs.last().length;
        } else {
            runs.append({int(i), 1, marked.at(i)});
        }
    }
    return runs;
}

// ---- composer ---------------------------------------------------------------------

std::optional<QString> CommentsController::mentionQuery(const QString &draft)
{
    // Looks at the last "@" alone, and the word must reach to the end of the draft. "hi @An" gives
    // "An", "hi @" gives an empty query that matches everyone, and "hi @Ann " gives none, as a
    // space or line break ends the word.
    const qsizetype at = draft.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString word = draft.mid(at + 1);
    if (word.contains(QLatin1Char(' ')) || word.contains(QLatin1Char('\n')))
        return std::nullopt;
    return word;
}

QList<model::Membership *> CommentsController::mentionCandidates() const
{
    const auto query = mentionQuery();
    QList<model::Membership *> out;
    if (!query)
        return out;
    for (model::Membership *m : members()) {
        if (!m || m->displayName().isEmpty())
            continue;
        // The writer is not offered: the backend records no mention of a
        // comment's own author.
        if (m_userId && text::sameId(m->userId(), *m_userId))
            continue;
        if (query->isEmpty() || m->displayName().contains(*query, Qt::CaseInsensitive))
            out.append(m);
    }
    return out;
}

// The text before the "@" tells which mention is being written. It stays "hi " while "hi @A" grows
// to "hi @Ann", so a dismissed picker stays closed as the word goes on.
std::optional<QString> CommentsController::mentionAnchor(const QString &draft)
{
    if (!mentionQuery(draft))
        return std::nullopt;
    return draft.left(draft.lastIndexOf(QLatin1Char('@')));
}

// Has to follow each change of m_draft. After a dismissal at "hi @", deleting the "@" leaves no
// anchor and lifts the dismissal, so an "@" typed again at the same place opens the picker.
void CommentsController::followMentionDismissal()
{
    if (m_mentionDismissed && mentionAnchor(m_draft) != m_mentionDismissed)
        m_mentionDismissed.reset();
}

bool CommentsController::isMentionPickerShown() const
{
    if (m_mentionDismissed && mentionAnchor(m_draft) == m_mentionDismissed)
        return false;
    return !mentionCandidates().isEmpty();
}

// The result tells the caller whether there was a picker to close.
bool CommentsController::dismissMentionPicker()
{
    if (!isMentionPickerShown())
        return false;
    m_mentionDismissed = mentionAnchor(m_draft);
    Q_EMIT changed();
    return true;
}

// Replaces everything from the last "@" to the end: "hi @an" with Ann becomes "hi @Ann ". The
// space at the end finishes the word, so mentionQuery() finds none and the picker closes.
QString CommentsController::insertMention(const QString &draft, const QString &displayName)
{
    const qsizetype at = draft.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return draft;
    return draft.left(at) + QStringLiteral("@") + displayName + QStringLiteral(" ");
}

void CommentsController::insertMention(const model::Membership *member)
{
    if (!member)
        return;
    setDraft(insertMention(m_draft, member->displayName()));
}

// Searches for the same "@name" as bodyRuns(), so the names marked in the text and the ids sent
// agree. Members who share a display name are all included; a user id is listed once.
QStringList CommentsController::mentionedUserIDs(const QString &text, const QList<model::Membership *> &members)
{
    QStringList out;
    for (const model::Membership *m : members) {
        if (!m || m->displayName().isEmpty() || out.contains(m->userId()))
            continue;
        if (text.contains(QStringLiteral("@") + m->displayName(), Qt::CaseSensitive))
            out.append(m->userId());
    }
    return out;
}

QStringList CommentsController::mentionedUserIDs() const
{
    return mentionedUserIDs(m_draft, members());
}

bool CommentsController::canSend() const
{
    return !m_sending && !text::trimWhitespaceAndNewlines(m_draft).isEmpty();
}

QStringList CommentsController::reportReasons()
{
    return {L("垃圾信息"), L("骚扰或辱骂"), L("其他不当内容")};
}

// ---- actions --------------------------------------------------------------------------

QCoro::Task<> CommentsController::load()
{
    QPointer<CommentsController> self(this);
    const quint64 ticket = m_refresh.startLoad();
    CancellationToken spinner;
    // Shows the loading state only when the load takes longer than 350 ms, so a quick one does not
    // flicker. The lambda captures nothing and takes parameters, because those are copied into the
    // coroutine, while captures would end with the lambda itself.
    [](QPointer<CommentsController> self, CancellationToken token) -> QCoro::Task<> {
        if (!co_await sleepFor(350ms, token) || !self)
            co_return;
        self->m_loading = true;
        Q_EMIT self->changed();
    }(self, spinner);
    cloudsync::ShotCommentSync *svc = &service();
    const QUuid shotId = m_shotId;
    const quint64 blockChanges = m_blockChanges;

    // None stands for "not fetched", which differs from an empty set. Each of the three requests
    // fails by itself, and the load goes on with what the others brought.
    std::optional<QSet<QUuid>> blocked;
    try {
        blocked = co_await svc->fetchBlockedUsers();
    } catch (...) {
        qCInfo(lcCollab) << "CommentsSheet.blockedUsers error:" << cloudsync::localizedDescription(std::current_exception());
    }
    if (!self) {
        spinner.cancel();
        co_return;
    }
    std::optional<QList<CommentRow>> comments;
    try {
        comments = co_await svc->fetchComments(shotId);
    } catch (...) {
        qCInfo(lcCollab) << "CommentsSheet.comments error:" << cloudsync::localizedDescription(std::current_exception());
    }
    if (!self) {
        spinner.cancel();
        co_return;
    }
    // A block or unblock that ended while the list was on its way is newer
    // than it: the set stays as that action left it.
    if (m_blockChanges != blockChanges)
        blocked.reset();
    // The authors of the comments to show and the blocked users.
    const QList<CommentRow> &shown = comments ? *comments : m_comments;
    // Both references may point at members, so they are used only up to the next wait.
    const QSet<QUuid> &blockedNow = blocked ? *blocked : m_blocked;
    QList<QUuid> ids;
    QSet<QUuid> seen;
    for (const CommentRow &c : shown) {
        if (c.author_id && !c.author_id->isNull() && !seen.contains(*c.author_id)) {
            seen.insert(*c.author_id);
            ids.append(*c.author_id);
        }
    }
    // The blocked users' profiles are fetched as well; blockedUserName() needs them even when none
    // of their comments is in the list.
    for (const QUuid &b : blockedNow) {
        if (!seen.contains(b)) {
            seen.insert(b);
            ids.append(b);
        }
    }
    std::optional<QHash<QUuid, ProfileRow>> profiles;
    if (!ids.isEmpty()) {
        try {
            const QList<ProfileRow> rows = co_await svc->fetchProfiles(ids);
            QHash<QUuid, ProfileRow> map;
            for (const ProfileRow &p : rows)
                map.insert(p.id, p);
            profiles = map;
        } catch (...) {
            qCInfo(lcCollab) << "CommentsSheet.profiles error:" << cloudsync::localizedDescription(std::current_exception());
        }
    }
    // Cancelled before m_loading is cleared below; a timer that ran out later would switch the
    // loading state on again with no load to end it.
    spinner.cancel();
    if (!self)
        co_return;
    // Loads overlap (the opening one, one after an action, one for another
    // member's change): an answer older than the list shown is dropped. A
    // list that could not be fetched (offline) stays as it was.
    if (m_refresh.isNewer(ticket)) {
        // Compared a second time, since a block or unblock can also end while the profiles are
        // fetched.
        if (blocked && m_blockChanges == blockChanges)
            setBlocked(*blocked);
        // Only a load that brought comments marks its ticket as shown. A failed one must not make
        // an older answer that did arrive look outdated.
        if (comments) {
            m_refresh.markShown(ticket);
            m_comments = *comments;
            dropTakenComments();
        }
        if (profiles)
            m_profiles = *profiles;
        commentCache().insert(shotId, {m_comments, m_profiles});
    }
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<> CommentsController::send()
{
    const QString body = text::trimWhitespaceAndNewlines(m_draft);
    if (body.isEmpty() || m_sending)
        co_return;
    // The backend refuses a longer text: said here in the user's language,
    // and never kept as a comment that waits to be sent and is then dropped.
    if (body.toUcs4().size() > maxBodyLength) {
        // The length is counted in code points, so an emoji made of two UTF-16 units counts as
        // one. The draft stays for the user to shorten.
        setNotice([] { return L("评论最多 5000 字，请删减后再发送。"); });
        Q_EMIT changed();
        co_return;
    }
    // Set before the first signal and wait, and held until the list was loaded again, so a second
    // call in between returns at once.
    m_sending = true;
    QPointer<CommentsController> self(this);
    // Read before the draft is cleared, because mentionedUserIDs() searches m_draft.
    const QStringList mentions = mentionedUserIDs();
    const QString sentDraft = m_draft;
    // Kept in the store first, with its id: from here it is not lost.
    QPointer<store::Store> store(m_shot ? m_shot->store() : nullptr);
    // Stays null without a store or when the row was not kept. The comment is then posted with a
    // null id, and the draft remains in the composer until the answer is there.
    QPointer<model::UnsentComment> waiting;
    if (store) {
        auto *c = new model::UnsentComment(m_shotId, body, mentions, QDateTime::currentDateTimeUtc());
        store->insert(c);
        if (!store->save()) {
            waiting = c;
            m_draft.clear();
            followMentionDismissal();
        } else {
            store->remove(c);
        }
    }
    Q_EMIT changed();
    const QUuid id = waiting ? waiting->id() : QUuid();
    // C++ allows no co_await inside a catch block, so the exception is kept and dealt with after
    // it.
    std::exception_ptr failure;
    try {
        co_await service().addComment(m_shotId, body, mentions, id);
    } catch (...) {
        failure = std::current_exception();
    }
    // Not reached (or no answer): the comment waits in the store.
    const bool waits = failure && waiting && cloudsync::ShotCommentSync::isUnreachable(failure);
    // Taken or refused, the comment waits no longer. This runs even if the controller is gone,
    // through the store's own pointer; the row may have been removed during the wait, hence
    // isLive().
    if (!waits && store && waiting && waiting->isLive()) {
        store->remove(waiting);
        (void)store->save();
    }
    if (self) {
        if (!failure) {
            // A draft typed on while the post ran stays.
            if (m_draft == sentDraft)
                m_draft.clear();
        } else if (!waits) {
            // With "a" sent and "b" typed meanwhile, the composer ends as "a", a line break, "b".
            // A draft that still starts with the sent text, as when it was never cleared, is left
            // alone so that the text does not appear twice.
            setNotice([failure] { return Lf("评论发送失败：%@", cloudsync::localizedDescription(failure)); });
            // The refused text comes back to the composer, ahead of what was
            // typed while it was on its way (neither is lost).
            if (m_draft.isEmpty())
                m_draft = sentDraft;
            else if (!m_draft.startsWith(sentDraft))
                m_draft = sentDraft + QLatin1Char('\n') + m_draft;
        }
        followMentionDismissal();
        Q_EMIT changed();
        // Awaited, so the comment is in the list before sent() goes out. The controller may be
        // gone afterwards, which is why self is tested again below.
        co_await load();
    }
    RefreshFollower::post(self ? &self->m_refresh : nullptr);
    if (!self)
        co_return;
    m_sending = false;
    Q_EMIT changed();
    // A comment that waits in the store counts as sent for the listener. It comes last, with
    // m_sending already cleared, so a listener may send again at once.
    Q_EMIT sent(!failure || waits);
}

// The comment and the reason are taken by value: the coroutine keeps its own copies through the
// wait, whatever happens to the caller's.
QCoro::Task<> CommentsController::report(CommentRow comment, QString reason)
{
    QPointer<CommentsController> self(this);
    std::exception_ptr failure;
    try {
        co_await service().reportComment(comment.id, reason);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setNotice([failure] { return Lf("举报失败：%@", cloudsync::localizedDescription(failure)); });
    else
        setNotice([] { return L("已收到举报。我们会在 24 小时内处理明显违规的内容，感谢你的反馈。"); });
    Q_EMIT changed();
}

// Needs no load of its own for the list, as visibleComments() filters by the blocked set and the
// author's comments vanish with changed().
QCoro::Task<> CommentsController::block(QUuid userId)
{
    QPointer<CommentsController> self(this);
    std::exception_ptr failure;
    try {
        co_await service().blockUser(userId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setNotice([failure] { return Lf("屏蔽失败：%@", cloudsync::localizedDescription(failure)); });
    } else {
        QSet<QUuid> blocked = m_blocked;
        blocked.insert(userId);
        setBlocked(blocked);
        // Makes a load that is still running drop the blocked list it asked for before this block.
        ++m_blockChanges;
        setNotice([] { return L("已屏蔽该用户，其评论将不再对你显示。"); });
    }
    Q_EMIT changed();
    // The board's comment counts and the notifications leave out a blocked
    // author's comments: they are read again.
    if (!failure)
        RefreshFollower::post(&m_refresh);
}

// The user's comments were only filtered out, not removed from m_comments, so they are back with
// changed() before anything is fetched.
QCoro::Task<> CommentsController::unblock(QUuid userId)
{
    QPointer<CommentsController> self(this);
    std::exception_ptr failure;
    try {
        co_await service().unblockUser(userId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setNotice([failure] { return Lf("取消屏蔽失败：%@", cloudsync::localizedDescription(failure)); });
    } else {
        QSet<QUuid> blocked = m_blocked;
        blocked.remove(userId);
        setBlocked(blocked);
        ++m_blockChanges;
        setNotice([] { return L("已取消屏蔽。"); });
    }
    Q_EMIT changed();
    if (!failure)
        RefreshFollower::post(&m_refresh);
}

QCoro::Task<> CommentsController::deleteComment(CommentRow comment)
{
    QPointer<CommentsController> self(this);
    std::exception_ptr failure;
    try {
        co_await service().deleteComment(comment.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (failure) {
            setNotice([failure] { return Lf("删除失败：%@", cloudsync::localizedDescription(failure)); });
            Q_EMIT changed();
        }
        // Loads after a failure too, so the list shows what the backend really has. After a
        // success this is also what emits changed().
        co_await load();
    }
    RefreshFollower::post(self ? &self->m_refresh : nullptr);
}

} // namespace collab

#include "moc_CommentsController.cpp"
