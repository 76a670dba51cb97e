/*
 * Holds the form of a new team and runs its creation as a coroutine that may outlive the
 * controller. Input is kept as given and checked by canCreate(); create() then copies name,
 * permission, picture and callbacks into the coroutine, so later edits of the form do not reach a
 * creation under way. After a suspension the coroutine touches the controller through a QPointer,
 * while its work on the store and backend goes on without one. Errors are kept as functions that
 * make their text when asked, and changed() tells the view to read everything again.
 */
#include "teams/CreateTeamController.h"

#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/AvatarCache.h"
#include "media/AvatarCrop.h"
#include "media/AvatarSync.h"
#include "model/ModelSchema.h"
#include "model/Team.h"
#include "store/Store.h"

#include <QPointer>

using cloudsync::SyncContext;
using cloudsync::TeamSync;
using foundation::L;
using foundation::Lf;
using model::PermissionLevel;
using model::Team;

namespace teams {

CreateTeamController::CreateTeamController(SyncContext ctx, std::function<void()> onClose,
                                           std::function<void(const QUuid &)> onCreated, QObject *parent)
    : QObject(parent), m_ctx(std::move(ctx)), m_onClose(std::move(onClose)), m_onCreated(std::move(onCreated))
{
}

// Keeps the text as typed, so the field does not jump while a space is entered: "Ops " stays in
// name(), while create() sends "Ops".
void CreateTeamController::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit changed();
}

void CreateTeamController::setDefaultPermission(PermissionLevel level)
{
    if (m_permission == level)
        return;
    m_permission = level;
    emit changed();
}

QString CreateTeamController::trimmedName() const
{
    return foundation::text::trimWhitespace(m_name);
}

bool CreateTeamController::canCreate() const
{
    return !m_creating && !trimmedName().isEmpty();
}

std::optional<QString> CreateTeamController::errorMessage() const
{
    if (!m_error)
        return std::nullopt;
    return m_error();
}

bool CreateTeamController::loadAvatar(const QString &filePath)
{
    const auto image = media::readAvatarPicture(filePath);
    std::optional<QByteArray> jpeg;
    if (image)
        jpeg = media::squareAvatarJPEG(*image, avatarSide);
    // Decoding the fresh JPEG also tests it: bytes that do not decode count as a failure, before
    // anything of the picture held so far is replaced.
    QImage preview;
    if (jpeg)
        preview = QImage::fromData(*jpeg, "JPEG");
    if (!jpeg || preview.isNull()) {
        m_error = [] { return L("无法读取所选图片。"); };
        emit changed();
        return false;
    }
    m_jpeg = jpeg;
    m_preview = preview;
    m_error = nullptr;
    emit changed();
    return true;
}

bool CreateTeamController::handleAvatarDrop(const QList<QUrl> &urls)
{
    // An empty drop is refused without a message; a first entry that is no local file sets one.
    if (urls.isEmpty())
        return false;
    const QUrl first = urls.first();
    if (!first.isLocalFile()) {
        m_error = [] { return L("无法读取所选图片。"); };
        emit changed();
        return false;
    }
    return loadAvatar(first.toLocalFile());
}

void CreateTeamController::clearAvatar()
{
    if (!m_jpeg && m_preview.isNull())
        return;
    m_jpeg.reset();
    m_preview = QImage();
    emit changed();
}

void CreateTeamController::create()
{
    if (!canCreate())
        return;
    // Goes back to false only when the creation fails. After a success canCreate() stays false, so
    // one controller makes at most one team.
    m_creating = true;
    m_error = nullptr;
    emit changed();
    // The lambda captures nothing on purpose: captures would die with the temporary lambda at the
    // first suspension, whereas parameters live in the coroutine's frame.
    [](QPointer<CreateTeamController> self, SyncContext ctx, QString name, PermissionLevel permission,
       std::optional<QByteArray> jpeg, std::function<void()> onClose,
       std::function<void(const QUuid &)> onCreated) -> QCoro::Task<> {
        QUuid id;
        std::exception_ptr failure;
        try {
            id = co_await TeamSync::createTeam(ctx, name, permission);
        } catch (...) {
            // Kept beyond the handler because the error function below describes it anew at each
            // call.
            failure = std::current_exception();
        }
        if (failure) {
            if (self) {
                self->m_creating = false;
                self->m_error = [failure] { return Lf("创建团队失败：%@", cloudsync::localizedDescription(failure)); };
                emit self->changed();
            }
            co_return;
        }
        // A pull already on its way may have read before the team existed.
        co_await TeamSync::pullTeams(ctx, true, true);
        if (jpeg && ctx.store) {
            // Null when the pull did not bring the team into the store; the picture is then
            // skipped.
            QPointer<Team> team = model::withRemoteId<Team>(*ctx.store, id).value(0);
            if (team) {
                try {
                    const QString path = co_await TeamSync::uploadTeamAvatar(ctx, team, *jpeg);
                    // The team's object can vanish during the upload, and the next call reads its
                    // name and permission. The throw just leaves for the handler below.
                    if (!team)
                        throw std::runtime_error("team gone");
                    co_await TeamSync::updateTeam(ctx, team, team->name(), team->defaultPermission(), path);
                    media::AvatarCache::instance().storeAhead(path, *jpeg);
                } catch (...) {
                    // The team exists without its picture.
                }
            }
        }
        if (onCreated)
            onCreated(id);
        // Only the sheet that started this creation is closed.
        if (self && onClose)
            onClose();
    }(this, m_ctx, trimmedName(), m_permission, m_jpeg, m_onClose, m_onCreated);
}

} // namespace teams

#include "moc_CreateTeamController.cpp"
