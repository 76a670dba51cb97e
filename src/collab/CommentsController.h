#pragma once

// The comments of one shot: the list with its authors, who may delete
// what, the blocked users, the composer with its mention picker, and the
// moderation actions (post, delete, report, block, unblock).
//
// The last comments and profiles of every shot whose sheet was opened, and
// the last blocked set, are kept for the signed-in account (cleared at sign-
// out): a reopened sheet shows its comments at once, and comments of blocked
// authors stay hidden from the first draw. A blocked set that cannot be
// fetched leaves the last known one in place.
//
// Mentions: "@" followed by a member's display name, case-sensitive,
// anywhere in the text; members with an empty name are never mentioned.
//
// The list follows other members' comments and deletions while the sheet
// is open (it reloads on "kvRefresh", which the window posts after the
// change feed brought them). A reload that cannot reach the backend keeps
// the comments shown; of overlapping loads the one started last wins.
//
// Outcomes: a post the backend refuses keeps the draft (ahead of anything
// typed while it was on its way) and says "评论发送失败：%@"; a failed delete says "删除失败：%@"; report, block and
// unblock say theirs. Every post and delete attempt ends with a reload and
// "kvRefresh"; so does a block or unblock the backend took (the board's
// comment counts and the notifications leave out blocked authors), without
// a reload of the sheet, which hides and shows their comments itself.
//
// A new comment is kept in the shot's store (with the id made here) before
// it is posted, and leaves the store once the backend took or refused it.
// A post that does not reach the backend (offline, no answer) is no
// failure: the comment stays in the store, shows at the end of the list as
// sending ("发送中…") and goes up with the window's next push of what
// waited (ShotCommentSync::sendUnsent).

#include "cloudsync/ShotCommentSync.h"
#include "collab/RefreshFollower.h"
#include "model/PermissionLevel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Membership; class Project; class Shot; }

namespace collab {

// What the sheet works with; null members are the shared instances.
struct CommentsServices
{
    cloudsync::ShotCommentSync *comments = nullptr;
    std::function<QDateTime()> clock; // null: the current time
    // The user's rights in the project as the window knows them (the
    // backend's answer, team roles included); null: the project's own rule
    // for the signed-in user.
    std::function<model::PermissionLevel()> permission;
};

class CommentsController : public QObject
{
    Q_OBJECT
public:
    using CommentRow = cloudsync::ShotCommentSync::CommentRow;
    using ProfileRow = cloudsync::ShotCommentSync::ProfileRow;

    using Services = CommentsServices;

    // The entries of a comment's menu, in their order.
    enum class MenuAction { deleteComment, report, block };

    // Pieces of a body: plain text and mentions.
    struct Run
    {
        int start = 0;
        int length = 0;
        bool mention = false;
        bool operator==(const Run &) const = default;
    };

    // userId: the signed-in user's id (none without a session).
    CommentsController(model::Shot *shot, model::Project *project, std::optional<QString> userId,
                       Services services = {}, QObject *parent = nullptr);

    model::Shot *shot() const;
    model::Project *project() const;
    QUuid shotId() const { return m_shotId; }

    // ---- state
    const QList<CommentRow> &comments() const { return m_comments; }
    const QHash<QUuid, ProfileRow> &profiles() const { return m_profiles; }
    bool isLoading() const { return m_loading; }
    bool isSending() const { return m_sending; }
    const QSet<QUuid> &blockedUsers() const { return m_blocked; }
    const std::optional<CommentRow> &reportTarget() const { return m_reportTarget; }
    void setReportTarget(const std::optional<CommentRow> &comment);
    // The notice of the last action, in the interface language of the
    // moment (a language chosen while it shows rewords it).
    std::optional<QString> moderationNotice() const;
    void clearModerationNotice();
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);

    // ---- derived
    QList<CommentRow> visibleComments() const;
    // This user's comments of the shot waiting in the store, oldest first.
    QList<CommentRow> unsentComments() const;
    bool isUnsent(const CommentRow &comment) const;
    QString authorName(const CommentRow &comment) const;
    QString blockedUserName(const QUuid &userId) const;
    // The key of the initials' colours, the initial and the picture path.
    QString avatarKey(const CommentRow &comment) const;
    QString initial(const CommentRow &comment) const;
    std::optional<QString> avatarPath(const CommentRow &comment) const;
    bool isOwn(const CommentRow &comment) const;
    bool mayDelete(const CommentRow &comment) const;
    // The user's rights may have changed: the comments' menus follow.
    void permissionChanged() { Q_EMIT changed(); }
    QList<MenuAction> menuActions(const CommentRow &comment) const;
    // Blocked users by name (numbers inside names by value).
    QList<QUuid> blockedUsersSorted() const;
    QString relativeTime(const CommentRow &comment) const;
    QList<Run> bodyRuns(const QString &body) const;

