#pragma once

// A team's settings sheet: the picture (change with a crop, or remove), the
// name and the default permission of its members (saved together), and the
// way out: dissolving for the owner, leaving for everybody else. Owners and
// admins edit; a plain member only sees.
//
// A save and a picture change of one team run one after another (in the
// order they were started, also across sheets): a picture change sends the
// name and permission stored after a save that ran before it, so a rename
// is never undone by a picture update landing after it. A dissolved or left
// team is deleted from the store before onGone.

#include "cloudsync/SyncContext.h"
#include "media/AvatarCrop.h"
#include "model/PermissionLevel.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>

namespace model { class Team; }

namespace teams {

class TeamSettingsController : public QObject
{
    Q_OBJECT
public:
    TeamSettingsController(cloudsync::SyncContext ctx, model::Team *team, std::function<void()> onClose,
                           std::function<void()> onGone, QObject *parent = nullptr);

    model::Team *team() const;
    bool isOwner() const;
    bool canManage() const;

    // ---- the form
    void load(); // from the team as stored
    QString editName() const { return m_editName; }
    void setEditName(const QString &name);
    model::PermissionLevel editPermission() const { return m_editPermission; }
    void setEditPermission(model::PermissionLevel level);
    bool isSaving() const { return m_saving; }
    bool isSaved() const { return m_saved; }
    // The name trimmed of spaces and tabs is empty: the save is off.
    bool nameIsBlank() const;
    void save();
    // The error line, in the language of the moment (a failure's own
    // description too).
    std::optional<QString> errorMessage() const;

    // ---- the picture
    bool isUploadingAvatar() const { return m_uploading; }
    int avatarReloadKey() const { return m_reloadKey; }
    const std::optional<media::PickedAvatar> &croppingImage() const { return m_cropping; }
    // A file chosen in the file dialog: read as a picture, then cropped.
    bool pickFile(const QString &filePath);
    // Dropped files: refused for a member, while an upload runs, without a
    // file, or when the first is no readable picture.
    bool acceptDrop(const QList<QUrl> &urls);
    void cropCancelled();
    void cropped(const QImage &image);
    void uploadCropped(const QImage &image);
    void removeAvatar();
    bool hasAvatar() const;

    // ---- leaving
    void dissolve();
    void leave();
    void close();

    static void setSavedDurationMs(int ms);

Q_SIGNALS:
    void changed();

private:
    // The error line as a wording made again in each language; empty clears it.
    void setError(std::function<QString()> wording);
    void followTeam();
    // What ends an avatar change: the upload flag down, then the failure
    // (told by the text of `failureKey`) or a new picture to show.
    std::function<void(std::exception_ptr)> avatarChanged(const char *failureKey);
    // Dissolves the team (its owner) or leaves it.
    void exitTeam(bool dissolve);

    cloudsync::SyncContext m_ctx;
    QPointer<model::Team> m_team;
    std::function<void()> m_onClose;
    std::function<void()> m_onGone;
    QString m_editName;
    model::PermissionLevel m_editPermission = model::PermissionLevel::canEdit;
    // The stored name and permission the form last took over, and whether
    // the user changed each. A field the user left alone follows the team
    // (another admin's change pulled in meanwhile), so a save never puts
    // back a value the user did not choose.
    QString m_shownName;
    model::PermissionLevel m_shownPermission = model::PermissionLevel::canEdit;
    bool m_nameTouched = false;
    bool m_permissionTouched = false;
    bool m_saving = false;
    bool m_saved = false;
    std::function<QString()> m_error; // empty: no error line
    bool m_uploading = false;
    int m_reloadKey = 0;
    std::optional<media::PickedAvatar> m_cropping;
};

} // namespace teams
