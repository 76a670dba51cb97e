#pragma once

// The state and rules of the join sheet: the pasted text, the token found in
// it (projects/JoinLink.h), the accept call (a project invite, a team
// invite, or a bare token tried as a project invite and then as a team
// invite), and the outcome line.
//
// After a successful join the controller tells its presenter (onJoined /
// onJoinedTeam with the team's id), which refreshes: that refresh is the one
// pull of the joined project or team. 0.7 s later it asks to be closed
// (onClose). A join still running when its sheet closes completes and still
// reports onJoined / onJoinedTeam, but never calls onClose: by then the
// presenter may show a newer join sheet.
//
//   JoinProjectController c(ctx, initialLink, callbacks);
//   c.setLinkText(text);
//   c.join();

#include "cloudsync/SyncContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace projects {

class JoinProjectController : public QObject
{
    Q_OBJECT
public:
    static constexpr int closeDelayMs = 700;

    struct Callbacks
    {
        std::function<void()> onClose;
        std::function<void()> onJoined;
        std::function<void(const QString &teamId)> onJoinedTeam; // upper-case UUID text
        // The accept calls (null: InviteSync / TeamSync::acceptInvite).
        std::function<QCoro::Task<QUuid>(cloudsync::SyncContext, QString)> acceptProject;
        std::function<QCoro::Task<QUuid>(cloudsync::SyncContext, QString)> acceptTeam;
    };

    JoinProjectController(cloudsync::SyncContext ctx, const QString &initialLink, Callbacks callbacks,
                          QObject *parent = nullptr);
    ~JoinProjectController() override;

    const QString &linkText() const { return m_linkText; }
    void setLinkText(const QString &text);
    bool isWorking() const { return m_isWorking; }
    // The outcome line in the language chosen now.
    std::optional<QString> feedback() const;
    bool feedbackError() const { return m_feedbackError; }
    // Not working and something besides white space in the field.
    bool canJoin() const;
    bool canClear() const { return !m_linkText.isEmpty(); }

    // "粘贴": the clipboard's text as it is (none: nothing changes).
    void paste(const std::optional<QString> &clipboardText);
    // "清空".
    void clear();
    // "加入", Return.
    void join();
    // The close button and "取消" (usable while joining).
    void close();

Q_SIGNALS:
    void changed();

private:
    // What the outcome line says; its text is looked up when it is read, so
    // it follows a language chosen while it shows.
    enum class Feedback { none, noLink, failed, joinedTeam, joinedProject };
    void setFeedback(Feedback feedback);
    static QCoro::Task<> run(QPointer<JoinProjectController> self, cloudsync::SyncContext ctx, Callbacks callbacks,
                             QString token, QString lowered);

    cloudsync::SyncContext m_ctx;
    Callbacks m_callbacks;
    QString m_linkText;
    bool m_isWorking = false;
    Feedback m_feedback = Feedback::none;
    bool m_feedbackError = false;
};

} // namespace projects
