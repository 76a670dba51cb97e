#pragma once

// Creating a team: a name, an optional square picture (chosen or dropped,
// cut to its centred square and kept as a 512 x 512 JPEG, which is what the
// preview shows and what gets uploaded) and the default permission of its
// members in team projects (仅查看 at first; 可编辑, 可改状态 or 仅查看).
//
// create(): the team on the backend, the teams pulled into the store, then
// - with a picture - the team found in the store, the picture uploaded to
// "teams/<id>/<uuid>.jpg", the team pointed at it and the picture stored in
// the avatar caches; then onCreated with the new id and onClose. Steps after
// the creation fail silently. A creation that ends after its sheet has gone
// still reports onCreated, but asks nobody to close (a newer sheet may be
// open by then).

#include "cloudsync/SyncContext.h"
#include "model/PermissionLevel.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace teams {

class CreateTeamController : public QObject
{
    Q_OBJECT
public:
    static constexpr int avatarSide = 512;

    CreateTeamController(cloudsync::SyncContext ctx, std::function<void()> onClose,
                         std::function<void(const QUuid &)> onCreated, QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    model::PermissionLevel defaultPermission() const { return m_permission; }
    void setDefaultPermission(model::PermissionLevel level);
    bool isCreating() const { return m_creating; }
    // The red line under the form, in the language of the moment (a
    // failure's own description too).
    std::optional<QString> errorMessage() const;
    std::optional<QByteArray> avatarJPEG() const { return m_jpeg; }
    QImage avatarPreview() const { return m_preview; }
    bool hasAvatar() const { return m_jpeg.has_value(); }
    // The name without leading and trailing spaces and tabs (line breaks stay).
    QString trimmedName() const;
    bool canCreate() const;

    void create();
    // A chosen or dropped file: read, cut and encoded; false (with
    // "无法读取所选图片。") when it is no readable picture - the picture
    // chosen before stays.
    bool loadAvatar(const QString &filePath);
    // The first local file of a drop; false without one.
    bool handleAvatarDrop(const QList<QUrl> &urls);
    void clearAvatar();

Q_SIGNALS:
    void changed();

private:
    cloudsync::SyncContext m_ctx;
    std::function<void()> m_onClose;
    std::function<void(const QUuid &)> m_onCreated;
    QString m_name;
    model::PermissionLevel m_permission = model::PermissionLevel::viewOnly;
    bool m_creating = false;
    std::function<QString()> m_error; // empty: no red line
    std::optional<QByteArray> m_jpeg;
    QImage m_preview;
};

} // namespace teams