    // ---- composer
    // The word after the last "@" (none when there is no "@" or the word
    // holds a space or a line feed).
    std::optional<QString> mentionQuery() const { return mentionQuery(m_draft); }
    // The members matching the query, the signed-in user left out.
    QList<model::Membership *> mentionCandidates() const;
    // The picker of members shows while the query has candidates, unless
    // Escape closed it for the "@" being completed: it stays closed while
    // the draft goes on after that "@" (typing on, deleting back to it) and
    // shows again for the next "@", once the query has ended (a space, a
    // line feed, the "@" deleted) or the draft was sent.
    bool isMentionPickerShown() const;
    // Escape in the composer: closes the picker when it shows (true), and
    // otherwise leaves the key to the sheet (false).
    bool dismissMentionPicker();
    void insertMention(const model::Membership *member);
    QStringList mentionedUserIDs() const;
    bool canSend() const;
    // The longest comment the backend takes, in characters (code points) of
    // the trimmed text; a longer one is not sent (the draft stays).
    static constexpr qsizetype maxBodyLength = 5000;

    // ---- actions
    QCoro::Task<> load();
    QCoro::Task<> send();
    QCoro::Task<> report(CommentRow comment, QString reason);
    QCoro::Task<> block(QUuid userId);
    QCoro::Task<> unblock(QUuid userId);
    QCoro::Task<> deleteComment(CommentRow comment);

    // ---- rules, for every screen that shows comments
    static std::optional<QString> mentionQuery(const QString &draft);
    static QString insertMention(const QString &draft, const QString &displayName);
    static QStringList mentionedUserIDs(const QString &text, const QList<model::Membership *> &members);
    static QList<Run> bodyRuns(const QString &body, const QList<model::Membership *> &members);
    static QString relativeTime(const std::optional<QString> &createdAt, const QDateTime &now);
    // The reasons of the report dialog, in the interface language.
    static QStringList reportReasons();

    // The per-account caches (comments and profiles per shot, blocked set).
    static void clearCaches();

Q_SIGNALS:
    void changed();
    // A post ended; ok when the backend took the comment.
    void sent(bool ok);

private:
    QDateTime now() const;
    cloudsync::ShotCommentSync &service() const;
    QList<model::Membership *> members() const;
    std::optional<QString> profileName(const QUuid &userId, bool trimNewlines) const;
    std::optional<QString> memberName(const QUuid &userId) const;
    void setBlocked(const QSet<QUuid> &blocked);
    void setNotice(std::function<QString()> wording);
    // Removes from the store the waiting comments the backend has.
    void dropTakenComments();
    // Follows the names of the project's present members.
    void followMembers();
    // The text before the last "@" of a draft whose query is open, or none.
    static std::optional<QString> mentionAnchor(const QString &draft);
    // The picker closed by Escape stays closed only while the draft
    // completes the same "@".
    void followMentionDismissal();

    QPointer<model::Shot> m_shot;
    QPointer<model::Project> m_project;
    QUuid m_shotId;
    std::optional<QString> m_userId;
    Services m_services;
    QList<CommentRow> m_comments;
    QHash<QUuid, ProfileRow> m_profiles;
    QString m_draft;
    // What mentionAnchor() was when Escape closed the picker.
    std::optional<QString> m_mentionDismissed;
    bool m_loading = false;
    bool m_sending = false;
    QSet<QUuid> m_blocked;
    // Blocks and unblocks the backend took while this sheet was open: a
    // load whose list of blocked users was asked for before one of them
    // keeps the set as the action left it.
    quint64 m_blockChanges = 0;
    std::optional<CommentRow> m_reportTarget;
    // Words the notice anew each time it is read; none: no notice.
    std::function<QString()> m_notice;
    RefreshFollower m_refresh;
    QList<QMetaObject::Connection> m_memberConnections;
};

} // namespace collab
