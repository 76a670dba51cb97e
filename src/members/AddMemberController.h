#pragma once

// The add-collaborator sheet's state: the typed account (e-mail address or
// nickname), the crew role, the chosen level (viewOnly at first, whatever
// the opener allows), and the add itself. A failed add keeps the sheet
// open with everything typed and one line under the form; a successful add
// closes it (the new member reaches the members view through the store).

#include "cloudsync/SyncContext.h"
#include "model/PermissionLevel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace model { class Project; }

namespace members {

class AddMemberController : public QObject
{
    Q_OBJECT
public:
    // close: closes the sheet (called after a successful add).
    AddMemberController(cloudsync::SyncContext ctx, model::Project *project,
                        QList<model::PermissionLevel> allowedPermissions, std::function<void()> close,
                        QObject *parent = nullptr);

    model::Project *project() const;
    const QList<model::PermissionLevel> &allowedPermissions() const { return m_allowed; }

    QString account() const { return m_account; }
    void setAccount(const QString &text);
    QString role() const { return m_role; }
    void setRole(const QString &text);
    model::PermissionLevel permission() const { return m_permission; }
    void setPermission(model::PermissionLevel level);
    bool isBusy() const { return m_busy; }
    // The failure of the last add, in the language of the moment (a reason
    // the backend gave stays as it came).
    std::optional<QString> error() const;
    // Not busy, and the account with spaces and tabs trimmed is not empty.
    bool canAdd() const;

    // The primary button and Return.
    void add();
    void close();

Q_SIGNALS:
    void changed();

private:
    cloudsync::SyncContext m_ctx;
    QPointer<model::Project> m_project;
    QList<model::PermissionLevel> m_allowed;
    std::function<void()> m_close;
    QString m_account;
    QString m_role;
    model::PermissionLevel m_permission = model::PermissionLevel::viewOnly;
    bool m_busy = false;
    std::function<QString()> m_error; // empty: no failure
};

} // namespace members
