/*
 * Keeps what is typed in the form and runs the add as a coroutine that nobody waits for. The
 * setters emit changed() only when a value really changes. add() hands copies of the values to the
 * coroutine, so an edit made during the request does not reach it. m_busy is set before the
 * coroutine starts and cleared when it reports back, which keeps one add running at a time.
 */
#include "members/AddMemberController.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/SyncErrors.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"

using foundation::L;
using foundation::Lf;

namespace members {

AddMemberController::AddMemberController(cloudsync::SyncContext ctx, model::Project *project,
                                         QList<model::PermissionLevel> allowedPermissions, std::function<void()> close,
                                         QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_project(project), m_allowed(std::move(allowedPermissions)),
      m_close(std::move(close))
{
}

std::optional<QString> AddMemberController::error() const
{
    if (!m_error)
        return std::nullopt;
    // m_error holds a function, not a text: the failure is worded anew on each call.
    return m_error();
}

void AddMemberController::setAccount(const QString &text)
{
    if (m_account == text)
        return;
    m_account = text;
    emit changed();
}

void AddMemberController::setRole(const QString &text)
{
    if (m_role == text)
        return;
    m_role = text;
    emit changed();
}

void AddMemberController::setPermission(model::PermissionLevel level)
{
    if (m_permission == level)
        return;
    m_permission = level;
    emit changed();
}

bool AddMemberController::canAdd() const
{
    return !m_busy && !foundation::text::trimWhitespace(m_account).isEmpty();
}

void AddMemberController::close()
{
    if (m_close)
        m_close();
}

void AddMemberController::add()
{
    // Spaces and tabs only: a line break typed into the field is the
    // service's to trim.
    const QString account = foundation::text::trimWhitespace(m_account);
    // The same test as canAdd(), repeated because add() can be called without asking canAdd()
    // first.
    if (account.isEmpty() || m_busy)
        return;
    m_busy = true;
    m_error = nullptr;
    emit changed();
    // Everything the coroutine needs comes in as a parameter, since parameters are copied into its
    // frame. Captures would live in the temporary lambda object, which is gone by the time an
    // await resumes.
    [](QPointer<AddMemberController> self, cloudsync::SyncContext ctx, QPointer<model::Project> project,
       QString account, QString role, model::PermissionLevel permission) -> QCoro::Task<> {
        std::function<QString()> error;
        try {
            if (!project)
                throw cloudsync::MembershipSyncError(cloudsync::MembershipSyncError::Kind::profileNotFound);
            co_await cloudsync::MembershipSync::addMember(ctx, project, account, role, permission);
        } catch (const cloudsync::MembershipSyncError &e) {
            // The exception is copied into the function because its text is asked for after this
            // handler has ended.
            error = [e] {
                const QString text = e.errorDescription();
                return text.isEmpty() ? L("添加失败") : text;
            };
        } catch (...) {
            error = [reason = cloudsync::localizedDescription(std::current_exception())] {
                return Lf("添加失败：%@", reason);
            };
        }
        // The controller may have been destroyed during the await; the result then has nowhere to
        // go.
        if (!self)
            co_return;
        if (!error) {
            // The close callback may destroy this controller, so self is tested again before the
            // busy flag is touched.
            self->close();
            if (!self)
                co_return;
            self->m_busy = false;
            emit self->changed();
            co_return;
        }
        self->m_error = error;
        self->m_busy = false;
        emit self->changed();
    }(this, m_ctx, m_project, account, m_role, m_permission);
}

model::Project *AddMemberController::project() const
{
    return m_project;
}

} // namespace members

#include "moc_AddMemberController.cpp"
